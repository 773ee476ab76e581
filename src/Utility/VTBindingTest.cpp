/*
 * Exercises the binding utilities. A PXBindable stores values under PXBindingKey objects that are
 * matched by identity, and a policy decides whether an attached object is kept or copied.
 * PXWeakReference forgets its target on a will-deallocate notification that carries the target's
 * address, and VTLog writes level-tagged lines. The VTPerform and PXPerform families schedule
 * closures now, later, on the main run loop or in the background. The run-loop tests install a
 * ManualClock so that time moves only when the test advances it, then put a RealClock back because
 * the main loop is shared with later tests.
 */
#include "src/Utility/VTBinding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "src/Utility/VTLog.h"

namespace {

TEST(VTBinding, KeysAreToldApartByIdentity) {
  // The same text as the library key but a distinct object, so a lookup with it must miss: keys
  // compare as objects, not as text.
  static const PXBindingKey sameText{"kBindingKeyEmbeddedClick"};
  PXBindable view;
  int taps = 0;
  view.setBinding(std::function<void()>([&] { ++taps; }), kBindingKeyEmbeddedClick);
  EXPECT_FALSE(view.bindingForKey(sameText).has_value());
  // The typed read answers only when the stored value has the asked type; the untyped read above
  // only tells whether anything is stored.
  auto click = view.bindingForKeyAs<std::function<void()>>(kBindingKeyEmbeddedClick);
  ASSERT_TRUE(click);
  (*click)();
  EXPECT_EQ(taps, 1);
  view.setBinding(std::string("http://x"), kBindingKeyEmbeddedClick);  // replaces
  // The key now holds a string, so asking for a closure under the same key finds nothing.
  EXPECT_FALSE(view.bindingForKeyAs<std::function<void()>>(kBindingKeyEmbeddedClick));
  view.removeBinding(kBindingKeyEmbeddedClick);
  EXPECT_FALSE(view.bindingForKey(kBindingKeyEmbeddedClick).has_value());
}

TEST(VTBinding, WeakReferenceAndNil) {
  auto obj = std::make_shared<int>(5);
  PXWeakReference<int> ref(obj);
  EXPECT_EQ(ref.target(), obj);
  obj.reset();
  EXPECT_FALSE(ref.target());
  // null() answers an equal value on every call, and isNil recognises only that value.
  EXPECT_EQ(VTNil::null(), VTNil::null());
  EXPECT_TRUE(VTNil::isNil(VTNil::null()));
  EXPECT_FALSE(VTNil::isNil(std::make_shared<int>(1)));
}

TEST(VTBinding, LogAndDelayedPerformer) {
  rg::LogCapture capture;
  VTLog("WARN", "Click on unhandlable button at position 3");
  EXPECT_TRUE(capture.contains("[WARN]Click on unhandlable button at position 3"));

  auto& loop = rg::RunLoop::main();
  auto clock = std::make_shared<rg::ManualClock>();
  loop.setClock(clock);
  int ran = 0;
  // Advancing the manual clock runs the block once it is due: 1.9 seconds is short of the 2.0
  // delay, and 1.9 + 0.2 = 2.1 passes it, with no drain needed.
  VTPerform::performBlockAfterDelay([&] { ++ran; }, 2.0);
  clock->advance(1.9);
  EXPECT_EQ(ran, 0);
  clock->advance(0.2);
  EXPECT_EQ(ran, 1);
  // A next-run-loop block waits for the loop to run; drain below runs it.
  VTPerform::performBlockInNextRunLoop([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  loop.drain();
  EXPECT_EQ(ran, 2);
  loop.setClock(std::make_shared<rg::RealClock>());
}

TEST(VTBinding, AWeakReferenceCanLearnOfItsTargetsEndFromTheTargetItself) {
  struct Target : PXBindable {};
  auto target = std::make_shared<Target>();
  auto listening = PXWeakReference<Target>::weakRefWithTarget(target);
  auto stopped = PXWeakReference<Target>::weakRefWithTarget(target);
  auto deaf = PXWeakReference<Target>::weakRefWithTarget(target);
  // Prepared this way, the target announces its own end with its address, as the reset further
  // down shows.
  PXWeakReference<Target>::dynamicSubclassForTarget(target);
  // Three references to one target: one listens, one listens and then stops, and one never
  // listens, so that the notification below can be compared across them.
  listening->registerDeallocListener();
  stopped->registerDeallocListener();
  stopped->unregisterDeallocListener();

  // The end of another object of the same kind is not this target's.
  auto other = std::make_shared<Target>();
  // The other object's end carries a different address, so the listening reference keeps its
  // target.
  PXWeakReference<Target>::dynamicSubclassForTarget(other);
  other.reset();
  EXPECT_EQ(listening->target(), target);

  // Told of the end (here while something still holds the target), the listener forgets it.
  auto& center = rg::NotificationCenter::defaultCenter();
  // The notification is posted by hand with the target's address as an integer while the test
  // still owns the target; only the registered listener clears.
  center.post(kPXAutozeroingWeakReferenceWillDealloc,
              rg::Value(static_cast<long long>(reinterpret_cast<intptr_t>(target.get()))));
  EXPECT_FALSE(listening->target());
  EXPECT_EQ(stopped->target(), target);
  EXPECT_EQ(deaf->target(), target);

  // The target's own end is told with its address, and logged.
  std::vector<long long> told;
  int owner = 0;
  center.addObserver(&owner, kPXAutozeroingWeakReferenceWillDealloc,
                     [&](const rg::Notification& n) { told.push_back(n.object.asInt()); });
  // Debug logging is switched on so that the DEBUG line sent at the target's end is captured.
  rg::setDebugLoggingEnabled(true);
  rg::LogCapture capture;
  const auto address = static_cast<long long>(reinterpret_cast<intptr_t>(target.get()));
  target.reset();
  rg::setDebugLoggingEnabled(false);
  center.removeObserver(&owner);
  EXPECT_EQ(told, std::vector<long long>{address});
  EXPECT_TRUE(capture.contains("[DEBUG]Object will-deallocate notification sent"));
  // The stopped reference heard nothing, yet it still reads nothing once the object is really
  // gone.
  EXPECT_FALSE(stopped->target());
  auto direct = std::make_shared<Target>();
  PXWeakReference<Target> ref(direct);
  // Calling targetWillDealloc directly clears the reference even while the object is still held.
  ref.targetWillDealloc();
  EXPECT_FALSE(ref.target());
}

TEST(VTBinding, APolicyDecidesWhetherAnAttachedObjectIsKeptOrCopied) {
  struct Case {
    PXBindingPolicy policy;
    const char* name;
    bool keptAlive, copied;
  };
  const Case cases[] = {
      {PXBindingPolicy::Assign, "assign", false, false},
      {PXBindingPolicy::RetainNonatomic, "retain, no lock", true, false},
      {PXBindingPolicy::Retain, "retain", true, false},
      {PXBindingPolicy::CopyNonatomic, "copy, no lock", true, true},
      {PXBindingPolicy::Copy, "copy", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PXBindable carrier;
    auto object = std::make_shared<std::string>("first");
    std::weak_ptr<std::string> watch = object;
    carrier.setBinding(object, kBindingKeyProgressUrl, c.policy);
    auto bound = carrier.bindingForKeyAs<std::shared_ptr<std::string>>(kBindingKeyProgressUrl);
    ASSERT_TRUE(bound && *bound);
    // The copy policies bind a different object; the others bind the caller's own object.
    EXPECT_EQ(bound->get() == object.get(), !c.copied);
    *object = "changed";
    // A change to the original shows through a kept reference but not through a copy.
    EXPECT_EQ(**bound, c.copied ? "first" : "changed");
    bound.reset();
    object.reset();
    // Not kept: the object goes with its last owner and the binding reads nothing.
    EXPECT_EQ(watch.expired(), !c.keptAlive || c.copied);
    // Every policy except Assign still answers a value after the caller lets go.
    EXPECT_EQ(
        carrier.bindingForKeyAs<std::shared_ptr<std::string>>(kBindingKeyProgressUrl).has_value(),
        c.keptAlive);
  }
  PXBindable carrier;
  // A plain value, not an object pointer, is stored and read back even under Assign.
  carrier.setBinding(std::string("http://x"), kBindingKeyProgressUrl, PXBindingPolicy::Assign);
  EXPECT_EQ(carrier.bindingForKeyAs<std::string>(kBindingKeyProgressUrl), "http://x");
}

TEST(VTBinding, BothPerformerFamiliesRunTheClosureWhereAndWhenTheySay) {
  using Perform = std::function<void(std::function<void()>)>;
  struct Case {
    const char* name;
    Perform block, runnable;
    bool runsAtOnce;
    double delay;  // > 0: after that much time on the main run loop
    bool onMainThread;
  };
  const Case cases[] = {
      {"now", [](auto f) { VTPerform::performBlock(f); },
       [](auto f) { PXPerform::performRunnable(f); }, true, 0, true},
      {"after a delay", [](auto f) { VTPerform::performBlockAfterDelay(f, 2.0); },
       [](auto f) { PXPerform::performRunnableAfterDelay(f, 2.0); }, false, 2.0, true},
      {"in the background", [](auto f) { VTPerform::performBlockInBackground(f); },
       [](auto f) { PXPerform::performRunnableInBackground(f); }, false, 0, false},
      {"on the main thread, waiting", [](auto f) { VTPerform::performBlockOnMainThread(f, true); },
       [](auto f) { PXPerform::performRunnableOnMainThread(f, true); }, true, 0, true},
      {"on the main thread", [](auto f) { VTPerform::performBlockOnMainThread(f, false); },
       [](auto f) { PXPerform::performRunnableOnMainThread(f, false); }, false, 0, true},
      {"next run loop", [](auto f) { VTPerform::performBlockInNextRunLoop(f); },
       [](auto f) { PXPerform::performRunnableNextRunLoop(f); }, false, 0, true},
  };
  auto& loop = rg::RunLoop::main();
  auto clock = std::make_shared<rg::ManualClock>();
  loop.setClock(clock);
  for (const auto& c : cases) {
    // Each case runs through both families, the block one and the runnable one.
    for (bool px : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (px ? " (runnable)" : " (block)"));
      std::atomic<int> ran{0};
      std::atomic<bool> onMain{false};
      // A closure on another thread waits until the check below has read `ran`: without the
      // wait a worker may finish it first. One run at once on this thread never waits.
      std::promise<void> checked;
      std::shared_future<void> whenChecked = checked.get_future().share();
      auto closure = [&, whenChecked] {
        onMain = rg::RunLoop::isMainThread();
        if (!onMain) whenChecked.wait_for(std::chrono::seconds(5));
        ++ran;
      };
      (px ? c.runnable : c.block)(closure);
      // Only the run-at-once cases have finished before the call returns.
      EXPECT_EQ(ran.load(), c.runsAtOnce ? 1 : 0);
      // Releases a background closure that is waiting on whenChecked.
      checked.set_value();
      if (c.delay > 0) {
        // With a delay of 2.0 the clock first moves to 1.9, where nothing may have run, then to
        // 2.1, past the delay.
        clock->advance(c.delay - 0.1);
        EXPECT_EQ(ran.load(), 0);
        clock->advance(0.2);
      }
      // Runs the main loop until the closure has run, for at most 5 seconds; this serves the
      // queued main-thread cases and waits out the background one.
      loop.runUntil([&] { return ran.load() > 0; }, 5.0);
      EXPECT_EQ(ran.load(), 1);
      EXPECT_EQ(onMain.load(), c.onMainThread);
    }
  }
  loop.setClock(std::make_shared<rg::RealClock>());
}

}  // namespace
