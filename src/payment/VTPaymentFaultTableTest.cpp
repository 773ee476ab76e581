// Money paths under faults: the payment road, the wallet stand-in and the poller against the
// in-process sandbox, with each answer of the road dropped or delayed in turn and a restart
// between hand-over and query. Every run must end with money and card agreeing: paid and done
// once, or not paid and not done, or refunded.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/testing/CaseNames.h"
#include "platform/ui/Alert.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTAlipayPayReslut.h"
#include "src/payment/VTMemberCardService.h"
#include "src/service/VTPayDoneParameters.h"

namespace {

using rg::sandbox::Fault;

// The card number an opening answers (`<card cardFacadeCd="…">`), or the whole answer.
std::string cardNumber(const std::string& xml) {
  // Looks for the attribute text; for `cardFacadeCd="123"` the result is "123".
  const std::string key = "cardFacadeCd=\"";
  auto at = xml.find(key);
  if (at == std::string::npos) return xml;
  at += key.size();
  // Without a closing quote, find gives npos and substr takes everything after the key.
  return xml.substr(at, xml.find('"', at) - at);
}

// The outcome can join two poll results with " → ", such as "query error → paid".
struct PayRun {
  std::string outcome;  // what the payer is told last
  int64_t balanceDelta = 0;
  std::string opResult;  // the operation's result the payer read
};

// The wallet's road for an order: a token whose pay-done operation is `action` with `params`,
// then the payment made for that token.
void tokenThenPayment(const std::string& action, const std::vector<std::string>& keys,
                      const VTParameters& params, VTOperationsType type, const std::string& subject,
                      const std::string& body, int64_t cents,
                      VTMemberCardService::PaymentHandler done) {
  auto op = std::make_shared<tns1_PaymentOperation>();
  op->setName(action);
  // The pay-done operation's parameters are the text VTPayDoneParameters builds from `params`,
  // taken in the order of `keys`.
  op->setParameters(*VTPayDoneParameters::textForAction(action, keys, params));
  auto list = std::make_shared<tns1_PaymentOperations>();
  list->addPaymentOperation(op);
  auto request = std::make_shared<PaymentServiceSvc_RequestToken>();
  request->setOperationsType(type);
  request->setOperationsOnPayDone(list);
  PaymentServiceSvc::callRequestToken(VTConfigHelper::stringForKey("WSConfigure.PAYMENT_URL"),
                                      request, [done, subject, body, cents](auto data, auto error) {
                                        // A failed or empty token answer reaches `done` with no
                                        // data, so `pay` records a creation error.
                                        if (error || !data) return done(nullptr, error);
                                        // The payment is created under cinema link "1001", with
                                        // the token answer's Detail text, or empty when it has
                                        // none.
                                        VTMemberCardService::createPaymentWithCinemaLinkId(
                                            "1001", data->Detail().value_or(""),
                                            kVTAlipayTypeIntegration, subject, body,
                                            VTMoney::fromCents(cents), done);
                                      });
}

class PaymentFaultTable : public rg::sandbox::testing::SandboxFolderTest {
 protected:
  void SetUp() override {
    SandboxFolderTest::SetUp();
    startSandbox();
    // The manual clock drives the main run loop, so `poll` can step the poller's timers with
    // advance().
    clock_ = std::make_shared<rg::ManualClock>();
    rg::RunLoop::main().setClock(clock_);
    auto& kit = rg::kits::AlipayKit::shared();
    kit.reset();
    kit.setServiceBaseURL(std::string(rg::sandbox::testing::kConfiguredAddress) + "/wallet");
    kit.setConfirmer(
        [](auto&&, auto&&, auto&&, std::function<void(bool)> answer) { answer(true); });
    // Clears the poller state that earlier tests left behind.
    VTAlipay::sharedAlipay().reset();
  }
  void TearDown() override {
    // Leftover alerts are dismissed before the shared services are reset. The real clock is put
    // back last, before the base teardown.
    for (auto& a : rg::Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    rg::NotificationCenter::defaultCenter().removeObserver(this);
    rg::kits::AlipayKit::shared().reset();
    VTAlipay::sharedAlipay().reset();
    rg::RunLoop::main().setClock(std::make_shared<rg::RealClock>());
    SandboxFolderTest::TearDown();
  }

  // Runs the main loop until `done` holds or 30 time units pass. It returns false on timeout,
  // which callers check with EXPECT_TRUE.
  bool wait(const std::function<bool()>& done) { return rg::RunLoop::main().runUntil(done, 30); }

  // One poll to its end on the manual clock; answers the poller's six values as a word.
  std::string poll(int64_t id, int32_t control, std::string* opResult) {
    std::string outcome;
    VTAlipay::sharedAlipay().queryPaymentWithPaymentId(
        id, control,
        [&](bool paid, bool ask, bool pending, bool refund, auto doc, VTAlipayReply reply) {
          // The branches are checked in order: paid, then pending (with refund giving "refund
          // pending"), then a refused query, then refunded, then an error. Only the first match
          // counts.
          if (paid) {
            outcome = "paid";
            // For a paid card opening, the answer document carries the new card number.
            if (doc && opResult) *opResult = cardNumber(doc->rootElement()->XMLString());
          } else if (pending) {
            outcome = refund ? "refund pending" : "pending";
          } else if (ask) {
            outcome = "refused query";
          } else if (refund) {
            outcome = "refunded";
            auto alerts = rg::Alert::visibleAlerts();
            // For a refund, the last visible alert's message is kept as the operation's result.
            if (opResult && !alerts.empty()) *opResult = alerts.back()->message();
          } else {
            outcome = reply.error ? "query error" : "?";
          }
        });
    // At most three rounds of three clock units each. The outcome stays empty when the poller
    // neither answers nor stops.
    for (int i = 0; i < 3 && outcome.empty(); ++i) {
      clock_->advance(3);
      wait([&] { return !outcome.empty() || !VTAlipay::sharedAlipay().isQuerying(); });
    }
    return outcome;
  }

  // Pays through the road (the card road unless `road` is given), the wallet and the poller.
  // `fault` is played on `faultOn` during the whole run; with `restart` the poller's state is
  // dropped after the hand-over and the payer asks again with the stored payment id.
  using Road = std::function<void(VTMemberCardService::PaymentHandler)>;
  PayRun pay(int32_t type, const VTParameters& params, VTMoney total, int32_t control,
             const std::string& card, const std::string& faultOn, std::optional<Fault> fault,
             bool restart, Road road = nullptr) {
    // Without a card, both balances are 0, so balanceDelta is 0.
    const int64_t before = card.empty() ? 0 : sandbox->cardBalanceCents(card);
    // The fault stays on the named operation until clearFault below, so it covers creation, wallet
    // and polling alike.
    if (fault) sandbox->setFault(faultOn, *fault);
    PayRun run;
    int calls = 0;
    std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo> created;
    rg::OptError error;
    VTMemberCardService::PaymentHandler done = [&](auto data, auto e) {
      ++calls;
      created = data;
      error = e;
    };
    // The road is given a handler, and `type` and `params` are used only by the card request when
    // no road is given.
    if (road)
      road(done);
    else
      VTMemberCardService::requestAlipayPaymentWithParameters(
          params, type, kVTAlipayTypeIntegration, "会员卡", "会员卡", total, done);
    // The handler must run exactly once before the run goes on.
    EXPECT_TRUE(wait([&] { return calls == 1; }));
    int64_t id = 0;
    // Only an answer whose Result is "0" counts as created. An error, no data or any other result
    // ends the run before the wallet.
    if (error || !created || created->Result() != std::optional<std::string>("0")) {
      run.outcome = "creation error";
    } else {
      // The payment id, or 0 when the answer lacks it. With 0, the final poll after the faults are
      // cleared is skipped.
      id = created->Detail()->ExternalOrderInfo()->Id_().value_or(0);
      std::optional<rg::ValueDict> answer;
      rg::NotificationCenter::defaultCenter().addObserver(
          this, AlipayTools::kPaymentResultNotification,
          [&](const rg::Notification& n) { answer = n.object["alipayResult"].asDict(); });
      AlipayTools::alipaySignStr(created->Detail()->RequestString().value_or(""));
      EXPECT_TRUE(wait([&] { return answer.has_value(); }));
      rg::NotificationCenter::defaultCenter().removeObserver(this);
      VTAlipayPayReslut wallet(answer);
      // Drops the poller's state between hand-over and query, so the query starts from the stored
      // id alone.
      if (restart) VTAlipay::sharedAlipay().reset();
      // An unknown wallet answer is polled like a paid one, because only the payment service can
      // tell.
      if (wallet.isPaid() || wallet.isUnknown()) {
        run.outcome = poll(id, control, &run.opResult);
      } else {
        // A wallet failure ends the run with the wallet's own status, and nothing is queried.
        run.outcome = "wallet " + wallet.resultStatus.value_or("");
      }
    }
    // The fault gone, the payer asks again: the service's final word.
    sandbox->clearFault(faultOn);
    for (auto& a : rg::Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    // Runs that ended paid or refunded are final. Any other outcome with a payment id gets a
    // second poll without faults, appended after an arrow.
    if (id && run.outcome != "paid" && run.outcome != "refunded") {
      std::string again = poll(id, control, &run.opResult);
      run.outcome += " → " + again;
      for (auto& a : rg::Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    }
    const int64_t after = card.empty() ? 0 : sandbox->cardBalanceCents(card);
    run.balanceDelta = after - before;
    return run;
  }

  std::shared_ptr<rg::ManualClock> clock_;
};

// Top-up parameters for the sandbox card. Each row passes its own case name as `reason`.
VTParameters topUp(const std::string& reason) {
  return {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"}, {"cardPass", "147258"},
          {"token", "t"},           {"balance", "20.00"},           {"payment", "ALIPAY"},
          {"reason", reason},       {"amountTimes", "1"},           {"randKey", "12345678"}};
}

// One fault scenario: the operation to fault, the fault, whether the poller restarts, and the
// expected outcome and whether money moved.
struct FaultCase {
  const char* name;
  const char* on;
  std::optional<Fault> fault;
  bool restart;
  const char* outcome;  // what the payer ends with
  bool paid;
};

// A dropped answer, an answer delayed by 300, or an HTTP 500 on the named operation.
const Fault kDrop{Fault::Kind::DropAnswer, 0};
const Fault kDelay{Fault::Kind::Delay, 300};
const Fault k500{Fault::Kind::Http500, 0};

// In these rows, a fault on the token or creation step either leaves nothing paid or, when only
// delayed, is still paid. Faults on settlement or query still end paid; a lost query shows as
// "query error → paid".
const FaultCase kCases[] = {
    {"no fault", "", std::nullopt, false, "paid", true},
    {"token dropped", "RequestToken", kDrop, false, "creation error", false},
    {"token delayed", "RequestToken", kDelay, false, "paid", true},
    {"creation dropped", "CreatePayment", kDrop, false, "creation error", false},
    {"creation delayed", "CreatePayment", kDelay, false, "paid", true},
    {"settlement dropped", "WalletSettle", kDrop, false, "paid", true},
    {"settlement delayed", "WalletSettle", kDelay, false, "paid", true},
    {"query dropped", "QueryPayment", kDrop, false, "query error → paid", true},
    {"query delayed", "QueryPayment", kDelay, false, "paid", true},
    {"token HTTP 500", "RequestToken", k500, false, "creation error", false},
    {"creation HTTP 500", "CreatePayment", k500, false, "creation error", false},
    {"settlement HTTP 500", "WalletSettle", k500, false, "paid", true},
    {"query HTTP 500", "QueryPayment", k500, false, "query error → paid", true},
    {"restart before query", "", std::nullopt, true, "paid", true},
    {"settlement dropped, restart", "WalletSettle", kDrop, true, "paid", true},
};

// One row of the table per case: each fault is its own behaviour, on a sandbox of its own.
class PaymentFaultRow : public PaymentFaultTable, public ::testing::WithParamInterface<size_t> {
 protected:
  // The parameter is an index into kCases.
  const FaultCase& row() const { return kCases[GetParam()]; }
};

// Test names are made from each case's name.
std::string rowName(const ::testing::TestParamInfo<size_t>& info) {
  return rg::testing::testNameOf(kCases[info.param].name);
}

// One instance per row, numbered 0 to the count of cases minus 1.
INSTANTIATE_TEST_SUITE_P(Faults, PaymentFaultRow, ::testing::Range<size_t>(0, std::size(kCases)),
                         rowName);

TEST_P(PaymentFaultRow, TopUp) {
  const FaultCase& c = row();
  PayRun run = pay(VTOperationsTypeMemberCardCharge, topUp(c.name), VTMoney::fromCents(2000),
                   VTPaymentQueryControlChargeMemberCard, "8800000002", c.on, c.fault, c.restart);
  std::cout << "| modifyMemberCardBalance_Beta | " << c.name << " | " << run.outcome << " | "
            << run.balanceDelta << " |\n";
  EXPECT_EQ(run.outcome, c.outcome);
  // A paid row must move exactly 2000 cents onto the card, and any other row none.
  EXPECT_EQ(run.balanceDelta, c.paid ? 2000 : 0);  // done once, or not at all
}

// The operation refused after payment (a wrong card password): refunded, nothing done.
TEST_F(PaymentFaultTable, RefusedTopUpIsRefunded) {
  // The wrong password is refused after payment. The poller reports a refund and the card balance
  // stays unchanged.
  VTParameters wrong = topUp("refused");
  wrong["cardPass"] = "000000";
  PayRun run = pay(VTOperationsTypeMemberCardCharge, wrong, VTMoney::fromCents(2000),
                   VTPaymentQueryControlChargeMemberCard, "8800000002", "", std::nullopt, false);
  std::cout << "| modifyMemberCardBalance_Beta | refused operation | " << run.outcome << " | "
            << run.balanceDelta << " |\n";
  EXPECT_EQ(run.outcome, "refunded");
  EXPECT_EQ(run.balanceDelta, 0);
}

// Opens a new card with a deposit. No card number is passed, so the check is the opened card's
// balance, not a delta.
TEST_P(PaymentFaultRow, CardOpening) {
  const FaultCase& c = row();
  VTParameters p{{"cinemaId", "101"},
                 {"cinemaLinkId", "1001"},
                 {"cardPass", "123456"},
                 {"gradeId", "G1"},
                 {"paymentType", "ALIPAY"},
                 {"paymentNo", "P1"},
                 {"aliOrderNo", c.name},
                 {"balanceTimes", "1"},
                 {"token", "t"},
                 {"cardUserId", "张三"},
                 {"balance", "50.00"},
                 {"idCard", "110101199001011234"},
                 {"mobilePhone", "13800000000"},
                 {"randKey", "87654321"},
                 {"reason", "开卡"},
                 {"address", "上海"},
                 {"mailAddress", "a@b.cn"},
                 {"birthdate", "1990-01-01"},
                 {"phone", "021"}};
  PayRun run = pay(VTOperationsTypeMemberCardCreateV2, p, VTMoney::fromCents(5000),
                   VTPaymentQueryControlCreateMemberCard, "", c.on, c.fault, c.restart);
  std::cout << "| createMemberCardWithBalance | " << c.name << " | " << run.outcome << " | card "
            << run.opResult << " |\n";
  EXPECT_EQ(run.outcome, c.outcome);
  // A paid opening must give a card number, read from the paid answer, holding exactly the
  // 5000-cent deposit.
  if (c.paid) {
    ASSERT_FALSE(run.opResult.empty());
    EXPECT_EQ(sandbox->cardBalanceCents(run.opResult), 5000);  // opened once with its deposit
  }
}

// The goods hold: the road of the goods checkout (its own token request with "fixPosHold"). The
// goods card hold takes no wallet: its road is played under faults through the goods checkout
// itself (CardHoldFaults in src/goods/VTGoodsScreensTest.cpp).
TEST_P(PaymentFaultRow, GoodsHold) {
  const FaultCase& c = row();
  // Counts the account's hold records by finding each "<holdDetail " in the answer. Stepping one
  // past each match keeps the search moving forward.
  auto holds = [&] {
    int n = 0;
    std::string xml;
    VTWebService::asyncWebServiceCallWithRequest(
        VTWebServiceRequest::phoneRequestWithAction("qryUserPosHoldOrder",
                                                    {{"phoneUserName", "testuser"}}),
        [&](auto, auto doc, auto) {
          if (doc) xml = doc->rootElement()->XMLString();
          ++n;
        });
    EXPECT_TRUE(wait([&] { return n == 1; }));
    size_t count = 0;
    for (size_t at = 0; (at = xml.find("<holdDetail ", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  const VTParameters goods{
      {"cinemaId", "101"},        {"cinemaLinkId", "1001"},  {"phoneUserName", "testuser"},
      {"goodsIdList", "G01|G03"}, {"goodsCountList", "2|1"}, {"goodsPriceList", "38.00|18.00"},
      {"payment", "ALI"},         {"randKey", "42"},         {"token", ""}};
  const std::vector<std::string> keys = {"cinemaId",    "cinemaLinkId",   "phoneUserName",
                                         "goodsIdList", "goodsCountList", "goodsPriceList",
                                         "payment",     "randKey",        "token"};
  auto road = [&](VTMemberCardService::PaymentHandler done) {
    tokenThenPayment("fixPosHold", keys, goods, VTOperationsTypeFixPosCashHold, "卖品", "卖品 3 件",
                     9400, done);
  };
  // Hold counts taken before and after the run. Their difference shows whether the paid hold was
  // made once.
  const size_t before = holds();
  PayRun run = pay(VTOperationsTypeFixPosCashHold, goods, VTMoney::fromCents(9400),
                   VTPaymentQueryControlFixPosHold, "", c.on, c.fault, c.restart, road);
  const size_t made = holds() - before;
  std::cout << "| fixPosHold | " << c.name << " | " << run.outcome << " | holds +" << made
            << " |\n";
  EXPECT_EQ(run.outcome, c.outcome);
  EXPECT_EQ(made, c.paid ? 1u : 0u);  // held once, or not at all
}

// The ticket order: seats locked first, then the road of the ticket checkout ("fixOrder", signed).
TEST_P(PaymentFaultRow, TicketOrder) {
  const FaultCase& c = row();
  VTParameters show{{"cinemaId", "101"}, {"cinemaLinkId", "1001"}};
  std::vector<std::string> seats;
  {
    // The show and its hall's seats come from the sandbox's own database, opened read-only.
    SQLite::Database db(root + "/sandbox.db", SQLite::OPEN_READONLY);
    SQLite::Statement q(
        db,
        "SELECT seq_no, hall_id, section_id, film_id, show_date, show_time FROM shows "
        "WHERE cinema_link_id='1001' AND seq_no='1'");
    ASSERT_TRUE(q.executeStep());
    const char* names[] = {"showSeqNo", "hallId", "sectionId", "filmId", "showDate", "showTime"};
    for (int i = 0; i < 6; ++i) show[names[i]] = q.getColumn(i).getString();
    SQLite::Statement s(
        db, "SELECT seat_id FROM seats WHERE cinema_link_id='1001' AND hall_id=? ORDER BY seat_id");
    s.bind(1, show["hallId"]);
    while (s.executeStep()) seats.push_back(s.getColumn(0).getString());
    // At least one seat per case, so row n can lock seat n − 1 and no two rows share a seat.
    ASSERT_GE(seats.size(), std::size(kCases));
  }
  auto phone = [&](const std::string& action, VTParameters p,
                   const std::vector<std::string>& keys) {
    // The check value is computed over `keys` from the parameters as they stand, so it must come
    // after every field is set.
    p["checkValue"] = VTWebServiceRequest::generateCheckValueWithParamters(p, keys);
    int n = 0;
    std::string result;
    VTWebService::asyncWebServiceCallWithRequest(
        VTWebServiceRequest::phoneRequestWithAction(action, p), [&](auto, auto doc, auto error) {
          ++n;
          // The lock's own outcome is the `result` child of its `seatLock`.
          std::string xml = doc ? doc->rootElement()->XMLString() : "";
          const std::string key = "<seatLock><result>";
          auto at = xml.find(key);
          std::optional<std::string> lock;
          if (at != std::string::npos)
            lock = xml.substr(at + key.size(), xml.find('<', at + key.size()) - at - key.size());
          // The answer is the transport error code as text when there is an error. Otherwise it is
          // the lock's result, or "?" when the answer has none.
          result = error ? std::to_string(error->code) : lock.value_or("?");
        });
    EXPECT_TRUE(wait([&] { return n == 1; }));
    return result;
  };
  const std::vector<std::string> lockKeys = {"phoneUserName", "orderNo",  "ticketCount", "cinemaId",
                                             "cinemaLinkId",  "hallId",   "sectionId",   "filmId",
                                             "showSeqNo",     "showDate", "showTime",    "seatId",
                                             "randKey"};
  const std::vector<std::string> fixKeys = {
      "phoneUserName", "orderNo",   "ticketCount", "cinemaId", "cinemaLinkId",   "hallId",
      "filmId",        "showSeqNo", "showDate",    "showTime", "ticketTypeList", "priceList",
      "feeList",       "phoneNo",   "payment",     "randKey"};
  // One-based row number. It picks the row's seat and gives each order its own number, "FT1",
  // "FT2" and so on.
  const size_t n = GetParam() + 1;
  VTParameters order = show;
  order["phoneUserName"] =
      n % 2 ? "testuser" : "zhangsan";  // the seed limits tickets per account and show
  order["orderNo"] = "FT" + std::to_string(n);
  order["ticketCount"] = "1";
  order["seatId"] = seats[n - 1];
  order["randKey"] = "1234";
  // The seat lock must succeed with "0" before any payment is tried.
  ASSERT_EQ(phone("phoneLockSeatV1", order, lockKeys), "0");
  // The seat and section are used only for the lock; the fix keys list neither.
  order.erase("seatId");
  order.erase("sectionId");
  order["ticketTypeList"] = "01";
  order["priceList"] = "45.00";
  order["feeList"] = "0.00";
  order["phoneNo"] = "13800138000";
  order["payment"] = "ALIPAY";
  auto road = [&](VTMemberCardService::PaymentHandler done) {
    tokenThenPayment("fixOrder", fixKeys, order, VTOperationsTypeFixCashOrder, "电影票", "1 张",
                     4500, done);
  };
  const int before = sandbox->bookingCount();
  PayRun run = pay(VTOperationsTypeFixCashOrder, order, VTMoney::fromCents(4500),
                   VTPaymentQueryControlFixOrder, "", c.on, c.fault, c.restart, road);
  const int booked = sandbox->bookingCount() - before;
  std::cout << "| fixOrder | " << c.name << " | " << run.outcome << " | bookings +" << booked
            << " | " << run.opResult << "\n";
  EXPECT_EQ(run.outcome, c.outcome);
  // A paid row must add exactly one booking, and any other row none.
  EXPECT_EQ(booked, c.paid ? 1 : 0);  // booked once, or not at all
}

}  // namespace
