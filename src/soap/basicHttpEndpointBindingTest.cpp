// The binding against a scripted transport: envelopes, request fields, answers and outcomes.
#include "src/soap/basicHttpEndpointBinding.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/RawAnswerServer.h"
#include "src/soap/SoapServices.h"

using rg::testing::FakeHttpTransport;

namespace {

// Every scripted call posts here; the fake transport answers without any socket, and tests compare
// request URLs against this text exactly.
const char* kAddress = "http://127.0.0.1:8765/auth.svc";

// Wraps a body fragment in a SOAP 1.1 envelope that binds s and e to the same SOAP namespace, t to
// the service namespace, d to the data namespace and i to XML Schema instance; bodyPrefix lets a
// test name the Body with another prefix.
std::string envelope(const std::string& body, const std::string& bodyPrefix = "s") {
  // The declaration at the front is exactly 38 characters, which the entity test relies on when it
  // cuts it off with substr(38) to put a DOCTYPE before the root.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope xmlns:s=\"" +
         std::string(soap::kSoap11Namespace) + "\" xmlns:e=\"" + soap::kSoap11Namespace +
         "\" xmlns:t=\"" + soap::serviceNamespace() + "\" xmlns:d=\"" + soap::dataNamespace() +
         "\" xmlns:i=\"" + soap::kXsiNamespace + "\"><" + bodyPrefix + ":Body>" + body + "</" +
         bodyPrefix + ":Body></s:Envelope>";
}

// A successful Authenticate answer whose Detail carries AuthId A1; tests read it back as
// data->Detail()->AuthId() to prove the whole record was parsed.
const std::string kAuthOk =
    "<t:AuthenticateResponse><t:AuthenticateResult><d:Data><d:Result>0</d:Result><d:Message>ok</"
    "d:Message>"
    "<d:Detail><d:AuthId>A1</d:AuthId><d:Identifier>bob</d:Identifier></d:Detail></d:Data>"
    "</t:AuthenticateResult></t:AuthenticateResponse>";
// A SOAP 1.1 fault with all four children; faultcode 1001 and the faultstring become the code and
// domain of the error a caller receives.
const std::string kFault11 =
    "<s:Fault><faultcode>1001</faultcode><faultstring>账户不存在</faultstring><faultactor>svc</"
    "faultactor>"
    "<detail>d</detail></s:Fault>";

// Each test swaps the shared HTTP client's transport for a fresh fake, so requests are recorded
// and answers come from the fake's queue or fallback.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rg::RunLoop::main();
    fake = std::make_shared<FakeHttpTransport>();
    rg::net::HttpClient::shared().setTransport(fake);
  }
  // Clearing the transport keeps one test's fake from answering the next test's requests.
  void TearDown() override { rg::net::HttpClient::shared().setTransport(nullptr); }

  // A phone-number credential request; tests that change the password cast the credential back to
  // tns1_PasswordCredential, which holds because it is built as one here.
  static std::shared_ptr<AuthenticationServiceSvc_Authenticate> authRequest() {
    auto cred = std::make_shared<tns1_PasswordCredential>();
    cred->setIdentifier("13800138000");
    cred->setPassword("pw");
    auto req = std::make_shared<AuthenticationServiceSvc_Authenticate>();
    req->setCredentialType(CredentialType_PHONE);
    req->setCredential(cred);
    return req;
  }
  // Uses a fresh binding for each call, so no cookie or credential carries over between calls made
  // through this helper.
  basicHttpEndpointBindingResponse authenticate() {
    return AuthenticationServiceSvc::basicHttpEndpointBindingWithAddress(kAddress)
        ->AuthenticateUsingParameters(authRequest());
  }

  // Shared with each test so it can queue answers and read the requests the binding sent.
  std::shared_ptr<FakeHttpTransport> fake;
};

// Authentication failures are compared on domain and code; this sets the expected code to 0.
rg::Error kAuthError() { return rg::Error(kSoapAuthErrorDomain, 0); }

// An answer with the given status and body, declared as UTF-8 XML unless a test passes another
// Content-Type, including an empty one.
FakeHttpTransport::Answer xmlAnswer(int status, std::string body,
                                    std::string type = "text/xml; charset=utf-8") {
  return FakeHttpTransport::withStatus(status, std::move(body), std::move(type));
}

}  // namespace

// Serializes an envelope with one header entry and an empty body map, then parses it back to check
// the declarations, the root attribute and the element tree.
TEST_F(BindingTest, EnvelopeDeclarationsHeaderAndBody) {
  std::string text =
      basicHttpEndpointBinding_envelope::sharedInstance().serializedFormUsingHeaderElements(
          {{"tns1:Version", soap::textElement("2.0")}}, {}, "AuthenticationServiceSvc");
  // rfind with start position 0 is a starts-with test: the text must open with a declaration that
  // carries no encoding, followed by a newline.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n", 0), 0u) << text;
  // XML_PARSE_NONET keeps libxml2 from fetching anything over the network while the text is
  // parsed.
  xmlDocPtr doc =
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  ASSERT_TRUE(doc);
  xmlNodePtr root = xmlDocGetRootElement(doc);
  std::vector<std::pair<std::string, std::string>> decls;
  // Walks the root's namespace definitions in document order, so the comparison below fixes the
  // order as well as the set.
  for (xmlNsPtr ns = root->nsDef; ns; ns = ns->next)
    decls.emplace_back((const char*)ns->prefix, (const char*)ns->href);
  const std::string ns = soap::serviceNamespace();
  // The service prefix, ns1 and tns1 derive from one namespace: for a namespace N, ns1 is
  // N/Imports and tns1 is N/data.
  EXPECT_EQ(decls, (std::vector<std::pair<std::string, std::string>>{
                       {"soap", soap::kSoap11Namespace},
                       {"xsl", soap::kXsltNamespace},
                       {"xsi", soap::kXsiNamespace},
                       {"xs", soap::kXsNamespace},
                       {"AuthenticationServiceSvc", ns},
                       {"ns1", ns + "/Imports"},
                       {"tns1", ns + "/data"},
                       {"tns2", "http://schemas.microsoft.com/2003/10/Serialization/"},
                       {"tns3", "http://schemas.microsoft.com/2003/10/Serialization/Arrays"}}));
  // The root's first attribute must be version in the xsl namespace.
  ASSERT_TRUE(root->properties);
  EXPECT_STREQ((const char*)root->properties->name, "version");
  EXPECT_STREQ((const char*)root->properties->ns->prefix, "xsl");
  // Header holds exactly tns1:Version "2.0"; no Body for an empty body map.
  xmlNodePtr header = soap::firstElement(root);
  EXPECT_STREQ((const char*)header->name, "Header");
  EXPECT_FALSE(soap::nextElement(header));
  xmlNodePtr version = soap::firstElement(header);
  EXPECT_STREQ((const char*)version->name, "Version");
  EXPECT_EQ(std::string((const char*)version->ns->href), ns + "/data");
  EXPECT_EQ(soap::elementText(version), "2.0");
  EXPECT_FALSE(soap::nextElement(version));
  xmlFreeDoc(doc);
}

TEST_F(BindingTest, RequestFieldsAndSoapActions) {
  // A fallback answer lets every call in this test complete without queuing one answer per
  // request.
  fake->setFallback(xmlAnswer(200, envelope("")));
  auto b = AuthenticationServiceSvc::basicHttpEndpointBindingWithAddress(kAddress);
  auto req = authRequest();
  // A password of multi-byte UTF-8 characters makes byte length and character count differ, which
  // the Content-Length check below depends on.
  std::static_pointer_cast<tns1_PasswordCredential>(req->Credential())->setPassword("密码");
  b->AuthenticateUsingParameters(req);
  auto r = fake->lastRequest();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, kAddress);
  // 20.0 is the binding's default timeout, since this binding was not given another.
  EXPECT_EQ(r.timeoutSeconds, 20.0);
  EXPECT_EQ(r.cachePolicy, rg::net::CachePolicy::ReloadIgnoringCache);
  EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
  EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));  // bytes, not characters
  EXPECT_NE(r.body.find("密码"), std::string::npos);
  // The Host header carries the address's host alone, without its port 8765, as the test expects.
  EXPECT_EQ(r.header("Host"), "127.0.0.1");
  EXPECT_EQ(r.header("User-Agent"), basicHttpEndpointBinding::kUserAgent);
  // An empty Cookie header means a fresh binding sends no cookie.
  EXPECT_EQ(r.header("Cookie"), "");
  const std::string ns = soap::serviceNamespace();
  // The SOAP action is the service namespace followed by the service and operation path.
  EXPECT_EQ(r.header("SOAPAction"), ns + "/AuthenticationService/Authenticate");

  // Every operation's action and body element.
  struct Case {
    // Each case drives one operation on the same authentication binding, so verification and
    // payment operations are sent through it as well.
    std::function<void(basicHttpEndpointBinding&)> call;
    std::string action, element;
  } cases[] = {
      {[](auto& b) {
         b.AssociateUsingParameters(std::make_shared<AuthenticationServiceSvc_Associate>());
       },
       "/AuthenticationService/Associate", "AuthenticationServiceSvc:Associate"},
      {[](auto& b) {
         b.DissociateUsingParameters(std::make_shared<AuthenticationServiceSvc_Dissociate>());
       },
       "/AuthenticationService/Dissociate", "AuthenticationServiceSvc:Dissociate"},
      {[](auto& b) {
         b.QueryAssociatedCredentialsUsingParameters(
             std::make_shared<AuthenticationServiceSvc_QueryAssociatedCredentials>());
       },
       "/AuthenticationService/QueryAssociatedCredentials",
       "AuthenticationServiceSvc:QueryAssociatedCredentials"},
      {[](auto& b) {
         b.ResetPasswordUsingParameters(std::make_shared<AuthenticationServiceSvc_ResetPassword>());
       },
       "/AuthenticationService/ResetPassword", "AuthenticationServiceSvc:ResetPassword"},
      {[](auto& b) {
         b.CheckCredentialAvailabilityUsingParameters(
             std::make_shared<AuthenticationServiceSvc_CheckCredentialAvailability>());
       },
       "/AuthenticationService/CheckCredentialAvailability",
       "AuthenticationServiceSvc:CheckCredentialAvailability"},
      {[](auto& b) {
         b.CreateAlipayAuthRequestUsingParameters(
             std::make_shared<AuthenticationServiceSvc_CreateAlipayAuthRequest>());
       },
       "/AuthenticationService/CreateAlipayAuthRequest",
       "AuthenticationServiceSvc:CreateAlipayAuthRequest"},
      {[](auto& b) {
         b.OAuthTokenExchangeUsingParameters(
             std::make_shared<AuthenticationServiceSvc_OAuthTokenExchange>());
       },
       "/AuthenticationService/OAuthTokenExchange", "AuthenticationServiceSvc:OAuthTokenExchange"},
      {[](auto& b) { b.VerifyUsingParameters(std::make_shared<VerifyServiceSvc_Verify>()); },
       "/VerifyService/Verify", "VerifyServiceSvc:Verify"},
      {[](auto& b) {
         b.RequestVerifyUsingParameters(std::make_shared<VerifyServiceSvc_RequestVerify>());
       },
       "/VerifyService/RequestVerify", "VerifyServiceSvc:RequestVerify"},
      {[](auto& b) {
         b.RequestTokenUsingParameters(std::make_shared<PaymentServiceSvc_RequestToken>());
       },
       "/IPaymentService/RequestToken", "PaymentServiceSvc:RequestToken"},
      {[](auto& b) {
         b.CreatePaymentUsingParameters(std::make_shared<PaymentServiceSvc_CreatePayment>());
       },
       "/IPaymentService/CreatePayment", "PaymentServiceSvc:CreatePayment"},
      {[](auto& b) {
         b.QueryPaymentUsingParameters(std::make_shared<PaymentServiceSvc_QueryPayment>());
       },
       "/IPaymentService/QueryPayment", "PaymentServiceSvc:QueryPayment"},
      {[](auto& b) { b.MPosInitUsingParameters(std::make_shared<PaymentServiceSvc_MPosInit>()); },
       "/IPaymentService/MPosInit", "PaymentServiceSvc:MPosInit"},
      {[](auto& b) {
         b.MPosExecuteUsingParameters(std::make_shared<PaymentServiceSvc_MPosExecute>());
       },
       "/IPaymentService/MPosExecute", "PaymentServiceSvc:MPosExecute"},
      {[](auto& b) { b.MPosQueryUsingParameters(std::make_shared<PaymentServiceSvc_MPosQuery>()); },
       "/IPaymentService/MPosQuery", "PaymentServiceSvc:MPosQuery"},
  };
  // Every case reuses one binding and checks the request it just caused, so lastRequest always
  // belongs to the current case.
  for (const auto& c : cases) {
    c.call(*b);
    auto sent = fake->lastRequest();
    EXPECT_EQ(sent.header("SOAPAction"), ns + c.action);
    EXPECT_NE(sent.body.find("<" + c.element), std::string::npos) << c.action;
    // Only Associate carries a Header.
    EXPECT_EQ(sent.body.find("<soap:Header>") != std::string::npos,
              c.action == "/AuthenticationService/Associate")
        << c.action;
    // The element's prefix is cut at the colon, so "VerifyServiceSvc:Verify" gives
    // VerifyServiceSvc, and the body must declare that prefix for the service namespace.
    EXPECT_NE(
        sent.body.find("xmlns:" + c.element.substr(0, c.element.find(':')) + "=\"" + ns + "\""),
        std::string::npos);
  }
  // No request element: no Body.
  b->VerifyUsingParameters(nullptr);
  // A null request still sends an envelope: the last request is a new one, since the one before,
  // MPosQuery, had a Body and this one contains none.
  EXPECT_EQ(fake->lastRequest().body.find("Body"), std::string::npos);
}

// Runs one Authenticate per answer and checks the binding-level outcome: the error's domain and
// code, optionally its description, and how many body parts were read.
TEST_F(BindingTest, AnswerTable) {
  struct Case {
    const char* name;
    FakeHttpTransport::Answer answer;
    std::optional<rg::Error> error;  // domain, code
    std::string description;         // checked when not empty
    // -1 stands for bodyParts absent, 0 for a Body that was read but had no recognised child.
    int parts;                       // -1: bodyParts absent
  };
  // Non-XML types give code 1 at status 200 and the HTTP status otherwise (404, 500); an XML type
  // is read whatever the status; "application/text/xml" passes while application/soap+xml does
  // not; an empty or Body-less answer is no error here, as responseElement later turns it into
  // kSoapXMLErrorEmptyAnswer.
  Case cases[] = {
      {"ok", xmlAnswer(200, envelope(kAuthOk)), std::nullopt, "", 1},
      {"fault with 500", xmlAnswer(500, envelope(kFault11)), std::nullopt, "", 1},
      {"xml with 404 still read", xmlAnswer(404, envelope(kAuthOk)), std::nullopt, "", 1},
      {"html 200", xmlAnswer(200, "<html/>", "text/html"), rg::Error(kSoapHTTPErrorDomain, 1),
       "Unexpected response MIME type to SOAP call:text/html", -1},
      {"html 404", xmlAnswer(404, "<html/>", "text/html"), rg::Error(kSoapHTTPErrorDomain, 404),
       "未找到", -1},
      {"json 500", xmlAnswer(500, "{}", "application/json"), rg::Error(kSoapHTTPErrorDomain, 500),
       "内部服务器错误", -1},
      {"no type", xmlAnswer(200, envelope(kAuthOk), ""), rg::Error(kSoapHTTPErrorDomain, 1),
       "Unexpected response MIME type to SOAP call:", -1},
      {"soap 1.2 type", xmlAnswer(200, envelope(kAuthOk), "application/soap+xml"),
       rg::Error(kSoapHTTPErrorDomain, 1), "", -1},
      {"text/xml inside another type", xmlAnswer(200, envelope(kAuthOk), "application/text/xml"),
       std::nullopt, "", 1},
      {"empty body", xmlAnswer(200, ""), std::nullopt, "", -1},
      {"truncated", xmlAnswer(200, envelope(kAuthOk).substr(0, 200)),
       rg::Error(kSoapXMLErrorDomain, 1), "Errors while parsing returned XML", -1},
      {"not xml", xmlAnswer(200, "hello"), rg::Error(kSoapXMLErrorDomain, 1), "", -1},
      {"no Body", xmlAnswer(200, "<s:Envelope xmlns:s=\"urn:x\"><s:Header/></s:Envelope>"),
       std::nullopt, "", -1},
      {"Body without known child", xmlAnswer(200, envelope("<t:Other/>")), std::nullopt, "", 0},
      {"whitespace between", xmlAnswer(200, envelope("\n  " + kAuthOk + "\n  ")), std::nullopt, "",
       1},
      {"fault and response", xmlAnswer(200, envelope(kFault11 + kAuthOk)), std::nullopt, "", 2},
      {"fault with another prefix",
       xmlAnswer(200, envelope("<e:Fault><faultcode>1</faultcode></e:Fault>")), std::nullopt, "",
       0},
      {"transport failure", FakeHttpTransport::failure(rg::net::kHttpErrorCannotConnect),
       rg::Error(rg::net::kHttpErrorDomain, rg::net::kHttpErrorCannotConnect), "", -1},
      {"time-out", FakeHttpTransport::failure(rg::net::kHttpErrorTimedOut),
       rg::Error(rg::net::kHttpErrorDomain, rg::net::kHttpErrorTimedOut), "", -1},
  };
  // SCOPED_TRACE names the failing case; reset clears the previous case's queue and recorded
  // requests before one answer is queued.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->reset();
    fake->enqueue(c.answer);
    auto r = authenticate();
    EXPECT_EQ(r.error.has_value(), c.error.has_value());
    // Domain and code are compared only when both sides have an error, so a missing error fails
    // once on the check above rather than dereferencing an empty optional here.
    if (c.error && r.error) {
      EXPECT_EQ(r.error->domain, c.error->domain);
      EXPECT_EQ(r.error->code, c.error->code);
      if (!c.description.empty()) {
        EXPECT_EQ(r.error->description, c.description);
      }
    }
    // The binding never fills header parts, whatever the answer holds.
    EXPECT_TRUE(r.headers.empty());
    if (c.parts < 0) {
      EXPECT_FALSE(r.bodyParts);
    } else {
      ASSERT_TRUE(r.bodyParts);
      EXPECT_EQ(static_cast<int>(r.bodyParts->size()), c.parts);
    }
  }
}

// An answer of these services is bound by what one can be: exactly that many bytes is read as
// any other answer; one byte more fails as an unusable answer, however it is delimited.
TEST_F(BindingTest, AnAnswerLargerThanAnAnswerOfTheServicesCanBeIsUnusable) {
  // Sends over a real socket to a raw server instead of the fake, so the HTTP client's own size
  // limit applies; TearDown clears the transport again.
  rg::net::HttpClient::shared().setTransport(nullptr);
  rg::testing::RawAnswerServer server;
  const std::string answer = envelope(kAuthOk);
  const std::pair<rg::testing::Framing, const char*> framings[] = {
      {rg::testing::Framing::Declared, "declared length"},
      {rg::testing::Framing::UntilClose, "until the close"},
      {rg::testing::Framing::Chunked, "chunked"}};
  // Three framings times two sizes give the six requests counted at the end.
  for (const auto& [framing, name] : framings) {
    for (size_t extra : {0, 1}) {
      SCOPED_TRACE(std::string(name) + (extra ? ", a byte past the bound" : ", at the bound"));
      // Blanks after the envelope: the answer reads the same, only longer.
      const size_t size = static_cast<size_t>(kSoapMaxAnswerBytes) + extra;
      // The envelope is only a few hundred bytes; spaces pad it to exactly size bytes, and
      // whitespace after the root element leaves the XML unchanged.
      server.setAnswer(rg::testing::framedAnswer(framing, "text/xml; charset=utf-8",
                                                 answer + std::string(size - answer.size(), ' ')));
      auto r = AuthenticationServiceSvc::basicHttpEndpointBindingWithAddress(server.url("/auth"))
                   ->AuthenticateUsingParameters(authRequest());
      if (extra == 0) {
        // Streaming the failure reason shows why the answer at the bound was refused, if it was.
        EXPECT_FALSE(r.error) << r.error->failureReason;
        ASSERT_TRUE(r.bodyParts);
        EXPECT_EQ(r.bodyParts->size(), 1u);
        continue;
      }
      ASSERT_TRUE(r.error);
      // The oversized answer fails in the HTTP client's domain with a bad-server-response code
      // before any XML is read, so no body parts exist.
      EXPECT_EQ(r.error->domain, rg::net::kHttpErrorDomain);
      EXPECT_EQ(r.error->code, rg::net::kHttpErrorBadServerResponse) << r.error->failureReason;
      EXPECT_EQ(r.error->description, "服务器的应答无效。");
      EXPECT_FALSE(r.bodyParts);
    }
  }
  // One request per framing and size, 3 × 2 = 6, so no refused answer was retried.
  EXPECT_EQ(server.requests(), 6);
}

TEST_F(BindingTest, FaultsOfBothVersions) {
  // The fault precedes the response element, and both are kept as parts in that order.
  fake->enqueue(xmlAnswer(500, envelope(kFault11 + kAuthOk)));
  auto r = authenticate();
  ASSERT_EQ(r.bodyParts->size(), 2u);
  auto fault = std::dynamic_pointer_cast<ServiceFault>((*r.bodyParts)[0]);
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->faultcode, "1001");
  EXPECT_EQ(fault->faultstring, "账户不存在");
  EXPECT_EQ(fault->faultactor, "svc");
  EXPECT_EQ(fault->detail, "d");
  EXPECT_TRUE(
      std::dynamic_pointer_cast<AuthenticationServiceSvc_AuthenticateResponse>((*r.bodyParts)[1]));

  // In a SOAP 1.2 fault, Code/Value becomes faultcode, the text of Reason/Text with child markup
  // dropped ("a<b>c</b>" reads as "ac") becomes faultstring, and Node becomes faultactor.
  const std::string soap12 = "http://www.w3.org/2003/05/soap-envelope";
  fake->enqueue(xmlAnswer(
      500,
      "<env:Envelope xmlns:env=\"" + soap12 +
          "\"><env:Body><env:Fault><env:Code>"
          "<env:Value>env:Sender</env:Value></env:Code><env:Reason><env:Text>a<b>c</b></env:Text>"
          "</env:Reason><env:Node>n</env:Node></env:Fault></env:Body></env:Envelope>"));
  r = authenticate();
  fault = std::dynamic_pointer_cast<ServiceFault>(r.bodyParts->at(0));
  EXPECT_EQ(fault->faultcode, "env:Sender");
  EXPECT_EQ(fault->faultstring, "ac");
  EXPECT_EQ(fault->faultactor, "n");

  // A Fault under an unknown envelope namespace is still read as a ServiceFault, yet the test
  // expects faultcode and faultstring both absent.
  fake->enqueue(xmlAnswer(500,
                          "<x:Envelope xmlns:x=\"urn:x\"><x:Body><x:Fault><faultcode>1</faultcode>"
                          "</x:Fault></x:Body></x:Envelope>"));
  r = authenticate();
  fault = std::dynamic_pointer_cast<ServiceFault>(r.bodyParts->at(0));
  EXPECT_FALSE(fault->faultcode);
  EXPECT_FALSE(fault->faultstring);

  // The error a fault stands for: the code is the leading integer of faultcode, else 0.
  struct Code {
    const char* text;
    int64_t code;
  } codes[] = {{"1001", 1001},     {" -7", -7}, {"12abc", 12},
               {"soap:Server", 0}, {"", 0},     {"99999999999", INT32_MAX}};
  // Leading blanks and a sign are taken (" -7" gives -7), parsing stops at the first non-digit
  // ("12abc" gives 12), no digits give 0, and a value beyond 32 bits is expected as INT32_MAX.
  for (const auto& c : codes) {
    ServiceFault f;
    f.faultcode = c.text;
    f.faultstring = "坏了";
    auto e = soap::errorForFault(f);
    EXPECT_EQ(e.code, c.code) << c.text;
    // A present faultstring becomes the error's domain unchanged.
    EXPECT_EQ(e.domain, "坏了");
  }
}

TEST_F(BindingTest, FaultWithoutReasonGivesTheBindingsDomainAndAGenericMessage) {
  struct Case {
    const char* name;
    std::optional<std::string> faultstring;
  } cases[] = {{"absent", std::nullopt}, {"empty", std::string()}};
  // An absent and an empty faultstring are treated alike.
  for (const auto& c : cases) {
    ServiceFault f;
    f.faultcode = "12";
    f.faultstring = c.faultstring;
    auto e = soap::errorForFault(f);
    // Without a reason, the domain is the binding's fault domain while the code still comes from
    // faultcode: "12" gives 12.
    EXPECT_EQ(e.domain, kSoapFaultErrorDomain) << c.name;
    EXPECT_EQ(e.code, 12) << c.name;
    EXPECT_EQ(e.description, kSoapFaultGenericMessage) << c.name;
  }
  // Through a whole call: a SOAP 1.2 fault with a Code and no Reason.
  fake->enqueue(
      xmlAnswer(500,
                "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>"
                "<env:Fault><env:Code><env:Value>env:Receiver</env:Value></env:Code></env:Fault>"
                "</env:Body></env:Envelope>"));
  rg::OptError error;
  // responseElement turns the first fault part into the error; the returned element is not used
  // here.
  soap::responseElement<AuthenticationServiceSvc_AuthenticateResponse>(authenticate(), error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kSoapFaultErrorDomain);
  // Only non-emptiness is checked through the whole call, the exact generic message having been
  // checked above.
  EXPECT_FALSE(error->description.empty());
}

TEST_F(BindingTest, RedirectsAreErrorsNeverFollowed) {
  // Each 3xx answer carries a Location and a SOAP envelope, yet the request goes out with
  // followRedirects off and the status becomes the error code in the HTTP domain.
  for (int status : {301, 302, 307, 308}) {
    auto moved = xmlAnswer(status, envelope(kAuthOk));
    moved.headers.emplace_back("Location", "http://127.0.0.1:9/elsewhere");
    fake->enqueue(moved);
    auto r = authenticate();
    EXPECT_FALSE(fake->lastRequest().followRedirects);
    ASSERT_TRUE(r.error) << status;
    EXPECT_EQ(r.error->domain, kSoapHTTPErrorDomain);
    EXPECT_EQ(r.error->code, status);
    EXPECT_FALSE(r.bodyParts) << status;
  }
}

// Two answers with a DOCTYPE: an internal entity referenced 100 times, which would expand 100
// references of 100 characters to 10,000, and an external DTD; both must fail as parse errors.
TEST_F(BindingTest, AnswersDeclaringEntitiesAreRefused) {
  // A fault reason built from one entity referenced many times, and a DTD loaded from elsewhere.
  std::string refs;
  for (int i = 0; i < 100; ++i) refs += "&e;";
  const std::string dtd = "<!DOCTYPE s:Envelope [<!ENTITY e \"" + std::string(100, 'A') + "\">]>";
  // substr(38) cuts envelope()'s own XML declaration, so the DOCTYPE sits between a fresh
  // declaration and the root.
  const std::string answers[] = {
      "<?xml version=\"1.0\"?>" + dtd +
          envelope("<s:Fault><faultcode>1</faultcode><faultstring>" + refs +
                   "</faultstring></s:Fault>")
              .substr(38),
      "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope SYSTEM \"http://127.0.0.1:9/x.dtd\">" +
          envelope(kAuthOk).substr(38),
  };
  for (const auto& a : answers) {
    fake->enqueue(xmlAnswer(500, a));
    auto r = authenticate();
    // Only the first 120 characters of the answer are printed on failure, keeping the message
    // short.
    ASSERT_TRUE(r.error) << a.substr(0, 120);
    EXPECT_EQ(r.error->domain, kSoapXMLErrorDomain);
    EXPECT_EQ(r.error->code, kSoapXMLErrorParse);
  }
}

// An answer's cookies replace the binding's jar, so each request sends only what the previous
// answer set.
TEST_F(BindingTest, CookiesFollowTheLastAnswer) {
  auto b = AuthenticationServiceSvc::basicHttpEndpointBindingWithAddress(kAddress);
  auto withCookie = xmlAnswer(200, envelope(kAuthOk));
  withCookie.headers.emplace_back("Set-Cookie", "sid=abc; Path=/");
  fake->enqueue(withCookie);
  fake->enqueue(xmlAnswer(200, envelope(kAuthOk)));
  fake->enqueue(xmlAnswer(200, envelope(kAuthOk)));
  b->AuthenticateUsingParameters(authRequest());
  // The first request of a fresh binding has no cookie; its answer sets sid=abc.
  EXPECT_EQ(fake->lastRequest().header("Cookie"), "");
  b->AuthenticateUsingParameters(authRequest());
  // Only the name=value pair is sent back; the Path attribute is not.
  EXPECT_EQ(fake->lastRequest().header("Cookie"), "sid=abc");
  b->AuthenticateUsingParameters(authRequest());  // the answer before set none
  EXPECT_EQ(fake->lastRequest().header("Cookie"), "");
  // A new binding starts without cookies.
  fake->enqueue(withCookie);
  fake->enqueue(xmlAnswer(200, envelope(kAuthOk)));
  // authenticate() builds a new binding each time, so the cookie set by the first answer is not
  // sent with the second request.
  authenticate();
  authenticate();
  EXPECT_EQ(fake->lastRequest().header("Cookie"), "");

  // A cookie added by hand goes with the next request, beside none of an absent one; the answer
  // to it, which sets none, empties the list again.
  b->addCookie(std::nullopt);
  b->addCookie("lang=zh; Path=/");
  fake->enqueue(xmlAnswer(200, envelope(kAuthOk)));
  fake->enqueue(xmlAnswer(200, envelope(kAuthOk)));
  b->AuthenticateUsingParameters(authRequest());
  EXPECT_EQ(fake->lastRequest().header("Cookie"), "lang=zh");
  b->AuthenticateUsingParameters(authRequest());
  // The answer to the request that carried lang=zh set none, which emptied the jar.
  EXPECT_EQ(fake->lastRequest().header("Cookie"), "");
}

// Each service class offers a binding for a built-in address; no caller uses it.
TEST_F(BindingTest, ServiceClassesOfferABindingForABuiltInAddress) {
  // Each built-in binding sends a Verify request answered by the fallback, so its URL and Host
  // header can be checked.
  fake->setFallback(xmlAnswer(200, envelope("")));
  struct Case {
    std::function<std::shared_ptr<basicHttpEndpointBinding>()> make;
    std::string address, prefix;
  } cases[] = {
      {[] { return AuthenticationServiceSvc::basicHttpEndpointBinding(); },
       "http://127.0.0.1:8765/soap/auth", "AuthenticationServiceSvc"},
      {[] { return VerifyServiceSvc::basicHttpEndpointBinding(); },
       "http://127.0.0.1:8765/soap/verify", "VerifyServiceSvc"},
      {[] { return PaymentServiceSvc::basicHttpEndpointBinding(); },
       "http://127.0.0.1:8765/soap/payment", "PaymentServiceSvc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    auto b = c.make();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->address(), c.address);
    // Built-in bindings get the same default timeout of 20.0 as bindings given an address.
    EXPECT_EQ(b->defaultTimeout(), 20.0);
    b->VerifyUsingParameters(std::make_shared<VerifyServiceSvc_Verify>());
    EXPECT_EQ(fake->lastRequest().url, c.address);
    EXPECT_EQ(fake->lastRequest().header("Host"), "127.0.0.1");
  }
}

// An operation keeps its binding, its delegate (not owned) and the bytes of its answer.
TEST_F(BindingTest, AnOperationKeepsItsDelegateAndTheAnswersBytes) {
  const std::string answer = envelope(kAuthOk);
  fake->enqueue(xmlAnswer(200, answer));
  auto b = AuthenticationServiceSvc::basicHttpEndpointBindingWithAddress(kAddress);
  // The binding serves as its own delegate, which the operation holds weakly; the test keeps b
  // alive, so lock() succeeds.
  auto op = std::make_shared<basicHttpEndpointBinding_Authenticate>(b, b, authRequest());
  EXPECT_EQ(op->delegate().lock(), b);
  EXPECT_EQ(op->binding(), b);
  EXPECT_FALSE(op->responseData());
  auto r = b->performSynchronousOperation(op);
  // After a synchronous run the operation holds the raw answer bytes.
  EXPECT_EQ(op->responseData(), answer);
  ASSERT_TRUE(r.bodyParts);
  EXPECT_EQ(r.bodyParts->size(), 1u);
  // An answer without bytes leaves them absent.
  fake->enqueue(xmlAnswer(200, ""));
  // Running the same operation again with an empty answer drops the bytes it held from the first
  // run.
  b->performSynchronousOperation(op);
  EXPECT_FALSE(op->responseData());
}

// A challenge is answered once, with the binding's credential; what comes of it decides.
TEST_F(BindingTest, AnAuthenticationChallengeIsAnsweredOnceWithTheBindingsCredential) {
  // A 401 HTML answer whose WWW-Authenticate header offers the given scheme.
  auto challenge = [](const std::string& scheme) {
    auto a = xmlAnswer(401, "<html/>", "text/html");
    a.headers.emplace_back("WWW-Authenticate", scheme);
    return a;
  };
  // Cases cover a challenge answered once, a lower-case "basic" scheme, a second challenge, Basic
  // among several offers, no user name, no Basic offer, a 401 with no challenge, and a lost
  // connection on the retry.
  struct Case {
    const char* name;
    std::optional<std::string> user, password;
    std::vector<FakeHttpTransport::Answer> answers;
    // Counts every request sent, the retry with a credential included.
    size_t requests;
    std::optional<rg::Error> error;  // none: the answer is read
    // The expected Authorization header of the last request; empty when no credential was sent.
    std::string authorization;       // of the last request
  } cases[] = {
      {"answered",
       "user",
       "pw",
       {challenge("Basic realm=\"svc\""), xmlAnswer(200, envelope(kAuthOk))},
       2,
       std::nullopt,
       "Basic dXNlcjpwdw=="},
      {"answered without a password",
       "user",
       std::nullopt,
       {challenge("basic realm=\"svc\""), xmlAnswer(200, envelope(kAuthOk))},
       2,
       std::nullopt,
       "Basic dXNlcjo="},
      {"challenged again",
       "user",
       "wrong",
       {challenge("Basic realm=\"svc\""), challenge("Basic realm=\"svc\"")},
       2,
       kAuthError(),
       "Basic dXNlcjp3cm9uZw=="},
      {"Basic among the offers",
       "user",
       "pw",
       {[&] {
          // One answer with two WWW-Authenticate headers, Digest first; the binding must still
          // find and answer Basic.
          auto a = challenge("Digest realm=\"svc\", nonce=\"1\"");
          a.headers.emplace_back("WWW-Authenticate", "Basic realm=\"svc\"");
          return a;
        }(),
        xmlAnswer(200, envelope(kAuthOk))},
       2,
       std::nullopt,
       "Basic dXNlcjpwdw=="},
      {"no user name",
       std::nullopt,
       std::nullopt,
       {challenge("Basic realm=\"svc\"")},
       1,
       kAuthError(),
       ""},
      {"no Basic offered",
       "user",
       "pw",
       {challenge("Digest realm=\"svc\", nonce=\"1\"")},
       1,
       kAuthError(),
       ""},
      {"a 401 without a challenge",
       "user",
       "pw",
       {xmlAnswer(401, "<html/>", "text/html")},
       1,
       rg::Error(kSoapHTTPErrorDomain, 401),
       ""},
      {"the answer to the credential lost",
       "user",
       "pw",
       {challenge("Basic realm=\"svc\""),
        FakeHttpTransport::failure(rg::net::kHttpErrorNetworkConnectionLost)},
       2,
       rg::Error(rg::net::kHttpErrorDomain, rg::net::kHttpErrorNetworkConnectionLost),
       "Basic dXNlcjpwdw=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->reset();
    for (const auto& a : c.answers) fake->enqueue(a);
    // A fresh binding per case, so neither credential nor cookies leak between cases.
    auto b = AuthenticationServiceSvc::basicHttpEndpointBindingWithAddress(kAddress);
    b->setAuthUsername(c.user);
    b->setAuthPassword(c.password);
    auto r = b->AuthenticateUsingParameters(authRequest());
    EXPECT_EQ(fake->requestCount(), c.requests);
    // The first request never carries Authorization; a credential is sent only after a challenge.
    EXPECT_EQ(fake->requests().front().header("Authorization"), "");
    EXPECT_EQ(fake->lastRequest().header("Authorization"), c.authorization);
    // The retried request resends the first request's body unchanged.
    EXPECT_EQ(fake->lastRequest().body, fake->requests().front().body);
    ASSERT_EQ(r.error.has_value(), c.error.has_value());
    if (c.error) {
      EXPECT_EQ(r.error->domain, c.error->domain);
      EXPECT_EQ(r.error->code, c.error->code);
      // Only the authentication domain fixes the description; other errors are checked on domain
      // and code alone.
      if (c.error->domain == kSoapAuthErrorDomain) {
        EXPECT_EQ(r.error->description, "Authentication Error");
      }
      EXPECT_FALSE(r.bodyParts);
    } else {
      ASSERT_TRUE(r.bodyParts);
      EXPECT_EQ(r.bodyParts->size(), 1u);
    }
  }
}

namespace {

// Records what a call's handler received, on which thread, and how often.
template <class Data>
struct Outcome {
  int calls = 0;
  bool onMain = false;
  std::shared_ptr<Data> data;
  rg::OptError error;
  auto handler() {
    // The handler captures this, so the Outcome must outlive the call; wait() keeps the test
    // running until the handler has run.
    return [this](std::shared_ptr<Data> d, rg::OptError e) {
      ++calls;
      // Records the thread of the latest call; with calls checked to be 1, it is the thread of the
      // only call.
      onMain = rg::RunLoop::isMainThread();
      data = std::move(d);
      error = std::move(e);
    };
  }
  bool wait() {
    // Runs the main loop until the handler has run, with a limit of 10; false means it never ran.
    bool done = rg::RunLoop::main().runUntil([this] { return calls > 0; }, 10);
    // Draining after the first call lets a second, queued delivery run and raise calls above 1.
    rg::RunLoop::main().drain();  // a second call would show here
    return done;
  }
};

}  // namespace

// Each answer goes through callAuthenticate, which runs on the global queue and must end in
// exactly one handler call on the main thread.
TEST_F(BindingTest, CallersEndInExactlyOneOutcomeOnTheMainThread) {
  struct Case {
    const char* name;
    FakeHttpTransport::Answer answer;
    std::optional<rg::Error> error;  // none: success
  };
  // An AuthenticateResult with no Data: responseElement finds the element, but extraction yields
  // no result, so runCall reports kSoapXMLErrorMissingElement.
  const std::string noData =
      "<t:AuthenticateResponse><t:AuthenticateResult/></t:AuthenticateResponse>";
  // An xsi:type naming an unknown type also leaves nothing to extract and ends the same way.
  const std::string unknownType =
      "<t:AuthenticateResponse><t:AuthenticateResult "
      "i:type=\"d:Bogus\"><d:Data><d:Result>0</d:Result></d:Data>"
      "</t:AuthenticateResult></t:AuthenticateResponse>";
  // A faultcode without a leading number gives code 0; "<a/>" parses but has no Body, so it reads
  // as an empty answer.
  Case cases[] = {
      {"success", xmlAnswer(200, envelope(kAuthOk)), std::nullopt},
      {"fault first", xmlAnswer(500, envelope(kFault11 + kAuthOk)), rg::Error("账户不存在", 1001)},
      {"non-numeric faultcode",
       xmlAnswer(500, envelope("<s:Fault><faultcode>s:Client</faultcode>"
                               "<faultstring>bad</faultstring></s:Fault>")),
       rg::Error("bad", 0)},
      {"empty answer", xmlAnswer(200, ""),
       rg::Error(kSoapXMLErrorDomain, kSoapXMLErrorEmptyAnswer)},
      {"no Body", xmlAnswer(200, "<a/>"), rg::Error(kSoapXMLErrorDomain, kSoapXMLErrorEmptyAnswer)},
      {"other element", xmlAnswer(200, envelope("<t:VerifyResponse/>")),
       rg::Error(kSoapXMLErrorDomain, kSoapXMLErrorMissingElement)},
      {"result without Data", xmlAnswer(200, envelope(noData)),
       rg::Error(kSoapXMLErrorDomain, kSoapXMLErrorMissingElement)},
      {"unknown xsi:type", xmlAnswer(200, envelope(unknownType)),
       rg::Error(kSoapXMLErrorDomain, kSoapXMLErrorMissingElement)},
      {"truncated", xmlAnswer(200, envelope(kAuthOk).substr(0, 120)),
       rg::Error(kSoapXMLErrorDomain, 1)},
      {"html", xmlAnswer(502, "x", "text/html"), rg::Error(kSoapHTTPErrorDomain, 502)},
      {"refused", FakeHttpTransport::failure(rg::net::kHttpErrorCannotConnect),
       rg::Error(rg::net::kHttpErrorDomain, rg::net::kHttpErrorCannotConnect)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->reset();
    fake->enqueue(c.answer);
    // The log capture lets the test check that the English failure reason of an unusable answer
    // was logged.
    rg::LogCapture log;
    Outcome<tns1_ResultDataOfAuthenticationResult> out;
    AuthenticationServiceSvc::callAuthenticate(kAddress, authRequest(), out.handler());
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.calls, 1);
    EXPECT_TRUE(out.onMain);
    EXPECT_EQ(out.error.has_value(), c.error.has_value());
    // Absent data is checked only on a failed call; a success must carry data, checked below.
    if (c.error && out.error) {
      EXPECT_EQ(out.error->domain, c.error->domain);
      EXPECT_EQ(out.error->code, c.error->code);
      EXPECT_FALSE(out.data);
    }
    // An answer the client cannot use reaches the customer as one; its English detail, the log.
    if (out.error && out.error->domain == kSoapXMLErrorDomain &&
        (out.error->code == kSoapXMLErrorEmptyAnswer ||
         out.error->code == kSoapXMLErrorMissingElement)) {
      EXPECT_EQ(out.error->description, "服务器的应答无效。");
      EXPECT_FALSE(out.error->failureReason.empty());
      EXPECT_TRUE(log.contains(out.error->failureReason));
    }
    if (!c.error) {
      ASSERT_TRUE(out.data);
      EXPECT_EQ(out.data->Detail()->AuthId(), "A1");
    }
  }
  // A missing request element is refused before anything is sent.
  fake->reset();
  Outcome<tns1_ResultDataOfPaymentInfo> out;
  // A null request is refused by runCall before any dispatch to the global queue, so the fake sees
  // no request, yet the handler still runs once.
  PaymentServiceSvc::callQueryPayment(kAddress, nullptr, out.handler());
  ASSERT_TRUE(out.wait());
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.error->code, kSoapXMLErrorMissingParameter);
  EXPECT_EQ(fake->requestCount(), 0u);
}

TEST_F(BindingTest, QueryPaymentNeverBlocksTheMainThread) {
  // The fake holds this answer, so the call stays pending while the main loop runs.
  fake->enqueue(FakeHttpTransport::heldAnswer(xmlAnswer(
      200,
      envelope(
          "<t:QueryPaymentResponse><t:QueryPaymentResult><d:Data><d:Result>0</d:Result><d:Detail>"
          "<d:TradeStatus>TRADE_PENDING</d:TradeStatus></d:Detail></d:Data></t:QueryPaymentResult>"
          "</t:QueryPaymentResponse>"))));
  auto q = std::make_shared<PaymentServiceSvc_QueryPayment>();
  q->setPaymentId(12);
  q->setRequestResult(XsBoolean(true));
  Outcome<tns1_ResultDataOfPaymentInfo> out;
  PaymentServiceSvc::callQueryPayment(kAddress, q,
                                      out.handler());  // returns while the answer is held
  // Waits until the request has reached the fake and is held there.
  ASSERT_TRUE(fake->waitUntilHeld(1));
  // Draining the main loop while the answer is held shows the handler has not run and the main
  // thread is not waiting on the network.
  rg::RunLoop::main().drain();
  EXPECT_EQ(out.calls, 0);
  // Releasing lets the global-queue work finish and post the handler to the main loop.
  fake->release();
  ASSERT_TRUE(out.wait());
  EXPECT_EQ(out.calls, 1);
  // The TRADE_PENDING text is read into its enumerated value.
  EXPECT_EQ(out.data->Detail()->TradeStatus(), TradeStatus_TRADE_PENDING);
}

// The asynchronous form runs the operation on the global queue and tells the given delegate on the
// main thread, once.
TEST_F(BindingTest, AsynchronousFormTellsTheDelegateOnMain) {
  struct Delegate : basicHttpEndpointBindingResponseDelegate {
    int calls = 0;
    bool onMain = false;
    std::optional<std::vector<std::shared_ptr<SoapObject>>> parts;
    void completedWithResponse(basicHttpEndpointBindingOperation&,
                               const basicHttpEndpointBindingResponse& r) override {
      ++calls;
      onMain = rg::RunLoop::isMainThread();
      parts = r.bodyParts;
    }
  };
  fake->enqueue(xmlAnswer(200, envelope(kAuthOk)));
  auto delegate = std::make_shared<Delegate>();
  AuthenticationServiceSvc::basicHttpEndpointBindingWithAddress(kAddress)
      ->AuthenticateAsyncUsingParameters(authRequest(), delegate);
  ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return delegate->calls > 0; }, 10));
  // Draining after the wait would run a second delegate call if one had been posted.
  rg::RunLoop::main().drain();
  EXPECT_EQ(delegate->calls, 1);
  EXPECT_TRUE(delegate->onMain);
  ASSERT_TRUE(delegate->parts);
  EXPECT_EQ(delegate->parts->size(), 1u);
}

// The envelope declares UTF-8, so a password with any invalid sequence must fail before a request
// is made.
TEST_F(BindingTest, AValueThatIsNotUTF8IsRefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::string password;
    bool sent;
  } cases[] = {
      {"UTF-8", "密码 ok", true},
      {"a stray byte", "pass\xFF", false},
      {"a cut character", "\xE5\xAF", false},
      {"an over-long form", "\xC0\xAF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->reset();
    // The fallback makes sure a request that went out anyway would complete and be counted.
    fake->setFallback(xmlAnswer(200, envelope(kAuthOk)));
    auto req = authRequest();
    std::static_pointer_cast<tns1_PasswordCredential>(req->Credential())->setPassword(c.password);
    Outcome<tns1_ResultDataOfAuthenticationResult> out;
    AuthenticationServiceSvc::callAuthenticate(kAddress, req, out.handler());
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.calls, 1);
    // One request for the valid password, none for any refused one.
    EXPECT_EQ(fake->requestCount(), c.sent ? 1u : 0u);
    EXPECT_EQ(out.error.has_value(), !c.sent);
    if (!c.sent && out.error) {
      EXPECT_EQ(out.error->domain, kSoapRequestErrorDomain);
      EXPECT_EQ(out.error->code, kSoapRequestErrorEncoding);
      EXPECT_EQ(out.error->description, "请求参数编码错误");
    }
  }
}

// A created payment with Result 0 must carry an id that is present, non-zero and fits a signed
// 64-bit integer; the last part shows a Result of 1 passed through whatever its id.
TEST_F(BindingTest, ACreatedPaymentWithoutAnIdTheClientCanHoldIsRefused) {
  // The id is what the payment poller queries; one read as nothing would query payment 0.
  auto answer = [](const std::string& result, const std::string& detail) {
    // Builds a CreatePayment answer with the given Result and Detail markup.
    return envelope("<t:CreatePaymentResponse><t:CreatePaymentResult><d:Data><d:Result>" + result +
                    "</d:Result><d:Message>m</d:Message>" + detail +
                    "</d:Data></t:CreatePaymentResult></t:CreatePaymentResponse>");
  };
  auto created = [&answer](const std::string& result, const std::string& info) {
    // Wraps the order info in a Detail that also carries a RequestString.
    return answer(result, "<d:Detail>" + info + "<d:RequestString>rs</d:RequestString></d:Detail>");
  };
  struct Case {
    const char* name;
    std::string answer;
    // none means the call is expected to be refused.
    std::optional<int64_t> id;  // none: refused
  } cases[] = {
      {"an id of 19 digits",
       created("0",
               "<d:ExternalOrderInfo><d:Id>2015123012345678901</d:Id>"
               "</d:ExternalOrderInfo>"),
       2015123012345678901LL},
      {"the largest 64-bit id",
       created("0", "<d:ExternalOrderInfo><d:Id>9223372036854775807</d:Id></d:ExternalOrderInfo>"),
       INT64_MAX},
      {"one beyond it",
       created("0", "<d:ExternalOrderInfo><d:Id>9223372036854775808</d:Id></d:ExternalOrderInfo>"),
       std::nullopt},
      {"twenty digits",
       created("0", "<d:ExternalOrderInfo><d:Id>99999999999999999999</d:Id></d:ExternalOrderInfo>"),
       std::nullopt},
      {"no id", created("0", "<d:ExternalOrderInfo><d:Subject>s</d:Subject></d:ExternalOrderInfo>"),
       std::nullopt},
      {"an id of 0", created("0", "<d:ExternalOrderInfo><d:Id>0</d:Id></d:ExternalOrderInfo>"),
       std::nullopt},
      {"a Detail without ExternalOrderInfo", created("0", ""), std::nullopt},
      {"no Detail", answer("0", ""), std::nullopt},
  };
  // Each case expects either the exact id or a refusal in the XML domain with
  // kSoapXMLErrorPaymentId.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake->reset();
    fake->enqueue(xmlAnswer(200, c.answer));
    Outcome<tns1_ResultDataOfPaymentRequestInfo> out;
    PaymentServiceSvc::callCreatePayment(
        kAddress, std::make_shared<PaymentServiceSvc_CreatePayment>(), out.handler());
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.calls, 1);
    // 9223372036854775807 is accepted as INT64_MAX, while 9223372036854775808, one more, is
    // refused along with twenty digits, 0, a missing id and a missing Detail.
    if (c.id) {
      ASSERT_TRUE(out.data);
      EXPECT_FALSE(out.error);
      EXPECT_EQ(out.data->Detail()->ExternalOrderInfo()->Id_(), c.id);
    } else {
      EXPECT_FALSE(out.data);
      EXPECT_TRUE(out.error);
      // Skips the field checks when the error is absent, since the failed expectation above
      // already reports it.
      if (!out.error) continue;
      EXPECT_EQ(out.error->domain, kSoapXMLErrorDomain);
      EXPECT_EQ(out.error->code, kSoapXMLErrorPaymentId);
      EXPECT_EQ(out.error->description, "支付单号无效");
    }
  }
  // A refused creation carries its message, whatever its id: the caller shows the message.
  fake->reset();
  // A Result of 1 with a twenty-digit id is not refused: the data arrives with its message "m".
  fake->enqueue(xmlAnswer(200, created("1",
                                       "<d:ExternalOrderInfo><d:Id>99999999999999999999"
                                       "</d:Id></d:ExternalOrderInfo>")));
  Outcome<tns1_ResultDataOfPaymentRequestInfo> refused;
  PaymentServiceSvc::callCreatePayment(
      kAddress, std::make_shared<PaymentServiceSvc_CreatePayment>(), refused.handler());
  ASSERT_TRUE(refused.wait());
  ASSERT_TRUE(refused.data);
  // The message of a refused creation stays readable for the caller.
  EXPECT_EQ(refused.data->Message(), "m");
}
