#include "src/ticketing/VTSeatDataManager.h"

#include <minizip/zip.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "src/Utility/VTXMLDocument.h"

namespace fs = std::filesystem;

namespace {

const std::string kPlan =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root><seatPlan "
    "seatUpdateTime=\"2026-12-01\"><effective>"
    "<section id=\"01\" name=\"普通区\"><seat rowId=\"1\" rowNum=\"1\" columnId=\"1\" "
    "columnNum=\"1\" typeInd=\"N\" "
    "damagedFlg=\"N\" loveInd=\"0\"/></section></effective></seatPlan></root>";

std::string gb(const std::string& utf8) { return *rg::text::toGB18030(utf8); }

void makeZip(const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const auto& [name, data] : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0),
              ZIP_OK);
    if (!data.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zf, data.data(), unsigned(data.size())), ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

class VTSeatDataManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = (fs::temp_directory_path() /
           ("seatdata-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name()))
              .string();
    fs::remove_all(dir);
    fs::create_directories(dir + "/Caches");
    archive = dir + "/QryAllCinemaSeat.zip";
  }
  void TearDown() override { fs::remove_all(dir); }
  VTSeatDataManager manager() { return VTSeatDataManager(dir + "/Caches", archive); }
  std::string dir, archive;
};

TEST_F(VTSeatDataManagerTest, SeedsGB18030HallFilesAsUTF8PlanFiles) {
  makeZip(archive, {{"A100/", ""},
                    {"A100/12.txt", gb(kPlan)},
                    {"A100/13.txt", "\x81"},        // not GB18030: skipped
                    {"A100/readme", gb("说明")},    // not a hall file
                    {"B200/1.txt.bak", gb(kPlan)},  // hall id up to the first ".txt"
                    {"loose.txt", gb(kPlan)}});     // not inside a cinema folder
  auto m = manager();
  EXPECT_EQ(m.rootDirectory(), dir + "/Caches/SeatData");
  EXPECT_EQ(m.tempDirectory(), dir + "/Caches/SeatTemp");
  m.copySeatDatasFromResource();

  EXPECT_EQ(rg::paths::readFile(dir + "/Caches/SeatData/A100/12.xml"), kPlan);
  EXPECT_EQ(m.xmlStringWithCinemaLinkId("A100", "12"), kPlan);
  EXPECT_EQ(m.xmlStringWithCinemaLinkId("B200", "1"), kPlan);
  EXPECT_FALSE(m.xmlStringWithCinemaLinkId("A100", "13"));
  EXPECT_FALSE(fs::exists(dir + "/Caches/SeatData/A100/readme"));
  EXPECT_FALSE(fs::exists(dir + "/Caches/SeatData/loose.xml"));
  EXPECT_FALSE(fs::exists(m.tempDirectory()));  // the unpacked archive is gone
  // Nothing but whole plan files: no temporary leftovers.
  std::vector<std::string> names = rg::paths::listDirectory(dir + "/Caches/SeatData/A100");
  EXPECT_EQ(names, (std::vector<std::string>{"12.xml"}));

  // Seeding again overwrites with the same content.
  rg::paths::writeFileAtomically(dir + "/Caches/SeatData/A100/12.xml", "stale");
  m.copySeatDatasFromResource();
  EXPECT_EQ(m.xmlStringWithCinemaLinkId("A100", "12"), kPlan);
}

TEST_F(VTSeatDataManagerTest, ReadsSeedOnlyWhenTheRootFolderIsMissing) {
  makeZip(archive, {{"A100/12.txt", gb(kPlan)}});
  auto m = manager();
  EXPECT_EQ(m.xmlStringWithCinemaLinkId("A100", "12"), kPlan);  // first read seeds
  EXPECT_FALSE(m.xmlStringWithCinemaLinkId("A100", "99"));

  // A new archive is not looked at while the store exists...
  fs::remove(archive);
  makeZip(archive, {{"A100/12.txt", gb("<root>v2</root>")}, {"A100/99.txt", gb(kPlan)}});
  EXPECT_FALSE(m.xmlStringWithCinemaLinkId("A100", "99"));
  EXPECT_EQ(m.xmlStringWithCinemaLinkId("A100", "12"), kPlan);
  // ...until the caches are cleared.
  fs::remove_all(m.rootDirectory());
  EXPECT_EQ(m.xmlStringWithCinemaLinkId("A100", "99"), kPlan);
  EXPECT_EQ(m.xmlStringWithCinemaLinkId("A100", "12"), "<root>v2</root>");
}

TEST_F(VTSeatDataManagerTest, UnsafeIdsMissingArchivesAndUnreadableFilesAnswerNothing) {
  makeZip(archive, {{"A100/12.txt", gb(kPlan)}});
  auto m = manager();
  for (const char* id : {"", "..", "../A100", "A100/12", "a:b", "a\\b"}) {
    EXPECT_FALSE(m.xmlStringWithCinemaLinkId(id, "12")) << id;
    EXPECT_FALSE(m.xmlStringWithCinemaLinkId("A100", id)) << id;
    EXPECT_FALSE(m.pathWithCinemaLinkId(id, "12")) << id;
  }
  EXPECT_FALSE(fs::exists(dir + "/Caches/A100"));  // nothing was written beside the store
  rg::paths::writeFileAtomically(m.rootDirectory() + "/A100/12.xml", "\xff\xfe bad");
  EXPECT_FALSE(m.xmlStringWithCinemaLinkId("A100", "12"));

  VTSeatDataManager none(dir + "/Caches2", dir + "/missing.zip");
  fs::create_directories(dir + "/Caches2");
  EXPECT_FALSE(none.xmlStringWithCinemaLinkId("A100", "12"));
  EXPECT_FALSE(none.unzipToTampPath());
  rg::paths::writeFileAtomically(dir + "/garbage.zip", "not a zip");
  VTSeatDataManager garbage(dir + "/Caches2", dir + "/garbage.zip");
  EXPECT_FALSE(garbage.unzipToTampPath());
  // A caches folder that cannot hold the store makes every path nothing.
  rg::paths::writeFileAtomically(dir + "/plainfile", "x");
  VTSeatDataManager nowhere(dir + "/plainfile/caches", archive);
  EXPECT_FALSE(nowhere.directoryWithCinemaLinkId("A100"));
  EXPECT_FALSE(nowhere.xmlStringWithCinemaLinkId("A100", "12"));
}

TEST_F(VTSeatDataManagerTest, OverlappingSeedingsLeaveWholeFiles) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int hall = 1; hall <= 40; ++hall)
    entries.emplace_back("C1/" + std::to_string(hall) + ".txt", gb(kPlan));
  makeZip(archive, entries);
  auto m = manager();
  std::thread background([&m] { m.copySeatDatasFromResource(); });
  std::thread again([&m] { m.copySeatDatasFromResource(); });
  // A read meanwhile waits for the seeding that runs: a whole plan, never part of one or none.
  for (int i = 0; i < 50; ++i) {
    auto plan = m.xmlStringWithCinemaLinkId("C1", "40");
    ASSERT_TRUE(plan) << i;
    EXPECT_EQ(*plan, kPlan);
  }
  background.join();
  again.join();
  for (int hall = 1; hall <= 40; ++hall)
    EXPECT_EQ(m.xmlStringWithCinemaLinkId("C1", std::to_string(hall)), kPlan);
  EXPECT_FALSE(fs::exists(m.tempDirectory()));
}

// Seat selection reads on the main thread while the first-run guide seeds on a worker: the reader
// gets the whole plan later, on the main thread, and the call itself never waits.
TEST_F(VTSeatDataManagerTest, MainThreadReadsWaitForSeedingOnABackgroundQueue) {
  std::vector<std::pair<std::string, std::string>> entries;
  // Seeding writes each file durably, the slow part of a round under load: a dozen halls still
  // outlast the reads issued at once.
  for (int hall = 1; hall <= 12; ++hall)
    entries.emplace_back("C1/" + std::to_string(hall) + ".txt", gb(kPlan));
  makeZip(archive, entries);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(dir + "/Caches/SeatData");
    auto m = std::make_shared<VTSeatDataManager>(dir + "/Caches", archive);
    rg::dispatchGlobal([m] { m->copySeatDatasFromResource(); });
    auto answers = std::make_shared<std::vector<std::optional<std::string>>>();
    for (const char* hall : {"12", "1", "99"})
      m->xmlStringWithCinemaLinkId("C1", hall, [answers](std::optional<std::string> plan) {
        EXPECT_TRUE(rg::RunLoop::isMainThread());
        answers->push_back(std::move(plan));
      });
    EXPECT_TRUE(answers->empty());  // never answered inside the call
    ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return answers->size() == 3; }, 20));
    std::multiset<std::optional<std::string>> got(answers->begin(), answers->end());
    EXPECT_EQ(got, (std::multiset<std::optional<std::string>>{kPlan, kPlan, std::nullopt}));
  }
}

}  // namespace

// The archive shipped in the resources, made from the sandbox's seed halls.
TEST_F(VTSeatDataManagerTest, ShippedArchiveHoldsEverySeedHall) {
  VTSeatDataManager shipped(dir + "/Caches");  // the bundle's archive
  for (const char* link : {"1001", "1002", "2001", "3001", "4001"}) {
    for (const char* hall : {"1", "2"}) {
      auto plan = shipped.xmlStringWithCinemaLinkId(link, hall);
      ASSERT_TRUE(plan) << link << "/" << hall;
      rg::Error error;
      auto doc = VTXMLDocument::documentWithXMLString(*plan, &error);
      ASSERT_TRUE(doc) << error.description;
      EXPECT_EQ(doc->valueForKeyPath("seatPlan.^seatUpdateTime").text(), "2026-12-01");
      auto sections = doc->valueForKeyPath("seatPlan.effective.section[]").asList();
      ASSERT_TRUE(sections);
      EXPECT_EQ(sections->size(), std::string(hall) == "1" ? 2u : 1u);
      std::set<std::string> ids;
      std::map<std::pair<std::string, std::string>, std::string>
          kinds;  // (rowNum, columnNum) → typeInd
      size_t seats = 0;
      for (const auto& section : *sections) {
        EXPECT_FALSE(section->attributeForName("name").value_or("").empty());
        for (const auto& seat :
             section->valueForKeyPath("seat[]").asList().value_or(VTXMLElementList{})) {
          ++seats;
          ids.insert(*seat->attributeForName("rowId") + ":" + *seat->attributeForName("columnId"));
          kinds[{*seat->attributeForName("rowNum"), *seat->attributeForName("columnNum")}] =
              *seat->attributeForName("typeInd");
        }
      }
      EXPECT_EQ(seats, 80u);
      EXPECT_EQ(ids.size(), seats);  // seat ids are unique within the hall
      // Couple seats: the left half's partner sits in the next column.
      for (const auto& [at, kind] : kinds)
        if (kind == "L") {
          std::pair<std::string, std::string> partner{at.first,
                                                      std::to_string(std::stoi(at.second) + 1)};
          EXPECT_EQ(kinds[partner], "R") << at.first << "," << at.second;
        }
    }
  }
}
