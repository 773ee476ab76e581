/*
 * Tests the pop-up presenter through a UIDriver, on a fixture screen whose button sits where a
 * pop-up's background covers it, so blocked touches show up as failed taps and an unchanged
 * counter. The tests cover showing a screen's pop-up with its appearance calls and ownership,
 * dismissing it after the fade, background taps on a plain view pop-up, and dismissing when
 * nothing is shown.
 */
#include "platform/kits/PopupPresenter.h"

#include <gtest/gtest.h>

#include "platform/testing/UIDriver.h"

namespace rg {
namespace {

using testing::UIDriver;

// Records each appearance call in order, so the tests can check when will and did appear or
// disappear run relative to the animation.
class PopupScreen : public ViewController {
 public:
  void loadView() override {
    setView(std::make_shared<View>(Rect{0, 0, 280, 200}));
    auto title = std::make_shared<Label>(Rect{0, 0, 280, 44});
    title->setText("会员卡密码");
    view()->addSubview(title);
  }
  void viewWillAppear(bool) override { calls.push_back("willAppear"); }
  void viewDidAppear(bool) override { calls.push_back("didAppear"); }
  void viewWillDisappear(bool) override { calls.push_back("willDisappear"); }
  void viewDidDisappear(bool) override { calls.push_back("didDisappear"); }
  std::vector<std::string> calls;
};

struct Fixture {
  UIDriver driver;
  ViewControllerPtr source = std::make_shared<ViewController>();
  std::shared_ptr<Button> button = std::make_shared<Button>(Rect{0, 400, 320, 44});
  int taps = 0;
  Fixture() {
    button->setTitle("确认支付");
    button->addTarget(
        this, [this](const auto&) { ++taps; }, ControlEventTouchUpInside);
    source->view()->addSubview(button);
    driver.start(source);
  }
};

TEST(PopupPresenterTest, PresentsCentredOverADimmedWindowAndKeepsThePopupAlive) {
  Fixture f;
  std::weak_ptr<PopupScreen> weak;
  bool presented = false;
  {
    auto popup = std::make_shared<PopupScreen>();
    weak = popup;
    PopupPresenter::presentPopupViewController(popup, *f.source, {}, [&] { presented = true; });
  }
  ASSERT_FALSE(weak.expired());  // only the presenter holds it
  auto popup = weak.lock();
  EXPECT_EQ(PopupPresenter::popupViewController(*f.source), popup);
  // Before the animation ends only willAppear has run; didAppear follows the fade.
  EXPECT_EQ(popup->calls, (std::vector<std::string>{"willAppear"}));
  f.driver.advance(PopupPresenter::kDuration);
  EXPECT_TRUE(presented);
  EXPECT_EQ(popup->calls, (std::vector<std::string>{"willAppear", "didAppear"}));
  EXPECT_TRUE(f.driver.findByText("会员卡密码"));
  // Centring the 280 by 200 view on the 320-point-wide test window gives x = (320 − 280) / 2 = 20;
  // y = 184 likewise puts it in the middle of the window height.
  EXPECT_EQ(popup->view()->frame(), (Rect{20, 184, 280, 200}));
  auto background = PopupPresenter::backgroundOf(popup->view());
  ASSERT_TRUE(background);
  EXPECT_EQ(f.driver.visibleOverlays().front(), background);
  EXPECT_GT(background->backgroundColor().a, 0);

  // The screen beneath takes no taps, and the background does not dismiss unless allowed.
  EXPECT_FALSE(f.driver.tap(f.button));
  EXPECT_EQ(f.taps, 0);
  // The failed button tap landed on the background; with dismissOnBackgroundTap left false, a
  // further second still leaves the pop-up shown.
  f.driver.advance(1);
  EXPECT_TRUE(PopupPresenter::isPresented(popup->view()));

  bool dismissed = false;
  PopupPresenter::dismissPopupViewController(*f.source, PopupAnimation::Fade,
                                             [&] { dismissed = true; });
  // Dropping the test's own reference means the expiry check below shows the presenter released
  // the pop-up once the fade ended.
  popup.reset();
  EXPECT_FALSE(dismissed);
  f.driver.advance(PopupPresenter::kDuration);
  EXPECT_TRUE(dismissed);
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(f.driver.findByText("会员卡密码"));
  EXPECT_TRUE(f.driver.visibleOverlays().empty());
  // With the background gone, the button receives taps again.
  EXPECT_TRUE(f.driver.tap(f.button));
  EXPECT_EQ(f.taps, 1);
}

TEST(PopupPresenterTest, BackgroundTapDismissesAViewWhenAllowed) {
  Fixture f;
  auto box = std::make_shared<View>(Rect{0, 0, 200, 100});
  box->setBackgroundColor(Color::white());
  PopupOptions options;
  options.animation = PopupAnimation::Scale;
  options.dismissOnBackgroundTap = true;
  PopupPresenter::presentPopupView(box, options);
  f.driver.advance(PopupPresenter::kDuration);
  EXPECT_TRUE(box->transform().isIdentity());
  EXPECT_TRUE(f.driver.isVisible(box.get()));
  // A tap on the pop-up itself keeps it.
  f.driver.tap(box);
  f.driver.advance(PopupPresenter::kDuration);
  EXPECT_TRUE(PopupPresenter::isPresented(box));
  // (10, 10) lies outside the 200 by 100 box centred in the window, so this tap hits the
  // background and, with the option set, dismisses.
  f.driver.tapAt({10, 10});
  f.driver.advance(PopupPresenter::kDuration);
  EXPECT_FALSE(PopupPresenter::isPresented(box));
  EXPECT_EQ(box->superview(), nullptr);
  EXPECT_EQ(f.taps, 0);
}

// Settling runs whatever the dismiss left pending before the completion is checked.
TEST(PopupPresenterTest, DismissWithNothingShownStillCompletes) {
  Fixture f;
  bool done = false;
  PopupPresenter::dismissPopupViewController(*f.source, PopupAnimation::Fade, [&] { done = true; });
  f.driver.settle();
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace rg
