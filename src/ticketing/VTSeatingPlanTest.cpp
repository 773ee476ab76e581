// Seat selection through the UI driver on the manual clock: the seat notice, stored and failed
// plans, plans that cannot be drawn whole, snapshots, and ids that cannot be file names.
#include <filesystem>

#include "platform/render/Renderer.h"
#include "src/ticketing/VTSeatDataManager.h"
#include "src/ticketing/testing/SeatingScreenTest.h"

using namespace seatingtest;

namespace {

TEST_F(SeatingScreen, SeatNotice) {
  struct Case {
    const char* name;
    std::string flag, dimension, hall, notice;
    std::string ending;  // of the message; empty: no alert
  };
  const std::string deposit = "3.该影厅观看3D电影需交纳3D眼镜押金100元/副。";
  const std::string glasses = "3.该影厅观看3D电影需自备或5元/副购买3D眼镜。";
  const Case cases[] = {
      {"3D in hall 6", "Y", "3D", "6号厅", "选座须知\\n1.请准时", deposit},
      {"3D in hall 2", "Y", "3D", "2号厅", "选座须知", glasses},
      {"2D", "Y", "2D", "6号厅", "选座须知", "选座须知"},
      {"no schedule notice flag", "N", "3D", "6号厅", "选座须知", "选座须知"},
      {"an empty notice", "Y", "3D", "6号厅", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setOperator({{"ShowCinemaScheduleNotice", c.flag}, {"SelectSeatNotice", c.notice}});
    auto o = makeOrder();
    o->filmDimensional = c.dimension;
    o->hallName = c.hall;
    open(o);
    auto alerts = driver->visibleAlerts();
    if (c.ending.empty()) {
      EXPECT_TRUE(alerts.empty());
      continue;
    }
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "提示");
    EXPECT_TRUE(alerts[0].message.ends_with(c.ending)) << alerts[0].message;
    EXPECT_EQ(alerts[0].message.find("\\n"), std::string::npos);
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"不再提示", "确认"}));
    driver->answerAlert("确认");
  }
  // "不再提示" for halls 6 and 7 silences them, while a 2D show still gets the notice.
  setOperator({{"ShowCinemaScheduleNotice", "Y"}, {"SelectSeatNotice", "选座须知"}});
  auto o = makeOrder();
  o->filmDimensional = "3D";
  o->hallName = "7号厅";
  open(o);
  ASSERT_TRUE(driver->answerAlert("不再提示"));
  EXPECT_TRUE(VTGlobal::nolongerQCSeatTips2());
  open(o);
  EXPECT_TRUE(driver->visibleAlerts().empty());
  auto flat = makeOrder();
  open(flat);
  EXPECT_EQ(driver->visibleAlerts().size(), 1u);
}

// The shipped seat notice numbers its lines, so that the hall's own sentence, which the screen
// adds as line 3 for a 3D show, follows them in order.
TEST_F(SeatingScreen, TheShippedNoticeNumbersItsLinesAheadOfTheHallsSentence) {
  VTEnterpriseConfigHelper shipped(nullptr);
  shipped.loadConfigXml();
  VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(shipped.configDocument());
  struct Case {
    const char* name;
    std::string dimension;
    size_t lines;
  };
  const Case cases[] = {{"a 3D show in hall 1", "3D", 3}, {"a 2D show", "2D", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = makeOrder();
    o->filmDimensional = c.dimension;
    o->hallName = "1号厅";
    open(o);
    const auto alerts = driver->visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    std::vector<std::string> lines;
    std::stringstream message(alerts[0].message);
    for (std::string line; std::getline(message, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.lines) << alerts[0].message;
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_TRUE(lines[i].starts_with(std::to_string(i + 1) + ".")) << lines[i];
    if (c.dimension == "3D") snapshot("seat-map-shipped-notice");
    driver->answerAlert("确认");
  }
}

TEST_F(SeatingScreen, StoredPlanIsUsedUntilTheServerNamesANewerOne) {
  auto o = makeOrder();
  auto path = VTSeatDataManager::sharedManager()->pathWithCinemaLinkId("9001", "1");
  ASSERT_TRUE(path);
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
  std::ofstream(*path) << "<?xml version=\"1.0\"?><doc>" << planXml({mainSection()}, "2026-11-01")
                       << "</doc>";
  setSold({{3, 3}}, "2026-11-01");
  auto s = open(o);
  EXPECT_EQ(phone->count("qrySeatWithDate"), 0u);
  EXPECT_EQ(s->seatUpdateTime(), "2026-11-01");
  // A sold answer naming another day fetches the plan once, with the server's time.
  setSold({{3, 3}}, "2026-12-01");
  s->changeSectionWithIndex(0);
  ASSERT_TRUE(driver->runUntil([&] { return s->seatUpdateTime() == "2026-12-01"; }));
  EXPECT_EQ(phone->count("qrySeatWithDate"), 1u);
  EXPECT_TRUE(s->isLatestSeatData());
  setSold({{3, 3}}, "2026-12-09");
  s->changeSectionWithIndex(0);
  ASSERT_TRUE(driver->runUntil([&] { return s->soldSeats().has_value(); }));
  driver->advance(1);
  EXPECT_EQ(phone->count("qrySeatWithDate"), 1u);  // never again in this screen's life
}

TEST_F(SeatingScreen, FailedPlanShowsTheReloadViewThatAsksAgain) {
  setPlan("", true);
  auto s = open();
  driver->advance(0.5);
  auto reload = s->reloadView();
  ASSERT_TRUE(reload && reload->superview()) << driver->describe();
  EXPECT_TRUE(driver->visibleOverlays().empty());
  EXPECT_EQ(phone->count("qrySeatWithDate"), 1u);
  setPlan(planXml({mainSection()}));
  ASSERT_TRUE(driver->tap(reload));
  ASSERT_TRUE(driver->runUntil([&] { return s->hasPlan() && s->soldSeats().has_value(); }));
  EXPECT_EQ(phone->count("qrySeatWithDate"), 2u);
  EXPECT_EQ(look(s, 1, 2), "SeatSingleL");
}

TEST_F(SeatingScreen, BadPlansDrawWhatTheyCan) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"no section", "<seatPlan seatUpdateTime=\"2026-12-01\"><effective/></seatPlan>"},
      {"an empty section", planXml({{"01", "空区", {}}})},
      {"negative, huge and duplicate numbers",
       planXml({{"01", "乱区", {{-3, 2}, {2, -1}, {900000000, 1}, {1, 2}, {1, 2}, {2, 3}}}})},
      {"no plan at all", "<other/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setPlan(c.content);
    auto s = open();
    driver->advance(0.5);
    ASSERT_TRUE(driver->tap(s->nextButton())) << driver->describe();
    EXPECT_TRUE(shows("请选择座位！"));
    if (s->seatMat()) {
      EXPECT_LE(s->seatMat()->seatsData().size(), 200u * 200u);
    }
  }
}

}  // namespace

namespace {

// Snapshots of the seat map for the eye: fitted, zoomed, and with the section pop-over open.
TEST_F(SeatingScreen, Snapshots) {
  setPlan(planXml({mainSection(), {"02", "贵宾区", {{1, 1}, {1, 2}}}, {"03", "包厢", {{1, 1}}}}));
  setSold({{3, 3}, {3, 4}, {5, 6}, {2, 6}});  // the couple of row 5 (columns 7 and 8) stays free
  auto o = makeOrder();
  o->filmName = "星际归途";
  auto s = open(o);
  for (auto [r, c] : std::vector<std::pair<int, int>>{{4, 1}, {4, 2}, {5, 1}})
    ASSERT_TRUE(tapSeat(s, r, c));
  driver->advance(2);
  snapshot("seating-fitted");
  ASSERT_TRUE(driver->tap(s->seatSizeButton()));
  driver->advance(1);
  EXPECT_GT(s->seatChartView()->scrollView()->zoomScale(), 1);
  snapshot("seating-zoomed");
  ASSERT_TRUE(driver->tap(s->seatSizeButton()));
  driver->advance(1);
  ASSERT_TRUE(driver->tap(s->sectionButton()));
  driver->advance(1);
  snapshot("seating-sections");
}

}  // namespace

namespace {

// Ids from answers never reach a path: the store answers nothing and the service is asked.
TEST_F(SeatingScreen, IdsThatCannotBeFileNamesAskTheService) {
  for (const char* hall : {"../1", "/etc/passwd", "a\\b"}) {
    SCOPED_TRACE(hall);
    phone->clear();
    auto o = makeOrder();
    o->setHallId(std::string(hall));
    auto s = open(o);
    EXPECT_TRUE(s->hasPlan());
    ASSERT_EQ(phone->count("qrySeatWithDate"), 1u);
    EXPECT_EQ(requestParameter(phone->requests("qrySeatWithDate")[0], "hallId"),
              rg::testing::xmlEscaped(hall));
  }
  EXPECT_FALSE(
      std::filesystem::exists(VTSeatDataManager::sharedManager()->rootDirectory() + "/1.xml"));
}

}  // namespace
