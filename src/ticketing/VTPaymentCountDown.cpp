/*
 * Runs the payment count-down: start fixes the end 13 minutes past the current whole second and
 * schedules a repeating one-second tick on the main run loop, stop invalidates that tick, and
 * secondsLeft and text turn the remaining time into a display.
 */
#include "src/ticketing/VTPaymentCountDown.h"

#include <chrono>
#include <cmath>
#include <cstdint>

using namespace rg;

void VTPaymentCountDown::start(std::function<void()> tick) {
  const double nowUnix = std::floor(dates::toUnix(dates::now()));
  endTime_ = dates::addMinutes(dates::fromUnix(nowUnix), kMinutes);
  timer_ = RunLoop::main().scheduleTimer(1.0, true, [tick = std::move(tick)](Timer&) { tick(); });
}

void VTPaymentCountDown::stop() {
  // Only a weak pointer to the timer is kept, so lock finds nothing to invalidate once the run
  // loop has let the timer go.
  if (auto t = timer_.lock()) t->invalidate();
  timer_.reset();
}

double VTPaymentCountDown::secondsLeft() const {
  return endTime_ ? std::chrono::duration<double>(*endTime_ - dates::now()).count() : 0;
}

std::string VTPaymentCountDown::text(double secondsLeft) {
  int64_t s = static_cast<int64_t>(secondsLeft);  // truncated toward zero
  // Only the seconds within the hour remain, so 3725 seconds become 125 and the text "2:5".
  s = s % 86400 % 3600;
  return std::to_string(s / 60) + ":" + std::to_string(s % 60);
}
