#include "src/Utility/VTHttpRequest.h"

#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/FakeHttpTransport.h"
#include "src/Utility/VTConfigHelper.h"

namespace {

using Opt = std::optional<std::string>;

TEST(VTConfigHelper, FlatKeysAndOneDictionary) {
  const auto& a = VTConfigHelper::sharedConfig();
  EXPECT_EQ(&a, &VTConfigHelper::sharedConfig());
  EXPECT_EQ(VTConfigHelper::stringForKey("WSConfigure.SERVICE_URL_PHONE"), "http://127.0.0.1:8765/phone/Service.asmx");
  EXPECT_FALSE(a.count("WSConfigure"));
  EXPECT_FALSE(VTConfigHelper::stringForKey("WSConfigure.USER_ID").empty());
  ASSERT_TRUE(VTConfigHelper::getMemberCardInfo());
  EXPECT_EQ(VTConfigHelper::getMemberCardInfo()->at("cardFacadeCd").asString(), "卡号");
}

TEST(VTMobileHttpRequest, BodiesEndAtTheFirstAbsentValue) {
  EXPECT_EQ(rg::json::write(VTMobileHttpRequest::captchaRequestBody(Opt("mobile"), std::nullopt, Opt(""))),
            "{\"Type\":\"mobile\"}");
  EXPECT_EQ(rg::json::write(VTMobileHttpRequest::captchaRequestBody(std::nullopt, Opt("138"), Opt(""))), "{}");
  auto verify = VTMobileHttpRequest::captchaVerifyBody(Opt("t1"), Opt("1234"), Opt("false"));
  EXPECT_EQ(verify["Disposable"], rg::Value("false"));  // a JSON text, not a boolean
  EXPECT_EQ(verify.asDict().size(), 3u);
}

TEST(VTMobileHttpRequest, PathsJoinWithOneSlash) {
  EXPECT_EQ(VTHttpRequest::urlForPath("/api/captchas/requests"), "http://127.0.0.1:8765/mobileapi/api/captchas/requests");
  EXPECT_EQ(VTHttpRequest::urlForPath("api/captchas/verify"), "http://127.0.0.1:8765/mobileapi/api/captchas/verify");
}

TEST(VTMobileHttpRequest, AnswersReachTheHandlerOnTheMainThread) {
  auto& loop = rg::RunLoop::main();
  auto fake = std::make_shared<rg::testing::FakeHttpTransport>();
  rg::net::HttpClient::shared().setTransport(fake);
  fake->answer("http://127.0.0.1:8765/mobileapi/api/captchas/requests",
               rg::testing::FakeHttpTransport::ok("{\"Token\":\"abc\"}", "application/json"));
  fake->answer("http://127.0.0.1:8765/mobileapi/api/captchas/verify",
               rg::testing::FakeHttpTransport::ok("<html>oops</html>", "text/html"));

  int calls = 0;
  std::optional<rg::Value> token;
  VTMobileHttpRequest::sendMobileCaptchasWithType(Opt("mobile"), Opt("13812345678"), Opt(""), Opt(""),
                                                  [&](auto response, auto json, auto error) {
                                                    EXPECT_TRUE(rg::RunLoop::isMainThread());
                                                    EXPECT_TRUE(response);
                                                    EXPECT_FALSE(error);
                                                    token = json;
                                                    ++calls;
                                                  });
  ASSERT_TRUE(loop.runUntil([&] { return calls == 1; }, 5));
  ASSERT_TRUE(token);
  EXPECT_EQ((*token)["Token"].asString(), "abc");
  auto sent = fake->lastRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(rg::json::parse(sent.body)->asDict().size(), 3u);

  bool gotError = false;
  VTMobileHttpRequest::verifyMobileCaptchaWithToken(Opt("abc"), Opt("1234"), Opt("false"),
                                                    [&](auto response, auto json, auto error) {
                                                      EXPECT_TRUE(response);
                                                      EXPECT_FALSE(json);
                                                      gotError = error.has_value();
                                                      ++calls;
                                                    });
  ASSERT_TRUE(loop.runUntil([&] { return calls == 2; }, 5));
  EXPECT_TRUE(gotError);
  rg::net::HttpClient::shared().setTransport(nullptr);
}

}  // namespace
