// The launch screen on the manual clock: the start picture for one second, then the guide on the
// first run of a version or the main screen on later runs, both above it in the root stack.
#include <fstream>

#include "src/Utility/VTGlobal.h"
#include "src/app/VTGuideUserViewController.h"
#include "src/app/VTLaunchViewController.h"
#include "src/app/VTMainViewController.h"
#include "src/app/testing/AppTestSupport.h"

using namespace rg;

namespace {

// Each test builds the real "Main" root stack with its launch screen, drives it on the manual
// clock and checks which screens end up above it.
class LaunchScreenTest : public apptest::AppTest {
 protected:
  // The root navigation controller of "Main" with the launch screen showing `picture`.
  std::shared_ptr<NavigationController> start(rg::testing::UIDriver& driver,
                                              std::shared_ptr<Image> picture) {
    // The initial controller of "Main" is expected to be a navigation controller whose first
    // screen is the launch screen.
    auto root = std::dynamic_pointer_cast<NavigationController>(
        Storyboard::storyboardWithName("Main")->instantiateInitialViewController());
    EXPECT_TRUE(root);
    launch = std::dynamic_pointer_cast<VTLaunchViewController>(root->viewControllers().front());
    EXPECT_TRUE(launch);
    // Set before driver.start, so the first appearance already copies this picture into the image
    // view.
    launch->setImage(picture);
    VTGlobal::setCurrentCity("上海");
    Application::shared().setStatusBarStyle(StatusBarStyle::LightContent);  // as start-up does
    driver.start(root);
    driver.settle();
    return root;
  }
  // Reads the whole analytics log; the tests look for tab-separated "page_begin" and "page_end"
  // lines with the page name.
  std::string analytics() const {
    std::ifstream in(kits::Analytics::shared().logFilePath());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A start picture as an operator would send one: a poster of the season's films.
  static std::shared_ptr<Image> poster() {
    // Builds a 320 by 568 view of coloured bands and centred labels and renders it at scale 2 into
    // an image.
    auto board = View::make(Rect{0, 0, 320, 568});
    board->setBackgroundColor(Color::rgb(120, 18, 28));
    auto band = View::make(Rect{0, 150, 320, 220});
    band->setBackgroundColor(Color::rgb(176, 32, 40));
    board->addSubview(band);
    // Each label is as tall as 1.6 times its font size, e.g. 70.4 points for size 44.
    auto text = [&](const std::string& t, double y, double size, Color color) {
      auto label = std::make_shared<Label>(Rect{0, y, 320, size * 1.6});
      label->setText(t);
      label->setFont(Font::boldSystemFont(size));
      label->setTextColor(color);
      label->setTextAlignment(TextAlignment::Center);
      board->addSubview(label);
    };
    text("贺岁档", 190, 44, Color::white());
    text("全城热映", 270, 30, Color::rgb(255, 214, 120));
    text("12月18日起 · 在线选座", 470, 16, Color::white(1, 0.85));
    return Image::fromBitmap(render::renderView(*board), 2);
  }
  std::shared_ptr<VTLaunchViewController> launch;
};

TEST_F(LaunchScreenTest, FirstRunShowsThePictureThenTheGuideThenTheMainScreen) {
  rg::testing::UIDriver driver;
  auto picture = poster();
  auto root = start(driver, picture);
  EXPECT_TRUE(root->isNavigationBarHidden());
  EXPECT_EQ(launch->imageView()->image(), picture);
  EXPECT_TRUE(driver.isVisible(launch->imageView().get()));
  EXPECT_NE(analytics().find("page_begin\tVTLaunchViewController"), std::string::npos);
  // The clock reads 0.5 seconds here, midway through the second the picture is held.
  driver.advance(0.5);
  snapshot(*driver.window(), "launch");

  driver.advance(0.4);
  // At 0.9 seconds the one-second timer has not fired, so nothing has been pushed yet.
  EXPECT_EQ(root->viewControllers().size(), 1u);
  driver.advance(0.2);
  // 1.1 seconds passes the timer; the extra 0.5 lets the push animation finish before the stack is
  // counted.
  driver.advance(0.5);
  ASSERT_EQ(root->viewControllers().size(), 2u);
  auto guide = std::dynamic_pointer_cast<VTGuideUserViewController>(root->topViewController());
  ASSERT_TRUE(guide);
  EXPECT_TRUE(guide->isFirstLoad());
  EXPECT_NE(analytics().find("page_end\tVTLaunchViewController"), std::string::npos);
  EXPECT_FALSE(VTGlobal::isFirstLoad());  // the guide's run counted

  // Jumps straight to the fifth page (four 320-point widths), the only page where the start button
  // shows.
  guide->contentScrollView()->setContentOffset({4 * 320, 0});
  driver.settle();
  ASSERT_TRUE(driver.tap(guide->startButton()));
  driver.advance(0.5);
  ASSERT_EQ(root->viewControllers().size(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTMainViewController>(root->topViewController()));
  // The launch screen stays at the bottom of the stack with the guide and main screen above it.
  EXPECT_EQ(root->viewControllers().front(), launch);
  // Waits for the seat-plan copy that the guide starts, so TearDown does not reset services under
  // it.
  ASSERT_TRUE(driver.runUntil([&] { return seatCopies.load() == 1; }));
}

TEST_F(LaunchScreenTest, LaterRunGoesStraightToTheMainScreen) {
  ASSERT_TRUE(VTGlobal::isFirstLoad());  // this version has run before
  rg::testing::UIDriver driver;
  auto root = start(driver, Image::named("GuideUser002"));
  driver.advance(1.5);
  ASSERT_EQ(root->viewControllers().size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTMainViewController>(root->topViewController()));
  // Without the guide no seat-plan copy starts.
  EXPECT_EQ(seatCopies.load(), 0);
}

TEST_F(LaunchScreenTest, ReplacedBeforeTheSecondEndsItHandsNothingOver) {
  rg::testing::UIDriver driver;
  // A null picture is allowed; this test is only about the handover.
  auto root = start(driver, nullptr);
  auto main = Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
      "VTMainViewController");
  // Replacing the stack before the second ends makes handOver see it is no longer on top, so it
  // returns without pushing.
  root->setViewControllers({main});
  driver.advance(1.5);
  EXPECT_EQ(root->viewControllers(), (std::vector<ViewControllerPtr>{main}));
}

}  // namespace
