// The member-card facade: what each card action sends, the pay-done texts, the required-key
// alerts and the payment road against the sandbox.
#include "src/payment/VTMemberCardService.h"

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/ui/Alert.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/service/VTPayDoneParameters.h"

namespace {

using rg::testing::FakeHttpTransport;

// True only when the body holds the exact element <key>value</key>; for an empty value this
// matches the expanded form <key></key> and not a self-closing tag.
bool sends(const std::string& body, const std::string& key, const std::string& value) {
  return body.find("<" + key + ">" + value + "</" + key + ">") != std::string::npos;
}

// Text of the first <key> element. Returns "" when the opening tag is missing. The start skips the
// key plus its two angle brackets, so for "randKey" it moves 9 characters past the tag's start. A
// missing closing tag makes the count npos minus the start, and substr then takes the rest of the
// body.
std::string between(const std::string& body, const std::string& key) {
  auto a = body.find("<" + key + ">");
  if (a == std::string::npos) return "";
  a += key.size() + 2;
  return body.substr(a, body.find("</" + key + ">", a) - a);
}

// Every request of the shared HTTP client goes to a fake transport during each test, so card
// actions complete without any network and their bodies can be inspected.
class MemberCardActions : public rg::sandbox::testing::SandboxFolderTest {
 protected:
  void SetUp() override {
    SandboxFolderTest::SetUp();
    fake_ = std::make_shared<FakeHttpTransport>();
    // Unscripted requests get an empty OK answer, so every action's handler runs and sent() can
    // stop waiting.
    fake_->setFallback(FakeHttpTransport::ok(""));
    rg::net::HttpClient::shared().setTransport(fake_);
  }
  void TearDown() override {
    // Leftover alerts are closed so the alert checks in the next test start from an empty list,
    // and the fake is detached from the shared client.
    for (auto& a : rg::Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    rg::net::HttpClient::shared().setTransport(nullptr);
    SandboxFolderTest::TearDown();
  }
  // Runs one call and answers the body it sent.
  std::string sent(const std::function<void(VTMemberCardService::Handler)>& call) {
    // The request count is taken before the call so that exactly one new request can be checked
    // afterwards. The run loop is pumped, with a limit of 10, until the handler has run once. The
    // body returned is that of the last request the fake received.
    size_t before = fake_->requestCount();
    int calls = 0;
    call([&](auto, auto, auto) { ++calls; });
    EXPECT_TRUE(rg::RunLoop::main().runUntil([&] { return calls == 1; }, 10));
    EXPECT_EQ(fake_->requestCount(), before + 1);
    return fake_->lastRequest().body;
  }
  std::shared_ptr<FakeHttpTransport> fake_;
};

TEST_F(MemberCardActions, EachActionSendsItsNameAndParameters) {
  auto body = sent([](auto h) {
    // An empty search value is allowed; the action still sends.
    VTMemberCardService::phoneUserCardRelationMatchListWithSearchKey("N;C", "", h);
  });
  EXPECT_NE(body.find("phoneUserCardRelationMatchList"), std::string::npos);
  EXPECT_TRUE(sends(body, "searchKey", "N;C"));
  // Either empty-element spelling is accepted, because only the emptiness of the value matters
  // here.
  EXPECT_TRUE(body.find("<searchValue></searchValue>") != std::string::npos ||
              body.find("<searchValue/>") != std::string::npos);  // sent unchanged, nothing checked
  // This action is unsigned, so no checkValue element may appear anywhere in the body.
  EXPECT_EQ(body.find("checkValue"), std::string::npos);

  body =
      sent([](auto h) { VTMemberCardService::memberCardRelationListWithUserName("testuser", h); });
  EXPECT_NE(body.find("phoneUserCardRelationList"), std::string::npos);
  EXPECT_TRUE(sends(body, "phoneUserName", "testuser"));

  // Card details: a new random key each time, and the check value with it.
  auto info = [](auto h) {
    VTMemberCardService::qryMemberCardInfoWithCinemaLinkId("1001", "8800000002", "147258", h);
  };
  // Both calls use identical arguments, so a differing randKey shows that a fresh key is drawn per
  // call, and the differing checkValue shows the key is signed.
  auto first = sent(info), second = sent(info);
  EXPECT_NE(between(first, "randKey"), between(second, "randKey"));
  EXPECT_NE(between(first, "checkValue"), between(second, "checkValue"));
  // The check value is recomputed over the four fields in this order with the first call's
  // randKey; equality pins both the signed keys and their order.
  VTParameters signedOver{{"cinemaLinkId", "1001"},
                          {"cardFacadeCd", "8800000002"},
                          {"cardPass", "147258"},
                          {"randKey", between(first, "randKey")}};
  EXPECT_EQ(between(first, "checkValue"),
            VTWebServiceRequest::generateCheckValueWithParamters(
                signedOver, {"cinemaLinkId", "cardFacadeCd", "cardPass", "randKey"}));

  // Holder data: signed over thirteen keys; the dictionary sent holds them, the check value and the
  // account.
  VTParameters holder;
  // Each required key gets a value derived from its own name, for example "sex" becomes "sex-v",
  // so the body check below can tell the fields apart.
  for (const auto& k : VTMemberCardService::modifyMemberCardInfoKeys()) holder[k] = k + "-v";
  // holder is passed by reference; the call writes its checkValue back into the caller's
  // dictionary.
  body = sent([&](auto h) { VTMemberCardService::modifyMemberCardInfoWithParameters(holder, h); });
  // 13 keys plus the written checkValue make 14, so only checkValue is added to the caller's
  // dictionary, while the userId account field appears only in the body.
  EXPECT_EQ(holder.size(), 14u);
  EXPECT_EQ(holder["checkValue"], VTWebServiceRequest::generateCheckValueWithParamters(
                                      holder, VTMemberCardService::modifyMemberCardInfoKeys()));
  EXPECT_TRUE(sends(body, "checkValue", holder["checkValue"]));
  EXPECT_TRUE(sends(body, "sex", "sex-v"));
  EXPECT_NE(body.find("<userId>"), std::string::npos);

  // Each row pairs an action name with its call and the key list it signs over; the call takes
  // mutable parameters because it writes checkValue back.
  struct Signed {
    const char* action;
    std::function<void(VTParameters&, VTMemberCardService::Handler)> call;
    std::vector<std::string> keys;
  };
  const Signed signedActions[] = {
      {"modifyMemberCardOldPassword", VTMemberCardService::modifyMemberCardPasswordWithParameters,
       VTMemberCardService::modifyMemberCardPasswordKeys()},
      {"qryMemberCardOrders", VTMemberCardService::qryMemberCardOrdersWithParameters,
       VTMemberCardService::recordQueryKeys()},
      {"qryMemberCardRechargeRecords",
       VTMemberCardService::qryMemberCardRechargeRecordsWithParameters,
       VTMemberCardService::recordQueryKeys()},
      {"qryMemberCardMarkingRecords",
       VTMemberCardService::qryMemberCardMarkingRecordsWithParameters,
       VTMemberCardService::recordQueryKeys()},
  };
  for (const auto& s : signedActions) {
    SCOPED_TRACE(s.action);
    // A fresh dictionary per action keeps one action's written checkValue out of the next action's
    // signature.
    VTParameters p{{"cinemaLinkId", "1001"}, {"cardFacadeCd", "88"}, {"startDate", "2026-01-01"}};
    body = sent([&](auto h) { s.call(p, h); });
    EXPECT_NE(body.find(s.action), std::string::npos);
    // The written check value must equal one computed over the action's own key list.
    EXPECT_EQ(p["checkValue"], VTWebServiceRequest::generateCheckValueWithParamters(p, s.keys));
    EXPECT_TRUE(sends(body, "checkValue", p["checkValue"]));
  }
  // These actions take const parameters and must send no signature.
  struct Plain {
    const char* action;
    std::function<void(const VTParameters&, VTMemberCardService::Handler)> call;
  };
  const Plain plain[] = {
      {"qryUsePolicyDetail", VTMemberCardService::qryUsePolicyDetailWithParameters},
      {"qryCreateMemberGradeList", VTMemberCardService::qryCreateMemberGradeListWithParameters},
      {"phoneUserCardRelationConditional",
       VTMemberCardService::phoneUserCardRelationConditionalWithParameters},
  };
  for (const auto& s : plain) {
    SCOPED_TRACE(s.action);
    body = sent([&](auto h) { s.call({{"cinemaLinkId", "1001"}}, h); });
    // The trailing ">" makes the match a complete tag name rather than the prefix of a longer one.
    EXPECT_NE(body.find(std::string(s.action) + ">"), std::string::npos);
    EXPECT_EQ(body.find("checkValue"), std::string::npos);
  }
}

// The enterprise config setting picks the unbinding endpoint. Only "Y" selects the beta action;
// "N" and an absent element both select the plain action. The original config is put back at the
// end.
TEST_F(MemberCardActions, UnbindingFollowsTheOperatorSetting) {
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  auto original = config.configDocument();
  // The whole config document is replaced by one holding only this element, or no element at all
  // when value is null.
  auto withSetting = [&](const char* value) {
    std::string xml = "<EnterpriseConfig>";
    if (value) xml += std::string("<unbindInterfacebeta>") + value + "</unbindInterfacebeta>";
    config.setConfigDocument(VTXMLDocument::documentWithXMLString(xml + "</EnterpriseConfig>"));
  };
  struct Case {
    const char* value;
    const char* action;
  };
  // "phoneUserCardUnrelation>" does not occur inside "phoneUserCardUnrelation_beta>", so each
  // expected action rules out the other.
  for (const Case& c :
       {Case{"Y", "phoneUserCardUnrelation_beta>"}, Case{"N", "phoneUserCardUnrelation>"},
        Case{nullptr, "phoneUserCardUnrelation>"}}) {
    SCOPED_TRACE(c.value ? c.value : "absent");
    withSetting(c.value);
    auto body = sent([](auto h) {
      VTMemberCardService::phoneUserCardUnrelationWithParameters({{"cardFacadeCd", "8"}}, h);
    });
    EXPECT_NE(body.find(c.action), std::string::npos);
  }
  config.setConfigDocument(original);
}

// A complete top-up parameter set. reason is deliberately empty and aliOrderNo is deliberately
// absent.
VTParameters topUp() {
  return {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000002"}, {"cardPass", "147258"},
          {"token", "t"},           {"balance", "100.50"},          {"payment", "ALIPAY"},
          {"reason", ""},           {"amountTimes", "1"},           {"randKey", "12345678"}};
}

// Card-opening parameters. The shared keys are always set. v2 adds five fields set to "x";
// otherwise four first-version fields are set to "1".
VTParameters opening(bool v2) {
  VTParameters p{{"cinemaId", "1"},
                 {"cinemaLinkId", "1001"},
                 {"cardPass", "123456"},
                 {"token", "t"},
                 {"cardUserId", "张三"},
                 {"balance", "50.00"},
                 {"idCard", "110"},
                 {"mobilePhone", "13800000000"},
                 {"randKey", "87654321"},
                 {"reason", "开卡"},
                 {"address", "a"},
                 {"mailAddress", "m"},
                 {"birthdate", "2000-01-01"},
                 {"phone", "1"}};
  if (v2) {
    for (const char* k : {"gradeId", "paymentType", "paymentNo", "aliOrderNo", "balanceTimes"})
      p[k] = "x";
  } else {
    for (const char* k : {"usePolicyId", "phoneUserName", "payment", "amountTimes"}) p[k] = "1";
  }
  return p;
}

TEST_F(MemberCardActions, PayDoneTextsOfTheCardOperations) {
  // The fixed account prefix that every generated parameter text starts with.
  const std::string account = "userId=reelgate_app&userPass=sandbox-app-pass-2718";
  rg::OptError error;
  // A first-version opening yields three pay-done operations in this order: create the card, move
  // the balance, then bind the card to the phone user.
  auto create =
      VTMemberCardService::requestTokenForCreateMemberCardWithParameters(opening(false), &error);
  ASSERT_TRUE(create);
  EXPECT_EQ(create->OperationsType(), VTOperationsTypeMemberCardCreate);
  const auto& ops = create->OperationsOnPayDone()->PaymentOperation();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0]->Name(), std::optional<std::string>("createMemberCard"));
  EXPECT_EQ(ops[1]->Name(), std::optional<std::string>("modifyMemberCardBalance_Beta"));
  EXPECT_EQ(ops[2]->Name(), std::optional<std::string>("phoneUserCardRelationConditional"));
  const std::string c = *ops[0]->Parameters(), m = *ops[1]->Parameters(), b = *ops[2]->Parameters();
  // rfind(prefix, 0) == 0 is a starts-with test. The create text carries balance=0 even though
  // 50.00 was given, because the money travels in the second operation.
  EXPECT_EQ(c.rfind(account + "&cinemaId=1&cinemaLinkId=1001&cardPass=123456&usePolicyId=1&token=t&"
                              "cardUserId=张三&balance=0&",
                    0),
            0u)
      << c;
  EXPECT_NE(m.find("&balance=50.00&"), std::string::npos) << m;
  // The balance operation sends the absent aliOrderNo as an empty value, not as the "(null)" the
  // generic builder writes below.
  EXPECT_NE(m.find("&aliOrderNo=&"), std::string::npos) << m;  // lacking: sent empty
  EXPECT_NE(c.find("&checkValue="), std::string::npos);
  EXPECT_NE(m.find("&checkValue="), std::string::npos);
  // The bind text is unsigned, takes phoneUserName "1" from the parameters and sends empty bindKey
  // and bindValue.
  EXPECT_EQ(b, account + "&phoneUserName=1&cinemaLinkId=1001&cardPass=123456&bindKey=&bindValue=");
  // Each operation builder on its own makes the same operation as the token request holds.
  const std::vector<std::shared_ptr<tns1_PaymentOperation>> alone = {
      VTMemberCardService::generateCreateMemberCardOperationWithParameters(opening(false)),
      VTMemberCardService::generateModifyMemberCardBalanceWithParameters(opening(false)),
      VTMemberCardService::generatePhoneUserCardRelationConditionalWithParameters(opening(false))};
  // The standalone builders must give the same name and text at each position as the token
  // request's operation list.
  for (size_t i = 0; i < alone.size(); ++i) {
    ASSERT_TRUE(alone[i]);
    EXPECT_EQ(alone[i]->Name(), ops[i]->Name());
    EXPECT_EQ(alone[i]->Parameters(), ops[i]->Parameters());
  }

  // The balance-carrying opening has a single unsigned operation that carries the real balance of
  // 50.00.
  auto v2 = VTMemberCardService::requestTokenForCreateMemberCardWithBalanceWithParameters(
      opening(true), &error);
  ASSERT_TRUE(v2);
  EXPECT_EQ(v2->OperationsType(), VTOperationsTypeMemberCardCreateV2);
  ASSERT_EQ(v2->OperationsOnPayDone()->PaymentOperation().size(), 1u);
  const std::string w = *v2->OperationsOnPayDone()->PaymentOperation()[0]->Parameters();
  auto withBalance =
      VTMemberCardService::generateCreateMemberCardWithBalanceOperationWithParameters(
          opening(true));
  ASSERT_TRUE(withBalance);
  EXPECT_EQ(withBalance->Name(), std::optional<std::string>("createMemberCardWithBalance"));
  EXPECT_EQ(withBalance->Parameters(), std::optional<std::string>(w));
  EXPECT_EQ(w.find("checkValue"), std::string::npos);
  EXPECT_NE(w.find("&balance=50.00&"), std::string::npos);

  // An empty reason passes the check and travels empty.
  auto charge = VTMemberCardService::requestForChargeMemberCardWithParameters(topUp(), &error);
  ASSERT_TRUE(charge);
  const std::string t = *charge->OperationsOnPayDone()->PaymentOperation()[0]->Parameters();
  EXPECT_NE(t.find("&reason=&"), std::string::npos) << t;
  VTParameters signedOver = topUp();
  signedOver["aliOrderNo"] = "";
  // checkValue is the last field, and 12 is the length of "&checkValue=". The absent aliOrderNo is
  // signed as "" among the ten keys, in this order.
  EXPECT_EQ(t.substr(t.find("&checkValue=") + 12),
            VTWebServiceRequest::generateCheckValueWithParamters(
                signedOver, {"cinemaLinkId", "cardFacadeCd", "cardPass", "token", "balance",
                             "payment", "aliOrderNo", "reason", "amountTimes", "randKey"}));
  // A valid top-up raises no alert.
  EXPECT_TRUE(rg::Alert::visibleAlerts().empty());
  // The builder itself writes a key the parameters lack as "(null)", in the text and in the
  // check value alike.
  EXPECT_EQ(*VTMemberCardService::generateParameters({{"a", "1"}}, {"a", "b"}, false),
            account + "&a=1&b=(null)");
  EXPECT_EQ(*VTMemberCardService::generateParameters({{"a", "1"}}, {"a", "b"}, true),
            account + "&a=1&b=(null)&checkValue=" +
                VTWebServiceRequest::generateCheckValueWithParamters({{"a", "1"}}, {"a", "b"}));
}

// Each case must fail before sending anything.
TEST_F(MemberCardActions, MissingKeysAndUntravellableValuesSendNothing) {
  // Nothing is sent, and the handler hears of it once with the error's domain and code.
  struct Case {
    const char* name;
    int32_t type;
    VTParameters params;
    const char* alert;  // nullptr: no alert
    const char* domain;
    int64_t code;
  };
  // Parameter sets with one defect each, built from the complete sets by erasing a key or by
  // putting a separator character into a value.
  VTParameters noPhone = opening(true);
  noPhone.erase("phone");
  VTParameters noCinemaNoPhone = noPhone;
  noCinemaNoPhone.erase("cinemaId");
  VTParameters noCard = topUp();
  noCard.erase("cardFacadeCd");
  VTParameters ampersand = topUp();
  ampersand["reason"] = "a&b";
  VTParameters equals = topUp();
  equals["cardPass"] = "x=1";
  const char* card = kVTMemberCardServiceErrorDomain;
  const int64_t missing = kVTMemberCardServiceErrorMissingParameter;
  const int64_t type = kVTMemberCardServiceErrorOperationType;
  // Types 5, 2 and 1 check their required keys and show one alert naming the first missing key.
  // That is why dropping both cinemaId and phone names only cinemaId, and why top-up parameters
  // sent as type 1 report cinemaId. Types 3 and 4 are refused without an alert, and a value
  // holding & or = fails in the pay-done domain with a code that is not checked (-1).
  const Case cases[] = {
      {"opening without phone", 5, noPhone, "会员卡开卡[phone]参数不能为空！", card, missing},
      {"opening without cinemaId and phone", 5, noCinemaNoPhone,
       "会员卡开卡[cinemaId]参数不能为空！", card, missing},
      {"top-up without card", 2, noCard, "会员卡充值[cardFacadeCd]参数不能为空！", card, missing},
      {"type 1 without phoneUserName", 1, topUp(), "会员卡开卡[cinemaId]参数不能为空！", card,
       missing},
      {"ticket type", 3, topUp(), nullptr, card, type},
      {"goods type", 4, topUp(), nullptr, card, type},
      {"value with &", 2, ampersand, nullptr, kVTPayDoneErrorDomain, -1},
      {"value with =", 2, equals, nullptr, kVTPayDoneErrorDomain, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Alerts are cleared per case so each case counts only its own alert.
    for (auto& a : rg::Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    size_t before = fake_->requestCount();
    int calls = 0;
    rg::OptError error;
    VTMemberCardService::requestAlipayPaymentWithParameters(
        c.params, c.type, kVTAlipayTypeIntegration, "s", "d", VTMoney::fromCents(10050),
        [&](auto data, auto e) {
          ++calls;
          error = e;
          EXPECT_FALSE(data);
        });
    // Nothing is sent, so draining the queued work is enough to let a deferred handler call be
    // counted.
    rg::RunLoop::main().drain();
    EXPECT_EQ(fake_->requestCount(), before);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, c.domain);
    // -1 marks a case whose code is not checked.
    if (c.code >= 0) EXPECT_EQ(error->code, c.code);
    auto alerts = rg::Alert::visibleAlerts();
    if (c.alert) {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0]->title(), "警告");
      EXPECT_EQ(alerts[0]->message(), c.alert);
      EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"确定"});
    } else {
      EXPECT_TRUE(alerts.empty());
    }
  }
}

class PaymentRoad : public rg::sandbox::testing::SandboxFolderTest {};

// Runs against the sandbox service with the real transport, since this fixture installs no fake.
TEST_F(PaymentRoad, TopUpTokenCreationSettlementAndQueryAgainstTheSandbox) {
  startSandbox();
  std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo> created;
  int calls = 0;
  // The amount, 10050 cents, matches the 100.50 balance in the top-up parameters.
  VTMemberCardService::requestAlipayPaymentWithParameters(
      topUp(), VTOperationsTypeMemberCardCharge, kVTAlipayTypeIntegration, "会员卡充值",
      "充值 100.50", VTMoney::fromCents(10050), [&](auto data, auto error) {
        ++calls;
        EXPECT_FALSE(error) << error->description;
        created = data;
      });
  ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return calls == 1; }, 10));
  ASSERT_TRUE(created);
  // "0" is the result expected on successful creation.
  EXPECT_EQ(created->Result(), std::optional<std::string>("0"));
  ASSERT_TRUE(created->Detail() && created->Detail()->ExternalOrderInfo());
  const int64_t id = *created->Detail()->ExternalOrderInfo()->Id_();
  // The payment request string must quote the created payment id as out_trade_no.
  EXPECT_NE(created->Detail()->RequestString()->find("out_trade_no=\"" + std::to_string(id) + "\""),
            std::string::npos);

  // Queries the payment once and waits, with a limit of 10, for the answer.
  auto query = [&] {
    std::shared_ptr<tns1_ResultDataOfPaymentInfo> data;
    int n = 0;
    VTMemberCardService::queryPaymentWithPaymentId(id, [&](auto d, auto e) {
      ++n;
      EXPECT_FALSE(e);
      data = d;
    });
    EXPECT_TRUE(rg::RunLoop::main().runUntil([&] { return n == 1; }, 10));
    return data;
  };
  auto pending = query();
  ASSERT_TRUE(pending && pending->Detail());
  // Before settlement the trade status is 2 and the card keeps its sandbox balance of 1250 cents.
  EXPECT_EQ(pending->Detail()->TradeStatus(), 2);
  EXPECT_EQ(sandbox->cardBalanceCents("8800000002"), 1250);

  // The sandbox wallet endpoint settles the payment as successful, standing in for the payment
  // provider.
  rg::net::HttpRequest settle =
      rg::net::jsonPost(std::string(rg::sandbox::testing::kConfiguredAddress) + "/wallet/settle",
                        rg::ValueDict{{"paymentId", id}, {"outcome", "success"}});
  rg::Error e;
  auto answer = rg::net::HttpClient::shared().sendSync(settle, &e);
  ASSERT_TRUE(answer);
  auto paid = query();
  ASSERT_TRUE(paid && paid->Detail());
  // After settlement the trade status becomes 3 and the operations status 2. The card balance
  // rises by the top-up to 11300 cents, which shows the pay-done operations ran.
  EXPECT_EQ(paid->Detail()->TradeStatus(), 3);
  EXPECT_EQ(paid->Detail()->OperationsStatus(), 2);
  EXPECT_EQ(sandbox->cardBalanceCents("8800000002"), 1250 + 10050);
}

}  // namespace
