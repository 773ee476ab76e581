// A few clients of the mixed load for a dozen journeys each: whatever the interleaving, no seat is
// sold twice, no payment's operations run twice, every request is answered and the sandbox's
// file passes its integrity check. (Speed is measured by mixed_load_bench, not here.)
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>

#include "bench/sandbox/MixedLoad.h"
#include "platform/testing/DataFolderTest.h"

namespace {

class MixedLoad : public rg::testing::DataFolderTest {};

TEST_F(MixedLoad, ConcurrentClientsKeepTheStoreConsistent) {
  rg::load::MixedLoadOptions options;
  options.folder = root;
  options.clients = 4;
  options.rounds = 10;  // every kind of journey comes up (the choices follow the seed)
  options.seed = 7;
  const auto report = rg::load::runMixedLoad(options);
  std::fputs(report.describe().c_str(), stdout);
  EXPECT_TRUE(report.holds()) << report.describe();
  EXPECT_EQ(report.integrity, "ok");
  EXPECT_EQ(report.soldTwice, 0);
  EXPECT_EQ(report.settledTwice, 0);
  EXPECT_EQ(report.failures(), 0);
  // Every kind ran, and purchases went through on both roads.
  ASSERT_EQ(report.kinds.size(), 5u) << report.describe();
  for (const auto& kind : report.kinds) EXPECT_GT(kind.requests, 0) << kind.name;
  for (size_t purchase : {2u, 3u, 4u})
    EXPECT_GT(report.kinds[purchase].journeys, 0) << report.kinds[purchase].name;
  EXPECT_GT(report.seatsSold, 0) << report.describe();
  EXPECT_GT(report.paymentsSettled, 0) << report.describe();
}

// Two customers may draw one order number in the same second; the sandbox then refuses the
// second checkout. That customer tries again, and the new seat lock draws a fresh number.
TEST_F(MixedLoad, ACheckoutRefusedForANumberInUseBuysOnItsRetryWithAFreshNumber) {
  rg::load::MixedLoadOptions options;
  options.folder = root;
  options.clients = 4;
  options.rounds = 10;
  options.seed = 7;
  options.takenNumbers = 2;
  const auto report = rg::load::runMixedLoad(options);
  EXPECT_TRUE(report.holds()) << report.describe();
  EXPECT_GE(report.soldOnRetry, 1) << report.describe();
  EXPECT_GE(report.numberInUse, report.soldOnRetry) << report.describe();
  EXPECT_GE(report.orderNumbersShared, report.soldOnRetry) << report.describe();
  ASSERT_EQ(report.renumbered.size(), size_t(report.soldOnRetry));
  for (const auto& [refused, bought] : report.renumbered) {
    EXPECT_EQ(bought.size(), 13u) << bought;
    EXPECT_NE(refused, bought);
  }
}

// The checks see a seat in two bookings and a card raised by a payment that nobody was told of.
TEST_F(MixedLoad, ChecksFindADoubleSaleAndADoubleSettlement) {
  rg::load::MixedLoadOptions options;
  options.folder = root;
  options.clients = 2;
  options.rounds = 12;
  options.seed = 3;
  options.beforeCheck = [](const std::string& file) {
    SQLite::Database db(file, SQLite::OPEN_READWRITE);
    db.exec(
        "INSERT INTO bookings(order_no, booking_id, confirmation_id, account, cinema_link_id, "
        "seq_no, seats, payment, created) SELECT order_no || 'x', booking_id || 'x', "
        "confirmation_id, account, cinema_link_id, seq_no, seats, payment, created FROM bookings "
        "WHERE account LIKE 'load%' LIMIT 1");
    db.exec("UPDATE member_cards SET balance_cents=balance_cents+100 WHERE card_no='8800000001'");
  };
  const auto report = rg::load::runMixedLoad(options);
  EXPECT_FALSE(report.holds());
  EXPECT_GT(report.soldTwice, 0) << report.describe();
  EXPECT_GT(report.settledTwice, 0) << report.describe();
  EXPECT_EQ(report.integrity, "ok");
}

}  // namespace
