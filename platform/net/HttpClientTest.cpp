/*
 * Tests HttpClient against a loopback HTTP server, raw socket servers that answer with fixed
 * bytes, and a scripted fake transport. The fixture makes this thread the main thread and restores
 * the libcurl transport before and after each test, so a fake installed by one test never reaches
 * the next. Async tests drive the main loop with runUntil, then wait until no global work is under
 * way and drain the loop before counting handler calls, so a late second call would be counted.
 * Together the cases cover header handling, the encoding helpers, host reading, error codes and
 * their Chinese wording, redirects, cancellation, and handlers that start, wait for or cancel
 * other requests.
 */
#include "platform/net/HttpClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include <thread>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/CurlTransport.h"
#include "platform/net/UrlText.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RawAnswerServer.h"

using namespace rg;
using namespace rg::net;
using rg::testing::FakeHttpTransport;
using rg::testing::LoopbackHttpServer;
using rg::testing::RawAnswerServer;

namespace {

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::main();  // this thread is the main thread
    // Clears any transport a previous test installed, so the real libcurl transport serves this
    // test.
    HttpClient::shared().setTransport(nullptr);
  }
  void TearDown() override { HttpClient::shared().setTransport(nullptr); }
  // Each test gets its own server, so routes set in one test never answer another.
  LoopbackHttpServer server;
};

// A GET with a 5-second time-out, so a hung exchange fails the test quickly instead of after the
// 60-second default.
HttpRequest get(const std::string& url, double timeout = 5) {
  HttpRequest r;
  r.url = url;
  r.timeoutSeconds = timeout;
  return r;
}

// The duplicate "content-type" appended by hand is erased by the next setHeader, while the first
// entry keeps its spelling and its place ahead of "SOAPAction".
TEST(HttpRequestTest, SetHeaderReplacesInPlaceAndLooksUpCaseInsensitively) {
  HttpRequest r;
  r.setHeader("Content-Type", "a");
  r.setHeader("SOAPAction", "x");
  r.headers.emplace_back("content-type", "dup");
  r.setHeader("CONTENT-TYPE", "b");
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Content-Type", "b"}));
  EXPECT_EQ(r.headers[1].first, "SOAPAction");
  EXPECT_EQ(r.header("soapaction"), "x");
  EXPECT_EQ(r.header("missing"), "");
}

TEST(HttpRequestTest, EncodingHelpersAndHosts) {
  // Space, '&', '=' and '/' are escaped, 'é' becomes its two UTF-8 bytes, and '~', '-', '.' and
  // '_' stay as they are.
  EXPECT_EQ(urlEncode("a b&c=d/é~-._"), "a%20b%26c%3Dd%2F%C3%A9~-._");
  // Each of the two Chinese characters is three UTF-8 bytes, and '+' and '=' inside the value are
  // escaped so that they cannot be read as form syntax.
  EXPECT_EQ(formEncode({{"user", "张三"}, {"q", "1+1=2"}}), "user=%E5%BC%A0%E4%B8%89&q=1%2B1%3D2");
  auto form = formPost("http://h/p", {{"a", "1"}}, 10);
  EXPECT_EQ(form.method, "POST");
  EXPECT_EQ(form.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(form.timeoutSeconds, 10);
  ValueDict d;
  d["k"] = Value("v");
  auto json = jsonPost("http://h/p", Value(d));
  EXPECT_EQ(json.header("content-type"), "application/json");
  EXPECT_EQ(json::parse(json.body).value()["k"].asString(), "v");
  // hostOf lowers the host and drops the port and the query.
  EXPECT_EQ(hostOf("http://Example.COM:8080/a?b"), "example.com");
  EXPECT_EQ(hostOf("https://127.0.0.1/x"), "127.0.0.1");
  EXPECT_EQ(hostOf("not a url"), "");
  EXPECT_EQ(hostOf(""), "");
  EXPECT_EQ(statusText(500), "内部服务器错误");
}

// Each case pairs an address with the host hostAsWritten should give. The "" cases cover an
// unclosed bracket, no scheme, a single slash, a scheme that starts with a digit, an empty scheme
// and an empty address.
TEST(UrlTextTest, HostAsWrittenIsReadWithoutTheLibrary) {
  struct Case {
    const char* url;
    const char* host;
  };
  for (const Case& c : {
           Case{"http://127.0.0.1:8765/phone/Service.asmx", "127.0.0.1"},
           Case{"https://Example.COM", "example.com"},
           Case{"http://user:pa:ss@host.test:80/p", "host.test"},
           Case{"http://a@b@host.test/", "host.test"},
           Case{"http://host.test?q=1", "host.test"},
           Case{"http://host.test#top", "host.test"},
           Case{"http://[::1]:8080/x", "[::1]"},
           Case{"svn+ssh://host.test/x", "host.test"},
           Case{"http://[::1/x", ""},
           Case{"host.test/x", ""},
           Case{"http:/host.test/x", ""},
           Case{"1http://host.test/", ""},
           Case{"://host.test/", ""},
           Case{"", ""},
       }) {
    // SCOPED_TRACE names the address in any failure inside the loop.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(detail::hostAsWritten(c.url), c.host);
  }
}

// The route echoes the two X- headers joined together, so "12" shows they were sent in the order
// set.
TEST_F(HttpClientTest, AnswerCarriesStatusMimeTypeHeadersAndBody) {
  server.route("POST", "/echo", [](const LoopbackHttpServer::Request& r) {
    LoopbackHttpServer::Response out;
    out.headers = {{"Content-Type", "text/xml; charset=UTF-8"},
                   {"X-Order", r.header("X-First") + r.header("X-Second")}};
    out.body = "<got>" + r.body + "</got>";
    return out;
  });
  HttpRequest r = get(server.url("/echo"));
  r.method = "POST";
  r.headers = {{"X-First", "1"}, {"X-Second", "2"}};
  r.body = "payload";
  Error error;
  auto response = HttpClient::shared().sendSync(r, &error);
  ASSERT_TRUE(response) << error.description << " " << error.failureReason;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->mimeType, "text/xml");
  EXPECT_EQ(response->textEncoding, "utf-8");
  EXPECT_EQ(response->header("x-order"), "12");
  EXPECT_EQ(response->body, "<got>payload</got>");
  // The Content-Length the server sent matches the body actually read.
  EXPECT_EQ(response->expectedContentLength(), static_cast<int64_t>(response->body.size()));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Expect"), "");  // no 100-continue round trip
}

TEST_F(HttpClientTest, RequestsInARowEachSendTheirOwnMethodHeadersAndBody) {
  // Handles (and their header lists) are kept between requests: nothing of one request may
  // reach the next.
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "HEAD"})
    server.route(method, "/r", [](const LoopbackHttpServer::Request& r) {
      LoopbackHttpServer::Response out;
      out.body = r.method + ":" + r.body;
      return out;
    });
  struct Case {
    const char* name;
    const char* method;
    const char* tag;  // sent as X-Tag; each case also sends a header of its own name
    const char* body;
    const char* answer;  // the body the client reads back
  };
  // Each case also sends "X-<tag>-only". The case with an empty tag sends "X--only" and no X-Tag,
  // which is why its X-Tag expectation is "".
  const Case cases[] = {
      {"post", "POST", "one", "first=1", "POST:first=1"},
      {"get after post sends no body", "GET", "two", "", "GET:"},
      {"post after get", "POST", "", "second=22", "POST:second=22"},
      {"put", "PUT", "three", "put-body", "PUT:put-body"},
      {"post after put is a post", "POST", "four", "x", "POST:x"},
      {"head", "HEAD", "five", "", ""},
      {"get after head reads its body", "GET", "six", "", "GET:"},
      {"empty post", "POST", "seven", "", "POST:"},
      // The same headers again: the handle's header list is sent again.
      {"post with the same headers", "POST", "seven", "again", "POST:again"},
      {"then other headers", "POST", "eight", "x", "POST:x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest r = get(server.url("/r"));
    r.method = c.method;
    r.body = c.body;
    if (*c.tag) r.setHeader("X-Tag", c.tag);
    r.setHeader(std::string("X-") + c.tag + "-only", "1");
    Error error;
    // requireSuccess false, so the answer comes back whatever its status.
    auto response = HttpClient::shared().sendSync(r, &error, false);
    ASSERT_TRUE(response) << error.description << " " << error.failureReason;
    EXPECT_EQ(response->body, c.answer);
    auto seen = server.requests();
    ASSERT_FALSE(seen.empty());
    const auto& last = seen.back();
    EXPECT_EQ(last.method, c.method);
    EXPECT_EQ(last.body, c.body);
    EXPECT_EQ(last.header("X-Tag"), c.tag);
    // No other case's only-header may arrive. The two "seven" cases share a tag, so the comparison
    // leaves each out of the other's check.
    for (const Case& other : cases)
      if (std::string(other.tag) != c.tag)
        EXPECT_EQ(last.header(std::string("X-") + other.tag + "-only"), "") << other.name;
  }
  // One request per case, so none was sent twice or retried.
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

// The 0.3-second time-out must end the wait well before the slow route answers; took under 3
// seconds shows that the client, not the server, ended it.
TEST_F(HttpClientTest, ShortTimeOutAgainstSlowServerIsTimedOut) {
  server.routeSlow("POST", "/slow");
  HttpRequest r = get(server.url("/slow"), 0.3);
  r.method = "POST";
  r.body = "<x/>";
  Error error;
  auto started = std::chrono::steady_clock::now();
  auto response = HttpClient::shared().sendSync(r, &error, false);
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_FALSE(response);
  EXPECT_EQ(error.domain, kHttpErrorDomain);
  EXPECT_EQ(error.code, kHttpErrorTimedOut);
  EXPECT_LT(took, 3.0);

  // The same request driven by the main loop: curl's own deadline ends it there too.
  OptError asyncError;
  bool answered = false;
  started = std::chrono::steady_clock::now();
  HttpClient::shared().sendAsync(
      r,
      [&](std::optional<HttpResponse> got, OptError e) {
        answered = true;
        EXPECT_FALSE(got);
        asyncError = e;
      },
      false);
  // runUntil gives up after 5 seconds; an assertion failure here means the handler never ran.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return answered; }, 5));
  took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_TRUE(asyncError);
  EXPECT_EQ(asyncError->code, kHttpErrorTimedOut);
  EXPECT_LT(took, 3.0);
}

// The same 500 answer is returned in SOAP mode and refused in strict mode.
TEST_F(HttpClientTest, ServerErrorIsAnAnswerInSoapModeAndAnErrorOtherwise) {
  server.route("POST", "/soap", [](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.status = 500;
    out.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    out.body = "<Fault>bad</Fault>";
    return out;
  });
  HttpRequest r = get(server.url("/soap"));
  r.method = "POST";
  Error error;
  auto soap = HttpClient::shared().sendSync(r, &error, false);
  ASSERT_TRUE(soap);
  EXPECT_EQ(soap->status, 500);
  EXPECT_EQ(soap->mimeType, "text/xml");
  EXPECT_EQ(soap->body, "<Fault>bad</Fault>");

  Error strictError;
  auto strict = HttpClient::shared().sendSync(r, &strictError, true);
  EXPECT_FALSE(strict);
  EXPECT_EQ(strictError.domain, kHttpErrorDomain);
  EXPECT_EQ(strictError.code, kHttpErrorBadServerResponse);
  // Both the failure reason and the description name the status, so logs and alerts both show it.
  EXPECT_NE(strictError.failureReason.find("500"), std::string::npos);
  EXPECT_NE(strictError.description.find("500"), std::string::npos);
}

TEST_F(HttpClientTest, CookiesOfOneAnswerGoWithTheNextRequest) {
  server.route("POST", "/login", [](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.headers = {{"Set-Cookie", "SESSION=abc123; Path=/; HttpOnly"},
                   {"Set-Cookie", "lang=zh; Path=/svc"}};
    out.body = "ok";
    return out;
  });
  server.route("POST", "/svc/pay", [](const LoopbackHttpServer::Request& r) {
    LoopbackHttpServer::Response out;
    out.body = r.header("Cookie");
    return out;
  });
  // The jar is filled by hand from the answer; the client itself keeps no cookies between
  // requests.
  CookieJar jar;
  HttpRequest login = get(server.url("/login"));
  login.method = "POST";
  Error error;
  auto first = HttpClient::shared().sendSync(login, &error);
  ASSERT_TRUE(first);
  jar.storeFrom(*first);

  HttpRequest pay = get(server.url("/svc/pay"));
  pay.method = "POST";
  jar.applyTo(pay);
  auto second = HttpClient::shared().sendSync(pay, &error);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "lang=zh; SESSION=abc123");  // longer path first

  // Another jar (another binding) carries nothing.
  CookieJar other;
  HttpRequest bare = get(server.url("/svc/pay"));
  other.applyTo(bare);
  EXPECT_EQ(bare.header("Cookie"), "");
}

// The block makes a server and destroys it at once, leaving its port with nothing listening, so
// connecting there is refused.
TEST_F(HttpClientTest, TransportFailuresMapToTheirCodes) {
  int closedPort;
  {
    LoopbackHttpServer gone;
    closedPort = gone.port();
  }
  server.route("GET", "/to-file", [](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.status = 302;
    // A redirect to the file scheme must be refused as an unsupported URL and not followed.
    out.headers = {{"Location", "file:///etc/passwd"}};
    return out;
  });
  struct Case {
    std::string url;
    int code;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/x", kHttpErrorCannotConnect},
      {"ftp://127.0.0.1/x", kHttpErrorUnsupportedURL},
      {"", kHttpErrorBadURL},
      {"no scheme at all", kHttpErrorBadURL},
      {server.url("/to-file"), kHttpErrorUnsupportedURL},  // a redirect may not leave http(s)
  };
  for (const auto& c : cases) {
    Error error;
    auto response = HttpClient::shared().sendSync(get(c.url), &error, false);
    EXPECT_FALSE(response) << c.url;
    EXPECT_EQ(error.domain, kHttpErrorDomain) << c.url;
    EXPECT_EQ(error.code, c.code) << c.url << " " << error.failureReason;
  }
}

// What reaches an alert reads as a phone set to Chinese words it, for real failures on the
// loopback interface.
TEST_F(HttpClientTest, FailuresAreDescribedAsAPhoneSetToChineseDescribesThem) {
  int closedPort;
  {
    LoopbackHttpServer gone;
    closedPort = gone.port();
  }
  // The /cut route breaks off its 4096-byte body partway, as cutAfter sets, which the client
  // reports as a lost connection.
  server.routeSlow("GET", "/slow");
  server.route("GET", "/cut", [](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.body = std::string(4096, 'x');
    out.cutAfter = 100;
    return out;
  });
  server.route("GET", "/loop", [](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.status = 302;
    // /loop redirects to itself, so following it runs past the redirect limit.
    out.headers = {{"Location", "/loop"}};
    return out;
  });
  server.route("GET", "/broken", [](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.status = 500;
    return out;
  });
  // Answers that are not HTTP: the address was fine, the answer is not.
  RawAnswerServer garbage("SSH-2.0-OpenSSH_9.2\r\n");
  RawAnswerServer http09("<html>no status line</html>");
  RawAnswerServer badStatus("HTTP/1.1 abc OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // The flag is set before the call, so sendSync returns cancelled without sending anything.
  const std::atomic<bool> cancelled{true};
  // https to the plain HTTP server's port, so the TLS handshake fails.
  const std::string https = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
  struct Case {
    const char* name;
    HttpRequest request;
    int code;
    const char* description;
    const std::atomic<bool>* cancel = nullptr;
  };
  const Case cases[] = {
      {"refused", get("http://127.0.0.1:" + std::to_string(closedPort) + "/x"),
       kHttpErrorCannotConnect, "未能连接到服务器。"},
      {"no answer in time", get(server.url("/slow"), 0.3), kHttpErrorTimedOut, "请求超时。"},
      {"answer broken off", get(server.url("/cut")), kHttpErrorNetworkConnectionLost,
       "网络连接已中断。"},
      {"no TLS where it was asked for", get(https), kHttpErrorSecureConnectionFailed,
       "发生了SSL错误，无法建立与该服务器的安全连接。"},
      {"redirected in a circle", get(server.url("/loop")), kHttpErrorTooManyRedirects,
       "重定向次数过多。"},
      {"server error", get(server.url("/broken")), kHttpErrorBadServerResponse,
       "服务器出错（500 内部服务器错误）。"},
      {"another scheme", get("ftp://127.0.0.1/x"), kHttpErrorUnsupportedURL, "不支持的网址。"},
      {"a line of garbage", get(garbage.url()), kHttpErrorBadServerResponse, "服务器的应答无效。"},
      {"HTTP/0.9", get(http09.url()), kHttpErrorBadServerResponse, "服务器的应答无效。"},
      {"bad status line", get(badStatus.url()), kHttpErrorBadServerResponse, "服务器的应答无效。"},
      {"no address", get(""), kHttpErrorBadURL, "网址无效。"},
      {"cancelled", get(server.url("/slow")), kHttpErrorCancelled, "已取消。", &cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error error;
    // requireSuccess true, so the /broken route's 500 becomes an error with the status in its
    // description.
    EXPECT_FALSE(HttpClient::shared().sendSync(c.request, &error, true, c.cancel));
    EXPECT_EQ(error.domain, kHttpErrorDomain);
    EXPECT_EQ(error.code, c.code) << error.failureReason;
    EXPECT_EQ(error.description, c.description);
  }
  // Failures the loopback interface cannot cause are worded the same way.
  for (const auto& [code, description] : std::vector<std::pair<int, std::string>>{
           {kHttpErrorNotConnected, "似乎已断开与互联网的连接。"},
           {kHttpErrorCannotFindHost, "未能找到使用指定主机名的服务器。"},
           {kHttpErrorUnknown, "发生了未知错误。"}})
    EXPECT_EQ(httpError(code).description, description) << code;
}

TEST_F(HttpClientTest, RequestThatMayNotFollowRedirectsGetsThe3xxAnswer) {
  std::atomic<int> reachedTarget{0};
  server.route("POST", "/moved", [](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    // Because 307 keeps the method, following it would resend the POST body to /target, which
    // reachedTarget would count.
    out.status = 307;  // keeps method and body when followed
    out.headers = {{"Location", "/target"}};
    return out;
  });
  server.route("POST", "/target", [&](const LoopbackHttpServer::Request&) {
    ++reachedTarget;
    return LoopbackHttpServer::Response{};
  });
  HttpRequest r = get(server.url("/moved"));
  r.method = "POST";
  r.body = "userPass=secret";
  // With following off, the 307 itself is the answer: returned in SOAP mode, refused in strict
  // mode, and /target is never reached.
  r.followRedirects = false;
  Error error;
  auto soap = HttpClient::shared().sendSync(r, &error, false);
  ASSERT_TRUE(soap);
  EXPECT_EQ(soap->status, 307);
  auto strict = HttpClient::shared().sendSync(r, &error, true);
  EXPECT_FALSE(strict);
  EXPECT_EQ(error.code, kHttpErrorBadServerResponse);
  EXPECT_EQ(reachedTarget.load(), 0);

  r.followRedirects = true;  // plain downloads still follow
  auto followed = HttpClient::shared().sendSync(r, &error, true);
  ASSERT_TRUE(followed);
  EXPECT_EQ(reachedTarget.load(), 1);
}

// A header value containing CR LF is refused as a bad URL before anything is sent, so the server
// sees no request.
TEST_F(HttpClientTest, HeaderFieldWithLineBreakIsRefused) {
  HttpRequest r = get(server.url("/x"));
  r.setHeader("X-Evil", "a\r\nInjected: 1");
  Error error;
  EXPECT_FALSE(HttpClient::shared().sendSync(r, &error));
  EXPECT_EQ(error.code, kHttpErrorBadURL);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, AsyncHandlerRunsOnceOnTheMainThread) {
  server.route("GET", "/hello", [](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.body = "hi";
    return out;
  });
  int calls = 0;
  bool onMain = false;
  std::optional<HttpResponse> got;
  HttpClient::shared().sendAsync(get(server.url("/hello")),
                                 [&](std::optional<HttpResponse> r, OptError e) {
                                   ++calls;
                                   onMain = RunLoop::isMainThread();
                                   got = std::move(r);
                                   EXPECT_FALSE(e);
                                 });
  EXPECT_EQ(calls, 0);  // never synchronously
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls > 0; }, 5));
  // No second call follows once the request's work has ended and what it posted has run.
  ASSERT_TRUE(RunLoop::main().runUntil([] { return globalWorkUnderWay() == 0; }, 5));
  // drain runs anything still posted to the loop, so a second call would be counted before the
  // check.
  RunLoop::main().drain();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMain);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->body, "hi");
}

// The slow route holds its answer until release, so the task is cancelled while its transfer is
// still under way.
TEST_F(HttpClientTest, CancelledAsyncRequestEndsWithCancelledOnce) {
  server.routeSlow("GET", "/slow");
  int calls = 0;
  OptError err;
  auto task = HttpClient::shared().sendAsync(get(server.url("/slow"), 30),
                                             [&](std::optional<HttpResponse> r, OptError e) {
                                               ++calls;
                                               EXPECT_FALSE(r);
                                               err = e;
                                             });
  // Wait for the request to reach the server (the main loop sends it), then cancel.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !server.requests().empty(); }, 5));
  // Cancelled only once the server holds the request, so the cancellation ends a transfer that is
  // under way, not one that has not started.
  task->cancel();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls > 0; }, 5));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, kHttpErrorCancelled);
  // Releasing the held answer lets the transfer's own end come; it must not reach the handler a
  // second time.
  server.release();
  // The transfer's end posts no second call.
  ASSERT_TRUE(RunLoop::main().runUntil([] { return globalWorkUnderWay() == 0; }, 5));
  RunLoop::main().drain();
  EXPECT_EQ(calls, 1);
}

// The handler of an answer the main loop delivers may start the next request, wait in a nested
// loop for another answer, or cancel another request: each request still ends once.
TEST_F(HttpClientTest, HandlerMayStartWaitForOrCancelOtherRequests) {
  server.route("GET", "/next", [](const LoopbackHttpServer::Request&) {
    LoopbackHttpServer::Response out;
    out.body = "next";
    return out;
  });
  server.routeSlow("GET", "/a");
  server.routeSlow("GET", "/b");
  // react runs inside whichever handler is called first. cancelled is how many of the two requests
  // should end cancelled, and startsNext says whether a /next request should complete.
  struct Case {
    const char* name;
    // Run inside the first handler; `other` is the other request.
    std::function<void(HttpTask& other, const std::function<bool()>& otherDone)> react;
    // Both requests are cancelled at once instead of answered: they end in one round of the loop.
    bool cancelBoth;
    int cancelled;
    bool startsNext;
  };
  std::string nextBody;
  int nextCalls = 0;
  // Sends a new async request from inside a handler; its own handler must run exactly once.
  auto startNext = [&](HttpTask&, const std::function<bool()>&) {
    HttpClient::shared().sendAsync(get(server.url("/next")),
                                   [&](std::optional<HttpResponse> r, OptError) {
                                     ++nextCalls;
                                     nextBody = r ? r->body : "error";
                                   });
  };
  // Runs a nested loop inside the handler until the other request's handler has run.
  auto waitForOther = [](HttpTask&, const std::function<bool()>& otherDone) {
    EXPECT_TRUE(RunLoop::main().runUntil(otherDone, 5));
  };
  // Cancels the other request from inside the handler, so the other must end with the cancelled
  // error even if its answer had arrived.
  auto cancelOther = [](HttpTask& other, const std::function<bool()>&) { other.cancel(); };
  const Case cases[] = {
      {"starts the next request", startNext, false, 0, true},
      {"waits in a nested loop for the other answer", waitForOther, false, 0, false},
      {"cancels the other request", cancelOther, false, 1, false},
      {"both cancelled, starts the next request", startNext, true, 2, true},
      {"both cancelled, waits in a nested loop for the other", waitForOther, true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nextBody.clear();
    nextCalls = 0;
    size_t before = server.requests().size();
    int calls[2] = {0, 0};
    OptError errors[2];
    std::shared_ptr<HttpTask> tasks[2];
    bool reacted = false;
    // Only the first handler to run calls react, guarded by reacted. An answer that is not an
    // error must carry the body "late", as the slow routes answer once released.
    auto handler = [&](int i) {
      return [&, i](std::optional<HttpResponse> r, OptError e) {
        ++calls[i];
        errors[i] = e;
        if (!e) EXPECT_EQ(r->body, "late");
        if (reacted) return;
        reacted = true;
        c.react(*tasks[1 - i], [&, other = 1 - i] { return calls[other] > 0; });
      };
    };
    tasks[0] = HttpClient::shared().sendAsync(get(server.url("/a")), handler(0));
    tasks[1] = HttpClient::shared().sendAsync(get(server.url("/b")), handler(1));
    // Both requests must have reached the server before they are released or cancelled.
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return server.requests().size() == before + 2; }, 5));
    if (c.cancelBoth) {
      tasks[0]->cancel();
      tasks[1]->cancel();
    } else {
      server.release();  // both answers are let go together
    }
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls[0] > 0 && calls[1] > 0; }, 5));
    // After both are cancelled, the held answers are let go so that their transfers end and can be
    // checked for a second call.
    if (c.cancelBoth) server.release();
    ASSERT_TRUE(RunLoop::main().runUntil([] { return globalWorkUnderWay() == 0; }, 5));
    RunLoop::main().drain();
    EXPECT_EQ(calls[0], 1);
    EXPECT_EQ(calls[1], 1);
    int cancelled = 0;
    // Counts how many of the two requests ended with the cancelled error.
    for (const OptError& e : errors) cancelled += e && e->code == kHttpErrorCancelled;
    EXPECT_EQ(cancelled, c.cancelled);
    EXPECT_EQ(nextCalls, c.startsNext ? 1 : 0);
    if (c.startsNext) EXPECT_EQ(nextBody, "next");
  }
}

// A request refused before anything is sent, or whose connection fails as soon as it is tried
// (in the call), still answers from the loop, never inside the call.
TEST_F(HttpClientTest, RefusedAsyncRequestAnswersFromTheLoop) {
  int closedPort;
  {
    LoopbackHttpServer gone;
    closedPort = gone.port();
  }
  struct Case {
    std::string url;
    int code;
  } cases[] = {
      {"ftp://127.0.0.1/x", kHttpErrorUnsupportedURL},
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/x", kHttpErrorCannotConnect},
  };
  for (const auto& c : cases) {
    int calls = 0;
    OptError err;
    HttpClient::shared().sendAsync(get(c.url), [&](std::optional<HttpResponse> r, OptError e) {
      ++calls;
      EXPECT_FALSE(r);
      err = e;
    });
    // Even a request refused at once must not call its handler inside sendAsync.
    EXPECT_EQ(calls, 0) << c.url;
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return calls > 0; }, 5)) << c.url;
    RunLoop::main().drain();
    EXPECT_EQ(calls, 1) << c.url;
    ASSERT_TRUE(err) << c.url;
    EXPECT_EQ(err->code, c.code) << c.url;
  }
}

TEST_F(HttpClientTest, FakeTransportScriptsAnswersFailuresAndHeldAnswers) {
  auto fake = std::make_shared<FakeHttpTransport>();
  HttpClient::shared().setTransport(fake);
  fake->answer("http://svc/a", FakeHttpTransport::ok("first", "text/xml; charset=utf-8"));
  fake->answer("http://svc/a", FakeHttpTransport::ok("second"));
  fake->enqueue(FakeHttpTransport::failure(kHttpErrorTimedOut));
  // In strict mode the queued 503 is refused as kHttpErrorBadServerResponse.
  fake->enqueue(FakeHttpTransport::withStatus(503, "busy"));

  Error error;
  auto a1 = HttpClient::shared().sendSync(get("http://svc/a?x=1"), &error);
  ASSERT_TRUE(a1);
  EXPECT_EQ(a1->body, "first");
  EXPECT_EQ(a1->mimeType, "text/xml");
  EXPECT_EQ(HttpClient::shared().sendSync(get("http://svc/a"), &error)->body, "second");
  EXPECT_EQ(HttpClient::shared().sendSync(get("http://svc/a"), &error)->body,
            "second");  // last repeats
  EXPECT_FALSE(HttpClient::shared().sendSync(get("http://svc/other"), &error));
  EXPECT_EQ(error.code, kHttpErrorTimedOut);
  EXPECT_FALSE(HttpClient::shared().sendSync(get("http://svc/other"), &error));
  EXPECT_EQ(error.code, kHttpErrorBadServerResponse);
  EXPECT_EQ(HttpClient::shared().sendSync(get("http://svc/other"), &error, false)->status, 404);
  // Every send counts as a request, failed ones included: six in all.
  EXPECT_EQ(fake->requestCount(), 6u);
  EXPECT_EQ(fake->lastRequest().url, "http://svc/other");

  // The fake is not a CurlTransport, so this async request runs on the worker path and waits there
  // until release.
  fake->answer("http://svc/held", FakeHttpTransport::heldAnswer(FakeHttpTransport::ok("late")));
  std::string body;
  HttpClient::shared().sendAsync(
      get("http://svc/held"),
      [&](std::optional<HttpResponse> r, OptError) { body = r ? r->body : "error"; });
  ASSERT_TRUE(fake->waitUntilHeld(1));
  // Draining the loop while the answer is held must not call the handler.
  RunLoop::main().drain();
  EXPECT_EQ(body, "");  // still held
  fake->release();
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !body.empty(); }, 5));
  EXPECT_EQ(body, "late");
}

}  // namespace
