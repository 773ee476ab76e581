// The launch screen on the manual clock: the start picture for one second, then the guide on the
// first run of a version or the main screen on later runs, both above it in the root stack.
#include <fstream>

#include "src/Utility/VTGlobal.h"
#include "src/app/AppTestSupport.h"
#include "src/app/VTGuideUserViewController.h"
#include "src/app/VTLaunchViewController.h"
#include "src/app/VTMainViewController.h"

using namespace rg;

namespace {

class LaunchScreenTest : public apptest::AppTest {
 protected:
  // The root navigation controller of "Main" with the launch screen showing `picture`.
  std::shared_ptr<NavigationController> start(rg::testing::UIDriver& driver, std::shared_ptr<Image> picture) {
    auto root = std::dynamic_pointer_cast<NavigationController>(
        Storyboard::storyboardWithName("Main")->instantiateInitialViewController());
    EXPECT_TRUE(root);
    launch = std::dynamic_pointer_cast<VTLaunchViewController>(root->viewControllers().front());
    EXPECT_TRUE(launch);
    launch->setImage(picture);
    VTGlobal::setCurrentCity("上海");
    driver.start(root);
    driver.settle();
    return root;
  }
  std::string analytics() const {
    std::ifstream in(kits::Analytics::shared().logFilePath());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::shared_ptr<VTLaunchViewController> launch;
};

TEST_F(LaunchScreenTest, FirstRunShowsThePictureThenTheGuideThenTheMainScreen) {
  rg::testing::UIDriver driver;
  auto picture = Image::named("GuideUser003");
  auto root = start(driver, picture);
  EXPECT_TRUE(root->isNavigationBarHidden());
  EXPECT_EQ(launch->imageView()->image(), picture);
  EXPECT_TRUE(driver.isVisible(launch->imageView().get()));
  EXPECT_NE(analytics().find("page_begin\tVTLaunchViewController"), std::string::npos);
  snapshot(*driver.window(), "launch");

  driver.advance(0.9);
  EXPECT_EQ(root->viewControllers().size(), 1u);
  driver.advance(0.2);
  driver.advance(0.5);
  ASSERT_EQ(root->viewControllers().size(), 2u);
  auto guide = std::dynamic_pointer_cast<VTGuideUserViewController>(root->topViewController());
  ASSERT_TRUE(guide);
  EXPECT_TRUE(guide->isFirstLoad());
  EXPECT_NE(analytics().find("page_end\tVTLaunchViewController"), std::string::npos);
  EXPECT_FALSE(VTGlobal::isFirstLoad());  // the guide's run counted

  guide->contentScrollView()->setContentOffset({4 * 320, 0});
  driver.settle();
  ASSERT_TRUE(driver.tap(guide->startButton()));
  driver.advance(0.5);
  ASSERT_EQ(root->viewControllers().size(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTMainViewController>(root->topViewController()));
  EXPECT_EQ(root->viewControllers().front(), launch);
  ASSERT_TRUE(driver.runUntil([&] { return seatCopies.load() == 1; }));
}

TEST_F(LaunchScreenTest, LaterRunGoesStraightToTheMainScreen) {
  ASSERT_TRUE(VTGlobal::isFirstLoad());  // this version has run before
  rg::testing::UIDriver driver;
  auto root = start(driver, Image::named("GuideUser002"));
  driver.advance(1.5);
  ASSERT_EQ(root->viewControllers().size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTMainViewController>(root->topViewController()));
  EXPECT_EQ(seatCopies.load(), 0);
}

TEST_F(LaunchScreenTest, ReplacedBeforeTheSecondEndsItHandsNothingOver) {
  rg::testing::UIDriver driver;
  auto root = start(driver, nullptr);
  auto main = Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier("VTMainViewController");
  root->setViewControllers({main});
  driver.advance(1.5);
  EXPECT_EQ(root->viewControllers(), (std::vector<ViewControllerPtr>{main}));
}

}  // namespace
