#include "platform/render/WindowHost.h"

#include "platform/render/testing/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace rg::render {
namespace {

const char* name(GestureState s) {
  switch (s) {
    case GestureState::Possible:
      return "possible";
    case GestureState::Began:
      return "began";
    case GestureState::Changed:
      return "changed";
    case GestureState::Ended:
      return "ended";
    case GestureState::Cancelled:
      return "cancelled";
    case GestureState::Failed:
      return "failed";
  }
  return "?";
}

struct ZoomDelegate : ScrollViewDelegate {
  ViewPtr content;
  std::vector<double> endedAt;
  ViewPtr viewForZoomingInScrollView(ScrollView&) override { return content; }
  void scrollViewDidEndZooming(ScrollView&, View*, double scale) override {
    endedAt.push_back(scale);
  }
};

class WindowHostTest : public testing::ManualClockWindowTest {
 protected:
  void SetUp() override {
    ManualClockWindowTest::SetUp();
    window_ = std::make_shared<Window>(Rect{0, 0, 320, 568});
    window_->makeKeyAndVisible();
  }
};

// A pad at (100, 100, 100, 100) with a tap and a long-press recogniser; both log what reaches them.
struct Pad {
  ViewPtr view = View::make(Rect{100, 100, 100, 100});
  std::vector<std::string> log;
  std::vector<Point> longPressAt;
  explicit Pad(Window& window) {
    window.addSubview(view);
    view->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
        [this](GestureRecognizer&) { log.push_back("tap"); }));
    view->addGestureRecognizer(
        std::make_shared<LongPressGestureRecognizer>([this](GestureRecognizer& g) {
          log.push_back(std::string("long ") + name(g.state()));
          longPressAt.push_back(g.locationInView(g.view()));
        }));
  }
};

// A form sliding in takes no click: typed text lands in no field until the form is in, and
// then in the one clicked.
TEST_F(WindowHostTest, AFieldSlidingInTakesNoClickUntilItIsIn) {
  auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
  window_->setRootViewController(nav);
  auto form = std::make_shared<ViewController>();
  auto field = std::make_shared<TextField>(Rect{20, 100, 280, 44});
  form->view()->addSubview(field);
  nav->pushViewController(form, true);
  WindowHost host(window_);
  const Point at = field->convertRectToView(field->bounds(), nullptr).center();
  advance(0.2);
  EXPECT_FALSE(host.tap(at));
  host.textInput("testuser");
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(field->text(), "");
  advance(0.2);
  EXPECT_TRUE(host.tap(at));
  host.textInput("testuser");
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(field->text(), "testuser");
}

TEST_F(WindowHostTest, APressHeldStillForHalfASecondIsALongPressAndNoTap) {
  Pad pad(*window_);
  WindowHost host(window_);
  host.touchBegan(150, 150);
  advance(0.49);
  EXPECT_TRUE(pad.log.empty());
  advance(0.01);  // the minimum duration reached: began while still held
  EXPECT_EQ(pad.log, std::vector<std::string>{"long began"});
  host.touchMoved(153, 152);
  host.touchEnded(153, 152);
  EXPECT_EQ(pad.log, (std::vector<std::string>{"long began", "long changed", "long ended"}));
  ASSERT_EQ(pad.longPressAt.size(), 3u);
  EXPECT_EQ(pad.longPressAt.back().x, 53);  // in the pad's coordinates
  EXPECT_EQ(pad.longPressAt.back().y, 52);
  // Nothing left over for the next press: a quick one is a tap again.
  advance(1);
  pad.log.clear();
  host.touchBegan(150, 150);
  host.touchEnded(150, 150);
  advance(1);
  EXPECT_EQ(pad.log, std::vector<std::string>{"tap"});
}

TEST_F(WindowHostTest, ShortOrMovingPressesAreNoLongPress) {
  struct Case {
    const char* what;
    double held;
    double moveBy;  // before the time is up
    std::vector<std::string> expected;
  } cases[] = {
      {"short press", 0.3, 0, {"tap"}},
      {"short press with a small wobble", 0.45, 4, {"tap"}},
      {"long press that moved away first", 1.0, 30, {}},
  };
  for (const Case& c : cases) {
    Pad pad(*window_);
    WindowHost host(window_);
    host.touchBegan(150, 150);
    if (c.moveBy > 0) host.touchMoved(150 + c.moveBy, 150);
    advance(c.held);
    host.touchEnded(150 + c.moveBy, 150);
    advance(1);  // a timer left behind would fire now
    EXPECT_EQ(pad.log, c.expected) << c.what;
    pad.view->removeFromSuperview();
  }
}

TEST_F(WindowHostTest, HostGoneBeforeTheTimeIsUpLeavesNoTimerBehind) {
  Pad pad(*window_);
  {
    WindowHost host(window_);
    host.touchBegan(150, 150);
  }
  advance(1);  // would call into the destroyed host
  EXPECT_TRUE(pad.log.empty());
}

// A frame drawn while something moves shows it part of the way. When the motion ends before the
// shell looks again (a slow frame of a large screen, a busy main loop), the model values are the
// ones that frame was drawn from, yet what it shows is not the end: the host still has a frame to
// draw, and after that one none.
TEST_F(WindowHostTest, AFrameDrawnWhileSomethingMovesIsFollowedByTheFinalOne) {
  struct Case {
    const char* name;
    std::function<void(Window&)> start;  // sets something moving for 0.2 to 0.3 s
  };
  const Case cases[] = {
      {"an alert fading in as the keyboard goes down",
       [](Window& w) {
         auto field = View::make<TextField>(Rect{20, 100, 280, 40});
         w.addSubview(field);
         ASSERT_TRUE(field->becomeFirstResponder());
         ASSERT_TRUE(Keyboard::shared().isVisible());
         Alert::make("提示", "请在13分钟内完成支付", std::string("不再提示"), {"确认"})->show();
         EXPECT_FALSE(Keyboard::shared().isVisible());
       }},
      {"a view sliding in",
       [](Window& w) {
         auto panel = View::make(Rect{320, 0, 320, 568});
         panel->setBackgroundColor(rg::Color::white(1));
         w.addSubview(panel);
         View::animate(0.3, [&] { panel->setFrame({0, 0, 320, 568}); });
       }},
      {"a layer's opacity animation",
       [](Window& w) {
         auto badge = View::make(Rect{100, 100, 50, 50});
         badge->setBackgroundColor(rg::Color::rgb(254, 132, 16));
         w.addSubview(badge);
         LayerAnimation fade;
         fade.keyPath = "opacity";
         fade.fromValue = 0;
         fade.toValue = 1;
         fade.duration = 0.2;
         badge->layer().addAnimation(fade, "fade");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = std::make_shared<Window>(Rect{0, 0, 320, 568});
    window->makeKeyAndVisible();
    WindowHost host(window);
    Canvas canvas(320, 568, 1);
    host.draw(canvas);
    EXPECT_FALSE(host.hasChanges());

    c.start(*window);
    advance(0.08);
    ASSERT_TRUE(host.isAnimating());
    host.draw(canvas);  // the shell's frame meanwhile
    advance(0.5);       // the motion ends before the next frame
    EXPECT_FALSE(host.isAnimating());
    EXPECT_TRUE(host.hasChanges()) << "the window would keep showing the motion part of the way";
    host.draw(canvas);
    EXPECT_FALSE(host.hasChanges());

    for (const auto& alert : Alert::visibleAlerts())
      alert->dismissWithClickedButtonIndex(-1, false);
    window->endEditing(true);
  }
}

class PinchTest : public WindowHostTest {
 protected:
  void SetUp() override {
    WindowHostTest::SetUp();
    scroll = View::make<ScrollView>(Rect{0, 0, 320, 400});
    delegate->content = View::make(Rect{0, 0, 320, 400});
    scroll->addSubview(delegate->content);
    scroll->setContentSize({320, 400});
    scroll->setMinimumZoomScale(1);
    scroll->setMaximumZoomScale(3);
    scroll->setDelegate(delegate);
    window_->addSubview(scroll);
  }
  std::shared_ptr<ScrollView> scroll;
  std::shared_ptr<ZoomDelegate> delegate = std::make_shared<ZoomDelegate>();
};

TEST_F(PinchTest, CtrlWheelStepsZoomTheScrollViewWithinItsLimitsAndEndWhenTheWheelRests) {
  WindowHost host(window_);
  host.pinch(100, 100, 1.25);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1.25);  // zooms at once, step by step
  EXPECT_DOUBLE_EQ(delegate->content->frame().width(), 400);
  for (int i = 0; i < 10; ++i) host.pinch(100, 100, 1.25);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 3);
  // Past the limit the wheel stores nothing up: one step back zooms out at once.
  host.pinch(100, 100, 0.5);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1.5);
  EXPECT_TRUE(delegate->endedAt.empty());
  advance(0.29);
  EXPECT_TRUE(delegate->endedAt.empty());
  advance(0.01);
  EXPECT_EQ(delegate->endedAt, std::vector<double>{1.5});
  // Zooming out far stops at the minimum.
  for (int i = 0; i < 10; ++i) host.pinch(100, 100, 0.5);
  advance(0.3);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1);
  EXPECT_EQ(delegate->endedAt, (std::vector<double>{1.5, 1}));
}

TEST_F(PinchTest, ARightButtonDragPinchesTheSameScrollView) {
  WindowHost host(window_);
  host.pinchBegan(100, 100);
  host.pinchChanged(2);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
  host.pinchChanged(10);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 3);
  host.pinchChanged(1.5);
  host.pinchEnded();
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1.5);
  EXPECT_EQ(delegate->endedAt, std::vector<double>{1.5});
  // Outside any zooming view a pinch is nothing.
  host.pinchBegan(100, 500);
  host.pinchChanged(2);
  host.pinchEnded();
  host.pinch(100, 500, 2);
  advance(1);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1.5);
  EXPECT_EQ(delegate->endedAt.size(), 1u);
}

TEST_F(PinchTest, APinchRecognizerUnderThePointerGetsTheGestureBeforeTheScrollView) {
  auto photo = View::make(Rect{50, 50, 100, 100});
  delegate->content->addSubview(photo);
  std::vector<std::string> log;
  auto pinch = std::make_shared<PinchGestureRecognizer>([&](GestureRecognizer& g) {
    log.push_back(std::string(name(g.state())) + " " +
                  std::to_string(static_cast<PinchGestureRecognizer&>(g).scale));
  });
  photo->addGestureRecognizer(pinch);
  WindowHost host(window_);
  for (int i = 0; i < 2; ++i) host.pinch(100, 100, 2);
  advance(0.3);
  host.pinchBegan(100, 100);
  host.pinchChanged(0.5);
  host.pinchEnded();
  EXPECT_EQ(log, (std::vector<std::string>{"began 1.000000", "changed 2.000000", "changed 4.000000",
                                           "ended 4.000000", "began 1.000000", "changed 0.500000",
                                           "ended 0.500000"}));
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 1);
  // Disabled, it lets the scroll view zoom.
  pinch->setEnabled(false);
  host.pinch(100, 100, 2);
  advance(0.3);
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 2);
  EXPECT_EQ(log.size(), 7u);
}

// A list of rows 44 points high, each with a strip that scrolls sideways over most of its width
// (a row's value, as the card details show them); the strip of row 1 holds more than it shows.
class ListTest : public WindowHostTest {
 protected:
  void SetUp() override {
    WindowHostTest::SetUp();
    list = std::make_shared<ScrollView>(Rect{0, 64, 320, 504});
    list->setContentSize({320, 44 * 40});
    window_->addSubview(list);
    for (int i = 0; i < 40; ++i) {
      auto strip = std::make_shared<ScrollView>(Rect{105, 44.0 * i, 205, 44});
      strip->setContentSize({i == 1 ? 600.0 : 205.0, 44});
      list->addSubview(strip);
      strips.push_back(strip);
    }
  }
  std::shared_ptr<ScrollView> list;
  std::vector<std::shared_ptr<ScrollView>> strips;
};

// Up and down the finger or the wheel moves the list, wherever it is on a row; sideways it moves
// a strip that has more to show.
TEST_F(ListTest, WheelAndDragsMoveTheListThatScrollsTheirWay) {
  struct Case {
    const char* name;
    std::function<void(WindowHost&)> act;
    Point list, strip1;  // offsets afterwards
  };
  const Case cases[] = {
      {"wheel over a row's strip",
       [](WindowHost& h) { h.scroll(200, 150, 0, 120); },
       {0, 120},
       {0, 0}},
      {"quick drag on a strip",
       [this](WindowHost& h) {
         h.touchBegan(200, 400);
         for (double y : {380, 330, 260, 200}) {
           advance(0.075);
           h.touchMoved(200, y);
         }
         h.touchEnded(200, 200);
       },
       {0, 200},
       {0, 0}},
      {"a flick whose press and release come with no move between",
       [](WindowHost& h) {
         h.touchBegan(200, 400);
         h.touchEnded(200, 200);
       },
       {0, 200},
       {0, 0}},
      {"sideways on the strip that has more",
       [](WindowHost& h) {
         h.touchBegan(300, 130);
         h.touchMoved(250, 132);
         h.touchMoved(200, 134);
         h.touchEnded(200, 134);
       },
       {0, 0},
       {100, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list->setContentOffset({0, 0});
    strips[1]->setContentOffset({0, 0});
    WindowHost host(window_);
    c.act(host);
    advance(1);
    EXPECT_EQ(list->contentOffset(), c.list);
    EXPECT_EQ(strips[1]->contentOffset(), c.strip1);
    for (size_t i = 0; i < strips.size(); ++i)
      if (i != 1) EXPECT_EQ(strips[i]->contentOffset(), (Point{0, 0})) << "strip " << i;
  }
}

// A paged view of three pages 320 points wide rests on the nearest page when the finger is lifted
// slowly or held still, and on the next page the way it went when flicked, however short the
// flick. The pace is the finger's over its last tenth of a second, on the shell's event times
// when it gives them (events handled together keep their pace).
TEST_F(WindowHostTest, APagedViewTurnsAPageWhenDraggedPastHalfOfItOrFlicked) {
  auto pages = std::make_shared<ScrollView>(Rect{0, 100, 320, 200});
  pages->setPagingEnabled(true);
  pages->setContentSize({960, 200});
  window_->addSubview(pages);
  struct Case {
    const char* name;
    int from;          // the page shown at the press
    double by;         // how far the finger goes (negative: to the left)
    double seconds;    // how long it takes, in four even moves
    double heldStill;  // how long it rests before it lifts
    bool shellTimes;   // the times come from the shell while the run loop's clock stands still
    int page;          // where it rests
  };
  const Case cases[] = {
      {"a slow short drag to the left", 1, -100, 1, 0, false, 1},
      {"a slow drag past half a page", 1, -200, 1, 0, false, 2},
      {"a quick short flick to the left", 1, -60, 0.1, 0, false, 2},
      {"a quick short flick to the right", 1, 60, 0.1, 0, false, 0},
      {"a flick held still before it lifts", 1, -60, 0.1, 0.3, false, 1},
      {"a flick at the first page to the right", 0, 60, 0.1, 0, false, 0},
      {"a flick at the last page to the left", 2, -60, 0.1, 0, false, 2},
      {"moves with no time between them", 1, -60, 0, 0, false, 1},
      {"a flick timed by the shell", 1, -60, 0.1, 0, true, 2},
      {"a slow drag timed by the shell", 1, -100, 1, 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pages->setContentOffset({320.0 * c.from, 0});
    WindowHost host(window_);
    double shellClock = 5;
    auto pass = [&](double seconds) {
      if (c.shellTimes) {
        shellClock += seconds;
        host.inputAt(shellClock);
      } else {
        advance(seconds);
      }
    };
    pass(0);
    host.touchBegan(200, 200);
    for (int i = 1; i <= 4; ++i) {
      pass(c.seconds / 4);
      host.touchMoved(200 + c.by * i / 4, 200);
    }
    pass(c.heldStill);
    host.touchEnded(200 + c.by, 200);
    advance(1);
    EXPECT_EQ(pages->contentOffset().x, 320.0 * c.page);
  }
}

// While the list moves and a moment after, its indicator shows; then it goes.
TEST_F(ListTest, TheScrollIndicatorShowsWhileTheListMovesAndAfterAFlash) {
  WindowHost host(window_);
  EXPECT_FALSE(list->showsScrollIndicatorsNow());
  host.scroll(200, 150, 0, 40);
  EXPECT_TRUE(list->showsScrollIndicatorsNow());
  advance(1);
  EXPECT_FALSE(list->showsScrollIndicatorsNow());
  Canvas canvas(320, 568, 1);
  host.draw(canvas);
  EXPECT_FALSE(host.hasChanges());
  const uint64_t before = list->displayVersion();
  list->flashScrollIndicators();
  EXPECT_TRUE(list->showsScrollIndicatorsNow());
  EXPECT_TRUE(host.hasChanges());
  advance(1.1);
  EXPECT_FALSE(list->showsScrollIndicatorsNow());
  EXPECT_GT(list->displayVersion(), before + 1);  // drawn again once it is gone
}

}  // namespace
}  // namespace rg::render
