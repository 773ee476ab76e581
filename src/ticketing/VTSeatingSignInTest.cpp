// Sign-in on demand from seat selection, in the application's own main screen against the
// in-process sandbox: a signed-out user meets the accounts' sign-in screen on the section's stack,
// on arrival or at "下一步", and the seat screen goes on from the answer.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Bitmap.h"
#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/Paths.h"
#include "platform/kits/DrawerController.h"
#include "platform/render/Launch.h"
#include "platform/render/Renderer.h"
#include "platform/render/Shell.h"
#include "platform/render/WindowHost.h"
#include "platform/store/ObjectStore.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "src/account/VTUserViewController.h"
#include "src/account/testing/AccountTestSupport.h"
#include "src/app/VTAppDelegate.h"
#include "src/app/VTCircleMenuView.h"
#include "src/service/VTServiceCache.h"
#include "src/ticketing/VTSeatingViewController.h"
#include "src/ticketing/VTTicketingViewController.h"
#include "src/ticketing/testing/TicketOrderTestSupport.h"

using namespace rg;

namespace {

class SeatingSignIn : public accounttest::AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    Error error;
    store =
        store::ObjectStore::open(VTAppDelegate::storeModel(), root + "/Reelgate.sqlite", &error);
    ASSERT_TRUE(store) << error.description;
    store::ObjectStore::setShared(store);
    VTServiceCache::sharedCache().setStore(store);
    VTServiceCache::sharedCache().initDiskCachePath();
    VTUser::sharedUser()->logout();
  }
  void TearDown() override {
    if (driver) driver->settle();
    driver.reset();
    VTServiceCache::sharedCache().setStore(nullptr);
    store::ObjectStore::setShared(nullptr);
    store.reset();
    AccountTest::TearDown();
  }

  // The main screen showing its first section, and seat selection of a sandbox show pushed onto
  // that section in its side-drawer container, as the schedule screens open it.
  void open() {
    openUntil([&] { return seating->hasPlan() && seating->soldSeats(); });
    driver->advance(1);
  }
  // The same, up to the moment `ready` holds.
  void openUntil(const std::function<bool()>& ready) {
    driver = std::make_unique<rg::testing::UIDriver>();
    main = startMain(*driver);
    section = std::dynamic_pointer_cast<NavigationController>(main->viewControllers().front());
    ASSERT_TRUE(section);
    main->setCurrentViewController(section);
    driver->advance(1);

    auto config = tickettest::sandboxCinemaConfig(*driver);
    ASSERT_TRUE(config);

    order = std::make_shared<VTTicketOrder>();
    order->filmId = "F001";
    order->filmName = "星际归途";
    order->filmDimensional = "2D";
    order->cinemaId = "101";
    order->cinemaLinkId = "1001";
    order->cinemaName = "银幕港天河影城";
    order->setHallId(std::string("1"));
    order->hallName = "1号厅";
    order->seqNo = order->showSeqNo = "1";
    order->showDate = tickettest::sandboxToday();
    order->showTime = "1030";
    order->sectionId = "01";
    seating = std::static_pointer_cast<VTSeatingViewController>(
        Storyboard::storyboardWithName("VTTicketingStoryboard")
            ->instantiateViewControllerWithIdentifier("VTSeatingViewController"));
    seating->setValueForKey("order", Value::object(order));
    seating->setValueForKey("cinemaConfig", Value::object(config));
    container = std::make_shared<DrawerController>(seating, std::make_shared<ViewController>());
    section->pushViewController(container, false);
    ASSERT_TRUE(waitFor(*driver, ready)) << driver->describe();
  }
  // Where a person sees a view's middle, in the window.
  static Point centre(const ViewPtr& v) {
    return v->convertRectToView(v->bounds(), nullptr).center();
  }
  std::shared_ptr<VTUserViewController> signInScreen() const {
    return std::dynamic_pointer_cast<VTUserViewController>(section->topViewController());
  }
  void choose(int row, int col) {
    ASSERT_TRUE(driver->tap(seating->seatChartView()->buttonAtPoint({row, col})));
    driver->settle();
    if (!driver->visibleOverlays().empty()) driver->advance(2);  // a toast's time
  }
  void backOut() {
    // As a person does, once what was pushed has slid in: a tap while it slides reaches nothing.
    ASSERT_TRUE(waitFor(*driver, [&] { return !section->isTransitioning(); }));
    ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("base.back")))
        << driver->describe();
  }

  std::shared_ptr<store::ObjectStore> store;
  std::unique_ptr<rg::testing::UIDriver> driver;
  std::shared_ptr<NavigationController> section;
  std::shared_ptr<DrawerController> container;
  std::shared_ptr<VTSeatingViewController> seating;
  VTTicketOrderPtr order;
};

TEST_F(SeatingSignIn, ArrivalWhileSignedOutAsksForASignInAndBackingOutLeaves) {
  setOperator({{"LoginTime", "1"}, {"SelectSeatNotice", ""}});
  open();
  auto signIn = signInScreen();
  ASSERT_TRUE(signIn) << driver->describe();
  EXPECT_TRUE(signIn->loginHandler());
  backOut();
  driver->advance(0.7);
  EXPECT_EQ(section->topViewController(), container);
  driver->advance(0.2);
  EXPECT_NE(section->topViewController(), container);
  EXPECT_FALSE(VTUser::sharedUser()->isLogin());
}

// Signed out on arrival, the user signs in on the form that comes first, typed at the window's
// keys (Return in the account field goes on to the password), by "登录" or by Return in the
// password field, and is back on the seat map to choose. With the operator's notice, the map
// greets them with it; the window shows it whole once its fade is over, also when the fade ended
// between two of the window's frames (a frame of the hall is slow to draw, and a sign-in brings
// work of its own).
struct ArrivalCase {
  const char* name;
  bool notice;    // the shipped seat notice, or none
  bool byReturn;  // Return in the password field, or a click on "登录"
};
const ArrivalCase kArrivals[] = {
    {"ClickNoNotice", false, false},
    {"ReturnNoNotice", false, true},
    {"ClickShippedNotice", true, false},
    {"ReturnShippedNotice", true, true},
};

class SeatingSignInArrival : public SeatingSignIn, public ::testing::WithParamInterface<size_t> {
 protected:
  const ArrivalCase& row() const { return kArrivals[GetParam()]; }
  // The window's shell on SDL's dummy display (the offscreen one leaves its EGL allocations
  // behind at quit); its first frame is drawn as it opens.
  static std::unique_ptr<render::Shell> openShell(render::WindowHost& host) {
    const char* was = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = was ? was : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    Error error;
    auto shell = render::Shell::open(host, "reelgate", &error);
    setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    EXPECT_TRUE(shell) << error.description;
    return shell;
  }
  // Pumps the shell as the main loop does when idle, until it draws a frame; answers whether it
  // drew one within half a second.
  static bool nextFrame(render::Shell& shell) {
    const int drawn = shell.framesDrawn();
    for (int i = 0; i < 30 && shell.framesDrawn() == drawn; ++i) shell.pump(1.0 / 60);
    return shell.framesDrawn() != drawn;
  }
  // What the shell shows, written among the snapshots and read back.
  static std::shared_ptr<Bitmap> shown(const render::Shell& shell, const std::string& name) {
    std::filesystem::create_directories(RG_SCREENS_DIR);
    const std::string path = std::string(RG_SCREENS_DIR) + "/" + name + ".png";
    Error error;
    EXPECT_TRUE(shell.writeFrame(path, &error)) << error.description;
    auto bytes = paths::readFile(path);
    return bytes ? Bitmap::decode(*bytes) : nullptr;
  }
  // The window drawn now at the shell's scale, as the shell draws it.
  std::unique_ptr<render::Canvas> drawnNow(double scale) const {
    auto canvas = std::make_unique<render::Canvas>(320, 568, scale);
    canvas->clear({0, 0, 0, 1});
    render::drawWindow(*canvas, *driver->window());
    return canvas;
  }
};

std::string arrivalName(const ::testing::TestParamInfo<size_t>& info) {
  return kArrivals[info.param].name;
}

uint32_t pixelAt(const uint32_t* pixels, int stridePixels, double scale, Point p) {
  return pixels[static_cast<int>(p.y * scale) * stridePixels + static_cast<int>(p.x * scale)];
}

TEST_P(SeatingSignInArrival, GoesOnAfterTheSignIn) {
  if (row().notice)
    setOperator({{"LoginTime", "1"}});
  else
    setOperator({{"LoginTime", "1"}, {"SelectSeatNotice", ""}});
  open();
  auto signIn = signInScreen();
  ASSERT_TRUE(signIn) << driver->describe();
  render::WindowHost host(driver->window());
  auto shell = openShell(host);
  ASSERT_TRUE(shell);
  ASSERT_TRUE(nextFrame(*shell));  // the window's own first events handled
  ASSERT_TRUE(host.tap(centre(signIn->userNameTextField())));
  host.textInput("testuser");
  host.key(render::Key::Return);
  EXPECT_TRUE(signIn->userPasswordTextField()->isFirstResponder());
  host.textInput("abc123");
  ASSERT_TRUE(Keyboard::shared().isVisible());
  if (row().byReturn)
    host.key(render::Key::Return);
  else
    ASSERT_TRUE(host.tap(centre(driver->findByText("登录")))) << driver->describe();

  if (row().notice) {
    // Caught as it comes: 10 ms steps.
    ASSERT_TRUE(driver->runUntil(
        "the seat notice", [] { return !Alert::visibleAlerts().empty(); }, 30, 0.01));
    EXPECT_EQ(section->topViewController(), container);
    EXPECT_FALSE(Keyboard::shared().isVisible());
    auto notice = Alert::visibleAlerts().back();
    EXPECT_EQ(notice->title(), "提示");
    EXPECT_EQ(notice->message(),
              "1.请在13分钟内完成支付，超时座位将自动释放。\n2.选座后请尽快付款。");
    EXPECT_EQ(notice->buttonTitles(), (std::vector<std::string>{"不再提示", "确认"}));
    const ViewPtr cover = notice->view();
    driver->advance(0.07);
    ASSERT_LT(cover->presentationAlpha(), 0.5);
    // The shell draws the notice about a third of the way in; its next frame comes only after
    // the fade has ended.
    ASSERT_TRUE(nextFrame(*shell));
    driver->advance(0.3);
    nextFrame(*shell);
    EXPECT_EQ(cover->presentationAlpha(), 1);
    EXPECT_TRUE(driver->isVisible(cover.get()));

    const double scale = shell->scale();
    auto frame = shown(*shell, std::string("seating-notice-window-") + row().name);
    ASSERT_TRUE(frame);
    auto now = drawnNow(scale);
    ASSERT_EQ(frame->width, now->pixelWidth());
    ASSERT_EQ(frame->height, now->pixelHeight());
    const int stride = now->strideBytes() / 4;
    int differing = 0;
    for (int y = 0; y < frame->height; ++y)
      for (int x = 0; x < frame->width; ++x)
        differing += frame->pixels[y * frame->width + x] != now->pixels()[y * stride + x];
    EXPECT_EQ(differing, 0) << "the window shows the notice part of the way in";

    // The map dimmed: a seat outside the notice's box shows at 60% under the cover.
    const Point seat = centre(seating->seatChartView()->buttonAtPoint({1, 1}));
    ASSERT_FALSE(cover->subviews().front()->frame().contains(seat));
    cover->setHidden(true);
    auto plain = drawnNow(scale);
    cover->setHidden(false);
    const uint32_t under = pixelAt(plain->pixels(), stride, scale, seat);
    const uint32_t dimmed = pixelAt(frame->pixels.data(), frame->width, scale, seat);
    for (int shift : {16, 8, 0}) {
      const int u = (under >> shift) & 0xff, d = (dimmed >> shift) & 0xff;
      ASSERT_GT(u, 100) << "a seat is drawn light";
      EXPECT_NEAR(d, u * 0.6, 2) << "channel at bit " << shift;
    }
    ASSERT_TRUE(driver->answerAlert("确认"));
    driver->advance(0.5);
  } else {
    ASSERT_TRUE(waitFor(*driver, [&] { return section->topViewController() == container; }))
        << driver->describe();
  }
  driver->advance(2);
  EXPECT_TRUE(VTUser::sharedUser()->isLogin());
  EXPECT_TRUE(driver->visibleAlerts().empty());
  EXPECT_EQ(section->topViewController(), container);  // the screen stays
  choose(2, 1);
  EXPECT_EQ(seating->selectedSeats()->size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, SeatingSignInArrival,
                         ::testing::Range<size_t>(0, std::size(kArrivals)), arrivalName);

TEST_F(SeatingSignIn, NextWhileSignedOutSignsInAndLocksOneSecondLater) {
  setOperator({{"LoginTime", "2"}, {"SelectSeatNotice", ""}});  // no prompt on arrival
  open();
  EXPECT_EQ(section->topViewController(), container);
  for (int c : {1, 2, 3}) choose(2, c);
  ASSERT_EQ(seating->selectedSeats()->size(), 3u);

  // Backing out of the sign-in keeps the choice and locks nothing.
  ASSERT_TRUE(driver->tap(seating->nextButton()));
  driver->advance(1);
  ASSERT_TRUE(signInScreen()) << driver->describe();
  backOut();
  driver->advance(2);
  EXPECT_EQ(section->topViewController(), container);
  EXPECT_EQ(seating->selectedSeats()->size(), 3u);
  EXPECT_EQ(sandbox->lockedSeatCount("1001", "1"), 0);

  // Signing in goes on: the confirmation one second after the answer, and the seats locked.
  ASSERT_TRUE(driver->tap(seating->nextButton()));
  driver->advance(1);
  auto signIn = signInScreen();
  ASSERT_TRUE(signIn) << driver->describe();
  signIn->userNameTextField()->setText("testuser");
  signIn->userPasswordTextField()->setText("abc123");
  ASSERT_TRUE(driver->tapText("登录"));
  ASSERT_TRUE(waitFor(*driver, [&] { return VTUser::sharedUser()->isLogin(); }));
  const double signedInAt = rg::testing::UIDriver::clock().now();
  ASSERT_TRUE(waitFor(*driver, [&] {
    return std::dynamic_pointer_cast<VTTicketingViewController>(section->topViewController()) !=
           nullptr;
  })) << driver->describe();
  const double lockedAfter = rg::testing::UIDriver::clock().now() - signedInAt;
  EXPECT_GE(lockedAfter, 0.9);
  EXPECT_LE(lockedAfter, 1.2);
  ASSERT_TRUE(waitFor(*driver, [&] { return order->lockSeatStatus != VTLockSeatStatusLocking; }));
  EXPECT_EQ(order->lockSeatStatus, VTLockSeatStatusLocked);
  EXPECT_EQ(sandbox->lockedSeatCount("1001", "1"), 3);
}

// In the second between the sign-in and the lock the user shows another section; its sold seats
// answer only once the lock is under way. That answer is ignored, closure included: the section's
// spinner stays and no seat is marked sold. The closure runs when the lock ends, so that the
// spinner, which takes every touch, does not stay over the screen.
TEST_F(SeatingSignIn, ASoldSeatAnswerDuringALockIsIgnoredClosureIncluded) {
  setOperator({{"LoginTime", "2"}, {"SelectSeatNotice", ""}});
  open();
  for (int c : {1, 2, 3}) choose(2, c);
  ASSERT_TRUE(driver->tap(seating->nextButton()));
  driver->advance(1);
  auto signIn = signInScreen();
  ASSERT_TRUE(signIn) << driver->describe();
  signIn->userNameTextField()->setText("testuser");
  signIn->userPasswordTextField()->setText("abc123");
  ASSERT_TRUE(driver->tapText("登录"));
  // Back on the seat map once it has slid in: a tap while it slides reaches nothing.
  ASSERT_TRUE(waitFor(*driver, [&] {
    return VTUser::sharedUser()->isLogin() && section->topViewController() == container &&
           !section->isTransitioning();
  })) << driver->describe();

  sandbox->setFault("qryTicket", {rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver->tap(seating->sectionButton()));
  ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("seating.section.1")));
  ASSERT_EQ(seating->huds().size(), 1u);
  EXPECT_FALSE(seating->isClickLockSeats());
  ASSERT_TRUE(waitFor(*driver, [&] {
    return std::dynamic_pointer_cast<VTTicketingViewController>(section->topViewController()) !=
           nullptr;
  })) << driver->describe();
  ASSERT_TRUE(seating->isClickLockSeats());
  sandbox->clearFault("qryTicket");
  ASSERT_TRUE(driver->runUntil("every answer handled", [] {
    return rg::globalWorkUnderWay() == 0 && rg::RunLoop::main().pendingTaskCount() == 0;
  }));
  EXPECT_EQ(seating->huds().size(), 1u);
  EXPECT_FALSE(seating->soldSeats().has_value());

  // Leaving the confirmation ends the lock: the spinner goes and the section's sold seats come.
  backOut();
  ASSERT_TRUE(waitFor(*driver, [&] {
    return !seating->isClickLockSeats() && seating->huds().empty() &&
           seating->soldSeats().has_value();
  })) << driver->describe();
  EXPECT_EQ(section->topViewController(), container);
}

// Signed in while the sign-in screen still slides in (a fast typist, or a stored account's quick
// answer): the seat map comes back on screen, not an empty window.
TEST_F(SeatingSignIn, ASignInAnsweredWhileItsScreenSlidesInLeavesTheSeatMapShown) {
  setOperator({{"LoginTime", "1"}, {"SelectSeatNotice", ""}});
  // The seat map asks on arrival; the sign-in screen is still sliding in.
  openUntil([&] { return signInScreen() != nullptr; });
  EXPECT_TRUE(section->isTransitioning());
  auto signIn = signInScreen();
  ASSERT_TRUE(signIn) << driver->describe();
  // The sign-in's answer, as the screen hands it on: the account is signed in, the handler runs.
  VTUser::sharedUser()->setUserName(std::string("testuser"));
  VTUser::sharedUser()->setLogined(true);
  auto handler = signIn->loginHandler();  // a copy, as the screen calls it
  ASSERT_TRUE(handler);
  handler(true);
  driver->advance(2);
  EXPECT_EQ(section->topViewController(), container);
  EXPECT_TRUE(driver->isVisible(seating->view().get())) << driver->describe();
  EXPECT_TRUE(driver->isVisible(seating->nextButton().get())) << driver->describe();
  EXPECT_EQ(signIn->view()->window(), nullptr);
}

// In the window a person clicks the sign-in's fields where they are drawn while the form still
// slides in over the seat map. Those clicks take nothing, so the name typed then lands in no field
// and no check reads a field other than the one clicked (a click beside the drawn account field
// once left the name typed nowhere, the password clicked in, and "请输入账号" over a form that a
// moment later showed the last account). Once the form is in, it signs in from the window's keys,
// and an alert it raises is never under the keyboard.
TEST_F(SeatingSignIn, ClicksOnTheSignInWhileItSlidesInTakeNothingAndItSignsInOnceIn) {
  setOperator({{"LoginTime", "1"}, {"SelectSeatNotice", ""}});
  VTUser::sharedUser()->setLastLoginAccount(std::string("testuser"));
  openUntil([&] { return signInScreen() != nullptr; });
  auto signIn = signInScreen();
  ASSERT_TRUE(signIn) << driver->describe();
  render::WindowHost host(driver->window());
  auto slide = [&] { return signIn->view()->presentationFrame().x(); };
  // Where a person sees a field's middle (or its part in the window) while the form slides.
  auto drawn = [&](const std::shared_ptr<TextField>& field) {
    Point p = centre(field);
    p.x = std::min(p.x + slide(), 315.0);
    return p;
  };
  auto slideUntil = [&](double x) {
    while (slide() > x) driver->advance(0.01);
  };
  slideUntil(130);
  ASSERT_GT(slide(), 100);
  host.tap(drawn(signIn->userNameTextField()));
  host.textInput("testuser");
  slideUntil(60);
  ASSERT_GT(slide(), 20);
  host.tap(drawn(signIn->userPasswordTextField()));
  host.textInput("abc123");
  host.key(render::Key::Return);
  EXPECT_TRUE(driver->visibleAlerts().empty());
  EXPECT_EQ(signIn->userPasswordTextField()->text(), "");
  EXPECT_FALSE(VTUser::sharedUser()->isLogin());

  driver->advance(1);
  ASSERT_FALSE(section->isTransitioning());
  EXPECT_EQ(signIn->userNameTextField()->text(), "testuser");  // the last account
  ASSERT_TRUE(host.tap(centre(signIn->userPasswordTextField())));
  host.key(render::Key::Return);
  auto alerts = driver->visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, "请输入密码\n");
  EXPECT_FALSE(Keyboard::shared().isVisible());
  auto shown = Alert::visibleAlerts();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_TRUE(host.tap(centre(shown[0]->buttonView(0))));
  driver->advance(0.5);

  ASSERT_TRUE(host.tap(centre(signIn->userPasswordTextField())));
  host.textInput("abc123");
  host.key(render::Key::Return);
  ASSERT_TRUE(waitFor(*driver, [&] { return section->topViewController() == container; }))
      << driver->describe();
  EXPECT_TRUE(VTUser::sharedUser()->isLogin());
}

// The section menu sits in the bottom-right corner, over the right end of the bottom buttons of
// the purchase screens: they hide it, so a tap there reaches "下一步" and then "确认支付".
TEST_F(SeatingSignIn, PurchaseScreensHideTheSectionMenuOverTheirBottomButtons) {
  setOperator({{"LoginTime", "2"}, {"SelectSeatNotice", ""}});
  VTUser::sharedUser()->setUserName(std::string("testuser"));
  VTUser::sharedUser()->setLogined(true);
  open();
  auto menu = main->menuView();
  ASSERT_TRUE(menu);
  auto underMenu = [&](const std::shared_ptr<View>& button) {
    const Rect b = button->convertRectToView(button->bounds(), nullptr);
    const Point p{b.maxX() - 6, b.midY()};
    EXPECT_TRUE(menu->convertRectToView(menu->bounds(), nullptr).contains(p))
        << "the point no longer lies under the menu";
    return p;
  };
  EXPECT_FALSE(driver->isVisible(menu.get()));
  choose(2, 1);
  ASSERT_TRUE(driver->tapAt(underMenu(seating->nextButton())));
  std::shared_ptr<VTTicketingViewController> confirmation;
  ASSERT_TRUE(waitFor(*driver, [&] {
    confirmation =
        std::dynamic_pointer_cast<VTTicketingViewController>(section->topViewController());
    return confirmation != nullptr;
  })) << driver->describe();
  driver->advance(1);
  EXPECT_FALSE(driver->isVisible(menu.get()));
  // The price query's overlay covers the screen until its answer is in; then the point under
  // the menu's corner must reach the pay button.
  const Point pay = underMenu(confirmation->payButton());
  ASSERT_TRUE(waitFor(*driver, [&] {
    auto hit = driver->window()->hitTest(pay);
    return hit && hit->isDescendantOfView(confirmation->payButton().get());
  })) << driver->describe();
  auto hit = driver->window()->hitTest(pay);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit->isDescendantOfView(confirmation->payButton().get())) << driver->describe();
}

// Quitting while seat selection is open: the run's end lets the application's screens go while
// the signed-in user and the other shared objects they read on release still exist, so the
// process ends cleanly (a fresh process: the shared objects are made in the application's order).
TEST(SeatingAtExit, QuittingWithTheSeatMapOpenEndsTheProcessCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child's exit runs no leak check: with fontconfig's caches to match against the
  // suppressions it would read the whole program's debug information, seconds, while the fault
  // this guards is a use after free, which AddressSanitizer reports (and fails the exit) by
  // itself. The program's own run keeps its leak check.
  const char* lsan = std::getenv("LSAN_OPTIONS");
  const std::string saved = lsan ? lsan : "";
  setenv("LSAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
  EXPECT_EXIT(
      {
        auto delegate = std::make_shared<ApplicationDelegate>();
        Application::shared().setDelegate(delegate);
        render::LaunchOptions options;
        options.headless = true;
        int status = render::runLaunch(options, [&] {
          auto seating = std::make_shared<VTSeatingViewController>();
          auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
          nav->pushViewController(
              std::make_shared<DrawerController>(seating, std::make_shared<ViewController>()),
              false);
          VTUser::sharedUser();  // made after the application, as the start-up makes it
          delegate->window = std::make_shared<Window>(Screen::main().bounds());
          delegate->window->setRootViewController(nav);
          delegate->window->makeKeyAndVisible();
          return delegate->window;
        });
        delegate.reset();
        std::exit(status);
      },
      ::testing::ExitedWithCode(0), "");
  if (lsan)
    setenv("LSAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("LSAN_OPTIONS");
}

}  // namespace
