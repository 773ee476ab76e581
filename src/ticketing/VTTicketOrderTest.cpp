// The ticket order: order numbers, totals and the fee split, the lists a checkout sends, the
// lock and checkout answers written back into the order, and the stored record read back after
// the store is reopened. Also the ticket types and method codes.
#include "src/ticketing/VTTicketOrder.h"

#include <regex>

#include "src/ticketing/testing/TicketingTestSupport.h"

using tickettest::phoneAnswer;
using tickettest::requestAction;
using tickettest::requestParameter;
using FakeAnswer = rg::testing::FakeHttpTransport;

namespace {

// Builds a ticket type whose price is in cents and whose discount and count-card flags are "Y" or
// "N". The market-price flag is always "N", so two types built with the same arguments compare
// equal under isEqual. `units` is the count-card consumption that totalConsumTimes adds up.
VTTicketTypePtr type(const std::string& name, int64_t price, const std::string& favorable = "N",
                     const std::string& countCard = "N", int64_t units = 0) {
  auto t = std::make_shared<VTTicketType>();
  t->name = name;
  t->price = price;
  t->favorableFlg = favorable;
  t->marketPriceFlg = "N";
  t->isAllowPayCountCard = countCard;
  t->consumeTimes = units;
  return t;
}

// Builds a seat from row and column text. The numeric fields are parsed with std::stoll, so the
// text must be digits: "5" gives rowNum 5. typeInd "N" marks an ordinary seat; the stored-record
// test sets "L" on one seat to see it survive the archive.
VTSeatPtr seat(const std::string& row, const std::string& col) {
  auto s = std::make_shared<VTSeat>();
  s->rowId = row;
  s->columnId = col;
  s->rowNum = std::stoll(row);
  s->columnNum = std::stoll(col);
  s->typeInd = "N";
  return s;
}

// The fixture supplies sampleOrder, the fake transport `fake`, the record `store`, openStore, and
// the record/answered/Outcome helpers. Each test reads these from it.
class TicketOrder : public tickettest::TicketingTest {};

TEST_F(TicketOrder, TotalsFeeSplitAndLists) {
  struct Case {
    const char* name;
    int64_t fee;
    const char* feeType;
    bool fixed;
    int64_t fixedFee;
    std::vector<int64_t> prices;
    int64_t feeTotal, ticketTotal;
    std::string feeList;
  };
  // Each case checks one rule. With fee type "O" the fee is charged once and split over the
  // tickets: every share but the last is cut down to the cent, and the last takes the rest. For
  // 1000 over three, the shares are 333, 333 and 1000-666=334. An empty fee type is expected to
  // behave as "O" (total 500, not 1500). With "T" each ticket pays the fee. A fixed fee replaces
  // it per ticket (2×300=600).
  const Case cases[] = {
      {"order fee over three",
       1000,
       "O",
       false,
       0,
       {4500, 4500, 3000},
       1000,
       12000,
       "3.33|3.33|3.34"},
      {"order fee 5.00 over three", 500, "", false, 0, {100, 100, 100}, 500, 300, "1.66|1.66|1.68"},
      {"order fee on one ticket", 1000, "O", false, 0, {4500}, 1000, 4500, "10.00"},
      {"order fee whose share is not a binary fraction",
       29,
       "O",
       false,
       0,
       {100, 100},
       29,
       200,
       "0.14|0.15"},
      {"fee per ticket", 250, "T", false, 0, {4500, 3000}, 500, 7500, "2.50|2.50"},
      {"fixed fee replaces the cinema fee",
       250,
       "T",
       true,
       300,
       {4500, 4500},
       600,
       9000,
       "3.00|3.00"},
      {"no tickets", 1000, "O", false, 0, {}, 0, 0, ""},
  };
  // SCOPED_TRACE names the failing case in the output. A fresh order for each case keeps one
  // case's fee fields from reaching the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VTTicketOrder o;
    o.ticketFee = c.fee;
    o.ticketFeeType = std::string(c.feeType);
    o.isFixedFee = c.fixed;
    o.fixedFee = c.fixedFee;
    // Every ticket has the same name, so only the price and the fee rules vary between cases.
    for (auto p : c.prices) o.ticketTypes.push_back(type("普通票", p));
    EXPECT_EQ(o.feeList(), c.feeList);
    EXPECT_EQ(o.totalOfFeePrice(), c.feeTotal);
    EXPECT_EQ(o.totalOfTicketPrice(), c.ticketTotal);
    EXPECT_EQ(o.totalPrice(), c.feeTotal + c.ticketTotal);
    if (c.fixed) EXPECT_EQ(o.ticketFee, 0);
    // With no tickets the fee list is "", the fee total is 0, and the type and price lists are
    // absent rather than empty strings.
    if (c.prices.empty()) {
      EXPECT_FALSE(o.ticketTypeList());
      EXPECT_FALSE(o.priceList());
    }
  }

  VTTicketOrder o;
  // Mixed tickets for the joined lists. Names and yuan prices are joined with "|". disTicketCount
  // counts the two types whose discount flag is "Y". totalConsumTimes adds units only for types
  // allowed on a count card: 150 from the second type, not 100 from the third.
  o.ticketTypes = {type("普通票", 4500), type("学生票", 3000, "Y", "Y", 150),
                   type("学生票", 3000, "Y", "N", 100)};
  o.vouchers = {"1234567890", "1234567891"};
  EXPECT_EQ(o.ticketTypeList(), "普通票|学生票|学生票");
  EXPECT_EQ(o.priceList(), "45.00|30.00|30.00");
  EXPECT_EQ(o.disTicketCount(), 2);
  EXPECT_EQ(o.totalConsumTimes(), 150);
  EXPECT_EQ(o.voucherMarkIdList(), "1234567890|1234567891");
  // An order with no vouchers has no voucher list at all, not an empty string.
  o.vouchers.clear();
  EXPECT_FALSE(o.voucherMarkIdList());
}

// A total that cannot be held is nothing, never a wrapped number, and the order is refused for
// it; a price or a fee that names no amount refuses the order first.
TEST_F(TicketOrder, AmountsThatCannotBePaidRefuseTheOrderAndNoTotalWraps) {
  // The largest price is whatever centsOfPrice yields for this text, so the cases below sit at the
  // edge of what an int64_t total can hold.
  const int64_t largest = *VTTicketType::centsOfPrice(std::string("92233720368547757"));
  struct Case {
    const char* name;
    std::vector<int64_t> prices;
    int64_t fee;
    const char* feeType;
    std::optional<std::string> unreadablePrice, unreadableFee;
    std::optional<int64_t> ticketTotal, feeTotal, total;
    std::optional<std::string> refusal;
  } cases[] = {
      {"the largest price alone", {largest}, 0, "O", {}, {}, largest, 0, largest, {}},
      {"two tickets at the largest price",
       {largest, largest},
       0,
       "O",
       {},
       {},
       {},
       0,
       {},
       kVTTotalTooLargeRefusal},
      {"the largest price and a fee",
       {largest},
       250,
       "O",
       {},
       {},
       largest,
       250,
       {},
       kVTTotalTooLargeRefusal},
      {"the largest fee per ticket, twice",
       {100, 100},
       largest,
       "T",
       {},
       {},
       200,
       {},
       {},
       kVTTotalTooLargeRefusal},
      {"a fee that names no amount",
       {4500},
       0,
       "O",
       {},
       "0.995",
       4500,
       0,
       4500,
       "影院手续费“0.995”无法识别，暂不能结算！"},
      {"a price that names none, before the fee",
       {4500},
       0,
       "O",
       "-45",
       "0.995",
       4500,
       0,
       4500,
       "票类“普通票”的价格“-45”无法识别，暂不能结算！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VTTicketOrder o;
    // setTicketFee takes the fee in cents together with the raw text when that text named no
    // amount. The cases show an unreadable fee does not change the fee total (0). It only produces
    // a refusal.
    o.setTicketFee({c.fee, c.unreadableFee});
    o.ticketFeeType = std::string(c.feeType);
    for (auto p : c.prices) o.ticketTypes.push_back(type("普通票", p));
    // Only the first ticket is marked with an unreadable price. When both the price and the fee
    // are unreadable, the expected refusal names the price, so the price check comes before the
    // fee check.
    o.ticketTypes[0]->unreadablePrice = c.unreadablePrice;
    EXPECT_EQ(o.totalOfTicketPrice(), c.ticketTotal);
    EXPECT_EQ(o.totalOfFeePrice(), c.feeTotal);
    EXPECT_EQ(o.totalPrice(), c.total);
    // amountRefusal is empty only when every total can be held and every amount was readable.
    EXPECT_EQ(o.amountRefusal(), c.refusal);
  }
  // Units a count card pays, likewise.
  VTTicketOrder o;
  // Two count-card tickets at the largest unit count overflow, so totalConsumTimes is nullopt.
  // Clearing the second ticket's count-card flag drops it from the sum, which leaves exactly
  // `largest`.
  o.ticketTypes = {type("普通票", 4500, "N", "Y", largest),
                   type("普通票", 4500, "N", "Y", largest)};
  EXPECT_EQ(o.totalConsumTimes(), std::nullopt);
  o.ticketTypes[1]->isAllowPayCountCard = "N";
  EXPECT_EQ(o.totalConsumTimes(), largest);
}

TEST_F(TicketOrder, OrderNumberIsRemadeUntilTheSeatsAreLocked) {
  auto o = sampleOrder();
  // Thirteen digits: eight, then a nonzero digit, then four more.
  std::regex thirteen("^[0-9]{8}[1-9][0-9]{4}$");
  std::string first = o->orderNo();
  EXPECT_TRUE(std::regex_match(first, thirteen)) << first;
  std::string clock = std::to_string(static_cast<long long>(rg::dates::toUnix(rg::dates::now())));
  // The first eight digits are the last eight digits of the current Unix time in seconds. This
  // assumes the clock does not roll over between making the number and reading the clock.
  EXPECT_EQ(first.substr(0, 8), clock.substr(clock.size() - 8));
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) seen.insert(o->orderNo());
  // Twenty reads give more than one distinct number, which shows the tail is not fixed while the
  // order is new.
  EXPECT_GT(seen.size(), 1u);  // status 0: a new number on each read

  // From the seats-locked status on, the number is fixed. A later failed status keeps that same
  // number, so a retry can resend it.
  o->status = VTTicketOrderStatusSeatsLocked;
  std::string locked = o->orderNo();
  EXPECT_EQ(o->orderNo(), locked);
  o->status = VTTicketOrderStatusFailed;
  EXPECT_EQ(o->orderNo(), locked);
}

TEST_F(TicketOrder, HallChangeClearsTheSection) {
  auto o = sampleOrder();
  o->sectionName = "普通区";
  // Changing the hall clears both the section id and the section name, so a section from the old
  // hall cannot remain on the order.
  o->setHallId(std::string("2"));
  EXPECT_EQ(o->hallId(), "2");
  EXPECT_FALSE(o->sectionId);
  EXPECT_FALSE(o->sectionName);
}

TEST_F(TicketOrder, LockAnswers) {
  struct Case {
    const char* name;
    FakeAnswer::Answer answer;
    int32_t status;
    std::optional<int> errorCode;
    std::string description;
  };
  const std::string locked =
      "<seatLock><result>0</result><messages><message>锁座成功</message></messages></seatLock>";
  const std::string refused =
      "<seatLock><result>5</result><messages><message>座位不可选</message></messages></seatLock>";
  // Each case pairs one answer with the status and error the order should end with. A lock result
  // other than 0 becomes error code -1, with "提示信息：" plus the service message and the web-service
  // domain. A service result or a transport failure keeps its own code (3, 7) and has no
  // description to compare.
  const Case cases[] = {
      {"lock result 0", FakeAnswer::ok(phoneAnswer(locked)), VTTicketOrderStatusSeatsLocked,
       std::nullopt, ""},
      {"lock result 5", FakeAnswer::ok(phoneAnswer(refused)), VTTicketOrderStatusNew, -1,
       "提示信息：座位不可选"},
      {"service result 3", FakeAnswer::ok(phoneAnswer("", 3, "座位已被他人选择！")),
       VTTicketOrderStatusNew, 3, ""},
      {"transport failure", FakeAnswer::failure(7), VTTicketOrderStatusNew, 7, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->reset();
    // Clearing the stored records lets each case count what only its own lock wrote.
    store->removeAll("TicketOrderEntity");
    fake->enqueue(c.answer);
    auto o = sampleOrder();
    o->status = VTTicketOrderStatusSeatsLocked;  // a repeated lock still sends a fresh number
    auto seats = std::make_shared<std::vector<VTSeatPtr>>(
        std::vector<VTSeatPtr>{seat("5", "7"), seat("5", "8")});
    auto out = std::make_shared<Outcome>();
    // The handler must be called exactly once, whatever the answer.
    o->lockSeatWithSeats(seats, record(out));
    ASSERT_TRUE(answered(out));
    EXPECT_EQ(out->calls, 1);
    auto request = fake->lastRequest();
    EXPECT_EQ(requestAction(request), "phoneLockSeatV1");
    // Seats are sent as "row:column" joined by "|", and the ticket count is the number of seats.
    EXPECT_EQ(requestParameter(request, "seatId"), "5:7|5:8");
    EXPECT_EQ(requestParameter(request, "ticketCount"), "2");
    EXPECT_EQ(requestParameter(request, "phoneUserName"), "testuser");
    EXPECT_FALSE(requestParameter(request, "checkValue").empty());
    EXPECT_EQ(o->status, c.status);
    // On any failure the order is back at status New even though it started at seats-locked. It
    // has no lock time and writes no record.
    if (c.errorCode) {
      ASSERT_TRUE(out->error);
      EXPECT_EQ(out->error->code, *c.errorCode);
      if (!c.description.empty()) {
        EXPECT_EQ(out->error->description, c.description);
        EXPECT_EQ(out->error->domain, kRGWebServiceErrorDomain);
      }
      EXPECT_FALSE(o->lockSeatAt);
      EXPECT_EQ(store->fetchAll("TicketOrderEntity").size(), 0u);
    } else {
      EXPECT_FALSE(out->error);
      EXPECT_EQ(o->lockSeats, seats);  // the caller's list object
      EXPECT_TRUE(o->lockSeatAt);
      // After a successful lock, the number sent is the one the order keeps. One record under that
      // number holds the locked status.
      EXPECT_EQ(requestParameter(request, "orderNo"), o->orderNo());
      auto records = store->fetch({"TicketOrderEntity", {{"orderNo", o->orderNo()}}, {}});
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0]->integer("status"), VTTicketOrderStatusSeatsLocked);
    }
  }
}

TEST_F(TicketOrder, CheckoutChoosesTheActionAndRecordsTheOutcome) {
  struct Case {
    int32_t payment, booking;
    std::string action;
    bool sendsCardPass;
  };
  // The action is the booking prefix ("fix" to buy, "res" to book) plus the payment method's
  // middle. The card password is sent only for member-card payment; other methods send it empty.
  const Case cases[] = {
      {VTPaymentMethodMemberCard, VTBookingMethodBuy, "fixMemberCardOrder", true},
      {VTPaymentMethodMemberCard, VTBookingMethodBook, "resMemberCardOrder", true},
      {VTPaymentMethodCash, VTBookingMethodBuy, "fixCashOrder", false},
      {VTPaymentMethodCash, VTBookingMethodBook, "resCashOrder", false},
      {VTPaymentMethodVoucher, VTBookingMethodBuy, "fixVoucherOrder", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    fake->reset();
    fake->enqueue(FakeAnswer::ok(
        phoneAnswer("<bookingId>B1</bookingId><confirmationId>C1</confirmationId>")));
    auto o = sampleOrder();
    o->status = VTTicketOrderStatusSeatsLocked;
    o->lockSeats = std::make_shared<std::vector<VTSeatPtr>>(std::vector<VTSeatPtr>{seat("5", "7")});
    o->ticketTypes = {type("普通票", 4500)};
    o->paymentMethod = c.payment;
    o->bookingMethod = c.booking;
    o->memberCardFacadeCd = "8800000001";
    o->vouchers = {"1234567890"};
    auto out = std::make_shared<Outcome>();
    o->checkoutWithCardPass(std::string("258369"), record(out));
    ASSERT_TRUE(answered(out));
    auto request = fake->lastRequest();
    EXPECT_EQ(requestAction(request), c.action);
    EXPECT_EQ(requestParameter(request, "cardPass"), c.sendsCardPass ? "258369" : "");
    EXPECT_EQ(requestParameter(request, "priceList"), "45.00");
    EXPECT_EQ(o->status, VTTicketOrderStatusPaid);
    EXPECT_EQ(o->bookingId, "B1");
    EXPECT_EQ(o->confirmationId, "C1");
    EXPECT_EQ(o->phoneUserName, "testuser");
    EXPECT_TRUE(o->orderPaidAt);
  }
}

TEST_F(TicketOrder, FailedCheckoutIsStoredAndARetryKeepsTheOrderNumber) {
  // Two answers are queued in order: a refusal for the first checkout, then a success for the
  // retry.
  fake->enqueue(FakeAnswer::ok(phoneAnswer("", 40002, "锁座已超时，请重新选座")));
  fake->enqueue(FakeAnswer::ok(phoneAnswer("<bookingId>B1</bookingId>")));
  auto o = sampleOrder();
  // Reading the number while the order is new makes it. Moving to seats-locked then freezes that
  // same number.
  const std::string made = o->orderNo();  // the first read makes a number (status 0)
  o->status = VTTicketOrderStatusSeatsLocked;
  const std::string number = o->orderNo();
  EXPECT_EQ(number, made);
  o->lockSeats = std::make_shared<std::vector<VTSeatPtr>>(std::vector<VTSeatPtr>{seat("5", "7")});
  o->paymentMethod = VTPaymentMethodCash;
  o->bookingMethod = VTBookingMethodBuy;

  auto first = std::make_shared<Outcome>();
  // A refused checkout moves the order to Failed and stores it. The error keeps the service's
  // code.
  o->checkoutWithHandler(record(first));
  ASSERT_TRUE(answered(first));
  ASSERT_TRUE(first->error);
  EXPECT_EQ(first->error->code, 40002);
  EXPECT_EQ(o->status, VTTicketOrderStatusFailed);
  auto records = store->fetchAll("TicketOrderEntity");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->integer("status"), VTTicketOrderStatusFailed);

  auto retry = std::make_shared<Outcome>();
  // The retry resends under the frozen number. The successful result replaces the failed record
  // rather than adding one, so the store still holds one record.
  o->checkoutWithHandler(record(retry));
  ASSERT_TRUE(answered(retry));
  EXPECT_FALSE(retry->error);
  auto requests = fake->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requestParameter(requests[0], "orderNo"), number);
  EXPECT_EQ(requestParameter(requests[1], "orderNo"), number);
  EXPECT_EQ(o->status, VTTicketOrderStatusPaid);
  EXPECT_EQ(o->bookingId, "B1");
  EXPECT_FALSE(o->confirmationId);  // no element: empty, still paid
  EXPECT_EQ(store->fetchAll("TicketOrderEntity").size(), 1u);
}

// A checkout whose answer never came may have been carried out: the order stays at status 7 with
// the request as sent, keeps its seats, and its retry sends that same request again, the order
// first put back as it was sent (the screens may have changed its method or types meanwhile). A
// refusal, or a request that never left, fails it as before: nothing to retry.
TEST_F(TicketOrder, ACheckoutWhoseAnswerNeverCameIsKeptAsSentAndRetriedAsIs) {
  struct Case {
    const char* name;
    FakeAnswer::Answer first;
    bool unknown;
  };
  // The first four cases are failures after the request may have reached the service: a connection
  // cut mid-answer, a timeout, a 500, or an answer that cannot be read. These leave the outcome
  // unknown. A refusal, or a failure to connect at all, means nothing was carried out.
  const Case cases[] = {
      {"answer cut off", FakeAnswer::failure(rg::net::kHttpErrorNetworkConnectionLost), true},
      {"timed out", FakeAnswer::failure(rg::net::kHttpErrorTimedOut), true},
      {"server error", FakeAnswer::withStatus(500), true},
      {"unreadable answer", FakeAnswer::ok("<html>busy</html>", "text/xml"), true},
      {"refused", FakeAnswer::ok(phoneAnswer("", 51001, "会员卡余额不足")), false},
      {"no connection", FakeAnswer::failure(rg::net::kHttpErrorCannotConnect), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->reset();
    fake->enqueue(c.first);
    fake->enqueue(FakeAnswer::ok(
        phoneAnswer("<bookingId>B1</bookingId><confirmationId>C1</confirmationId>")));
    auto o = sampleOrder();
    o->status = VTTicketOrderStatusSeatsLocked;
    o->lockSeats = std::make_shared<std::vector<VTSeatPtr>>(
        std::vector<VTSeatPtr>{seat("5", "7"), seat("5", "8")});
    o->ticketTypes = {type("普通票", 4500), type("普通票", 4500)};
    o->paymentMethod = VTPaymentMethodMemberCard;
    o->bookingMethod = VTBookingMethodBuy;
    o->memberCardFacadeCd = "8800000001";
    auto first = std::make_shared<Outcome>();
    o->checkoutWithCardPass(std::string("258369"), record(first));
    ASSERT_TRUE(answered(first));
    ASSERT_TRUE(first->error);
    // Whether the outcome is known or unknown, the stored record carries the same status as the
    // order.
    const int32_t status =
        c.unknown ? VTTicketOrderStatusOutcomeUnknown : VTTicketOrderStatusFailed;
    EXPECT_EQ(o->status, status);
    auto records = store->fetch({"TicketOrderEntity", {{"orderNo", o->orderNo()}}, {}});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->integer("status"), status);
    EXPECT_EQ(o->checkoutOutcomeUnknown(), c.unknown);
    EXPECT_EQ(o->keepsSeatsLocked(), c.unknown);

    // The screens change the order before "重试".
    o->paymentMethod = VTPaymentMethodCash;
    o->bookingMethod = VTBookingMethodBook;
    o->memberCardFacadeCd = "8800000002";
    o->ticketTypes = {type("学生票", 3000), type("学生票", 3000)};
    auto again = std::make_shared<Outcome>();
    // For a failed order, retryCheckout answers at once with an error and sends nothing, so the
    // request count stays at 1.
    o->retryCheckout(record(again));
    ASSERT_TRUE(answered(again));
    if (!c.unknown) {
      ASSERT_TRUE(again->error);  // nothing to retry: answered at once, nothing sent
      EXPECT_EQ(fake->requestCount(), 1u);
      EXPECT_EQ(o->status, VTTicketOrderStatusFailed);
      continue;
    }
    EXPECT_FALSE(again->error);
    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 2u);
    // For an unknown outcome, the retry resends the first request body unchanged. The action,
    // method, card and ticket types are put back to what was sent, not what the screens set since.
    EXPECT_EQ(requests[1].body, requests[0].body);  // the same order number, key and check value
    EXPECT_EQ(requestAction(requests[1]), "fixMemberCardOrder");
    EXPECT_EQ(o->status, VTTicketOrderStatusPaid);
    EXPECT_EQ(o->confirmationId, "C1");
    EXPECT_FALSE(o->checkoutOutcomeUnknown());
    EXPECT_FALSE(o->keepsSeatsLocked());
    EXPECT_EQ(o->paymentMethod, VTPaymentMethodMemberCard);
    EXPECT_EQ(o->bookingMethod, VTBookingMethodBuy);
    EXPECT_EQ(o->memberCardFacadeCd, "8800000001");
    ASSERT_EQ(o->ticketTypes.size(), 2u);
    EXPECT_EQ(o->ticketTypes[0]->name, "普通票");
    records = store->fetch({"TicketOrderEntity", {{"orderNo", o->orderNo()}}, {}});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->integer("status"), VTTicketOrderStatusPaid);
  }
}

// What the customer is told of a checkout whose answer never came, by what it may have done.
TEST_F(TicketOrder, ACheckoutOfUnknownOutcomeSaysWhatMayHaveBeenPaidOrReserved) {
  struct Case {
    const char* name;
    int32_t payment, booking;
    bool countCard;
    std::string text;
  };
  // Member-card payment says the card may have been charged, or charged in units on a count card.
  // Booking says seats may be reserved and lists them. Cash purchase says tickets may be bought.
  // Vouchers lists the codes. The card is shown by the last three digits of its code ("8800000001"
  // gives "001").
  const Case cases[] = {
      {"card purchase", VTPaymentMethodMemberCard, VTBookingMethodBuy, false,
       "支付结果未知，会员卡可能已扣款（会员卡尾号001，共￥75.00）。请点“重试”确认结果，"
       "不会重复扣款；也可到“我的订单”中查看。"},
      {"count card purchase", VTPaymentMethodMemberCard, VTBookingMethodBuy, true,
       "支付结果未知，会员卡可能已扣次（会员卡尾号001，共2次）。请点“重试”确认结果，"
       "不会重复扣次；也可到“我的订单”中查看。"},
      {"card reservation", VTPaymentMethodMemberCard, VTBookingMethodBook, false,
       "预订结果未知，座位可能已预订（会员卡尾号001，5排7号、5排8号，共￥75.00）。"
       "请点“重试”确认结果，不会重复预订；也可到“我的订单”中查看。"},
      {"cash reservation", VTPaymentMethodCash, VTBookingMethodBook, false,
       "预订结果未知，座位可能已预订（5排7号、5排8号，共￥75.00）。请点“重试”确认结果，"
       "不会重复预订；也可到“我的订单”中查看。"},
      {"cash purchase", VTPaymentMethodCash, VTBookingMethodBuy, false,
       "购票结果未知，影票可能已购买（5排7号、5排8号，共￥75.00）。请点“重试”确认结果，"
       "不会重复购买；也可到“我的订单”中查看。"},
      {"vouchers", VTPaymentMethodVoucher, VTBookingMethodBuy, false,
       "支付结果未知，电子券可能已使用（1234567890、1234567891，共2张）。请点“重试”确认结果，"
       "不会重复使用；也可到“我的订单”中查看。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->reset();
    fake->enqueue(FakeAnswer::failure(rg::net::kHttpErrorNetworkConnectionLost));
    auto o = sampleOrder();
    o->status = VTTicketOrderStatusSeatsLocked;
    o->lockSeats = std::make_shared<std::vector<VTSeatPtr>>(
        std::vector<VTSeatPtr>{seat("5", "7"), seat("5", "8")});
    // Two tickets at 3500 plus the one fee of 500 give 7500, shown as ￥75.00. Each ticket uses 100
    // units, so 200 units appear as "共2次".
    o->ticketTypes = {type("普通票", 3500, "N", "Y", 100), type("普通票", 3500, "N", "Y", 100)};
    o->ticketFee = 500;  // one fee for the order
    o->paymentMethod = c.payment;
    o->bookingMethod = c.booking;
    o->isCountPayCard = c.countCard;
    o->memberCardFacadeCd = "8800000001";
    o->vouchers = {"1234567890", "1234567891"};
    auto out = std::make_shared<Outcome>();
    o->checkoutWithCardPass(std::string("258369"), record(out));
    ASSERT_TRUE(answered(out));
    ASSERT_TRUE(o->checkoutOutcomeUnknown());
    // The text is built from the order as it was sent, after a connection cut on the first
    // request.
    EXPECT_EQ(o->checkoutOutcomeUnknownText(), c.text);
  }
}

TEST_F(TicketOrder, WalletMethodsHaveNoCheckoutAndSaySo) {
  // These methods have no checkout action. The handler is called synchronously with an error and
  // the order stays seats-locked.
  for (int32_t method : {VTPaymentMethodAlipayApp, VTPaymentMethodAlipayWeb, VTPaymentMethodNone}) {
    auto o = sampleOrder();
    o->paymentMethod = method;
    o->bookingMethod = VTBookingMethodBuy;
    o->status = VTTicketOrderStatusSeatsLocked;
    auto out = std::make_shared<Outcome>();
    o->checkoutWithHandler(record(out));
    EXPECT_EQ(out->calls, 1);  // at once
    ASSERT_TRUE(out->error);
    EXPECT_EQ(o->status, VTTicketOrderStatusSeatsLocked);
  }
  // No request reaches the transport for any of the three methods.
  EXPECT_EQ(fake->requestCount(), 0u);
}

TEST_F(TicketOrder, StoredOrderReadsBackAfterTheStoreIsReopened) {
  auto o = sampleOrder();
  const std::string number = o->orderNo();
  o->status = VTTicketOrderStatusPaid;
  o->ticketFee = 1000;
  o->ticketFeeType = "O";
  // The fee is "O" and charged once, so the stored total is 4500+3000+1000 = 8500.
  o->ticketTypes = {type("普通票", 4500), type("学生票", 3000, "Y", "Y", 150)};
  o->ticketTypes[1]->maxTkts = 0;
  o->lockSeats = std::make_shared<std::vector<VTSeatPtr>>(
      std::vector<VTSeatPtr>{seat("5", "7"), seat("5", "8")});
  (*o->lockSeats)[1]->typeInd = "L";
  (*o->lockSeats)[1]->loveInd = 1;
  o->vouchers = {"1234567890"};
  o->confirmationId = "66668888";
  o->paymentId = 2015123012345678901;
  o->orderPaidAt = rg::dates::fromUnix(1765000000);

  // Left over from earlier writes: two more records of the same number.
  store->insert("TicketOrderEntity", {{"orderNo", number}, {"status", 1}});
  store->insert("TicketOrderEntity", {{"orderNo", number}, {"status", 1}});
  ASSERT_TRUE(store->save());
  o->persistence();
  o->persistence();
  // Reopening the store makes the checks read what was written, not what is held in memory.
  openStore();

  auto records = store->fetch({"TicketOrderEntity", {{"orderNo", number}}, {}});
  ASSERT_EQ(records.size(), 1u);
  auto& r = *records[0];
  EXPECT_EQ(r.integer("status"), VTTicketOrderStatusPaid);
  EXPECT_EQ(r.text("filmName"), "星际归途");
  EXPECT_EQ(r.text("hallId"), "1");
  EXPECT_EQ(r.text("confirmationId"), "66668888");
  EXPECT_EQ(r.integer("totalPrice"), 4500 + 3000 + 1000);
  EXPECT_EQ(r.integer("ticketFee"), 1000);
  EXPECT_EQ(r.integer("paymentId"), 2015123012345678901);
  EXPECT_EQ(r.date("orderPaidAt"), o->orderPaidAt);
  // The creation time was never set and is expected to be absent in the record.
  EXPECT_FALSE(r.date("createAt"));

  // Seats, ticket types and vouchers are stored as archived bytes and must be unarchived to
  // compare. A seat field never set, such as damagedFlg, comes back false.
  auto seats = rg::store::unarchiveObjects<VTSeat>(r.bytes("lockSeats"));
  ASSERT_TRUE(seats);
  ASSERT_EQ(seats->size(), 2u);
  EXPECT_EQ((*seats)[1]->rowId, "5");
  EXPECT_EQ((*seats)[1]->columnNum, 8);
  EXPECT_EQ((*seats)[1]->typeInd, "L");
  EXPECT_EQ((*seats)[1]->loveInd, 1);
  EXPECT_FALSE((*seats)[1]->damagedFlg);
  auto types = rg::store::unarchiveObjects<VTTicketType>(r.bytes("ticketTypes"));
  ASSERT_TRUE(types);
  ASSERT_EQ(types->size(), 2u);
  EXPECT_TRUE((*types)[1]->isEqual(*o->ticketTypes[1]));
  EXPECT_EQ((*types)[1]->consumeTimes, 150);
  EXPECT_EQ((*types)[1]->isAllowPayCountCard, "Y");
  auto vouchers = rg::store::unarchiveValue(r.bytes("vouchers"));
  ASSERT_TRUE(vouchers);
  ASSERT_EQ(vouchers->asArray().size(), 1u);
  EXPECT_EQ(vouchers->asArray()[0].asString(), "1234567890");
}

// The record's fee is the one the order holds once its total is read: with the operator's fixed
// fee, reading the total sets the cinema fee to 0, even when nothing read it before the store.
TEST_F(TicketOrder, StoredFeeIsTheOneTheOrderHoldsAfterItsTotal) {
  struct Case {
    const char* name;
    bool fixed;
    int64_t fee, total;
  };
  // For per-ticket fees, the cinema's 500 gives 2×500 extra. The operator's fixed 300 gives 2×300,
  // and the stored cinema fee is 0 because computing the total sets it to 0 before the record is
  // written.
  const Case cases[] = {{"the cinema's fee per ticket", false, 500, 4500 + 3000 + 2 * 500},
                        {"the operator's fixed fee", true, 0, 4500 + 3000 + 2 * 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = sampleOrder();
    const std::string number = o->orderNo();
    o->status = VTTicketOrderStatusSeatsLocked;  // the number stays
    o->ticketFee = 500;
    o->ticketFeeType = "T";
    o->isFixedFee = c.fixed;
    o->fixedFee = 300;
    o->ticketTypes = {type("普通票", 4500), type("学生票", 3000)};
    o->persistence();
    auto records = store->fetch({"TicketOrderEntity", {{"orderNo", number}}, {}});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->integer("ticketFee"), c.fee);
    EXPECT_EQ(records[0]->integer("totalPrice"), c.total);
  }
}

// The order is never locked, so each persistence reads a fresh number and adds a second record
// instead of replacing the first.
TEST_F(TicketOrder, StoringANewOrderMakesANumberEachTime) {
  auto o = sampleOrder();
  o->persistence();
  o->persistence();
  EXPECT_EQ(store->fetchAll("TicketOrderEntity").size(), 2u);
}

TEST(TicketTypes, CodesEqualityAndAmounts) {
  struct Code {
    std::optional<std::string> code;
    int32_t method;
  };
  // Codes must match exactly: lowercase, a trailing space, an empty code or no code at all all
  // give 0.
  for (const auto& c : std::vector<Code>{{"ALI", 1},
                                         {"MBC", 3},
                                         {"CASH", 4},
                                         {"VOU", 5},
                                         {"ali", 0},
                                         {"ALI ", 0},
                                         {"", 0},
                                         {std::nullopt, 0}})
    EXPECT_EQ(VTPaymentMethodFromCode(c.code), c.method) << c.code.value_or("(none)");
  EXPECT_EQ(VTBookingMethodFromText(std::string("购票")), VTBookingMethodBuy);
  EXPECT_EQ(VTBookingMethodFromText(std::string("订票")), VTBookingMethodBook);
  EXPECT_EQ(VTBookingMethodFromText(std::string("")), VTBookingMethodNone);
  // Only 2 and 1 have text; any other code gives the empty string.
  EXPECT_EQ(VTBookingMethodText(2), "购票");
  EXPECT_EQ(VTBookingMethodText(1), "订票");
  EXPECT_EQ(VTBookingMethodText(0), "");
  EXPECT_EQ(VTBookingMethodText(7), "");

  auto a = type("普通票", 4500, "N", "Y", 100), b = type("普通票", 4500, "N", "N", 250);
  EXPECT_TRUE(a->isEqual(*b));  // units and the counting-card flag take no part
  b->price = 4501;
  EXPECT_FALSE(a->isEqual(*b));
  auto c = type("普通票", 4500);
  // Clearing the market-price flag leaves an absent field. A copy with the same absent flag is not
  // equal, but the same object is equal to itself.
  c->marketPriceFlg.reset();
  auto d = c->copy();
  EXPECT_FALSE(c->isEqual(*d));  // an absent flag makes distinct types unequal
  EXPECT_TRUE(c->isEqual(*c));

  // Yuan text converts to whole cents ("12.5" gives 1250), and text that is not a number gives
  // nullopt.
  EXPECT_EQ(VTCentsFromYuanText(std::string("45")), 4500);
  EXPECT_EQ(VTCentsFromYuanText(std::string("0.29")), 29);
  EXPECT_EQ(VTCentsFromYuanText(std::string("12.5")), 1250);
  EXPECT_EQ(VTCentsFromYuanText(std::string("abc")), std::nullopt);
  // Cents format back to yuan with two decimals, keeping the sign: -5 gives "-0.05".
  EXPECT_EQ(VTYuanText(-5), "-0.05");
  EXPECT_EQ(VTYuanText(334), "3.34");
}

}  // namespace
