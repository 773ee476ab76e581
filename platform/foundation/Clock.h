#pragma once
#include <atomic>
#include <chrono>
#include <memory>

namespace rg {

// Time as the run loop sees it. `now()` is monotonic seconds; `wallNow()` the calendar time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() const = 0;
  virtual std::chrono::system_clock::time_point wallNow() const = 0;
  virtual bool isManual() const { return false; }
};

class RealClock final : public Clock {
 public:
  double now() const override;
  std::chrono::system_clock::time_point wallNow() const override;
};

// Tests' clock: time stands still until advanced. Advancing runs, in time order, every timer,
// delayed task and animation end that falls due, with main-queue tasks drained between them,
// and the clock reads each event's own time while it runs.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point wallStart =
                           std::chrono::system_clock::from_time_t(1796000000));
  double now() const override { return now_; }
  std::chrono::system_clock::time_point wallNow() const override;
  bool isManual() const override { return true; }
  // Advances the main run loop's clock (this must be it) by `seconds`.
  void advance(double seconds);
  // Moves the calendar time without firing anything (the monotonic time stays).
  void setWallTime(std::chrono::system_clock::time_point t);

 private:
  friend class RunLoop;
  std::atomic<double> now_ = 0;  // read by worker threads (dates::now)
  std::chrono::system_clock::time_point wallStart_;
};

}  // namespace rg
