// Wallet payments and their pay-done operations.
#include "sandbox/SandboxTestFixture.h"

namespace {

using namespace sandbox_test;

TEST_F(SandboxTest, WalletPaymentRunsThePayDoneOperationsOnce) {
  ASSERT_EQ(lock("testuser", "ORD20", "3:6", 1).result, "0");
  auto keys = checkoutKeys_;
  keys.insert(keys.end(), {"phoneNo", "payment", "randKey"});
  Params p = checkoutParams("testuser", "ORD20", 1);
  p["payment"] = "ALIPAY";
  p = signedParams(p, keys);
  std::string text = "userId=reelgate_app&userPass=sandbox-app-pass-2718";
  for (const auto& k : keys) text += "&" + k + "=" + p[k];
  text += "&checkValue=" + p["checkValue"];

  auto pay = [&](const std::string& op, const std::string& fields) {
    return soap("/soap/payment", "IPaymentService", "PaymentServiceSvc", op, fields).second;
  };
  std::string token = firstText(
      pay("RequestToken", el("PaymentServiceSvc:OperationsType", "FIX_CASH_ORDER") +
                              "<PaymentServiceSvc:OperationsOnPayDone><tns1:PaymentOperation>" +
                              el("tns1:Name", "fixOrder") + el("tns1:Parameters", text) +
                              "</tns1:PaymentOperation></PaymentServiceSvc:OperationsOnPayDone>"),
      "Detail");
  ASSERT_EQ(token.size(), 32u);
  std::string tradeInfo = "<PaymentServiceSvc:TradeInfo xsi:type=\"tns1:AlipayTradeInfo\">" +
                          el("tns1:Subject", "电影票") + el("tns1:Description", "星际归途 1 张") +
                          el("tns1:Total", "45") + el("tns1:BelongPatron", "reelgate_app") +
                          el("tns1:BelongCinema", "1001") + el("tns1:BelongUser", "testuser") +
                          el("tns1:AlipayType", "INTERGRATION") + "</PaymentServiceSvc:TradeInfo>";
  std::string created =
      pay("CreatePayment", el("PaymentServiceSvc:Token", token) +
                               el("PaymentServiceSvc:Type", "ALIPAY") + tradeInfo);
  std::string id = firstText(created, "Id");
  ASSERT_FALSE(id.empty()) << created;
  EXPECT_NE(firstText(created, "RequestString").find("out_trade_no=\"" + id + "\""),
            std::string::npos);
  // Creating again with the same token answers the same payment.
  EXPECT_EQ(firstText(pay("CreatePayment", el("PaymentServiceSvc:Token", token) +
                                               el("PaymentServiceSvc:Type", "ALIPAY") + tradeInfo),
                      "Id"),
            id);

  auto query = [&] {
    return pay("QueryPayment", el("PaymentServiceSvc:PaymentId", id) +
                                   el("PaymentServiceSvc:RequestResult", "true"));
  };
  EXPECT_EQ(firstText(query(), "TradeStatus"), "TRADE_PENDING");
  EXPECT_EQ(sandbox_->bookingCount(), 0);

  auto settle = postJson("/wallet/settle", {{"paymentId", std::stoll(id)}, {"outcome", "success"}});
  EXPECT_EQ(settle["result"], "0");
  std::string paid = query();
  EXPECT_EQ(firstText(paid, "TradeStatus"), "TRADE_SUCCESS_OR_FINISHED");
  EXPECT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS");
  EXPECT_EQ(firstText(paid, "OpName"), "fixOrder");
  std::string opResult = firstText(paid, "OpResult");
  EXPECT_NE(opResult.find("result=\"0\""), std::string::npos) << opResult;
  EXPECT_EQ(firstText(opResult, "bookingId").size(), 12u);
  EXPECT_EQ(paid.find("sandbox-app-pass-2718"), std::string::npos);  // parameters are not echoed
  EXPECT_EQ(sandbox_->bookingCount(), 1);

  EXPECT_EQ(
      postJson("/wallet/settle", {{"paymentId", std::stoll(id)}, {"outcome", "success"}})["result"],
      "0");
  EXPECT_EQ(sandbox_->bookingCount(), 1);
  EXPECT_EQ(postJson("/wallet/settle", {{"paymentId", 999999}, {"outcome", "success"}})["result"],
            "1");
  EXPECT_EQ(firstText(pay("QueryPayment", el("PaymentServiceSvc:PaymentId", "999999")), "Result"),
            "1");
}

TEST_F(SandboxTest, WalletTopUpWithAForgedCheckValueFailsTheOperation) {
  const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass",   "token",
                                         "balance",      "payment",      "aliOrderNo", "reason",
                                         "amountTimes",  "randKey"};
  Params p = {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"},
              {"cardPass", "147258"},   {"token", "t"},
              {"balance", "100.50"},    {"payment", "ALIPAY"},
              {"aliOrderNo", "A1"},     {"reason", "充值"},
              {"amountTimes", "1"}};
  auto run = [&](bool forge) {
    Params s = signedParams(p, keys);
    std::string text = "userId=reelgate_app&userPass=sandbox-app-pass-2718";
    for (const auto& k : keys) text += "&" + k + "=" + s[k];
    text += "&checkValue=" + (forge ? std::string(32, 'A') : s["checkValue"]);
    auto pay = [&](const std::string& op, const std::string& fields) {
      return soap("/soap/payment", "IPaymentService", "PaymentServiceSvc", op, fields).second;
    };
    std::string token = firstText(
        pay("RequestToken", el("PaymentServiceSvc:OperationsType", "MEMBERCARD_CHARGE") +
                                "<PaymentServiceSvc:OperationsOnPayDone><tns1:PaymentOperation>" +
                                el("tns1:Name", "modifyMemberCardBalance_Beta") +
                                el("tns1:Parameters", text) +
                                "</tns1:PaymentOperation></PaymentServiceSvc:OperationsOnPayDone>"),
        "Detail");
    std::string id = firstText(
        pay("CreatePayment",
            el("PaymentServiceSvc:Token", token) + el("PaymentServiceSvc:Type", "ALIPAY") +
                "<PaymentServiceSvc:TradeInfo xsi:type=\"tns1:AlipayTradeInfo\">" +
                el("tns1:Total", "100.5") + el("tns1:BelongPatron", "reelgate_app") +
                "</PaymentServiceSvc:TradeInfo>"),
        "Id");
    postJson("/wallet/settle", {{"paymentId", id}, {"outcome", "success"}});
    return firstText(pay("QueryPayment", el("PaymentServiceSvc:PaymentId", id)),
                     "OperationsStatus");
  };
  EXPECT_EQ(run(true), "OPERATIONS_FAILED");  // and the money goes back (checked below)
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000002"), 1250);
  EXPECT_EQ(run(false), "OPERATIONS_SUCCESS");
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000002"), 1250 + 10050);
}

// The operator runs only what was paid for: a top-up of 5,000 yuan settled by a 0.01 payment is
// refused and refunded; the same top-up paid in full runs.
TEST_F(SandboxTest, PayDoneOperationsRunOnlyWhenTheTotalIsTheirPrice) {
  const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass",   "token",
                                         "balance",      "payment",      "aliOrderNo", "reason",
                                         "amountTimes",  "randKey"};
  struct Case {
    const char* name;
    const char* total;
    const char* operations;
    const char* refund;
    int64_t balance;
  };
  const Case cases[] = {
      {"underpaid", "0.01", "OPERATIONS_FAILED", "REFUND_SUCCESS", 1250},
      {"overpaid", "5000.01", "OPERATIONS_FAILED", "REFUND_SUCCESS", 1250},
      {"paid in full", "5000.00", "OPERATIONS_SUCCESS", "REFUND_NOT_EXIST", 1250 + 500000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Params p = {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"}, {"cardPass", "147258"},
                {"balance", "5000"},      {"payment", "ALIPAY"},          {"aliOrderNo", c.name},
                {"amountTimes", "1"}};
    std::string paid =
        payAndSettle("MEMBERCARD_CHARGE",
                     {{"modifyMemberCardBalance_Beta", payDoneText(p, keys, true)}}, c.total);
    EXPECT_EQ(firstText(paid, "OperationsStatus"), c.operations);
    EXPECT_EQ(firstText(paid, "RefundStatus"), c.refund);
    EXPECT_EQ(sandbox_->cardBalanceCents("8800000002"), c.balance);
  }
}

// A checkout records the cinema's prices: a price list the client made up is refused.
TEST_F(SandboxTest, CheckoutRefusesAPriceListThatIsNotTheCinemas) {
  ASSERT_EQ(lock("testuser", "ORD30", "3:6", 1).result, "0");
  auto keys = checkoutKeys_;
  keys.insert(keys.end(), {"phoneNo", "randKey"});
  Params p = checkoutParams("testuser", "ORD30", 1);
  p["priceList"] = "0.01";
  EXPECT_EQ(phone("fixCashOrder", signedParams(p, keys)).result, "40006");
  EXPECT_EQ(sandbox_->bookingCount(), 0);
  p["priceList"] = "45.00";
  EXPECT_EQ(phone("fixCashOrder", signedParams(p, keys)).result, "0");
  EXPECT_EQ(sandbox_->bookingCount(), 1);
}

// A refused operation refunds the payment; payment ids are read to the full 64-bit range.
TEST_F(SandboxTest, RefusedOperationRefundsAndQueriesReadNineteenDigitIds) {
  const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass",   "token",
                                         "balance",      "payment",      "aliOrderNo", "reason",
                                         "amountTimes",  "randKey"};
  Params p = {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"}, {"cardPass", "wrong"},
              {"balance", "10"},        {"payment", "ALIPAY"},          {"amountTimes", "1"}};
  std::string paid = payAndSettle(
      "MEMBERCARD_CHARGE", {{"modifyMemberCardBalance_Beta", payDoneText(p, keys, true)}}, "10");
  EXPECT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_FAILED");
  EXPECT_EQ(firstText(paid, "RefundStatus"), "REFUND_SUCCESS");
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000002"), 1250);

  auto query = [&](const std::string& id) {
    return firstText(soap("/soap/payment", "IPaymentService", "PaymentServiceSvc", "QueryPayment",
                          el("PaymentServiceSvc:PaymentId", id))
                         .second,
                     "Message");
  };
  EXPECT_EQ(query("2015123012345678901"), "支付不存在");  // read, just not known
  EXPECT_EQ(query("9223372036854775807"), "支付不存在");
  EXPECT_EQ(query("9223372036854775808"), "支付编号错误");  // past the range: refused, no crash
  EXPECT_EQ(query("12345678901234567890"), "支付编号错误");
}

}  // namespace
