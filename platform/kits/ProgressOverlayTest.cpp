/*
 * Tests the loading overlay through a UIDriver on a screen with one button, so blocking shows up
 * as failed taps and an unchanged counter. They cover the toast's timing and removal, a loading
 * overlay blocking until hidden, custom view mode, hiding all overlays at once, and a show
 * cancelling a pending delayed hide.
 */
#include "platform/kits/ProgressOverlay.h"

#include <gtest/gtest.h>

#include "platform/testing/UIDriver.h"

namespace rg {
namespace {

using testing::UIDriver;

// A screen with one button, so that blocking can be seen.
struct Fixture {
  UIDriver driver;
  ViewControllerPtr screen = std::make_shared<ViewController>();
  std::shared_ptr<Button> button = std::make_shared<Button>(Rect{100, 300, 120, 44});
  int taps = 0;
  Fixture() {
    button->setTitle("购票");
    button->addTarget(
        this, [this](const auto&) { ++taps; }, ControlEventTouchUpInside);
    screen->view()->addSubview(button);
    driver.start(screen);
  }
};

TEST(ProgressOverlayTest, ToastIsTextOnlyOnTheWindowAndGoesAwayAfterItsDelay) {
  Fixture f;
  auto toast = ProgressOverlay::showToast(f.driver.window(), "提示", "请输入手机号码！");
  f.driver.settle();
  EXPECT_EQ(toast->mode(), ProgressOverlayMode::Text);
  EXPECT_FALSE(f.driver.isVisible(toast->indicator().get()));
  EXPECT_EQ(toast->labelFont(), Font::systemFont(17));
  EXPECT_EQ(toast->detailsLabelFont(), Font::systemFont(15));
  ASSERT_EQ(f.driver.visibleOverlays().size(), 1u);
  EXPECT_EQ(f.driver.visibleOverlays().front(), toast);
  EXPECT_TRUE(f.driver.findByText("请输入手机号码！"));
  // Over the whole window, box centred.
  EXPECT_EQ(toast->frame(), f.driver.window()->bounds());
  // Half of the window width, so the box is centred horizontally.
  EXPECT_DOUBLE_EQ(toast->bezel()->frame().midX(), 160);

  f.driver.advance(1.4);
  EXPECT_TRUE(toast->isShowing());
  EXPECT_TRUE(f.driver.findByText("提示"));
  // The hide starts at the 1.5 s toast delay; the overlay stops counting as showing although the
  // fade has only just begun.
  f.driver.advance(0.1);  // 1.5 s: fading out
  EXPECT_FALSE(toast->isShowing());
  EXPECT_FALSE(f.driver.findByText("提示"));
  // It stays on the window until the fade ends.
  EXPECT_EQ(toast->superview(), f.driver.window().get());
  f.driver.advance(ProgressOverlay::kFadeDuration);
  // Removed after the fade because showToast asks for removal on hide.
  EXPECT_EQ(toast->superview(), nullptr);
  EXPECT_TRUE(f.driver.visibleOverlays().empty());
}

TEST(ProgressOverlayTest, LoadingOverlayBlocksTheScreenUntilHidden) {
  Fixture f;
  auto overlay = ProgressOverlay::showOn(f.screen->view(), true);
  // Text set after showing still appears, since setting it refreshes which labels are visible.
  overlay->setLabelText("正在校验...");
  overlay->setRemoveFromSuperViewOnHide(true);
  f.driver.settle();
  // The default mode is Indeterminate, so the indicator animates.
  EXPECT_TRUE(overlay->indicator()->isAnimating());
  EXPECT_TRUE(f.driver.isVisible(overlay->indicator().get()));
  EXPECT_TRUE(f.driver.findByText("正在校验..."));
  EXPECT_FALSE(f.driver.tap(f.button));
  EXPECT_EQ(f.taps, 0);
  EXPECT_EQ(ProgressOverlay::overlayForView(f.screen->view()), overlay);

  int hidden = 0;
  overlay->completion = [&] { ++hidden; };
  EXPECT_TRUE(ProgressOverlay::hideOverlayForView(f.screen->view(), true));
  // The completion waits for the fade to end.
  EXPECT_EQ(hidden, 0);
  f.driver.advance(ProgressOverlay::kFadeDuration);
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(overlay->superview(), nullptr);
  EXPECT_EQ(ProgressOverlay::overlayForView(f.screen->view()), nullptr);
  EXPECT_TRUE(f.driver.tap(f.button));
  EXPECT_EQ(f.taps, 1);
}

TEST(ProgressOverlayTest, CustomViewModeShowsTheViewInsteadOfTheIndicator) {
  Fixture f;
  auto overlay = std::make_shared<ProgressOverlay>(f.screen->view());
  auto spinner = std::make_shared<View>(Rect{0, 0, 47, 47});
  spinner->setBackgroundColor(Color::white());
  overlay->setCustomView(spinner);
  overlay->setMode(ProgressOverlayMode::CustomView);
  f.screen->view()->addSubview(overlay);
  overlay->show(false);
  f.driver.settle();
  EXPECT_TRUE(f.driver.isVisible(spinner.get()));
  EXPECT_FALSE(f.driver.isVisible(overlay->indicator().get()));
  // The custom view keeps its own size; layout only moves it.
  EXPECT_EQ(spinner->bounds().size, (Size{47, 47}));
  // Without removal on hide it stays in place, transparent.
  overlay->hide(false);
  EXPECT_EQ(overlay->superview(), f.screen->view().get());
  // Hidden without animation, the overlay turns transparent at once, so its content is no longer
  // visible.
  EXPECT_FALSE(f.driver.isVisible(spinner.get()));
}

TEST(ProgressOverlayTest, HideAllRemovesEveryOverlayAndShowCancelsAPendingHide) {
  Fixture f;
  auto a = ProgressOverlay::showOn(f.screen->view(), false);
  auto b = ProgressOverlay::showOn(f.screen->view(), false);
  // The overlay added last counts as front-most.
  EXPECT_EQ(ProgressOverlay::overlayForView(f.screen->view()), b);
  EXPECT_EQ(ProgressOverlay::hideAllOverlaysForView(f.screen->view(), false), 2);
  // Non-animated hides remove both overlays at once.
  EXPECT_EQ(a->superview(), nullptr);
  EXPECT_EQ(b->superview(), nullptr);

  auto c = ProgressOverlay::showOn(f.screen->view(), false);
  c->hide(true, 1.0);
  f.driver.advance(0.5);
  // Showing bumps the serial, so the hide due at 1.0 s does nothing; the extra 2 s confirm it
  // never happens.
  c->show(false);
  f.driver.advance(2);
  EXPECT_TRUE(c->isShowing());
  EXPECT_TRUE(f.driver.isVisible(c.get()));
}

}  // namespace
}  // namespace rg
