// The payment count-down's reading: minutes and seconds without leading zeros, of whole seconds
// cut toward zero, within the hour; and the shipped seat notice that names its minutes.
#include "src/ticketing/VTPaymentCountDown.h"

#include <gtest/gtest.h>

#include <regex>

#include "src/Utility/VTEnterpriseConfigHelper.h"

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

// The seat-selection notice of the shipped operator configuration gives the customer the same
// time to pay as the count-down does.
TEST(PaymentCountDown, TheShippedSeatNoticeNamesItsMinutes) {
  VTEnterpriseConfigHelper shipped(nullptr);
  shipped.loadConfigXml();
  const auto notice = shipped.selectSeatNotice();
  ASSERT_TRUE(notice);
  const std::regex minutes("([0-9]+)分钟");
  int named = 0;
  for (std::sregex_iterator it(notice->begin(), notice->end(), minutes), end; it != end; ++it) {
    ++named;
    EXPECT_EQ((*it)[1].str(), std::to_string(VTPaymentCountDown::kMinutes)) << *notice;
  }
  EXPECT_GT(named, 0) << *notice;
}

}  // namespace
