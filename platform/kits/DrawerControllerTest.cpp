/*
 * Runs a drawer container, pushed onto a navigation stack, through a test UI driver. Opening
 * slides the centre aside by the drawer width and puts the drawer's view in the tree, and a tap on
 * the centre strip left uncovered closes it again. The drawer screens get their appear and
 * disappear calls as their views come and go. The second test covers a changed width, taps the
 * cover takes while open, a double toggle, and the drawer screens being freed when the container
 * is popped.
 */
#include "platform/kits/DrawerController.h"

#include <gtest/gtest.h>

#include "platform/testing/UIDriver.h"

namespace rg {
namespace {

using testing::UIDriver;

// Has one label so the driver can find the screen by its text, and records only the appear and
// disappear calls, which the first test compares in order.
class Page : public ViewController {
 public:
  explicit Page(std::string text) : text_(std::move(text)) {}
  void viewDidLoad() override {
    auto label = std::make_shared<Label>(Rect{0, 100, 320, 30});
    label->setText(text_);
    view()->addSubview(label);
  }
  void viewWillAppear(bool) override { calls.push_back("willAppear"); }
  void viewDidDisappear(bool) override { calls.push_back("didDisappear"); }
  std::vector<std::string> calls;

 private:
  std::string text_;
};

// Pushes the container unanimated above a root page and settles, so each test starts with the
// centre shown and both drawers closed.
struct Fixture {
  UIDriver driver;
  std::shared_ptr<Page> center = std::make_shared<Page>("选座");
  std::shared_ptr<Page> right = std::make_shared<Page>("场次");
  std::shared_ptr<Page> left = std::make_shared<Page>("菜单");
  std::shared_ptr<DrawerController> drawer =
      std::make_shared<DrawerController>(center, right, left);
  std::shared_ptr<NavigationController> nav;
  Fixture() {
    nav = driver.startInNavigation(std::make_shared<Page>("排期"));
    nav->pushViewController(drawer, false);
    driver.settle();
  }
};

TEST(DrawerControllerTest, OpensSlidingTheCentreAsideAndATapOnTheCentreCloses) {
  struct Case {
    DrawerSide side;
    double centreX, drawerX;
  };
  // The expected frames assume a 320-wide screen and the default width of 260. The right drawer
  // moves the centre to -260 and sits at 320 - 260 = 60, and the left one moves the centre to +260
  // and sits at 0.
  for (Case c : {Case{DrawerSide::Right, -260, 60}, Case{DrawerSide::Left, 260, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.side));
    Fixture f;
    auto& screen = c.side == DrawerSide::Right ? f.right : f.left;
    EXPECT_TRUE(f.driver.findByText("选座"));
    EXPECT_FALSE(f.driver.findByText(c.side == DrawerSide::Right ? "场次" : "菜单"));
    EXPECT_EQ(screen->parentViewController(), f.drawer);
    EXPECT_EQ(f.center->navigationController(), f.nav.get());

    bool opened = false;
    f.drawer->openDrawer(c.side, true, [&](bool) { opened = true; });
    EXPECT_TRUE(f.drawer->isOpen());
    EXPECT_EQ(f.drawer->openSide(), c.side);
    f.driver.advance(DrawerController::kDuration);
    EXPECT_TRUE(opened);
    EXPECT_DOUBLE_EQ(f.drawer->centerContainer()->frame().x(), c.centreX);
    EXPECT_EQ(screen->view()->frame(),
              (Rect{c.drawerX, 0, 260, f.drawer->view()->bounds().height()}));
    EXPECT_TRUE(f.driver.findByText(c.side == DrawerSide::Right ? "场次" : "菜单"));
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"willAppear"}));

    // The uncovered strip of the centre takes the tap and closes the drawer.
    Point onCentre{c.side == DrawerSide::Right ? 30.0 : 290.0, 300};
    // For the right drawer the centre spans -260..60 on screen, so x = 30 falls on its visible
    // strip; for the left it spans 260..580, so x = 290 does.
    f.driver.tapAt(onCentre);
    EXPECT_FALSE(f.drawer->isOpen());
    f.driver.advance(DrawerController::kDuration);
    EXPECT_DOUBLE_EQ(f.drawer->centerContainer()->frame().x(), 0);
    EXPECT_EQ(screen->view()->superview(), nullptr);
    EXPECT_EQ(screen->calls, (std::vector<std::string>{"willAppear", "didDisappear"}));
    EXPECT_FALSE(f.driver.findByText(c.side == DrawerSide::Right ? "场次" : "菜单"));
  }
}

TEST(DrawerControllerTest, WidthToggleAndTapsWhileClosedReachTheCentre) {
  Fixture f;
  auto button = std::make_shared<Button>(Rect{10, 300, 100, 40});
  button->setTitle("下一步");
  int taps = 0;
  button->addTarget(
      &f, [&](const auto&) { ++taps; }, ControlEventTouchUpInside);
  f.center->view()->addSubview(button);
  EXPECT_TRUE(f.driver.tap(button));
  EXPECT_EQ(taps, 1);

  // With width 200 the centre goes to -200, and the right drawer sits at 320 - 200 = 120.
  f.drawer->setMaximumRightDrawerWidth(200);
  f.drawer->toggleDrawer(DrawerSide::Right, false);
  f.driver.settle();
  EXPECT_DOUBLE_EQ(f.drawer->centerContainer()->frame().x(), -200);
  EXPECT_DOUBLE_EQ(f.right->view()->frame().x(), 120);
  // While open the centre's controls are covered: the tap closes the drawer instead.
  f.driver.tapAt({50, 320});
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(f.drawer->isOpen());
  f.driver.advance(DrawerController::kDuration);
  // Both animated toggles come within one duration: the second closes what the first opened, and
  // the drawer's view is gone once the time passes.
  f.drawer->toggleDrawer(DrawerSide::Right, true);
  f.drawer->toggleDrawer(DrawerSide::Right, true);
  f.driver.advance(DrawerController::kDuration);
  EXPECT_FALSE(f.drawer->isOpen());
  EXPECT_EQ(f.right->view()->superview(), nullptr);
  // Popping the container takes both screens with it.
  std::weak_ptr<Page> weakRight = f.right;
  // The test drops its own strong references first, so an expired pointer after the pop shows that
  // the container let go of the screen.
  f.right.reset();
  f.drawer.reset();
  f.nav->popViewControllerAnimated(false);
  f.driver.advance(1);
  EXPECT_TRUE(weakRight.expired());
}

}  // namespace
}  // namespace rg
