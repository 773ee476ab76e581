/*
 * Tests the path helpers in a throwaway folder under /tmp: which names taken from outside may
 * become a path component, atomic writes that leave no temporaries and refuse a folder in the way,
 * sorted listings, recursive removal, and where the data root comes from. Each test makes its own
 * TempDir, and the whole folder goes when that TempDir leaves scope.
 */
#include "Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace rg {
namespace {

struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp fills in the trailing XXXXXX of this writable array with a unique name and creates
    // that folder.
    char tmpl[] = "/tmp/rg-paths-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { paths::removePath(path); }
};

TEST(PathsTest, SafeFileNames) {
  // The last name is built with an explicit length of 3, so its NUL byte stays inside the string,
  // and such a name must be refused.
  const std::pair<std::string, bool> cases[] = {
      {"poster_12.jpg", true}, {"影院.png", true}, {".hidden", true},
      {"a..b", true},          {"", false},        {".", false},
      {"..", false},           {"a/b", false},     {"/etc", false},
      {"..\\x", false},        {"c:x", false},     {std::string("a\0b", 3), false},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(paths::isSafeFileName(name), safe) << name;
}

TEST(PathsTest, AtomicWriteReplacesWholeFilesAndLeavesNoTemporaries) {
  TempDir t;
  std::string file = paths::join(t.path, "sub/dir/data.bin");
  // The explicit length 7 keeps the NUL inside the bytes; the missing "sub/dir" folders are
  // created by the write.
  ASSERT_TRUE(paths::writeFileAtomically(file, std::string("one\0two", 7)));
  EXPECT_EQ(*paths::readFile(file), std::string("one\0two", 7));
  ASSERT_TRUE(paths::writeFileAtomically(file, "x"));
  EXPECT_EQ(*paths::readFile(file), "x");
  // Only data.bin is left: each write's temporary file was renamed over it.
  EXPECT_EQ(paths::listDirectory(paths::join(t.path, "sub/dir")),
            std::vector<std::string>{"data.bin"});

  // A folder in the way: an error, and the folder is untouched.
  std::string blocked = paths::join(t.path, "blocked");
  ASSERT_TRUE(paths::createDirectories(paths::join(blocked, "inner")));
  Error e;
  EXPECT_FALSE(paths::writeFileAtomically(blocked, "y", &e));
  EXPECT_EQ(e.domain, paths::kPathsErrorDomain);
  EXPECT_TRUE(paths::isDirectory(paths::join(blocked, "inner")));
  // Sorted by name, and the failed write left no temporary beside the folder.
  EXPECT_EQ(paths::listDirectory(t.path), (std::vector<std::string>{"blocked", "sub"}));
}

TEST(PathsTest, ReadListAndRemove) {
  TempDir t;
  Error e;
  EXPECT_FALSE(paths::readFile(paths::join(t.path, "missing"), &e));
  EXPECT_NE(e.description.find("missing"), std::string::npos);
  for (const char* n : {"b", "a", "c"})
    ASSERT_TRUE(paths::writeFileAtomically(paths::join(t.path, n), n));
  EXPECT_EQ(paths::listDirectory(t.path), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(paths::listDirectory(paths::join(t.path, "nope")).empty());
  ASSERT_TRUE(paths::createDirectories(paths::join(t.path, "d/e")));
  ASSERT_TRUE(paths::writeFileAtomically(paths::join(t.path, "d/e/f"), "f"));
  EXPECT_TRUE(paths::removePath(paths::join(t.path, "d")));
  EXPECT_FALSE(paths::exists(paths::join(t.path, "d")));
  // Removing what is not there still counts as success.
  EXPECT_TRUE(paths::removePath(paths::join(t.path, "never-there")));
  // A file where a folder should be.
  Error fileInWay;
  // "a" is a file written above, so no folder can be made inside it.
  EXPECT_FALSE(paths::createDirectories(paths::join(t.path, "a/sub"), &fileInWay));
  EXPECT_EQ(fileInWay.domain, paths::kPathsErrorDomain);
}

TEST(PathsTest, DataRootFollowsXdgAndTheTestOverride) {
  TempDir t;
  paths::setDataRootForTesting(t.path);
  EXPECT_EQ(paths::dataRoot(), t.path);
  EXPECT_EQ(paths::cachesDir(), t.path + "/Caches");
  EXPECT_TRUE(paths::isDirectory(paths::cachesDir()));
  EXPECT_EQ(paths::documentsDir(), t.path + "/Documents");
  EXPECT_EQ(paths::tempDir(), t.path + "/tmp");
  // An empty root ends the override, so dataRoot() reads the environment again.
  paths::setDataRootForTesting("");

  // The variable is saved here and restored at the end, so later tests see the environment as it
  // was.
  const char* old = std::getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  EXPECT_EQ(paths::dataRoot(), "/srv/data/reelgate");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  // A relative XDG_DATA_HOME is not used; the root falls back to .local/share in the home folder.
  EXPECT_NE(paths::dataRoot().find("/.local/share/reelgate"), std::string::npos);
  if (old)
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace rg
