// The main screen on the manual clock: its sections by the operator switches, switching
// sections with the menu (each keeps its stack), the cover, the first city (stored, city
// selector or locating) and the forced upgrade.
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/HttpClient.h"
#include "platform/testing/JsonAnswerBound.h"
#include "platform/testing/RawAnswerServer.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/testing/VTPlaceholderViewController.h"
#include "src/app/VTMainViewController.h"
#include "src/app/testing/AppTestSupport.h"
#include "src/content/VTMoreService.h"

using namespace rg;

namespace {

// Adds to the start-up fixture a way to bring the main screen up inside an outer navigation
// controller, which `root` keeps so tests can push over the main screen and look for presented
// controllers at either level.
class MainScreenTest : public apptest::AppTest {
 protected:
  std::shared_ptr<VTMainViewController> start(rg::testing::UIDriver& driver) {
    // Made from the Main storyboard, not constructed, so its outlets and section setup run as they
    // do in the app.
    auto main = std::static_pointer_cast<VTMainViewController>(
        Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
            "VTMainViewController"));
    root = driver.startInNavigation(main);
    // Settling lets the load and appearance calls finish before `start` returns; by then the first
    // version query has already been made, as the upgrade tests count.
    driver.settle();
    return main;
  }
  // Gives an empty string when the section is not a navigation controller or its stack is empty,
  // so a wrong section shows up as an empty entry in the compared list rather than a crash.
  static std::string rootTitle(const ViewControllerPtr& section) {
    auto nav = std::dynamic_pointer_cast<NavigationController>(section);
    return nav && !nav->viewControllers().empty() ? nav->viewControllers().front()->title() : "";
  }
  std::shared_ptr<NavigationController> root;
};

// `TheatreModule` decides which of two titles the cinema section carries, and `ShowFilmPage` adds
// or drops the leading film section; the user and more sections are in all four cases. For
// example, theatre N and films Y give four sections with the film section first.
TEST_F(MainScreenTest, SectionsFollowTheOperatorSwitches) {
  struct Case {
    std::string theatre, films;
    std::vector<std::string> sections;
  };
  // The user section's root is the sign-in screen, titled "用户中心".
  for (const auto& c : std::vector<Case>{{"Y", "Y", {"影片", "院线", "用户中心", "更多"}},
                                         {"Y", "N", {"院线", "用户中心", "更多"}},
                                         {"N", "Y", {"影片", "影院", "用户中心", "更多"}},
                                         {"N", "N", {"影院", "用户中心", "更多"}}}) {
    // Tags each case's failures with its two switches, for example "YN".
    SCOPED_TRACE(c.theatre + c.films);
    setOperator({{"TheatreModule", c.theatre}, {"ShowFilmPage", c.films}});
    // A stored city keeps the screen from locating or asking, so the sections are built at load
    // and can be read straight after `start`.
    VTGlobal::setCurrentCity("上海");
    // A new driver per case, so each case gets its own window and main screen.
    rg::testing::UIDriver driver;
    auto main = start(driver);
    std::vector<std::string> titles;
    for (auto& s : main->viewControllers()) {
      titles.push_back(rootTitle(s));
      auto nav = std::dynamic_pointer_cast<NavigationController>(s);
      ASSERT_TRUE(nav);
      EXPECT_EQ(nav->navigationBar()->backgroundImage()->name(), "DefaultNarBackground128");
    }
    EXPECT_EQ(titles, c.sections);
    // The menu has one item per section, in the same count as the title list.
    EXPECT_EQ(main->menuView()->items().size(), c.sections.size());
    EXPECT_EQ(main->currentViewController(), main->viewControllers().front());
    // The first section's root is what shows.
    EXPECT_TRUE(driver.isVisible(main->currentViewController()->view().get()));
    // The outer bar stays hidden while the main screen shows, so only the section's own bar is
    // seen.
    EXPECT_TRUE(root->isNavigationBarHidden());
  }
}

TEST_F(MainScreenTest, MenuSwitchesSectionsAndEachKeepsItsStack) {
  VTGlobal::setCurrentCity("上海");
  rg::testing::UIDriver driver;
  auto main = start(driver);
  // With the shipped settings the first section is the film section, as the later choice of its
  // menu item confirms.
  auto films = std::static_pointer_cast<NavigationController>(main->viewControllers()[0]);
  films->pushViewController(std::make_shared<VTPlaceholderViewController>("排期", false), false);
  driver.settle();
  EXPECT_EQ(films->viewControllers().size(), 2u);
  // A screen pushed inside a section hides the menu; the test brings it back to switch.
  EXPECT_TRUE(main->menuView()->isHidden());
  main->showMenuView(false);

  // Opens the menu with its control button and waits a second for it to unfold. It then taps the
  // item whose accessibility identifier is "menu." plus the title and waits half a second for the
  // switch. When the item is missing, the driver's description of the screen is printed.
  auto choose = [&](const std::string& title) {
    ASSERT_TRUE(driver.tap(main->menuView()->controlButton()));
    driver.advance(1);
    ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("menu." + title)))
        << driver.describe();
    driver.advance(0.5);
  };
  choose("用户");
  // Index 2 is the user section in the shipped order of film, cinema, user, more.
  EXPECT_EQ(main->currentViewController(), main->viewControllers()[2]);
  // Only the shown section is a child of the main screen; the film section was taken out, and its
  // view has left the hierarchy.
  EXPECT_EQ(main->childViewControllers().size(), 1u);
  EXPECT_TRUE(driver.findByText("用户中心"));
  EXPECT_FALSE(films->view()->superview());
  EXPECT_EQ(main->currentViewController()->view()->frame(), main->contentView()->bounds());
  // Choosing an item folds the menu, so the cover is transparent again.
  EXPECT_EQ(main->coverImageView()->alpha(), 0);

  choose("影片");
  EXPECT_EQ(main->currentViewController(), films);
  // The film section's stack survived being swapped out: it still holds the pushed screen on top.
  ASSERT_EQ(films->viewControllers().size(), 2u);
  EXPECT_EQ(films->topViewController()->title(), "排期");
  // The pushed screen came on screen again and hid the menu again.
  EXPECT_TRUE(main->menuView()->isHidden());
  main->showMenuView(false);

  // The section already shown stays as it is.
  auto shown = main->currentViewController()->view();
  choose("影片");
  EXPECT_EQ(main->currentViewController(), films);
  EXPECT_EQ(main->currentViewController()->view(), shown);
  EXPECT_EQ(films->viewControllers().size(), 2u);
}

TEST_F(MainScreenTest, CoverDarkensWhileTheMenuIsOpenAndATapOnItClosesIt) {
  VTGlobal::setCurrentCity("上海");
  rg::testing::UIDriver driver;
  auto main = start(driver);
  auto menu = main->menuView();
  EXPECT_EQ(main->coverImageView()->alpha(), 0);
  // A transparent cover takes no tap and the menu stays folded.
  driver.tapAt({100, 100});
  EXPECT_FALSE(menu->isUnfolded());

  ASSERT_TRUE(driver.tap(menu->controlButton()));
  // The cover goes fully opaque as soon as the button is tapped, before the one-second wait for
  // the unfold.
  EXPECT_EQ(main->coverImageView()->alpha(), 1);
  driver.advance(1);
  snapshot(*driver.window(), "main-menu-unfolded");

  // The tap lands on the opaque cover; it folds the menu and clears the cover at once, without
  // waiting for the animation.
  ASSERT_TRUE(driver.tapAt({60, 120}));
  EXPECT_FALSE(menu->isUnfolded());
  EXPECT_EQ(main->coverImageView()->alpha(), 0);
  driver.advance(1);
  snapshot(*driver.window(), "main-menu-folded");
}

TEST_F(MainScreenTest, HidingAndShowingTheMenu) {
  VTGlobal::setCurrentCity("上海");
  rg::testing::UIDriver driver;
  auto main = start(driver);
  auto menu = main->menuView();
  main->hideMenuView(false);
  EXPECT_TRUE(menu->isHidden());
  // An animated show unhides the menu and sets alpha to 1 at once; the half second only lets the
  // fade finish before visibility is checked.
  main->showMenuView(true);
  EXPECT_FALSE(menu->isHidden());
  EXPECT_EQ(menu->alpha(), 1);
  driver.advance(0.5);
  EXPECT_TRUE(driver.isVisible(menu->controlButton().get()));

  // An animated hide drops alpha to 0 at once but sets hidden only when the fade ends, which
  // happens within 0.45 s.
  main->hideMenuView(true);
  EXPECT_EQ(menu->alpha(), 0);
  EXPECT_FALSE(menu->isHidden());  // until the fade ends
  driver.advance(0.45);
  EXPECT_TRUE(menu->isHidden());
  // An unanimated show restores both hidden and alpha in the same call.
  main->showMenuView(false);
  EXPECT_EQ(menu->alpha(), 1);
  EXPECT_FALSE(menu->isHidden());

  // Shown again while it fades out (a pushed screen popped at once): it stays shown.
  main->hideMenuView(true);
  driver.advance(0.2);
  main->showMenuView(true);
  driver.advance(1);
  EXPECT_FALSE(menu->isHidden());
  EXPECT_EQ(menu->alpha(), 1);
}

TEST_F(MainScreenTest, StoredCityNeitherLocatesNorAsks) {
  setOperator({{"ShowLocationSelectorFirstLaunch", "Y"}});
  VTGlobal::setCurrentCity("深圳");
  rg::testing::UIDriver driver;
  auto main = start(driver);
  driver.advance(1);
  // `locates` counts calls to the fixture's locate service, which never answers by itself.
  EXPECT_EQ(locates, 0);
  // Both levels are checked, so a selector presented from either the main screen or the outer
  // navigation controller would fail the test.
  EXPECT_FALSE(main->presentedViewController());
  EXPECT_FALSE(root->presentedViewController());
  EXPECT_EQ(main->currentViewController(), main->viewControllers().front());
  EXPECT_EQ(VTGlobal::currentCity(), "深圳");
}

TEST_F(MainScreenTest, WithoutACityTheOperatorsSelectorIsPresented) {
  setOperator({{"ShowLocationSelectorFirstLaunch", "Y"}});
  rg::testing::UIDriver driver;
  auto main = start(driver);
  // The first section is chosen before the selector shows; the one-second advance then lets the
  // selector be presented.
  EXPECT_EQ(main->currentViewController(), main->viewControllers().front());
  driver.advance(1);
  EXPECT_EQ(locates, 0);
  auto selector = driver.visibleScreen();
  ASSERT_TRUE(selector);
  // The selector is found by its storyboard identifier. It sits in a presented navigation
  // controller that has the sections' bar background, and its own background is clear.
  EXPECT_EQ(selector->storyboardIdentifier(), "VTLocationSelectorViewController");
  auto nav = selector->navigationControllerPtr();
  ASSERT_TRUE(nav);
  EXPECT_TRUE(nav->presentingViewController());
  EXPECT_EQ(nav->navigationBar()->backgroundImage()->name(), "DefaultNarBackground128");
  EXPECT_TRUE(selector->view()->backgroundColor().isClear());
  EXPECT_TRUE(driver.findByText("城市选择"));
}

// Locating fills the city. A city name loses its trailing 市, and when the city part is blank or
// missing the province is used the same way. No parts, blank parts or a failed locate all give 广州,
// and a name without 市 is kept as it is.
TEST_F(MainScreenTest, WithoutACityTheDeviceIsLocated) {
  setOperator({{"ShowLocationSelectorFirstLaunch", "N"}});
  struct Case {
    std::string name;
    std::optional<VTLocatedAddress> address;
    bool fails;
    std::string city;
  };
  std::vector<Case> cases = {
      {"city", VTLocatedAddress{"广州市", "广东省"}, false, "广州"},
      {"municipality", VTLocatedAddress{"", "北京市"}, false, "北京"},
      {"no city name", VTLocatedAddress{std::nullopt, "上海市"}, false, "上海"},
      {"nothing", VTLocatedAddress{std::nullopt, std::nullopt}, false, "广州"},
      {"blank", VTLocatedAddress{"", ""}, false, "广州"},
      {"failure", std::nullopt, true, "广州"},
      {"no 市", VTLocatedAddress{"香港", ""}, false, "香港"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must start with no city, or the screen would neither locate nor wait.
    Preferences::standard().removeObject("current_city");
    ASSERT_FALSE(VTGlobal::currentCity());
    int changes = 0;
    // Counts location-change notifications; every case, failure included, must post exactly one.
    NotificationCenter::defaultCenter().addObserver(this, kVTNotificationLocationChange,
                                                    [&](const Notification&) { ++changes; });
    rg::testing::UIDriver driver;
    auto main = start(driver);
    // The fixture's locate stores the handler instead of answering, so the request is still
    // pending here.
    ASSERT_TRUE(pendingLocate);
    // Before the answer the content area is empty.
    EXPECT_FALSE(main->currentViewController());
    EXPECT_TRUE(main->contentView()->subviews().empty());
    // The handler is moved out and the slot cleared before it runs, so `pendingLocate` afterwards
    // holds only a request made after this answer.
    auto answer = std::move(pendingLocate);
    pendingLocate = nullptr;
    if (c.fails)
      answer(std::nullopt, Error{"VTLocationError", -20001, "未打开定位权限"});
    else
      answer(c.address, std::nullopt);
    // The derived city is stored, one notification is posted, and the first section is then
    // chosen.
    EXPECT_EQ(VTGlobal::currentCity(), c.city);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(main->currentViewController(), main->viewControllers().front());
    // The observer's lambda captures this iteration's `changes` by reference, so it must go before
    // the variable does.
    NotificationCenter::defaultCenter().removeObserver(this);
  }
}

TEST_F(MainScreenTest, ForcedUpgradeOnlyForANewerForcedVersion) {
  VTGlobal::setCurrentCity("上海");
  // The build comes from the bundle so each case can set its version code relative to it; it must
  // be positive for `build - 1` to mean an older version.
  int64_t build = Bundle::main().infoValue("Version number").asInt();
  ASSERT_GT(build, 0);
  // Builds an answer in the version service's shape; "0" is the accepted result, as the refused
  // case with "1" shows.
  auto answer = [&](std::string result, std::string forced, int64_t code) {
    return ValueDict{{"result", result},
                     {"forcedUpdate", forced},
                     {"versionCode", std::to_string(code)},
                     {"updateInfo", "修复了若干问题"},
                     {"downloadUrl", "https://127.0.0.1/download/app"}};
  };
  struct Case {
    std::string name;
    std::optional<ValueDict> answer;
  };
  // Only the accepted result with forced "1" and a code above the build may raise the alert. Same
  // and older codes, an optional update, a refused result and a failed query must all show nothing
  // and leave `hasNewest` unset.
  for (const auto& c : std::vector<Case>{{"same version", answer("0", "1", build)},
                                         {"older", answer("0", "1", build - 1)},
                                         {"optional", answer("0", "0", build + 1)},
                                         {"refused", answer("1", "1", build + 1)},
                                         {"failed", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    versionAnswer = c.answer;
    rg::testing::UIDriver driver;
    start(driver);
    driver.advance(0.5);
    // At least one query, since a query runs on every appearance of the screen.
    EXPECT_GE(versionQueries, 1);
    EXPECT_TRUE(driver.visibleAlerts().empty());
    EXPECT_FALSE(VTGlobal::hasNewest());
  }

  versionAnswer = answer("0", "1", build + 1);
  rg::testing::UIDriver driver;
  auto main = start(driver);
  auto alerts = driver.visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "版本升级");
  EXPECT_EQ(alerts[0].message, "修复了若干问题");
  // The alert has a single button, so it cannot be dismissed without upgrading.
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"升 级"}));
  EXPECT_TRUE(VTGlobal::hasNewest());

  ASSERT_TRUE(driver.answerAlert("升 级"));
  EXPECT_TRUE(openedURLs->empty());  // after the curl
  // The terminate hook starts at -1, and the value still being -1 shows the process has not been
  // ended yet.
  EXPECT_EQ(*terminated, -1);
  driver.advance(0.55);
  // After 0.55 s, the download link has been opened through the application's opener and the hook
  // has received exit status 0.
  EXPECT_EQ(*openedURLs, (std::vector<std::string>{"https://127.0.0.1/download/app"}));
  EXPECT_EQ(*terminated, 0);
  driver.window()->setBounds(Screen::main().bounds());
}

// The version query runs with no tap whenever the screen appears. An answer past its bound is
// told to no one, as any unusable answer is (no alert, no newer version noted); one of exactly
// the bound still asks for the upgrade.
TEST_F(MainScreenTest, AVersionAnswerPastItsBoundIsUnusable) {
  VTGlobal::setCurrentCity("上海");
  // The application's own query, in place of the fixture's.
  const VTAppServices fakes = VTAppServices::shared();
  // `restoreDefaults` installs the application's own services so their `queryVersion` can be
  // taken. The fixture's set is then put back, so locating and the other services stay scripted.
  VTAppServices::restoreDefaults();
  const auto query = VTAppServices::shared().queryVersion;
  VTAppServices::shared() = fakes;
  // The counter is shared so the closures stored in the shared services never point at a local
  // that has gone.
  auto answered = std::make_shared<int>(0);
  // Wraps the application's query to count its answers, letting the test wait for the network
  // answer before it looks for alerts.
  VTAppServices::shared().queryVersion = [query, answered](VTAppServices::VersionHandler handler) {
    query([answered, handler](const auto& answer, const auto& error) {
      ++*answered;
      handler(answer, error);
    });
  };
  // Without the scripted transport, the HTTP client reaches the local raw-answer server for real.
  net::HttpClient::shared().setTransport(nullptr);
  rg::testing::RawAnswerServer server;
  // Kept so the configured URL can be restored after the cases.
  const std::string base = VTConfigHelper::stringForKey("APPUpgradeServiceURL");
  VTConfigHelper::setValueForKey("APPUpgradeServiceURL", Value(server.url("/upgrade")));

  const int64_t build = Bundle::main().infoValue("Version number").asInt();
  const std::string forced =
      R"({"result":"0","forcedUpdate":"1","versionCode":")" + std::to_string(build + 1) +
      R"(","updateInfo":"修复了若干问题","downloadUrl":"https://127.0.0.1/a"})";
  // The upgrade is asked for only when the answer arrives.
  for (const auto& c : rg::testing::answersAroundBound(
           forced, static_cast<size_t>(VTMoreService::kMaxVersionAnswerBytes))) {
    SCOPED_TRACE(c.name);
    // Each case serves its own bytes and starts with `hasNewest` cleared and the answer count at
    // zero.
    server.setAnswer(c.bytes);
    VTGlobal::setHasNewest(false);
    *answered = 0;
    rg::testing::UIDriver driver;
    start(driver);
    // Waits, with a limit of 20, for the handler's one call; settling afterwards lets any alert
    // come up.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return *answered == 1; }, 20));
    driver.settle();
    const auto alerts = driver.visibleAlerts();
    // `c.arrives` is true only for answers within the bound, and only those raise the alert and
    // set `hasNewest`.
    EXPECT_EQ(alerts.size(), c.arrives ? 1u : 0u);
    if (!alerts.empty()) EXPECT_EQ(alerts[0].title, "版本升级");
    EXPECT_EQ(VTGlobal::hasNewest(), c.arrives);
  }
  // One request per case: a query is made on each screen's single appearance and is not repeated.
  EXPECT_EQ(server.requests(), 4);
  VTConfigHelper::setValueForKey("APPUpgradeServiceURL", Value(base));
}

TEST_F(MainScreenTest, ChecksForAnUpgradeEachTimeItComesOnScreen) {
  VTGlobal::setCurrentCity("上海");
  rg::testing::UIDriver driver;
  auto main = start(driver);
  int before = versionQueries;
  // Exactly one query comes from the first appearance.
  EXPECT_EQ(before, 1);
  // Pushing over the main screen makes it disappear and popping brings it back, so the pop
  // triggers a second query.
  root->pushViewController(std::make_shared<VTPlaceholderViewController>("别处", false), false);
  driver.settle();
  root->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_EQ(versionQueries, 2);
}

TEST_F(MainScreenTest, ForcedUpgradeShowsOneAlertAtATime) {
  VTGlobal::setCurrentCity("上海");
  int64_t build = Bundle::main().infoValue("Version number").asInt();
  versionAnswer = ValueDict{{"result", "0"},
                            {"forcedUpdate", "1"},
                            {"versionCode", std::to_string(build + 1)},
                            {"updateInfo", "修复了若干问题"},
                            {"downloadUrl", "https://127.0.0.1/download/app"}};
  rg::testing::UIDriver driver;
  start(driver);
  ASSERT_EQ(driver.visibleAlerts().size(), 1u);
  // The screen comes on screen again twice while the alert waits: still one alert.
  for (int i = 0; i < 2; ++i) {
    root->pushViewController(std::make_shared<VTPlaceholderViewController>("别处", false), false);
    driver.settle();
    root->popViewControllerAnimated(false);
    driver.settle();
  }
  // Three queries, one for the first appearance and one for each return, show that every
  // appearance still asks. Each answer finds the first alert still on screen and adds none.
  EXPECT_EQ(versionQueries, 3);
  EXPECT_EQ(driver.visibleAlerts().size(), 1u);
}

}  // namespace
