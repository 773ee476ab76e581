#pragma once
// The 13 minutes a confirmed order has to be paid in: the end, counted from the whole second the
// count-down starts at, and a timer that ticks every second on the main run loop until stopped.
// The run loop holds the timer while it runs. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dates.h"
#include "platform/foundation/RunLoop.h"

class VTPaymentCountDown {
 public:
  static constexpr int kMinutes = 13;

  VTPaymentCountDown() = default;
  VTPaymentCountDown(const VTPaymentCountDown&) = delete;
  VTPaymentCountDown& operator=(const VTPaymentCountDown&) = delete;
  ~VTPaymentCountDown() { stop(); }

  // Sets the end and calls `tick` every second from now on.
  void start(std::function<void()> tick);
  // The ticks end; the end time stays.
  void stop();

  const std::optional<rg::dates::Date>& endTime() const { return endTime_; }
  std::shared_ptr<rg::Timer> timer() const { return timer_.lock(); }
  // Seconds from now to the end; 0 before the start.
  double secondsLeft() const;

  // Minutes and seconds without leading zeros ("9:5") of the whole seconds left, cut toward zero
  // and taken within the hour.
  static std::string text(double secondsLeft);

 private:
  std::optional<rg::dates::Date> endTime_;
  std::weak_ptr<rg::Timer> timer_;
};
