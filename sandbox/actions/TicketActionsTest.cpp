// Seat locks, checkout and the ticket order list.
#include "sandbox/SandboxTestFixture.h"

namespace {

using namespace sandbox_test;

TEST_F(SandboxTest, SeatLocksAreExclusiveAndExpire) {
  Inner first = lock("testuser", "ORD1", "1:2|1:3", 2);
  ASSERT_EQ(first.result, "0") << first.message;
  EXPECT_EQ(firstText(first.doc, "result"), "0");
  EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 2);

  Inner taken = lock("zhangsan", "ORD2", "1:3|1:5", 2);
  EXPECT_EQ(taken.result, "3");
  EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 2);  // nothing of the refused lock stays

  EXPECT_EQ(firstText(lock("zhangsan", "ORD3", "1:4", 1).doc, "result"),
            "1");  // an aisle: no seat there
  EXPECT_EQ(firstText(lock("zhangsan", "ORD3", "1:5", 2).doc, "result"), "1");  // count disagrees
  EXPECT_EQ(lock("nobody", "ORD3", "1:5", 1).result, "10006");

  sandbox_->advanceClock(901);
  EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 0);
  EXPECT_EQ(lock("zhangsan", "ORD2", "1:3|1:5", 2).result, "0");

  Params unlock =
      withAccount({{"phoneUserName", "zhangsan"}, {"cinemaId", "101"}, {"cinemaLinkId", "1001"}});
  EXPECT_EQ(phone("phoneUnlockSeatV1",
                  signedParams(unlock, {"phoneUserName", "cinemaId", "cinemaLinkId", "randKey"}))
                .result,
            "0");
  EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 0);
}

TEST_F(SandboxTest, RepeatedCheckoutAnswersTheFirstBooking) {
  ASSERT_EQ(lock("testuser", "ORD9", "2:6|2:7", 2).result, "0");
  auto keys = checkoutKeys_;
  keys.insert(keys.end(), {"phoneNo", "randKey"});
  Params p = signedParams(checkoutParams("testuser", "ORD9", 2), keys);
  Inner first = phone("fixCashOrder", p);
  ASSERT_EQ(first.result, "0") << first.message;
  Inner again = phone("fixCashOrder", p);
  ASSERT_EQ(again.result, "0");
  EXPECT_EQ(firstText(again.doc, "bookingId"), firstText(first.doc, "bookingId"));
  EXPECT_EQ(firstText(again.doc, "confirmationId"), firstText(first.doc, "confirmationId"));
  EXPECT_EQ(sandbox_->bookingCount(), 1);
  // Sold seats cannot be locked again, and another user's order number is not theirs to repeat.
  EXPECT_EQ(lock("zhangsan", "ORD10", "2:6", 1).result, "3");
  EXPECT_EQ(phone("fixCashOrder", signedParams(checkoutParams("zhangsan", "ORD9", 2), keys)).result,
            "40004");
  // No lock, no booking.
  EXPECT_EQ(
      phone("fixCashOrder", signedParams(checkoutParams("zhangsan", "ORD11", 1), keys)).result,
      "40002");
}

TEST_F(SandboxTest, TicketOrderListCarriesCountAndAmountsPaid) {
  ASSERT_EQ(lock("testuser", "ORD30", "4:5|4:6", 2).result, "0");
  auto keys = checkoutKeys_;
  keys.insert(keys.end(), {"phoneNo", "randKey"});
  Params p = checkoutParams("testuser", "ORD30", 2);
  p["priceList"] = "45,00|30.00";
  EXPECT_EQ(phone("fixCashOrder", signedParams(p, keys)).result, "40005");
  EXPECT_EQ(sandbox_->bookingCount(), 0);
  p["ticketTypeList"] = "01|02";  // an adult and a student ticket at the cinema's prices
  p["priceList"] = "45.00|30.00";
  p["feeList"] = "2.00|2.00";
  ASSERT_EQ(phone("fixCashOrder", signedParams(p, keys)).result, "0");

  const std::vector<std::string> listKeys = {"phoneUserName", "startDate", "endDate", "randKey"};
  Inner orders = phone("phoneUserOrders", signedParams({{"phoneUserName", "testuser"},
                                                        {"startDate", "2000-01-01"},
                                                        {"endDate", "2099-12-31"}},
                                                       listKeys));
  ASSERT_EQ(orders.result, "0") << orders.message;
  EXPECT_EQ(attr(orders.doc, "order", "ticketCount"), "2");
  EXPECT_EQ(attr(orders.doc, "order", "priceTotal"), "79.00");
  EXPECT_EQ(attr(orders.doc, "order", "fee"), "4.00");
  EXPECT_EQ(attr(orders.doc, "order", "orderNo"), "ORD30");
}

}  // namespace
