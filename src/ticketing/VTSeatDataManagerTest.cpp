#include "src/ticketing/VTSeatDataManager.h"

#include <minizip/zip.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/testing/PlantedFiles.h"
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

// Whatever lies where a hall's plan is kept, seat selection goes on: nothing holds the read (a
// FIFO would, for good), nothing is read past a plan's bound, and what cannot be a plan is set
// aside, logged, answers none (the service is asked), and the next seeding writes the hall anew.
TEST_F(VTSeatDataManagerTest, WhatCannotBeAPlanIsSetAsideAndTheNextSeedingWritesItAnew) {
  makeZip(archive, {{"A100/12.txt", gb(kPlan)}});
  auto m = manager();
  const std::string file = m.rootDirectory() + "/A100/12.xml";
  for (const auto& row : rg::testing::kPlantedRows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(m.rootDirectory());
    m.copySeatDatasFromResource();
    ASSERT_TRUE(fs::remove(file));
    const auto planted = rg::testing::plant(row.kind, file);
    rg::LogCapture log;
    std::optional<std::string> plan;
    EXPECT_TRUE(rg::testing::endsWithin(planted.fifo, [&] {
      plan = m.xmlStringWithCinemaLinkId("A100", "12");
    })) << "the read was held";
    EXPECT_FALSE(plan);
    rg::testing::expectSetAside(file, planted, log);
    m.copySeatDatasFromResource();
    EXPECT_EQ(m.xmlStringWithCinemaLinkId("A100", "12"), kPlan);
  }
}

TEST_F(VTSeatDataManagerTest, OverlappingSeedingsLeaveWholeFiles) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int hall = 1; hall <= 40; ++hall)
    entries.emplace_back("C1/" + std::to_string(hall) + ".txt", gb(kPlan));
  makeZip(archive, entries);
  auto m = manager();
  std::thread background([&m] { m.copySeatDatasFromResource(); });
  std::thread again([&m] { m.copySeatDatasFromResource(); });
  // A read meanwhile gets a whole plan or, before the seeding wrote the hall, none: never part of
  // one.
  for (int i = 0; i < 50; ++i) {
    auto plan = m.xmlStringWithCinemaLinkId("C1", "40");
    if (plan) EXPECT_EQ(*plan, kPlan) << i;
  }
  background.join();
  again.join();
  for (int hall = 1; hall <= 40; ++hall)
    EXPECT_EQ(m.xmlStringWithCinemaLinkId("C1", std::to_string(hall)), kPlan);
  EXPECT_FALSE(fs::exists(m.tempDirectory()));
}

// Seat selection reads on the main thread while the first-run guide seeds on a worker: the reader
// gets a whole plan or none later, on the main thread, and the call itself never waits.
TEST_F(VTSeatDataManagerTest, MainThreadReadsAnswerOnTheMainThreadWhileSeedingRuns) {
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
    auto seeded = std::make_shared<std::atomic<bool>>(false);
    rg::dispatchGlobal([m, seeded] {
      m->copySeatDatasFromResource();
      *seeded = true;
    });
    auto answers = std::make_shared<std::map<std::string, std::optional<std::string>>>();
    for (const char* hall : {"12", "1", "99"})
      m->xmlStringWithCinemaLinkId("C1", hall, [answers, hall](std::optional<std::string> plan) {
        EXPECT_TRUE(rg::RunLoop::isMainThread());
        (*answers)[hall] = std::move(plan);
      });
    EXPECT_TRUE(answers->empty());  // never answered inside the call
    ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return answers->size() == 3; }, 20));
    for (const char* hall : {"12", "1"})
      if (auto plan = (*answers)[hall]) EXPECT_EQ(*plan, kPlan) << hall;  // whole, or none yet
    EXPECT_EQ((*answers)["99"], std::nullopt);
    ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return seeded->load(); }, 20));
    // Once the seeding is done every hall reads whole.
    EXPECT_EQ(m->xmlStringWithCinemaLinkId("C1", "12"), kPlan);
    EXPECT_EQ(m->xmlStringWithCinemaLinkId("C1", "1"), kPlan);
  }
}

// A seeding held while it unpacks the archive, as a slow first-run seeding on a worker is.
class HeldSeeding : public VTSeatDataManager {
 public:
  using VTSeatDataManager::VTSeatDataManager;
  bool unzipToTampPath() override {
    if (unpacks++ == 0) {
      started.set_value();
      released.wait();
    }
    return VTSeatDataManager::unzipToTampPath();
  }
  std::atomic<int> unpacks{0};
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
};

// A read while a background seeding runs does not wait for it and does not seed again: a hall
// already written reads whole, one not yet written answers none (seat selection then asks the
// service), both before the seeding ends. Cases: the seeding has written a first plan file (the
// root folder exists), or has written nothing yet.
TEST_F(VTSeatDataManagerTest, ReadsDuringABackgroundSeedingDoNotWaitForIt) {
  makeZip(archive, {{"C1/1.txt", gb(kPlan)}, {"C1/2.txt", gb(kPlan)}});
  for (bool firstFileWritten : {true, false}) {
    SCOPED_TRACE(firstFileWritten ? "root folder made" : "nothing written yet");
    fs::remove_all(dir + "/Caches/SeatData");
    auto m = std::make_shared<HeldSeeding>(dir + "/Caches", archive);
    if (firstFileWritten) rg::paths::writeFileAtomically(m->rootDirectory() + "/C1/1.xml", kPlan);
    std::thread seeding([m] { m->copySeatDatasFromResource(); });
    m->started.get_future().wait();
    {
      struct Release {  // whatever the reads did, the seeding ends before the test goes on
        std::shared_ptr<HeldSeeding> m;
        std::thread& t;
        ~Release() {
          m->release.set_value();
          t.join();
        }
      } release{m, seeding};

      auto answers = std::make_shared<std::map<std::string, std::optional<std::string>>>();
      for (const char* hall : {"1", "2"})
        m->xmlStringWithCinemaLinkId("C1", hall, [answers, hall](std::optional<std::string> plan) {
          (*answers)[hall] = std::move(plan);
        });
      ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return answers->size() == 2; }, 20))
          << "a read waited for the seeding";
      EXPECT_EQ((*answers)["1"],
                firstFileWritten ? std::optional<std::string>(kPlan) : std::nullopt);
      EXPECT_EQ((*answers)["2"], std::nullopt);
    }
    // The seeding went on alone and wrote every hall.
    EXPECT_EQ(m->unpacks, 1);
    EXPECT_EQ(m->xmlStringWithCinemaLinkId("C1", "2"), kPlan);
    EXPECT_FALSE(fs::exists(m->tempDirectory()));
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
