/*
 * Exercises the captcha requests end to end: the configuration they read, the bodies and addresses
 * they build, the lenient decoding of answers, the delivery of results and errors, the answer size
 * bound and the refusal of redirects. Tests that fake the network install a FakeHttpTransport on
 * the shared client and remove it afterwards. Tests that need a real server remove any transport
 * first and point "AppNewMobileApi" at a local server, restoring the configured base at the end.
 * Each asynchronous call is waited for by running the main loop until its handler has set a flag.
 */
#include "src/Utility/VTHttpRequest.h"

#include <gtest/gtest.h>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/JsonAnswerBound.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RawAnswerServer.h"
#include "src/Utility/VTConfigHelper.h"

namespace {

using Opt = std::optional<std::string>;

TEST(VTConfigHelper, FlatKeysAndOneDictionary) {
  const auto& a = VTConfigHelper::sharedConfig();
  // The shared configuration is one object: a second call returns the same address.
  EXPECT_EQ(&a, &VTConfigHelper::sharedConfig());
  EXPECT_EQ(VTConfigHelper::stringForKey("WSConfigure.SERVICE_URL_PHONE"),
            "http://127.0.0.1:8765/phone/Service.asmx");
  // Keys of the nested dictionary are reached through dotted flat names, while the dictionary
  // itself is not a top-level key.
  EXPECT_FALSE(a.count("WSConfigure"));
  EXPECT_FALSE(VTConfigHelper::stringForKey("WSConfigure.USER_ID").empty());
  ASSERT_TRUE(VTConfigHelper::getMemberCardInfo());
  EXPECT_EQ(VTConfigHelper::getMemberCardInfo()->at("cardFacadeCd").asString(), "卡号");
}

TEST(VTMobileHttpRequest, BodiesEndAtTheFirstAbsentValue) {
  EXPECT_EQ(rg::json::write(
                VTMobileHttpRequest::captchaRequestBody(Opt("mobile"), std::nullopt, Opt(""))),
            "{\"Type\":\"mobile\"}");
  // An absent first value leaves an empty object even though the last one is present.
  EXPECT_EQ(
      rg::json::write(VTMobileHttpRequest::captchaRequestBody(std::nullopt, Opt("138"), Opt(""))),
      "{}");
  auto verify = VTMobileHttpRequest::captchaVerifyBody(Opt("t1"), Opt("1234"), Opt("false"));
  EXPECT_EQ(verify["Disposable"], rg::Value("false"));  // a JSON text, not a boolean
  EXPECT_EQ(verify.asDict().size(), 3u);
}

TEST(VTMobileHttpRequest, PathsJoinWithOneSlash) {
  // With and without a leading slash, both paths land after exactly one slash under the configured
  // base.
  EXPECT_EQ(VTHttpRequest::urlForPath("/api/captchas/requests"),
            "http://127.0.0.1:8765/mobileapi/api/captchas/requests");
  EXPECT_EQ(VTHttpRequest::urlForPath("api/captchas/verify"),
            "http://127.0.0.1:8765/mobileapi/api/captchas/verify");
}

TEST(VTMobileHttpRequest, InvalidUTF8IsReplacedNotRefused) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc 中", "abc 中"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE4\xB8", "\xEF\xBF\xBD"},                              // cut sequence: one replacement
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // over-long form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  // Each case pairs raw bytes with the expected text; the input is streamed into the failure
  // message to name the failing case.
  for (const auto& c : cases) EXPECT_EQ(VTHttpRequest::decodeLeniently(c.in), c.out) << c.in;

  // The fake answers the verify address with JSON whose message ends in two invalid bytes; the
  // request must still parse, with each byte becoming one U+FFFD.
  auto fake = std::make_shared<rg::testing::FakeHttpTransport>();
  rg::net::HttpClient::shared().setTransport(fake);
  fake->answer("http://127.0.0.1:8765/mobileapi/api/captchas/verify",
               rg::testing::FakeHttpTransport::ok("{\"Code\":0,\"Message\":\"ok\xFF\xFE\"}",
                                                  "application/json"));
  std::optional<rg::Value> json;
  rg::OptError error;
  bool done = false;
  VTMobileHttpRequest::verifyMobileCaptchaWithToken(Opt("abc"), Opt("1234"), Opt("false"),
                                                    [&](auto, auto j, auto e) {
                                                      json = j;
                                                      error = e;
                                                      done = true;
                                                    });
  ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return done; }, 5));
  // The transport is removed as soon as the answer is in, so later tests reach the network again.
  rg::net::HttpClient::shared().setTransport(nullptr);
  EXPECT_FALSE(error);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["Code"].asInt(-1), 0);
  EXPECT_EQ((*json)["Message"].asString(), "ok\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(VTMobileHttpRequest, AnswersReachTheHandlerOnTheMainThread) {
  auto& loop = rg::RunLoop::main();
  auto fake = std::make_shared<rg::testing::FakeHttpTransport>();
  rg::net::HttpClient::shared().setTransport(fake);
  // One fake serves both addresses, JSON for the request and an HTML page for the verify, so one
  // handler sees a parsed answer and the other a parse error.
  fake->answer("http://127.0.0.1:8765/mobileapi/api/captchas/requests",
               rg::testing::FakeHttpTransport::ok("{\"Token\":\"abc\"}", "application/json"));
  fake->answer("http://127.0.0.1:8765/mobileapi/api/captchas/verify",
               rg::testing::FakeHttpTransport::ok("<html>oops</html>", "text/html"));

  // One counter serves both handlers, so each wait expects the count the previous one left plus
  // one.
  int calls = 0;
  std::optional<rg::Value> token;
  VTMobileHttpRequest::sendMobileCaptchasWithType(Opt("mobile"), Opt("13812345678"), Opt(""),
                                                  Opt(""),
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
  // Three members are sent because the empty cinema is still a present value; the metadata, though
  // given, is not sent.
  EXPECT_EQ(rg::json::parse(sent.body)->asDict().size(), 3u);

  bool gotError = false;
  VTMobileHttpRequest::verifyMobileCaptchaWithToken(Opt("abc"), Opt("1234"), Opt("false"),
                                                    [&](auto response, auto json, auto error) {
                                                      EXPECT_TRUE(response);
                                                      // An HTML answer still delivers the response, but
                                                      // with no JSON and with an error.
                                                      EXPECT_FALSE(json);
                                                      gotError = error.has_value();
                                                      ++calls;
                                                    });
  ASSERT_TRUE(loop.runUntil([&] { return calls == 2; }, 5));
  EXPECT_TRUE(gotError);
  rg::net::HttpClient::shared().setTransport(nullptr);
}

// A captcha answer is bound by what one can be: one a byte larger, however it is delimited, fails
// as an unusable answer without being read whole, and so does one that cannot be held.
TEST(VTMobileHttpRequest, AnAnswerPastItsBoundIsUnusable) {
  // With no fake transport, the requests go to the raw answer server.
  rg::net::HttpClient::shared().setTransport(nullptr);
  rg::testing::RawAnswerServer server;
  const std::string base = VTConfigHelper::stringForKey("AppNewMobileApi");
  VTConfigHelper::setValueForKey("AppNewMobileApi", rg::Value(server.url("/mobileapi")));
  // The helper serves answers around the 32768-byte bound (32 << 10); each run of the request
  // lambda returns the JSON or error it got, and the last lambda checks that an accepted answer
  // carries the token.
  rg::testing::eachAnswerAroundItsBound(
      server, R"({"Token":"t1","Code":0})", static_cast<size_t>(VTHttpRequest::kMaxAnswerBytes),
      [] {
        rg::testing::JsonAnswer out;
        bool done = false;
        VTMobileHttpRequest::sendMobileCaptchasWithType(Opt("mobile"), Opt("13812345678"), Opt(""),
                                                        Opt(""), [&](auto, auto j, auto e) {
                                                          out = {j, e};
                                                          done = true;
                                                        });
        EXPECT_TRUE(rg::RunLoop::main().runUntil([&] { return done; }, 20));
        return out;
      },
      [](const rg::Value& json) { EXPECT_EQ(json["Token"].asString(), "t1"); });
  // The configured base is put back so later tests post to the usual address.
  VTConfigHelper::setValueForKey("AppNewMobileApi", rg::Value(base));
}

TEST(VTMobileHttpRequest, ARedirectIsRefusedAndNothingIsPostedElsewhere) {
  // The verify body carries the text-message code and its token.
  rg::testing::LoopbackHttpServer service, elsewhere;
  // Each redirect status gets its own prefix, so setting the base to service.url("/api/307") makes
  // urlForPath("api/captchas/verify") reach only the route answering 307.
  for (int status : {301, 302, 303, 307, 308})
    service.route("POST", "/api/" + std::to_string(status) + "/api/captchas/verify",
                  [&, status](const auto&) {
                    rg::testing::LoopbackHttpServer::Response moved;
                    moved.status = status;
                    moved.headers = {{"Location", elsewhere.url("/api/captchas/verify")}};
                    return moved;
                  });
  // The redirect target answers success, so any request reaching it would show up in its request
  // log.
  elsewhere.route("POST", "/api/captchas/verify", [](const auto&) {
    rg::testing::LoopbackHttpServer::Response ok;
    ok.headers = {{"Content-Type", "application/json"}};
    ok.body = "{\"Code\":0}";
    return ok;
  });
  rg::net::HttpClient::shared().setTransport(nullptr);
  const std::string base = VTConfigHelper::stringForKey("AppNewMobileApi");
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    VTConfigHelper::setValueForKey("AppNewMobileApi",
                                   rg::Value(service.url("/api/" + std::to_string(status))));
    bool done = false;
    std::optional<rg::Value> json;
    rg::OptError error;
    VTMobileHttpRequest::verifyMobileCaptchaWithToken(Opt("token"), Opt("1234"), Opt("false"),
                                                      [&](auto, auto j, auto e) {
                                                        json = j;
                                                        error = e;
                                                        done = true;
                                                      });
    ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return done; }, 10));
    EXPECT_FALSE(json);
    ASSERT_TRUE(error);
    // A refused redirect arrives as a bad-server-response error rather than as the target's
    // answer.
    EXPECT_EQ(error->code, rg::net::kHttpErrorBadServerResponse);
  }
  VTConfigHelper::setValueForKey("AppNewMobileApi", rg::Value(base));
  // Five requests, one per status, reached the service, and none reached the target.
  EXPECT_EQ(service.requests().size(), 5u);
  EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace
