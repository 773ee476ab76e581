/*
 * Checks CookieJar on answers built by answer(), through storeFrom, cookieHeaderFor, applyTo and
 * clear. It covers which hosts and paths receive a cookie, header order, replacement, expiry and
 * Secure.
 */
#include <gtest/gtest.h>

#include "platform/net/HttpClient.h"

using namespace rg::net;

namespace {

HttpResponse answer(const std::string& url, std::vector<std::string> setCookies) {
  HttpResponse r;
  r.status = 200;
  r.url = url;
  for (auto& c : setCookies) r.headers.emplace_back("Set-Cookie", c);
  return r;
}

TEST(CookieJarTest, DomainAndPathMatching) {
  CookieJar jar;
  jar.storeFrom(answer("http://pay.example.com/svc/login",
                       {
                           "host=1",  // host only, path /svc
                           "wide=2; Domain=.example.com; Path=/", "deep=3; Path=/svc/order",
                           "foreign=4; Domain=other.com",      // refused
                           "sub=5; Domain=a.pay.example.com",  // refused: not above
                           "noequals",                         // ignored
                       }));
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"http://pay.example.com/svc/order/1", "deep=3; host=1; wide=2"},
      {"http://pay.example.com/svc", "host=1; wide=2"},
      {"http://pay.example.com/svcx", "wide=2"},
      {"http://www.example.com/svc/x", "wide=2"},
      {"http://badexample.com/svc/x", ""},
      {"http://other.com/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(jar.cookieHeaderFor(c.url), c.expected) << c.url;
}

TEST(CookieJarTest, ReplacementExpiryAndSecure) {
  CookieJar jar;
  const std::string url = "https://h.test/a";
  jar.storeFrom(
      answer(url, {"a=1", "b=2", "s=3; Secure", "old=x; Expires=Thu, 01 Jan 1970 00:00:01 GMT",
                   "future=y; Expires=Fri, 01 Jan 2100 00:00:00 GMT"}));
  // old has already expired when stored and is never added; the others keep the order in which
  // they were set.
  EXPECT_EQ(jar.cookieHeaderFor(url), "a=1; b=2; s=3; future=y");
  EXPECT_EQ(jar.cookieHeaderFor("http://h.test/a"),
            "a=1; b=2; future=y");  // secure only over https
  // a keeps its first place, Max-Age=0 removes b, and future's Max-Age wins over its past Expires.
  jar.storeFrom(answer(url, {"a=changed", "b=gone; Max-Age=0",
                             "future=z; Max-Age=100; Expires=Thu, 01 Jan 1970 00:00:01 GMT"}));
  EXPECT_EQ(jar.cookieHeaderFor(url), "a=changed; s=3; future=z");

  HttpRequest r;
  r.url = url;
  r.setHeader("Cookie", "stale=1");
  jar.applyTo(r);
  // The jar's header takes the place of the stale one.
  EXPECT_EQ(r.header("Cookie"), "a=changed; s=3; future=z");
  jar.clear();
  EXPECT_EQ(jar.cookieHeaderFor(url), "");
}

}  // namespace
