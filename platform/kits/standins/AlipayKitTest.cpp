/*
 * Tests the wallet kit end to end against a sandbox payment service. Order texts and amounts are
 * first parsed on their own. Each fixture test then creates a pending payment over the sandbox's
 * SOAP endpoint and hands its order text to the shared kit's payOrder. It checks both the result
 * dictionary the callback receives and the trade status the sandbox reports afterwards.
 * Confirmations are answered by a test confirmer, except where a test relies on the kit's own
 * screen, which a UI driver then taps.
 */
#include "platform/kits/standins/AlipayKit.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/kits/standins/WalletConfirmViewController.h"
#include "platform/kits/standins/testing/TestSupport.h"
#include "platform/net/HttpClient.h"
#include "platform/render/testing/GallerySnapshot.h"
#include "platform/testing/RawAnswerServer.h"
#include "platform/testing/UIDriver.h"
#include "sandbox/testing/SandboxTestSupport.h"

namespace rg::kits {
namespace {

// Quotes around a value are dropped, and an '=' inside a quoted value stays in the value, so
// b="x=y" yields x=y.
TEST(AlipayKitParsing, OrderTextsAndAmounts) {
  auto f = AlipayKit::parseOrderString(
      R"(partner="sandbox"&out_trade_no="7"&subject="电影票"&total_fee="45.00")");
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)["out_trade_no"], "7");
  EXPECT_EQ((*f)["subject"], "电影票");
  EXPECT_EQ((*f)["total_fee"], "45.00");
  EXPECT_EQ((*AlipayKit::parseOrderString("a=1&b=\"x=y\""))["b"], "x=y");
  // Refused: the empty text, a repeated key, an empty key, a part with no '=', and an empty part
  // between two '&'.
  for (const char* bad : {"", "a=1&a=2", "=1", "a=1&junk", "a=1&&b=2"})
    EXPECT_FALSE(AlipayKit::parseOrderString(bad)) << bad;

  // Amounts become whole cents, so "45" gives 4500 and a single fraction digit counts tenths:
  // "45.5" gives 4550. A trailing dot, a sign, an exponent, a third fraction digit, the empty text
  // and 9999999999 give no value.
  struct Case {
    const char* text;
    std::optional<int64_t> cents;
  } amounts[] = {{"45", 4500},          {"45.5", 4550},
                 {"45.05", 4505},       {"0.01", 1},
                 {"45.", std::nullopt}, {"-1", std::nullopt},
                 {"1e3", std::nullopt}, {"45.001", std::nullopt},
                 {"", std::nullopt},    {"9999999999", std::nullopt}};
  for (const auto& a : amounts) EXPECT_EQ(walletAmountCents(a.text), a.cents) << a.text;
}

class AlipayKitTest : public testsupport::KitTest {
 protected:
  // The sandbox lives under the test's root folder. The shared kit is reset before its base is
  // set, so the only setting SetUp leaves is the service address under the sandbox's /wallet path.
  void SetUp() override {
    KitTest::SetUp();
    sandbox_ = sandbox::testing::startSandbox(root);
    ASSERT_TRUE(sandbox_);
    kit().reset();
    kit().setServiceBaseURL(sandbox_->baseUrl() + "/wallet");
  }
  // The shared kit outlives every fixture, and a confirmer set by answerConfirmations captures
  // this fixture, so the kit is reset before the fixture and sandbox go away.
  void TearDown() override {
    kit().reset();
    sandbox_.reset();
    KitTest::TearDown();
  }
  static AlipayKit& kit() { return AlipayKit::shared(); }

  // Answers every confirmation with `yes`, remembering what was asked.
  void answerConfirmations(bool yes) {
    // The confirmer records only the message and answers at once, before returning, so `asked`
    // grows by exactly one entry per confirmation the kit requests.
    kit().setConfirmer([this, yes](const std::string&, const std::string& message,
                                   const std::string&, std::function<void(bool)> answer) {
      asked.push_back(message);
      answer(yes);
    });
  }
  // The result lives in a shared pointer so a callback arriving after waitFor gave up still writes
  // to valid memory. On a timeout an empty dictionary is returned after the failed expectation.
  ValueDict pay(const std::string& order) {
    auto result = std::make_shared<std::optional<ValueDict>>();
    kit().payOrder(order, "reelgate", [result](const ValueDict& r) {
      EXPECT_FALSE(result->has_value());  // exactly once
      *result = r;
    });
    EXPECT_TRUE(waitFor([result] { return result->has_value(); }));
    return result->value_or(ValueDict{});
  }

  // The envelope binds P to the service namespace and tns1 to its data namespace, matching the
  // prefixes callers use in `fields`. Any send failure returns the empty text, which text() then
  // turns into an empty field.
  std::string soap(const std::string& op, const std::string& fields) {
    const std::string ns = "http://ns.reelgate.example/ticketing/mobile";
    net::HttpRequest request;
    request.url = sandbox_->baseUrl() + "/soap/payment";
    request.method = "POST";
    request.setHeader("SOAPAction", ns + "/IPaymentService/" + op);
    request.setHeader("Content-Type", "text/xml; charset=utf-8");
    request.body =
        "<?xml version=\"1.0\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:P=\"" +
        ns + "\" xmlns:tns1=\"" + ns + "/data\"><soap:Body><P:" + op + ">" + fields + "</P:" + op +
        "></soap:Body></soap:Envelope>";
    Error error;
    auto response = net::HttpClient::shared().sendSync(request, &error, false);
    return response ? response->body : "";
  }
  // Takes the first element with that local name under any prefix, but only if it has no child
  // element; for example "<tns1:Id>12</tns1:Id>" with "Id" gives "12". It returns "" when there is
  // no match.
  static std::string text(const std::string& xml, const std::string& name) {
    std::smatch m;
    std::regex re("<(?:[A-Za-z0-9]+:)?" + name + ">([^<]*)</");
    return std::regex_search(xml, m, re) ? m[1].str() : "";
  }
  // Only &quot; and &amp; are decoded, quotes first, turning the XML-escaped RequestString back
  // into the order text the wallet receives.
  static std::string unescape(std::string s) {
    for (auto [from, to] : {std::pair{"&quot;", "\""}, {"&amp;", "&"}}) {
      for (size_t at; (at = s.find(from)) != std::string::npos;)
        s.replace(at, std::string(from).size(), to);
    }
    return s;
  }
  // A pending payment of ￥45.00 in the sandbox: its id and the order text the wallet gets.
  std::pair<std::string, std::string> createPayment() {
    // A token from RequestToken must be sent with CreatePayment. Its Total of 45 is what later
    // appears as ￥45.00 in the confirmation and as the amount settled. When the sandbox fails,
    // both returned strings are empty.
    std::string token = text(
        soap(
            "RequestToken",
            "<P:OperationsType>FIX_CASH_ORDER</P:OperationsType>"
            "<P:OperationsOnPayDone><tns1:PaymentOperation><tns1:Name>fixOrder</tns1:Name>"
            "<tns1:Parameters>userId=reelgate_app&amp;userPass=sandbox-app-pass-2718&amp;orderNo=T1"
            "</tns1:Parameters></tns1:PaymentOperation></P:OperationsOnPayDone>"),
        "Detail");
    // The token is checked only by its length of 32 characters.
    EXPECT_EQ(token.size(), 32u);
    std::string created = soap(
        "CreatePayment",
        "<P:Token>" + token +
            "</P:Token><P:Type>ALIPAY</P:Type>"
            "<P:TradeInfo xsi:type=\"tns1:AlipayTradeInfo\"><tns1:Subject>电影票</tns1:Subject>"
            "<tns1:Total>45</tns1:Total><tns1:BelongPatron>reelgate_app</tns1:BelongPatron>"
            "<tns1:BelongCinema>1001</tns1:BelongCinema><tns1:BelongUser>testuser</tns1:BelongUser>"
            "<tns1:AlipayType>INTERGRATION</tns1:AlipayType></P:TradeInfo>");
    return {text(created, "Id"), unescape(text(created, "RequestString"))};
  }
  // The sandbox reports TRADE_PENDING until a settlement reaches it, and TRADE_SUCCESS_OR_FINISHED
  // after.
  std::string tradeStatus(const std::string& id) {
    return text(soap("QueryPayment", "<P:PaymentId>" + id +
                                         "</P:PaymentId><P:RequestResult>true</P:RequestResult>"),
                "TradeStatus");
  }

  // A snapshot into the build folder, or with REELGATE_UPDATE_SCREENS=1 into docs/screens.
  static void snapshot(testing::UIDriver& driver, const std::string& name) {
    // Only the pictures' folders are chosen here; the environment switch described above is read
    // by writeGallerySnapshot.
    render::testing::writeGallerySnapshot(*driver.window(), RG_SCREENS_DIR, RG_SCREENS_DOCS_DIR,
                                          name);
  }

  std::unique_ptr<sandbox::Sandbox> sandbox_;
  // Messages of every confirmation asked so far, in order; tests compare its size before and after
  // to prove nothing was asked.
  std::vector<std::string> asked;
};

// A confirmed payment answers 9000, with the order text followed by &success="true", after exactly
// one confirmation that names the amount. The sandbox's trade then reads as settled.
TEST_F(AlipayKitTest, ConfirmedPaymentIsSettledWithTheSandbox) {
  auto [id, order] = createPayment();
  ASSERT_FALSE(id.empty());
  ASSERT_NE(order.find("out_trade_no=\"" + id + "\""), std::string::npos) << order;
  EXPECT_EQ(tradeStatus(id), "TRADE_PENDING");

  answerConfirmations(true);
  auto result = pay(order);
  EXPECT_EQ(result["resultStatus"].asString(), "9000");
  EXPECT_EQ(result["result"].asString(), order + "&success=\"true\"");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("￥45.00"), std::string::npos) << asked[0];
  EXPECT_EQ(tradeStatus(id), "TRADE_SUCCESS_OR_FINISHED");
}

// Declining yields 6001 with its memo, and the trade stays pending, so no settlement reached the
// sandbox.
TEST_F(AlipayKitTest, CancelledPaymentLeavesTheTradePending) {
  auto [id, order] = createPayment();
  answerConfirmations(false);
  auto result = pay(order);
  EXPECT_EQ(result["resultStatus"].asString(), "6001");
  EXPECT_EQ(result["memo"].asString(), "用户中途取消");
  EXPECT_EQ(tradeStatus(id), "TRADE_PENDING");
}

// An id the sandbox does not know fails with 4000 even after confirmation. Broken texts fail with
// the same status, and an unreachable service gives 6002 instead.
TEST_F(AlipayKitTest, RefusalsAndBrokenOrdersNeverReportSuccess) {
  answerConfirmations(true);
  // A payment the sandbox does not know.
  auto unknown = pay(R"(partner="sandbox"&out_trade_no="999999"&subject="x"&total_fee="1.00")");
  EXPECT_EQ(unknown["resultStatus"].asString(), "4000");
  // Broken order texts fail before anything is asked or sent.
  size_t askedBefore = asked.size();
  // These are: the empty text, a missing total_fee, a non-numeric total_fee, and a repeated key.
  for (const char* bad :
       {"", "out_trade_no=\"1\"", R"(out_trade_no="1"&total_fee="abc")", "a=1&a=2"})
    EXPECT_EQ(pay(bad)["resultStatus"].asString(), "4000") << bad;
  EXPECT_EQ(asked.size(), askedBefore);
  // No wallet service reachable.
  sandbox_->stop();
  auto offline = pay(R"(out_trade_no="1"&total_fee="1.00")");
  EXPECT_EQ(offline["resultStatus"].asString(), "6002");
}

// Each answer a paying screen reads can be set; the unconfirmed ones settle first, so only the
// payment service knows the outcome. A settlement answer lost after the payment went through is
// "unknown", never a plain failure.
TEST_F(AlipayKitTest, ResultSettingsReachEveryAnswerAndLostAnswersAreUnknown) {
  answerConfirmations(true);
  struct Case {
    const char* name;
    AlipayKit::Outcome outcome;
    const char* status;
    bool success;
    const char* trade;
  };
  // Only Service and PaidWithoutSuccess answer 9000. Only Service adds success="true", and the
  // trade settles in every case except Cancelled and Failed.
  const Case cases[] = {
      {"service", AlipayKit::Outcome::Service, "9000", true, "TRADE_SUCCESS_OR_FINISHED"},
      {"9000 without success", AlipayKit::Outcome::PaidWithoutSuccess, "9000", false,
       "TRADE_SUCCESS_OR_FINISHED"},
      {"8000", AlipayKit::Outcome::Processing, "8000", false, "TRADE_SUCCESS_OR_FINISHED"},
      {"6004", AlipayKit::Outcome::Unknown, "6004", false, "TRADE_SUCCESS_OR_FINISHED"},
      {"6001", AlipayKit::Outcome::Cancelled, "6001", false, "TRADE_PENDING"},
      {"failure", AlipayKit::Outcome::Failed, "4000", false, "TRADE_PENDING"},
  };
  // Each case makes its own payment, so every trade status checked belongs to that case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kit().setOutcome(c.outcome);
    auto [id, order] = createPayment();
    auto result = pay(order);
    EXPECT_EQ(result["resultStatus"].asString(), c.status);
    EXPECT_EQ(result["result"].asString().find("success=\"true\"") != std::string::npos, c.success);
    EXPECT_EQ(tradeStatus(id), c.trade);
  }
  // Back to Service, so the lost-answer check below depends only on the injected fault.
  kit().setOutcome(AlipayKit::Outcome::Service);
  auto [id, order] = createPayment();
  // The sandbox settles the trade but drops its reply. The kit then reports 6004, while the
  // sandbox's status proves the money moved.
  sandbox_->setFault("WalletSettle", sandbox::Fault{sandbox::Fault::Kind::DropAnswer});
  EXPECT_EQ(pay(order)["resultStatus"].asString(), "6004");
  EXPECT_EQ(tradeStatus(id), "TRADE_SUCCESS_OR_FINISHED");
}

// A sign-in answers 9000 with an auth_code of letters, digits, '_' or '-', the user id and
// success="true". The request's own sandbox address is not contacted.
TEST_F(AlipayKitTest, SignInRequestAsksTheConfiguredServiceForACode) {
  answerConfirmations(true);
  // The address inside the request is not followed; the configured base is asked.
  auto result = pay(
      R"(apiname="com.alipay.account.auth"&app_name="mc"&auth_type="AUTHACCOUNT"&sandbox="http://198.51.100.1/x")");
  EXPECT_EQ(result["resultStatus"].asString(), "9000");
  std::smatch m;
  std::string text = result["result"].asString();
  ASSERT_TRUE(std::regex_search(text, m, std::regex("auth_code=\"([A-Za-z0-9_-]+)\"")));
  EXPECT_NE(text.find("alipay_user_id=\"2088000000000001\""), std::string::npos);
  EXPECT_NE(text.find("success=\"true\""), std::string::npos);
}

// An answer of the wallet service past its bound is never read whole: the kit answers what it
// answers for any unusable answer (a settlement's outcome unknown, a sign-in not reached); one
// of exactly the bound is read.
TEST_F(AlipayKitTest, AnAnswerPastItsBoundIsUnusable) {
  // A raw server replaces the sandbox, so answer framing and size can be set byte by byte.
  answerConfirmations(true);
  testing::RawAnswerServer server;
  kit().setServiceBaseURL(server.url("/wallet"));
  const std::string payOrder = R"(out_trade_no="1"&total_fee="1.00")";
  const std::string signIn = R"(apiname="com.alipay.account.auth")";
  const std::string settled = R"({"result":"0"})";
  const std::string authorized = R"({"result":"0","auth_code":"c1","alipay_user_id":"2088"})";
  const auto bound = static_cast<size_t>(AlipayKit::kMaxAnswerBytes);
  using testing::Framing;
  using testing::paddedAnswer;
  // A settlement that cannot be read ends as kWalletUnknown, since the payment may have gone
  // through. A sign-in that cannot be read ends as kWalletNetworkError. Answers of exactly the
  // bound succeed under both framings tried.
  struct Case {
    const char* name;
    const std::string& order;
    std::string answer;
    const char* status;
  } cases[] = {
      {"settled, exactly the bound", payOrder,
       paddedAnswer(Framing::Declared, "application/json", settled, bound), kWalletSuccess},
      {"settled, declared a byte past the bound", payOrder,
       paddedAnswer(Framing::Declared, "application/json", settled, bound + 1), kWalletUnknown},
      {"settled, chunks a byte past the bound", payOrder,
       paddedAnswer(Framing::Chunked, "application/json", settled, bound + 1), kWalletUnknown},
      {"a settlement not HTTP at all", payOrder, "SSH-2.0-OpenSSH_9.2\r\n", kWalletUnknown},
      {"authorised, exactly the bound", signIn,
       paddedAnswer(Framing::Declared, "application/json", authorized, bound), kWalletSuccess},
      {"authorised, declared a byte past the bound", signIn,
       paddedAnswer(Framing::Declared, "application/json", authorized, bound + 1),
       kWalletNetworkError},
      {"authorised, chunks a byte past the bound", signIn,
       paddedAnswer(Framing::Chunked, "application/json", authorized, bound + 1),
       kWalletNetworkError},
      {"an authorisation not HTTP at all", signIn, "SSH-2.0-OpenSSH_9.2\r\n", kWalletNetworkError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setAnswer(c.answer);
    EXPECT_EQ(pay(c.order)["resultStatus"].asString(), c.status);
  }
  // Eight cases and eight requests: each case reached the server exactly once, with no retry.
  EXPECT_EQ(server.requests(), 8);
}

// Without a test's own confirmer the kit shows its screen over the visible screen: the amount,
// the subject, pay and cancel, and the answer a person picks for the wallet to give. The paying
// screen below never disappears (it keeps its observers for the answer), as under another program.
TEST_F(AlipayKitTest, TheDefaultConfirmationIsTheKitsOwnScreen) {
  // Counts disappearances to show the kit's screen is put over the paying screen without taking it
  // away.
  struct Paying : ViewController {
    int disappearances = 0;
    void viewDidDisappear(bool animated) override {
      ViewController::viewDidDisappear(animated);
      ++disappearances;
    }
  };
  auto paying = std::make_shared<Paying>();
  testing::UIDriver driver;
  driver.startInNavigation(paying);
  struct Case {
    const char* segment;  // what the person picks on the screen ("" keeps the default)
    bool pay;
    const char* status;
    bool success;
    const char* trade;
  };
  // An empty segment keeps the screen's default answer. The last case leaves the success choice
  // but taps cancel, which still gives 6001.
  const Case cases[] = {
      {"", true, "9000", true, "TRADE_SUCCESS_OR_FINISHED"},
      {"未确认", true, "9000", false, "TRADE_SUCCESS_OR_FINISHED"},
      {"8000", true, "8000", false, "TRADE_SUCCESS_OR_FINISHED"},
      {"6004", true, "6004", false, "TRADE_SUCCESS_OR_FINISHED"},
      {"6001", true, "6001", false, "TRADE_PENDING"},
      {"失败", true, "4000", false, "TRADE_PENDING"},
      {"成功", false, "6001", false, "TRADE_PENDING"},  // cancelled on the screen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.segment) + (c.pay ? " pay" : " cancel"));
    auto [id, order] = createPayment();
    auto result = std::make_shared<std::optional<ValueDict>>();
    kit().payOrder(order, "reelgate", [result](const ValueDict& r) { *result = r; });
    // Gives the kit's screen time to appear before it is looked up.
    driver.advance(0.5);
    auto screen = WalletConfirmViewController::visible();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(driver.isVisible(screen->view().get()));
    EXPECT_EQ(screen->title(), "支付宝");
    EXPECT_EQ(screen->amountLabel()->text(), "￥45.00");
    EXPECT_EQ(screen->subjectLabel()->text(), "电影票");
    EXPECT_EQ(screen->payButton()->currentTitle(), "确认付款");
    EXPECT_EQ(screen->cancelButton()->currentTitle(), "取消");
    if (*c.segment) {
      auto control = screen->outcomeControl();
      const auto& titles = WalletConfirmViewController::outcomeTitles();
      // The choice is found by its title among the titles the screen offers.
      const int index =
          static_cast<int>(std::find(titles.begin(), titles.end(), c.segment) - titles.begin());
      control->setSelectedSegmentIndex(index);
      // Setting the index does not on its own tell the screen, so the value-changed event is sent
      // as a person's pick would send it.
      control->sendActionsForControlEvents(ControlEventValueChanged);
    }
    // Only the default, paid case is pictured.
    if (std::string(c.segment).empty() && c.pay) snapshot(driver, "wallet-confirmation");
    ASSERT_TRUE(driver.tap(c.pay ? screen->payButton() : screen->cancelButton()));
    ASSERT_TRUE(waitFor([result] { return result->has_value(); }));
    driver.advance(0.5);
    // After answering, the kit's screen is gone or no longer visible.
    EXPECT_FALSE(WalletConfirmViewController::visible() &&
                 driver.isVisible(WalletConfirmViewController::visible()->view().get()));
    EXPECT_EQ((**result)["resultStatus"].asString(), c.status);
    EXPECT_EQ((**result)["result"].asString().find("success=\"true\"") != std::string::npos,
              c.success);
    EXPECT_EQ(tradeStatus(id), c.trade);
  }
  // A sign-in asks without an amount or a choice of answers.
  kit().setOutcome(AlipayKit::Outcome::Service);
  auto result = std::make_shared<std::optional<ValueDict>>();
  kit().payOrder("apiname=\"com.alipay.account.auth\"&app_id=\"1\"", "reelgate",
                 [result](const ValueDict& r) { *result = r; });
  driver.advance(0.5);
  auto screen = WalletConfirmViewController::visible();
  ASSERT_TRUE(screen);
  EXPECT_TRUE(screen->amountLabel()->isHidden());
  EXPECT_EQ(screen->subjectLabel()->text(), "是否授权使用支付宝账户登录？");
  EXPECT_FALSE(screen->outcomeControl());
  ASSERT_TRUE(driver.tap(screen->cancelButton()));
  ASSERT_TRUE(waitFor([result] { return result->has_value(); }));
  EXPECT_EQ((**result)["resultStatus"].asString(), "6001");
  // Across all eight confirmations the paying screen never disappeared.
  EXPECT_EQ(paying->disappearances, 0);
}

// Without a window to show the screen on, nobody can confirm: the payment is cancelled.
TEST_F(AlipayKitTest, NoWindowMeansNoConfirmation) {
  // With no test confirmer and no UI driver, the default confirmation has nowhere to show: 6001,
  // and the trade stays pending.
  auto [id, order] = createPayment();
  EXPECT_EQ(pay(order)["resultStatus"].asString(), "6001");
  EXPECT_EQ(tradeStatus(id), "TRADE_PENDING");
}

// resultURL and processOrderWithPaymentResult round-trip a result dictionary unchanged through an
// address under the reelgate scheme.
TEST_F(AlipayKitTest, ResultAddressesAreReadNeverRun) {
  ValueDict sent{
      {"resultStatus", "9000"}, {"memo", "处理成功"}, {"result", "a=\"1\"&success=\"true\""}};
  std::string url = AlipayKit::resultURL("reelgate", sent);
  std::optional<ValueDict> got;
  EXPECT_TRUE(kit().processOrderWithPaymentResult(url, [&](const ValueDict& r) { got = r; }));
  // Draining the main run loop lets any callback the kit queued run before the result is checked.
  RunLoop::main().drain();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, sent);

  int calls = 0;
  // Every bad address returns false, and none reaches the callback even after a drain.
  for (const char* bad : {"reelgate://other/?x", "reelgate://safepay/?%7Bbroken",
                          "reelgate://safepay/?%ZZ", "reelgate://safepay/?%5B1%5D", "no-scheme",
                          "reelgate://safepay/?%7B%22memo%22%3A%22x%22%7D"})
    EXPECT_FALSE(kit().processOrderWithPaymentResult(bad, [&](const ValueDict&) { ++calls; }))
        << bad;
  RunLoop::main().drain();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace rg::kits
