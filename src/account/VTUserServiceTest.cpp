/*
 * Tests `authenticateWithType` against a running sandbox and against a fake HTTP transport, and
 * tests the phone register and password-modify actions against the sandbox. Every authentication
 * goes through the fixture's `authenticate` helper, which also checks the facade's calling rule:
 * the handler does not run during the call, then runs exactly once, on the main thread, with a
 * binding response. The sandbox tests cover sign-in, re-authentication by auth id, refusals
 * returned as data, and a transport error after the sandbox stops. The fake-transport test
 * inspects the request body for each credential kind and shows how faults and empty envelopes
 * become errors.
 */
#include "src/account/VTUserService.h"

#include "platform/foundation/RunLoop.h"
#include "platform/testing/FakeHttpTransport.h"
#include "sandbox/testing/SandboxTestSupport.h"

namespace {

using rg::testing::FakeHttpTransport;

// What the authentication handler delivered. `calls` counts every invocation, so a second call
// shows up as 2 instead of quietly overwriting the fields.
struct Outcome {
  int calls = 0;
  bool onMain = false;
  std::shared_ptr<basicHttpEndpointBindingResponse> response;
  std::shared_ptr<tns1_ResultDataOfAuthenticationResult> data;
  rg::OptError error;
};

class VTUserServiceTest : public rg::sandbox::testing::SandboxFolderTest {
 protected:
  Outcome authenticate(int32_t type, std::optional<std::string> id, std::optional<std::string> pass,
                       std::optional<std::string> cinema = std::nullopt) {
    // Shared with the handler, so its writes land in the object returned below whichever thread
    // the handler runs on.
    auto o = std::make_shared<Outcome>();
    VTUserService::authenticateWithType(type, id, pass, cinema,
                                        [o](auto response, auto data, rg::OptError error) {
                                          ++o->calls;
                                          o->onMain = rg::RunLoop::isMainThread();
                                          o->response = response;
                                          o->data = data;
                                          o->error = error;
                                        });
    EXPECT_EQ(o->calls, 0);  // never during the call
    // Waits until the handler has run at least once; if it never runs, the expectation fails and
    // the test reports it.
    EXPECT_TRUE(waitFor([o] { return o->calls > 0; }));
    // Runs anything still queued on the main loop, so a stray second invocation would already be
    // counted before the exact-one check.
    rg::RunLoop::main().drain();
    EXPECT_EQ(o->calls, 1);
    EXPECT_TRUE(o->onMain);
    EXPECT_TRUE(o->response);
    return *o;
  }
};

TEST_F(VTUserServiceTest, AuthenticatesAndReAuthenticatesAgainstTheSandbox) {
  startSandbox();
  // Account sign-in with the right password. Success is Result "0" with a Detail that echoes the
  // identifier and carries a non-empty AuthId, which the next step reuses.
  auto signIn = authenticate(CredentialType_GWACCOUNT, "testuser", "abc123");
  ASSERT_FALSE(signIn.error) << signIn.error->domain;
  ASSERT_TRUE(signIn.data);
  EXPECT_EQ(signIn.data->Result(), "0");
  ASSERT_TRUE(signIn.data->Detail());
  EXPECT_EQ(signIn.data->Detail()->Identifier(), "testuser");
  auto authId = signIn.data->Detail()->AuthId();
  ASSERT_TRUE(authId && !authId->empty());

  // The start-up re-authentication: the authentication id alone, no password.
  auto again = authenticate(CredentialType_AUTH_ID, *authId, std::nullopt);
  ASSERT_FALSE(again.error);
  EXPECT_EQ(again.data->Result(), "0");
  EXPECT_EQ(again.data->Detail()->Identifier(), "testuser");

  // A refusal is data, not an error.
  for (auto [type, id, pass] : {std::tuple{CredentialType_GWACCOUNT, "testuser", "wrong"},
                                std::tuple{CredentialType_AUTH_ID, "no-such-auth-id", ""},
                                std::tuple{CredentialType_OAUTH_ALIPAY, "", "no-such-token"}}) {
    // Each case pairs a credential kind with input the sandbox rejects. Empty identifiers and
    // passwords go out as present strings, not as nothing.
    auto refused = authenticate(type, std::string(id), std::string(pass));
    EXPECT_FALSE(refused.error) << id;
    ASSERT_TRUE(refused.data) << id;
    EXPECT_NE(refused.data->Result(), "0") << id;
  }

  // The sandbox gone: a transport error and no data.
  sandbox->stop();
  // The same request as the successful re-authentication above, so the stopped server is the only
  // difference.
  auto offline = authenticate(CredentialType_AUTH_ID, *authId, std::nullopt);
  EXPECT_TRUE(offline.error);
  EXPECT_FALSE(offline.data);
}

TEST_F(VTUserServiceTest, CredentialsFaultsAndEmptyAnswers) {
  // Set on the shared HTTP client, so every SOAP call the facade makes in this test reaches the
  // fake instead of the network.
  auto fake = std::make_shared<FakeHttpTransport>();
  rg::net::HttpClient::shared().setTransport(fake);
  auto xml = [](const std::string& body) {
    return FakeHttpTransport::ok(
        "<?xml version=\"1.0\"?><s:Envelope "
        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
            body + "</s:Body></s:Envelope>",
        "text/xml; charset=utf-8");
  };
  // Any request without a more specific answer gets this fault envelope. Its faultcode is text,
  // not a number.
  fake->setFallback(
      xml("<s:Fault><faultcode>s:Client</faultcode><faultstring>凭据无效</faultstring></s:Fault>"));

  // Member card: the credential carries the configured service account; other kinds do not.
  auto card = authenticate(CredentialType_MEMBERCARD, "8800000001", "258369", "1001");
  // Read after `authenticate` returns, by which time the handler has run and the request has been
  // recorded.
  std::string body = fake->lastRequest().body;
  EXPECT_EQ(fake->lastRequest().url, "http://127.0.0.1:8765/soap/auth");
  EXPECT_NE(body.find("MemberCardCredential"), std::string::npos);
  EXPECT_NE(body.find(">reelgate_app<"), std::string::npos);
  EXPECT_NE(body.find(">1001<"), std::string::npos);
  // A fault whose code is not a number: code 0, the fault string as the domain.
  ASSERT_TRUE(card.error);
  EXPECT_EQ(card.error->domain, "凭据无效");
  EXPECT_EQ(card.error->code, 0);
  EXPECT_FALSE(card.data);

  // A phone credential goes out as a password credential with neither the configured service
  // account nor a UserPass element.
  authenticate(CredentialType_PHONE, "13800138000", "abc123");
  body = fake->lastRequest().body;
  EXPECT_NE(body.find("PasswordCredential"), std::string::npos);
  EXPECT_EQ(body.find("reelgate_app"), std::string::npos);
  EXPECT_EQ(body.find("UserPass"), std::string::npos);

  // An answer with neither fault nor response element still ends in one call, with an error.
  fake->setFallback(xml("<Other/>"));
  // The fallback now returns a well-formed envelope whose body holds only an unrelated element.
  auto empty = authenticate(CredentialType_AUTH_ID, "A", std::nullopt);
  EXPECT_TRUE(empty.error);
  EXPECT_FALSE(empty.data);
}

}  // namespace

namespace {

// Drives the phone actions, which complete with (operation, document, error) rather than typed
// data.
class AccountActionsTest : public rg::sandbox::testing::SandboxFolderTest {
 protected:
  // Runs a phone action of the facade and answers its ^result.
  std::string result(const std::function<void(VTWebService::CompletionHandler)>& send) {
    // Stays empty until the completion runs. A missing document is recorded as "none", so it
    // cannot be mistaken for an empty `^result`.
    auto done = std::make_shared<std::optional<std::string>>();
    send([done](auto, std::shared_ptr<VTXMLDocument> doc, rg::OptError) {
      *done = doc ? doc->valueForKeyPath("^result").text().value_or("") : "none";
    });
    EXPECT_TRUE(waitFor([done] { return done->has_value(); }));
    rg::RunLoop::main().drain();
    return done->value_or("");
  }
};

// Registers twelve distinct accounts, fresh100 through fresh111, each with an empty email and
// idcard. Each one's password is then changed using its right old password, and every step must
// answer "0".
TEST_F(AccountActionsTest, TheRightOldPasswordOfAFreshAccountIsAlwaysAccepted) {
  startSandbox();
  for (int i = 0; i < 12; ++i) {
    std::string name = "fresh" + std::to_string(100 + i);
    ASSERT_EQ(result([&](auto h) {
                VTUserService::phoneUserRegisterWithParamters(
                    VTParameters{{"phoneUserName", name},
                                 {"phoneUserPass", "pass1234"},
                                 {"email", ""},
                                 {"idcard", ""}},
                    h);
              }),
              "0");
    EXPECT_EQ(result([&](auto h) {
                VTUserService::phoneUserPasswordModifyWithPhoneUserName(name, "pass1234",
                                                                        "next1234", h);
              }),
              "0")
        << name;
  }
}

}  // namespace
