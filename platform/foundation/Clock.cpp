/*
 * Real and manual clocks: the real one reads the steady clock as seconds and the system clock for
 * calendar time, while the manual one derives calendar time as a start point plus its own elapsed
 * seconds and leaves advancing to the main run loop.
 */
#include "Clock.h"

#include "RunLoop.h"

namespace rg {

double RealClock::now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point RealClock::wallNow() const {
  return std::chrono::system_clock::now();
}

ManualClock::ManualClock(std::chrono::system_clock::time_point wallStart) : wallStart_(wallStart) {}

std::chrono::system_clock::time_point ManualClock::wallNow() const {
  return wallStart_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                          std::chrono::duration<double>(now_));
}

void ManualClock::advance(double seconds) { RunLoop::main().advanceManual(*this, seconds); }

// Rebases the start so that wallNow() returns t right now and keeps moving with later advances;
// e.g. now_ = 90 and t = T give wallStart_ = T − 90 s.
void ManualClock::setWallTime(std::chrono::system_clock::time_point t) {
  wallStart_ = t - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                       std::chrono::duration<double>(now_));
}

}  // namespace rg
