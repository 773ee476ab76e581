#include "platform/ui/NavigationController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/testing/UIDriver.h"
#include "platform/ui/testing/TestScreens.h"

namespace rg {
namespace {

using test::LoggingScreen;
using Lines = std::vector<std::string>;

class NavigationTest : public ::testing::Test {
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

TEST_F(NavigationTest, PushAndPopRunTheLifecycleInOrderOnTheClock) {
  auto a = screen("A");
  auto nav = driver.startInNavigation(a);
  EXPECT_EQ(take(), (Lines{"A.load", "A.willAppear", "A.didAppear"}));
  EXPECT_EQ(a->navigationController(), nav.get());

  nav->pushViewController(screen("B"), true);
  EXPECT_EQ(take(), (Lines{"B.load", "A.willDisappear", "B.willAppear"}));
  EXPECT_TRUE(nav->isTransitioning());
  driver.advance(0.3);
  EXPECT_TRUE(journal->empty());  // a push takes 0.35 s
  driver.advance(0.05);
  EXPECT_EQ(take(), (Lines{"A.didDisappear", "B.didAppear"}));
  EXPECT_EQ(nav->topViewController()->title(), "B");
  EXPECT_TRUE(driver.findByText("B"));  // the bar shows the title
  EXPECT_TRUE(driver.findByText("返回"));

  EXPECT_TRUE(driver.tapText("返回"));  // the back button pops
  EXPECT_EQ(take(), (Lines{"B.willDisappear", "A.willAppear"}));
  driver.advance(0.35);
  EXPECT_EQ(take(), (Lines{"B.didDisappear", "A.didAppear", "B.release"}));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_FALSE(driver.findByText("返回"));  // no back button at the root
}

TEST_F(NavigationTest, PopToAndSetStackOnlyTouchTheScreensShown) {
  auto nav = driver.startInNavigation(screen("A"));
  auto b = screen("B");
  nav->pushViewController(b, false);
  nav->pushViewController(screen("C"), false);
  nav->pushViewController(screen("D"), false);
  take();
  auto popped = nav->popToViewController(b.get(), false);
  ASSERT_EQ(popped.size(), 2u);
  popped.clear();
  EXPECT_EQ(take(), (Lines{"D.willDisappear", "B.willAppear", "D.didDisappear", "B.didAppear",
                           "C.release", "D.release"}));
  EXPECT_TRUE(nav->popToViewController(screen("X").get(), false).empty());  // not in the stack
  take();
  b.reset();

  nav->setViewControllers({nav->viewControllers()[0], screen("E")}, false);
  EXPECT_EQ(take(), (Lines{"E.load", "B.willDisappear", "E.willAppear", "B.didDisappear",
                           "E.didAppear", "B.release"}));
  nav->popToRootViewControllerAnimated(false);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);  // the root stays
}

// A change of the stack while a push still slides in (a sign-in answered at once) ends with the
// new top on screen and appeared, and every other screen off it and gone.
TEST_F(NavigationTest, AChangeDuringAPushLeavesTheNewTopShown) {
  struct Case {
    const char* name;
    std::function<void(NavigationController&, const ViewControllerPtr& a)> change;
    const char* top;
  };
  const Case cases[] = {
      {"set back", [](NavigationController& nav, auto& a) { nav.setViewControllers({a}, true); },
       "A"},
      {"pop", [](NavigationController& nav, auto&) { nav.popViewControllerAnimated(true); }, "A"},
      {"push another",
       [this](NavigationController& nav, auto&) { nav.pushViewController(screen("C"), true); },
       "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = screen("A");
    auto nav = driver.startInNavigation(a);
    nav->pushViewController(screen("B"), true);
    driver.advance(0.2);
    take();
    c.change(*nav, a);
    driver.advance(1);
    auto top = std::static_pointer_cast<LoggingScreen>(nav->topViewController());
    ASSERT_EQ(top->name(), c.top);
    EXPECT_TRUE(driver.isVisible(top->view().get())) << driver.describe();
    EXPECT_FALSE(nav->isTransitioning());
    // Only the top's view is left in the navigation's content.
    for (const auto& vc : nav->childViewControllers())
      if (vc != top && vc->isViewLoaded())
        EXPECT_EQ(vc->view()->window(), nullptr) << static_cast<LoggingScreen&>(*vc).name();
    // The last word of each screen: the top appeared, the others disappeared.
    const Lines lines = take();
    auto last = [&](const std::string& name) {
      for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (it->rfind(name + ".", 0) == 0 && it->find("ppear") != std::string::npos) return *it;
      return std::string();
    };
    EXPECT_EQ(last(c.top), std::string(c.top) + ".didAppear");
    EXPECT_EQ(last("B"), "B.didDisappear");
  }
}

// A screen that pushes another as it appears (the seat map asking for a sign-in): the navigation
// stays in transition until that one has slid in.
TEST_F(NavigationTest, APushStartedAsAScreenAppearsKeepsTheNavigationInTransition) {
  struct Pusher : LoggingScreen {
    using LoggingScreen::LoggingScreen;
    std::function<void()> onAppear;
    void viewDidAppear(bool animated) override {
      LoggingScreen::viewDidAppear(animated);
      if (auto f = std::exchange(onAppear, nullptr)) f();
    }
  };
  auto nav = driver.startInNavigation(screen("A"));
  auto b = std::make_shared<Pusher>("B", journal);
  b->onAppear = [&] { nav->pushViewController(screen("C"), true); };
  nav->pushViewController(b, true);
  driver.advance(0.36);  // B is in, C starts to slide in
  ASSERT_EQ(nav->viewControllers().size(), 3u);
  EXPECT_TRUE(nav->isTransitioning());
  driver.advance(0.36);
  EXPECT_FALSE(nav->isTransitioning());
  EXPECT_TRUE(driver.isVisible(nav->topViewController()->view().get()));
}

// While a push, a pop or a presentation slides, a tap reaches nothing, as on the phone: it would
// land where the screens are going to be, not where they are drawn. Once they are in, it does.
TEST_F(NavigationTest, TapsWhileScreensSlideReachNothing) {
  struct Case {
    const char* name;
    // Starts the slide; answers the screen whose button is then tapped.
    std::function<std::shared_ptr<LoggingScreen>(NavigationController&, LoggingScreen& a)> slide;
  };
  const Case cases[] = {
      {"push",
       [this](NavigationController& nav, LoggingScreen&) {
         auto b = screen("B");
         nav.pushViewController(b, true);
         return b;
       }},
      {"pop",
       [this](NavigationController& nav, LoggingScreen& a) {
         nav.pushViewController(screen("B"), false);
         nav.popViewControllerAnimated(true);
         return std::static_pointer_cast<LoggingScreen>(a.shared_from_this());
       }},
      {"presentation",
       [this](NavigationController& nav, LoggingScreen&) {
         auto m = screen("M");
         nav.presentViewController(m, true);
         return m;
       }},
      {"dismissal",
       [this](NavigationController& nav, LoggingScreen& a) {
         nav.presentViewController(screen("M"), false);
         nav.presentedViewController()->dismissViewControllerAnimated(true);
         return std::static_pointer_cast<LoggingScreen>(a.shared_from_this());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = screen("A");
    auto nav = driver.startInNavigation(a);
    auto target = c.slide(*nav, *a);
    int taps = 0;
    auto button = std::make_shared<Button>(Rect{20, 200, 280, 44});
    button->addTarget(
        this, [&](auto&) { ++taps; }, ControlEventTouchUpInside);
    target->view()->addSubview(button);
    driver.advance(0.2);
    EXPECT_FALSE(driver.tap(button));
    EXPECT_EQ(taps, 0);
    driver.advance(0.3);
    EXPECT_TRUE(driver.tap(button)) << driver.describe();
    EXPECT_EQ(taps, 1);
    if (nav->presentedViewController()) nav->dismissViewControllerAnimated(false);
  }
}

TEST_F(NavigationTest, BarItemsHiddenBackButtonAndHiddenBar) {
  auto nav = driver.startInNavigation(screen("A"));
  auto b = screen("B");
  auto right = std::make_shared<Button>(Rect{0, 0, 44, 44});
  right->setTitle("分享");
  int shares = 0;
  right->addTarget(
      this, [&](auto&) { ++shares; }, ControlEventTouchUpInside);
  b->navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(right));
  b->navigationItem().setHidesBackButton(true);
  nav->pushViewController(b, false);
  EXPECT_FALSE(driver.findByText("返回"));
  EXPECT_TRUE(driver.tapText("分享"));
  EXPECT_EQ(shares, 1);
  b->navigationItem().rightBarButtonItem()->setEnabled(false);
  EXPECT_FALSE(driver.tapText("分享"));

  auto title = std::make_shared<Label>(Rect{0, 0, 100, 30});
  title->setText("自定义标题");
  b->navigationItem().setTitleView(title);
  EXPECT_TRUE(driver.findByText("自定义标题"));

  EXPECT_EQ(nav->contentFrameFor(*b).y(), 0);  // extends under the translucent bar by default
  b->setEdgesForExtendedLayout(RectEdgeNone);
  EXPECT_EQ(nav->contentFrameFor(*b).y(), 64);
  nav->setNavigationBarHidden(true, true);
  EXPECT_EQ(nav->contentFrameFor(*b).y(), 0);
  driver.advance(0.2);
  EXPECT_TRUE(nav->navigationBar()->isHidden());
  EXPECT_FALSE(driver.findByText("自定义标题"));
}

// A touch in the bar that lands on no item goes to the nearest item within reach (items 16 points
// in from the edges, their pictures inset past their frames); the bar's middle, past the reach,
// and whatever lies outside the bar take none.
TEST_F(NavigationTest, ATouchInTheBarBesideAnItemReachesTheNearestItemWithinReach) {
  auto nav = driver.startInNavigation(screen("A"));
  auto b = screen("B");
  std::string tapped;
  auto item = [&](const char* name) {
    auto button = std::make_shared<Button>(Rect{0, 0, 44, 44});
    button->addTarget(
        this, [&tapped, name](auto&) { tapped = name; }, ControlEventTouchUpInside);
    return std::make_shared<BarButtonItem>(button);
  };
  b->navigationItem().setLeftBarButtonItem(item("left"));
  b->navigationItem().setRightBarButtonItem(item("right"));
  b->navigationItem().setTitle("标题");
  nav->pushViewController(b, false);
  driver.settle();
  ASSERT_EQ(nav->navigationBar()->leftViewShown()->frame(), (Rect{16, 0, 44, 44}));
  ASSERT_EQ(nav->navigationBar()->rightViewShown()->frame(), (Rect{260, 0, 44, 44}));
  struct Case {
    const char* name;
    Point at;  // window points; the bar spans y 20 to 64
    const char* reaches;
  };
  const Case cases[] = {
      {"on the left item", {40, 42}, "left"},
      {"left of the left item, where its picture is drawn", {11, 42}, "left"},
      {"at the bar's left edge", {0.5, 21}, "left"},
      {"15 points right of the left item", {75, 42}, "left"},
      {"17 points right of the left item", {77, 42}, ""},
      {"the bar's middle, under the title", {160, 42}, ""},
      {"right of the right item", {315, 60}, "right"},
      {"in the status bar above the left item", {11, 10}, ""},
      {"below the bar", {11, 70}, ""},
  };
  for (const Case& c : cases) {
    tapped.clear();
    driver.tapAt(c.at);
    EXPECT_EQ(tapped, c.reaches) << c.name;
  }
  EXPECT_EQ(nav->topViewController(), b);
}

TEST_F(NavigationTest, ModalPresentationAndDismissalRunTheLifecycleAndCompletion) {
  auto a = screen("A");
  driver.start(a);
  take();
  auto m = screen("M");
  bool presented = false, dismissed = false;
  a->presentViewController(m, true, [&] { presented = true; });
  EXPECT_EQ(take(), (Lines{"M.load", "A.willDisappear", "M.willAppear"}));
  driver.advance(0.4);
  EXPECT_TRUE(presented);
  EXPECT_EQ(take(), (Lines{"M.didAppear", "A.didDisappear"}));
  EXPECT_EQ(a->presentedViewController(), m);
  EXPECT_EQ(m->presentingViewController(), a);
  EXPECT_EQ(driver.visibleScreen(), m);

  m->dismissViewControllerAnimated(true, [&] { dismissed = true; });
  EXPECT_EQ(take(), (Lines{"M.willDisappear", "A.willAppear"}));
  driver.advance(0.4);
  EXPECT_TRUE(dismissed);
  EXPECT_EQ(take(), (Lines{"M.didDisappear", "A.didAppear"}));
  EXPECT_EQ(a->presentedViewController(), nullptr);
  m.reset();
  EXPECT_EQ(take(), (Lines{"M.release"}));
}

TEST_F(NavigationTest, AScreenInsideAPresentedNavigationDismissesItsContainer) {
  auto a = screen("A");
  driver.start(a);
  auto inner = screen("City");
  auto modalNav = std::make_shared<NavigationController>(inner);
  a->presentViewController(modalNav, false);
  EXPECT_EQ(driver.visibleScreen(), inner);
  EXPECT_EQ(inner->navigationController(), modalNav.get());
  take();
  inner->dismissViewControllerAnimated(false);
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_EQ(take(),
            (Lines{"City.willDisappear", "A.willAppear", "City.didDisappear", "A.didAppear"}));
}

TEST_F(NavigationTest, ChildScreensFollowTheirParentAndLeaveCleanly) {
  auto parent = screen("P");
  driver.start(parent);
  auto child = screen("C");
  parent->addChildViewController(child);
  parent->view()->addSubview(child->view());  // shown at once while the parent is visible
  child->didMoveToParentViewController(parent.get());
  EXPECT_EQ(child->parentViewController(), parent);
  take();
  parent->presentViewController(screen("M"), false);
  EXPECT_EQ(take(), (Lines{"M.load", "P.willDisappear", "C.willDisappear", "M.willAppear",
                           "M.didAppear", "P.didDisappear", "C.didDisappear"}));
  child->removeFromParentViewController();
  EXPECT_EQ(child->parentViewController(), nullptr);
  EXPECT_TRUE(parent->childViewControllers().empty());
}

// ---- Child screens shown by adding and removing their views (as the main screen shows its
// sections), alone and mixed with pushes, pops and presentations.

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

TEST_F(NavigationTest, AChildShownAndLeftUnderAShownParentHasEachCallOnceInOrder) {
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
    EXPECT_EQ(take(), (Lines{"B.willDisappear", "B.didDisappear", "A.willAppear", "A.didAppear"}));
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
  }
}

// Sections that are navigation stacks, switched among pushes, pops and a presentation over the
// parent, one of them while the presentation is still going: every screen's calls alternate
// will and did, appearing and disappearing, and end with what is on screen.
TEST_F(NavigationTest, SwitchingAmongPushesPopsAndPresentationsKeepsTheCallsPaired) {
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
  EXPECT_EQ(take(),
            (Lines{"A1.load", "A1.willAppear", "A1.didAppear", "A2.load", "A1.willDisappear",
                   "A2.willAppear", "A1.didDisappear", "A2.didAppear"}));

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
TEST_F(NavigationTest, AScreenPushingAsItsSectionIsShownAgainLeavesThePushedScreenShown) {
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
