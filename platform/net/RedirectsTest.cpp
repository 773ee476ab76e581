/*
 * Tests RedirectedExchange, which turns a request and a redirecting answer into the next request
 * or an error. The cases check how the method and body change with the status, and which headers
 * survive a change of origin. They also check which targets and hop counts end an exchange, how
 * redirect bodies and headers count against one bound, and how a Location is read against the
 * answering address. Each case uses a fresh exchange, since next() keeps its counts across calls.
 */
#include "platform/net/Redirects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rg::net {
namespace {

HttpRequest request(const std::string& method, const std::string& url) {
  HttpRequest r;
  r.method = method;
  r.url = url;
  // Non-GET requests carry a body so each case can see whether the redirect keeps or drops it.
  r.body = method == "GET" ? "" : "a=1";
  // Authorization and Cookie are what a change of origin strips, while Accept stays, so the
  // cross-origin cases expect only Accept.
  r.headers = {{"Authorization", "Basic eDp5"}, {"Cookie", "s=1"}, {"Accept", "*/*"}};
  return r;
}

// Keeps the names in order, so comparing lists also checks that the kept headers keep their order.
std::vector<std::string> names(const HeaderList& headers) {
  std::vector<std::string> out;
  for (const auto& [name, value] : headers) out.push_back(name);
  return out;
}

TEST(RedirectsTest, TheRequestAnAnswerSendsOn) {
  const std::vector<std::string> all = {"Authorization", "Cookie", "Accept"};
  const std::vector<std::string> anyOrigin = {"Accept"};
  struct Case {
    const char* name;
    std::string method;
    int status;
    std::string target;
    std::string method2, body2;
    std::vector<std::string> headers2;
    std::string from = "http://127.0.0.1:8765/svc";
  };
  const std::string here = "http://127.0.0.1:8765/svc";
  const Case cases[] = {
      {"a POST sent on by a 301 goes as a GET", "POST", 301, here + "/b", "GET", "", all},
      {"a POST sent on by a 302 goes as a GET", "POST", 302, here + "/b", "GET", "", all},
      {"a POST sent on by a 303 goes as a GET", "POST", 303, here + "/b", "GET", "", all},
      {"a PUT sent on by a 303 goes as a GET", "PUT", 303, here + "/b", "GET", "", all},
      {"a PUT sent on by a 302 keeps its method", "PUT", 302, here + "/b", "PUT", "a=1", all},
      {"a POST sent on by a 307 keeps both", "POST", 307, here + "/b", "POST", "a=1", all},
      {"a POST sent on by a 308 keeps both", "POST", 308, here + "/b", "POST", "a=1", all},
      {"a HEAD sent on by a 303 stays a HEAD", "HEAD", 303, here + "/b", "HEAD", "a=1", all},
      {"another port is another origin", "GET", 302, "http://127.0.0.1:9/b", "GET", "", anyOrigin},
      {"another scheme is another origin", "GET", 302, "https://127.0.0.1:8765/b", "GET", "",
       anyOrigin},
      {"the scheme's own port named is the same origin", "GET", 302, "HTTP://127.0.0.1:80/b", "GET",
       "", all, "http://127.0.0.1/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RedirectedExchange exchange;
    Error error;
    // 10 and 100 are the redirect answer's body and header byte counts; the bounds test shows how
    // each accumulates.
    auto next = exchange.next(request(c.method, c.from), c.status, c.target, 10, 100, &error);
    ASSERT_TRUE(next) << error.description;
    EXPECT_EQ(next->url, c.target);
    EXPECT_EQ(next->method, c.method2);
    EXPECT_EQ(next->body, c.body2);
    EXPECT_EQ(names(next->headers), c.headers2);
  }
}

TEST(RedirectsTest, AnExchangeEndsWhereItsRulesRefuseTheNextRequest) {
  struct Case {
    const char* name;
    std::string target;
    int hopsBefore;
    int code;
  };
  const Case cases[] = {
      {"an address that cannot be read", "", 0, kHttpErrorBadURL},
      {"out of http and https", "file:///etc/passwd", 0, kHttpErrorUnsupportedURL},
      {"the sixth redirect", "http://127.0.0.1/b", RedirectedExchange::kMaxRedirects,
       kHttpErrorTooManyRedirects},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RedirectedExchange exchange;
    const HttpRequest r = request("GET", "http://127.0.0.1/a");
    // Each of these hops is accepted; after kMaxRedirects of them the next is refused even with a
    // readable http target.
    for (int i = 0; i < c.hopsBefore; ++i)
      ASSERT_TRUE(exchange.next(r, 302, "http://127.0.0.1/b", 0, 0, nullptr));
    Error error;
    EXPECT_FALSE(exchange.next(r, 302, c.target, 0, 0, &error));
    EXPECT_EQ(error.code, c.code);
  }
}

TEST(RedirectsTest, TheBodiesOfRedirectsCountAgainstOneBound) {
  RedirectedExchange exchange;
  EXPECT_EQ(exchange.bodyLeft(1000, 0), 1000);
  EXPECT_EQ(exchange.timeoutLeftMs(5000), 5000);  // no redirect yet: the request's own
  const HttpRequest r = request("GET", "http://127.0.0.1/a");
  ASSERT_TRUE(exchange.next(r, 302, "http://127.0.0.1/b", 300, 120, nullptr));
  ASSERT_TRUE(exchange.next(r, 302, "http://127.0.0.1/c", 400, 260, nullptr));
  // The two redirect bodies add up: 300 + 400.
  EXPECT_EQ(exchange.bodyBytesBefore(), 700);
  EXPECT_EQ(exchange.headerBytes(), 260);  // the count so far, not a sum of counts
  // The bound minus earlier redirect bodies: 1000 - 700 = 300, and a further 200 leaves 100. A
  // bound of 500 is already passed, so the result clamps to 0 rather than going negative.
  EXPECT_EQ(exchange.bodyLeft(1000, 0), 300);
  EXPECT_EQ(exchange.bodyLeft(1000, 200), 100);
  EXPECT_EQ(exchange.bodyLeft(500, 0), 0);
  // After a redirect, time already spent comes off, but the result stays between 1 and the whole
  // time-out.
  EXPECT_LE(exchange.timeoutLeftMs(5000), 5000);
  EXPECT_GE(exchange.timeoutLeftMs(5000), 1);
  EXPECT_EQ(exchange.timeoutLeftMs(0), 0);  // none stays none
}

TEST(RedirectsTest, ALocationIsReadAgainstTheAddressThatAnswered) {
  struct Case {
    const char* location;
    const char* address;
  };
  const Case cases[] = {
      {"/b?x=1", "http://127.0.0.1:8765/b?x=1"},
      {"c", "http://127.0.0.1:8765/svc/c"},
      {"https://example.test/d", "https://example.test/d"},
      {"ftp://example.test/e", "ftp://example.test/e"},  // read, so that it is refused as such
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    // "c" replaces the last segment of /svc/a, while "/b?x=1" replaces the whole path. Other
    // schemes are still resolved here and are refused only by next().
    EXPECT_EQ(RedirectedExchange::target("http://127.0.0.1:8765/svc/a", c.location), c.address);
  }
  // Sending on needs both a redirect status and a non-empty Location.
  EXPECT_TRUE(RedirectedExchange::sendsOn(302, "/b"));
  EXPECT_FALSE(RedirectedExchange::sendsOn(302, ""));
  EXPECT_FALSE(RedirectedExchange::sendsOn(200, "/b"));
  EXPECT_FALSE(RedirectedExchange::sendsOn(400, "/b"));
}

}  // namespace
}  // namespace rg::net
