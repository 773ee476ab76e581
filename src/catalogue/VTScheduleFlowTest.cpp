// From the main screen to a seat map against the in-process sandbox: films → a film → its
// schedule → a show, and cinemas → a cinema → its schedule → a show; each ends on the seat map of
// that show's hall with the show drawer beside it. On either road a show's price reads the same on
// its schedule, in the drawer and for its standard ticket on the confirmation.
#include <ctime>
#include <thread>

#include "platform/kits/DrawerController.h"
#include "platform/store/ObjectStore.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTGlobal.h"
#include "src/account/VTUser.h"
#include "src/app/VTMainViewController.h"
#include "src/app/testing/AppTestSupport.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTCinemaScheduleViewController.h"
#include "src/catalogue/VTScheduleSildeViewController.h"
#include "src/catalogue/VTScheduleViewController.h"
#include "src/service/VTServiceCache.h"
#include "src/ticketing/VTSeatDataManager.h"
#include "src/ticketing/VTSeatingViewController.h"
#include "src/ticketing/VTTicketingViewController.h"

using namespace rg;
using rg::testing::UIDriver;

namespace {

// Returns the local calendar date offset days from now, as "YYYY-MM-DD", by stepping 86400 seconds
// per day. For example, day(1) is tomorrow's date string, which the tests compare with an order's
// showDate. The 16-byte buffer fits the 10 characters and the terminator.
std::string day(int offset) {
  time_t t = time(nullptr) + static_cast<time_t>(offset) * 86400;
  struct tm tmv {};
  localtime_r(&t, &tmv);
  char buf[16];
  strftime(buf, sizeof buf, "%Y-%m-%d", &tmv);
  return buf;
}

class ScheduleFlowTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Operator settings come first, then the sandbox under the test root, then the HTTP redirect
    // to it, so every request the app makes is answered in process.
    setOperator({{"SelectSeatNotice", ""}});
    sandbox = rg::sandbox::testing::startSandbox(root);
    ASSERT_TRUE(sandbox);
    transport = rg::sandbox::testing::redirectTo(*sandbox);
    Error error;
    // The object store holds the service cache and ticket order entities in a file under the test
    // root. It becomes the shared store, and the service cache is pointed at it.
    store = store::ObjectStore::open({"Reelgate",
                                      {VTServiceCache::serviceCacheEntityDescription(),
                                       VTTicketOrder::ticketOrderEntityDescription()}},
                                     root + "/Reelgate.sqlite", &error);
    ASSERT_TRUE(store) << error.description;
    store::ObjectStore::setShared(store);
    VTServiceCache::sharedCache().initDiskCachePath();
    VTServiceCache::sharedCache().setStore(store);
    // The app starts with 广州 as its current city and a logged-in user, so the main screen can show
    // films and cinemas without first picking a city or signing in.
    VTGlobal::setCurrentCity("广州");
    VTGlobal::setFilmDisplayMode(2);  // the grid
    VTUser::sharedUser()->setUserName(std::string("testuser"));
    VTUser::sharedUser()->setLogined(true);
    // The driver's wall clock is set to 10:00 on the real current date, so the app's "today" and
    // "tomorrow" match day(0) and day(1).
    auto when = dates::parse(day(0) + " 10:00", "yyyy-MM-dd HH:mm");
    UIDriver::clock().setWallTime(*when);
  }
  void TearDown() override {
    // The screens go first, and the run loop is drained so that their pending callbacks finish
    // while the network and store still exist.
    driver.reset();
    RunLoop::main().drain();
    VTUser::sharedUser()->setLogined(false);
    // A seat plan can still be being written on a worker: try again until that write is done.
    const std::string plans = VTSeatDataManager::sharedManager()->rootDirectory() + "/1001";
    std::error_code error;
    // remove_all returns uintmax(-1) on failure, so the loop retries, yielding between attempts,
    // for up to 100000 tries. The error left afterwards is from the last attempt.
    for (int i = 0; i < 100000; ++i) {
      if (std::filesystem::remove_all(plans, error) != static_cast<std::uintmax_t>(-1)) break;
      std::this_thread::yield();
    }
    EXPECT_FALSE(error) << error.message();
    // Teardown runs in the reverse order of SetUp: the transport is unhooked before the sandbox is
    // destroyed, and the cache lets go of the store before the shared store is cleared and
    // released.
    net::HttpClient::shared().setTransport(nullptr);
    sandbox.reset();
    VTServiceCache::sharedCache().setStore(nullptr);
    store::ObjectStore::setShared(nullptr);
    store.reset();
    AppTest::TearDown();
  }

  std::shared_ptr<VTMainViewController> start() {
    // Each start begins from a fresh driver on the main storyboard's main screen. This is what
    // lets the price test walk both routes in one test.
    driver.reset();  // an earlier start's screens go first
    RunLoop::main().drain();
    driver = std::make_unique<UIDriver>();
    auto main = std::static_pointer_cast<VTMainViewController>(
        Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
            "VTMainViewController"));
    driver->startInNavigation(main);
    driver->settle();
    return main;
  }
  std::shared_ptr<NavigationController> section(const std::shared_ptr<VTMainViewController>& main) {
    // The main screen's current section, as a navigation controller, or null when it is not one.
    return std::dynamic_pointer_cast<NavigationController>(main->currentViewController());
  }
  // The seat map on top of the section, its plan and sold seats in and its spinner gone.
  std::shared_ptr<VTSeatingViewController> seatMapOn(
      const std::shared_ptr<NavigationController>& nav) {
    std::shared_ptr<VTSeatingViewController> seating;
    // EXPECT rather than ASSERT, so a timeout logs the driver's description and returns null,
    // which every caller then asserts on.
    EXPECT_TRUE(driver->runUntil([&] {
      auto container = std::dynamic_pointer_cast<DrawerController>(nav->topViewController());
      seating = container ? std::dynamic_pointer_cast<VTSeatingViewController>(
                                container->centerViewController())
                          : nullptr;
      return seating && seating->hasPlan() && seating->soldSeats().has_value() &&
             seating->huds().empty();
    })) << driver->describe();
    // A further second is given after the seat map is ready, before the caller taps anything.
    driver->advance(1);
    return seating;
  }

  // Films → the first film → its detail's buy button → its schedule, on tomorrow's date.
  void toFilmScheduleTomorrow(const std::shared_ptr<VTMainViewController>& main,
                              std::shared_ptr<NavigationController>& nav) {
    // The helper returns void, so a failed ASSERT here only leaves the helper. Callers check
    // HasFatalFailure right after calling it.
    ASSERT_TRUE(driver->runUntil([&] {
      return driver->findByAccessibilityIdentifier("film.tile.U001") != nullptr;
    })) << driver->describe();
    driver->advance(1);
    ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("film.tile.U001")));
    // The section's navigation controller is read only after the tile has been tapped.
    nav = section(main);
    // The detail's loading overlay covers the button until its answers are in.
    ASSERT_TRUE(driver->runUntil([&] {
      // The wait covers every screen in the stack, not just the top one, because any screen's
      // loading overlay blocks the buy button.
      for (auto& screen : nav->viewControllers())
        if (auto base = std::dynamic_pointer_cast<VTBaseViewController>(screen);
            base && !base->huds().empty())
          return false;
      return driver->visibleAlerts().empty() &&
             driver->findByAccessibilityIdentifier("film.detail.buy") != nullptr;
    })) << driver->describe();
    driver->advance(1);
    ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("film.detail.buy")))
        << driver->describe();
    ASSERT_TRUE(driver->runUntil([&] {
      return std::dynamic_pointer_cast<VTScheduleViewController>(nav->topViewController()) !=
             nullptr;
    }));
    auto schedule = std::dynamic_pointer_cast<VTScheduleViewController>(nav->topViewController());
    // Waits until the schedule has its film config and today's cinemas and no loading overlay
    // remains, before switching to tomorrow.
    ASSERT_TRUE(driver->runUntil([&] {
      return schedule->filmConfig() && schedule->cinemasOf(day(0)) && schedule->huds().empty();
    })) << driver->describe();
    driver->advance(1);
    ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("schedule.tomorrow")))
        << driver->describe();
  }
  // Cinemas → 银幕港天河影城 → its schedule, on tomorrow's date.
  void toCinemaScheduleTomorrow(const std::shared_ptr<VTMainViewController>& main,
                                std::shared_ptr<NavigationController>& nav,
                                std::shared_ptr<VTCinemaScheduleViewController>& schedule) {
    driver->advance(1);
    // The cinema list is reached through the main menu: the menu's control button, then its
    // "menu.影院" item.
    ASSERT_TRUE(driver->tap(main->menuView()->controlButton()));
    driver->advance(1);
    ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("menu.影院")))
        << driver->describe();
    // The cinema is found by its visible name and tapped by text, waiting until the list shows it.
    ASSERT_TRUE(driver->runUntil([&] { return driver->findByText("银幕港天河影城") != nullptr; }));
    driver->advance(1);
    ASSERT_TRUE(driver->tapText("银幕港天河影城"));
    nav = section(main);
    ASSERT_TRUE(driver->runUntil([&] {
      auto s = std::dynamic_pointer_cast<VTCinemaScheduleViewController>(nav->topViewController());
      return s && !s->films().empty() && s->huds().empty();
    })) << driver->describe();
    schedule = std::dynamic_pointer_cast<VTCinemaScheduleViewController>(nav->topViewController());
    driver->advance(1);
    // Below the bar, which the cinema section's root hides and the schedule shows.
    EXPECT_EQ(schedule->view()->convertRectToView(schedule->view()->bounds(), nullptr).origin.y,
              64);
    // Switches to tomorrow and waits for that day's film rows with no overlay, then lets half a
    // second pass.
    ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("cinemaSchedule.tomorrow")));
    ASSERT_TRUE(driver->runUntil([&] { return schedule->filmRows() && schedule->huds().empty(); }));
    driver->advance(0.5);
  }
  // The text of the label of that tag beside a view, in the view's row or slot.
  static std::string besides(const ViewPtr& view, int tag) {
    auto label = view && view->superview()
                     ? std::dynamic_pointer_cast<Label>(view->superview()->viewWithTag(tag))
                     : nullptr;
    return label ? label->text() : "<none>";
  }

  std::unique_ptr<rg::sandbox::Sandbox> sandbox;
  std::shared_ptr<rg::sandbox::testing::RedirectingTransport> transport;
  std::shared_ptr<store::ObjectStore> store;
  std::unique_ptr<UIDriver> driver;
};

TEST_F(ScheduleFlowTest, FromAFilmToTheSeatMapOfItsShow) {
  auto main = start();
  std::shared_ptr<NavigationController> nav;
  toFilmScheduleTomorrow(main, nav);
  // A fatal failure inside the helper only returned from the helper, so the test stops here
  // itself.
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(driver->runUntil([&] {
    return driver->findByAccessibilityIdentifier("schedule.show.1001.1600") != nullptr;
  })) << driver->describe();
  driver->advance(0.5);
  // The wait above stores nothing, so the show is looked up again by its identifier for the tap.
  ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("schedule.show.1001.1600")));
  auto seating = seatMapOn(nav);
  ASSERT_TRUE(seating);
  // The order must carry the film tapped, tomorrow's date and hall 3, and the screen label must
  // name the cinema and hall.
  EXPECT_EQ(seating->order()->filmUId, "U001");
  EXPECT_EQ(seating->order()->showDate, day(1));
  EXPECT_EQ(seating->order()->hallId(), "3");
  EXPECT_EQ(seating->screenLabel()->text(), "银幕港天河影城 3号厅  银幕");
  EXPECT_FALSE(seating->seatDatas().empty());
}

TEST_F(ScheduleFlowTest, FromACinemaToTheSeatMapOfItsShow) {
  auto main = start();
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<VTCinemaScheduleViewController> schedule;
  toCinemaScheduleTomorrow(main, nav, schedule);
  ASSERT_FALSE(HasFatalFailure());
  // Taps the first view whose text is "19:30" on the cinema's schedule.
  ASSERT_TRUE(driver->tapText("19:30")) << driver->describe();
  auto seating = seatMapOn(nav);
  ASSERT_TRUE(seating);
  EXPECT_EQ(seating->order()->cinemaLinkId, "1001");
  EXPECT_EQ(seating->order()->showTime, "1930");
  EXPECT_EQ(seating->order()->hallId(), "1");
  EXPECT_EQ(seating->screenLabel()->text(), "银幕港天河影城 1号厅  银幕");
  // Besides the order's cinema, time and hall, the seat map's cinema config must have loaded
  // successfully.
  EXPECT_TRUE(VTCinemaConfig::isSuccess(seating->cinemaConfig()));
}

// Tomorrow's 19:30 show in hall 1 (two seat areas) costs 60 yuan: its schedule, the show drawer
// beside its seat map and its standard ticket type on the confirmation all say so, on the film's
// road and on the cinema's.
TEST_F(ScheduleFlowTest, AShowReadsOnePriceFromItsScheduleToItsStandardTicket) {
  struct Road {
    const char* name;
    bool film;
    const char* listed;  // as the schedule writes it
    int row;             // of the two seats chosen
  };
  // The two schedules write the same price differently ("￥60" and "￥60.00") and keep it under
  // different label tags (250 and 243). Each route also chooses its seats in its own row.
  const Road roads[] = {{"the film's schedule", true, "￥60", 2},
                        {"the cinema's schedule", false, "￥60.00", 3}};
  for (const Road& road : roads) {
    // Each pass starts again from the main screen, and SCOPED_TRACE names the route in any
    // failure.
    SCOPED_TRACE(road.name);
    auto main = start();
    std::shared_ptr<NavigationController> nav;
    ViewPtr show;
    if (road.film) {
      toFilmScheduleTomorrow(main, nav);
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_TRUE(driver->runUntil([&] {
        // The found view is kept in show, so the price check and the later tap use the same view.
        return (show = driver->findByAccessibilityIdentifier("schedule.show.1001.1930")) != nullptr;
      })) << driver->describe();
      driver->advance(0.5);
      EXPECT_EQ(besides(show, 250), road.listed);
    } else {
      std::shared_ptr<VTCinemaScheduleViewController> schedule;
      toCinemaScheduleTomorrow(main, nav, schedule);
      ASSERT_FALSE(HasFatalFailure());
      // On the cinema route the "19:30" time label itself is the show that gets tapped.
      show = driver->findByText("19:30");
      ASSERT_TRUE(show) << driver->describe();
      EXPECT_EQ(besides(show, 243), road.listed);
    }
    ASSERT_TRUE(driver->tap(show));
    auto seating = seatMapOn(nav);
    ASSERT_TRUE(seating);
    // Both routes must land on the 19:30 show before any price is compared.
    ASSERT_EQ(seating->order()->showTime, "1930");

    // The drawer lists the show at the same price.
    ASSERT_TRUE(driver->tap(seating->scheduleButton())) << driver->describe();
    driver->advance(1);
    auto container = std::dynamic_pointer_cast<DrawerController>(nav->topViewController());
    auto drawer = std::dynamic_pointer_cast<VTScheduleSildeViewController>(
        container->rightDrawerViewController());
    ASSERT_TRUE(drawer && container->isOpen());
    // The drawer's selected show is a row in section 0. Scrolling to it without animation and then
    // settling puts its cell on screen, so cellForRowAtIndexPath can return it.
    const IndexPath selected{0, drawer->selectedIndex()};
    drawer->filmScheduleTableView()->scrollToRowAtIndexPath(selected, TableViewScrollPosition::None,
                                                            false);
    driver->settle();
    auto row = drawer->filmScheduleTableView()->cellForRowAtIndexPath(selected);
    ASSERT_TRUE(row);
    auto time = std::dynamic_pointer_cast<Label>(row->contentView()->viewWithTag(240));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text(), "19:30");
    EXPECT_EQ(besides(time, 241), "￥60");
    // The snapshot is taken only on the film route, so each snapshot name is written once per
    // test.
    if (road.film) snapshot(*driver->window(), "schedule-drawer-price");
    // The drawer is closed without animation, then given a second to close before the seats are
    // tapped.
    container->closeDrawer(false);
    driver->advance(1);

    // Two seats, "下一步": the confirmation offers the standard ticket at that price.
    for (int column : {1, 2}) {
      // Seats (row, 1) and (row, 2) are tapped. Any overlay a tap raises gets two seconds to go
      // before the next tap.
      ASSERT_TRUE(driver->tap(seating->seatChartView()->buttonAtPoint({road.row, column})));
      driver->settle();
      if (!driver->visibleOverlays().empty()) driver->advance(2);
    }
    ASSERT_TRUE(driver->tap(seating->nextButton()));
    std::shared_ptr<VTTicketingViewController> confirmation;
    // The confirmation is ready once it is on top, has its ticket types and shows no overlay.
    ASSERT_TRUE(driver->runUntil([&] {
      confirmation = std::dynamic_pointer_cast<VTTicketingViewController>(nav->topViewController());
      return confirmation && !confirmation->ticketTypes().empty() && confirmation->huds().empty();
    })) << driver->describe();
    driver->advance(1);
    auto table = confirmation->ticketPriceTableView();
    // The default stays in place if no row is named "普通票", so the failure message says so.
    std::string standard = "<not offered>";
    // Every row of section 0 is scanned, and the price comes from the tag-241 label beside the
    // name.
    for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
      auto cell = table->cellForRowAtIndexPath({0, r});
      auto name =
          cell ? std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(240)) : nullptr;
      if (name && name->text() == "普通票") standard = besides(name, 241);
    }
    EXPECT_EQ(standard, "￥60.00");
    if (road.film) snapshot(*driver->window(), "confirmation-standard-price");
  }
}

}  // namespace
