#include "RunLoop.h"

#include "GlobalWork.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace rg {

namespace {

// The main thread: claimed by the first call to RunLoop::main() on the process's first thread,
// or by the first thread that runs the loop. A server or worker thread that happens to reach
// the loop first (to post, or to read the clock) does not take the claim.
std::mutex g_claimMutex;
std::atomic<bool> g_claimed{false};
std::thread::id g_mainThread;

bool isProcessFirstThread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

void claimMainThread(bool runningTheLoop) {
  if (g_claimed.load(std::memory_order_acquire)) return;
  if (!runningTheLoop && !isProcessFirstThread()) return;
  std::lock_guard lock(g_claimMutex);
  if (g_claimed.load(std::memory_order_relaxed)) return;
  g_mainThread = std::this_thread::get_id();
  g_claimed.store(true, std::memory_order_release);
}

// Smallest timer interval, as on the phone: a zero interval must not spin the loop.
constexpr double kMinInterval = 0.0001;
// A window shell's wait is cut short so tasks posted from other threads are not held back.
constexpr double kMaxIdleHookWait = 0.01;
// A condition may also change on a thread outside the worker pool (a server, a transfer) that
// posts nothing: an idle wait is never longer than this, so such a change is seen soon.
constexpr double kMaxIdleWait = 0.02;

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct Scheduled {
  double time = 0;
  std::shared_ptr<Timer> timer;  // or
  std::function<void()> task;
};

using ScheduleKey = std::pair<double, uint64_t>;

void signalEventFd(int fd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
}
void clearEventFd(int fd) {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(fd, &count, sizeof count);
}
int pollMilliseconds(double seconds) {
  return static_cast<int>(std::ceil(std::clamp(seconds, 0.0, 1e6) * 1000));
}

// Under an idle hook (the window shell waits for its own events), a thread of its own waits on
// the sources' descriptors and ends the hook's wait when one becomes ready.
class DescriptorWatcher {
 public:
  DescriptorWatcher() : stopFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // Never joined: the loop, and so this watcher, lives until the process ends.
    std::thread([this] { loop(); }).detach();
  }
  // The hook's wait begins: `interrupt` ends it when a descriptor becomes ready (once a wait).
  void begin(const std::vector<pollfd>& fds, std::function<void()> interrupt) {
    std::lock_guard lock(m_);
    fds_ = fds;
    interrupt_ = std::move(interrupt);
    watching_ = true;
    ++round_;
    cv_.notify_all();
  }
  // The hook's wait is over: the watcher has let go of the descriptors when this returns.
  void end() {
    {
      std::lock_guard lock(m_);
      watching_ = false;
    }
    signalEventFd(stopFd_);
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return !polling_; });
    clearEventFd(stopFd_);
  }

 private:
  void loop() {
    std::unique_lock lock(m_);
    uint64_t done = 0;
    for (;;) {
      cv_.wait(lock, [&] { return watching_ && round_ != done; });
      done = round_;
      std::vector<pollfd> fds = fds_;
      fds.push_back({stopFd_, POLLIN, 0});
      auto interrupt = interrupt_;
      polling_ = true;
      lock.unlock();
      int ready = ::poll(fds.data(), fds.size(), -1);
      if (ready > 0 && fds.back().revents == 0 && interrupt) interrupt();
      lock.lock();
      polling_ = false;
      cv_.notify_all();
    }
  }

  const int stopFd_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<pollfd> fds_;
  std::function<void()> interrupt_;
  bool watching_ = false;
  bool polling_ = false;
  uint64_t round_ = 0;
};

}  // namespace

struct RunLoop::Impl {
  mutable std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  std::map<ScheduleKey, Scheduled> schedule;
  uint64_t seq = 0;
  uint64_t wakeups = 0;
  std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
  // Replaced clocks stay alive: clock() hands out references.
  std::vector<std::shared_ptr<Clock>> retired;
  std::function<void(double)> idleHook;
  std::vector<std::function<void()>> idleTasks;  // main thread only
  // Cuts the hook's wait short from any thread; called while the loop waits in the hook.
  std::function<void()> idleInterrupt;
  bool inIdleHook = false;
  // The loop waits in poll() on its sources: a post writes this descriptor.
  int wakeFd = -1;
  bool inPoll = false;
  std::vector<std::shared_ptr<RunLoop::Source>> sources;  // main thread only
  // What a wait on the sources works with, kept between waits (one set per nested wait: a
  // dispatch may run a loop of its own).
  struct WaitBuffers {
    std::vector<std::shared_ptr<RunLoop::Source>> current;
    std::vector<pollfd> fds;
    std::vector<size_t> starts;
  };
  std::vector<std::unique_ptr<WaitBuffers>> waitBuffers;  // main thread only
  size_t waitDepth = 0;
  std::unique_ptr<DescriptorWatcher> watcher;
  bool stopRequested = false;
  bool preferTimer = false;

  void insertLocked(double time, Scheduled s) {
    ScheduleKey key{time, ++seq};
    s.time = time;
    if (s.timer) {
      s.timer->fireTime_ = time;
      s.timer->seq_ = key.second;
      s.timer->scheduled_ = true;
    }
    schedule.emplace(key, std::move(s));
    ++wakeups;
    cv.notify_all();
    if (auto interrupt = interruptLocked()) interrupt();
  }

  // The interrupt to call, if the loop waits in its idle hook or in poll(); once a wait.
  std::function<void()> interruptLocked() {
    if (inPoll) {
      inPoll = false;
      return [fd = wakeFd] { signalEventFd(fd); };
    }
    if (!inIdleHook) return {};
    inIdleHook = false;
    return idleInterrupt;
  }

  // Waits up to `wait` seconds on the sources' descriptors (and the hook, when there is one),
  // then lets each source look at what was seen. `seen` is the wake-up count the loop last read.
  void waitOnSources(double wait, uint64_t seen, const std::function<void(double)>& hook) {
    if (waitBuffers.size() == waitDepth) waitBuffers.push_back(std::make_unique<WaitBuffers>());
    WaitBuffers& buffers = *waitBuffers[waitDepth];
    ++waitDepth;
    struct Leave {
      WaitBuffers& buffers;
      size_t& depth;
      ~Leave() {
        buffers.current.clear();  // the sources are not kept alive by a past wait
        --depth;
      }
    } leave{buffers, waitDepth};
    auto& current = buffers.current;
    current = sources;  // a dispatch may add or remove sources
    auto& fds = buffers.fds;
    auto& starts = buffers.starts;
    fds.clear();
    starts.clear();
    for (auto& source : current) {
      starts.push_back(fds.size());
      source->prepare(fds, wait);
    }
    starts.push_back(fds.size());
    const size_t own = fds.size();
    if (hook) {
      bool woken = false;
      {
        std::lock_guard lock(m);
        woken = wakeups != seen;
        inIdleHook = !woken;
      }
      if (!woken) {
        if (!watcher) watcher = std::make_unique<DescriptorWatcher>();
        watcher->begin(fds, idleInterruptCopy());
        hook(std::min(wait, kMaxIdleHookWait));
        watcher->end();
      }
      {
        std::lock_guard lock(m);
        inIdleHook = false;
      }
      ::poll(fds.data(), own, 0);  // what is ready now
    } else {
      if (wakeFd < 0) wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      fds.push_back({wakeFd, POLLIN, 0});
      bool woken = false;
      {
        std::lock_guard lock(m);
        woken = wakeups != seen;
        inPoll = !woken;
      }
      ::poll(fds.data(), fds.size(), woken ? 0 : pollMilliseconds(wait));
      {
        std::lock_guard lock(m);
        inPoll = false;
      }
      if (fds.back().revents) clearEventFd(wakeFd);
    }
    for (size_t i = 0; i < current.size(); ++i) {
      bool still = false;
      for (auto& s : sources) still |= s == current[i];
      if (still) current[i]->dispatch(fds.data() + starts[i], starts[i + 1] - starts[i]);
    }
  }
  // Runs the idle tasks waiting now (those they add wait for the next idle moment); answers
  // whether there were any.
  bool runIdleTasks() {
    if (idleTasks.empty()) return false;
    auto tasks = std::move(idleTasks);
    idleTasks.clear();
    for (auto& task : tasks) task();
    return true;
  }
  std::function<void()> idleInterruptCopy() {
    std::lock_guard lock(m);
    return idleInterrupt;
  }

  std::optional<std::function<void()>> popTask(uint64_t* seenWakeups = nullptr) {
    std::lock_guard lock(m);
    if (seenWakeups) *seenWakeups = wakeups;
    if (queue.empty()) return std::nullopt;
    auto t = std::move(queue.front());
    queue.pop_front();
    return t;
  }

  std::optional<Scheduled> popDue(double limit) {
    std::lock_guard lock(m);
    if (schedule.empty() || schedule.begin()->first.first > limit) return std::nullopt;
    auto node = schedule.extract(schedule.begin());
    Scheduled s = std::move(node.mapped());
    if (s.timer) s.timer->scheduled_ = false;
    return s;
  }

  std::optional<double> nextFireTime() const {
    std::lock_guard lock(m);
    if (schedule.empty()) return std::nullopt;
    return schedule.begin()->first.first;
  }

  std::shared_ptr<Clock> currentClock() const {
    std::lock_guard lock(m);
    return clock;
  }

  void fire(Scheduled s) {
    if (!s.timer) {
      s.task();
      return;
    }
    Timer& t = *s.timer;
    if (!t.valid_) return;
    t.firing_ = true;
    t.fire_(t);
    t.firing_ = false;
    if (t.valid_ && t.repeats_) {
      double next = t.fireTime_ + t.interval_;
      auto c = currentClock();
      if (!c->isManual()) {
        // A late real clock skips the fire times it missed instead of firing them in a burst.
        double now = c->now();
        if (next <= now) next += t.interval_ * std::ceil((now - next) / t.interval_ + 1e-9);
        if (next <= now) next = now + t.interval_;
      }
      std::lock_guard lock(m);
      insertLocked(next, std::move(s));
    } else {
      t.valid_ = false;
      auto dropped = std::move(t.fire_);
      t.fire_ = nullptr;
      // `dropped` (and possibly the last reference to the timer) goes away here, outside any lock.
    }
  }
};

RunLoop::RunLoop() : impl_(std::make_unique<Impl>()) {}
RunLoop::~RunLoop() = default;

RunLoop& RunLoop::main() {
  // Never destroyed: worker threads may still post to it while the process exits.
  static RunLoop* loop = new RunLoop();
  claimMainThread(false);
  return *loop;
}

bool RunLoop::isMainThread() {
  main();
  return g_claimed.load(std::memory_order_acquire) && std::this_thread::get_id() == g_mainThread;
}

void assertMainThread(const char* where) {
  if (RunLoop::isMainThread()) return;
  std::fprintf(stderr,
               "reelgate: %s was called on a background thread; this object may only be used on "
               "the main thread\n",
               where ? where : "(unknown)");
  std::fflush(stderr);
  std::abort();
}

void RunLoop::post(std::function<void()> task) {
  if (!task) return;
  std::function<void()> interrupt;
  {
    std::lock_guard lock(impl_->m);
    impl_->queue.push_back(std::move(task));
    ++impl_->wakeups;
    interrupt = impl_->interruptLocked();
  }
  // Notified after unlocking: the woken loop does not wake only to wait for this lock. (The loop
  // is never destroyed, so the condition variable outlives every poster.)
  impl_->cv.notify_all();
  if (interrupt) interrupt();
}

void RunLoop::postAfter(double seconds, std::function<void()> task) {
  if (!task) return;
  if (!(seconds > 0)) seconds = 0;  // also NaN
  double at = clock().now() + seconds;
  Scheduled s;
  s.task = std::move(task);
  std::lock_guard lock(impl_->m);
  impl_->insertLocked(at, std::move(s));
}

std::shared_ptr<Timer> RunLoop::scheduleTimer(double interval, bool repeats,
                                              std::function<void(Timer&)> fire) {
  auto timer = std::make_shared<Timer>();
  if (!(interval >= kMinInterval)) interval = kMinInterval;
  timer->interval_ = interval;
  timer->repeats_ = repeats;
  timer->fire_ = std::move(fire);
  if (!timer->fire_) {
    timer->valid_ = false;
    return timer;
  }
  double at = clock().now() + interval;
  Scheduled s;
  s.timer = timer;
  std::lock_guard lock(impl_->m);
  impl_->insertLocked(at, std::move(s));
  return timer;
}

void Timer::invalidate() {
  if (!valid_) return;
  valid_ = false;
  auto self = weak_from_this().lock();  // keeps this alive while the loop lets go of it
  RunLoop::Impl& impl = *RunLoop::main().impl_;
  std::optional<decltype(impl.schedule)::node_type> node;
  std::function<void(Timer&)> dropped;
  {
    std::lock_guard lock(impl.m);
    if (scheduled_) {
      auto it = impl.schedule.find({fireTime_, seq_});
      if (it != impl.schedule.end()) node = impl.schedule.extract(it);
      scheduled_ = false;
    }
    // A callback that invalidates its own timer is still running: the loop drops it afterwards.
    if (!firing_) {
      dropped = std::move(fire_);
      fire_ = nullptr;
    }
  }
}

Clock& RunLoop::clock() {
  std::lock_guard lock(impl_->m);
  return *impl_->clock;
}

void RunLoop::setClock(std::shared_ptr<Clock> clock) {
  if (!clock) clock = std::make_shared<RealClock>();
  std::lock_guard lock(impl_->m);
  impl_->retired.push_back(std::move(impl_->clock));
  impl_->clock = std::move(clock);
  ++impl_->wakeups;
  impl_->cv.notify_all();
}

void RunLoop::setIdleHook(std::function<void(double)> hook, std::function<void()> interrupt) {
  std::lock_guard lock(impl_->m);
  impl_->idleHook = std::move(hook);
  impl_->idleInterrupt = std::move(interrupt);
}

void RunLoop::addSource(std::shared_ptr<Source> source) {
  RG_ASSERT_MAIN_THREAD();
  if (source) impl_->sources.push_back(std::move(source));
}

void RunLoop::removeSource(const Source* source) {
  RG_ASSERT_MAIN_THREAD();
  auto& all = impl_->sources;
  all.erase(
      std::remove_if(all.begin(), all.end(), [&](const auto& s) { return s.get() == source; }),
      all.end());
}

size_t RunLoop::pendingTimerCount() const {
  std::lock_guard lock(impl_->m);
  return impl_->schedule.size();
}

size_t RunLoop::pendingTaskCount() const {
  std::lock_guard lock(impl_->m);
  return impl_->queue.size();
}

void RunLoop::resetForTesting() {
  std::deque<std::function<void()>> queue;
  std::map<ScheduleKey, Scheduled> schedule;
  std::vector<std::function<void()>> idleTasks;
  idleTasks.swap(impl_->idleTasks);
  {
    std::lock_guard lock(impl_->m);
    queue.swap(impl_->queue);
    schedule.swap(impl_->schedule);
    impl_->stopRequested = false;
    for (auto& [key, s] : schedule) {
      if (s.timer) {
        s.timer->scheduled_ = false;
        s.timer->valid_ = false;
      }
    }
  }
  for (auto& [key, s] : schedule)
    if (s.timer && !s.timer->firing_) s.timer->fire_ = nullptr;
  // Everything dropped is destroyed here, outside the lock.
}

void RunLoop::whenIdle(std::function<void()> task) {
  claimMainThread(true);
  RG_ASSERT_MAIN_THREAD();
  if (task) impl_->idleTasks.push_back(std::move(task));
}

void RunLoop::drain() {
  claimMainThread(true);
  RG_ASSERT_MAIN_THREAD();
  while (auto task = impl_->popTask()) (*task)();
}

void RunLoop::advanceManual(ManualClock& clock, double seconds) {
  claimMainThread(true);
  RG_ASSERT_MAIN_THREAD();
  if (!(seconds > 0)) seconds = 0;
  if (impl_->currentClock().get() != &clock) {
    // Not the loop's clock: only its time moves.
    clock.now_ = clock.now_ + seconds;
    return;
  }
  const double target = clock.now_ + seconds;
  drain();
  while (auto due = impl_->popDue(target)) {
    if (due->time > clock.now_) clock.now_ = due->time;
    impl_->fire(std::move(*due));
    drain();
  }
  if (clock.now_ < target) clock.now_ = target;
  drain();
}

bool RunLoop::runUntil(const std::function<bool()>& condition, double timeoutSeconds) {
  claimMainThread(true);
  RG_ASSERT_MAIN_THREAD();
  if (!(timeoutSeconds >= 0)) timeoutSeconds = 0;
  const double deadline = steadySeconds() + std::min(timeoutSeconds, 1e9);
  auto& impl = *impl_;
  for (;;) {
    if (condition && condition()) return true;
    double now = steadySeconds();
    if (now >= deadline) return false;

    auto clock = impl.currentClock();
    const bool manual = clock->isManual();
    if (!manual && impl.preferTimer) {
      impl.preferTimer = false;
      if (auto due = impl.popDue(clock->now())) {
        impl.fire(std::move(*due));
        continue;
      }
    }
    impl.preferTimer = true;
    uint64_t seen = 0;
    if (auto task = impl.popTask(&seen)) {
      (*task)();
      continue;
    }
    if (!manual) {
      if (auto due = impl.popDue(clock->now())) {
        impl.fire(std::move(*due));
        continue;
      }
    }

    double wait = deadline - now;
    if (!manual) {
      if (auto next = impl.nextFireTime())
        wait = std::min(wait, std::max(0.0, *next - clock->now()));
    }
    wait = std::min(wait, kMaxIdleWait);
    std::function<void(double)> hook;
    {
      std::lock_guard lock(impl.m);
      hook = impl.idleHook;
    }
    if (!hook && impl.runIdleTasks()) continue;
    if (!impl.sources.empty()) {
      impl.waitOnSources(wait, seen, hook);
      impl.runIdleTasks();
      continue;
    }
    if (hook) {
      // A post that lands from here on interrupts the hook's wait; one that landed since the
      // queue was read skips it.
      bool woken = false;
      {
        std::lock_guard lock(impl.m);
        woken = impl.wakeups != seen;
        impl.inIdleHook = !woken;
      }
      if (!woken) hook(std::min(wait, kMaxIdleHookWait));
      {
        std::lock_guard lock(impl.m);
        impl.inIdleHook = false;
      }
      if (!woken) impl.runIdleTasks();
      continue;
    }
    std::unique_lock lock(impl.m);
    impl.cv.wait_for(lock, std::chrono::duration<double>(wait),
                     [&] { return impl.wakeups != seen; });
  }
}

void RunLoop::run() {
  claimMainThread(true);
  RG_ASSERT_MAIN_THREAD();
  // A stop() that arrives before run() starts is kept, so a racing stop is never lost.
  runUntil(
      [this] {
        std::lock_guard lock(impl_->m);
        if (!impl_->stopRequested) return false;
        impl_->stopRequested = false;
        return true;
      },
      1e18);
}

void RunLoop::wake() {
  std::function<void()> interrupt;
  {
    std::lock_guard lock(impl_->m);
    ++impl_->wakeups;
    interrupt = impl_->interruptLocked();
  }
  impl_->cv.notify_all();
  if (interrupt) interrupt();
}

void RunLoop::stop() {
  std::function<void()> interrupt;
  {
    std::lock_guard lock(impl_->m);
    impl_->stopRequested = true;
    ++impl_->wakeups;
    interrupt = impl_->interruptLocked();
  }
  impl_->cv.notify_all();
  if (interrupt) interrupt();
}

// ---- The global queue

namespace {

std::atomic<bool> g_poolGone{false};
std::atomic<bool> g_poolMade{false};

// Grows a thread whenever work arrives and every worker is busy (work may block on the
// network), up to a bound; threads are joined at exit, dropping work that never started.
class WorkerPool {
 public:
  WorkerPool() { g_poolMade = true; }
  ~WorkerPool() { stop(); }

  // Idempotent; from the thread that ends the process.
  void stop() {
    std::deque<std::function<void()>> dropped;
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(m_);
      stopping_ = true;
      dropped.swap(queue_);
      threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto& t : threads) t.join();
    g_poolGone = true;
  }

  void submit(std::function<void()> work) {
    {
      std::lock_guard lock(m_);
      if (stopping_) return;
      queue_.push_back(std::move(work));
      ++underWay_;
      if (idle_ < queue_.size() && threads_.size() < kMaxThreads)
        threads_.emplace_back([this] { loop(); });
    }
    // After unlocking, so the woken worker can take the work at once.
    cv_.notify_one();
  }

  size_t underWay() const { return underWay_; }

 private:
  static constexpr size_t kMaxThreads = 64;

  void loop() {
    std::unique_lock lock(m_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (stopping_) return;
      auto work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      work = nullptr;  // the closure's captures go away on this thread, before the next wait
      --underWay_;
      // Work may change what the main loop waits for without posting: let it look again.
      RunLoop::main().wake();
      lock.lock();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::atomic<size_t> underWay_{0};  // queued or running
};

WorkerPool& pool() {
  static WorkerPool p;
  return p;
}

}  // namespace

namespace {
std::atomic<size_t> g_loopWork{0};
}  // namespace

size_t globalWorkUnderWay() { return (g_poolGone ? 0 : pool().underWay()) + g_loopWork.load(); }
void beginLoopWork() { ++g_loopWork; }
void endLoopWork() { --g_loopWork; }

void stopGlobalWork() {
  if (g_poolMade && !g_poolGone) pool().stop();
}

void dispatchGlobal(std::function<void()> work) {
  if (!work || g_poolGone) return;
  pool().submit(std::move(work));
}

}  // namespace rg
