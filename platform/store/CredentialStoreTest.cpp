#include "platform/store/CredentialStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace rg::store {
namespace {

namespace fs = std::filesystem;

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

unsigned modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// The behaviour every back-end shares.
void roundTrip(CredentialStore& store, const std::string& prefix) {
  const std::string secret = "pa$$ \"word\" 密码 \x01";
  const CredentialDict dict = {{"access_token", "tok=en&x"}, {"expires", ""}, {"uid", "用户"}};
  const std::string textName = prefix + "kLoginUserPassword";
  const std::string dictName = prefix + "authenticateType_alipay";
  Error e;

  EXPECT_FALSE(store.read(textName, &e));  // absent: nothing, no error
  EXPECT_TRUE(e.domain.empty());

  ASSERT_TRUE(store.write(textName, secret, &e)) << e.description << " " << e.failureReason;
  ASSERT_TRUE(store.write(dictName, dict, &e)) << e.description << " " << e.failureReason;
  EXPECT_EQ(store.readText(textName), secret);
  EXPECT_EQ(store.readDictionary(dictName), dict);
  EXPECT_FALSE(store.readDictionary(textName));  // the other kind reads as nothing

  ASSERT_TRUE(store.write(textName, std::string("second"), &e));  // replaces
  EXPECT_EQ(store.readText(textName), "second");

  ASSERT_TRUE(store.remove(textName, &e));
  EXPECT_FALSE(store.read(textName));
  EXPECT_EQ(store.readDictionary(dictName), dict);  // the other item stays
  EXPECT_TRUE(store.remove(textName, &e));          // removing again is fine
  ASSERT_TRUE(store.remove(dictName, &e));
  EXPECT_FALSE(store.read(dictName));

  Error bad;
  EXPECT_FALSE(store.write("", secret, &bad));
  EXPECT_EQ(bad.code, kCredentialErrorBadName);
}

class CredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rg_cred_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/data/credentials.sealed";
    key_ = dir_ + "/data/credentials.key";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_, file_, key_;
};

TEST_F(CredentialStoreTest, InMemoryRoundTrip) {
  auto store = CredentialStore::makeInMemory();
  roundTrip(*store, "");
}

TEST_F(CredentialStoreTest, EncryptedFileRoundTripSurvivesReopenAndIsPrivate) {
  {
    auto store = CredentialStore::makeEncryptedFile(file_, key_);
    roundTrip(*store, "");
    ASSERT_TRUE(store->write("kLoginUserAuthId", std::string("auth-123456"), nullptr));
  }
  EXPECT_EQ(modeOf(file_), 0600u);
  EXPECT_EQ(modeOf(key_), 0600u);
  EXPECT_EQ(readBytes(file_).find("auth-123456"), std::string::npos);  // not in the clear
  size_t files = std::distance(fs::directory_iterator(dir_ + "/data"), fs::directory_iterator());
  EXPECT_EQ(files, 2u);  // no temporary file left behind

  auto reopened = CredentialStore::makeEncryptedFile(file_, key_);
  EXPECT_EQ(reopened->readText("kLoginUserAuthId"), "auth-123456");
}

// A file that does not open (damaged, altered, sealed with another key) would refuse every write
// for good: it is set aside beside itself as it was, with a log line naming both, and a new one
// with the same key takes its place. The secrets it held are lost: read as absent.
TEST_F(CredentialStoreTest, AFileThatDoesNotOpenIsSetAsideAndANewOneTakesItsPlace) {
  {
    auto store = CredentialStore::makeEncryptedFile(file_, key_);
    ASSERT_TRUE(store->write("kLoginUserPassword", std::string("secret"), nullptr));
  }
  const std::string original = readBytes(file_);
  const std::string originalKey = readBytes(key_);
  const auto setAside = [&] {
    std::vector<std::string> out;
    for (auto& name : paths::listDirectory(dir_ + "/data"))
      if (name.rfind("credentials.sealed.unreadable-", 0) == 0)
        out.push_back(dir_ + "/data/" + name);
    return out;
  };

  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  std::vector<Case> cases = {
      {"one ciphertext bit",
       [&] {
         auto b = original;
         b[b.size() - 1] ^= 1;
         writeBytes(file_, b);
       }},
      {"nonce changed",
       [&] {
         auto b = original;
         b[6] ^= 0x80;
         writeBytes(file_, b);
       }},
      {"truncated", [&] { writeBytes(file_, original.substr(0, original.size() / 2)); }},
      {"not a sealed file", [&] { writeBytes(file_, "{\"kLoginUserPassword\":\"secret\"}"); }},
      {"another key",
       [&] {
         auto k = originalKey;
         k[0] ^= 1;
         writeBytes(key_, k);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(file_, original);
    writeBytes(key_, originalKey);
    c.damage();
    const std::string damaged = readBytes(file_);
    const std::string key = readBytes(key_);
    auto store = CredentialStore::makeEncryptedFile(file_, key_);
    LogCapture log;
    Error e;
    EXPECT_FALSE(store->read("kLoginUserPassword", &e));
    EXPECT_TRUE(e.domain.empty()) << e.description;
    const auto aside = setAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(readBytes(aside[0]) == damaged) << "not the bytes that were there";
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_TRUE(log.contains("[WARN]the credentials file " + file_ + " cannot be opened ("))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("set aside as " + aside[0])) << ::testing::PrintToString(log.lines());
    for (auto& line : log.lines()) EXPECT_EQ(line.find("secret"), std::string::npos) << line;

    ASSERT_TRUE(store->write("other", std::string("x"), &e)) << e.description;
    EXPECT_EQ(CredentialStore::makeEncryptedFile(file_, key_)->readText("other"), "x");
    EXPECT_FALSE(store->read("kLoginUserPassword"));
    EXPECT_EQ(modeOf(file_), 0600u);
    EXPECT_EQ(readBytes(key_), key);
    EXPECT_EQ(setAside(), aside);
    fs::remove(aside[0]);
  }

  // A lost key file is an error too; a new key is never made over an existing file.
  writeBytes(file_, original);
  fs::remove(key_);
  auto store = CredentialStore::makeEncryptedFile(file_, key_);
  Error e;
  EXPECT_FALSE(store->write("other", std::string("x"), &e));
  EXPECT_EQ(e.code, kCredentialErrorUnavailable);
  EXPECT_FALSE(fs::exists(key_));
}

TEST_F(CredentialStoreTest, SharedFallsBackToTheEncryptedFileInTheDataFolder) {
  // Hide any session bus so the choice is deterministic.
  std::string bus =
      std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  std::string runtime = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  paths::setDataRootForTesting(dir_ + "/data");
  CredentialStore::setShared(nullptr);
  LogCapture log;

  auto store = CredentialStore::shared();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->backendName(), "encrypted-file");
  EXPECT_EQ(CredentialStore::shared(), store);
  ASSERT_TRUE(store->write("kLoginUserPassword", std::string("hunter2-secret"), nullptr));
  EXPECT_TRUE(fs::exists(dir_ + "/data/credentials.sealed"));
  for (auto& line : log.lines()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;

  CredentialStore::setShared(nullptr);
  paths::setDataRootForTesting("");
  if (!bus.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  if (!runtime.empty()) setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// Runs for real only inside a session bus with an unlocked keyring (scripts/run-tests).
TEST_F(CredentialStoreTest, SecretServiceRoundTrip) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus)
    GTEST_SKIP() << "no D-Bus session bus; scripts/run-tests provides one with gnome-keyring";
  Error e;
  auto store = CredentialStore::makeSecretService(&e, "org.reelgate.Credential.Test");
  ASSERT_TRUE(store) << "a session bus is present but the Secret Service is not usable: "
                     << e.description << " (" << e.failureReason << ")";
  EXPECT_EQ(store->backendName(), "secret-service");
  roundTrip(*store, "test-" + std::to_string(getpid()) + "-");

  // The application's store picks the Secret Service when it answers.
  CredentialStore::setShared(nullptr);
  EXPECT_EQ(CredentialStore::shared()->backendName(), "secret-service");
  CredentialStore::setShared(nullptr);
}

}  // namespace
}  // namespace rg::store
