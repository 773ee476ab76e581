#include "src/service/fuzz/AnswerReadings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using vt_answer_readings::difference;
using vt_answer_readings::envelope;
using vt_answer_readings::treeReading;

// An inner document nested `levels` deep, the root included, with `after` behind the deepest
// element's end.
std::string nested(int levels, const std::string& after = "") {
  std::string out = "<data result=\"0\">";
  for (int i = 1; i < levels; ++i) out += "<a n=\"" + std::to_string(i) + "\">";
  out += "t";
  for (int i = 1; i < levels; ++i) out += "</a>";
  return out + after + "</data>";
}

std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// ASCII text as UTF-16 with its byte-order mark, little-endian.
std::string utf16(const std::string& ascii) {
  std::string out = "\xff\xfe";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

struct Shape {
  const char* name;
  std::string bytes;
  bool inner;     // the bytes are an inner document, sent in the service's envelope
  bool readable;  // libxml2's trees read a document from the answer
};

// Each shape is read by the service (with and without a log line) and by libxml2 trees alone:
// the same document or the same refusal, the same error, and a document read without a tree
// answers from its tree's nodes.
TEST(AnswerReadings, EveryShapeReadsTheSameBothWays) {
  const Shape shapes[] = {
      {"the service's own shape",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data result=\"0\" message=\"\">"
       "<list><item id=\"1\" name=\"上海\"/><item id=\"2\" name=\"&lt;b&gt;\"/></list>"
       "<text>a &amp; b</text></data>",
       true, true},
      // Depth: libxml2 stops at its limit of 256 levels below the document.
      {"nesting of 256 levels", nested(256), true, true},
      {"nesting of 257 levels", nested(257), true, true},
      {"nesting of 258 levels", nested(258), true, true},
      {"nesting of 300 levels", nested(300), true, true},
      {"nesting of 258 levels with more after", nested(258, "<b x=\"2\">more</b>"), true, true},
      {"an envelope nested 300 levels after the answer",
       "<e><b><r>&lt;x/&gt;</r>" + repeat("<z>", 300) + "</b></e>", false, true},
      {"an answer's text 300 levels deep",
       "<e><b><w><q>" + repeat("<z>", 300) + "&lt;x/&gt;</q></w></b></e>", false, false},
      {"an answer's text 200 levels deep",
       "<e><b><w><q>" + repeat("<z>", 200) + "&lt;x/&gt;</q></w></b></e>", false, true},
      // Start tags libxml2 gives up on: the element stays, empty, and what follows is its
      // parent's. After such a fault libxml2 drops "&lt;" and its like, but keeps "&#60;".
      {"a start tag given up on inside the document", "<data result=\"0\"><a x=\"1\"<<b/>t</data>",
       true, true},
      {"a start tag given up on at the root", "<data result=\"3\" x=\"1\"<<b/></data>", true, true},
      {"a start tag given up on without attributes", "<data result=\"0\"><a <b/></data>", true,
       true},
      {"a start tag given up on at the answer's node",
       "<e><b><r x=\"1\"<z>&#60;x/&#62;</z></r></b></e>", false, false},
      {"a start tag given up on at the second level",
       "<e><b x=\"1\"<<r><z>&#60;x/&#62;</z></r></b></e>", false, false},
      {"a start tag given up on at the root of the envelope",
       "<e x=\"1\"<<b><r><z>&#60;x/&#62;</z></r></b></e>", false, false},
      {"a start tag given up on as the answer's element",
       "<e><b><w><q x=\"1\"<z>&#60;x/&#62;</z></q></w></b></e>", false, false},
      {"a start tag given up on inside the answer's element",
       "<e><b><w><q><i x=\"1\"<z>&#60;x/&#62;</z></q></w></b></e>", false, true},
      {"a start tag given up on after the answer",
       "<e><b><w><q>&lt;x/&gt;</q></w><a x=\"1\"<</b></e>", false, true},
      {"a start tag given up on after a slash",
       "<e><b><w><q/ x><z>&#60;x/&#62;</z></q></w></b></e>", false, false},
      // Unclosed and mismatched tags.
      {"an element left open", "<data result=\"0\"><a>1</data>", true, true},
      {"a document cut short", "<data result=\"0\"><a>1", true, true},
      {"an end tag of another name", "<data result=\"0\"><a>1</b></data>", true, true},
      {"an envelope cut inside the answer", "<e><b><w><q>&lt;data&gt;&lt;a&gt;1&lt;/a&gt;", false,
       true},
      {"an envelope cut before the answer", "<e><b><w>", false, false},
      // References.
      {"character references",
       "<data><a v=\"&#x4e0a;&#27975;\">&#20013;&amp;&lt;&gt;&apos;&quot;</a></data>", true, true},
      {"an undeclared entity", "<data result=\"0\"><a>x&nope;y</a></data>", true, true},
      {"a reference cut short", "<data result=\"0\"><a>x&amp y</a></data>", true, true},
      {"a reference to a character XML forbids", "<data><a>&#0;&#xD800;1</a></data>", true, true},
      {"references twice escaped in the envelope",
       "<e><b><w><q>&lt;data&gt;&amp;amp;&amp;#20013;&lt;/data&gt;</q></w></b></e>", false, true},
      {"references after a fault in the envelope",
       "<e a=\"1\" a=\"2\"><b><w><q>&#60;x&#62;1&#60;/x&#62;&lt;y/&gt;</q></w></b></e>", false,
       true},
      {"a document type", "<!DOCTYPE data><data result=\"0\"/>", true, false},
      {"a document type in the envelope", "<!DOCTYPE e><e><b><r>&lt;x/&gt;</r></b></e>", false,
       false},
      // Encodings: the inner document is read as UTF-8 whatever it declares.
      {"another encoding declared inside",
       "<?xml version=\"1.0\" encoding=\"GBK\"?><data><a>上</a></data>", true, true},
      {"bytes that are not UTF-8 inside", "<data><a>\xff\xfe</a></data>", true, true},
      {"a sequence cut short inside", "<data><a>\xe4\xb8</a></data>", true, true},
      {"an envelope declared Latin-1",
       "<?xml version=\"1.0\" "
       "encoding=\"ISO-8859-1\"?><e><b><r>&lt;x&gt;\xe9&lt;/x&gt;</r></b></e>",
       false, true},
      {"an envelope in UTF-16", utf16("<e><b><r>&lt;x/&gt;</r></b></e>"), false, true},
      {"an unknown encoding declared in the envelope",
       "<?xml version=\"1.0\" encoding=\"no-such\"?><e><b><r>&lt;x/&gt;</r></b></e>", false, false},
      // Results.
      {"a result code", "<data result=\"12\" message=\"busy\"/>", true, true},
      {"a result with words after", "<data result=\" 7x\"/>", true, true},
      {"a result that is no number", "<data result=\"abc\"/>", true, true},
      // Other shapes the readers tell apart.
      {"blank text between elements", "<data>\n  <a>1</a>\n  <b> </b>\n</data>", true, true},
      // Once an element holds a text that begins with a blank, or one beyond ASCII, libxml2 keeps
      // its later blank texts.
      {"blanks after a text that begins with one", "<d><e/> x<f/>\n</d>", true, true},
      {"an answer with blanks after a text that begins with one",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
       "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><qryLocationResponse "
       "xmlns=\"http://127.0.0.1:8765/ticketing/phone/\"><qryLocationResult>&lt;data "
       "result=&quot;0&quot;&gt;&lt;e/&gt; x&lt;f/&gt;\n&lt;/data&gt;</qryLocationResult>"
       "</qryLocationResponse></soap:Body></soap:Envelope>",
       false, true},
      {"blanks after a text beyond ASCII", "<d><e/>中<f/>\n</d>", true, true},
      {"blanks after a text that goes on with a blank after a reference",
       "<d><e/>a&amp; b<f/>\n<g/> </d>", true, true},
      {"blanks after a text whose runs all begin with others", "<d><e/>x&amp;y<f/>\n</d>", true,
       true},
      {"a CDATA section", "<data><a><![CDATA[x<y]]></a></data>", true, true},
      {"a comment and an instruction", "<data><!--c--><?p x?><a/></data>", true, true},
      {"a namespace", "<data xmlns:p=\"u\"><p:a p:v=\"1\"/></data>", true, true},
      {"an attribute given twice", "<data a=\"1\" a=\"2\"/>", true, true},
      {"an attribute without a value", "<data a/>", true, true},
      {"an empty document", "", true, false},
      {"text alone", "words", true, false},
  };
  for (const auto& s : shapes) {
    const std::string body = s.inner ? envelope(s.bytes) : s.bytes;
    // The table says what it tests: the shape is one the trees read, or one they refuse.
    EXPECT_EQ(treeReading(body).document.has_value(), s.readable) << s.name;
    EXPECT_EQ(difference(body), std::nullopt) << s.name;
  }
}

// The fuzzer's checked-in corpus: each input read as an answer and as the inner document of one.
TEST(AnswerReadings, TheFuzzersCorpusReadsTheSameBothWays) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(ANSWER_READING_CORPUS))
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  ASSERT_FALSE(inputs.empty());
  std::sort(inputs.begin(), inputs.end());
  for (const auto& path : inputs) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(vt_answer_readings::inputDifference(bytes.str()), std::nullopt) << path.filename();
  }
}

}  // namespace
