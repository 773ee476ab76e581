// Seat locks, checkout and the ticket order list.
#include <cstdio>
#include <ctime>

#include "sandbox/SandboxTestFixture.h"

namespace {

using namespace sandbox_test;

// A refused lock leaves nothing behind, bad seats and counts are refused, and locks lapse once the
// clock passes their lifetime.
TEST_F(SandboxTest, SeatLocksAreExclusiveAndExpire) {
  Inner first = lock("testuser", "ORD1", "1:2|1:3", 2);
  ASSERT_EQ(first.result, "0") << first.message;
  EXPECT_EQ(firstText(first.doc, "result"), "0");
  // Both seats of the first lock count as held on link 1001, show 1.
  EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 2);

  // Seat 1:3 is already held by testuser. The insert loop meets it and returns code 3 before
  // committing, so the 1:5 row it may already have written is rolled back.
  Inner taken = lock("zhangsan", "ORD2", "1:3|1:5", 2);
  EXPECT_EQ(taken.result, "3");
  EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 2);  // nothing of the refused lock stays

  // seatLockAnswer replies with outer success and carries the refusal in its own result element,
  // so the test reads the document's result rather than the outer code.
  EXPECT_EQ(firstText(lock("zhangsan", "ORD3", "1:4", 1).doc, "result"),
            "1");  // an aisle: no seat there
  // ticketCount says 2, but only one seat is listed, so the size check refuses before the store is
  // touched.
  EXPECT_EQ(firstText(lock("zhangsan", "ORD3", "1:5", 2).doc, "result"), "1");  // count disagrees
  // The account check comes before the show lookup, so an unknown user gets 10006 even though the
  // show is valid.
  EXPECT_EQ(lock("nobody", "ORD3", "1:5", 1).result, "10006");

  // The clock moves past the lock lifetime, so both seats stop counting as held.
  sandbox_->advanceClock(901);
  EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 0);
  // A new lock first deletes that show's expired rows, so the seats refused to zhangsan earlier
  // can now be locked by the same order.
  EXPECT_EQ(lock("zhangsan", "ORD2", "1:3|1:5", 2).result, "0");

  // Unlocking deletes every lock zhangsan holds on the link, whatever the show or order.
  Params unlock =
      withAccount({{"phoneUserName", "zhangsan"}, {"cinemaId", "101"}, {"cinemaLinkId", "1001"}});
  EXPECT_EQ(phone("phoneUnlockSeatV1",
                  signedParams(unlock, {"phoneUserName", "cinemaId", "cinemaLinkId", "randKey"}))
                .result,
            "0");
  // Nothing stays held after the unlock, so the count is zero again.
  EXPECT_EQ(sandbox_->lockedSeatCount("1001", "1"), 0);
}

// A second checkout with the same order number and user finds the existing booking and answers
// with its ids without booking again.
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
  // ORD9 is booked to testuser, so zhangsan reusing it gets 40004 before any lock or show check.
  EXPECT_EQ(phone("fixCashOrder", signedParams(checkoutParams("zhangsan", "ORD9", 2), keys)).result,
            "40004");
  // No lock, no booking.
  EXPECT_EQ(
      phone("fixCashOrder", signedParams(checkoutParams("zhangsan", "ORD11", 1), keys)).result,
      "40002");
}

// The order list reports ticket count, price total with fees, and fee, and treats its date range
// as ending before endDate.
TEST_F(SandboxTest, TicketOrderListCarriesCountAndAmountsPaid) {
  ASSERT_EQ(lock("testuser", "ORD30", "4:5|4:6", 2).result, "0");
  auto keys = checkoutKeys_;
  keys.insert(keys.end(), {"phoneNo", "randKey"});
  Params p = checkoutParams("testuser", "ORD30", 2);
  // "45,00" fails parseYuan, so checkout refuses with 40005 before comparing against the cinema's
  // prices, and no booking is made.
  p["priceList"] = "45,00|30.00";
  EXPECT_EQ(phone("fixCashOrder", signedParams(p, keys)).result, "40005");
  EXPECT_EQ(sandbox_->bookingCount(), 0);
  // Types are named by code here. typeNamed accepts a code as well as a name, and each price must
  // equal that type's offered price.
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
  // The booking_amounts row holds prices 45.00 + 30.00 = 75.00 and fees 2.00 + 2.00 = 4.00, and
  // the list reports 75.00 + 4.00 = 79.00 as priceTotal.
  EXPECT_EQ(attr(orders.doc, "order", "ticketCount"), "2");
  EXPECT_EQ(attr(orders.doc, "order", "priceTotal"), "79.00");
  EXPECT_EQ(attr(orders.doc, "order", "fee"), "4.00");
  EXPECT_EQ(attr(orders.doc, "order", "orderNo"), "ORD30");

  // The range ends before its end date: the list asks up to the day after the last day it shows.
  const std::string day = attr(orders.doc, "order", "showDate");
  // Shifts the show's date by whole days. mktime normalises an overflowing tm_mday into the next
  // month, and setting the time to noon keeps a daylight-saving change from moving the date.
  auto shifted = [&day](int days) {
    std::tm t{};
    EXPECT_NE(strptime(day.c_str(), "%Y-%m-%d", &t), nullptr) << day;
    t.tm_mday += days;
    t.tm_hour = 12;
    std::mktime(&t);
    char out[11];
    std::strftime(out, sizeof out, "%Y-%m-%d", &t);
    return std::string(out);
  };
  // With an exclusive end date, only the range from the show's day to the next day holds the
  // order. An empty range, or one ending on the show's day, holds none.
  struct Range {
    const char* name;
    std::string start, end;
    size_t orders;
  } ranges[] = {
      {"the show's day alone", day, shifted(1), 1},
      {"ending on the show's day", shifted(-1), day, 0},
      {"empty, on the show's day", day, day, 0},
      {"from the day after", shifted(1), shifted(2), 0},
  };
  for (const auto& r : ranges) {
    Inner list = phone(
        "phoneUserOrders",
        signedParams({{"phoneUserName", "testuser"}, {"startDate", r.start}, {"endDate", r.end}},
                     listKeys));
    ASSERT_EQ(list.result, "0") << r.name;
    size_t listed = 0;
    // Counts order start tags. Stepping at past each match lets the next find start after it.
    for (size_t at = 0; (at = list.doc.find("<order ", at)) != std::string::npos; ++at) ++listed;
    EXPECT_EQ(listed, r.orders) << r.name;
  }
}

}  // namespace

namespace {

using namespace sandbox_test;

// Counts start tags followed by a space, i.e. elements with attributes. "<seat " therefore does
// not match "<seatPlan ", and an element written without attributes would not be counted.
size_t countOf(const std::string& xml, const std::string& element) {
  size_t n = 0;
  for (size_t pos = 0; (pos = xml.find("<" + element + " ", pos)) != std::string::npos; ++pos) ++n;
  return n;
}

// Seat plans by hall, taken seats that track locks and their expiry, and the price list with and
// without a card.
TEST_F(SandboxTest, SeatPlansSoldSeatsAndPrices) {
  Params hall1 = withAccount(
      {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"hallId", "1"}, {"date", "2026-12-14"}});
  Inner plan = phone("qrySeatWithDate", hall1);
  ASSERT_EQ(plan.result, "0") << plan.message;
  // Hall 1 has no hall_plans row of its own, so the live plan reports the shipped date.
  EXPECT_EQ(attr(plan.doc, "seatPlan", "seatUpdateTime"), "2026-12-01");
  EXPECT_EQ(countOf(plan.doc, "section"), 2u);
  // These flags come from the hidden, damaged and wheelchair kinds in lookOf, so hall 1's seed
  // holds at least one seat of each.
  EXPECT_NE(plan.doc.find("typeInd=\"H\""), std::string::npos);
  EXPECT_NE(plan.doc.find("damagedFlg=\"Y\""), std::string::npos);
  EXPECT_NE(plan.doc.find("typeInd=\"W\""), std::string::npos);
  // Hall 3 changed after the shipped plans: a newer date and the added back row.
  Params hall3 = hall1;
  hall3["hallId"] = "3";
  Inner updated = phone("qrySeatWithDate", hall3);
  // Hall 3 has its own update time. Its live plan keeps the seats of kind "new", which form row
  // 11.
  EXPECT_EQ(attr(updated.doc, "seatPlan", "seatUpdateTime"), "2026-12-10");
  EXPECT_NE(updated.doc.find("rowId=\"11\""), std::string::npos);
  // R/N/1 is the look of the coupleRightFwd kind.
  EXPECT_NE(updated.doc.find("typeInd=\"R\" damagedFlg=\"N\" loveInd=\"1\""), std::string::npos);
  Params large = hall1;
  large["hallId"] = "9";
  // Only seat elements match "<seat ", so this counts the 1200 seats of hall 9 across all its
  // sections.
  EXPECT_EQ(countOf(phone("qrySeatWithDate", large).doc, "seat"), 1200u);
  Params none = hall1;
  none["hallId"] = "77";
  // Hall 77 is not in the halls table, so the answer is 40007 before any plan is built.
  EXPECT_EQ(phone("qrySeatWithDate", none).result, "40007");

  // Sold seats follow other buyers' locks and payments.
  Params show = withAccount(firstShow());
  // Taken seats are the sold ones plus anyone's unexpired locks, limited to the requested section
  // and ordered by row, then column.
  Inner sold = phone("qryTicket", show);
  ASSERT_EQ(sold.result, "0") << sold.message;
  EXPECT_EQ(attr(sold.doc, "showSeats", "result"), "0");
  EXPECT_EQ(countOf(sold.doc, "seat"), 0u);
  ASSERT_EQ(lock("zhangsan", "ORD40", "1:2|1:3", 2).result, "0");
  EXPECT_EQ(countOf(phone("qryTicket", show).doc, "seat"), 2u);
  Params other = show;
  other["sectionId"] = "02";
  // The join keeps only seats whose section_id is the requested one, and the locked seats lie
  // outside section 02.
  EXPECT_EQ(countOf(phone("qryTicket", other).doc, "seat"), 0u);  // another section
  sandbox_->advanceClock(901);
  EXPECT_EQ(countOf(phone("qryTicket", show).doc, "seat"), 0u);  // the lock ran out

  Params price = withAccount(firstShow());
  // showTypes matches the show by cinema, hall, film, date and time, so the sequence number is not
  // needed.
  price.erase("showSeqNo");
  for (auto& [k, v] :
       Params{{"throughFlg", "N"}, {"throughSeq", "1"}, {"soldBySystem", "WAP"}, {"cardNum", ""}})
    price[k] = v;
  Inner prices = phone("qryPrice", price);
  ASSERT_EQ(prices.result, "0") << prices.message;
  // The cinema's three types and a dearer one that is no market-price type; a card adds its own.
  EXPECT_EQ(countOf(prices.doc, "ticket"), 4u);
  EXPECT_EQ(attr(prices.doc, "ticket", "name"), "普通票");
  // Types come out ordered by code, and the first type that is not favourable is priced at the
  // show's price. Here that first type is the standard one, at 45.00.
  EXPECT_EQ(attr(prices.doc, "ticket", "price"), "45.00");
  price["cardNum"] = "8800000001";
  // A non-empty cardNum adds the member-price type, making five.
  EXPECT_EQ(countOf(phone("qryPrice", price).doc, "ticket"), 5u);
}

TEST_F(SandboxTest, CardAndVoucherCheckoutsAndTheVoucherBalance) {
  auto keys = checkoutKeys_;
  auto cardKeys = keys;
  cardKeys.insert(cardKeys.end(), {"cardFacadeCd", "cardPass", "disTicketCount", "randKey"});
  ASSERT_EQ(lock("testuser", "ORD50", "2:2", 1).result, "0");
  Params card = checkoutParams("testuser", "ORD50", 1);
  card.erase("phoneNo");
  card["ticketTypeList"] = "普通票";    // the name the price answer gives
  card["cardFacadeCd"] = "8800000002";  // 12.50 on it
  card["cardPass"] = "147258";
  card["disTicketCount"] = "0";
  // This card holds less than the 45.00 due, so the card step refuses with 51001 and the
  // transaction rolls back, leaving no booking.
  EXPECT_EQ(phone("fixMemberCardOrder", signedParams(card, cardKeys)).result, "51001");
  EXPECT_EQ(sandbox_->bookingCount(), 0);
  card["cardFacadeCd"] = "8800000001";
  card["cardPass"] = "000000";
  // A wrong password is refused by the card check before any charge.
  EXPECT_EQ(phone("fixMemberCardOrder", signedParams(card, cardKeys)).result, "51699");
  card["cardPass"] = "258369";
  const int64_t before = sandbox_->cardBalanceCents("8800000001");
  Inner paid = phone("fixMemberCardOrder", signedParams(card, cardKeys));
  ASSERT_EQ(paid.result, "0") << paid.message;
  // One standard ticket at 45.00 with a 0.00 fee takes 4500 cents from the card.
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000001"), before - 4500);
  // The card's orders of the show's day list it once (the refused attempts left nothing).
  const std::vector<std::string> rangeKeys = {"cinemaLinkId", "cardFacadeCd", "cardPass",
                                              "startDate",    "endDate",      "randKey"};
  // tm_isdst = -1 lets mktime work out daylight saving itself, so the day shift is not thrown off
  // by an hour.
  auto nextDay = [](const std::string& day) {
    std::tm t{};
    strptime(day.c_str(), "%Y-%m-%d", &t);
    t.tm_mday += 1;
    t.tm_isdst = -1;
    mktime(&t);
    char out[16];
    strftime(out, sizeof out, "%Y-%m-%d", &t);
    return std::string(out);
  };
  // Formats non-negative cents as "yuan.cc", for example 4500 becomes "45.00".
  auto yuan = [](int64_t cents) {
    char out[32];
    std::snprintf(out, sizeof out, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    return std::string(out);
  };
  // Lists a card's orders from the show's day up to the next day, which with an exclusive end date
  // is the show's day alone.
  auto ordersOf = [&](const std::string& cardNo, const std::string& pass) {
    return phone("qryMemberCardOrders", signedParams({{"cinemaLinkId", "1001"},
                                                      {"cardFacadeCd", cardNo},
                                                      {"cardPass", pass},
                                                      {"startDate", card["showDate"]},
                                                      {"endDate", nextDay(card["showDate"])}},
                                                     rangeKeys))
        .doc;
  };
  const std::string orders = ordersOf("8800000001", "258369");
  ASSERT_EQ(countElements(orders, "order"), 1) << orders;
  EXPECT_EQ(attr(orders, "order", "filmName"), "星际归途");
  EXPECT_EQ(attr(orders, "order", "showTime"), card["showTime"]);
  EXPECT_EQ(attr(orders, "order", "cinemaName"), "银幕港天河影城");
  EXPECT_EQ(attr(orders, "order", "ticketCount"), "1");
  EXPECT_EQ(attr(orders, "order", "amt"), "45.00");
  EXPECT_EQ(attr(orders, "order", "balanceBefore"), yuan(before));
  EXPECT_EQ(attr(orders, "order", "balanceAfter"), yuan(before - 4500));
  EXPECT_EQ(attr(orders, "order", "refundFlg"), "N");
  // The refused attempt on the second card left no order in its list.
  EXPECT_EQ(countElements(ordersOf("8800000002", "147258"), "order"), 0);

  auto voucherKeys = keys;
  voucherKeys.insert(voucherKeys.end(), {"voucherMarkIdList", "phoneNo", "randKey"});
  const std::vector<std::string> balanceKeys = {"phoneUserName",     "orderNo",  "cinemaId",
                                                "cinemaLinkId",      "refSeqNo", "priceList",
                                                "voucherMarkIdList", "seatList"};
  ASSERT_EQ(lock("testuser", "ORD51", "3:2|3:3", 2).result, "0");
  Params balance = withAccount({{"phoneUserName", "testuser"},
                                {"orderNo", "ORD51"},
                                {"cinemaId", "101"},
                                {"cinemaLinkId", "1001"},
                                {"refSeqNo", "1"},
                                {"priceList", "45.00|45.00"},
                                {"voucherMarkIdList", "1234567890|1234567891"},
                                {"sectionId", "01"},
                                {"seatList", "3:2|3:3"}});
  // This action is signed without randKey. The signature is taken from a randKey-bearing copy,
  // then randKey is removed before sending.
  balance["checkValue"] = signedParams(balance, balanceKeys)["checkValue"];
  balance.erase("randKey");
  Inner due = phone("qryVoucherTicketBalance", balance);
  ASSERT_EQ(due.result, "0") << due.message;
  // One child of the list's own name per ticket, with what its voucher leaves to pay.
  EXPECT_EQ(countOf(due.doc, "voucherTicketBalances"), 2u) << due.doc;
  // One voucher covers its 45.00 ticket whole, so the balance shown is 0.00 rather than a negative
  // amount.
  EXPECT_NE(due.doc.find("<voucherTicketBalances ticketBalance=\"0.00\""), std::string::npos);
  EXPECT_NE(due.doc.find("<voucherTicketBalances ticketBalance=\"15.00\""),
            std::string::npos);  // 45.00 less a 30.00 voucher

  Params vouchers = checkoutParams("testuser", "ORD51", 2);
  vouchers["ticketTypeList"] = "01|01";
  vouchers["priceList"] = "45.00|45.00";
  vouchers["feeList"] = "0.00|0.00";
  vouchers["voucherMarkIdList"] = "1234567890";
  // One voucher for a ticketCount of 2 is refused with 52001 before any voucher is marked used.
  EXPECT_EQ(phone("fixVoucherOrder", signedParams(vouchers, voucherKeys)).result, "52001");
  vouchers["voucherMarkIdList"] = "1234567890|1234567891";
  ASSERT_EQ(phone("fixVoucherOrder", signedParams(vouchers, voucherKeys)).result, "0");
  ASSERT_EQ(lock("testuser", "ORD52", "4:2", 1).result, "0");
  Params again = checkoutParams("testuser", "ORD52", 1);
  again["voucherMarkIdList"] = "1234567890";
  // Voucher 1234567890 was marked used by ORD51's checkout, so a one-ticket order naming it gets
  // 52004.
  EXPECT_EQ(phone("fixVoucherOrder", signedParams(again, voucherKeys)).result, "52004");  // spent
}

// A count card pays a checkout in uses, one a ticket, and only for the types that allow it.
TEST_F(SandboxTest, CountCardCheckoutPaysInUses) {
  auto cardKeys = checkoutKeys_;
  cardKeys.insert(cardKeys.end(), {"cardFacadeCd", "cardPass", "disTicketCount", "randKey"});
  auto pay = [&](const std::string& order, const std::string& seats, const std::string& types,
                 const std::string& prices) {
    // Each call locks two fresh seats, so the refused ORD70 leaves its own lock without blocking
    // ORD71.
    EXPECT_EQ(lock("testuser", order, seats, 2).result, "0");
    Params card = checkoutParams("testuser", order, 2);
    card.erase("phoneNo");
    card["ticketTypeList"] = types;
    card["priceList"] = prices;
    card["feeList"] = "0.00|0.00";
    card["cardFacadeCd"] = "8800000021";  // ten uses, no money
    card["cardPass"] = "135246";
    card["disTicketCount"] = "0";
    return phone("fixMemberCardOrder", signedParams(card, cardKeys));
  };
  Inner student = pay("ORD70", "2:5|2:6", "普通票|学生票", "45.00|30.00");
  // The student type is favourable, and favourable types are given countCard "N", so countCardUses
  // refuses the whole checkout with 51002.
  EXPECT_EQ(student.result, "51002") << student.message;
  // The refusal rolled back the transaction, so the card's balance is unchanged.
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000021"), 1000);
  Inner paid = pay("ORD71", "2:7|2:8", "普通票|普通票", "45.00|45.00");
  ASSERT_EQ(paid.result, "0") << paid.message;
  // Two uses took 200 from the balance, so each use costs 100 units here, whatever the ticket
  // price.
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000021"), 800);
  // Only ORD71 was booked. ORD70's refusal left no booking.
  EXPECT_EQ(sandbox_->bookingCount(), 1);
}

// Each of the five cinemas' configurations carries every key, and the cinemas differ in limits and
// fee types.
TEST_F(SandboxTest, CinemaConfigurationsCarryEveryKeyAndDiffer) {
  std::set<std::string> limits, feeTypes;
  for (auto [id, link] : std::vector<std::pair<std::string, std::string>>{
           {"101", "1001"}, {"102", "1002"}, {"201", "2001"}, {"301", "3001"}, {"401", "4001"}}) {
    Inner c = phone("qryCinemaConfig", withAccount({{"cinemaId", id}, {"cinemaLinkId", link}}));
    ASSERT_EQ(c.result, "0") << link;
    for (const char* key : {"ticketFee", "maxTicketsPerBooking", "resBeforeShowTime",
                            "limitBeforeShowTime", "create", "balance", "info", "password"})
      EXPECT_NE(firstText(c.doc, key), "<absent>") << link << " " << key;
    EXPECT_NE(attr(c.doc, "bookingType", "paymentMethod"), "<absent>") << link;
    EXPECT_NE(attr(c.doc, "smsIdentity", "typeKey"), "<absent>") << link;
    EXPECT_NE(attr(c.doc, "membercardType", "paymentMethod"), "<absent>") << link;
    limits.insert(firstText(c.doc, "maxTicketsPerBooking"));
    feeTypes.insert(attr(c.doc, "ticketFee", "type"));
  }
  // At least three distinct ticket limits across the five cinemas, and the fee types together are
  // exactly O and T.
  EXPECT_GT(limits.size(), 2u);
  EXPECT_EQ(feeTypes, (std::set<std::string>{"O", "T"}));
}

}  // namespace
