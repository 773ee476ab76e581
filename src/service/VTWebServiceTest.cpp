/*
 * Drives VTWebService::asyncWebServiceCallWithRequest end to end against a scripted transport.
 * SetUp puts a FakeHttpTransport under the shared HTTP client, each test queues answers, and the
 * fixture's call helper starts a call and turns the main run loop until the handler fires. The
 * helper also checks that the handler ran once, on the main thread, with the activity indicator
 * off. The tests cover the outcomes, how the inner document is read compared with a recovering
 * tree parse, entity declarations, the log, refusals before sending, redirects, the size bound
 * over a socket, masking and the indicator hook.
 */
#include "src/service/VTWebService.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/RawAnswerServer.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/service/VTGlobalService.h"

namespace {

using rg::testing::FakeHttpTransport;

// Escapes as the service's writer does, so an inner document travels as the text of the result
// element and comes back through the reader's unescaping.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// The service's answers: compact, Body first, the inner document as escaped text.
std::string answer(const std::string& inner) {
  // The inner text sits three levels below the root (Body, actResponse, actResult), the depth at
  // which the call looks for the inner document.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<soap:Body><actResponse xmlns=\"http://ns/\"><actResult>" +
         escape(inner) + "</actResult></actResponse></soap:Body></soap:Envelope>";
}

// Records what one handler run brought; calls counts the runs so that a second run would show.
struct Outcome {
  int calls = 0;
  bool onMain = false;
  VTHttpOperationPtr op;
  std::shared_ptr<VTXMLDocument> doc;
  rg::OptError error;
};

class WebService : public ::testing::Test {
 protected:
  // Each test gets a fresh fake with an empty queue. TearDown puts nullptr back so the shared
  // client returns to its own transport.
  void SetUp() override {
    rg::RunLoop::main();
    fake_ = std::make_shared<FakeHttpTransport>();
    rg::net::HttpClient::shared().setTransport(fake_);
  }
  void TearDown() override { rg::net::HttpClient::shared().setTransport(nullptr); }

  Outcome call(const std::string& action, const VTParameters& params = {}) {
    return call(VTWebServiceRequest::phoneRequestWithAction(action, params));
  }
  // The handler captures o by reference. This holds only because the helper does not return before
  // the loop has run the handler.
  Outcome call(std::shared_ptr<VTWebServiceRequest> request) {
    Outcome o;
    VTWebService::asyncWebServiceCallWithRequest(
        std::move(request),
        [&o](VTHttpOperationPtr op, std::shared_ptr<VTXMLDocument> doc, rg::OptError error) {
          ++o.calls;
          o.onMain = rg::RunLoop::isMainThread();
          o.op = op;
          o.doc = doc;
          o.error = error;
        });
    // Turns the main loop until the handler has run, with 10 as the limit. The handler runs only
    // on the main thread, so the loop must be turned for it to run at all.
    EXPECT_TRUE(rg::RunLoop::main().runUntil([&] { return o.calls > 0; }, 10));
    // Draining runs any tasks still queued, so a second handler run would be counted before the
    // check that there was exactly one.
    rg::RunLoop::main().drain();
    EXPECT_EQ(o.calls, 1);
    EXPECT_TRUE(o.onMain);
    // The indicator must already be off once the handler has run.
    EXPECT_FALSE(VTWebService::networkActivityIndicatorVisible());
    return o;
  }
  std::shared_ptr<FakeHttpTransport> fake_;
};

TEST_F(WebService, FourOutcomes) {
  const std::string url = VTConfigHelper::stringForKey("WSConfigure.SERVICE_URL_PHONE");
  // Success: no result, or result "0".
  for (const char* inner : {"<locations><location name=\"上海\"/></locations>",
                            "<r result=\"0\"><x>1</x></r>", "<r result=\"abc\"/>"}) {
    fake_->enqueue(FakeHttpTransport::ok(answer(inner), "text/xml; charset=utf-8"));
    auto o = call("qryLocation");
    EXPECT_FALSE(o.error) << inner;
    ASSERT_TRUE(o.doc) << inner;
    ASSERT_TRUE(o.op);
  }
  fake_->enqueue(FakeHttpTransport::ok(answer("<locations><location name=\"上海\"/></locations>")));
  auto ok = call("qryLocation");
  EXPECT_EQ(ok.doc->valueForKeyPath("location[0].^name").text(),
            std::optional<std::string>("上海"));
  // The request went to the configured phone endpoint.
  EXPECT_EQ(fake_->lastRequest().url, url);
  // A large answer (read away from the main loop) reaches the handler the same way, once.
  std::string many = "<locations>";
  // Each entry is about 40 bytes once escaped, so 3000 of them make well over 64 KB. The answer is
  // then read on a worker, and the handler must still run once on the main thread.
  for (int i = 0; i < 3000; ++i)
    many += "<location id=\"" + std::to_string(i) + "\" name=\"城市\"/>";
  fake_->enqueue(FakeHttpTransport::ok(answer(many + "</locations>")));
  auto large = call("qryLocation");
  EXPECT_FALSE(large.error);
  ASSERT_TRUE(large.doc);
  // Confirms the body really crossed the 64 KB line, so the worker path was taken.
  EXPECT_GT(large.op->response->body.size(), 64u * 1024);
  auto locations = large.doc->valueForKeyPath("location[]").asList();
  ASSERT_TRUE(locations);
  EXPECT_EQ(locations->size(), 3000u);
  EXPECT_EQ(large.doc->valueForKeyPath("location[2999].^id").text(),
            std::optional<std::string>("2999"));

  // A result that is not zero: the document and an error whose text comes from "WebServiceResult".
  fake_->enqueue(FakeHttpTransport::ok(answer("<r result=\"12\" message=\"raw message\"/>")));
  // Result 12 has a "WebServiceResult" entry, so the description and failure reason come from that
  // entry, not from the answer's message.
  auto listed = call("phoneLockSeatV1");
  ASSERT_TRUE(listed.doc);
  ASSERT_TRUE(listed.error);
  EXPECT_EQ(listed.error->domain, kRGWebServiceErrorDomain);
  EXPECT_EQ(listed.error->code, 12);
  EXPECT_EQ(listed.error->description, "提示信息：影院连接失败，请稍后再试");
  EXPECT_EQ(listed.error->failureReason, "message:影院连接失败，请稍后再试");
  fake_->enqueue(FakeHttpTransport::ok(answer("<r result=\"555\" message=\"raw message\"/>")));
  // 555 has no entry, so the answer's own message follows the same fixed prefix.
  auto unlisted = call("phoneLockSeatV1");
  EXPECT_EQ(unlisted.error->code, 555);
  EXPECT_EQ(unlisted.error->description, "提示信息：raw message");
  // Without a message attribute the text reads "(null)".
  fake_->enqueue(FakeHttpTransport::ok(answer("<r result=\"-3\"/>")));
  EXPECT_EQ(call("x").error->description, "提示信息：(null)");

  // Unreadable answers: code -1 and no document.
  for (std::string bad :
       {std::string(), std::string("not xml at all"), answer("<r><unclosed></r>").substr(0, 60),
        answer("plain text, not a document"), answer(""), std::string("<a/>"),
        std::string("<a><b/></a>"),
        std::string("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM "
                    "\"file:///etc/passwd\">]><a><b><c>&x;</c></b></a>")}) {
    // Every body here is refused with code -1 and no document. The bodies are: empty, not XML, a
    // cut envelope, an inner text that is no document, an empty inner text, trees with no third
    // level, and an envelope whose document type declares an external entity.
    fake_->enqueue(FakeHttpTransport::ok(bad, "text/xml"));
    auto o = call("qryLocation");
    EXPECT_FALSE(o.doc) << bad;
    ASSERT_TRUE(o.error) << bad;
    EXPECT_EQ(o.error->domain, kRGWebServiceErrorDomain) << bad;
    EXPECT_EQ(o.error->code, -1) << bad;
    EXPECT_EQ(o.error->description, "解释数据时发生错误");
  }

  // Transport failures and refused statuses: the HTTP client's error, no document.
  fake_->enqueue(FakeHttpTransport::failure(rg::net::kHttpErrorTimedOut));
  // A transport failure reaches the handler with the HTTP client's own domain and code, unchanged.
  auto timeout = call("qryLocation");
  EXPECT_FALSE(timeout.doc);
  ASSERT_TRUE(timeout.error);
  EXPECT_EQ(timeout.error->domain, rg::net::kHttpErrorDomain);
  EXPECT_EQ(timeout.error->code, rg::net::kHttpErrorTimedOut);
  // A 500 status is refused even though its body is a readable answer; no document is read from
  // it.
  fake_->enqueue(FakeHttpTransport::withStatus(500, answer("<r/>"), "text/xml"));
  auto refused = call("qryLocation");
  EXPECT_FALSE(refused.doc);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->domain, rg::net::kHttpErrorDomain);
}

// The inner document is read as a strict reading of its recovered form reads it: blank text
// between elements dropped, CDATA as text, a recoverable fault recovered.
TEST_F(WebService, InnerDocumentReadsAsItsRecoveredForm) {
  // Each case gives the root's first child node, that node's text, and the root's last child node
  // written out.
  struct Case {
    const char* name;
    std::string inner;
    const char* firstChild;  // the root's first child node
    const char* firstText;   // that node's text
    const char* lastXml;     // the root's last child, written out
  };
  // "indented": blank text between elements is dropped, so "a" comes first, and the CDATA section
  // becomes text written as "x&lt;y". "recovered": the unclosed <b> is closed by </r>. "mixed":
  // the leading blank is dropped, but the trailing "t" stays as a text node.
  const Case cases[] = {
      {"indented", "<r result=\"0\">\n  <a>1</a>\n  <b><![CDATA[x<y]]></b>\n</r>", "a", "1",
       "<b>x&lt;y</b>"},
      {"recovered", "<r result=\"0\"><a>1</a><b>2</r>", "a", "1", "<b>2</b>"},
      {"mixed", "<r> <a>1</a>t</r>", "a", "1", "t"},
  };
  for (const auto& c : cases) {
    fake_->enqueue(FakeHttpTransport::ok(answer(c.inner), "text/xml"));
    auto o = call("qryLocation");
    EXPECT_FALSE(o.error) << c.name;
    ASSERT_TRUE(o.doc) << c.name;
    auto root = o.doc->rootElement();
    ASSERT_TRUE(root) << c.name;
    auto first = root->firstChildNode();
    ASSERT_TRUE(first) << c.name;
    EXPECT_EQ(first->name(), c.firstChild) << c.name;
    EXPECT_EQ(first->stringValue(), c.firstText) << c.name;
    // "node()" selects every child node, text included, so the last node can be text as in the
    // mixed case.
    auto all = root->nodesForXPath("node()");
    ASSERT_FALSE(all.empty()) << c.name;
    EXPECT_EQ(all.back()->XMLString(), c.lastXml) << c.name;
  }
}

// The envelope is read in one streaming pass; what it finds must be what a recovering tree parse
// finds at the root's first child's first child's first child (any kind of node, blank text
// included), for well-formed envelopes and for every recovered or refused shape.
TEST_F(WebService, EnvelopeReadsAsItsRecoveredTree) {
  // The reference reading: a recovering parse of the whole body, then three firstChildNode steps
  // from the root whatever kind of node each is. That node's text is the inner document, parsed
  // compact and recovering as UTF-8. Any step that finds nothing gives nothing.
  auto treeReading = [](const std::string& body) -> std::optional<std::string> {
    auto outer = VTXMLDocument::documentRecoveringData(body);
    if (!outer) return std::nullopt;
    VTXMLElementPtr node = outer->rootElement();
    for (int depth = 0; depth < 3 && node; ++depth) node = node->firstChildNode();
    // A missing node or an empty text means unreadable. Blank text passes this check and fails in
    // the inner parse instead, as in "blank inner text".
    if (!node || node->stringValue().empty()) return std::nullopt;
    auto inner = VTXMLDocument::documentRecoveringCompactData(node->stringValue(), "UTF-8");
    if (!inner) return std::nullopt;
    return inner->XMLData();
  };
  // The complete answer that the two cut cases truncate.
  const std::string full = answer("<r result=\"0\"><a>上海</a></r>");
  struct Case {
    const char* name;
    std::string body;
    bool readable;
  };
  // "cut inside the inner text" keeps a partial inner text that still recovers, while "cut before
  // the inner text" leaves nothing at the third level. When a level's first child is blank text or
  // a comment, the descent stops on a node with no children. The answer is then unreadable even
  // though the inner text is present.
  const Case cases[] = {
      {"compact", full, true},
      {"cut inside the inner text", full.substr(0, full.find("</actResult>") - 8), true},
      {"cut before the inner text", full.substr(0, full.find("<actResult>") + 11), false},
      {"references", "<e><b><r>&lt;x a=&quot;1&quot;&gt;&#x4e0a;&#27975;&lt;/x&gt;</r></b></e>",
       true},
      {"element at the third level",
       "<e><b><w><q>&lt;x&gt;<!--c--><i>1</i><![CDATA[</x>]]></q>tail</w></b></e>", true},
      {"CDATA at the third level",
       "<e><b><r><![CDATA[<x>1]]><![CDATA[</x>]]>&lt;y/&gt;</r></b></e>", true},
      {"text then CDATA", "<e><b><r>&lt;x&gt;1&lt;/x&gt;<![CDATA[<y/>]]></r></b></e>", true},
      {"text then an element", "<e><b><r>&lt;x/&gt;<y>&lt;z/&gt;</y>more</r></b></e>", true},
      {"comment at the third level", "<e><b><r><!--<x>1</x>--><y/></r></b></e>", true},
      {"instruction at the third level", "<e><b><r><?p <x>2</x>?></r></b></e>", true},
      {"blank text first at the first level", "<e>\n  <b><r>&lt;x/&gt;</r></b></e>", false},
      {"comment first at the second level", "<e><b><!--c--><r>&lt;x/&gt;</r></b></e>", false},
      {"blank inner text", "<e><b><r> \n </r></b></e>", false},
      {"empty second level", "<e><b><r></r></b></e>", false},
      {"empty first level", "<e><b/></e>", false},
      {"root alone", "<e/>", false},
      {"mismatched end tags", "<e><b><r>&lt;x/&gt;</b></r><z/></e>", true},
      {"undeclared prefixes", "<s:e><s:b><r>&lt;x&gt;ok&lt;/x&gt;</r></s:b></s:e>", true},
      {"undeclared entity", "<e><b><r>&lt;x&gt;&nope;1&lt;/x&gt;</r></b></e>", true},
      {"undeclared entity first", "<e><b><r>&nope;&lt;x/&gt;</r></b></e>", false},
      {"bytes that are not UTF-8", "<e><b><r>&lt;x&gt;\xff\xfe&lt;/x&gt;</r></b></e>", true},
      {"declared encoding",
       "<?xml version=\"1.0\" "
       "encoding=\"ISO-8859-1\"?><e><b><r>&lt;x&gt;\xe9&lt;/x&gt;</r></b></e>",
       true},
      {"unknown encoding",
       "<?xml version=\"1.0\" encoding=\"no-such\"?><e><b><r>&lt;x/&gt;</r></b></e>", false},
      {"document type", "<!DOCTYPE e><e><b><r>&lt;x/&gt;</r></b></e>", false},
      {"comment before the root, text after", "<!--c--><e><b><r>&lt;x/&gt;</r></b></e>tail", true},
      {"not XML", "plain words", false},
      // Shapes at the edge of the plain scan of compact envelopes.
      {"every predefined reference",
       "<e a='1'\n b=\"2\"><b><w><q>&lt;x "
       "a=&quot;&amp;&apos;&quot;&gt;上&lt;/x&gt;</q></w></b></e>",
       true},
      {"upper-case declaration",
       "<?xml version=\"1.0\" "
       "encoding=\"UTF-8\"?><e><b><w><q>&lt;x&gt;海&lt;/x&gt;</q></w></b></e>",
       true},
      {"single-quoted declaration",
       "<?xml version='1.0' encoding='utf-8'?><e><b><w><q>&lt;x&gt;1&lt;/x&gt;</q></w></b></e>",
       true},
      {"declared Latin-1 with bytes that are also UTF-8",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
       "<e><b><w><q>&lt;x&gt;\xc3\xa9&lt;/x&gt;</q></w></b></e>",
       true},
      {"blank text first at the second level", "<e><b>\n<w><q>&lt;x/&gt;</q></w></b></e>", false},
      {"element end of another name", "<e><b><w><q>&lt;x/&gt;</w></q></b></e><z/>", true},
      {"attributes run together", "<e><b a=\"1\"c=\"2\"><w><q>&lt;x/&gt;</q></w></b></e>", false},
      {"attribute given twice", "<e a=\"1\" a=\"2\"><b><w><q>&lt;x/&gt;</q></w></b></e>", false},
      {"end of a section in text", "<e><b><w><q>&lt;x&gt;a]]>b&lt;/x&gt;</q></w></b></e>", true},
      {"a broken UTF-8 sequence", "<e><b><w><q>&lt;x&gt;\xc3\x28&lt;/x&gt;</q></w></b></e>", true},
      {"an encoded surrogate", "<e><b><w><q>&lt;x&gt;\xed\xa0\x80&lt;/x&gt;</q></w></b></e>", true},
      {"a reference cut short", "<e><b><w><q>&lt;x/&gt&lt;y/&gt;</q></w></b></e>", true},
  };
  for (const auto& c : cases) {
    const auto expected = treeReading(c.body);
    // The table's flag is checked against the reference itself, so a case that no longer tests
    // what its name says fails here.
    EXPECT_EQ(expected.has_value(), c.readable) << c.name;  // the table says what it tests
    fake_->enqueue(FakeHttpTransport::ok(c.body, "text/xml"));
    auto o = call("qryLocation");
    // Unreadable by the reference: the call must give code -1 and no document.
    if (!expected) {
      EXPECT_FALSE(o.doc) << c.name;
      ASSERT_TRUE(o.error) << c.name;
      EXPECT_EQ(o.error->code, -1) << c.name;
      continue;
    }
    ASSERT_TRUE(o.doc) << c.name;
    EXPECT_FALSE(o.error) << c.name;
    // Readable: the call's document must write out to exactly the reference's bytes.
    EXPECT_EQ(o.doc->XMLData(), *expected) << c.name;
  }
}

TEST_F(WebService, InnerEntitiesLoadNothing) {
  // The inner document declares an external entity that names a local file and uses it in its
  // text.
  fake_->enqueue(
      FakeHttpTransport::ok(answer("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM "
                                   "\"file:///etc/passwd\">]><a>[&x;]<b>ok</b></a>")));
  auto o = call("qryLocation");
  // The answer may be refused as a whole. If a document does come back, neither the entity's text
  // nor the written document may hold the searched marker, so nothing from the file was loaded.
  if (o.doc) {
    EXPECT_EQ(o.doc->valueForKeyPath("text.#content").text()->find("root:"), std::string::npos);
    EXPECT_EQ(o.doc->XMLData().find("root:"), std::string::npos);
  }
}

TEST_F(WebService, SecretsNeverReachTheLog) {
  // Debug logging is on, so the call writes its full log line, the one that shows request and
  // answer.
  rg::setDebugLoggingEnabled(true);
  const std::string servicePass = VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
  // The configured service password is among the secrets because it travels in every phone
  // request's body.
  const std::vector<std::string> secrets = {servicePass,    "S3cret-Pass", "S3cret-Card",
                                            "S3cret-Token", "S3cret-Auth", "CHECK0123456789ABCDEF",
                                            "S3cret-Param", "S3cret-Old",  "S3cret-Inner"};
  // The names cover the masked words in several letter cases. "Parameters" hides a userPass pair
  // inside its value, and cinemaId is the visible control value.
  VTParameters params = {{"phoneUserPass", "S3cret-Pass"},
                         {"cardPass", "S3cret-Card"},
                         {"accessToken", "S3cret-Token"},
                         {"authId", "S3cret-Auth"},
                         {"checkValue", "CHECK0123456789ABCDEF"},
                         {"Parameters", "orderNo=1&userPass=S3cret-Param&x=2"},
                         {"OLDPASS", "S3cret-Old"},
                         {"cinemaId", "visible-123"}};
  // The answer carries secrets as an attribute, as element text, and inside an escaped query text.
  const std::string inner =
      "<r result=\"0\" token=\"S3cret-Token\"><authId>S3cret-Auth</authId>"
      "<user password=\"S3cret-Inner\"/><Parameters>a=1&amp;userPass=S3cret-Param</Parameters></r>";
  // Five answers: a good one, one whose inner text is broken, an envelope of other element names
  // holding an unclosed inner document, a refused result carrying a check value, and a failed
  // connection.
  struct Script {
    FakeHttpTransport::Answer a;
  } scripts[] = {
      {FakeHttpTransport::ok(answer(inner))},
      {FakeHttpTransport::ok(answer(inner + "<broken"))},
      {FakeHttpTransport::ok("<x><y><z>" + escape("<unclosed token=\"S3cret-Token\">plain") +
                             "</z></y></x>")},
      {FakeHttpTransport::ok(answer(
          "<r result=\"9\" message=\"bad\"><checkValue>CHECK0123456789ABCDEF</checkValue></r>"))},
      {FakeHttpTransport::failure(rg::net::kHttpErrorCannotConnect)}};
  // Each answer is played for three actions, one of them a login.
  for (const char* action : {"phoneUserLogin", "modifyMemberCardBalance_Beta", "qryLocation"}) {
    for (auto& s : scripts) {
      // A fresh capture per run, so each run's lines are checked on their own.
      rg::LogCapture capture;
      fake_->enqueue(s.a);
      call(action, params);
      auto lines = capture.lines();
      ASSERT_FALSE(lines.empty());
      bool sawDebug = false;
      for (const auto& line : lines) {
        sawDebug |= line.rfind("[DEBUG]", 0) == 0;
        for (const auto& secret : secrets)
          EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
      }
      // A debug line must appear, so the secret check above really covered the full log line.
      EXPECT_TRUE(sawDebug);
      // The control value and the action name must still appear, so masking hid only the secrets
      // and not the whole text.
      EXPECT_TRUE(capture.contains("visible-123"));
      EXPECT_TRUE(capture.contains(action));
    }
  }
  rg::setDebugLoggingEnabled(false);
}

TEST_F(WebService, TheLogLineShowsTheInnerDocumentOrWhyItCouldNotBeRead) {
  rg::setDebugLoggingEnabled(true);
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> shown, notShown;
  };
  // Three log shapes. A read document is shown under "doc = {" with tab indents. An inner text
  // that is no document is shown as "<cannnot parse document>" with the parser's error and the raw
  // text line by line. An answer with no inner text at all shows "error = (null)" and no encoding.
  const Case cases[] = {
      {"a document",
       answer("<r result=\"0\"><city>上海</city></r>"),
       {"\n\tencoding = UTF-8;\n\tdoc = {\n\t\t", "<city>上海</city>"},
       {"cannnot"}},
      {"inner text that is no document",
       answer("plain text,\nnot a document"),
       {"\n\tencoding = UTF-8;\n\tdoc = <cannnot parse document>;\n\txmlError = ",
        "\n\tdata = {\n\t\tplain text,\n\t\tnot a document\n\t};\n}"},
       {"doc = {"}},
      {"no inner text at all",
       std::string("<a><b/></a>"),
       {"\n\terror = (null);\n}"},
       {"cannnot", "encoding = "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rg::LogCapture capture;
    fake_->enqueue(FakeHttpTransport::ok(c.body, "text/xml"));
    call("qryLocation");
    std::string line;
    for (const auto& l : capture.lines())
      if (l.rfind("[DEBUG]", 0) == 0) line = l;
    ASSERT_FALSE(line.empty());
    // Every shape lists the request's action on its own indented line.
    EXPECT_NE(line.find("\n\t\taction = qryLocation;"), std::string::npos) << line;
    for (const auto& text : c.shown) EXPECT_NE(line.find(text), std::string::npos) << line;
    for (const auto& text : c.notShown) EXPECT_EQ(line.find(text), std::string::npos) << line;
  }
  rg::setDebugLoggingEnabled(false);
}

TEST_F(WebService, WholeAnswersStayOutOfTheLogUnlessDebugLoggingIsOn) {
  // The answer holds a name and a mobile number, content that must not be logged in normal runs.
  const std::string inner = "<r result=\"0\"><name>张三</name><mobile>13812345678</mobile></r>";
  for (bool on : {false, true}) {
    rg::setDebugLoggingEnabled(on);
    rg::LogCapture capture;
    fake_->enqueue(FakeHttpTransport::ok(answer(inner)));
    auto o = call("qryOrder");
    EXPECT_TRUE(o.doc);
    // With debug logging off, no line may hold the answer's content or be a debug line; with it
    // on, both appear.
    EXPECT_EQ(capture.contains("13812345678"), on);
    EXPECT_EQ(capture.contains("[DEBUG]"), on);
  }
  rg::setDebugLoggingEnabled(false);
}

TEST_F(WebService, RequestsRefusedBeforeSendingReachTheHandler) {
  struct Case {
    const char* name;
    VTParameters params;
    // The configuration key cleared for the case, or nothing for the encoding cases.
    std::optional<std::string> missingKey;
    int code;
  } cases[] = {
      {"value not UTF-8", {{"memo", "ab\xFF"}}, std::nullopt, kVTRequestErrorEncoding},
      {"name not UTF-8", {{"m\xC3", "1"}}, std::nullopt, kVTRequestErrorEncoding},
      {"no service account id", {}, "WSConfigure.USER_ID", kVTRequestErrorConfiguration},
      {"no service password", {}, "WSConfigure.USER_PASS", kVTRequestErrorConfiguration},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> kept;
    // The key is removed from the configuration for this one call, so phoneRequestWithAction
    // refuses the request.
    if (c.missingKey) {
      kept = VTConfigHelper::stringForKey(*c.missingKey);
      VTConfigHelper::setValueForKey(*c.missingKey, std::nullopt);
    }
    const size_t sentBefore = fake_->requests().size();
    auto o = call("qryFilm", c.params);  // one handler call on the main thread, no throw
    // The key is restored before any ASSERT, so a failed assertion cannot leave it cleared for
    // later tests.
    if (c.missingKey) VTConfigHelper::setValueForKey(*c.missingKey, rg::Value(*kept));
    EXPECT_FALSE(o.doc);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->domain, kVTRequestErrorDomain);
    EXPECT_EQ(o.error->code, c.code);
    EXPECT_FALSE(o.error->description.empty());
    // The fake saw no new request, because the refusal happens before sending.
    EXPECT_EQ(fake_->requests().size(), sentBefore);  // nothing went out
  }
}

// What a caller can know the service did: an answer read tells; a request never written, or one
// for which no connection was made, never reached it; any other failure came after it may have.
TEST_F(WebService, TheOutcomeOfACallIsKnownFromAnAnswerOrFromARequestThatNeverLeft) {
  struct Case {
    const char* name;
    FakeHttpTransport::Answer answer;
    VTCallOutcome outcome;
    VTParameters params = {};
  };
  // No network, an unknown host, a refused connection, a failed handshake and a bad address are
  // NotSent. A time-out, a lost connection, too many redirects, a 500 status and an unreadable
  // body are Unknown, because the request may have reached the service. The "not written" answer
  // stays queued, since nothing is sent.
  const Case cases[] = {
      {"answered", FakeHttpTransport::ok(answer("<r result=\"0\"/>")), VTCallOutcome::Done},
      {"refused by its result", FakeHttpTransport::ok(answer("<r result=\"40002\"/>")),
       VTCallOutcome::Refused},
      {"not written",
       FakeHttpTransport::ok(answer("<r/>")),
       VTCallOutcome::NotSent,
       {{"memo", "ab\xFF"}}},
      {"no network", FakeHttpTransport::failure(rg::net::kHttpErrorNotConnected),
       VTCallOutcome::NotSent},
      {"host unknown", FakeHttpTransport::failure(rg::net::kHttpErrorCannotFindHost),
       VTCallOutcome::NotSent},
      {"connection refused", FakeHttpTransport::failure(rg::net::kHttpErrorCannotConnect),
       VTCallOutcome::NotSent},
      {"secure handshake failed",
       FakeHttpTransport::failure(rg::net::kHttpErrorSecureConnectionFailed),
       VTCallOutcome::NotSent},
      {"bad address", FakeHttpTransport::failure(rg::net::kHttpErrorBadURL),
       VTCallOutcome::NotSent},
      {"timed out", FakeHttpTransport::failure(rg::net::kHttpErrorTimedOut),
       VTCallOutcome::Unknown},
      {"connection lost", FakeHttpTransport::failure(rg::net::kHttpErrorNetworkConnectionLost),
       VTCallOutcome::Unknown},
      {"redirected too often", FakeHttpTransport::failure(rg::net::kHttpErrorTooManyRedirects),
       VTCallOutcome::Unknown},
      {"server error", FakeHttpTransport::withStatus(500, answer("<r result=\"0\"/>"), "text/xml"),
       VTCallOutcome::Unknown},
      {"unreadable answer", FakeHttpTransport::ok("not xml at all", "text/xml"),
       VTCallOutcome::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the fake drops any answer that a refused request left queued, so it cannot answer
    // the next case.
    fake_->reset();
    fake_->enqueue(c.answer);
    auto o = call("fixMemberCardOrder", c.params);
    // The outcome is derived from the handler's three arguments alone.
    EXPECT_EQ(VTWebService::outcomeOf(o.op, o.doc, o.error), c.outcome);
  }
}

TEST_F(WebService, AnswersDeclaringEntitiesAreUnreadable) {
  // The inner document is built from entity references: expanding them would make it readable.
  std::string refs;
  // 50 references to a 10-character entity would expand to 500 characters inside <r>, which would
  // be a readable inner document. The answer must still be refused with -1.
  for (int i = 0; i < 50; ++i) refs += "&e;";
  const std::string body =
      "<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope [<!ENTITY e \"AAAAAAAAAA\">]>"
      "<soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><actResponse>"
      "<actResult>&lt;r result=\"0\"&gt;" +
      refs + "&lt;/r&gt;</actResult></actResponse></soap:Body></soap:Envelope>";
  fake_->enqueue(FakeHttpTransport::ok(body, "text/xml"));
  auto o = call("qryLocation");
  EXPECT_FALSE(o.doc);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->domain, kRGWebServiceErrorDomain);
  EXPECT_EQ(o.error->code, -1);
  EXPECT_EQ(o.error->description, "解释数据时发生错误");
}

TEST_F(WebService, PhoneRequestsNeverFollowRedirects) {
  // The flag is set by the constructor, so it holds for every phone request it builds.
  EXPECT_FALSE(
      VTWebServiceRequest::phoneRequestWithAction("qryLocation")->urlRequest().followRedirects);
  // A 302 with a readable body ends as an HTTP client error; the redirect is neither followed nor
  // read as an answer.
  fake_->enqueue(FakeHttpTransport::withStatus(302, answer("<r result=\"0\"/>"), "text/xml"));
  auto o = call("qryLocation");
  EXPECT_FALSE(o.doc);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->domain, rg::net::kHttpErrorDomain);
}

// A phone-service answer is bound by what one can be: exactly that many bytes is read as any
// other answer; one byte more fails as an unusable answer, however it is delimited.
TEST_F(WebService, AnAnswerLargerThanAPhoneAnswerCanBeIsUnusable) {
  // With no fake, the shared client uses its own transport, so this test goes over a socket to a
  // local server.
  rg::net::HttpClient::shared().setTransport(nullptr);
  rg::testing::RawAnswerServer server;
  const std::string whole = answer("<locations><location name=\"上海\"/></locations>");
  using rg::testing::Framing;
  struct Case {
    const char* name;
    Framing framing;
    size_t extra;  // bytes past the bound
  } cases[] = {
      // Megabytes each but the first: the one answer at the bound is the one whose end only the
      // closing connection tells.
      {"declared a byte past the bound", Framing::Declared, 1},
      {"exactly the bound, until the close", Framing::UntilClose, 0},
      {"a byte past the bound, until the close", Framing::UntilClose, 1},
      {"a byte past the bound, chunked", Framing::Chunked, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Blanks after the envelope: the answer reads the same, only longer.
    const size_t size = static_cast<size_t>(kVTMaxAnswerBytes) + c.extra;
    // The body is padded with spaces after the envelope to exactly 8 << 20 = 8,388,608 bytes plus
    // extra. It is sent under the case's framing: a declared length, chunks, or the connection's
    // close.
    server.setAnswer(rg::testing::framedAnswer(c.framing, "text/xml; charset=utf-8",
                                               whole + std::string(size - whole.size(), ' ')));
    // A request built directly, with a 20 time-out, aimed at the local server instead of the
    // configured endpoint.
    auto o = call(std::make_shared<VTWebServiceRequest>(server.url("/phone"), "http://ns/",
                                                        "qryLocation", VTParameters{}, 20));
    if (c.extra == 0) {
      // Exactly at the bound, the answer reads as normal.
      EXPECT_FALSE(o.error) << o.error->failureReason;
      ASSERT_TRUE(o.doc);
      EXPECT_EQ(o.doc->valueForKeyPath("location[0].^name").text(),
                std::optional<std::string>("上海"));
      continue;
    }
    EXPECT_FALSE(o.doc);
    ASSERT_TRUE(o.error);
    EXPECT_EQ(o.error->domain, rg::net::kHttpErrorDomain);
    // One byte over fails as a bad server answer whatever the framing.
    EXPECT_EQ(o.error->code, rg::net::kHttpErrorBadServerResponse) << o.error->failureReason;
    EXPECT_EQ(o.error->description, "服务器的应答无效。");
  }
  // Each of the four cases reached the server once: the bound applies to the answer, not to
  // sending.
  EXPECT_EQ(server.requests(), 4);
}

TEST_F(WebService, MaskingLongTextsIsOnePass) {
  // Every hit used to search the rest of the text again; this input then took minutes.
  std::string text;
  // The 250000 "pass " words hold the secret word but no value shape, so they stay unchanged; only
  // the final "userPass=abc" is masked.
  for (int i = 0; i < 250000; ++i) text += "pass ";
  text += "userPass=abc";
  const std::string masked = VTMaskSecrets(text);
  // Masking replaces the 3-byte "abc" with six asterisks, so the text grows by 3.
  EXPECT_EQ(masked.size(), text.size() - 3 + 6);
  // The last 15 characters are the name, "=", and six asterisks.
  EXPECT_EQ(masked.substr(masked.size() - 15), "userPass=******");
}

TEST_F(WebService, MaskingShapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"userPass = \"a b\";", "userPass = \"******\";"},
      {"x=1&UserPass=abc&y=2", "x=1&UserPass=******&y=2"},
      {"<r token=\"t\" name=\"n\"/>", "<r token=\"******\" name=\"n\"/>"},
      {"<authId>A1</authId>", "<authId>******</authId>"},
      {"&lt;checkValue&gt;C1&lt;/checkValue&gt;", "&lt;checkValue&gt;******&lt;/checkValue&gt;"},
      {"cinemaId = \"12\";", "cinemaId = \"12\";"},
  };
  // Covered shapes: a quoted value with a space, masked whole inside its quotes; a name matched in
  // any case; an attribute, where only token is masked; element text; an escaped tag; and a name
  // with no secret word, left alone.
  for (const auto& c : cases) EXPECT_EQ(VTMaskSecrets(c.in), c.out) << c.in;
}

TEST_F(WebService, ConfirmationMessageIsOneUnsignedCall) {
  fake_->enqueue(FakeHttpTransport::ok(answer("<r result=\"0\"/>")));
  Outcome o;
  // The confirmation message goes out through its own service call. The test checks what was sent,
  // not the thread or indicator checks the fixture's helper would make.
  VTGlobalService::sendMessageWithParameters(
      {{"cinemaLinkId", "1001"},
       {"phoneNo", "13812345678"},
       {"content", "您已购票"},
       {"invokeType", "fixTicket"},
       {"specialIdentity", "B1"},
       {"system", "手机调用"}},
      [&](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, rg::OptError error) {
        ++o.calls;
        o.doc = doc;
        o.error = error;
      });
  ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return o.calls > 0; }, 10));
  EXPECT_TRUE(o.doc);
  EXPECT_FALSE(o.error);
  auto sent = fake_->lastRequest();
  // The SOAPAction must name the message action and the body must carry the caller's parameters,
  // with no checkValue anywhere in it.
  EXPECT_NE(sent.header("SOAPAction").find("messageSender"), std::string::npos);
  EXPECT_NE(sent.body.find("<system>手机调用</system>"), std::string::npos);
  EXPECT_EQ(sent.body.find("checkValue"), std::string::npos);
}

// The indicator hook hears the state at once, then on at the call's start and off before its
// handler runs.
TEST_F(WebService, NetworkActivityReachesTheHook) {
  fake_->enqueue(FakeHttpTransport::ok(answer("<r result=\"0\"/>")));
  std::vector<bool> shown;
  // Setting the hook makes it hear the current state, false, at once.
  VTWebService::setNetworkActivityHook([&](bool visible) { shown.push_back(visible); });
  bool visibleInHandler = true;
  bool done = false;
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction("qryStartPic", {}),
      [&](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, rg::OptError) {
        visibleInHandler = VTWebService::networkActivityIndicatorVisible();
        done = true;
      });
  // The indicator is on as soon as the call returns, before any answer has come.
  EXPECT_TRUE(VTWebService::networkActivityIndicatorVisible());
  ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return done; }, 10));
  // The hook is cleared before the assertions, so a failure leaves no hook holding this test's
  // locals.
  VTWebService::setNetworkActivityHook(nullptr);
  // Exactly three states: off when the hook was set, on at the call's start, off before the
  // handler.
  EXPECT_EQ(shown, (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(visibleInHandler);
}

}  // namespace
