// The payment count-down's reading: minutes and seconds without leading zeros, of whole seconds
// cut toward zero, within the hour.
#include "src/ticketing/VTPaymentCountDown.h"

#include <gtest/gtest.h>

namespace {

TEST(PaymentCountDown, MinutesAndSecondsLeft) {
  const std::pair<double, const char*> readings[] = {
      {780, "13:0"}, {779.9, "12:59"}, {545.7, "9:5"}, {60, "1:0"}, {0.4, "0:0"}, {3725, "2:5"},
  };
  for (auto [left, text] : readings) EXPECT_EQ(VTPaymentCountDown::text(left), text) << left;
  VTPaymentCountDown idle;
  EXPECT_FALSE(idle.endTime());
  EXPECT_EQ(idle.secondsLeft(), 0);
  EXPECT_FALSE(idle.timer());
}

}  // namespace
