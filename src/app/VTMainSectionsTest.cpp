// Sections shown again through the main screen's menu, against the in-process sandbox: each
// comes back refreshed (the operator home's city, the user section after a sign-in elsewhere),
// and the pages its screens report begin and end in pairs.
#include <map>

#include "platform/kits/standins/testing/AnalyticsLog.h"
#include "platform/render/Script.h"
#include "platform/render/WindowHost.h"
#include "platform/ui/Keyboard.h"
#include "src/account/VTUserManagementViewController.h"
#include "src/account/VTUserViewController.h"
#include "src/account/testing/AccountTestSupport.h"
#include "src/catalogue/VTLocationSelectorViewController.h"
#include "src/catalogue/VTShowHandOff.h"
#include "src/content/VTTheaterViewController.h"
#include "src/ticketing/testing/TicketOrderTestSupport.h"

using namespace rg;

namespace {

class MainSectionsTest : public accounttest::AccountTest {
 protected:
  void TearDown() override {
    if (driver) driver->settle();
    driver.reset();
    AccountTest::TearDown();
  }
  void start() {
    driver = std::make_unique<rg::testing::UIDriver>();
    main = startMain(*driver);
  }
  // Through the menu, as a person chooses a section.
  void choose(const std::string& title) {
    main->showMenuView(false);  // a pushed screen may have hidden it
    ASSERT_TRUE(driver->tap(main->menuView()->controlButton()));
    driver->advance(1);
    ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("menu." + title)))
        << driver->describe();
    driver->advance(1);
  }
  std::shared_ptr<NavigationController> section(const std::string& rootIdentifier) const {
    for (const auto& s : main->viewControllers())
      if (auto nav = std::dynamic_pointer_cast<NavigationController>(s);
          nav && nav->viewControllers().front()->storyboardIdentifier() == rootIdentifier)
        return nav;
    ADD_FAILURE() << "no section " << rootIdentifier;
    return nullptr;
  }
  // page name -> its begin and end lines in the analytics log, in order ("b" and "e").
  static std::map<std::string, std::string> pages() {
    std::map<std::string, std::string> out;
    for (const auto& [kind, name] : kits::testsupport::analyticsRecords()) {
      if (kind == "page_begin") out[name] += "b";
      if (kind == "page_end") out[name] += "e";
    }
    return out;
  }

  std::unique_ptr<rg::testing::UIDriver> driver;
};

// The city chosen in the operator home's selector shows in the home at once, and again after
// another section was shown.
TEST_F(MainSectionsTest, TheOperatorHomeShowsTheCityChosenInItsSelector) {
  setOperator({{"TheatreModule", "Y"}, {"ShowFilmPage", "Y"}, {"AppCity", ""}});
  VTGlobal::setCurrentCity("上海");
  start();
  choose("院线");
  auto home = std::dynamic_pointer_cast<VTTheaterViewController>(
      section("VTTheaterViewController")->topViewController());
  ASSERT_TRUE(home);
  EXPECT_EQ(home->locationLabel()->text(), "上海");
  ASSERT_TRUE(driver->tap(home->locationButton()));
  driver->advance(0.5);
  auto selector =
      std::dynamic_pointer_cast<VTLocationSelectorViewController>(driver->visibleScreen());
  ASSERT_TRUE(selector) << driver->describe();
  ASSERT_TRUE(waitFor(*driver, [&] { return !selector->locations().empty(); }));
  ASSERT_TRUE(driver->typeInto(selector->searchBar()->textField(), "北京"));
  ASSERT_EQ(selector->searchResults(), (std::vector<std::string>{"北京"}));
  ASSERT_TRUE(driver->tapRow(selector->table(), IndexPath{0, 0}));
  driver->advance(1);
  EXPECT_EQ(VTGlobal::currentCity(), std::optional<std::string>("北京"));
  EXPECT_FALSE(Keyboard::shared().isVisible());
  EXPECT_EQ(home->locationLabel()->text(), "北京");
  EXPECT_TRUE(driver->findByText("北京"));

  choose("更多");
  VTGlobal::setCurrentCity("广州");
  choose("院线");
  EXPECT_EQ(home->locationLabel()->text(), "广州");
}

// A script's journey: the cinema section's city search by name, a city chosen, then the cinema
// list. `settle` waits until the city selector has gone with its search field, so the keyboard is
// down over the list.
TEST_F(MainSectionsTest, AScriptSettlesOnTheCinemaListWithTheKeyboardDown) {
  setOperator({{"TheatreModule", "N"}, {"ShowFilmPage", "N"}, {"AppCity", ""}});
  VTGlobal::setCurrentCity("上海");
  start();
  render::WindowHost host(driver->window());
  render::ScriptEnvironment env;
  env.window = driver->window();
  env.tap = [&](Point p) { return host.tap(p); };
  env.wait = [&](double seconds) { driver->advance(seconds); };
  env.waitUntil = [&](const std::function<bool()>& condition, double seconds) {
    return driver->runUntil(condition, seconds);
  };
  auto steps = render::parseScript(
      "waitfor 银幕港徐家汇影城\nsettle\ntap @cinema.city\nwaitfor 城市选择\nsettle\n"
      "tap 输入城市名\ntype 广\nsettle\ntap 广州\nsettle\n");
  ASSERT_TRUE(steps);
  auto error = render::runScript(*steps, env);
  ASSERT_FALSE(error) << error->description;
  EXPECT_EQ(VTGlobal::currentCity(), std::optional<std::string>("广州"));
  EXPECT_FALSE(Keyboard::shared().isVisible()) << driver->describe();
  EXPECT_TRUE(render::findVisibleText(*driver->window(), "银幕港天河影城"));
}

// Signed in where a seat map asked for it, the user section shows the user centre with its
// sign-out, whether or not it was shown before.
TEST_F(MainSectionsTest, TheUserSectionAfterASignInAtTheSeatMapShowsTheUserCentre) {
  setOperator({{"LoginTime", "1"}, {"SelectSeatNotice", ""}});
  for (bool seenBefore : {true, false}) {
    SCOPED_TRACE(seenBefore ? "user section seen before" : "user section not seen yet");
    VTUser::sharedUser()->logout();
    start();
    if (seenBefore) {
      choose("用户");
      EXPECT_TRUE(driver->findByText("登录"));
      choose("影片");
    }
    auto films = section("VTFilmViewController");
    ASSERT_TRUE(films);
    auto config = tickettest::sandboxCinemaConfig(*driver);
    ASSERT_TRUE(config);
    auto order = tickettest::showOrder("1", tickettest::sandboxToday(), "1030");
    auto seats = vtschedule::makeSeatSelection(order, config, {}, 0);
    films->pushViewController(seats, true);
    std::shared_ptr<VTUserViewController> signIn;
    ASSERT_TRUE(waitFor(*driver, [&] {
      signIn = std::dynamic_pointer_cast<VTUserViewController>(films->topViewController());
      return signIn != nullptr;
    })) << driver->describe();
    driver->advance(1);
    signIn->userNameTextField()->setText("");  // the last account fills it in
    ASSERT_TRUE(driver->typeInto(signIn->userNameTextField(), "testuser"));
    ASSERT_TRUE(driver->typeInto(signIn->userPasswordTextField(), "abc123"));
    ASSERT_TRUE(driver->tapText("登录"));
    ASSERT_TRUE(waitFor(*driver, [&] { return films->topViewController() == seats; }))
        << driver->describe();
    ASSERT_TRUE(VTUser::sharedUser()->isLogin());
    films->popToRootViewControllerAnimated(false);
    driver->advance(1);

    choose("用户");
    auto user = section("VTUserViewController");
    ASSERT_TRUE(waitFor(*driver, [&] {
      return std::dynamic_pointer_cast<VTUserManagementViewController>(user->topViewController()) !=
             nullptr;
    })) << driver->describe();
    driver->advance(1);
    EXPECT_TRUE(driver->isVisible(user->topViewController()->view().get())) << driver->describe();
    EXPECT_TRUE(driver->findByText("注销")) << driver->describe();
    driver->settle();
    driver.reset();
  }
}

// Every page reported as a section's screens come and go has its end before its next begin, and
// only what is on screen is left begun.
TEST_F(MainSectionsTest, PagesBeginAndEndInPairsAcrossSectionSwitches) {
  setOperator({{"TheatreModule", "N"}, {"ShowFilmPage", "Y"}});
  VTGlobal::setCurrentCity("广州");
  start();
  for (const char* title : {"影院", "用户", "更多", "影片", "用户", "影院", "更多"}) {
    SCOPED_TRACE(title);
    choose(title);
  }
  driver->settle();
  for (const auto& [page, marks] : pages()) {
    SCOPED_TRACE(page);
    std::string paired;
    for (size_t i = 0; i < marks.size(); ++i) paired += i % 2 ? "e" : "b";
    EXPECT_EQ(marks, paired);
    // The main screen and the more section are on screen: their pages alone stay begun.
    const bool shown = page == "VTMainViewController" || page == "VTMoreViewController";
    EXPECT_EQ(marks.size() % 2, shown ? 1u : 0u);
  }
  for (const char* page : {"VTFilmViewController", "VTCinemaViewController", "VTUserViewController",
                           "VTMoreViewController"})
    EXPECT_EQ(pages().count(page), 1u) << page;
}

}  // namespace
