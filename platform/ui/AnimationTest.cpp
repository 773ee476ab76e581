#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/View.h"

namespace rg {
namespace {

class AnimationTest : public ::testing::Test {
 protected:
  testing::UIDriver driver;
};

TEST_F(AnimationTest, ModelValuesChangeAtOnceAndCompletionRunsWhenTheDurationEnds) {
  auto v = View::make(Rect{0, 0, 100, 100});
  bool done = false, finished = false;
  View::animate(
      0.4,
      [&] {
        v->setFrame({100, 0, 100, 100});
        v->setAlpha(0);
      },
      [&](bool f) {
        done = true;
        finished = f;
      });
  EXPECT_EQ(v->frame(), (Rect{100, 0, 100, 100}));
  EXPECT_EQ(v->alpha(), 0);
  EXPECT_TRUE(v->hasRunningAnimations());
  EXPECT_EQ(v->presentationFrame().x(), 0);  // nothing has moved yet
  driver.advance(0.2);
  EXPECT_FALSE(done);
  EXPECT_NEAR(v->presentationFrame().x(), 50, 1e-3);  // ease in-out is half way at half time
  EXPECT_NEAR(v->presentationAlpha(), 0.5, 1e-3);
  driver.advance(0.2);
  EXPECT_TRUE(done);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(v->hasRunningAnimations());
  EXPECT_EQ(v->presentationFrame(), v->frame());
}

// What a block's completion does (a view taken away) is part of its motion: the view runs until
// the completion has run, not only while its value moves. A completion dropped unrun (the loop's
// tasks cleared) ends the motion too, or the view would move for ever.
TEST_F(AnimationTest, ABlockRunsUntilItsCompletionHasRun) {
  auto v = View::make(Rect{0, 0, 100, 100});
  auto drawer = View::make(Rect{0, 0, 10, 10});
  v->addSubview(drawer);
  bool runningAtTheEnd = false;
  View::animate(
      0.3, [&] { v->setAlpha(0); },
      [&](bool) {
        runningAtTheEnd = v->hasRunningAnimations();
        drawer->removeFromSuperview();
      });
  driver.advance(0.3);
  EXPECT_EQ(drawer->superview(), nullptr);
  EXPECT_TRUE(runningAtTheEnd);
  EXPECT_FALSE(v->hasRunningAnimations());
  EXPECT_FALSE(v->runningAnimationsEnd());

  View::animate(
      0.3, [&] { v->setAlpha(1); }, [&](bool) { v->addSubview(drawer); });
  RunLoop::main().resetForTesting();
  driver.advance(0.4);
  EXPECT_EQ(drawer->superview(), nullptr);
  EXPECT_FALSE(v->hasRunningAnimations());
}

TEST_F(AnimationTest, DelayHoldsTheOldValueAndLinearCurveMovesEvenly) {
  auto v = View::make(Rect{0, 0, 10, 10});
  bool done = false;
  AnimationOptions opts;
  opts.delay = 0.15;
  opts.curve = AnimationCurve::Linear;
  View::animate(
      0.35, opts,
      [&] {
        v->setCenter({105, 5});
      },
      [&](bool) { done = true; });
  driver.advance(0.1);
  EXPECT_EQ(v->presentationCenter().x, 5);
  driver.advance(0.15);  // 0.1 s into the motion of 0.35 s
  EXPECT_NEAR(v->presentationCenter().x, 5 + 100 * 0.1 / 0.35, 1e-3);
  driver.advance(0.24);
  EXPECT_FALSE(done);
  driver.advance(0.02);
  EXPECT_TRUE(done);
}

TEST_F(AnimationTest, ChainedCompletionsAndTimersRunInTimeOrder) {
  auto v = View::make(Rect{0, 0, 10, 10});
  std::vector<std::string> order;
  View::animate(
      0.3, [&] { v->setAlpha(0.5); },
      [&](bool) {
        order.push_back("first@" + std::to_string(RunLoop::main().now() - 0));
        View::animate(
            0.3, [&] { v->setAlpha(1); }, [&](bool) { order.push_back("second"); });
      });
  auto timer = RunLoop::main().scheduleTimer(0.5, false, [&](Timer&) { order.push_back("timer"); });
  RunLoop::main().postAfter(0.1, [&] { order.push_back("delayed"); });
  driver.advance(1);
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], "delayed");
  EXPECT_EQ(order[1].substr(0, 6), "first@");
  EXPECT_EQ(order[2], "timer");
  EXPECT_EQ(order[3], "second");
}

TEST_F(AnimationTest, NothingAnimatedStillCompletesOnTheNextTurn) {
  bool done = false;
  View::animate(
      0.3, [] {}, [&](bool) { done = true; });
  EXPECT_FALSE(done);  // never inside the call
  driver.settle();
  EXPECT_TRUE(done);
}

TEST_F(AnimationTest, RotationKeyPathAnimationTurnsThePresentationOnly) {
  auto v = View::make(Rect{0, 0, 20, 20});
  bool finished = false;
  LayerAnimation spin;
  spin.keyPath = "transform.rotation.z";
  spin.byValue = 2 * M_PI;
  spin.duration = 0.8;
  spin.repeatCount = 2;
  spin.cumulative = true;
  spin.completion = [&](bool f) { finished = f; };
  v->layer().addAnimation(spin, "rotate");
  driver.advance(0.2);
  EXPECT_NEAR(v->presentationTransform().rotationAngle(), M_PI / 2, 1e-3);
  EXPECT_TRUE(v->transform().isIdentity());
  driver.advance(0.8);  // into the second, cumulative round
  EXPECT_NEAR(std::remainder(v->layer().presentationRotation() - (2 * M_PI + M_PI / 2), 2 * M_PI),
              0, 1e-3);
  driver.advance(0.7);
  EXPECT_TRUE(finished);
  EXPECT_EQ(v->layer().animationForKey("rotate"), nullptr);  // removed on completion
}

TEST_F(AnimationTest, RemovingAKeyedAnimationReportsUnfinishedAndKeepsNonRemovedOnes) {
  auto v = View::make(Rect{0, 0, 20, 20});
  std::optional<bool> result;
  LayerAnimation forever;
  forever.keyPath = "transform.rotation.z";
  forever.byValue = -2 * M_PI;
  forever.duration = 0.8;
  forever.repeatCount = 100000;
  forever.completion = [&](bool f) { result = f; };
  v->layer().addAnimation(forever, "spin");
  driver.advance(10);
  EXPECT_NE(v->layer().animationForKey("spin"), nullptr);
  v->layer().removeAllAnimations();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  EXPECT_EQ(v->layer().presentationRotation(), 0);

  LayerAnimation once;
  once.keyPath = "transform.rotation.z";
  once.byValue = M_PI;
  once.duration = 0.2;
  once.removedOnCompletion = false;
  v->layer().addAnimation(once, "keep");
  driver.advance(0.5);
  EXPECT_NE(v->layer().animationForKey("keep"), nullptr);

  // A long spin kept on its view with nothing to run at its end leaves nothing queued that would
  // hold the view once it goes (a loading overlay's spinner).
  const size_t queued = RunLoop::main().pendingTimerCount();
  LayerAnimation spinner = forever;
  spinner.completion = nullptr;
  spinner.removedOnCompletion = false;
  v->layer().addAnimation(spinner, "spinner");
  EXPECT_EQ(RunLoop::main().pendingTimerCount(), queued);
}

// A long spin removed at its end (a loading cell's spinner) queues its end for a day: that end
// goes with the animation, whether its view goes, the animation is removed or replaced, so
// nothing is left queued holding the view's memory.
TEST_F(AnimationTest, TheQueuedEndOfAnAnimationGoesWithIt) {
  LayerAnimation spin;
  spin.keyPath = "transform.rotation.z";
  spin.toValue = -2 * M_PI;
  spin.duration = 0.8;
  spin.repeatCount = 1e5;
  const size_t queued = RunLoop::main().pendingTimerCount();

  auto v = View::make(Rect{0, 0, 24, 24});
  v->layer().addAnimation(spin, "rotation");
  EXPECT_EQ(RunLoop::main().pendingTimerCount(), queued + 1);
  v.reset();
  EXPECT_EQ(RunLoop::main().pendingTimerCount(), queued) << "the view went";

  auto w = View::make(Rect{0, 0, 24, 24});
  w->layer().addAnimation(spin, "rotation");
  w->layer().addAnimation(spin, "rotation");
  EXPECT_EQ(RunLoop::main().pendingTimerCount(), queued + 1) << "replaced under its key";
  w->layer().removeAnimationForKey("rotation");
  EXPECT_EQ(RunLoop::main().pendingTimerCount(), queued) << "removed";

  // One that runs to its end still ends there.
  bool finished = false;
  LayerAnimation once = spin;
  once.repeatCount = 2;
  once.completion = [&](bool f) { finished = f; };
  w->layer().addAnimation(once, "rotation");
  driver.advance(1.7);
  EXPECT_TRUE(finished);
  EXPECT_EQ(w->layer().animationForKey("rotation"), nullptr);
  EXPECT_EQ(RunLoop::main().pendingTimerCount(), queued);
}

TEST_F(AnimationTest, LayerTransitionRunsForItsDuration) {
  auto v = View::make(Rect{0, 0, 20, 20});
  Transition fade;
  fade.type = TransitionType::Fade;
  fade.duration = 0.65;
  fade.curve = AnimationCurve::Linear;
  v->layer().addTransition(fade, "fade");
  driver.advance(0.325);
  ASSERT_NE(v->layer().activeTransition(), nullptr);
  EXPECT_NEAR(v->layer().transitionProgress(), 0.5, 1e-6);
  driver.advance(0.4);
  EXPECT_EQ(v->layer().activeTransition(), nullptr);
  EXPECT_EQ(v->layer().transitionProgress(), 1);
}

TEST_F(AnimationTest, PerformWithoutAnimationInsideABlockJumps) {
  auto v = View::make(Rect{0, 0, 20, 20});
  View::animate(0.3, [&] { View::performWithoutAnimation([&] { v->setAlpha(0.2); }); });
  EXPECT_FALSE(v->hasRunningAnimations());
  EXPECT_EQ(v->presentationAlpha(), 0.2);
}

}  // namespace
}  // namespace rg
