// The cinema section and the cinema details through the driver on the manual clock against the
// sandbox: the list with its 12-hour reuse, automatic selection, empty and failed searches, list
// and map switching, opening a cinema with its configuration, and the details' sizing, dialling,
// header picture and concession button.
#include <SQLiteCpp/SQLiteCpp.h>

#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTCinemaInfoViewController.h"
#include "src/catalogue/VTCinemaListViewController.h"
#include "src/catalogue/VTCinemaMapListViewController.h"
#include "src/catalogue/VTCinemaMapViewController.h"
#include "src/catalogue/VTCinemaScheduleViewController.h"
#include "src/catalogue/VTCinemaViewController.h"
#include "src/catalogue/testing/CatalogueTestSupport.h"

using namespace rg;
using rg::testing::UIDriver;

namespace {

// Fixture for the cinema section. Every test starts in 广州, and open shows the section's first
// screen inside a navigation controller and waits for the cinema list to load. nav keeps the
// navigation controller alive and lets tests inspect its stack.
class CinemaScreensTest : public cataloguetest::CatalogueScreenTest {
 protected:
  void SetUp() override {
    CatalogueScreenTest::SetUp();
    // Runs after the base SetUp, so this city holds in every test here. WithoutACityNothingIsAsked
    // removes it again.
    VTGlobal::setCurrentCity("广州");
  }
  std::shared_ptr<VTCinemaViewController> open(UIDriver& driver) {
    // Made from the storyboard, so the screen has the identifier and outlets it has in the app.
    auto cinema = std::dynamic_pointer_cast<VTCinemaViewController>(
        Storyboard::storyboardWithName("VTCinemaStoryboard")
            ->instantiateViewControllerWithIdentifier("VTCinemaViewController"));
    nav = driver.startInNavigation(cinema);
    VTBaseViewController::configureNavigationController(nav.get());
    // EXPECT rather than ASSERT, so a load that never ends fails the test but still returns the
    // controller. The half-second advance on the manual clock lets animations started by the load
    // finish.
    EXPECT_TRUE(driver.runUntil([&] { return !cinema->isLoadingCinemaData(); }));
    driver.advance(0.5);
    return cinema;
  }
  // Reads the text of the label with the given tag in each row of section 0, in order. Each row is
  // scrolled to first so that its cell exists. A row without a cell or label yields "?", so the
  // test fails on a mismatch rather than crashing.
  std::vector<std::string> rowTexts(const std::shared_ptr<TableView>& table, int tag) {
    std::vector<std::string> out;
    for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
      table->scrollToRowAtIndexPath(IndexPath{0, r}, TableViewScrollPosition::None, false);
      auto cell = table->cellForRowAtIndexPath(IndexPath{0, r});
      auto label = cell ? std::dynamic_pointer_cast<Label>(cell->viewWithTag(tag)) : nullptr;
      out.push_back(label ? label->text() : "?");
    }
    return out;
  }
  std::shared_ptr<NavigationController> nav;
};

// In a list cell, tag 240 holds the cinema's name and 241 its address; a cinema with no address
// shows the placeholder. Opening sends exactly one search.
TEST_F(CinemaScreensTest, ListShowsEachCinemaWithItsAddress) {
  UIDriver driver;
  auto cinema = open(driver);
  EXPECT_EQ(requests("qrySearchSimpleCinema"), 1u);
  auto list = cinema->cinemaListViewController();
  ASSERT_TRUE(list);
  EXPECT_EQ(rowTexts(list->table(), 240),
            (std::vector<std::string>{"银幕港天河影城", "银幕港珠江新城影城", "银幕港番禺影城",
                                      "银幕港白云影城"}));
  EXPECT_EQ(rowTexts(list->table(), 241),
            (std::vector<std::string>{"天河路 208 号 6 楼", "花城大道 85 号", "暂无地址",
                                      "白云大道北 1688 号"}));
  EXPECT_EQ(cinema->locationLabel()->text(), "广州");
  EXPECT_TRUE(cinema->huds().empty());
  snapshot(*driver.window(), "cinema-list");
}

// Pushing and popping another screen makes the cinema screen appear again, which is when it
// decides whether to search anew.
TEST_F(CinemaScreensTest, ListIsKeptTwelveHours) {
  UIDriver driver;
  auto cinema = open(driver);
  auto away = [&] {
    nav->pushViewController(std::make_shared<VTBaseViewController>(), false);
    driver.settle();
    nav->popViewControllerAnimated(false);
    driver.settle();
  };
  // Back within 12 hours: the list is reused and the count stays at 1.
  away();
  ASSERT_TRUE(driver.runUntil([&] { return !cinema->isLoadingCinemaData(); }));
  EXPECT_EQ(requests("qrySearchSimpleCinema"), 1u);
  // A second reload while one runs sends nothing more.
  counting->hold = true;
  // Thirteen hours later the return starts a new search while the response is held. The explicit
  // reload comes during that search, and the final count of 2 shows it sent nothing more.
  UIDriver::clock().setWallTime(UIDriver::clock().wallNow() + std::chrono::hours(13));
  away();
  cinema->reloadCinemasData();
  counting->release();
  ASSERT_TRUE(driver.runUntil([&] { return !cinema->isLoadingCinemaData(); }));
  EXPECT_EQ(requests("qrySearchSimpleCinema"), 2u);
}

// With CinemaAutoSelect on, 长沙's single cinema opens its schedule by itself, while 广州's four
// cinemas leave the list showing. The fixture is shared across the loop, so the request count
// carries over from one city to the next.
TEST_F(CinemaScreensTest, OneCinemaOpensByItselfWhenTheOperatorWishes) {
  setOperator({{"CinemaAutoSelect", "Y"}});
  for (const std::string city : {"长沙", "广州"}) {
    SCOPED_TRACE(city);
    VTGlobal::setCurrentCity(city);
    UIDriver driver;
    auto cinema = open(driver);
    if (city == "长沙") {
      ASSERT_TRUE(driver.runUntil([&] { return nav->viewControllers().size() == 2; }));
      driver.advance(1);
      auto schedule =
          std::dynamic_pointer_cast<VTCinemaScheduleViewController>(nav->topViewController());
      ASSERT_TRUE(schedule);
      EXPECT_EQ(schedule->storyboardIdentifier(), "VTCinemaScheduleViewController");
      ASSERT_TRUE(schedule->cinema());
      // The schedule gets the chosen cinema and its fetched configuration as values set by key;
      // both are read back here to check what was handed over.
      auto given = VTCinemaConfig::elementFromValue(schedule->valueForKey("cinema"));
      ASSERT_TRUE(given);
      EXPECT_EQ(given->attributeForName("name"), std::optional<std::string>("银幕港长沙五一影城"));
      EXPECT_TRUE(VTCinemaConfig::isSuccess(
          VTCinemaConfig::fromValue(schedule->valueForKey("cinemaConfig"))));
    } else {
      driver.advance(1);
      EXPECT_EQ(nav->viewControllers().size(), 1u);
      EXPECT_EQ(requests("qryCinemaConfig"), 1u);  // that of 长沙 only
    }
  }
}

// With the service offline the list stays empty and a reload view fills the area under the header.
// In a 320 by 568 window it starts at kHeaderHeight and is 504 high. The failure brings neither an
// alert nor a progress indicator.
TEST_F(CinemaScreensTest, FailedAndEmptySearches) {
  counting->offline = true;
  UIDriver driver;
  auto cinema = open(driver);
  EXPECT_TRUE(cinema->cinemas().empty());
  ASSERT_TRUE(cinema->reloadView());
  EXPECT_EQ(cinema->reloadView()->frame(),
            (Rect{0, VTCinemaViewController::kHeaderHeight, 320, 568 - 64}));
  EXPECT_TRUE(driver.visibleAlerts().empty());
  EXPECT_TRUE(cinema->huds().empty());
  // The map hides the retry; back in the list it is offered again.
  ASSERT_TRUE(driver.tap(cinema->displayModeButton()));
  driver.advance(0.5);
  EXPECT_FALSE(driver.findByAccessibilityIdentifier("base.reload.button"));
  ASSERT_TRUE(driver.tap(cinema->displayModeButton()));
  driver.advance(0.5);
  EXPECT_TRUE(driver.findByAccessibilityIdentifier("base.reload.button"));

  // Back online, the reload button fetches 广州's four cinemas and no indicator remains.
  counting->offline = false;
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.reload.button")));
  ASSERT_TRUE(driver.runUntil([&] { return !cinema->cinemas().empty(); }));
  driver.advance(0.5);
  EXPECT_EQ(cinema->cinemas().size(), 4u);
  EXPECT_TRUE(cinema->huds().empty());

  // Changing the city alone starts a new search. A city without cinemas is an empty answer, not a
  // failure: the empty text shows, the reload view goes and the table has no rows.
  VTGlobal::setCurrentCity("拉萨");
  ASSERT_TRUE(driver.runUntil([&] { return !cinema->isLoadingCinemaData(); }));
  driver.settle();
  EXPECT_TRUE(cinema->cinemas().empty());
  EXPECT_TRUE(driver.findByText("暂无影院"));
  EXPECT_FALSE(cinema->reloadView());
  EXPECT_EQ(cinema->cinemaListViewController()->table()->numberOfRowsInSection(0), 0);
}

// Mode 1 is the map, and the bar's background image follows the mode. During the 0.25 s fade the
// old content sits at alpha 0 but stays in its superview; it is removed only when the fade ends.
TEST_F(CinemaScreensTest, ListAndMapSwitchWithAFade) {
  UIDriver driver;
  auto cinema = open(driver);
  auto list = cinema->cinemaListViewController();
  ASSERT_TRUE(driver.tap(cinema->displayModeButton()));
  EXPECT_EQ(cinema->displayMode(), 1);
  EXPECT_EQ(cinema->naviImageView()->image()->name(), "CinemaModuleMapModeNavigationBg128");
  auto map = cinema->cinemaMapListViewController();
  ASSERT_TRUE(map);
  EXPECT_EQ(list->view()->alpha(), 0);
  EXPECT_TRUE(list->view()->superview());  // until the fade ends
  driver.advance(0.25);
  EXPECT_FALSE(list->view()->superview());
  EXPECT_EQ(map->view()->alpha(), 1);
  EXPECT_EQ(cinema->contenCinemasViewController(), map);

  // Back in list mode the list controller is the same object as before, so it is created once and
  // reused.
  ASSERT_TRUE(driver.tap(cinema->displayModeButton()));
  driver.advance(0.25);
  EXPECT_EQ(cinema->naviImageView()->image()->name(), "DefaultNarBackground128");
  EXPECT_EQ(cinema->contenCinemasViewController(), list);
  EXPECT_EQ(cinema->cinemaListViewController(), list);  // made once
  // Two quick switches leave the content of the last one.
  ASSERT_TRUE(driver.tap(cinema->displayModeButton()));
  ASSERT_TRUE(driver.tap(cinema->displayModeButton()));
  driver.advance(0.5);
  EXPECT_EQ(cinema->contenCinemasViewController(), list);
  EXPECT_TRUE(list->view()->superview());
  EXPECT_EQ(list->view()->alpha(), 1);
  // Switching modes never sends another search.
  EXPECT_EQ(requests("qrySearchSimpleCinema"), 1u);
}

// With the operator bound to 广州 the city button is off. Touching the fourth row (linkId 1004)
// fetches that cinema's configuration. While the response is held, the mode button is disabled and
// one progress indicator shows. Offline, the failure becomes an 错误 alert offering 返回 and 重试. The
// mode button comes back, but the city button stays off.
TEST_F(CinemaScreensTest, TouchingACinemaFetchesItsConfigurationAndOpensItsSchedule) {
  setOperator({{"AppCity", "广州"}});
  UIDriver driver;
  auto cinema = open(driver);
  EXPECT_TRUE(pageLogged("page_begin", "VTCinemaViewController"));
  EXPECT_FALSE(cinema->locationSelectionButton()->isEnabled());
  auto list = cinema->cinemaListViewController();
  counting->offline = true;
  counting->hold = true;
  ASSERT_TRUE(driver.tapRow(list->table(), IndexPath{0, 3}));
  EXPECT_FALSE(cinema->displayModeButton()->isEnabled());
  EXPECT_EQ(cinema->huds().size(), 1u);
  counting->release();
  ASSERT_TRUE(driver.runUntil([&] { return !driver.visibleAlerts().empty(); }));
  auto alerts = driver.visibleAlerts();
  EXPECT_EQ(alerts[0].title, "错误");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_TRUE(cinema->displayModeButton()->isEnabled());
  EXPECT_FALSE(cinema->locationSelectionButton()->isEnabled());  // bound to one city
  EXPECT_TRUE(cinema->huds().empty());

  // 重试 online fetches the configuration and pushes the schedule for the touched cinema. Leaving
  // the cinema screen logs its page_end.
  counting->offline = false;
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(driver.runUntil([&] { return nav->viewControllers().size() == 2; }));
  driver.advance(1);
  auto schedule =
      std::dynamic_pointer_cast<VTCinemaScheduleViewController>(nav->topViewController());
  ASSERT_TRUE(schedule && schedule->cinema());
  auto given = VTCinemaConfig::elementFromValue(schedule->valueForKey("cinema"));
  ASSERT_TRUE(given);
  EXPECT_EQ(given->attributeForName("linkId"), std::optional<std::string>("1004"));
  EXPECT_TRUE(pageLogged("page_end", "VTCinemaViewController"));
  EXPECT_TRUE(cinema->huds().empty());
  EXPECT_TRUE(cinema->displayModeButton()->isEnabled());
}

// Back from the schedule a touched cinema opened, its row is no longer highlighted.
TEST_F(CinemaScreensTest, ATouchedCinemaIsNoLongerHighlightedOnComingBack) {
  // Tapping a row pushes the schedule. After the header's back button returns, neither the table's
  // selection nor the cell's selected or highlighted state remains.
  UIDriver driver;
  auto cinema = open(driver);
  auto list = cinema->cinemaListViewController();
  ASSERT_TRUE(driver.tapRow(list->table(), IndexPath{0, 1}));
  ASSERT_TRUE(driver.runUntil([&] { return nav->viewControllers().size() == 2; }));
  driver.advance(1);
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.back")));
  driver.advance(1);
  ASSERT_EQ(nav->topViewController(), cinema);
  EXPECT_FALSE(list->table()->indexPathForSelectedRow());
  auto cell = list->table()->cellForRowAtIndexPath(IndexPath{0, 1});
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->isSelected());
  EXPECT_FALSE(cell->isHighlighted());
}

// A configuration the service refuses (a result other than "0") is an error of the service
// client: its alert tells the error's text, with the retry.
TEST_F(CinemaScreensTest, ARefusedConfigurationTellsTheErrorsText) {
  UIDriver driver;
  // The row is deleted from the sandbox database after the list has loaded, so only the
  // configuration request meets the missing cinema. The block closes the database before the tap.
  auto cinema = open(driver);
  auto list = cinema->cinemaListViewController();
  {
    // 银幕港白云影城 closes after the list came: its configuration is refused.
    SQLite::Database data(root + "/sandbox.db", SQLite::OPEN_READWRITE);
    data.exec("DELETE FROM cinemas WHERE link_id='1004'");
  }
  ASSERT_TRUE(driver.tapRow(list->table(), IndexPath{0, 3}));
  ASSERT_TRUE(driver.runUntil([&] { return !driver.visibleAlerts().empty(); }));
  auto alerts = driver.visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "错误");
  EXPECT_EQ(alerts[0].message, "提示信息：影院不存在");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"返回", "重试"}));
  // 返回 stays on the list, with no indicator and the mode button enabled again.
  ASSERT_TRUE(driver.answerAlert("返回"));
  driver.settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(cinema->huds().empty());
  EXPECT_TRUE(cinema->displayModeButton()->isEnabled());
}

TEST_F(CinemaScreensTest, TheCityButtonIsOffOnlyWhenTheOperatorNamesACity) {
  // Each shared case gives an operator city setting and whether the city button should be enabled;
  // a fresh driver opens the section for each.
  for (const auto& c : cataloguetest::kOperatorCityCases) {
    SCOPED_TRACE(c.name);
    setOperator({{"AppCity", c.appCity}});
    UIDriver driver;
    auto cinema = open(driver);
    EXPECT_EQ(cinema->locationSelectionButton()->isEnabled(), c.cityButtonEnabled);
  }
}

TEST_F(CinemaScreensTest, WithoutACityNothingIsAsked) {
  // With no stored city, opening sends no search and shows no indicator.
  Preferences::standard().removeObject("current_city");
  UIDriver driver;
  auto cinema = open(driver);
  EXPECT_EQ(requests("qrySearchSimpleCinema"), 0u);
  EXPECT_TRUE(cinema->huds().empty());
}

// Fixture for the cinema details. openInfo pushes the details above a plain base screen, so a back
// button exists. The cinema comes from a one-element XML document with the given id and linkId. A
// configuration passed in is set before the push, so the screen has no need to ask for it.
class CinemaInfoTest : public CinemaScreensTest {
 protected:
  std::shared_ptr<VTCinemaInfoViewController> openInfo(
      UIDriver& driver, const std::string& id, const std::string& link,
      std::shared_ptr<VTXMLDocument> config = nullptr) {
    auto doc = VTXMLDocument::documentWithXMLString("<cinema id=\"" + id + "\" linkId=\"" + link +
                                                    "\" name=\"影城\"/>");
    auto info = std::dynamic_pointer_cast<VTCinemaInfoViewController>(
        Storyboard::storyboardWithName("VTCinemaStoryboard")
            ->instantiateViewControllerWithIdentifier("VTCinemaInfoViewController"));
    info->setValueForKey("cinema", VTCinemaConfig::elementValue(doc->rootElement()));
    if (config) info->setValueForKey("cinemaConfig", VTCinemaConfig::value(config));
    nav = driver.startInNavigation(std::make_shared<VTBaseViewController>());
    VTBaseViewController::configureNavigationController(nav.get());
    nav->pushViewController(info, false);
    driver.settle();
    // The detail and the configuration are asked apart; the bar's button waits for the latter.
    EXPECT_TRUE(driver.runUntil([&] {
      // The wait also ends on an alert, so refused cinemas return from openInfo as well.
      return (info->cinemaDetail() && info->cinemaConfig()) || !driver.visibleAlerts().empty();
    }));
    driver.advance(0.5);
    return info;
  }
  std::vector<std::string> rows(const std::shared_ptr<VTCinemaInfoViewController>& info) {
    // Tag 241 in a details cell holds the row's text.
    return rowTexts(info->infoTableView(), 241);
  }
};

// Cinema 104's details give address, telephone and directions rows. The expected table height is
// 80 + 80, plus the computed directions height, plus 20; a directions height of 70 would give 250.
// The view below the table starts right under it, and the page can scroll at least 10 points past
// its bounds.
TEST_F(CinemaInfoTest, RowsAndTheirSizes) {
  UIDriver driver;
  auto info = openInfo(driver, "104", "1004");
  auto texts = rows(info);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "地址：白云大道北 1688 号");
  EXPECT_EQ(texts[1], "电话：+86 20 3888-0004 转 8");
  EXPECT_EQ(texts[2].rfind("交通路线：地铁2号线", 0), 0u);
  const double traffic = VTCinemaInfoViewController::calInfoViewHeightWithText(
      info->cinemaDetail()->valueForKeyPath("cinema.traffic.text.#content").text().value_or(""));
  ASSERT_GT(traffic, 60);
  const double h = 80 + 80 + traffic + 20;
  EXPECT_DOUBLE_EQ(info->infoTableView()->frame().size.height, h);
  EXPECT_DOUBLE_EQ(info->otherView()->frame().origin.y,
                   info->infoTableView()->frame().origin.y + h);
  EXPECT_GE(info->page()->contentSize().height, info->page()->bounds().size.height + 10);
  auto intro = std::dynamic_pointer_cast<Label>(info->otherView()->viewWithTag(1));
  EXPECT_EQ(intro->text(), "影院简介：\n\t白云区首家激光影城。");
  EXPECT_EQ(info->cinemaImage()->image()->name(), "CinemaImageDefault");
  snapshot(*driver.window(), "cinema-details");
}

// An intro of nullopt means the label keeps its own text, which is compared as "". The header
// picture depends on the cinema: the default one, 深圳's, or another. Cinema 102 has short rows,
// giving a 240-high table, and no directions, shown by the placeholder.
TEST_F(CinemaInfoTest, ShortRowsIntroductionsAndHeaderPictures) {
  struct Case {
    std::string id, link, picture;
    std::optional<std::string> intro;  // nothing: the label keeps its text
  };
  for (const auto& c :
       std::vector<Case>{{"102", "1002", "CinemaImageDefault", std::nullopt},  // 3 characters
                         {"201", "2001", "CinemaImageDefault", "影院简介：\n\t王府井店"},  // 4
                         {"402", "4002", "CinemaImageOfShenzhen",
                          "影院简介：\n\tLumora 旗舰影城，拥有全景声影厅。"},
                         {"403", "4003", "CinemaImageOfOther", std::nullopt}}) {
    SCOPED_TRACE(c.link);
    UIDriver driver;
    auto info = openInfo(driver, c.id, c.link);
    EXPECT_EQ(info->cinemaImage()->image()->name(), c.picture);
    auto intro = std::dynamic_pointer_cast<Label>(info->otherView()->viewWithTag(1));
    EXPECT_EQ(intro->text(), c.intro.value_or(""));
    if (c.link == "1002") {
      EXPECT_DOUBLE_EQ(info->infoTableView()->frame().size.height, 240);
      EXPECT_EQ(rows(info)[2], "交通路线：暂无信息！");
    }
  }
}

// The telephone row first asks with a 提示 alert: 取消 opens nothing, while 确认 opens one tel URL. The
// directions row only deselects.
TEST_F(CinemaInfoTest, DiallingAsksFirstAndSendsOnlyTheNumber) {
  UIDriver driver;
  auto info = openInfo(driver, "104", "1004");
  ASSERT_TRUE(driver.tapRow(info->infoTableView(), IndexPath{0, 1}));
  auto alerts = driver.visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "提示");
  EXPECT_EQ(alerts[0].message, "是否拨打电话号码：+86 20 3888-0004 转 8");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"取消", "确认"}));
  ASSERT_TRUE(driver.answerAlert("取消"));
  EXPECT_TRUE(opened->empty());
  ASSERT_TRUE(driver.tapRow(info->infoTableView(), IndexPath{0, 1}));
  ASSERT_TRUE(driver.answerAlert("确认"));
  // The number as given, and the extension after a pause: never run on into the number.
  EXPECT_EQ(*opened, (std::vector<std::string>{"tel://+86 20 3888-0004,8"}));
  // The directions row does nothing but deselect.
  ASSERT_TRUE(driver.tapRow(info->infoTableView(), IndexPath{0, 2}));
  EXPECT_TRUE(driver.visibleAlerts().empty());
  EXPECT_FALSE(info->infoTableView()->indexPathForSelectedRow());

  struct Case {
    std::string number;
    std::optional<std::string> url;
  };
  // telephoneURL keeps the number as written, with spaces, brackets and dots. An extension after
  // 转, 分机, ext. or x follows a comma, and a 转 with nothing after it is dropped. Of two numbers
  // only the first is used. Leading text, and anything from a character outside a number on, is
  // cut. Text without digits gives no URL.
  for (const auto& c : std::vector<Case>{{"020-38880001", "tel://020-38880001"},
                                         {"(020) 3888.0001", "tel://(020) 3888.0001"},
                                         {"020-38880001 分机 206", "tel://020-38880001,206"},
                                         {"0755-83330002 ext. 12", "tel://0755-83330002,12"},
                                         {"0755-83330002x3", "tel://0755-83330002,3"},
                                         {"020-38880001 或 020-38880002", "tel://020-38880001"},
                                         {"020-38880001 转", "tel://020-38880001"},
                                         {"电话：020-38880001", "tel://020-38880001"},
                                         {"0755;rm -rf /", "tel://0755"},
                                         {"电话待定", std::nullopt}})
    EXPECT_EQ(VTCinemaInfoViewController::telephoneURL(c.number), c.url) << c.number;
}

TEST_F(CinemaInfoTest, ConcessionButtonByTheConfiguration) {
  // This configuration is given up front, so no qryCinemaConfig request is sent. The bar's right
  // item is the 62 by 32 卖品 button.
  auto selling = VTXMLDocument::documentWithXMLString(
      "<data result=\"0\"><posTypes><posType paymentMethod=\"ALI\"/></posTypes></data>");
  {
    UIDriver driver;
    auto info = openInfo(driver, "101", "1001", selling);
    ASSERT_TRUE(info->goodsButton());
    EXPECT_EQ(info->goodsButton()->currentTitle(), "卖品");
    EXPECT_EQ(info->goodsButton()->frame().size, (Size{62, 32}));
    EXPECT_EQ(requests("qryCinemaConfig"), 0u);
    EXPECT_EQ(info->navigationItem().rightBarButtonItem()->customView(), info->goodsButton());
  }
  {
    // A refused configuration: the alert, and no button.
    UIDriver driver;
    // Cinema 999 is unknown, so both the detail and the configuration are refused. The first wait
    // also shows the configuration was asked once, and the second waits for both alerts.
    auto info = openInfo(driver, "999", "9999");
    ASSERT_TRUE(driver.runUntil(
        [&] { return requests("qryCinemaConfig") == 1 && driver.visibleAlerts().size() >= 1; }));
    ASSERT_TRUE(driver.runUntil([&] { return driver.visibleAlerts().size() == 2; }));
    driver.settle();
    EXPECT_FALSE(info->goodsButton());
    // The detail's and the configuration's refusals, each told with the error's text.
    for (auto& a : driver.visibleAlerts()) {
      EXPECT_EQ(a.title, "错误");
      EXPECT_EQ(a.message, "提示信息：影院不存在");
      EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "重试"}));
    }
  }
}

}  // namespace

namespace {

// Fixture for the maps: the section's map list, and the address map opened from the details or
// pushed directly by openAddressMap.
class CinemaMapTest : public CinemaInfoTest {
 protected:
  // The address map pushed for an address, as the cinema details push it.
  std::shared_ptr<VTCinemaMapViewController> openAddressMap(UIDriver& driver,
                                                            const std::string& address) {
    nav = driver.startInNavigation(std::make_shared<VTBaseViewController>());
    VTBaseViewController::configureNavigationController(nav.get());
    auto screen = std::dynamic_pointer_cast<VTCinemaMapViewController>(
        Storyboard::storyboardWithName("VTCinemaStoryboard")
            ->instantiateViewControllerWithIdentifier("VTCinemaMapViewController"));
    // A storyboard entry of another type gives null, which the tests assert against.
    if (!screen) return nullptr;
    screen->setValueForKey("cinemaAddress", Value(address));
    nav->pushViewController(screen, false);
    return screen;
  }
};

// The section's map starts on the fixed region and centres on the user once. The person then drags
// it away: a later fix (the map's position updates starting over, the user somewhere else) moves
// their dot, not the map, and switching away and back leaves it there.
TEST_F(CinemaMapTest, SectionMapCentresOnTheUserOnceAndStaysWhereThePersonDraggedIt) {
  UIDriver driver;
  auto cinema = open(driver);
  ASSERT_TRUE(driver.tap(cinema->displayModeButton()));
  driver.advance(0.5);
  auto child = cinema->cinemaMapListViewController();
  ASSERT_TRUE(child && child->mapView());
  auto map = child->mapView();
  const kits::Coordinate guangzhou{23.1291, 113.2644};
  // The map is expected to centre on the 广州 fix while keeping the fixed first region's size.
  ASSERT_TRUE(driver.runUntil([&] { return child->isSettingUserLocation(); }));
  driver.advance(0.5);
  EXPECT_NEAR(map->centerCoordinate().latitude, guangzhou.latitude, 1e-3);
  EXPECT_NEAR(map->centerCoordinate().longitude, guangzhou.longitude, 1e-3);
  EXPECT_EQ(map->visibleMapRect().size, kVTCinemaMapFirstRegion.size);
  // The fixed first region spans about 116.22° to 116.59° E and 40.15° to 39.67° N.
  auto west = kits::coordinateForMapPoint(kVTCinemaMapFirstRegion.origin);
  EXPECT_NEAR(west.longitude, 116.2233, 1e-3);
  EXPECT_NEAR(west.latitude, 40.1509, 1e-3);

  const kits::MapRect centred = map->visibleMapRect();
  // Dragging by (-90, 120) points moves the visible rect the other way in map units. origin.x
  // grows by 90 times the map width per point, and origin.y falls by 120 times the height per
  // point; for a 320-wide map showing width W, x grows by 90W/320. The size is unchanged.
  ASSERT_TRUE(driver.drag(map, {-90, 120}));
  const kits::MapRect moved = map->visibleMapRect();
  EXPECT_NEAR(moved.origin.x, centred.origin.x + 90 * centred.size.width / map->bounds().width(),
              1e-6);
  EXPECT_NEAR(moved.origin.y, centred.origin.y - 120 * centred.size.height / map->bounds().height(),
              1e-6);
  EXPECT_EQ(moved.size, centred.size);

  const kits::Coordinate elsewhere{23.1500, 113.3000};
  // Turning the location display off and on restarts updates, which delivers a fix at the new
  // place. The rect stays where it was dragged, and only the dot moves: its centre converts back
  // to that place within 1e-9.
  kits::LocationSimulator::setPosition(elsewhere);
  map->setShowsUserLocation(false);
  map->setShowsUserLocation(true);
  ASSERT_TRUE(driver.runUntil("the later fix", [&] {
    return map->userLocation()->location && map->userLocation()->coordinate() == elsewhere;
  }));
  driver.advance(1);
  EXPECT_EQ(map->visibleMapRect(), moved);
  auto dot = map->viewForAnnotation(map->userLocation());
  ASSERT_TRUE(dot);
  const kits::Coordinate underDot = map->convertPointToCoordinate(dot->center());
  EXPECT_NEAR(underDot.latitude, elsewhere.latitude, 1e-9);
  EXPECT_NEAR(underDot.longitude, elsewhere.longitude, 1e-9);

  // Going to the list and back reuses the same map controller and keeps the dragged rect.
  ASSERT_TRUE(driver.tap(cinema->displayModeButton()));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tap(cinema->displayModeButton()));
  driver.advance(1);
  EXPECT_EQ(cinema->cinemaMapListViewController(), child);
  EXPECT_EQ(map->visibleMapRect(), moved);
  EXPECT_EQ(child->currentIndex(), INT_MAX);
}

TEST_F(CinemaMapTest, AddressMapPinsTheGeocodedAddress) {
  // Tapping cinema 402's address row pushes the address map with the bare address, the 影院地址 title
  // and the default bar image. The back arrow is measured in window coordinates to check that it
  // lies whole inside the window. A single geocoded pin, titled with the address and with a comma
  // in its subtitle, centres the map.
  UIDriver driver;
  auto info = openInfo(driver, "402", "4002");
  ASSERT_TRUE(driver.runUntil("the address row", [&] { return !rows(info).empty(); }));
  ASSERT_TRUE(driver.tapRow(info->infoTableView(), IndexPath{0, 0}));
  driver.advance(1);
  auto screen = std::dynamic_pointer_cast<VTCinemaMapViewController>(nav->topViewController());
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->cinemaAddress(), "深圳市深南大道 6011 号");
  EXPECT_TRUE(driver.findByText("影院地址"));
  EXPECT_EQ(screen->naviImageView()->image()->name(), "DefaultNarBackground128");
  // The header's own back button shows its arrow whole, inside the window.
  auto back = std::dynamic_pointer_cast<Button>(driver.findByAccessibilityIdentifier("base.back"));
  ASSERT_TRUE(back);
  back->layoutIfNeeded();
  const Rect arrow = back->imageView()->convertRectToView(back->imageView()->bounds(), nullptr);
  EXPECT_GE(arrow.origin.x, 0) << "the arrow starts left of the window";
  EXPECT_GT(arrow.size.width, 0);
  auto map = screen->mapView();
  ASSERT_TRUE(map);
  ASSERT_TRUE(driver.runUntil([&] { return map->annotations().size() == 1; }));
  driver.advance(1);
  auto pin = map->annotations().front();
  EXPECT_EQ(pin->title(), "深圳市深南大道 6011 号");
  EXPECT_NE(pin->subtitle().find(','), std::string::npos);
  EXPECT_NEAR(map->centerCoordinate().latitude, pin->coordinate().latitude, 1e-6);
  EXPECT_TRUE(map->viewForAnnotation(pin));
  snapshot(*driver.window(), "cinema-address-map");

  // Three results: three pins, the map on the first.
  std::vector<kits::Geocode> three(3);
  const double lats[] = {31.23, 30.57, 29.56};
  for (int i = 0; i < 3; ++i) {
    three[i].formattedAddress = "地址" + std::to_string(i);
    three[i].location = kits::Coordinate{lats[i], 104.0 + i};
  }
  map->removeAnnotations(std::vector<std::shared_ptr<kits::Annotation>>(map->annotations()));
  screen->onGeocodeSearchDone(nullptr, kits::GeocodeSearchResponse{three});
  driver.advance(1);
  ASSERT_EQ(map->annotations().size(), 3u);
  EXPECT_EQ(map->annotations()[0]->title(), "地址0");
  EXPECT_NEAR(map->centerCoordinate().latitude, 31.23, 1e-6);

  // Leaving by the back button takes the pins and the map away first.
  auto weakMap = std::weak_ptr<kits::MapView>(map);
  map.reset();
  screen->goBack();
  EXPECT_FALSE(screen->search());
  EXPECT_FALSE(screen->mapView());
  auto still = weakMap.lock();
  EXPECT_TRUE(!still || (still->annotations().empty() && !still->superview()));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), info);
}

// Each seed cinema's address, as its details give it, is pinned where the cinema stands.
TEST_F(CinemaMapTest, AddressMapPinsEachSeedCinemaWhereItStands) {
  struct Case {
    const char *id, *link, *address, *title;
    kits::Coordinate at;
  };
  // Each case gives the address as the details show it, the pin title the geocoder gives with the
  // city in front, and where the pin must land within 1e-6.
  const Case cases[] = {
      {"301", "3001", "漕溪北路 88 号", "上海市漕溪北路 88 号", {31.1955, 121.4366}},
      {"101", "1001", "天河路 208 号 6 楼", "广州市天河路 208 号 6 楼", {23.1322, 113.3270}},
      {"501", "5001", "五一大道 368 号", "长沙市五一大道 368 号", {28.1960, 112.9770}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // A fresh driver per cinema, so pushes from one case do not stack on the next.
    UIDriver driver;
    auto info = openInfo(driver, c.id, c.link);
    ASSERT_TRUE(driver.runUntil("the address row", [&] { return !rows(info).empty(); }));
    ASSERT_EQ(rows(info)[0], std::string("地址：") + c.address);
    ASSERT_TRUE(driver.tapRow(info->infoTableView(), IndexPath{0, 0}));
    driver.advance(1);
    auto screen = std::dynamic_pointer_cast<VTCinemaMapViewController>(nav->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->cinemaAddress(), c.address);  // what is geocoded: the address alone
    auto map = screen->mapView();
    ASSERT_TRUE(map);
    ASSERT_TRUE(driver.runUntil("the pin", [&] { return !map->annotations().empty(); }));
    driver.advance(1);
    ASSERT_EQ(map->annotations().size(), 1u);
    auto pin = map->annotations().front();
    EXPECT_EQ(pin->title(), c.title);
    EXPECT_NEAR(pin->coordinate().latitude, c.at.latitude, 1e-6);
    EXPECT_NEAR(pin->coordinate().longitude, c.at.longitude, 1e-6);
    EXPECT_NEAR(map->centerCoordinate().latitude, c.at.latitude, 1e-6);
    EXPECT_NEAR(map->centerCoordinate().longitude, c.at.longitude, 1e-6);
    EXPECT_TRUE(map->viewForAnnotation(pin));
  }
}

// Dragging the address map takes its pin along: the needle's tip stays on the pin's place, and a
// tap on the pin where it went opens its call-out.
TEST_F(CinemaMapTest, AddressMapPinGoesAlongWithTheDraggedMap) {
  UIDriver driver;
  auto screen = openAddressMap(driver, "天河路 208 号 6 楼");
  ASSERT_TRUE(screen);
  auto map = screen->mapView();
  ASSERT_TRUE(driver.runUntil("the pin", [&] { return !map->annotations().empty(); }));
  driver.advance(1);
  auto pin = map->annotations().front();
  auto pinView = map->viewForAnnotation(pin);
  ASSERT_TRUE(pinView);
  // Measured in window coordinates, so the drag by (70, -50) shows as exactly that shift.
  const Rect before = pinView->convertRectToView(pinView->bounds(), nullptr);

  ASSERT_TRUE(driver.drag(map, {70, -50}));
  const Rect after = pinView->convertRectToView(pinView->bounds(), nullptr);
  EXPECT_NEAR(after.x(), before.x() + 70, 1e-6);
  EXPECT_NEAR(after.y(), before.y() - 50, 1e-6);
  // The needle's tip is the bottom middle of the pin view's frame; converting it back must give
  // the pin's own coordinate.
  const kits::Coordinate atTip =
      map->convertPointToCoordinate({pinView->frame().midX(), pinView->frame().maxY()});
  EXPECT_NEAR(atTip.latitude, pin->coordinate().latitude, 1e-9);
  EXPECT_NEAR(atTip.longitude, pin->coordinate().longitude, 1e-9);
  // The tap lands 8 points below the pin view's top, where the pin now is.
  ASSERT_TRUE(driver.tapAt({after.midX(), after.y() + 8}));
  EXPECT_TRUE(driver.findByText(pin->title())) << "no call-out on the pin where it went";
}

TEST_F(CinemaMapTest, AnAddressWithoutAPlaceLeavesTheFirstRegion) {
  // An address the geocoder cannot place adds no pin, leaves the fixed first region showing and
  // raises no alert. The search is gone once it finishes, and none starts when the screen appears
  // again.
  UIDriver driver;
  auto screen = openAddressMap(driver, "火星基地 1 号");
  ASSERT_TRUE(screen);
  driver.settle();
  driver.advance(2);
  EXPECT_TRUE(screen->mapView()->annotations().empty());
  EXPECT_EQ(screen->mapView()->visibleMapRect(), kVTCinemaMapFirstRegion);
  EXPECT_TRUE(driver.visibleAlerts().empty());
  // Gone and back: no second search.
  nav->pushViewController(std::make_shared<VTBaseViewController>(), false);
  driver.settle();
  EXPECT_FALSE(screen->search());
  nav->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_FALSE(screen->search());
}

}  // namespace
