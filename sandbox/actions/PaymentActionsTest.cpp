// Wallet payments and their pay-done operations.
#include <functional>

#include "sandbox/SandboxTestFixture.h"

namespace {

using namespace sandbox_test;

TEST_F(SandboxTest, WalletPaymentRunsThePayDoneOperationsOnce) {
  // Each test starts by locking a seat for the order, because checkout and the pay-done operation
  // act on an order that already holds locked seats.
  ASSERT_EQ(lock("testuser", "ORD20", "3:6", 1).result, "0");
  // The signed key list is the checkout keys plus phoneNo, payment and randKey. The same list
  // orders the fields in the operation text below, so the check value is computed over exactly the
  // fields that are sent.
  auto keys = checkoutKeys_;
  keys.insert(keys.end(), {"phoneNo", "payment", "randKey"});
  Params p = checkoutParams("testuser", "ORD20", 1);
  p["payment"] = "ALIPAY";
  p = signedParams(p, keys);
  // The operation text is a query string: service account first, then each signed key in list
  // order, and checkValue last. The payment service later runs fixOrder with these parameters once
  // the payment is settled.
  std::string text = "userId=reelgate_app&userPass=sandbox-app-pass-2718";
  for (const auto& k : keys) text += "&" + k + "=" + p[k];
  text += "&checkValue=" + p["checkValue"];

  // Returns only the response body (.second) of a SOAP call to the payment service. Every step
  // below reads its fields with firstText.
  auto pay = [&](const std::string& op, const std::string& fields) {
    return soap("/soap/payment", "IPaymentService", "PaymentServiceSvc", op, fields).second;
  };
  // RequestToken registers the pay-done operation under a new token and answers it in Detail. The
  // token binds the later CreatePayment to this operation.
  std::string token = firstText(
      pay("RequestToken", el("PaymentServiceSvc:OperationsType", "FIX_CASH_ORDER") +
                              "<PaymentServiceSvc:OperationsOnPayDone><tns1:PaymentOperation>" +
                              el("tns1:Name", "fixOrder") + el("tns1:Parameters", text) +
                              "</tns1:PaymentOperation></PaymentServiceSvc:OperationsOnPayDone>"),
      "Detail");
  // The token is expected to be exactly 32 characters.
  ASSERT_EQ(token.size(), 32u);
  // The trade info carries the total, 45. It must match the price of one ticket for the operation
  // to run later.
  std::string tradeInfo = "<PaymentServiceSvc:TradeInfo xsi:type=\"tns1:AlipayTradeInfo\">" +
                          el("tns1:Subject", "电影票") + el("tns1:Description", "星际归途 1 张") +
                          el("tns1:Total", "45") + el("tns1:BelongPatron", "reelgate_app") +
                          el("tns1:BelongCinema", "1001") + el("tns1:BelongUser", "testuser") +
                          el("tns1:AlipayType", "INTERGRATION") + "</PaymentServiceSvc:TradeInfo>";
  std::string created =
      pay("CreatePayment", el("PaymentServiceSvc:Token", token) +
                               el("PaymentServiceSvc:Type", "ALIPAY") + tradeInfo);
  // The payment id is read from the Id element. An empty id means creation failed, and the
  // response is printed for diagnosis.
  std::string id = firstText(created, "Id");
  ASSERT_FALSE(id.empty()) << created;
  // The request string handed to the wallet must name this payment id as its out_trade_no.
  EXPECT_NE(firstText(created, "RequestString").find("out_trade_no=\"" + id + "\""),
            std::string::npos);
  // Creating again with the same token answers the same payment.
  EXPECT_EQ(firstText(pay("CreatePayment", el("PaymentServiceSvc:Token", token) +
                                               el("PaymentServiceSvc:Type", "ALIPAY") + tradeInfo),
                      "Id"),
            id);
  // A peer that leaves the order information out: the same payment, answered without its id.
  sandbox_->setFault("CreatePayment", {.kind = rg::sandbox::Fault::Kind::DropElement,
                                       .element = "ExternalOrderInfo"});
  // With the fault set, the sandbox drops the ExternalOrderInfo element from the CreatePayment
  // answer. The call must still succeed and return the same request string, so the payment can be
  // identified without its id.
  std::string withoutId =
      pay("CreatePayment", el("PaymentServiceSvc:Token", token) +
                               el("PaymentServiceSvc:Type", "ALIPAY") + tradeInfo);
  // The fault is cleared at once so that the queries and settlements below see full answers.
  sandbox_->clearFault("CreatePayment");
  EXPECT_EQ(firstText(withoutId, "Result"), "0");
  EXPECT_EQ(withoutId.find("ExternalOrderInfo"), std::string::npos) << withoutId;
  EXPECT_EQ(firstText(withoutId, "RequestString"), firstText(created, "RequestString"));

  auto query = [&] {
    return pay("QueryPayment", el("PaymentServiceSvc:PaymentId", id) +
                                   el("PaymentServiceSvc:RequestResult", "true"));
  };
  // Before the wallet settles, the trade is pending and no booking exists: creating a payment
  // alone runs nothing.
  EXPECT_EQ(firstText(query(), "TradeStatus"), "TRADE_PENDING");
  EXPECT_EQ(sandbox_->bookingCount(), 0);

  // Settling through the wallet endpoint with outcome success triggers the pay-done operations.
  // The id goes as a number here (stoll), while other tests pass it as a string.
  auto settle = postJson("/wallet/settle", {{"paymentId", std::stoll(id)}, {"outcome", "success"}});
  EXPECT_EQ(settle["result"], "0");
  // The query after settlement reports the trade status, the operations status and each
  // operation's name and result.
  std::string paid = query();
  EXPECT_EQ(firstText(paid, "TradeStatus"), "TRADE_SUCCESS_OR_FINISHED");
  EXPECT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_SUCCESS");
  EXPECT_EQ(firstText(paid, "OpName"), "fixOrder");
  std::string opResult = firstText(paid, "OpResult");
  // The operation result is itself markup whose result attribute is "0" on success. Its bookingId
  // is expected to have 12 characters.
  EXPECT_NE(opResult.find("result=\"0\""), std::string::npos) << opResult;
  EXPECT_EQ(firstText(opResult, "bookingId").size(), 12u);
  // The stored operation parameters must not come back in the query answer, so the service account
  // password is absent from it.
  EXPECT_EQ(paid.find("sandbox-app-pass-2718"), std::string::npos);  // parameters are not echoed
  EXPECT_EQ(sandbox_->bookingCount(), 1);

  // A second success settlement of the same payment still answers "0", but the booking count stays
  // 1: the operations run once per payment.
  EXPECT_EQ(
      postJson("/wallet/settle", {{"paymentId", std::stoll(id)}, {"outcome", "success"}})["result"],
      "0");
  EXPECT_EQ(sandbox_->bookingCount(), 1);
  // Settling or querying a payment id that was never created answers result "1".
  EXPECT_EQ(postJson("/wallet/settle", {{"paymentId", 999999}, {"outcome", "success"}})["result"],
            "1");
  EXPECT_EQ(firstText(pay("QueryPayment", el("PaymentServiceSvc:PaymentId", "999999")), "Result"),
            "1");
}

// Tops up a card through a MEMBERCARD_CHARGE payment twice: first with a forged check value, then
// with the real one.
TEST_F(SandboxTest, WalletTopUpWithAForgedCheckValueFailsTheOperation) {
  // The top-up key order used for signing and for building the operation text. randKey comes last.
  const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass",   "token",
                                         "balance",      "payment",      "aliOrderNo", "reason",
                                         "amountTimes",  "randKey"};
  Params p = {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"},
              {"cardPass", "147258"},   {"token", "t"},
              {"balance", "100.50"},    {"payment", "ALIPAY"},
              {"aliOrderNo", "A1"},     {"reason", "充值"},
              {"amountTimes", "1"}};
  // run(forge) signs the parameters, builds the operation text and creates, settles and queries
  // one payment. It returns the operations status.
  auto run = [&](bool forge) {
    Params s = signedParams(p, keys);
    std::string text = "userId=reelgate_app&userPass=sandbox-app-pass-2718";
    for (const auto& k : keys) text += "&" + k + "=" + s[k];
    // The forged value keeps the 32-character length of a real check value but replaces every
    // character with 'A', so only its content differs.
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
    // The settlement answer is not checked here. The query that follows reports the outcome.
    postJson("/wallet/settle", {{"paymentId", id}, {"outcome", "success"}});
    return firstText(pay("QueryPayment", el("PaymentServiceSvc:PaymentId", id)),
                     "OperationsStatus");
  };
  // The forged run fails, so the card stays at its seed balance of 1250 cents.
  EXPECT_EQ(run(true), "OPERATIONS_FAILED");  // and the money goes back (checked below)
  // The balance is unchanged after the forged run.
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000002"), 1250);
  EXPECT_EQ(run(false), "OPERATIONS_SUCCESS");
  // The genuine run credits 100.50 yuan, 10050 cents, on top of the seed 1250, giving 11300.
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000002"), 1250 + 10050);
}

// The operator runs only what was paid for: a top-up of 5,000 yuan settled by a 0.01 payment is
// refused and refunded; the same top-up paid in full runs.
TEST_F(SandboxTest, PayDoneOperationsRunOnlyWhenTheTotalIsTheirPrice) {
  const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass",   "token",
                                         "balance",      "payment",      "aliOrderNo", "reason",
                                         "amountTimes",  "randKey"};
  // One row per total paid. The operations status, refund status and card balance in cents are
  // what that total must produce.
  struct Case {
    const char* name;
    const char* total;
    const char* operations;
    const char* refund;
    int64_t balance;
  };
  // The top-up is 5000 yuan, 500000 cents. Both 0.01 and 5000.01 differ from it and are refused
  // and refunded. Only 5000.00 credits, giving 1250 + 500000 = 501250. Because the refused cases
  // leave the balance at 1250, the cases can run in this order on one card.
  const Case cases[] = {
      {"underpaid", "0.01", "OPERATIONS_FAILED", "REFUND_SUCCESS", 1250},
      {"overpaid", "5000.01", "OPERATIONS_FAILED", "REFUND_SUCCESS", 1250},
      {"paid in full", "5000.00", "OPERATIONS_SUCCESS", "REFUND_NOT_EXIST", 1250 + 500000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // aliOrderNo is set to the case name so each case uses a distinct wallet order number. A
    // repeated number would be refused on its own, as
    // ARepeatedWalletOrderNumberIsRefusedAndRefunded shows.
    Params p = {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"}, {"cardPass", "147258"},
                {"balance", "5000"},      {"payment", "ALIPAY"},          {"aliOrderNo", c.name},
                {"amountTimes", "1"}};
    // payAndSettle creates the payment with the given total, settles it and returns the query
    // answer.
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
  // Locks one seat for ORD30 at the counter checkout price.
  ASSERT_EQ(lock("testuser", "ORD30", "3:6", 1).result, "0");
  auto keys = checkoutKeys_;
  keys.insert(keys.end(), {"phoneNo", "randKey"});
  Params p = checkoutParams("testuser", "ORD30", 1);
  // A price list of 0.01 is not the cinema's price for this seat. The checkout answers 40006 and
  // books nothing.
  p["priceList"] = "0.01";
  EXPECT_EQ(phone("fixCashOrder", signedParams(p, keys)).result, "40006");
  EXPECT_EQ(sandbox_->bookingCount(), 0);
  // The same order, checked out again with the cinema's price of 45.00, succeeds. The refused
  // attempt left the lock usable.
  p["priceList"] = "45.00";
  EXPECT_EQ(phone("fixCashOrder", signedParams(p, keys)).result, "0");
  EXPECT_EQ(sandbox_->bookingCount(), 1);
}

// A refused operation refunds the payment; payment ids are read to the full 64-bit range.
TEST_F(SandboxTest, RefusedOperationRefundsAndQueriesReadNineteenDigitIds) {
  const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass",   "token",
                                         "balance",      "payment",      "aliOrderNo", "reason",
                                         "amountTimes",  "randKey"};
  // The wrong card password makes the top-up operation refuse, so the payment must be refunded.
  Params p = {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"}, {"cardPass", "wrong"},
              {"balance", "10"},        {"payment", "ALIPAY"},          {"amountTimes", "1"}};
  std::string paid = payAndSettle(
      "MEMBERCARD_CHARGE", {{"modifyMemberCardBalance_Beta", payDoneText(p, keys, true)}}, "10");
  EXPECT_EQ(firstText(paid, "OperationsStatus"), "OPERATIONS_FAILED");
  EXPECT_EQ(firstText(paid, "RefundStatus"), "REFUND_SUCCESS");
  // The refused top-up leaves the card at its seed 1250 cents.
  EXPECT_EQ(sandbox_->cardBalanceCents("8800000002"), 1250);

  // Queries a payment by id text and returns the Message element, so each id's parsing outcome can
  // be compared.
  auto query = [&](const std::string& id) {
    return firstText(soap("/soap/payment", "IPaymentService", "PaymentServiceSvc", "QueryPayment",
                          el("PaymentServiceSvc:PaymentId", id))
                         .second,
                     "Message");
  };
  // A 19-digit id within the signed 64-bit range is parsed and answered as not found.
  EXPECT_EQ(query("2015123012345678901"), "支付不存在");  // read, just not known
  // 9223372036854775807 is the largest signed 64-bit value, so it is still parsed as an id.
  EXPECT_EQ(query("9223372036854775807"), "支付不存在");
  // One past the 64-bit maximum and a 20-digit id both get the invalid-id message instead of a
  // lookup.
  EXPECT_EQ(query("9223372036854775808"), "支付编号错误");  // past the range: refused, no crash
  EXPECT_EQ(query("12345678901234567890"), "支付编号错误");
}

// A make-up payment: after the voucher balance query, the order's wallet checkout runs for what
// the vouchers leave (15.00 of two 45.00 tickets with vouchers of 45.00 and 30.00) and nothing
// else, and spends the vouchers.
TEST_F(SandboxTest, MakeUpPaymentChargesWhatTheVouchersLeave) {
  // Two seats are locked for ORD60, one per ticket.
  ASSERT_EQ(lock("testuser", "ORD60", "5:2|5:3", 2).result, "0");
  // Only these fields are signed for the voucher balance query. sectionId is sent but left out of
  // the signature.
  const std::vector<std::string> balanceKeys = {"phoneUserName",     "orderNo",  "cinemaId",
                                                "cinemaLinkId",      "refSeqNo", "priceList",
                                                "voucherMarkIdList", "seatList"};
  Params balance = withAccount({{"phoneUserName", "testuser"},
                                {"orderNo", "ORD60"},
                                {"cinemaId", "101"},
                                {"cinemaLinkId", "1001"},
                                {"refSeqNo", "1"},
                                {"priceList", "45.00|45.00"},
                                {"voucherMarkIdList", "1234567890|1234567891"},
                                {"sectionId", "01"},
                                {"seatList", "5:2|5:3"}});
  // The check value is computed over the signing keys and copied into the request. randKey is then
  // removed, so the request goes out without it.
  balance["checkValue"] = signedParams(balance, balanceKeys)["checkValue"];
  balance.erase("randKey");
  // The balance query must succeed before checkout, since it records what the vouchers cover for
  // this order.
  ASSERT_EQ(phone("qryVoucherTicketBalance", balance).result, "0");

  auto keys = checkoutKeys_;
  keys.insert(keys.end(), {"phoneNo", "payment", "randKey"});
  Params p = checkoutParams("testuser", "ORD60", 2);
  p["ticketTypeList"] = "普通票|普通票";
  p["priceList"] = "45.00|45.00";
  p["feeList"] = "0.00|0.00";
  // The payment type is set on the order, and payment is included in the signed keys above.
  p["payment"] = "ALI";
  struct Case {
    const char *name, *total, *operations;
    int bookings;
  };
  // Two 45.00 tickets total 90.00. Vouchers of 45.00 and 30.00 cover 75.00, leaving 15.00. Paying
  // 90.00 runs first and is refused with no booking. That leaves the order free for the 15.00
  // payment, which books once.
  for (const Case& c : {Case{"the whole price", "90.00", "OPERATIONS_FAILED", 0},
                        Case{"what the vouchers leave", "15.00", "OPERATIONS_SUCCESS", 1}}) {
    SCOPED_TRACE(c.name);
    std::string paid =
        payAndSettle("FIX_CASH_ORDER", {{"fixOrder", payDoneText(p, keys, true)}}, c.total);
    EXPECT_EQ(firstText(paid, "OperationsStatus"), c.operations) << paid;
    EXPECT_EQ(sandbox_->bookingCount(), c.bookings);
  }
  // The vouchers went with the booking.
  ASSERT_EQ(lock("testuser", "ORD61", "5:5", 1).result, "0");
  auto voucherKeys = checkoutKeys_;
  voucherKeys.insert(voucherKeys.end(), {"voucherMarkIdList", "phoneNo", "randKey"});
  Params again = checkoutParams("testuser", "ORD61", 1);
  again["voucherMarkIdList"] = "1234567891";
  // Reusing voucher 1234567891 on another order answers 52004, so the make-up booking consumed it.
  EXPECT_EQ(phone("fixVoucherOrder", signedParams(again, voucherKeys)).result, "52004");
}

}  // namespace

namespace {

using namespace sandbox_test;

// The top-up fields in the order they are signed and written. SettlementTest and the
// grouped-operation test share this list.
const std::vector<std::string> kTopUpKeys = {"cinemaLinkId", "cardFacadeCd", "cardPass",   "token",
                                             "balance",      "payment",      "aliOrderNo", "reason",
                                             "amountTimes",  "randKey"};

// The texts of every element with this local name, in document order.
std::vector<std::string> textsOf(const std::string& xml, const std::string& name) {
  // Collects the text of matching elements. Nested matches are included, because the walk descends
  // into every child.
  std::vector<std::string> out;
  // XML_PARSE_NONET forbids network access while parsing. Input that does not parse yields a null
  // doc, and the function then returns an empty list.
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
  std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr n) {
    for (; n; n = n->next) {
      // libxml2 stores the local name without its namespace prefix in n->name, so "OpResult" also
      // matches a prefixed element.
      if (n->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(n->name)) {
        // xmlNodeGetContent returns the concatenated text of the node and its descendants in a
        // buffer the caller owns. It is copied into out and then released with xmlFree.
        xmlChar* t = xmlNodeGetContent(n);
        out.emplace_back(reinterpret_cast<char*>(t));
        xmlFree(t);
      }
      // Recursing into the children before moving to the next sibling yields document order.
      walk(n->children);
    }
  };
  if (doc) walk(xmlDocGetRootElement(doc));
  xmlFreeDoc(doc);
  return out;
}

// Adds helpers that build pay-done texts for top-ups and wallet checkouts, and that read balances
// and payment statuses straight from the data file.
class SettlementTest : public SandboxTest {
 protected:
  // Builds a top-up operation text for the given card, password and amount in yuan. aliOrderNo
  // defaults to empty, and callers that need distinct wallet order numbers pass one.
  std::string topUp(const std::string& card, const std::string& pass, const std::string& yuan,
                    const std::string& aliOrderNo = "") {
    return payDoneText({{"cinemaLinkId", "1001"},
                        {"cardFacadeCd", card},
                        {"cardPass", pass},
                        {"balance", yuan},
                        {"payment", "ALI"},
                        {"aliOrderNo", aliOrderNo}},
                       kTopUpKeys, true);
  }
  // Builds the fixOrder operation text for a wallet checkout of orderNo with the given seat count,
  // signed over the checkout keys plus phoneNo, payment and randKey.
  std::string fixOrder(const std::string& orderNo, int seats) {
    auto keys = checkoutKeys_;
    keys.insert(keys.end(), {"phoneNo", "payment", "randKey"});
    Params p = checkoutParams("testuser", orderNo, seats);
    p["payment"] = "ALI";
    return payDoneText(p, keys, true);
  }
  std::string balanceOf(const std::string& card) {
    // The card's balance in cents, as text from the data file.
    return fromDataFile("SELECT balance_cents FROM member_cards WHERE card_no=?", {card});
  }
  // "operations status/refund status" of a payment as the data file holds them.
  std::string settledAs(const std::string& id) {
    // The SQL || joins the two statuses with a slash. In these tests "2/1" is what a payment whose
    // operations ran shows, and "3/3" is what a refused and refunded payment shows.
    return fromDataFile("SELECT operations_status || '/' || refund_status FROM payments WHERE id=?",
                        {id});
  }
};

// The wallet pays for an order once: a further payment for an order already booked, whoever
// booked it, is refused and refunded in full; the booking and its seats stay as the first made.
TEST_F(SettlementTest, APaymentForAnOrderAlreadyBookedIsRefundedInFull) {
  // How the order was first booked: by an earlier settled wallet payment, by the first of two
  // payments created before either settled, or at the counter.
  enum class First { Wallet, WalletBothPending, Counter };
  struct Case {
    const char* name;
    First first;
  } cases[] = {
      {"booked by an earlier payment", First::Wallet},
      {"two payments pending, settled in turn", First::WalletBothPending},
      {"booked at the counter", First::Counter},
  };
  // n makes each case's order number and seat distinct: case 1 uses PAY2-1 and seat 5:5, case 3
  // uses PAY2-3 and seat 5:7. The locks then never collide.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string orderNo = "PAY2-" + std::to_string(++n), seats = "5:" + std::to_string(n + 4);
    ASSERT_EQ(lock("testuser", orderNo, seats, 1).result, "0");
    std::string firstId;
    std::string secondId;
    // In the counter case the order is booked by fixCashOrder, with no wallet payment. firstId
    // stays empty, so its status check below is skipped.
    if (c.first == First::Counter) {
      auto keys = checkoutKeys_;
      keys.insert(keys.end(), {"phoneNo", "randKey"});
      ASSERT_EQ(
          phone("fixCashOrder", signedParams(checkoutParams("testuser", orderNo, 1), keys)).result,
          "0");
      secondId = createPayment("FIX_CASH_ORDER", {{"fixOrder", fixOrder(orderNo, 1)}}, "45.00");
    } else if (c.first == First::Wallet) {
      firstId = createPayment("FIX_CASH_ORDER", {{"fixOrder", fixOrder(orderNo, 1)}}, "45.00");
      EXPECT_EQ(firstText(settle(firstId), "OperationsStatus"), "OPERATIONS_SUCCESS");
      secondId = createPayment("FIX_CASH_ORDER", {{"fixOrder", fixOrder(orderNo, 1)}}, "45.00");
    } else {
      // Both payments exist before either settles. Settling the first books the order, so the
      // second must then be refused.
      firstId = createPayment("FIX_CASH_ORDER", {{"fixOrder", fixOrder(orderNo, 1)}}, "45.00");
      secondId = createPayment("FIX_CASH_ORDER", {{"fixOrder", fixOrder(orderNo, 1)}}, "45.00");
      EXPECT_EQ(firstText(settle(firstId), "OperationsStatus"), "OPERATIONS_SUCCESS");
    }
    // The booking id is taken before the second settlement so it can be compared afterwards. The
    // booking must be the same one, not replaced.
    const std::string bookingId =
        fromDataFile("SELECT booking_id FROM bookings WHERE order_no=?", {orderNo});
    std::string second = settle(secondId);
    EXPECT_EQ(firstText(second, "TradeStatus"), "TRADE_SUCCESS_OR_FINISHED");
    EXPECT_EQ(firstText(second, "OperationsStatus"), "OPERATIONS_FAILED");
    EXPECT_EQ(firstText(second, "RefundStatus"), "REFUND_SUCCESS");
    // attr reads the result attribute of the data element inside the operation result. 40008 is
    // the code expected for this refusal.
    EXPECT_EQ(attr(firstText(second, "OpResult"), "data", "result"), "40008");
    // On disk: one booking of one seat, the first payment kept, the second refunded whole.
    EXPECT_EQ(fromDataFile("SELECT count(*) FROM bookings WHERE order_no=?", {orderNo}), "1");
    EXPECT_EQ(fromDataFile("SELECT booking_id FROM bookings WHERE order_no=?", {orderNo}),
              bookingId);
    // Exactly one sold seat stays under the booking, so the refused payment added no seats.
    EXPECT_EQ(fromDataFile("SELECT count(*) FROM sold_seats WHERE booking_id=?", {bookingId}), "1");
    if (!firstId.empty()) EXPECT_EQ(settledAs(firstId), "2/1");
    EXPECT_EQ(settledAs(secondId), "3/3");
    // The refunded payment still records its full total of 45.00.
    EXPECT_EQ(fromDataFile("SELECT total FROM payments WHERE id=?", {secondId}), "45.00");
  }
}

// A wallet order number pays for one deposit: a second paid top-up or opening that names it is
// refused and refunded, whichever card it names; the first deposit is credited once.
TEST_F(SettlementTest, ARepeatedWalletOrderNumberIsRefusedAndRefunded) {
  // The fields signed for a card opening with balance, in signing order.
  const std::vector<std::string> openingKeys = {
      "cinemaId",  "cinemaLinkId", "cardPass",     "gradeId", "paymentType",
      "paymentNo", "aliOrderNo",   "balanceTimes", "token",   "cardUserId",
      "balance",   "idCard",       "mobilePhone",  "randKey", "reason",
      "address",   "mailAddress",  "birthdate",    "phone"};
  // Builds a card-opening operation text under the given wallet order number. It is signed with
  // the false variant of payDoneText.
  auto opening = [&](const std::string& aliOrderNo) {
    return payDoneText({{"cinemaId", "101"},
                        {"cinemaLinkId", "1001"},
                        {"cardPass", "802613"},
                        {"gradeId", "G12"},
                        {"paymentType", "ALI"},
                        {"aliOrderNo", aliOrderNo},
                        {"balanceTimes", "0"},
                        {"cardUserId", "赵六"},
                        {"balance", "50"},
                        {"mobilePhone", "13500135000"}},
                       openingKeys, false);
  };
  struct Payment {
    const char* type;
    std::string operation, text, total;
  };
  struct Case {
    const char* name;
    Payment first, second;
    // Each card's expected gain in cents across both payments. A 10-yuan top-up is 1000. A card
    // credited 0 must not be touched by the refused second payment.
    std::map<std::string, int64_t> credited;  // cents each seed card gains in all
  } cases[] = {
      {"the same card twice",
       {"MEMBERCARD_CHARGE", "modifyMemberCardBalance_Beta",
        topUp("8800000002", "147258", "10", "W1"), "10"},
       {"MEMBERCARD_CHARGE", "modifyMemberCardBalance_Beta",
        topUp("8800000002", "147258", "10", "W1"), "10"},
       {{"8800000002", 1000}}},
      {"another card",
       {"MEMBERCARD_CHARGE", "modifyMemberCardBalance_Beta",
        topUp("8800000002", "147258", "10", "W2"), "10"},
       {"MEMBERCARD_CHARGE", "modifyMemberCardBalance_Beta",
        topUp("8800000007", "111111", "20", "W2"), "20"},
       {{"8800000002", 1000}, {"8800000007", 0}}},
      {"an opening, then a top-up",
       {"MEMBERCARD_CREATE_V2", "createMemberCardWithBalance", opening("W3"), "55"},
       {"MEMBERCARD_CHARGE", "modifyMemberCardBalance_Beta",
        topUp("8800000007", "111111", "20", "W3"), "20"},
       {{"8800000007", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> before;
    // Balances are read before each case because cases run in sequence on the same seed cards.
    for (const auto& [card, cents] : c.credited) before[card] = balanceOf(card);
    // The card count is taken so that a new card from an opening can be detected.
    const std::string cardsBefore = fromDataFile("SELECT count(*) FROM member_cards");
    std::string firstId =
        createPayment(c.first.type, {{c.first.operation, c.first.text}}, c.first.total);
    EXPECT_EQ(firstText(settle(firstId), "OperationsStatus"), "OPERATIONS_SUCCESS");
    std::string secondId =
        createPayment(c.second.type, {{c.second.operation, c.second.text}}, c.second.total);
    std::string second = settle(secondId);
    EXPECT_EQ(firstText(second, "OperationsStatus"), "OPERATIONS_FAILED");
    EXPECT_EQ(firstText(second, "RefundStatus"), "REFUND_SUCCESS");
    // 50012 is the code expected when the wallet order number was already used.
    EXPECT_EQ(attr(firstText(second, "OpResult"), "data", "result"), "50012");
    for (const auto& [card, cents] : c.credited)
      EXPECT_EQ(std::stoll(balanceOf(card)), std::stoll(before[card]) + cents) << card;
    EXPECT_EQ(settledAs(firstId), "2/1");
    EXPECT_EQ(settledAs(secondId), "3/3");
    // One card more only where the first payment opened one.
    EXPECT_EQ(std::stoi(fromDataFile("SELECT count(*) FROM member_cards")),
              std::stoi(cardsBefore) + (c.first.operation == "createMemberCardWithBalance"));
  }
}

// The payment service keeps of a pay-done operation what it needs to run it: never the service
// account (the sandbox has its own), and once the operation ran, was refused, or can no longer
// run because the payment closed, neither its card password nor its check value. Its name and
// status stay.
TEST_F(SettlementTest, PayDoneRecordsKeepNoSecretOnceTheyRan) {
  // Where the payment ends: settled in full, settled but underpaid and so refused, or cancelled in
  // the wallet.
  enum class End { Paid, Refused, Closed };
  const struct {
    const char* name;
    const char* total;
    End end;
    // The operation status expected in the data file for each ending: "2" ran, "3" refused, "1"
    // closed by cancellation.
    const char* status;  // of the operation
    int64_t credited;
  } cases[] = {{"paid: the top-up ran", "10", End::Paid, "2", 1000},
               {"paid too little: refused and refunded", "0.01", End::Refused, "3", 0},
               {"cancelled in the wallet: the payment closed", "10", End::Closed, "1", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reads the balance first, since earlier cases may have credited the card.
    const int64_t before = sandbox_->cardBalanceCents("8800000002");
    const std::string id = createPayment(
        "MEMBERCARD_CHARGE",
        {{"modifyMemberCardBalance_Beta", topUp("8800000002", "147258", "10", c.name)}}, c.total);
    auto record = [&](const std::string& column) {
      return fromDataFile("SELECT coalesce(o." + column +
                              ", '<none>') FROM pay_operations o JOIN payments p ON "
                              "p.token=o.token WHERE p.id=?",
                          {id});
    };
    // While the payment is pending, the stored parameters keep the card number but none of the
    // service account fields or values.
    const std::string pending = record("params");
    EXPECT_NE(pending.find("cardFacadeCd=8800000002"), std::string::npos) << pending;
    for (const char* account : {"userId", "userPass", "reelgate_app", "sandbox-app-pass-2718"})
      EXPECT_EQ(pending.find(account), std::string::npos) << account << " in " << pending;

    if (c.end == End::Closed)
      EXPECT_EQ(postJson("/wallet/settle", {{"paymentId", id}, {"outcome", "cancel"}})["result"],
                "0");
    else
      EXPECT_EQ(firstText(settle(id), "OperationsStatus"),
                c.end == End::Paid ? "OPERATIONS_SUCCESS" : "OPERATIONS_FAILED");
    // After any of the three endings the stored parameters are cleared.
    EXPECT_EQ(record("params"), "<none>");
    // The LIKE scan covers every operation row, not just this payment's, so secrets left by
    // earlier cases would also fail here.
    EXPECT_EQ(fromDataFile("SELECT count(*) FROM pay_operations WHERE params LIKE '%147258%' OR "
                           "params LIKE '%checkValue%'"),
              "0");
    EXPECT_EQ(record("name"), "modifyMemberCardBalance_Beta");
    EXPECT_EQ(record("status"), c.status);
    // Only the paid case credits 1000 cents. Refused and closed payments leave the balance as
    // before.
    EXPECT_EQ(sandbox_->cardBalanceCents("8800000002"), before + c.credited);
  }
}

// A payment the wallet never settles closes once its time is up, a token no payment was made with
// lapses, and a payment the wallet cancels closes: from then on their operation's card password
// and check value are in neither the data file nor its write-ahead log, as read byte by byte. A
// payment settled within its time still runs its operation.
TEST_F(SettlementTest, PaymentsThatCannotRunLeaveNoSecretOnDisk) {
  // The payment window comes from the default options. Advancing the clock by window + 1 lapses a
  // payment, and by window - 1 keeps it within time.
  const int window = SandboxOptions{}.paymentSeconds;
  enum class End { Lapsed, TokenLapsed, Cancelled, PaidInTime };
  const struct {
    const char* name;
    End end;
  } cases[] = {{"a payment never settled", End::Lapsed},
               {"a token without a payment", End::TokenLapsed},
               {"a payment cancelled in the wallet", End::Cancelled},
               {"a payment settled just in time", End::PaidInTime}};
  // Reads the whole data file and its "-wal" write-ahead log as raw bytes and joins them. A
  // missing file contributes nothing.
  auto onDisk = [&] {
    std::string bytes;
    for (const char* suffix : {"", "-wal"}) {
      // Opening with ios::ate places the read position at the end, so tellg gives the size. The
      // stream is then rewound to read everything.
      std::ifstream in(dataFile_ + suffix, std::ios::binary | std::ios::ate);
      const auto size = in ? static_cast<size_t>(in.tellg()) : 0;
      std::string file(size, '\0');
      in.seekg(0);
      in.read(file.data(), static_cast<std::streamsize>(size));
      bytes += file;
    }
    return bytes;
  };
  // The payment type and operation name of a card top-up.
  const std::vector<std::string> money = {"MEMBERCARD_CHARGE", "modifyMemberCardBalance_Beta"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t before = sandbox_->cardBalanceCents("8800000002");
    const std::string text = topUp("8800000002", "147258", "10", c.name);
    // "checkValue=" is 11 characters, so this takes everything after its last occurrence. That
    // assumes the check value ends the text, and the next line requires its length to be 32.
    const std::string checkValue = text.substr(text.rfind("checkValue=") + 11);
    ASSERT_EQ(checkValue.size(), 32u);
    const std::vector<std::pair<std::string, std::string>> ops = {{money[1], text}};
    std::string id, token;
    // In the token case only a token is requested and no payment is created, so id stays empty.
    if (c.end == End::TokenLapsed)
      token = requestToken(money[0], ops);
    else
      id = createPayment(money[0], ops, "10");
    {
      // The secrets must be on disk before the payment ends. Otherwise their absence afterwards
      // would prove nothing.
      const std::string pending = onDisk();
      ASSERT_NE(pending.find("cardPass=147258"), std::string::npos);
      ASSERT_NE(pending.find(checkValue), std::string::npos);
    }
    int64_t credited = 0;
    switch (c.end) {
      case End::Lapsed: {
        // One second past the window: the payment closes, and the wallet's later success is
        // answered with result "1".
        sandbox_->advanceClock(window + 1);
        const std::string query = payment("QueryPayment", el("PaymentServiceSvc:PaymentId", id));
        EXPECT_EQ(firstText(query, "TradeStatus"), "TRADE_CLOSED_OR_INVALID") << query;
        // The wallet can no longer pay it.
        auto paid = postJson("/wallet/settle", {{"paymentId", id}, {"outcome", "success"}});
        EXPECT_EQ(paid["result"], "1");
        EXPECT_EQ(paid["message"], "支付已关闭");
        break;
      }
      case End::TokenLapsed: {
        sandbox_->advanceClock(window + 1);
        // Creating a payment with a token whose time is up answers Result "1".
        const std::string created = createPaymentWith(token, "10");
        EXPECT_EQ(firstText(created, "Result"), "1") << created;
        break;
      }
      case End::Cancelled:
        EXPECT_EQ(postJson("/wallet/settle", {{"paymentId", id}, {"outcome", "cancel"}})["result"],
                  "0");
        break;
      case End::PaidInTime:
        // One second before the window ends, the settlement still runs the operation and credits
        // 10 yuan, 1000 cents.
        sandbox_->advanceClock(window - 1);
        EXPECT_EQ(firstText(settle(id), "OperationsStatus"), "OPERATIONS_SUCCESS");
        credited = 1000;
        break;
    }
    const std::string after = onDisk();
    // The bare password is searched for, not just "cardPass=147258", so no copy of it in any form
    // may remain.
    EXPECT_EQ(after.find("147258"), std::string::npos);
    EXPECT_EQ(after.find(checkValue), std::string::npos);
    EXPECT_EQ(sandbox_->cardBalanceCents("8800000002"), before + credited);
  }
}

// A payment's operations succeed together or not at all: the refusal of one undoes the others
// before the payment is refunded, so nothing is kept that was not paid for.
TEST_F(SettlementTest, APaymentsOperationsStandOrFallTogether) {
  // The fields signed for a plain card opening, in order.
  const std::vector<std::string> createKeys = {
      "cinemaId",   "cinemaLinkId", "cardPass", "usePolicyId", "token",
      "cardUserId", "balance",      "idCard",   "address",     "mobilePhone",
      "birthdate",  "mailAddress",  "phone",    "randKey"};
  // The fields of the account-to-card binding operation. They are not signed (false below).
  const std::vector<std::string> bindKeys = {"phoneUserName", "cinemaLinkId", "cardPass", "bindKey",
                                             "bindValue"};
  // A card opening made of three operations in one payment: create the card, top it up by 30 yuan
  // and bind it to the account. A binding to an unknown account is refused, which must undo the
  // other two.
  auto typeOneOpening = [&](const std::string& account) {
    return std::vector<std::pair<std::string, std::string>>{
        {"createMemberCard", payDoneText({{"cinemaId", "101"},
                                          {"cinemaLinkId", "1001"},
                                          {"cardPass", "802613"},
                                          {"usePolicyId", "P12"},
                                          {"cardUserId", "赵六"},
                                          {"balance", "0"},
                                          {"mobilePhone", "13500135000"}},
                                         createKeys, true)},
        {"modifyMemberCardBalance_Beta",
         payDoneText({{"cinemaLinkId", "1001"}, {"cardPass", "802613"}, {"balance", "30"}},
                     kTopUpKeys, true)},
        {"phoneUserCardRelationConditional",
         payDoneText({{"phoneUserName", account}, {"cinemaLinkId", "1001"}, {"cardPass", "802613"}},
                     bindKeys, false)}};
  };
  struct Case {
    const char* name;
    const char* type;
    std::vector<std::pair<std::string, std::string>> operations;
    const char* total;
    const char* operationsStatus;
    // Every operation's result carries this code, including those that were accepted before
    // another refused: in a refused payment, each result reports the refusal.
    const char* refusal;   // the result every operation answers with
    // Gains in cents: a 10-yuan top-up on 8800000002 is 1000, a 20-yuan top-up on 8800000007 is
    // 2000.
    int64_t card2, card7;  // cents the two seed cards gain
    int newCards;
  } cases[] = {
      {"two top-ups, the second refused",
       "MEMBERCARD_CHARGE",
       {{"modifyMemberCardBalance_Beta", topUp("8800000002", "147258", "10")},
        {"modifyMemberCardBalance_Beta", topUp("8800000007", "000000", "20")}},
       "30",
       "OPERATIONS_FAILED",
       "51699",
       0,
       0,
       0},
      {"two top-ups, the first refused",
       "MEMBERCARD_CHARGE",
       {{"modifyMemberCardBalance_Beta", topUp("8800000002", "000000", "10")},
        {"modifyMemberCardBalance_Beta", topUp("8800000007", "111111", "20")}},
       "30",
       "OPERATIONS_FAILED",
       "51699",
       0,
       0,
       0},
      {"an opening whose binding is refused", "MEMBERCARD_CREATE", typeOneOpening("nobody"), "30",
       "OPERATIONS_FAILED", "10006", 0, 0, 0},
      {"two top-ups, both accepted",
       "MEMBERCARD_CHARGE",
       {{"modifyMemberCardBalance_Beta", topUp("8800000002", "147258", "10")},
        {"modifyMemberCardBalance_Beta", topUp("8800000007", "111111", "20")}},
       "30",
       "OPERATIONS_SUCCESS",
       "0",
       1000,
       2000,
       0},
      {"an opening bound to its payer", "MEMBERCARD_CREATE", typeOneOpening("testuser"), "30",
       "OPERATIONS_SUCCESS", "0", 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All counts and balances are taken before each case and compared as differences, since cases
    // share one data file.
    const int64_t card2 = std::stoll(balanceOf("8800000002")),
                  card7 = std::stoll(balanceOf("8800000007"));
    const int cards = std::stoi(fromDataFile("SELECT count(*) FROM member_cards")),
              records = std::stoi(fromDataFile("SELECT count(*) FROM card_records")),
              relations = std::stoi(fromDataFile("SELECT count(*) FROM card_relations"));
    const std::string id = createPayment(c.type, c.operations, c.total);
    const std::string paid = settle(id);
    EXPECT_EQ(firstText(paid, "OperationsStatus"), c.operationsStatus);
    // A case counts as refused whenever its expected code is not "0". That one flag decides the
    // refund status, the record count and the settlement status.
    const bool refused = std::string(c.refusal) != "0";
    EXPECT_EQ(firstText(paid, "RefundStatus"), refused ? "REFUND_SUCCESS" : "REFUND_NOT_EXIST");
    const auto results = textsOf(paid, "OpResult");
    // There is one operation result per operation sent, so a refusal does not cut the list short.
    EXPECT_EQ(results.size(), c.operations.size());
    for (const auto& result : results)
      EXPECT_EQ(attr(result, "data", "result"), c.refusal) << result;
    // On disk: balances, cards, their records and bindings as the payment's outcome says.
    EXPECT_EQ(std::stoll(balanceOf("8800000002")), card2 + c.card2);
    EXPECT_EQ(std::stoll(balanceOf("8800000007")), card7 + c.card7);
    EXPECT_EQ(std::stoi(fromDataFile("SELECT count(*) FROM member_cards")), cards + c.newCards);
    // New card records: none when refused, 1 for the accepted opening, 2 for the two accepted
    // top-ups.
    EXPECT_EQ(std::stoi(fromDataFile("SELECT count(*) FROM card_records")),
              records + (refused      ? 0
                         : c.newCards ? 1
                                      : 2));
    EXPECT_EQ(std::stoi(fromDataFile("SELECT count(*) FROM card_relations")),
              relations + c.newCards);
    // An accepted payment settles as "2/1" and a refused one as "3/3".
    EXPECT_EQ(settledAs(id), refused ? "3/3" : "2/1");
  }
}

// Each locked seat is one ticket: a checkout whose ticket types, prices or fees are not one entry
// per seat is refused, whether paid at the counter, by card or through the wallet; nothing is
// booked or charged, and a wallet payment is refunded.
TEST_F(SettlementTest, EveryCheckoutListHasOneEntryPerLockedSeat) {
  enum class Pay { Counter, Card, Wallet };
  struct Case {
    const char* name;
    Pay pay;
    // Pipe-separated lists, one entry per seat when well formed. total is used only for wallet
    // payments.
    const char *types, *prices, *fees, *total;
    bool booked;
  } cases[] = {
      {"one type and price for two seats, at the counter", Pay::Counter, "01", "45.00", "0.00|0.00",
       "", false},
      {"one type and price for two seats, by card", Pay::Card, "01", "45.00", "0.00", "", false},
      {"one type and price for two seats, by wallet", Pay::Wallet, "01", "45.00", "0.00", "45.00",
       false},
      {"one fee for two seats", Pay::Counter, "01|01", "45.00|45.00", "2.00", "", false},
      {"no fees for two seats, by card", Pay::Card, "01|01", "45.00|45.00", "", "", false},
      {"three prices for two seats", Pay::Counter, "01|01", "45.00|45.00|45.00", "0.00|0.00", "",
       false},
      {"two types and one price, by wallet", Pay::Wallet, "01|01", "45.00", "0.00|0.00", "45.00",
       false},
      {"one of each per seat, at the counter", Pay::Counter, "01|01", "45.00|45.00", "0.00|0.00",
       "", true},
      {"one of each per seat, by card", Pay::Card, "01|01", "45.00|45.00", "1.00|1.00", "", true},
      {"one of each per seat, by wallet", Pay::Wallet, "01|01", "45.00|45.00", "0.00|0.00", "90.00",
       true},
  };
  // n picks the order number and a seat pair: row = (n - 1) % 8 + 1. Cases 1 to 8 take seats 6 and
  // 7 of rows 1 to 8. Cases 9 and 10 wrap to rows 1 and 2 and use seats 10 and 11, so no pair is
  // locked twice.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string orderNo = "SEATS-" + std::to_string(++n);
    const std::string row = std::to_string((n - 1) % 8 + 1);
    const std::string seats = n <= 8 ? row + ":6|" + row + ":7" : row + ":10|" + row + ":11";
    ASSERT_EQ(lock("testuser", orderNo, seats, 2).result, "0");
    // Card 8800000001's balance is read before checkout to detect any charge.
    const std::string balance = balanceOf("8800000001");
    Params p = checkoutParams("testuser", orderNo, 2);
    p["ticketTypeList"] = c.types;
    p["priceList"] = c.prices;
    p["feeList"] = c.fees;
    auto keys = checkoutKeys_;
    std::string id;
    if (c.pay == Pay::Counter) {
      keys.insert(keys.end(), {"phoneNo", "randKey"});
      // A malformed list makes the counter checkout answer 40009. A well-formed one answers "0".
      EXPECT_EQ(phone("fixCashOrder", signedParams(p, keys)).result, c.booked ? "0" : "40009");
    } else if (c.pay == Pay::Card) {
      // A card checkout signs the card number, password and disTicketCount instead of phoneNo, so
      // phoneNo is removed from the parameters.
      keys.insert(keys.end(), {"cardFacadeCd", "cardPass", "disTicketCount", "randKey"});
      p.erase("phoneNo");
      p["cardFacadeCd"] = "8800000001";
      p["cardPass"] = "258369";
      p["disTicketCount"] = "0";
      EXPECT_EQ(phone("fixMemberCardOrder", signedParams(p, keys)).result,
                c.booked ? "0" : "40009");
    } else {
      keys.insert(keys.end(), {"phoneNo", "payment", "randKey"});
      p["payment"] = "ALI";
      // The wallet route pays the case's total. A malformed order is refused at settlement and
      // refunded. The well-formed one pays 90.00 for two 45.00 tickets.
      id = createPayment("FIX_CASH_ORDER", {{"fixOrder", payDoneText(p, keys, true)}}, c.total);
      EXPECT_EQ(firstText(settle(id), "RefundStatus"),
                c.booked ? "REFUND_NOT_EXIST" : "REFUND_SUCCESS");
    }
    // On disk: a booking of both seats or none, the card charged for both or not at all.
    EXPECT_EQ(fromDataFile("SELECT seats FROM bookings WHERE order_no=?", {orderNo}),
              c.booked ? seats : "<none>");
    // Only the accepted card checkout charges: two tickets at 45.00 plus 1.00 fee each, 92.00,
    // that is 9200 cents.
    const int64_t charged = c.pay == Pay::Card && c.booked ? 9200 : 0;
    EXPECT_EQ(std::stoll(balanceOf("8800000001")), std::stoll(balance) - charged);
    // Only wallet cases have a payment id: "2/1" when booked, "3/3" when refused and refunded.
    if (!id.empty()) EXPECT_EQ(settledAs(id), c.booked ? "2/1" : "3/3");
  }
}

}  // namespace
