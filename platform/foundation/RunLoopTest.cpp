#include "RunLoop.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rg {
namespace {

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop().resetForTesting();
    clock = std::make_shared<ManualClock>();
    loop().setClock(clock);
  }
  void TearDown() override {
    loop().resetForTesting();
    loop().setClock(nullptr);
  }
  static RunLoop& loop() { return RunLoop::main(); }
  std::shared_ptr<ManualClock> clock;
};

TEST_F(RunLoopTest, MainQueueRunsTasksInPostingOrder) {
  std::vector<std::string> order;
  loop().post([&] {
    order.push_back("a");
    loop().post([&] { order.push_back("a2"); });  // behind everything already queued
  });
  loop().post([&] { order.push_back("b"); });
  EXPECT_TRUE(order.empty());  // nothing runs until the loop does
  loop().drain();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a2"}));
  EXPECT_EQ(loop().pendingTaskCount(), 0u);
}

TEST_F(RunLoopTest, PostsFromManyThreadsKeepEachThreadsOrder) {
  std::vector<std::pair<int, int>> got;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) loop().post([&got, t, i] { got.emplace_back(t, i); });
    });
  for (auto& th : threads) th.join();
  loop().drain();
  ASSERT_EQ(got.size(), 800u);
  int last[4] = {-1, -1, -1, -1};
  for (auto [t, i] : got) {
    EXPECT_EQ(i, last[t] + 1);
    last[t] = i;
  }
}

TEST_F(RunLoopTest, ManualClockFiresEventsInTimeOrderAtTheirOwnTimes) {
  std::vector<std::pair<std::string, double>> fired;
  auto note = [&](std::string what) { fired.emplace_back(std::move(what), clock->now()); };
  loop().postAfter(2.0, [&] { note("delayed 2"); });
  loop().scheduleTimer(1.0, false, [&](Timer&) {
    note("timer 1");
    loop().post([&] { note("task from timer 1"); });  // runs before the next event
  });
  loop().postAfter(1.0, [&] { note("delayed 1"); });  // same time: scheduling order
  loop().postAfter(5.0, [&] { note("delayed 5"); });

  clock->advance(0.5);
  EXPECT_TRUE(fired.empty());
  clock->advance(2.5);
  EXPECT_EQ(
      fired,
      (std::vector<std::pair<std::string, double>>{
          {"timer 1", 1.0}, {"task from timer 1", 1.0}, {"delayed 1", 1.0}, {"delayed 2", 2.0}}));
  EXPECT_DOUBLE_EQ(clock->now(), 3.0);
  EXPECT_EQ(loop().pendingTimerCount(), 1u);
  clock->advance(2.0);
  EXPECT_EQ(fired.back(), (std::pair<std::string, double>{"delayed 5", 5.0}));
}

TEST_F(RunLoopTest, RepeatingTimerInvalidatedInsideItsOwnCallback) {
  std::vector<double> times;
  std::weak_ptr<int> captured;
  {
    auto payload = std::make_shared<int>(7);
    captured = payload;
    auto timer = loop().scheduleTimer(1.5, true, [&, payload](Timer& t) {
      times.push_back(clock->now());
      if (times.size() == 3) t.invalidate();
    });
    EXPECT_TRUE(timer->isValid());
    EXPECT_TRUE(timer->repeats());
  }
  clock->advance(10);
  EXPECT_EQ(times, (std::vector<double>{1.5, 3.0, 4.5}));
  EXPECT_EQ(loop().pendingTimerCount(), 0u);
  EXPECT_TRUE(captured.expired());  // the loop let go of the callback and what it held
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsRhythmAndStopsWhenInvalidatedFromOutside) {
  int fires = 0;
  auto timer = loop().scheduleTimer(1.0, true, [&](Timer&) { ++fires; });
  clock->advance(3.5);
  EXPECT_EQ(fires, 3);
  EXPECT_DOUBLE_EQ(timer->fireTime(), 4.0);
  timer->invalidate();
  EXPECT_FALSE(timer->isValid());
  clock->advance(10);
  EXPECT_EQ(fires, 3);
  EXPECT_EQ(loop().pendingTimerCount(), 0u);
}

TEST_F(RunLoopTest, TimerAddedFromATimerFiresWithinTheSameAdvance) {
  std::vector<std::pair<std::string, double>> fired;
  loop().scheduleTimer(1.0, false, [&](Timer&) {
    fired.emplace_back("outer", clock->now());
    loop().scheduleTimer(0.5, false, [&](Timer&) { fired.emplace_back("inner", clock->now()); });
    loop().scheduleTimer(5.0, false, [&](Timer&) { fired.emplace_back("late", clock->now()); });
  });
  loop().scheduleTimer(1.2, false, [&](Timer&) { fired.emplace_back("second", clock->now()); });
  clock->advance(2.0);
  EXPECT_EQ(fired, (std::vector<std::pair<std::string, double>>{
                       {"outer", 1.0}, {"second", 1.2}, {"inner", 1.5}}));
  clock->advance(4.0);
  EXPECT_EQ(fired.back(), (std::pair<std::string, double>{"late", 6.0}));
}

TEST_F(RunLoopTest, OneShotTimerInvalidatesItselfAfterFiring) {
  int fires = 0;
  auto timer =
      loop().scheduleTimer(0, false, [&](Timer&) { ++fires; });  // zero is clamped, not a spin
  EXPECT_TRUE(timer->isValid());
  clock->advance(1);
  EXPECT_EQ(fires, 1);
  EXPECT_FALSE(timer->isValid());
  timer->invalidate();  // harmless afterwards
}

TEST_F(RunLoopTest, GlobalQueueHandsItsResultBackToTheMainThread) {
  const auto mainId = std::this_thread::get_id();
  std::thread::id workerId, deliveredOn;
  int result = 0;
  dispatchGlobal([&] {
    workerId = std::this_thread::get_id();
    EXPECT_FALSE(RunLoop::isMainThread());
    int sum = 0;
    for (int i = 1; i <= 100; ++i) sum += i;
    dispatchMain([&, sum] {
      deliveredOn = std::this_thread::get_id();
      result = sum;
    });
  });
  ASSERT_TRUE(loop().runUntil([&] { return result != 0; }, 10));
  EXPECT_EQ(result, 5050);
  EXPECT_NE(workerId, mainId);
  EXPECT_EQ(deliveredOn, mainId);
  EXPECT_TRUE(RunLoop::isMainThread());
}

TEST_F(RunLoopTest, GlobalQueueRunsWorkConcurrently) {
  // Two pieces of work that wait for each other only finish if they run at the same time.
  std::atomic<int> arrived{0};
  std::atomic<int> done{0};
  for (int i = 0; i < 2; ++i)
    dispatchGlobal([&] {
      ++arrived;
      while (arrived < 2) std::this_thread::yield();
      dispatchMain([&] { ++done; });
    });
  EXPECT_TRUE(loop().runUntil([&] { return done == 2; }, 10));
}

TEST_F(RunLoopTest, NestedRunUntil) {
  std::vector<std::string> order;
  bool innerDone = false, outerDone = false;
  loop().post([&] {
    order.push_back("outer task");
    loop().post([&] {
      order.push_back("inner task");
      innerDone = true;
    });
    EXPECT_TRUE(loop().runUntil([&] { return innerDone; }, 10));
    order.push_back("inner loop returned");
    loop().post([&] { outerDone = true; });
  });
  EXPECT_TRUE(loop().runUntil([&] { return outerDone; }, 10));
  EXPECT_EQ(order, (std::vector<std::string>{"outer task", "inner task", "inner loop returned"}));
  // A condition that never holds gives up after the timeout.
  EXPECT_FALSE(loop().runUntil([] { return false; }, 0));
}

TEST_F(RunLoopTest, ManualClockDoesNotFireTimersWhileRunning) {
  bool fired = false;
  loop().postAfter(0.001, [&] { fired = true; });
  // Tasks keep the loop busy well past the delay in real time; the delayed task waits for the
  // clock.
  int spins = 0;
  std::function<void()> spin = [&] {
    if (++spins < 200) loop().post(spin);
  };
  loop().post(spin);
  EXPECT_TRUE(loop().runUntil([&] { return spins == 200; }, 10));
  EXPECT_FALSE(fired);
  clock->advance(0.001);
  EXPECT_TRUE(fired);
}

TEST_F(RunLoopTest, RealClockFiresTimersWhileRunning) {
  loop().setClock(nullptr);
  int fires = 0;
  loop().scheduleTimer(0.001, true, [&](Timer& t) {
    if (++fires == 3) t.invalidate();
  });
  EXPECT_TRUE(loop().runUntil([&] { return fires == 3; }, 10));
  EXPECT_EQ(loop().pendingTimerCount(), 0u);
}

TEST_F(RunLoopTest, RunUntilStop) {
  int ticks = 0;
  loop().post([&] { ++ticks; });
  loop().post([&] { loop().stop(); });
  loop().post([&] { ++ticks; });  // still queued when run() returns
  loop().run();
  EXPECT_EQ(ticks, 1);
  loop().drain();
  EXPECT_EQ(ticks, 2);

  // stop() from another thread ends run() too.
  std::thread([] { RunLoop::main().stop(); }).join();
  loop().run();
}

// An idle hook standing for the window shell: it waits for its own events far longer than the
// loop asked, unless interrupted.
struct ShellStandIn {
  std::mutex m;
  std::condition_variable cv;
  bool waiting = false, interrupted = false;
  int hookCalls = 0;

  explicit ShellStandIn(RunLoop& loop) {
    loop.setIdleHook(
        [this](double) {
          std::unique_lock lock(m);
          ++hookCalls;
          waiting = true;
          cv.notify_all();
          cv.wait_for(lock, std::chrono::seconds(30), [&] { return interrupted; });
          waiting = false;
        },
        [this] {
          std::lock_guard lock(m);
          interrupted = true;
          cv.notify_all();
        });
  }
  // Another thread: until the loop waits in the hook.
  void awaitWaiting() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return waiting; });
  }
};

TEST_F(RunLoopTest, APostFromAnotherThreadInterruptsTheIdleHooksWait) {
  // A worker's post must end the shell's wait.
  ShellStandIn shell(loop());
  bool ran = false;
  std::thread worker([&] {
    shell.awaitWaiting();
    RunLoop::main().post([&] { ran = true; });
  });
  bool done = loop().runUntil([&] { return ran; }, 60);
  worker.join();
  loop().setIdleHook(nullptr);
  EXPECT_TRUE(done);
  EXPECT_TRUE(shell.interrupted);
  EXPECT_EQ(shell.hookCalls, 1);
}

TEST_F(RunLoopTest, IdleHookIsGivenTheLongestWait) {
  std::vector<double> waits;
  loop().setIdleHook([&](double maxWait) { waits.push_back(maxWait); });
  loop().post([] {});  // work first; the hook only runs when the queue is empty
  bool seen = loop().runUntil([&] { return waits.size() >= 3; }, 10);
  loop().setIdleHook(nullptr);
  EXPECT_TRUE(seen);
  for (double w : waits) {
    EXPECT_GE(w, 0.0);
    EXPECT_LE(w, 10.0);
  }
}

// Work kept for a quiet moment (opening a library after the first frame) runs only once the loop
// has nothing ready: never from drain() or a runUntil whose time is up, after posted work, and
// under a hook only once the hook has had its wait (the window shell draws there).
TEST_F(RunLoopTest, IdleTasksRunOnlyWhenTheLoopHasNothingReady) {
  struct Case {
    const char* name;
    bool hook;
    std::function<void(std::vector<std::string>&)> run;
    std::vector<std::string> expected;
  };
  auto untilIdle = [](std::vector<std::string>& seen) {
    loop().runUntil([&] { return !seen.empty() && seen.back() == "idle"; }, 10);
  };
  const Case cases[] = {
      {"drain", false, [](auto&) { loop().drain(); }, {"posted"}},
      {"a runUntil whose time is up", false, [](auto&) { loop().runUntil({}, 0); }, {}},
      {"no hook: before the loop waits", false, untilIdle, {"posted", "idle"}},
      {"a hook: after its wait", true, untilIdle, {"posted", "hook", "idle"}},
      {"reset",
       false,
       [&](auto& seen) {
         loop().resetForTesting();
         loop().runUntil([&] { return !seen.empty(); }, 0.05);
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> seen;
    if (c.hook) loop().setIdleHook([&](double) { seen.push_back("hook"); });
    loop().whenIdle([&] { seen.push_back("idle"); });
    loop().post([&] { seen.push_back("posted"); });
    c.run(seen);
    loop().setIdleHook(nullptr);
    EXPECT_EQ(seen, c.expected);
    loop().resetForTesting();
  }
}

TEST_F(RunLoopTest, AnIdleTaskAddedByOneWaitsForTheNextQuietMoment) {
  std::vector<std::string> seen;
  loop().setIdleHook([&](double) { seen.push_back("hook"); });
  loop().whenIdle([&] {
    seen.push_back("first");
    loop().whenIdle([&] { seen.push_back("second"); });
  });
  loop().runUntil([&] { return seen.size() >= 4; }, 10);
  loop().setIdleHook(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"hook", "first", "hook", "second"}));
}

// Watches the read end of a pipe; records what each dispatch saw.
class PipeSource : public RunLoop::Source {
 public:
  PipeSource() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~PipeSource() override {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  void prepare(std::vector<pollfd>& fds, double&) override { fds.push_back({fds_[0], POLLIN, 0}); }
  void dispatch(const pollfd* fds, size_t count) override {
    ++dispatches;
    if (count == 1 && (fds[0].revents & POLLIN)) {
      char c = 0;
      if (::read(fds_[0], &c, 1) == 1) ++readable;
      if (removeWhenReadable) RunLoop::main().removeSource(this);
    }
  }
  void signal() {
    char c = 'x';
    ASSERT_EQ(::write(fds_[1], &c, 1), 1);
  }
  int dispatches = 0;
  int readable = 0;
  bool removeWhenReadable = false;

 private:
  int fds_[2];
};

TEST_F(RunLoopTest, ASourceIsDispatchedWhenItsDescriptorIsReadyAndPostsStillRun) {
  auto source = std::make_shared<PipeSource>();
  source->removeWhenReadable = true;
  loop().addSource(source);
  // A post from another thread ends the wait on the descriptor.
  bool ran = false;
  std::thread poster([&] { RunLoop::main().post([&] { ran = true; }); });
  EXPECT_TRUE(loop().runUntil([&] { return ran; }, 5));
  poster.join();
  EXPECT_EQ(source->readable, 0);
  std::thread writer([&] { source->signal(); });
  EXPECT_TRUE(loop().runUntil([&] { return source->readable > 0; }, 5));
  writer.join();
  // Removed from inside its own dispatch: never called again.
  const int dispatches = source->dispatches;
  source->signal();
  loop().runUntil([] { return false; }, 0.05);
  EXPECT_EQ(source->dispatches, dispatches);
  EXPECT_EQ(source->readable, 1);
}

TEST_F(RunLoopTest, ADescriptorBecomingReadyEndsTheIdleHooksWait) {
  ShellStandIn shell(loop());
  auto source = std::make_shared<PipeSource>();
  loop().addSource(source);
  std::thread writer([&] {
    shell.awaitWaiting();
    source->signal();
  });
  const auto started = std::chrono::steady_clock::now();
  bool done = loop().runUntil([&] { return source->readable > 0; }, 60);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  writer.join();
  loop().removeSource(source.get());
  loop().setIdleHook(nullptr);
  EXPECT_TRUE(done);
  EXPECT_TRUE(shell.interrupted);
  EXPECT_LT(seconds, 20);
}

TEST_F(RunLoopTest, ResetDropsEverything) {
  bool ran = false;
  auto timer = loop().scheduleTimer(1, true, [&](Timer&) { ran = true; });
  loop().post([&] { ran = true; });
  loop().resetForTesting();
  EXPECT_FALSE(timer->isValid());
  EXPECT_EQ(loop().pendingTimerCount(), 0u);
  clock->advance(5);
  EXPECT_FALSE(ran);
}

TEST(RunLoopDeathTest, MainThreadAssertionNamesTheCaller) {
  // A forked child keeps this process's claim of the main thread, which is what is tested, and
  // costs no second start of the program.
  GTEST_FLAG_SET(death_test_style, "fast");
  RunLoop::main();
  EXPECT_DEATH(
      {
        std::thread t([] { assertMainThread("VTOrderStore::save"); });
        t.join();
      },
      "VTOrderStore::save.*main thread");
  assertMainThread("on the main thread: fine");
}

TEST(RunLoopDeathTest, AnotherThreadReachingTheLoopFirstDoesNotBecomeMain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing has claimed the loop
  EXPECT_EXIT(
      {
        bool workerThoughtMain = true;
        std::thread server([&] {
          RunLoop::main().post([] {});  // a server thread posting before the main thread ever did
          workerThoughtMain = RunLoop::isMainThread();
        });
        server.join();
        bool ok = !workerThoughtMain && RunLoop::isMainThread();
        RunLoop::main().drain();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rg
