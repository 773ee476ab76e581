// Registration, sign-in, captchas and social sign-in.
#include "sandbox/SandboxTestFixture.h"

namespace {

using namespace sandbox_test;

// Registers an account with a multi-byte name, signs in with it, then changes the password and
// checks which password still works.
TEST_F(SandboxTest, RegistrationSignInAndPasswordChange) {
  Params reg = withAccount({{"phoneUserName", "影迷小王"},
                            {"phoneUserPass", "wang1234"},
                            {"email", ""},
                            {"birth", "2000-01-01"},
                            {"idcard", ""},
                            {"gender", "F"},
                            {"question", ""},
                            {"answer", ""}});
  ASSERT_EQ(phone("phoneUserRegister", reg).result, "0");
  // A refused sign-in still answers HTTP 200 and reports the refusal in Result, which is why the
  // status is checked on every call.
  auto signIn = [&](const std::string& type, const std::string& id, const std::string& pass) {
    auto [status, body] = auth(
        "Authenticate", el("AuthenticationServiceSvc:CredentialType", type) +
                            passwordCredential("AuthenticationServiceSvc", "Credential", id, pass));
    EXPECT_EQ(status, 200);
    return body;
  };
  std::string ok = signIn("GWACCOUNT", "影迷小王", "wang1234");
  EXPECT_EQ(firstText(ok, "Result"), "0");
  EXPECT_EQ(firstText(ok, "Identifier"), "影迷小王");
  // A successful sign-in issues a 32-character AuthId.
  EXPECT_EQ(firstText(ok, "AuthId").size(), 32u);
  EXPECT_EQ(firstText(signIn("GWACCOUNT", "影迷小王", "wrong123"), "Result"), "1");
  // The seed mobile number, signed in as a PHONE credential, resolves to the seed account's
  // identifier.
  EXPECT_EQ(firstText(signIn("PHONE", "13800138000", "abc123"), "Identifier"), "testuser");

  Params modify = withAccount({{"phoneUserName", "影迷小王"},
                               {"phoneUserPass", "wrong123"},
                               {"phoneUserNewPass", "new12345"}});
  // A wrong old password is refused with 10002 and leaves the stored password unchanged, as the
  // sign-ins below show.
  EXPECT_EQ(phone("phoneUserPasswordModify", modify).result, "10002");
  modify["phoneUserPass"] = "wang1234";
  EXPECT_EQ(phone("phoneUserPasswordModify", modify).result, "0");
  // After the change the old password is refused and the new one is accepted.
  EXPECT_EQ(firstText(signIn("GWACCOUNT", "影迷小王", "wang1234"), "Result"), "1");
  EXPECT_EQ(firstText(signIn("GWACCOUNT", "影迷小王", "new12345"), "Result"), "0");

  // Member-card sign-in carries the service account inside the credential.
  auto card = [&](const std::string& userPass) {
    return auth("Authenticate",
                el("AuthenticationServiceSvc:CredentialType", "MEMBERCARD") +
                    "<AuthenticationServiceSvc:Credential xsi:type=\"tns1:MemberCardCredential\">" +
                    el("tns1:Identifier", "8800000001") + el("tns1:Password", "258369") +
                    el("tns1:CinemaLinkId", "1001") + el("tns1:UserId", "reelgate_app") +
                    el("tns1:UserPass", userPass) + "</AuthenticationServiceSvc:Credential>")
        .second;
  };
  EXPECT_EQ(firstText(card("sandbox-app-pass-2718"), "Identifier"), "testuser");
  // A wrong service password refuses the sign-in even though the card and its password are right.
  EXPECT_EQ(firstText(card("forged"), "Result"), "1");
}

// A captcha token issued over the JSON API is checked with a wrong and then a right code.
// Disposable "false" keeps it usable for the SOAP Verify and Associate calls later in this test.
TEST_F(SandboxTest, CaptchaBindsAMobileNumber) {
  nlohmann::json sent = postJson("/mobileapi/api/captchas/requests",
                                 {{"Type", "mobile"}, {"Identity", "13700001111"}, {"Cinema", ""}});
  ASSERT_TRUE(sent.is_object());
  ASSERT_EQ(sent["Code"], 0);
  std::string token = sent["Token"];
  // "000000" is refused with Code 1 and "123456" is accepted with Code 0.
  EXPECT_EQ(postJson("/mobileapi/api/captchas/verify",
                     {{"Token", token}, {"Code", "000000"}, {"Disposable", "false"}})["Code"],
            1);
  EXPECT_EQ(postJson("/mobileapi/api/captchas/verify",
                     {{"Token", token}, {"Code", "123456"}, {"Disposable", "false"}})["Code"],
            0);
  // An identity that is not accepted as a mobile number gets Code 1 and no token.
  EXPECT_EQ(postJson("/mobileapi/api/captchas/requests",
                     {{"Type", "mobile"}, {"Identity", "12345"}})["Code"],
            1);

  // The captcha token serves as the RequestId. A right code answers Result 0 and puts the verified
  // number in Detail.
  auto verify =
      soap("/soap/verify", "VerifyService", "VerifyServiceSvc", "Verify",
           el("VerifyServiceSvc:RequestId", token) + el("VerifyServiceSvc:VerifyCode", "123456"));
  EXPECT_EQ(firstText(verify.second, "Result"), "0");
  EXPECT_EQ(firstText(verify.second, "Detail"), "13700001111");

  // Link the number to an account named by its authentication id, then list the linked credentials.
  std::string signIn =
      auth("Authenticate",
           el("AuthenticationServiceSvc:CredentialType", "GWACCOUNT") +
               passwordCredential("AuthenticationServiceSvc", "Credential", "zhangsan", "zs123456"))
          .second;
  // The AuthId of a seed account's sign-in names the account that the number is linked to below.
  std::string authId = firstText(signIn, "AuthId");
  std::string fields =
      el("AuthenticationServiceSvc:RawCredentialType", "AUTH_ID") +
      "<AuthenticationServiceSvc:RawCredential xsi:type=\"tns1:PasswordCredential\">" +
      el("tns1:Identifier", authId) + "</AuthenticationServiceSvc:RawCredential>" +
      el("AuthenticationServiceSvc:NewCredentialType", "PHONE") +
      passwordCredential("AuthenticationServiceSvc", "NewCredential", token, "123456") +
      el("AuthenticationServiceSvc:IgnoreCredentialAssociated", "true") +
      "<AuthenticationServiceSvc:AdditionInfo><tns3:KeyValueOfstringstring xmlns:tns3=\"urn:a\">"
      "<tns3:Key>DisplayName</tns3:Key><tns3:Value>13700001111</tns3:Value>"
      "</tns3:KeyValueOfstringstring></AuthenticationServiceSvc:AdditionInfo>";
  // This call, with a Version header of 2.0, is the one that consumes the code.
  auto linked = auth("Associate", fields, "<tns1:Version>2.0</tns1:Version>");
  EXPECT_EQ(firstText(linked.second, "Result"), "0") << linked.second;
  EXPECT_EQ(firstText(auth("Associate", fields).second, "Result"), "1");  // the code is used up

  std::string listed =
      auth("QueryAssociatedCredentials", el("AuthenticationServiceSvc:CredentialType", "AUTH_ID") +
                                             "<AuthenticationServiceSvc:Credential>" +
                                             el("tns1:Identifier", authId) +
                                             "</AuthenticationServiceSvc:Credential>")
          .second;
  // The answer is searched as raw text because the listed credentials carry the "a" prefix.
  EXPECT_NE(listed.find("<a:Identifier>13700001111</a:Identifier>"), std::string::npos) << listed;
  std::string holder =
      auth("CheckCredentialAvailability", el("AuthenticationServiceSvc:CredentialType", "PHONE") +
                                              "<AuthenticationServiceSvc:Credential>" +
                                              el("tns1:Identifier", "13700001111") +
                                              "</AuthenticationServiceSvc:Credential>")
          .second;
  // Once linked, the number is reported as unavailable, and Detail names the account that now
  // holds it.
  EXPECT_EQ(firstText(holder, "Detail"), "zhangsan");
}

// Refusals of malformed requests answer HTTP 500 with a text/xml SOAP fault. The cases are a
// SOAPAction naming another operation, a missing Credential, an empty MPosInit, an unknown
// operation and a body that is not XML.
TEST_F(SandboxTest, SoapRefusalsAreFaults) {
  auto wrongAction = [&] {
    // The header names ResetPassword while the body holds Authenticate.
    httplib::Headers headers = {{"SOAPAction", kSoapNs + "/AuthenticationService/ResetPassword"}};
    return client_->Post("/soap/auth", headers,
                         soapEnvelope("AuthenticationServiceSvc", "Authenticate", ""),
                         "text/xml; charset=utf-8");
  }();
  ASSERT_TRUE(wrongAction);
  EXPECT_EQ(wrongAction->status, 500);
  EXPECT_NE(wrongAction->get_header_value("Content-Type").find("text/xml"), std::string::npos);
  EXPECT_EQ(firstText(wrongAction->body, "faultcode"), "s:Client");

  auto [status, body] =
      auth("Authenticate", el("AuthenticationServiceSvc:CredentialType", "GWACCOUNT"));
  EXPECT_EQ(status, 500);
  EXPECT_NE(firstText(body, "faultstring").find("Credential"), std::string::npos);
  EXPECT_EQ(soap("/soap/payment", "IPaymentService", "PaymentServiceSvc", "MPosInit", "").first,
            500);
  EXPECT_EQ(auth("NoSuchOperation", "").first, 500);
  // Text that is not XML is a client fault, like the other refusals.
  auto garbage = client_->Post("/soap/payment", "<<<", "text/xml");
  ASSERT_TRUE(garbage);
  EXPECT_EQ(garbage->status, 500);
  EXPECT_EQ(firstText(garbage->body, "faultcode"), "s:Client");
}

// A social authorisation grants a uid and token. These sign in only after the uid is linked to an
// account with that token, and they are stored only as hashes.
TEST_F(SandboxTest, SocialAuthorisationTokensSignInOnceLinked) {
  auto authorise = [&](const std::string& platform, const std::string& key) {
    // The body is parsed without exceptions, so a non-JSON answer gives a discarded value instead
    // of aborting the test.
    auto res = client_->Post("/social", httplib::Params{{"platform", platform}, {"app_key", key}});
    EXPECT_TRUE(res);
    return std::make_pair(
        res ? res->status : 0,
        res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json());
  };
  auto [status, granted] = authorise("1", "sandbox-sina-key");
  ASSERT_EQ(status, 200);
  const std::string uid = granted["uid"], token = granted["access_token"];
  // The uid carries the platform's prefix.
  EXPECT_EQ(uid.rfind("sina-", 0), 0u);
  EXPECT_FALSE(granted["nickname"].get<std::string>().empty());
  EXPECT_EQ(authorise("1", "sandbox-sina-key").second["uid"], uid);  // one identity per app key
  EXPECT_EQ(authorise("6", "sandbox-qq-key").second["uid"].get<std::string>().rfind("qq-", 0), 0u);
  // An unknown platform number or an empty app key is refused with HTTP 400.
  EXPECT_EQ(authorise("22", "wx").first, 400);
  EXPECT_EQ(authorise("1", "").first, 400);

  // Proven but not linked to an account yet: "214", which the client completes with an account.
  // Linking needs the issued token, not any text.
  EXPECT_EQ(signInWith("OAUTH_SINA", uid, token).first, "214");
  EXPECT_EQ(signInWith("OAUTH_SINA", uid, "forged").first, "1");
  std::string authId = firstText(
      auth("Authenticate",
           el("AuthenticationServiceSvc:CredentialType", "GWACCOUNT") +
               passwordCredential("AuthenticationServiceSvc", "Credential", "zhangsan", "zs123456"))
          .second,
      "AuthId");
  // Links a new credential to the signed-in seed account, forcing the link past any existing
  // association.
  auto link = [&](const std::string& type, const std::string& id, const std::string& secret) {
    std::string fields =
        el("AuthenticationServiceSvc:RawCredentialType", "AUTH_ID") +
        "<AuthenticationServiceSvc:RawCredential>" + el("tns1:Identifier", authId) +
        "</AuthenticationServiceSvc:RawCredential>" +
        el("AuthenticationServiceSvc:NewCredentialType", type) +
        passwordCredential("AuthenticationServiceSvc", "NewCredential", id, secret) +
        el("AuthenticationServiceSvc:IgnoreCredentialAssociated", "true");
    return firstText(auth("Associate", fields, "<tns1:Version>2.0</tns1:Version>").second,
                     "Result");
  };
  // An invented token is refused even for the uid that was really authorised.
  EXPECT_EQ(link("OAUTH_SINA", uid, "made-up-token"), "1");
  EXPECT_EQ(link("OAUTH_SINA", "sina-10001", "made-up-token"),
            "1");  // another account's link stays
  // The seed account's existing link still signs in after the refused attempt to take it over.
  EXPECT_EQ(signInWith("OAUTH_SINA", "sina-10001", "sina-token-1").second, "testuser");
  // Linking succeeds once the token issued by the authorisation is sent.
  EXPECT_EQ(link("OAUTH_SINA", uid, token), "0");
  EXPECT_EQ(signInWith("OAUTH_SINA", uid, token),
            std::make_pair(std::string("0"), std::string("zhangsan")));
  // A later authorisation's token signs in too; a forged one, or one of another platform, does not.
  const std::string later = authorise("1", "sandbox-sina-key").second["access_token"];
  EXPECT_EQ(signInWith("OAUTH_SINA", uid, later).second, "zhangsan");
  EXPECT_EQ(signInWith("OAUTH_SINA", uid, "forged").first, "1");
  EXPECT_EQ(signInWith("OAUTH_TENCENT", uid, token).first, "1");

  // Tokens are kept hashed only.
  SQLite::Database db(dataFile_, SQLite::OPEN_READONLY);
  SQLite::Statement q(db, "SELECT COUNT(*) FROM social_grants WHERE token_hash=? OR salt=?");
  q.bind(1, token);
  q.bind(2, token);
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getInt(), 0);
  SQLite::Statement c(db, "SELECT COUNT(*) FROM credentials WHERE secret_hash=?");
  c.bind(1, token);
  ASSERT_TRUE(c.executeStep());
  EXPECT_EQ(c.getColumn(0).getInt(), 0);
}

}  // namespace

namespace {

using namespace sandbox_test;

// The answers the account screens read: the registered name, the favourites' city, the card
// relations as child elements, and the result codes that branch the sign-in screens.
TEST_F(SandboxTest, AccountAnswersCarryWhatTheScreensRead) {
  // Registers a second account to check the answer the client reads its name from.
  Params reg = withAccount({{"phoneUserName", "shapefan"},
                            {"phoneUserPass", "pass1234"},
                            {"email", ""},
                            {"birth", "2000-01-01"},
                            {"idcard", ""},
                            {"gender", "M"},
                            {"question", ""},
                            {"answer", ""}});
  Inner registered = phone("phoneUserRegister", reg);
  ASSERT_EQ(registered.result, "0");
  EXPECT_EQ(firstText(registered.doc, "phoneUserName"), "shapefan");

  // A num larger than the number of favourites just returns them all; the cinema's local attribute
  // carries its city.
  Inner favourites =
      phone("phoneUserFavoriteCinema", withAccount({{"webUserName", "testuser"}, {"num", "100"}}));
  EXPECT_EQ(attr(favourites.doc, "cinema", "local"), "广州");

  Inner cards = phone("phoneUserCardRelationList", withAccount({{"phoneUserName", "testuser"}}));
  // The seed account has two linked cards. Their fields are child elements, so looking
  // cardFacadeCd up as an attribute yields "<absent>".
  EXPECT_EQ(countElements(cards.doc, "cardRelation"), 2);
  EXPECT_EQ(firstText(cards.doc, "cardFacadeCd"), "8800000001");
  EXPECT_EQ(firstText(cards.doc, "cinemaName"), "银幕港天河影城");
  EXPECT_EQ(firstText(cards.doc, "memcardCenterName"), "广州会员卡中心");  // not the grade
  EXPECT_EQ(firstText(cards.doc, "memcardCenterType"), "1");
  EXPECT_EQ(attr(cards.doc, "cardRelation", "cardFacadeCd"), "<absent>");

  // An unknown account and a wrong password read alike, with their own codes.
  EXPECT_EQ(signInWith("GWACCOUNT", "nobody", "abc123").first, "212");
  EXPECT_EQ(signInWith("PHONE", "13700009999", "abc123").first, "212");
  EXPECT_EQ(signInWith("GWACCOUNT", "testuser", "wrong1").first, "1");

  // The application's QQ identity belongs to the seed user: a sign-in, and a "301" for anyone
  // else linking it without forcing.
  auto res =
      client_->Post("/social", httplib::Params{{"platform", "6"}, {"app_key", "sandbox-qq-key"}});
  ASSERT_TRUE(res);
  auto granted = nlohmann::json::parse(res->body);
  const std::string uid = granted["uid"], token = granted["access_token"];
  EXPECT_EQ(signInWith("OAUTH_TENCENT", uid, token).second, "testuser");
  std::string authId = firstText(
      auth("Authenticate",
           el("AuthenticationServiceSvc:CredentialType", "GWACCOUNT") +
               passwordCredential("AuthenticationServiceSvc", "Credential", "zhangsan", "zs123456"))
          .second,
      "AuthId");
  auto link = [&](const std::string& force) {
    std::string fields =
        el("AuthenticationServiceSvc:RawCredentialType", "AUTH_ID") +
        "<AuthenticationServiceSvc:RawCredential>" + el("tns1:Identifier", authId) +
        "</AuthenticationServiceSvc:RawCredential>" +
        el("AuthenticationServiceSvc:NewCredentialType", "OAUTH_TENCENT") +
        passwordCredential("AuthenticationServiceSvc", "NewCredential", uid, token) +
        el("AuthenticationServiceSvc:IgnoreCredentialAssociated", force);
    return auth("Associate", fields, "<tns1:Version>2.0</tns1:Version>").second;
  };
  // Without forcing, linking it to another account answers 301 with a message. Forcing moves it,
  // and the same uid and token then sign in to the new account.
  std::string refused = link("false");
  EXPECT_EQ(firstText(refused, "Result"), "301");
  EXPECT_FALSE(firstText(refused, "Message").empty());
  EXPECT_EQ(firstText(link("true"), "Result"), "0");
  EXPECT_EQ(signInWith("OAUTH_TENCENT", uid, token).second, "zhangsan");
}

// A card valid in every cinema is named with the link id "113".
TEST_F(SandboxTest, AllInOneCardSignInNamesNoCinema) {
  // Sends a valid card and service password with the given cinema link id.
  auto card = [&](const std::string& link) {
    return auth("Authenticate",
                el("AuthenticationServiceSvc:CredentialType", "MEMBERCARD") +
                    "<AuthenticationServiceSvc:Credential xsi:type=\"tns1:MemberCardCredential\">" +
                    el("tns1:Identifier", "8800000001") + el("tns1:Password", "258369") +
                    el("tns1:CinemaLinkId", link) + el("tns1:UserId", "reelgate_app") +
                    el("tns1:UserPass", "sandbox-app-pass-2718") +
                    "</AuthenticationServiceSvc:Credential>")
        .second;
  };
  EXPECT_EQ(firstText(card("113"), "Identifier"), "testuser");
  // The same card with another link id is refused with Result 1.
  EXPECT_EQ(firstText(card("2001"), "Result"), "1");
}

}  // namespace
