// Every screen of the application reached from its main screen by taps alone: one named case per
// screen, each a list of steps a person takes (taps on texts or controls, typing, alert answers),
// ending on that screen, whose snapshot it writes. Shared prefixes (signing in, buying up to the
// confirmation) are lists of steps that cases extend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/foundation/GlobalWork.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/net/ImageLoader.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTRoundProgressView.h"
#include "src/catalogue/VTCinemaMapViewController.h"
#include "src/catalogue/VTLocationSelectorViewController.h"
#include "src/content/VTTheaterViewController.h"
#include "src/goods/VTGoodsPurchaseViewController.h"
#include "src/goods/VTGoodsViewController.h"
#include "src/goods/VTUserOrdersViewController.h"
#include "src/membercard/VTMemberCardApplyViewController.h"
#include "src/membercard/VTMemberCardManagementViewController.h"
#include "src/payment/VTMemberConfirmViewController.h"
#include "src/payment/VTMemberVerifyViewController.h"
#include "src/ticketing/VTSeatChartView.h"
#include "src/ticketing/VTSeatingViewController.h"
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
Step loaded();

class Walk : public ReachTest, public ::testing::WithParamInterface<Case> {
 public:
  rg::testing::UIDriver& d() { return *driver; }
  // Waits until the condition holds; fails the case naming what it awaited. The sandbox answers
  // in real time while what an answer starts (an overlay fading, a push, the payment poller's next
  // query) runs on the manual clock: the driver lets the answers under way arrive before each step
  // of the clock.
  void await(const std::function<bool()>& condition, const std::string& what, double seconds = 15) {
    driver->runUntil(what, condition, seconds, 0.05);
  }
  // Starts the application and takes the case's steps to its screen, with what it loads on it.
  void walkTo(const Case& c) {
    if (!c.operatorSettings.empty()) setOperator(c.operatorSettings);
    launch();
    ASSERT_FALSE(HasFatalFailure());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1));
      c.steps[i](*this);
      ASSERT_FALSE(HasFatalFailure());
    }
    loaded()(*this);
  }
  // The visible screen of that class, if one shows.
  template <class T>
  T* screen() {
    for (const auto& v : driver->visibleViews())
      for (auto* view = v.get(); view; view = view->superview())
        if (auto* t = dynamic_cast<T*>(view->viewController())) return t;
    return nullptr;
  }
  // Taps the view where it shows now, as a person who sees it there does: no main-queue work runs
  // between finding the view and the tap (an answer handled in between may reload a table and
  // reuse the view for another row, and the tap would choose that row). Answers whether the tap
  // reached the view.
  bool tapNow(const ViewPtr& view) {
    if (!view || !driver->isVisible(view.get())) return false;
    Rect r = view->convertRectToView(view->bounds(), nullptr);
    for (const View* v = view->superview(); v; v = v->superview())
      if (v->clipsToBounds()) r = r.intersection(v->convertRectToView(v->bounds(), nullptr));
    r = r.intersection(driver->window()->bounds());
    auto handled = driver->window()->sendTap(r.center());
    driver->settle();
    return handled &&
           (handled->isDescendantOfView(view.get()) || view->isDescendantOfView(handled.get()));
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
          return v && w.tapNow(v);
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
          return v && w.tapNow(v);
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
// Types into a field a screen of class T shows (the field is tapped first, as a person does).
template <class T>
Step typeOn(std::function<ViewPtr(T&)> field, const std::string& text, const std::string& what) {
  return [=](Walk& w) {
    w.await(
        [&] {
          auto* s = w.template screen<T>();
          return s && w.d().typeInto(field(*s), text);
        },
        "typing into " + what);
  };
}
// Taps a control a screen of class T shows (found through the screen, tapped through hit testing).
template <class T>
Step tapOn(std::function<ViewPtr(T&)> control, const std::string& what) {
  return [=](Walk& w) {
    w.await(
        [&] {
          w.d().settle();
          auto* s = w.template screen<T>();
          return s && w.tapNow(control(*s));
        },
        "a tap on " + what);
    w.d().advance(1);
  };
}
// Waits until the screen of that class shows.
Step showing(const std::string& identifier) {
  return [=](Walk& w) { w.await([&] { return w.isShowing(identifier); }, identifier); };
}
// Answers whatever alerts show (notices on the way) with their last button.
Step dismissNotices() {
  return [](Walk& w) {
    w.d().advance(1);
    for (int i = 0; i < 5 && !w.d().visibleAlerts().empty(); ++i) {
      w.d().answerAlert(w.d().visibleAlerts()[0].buttons.back());
      w.d().advance(1);
    }
  };
}
// Drags a scroll view a screen of class T shows by that translation (negative y scrolls down).
template <class T>
Step scrollOn(std::function<std::shared_ptr<ScrollView>(T&)> scroller, Point translation,
              const std::string& what) {
  return [=](Walk& w) {
    w.await(
        [&] {
          auto* s = w.template screen<T>();
          auto view = s ? scroller(*s) : nullptr;
          if (!view) return false;
          w.d().scroll(view, translation);
          return true;
        },
        "scrolling " + what);
    w.d().advance(1);
  };
}
// Taps a row of a table a screen of class T shows.
template <class T>
Step tapRowOn(std::function<std::shared_ptr<TableView>(T&)> table, IndexPath row,
              const std::string& what) {
  return [=](Walk& w) {
    w.await(
        [&] {
          auto* s = w.template screen<T>();
          auto t = s ? table(*s) : nullptr;
          return t && t->numberOfSections() > row.section &&
                 t->numberOfRowsInSection(row.section) > row.row && w.d().tapRow(t, row);
        },
        "a tap on a row of " + what);
    w.d().advance(1);
  };
}
// Waits for a condition of the application's state (an answer a later tap needs).
Step until(std::function<bool()> condition, const std::string& what) {
  return [=](Walk& w) { w.await(condition, what); };
}
// Answers the alert that shows with that button.
Step answer(const std::string& button) {
  return [=](Walk& w) {
    w.await([&] { return w.d().answerAlert(button); }, "an alert answered \"" + button + "\"");
    w.d().advance(1);
  };
}
// Waits until nothing loads (no overlay, no spinner, no network activity): what the screen
// loads is on it.
Step loaded() {
  return [](Walk& w) {
    w.await(
        [&] {
          if (rg::Application::shared().isNetworkActivityIndicatorVisible()) return false;
          // The indicator is a switch: the first of overlapping calls to end turns it off.
          if (rg::globalWorkUnderWay() > 0) return false;
          // A list's pictures (news, magazine covers) load without a sign of their own.
          if (rg::net::ImageLoader::shared().loadsInFlight() > 0) return false;
          for (const auto& v : w.d().visibleViews()) {
            if (dynamic_cast<rg::ProgressOverlay*>(v.get())) return false;
            auto* spinner = dynamic_cast<rg::ActivityIndicator*>(v.get());
            if (spinner && spinner->isAnimating()) return false;
            // A web picture (a poster) still on its way shows its round progress.
            if (dynamic_cast<VTRoundProgressView*>(v.get())) return false;
          }
          return true;
        },
        "the screen loaded: no loading overlay, spinner, picture on its way or network "
        "activity");
  };
}
// The keyboard is down once its field has gone.
Step keyboardDown() {
  return [](Walk& w) {
    w.d().advance(1);
    EXPECT_FALSE(rg::Keyboard::shared().isVisible()) << w.d().describe();
  };
}
// The keyboard toolbar's "done": the field being typed in ends.
Step keyboardDone() {
  return [](Walk& w) {
    ASSERT_TRUE(w.d().tapKeyboardToolbar("done"));
    w.d().advance(1);
  };
}
// A table in sight carries the event banner, its pictures in.
Step bannerShown() {
  return [](Walk& w) {
    w.await(
        [&] {
          for (const auto& v : w.d().visibleViews())
            if (auto table = std::dynamic_pointer_cast<TableView>(v);
                table && table->tableHeaderView())
              return true;
          return false;
        },
        "the event banner over the list");
  };
}
// The address map pins the cinema where the sandbox has it.
Step pinnedAt(rg::kits::Coordinate at) {
  return [=](Walk& w) {
    w.await(
        [&] {
          auto* s = w.template screen<VTCinemaMapViewController>();
          auto map = s ? s->mapView() : nullptr;
          if (!map || map->annotations().size() != 1) return false;
          const auto pin = map->annotations().front()->coordinate();
          return std::abs(pin.latitude - at.latitude) < 1e-6 &&
                 std::abs(pin.longitude - at.longitude) < 1e-6;
        },
        "one pin at the cinema");
    w.d().advance(1);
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

// Signed in (seat selection asks for it), a film's schedule tomorrow, its 19:30 show: the seat
// map with the show drawer beside it.
// Waits until the seat map shows its seats (the hall's plan is read on a worker).
Step seatsShown() {
  return [](Walk& w) {
    w.await(
        [&] {
          auto* s = w.screen<VTSeatingViewController>();
          return s && s->seatChartView() && s->seatChartView()->buttonAtPoint({2, 1});
        },
        "the seats of the seat map");
    w.d().advance(1);
  };
}
const Steps seatMap = signIn + Steps{section("影片")} + filmDetail +
                      Steps{tapId("film.detail.buy"),
                            waitText("明天"),
                            wait(1),
                            tap("明天"),
                            waitText("19:30"),
                            wait(1),
                            tapId("schedule.show.3001.1930"),
                            showing("VTSeatingViewController"),
                            wait(2),
                            dismissNotices(),
                            seatsShown()};
Step chooseSeat(int row, int column) {
  return tapOn<VTSeatingViewController>(
      [=](VTSeatingViewController& s) -> ViewPtr {
        return s.seatChartView()->buttonAtPoint({row, column});
      },
      "a seat of the seat map");
}
// Two seats and "下一步": the order confirmation. The cinema sells nothing in advance but
// takes reservations, so no method is chosen yet.
const Steps seatsConfirmed = seatMap + Steps{chooseSeat(2, 1), wait(2), chooseSeat(2, 2), wait(2),
                                             tap("下一步"),    wait(3), dismissNotices()};
const Steps paymentMethods = seatsConfirmed + Steps{tapId("paymentMethod")};
// The confirmation's method row reads that way to pay.
Step methodShown(const std::string& method) {
  return [=](Walk& w) {
    w.await(
        [&] {
          auto* s = w.screen<VTTicketingViewController>();
          return s && s->paymentMethodLabel()->text() == method;
        },
        "the confirmation's way to pay \"" + method + "\"");
  };
}
// Reserved to be paid in cash at the cinema: the confirmation as a customer meets it before paying.
const Steps confirmation = paymentMethods + Steps{tap("订票"), tap("现金订票"), tap("确定"),
                                                  wait(2), methodShown("现金订票")};
// Then paid: the paid-ticket screen.
const Steps paidTicket = confirmation + Steps{tap("确认支付"), dismissNotices(),
                                              showing("VTTicketPaidViewController"), wait(2)};
// The card password pop-up, as the card list shows it.
Step cardPasswordTyped() {
  return typeOn<VTMemberVerifyViewController>(
      [](VTMemberVerifyViewController& v) -> ViewPtr { return v.cardPassTextField(); }, "258369",
      "the card password");
}
Step cardPasswordConfirmed() {
  return tapOn<VTMemberVerifyViewController>(
      [](VTMemberVerifyViewController& v) -> ViewPtr { return v.confirmButton(); },
      "the card password pop-up's button");
}
// The card list asks for the card's password before its centre opens.
const Steps cardCentre =
    signIn + Steps{tapId("user.menu.VTUserMenuMBC"), tap("8800000001"), cardPasswordTyped(),
                   cardPasswordConfirmed(), waitText("会员卡详情")};

// The card centre's menu: its lower rows lie below the fold, the centre scrolls up to them.
const Step cardMenuScrolled = scrollOn<VTMemberCardManagementViewController>(
    [](VTMemberCardManagementViewController& c) -> std::shared_ptr<ScrollView> {
      for (const auto& v : c.view()->subviews())
        if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v)) return scroll;
      return nullptr;
    },
    {0, -300}, "the card centre");

// The film section switched to 广州, found through the city selector's search.
const Steps inGuangzhou = {
    waitText("正在热映"), tapId("film.city"),
    typeOn<VTLocationSelectorViewController>(
        [](VTLocationSelectorViewController& s) -> ViewPtr { return s.searchBar()->textField(); },
        "广州", "the city search"),
    tapRowOn<VTLocationSelectorViewController>(
        [](VTLocationSelectorViewController& s) { return s.table(); }, {0, 0}, "the found cities"),
    wait(2)};
// Signed in, in 广州, the first film's schedule tomorrow, where 银幕港天河影城 (1001) shows it and
// the seed user holds cards.
const Steps gzSchedule = signIn + Steps{section("影片")} + inGuangzhou + filmDetail +
                         Steps{tapId("film.detail.buy"), waitText("明天"), wait(1), tap("明天")};
const Steps gzConfirmation = gzSchedule + Steps{waitText("19:30"),
                                                wait(1),
                                                tapId("schedule.show.1001.1930"),
                                                showing("VTSeatingViewController"),
                                                wait(2),
                                                dismissNotices(),
                                                chooseSeat(2, 1),
                                                wait(2),
                                                chooseSeat(2, 2),
                                                wait(2),
                                                tap("下一步"),
                                                wait(3),
                                                dismissNotices()};

// From the paid ticket's "卖品": one set chosen in the cinema's catalogue, confirmed.
// One set chosen in a cinema's catalogue, confirmed: the goods checkout.
const Steps goodsChosen = {
    showing("VTGoodsViewController"),
    wait(2),
    tapOn<VTGoodsViewController>(
        [](VTGoodsViewController& c) -> ViewPtr {
          auto cell = c.goodsTableView()->cellForRowAtIndexPath({0, 0});
          return cell ? cell->contentView()->viewWithTag(245) : nullptr;
        },
        "the first item's plus"),
    tapOn<VTGoodsViewController>(
        [](VTGoodsViewController& c) -> ViewPtr { return c.confirmButton(); },
        "the catalogue's confirm button"),
    showing("VTGoodsPurchaseViewController"),
    loaded(),
    wait(1)};
// From the paid ticket's "卖品" (a cinema in 上海 that sells goods to card holders only).
const Steps goodsCheckout = paidTicket + Steps{tap("卖品")} + goodsChosen;
// In 广州 the seed user holds cards at 银幕港天河影城: its catalogue from the cinema's details, the
// first card the method, paid with its password and the amounts confirmed.
const Steps goodsCheckoutInGuangzhou =
    signIn + Steps{section("影片")} + inGuangzhou +
    Steps{
        section("影院"), tap("银幕港天河影城"),          showing("VTCinemaScheduleViewController"),
        loaded(),        tapId("cinemaSchedule.detail"), tap("卖品")} +
    goodsChosen;
const Steps goodsPaid =
    goodsCheckoutInGuangzhou +
    Steps{waitText("会员卡支付-尾号001"),
          tapOn<VTGoodsPurchaseViewController>(
              [](VTGoodsPurchaseViewController& c) -> ViewPtr { return c.confirmButton(); },
              "the checkout's pay button"),
          cardPasswordTyped(),
          cardPasswordConfirmed(),
          tapOn<VTMemberConfirmViewController>(
              [](VTMemberConfirmViewController& c) -> ViewPtr { return c.confirmButton(); },
              "the card payment's confirm button"),
          showing("VTGoodsPaidViewController")};

// A new card at 银幕港天河影城 in 广州: region, cinema and grade chosen from the drop-downs, the
// holder's form filled, then paid with the wallet (the person confirms there) and bound.
template <class F>
Step onApply(F f, const std::string& what) {
  return tapOn<VTMemberCardApplyViewController>(
      [f](VTMemberCardApplyViewController& a) -> ViewPtr { return f(a); }, what);
}
Step typeOnApply(const std::shared_ptr<TextField>& (VTMemberCardApplyViewController::*field)()
                     const,
                 const std::string& text, const std::string& what) {
  return typeOn<VTMemberCardApplyViewController>(
      [field](VTMemberCardApplyViewController& a) -> ViewPtr { return (a.*field)(); }, text, what);
}
const Steps cardApplied =
    signIn + Steps{tapId("user.menu.VTUserMenuMBC"),
                   tap("申请会员卡"),
                   showing("VTMemberCardApplyViewController"),
                   loaded(),
                   onApply([](auto& a) { return a.location().button(); }, "the region drop-down"),
                   tap("广州"),
                   onApply([](auto& a) { return a.cinema().button(); }, "the cinema drop-down"),
                   tap("银幕港天河影城"),
                   loaded(),
                   onApply([](auto& a) { return a.cardType().button(); }, "the grade drop-down"),
                   tap("金卡"),
                   waitText("12个月"),
                   typeOnApply(&VTMemberCardApplyViewController::memberCardPasswordTextField,
                               "135790", "the card password"),
                   typeOnApply(&VTMemberCardApplyViewController::memberCardRepeatPasswordTextField,
                               "135790", "the repeated password"),
                   typeOnApply(&VTMemberCardApplyViewController::idCardTextField,
                               "44010119900101123X", "the identity card"),
                   typeOnApply(&VTMemberCardApplyViewController::cardUserNameTextField, "王五",
                               "the holder's name"),
                   typeOnApply(&VTMemberCardApplyViewController::mobileTextField, "13600136000",
                               "the holder's mobile"),
                   scrollOn<VTMemberCardApplyViewController>(
                       [](VTMemberCardApplyViewController& a) { return a.scrollView(); }, {0, -300},
                       "the form"),
                   onApply([](auto& a) { return a.confirmButton(); }, "the form's confirm button"),
                   answer("确认"),
                   showing("VTMemberCardApplyResultViewController"),
                   loaded()};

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
      // Today's schedules show the day's first show: the device's day is the sandbox's, before it.
      {"film-schedule",
       filmDetail + Steps{tapId("film.detail.buy"), waitText("明天"), waitText("10:30")},
       "VTScheduleViewController"},
      // Cinemas.
      {"cinema-list",
       {section("影院"), waitText("银幕港徐家汇影城")},
       "VTCinemaListViewController"},
      {"cinema-map",
       {section("影院"), waitText("银幕港徐家汇影城"), tapId("cinema.mode")},
       "VTCinemaMapListViewController"},
      {"cinema-schedule",
       {section("影院"), tap("银幕港徐家汇影城"), waitText("星际归途"), waitText("10:30")},
       "VTCinemaScheduleViewController"},
      {"cinema-details",
       {section("影院"), tap("银幕港徐家汇影城"), waitText("星际归途"),
        tapId("cinemaSchedule.detail")},
       "VTCinemaInfoViewController"},
      // More screens of the film and cinema sections.
      {"film-grid",
       {waitText("正在热映"), wait(1), tapId("film.mode"), wait(1)},
       "VTFilmTilingViewController"},
      {"city-selector",
       {waitText("正在热映"), tapId("film.city")},
       "VTLocationSelectorViewController"},
      // A city found by its name: the selector goes with its keyboard, and the list shows the
      // city's events in its banner.
      {"cinema-list-after-search",
       {section("影院"), waitText("银幕港徐家汇影城"), tapId("cinema.city"),
        typeOn<VTLocationSelectorViewController>(
            [](VTLocationSelectorViewController& s) -> ViewPtr {
              return s.searchBar()->textField();
            },
            "广州", "the city search"),
        tapRowOn<VTLocationSelectorViewController>(
            [](VTLocationSelectorViewController& s) { return s.table(); }, {0, 0},
            "the found cities"),
        waitText("银幕港天河影城"), keyboardDown(), bannerShown()},
       "VTCinemaViewController"},
      {"cinema-address-map",
       {section("影院"), tap("银幕港徐家汇影城"), waitText("星际归途"),
        tapId("cinemaSchedule.detail"), tap("地址：漕溪北路 88 号"), pinnedAt({31.1955, 121.4366})},
       "VTCinemaMapViewController"},
      {"show-drawer", seatMap + Steps{tapId("seating.schedule")}, "VTScheduleSildeViewController"},
      // The operator's own content, in an operator build that shows it in place of the cinemas.
      {"theater-home", {section("院线")}, "VTTheaterViewController", {{"TheatreModule", "Y"}}},
      {"theater-cinemas",
       {section("院线"), tap("影院列表")},
       "VTTheaterCinemaViewController",
       {{"TheatreModule", "Y"}}},
      {"theater-news",
       {section("院线"), tap("院线资讯")},
       "VTTheaterInfoViewController",
       {{"TheatreModule", "Y"}}},
      {"theater-magazines",
       {section("院线"), tap("电子刊物")},
       "VTTheaterPublicationViewController",
       {{"TheatreModule", "Y"}}},
      {"theater-introduction",
       {section("院线"), tap("影院列表"), tap("院线介绍")},
       "VTTheaterIntroductionViewController",
       {{"TheatreModule", "Y"}}},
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
      // Buying a ticket.
      {"seat-map", seatMap, "VTSeatingViewController"},
      {"confirmation", confirmation, "VTTicketingViewController"},
      {"payment-method-picker", paymentMethods, "VTPaymentMethodViewController"},
      // The reserve tab as it first shows: its card row open on the shortcuts, nothing else tapped.
      {"payment-method-reserve",
       paymentMethods + Steps{tap("订票"), waitText("绑定会员卡"), waitText("申请会员卡"),
                              waitText("暂无会员卡，点击重新加载")},
       "VTPaymentMethodViewController"},
      {"card-password", signIn + Steps{tapId("user.menu.VTUserMenuMBC"), tap("8800000001")},
       "VTMemberVerifyViewController"},
      {"paid-ticket", paidTicket, "VTTicketPaidViewController"},
      {"offline-ticket",
       paidTicket +
           Steps{tapId("base.back"), wait(1), section("更多"), tapId("more.VTMoreMenuLocalOrder")},
       "VTLocalOrderViewController"},
      // The card centre.
      {"card-centre", cardCentre, "VTMemberCardManagementViewController"},
      {"card-details", cardCentre + Steps{tap("会员卡详情")}, "VTMemberCardInfoViewController"},
      {"card-top-up", cardCentre + Steps{tap("会员卡充值")},
       "VTMemberCardBalanceReplenishViewController"},
      {"card-holder-form", cardCentre + Steps{tap("会员卡信息修改")},
       "VTMemberCardInfoModifyViewController"},
      {"card-password-change", cardCentre + Steps{tap("会员卡密码修改")},
       "VTMemberCardPasswordModifyViewController"},
      {"card-orders", cardCentre + Steps{cardMenuScrolled, tap("会员卡订单查询")},
       "VTMemberCardOrderQueryViewController"},
      {"card-records", cardCentre + Steps{cardMenuScrolled, tap("会员卡积分充值查询")},
       "VTMemberCardIntegrationReplenishQueryViewController"},
      // The box-office ranking's tab lies beyond the tab strip's right edge.
      {"theater-ranking",
       {section("院线"), waitText("影院列表"),
        scrollOn<VTTheaterViewController>(
            [](VTTheaterViewController& t) { return t.moduleTabScrollView(); }, {-300, 0},
            "the tab strip"),
        tap("票房排行"), showing("VTTheaterFilmRankViewController"), loaded()},
       "VTTheaterFilmRankViewController",
       {{"TheatreModule", "Y"}}},
      // Paying at 银幕港天河影城 in 广州, where the seed user holds cards.
      {"card-payment-confirm",
       gzConfirmation + Steps{tap("确认支付"), cardPasswordTyped(), cardPasswordConfirmed(),
                              showing("VTMemberConfirmViewController")},
       "VTMemberConfirmViewController"},
      // The method picker opens with the user's cards at the cinema unfolded: the card picker is
      // a child screen that runs the table inside the card row of the method picker.
      {"checkout-card-picker",
       gzConfirmation + Steps{tapId("paymentMethod"), waitText("8800000002"), wait(3)},
       "VTPaymentMethodViewController"},
      // The voucher: the method picker's "券购票", then the pay button.
      {"voucher-payment",
       gzConfirmation + Steps{tapId("paymentMethod"), tap("券购票"), tap("确定"), loaded(),
                              tap("确认支付"), showing("VTVoucherPaymentViewController")},
       "VTVoucherPaymentViewController"},
      {"joint-show",
       gzSchedule + Steps{waitText("15:00"), wait(1), tapId("schedule.show.1001.1500")},
       "VTJoinShowViewController"},
      // The user centre's own screens.
      {"change-password", signIn + Steps{tap("修改密码")}, "VTUserResetPasswordViewController"},
      {"bind-mobile",
       signIn + Steps{tap("解绑手机"), [](Walk& w) { w.d().answerAlert("是"); },
                      waitText("绑定手机"), tap("绑定手机")},
       "VTUserBindMobileNumViewController"},
      {"complete-profile",
       {section("用户"), tap("微博"), showing("VTUserConsummateInfoViewController")},
       "VTUserConsummateInfoViewController"},
      {"linked-credentials",
       signIn +
           Steps{until(
                     [] {
                       return VTUser::sharedUser()->credentialAuthenticateUserType().has_value();
                     },
                     "the linked credentials' answer"),
                 tapId("user.menu.VTUserMenuAuth")},
       "VTCredentialManagerViewController"},
      // The user's ticket orders list what was bought today: the reservation paid in cash.
      {"ticket-order-detail",
       paidTicket +
           Steps{tapId("base.back"), wait(1), section("用户"), waitText("注销"),
                 tapId("user.menu.VTUserMenuOrder"),
                 tapRowOn<VTUserOrdersViewController>(
                     [](VTUserOrdersViewController& o) { return o.ticketsOrderListTableView(); },
                     {0, 0}, "the ticket orders"),
                 showing("VTUserOrdersTicketsInfoDetailViewController")},
       "VTUserOrdersTicketsInfoDetailViewController"},
      {"goods-order-detail",
       signIn + Steps{tapId("user.menu.VTUserMenuOrder"), tap("卖品订单"),
                      tapRowOn<VTUserOrdersViewController>(
                          [](VTUserOrdersViewController& o) { return o.goodsOrderListTableView(); },
                          {0, 0}, "the goods orders"),
                      showing("VTUserOrdersGoodsInfoDetailViewController")},
       "VTUserOrdersGoodsInfoDetailViewController"},
      // The events of 广州, where the seed's events are.
      {"event-detail",
       Steps{section("影片")} + inGuangzhou +
           Steps{section("更多"), tapId("more.VTMoreMenuEvent"), tap("周二半价日"),
                 showing("VTEventDetailViewController")},
       "VTEventDetailViewController"},
      {"goods-checkout", goodsCheckout, "VTGoodsPurchaseViewController"},
      {"goods-paid", goodsPaid, "VTGoodsPaidViewController"},
      {"card-apply-result", cardApplied, "VTMemberCardApplyResultViewController"},
      // The query opens on the month from today, tomorrow's order in it.
      {"card-order-detail",
       cardCentre + Steps{cardMenuScrolled, tap("会员卡订单查询"), loaded(), waitText("星际穿越"),
                          tap("星际穿越"), showing("VTMemberCardOrderDetailInfoViewController")},
       "VTMemberCardOrderDetailInfoViewController"},
      {"news-detail",
       {section("院线"), tap("院线资讯"), tap("银幕港新影城开业"),
        showing("VTTheaterInfoDetailViewController")},
       "VTTheaterInfoDetailViewController",
       {{"TheatreModule", "Y"}}},
  };
  return all;
}

TEST_P(Walk, ReachesTheScreenByTaps) {
  const Case& c = GetParam();
  // What the screen loads is on it before its snapshot is taken.
  walkTo(c);
  ASSERT_FALSE(HasFatalFailure());
  driver->advance(1);
  EXPECT_TRUE(isShowing(c.screen))
      << "showing " << (frontScreen() ? reach::className(*frontScreen()) : "nothing") << "\n"
      << driver->describe();
  snapshotScreen(c.name);
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  for (char ch : info.param.name) name += ch == '-' ? '_' : ch;
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, Walk, ::testing::ValuesIn(cases()), caseName);

// The cases above of those names, after `out`; a name no case has is a case that fails.
void appendCasesNamed(const std::vector<std::string>& names, std::vector<Case>& out) {
  for (const auto& name : names) {
    auto found =
        std::find_if(cases().begin(), cases().end(), [&](const Case& c) { return c.name == name; });
    if (found != cases().end())
      out.push_back(*found);
    else
      out.push_back({name, {[name](Walk&) { FAIL() << "no case above is named " << name; }}, ""});
  }
}

// The screens whose fields are typed in, by the names of their cases above.
std::vector<Case> formCases() {
  static const std::vector<std::string> forms = {
      "sign-in",          "retrieve-password", "member-card-sign-in",
      "card-apply",       "card-bind",         "card-password",
      "card-top-up",      "card-holder-form",  "card-password-change",
      "voucher-payment",  "change-password",   "bind-mobile",
      "complete-profile", "confirmation"};
  std::vector<Case> out = {
      // Where the cinema texts the pick-up code, the checkout asks for the number to text it to.
      {"goods-checkout-texted", goodsCheckoutInGuangzhou, "VTGoodsPurchaseViewController"},
      // A mobile number shows the registration's code row, which takes the rows below it lower.
      {"register-mobile-number",
       {section("用户"), tap("注册新用户"), type("register.name", "13700001111"), keyboardDone(),
        waitText("获取验证码")},
       "VTUserRegisterViewController"}};
  appendCasesNamed(forms, out);
  return out;
}

class TypeIn : public Walk {
 public:
  // The fields of the screen the case ends on, as its keyboard toolbar lists them.
  std::vector<ViewPtr> fields(const std::string& screenClass) {
    for (const auto& v : driver->visibleViews())
      for (auto* view = v.get(); view; view = view->superview())
        if (auto* vc = dynamic_cast<VTBaseViewController*>(view->viewController());
            vc && reach::className(*vc) == screenClass && vc->keyboardControls())
          return vc->keyboardControls()->fields();
    return {};
  }
  static std::shared_ptr<ScrollView> listOf(const ViewPtr& field) {
    for (auto* v = field->superview(); v; v = v->superview())
      if (auto* scroll = dynamic_cast<ScrollView*>(v); scroll && scroll->isScrollEnabled())
        return std::static_pointer_cast<ScrollView>(scroll->shared_from_this());
    return nullptr;
  }
  // Drags the field's list until the field shows, as a person scrolls to a field to tap it.
  void bringIntoSight(const ViewPtr& field) {
    auto list = listOf(field);
    for (int i = 0; list && i < 10 && !driver->isVisible(field.get()); ++i) {
      const double below = field->convertRectToView(field->bounds(), nullptr).midY() -
                           list->convertRectToView(list->bounds(), nullptr).midY();
      driver->scroll(list, {0, below > 0 ? -100.0 : 100.0});
    }
  }
  // What a finger can touch of the field with the keyboard up: its part in the window, inside
  // what clips it and above the keyboard and its toolbar.
  Rect touchable(const ViewPtr& field) {
    Rect r = field->convertRectToView(field->bounds(), nullptr);
    for (const View* v = field->superview(); v; v = v->superview())
      if (v->clipsToBounds()) r = r.intersection(v->convertRectToView(v->bounds(), nullptr));
    Rect above = driver->window()->bounds();
    if (rg::Keyboard::shared().isVisible())
      above.size.height = rg::Keyboard::shared().coveredFrame().origin.y;
    return r.intersection(above);
  }
  // With the keyboard staying up, taps the field where it shows above the keyboard, dragging its
  // list first while the keyboard covers it, as a person taps the field to type in next. False
  // when the keyboard keeps it covered however the list is dragged (no finger reaches it).
  bool tapWhileTyping(const ViewPtr& field) {
    constexpr double kFingertip = 8;
    EXPECT_TRUE(rg::Keyboard::shared().isVisible());
    auto list = listOf(field);
    for (int i = 0; list && i < 20 && touchable(field).size.height < kFingertip; ++i) {
      const double below =
          field->convertRectToView(field->bounds(), nullptr).midY() - touchable(list).midY();
      driver->scroll(list, {0, below > 0 ? -40.0 : 40.0});
    }
    const Rect r = touchable(field);
    if (r.size.height < kFingertip) return false;
    EXPECT_TRUE(driver->tapAt(r.center())) << driver->describe();
    driver->advance(1);
    EXPECT_TRUE(field->isFirstResponder()) << driver->describe();
    return true;
  }
  void keyboardDown() {
    if (rg::Keyboard::shared().isVisible()) tapKeyboardToolbar("done");
    driver->advance(1);
  }
  void tapKeyboardToolbar(const std::string& which) {
    EXPECT_TRUE(driver->tapKeyboardToolbar(which)) << which;
    driver->advance(1);
  }
};

// On every form, at the phone's size, each field typed into shows whole above the keyboard and
// the toolbar riding on it: tapped with the keyboard down, reached with the toolbar's "next" and
// "previous", and tapped with the keyboard staying up.
TEST_P(TypeIn, EveryFieldShowsWholeAboveTheKeyboard) {
  const Case& c = GetParam();
  walkTo(c);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(driver->window()->bounds().size, (Size{320, 568}));
  driver->advance(1);
  // The fields a person can type in: those shown (a form may keep one hidden in a hidden row).
  std::vector<ViewPtr> shown;
  for (const auto& f : fields(c.screen)) {
    bool hidden = false;
    for (auto* v = f.get(); v; v = v->superview()) hidden = hidden || v->isHidden();
    if (!hidden) shown.push_back(f);
  }
  ASSERT_FALSE(shown.empty()) << c.screen << " shows no fields\n" << driver->describe();
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE("field " + std::to_string(i + 1) + " of " + std::to_string(shown.size()));
    keyboardDown();
    bringIntoSight(shown[i]);
    ASSERT_TRUE(driver->tap(shown[i])) << driver->describe();
    driver->advance(1);
    ASSERT_TRUE(shown[i]->isFirstResponder());
    EXPECT_EQ(driver->whatHides(*shown[i]), "");
    ASSERT_TRUE(driver->type("2468"));
    EXPECT_EQ(driver->whatHides(*shown[i]), "");
    // Taken back: the form stays as its case left it (a mobile number keeps the code row).
    ASSERT_TRUE(driver->deleteBackward(4));
  }
  // The toolbar's "next" goes through the shown fields, and no further than the last.
  keyboardDown();
  bringIntoSight(shown[0]);
  ASSERT_TRUE(driver->tap(shown[0]));
  driver->advance(1);
  for (size_t i = 1; i <= shown.size(); ++i) {
    SCOPED_TRACE("\"next\" from field " + std::to_string(i) + " of " +
                 std::to_string(shown.size()));
    driver->tapKeyboardToolbar("next");
    driver->advance(1);
    View* responder = rg::Keyboard::shared().firstResponder();
    ASSERT_EQ(responder, shown[std::min(i, shown.size() - 1)].get()) << driver->describe();
    EXPECT_EQ(driver->whatHides(*responder), "");
  }
  // "previous" back through them, and no further than the first.
  for (size_t i = shown.size(); i-- > 0;) {
    SCOPED_TRACE("\"previous\" from field " + std::to_string(i + 1) + " of " +
                 std::to_string(shown.size()));
    driver->tapKeyboardToolbar("previous");
    driver->advance(1);
    View* responder = rg::Keyboard::shared().firstResponder();
    ASSERT_EQ(responder, shown[i == 0 ? 0 : i - 1].get()) << driver->describe();
    EXPECT_EQ(driver->whatHides(*responder), "");
  }
  // Tapped one after another with the keyboard up, down the form and back up it. Going down, a
  // field the keyboard keeps covered is reached with "next", as a person must; going up, each
  // field above is tapped.
  for (size_t i = 1; i < shown.size(); ++i) {
    SCOPED_TRACE("field " + std::to_string(i + 1) + " of " + std::to_string(shown.size()) +
                 " with the keyboard up, going down");
    if (!tapWhileTyping(shown[i])) tapKeyboardToolbar("next");
    ASSERT_TRUE(shown[i]->isFirstResponder()) << driver->describe();
    EXPECT_EQ(driver->whatHides(*shown[i]), "");
    ASSERT_TRUE(driver->type("2468"));
    EXPECT_EQ(driver->whatHides(*shown[i]), "");
    ASSERT_TRUE(driver->deleteBackward(4));
  }
  for (size_t i = shown.size() - 1; i-- > 0;) {
    SCOPED_TRACE("field " + std::to_string(i + 1) + " of " + std::to_string(shown.size()) +
                 " with the keyboard up, going up");
    ASSERT_TRUE(tapWhileTyping(shown[i])) << driver->describe();
    ASSERT_TRUE(shown[i]->isFirstResponder());
    EXPECT_EQ(driver->whatHides(*shown[i]), "");
    ASSERT_TRUE(driver->type("2468"));
    EXPECT_EQ(driver->whatHides(*shown[i]), "");
    ASSERT_TRUE(driver->deleteBackward(4));
  }
  keyboardDown();
  EXPECT_FALSE(rg::Keyboard::shared().isVisible());
}

INSTANTIATE_TEST_SUITE_P(EveryForm, TypeIn, ::testing::ValuesIn(formCases()), caseName);

// The screens that show the main screen's menu over a list, by the names of their cases above, and
// the cinema schedule's all-films view. (The film list, its display mode, the cinema map, the
// ticket help and the about screen show the menu over no list; the help's text ends above it.)
std::vector<Case> menuCases() {
  static const std::vector<std::string> screens = {
      "film-grid",       "film-detail",    "film-schedule",     "cinema-list",
      "cinema-schedule", "cinema-details", "user-centre",       "more-menu",
      "events",          "event-detail",   "offline-ticket",    "theater-home",
      "theater-cinemas", "theater-news",   "theater-magazines", "theater-introduction",
      "theater-ranking", "news-detail"};
  std::vector<Case> out = {{"cinema-schedule-all-films",
                            {section("影院"), tap("银幕港徐家汇影城"), waitText("星际归途"),
                             waitText("10:30"), tapId("cinemaSchedule.toggle"), loaded()},
                            "VTCinemaScheduleViewController"}};
  appendCasesNamed(screens, out);
  return out;
}

class UnderTheMenu : public Walk {
 public:
  // The folded menu's round button in the window; empty while the menu does not show.
  Rect menuButton() {
    auto* main = mainScreen();
    auto menu = main ? main->menuView() : nullptr;
    if (!menu || !driver->isVisible(menu->controlView().get())) return {};
    return menu->controlView()->convertRectToView(menu->controlView()->bounds(), nullptr);
  }
};

// Dragged to its end, a list the menu's round button lies over has its last row, and whatever a
// person reads or taps in it, clear of the button.
TEST_P(UnderTheMenu, EveryListScrollsItsLastRowClearOfTheMenuButton) {
  const Case& c = GetParam();
  walkTo(c);
  ASSERT_FALSE(HasFatalFailure());
  driver->advance(1);
  const Rect button = menuButton();
  ASSERT_FALSE(button.isEmpty()) << "the menu does not show\n" << driver->describe();
  auto inWindow = [](const View& v) { return v.convertRectToView(v.bounds(), nullptr); };
  std::vector<std::shared_ptr<ScrollView>> lists;
  for (const auto& v : driver->visibleViews())
    if (auto list = std::dynamic_pointer_cast<ScrollView>(v);
        list && list->isScrollEnabled() && !inWindow(*list).intersection(button).isEmpty())
      lists.push_back(list);
  ASSERT_FALSE(lists.empty()) << "no list lies under the menu button\n" << driver->describe();
  for (const auto& list : lists)
    for (int i = 0; i < 20; ++i) {
      const double before = list->contentOffset().y;
      driver->scroll(list, {0, -400});
      driver->advance(1);
      if (list->contentOffset().y <= before) break;
    }
  // A table's last row.
  for (const auto& list : lists) {
    auto table = std::dynamic_pointer_cast<TableView>(list);
    if (!table) continue;
    for (int section = table->numberOfSections() - 1; section >= 0; --section) {
      const int rows = table->numberOfRowsInSection(section);
      if (rows == 0) continue;
      const Rect row =
          table->convertRectToView(table->rectForRowAtIndexPath({section, rows - 1}), nullptr);
      const Rect under = row.intersection(inWindow(*table)).intersection(button);
      EXPECT_TRUE(under.width() < 0.01 || under.height() < 0.01)
          << "the last row lies under the menu button at the end of its list ("
          << table->accessibilityIdentifier() << ")";
      break;
    }
  }
  // A text as it is drawn, or a control, of any list.
  for (const auto& v : driver->visibleViews()) {
    Rect box;
    std::string what;
    if (auto label = std::dynamic_pointer_cast<Label>(v); label && !label->text().empty()) {
      box = label->convertRectToView(label->textRect(), nullptr);
      what = "\"" + label->text() + "\"";
    } else if (auto control = std::dynamic_pointer_cast<Control>(v)) {
      box = inWindow(*control);
      what = "a control @" + control->accessibilityIdentifier();
    } else {
      continue;
    }
    for (const auto& list : lists) {
      if (!v->isDescendantOfView(list.get())) continue;
      const Rect under = box.intersection(inWindow(*list)).intersection(button);
      EXPECT_TRUE(under.width() < 0.01 || under.height() < 0.01)
          << what << " lies under the menu button at the end of its list ("
          << list->accessibilityIdentifier() << ")";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryListUnderTheMenu, UnderTheMenu, ::testing::ValuesIn(menuCases()),
                         caseName);

}  // namespace
