// Appearance of child screens that a container shows by adding and removing their views (as the
// main screen shows its sections), alone and mixed with pushes, pops and presentations.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/testing/UIDriver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/testing/TestScreens.h"

namespace rg {
namespace {

using test::LoggingScreen;
using Lines = std::vector<std::string>;

// Shows one child at a time over its whole view.
class Switcher : public LoggingScreen {
 public:
  using LoggingScreen::LoggingScreen;
  // The main screen lets the child go before its view; the other order must do the same.
  enum class Order { ChildFirst, ViewFirst };
  void show(const ViewControllerPtr& next, Order order = Order::ChildFirst) {
    if (next == current_) return;
    if (current_) {
      if (order == Order::ChildFirst) current_->removeFromParentViewController();
      current_->view()->removeFromSuperview();
      if (order == Order::ViewFirst) current_->removeFromParentViewController();
    }
    current_ = next;
    addChildViewController(next);
    next->view()->setFrame(view()->bounds());
    view()->addSubview(next->view());
  }

 private:
  ViewControllerPtr current_;
};

// A screen that pushes another as it is about to appear, once asked to (the user section's
// sign-in screen with a signed-in user).
class Forwarder : public LoggingScreen {
 public:
  using LoggingScreen::LoggingScreen;
  std::function<void()> onWillAppear;
  void viewWillAppear(bool animated) override {
    LoggingScreen::viewWillAppear(animated);
    if (auto f = std::exchange(onWillAppear, nullptr)) f();
  }
};

class AppearanceTest : public ::testing::Test {
 protected:
  testing::UIDriver driver;
  test::Journal journal = test::newJournal();
  std::shared_ptr<LoggingScreen> screen(const std::string& name) {
    return std::make_shared<LoggingScreen>(name, journal);
  }
  Lines take() {
    Lines out = *journal;
    journal->clear();
    return out;
  }
};

TEST_F(AppearanceTest, AChildShownAndLeftUnderAShownParentHasEachCallOnceInOrder) {
  for (auto order : {Switcher::Order::ChildFirst, Switcher::Order::ViewFirst}) {
    SCOPED_TRACE(order == Switcher::Order::ChildFirst ? "child first" : "view first");
    auto parent = std::make_shared<Switcher>("P", journal);
    driver.startInNavigation(parent);
    auto a = screen("A"), b = screen("B");
    take();
    parent->show(a, order);
    EXPECT_EQ(take(), (Lines{"A.load", "A.willAppear", "A.didAppear"}));
    parent->show(b, order);
    EXPECT_EQ(take(), (Lines{"A.willDisappear", "A.didDisappear", "B.load", "B.willAppear",
                             "B.didAppear"}));
    parent->show(a, order);
    EXPECT_EQ(take(),
              (Lines{"B.willDisappear", "B.didDisappear", "A.willAppear", "A.didAppear"}));
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
  }
}

// Sections that are navigation stacks, switched among pushes, pops and a presentation over the
// parent, one of them while the presentation is still going: every screen's calls alternate
// will and did, appearing and disappearing, and end with what is on screen.
TEST_F(AppearanceTest, SwitchingAmongPushesPopsAndPresentationsKeepsTheCallsPaired) {
  auto parent = std::make_shared<Switcher>("P", journal);
  auto root = driver.startInNavigation(parent);
  auto a1 = screen("A1"), b1 = screen("B1");
  auto navA = std::make_shared<NavigationController>(a1);
  auto navB = std::make_shared<NavigationController>(b1);
  take();
  parent->show(navA);
  auto a2 = screen("A2");
  navA->pushViewController(a2, true);
  driver.advance(0.35);
  EXPECT_EQ(take(), (Lines{"A1.load", "A1.willAppear", "A1.didAppear", "A2.load",
                           "A1.willDisappear", "A2.willAppear", "A1.didDisappear", "A2.didAppear"}));

  parent->show(navB);
  EXPECT_EQ(take(), (Lines{"A2.willDisappear", "A2.didDisappear", "B1.load", "B1.willAppear",
                           "B1.didAppear"}));

  auto m = screen("M");
  root->presentViewController(m, true);
  driver.advance(0.4);
  EXPECT_EQ(take(), (Lines{"M.load", "P.willDisappear", "B1.willDisappear", "M.willAppear",
                           "M.didAppear", "P.didDisappear", "B1.didDisappear"}));

  // Switched back while the presented screen still slides away.
  m->dismissViewControllerAnimated(true);
  driver.advance(0.2);
  parent->show(navA);
  driver.advance(0.2);
  EXPECT_EQ(take(), (Lines{"M.willDisappear", "P.willAppear", "B1.willAppear", "B1.willDisappear",
                           "B1.didDisappear", "A2.willAppear", "M.didDisappear", "P.didAppear",
                           "A2.didAppear"}));

  navA->popViewControllerAnimated(true);
  driver.advance(0.35);
  a2.reset();
  EXPECT_EQ(take(), (Lines{"A2.willDisappear", "A1.willAppear", "A2.didDisappear", "A1.didAppear",
                           "A2.release"}));
  EXPECT_TRUE(a1->isVisible());
  EXPECT_FALSE(b1->isVisible());
  EXPECT_FALSE(m->isVisible());
}

// A section whose root pushes as it comes on screen: the push takes effect each time the section
// is shown again, and the screen pushed is the one on screen.
TEST_F(AppearanceTest, AScreenPushingAsItsSectionIsShownAgainLeavesThePushedScreenShown) {
  auto parent = std::make_shared<Switcher>("P", journal);
  driver.startInNavigation(parent);
  auto first = screen("F");
  auto root = std::make_shared<Forwarder>("R", journal);
  auto user = std::make_shared<NavigationController>(root);
  parent->show(user);
  parent->show(first);
  take();
  auto pushed = screen("C");
  root->onWillAppear = [&] { user->pushViewController(pushed, true); };
  parent->show(user);
  driver.advance(0.35);
  EXPECT_EQ(user->topViewController(), pushed);
  EXPECT_TRUE(driver.isVisible(pushed->view().get())) << driver.describe();
  EXPECT_EQ(root->view()->window(), nullptr);
  EXPECT_TRUE(pushed->isVisible());
  EXPECT_FALSE(root->isVisible());
  const Lines lines = take();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "C.didAppear"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "R.didDisappear"), 1);
}

}  // namespace
}  // namespace rg
