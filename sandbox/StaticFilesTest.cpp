#include "sandbox/StaticFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/TempFolder.h"
#include "sandbox/SandboxTestFixture.h"

namespace {

using rg::sandbox::StaticFile;

// Files are made when first asked for: the same file however many threads ask at once, and the
// same bytes as the whole list, each of the type it is served with.
TEST(StaticFiles, EachFileIsMadeOnceWhenFirstAskedForFromAnyThread) {
  std::vector<const StaticFile*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back(
        [&seen, i] { seen[i] = rg::sandbox::staticFile("poster_U001_240x320.png"); });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(seen[0]);
  for (const StaticFile* f : seen) EXPECT_EQ(f, seen[0]);

  struct Case {
    const char* name;
    const char* type;
    const char* magic;
  };
  const Case cases[] = {{"start_640x1136.png", "image/png", "\x89PNG"},
                        {"poster_U001_240x320.png", "image/png", "\x89PNG"},
                        {"magazine3.pdf", "application/pdf", "%PDF"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StaticFile* f = rg::sandbox::staticFile(c.name);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, c.type);
    EXPECT_EQ(f->bytes.rfind(c.magic, 0), 0u);
  }
  EXPECT_EQ(rg::sandbox::staticFile("no_such_file.png"), nullptr);
  EXPECT_EQ(rg::sandbox::staticFile("../Store.db"), nullptr);

  const auto& all = rg::sandbox::staticFiles();
  EXPECT_GT(all.size(), 20u);
  for (const auto& [name, file] : all) {
    const StaticFile* one = rg::sandbox::staticFile(name);
    ASSERT_TRUE(one) << name;
    EXPECT_EQ(one->type, file.type) << name;
    EXPECT_EQ(one->bytes, file.bytes) << name;
  }
}

// The magazines cost most to draw: a test run's primer draws each once into the run's folder, and
// a program of the run started later takes them from there as they are instead of drawing its own.
// They are the magazines the sandbox serves, but for the moment each was written.
TEST(StaticFiles, TheProgramsOfATestRunShareTheMagazinesDrawnOnce) {
  rg::testing::TempFolder folder;
  auto prime = [&] {
    const char* was = std::getenv("REELGATE_SEED_CACHE");
    const std::optional<std::string> kept = was ? std::optional<std::string>(was) : std::nullopt;
    setenv("REELGATE_SEED_CACHE", folder.path().c_str(), 1);
    std::string output;
    sandbox_test::runChild({SANDBOX_PRIMER}, &output);
    if (kept)
      setenv("REELGATE_SEED_CACHE", kept->c_str(), 1);
    else
      unsetenv("REELGATE_SEED_CACHE");
    return output;
  };
  auto shared = [&](int issue) {
    return folder.path() + "/sandbox-static/" + rg::sandbox::magazineFile(issue);
  };
  // The file's identity: a file drawn again would be written anew and renamed into place.
  auto identity = [](const std::string& path) -> std::optional<std::pair<ino_t, std::string>> {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), st.st_size);
    return std::make_pair(st.st_ino, bytes);
  };
  // The dates of writing ("(D:20250101120000+08'00)") left out.
  auto undated = [](std::string bytes) {
    for (size_t at = bytes.find("(D:"); at != std::string::npos; at = bytes.find("(D:", at + 4))
      bytes.erase(at + 3, bytes.find(')', at) - at - 3);
    return bytes;
  };

  const std::string firstRun = prime();
  std::vector<std::pair<ino_t, std::string>> drawn;
  for (int issue = 1; issue <= rg::sandbox::kMagazineCount; ++issue) {
    auto file = identity(shared(issue));
    ASSERT_TRUE(file) << shared(issue) << "\n" << firstRun;
    drawn.push_back(*file);
  }
  const std::string secondRun = prime();
  for (int issue = 1; issue <= rg::sandbox::kMagazineCount; ++issue) {
    SCOPED_TRACE(rg::sandbox::magazineFile(issue));
    EXPECT_EQ(identity(shared(issue)), drawn[issue - 1]) << secondRun;
    const rg::sandbox::StaticFile* served =
        rg::sandbox::staticFile(rg::sandbox::magazineFile(issue));
    ASSERT_TRUE(served);
    EXPECT_EQ(undated(drawn[issue - 1].second), undated(served->bytes));
  }
}

}  // namespace
