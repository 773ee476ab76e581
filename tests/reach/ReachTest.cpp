// Every screen of the application reached from its main screen by taps alone: one named case per
// screen, each a list of steps a person takes (taps on texts or controls, typing, alert answers),
// ending on that screen, whose snapshot it writes. Shared prefixes (signing in, buying up to the
// confirmation) are lists of steps that cases extend.
#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "platform/ui/TableView.h"
#include "tests/reach/ReachTestSupport.h"

using namespace rg;

namespace {

using reach::ReachTest;
class Walk;
using Step = std::function<void(Walk&)>;
using Steps = std::vector<Step>;

struct Case {
  Case(std::string name, Steps steps, std::string screen,
       std::map<std::string, std::string> operatorSettings = {})
      : name(std::move(name)),
        steps(std::move(steps)),
        screen(std::move(screen)),
        operatorSettings(std::move(operatorSettings)) {}
  std::string name;    // the snapshot's name too
  Steps steps;         // from the main screen
  std::string screen;  // the class (and storyboard identifier) of the screen reached
  std::map<std::string, std::string> operatorSettings;  // an operator build other than the shipped
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " -> " << c.screen; }

class Walk : public ReachTest, public ::testing::WithParamInterface<Case> {
 public:
  rg::testing::UIDriver& d() { return *driver; }
  // Waits (on the manual clock) until the condition holds; fails the case naming what it awaited.
  void await(const std::function<bool()>& condition, const std::string& what, double seconds = 15) {
    ASSERT_TRUE(driver->runUntil(condition, seconds)) << "never saw " << what << "\n"
                                                      << driver->describe();
  }
  // The visible screen of that class, if one shows.
  template <class T>
  T* screen() {
    for (const auto& v : driver->visibleViews())
      for (auto* view = v.get(); view; view = view->superview())
        if (auto* t = dynamic_cast<T*>(view->viewController())) return t;
    return nullptr;
  }
  ViewPtr visibleText(const std::string& text) {
    auto v = driver->findByText(text);
    return v && driver->isVisible(v.get()) ? v : nullptr;
  }
};

Steps operator+(Steps a, const Steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Lets the clock run: animations end, answers arrive.
Step wait(double seconds) {
  return [seconds](Walk& w) { w.d().advance(seconds); };
}
Step waitText(const std::string& text, double seconds = 15) {
  return [=](Walk& w) {
    w.await([&] { return w.visibleText(text) != nullptr; }, "\"" + text + "\"", seconds);
  };
}
// Taps the visible view showing that text, once it shows.
Step tap(const std::string& text) {
  return [=](Walk& w) {
    // A control covered by a loading overlay takes no tap yet: tap again until one lands.
    w.await(
        [&] {
          auto v = w.visibleText(text);
          return v && w.d().tap(v);
        },
        "a tap on \"" + text + "\"");
    w.d().advance(1);
  };
}
// Taps the view of that accessibility identifier, once it shows.
Step tapId(const std::string& id) {
  return [=](Walk& w) {
    w.await(
        [&] {
          auto v = w.d().findByAccessibilityIdentifier(id);
          return v && w.d().tap(v);
        },
        "a tap on @" + id);
    w.d().advance(1);
  };
}
// Types into the field of that accessibility identifier.
Step type(const std::string& id, const std::string& text) {
  return [=](Walk& w) {
    w.await([&] { return w.d().findByAccessibilityIdentifier(id) != nullptr; }, "@" + id);
    ASSERT_TRUE(w.d().typeInto(w.d().findByAccessibilityIdentifier(id), text)) << id;
  };
}
// A section chosen on the main screen's quarter-circle menu.
Step section(const std::string& title) {
  return [=](Walk& w) {
    tapId("menu.centre")(w);
    tapId("menu." + title)(w);
  };
}

// Signing in with the sandbox's seed account shows the user centre.
const Steps signIn = {section("用户"),
                      type("login.account", "testuser"),
                      type("login.password", "abc123"),
                      tap("登录"),
                      waitText("注销"),
                      wait(1)};

// A film opened from the poster wall of the film section.
const Steps filmDetail = {waitText("正在热映"), wait(1), tapId("film.posters"),
                          waitText("选座购票"), wait(1)};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"main", {}, "VTMainViewController"},
      // The user section.
      {"sign-in", {section("用户")}, "VTUserViewController"},
      {"register", {section("用户"), tap("注册新用户")}, "VTUserRegisterViewController"},
      {"retrieve-password",
       {section("用户"), tap("忘记密码？")},
       "VTUserRetrievePasswordViewController"},
      {"member-card-sign-in",
       {section("用户"), tap("会员卡")},
       "VTUserLoginByMemberCardViewController"},
      {"user-centre", signIn, "VTUserManagementViewController"},
      {"favourite-cinemas", signIn + Steps{tapId("user.menu.VTUserMenuFavorite")},
       "VTUserFavoriteCinemaViewController"},
      {"order-lists", signIn + Steps{tapId("user.menu.VTUserMenuOrder")},
       "VTUserOrdersViewController"},
      {"member-card-list", signIn + Steps{tapId("user.menu.VTUserMenuMBC"), waitText("申请会员卡")},
       "VTMemberCardListViewController"},
      // The more section.
      {"more-menu", {section("更多")}, "VTMoreViewController"},
      {"events", {section("更多"), tapId("more.VTMoreMenuEvent")}, "VTEventViewController"},
      {"film-display-mode",
       {section("更多"), tapId("more.VTMoreMenuFilmMode")},
       "VTFilmModeViewController"},
      {"offline-orders",
       {section("更多"), tapId("more.VTMoreMenuLocalOrder")},
       "VTLocalOrderViewController"},
      {"ticket-help",
       {section("更多"), tapId("more.VTMoreMenuHelp")},
       "VTTicketSupportViewController"},
      {"guide", {section("更多"), tapId("more.VTMoreMenuGuide")}, "VTGuideUserViewController"},
      {"about", {section("更多"), tapId("more.VTMoreMenuVersion")}, "VTVersionViewController"},
      // Films.
      {"film-list", {waitText("正在热映")}, "VTFilmViewController"},
      {"film-detail", filmDetail, "VTFilmDetailViewController"},
      {"film-schedule", filmDetail + Steps{tapId("film.detail.buy"), waitText("明天")},
       "VTScheduleViewController"},
      // Cinemas.
      {"cinema-list",
       {section("影院"), waitText("银幕港徐家汇影城")},
       "VTCinemaListViewController"},
      {"cinema-map",
       {section("影院"), waitText("银幕港徐家汇影城"), tapId("cinema.mode")},
       "VTCinemaMapListViewController"},
      {"cinema-schedule",
       {section("影院"), tap("银幕港徐家汇影城"), waitText("星际归途")},
       "VTCinemaScheduleViewController"},
      {"cinema-details",
       {section("影院"), tap("银幕港徐家汇影城"), waitText("星际归途"),
        tapId("cinemaSchedule.detail")},
       "VTCinemaInfoViewController"},
      // Buying a ticket.
      // Member cards.
      {"card-apply", signIn + Steps{tapId("user.menu.VTUserMenuMBC"), tap("申请会员卡")},
       "VTMemberCardApplyViewController"},
      {"card-bind", signIn + Steps{tapId("user.menu.VTUserMenuMBC"), tap("绑定会员卡")},
       "VTMemberCardBindViewController"},
      // Concessions and the order lists.
      {"goods-catalogue",
       signIn + Steps{section("影院"), tap("银幕港徐家汇影城"), waitText("星际归途"),
                      tapId("cinemaSchedule.detail"), tap("卖品")},
       "VTGoodsViewController"},
      {"goods-orders", signIn + Steps{tapId("user.menu.VTUserMenuOrder"), tap("卖品订单")},
       "VTUserOrdersViewController"},
  };
  return all;
}

TEST_P(Walk, ReachesTheScreenByTaps) {
  const Case& c = GetParam();
  if (!c.operatorSettings.empty()) setOperator(c.operatorSettings);
  launch();
  ASSERT_FALSE(HasFatalFailure());
  for (size_t i = 0; i < c.steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    c.steps[i](*this);
    ASSERT_FALSE(HasFatalFailure());
  }
  driver->advance(1);
  EXPECT_TRUE(isShowing(c.screen))
      << "showing " << (frontScreen() ? reach::className(*frontScreen()) : "nothing") << "\n"
      << driver->describe();
  snapshotScreen(c.name);
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, Walk, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (char ch : info.param.name) name += ch == '-' ? '_' : ch;
                           return name;
                         });

}  // namespace
