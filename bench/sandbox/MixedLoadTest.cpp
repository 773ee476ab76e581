// A few clients of the mixed load for a dozen journeys each: whatever the interleaving, no seat is
// sold twice, no payment's operations run twice, every request is answered and the sandbox's
// file passes its integrity check. (Speed is measured by mixed_load_bench, not here.)
#include <gtest/gtest.h>

#include "bench/sandbox/MixedLoad.h"
#include "platform/testing/DataFolderTest.h"

namespace {

class MixedLoad : public rg::testing::DataFolderTest {};

TEST_F(MixedLoad, ConcurrentClientsKeepTheStoreConsistent) {
  rg::load::MixedLoadOptions options;
  options.folder = root;
  options.clients = 4;
  options.rounds = 16;
  options.seed = 7;
  const auto report = rg::load::runMixedLoad(options);
  EXPECT_TRUE(report.holds()) << report.describe();
  EXPECT_EQ(report.integrity, "ok");
  EXPECT_EQ(report.soldTwice, 0);
  EXPECT_EQ(report.settledTwice, 0);
  EXPECT_EQ(report.failures(), 0);
  // Every kind ran, and purchases went through on both roads.
  ASSERT_EQ(report.kinds.size(), 5u) << report.describe();
  for (const auto& kind : report.kinds) EXPECT_GT(kind.requests, 0) << kind.name;
  EXPECT_GT(report.seatsSold, 0) << report.describe();
  EXPECT_GT(report.paymentsSettled, 0) << report.describe();
}

}  // namespace
