#include "platform/render/Settle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/render/Demo.h"
#include "platform/render/testing/RenderTestSupport.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace rg::render {
namespace {

class SettleTest : public testing::ManualClockWindowTest {
 protected:
  void SetUp() override {
    ManualClockWindowTest::SetUp();
    fresh();
  }

  // A new demo window, come to rest.
  void fresh() {
    if (window_) window_->endEditing(true);
    window_ = demo::showDemo();
    advance(2);
    // The screen the spinner turns on, below whatever a case lays over the window.
    screen_ = window_->viewWithTag(demo::kTitleLabel)->superviewPtr();
  }

  // A spinner turning on the screen, as a form's while its load is out.
  void spin() {
    auto spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
    spinner->setCenter({160, 300});
    screen_->addSubview(spinner);
    spinner->startAnimating();
  }

  // A view laid over the window as another program's screen is (the wallet's).
  std::shared_ptr<View> cover(const Rect& frame, Color background) {
    auto over = std::make_shared<View>(frame);
    over->setBackgroundColor(background);
    window_->addOverlay(over);
    return over;
  }

  ViewPtr screen_;
};

TEST_F(SettleTest, TheDemoScreenComesToRest) {
  std::string why;
  EXPECT_TRUE(isAtRest(*window_, &why)) << why;
  EXPECT_FALSE(movesInSight(*window_));
}

// Only what can be seen keeps the window from rest: a spinner or a loading overlay wholly under an
// opaque, still view counts for nothing; one that shows through, or beside, or under a view
// still sliding in, keeps it busy.
TEST_F(SettleTest, OnlyWhatCanBeSeenKeepsTheWindowBusy) {
  const Color opaque = Color::rgb(242, 242, 244);
  struct Case {
    const char* name;
    std::function<void()> lay;
    bool atRest;
  };
  const Case cases[] = {
      {"a turning spinner in sight", [this] { spin(); }, false},
      {"a spinner under an opaque screen",
       [&] {
         spin();
         cover(window_->bounds(), opaque);
       },
       true},
      {"a loading overlay under an opaque screen",
       [&] {
         ProgressOverlay::showOn(screen_, false);
         cover(window_->bounds(), opaque);
       },
       true},
      {"a spinner under a see-through screen",
       [&] {
         spin();
         cover(window_->bounds(), opaque.withAlpha(0.5));
       },
       false},
      {"a spinner under a half-transparent screen",
       [&] {
         spin();
         cover(window_->bounds(), opaque)->setAlpha(0.9);
       },
       false},
      {"a spinner beside an opaque panel",
       [&] {
         spin();
         cover({0, 0, 320, 290}, opaque);
       },
       false},
      {"a spinner under a screen whose corners are round",
       [&] {
         spin();
         cover(window_->bounds(), opaque)->layer().cornerRadius = 8;
       },
       false},
      {"a spinner under a screen drawn first",
       [&] {
         auto under = std::make_shared<View>(window_->bounds());
         under->setBackgroundColor(opaque);
         screen_->insertSubview(under, 0);
         spin();
       },
       false},
  };
  for (const Case& c : cases) {
    fresh();
    c.lay();
    std::string why;
    EXPECT_EQ(isAtRest(*window_, &why), c.atRest) << c.name << ": " << why;
    EXPECT_EQ(movesInSight(*window_) || !why.empty(), !c.atRest) << c.name;
  }
}

// A screen sliding in hides nothing until it stands: what it will cover shows meanwhile.
TEST_F(SettleTest, AScreenSlidingInHidesNothingUntilItStands) {
  spin();
  auto over = cover(window_->bounds().offsetBy(0, 568), Color::white());
  View::animate(0.4, [&] { over->setFrame(window_->bounds()); });
  EXPECT_TRUE(movesInSight(*window_));
  advance(0.5);
  EXPECT_FALSE(movesInSight(*window_));
  std::string why;
  EXPECT_TRUE(isAtRest(*window_, &why)) << why;
  over->removeFromSuperview();
  EXPECT_FALSE(isAtRest(*window_));
}

// A presented screen sliding in, or out as it is dismissed, keeps the window busy until it stands
// or has gone. Going out its frame already lies below the window while it is still drawn going
// down; the keyboard of a field typed into on it goes down at once.
TEST_F(SettleTest, APresentedScreenSlidingInOrOutKeepsTheWindowBusy) {
  window_ = std::make_shared<Window>(Rect{0, 0, 320, 568});
  window_->makeKeyAndVisible();
  window_->setRootViewController(std::make_shared<ViewController>());
  auto selector = std::make_shared<ViewController>();
  auto search = std::make_shared<TextField>(Rect{10, 80, 300, 30});
  selector->view()->addSubview(search);
  window_->rootViewController()->presentViewController(selector, true);
  advance(0.2);
  EXPECT_TRUE(movesInSight(*window_));
  EXPECT_FALSE(isAtRest(*window_));
  advance(0.3);
  std::string why;
  EXPECT_TRUE(isAtRest(*window_, &why)) << why;
  ASSERT_TRUE(search->becomeFirstResponder());

  selector->dismissViewControllerAnimated(true);
  EXPECT_FALSE(Keyboard::shared().isVisible());
  advance(0.2);
  EXPECT_TRUE(movesInSight(*window_));
  EXPECT_FALSE(isAtRest(*window_));
  advance(0.3);
  EXPECT_TRUE(isAtRest(*window_, &why)) << why;
  EXPECT_FALSE(Keyboard::shared().isVisible());
}

}  // namespace
}  // namespace rg::render
