#pragma once
// The main run loop, timers, delayed tasks and the global worker queue.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Clock.h"

struct pollfd;

namespace rg {

class RunLoop;

// A one-shot or repeating timer on the main run loop. Invalidating it (also from inside its own
// callback) stops it for good; the run loop keeps it alive while it is valid.
class Timer : public std::enable_shared_from_this<Timer> {
 public:
  void invalidate();
  bool isValid() const { return valid_; }
  double interval() const { return interval_; }
  bool repeats() const { return repeats_; }
  double fireTime() const { return fireTime_; }

 private:
  friend class RunLoop;
  double interval_ = 0;
  bool repeats_ = false;
  bool valid_ = true;
  double fireTime_ = 0;
  std::function<void(Timer&)> fire_;
  uint64_t seq_ = 0;        // tie-break among equal fire times: scheduling order
  bool scheduled_ = false;  // in the loop's schedule
  bool firing_ = false;     // its callback is running
};

class RunLoop {
 public:
  // The loop of the main thread; the first call from the process's first thread makes that
  // thread the main thread (as does running the loop on a thread while none is). Calls from
  // other threads (posting, reading the clock) never take that role.
  static RunLoop& main();
  static bool isMainThread();

  // Any thread: run `task` on the main thread, in posting order.
  void post(std::function<void()> task);
  // Main thread: run `task` after `seconds` on this loop's clock.
  void postAfter(double seconds, std::function<void()> task);
  std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats,
                                       std::function<void(Timer&)> fire);

  // Main thread: run `task` once, when the loop next finds nothing ready to run: after the idle
  // hook's wait (the window shell draws its frame there), or before waiting when there is no
  // hook. drain() and a runUntil whose time is up never get there, so work kept for a quiet
  // moment never holds up the first frame.
  void whenIdle(std::function<void()> task);

  // Runs the loop until `condition` holds (checked after each task) or `timeoutSeconds` of real
  // time pass; nested calls are allowed. Answers whether the condition held. With a manual clock,
  // timers only fire when the clock is advanced; main-queue tasks still run.
  bool runUntil(const std::function<bool()>& condition, double timeoutSeconds);
  // Runs every main-queue task that is ready now (and those they post), then returns.
  void drain();
  // Runs until stop() is called.
  void run();
  void stop();
  // Any thread: a waiting runUntil checks its condition again (worker-pool work does this when it
  // finishes).
  void wake();

  Clock& clock();
  // Replaces the clock (tests install a ManualClock); pending timers keep their fire times.
  void setClock(std::shared_ptr<Clock> clock);
  double now() { return clock().now(); }

  // Called by ManualClock::advance.
  void advanceManual(ManualClock& clock, double seconds);

  // Something the loop waits on besides its own queue (the window shell's events): called with
  // the longest time it may block. `interrupt` (any thread) ends that wait early: it is called
  // when a task, timer, wake() or stop() arrives while the loop is in the hook.
  void setIdleHook(std::function<void(double maxWaitSeconds)> hook,
                   std::function<void()> interrupt = {});

  // Descriptors the loop waits on besides its queue (a transfer's sockets), driven on the main
  // thread while registered. Headless, the loop then waits in poll(); under an idle hook, a
  // watcher thread ends the hook's wait when one becomes ready.
  class Source {
   public:
    virtual ~Source() = default;
    // Appends the descriptors to wait for; lowers `maxWaitSeconds` to when the source must be
    // called even if none is ready.
    virtual void prepare(std::vector<pollfd>& fds, double& maxWaitSeconds) = 0;
    // After each wait: this source's descriptors as prepared, with what the wait saw.
    virtual void dispatch(const pollfd* fds, size_t count) = 0;
  };
  // Main thread. A source removed from inside a dispatch is not called again.
  void addSource(std::shared_ptr<Source> source);
  void removeSource(const Source* source);

  // Number of timers and delayed tasks waiting to fire, and of main-queue tasks waiting to run.
  size_t pendingTimerCount() const;
  size_t pendingTaskCount() const;
  // Drops every pending task, idle task, timer and delayed task (each test starts from an empty
  // loop).
  void resetForTesting();

  struct Impl;
  ~RunLoop();

 private:
  friend class Timer;
  RunLoop();
  std::unique_ptr<Impl> impl_;
};

// The global queue: a pool of worker threads. Work posted here hands results back with
// RunLoop::main().post(...).
void dispatchGlobal(std::function<void()> work);
inline void dispatchMain(std::function<void()> task) { RunLoop::main().post(std::move(task)); }

// Main-thread-only objects assert it in debug builds.
void assertMainThread(const char* where);
#ifdef NDEBUG
#define RG_ASSERT_MAIN_THREAD() ((void)0)
#else
#define RG_ASSERT_MAIN_THREAD() ::rg::assertMainThread(__func__)
#endif

}  // namespace rg
