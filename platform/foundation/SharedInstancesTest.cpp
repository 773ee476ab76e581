// One call puts every registered shared instance back, the newest first.
#include "platform/foundation/SharedInstances.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rg {
namespace {

TEST(SharedInstancesTest, OneCallResetsEveryRegisteredInstanceNewestFirst) {
  // Static, so the captureless reset lambdas can reach them, and they still exist after the test
  // returns, since the registry keeps every reset for the rest of the process.
  static std::vector<std::string> order;
  static int first = 1, second = 2;
  registerSharedReset("test.first", [] {
    order.push_back("first");
    first = 1;
  });
  registerSharedReset("test.second", [] {
    order.push_back("second");
    second = 2;
  });
  first = 10;
  second = 20;
  order.clear();
  resetSharedInstancesForTesting();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  // Instances registered earlier in the process run after these two newest ones, so only the first
  // two entries are checked.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "second");
  EXPECT_EQ(order[1], "first");
  auto names = registeredSharedInstances();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "test.first");
  EXPECT_EQ(names.back(), "test.second");
}

}  // namespace
}  // namespace rg
