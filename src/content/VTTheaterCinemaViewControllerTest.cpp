// The cinemas tab of the operator home against the sandbox: loading by city, the reload view,
// rows without an address, and opening a cinema's schedule after its rules of sale.
#include "src/content/VTTheaterCinemaViewController.h"

#include "src/Utility/VTEventBanner.h"
#include "src/Utility/testing/VTPlaceholderViewController.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/content/VTContentHooks.h"
#include "src/content/VTTheaterViewController.h"
#include "src/content/testing/ContentScreenTest.h"

using namespace rg;

namespace {

// Registers placeholder schedule and map screens in the cinema storyboard and installs the content
// hooks, which supply the event banner; TearDown removes the banner source.
class TheaterCinemaTest : public contenttest::ContentScreenTest {
 protected:
  void SetUp() override {
    ContentScreenTest::SetUp();
    auto& board = Storyboard::define("VTCinemaStoryboard");
    // The checks keep a repeated SetUp from adding the same screen twice.
    if (!board.hasScreen("VTCinemaScheduleViewController"))
      board.addScreen("VTCinemaScheduleViewController",
                      VTPlaceholderViewController::factory("影院排期", false));
    if (!board.hasScreen("VTCinemaMapListViewController"))
      board.addScreen("VTCinemaMapListViewController",
                      VTPlaceholderViewController::factory("影院地图", false));
    VTInstallContentHooks();  // the event banner's source, as at launch
  }
  void TearDown() override {
    VTEventBanner::setEventSource(nullptr);
    ContentScreenTest::TearDown();
  }
  // The cinemas tab is the home's second child controller and is brought on screen by tapping tab
  // button 241.
  std::shared_ptr<VTTheaterCinemaViewController> openCinemaTab(rg::testing::UIDriver& driver) {
    home = make<VTTheaterViewController>("VTTheaterStoryboard", "VTTheaterViewController");
    nav = driver.startInNavigation(home);
    driver.settle();
    auto tab = std::dynamic_pointer_cast<VTTheaterCinemaViewController>(home->viewControllers()[1]);
    EXPECT_TRUE(tab);
    if (tab) EXPECT_TRUE(driver.tap(home->tabButton(241)));
    return tab;
  }
  // The cinemas tab once its list has loaded and its overlay has gone.
  std::shared_ptr<VTTheaterCinemaViewController> openLoadedCinemaTab(
      rg::testing::UIDriver& driver) {
    auto tab = openCinemaTab(driver);
    // Waits for the list and for the overlay to go, then one more second; returns null on failure
    // so callers stop at ASSERT_TRUE.
    if (!tab || !until(driver, [&] { return tab->cinemasData() && tab->huds().empty(); }))
      return nullptr;
    driver.advance(1);
    return tab;
  }
  // Pauses before and after the tap so tab-switch animations finish.
  void showTab(rg::testing::UIDriver& driver, int tag) {
    driver.advance(0.6);
    ASSERT_TRUE(driver.tap(home->tabButton(tag)));
    driver.advance(0.6);
  }
  // Text of a cell label: tag 240 is the name and tag 241 the address, as the cell builder sets
  // them.
  static std::string label(const std::shared_ptr<TableViewCell>& cell, int tag) {
    return std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag))->text();
  }
  std::shared_ptr<VTTheaterViewController> home;
  std::shared_ptr<NavigationController> nav;
};

TEST_F(TheaterCinemaTest, ListsTheCitysCinemasAndReloadsOnlyInAnotherCity) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto tab = openCinemaTab(driver);
  ASSERT_TRUE(tab);
  // The location is set as the tab appears, before the answer, so it already reads 广州 here.
  EXPECT_EQ(tab->currentLocation(), std::optional<std::string>("广州"));
  ASSERT_TRUE(until(driver, [&] { return tab->cinemasData() && tab->huds().empty(); }));
  const int rows = tab->table()->numberOfRowsInSection(0);
  ASSERT_GE(rows, 2);
  bool sawNoAddress = false, sawAddress = false;
  for (int r = 0; r < rows; ++r) {
    auto cell = tab->table()->cellForRowAtIndexPath({0, r});
    ASSERT_TRUE(cell);
    EXPECT_FALSE(label(cell, 240).empty());
    // One sandbox cinema has no address and shows the placeholder; another shows its own address.
    if (label(cell, 240) == "银幕港番禺影城") {
      EXPECT_EQ(label(cell, 241), "暂无地址");
      sawNoAddress = true;
    }
    if (label(cell, 240) == "银幕港白云影城") {
      EXPECT_EQ(label(cell, 241), "白云大道北 1688 号");
      sawAddress = true;
    }
  }
  EXPECT_TRUE(sawNoAddress);
  EXPECT_TRUE(sawAddress);
  // The city's event banner heads the list.
  ASSERT_TRUE(until(driver, [&] { return tab->table()->tableHeaderView() != nullptr; }));
  EXPECT_EQ(tab->table()->tableHeaderView()->accessibilityIdentifier(), "base.banner");
  driver.advance(1);
  snapshot(*driver.window(), "theater-home-cinemas");

  // Back in the same city: the list stays as it is.
  const auto first = tab->cinemasData();
  showTab(driver, 240);
  showTab(driver, 241);
  driver.settle();
  EXPECT_EQ(tab->cinemasData(), first);
  EXPECT_TRUE(tab->huds().empty());

  // Another city without cinemas: loaded again, shown empty with the toast.
  VTGlobal::setCurrentCity("拉萨");
  showTab(driver, 240);
  ASSERT_TRUE(driver.tap(home->tabButton(241)));
  EXPECT_EQ(tab->currentLocation(), std::optional<std::string>("拉萨"));
  // Waits for a different document, since the old one stays stored until the new answer arrives.
  ASSERT_TRUE(until(driver, [&] { return tab->cinemasData() != first && tab->huds().empty(); }));
  EXPECT_EQ(tab->table()->numberOfRowsInSection(0), 0);
  EXPECT_FALSE(tab->table()->isHidden());
  EXPECT_NE(driver.describe().find("暂无影院"), std::string::npos) << driver.describe();
}

TEST_F(TheaterCinemaTest, AFailedLoadIsRetriedThroughTheReloadViewNotOnTheNextAppearance) {
  startSandbox();
  sandbox->setFault("qrySearchSimpleCinema", rg::sandbox::Fault{rg::sandbox::Fault::Kind::Http500});
  rg::testing::UIDriver driver;
  auto tab = openCinemaTab(driver);
  ASSERT_TRUE(tab);
  // A failed list load drops the data, hides the table and shows the reload view.
  ASSERT_TRUE(until(driver, [&] { return tab->reloadView() && tab->huds().empty(); }));
  EXPECT_TRUE(tab->table()->isHidden());
  EXPECT_FALSE(tab->cinemasData());

  sandbox->clearFault("qrySearchSimpleCinema");
  showTab(driver, 240);
  showTab(driver, 241);
  driver.settle();
  // With the fault gone, showing the tab again still asks nothing, because the city was marked at
  // the first appearance.
  EXPECT_FALSE(tab->cinemasData());  // the city counts as loaded
  ASSERT_TRUE(tab->reloadView());

  ViewPtr reload = tab->reloadView();
  // The tap removes the reload view at once and loads again.
  ASSERT_TRUE(driver.tap(reload));
  EXPECT_FALSE(tab->reloadView());
  ASSERT_TRUE(until(driver, [&] { return tab->cinemasData() && tab->huds().empty(); }));
  EXPECT_FALSE(tab->table()->isHidden());
  EXPECT_GE(tab->table()->numberOfRowsInSection(0), 2);
}

TEST_F(TheaterCinemaTest, ChoosingACinemaOpensItsScheduleAfterARetriedConfigurationQuery) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto tab = openLoadedCinemaTab(driver);
  ASSERT_TRUE(tab);

  sandbox->setFault("qryCinemaConfig", rg::sandbox::Fault{rg::sandbox::Fault::Kind::Http500});
  auto cell = tab->table()->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  const std::string name = label(cell, 240);
  // The refused answer may already be in when the tap returns: the overlay is checked below, while
  // an answer is held.
  ASSERT_TRUE(driver.tap(cell));
  ASSERT_TRUE(until(driver, [&] { return !driver.visibleAlerts().empty(); }));
  // The handler hides the home's overlay before the alert is shown.
  EXPECT_TRUE(home->huds().empty());
  EXPECT_EQ(driver.visibleAlerts()[0].title, "错误");
  EXPECT_EQ(driver.visibleAlerts()[0].buttons, (std::vector<std::string>{"返回", "重试"}));
  // A failed query pushes nothing.
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  // The retried answer is held, so the overlay is seen while it is awaited (the home's overlay
  // covers the tab strip too).
  sandbox->setFault("qryCinemaConfig", {.kind = rg::sandbox::Fault::Kind::Hold});
  // Retrying shows the home's overlay again at once; the held answer keeps it up long enough to
  // see.
  ASSERT_TRUE(driver.answerAlert("重试"));
  EXPECT_FALSE(home->huds().empty());
  sandbox->clearFault("qryCinemaConfig");
  // Releasing the hold lets the answer through, and success pushes the schedule as the second
  // controller.
  ASSERT_TRUE(until(driver, [&] { return nav->viewControllers().size() == 2; }));
  driver.advance(1);
  EXPECT_TRUE(home->huds().empty());
  auto schedule = nav->topViewController();
  ASSERT_TRUE(schedule);
  EXPECT_EQ(schedule->storyboardIdentifier(), "VTCinemaScheduleViewController");
  // The schedule received the tapped cinema's element and a successful configuration.
  auto given = VTCinemaConfig::elementFromValue(schedule->valueForKey("cinema"));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->attributeForName("name"), std::optional<std::string>(name));
  EXPECT_TRUE(
      VTCinemaConfig::isSuccess(VTCinemaConfig::fromValue(schedule->valueForKey("cinemaConfig"))));
}

// A configuration query that fails in transport says why in the customer's language.
TEST_F(TheaterCinemaTest, AFailedConfigurationQuerySaysWhyInChinese) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto tab = openLoadedCinemaTab(driver);
  ASSERT_TRUE(tab);
  using Kind = rg::sandbox::Fault::Kind;
  struct Case {
    const char* name;
    std::optional<Kind> fault;  // none: the service has stopped
    const char* message;
  };
  for (const Case& c : {Case{"server error", Kind::Http500, "服务器出错（500 内部服务器错误）。"},
                        Case{"answer broken off", Kind::DropAnswer, "网络连接已中断。"},
                        Case{"service gone", std::nullopt, "未能连接到服务器。"}}) {
    SCOPED_TRACE(c.name);
    // Each case either faults the configuration query or stops the sandbox altogether.
    if (c.fault)
      sandbox->setFault("qryCinemaConfig", {.kind = *c.fault});
    else
      sandbox->stop();
    ASSERT_TRUE(driver.tap(tab->table()->cellForRowAtIndexPath({0, 0})));
    ASSERT_TRUE(until(driver, [&] { return !driver.visibleAlerts().empty(); }));
    // Copied, since answering the alert changes the visible list.
    const auto alert = driver.visibleAlerts()[0];
    EXPECT_EQ(alert.title, "错误");
    EXPECT_EQ(alert.message, c.message);
    if (!c.fault) {
      driver.advance(0.3);  // the alert has faded in
      snapshot(*driver.window(), "theater-cinemas-service-gone");
    }
    // Going back dismisses without retrying, so the next case starts with no alert; clearing the
    // fault readies the next case.
    ASSERT_TRUE(driver.answerAlert("返回"));
    sandbox->clearFault("qryCinemaConfig");
  }
}

}  // namespace
