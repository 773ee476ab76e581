#include "platform/store/CredentialStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"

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
  void TearDown() override {
    CredentialStore::setLockWaitForTesting(std::nullopt);
    RunLoop::main().setClock(std::make_shared<RealClock>());
    fs::remove_all(dir_);
  }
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
  // No temporary file left behind: the pair and the lock its writers take turns by.
  EXPECT_EQ(paths::listDirectory(dir_ + "/data"),
            (std::vector<std::string>{"credentials.key", "credentials.sealed",
                                      "credentials.sealed.lock"}));

  auto reopened = CredentialStore::makeEncryptedFile(file_, key_);
  EXPECT_EQ(reopened->readText("kLoginUserAuthId"), "auth-123456");
}

// The key and its file are one. When either cannot serve (a file that does not open: damaged,
// altered, sealed with another key, past the bound, no regular file; a key file empty, cut, of
// another size, no regular file; either missing beside the other), every write would be refused
// for good: both, those there, are set aside beside themselves as they were, under one suffix and
// never over an earlier set-aside, with a log line naming them (no secret), and new ones take
// their place. The secrets the file held are lost: read as absent, with no error.
TEST_F(CredentialStoreTest, AFileOrKeyThatCannotServeIsSetAsideWithTheOtherAndNewOnesMade) {
  RunLoop::main().setClock(std::make_shared<ManualClock>());  // the set-aside names tell the time
  {
    auto store = CredentialStore::makeEncryptedFile(file_, key_);
    ASSERT_TRUE(store->write("kLoginUserPassword", std::string("secret"), nullptr));
  }
  const std::string original = readBytes(file_);
  const std::string originalKey = readBytes(key_);
  ASSERT_EQ(originalKey.size(), 32u);

  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  const auto fifo = [](const std::string& path) {
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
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
      {"file cut short", [&] { writeBytes(file_, original.substr(0, original.size() / 2)); }},
      {"file empty", [&] { writeBytes(file_, ""); }},
      {"not a sealed file", [&] { writeBytes(file_, "{\"kLoginUserPassword\":\"secret\"}"); }},
      {"file a FIFO", [&] { fifo(file_); }},
      {"file missing beside the key", [&] { fs::remove(file_); }},
      {"another key",
       [&] {
         auto k = originalKey;
         k[0] ^= 1;
         writeBytes(key_, k);
       }},
      {"key empty, as a first start ended while making it", [&] { writeBytes(key_, ""); }},
      {"key cut short", [&] { writeBytes(key_, originalKey.substr(0, 16)); }},
      {"key of 33 bytes", [&] { writeBytes(key_, originalKey + "x"); }},
      {"key a FIFO", [&] { fifo(key_); }},
      {"key missing beside the file", [&] { fs::remove(key_); }},
  };
  // Every set-aside so far, and what it holds: none is ever replaced.
  std::map<std::string, std::string> asideSoFar;
  const auto bytesOf = [](const std::string& path) {
    return fs::is_fifo(fs::symlink_status(path)) ? std::string("<fifo>") : readBytes(path);
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& path : {file_, key_}) fs::remove(path);
    writeBytes(file_, original);
    writeBytes(key_, originalKey);
    ::chmod(file_.c_str(), 0600);
    ::chmod(key_.c_str(), 0600);
    c.damage();
    std::map<std::string, std::string> there;  // path: bytes, of those there
    for (auto& path : {file_, key_})
      if (fs::exists(fs::symlink_status(path))) there[path] = bytesOf(path);
    const std::string suffix =
        ".unreadable-" + dates::format(dates::now(), "yyyyMMdd-HHmmss") +
        (asideSoFar.empty() ? "" : "-" + std::to_string(asideSoFar.size() / 2 + 1));

    auto store = CredentialStore::makeEncryptedFile(file_, key_);
    LogCapture log;
    Error e;
    EXPECT_FALSE(store->read("kLoginUserPassword", &e));
    EXPECT_TRUE(e.domain.empty()) << e.description;
    for (auto& [path, bytes] : there) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
      EXPECT_TRUE(bytesOf(path + suffix) == bytes) << path + suffix << " is not what was there";
      EXPECT_TRUE(log.contains(path + " as " + path + suffix) ||
                  log.contains("set aside as " + path + suffix))
          << ::testing::PrintToString(log.lines());
    }
    EXPECT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
    const std::string line = log.lines().empty() ? "" : log.lines()[0];
    EXPECT_EQ(line.rfind("[WARN]the credentials ", 0), 0u) << line;
    EXPECT_NE(line.find(file_), std::string::npos) << "the file unnamed: " << line;
    EXPECT_NE(line.find(key_), std::string::npos) << "the key unnamed: " << line;
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;

    // The device keeps credentials again, in new files that a later start opens.
    EXPECT_TRUE(store->write("other", std::string("x"), &e)) << e.description;
    EXPECT_EQ(CredentialStore::makeEncryptedFile(file_, key_)->readText("other"), "x");
    EXPECT_FALSE(store->read("kLoginUserPassword"));
    EXPECT_EQ(modeOf(file_), 0600u);
    EXPECT_EQ(modeOf(key_), 0600u);
    EXPECT_EQ(readBytes(key_).size(), 32u);
    EXPECT_NE(readBytes(key_), there.count(key_) ? there[key_] : std::string());
    EXPECT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());

    for (auto& [path, bytes] : there) asideSoFar[path + suffix] = bytes;
    if (!there.count(file_)) asideSoFar[file_ + suffix] = "<none>";
    if (!there.count(key_)) asideSoFar[key_ + suffix] = "<none>";
    for (auto& [path, bytes] : asideSoFar)
      EXPECT_TRUE(bytes == "<none>" ? !fs::exists(fs::symlink_status(path))
                                    : bytesOf(path) == bytes)
          << path << " replaced";
  }
}

// A file past the bound is set aside unread: read whole, 2.5 GB would end every start.
TEST_F(CredentialStoreTest, AFilePastTheBoundIsSetAsideUnread) {
  {
    auto store = CredentialStore::makeEncryptedFile(file_, key_);
    ASSERT_TRUE(store->write("kLoginUserPassword", std::string("secret"), nullptr));
  }
  const std::string head = readBytes(file_).substr(0, 64);
  struct Case {
    const char* what;
    off_t size;
  } cases[] = {
      {"a byte past the bound", off_t(kMaxCredentialFileBytes) + 1},
      {"2.5 GB", off_t{5} << 29},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& name : paths::listDirectory(dir_ + "/data"))
      if (name.find(".unreadable-") != std::string::npos) fs::remove(dir_ + "/data/" + name);
    writeBytes(file_, head);
    ASSERT_EQ(::truncate(file_.c_str(), c.size), 0);  // sparse: no disk taken
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, file_.c_str(), IN_ACCESS), 0);
    LogCapture log;
    auto store = CredentialStore::makeEncryptedFile(file_, key_);
    Error e;
    EXPECT_FALSE(store->read("kLoginUserPassword", &e));
    EXPECT_TRUE(e.domain.empty()) << e.description;
    char events[4096];
    EXPECT_FALSE(::read(watch, events, sizeof events) > 0) << "the file was read";
    ::close(watch);
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_TRUE(log.contains("cannot be opened (it is larger than"))
        << ::testing::PrintToString(log.lines());
    ASSERT_TRUE(store->write("other", std::string("x"), &e)) << e.description;
    EXPECT_EQ(CredentialStore::makeEncryptedFile(file_, key_)->readText("other"), "x");
  }
}

// What is written is within the bound it is read with: a write that would pass it is refused,
// and the file stays as it was.
TEST_F(CredentialStoreTest, AWritePastTheBoundIsRefusedAndTheFileStaysAsItWas) {
  auto store = CredentialStore::makeEncryptedFile(file_, key_);
  const std::string large(kMaxCredentialFileBytes * 3 / 4, 'a');
  Error e;
  ASSERT_TRUE(store->write("large", large, &e)) << e.description;
  const std::string before = readBytes(file_);
  EXPECT_LE(before.size(), size_t(kMaxCredentialFileBytes));
  EXPECT_FALSE(store->write("more", std::string(kMaxCredentialFileBytes / 4, 'b'), &e));
  EXPECT_EQ(e.code, kCredentialErrorIO);
  EXPECT_TRUE(readBytes(file_) == before);
  auto reopened = CredentialStore::makeEncryptedFile(file_, key_);
  EXPECT_EQ(reopened->readText("large"), large);
  EXPECT_FALSE(reopened->read("more"));
  ASSERT_TRUE(store->write("more", std::string("b"), &e)) << e.description;
  EXPECT_EQ(CredentialStore::makeEncryptedFile(file_, key_)->readText("more"), "b");
}

// Two processes of the application making the first credentials at once take turns: neither
// finds the other's key without its file yet (and sets it aside), neither seals over the other's
// items. After both, the pair is whole, the last writer's file holds both items, and nothing is
// set aside.
TEST_F(CredentialStoreTest, TwoProcessesMakingTheFirstPairAtOnceLeaveItWhole) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string folder = dir_ + "/round" + std::to_string(round);
    const std::string file = folder + "/credentials.sealed", key = folder + "/credentials.key";
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t writers[2];
    for (int i = 0; i < 2; ++i) {
      writers[i] = ::fork();
      ASSERT_GE(writers[i], 0);
      if (writers[i] == 0) {
        ::alarm(30);  // a writer held for good ends, and fails the test
        ::close(go[1]);
        char c;
        (void)!::read(go[0], &c, 1);  // both go when the parent closes its end
        Error e;
        const bool ok = CredentialStore::makeEncryptedFile(file, key)->write(
            "writer" + std::to_string(i), std::string("secret ") + char('0' + i), &e);
        _exit(ok ? 0 : 1);
      }
    }
    ::close(go[0]);
    ::close(go[1]);
    for (pid_t writer : writers) {
      int status = 0;
      ASSERT_EQ(::waitpid(writer, &status, 0), writer);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
    }
    for (const auto& name : paths::listDirectory(folder))
      EXPECT_EQ(name.find(".unreadable"), std::string::npos) << name << " was set aside";
    auto store = CredentialStore::makeEncryptedFile(file, key);
    Error e;
    EXPECT_EQ(store->readText("writer0", &e), "secret 0") << e.description;
    EXPECT_EQ(store->readText("writer1", &e), "secret 1") << e.description;
    if (::testing::Test::HasFailure()) break;  // one round that shows it is enough
  }
}

// Something that is no regular file where the lock goes is set aside, and the pair made.
TEST_F(CredentialStoreTest, ALockThatIsNoRegularFileIsSetAside) {
  const std::string lock = file_ + ".lock";
  ASSERT_TRUE(paths::createDirectories(lock));
  LogCapture log;
  auto store = CredentialStore::makeEncryptedFile(file_, key_);
  Error e;
  ASSERT_TRUE(store->write("kLoginUserPassword", std::string("secret"), &e)) << e.description;
  EXPECT_TRUE(paths::isDirectory(lock + ".unreadable"));
  EXPECT_TRUE(log.contains("the credentials lock " + lock + " is no regular file: set aside as " +
                           lock + ".unreadable"))
      << ::testing::PrintToString(log.lines());
  EXPECT_EQ(CredentialStore::makeEncryptedFile(file_, key_)->readText("kLoginUserPassword"),
            "secret");
}

// Another process holding the pair past the wait makes the store only busy: its reads and writes
// fail as such, never as an item absent or a file that cannot serve, and nothing is set aside.
// Once the lock is let go the item reads as it was.
TEST_F(CredentialStoreTest, ALockHeldPastTheWaitIsToldAsBusy) {
  auto store = CredentialStore::makeEncryptedFile(file_, key_);
  ASSERT_TRUE(store->write("kLoginUserPassword", std::string("secret"), nullptr));
  const int held = ::open((file_ + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // The store's own wait, shortened: the lock is held here for good, not for a moment.
  CredentialStore::setLockWaitForTesting(std::chrono::milliseconds(50));
  Error read, write;
  EXPECT_FALSE(store->read("kLoginUserPassword", &read));
  EXPECT_FALSE(store->write("other", std::string("x"), &write));
  for (const Error* e : {&read, &write}) {
    EXPECT_TRUE(isCredentialStoreBusy(*e)) << e->domain << " " << e->code;
    EXPECT_EQ(e->code, kCredentialErrorBusy);
  }
  ::close(held);
  EXPECT_EQ(store->readText("kLoginUserPassword"), "secret");
  EXPECT_EQ(paths::listDirectory(dir_ + "/data"),
            (std::vector<std::string>{"credentials.key", "credentials.sealed",
                                      "credentials.sealed.lock"}));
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
