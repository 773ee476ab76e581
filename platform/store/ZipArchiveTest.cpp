/*
 * Tests ZipArchive by writing fixture archives with minizip into a fresh temporary folder per
 * test, opening them with ZipArchive::open and extracting them with extractAll into a target below
 * that folder. Each test then checks the extract report (extracted names in order, refused names
 * each with a reason), the bytes on disk and, through tree, every file in the folder, so nothing
 * written outside the target or left behind goes unseen. Cases cover hostile entry names, the
 * isSafeEntryName rules, overwriting, name encodings, links inside the target, damaged entries and
 * archives that cannot be opened.
 */
#include "platform/store/ZipArchive.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/foundation/Text.h"

namespace rg::store {
namespace {

namespace fs = std::filesystem;

// One archive entry to write; with deflate false it is stored uncompressed (method 0), so its data
// appears verbatim in the archive bytes.
struct Entry {
  std::string name;  // raw bytes, as stored
  std::string data;
  bool deflate = true;
};

// Writes the archive in one pass (hostile names are stored exactly as given).
void makeZip(const std::string& path, const std::vector<Entry>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (auto& e : entries) {
    // Zeroed info: no date and no file attributes are written.
    zip_fileinfo info{};
    ASSERT_EQ(
        zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              e.deflate ? Z_DEFLATED : 0, e.deflate ? Z_DEFAULT_COMPRESSION : 0, 0),
        ZIP_OK)
        << e.name;
    // Entries with no data, such as "dir/", get no write call, only an open and a close.
    if (!e.data.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zf, e.data.data(), unsigned(e.data.size())), ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

std::string readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as an empty string, so a file that was not extracted compares unequal to
  // any expected content.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file and link under root, relative, sorted.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  // Directory links are listed but not walked into, since the iterator does not follow them by
  // default; a link made by extraction would therefore show as a name.
  for (auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory() || e.is_symlink()) out.insert(fs::relative(e.path(), root).string());
  return out;
}

class ZipArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX inside tmpl itself, so tmpl then names the new folder.
    char tmpl[] = "/tmp/rg_zip_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    zip_ = dir_ + "/fixture.zip";
    target_ = dir_ + "/out/target";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_, zip_, target_;
};

TEST_F(ZipArchiveTest, HostileNamesAreRefusedGoodEntriesExtractedNothingOutside) {
  // This absolute path lies inside dir_, so had it been written, tree(dir_) would list it.
  const std::string absolute = dir_ + "/abs_outside.txt";
  std::vector<Entry> entries = {
      {"good.txt", "good"}, {"../x", "evil"},      {absolute, "evil"},
      {"/abs", "evil"},     {"a/../../x", "evil"}, {"..\\x", "evil"},
      {"C:x", "evil"},      {"dir/", ""},          {"dir/sub/file.txt", "nested", false},
      {"dir/..", "evil"},   {"..", "evil"},        {"ok/./plain.txt", "dot"},
      {"", "evil"},
  };
  makeZip(zip_, entries);
  Error e;
  auto zip = ZipArchive::open(zip_, &e);
  ASSERT_TRUE(zip) << e.description;
  // All 13 entries are listed, hostile ones included.
  EXPECT_EQ(zip->entryNames().size(), entries.size());  // the names arrive as stored

  ZipExtractReport report;
  EXPECT_TRUE(zip->extractAll(target_, &report, &e)) << e.description << e.failureReason;
  // Of the 13 entries, 3 are extracted and 9 refused; "dir/" is neither, and "ok/./plain.txt" is
  // reported without its "." segment. Refused names do not make extractAll return false.
  EXPECT_EQ(report.extracted,
            (std::vector<std::string>{"good.txt", "dir/sub/file.txt", "ok/plain.txt"}));
  std::set<std::string> refused;
  for (auto& r : report.refused) {
    refused.insert(r.name);
    EXPECT_FALSE(r.reason.empty());
  }
  EXPECT_EQ(refused, (std::set<std::string>{"../x", absolute, "/abs", "a/../../x", "..\\x", "C:x",
                                            "dir/..", "..", ""}));

  EXPECT_EQ(readBytes(target_ + "/good.txt"), "good");
  EXPECT_EQ(readBytes(target_ + "/dir/sub/file.txt"), "nested");
  EXPECT_EQ(readBytes(target_ + "/ok/plain.txt"), "dot");
  // The whole temporary folder holds only the fixture and the good files: nothing escaped, no
  // temporary files were left.
  EXPECT_EQ(tree(dir_),
            (std::set<std::string>{"fixture.zip", "out/target/good.txt",
                                   "out/target/dir/sub/file.txt", "out/target/ok/plain.txt"}));
  // "/abs" would land at the filesystem root, outside dir_, so it is checked there.
  EXPECT_FALSE(fs::exists("/abs"));
}

TEST_F(ZipArchiveTest, NameSafetyRules) {
  struct Case {
    const char* name;
    bool safe;
  };
  // ".." is refused only as a whole segment ("a..b/c.." passes), while a backslash or a colon
  // anywhere refuses the name.
  for (auto c : {Case{"a.txt", true}, Case{"113/1.txt", true}, Case{"a/b/", true},
                 Case{"a..b/c..", true}, Case{"", false}, Case{"/", false}, Case{"./", false},
                 Case{"/a", false}, Case{"a\\b", false}, Case{"a:b", false}, Case{"a/../b", false},
                 Case{"../", false}, Case{"a/..", false}}) {
    EXPECT_EQ(isSafeEntryName(c.name), c.safe) << c.name;
  }
}

TEST_F(ZipArchiveTest, ExtractingOverwritesAndKeepsOtherFiles) {
  fs::create_directories(target_ + "/113");
  // The old content is longer than "new", so a write that did not truncate would leave a tail
  // behind and the read below would fail.
  std::ofstream(target_ + "/113/1.txt") << "old content that is longer than the new one";
  std::ofstream(target_ + "/keep.txt") << "keep";
  makeZip(zip_, {{"113/1.txt", "new"}, {"113/2.txt", "two"}});
  auto zip = ZipArchive::open(zip_);
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->extractAll(target_));
  EXPECT_EQ(readBytes(target_ + "/113/1.txt"), "new");
  EXPECT_EQ(readBytes(target_ + "/113/2.txt"), "two");
  EXPECT_EQ(readBytes(target_ + "/keep.txt"), "keep");
  // Extraction adds and replaces files but leaves keep.txt in place.
  EXPECT_EQ(tree(target_), (std::set<std::string>{"113/1.txt", "113/2.txt", "keep.txt"}));
}

TEST_F(ZipArchiveTest, NamesAreUTF8WhenValidElseGB18030) {
  auto gb = text::toGB18030("影院/一号厅.txt");
  ASSERT_TRUE(gb);
  // Precondition: were these bytes valid UTF-8, the GB18030 fallback would not be exercised.
  ASSERT_FALSE(text::isValidUTF8(*gb));
  makeZip(zip_, {{*gb, "gb"}, {"放映厅/2.txt", "utf8"}, {std::string("\xff\xfe", 2), "neither"}});
  auto zip = ZipArchive::open(zip_);
  ASSERT_TRUE(zip);
  ZipExtractReport report;
  EXPECT_TRUE(zip->extractAll(target_, &report));
  EXPECT_EQ(readBytes(target_ + "/影院/一号厅.txt"), "gb");
  EXPECT_EQ(readBytes(target_ + "/放映厅/2.txt"), "utf8");
  ASSERT_EQ(report.refused.size(), 1u);  // bytes valid in neither encoding
  EXPECT_EQ(tree(target_), (std::set<std::string>{"影院/一号厅.txt", "放映厅/2.txt"}));
}

TEST_F(ZipArchiveTest, ALinkInsideTheTargetIsNeverFollowed) {
  fs::create_directories(target_);
  fs::create_directories(dir_ + "/elsewhere");
  // The link leads out of the target to a folder that must stay empty.
  fs::create_directory_symlink(dir_ + "/elsewhere", target_ + "/link");
  makeZip(zip_, {{"link/evil.txt", "evil"}, {"fine.txt", "fine"}});
  auto zip = ZipArchive::open(zip_);
  ASSERT_TRUE(zip);
  ZipExtractReport report;
  Error e;
  // Unlike refused names, an entry stopped by a link makes the whole call fail with
  // kZipErrorEntry, yet fine.txt is still written.
  EXPECT_FALSE(zip->extractAll(target_, &report, &e));
  EXPECT_EQ(e.code, kZipErrorEntry);
  ASSERT_EQ(report.refused.size(), 1u);
  EXPECT_EQ(report.refused[0].name, "link/evil.txt");
  EXPECT_EQ(readBytes(target_ + "/fine.txt"), "fine");
  EXPECT_TRUE(fs::is_empty(dir_ + "/elsewhere"));
}

TEST_F(ZipArchiveTest, DamagedEntryLeavesNoFileAndOtherEntriesStillExtract) {
  const std::string marker = "STORED-CONTENT-0123456789";
  makeZip(zip_, {{"bad.txt", marker, false}, {"good.txt", "good"}});
  std::string bytes = readBytes(zip_);
  auto at = bytes.find(marker);
  ASSERT_NE(at, std::string::npos);
  // The byte at +3 is the 'R' of the marker; flipping 0x20 turns it into 'r', so the length and
  // layout are unchanged and only the CRC no longer matches.
  bytes[at + 3] ^= 0x20;  // the CRC no longer matches
  std::ofstream(zip_, std::ios::binary | std::ios::trunc) << bytes;

  auto zip = ZipArchive::open(zip_);
  ASSERT_TRUE(zip);
  ZipExtractReport report;
  Error e;
  EXPECT_FALSE(zip->extractAll(target_, &report, &e));
  EXPECT_EQ(e.domain, kZipErrorDomain);
  ASSERT_EQ(report.refused.size(), 1u);
  EXPECT_EQ(report.refused[0].name, "bad.txt");
  // No partial bad.txt remains, and the good entry after it is still extracted.
  EXPECT_EQ(tree(target_), std::set<std::string>{"good.txt"});
}

TEST_F(ZipArchiveTest, MissingOrGarbageArchivesDoNotOpen) {
  Error e;
  EXPECT_FALSE(ZipArchive::open(dir_ + "/missing.zip", &e));
  EXPECT_EQ(e.code, kZipErrorOpen);
  // The bytes begin with a local-header signature but hold no real archive, and they fail with the
  // same code as a missing file.
  std::ofstream(zip_) << "PK\x03\x04 this is not really an archive";
  Error g;
  EXPECT_FALSE(ZipArchive::open(zip_, &g));
  EXPECT_EQ(g.code, kZipErrorOpen);
}

}  // namespace
}  // namespace rg::store
