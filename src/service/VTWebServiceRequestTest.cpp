/*
 * Checks that a request's envelope, header fields and settings come out byte for byte as expected.
 * It also checks that phoneRequestWithAction puts the caller's parameters over the account and
 * writes the envelope only once, and that both check-value helpers hash the expected texts against
 * an independent digest.
 */
#include "src/service/VTWebServiceRequest.h"

#include <gtest/gtest.h>

#include "platform/foundation/Text.h"
#include "src/Utility/VTConfigHelper.h"

namespace {

// The fixed start and end that every envelope shares; each case gives only the action element that
// sits between them.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
    "  <soap:Body>\n";
const std::string kTail = "  </soap:Body>\n</soap:Envelope>\n";

// The first two cases take the direct writer. The third has a carriage return and a name outside
// ASCII and so goes through libxml2. The fourth takes the direct writer with the same namespace,
// so the parts the two share must match across both paths.
TEST(VTWebServiceRequest, EnvelopeByteForByte) {
  struct Case {
    std::string ns, action;
    VTParameters params;
    std::string inner, soapAction;
  } cases[] = {
      {"http://ns/",
       "qryLocation",
       {},
       "    <qryLocation xmlns=\"http://ns/\"/>\n",
       "http://ns/qryLocation"},
      {"http://ns",
       "lock",
       {{"a", "x&y<z>\"'"}, {"empty", ""}, {"name", "影院 A"}},
       "    <lock xmlns=\"http://ns\">\n"
       "      <a>x&amp;y&lt;z&gt;\"'</a>\n"
       "      <empty></empty>\n"
       "      <name>影院 A</name>\n"
       "    </lock>\n",
       "http://ns/lock"},
      // Written directly (tab, line feed, a query in the namespace) and by the XML writer
      // (carriage return, a name outside ASCII): the same bytes either way.
      {"http://ns/?a=1&b='2'",
       "act",
       {{"t", "a\tb\nc"}, {"u", "x\ry"}, {"名", "v"}},
       "    <act xmlns=\"http://ns/?a=1&b='2'\">\n"
       "      <t>a\tb\nc</t>\n"
       "      <u>x&#13;y</u>\n"
       "      <名>v</名>\n"
       "    </act>\n",
       "http://ns/?a=1&b='2'/act"},
      {"http://ns/?a=1&b='2'",
       "act",
       {{"t", "a\tb\nc"}},
       "    <act xmlns=\"http://ns/?a=1&b='2'\">\n"
       "      <t>a\tb\nc</t>\n"
       "    </act>\n",
       "http://ns/?a=1&b='2'/act"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // The URL is never contacted; only the built request is read.
    VTWebServiceRequest r("http://127.0.0.1:9/phone", c.ns, c.action, c.params, 10);
    const auto& http = r.urlRequest();
    std::string expected = kHead + c.inner + kTail;
    EXPECT_EQ(http.body, expected);
    EXPECT_EQ(http.method, "POST");
    // The three header fields are checked in order. Content-Length is compared with the byte size
    // of the expected body, which counts the UTF-8 bytes of the Chinese text.
    ASSERT_EQ(http.headers.size(), 3u);
    EXPECT_EQ(http.headers[0],
              (std::pair<std::string, std::string>{"Content-Type", "text/xml; charset=utf-8"}));
    EXPECT_EQ(http.headers[1], (std::pair<std::string, std::string>{
                                   "Content-Length", std::to_string(expected.size())}));
    EXPECT_EQ(http.headers[2], (std::pair<std::string, std::string>{"SOAPAction", c.soapAction}));
    EXPECT_EQ(http.timeoutSeconds, 10);
    EXPECT_EQ(http.cachePolicy, rg::net::CachePolicy::ReloadIgnoringCache);
  }
}

// The caller's "userId" must win over the configured one, while "userPass" still comes from the
// configuration.
TEST(VTWebServiceRequest, BuiltOnceAndAccountParametersUnderTheCallers) {
  auto r = VTWebServiceRequest::phoneRequestWithAction("qryFilm",
                                                       {{"userId", "caller"}, {"filmId", "7"}});
  EXPECT_EQ(r->parameters().at("userId"), "caller");
  EXPECT_EQ(r->parameters().at("userPass"), VTConfigHelper::stringForKey("WSConfigure.USER_PASS"));
  EXPECT_EQ(r->urlRequest().url, VTConfigHelper::stringForKey("WSConfigure.SERVICE_URL_PHONE"));
  std::string body = r->urlRequest().body;
  EXPECT_NE(body.find("<userId>caller</userId>"), std::string::npos);
  // Changing the action and parameters after construction must leave the written body as it was.
  r->setAction("other");
  r->setParameters({});
  EXPECT_EQ(r->urlRequest().body, body);
}

TEST(VTWebServiceRequest, CheckValue) {
  const std::string id = VTConfigHelper::stringForKey("WSConfigure.USER_ID");
  const std::string pass = VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
  // The reference digest is the upper-case hex MD5 of the text's GB18030 bytes, computed without
  // VTString::MD5Encryption.
  auto md5 = [](const std::string& s) { return rg::text::md5Hex(*rg::text::toGB18030(s), true); };
  struct Case {
    VTParameters params;
    std::vector<std::string> keys;
    std::string text;
  } cases[] = {
      {{}, {}, "userId=" + id + "&userPass=" + pass},
      {{{"cinemaId", "12"}},
       {"cinemaId", "randKey"},
       "userId=" + id + "&userPass=" + pass + "&cinemaId=12&randKey=(null)"},
      {{{"userId", "caller"}, {"userPass", "x"}, {"b", "影"}, {"a", "1"}},
       {"userId", "b", "userPass", "a"},
       "userId=" + id + "&userPass=" + pass + "&b=影&a=1"},
  };
  // In the third case the caller lists and supplies "userId" and "userPass", but both are skipped.
  // "b" is hashed before "a", in list order rather than sorted order.
  for (const auto& c : cases) {
    std::string v = VTWebServiceRequest::generateCheckValueWithParamters(c.params, c.keys);
    EXPECT_EQ(v, md5(c.text)) << c.text;
    EXPECT_EQ(v.size(), 32u);
    // 32 upper-case hex digits, two for each of MD5's 16 bytes.
    EXPECT_EQ(v.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  }
}

// The digests are fixed literals. A "userId" in the map is hashed only when listed. An empty map
// or an empty list gives nothing rather than a digest of an empty text.
TEST(VTWebServiceRequest, CheckValueWithoutTheServiceAccount) {
  struct Case {
    const char* name;
    VTParameters params;
    std::vector<std::string> keys;
    std::optional<std::string> digest;  // upper-case MD5 of the GB18030 text
  } cases[] = {
      {"listed pairs",
       {{"a", "1"}, {"b", "中"}, {"userId", "u"}},
       {"a", "b"},
       "98EEA10B6852AF2DCAF0455CCCB886D2"},
      {"one pair", {{"a", "1"}}, {"a"}, "3872C9AE3F427AF0BE0EAD09D07AE2CF"},
      {"missing value", {{"a", "1"}}, {"b", "a"}, "3681CD0474D5C256E995736B48C0C86A"},
      {"empty list", {{"a", "1"}}, {}, std::nullopt},
      {"empty map", {}, {"a"}, std::nullopt},
  };
  // Each case is named in the failure message, so a mismatch shows which shape broke.
  for (const auto& c : cases)
    EXPECT_EQ(VTWebServiceRequest::generateCheckValueWithOutUserIdAndUserPass(c.params, c.keys),
              c.digest)
        << c.name;
}

}  // namespace
