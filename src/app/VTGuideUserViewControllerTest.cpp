// The first-run guide on the manual clock: its pages and start button, the parallax layers'
// bounds, the page dots, and the guide opened again from the more section.
#include <chrono>
#include <thread>

#include "src/Utility/VTGlobal.h"
#include "src/app/VTGuideUserViewController.h"
#include "src/app/VTMainViewController.h"
#include "src/app/testing/AppTestSupport.h"

using namespace rg;

namespace {

class GuideTest : public apptest::AppTest {
 protected:
  std::shared_ptr<VTGuideUserViewController> makeGuide(bool firstLoad) {
    auto guide = std::dynamic_pointer_cast<VTGuideUserViewController>(
        Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
            "VTGuideUserViewController"));
    EXPECT_TRUE(guide);
    guide->setValueForKey("isFirstLoad", firstLoad);
    return guide;
  }
  void TearDown() override {
    // The seat-plan copy runs on a worker; let it finish before the services are reset.
    EXPECT_TRUE(
        rg::RunLoop::main().runUntil([&] { return copiesExpected == seatCopies.load(); }, 10))
        << "the seat-plan copies never ended: " << seatCopies.load() << " of " << copiesExpected;
    AppTest::TearDown();
  }
  int copiesExpected = 0;
};

// The seat plans are unpacked once the loop is first idle, after the guide's first frame, not
// while that frame is drawn.
TEST_F(GuideTest, TheSeatPlansAreUnpackedOnceTheFirstFrameIsOut) {
  rg::testing::UIDriver driver;
  copiesExpected = 1;
  driver.startInNavigation(makeGuide(true));
  driver.settle();
  // Long enough for a worker to have done it, had it been started.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(seatCopies.load(), 0);
  EXPECT_TRUE(RunLoop::main().runUntil([&] { return seatCopies.load() == 1; }, 10));
}

TEST_F(GuideTest, FivePagesAndTheStartButtonOnTheLast) {
  for (double height : {568.0, 480.0}) {
    SCOPED_TRACE(height);
    rg::testing::UIDriver driver({320, height});
    auto guide = makeGuide(true);
    copiesExpected += 1;
    auto nav = driver.startInNavigation(guide);
    driver.settle();
    EXPECT_TRUE(nav->isNavigationBarHidden());
    auto content = guide->contentScrollView();
    EXPECT_EQ(content->contentSize(), (Size{5 * 320, 0}));
    EXPECT_EQ(guide->pageControl()->numberOfPages(), 5);
    for (int k = 1; k <= 5; ++k) {
      auto view = content->subviews()[k - 1];
      EXPECT_EQ(view->frame(), (Rect{(k - 1) * 320.0, 0, 320, height}));
      auto picture = std::dynamic_pointer_cast<ImageView>(view)->image();
      EXPECT_EQ(picture->name(), "GuideUser00" + std::to_string(k));
      EXPECT_FALSE(picture->isPlaceholder());
    }
    auto start = guide->startButton();
    EXPECT_EQ(start->frame(), (Rect{60, height - (height > 480 ? 60 : 50), 190, 40}));
    EXPECT_EQ(start->superview(), content->subviews()[4].get());
    EXPECT_FALSE(start->backgroundImageForState(ControlStateNormal)->isPlaceholder());
    EXPECT_EQ(start->backgroundImageForState(ControlStateHighlighted)->name(),
              "startButtonHighlight");
    EXPECT_FALSE(driver.isVisible(start.get()));  // on the last page only
    if (height == 568) {
      Application::shared().setStatusBarStyle(StatusBarStyle::LightContent);  // as start-up does
      snapshot(*driver.window(), "guide");
    }

    ASSERT_TRUE(driver.runUntil([&] { return seatCopies.load() == copiesExpected; }));
    for (int i = 0; i < 4; ++i) {
      driver.scroll(content, {-200, 0});
      driver.advance(0.5);
    }
    ASSERT_TRUE(driver.tap(start));
    driver.advance(0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<VTMainViewController>(nav->topViewController()));
  }
}

TEST_F(GuideTest, ParallaxLayersStayWithinTheirBounds) {
  rg::testing::UIDriver driver;
  auto guide = makeGuide(true);
  copiesExpected = 1;
  driver.startInNavigation(guide);
  driver.settle();
  auto content = guide->contentScrollView();
  struct Case {
    double x, background, foreground;
  };
  for (const auto& c : std::vector<Case>{{-100, 0, 0},
                                         {0, 0, 0},
                                         {640, 272, 332},
                                         {1280, 544, 664},
                                         {1600, 680, 830},
                                         {3000, 680, 830}}) {
    SCOPED_TRACE(c.x);
    content->setContentOffset({c.x, 0});
    EXPECT_NEAR(guide->backgroundScrollView()->contentOffset().x, c.background, 1e-9);
    EXPECT_NEAR(guide->foregroundScrollView()->contentOffset().x, c.foreground, 1e-9);
    EXPECT_EQ(guide->backgroundScrollView()->contentOffset().y, 0);
  }
}

// A person's finger on the pages: a drag past half a page or a quick short flick turns a page
// either way, a slow short drag turns none; the dots follow once the page has settled, and hide
// on the last page.
TEST_F(GuideTest, PageDotsFollowTheSwipesAndFlicksAndHideOnTheLastPage) {
  rg::testing::UIDriver driver;
  auto guide = makeGuide(true);
  copiesExpected = 1;
  driver.startInNavigation(guide);
  driver.settle();
  auto content = guide->contentScrollView();
  auto dots = guide->pageControl();
  struct Step {
    const char* name;
    double by, seconds;
    int page;
  } steps[] = {{"past half a page", -200, 1, 1},     {"again", -200, 1, 2},
               {"a flick to the left", -60, 0.1, 3}, {"another", -60, 0.1, 4},
               {"a slow short drag back", 60, 1, 4}, {"back past half a page", 200, 1, 3},
               {"a flick to the right", 60, 0.1, 2}, {"a flick to the left again", -60, 0.1, 3}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(driver.drag(content, {step.by, 0}, step.seconds));
    driver.advance(0.5);
    EXPECT_EQ(content->contentOffset().x, step.page * 320.0);
    EXPECT_EQ(dots->currentPage(), step.page);
    EXPECT_EQ(dots->isHidden(), step.page == 4);
    EXPECT_EQ(driver.isVisible(guide->startButton().get()), step.page == 4);
  }

  // A tap on the dots moves the pages there.
  ASSERT_TRUE(driver.tapAt({300, 568 - 10}));
  EXPECT_EQ(dots->currentPage(), 4);
  driver.advance(0.5);
  EXPECT_EQ(content->contentOffset().x, 4 * 320.0);
  EXPECT_EQ(guide->backgroundScrollView()->contentOffset().x, 544);
}

TEST_F(GuideTest, OpenedFromTheMoreSectionItHidesTheMenuAndGoesBack) {
  VTGlobal::setCurrentCity("上海");
  rg::testing::UIDriver driver;
  auto main = std::dynamic_pointer_cast<VTMainViewController>(
      Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
          "VTMainViewController"));
  driver.startInNavigation(main);
  driver.settle();
  auto more = std::static_pointer_cast<NavigationController>(main->viewControllers().back());
  main->setCurrentViewController(more);
  auto guide = std::dynamic_pointer_cast<VTGuideUserViewController>(
      Storyboard::storyboardWithName("VTMoreStoryboard")
          ->instantiateViewControllerWithIdentifier("VTGuideUserViewController"));
  ASSERT_TRUE(guide);
  more->pushViewController(guide, true);
  driver.advance(0.5);
  EXPECT_FALSE(guide->isFirstLoad());
  EXPECT_TRUE(main->menuView()->isHidden());
  driver.advance(1);
  EXPECT_EQ(seatCopies.load(), 0);

  guide->contentScrollView()->setContentOffset({4 * 320, 0});
  driver.settle();
  ASSERT_TRUE(driver.tap(guide->startButton()));
  driver.advance(0.5);
  EXPECT_EQ(more->viewControllers().size(), 1u);
  EXPECT_FALSE(main->menuView()->isHidden());  // the section root brings it back
}

}  // namespace
