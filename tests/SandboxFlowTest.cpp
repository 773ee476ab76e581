// Requests written by the application's own phone-service client and SOAP proxies, answered by the
// sandbox and read with the application's own readers.
#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/net/HttpClient.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTMoney.h"
#include "src/service/VTPayDoneParameters.h"
#include "src/service/VTWebService.h"
#include "src/service/VTWebServiceRequest.h"
#include "src/soap/SoapServices.h"
#include "src/soap/testing/SoapTestSupport.h"

namespace {

using soaptest::Outcome;

// Records what the phone-service handler delivered. `calls` counts handler invocations, so a
// missing answer and a doubled one can both be detected.
struct PhoneOutcome {
  int calls = 0;
  std::shared_ptr<VTXMLDocument> doc;
  rg::OptError error;
};

class SandboxFlow : public rg::sandbox::testing::SandboxFolderTest {
 protected:
  void SetUp() override {
    SandboxFolderTest::SetUp();
    rg::sandbox::SandboxOptions options;
    // The service account the application is configured with.
    options.userId = VTConfigHelper::stringForKey("WSConfigure.USER_ID");
    options.userPass = VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
    // The sandbox starts only after its options carry the configured account, so the application's
    // shared parameters authenticate against it.
    startSandbox(options);
  }

  // The configured request, pointed at this sandbox's port.
  PhoneOutcome phone(const std::string& action, const VTParameters& parameters) {
    // Starts from the application's shared parameters. A test parameter with the same key
    // overwrites the shared one.
    VTParameters merged = VTWebServiceRequest::shareParameters();
    for (const auto& [k, v] : parameters) merged[k] = v;
    auto request = std::make_shared<VTWebServiceRequest>(
        sandbox->baseUrl() + "/phone/Service.asmx",
        VTConfigHelper::stringForKey("WSConfigure.NAMESPACE_PHONE"), action, merged, 10);
    PhoneOutcome out;
    // The handler writes into the local `out`, which is why this method waits for the handler to
    // run before returning `out`.
    VTWebService::asyncWebServiceCallWithRequest(
        request,
        [&out](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, rg::OptError error) {
          ++out.calls;
          out.doc = std::move(doc);
          out.error = std::move(error);
        });
    // After draining the run loop, the count must be exactly 1, so a handler that fires twice
    // fails the test.
    EXPECT_TRUE(rg::RunLoop::main().runUntil([&out] { return out.calls > 0; }, 30));
    rg::RunLoop::main().drain();
    EXPECT_EQ(out.calls, 1);
    return out;
  }

  std::string url(const std::string& path) { return sandbox->baseUrl() + path; }
};

TEST_F(SandboxFlow, PhoneServiceAnswersAreReadByTheApplication) {
  PhoneOutcome locations = phone("qryLocation", {});
  // gtest evaluates the streamed message only when the assertion fails, that is, only when `error`
  // is set. Dereferencing it there is therefore not reached on success.
  ASSERT_FALSE(locations.error) << locations.error->description;
  ASSERT_TRUE(locations.doc);
  // Each answer is read with the key paths the application's readers use. The test expects 38
  // locations, 4 cinemas and 5 SMS identities from the sandbox's data.
  auto list = locations.doc->valueForKeyPath("locations.location[]").asList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 38u);
  EXPECT_EQ((*list)[0]->valueForKeyPath("^name").text(), std::optional<std::string>("广州"));

  PhoneOutcome cinemas =
      phone("qrySearchSimpleCinema", {{"searchKey", "L"}, {"searchValue", "广州"}});
  ASSERT_FALSE(cinemas.error);
  auto cinemaList = cinemas.doc->valueForKeyPath("cinemas.cinema[]").asList();
  ASSERT_TRUE(cinemaList);
  EXPECT_EQ(cinemaList->size(), 4u);
  EXPECT_EQ((*cinemaList)[0]->valueForKeyPath("^linkId").text(),
            std::optional<std::string>("1001"));

  PhoneOutcome config = phone("qryCinemaConfig", {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}});
  ASSERT_FALSE(config.error);
  auto sms = config.doc->valueForKeyPath("smsIdentities.smsIdentity[]").asList();
  ASSERT_TRUE(sms);
  EXPECT_EQ(sms->size(), 5u);

  // "No cards" arrives as error 51650 together with the document.
  PhoneOutcome cards = phone("phoneUserCardRelationList", {{"phoneUserName", "zhangsan"}});
  // The error and the parsed document arrive together, so a caller can still read the document
  // after an error.
  ASSERT_TRUE(cards.error);
  EXPECT_EQ(cards.error->domain, kRGWebServiceErrorDomain);
  EXPECT_EQ(cards.error->code, 51650);
  EXPECT_TRUE(cards.doc);
}

TEST_F(SandboxFlow, SignedActionsCarryTheApplicationsCheckValue) {
  VTParameters p = {{"phoneUserName", "testuser"},
                    {"startDate", "2020-01-01"},
                    {"endDate", "2099-12-31"},
                    {"randKey", "24681357"}};
  const std::vector<std::string> keys = {"phoneUserName", "startDate", "endDate", "randKey"};
  // The application's own generator signs over `keys` in their listed order. The result is then
  // stored as checkValue in the same parameters.
  p["checkValue"] = VTWebServiceRequest::generateCheckValueWithParamters(p, keys);
  PhoneOutcome ok = phone("phoneUserOrders", p);
  EXPECT_FALSE(ok.error) << ok.error->description;
  ASSERT_TRUE(ok.doc);
  EXPECT_TRUE(ok.doc->valueForKeyPath("order[]").asList());  // orders right below the root

  p["randKey"] = "13572468";  // signed over the old key
  // Changing randKey after signing leaves checkValue stale. The test expects the sandbox to reject
  // this with error code 90006 rather than accept it.
  PhoneOutcome forged = phone("phoneUserOrders", p);
  ASSERT_TRUE(forged.error);
  EXPECT_EQ(forged.error->code, 90006);
}

TEST_F(SandboxFlow, AuthenticationThroughTheProxies) {
  // Each sign-in builds a fresh password credential and Authenticate request, then waits on its
  // own Outcome before returning it.
  auto signIn = [&](const std::string& id, const std::string& password) {
    auto cred = std::make_shared<tns1_PasswordCredential>();
    cred->setIdentifier(id);
    cred->setPassword(password);
    auto req = std::make_shared<AuthenticationServiceSvc_Authenticate>();
    req->setCredentialType(CredentialType_GWACCOUNT);
    req->setCredential(cred);
    auto out = std::make_shared<Outcome<tns1_ResultDataOfAuthenticationResult>>();
    AuthenticationServiceSvc::callAuthenticate(url("/soap/auth"), req, out->handler());
    out->wait();
    return out;
  };
  auto ok = signIn("testuser", "abc123");
  ASSERT_FALSE(ok->error) << ok->error->domain;
  ASSERT_TRUE(ok->data);
  // The authentication id read here names the account in the associated-credentials query below.
  EXPECT_EQ(ok->data->Result(), "0");
  ASSERT_TRUE(ok->data->Detail());
  EXPECT_EQ(ok->data->Detail()->Identifier(), "testuser");
  ASSERT_TRUE(ok->data->Detail()->AuthId());
  const std::string authId = *ok->data->Detail()->AuthId();

  auto refused = signIn("testuser", "wrong1");
  // A wrong password is not a transport error. The refusal comes back in the data, as result "1"
  // with a message.
  ASSERT_FALSE(refused->error);
  EXPECT_EQ(refused->data->Result(), "1");
  EXPECT_TRUE(refused->data->Message());

  // The linked credentials of the account, named by its authentication id.
  auto named = std::make_shared<tns1_UserCredential>();
  named->setIdentifier(authId);
  auto query = std::make_shared<AuthenticationServiceSvc_QueryAssociatedCredentials>();
  query->setCredentialType(CredentialType_AUTH_ID);
  query->setCredential(named);
  Outcome<tns1_ResultDataOfAssociatedCredentialInfos> linked;
  AuthenticationServiceSvc::callQueryAssociatedCredentials(url("/soap/auth"), query,
                                                           linked.handler());
  linked.wait();
  ASSERT_FALSE(linked.error);
  ASSERT_TRUE(linked.data && linked.data->Detail());
  // The test passes if any associated credential is of phone type with the identifier 13800138000.
  bool phoneFound = false;
  for (const auto& info : linked.data->Detail()->AssociatedCredentialInfo())
    if (info->Type() == CredentialType_PHONE &&
        info->Identifier() == std::optional<std::string>("13800138000"))
      phoneFound = true;
  EXPECT_TRUE(phoneFound);

  // A request the service cannot take arrives as a fault turned into an error.
  auto empty = std::make_shared<AuthenticationServiceSvc_Authenticate>();
  empty->setCredentialType(CredentialType_GWACCOUNT);
  Outcome<tns1_ResultDataOfAuthenticationResult> fault;
  AuthenticationServiceSvc::callAuthenticate(url("/soap/auth"), empty, fault.handler());
  fault.wait();
  ASSERT_TRUE(fault.error);
  // Only part of the fault's domain is checked, because this request is built with no credential
  // at all.
  EXPECT_NE(fault.error->domain.find("Credential"), std::string::npos);
}

TEST_F(SandboxFlow, WalletTopUpThroughThePaymentProxy) {
  const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass",   "token",
                                         "balance",      "payment",      "aliOrderNo", "reason",
                                         "amountTimes",  "randKey"};
  VTParameters p = {{"cinemaLinkId", "1001"}, {"cardFacadeCd", "8800000001"},
                    {"cardPass", "258369"},   {"token", "t"},
                    {"balance", "20.00"},     {"payment", "ALIPAY"},
                    {"aliOrderNo", "F1"},     {"reason", "充值"},
                    {"amountTimes", "1"},     {"randKey", "11223344"}};
  rg::Error refused;
  // Builds the parameter text for the action to run once payment completes. Its signature covers
  // `keys` in the listed order. On failure it returns no text and fills `refused`, whose reason
  // the assertion prints.
  auto text = VTPayDoneParameters::textForAction("modifyMemberCardBalance_Beta", keys, p, &refused);
  ASSERT_TRUE(text) << refused.failureReason;

  // The text becomes the parameters of a single named operation. The token request carries that
  // operation for the sandbox to run when the payment is done.
  auto op = std::make_shared<tns1_PaymentOperation>();
  op->setName("modifyMemberCardBalance_Beta");
  op->setParameters(*text);
  auto ops = std::make_shared<tns1_PaymentOperations>();
  ops->addPaymentOperation(op);
  auto tokenRequest = std::make_shared<PaymentServiceSvc_RequestToken>();
  tokenRequest->setOperationsType(OperationsType_MEMBERCARD_CHARGE);
  tokenRequest->setOperationsOnPayDone(ops);
  Outcome<tns1_DataOfstring> token;
  PaymentServiceSvc::callRequestToken(url("/soap/payment"), tokenRequest, token.handler());
  token.wait();
  ASSERT_FALSE(token.error);
  ASSERT_TRUE(token.data && token.data->Detail());

  auto trade = std::make_shared<tns1_AlipayTradeInfo>();
  trade->setSubject("会员卡充值");
  trade->setDescription("8800000001 充值 20 元");
  // The total goes through VTMoney so that 20 yuan reaches the proxy as the decimal text the
  // application would send.
  trade->setTotal(XsDecimal::fromText(VTMoney::fromYuan(20).decimalText()));
  trade->setBelongPatron(VTConfigHelper::stringForKey("WSConfigure.USER_ID"));
  trade->setBelongCinema("1001");
  trade->setBelongUser("testuser");
  trade->setAlipayType(AlipayType_INTERGRATION);
  auto create = std::make_shared<PaymentServiceSvc_CreatePayment>();
  create->setToken(*token.data->Detail());
  create->setType(PayType_ALIPAY);
  create->setTradeInfo(trade);
  Outcome<tns1_ResultDataOfPaymentRequestInfo> created;
  PaymentServiceSvc::callCreatePayment(url("/soap/payment"), create, created.handler());
  created.wait();
  ASSERT_FALSE(created.error);
  ASSERT_EQ(created.data->Result(), "0") << created.data->Message().value_or("");
  auto detail = created.data->Detail();
  ASSERT_TRUE(detail && detail->ExternalOrderInfo() && detail->ExternalOrderInfo()->Id_());
  const int64_t paymentId = *detail->ExternalOrderInfo()->Id_();

  // The same query runs twice: once before the wallet settles the payment and once after, to
  // observe the change from pending to finished.
  auto queryPayment = [&] {
    auto query = std::make_shared<PaymentServiceSvc_QueryPayment>();
    query->setPaymentId(paymentId);
    query->setRequestResult(XsBoolean(true));
    auto out = std::make_shared<Outcome<tns1_ResultDataOfPaymentInfo>>();
    PaymentServiceSvc::callQueryPayment(url("/soap/payment"), query, out->handler());
    out->wait();
    return out;
  };
  auto pending = queryPayment();
  ASSERT_FALSE(pending->error);
  EXPECT_EQ(pending->data->Detail()->TradeStatus(), TradeStatus_TRADE_PENDING);

  // The wallet stand-in settles the payment.
  httplib::Client wallet("127.0.0.1", sandbox->port());
  auto settled = wallet.Post("/wallet/settle",
                             "{\"paymentId\":" + std::to_string(static_cast<long long>(paymentId)) +
                                 ",\"outcome\":\"success\"}",
                             "application/json");
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->status, 200);

  auto paid = queryPayment();
  ASSERT_FALSE(paid->error);
  auto info = paid->data->Detail();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->TradeStatus(), TradeStatus_TRADE_SUCCESS_OR_FINISHED);
  EXPECT_EQ(info->OperationsStatus(), OperationsStatus_OPERATIONS_SUCCESS);
  ASSERT_TRUE(info->InternalOrderInfo());
  // Exactly one internal operation is expected, the one registered with the token. Its OpResult is
  // XML, read with the application's document reader.
  ASSERT_EQ(info->InternalOrderInfo()->InternalOpeartionInfo().size(), 1u);
  auto result = info->InternalOrderInfo()->InternalOpeartionInfo()[0]->OpResult();
  ASSERT_TRUE(result);
  auto doc = VTXMLDocument::documentWithXMLString(*result);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->valueForKeyPath("^result").text(), std::optional<std::string>("0"));
  // 2000 cents is the 20-yuan top-up, added to the 50000 the test expects as the card's earlier
  // balance.
  EXPECT_EQ(sandbox->cardBalanceCents("8800000001"), 50000 + 2000);
}

TEST_F(SandboxFlow, GoodsOrdersAreReadWithTheApplicationsKeyPaths) {
  PhoneOutcome list = phone("qryUserPosHoldOrder", {{"phoneUserName", "testuser"}});
  ASSERT_FALSE(list.error) << list.error->description;
  auto cinemas = list.doc->valueForKeyPath("holdDetails.cinema[]").asList();
  ASSERT_TRUE(cinemas);
  ASSERT_EQ(cinemas->size(), 1u);
  const auto& cinema = (*cinemas)[0];
  EXPECT_EQ(cinema->valueForKeyPath("^cinemaName").text(),
            std::optional<std::string>("银幕港天河影城"));
  auto holds = cinema->valueForKeyPath("holdDetail[]").asList();
  ASSERT_TRUE(holds);
  ASSERT_EQ(holds->size(), 1u);
  const auto holdId = (*holds)[0]->valueForKeyPath("^id").text();
  ASSERT_TRUE(holdId);

  // The detail query is built from the cinema and hold ids the list returned. The list's cinemaId
  // and cinemaLinkId are dereferenced unchecked, so they must be present.
  PhoneOutcome detail =
      phone("qryPosHoldOrder", {{"cinemaId", *cinema->valueForKeyPath("^cinemaId").text()},
                                {"cinemaLinkId", *cinema->valueForKeyPath("^cinemaLinkId").text()},
                                {"holdId", *holdId}});
  ASSERT_FALSE(detail.error) << detail.error->description;
  EXPECT_EQ(detail.doc->valueForKeyPath("holdDetail.^status").text(),
            std::optional<std::string>("N"));
  EXPECT_EQ(detail.doc->valueForKeyPath("holdDetail.^pass").text(),
            std::optional<std::string>("624913"));
  auto goods = detail.doc->valueForKeyPath("holdDetail.good[]").asList();
  ASSERT_TRUE(goods);
  EXPECT_EQ(goods->size(), 2u);
  // Only the second good's count is checked, against "2".
  EXPECT_EQ((*goods)[1]->valueForKeyPath("^count").text(), std::optional<std::string>("2"));
}

// The sharing kit authorises at the address of the configuration; the token it keeps then links and
// signs in.
TEST_F(SandboxFlow, SocialSignInWithTheKitsToken) {
  // The kit is a shared instance, so it is reset at the start and again at the end to keep its
  // credentials out of other tests.
  auto& kit = rg::kits::ShareKit::shared();
  kit.reset();
  kit.setAuthorizationServiceURL(VTConfigHelper::stringForKey("SocialAuthURL"));
  kit.connectSinaWeibo(VTConfigHelper::stringForKey("SinaAppKey"),
                       VTConfigHelper::stringForKey("SinaAppSecret"),
                       VTConfigHelper::stringForKey("SinaAppRedirectURI"));
  int calls = 0;
  bool granted = false;
  // The callback only records that it ran and whether access was granted. The kept credential is
  // then read back from the kit itself.
  kit.getUserInfo(rg::kits::kShareTypeSinaWeibo,
                  [&](bool ok, std::optional<rg::kits::SocialUser>, rg::OptError) {
                    ++calls;
                    granted = ok;
                  });
  ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return calls > 0; }, 30));
  ASSERT_TRUE(granted);
  auto credential = kit.credential(rg::kits::kShareTypeSinaWeibo);
  ASSERT_TRUE(credential);
  // rfind with position 0 is a starts-with test: the uid must begin with "sina-".
  EXPECT_EQ(credential->uid.rfind("sina-", 0), 0u);

  // Signs in with the kit's uid and token as the identifier and password of an OAuth credential.
  // It is called once before linking and once after.
  auto signIn = [&] {
    auto cred = std::make_shared<tns1_PasswordCredential>();
    cred->setIdentifier(credential->uid);
    cred->setPassword(credential->token);
    auto req = std::make_shared<AuthenticationServiceSvc_Authenticate>();
    req->setCredentialType(CredentialType_OAUTH_SINA);
    req->setCredential(cred);
    auto out = std::make_shared<Outcome<tns1_ResultDataOfAuthenticationResult>>();
    AuthenticationServiceSvc::callAuthenticate(url("/soap/auth"), req, out->handler());
    out->wait();
    return out;
  };
  auto unlinked = signIn();
  ASSERT_FALSE(unlinked->error);
  EXPECT_EQ(unlinked->data->Result(), "214");  // proven, but no account holds it yet

  // Link the social identity to testuser (named by its password), then sign in with the kit's token
  // alone.
  auto raw = std::make_shared<tns1_PasswordCredential>();
  raw->setIdentifier("testuser");
  raw->setPassword("abc123");
  auto fresh = std::make_shared<tns1_PasswordCredential>();
  fresh->setIdentifier(credential->uid);
  fresh->setPassword(credential->token);
  auto associate = std::make_shared<AuthenticationServiceSvc_Associate>();
  associate->setRawCredentialType(CredentialType_GWACCOUNT);
  associate->setRawCredential(raw);
  associate->setNewCredentialType(CredentialType_OAUTH_SINA);
  associate->setNewCredential(fresh);
  // Associate names the existing account by its raw password credential and attaches the kit's
  // credential as the new one.
  associate->setIgnoreCredentialAssociated(XsBoolean(true));
  Outcome<tns1_ResultDataOfUserCredentialAssociationResult> linked;
  AuthenticationServiceSvc::callAssociate(url("/soap/auth"), associate, linked.handler());
  linked.wait();
  ASSERT_FALSE(linked.error);
  ASSERT_EQ(linked.data->Result(), "0") << linked.data->Message().value_or("");

  // The same credential that was refused with result "214" before linking now yields result "0",
  // naming testuser.
  auto signedIn = signIn();
  ASSERT_FALSE(signedIn->error);
  EXPECT_EQ(signedIn->data->Result(), "0");
  ASSERT_TRUE(signedIn->data->Detail());
  EXPECT_EQ(signedIn->data->Detail()->Identifier(), "testuser");
  kit.reset();
}

}  // namespace
