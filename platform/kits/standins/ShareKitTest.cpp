/*
 * Tests the share kit singleton through getUserInfo, credentials and share. The fixture resets the
 * kit around each test and connects only Sina Weibo and QQ zone, so Tencent and WeChat stay
 * unconnected. userInfo calls getUserInfo and waits for its single handler call. The
 * authorisation-service tests point the kit at a local server whose answer changes from case to
 * case.
 */
#include "platform/kits/standins/ShareKit.h"

#include "platform/kits/standins/testing/TestSupport.h"
#include "platform/net/HttpClient.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RawAnswerServer.h"

namespace rg::kits {
namespace {

class ShareKitTest : public testsupport::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // Reset first, because the singleton and its credential items outlive each test.
    kit().reset();
    kit().registerApp("share-key");
    kit().connectSinaWeibo("sina-key", "sina-secret", "http://127.0.0.1/cb");
    kit().connectQZone("qq-key", "qq-secret");
  }
  void TearDown() override {
    kit().reset();
    KitTest::TearDown();
  }
  static ShareKit& kit() { return ShareKit::shared(); }

  struct Outcome {
    bool called = false, ok = false;
    std::optional<SocialUser> user;
    std::optional<Error> error;
  };
  Outcome userInfo(int platform) {
    // The outcome is shared because the handler runs later, on the main run loop.
    auto out = std::make_shared<Outcome>();
    kit().getUserInfo(platform,
                      [out](bool ok, std::optional<SocialUser> u, std::optional<Error> e) {
                        *out = {true, ok, u, e};
                      });
    // Checks that the handler is posted rather than called inside getUserInfo.
    EXPECT_FALSE(out->called);  // never during the call
    EXPECT_TRUE(waitFor([out] { return out->called; }));
    return *out;
  }
};

TEST_F(ShareKitTest, ConnectionsDecideWhichPlatformsServe) {
  EXPECT_TRUE(kit().isConnected(kShareTypeSinaWeibo));
  EXPECT_TRUE(kit().isConnected(kShareTypeQQ));  // served by the QQ zone keys
  EXPECT_FALSE(kit().isConnected(kShareTypeWeixiSession));
  EXPECT_FALSE(kit().isConnected(kShareTypeWeixiTimeline));
  kit().connectWeChat("wx123");
  EXPECT_TRUE(kit().isConnected(kShareTypeWeixiSession));
  EXPECT_TRUE(kit().isConnected(kShareTypeWeixiTimeline));

  // Tencent was never connected, so the answer is kShareErrorNotConnected and no one is asked.
  auto r = userInfo(kShareTypeTencentWeibo);
  EXPECT_FALSE(r.ok);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, kShareErrorNotConnected);
}

TEST_F(ShareKitTest, LocalStandInGrantsAFixedIdentityKeptInTheCredentialStore) {
  auto first = userInfo(kShareTypeSinaWeibo);
  ASSERT_TRUE(first.ok);
  // rfind with position 0 matches only at the start, so this checks the "sina-" prefix.
  EXPECT_EQ(first.user->uid.rfind("sina-", 0), 0u);
  EXPECT_FALSE(first.user->nickname.empty());
  auto cred = kit().credential(kShareTypeSinaWeibo);
  ASSERT_TRUE(cred);
  EXPECT_EQ(cred->uid, first.user->uid);
  // A derived token is an MD5 hex digest of 32 characters.
  EXPECT_EQ(cred->token.size(), 32u);
  EXPECT_TRUE(kit().hasAuthorized(kShareTypeSinaWeibo));
  EXPECT_FALSE(kit().hasAuthorized(kShareTypeQQSpace));
  // The token lives in the credential store, nowhere else.
  EXPECT_TRUE(store::CredentialStore::shared()->readDictionary("rg.share.1"));
  // No preferences were written at all.
  EXPECT_FALSE(Preferences::standard().dictionaryRepresentation().size());

  // Same keys, same identity, also after a cancelled authorisation.
  kit().cancelAuthorize(kShareTypeSinaWeibo);
  EXPECT_FALSE(kit().credential(kShareTypeSinaWeibo));
  // The same keys give the same uid and token, even after the stored item was removed.
  auto again = userInfo(kShareTypeSinaWeibo);
  EXPECT_EQ(again.user->uid, first.user->uid);
  EXPECT_EQ(kit().credential(kShareTypeSinaWeibo)->token, cred->token);

  // A configured identity (the sandbox's linked account, say) replaces the derived one.
  kit().cancelAuthorize(kShareTypeSinaWeibo);
  // The configured identity is used only because the stored credential was cancelled; otherwise
  // the stored one would answer first.
  kit().setLocalIdentity(kShareTypeSinaWeibo, {"sina-10001", "微博小影迷"}, "configured-token");
  auto configured = userInfo(kShareTypeSinaWeibo);
  EXPECT_EQ(configured.user->uid, "sina-10001");
  EXPECT_EQ(kit().credential(kShareTypeSinaWeibo)->token, "configured-token");
}

TEST_F(ShareKitTest, RefusalGivesMinus103AndStoresNothing) {
  // Refusal is checked after the stored credential, and QQ zone has none here, so the refusal is
  // reached.
  kit().setUserRefuses(true);
  auto r = userInfo(kShareTypeQQSpace);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.user);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, kShareErrorNotGranted);
  EXPECT_FALSE(kit().hasAuthorized(kShareTypeQQSpace));
}

TEST_F(ShareKitTest, AuthorisationServiceIsAskedWhenConfigured) {
  testing::LoopbackHttpServer server;
  // status and body are captured by reference, so each case below changes what the route answers.
  int status = 200;
  std::string body = R"({"uid":"qq-777","nickname":"小影","access_token":"tok-777"})";
  server.route("POST", "/oauth/authorize", [&](const testing::LoopbackHttpServer::Request&) {
    testing::LoopbackHttpServer::Response res;
    res.status = status;
    res.headers = {{"Content-Type", "application/json"}};
    res.body = body;
    return res;
  });
  kit().setAuthorizationServiceURL(server.url("/oauth/authorize"));

  auto granted = userInfo(kShareTypeQQSpace);
  ASSERT_TRUE(granted.ok);
  EXPECT_EQ(granted.user->uid, "qq-777");
  EXPECT_EQ(granted.user->nickname, "小影");
  // Asked for as QQ zone and read back as QQ: both use the same credential item.
  EXPECT_EQ(kit().credential(kShareTypeQQ)->token, "tok-777");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].body.find("app_key=qq-key"), std::string::npos);
  // 6 is kShareTypeQQSpace, the folded number sent to the service.
  EXPECT_NE(server.requests()[0].body.find("platform=6"), std::string::npos);

  struct Case {
    int status;
    std::string body;
    bool ok;
  } cases[] = {{404, "", true},                 // no such service: the local stand-in
               {500, "", false},                // a broken service is an error
               {200, R"({"uid":"x"})", false},  // no token
               {200, "<html>", false}};
  for (const auto& c : cases) {
    // Cancelling first makes each case reach the service rather than the credential stored by the
    // previous case.
    kit().cancelAuthorize(kShareTypeSinaWeibo);
    status = c.status;
    body = c.body;
    auto r = userInfo(kShareTypeSinaWeibo);
    EXPECT_EQ(r.ok, c.ok) << c.status << " " << c.body;
    EXPECT_EQ(kit().hasAuthorized(kShareTypeSinaWeibo), c.ok);
    if (!c.ok) {
      EXPECT_TRUE(r.error);
    }
  }
}

// An answer of the authorisation service past its bound fails as an unusable answer, never read
// whole, and nothing is granted; one of exactly the bound grants.
TEST_F(ShareKitTest, AnAuthorisationAnswerPastItsBoundIsUnusable) {
  testing::RawAnswerServer server;
  kit().setAuthorizationServiceURL(server.url("/oauth/authorize"));
  const std::string granted = R"({"uid":"qq-777","nickname":"小影","access_token":"tok-777"})";
  // 32 << 10 makes the bound 32768 bytes.
  const auto bound = static_cast<size_t>(ShareKit::kMaxAnswerBytes);
  using testing::Framing;
  using testing::paddedAnswer;
  struct Case {
    const char* name;
    Framing framing;
    size_t size;
    bool ok;
  } cases[] = {
      {"declared a byte past the bound", Framing::Declared, bound + 1, false},
      {"chunks a byte past the bound", Framing::Chunked, bound + 1, false},
      {"exactly the bound", Framing::Declared, bound, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets an answer built around the granted JSON at c.size bytes, framed as c.framing.
    server.setAnswer(paddedAnswer(c.framing, "application/json", granted, c.size));
    auto r = userInfo(kShareTypeQQSpace);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(kit().hasAuthorized(kShareTypeQQSpace), c.ok);
    if (c.ok) {
      EXPECT_EQ(r.user->uid, "qq-777");
      continue;
    }
    ASSERT_TRUE(r.error);
    // The HTTP layer's error reaches the handler unchanged, because ShareKit passes on any client
    // error.
    EXPECT_EQ(r.error->domain, net::kHttpErrorDomain);
    EXPECT_EQ(r.error->code, net::kHttpErrorBadServerResponse) << r.error->failureReason;
    EXPECT_EQ(r.error->description, "服务器的应答无效。");
  }
  // One request per case: the failing cases store nothing, so no case is answered from a stored
  // credential.
  EXPECT_EQ(server.requests(), 3);
}

TEST_F(ShareKitTest, SharesAreRecordedPerConnectedPlatform) {
  ShareContent content;
  content.title = "星际归途";
  content.url = "https://example.invalid/film/F001";
  std::vector<std::pair<int, ShareState>> answers;
  kit().share(content, {kShareTypeSinaWeibo, kShareTypeWeixiSession},
              [&](int p, ShareState s, std::optional<Error>) { answers.emplace_back(p, s); });
  // Answers are posted, so none arrive before the main run loop is drained.
  EXPECT_TRUE(answers.empty());
  RunLoop::main().drain();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::make_pair(int(kShareTypeSinaWeibo), ShareState::Success));
  // WeChat was never connected, so it fails and is missing from the records.
  EXPECT_EQ(answers[1], std::make_pair(int(kShareTypeWeixiSession), ShareState::Fail));
  ASSERT_EQ(kit().sharedRecords().size(), 1u);
  EXPECT_EQ(kit().sharedRecords()[0].content.title, "星际归途");
}

}  // namespace
}  // namespace rg::kits
