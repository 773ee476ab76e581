/*
 * Tests the key-path query and the document readers against fixed XML texts. Each case parses a
 * text, asks valueForKeyPath, valueForKey or nodesForXPath, and checks which kind of VTXMLValue
 * comes back and what it holds. The later tests read one text three ways: the reading without a
 * tree, the recovering tree read as UTF-8, and the reading from escaped text. They turn every
 * answer into words with describe and require the words to be equal. They also use isTreeBuilt to
 * check that steps by a child's name or an attribute never build a libxml2 tree. Other tests cover
 * strict parse failures, refused DTDs and entities, namespaces, and elements that outlive their
 * document.
 */
#include "src/Utility/VTXMLDocument.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "platform/testing/XmlText.h"

namespace {

using rg::testing::xmlEscaped;

// Strict parse through documentWithXMLString. When the text is refused it records a failed
// expectation carrying the parser's error description, and it still returns what the parse gave, a
// null pointer included.
std::shared_ptr<VTXMLDocument> parse(const std::string& xml) {
  rg::Error error;
  auto doc = VTXMLDocument::documentWithXMLString(xml, &error);
  EXPECT_TRUE(doc) << error.description;
  return doc;
}

// Shared fixture: three LinkId siblings with a name attribute, an Empty branch whose Cinema has no
// children, a card with a result attribute and two upgradePolicyCd children, and a root child
// named text, which is also a word of the key-path syntax. Root's descendant text in document
// order is f, one, two, three, 5, 1, inner.
const char* kCardTip =
    "<root><BindMemberCardTip><Feature>f</Feature><Cinema>"
    "<LinkId name=\"a\">one</LinkId><LinkId name=\"b\">two</LinkId><LinkId "
    "name=\"c\">three</LinkId>"
    "</Cinema></BindMemberCardTip><Empty><Cinema/></Empty>"
    "<card "
    "result=\"7\"><upgradePolicyCd>5</upgradePolicyCd><upgradePolicyCd>1</upgradePolicyCd></card>"
    "<text>inner</text></root>";

// Worked cases: LinkId[3] asks past indexes 0 to 2 and gets nothing. Empty.Cinema.LinkId[] gets an
// empty list because Cinema exists, while Missing.Cinema.LinkId[] gets nothing because the path
// breaks before its last step. A [] in the middle of a path, an empty step, a step under an
// attribute and ".." all answer nothing. "text" alone is the child element named text, not text
// content.
TEST(VTXMLKeyPath, QueryTable) {
  auto doc = parse(kCardTip);
  // kind says which alternative of the answer must be held. expect is compared with the element's
  // stringValue, the list size written in decimal, or the text.
  struct Case {
    const char* path;
    enum { None, Element, List, Text } kind;
    std::string expect;  // element text, list size, or text
  } cases[] = {
      {"BindMemberCardTip.Cinema.LinkId[]", Case::List, "3"},
      {"BindMemberCardTip.Cinema.LinkId[1]", Case::Element, "two"},
      {"BindMemberCardTip.Cinema.LinkId[0].^name", Case::Text, "a"},
      {"BindMemberCardTip.Cinema.LinkId[3]", Case::None, ""},
      {"Empty.Cinema.LinkId[]", Case::List, "0"},
      {"Missing.Cinema.LinkId[]", Case::None, ""},
      {"BindMemberCardTip.Cinema[].LinkId", Case::None, ""},
      {"BindMemberCardTip.Feature.text.#content", Case::Text, "f"},
      {"card.upgradePolicyCd.text.#content", Case::Text, "5"},
      {"card.^result", Case::Text, "7"},
      {"card.^result.x", Case::None, ""},
      {"card.^missing", Case::None, ""},
      {"card..upgradePolicyCd", Case::None, ""},
      {"card.", Case::None, ""},
      {"text", Case::Element, "inner"},
      {"text.#content", Case::Text, "fonetwothree51inner"},
      {"card.upgradePolicyCd[text()='1']", Case::Element, "1"},
      {"BindMemberCardTip.Cinema.LinkId[@name='c'][0]", Case::Element, "three"},
      {"Nothing", Case::None, ""},
      {"..", Case::None, ""},
  };
  // SCOPED_TRACE labels every failure with its path. An ASSERT that fails ends the whole test, so
  // a wrong kind never leads to dereferencing a null element or list.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    VTXMLValue v = doc->valueForKeyPath(c.path);
    switch (c.kind) {
      case Case::None:
        EXPECT_TRUE(v.isNone());
        break;
      case Case::Element:
        ASSERT_TRUE(v.isElement());
        EXPECT_EQ(v.element()->stringValue(), c.expect);
        break;
      case Case::List:
        ASSERT_TRUE(v.isList());
        // The size is compared as a string so that one expect field serves all four kinds.
        EXPECT_EQ(std::to_string(v.list()->size()), c.expect);
        break;
      case Case::Text:
        ASSERT_TRUE(v.isText());
        EXPECT_EQ(*v.text(), c.expect);
        break;
    }
  }
}

TEST(VTXMLKeyPath, TextContentAloneAndKeysReadAttributes) {
  // b holds the text x and a child c holding y, so its whole descendant text is "xy". cinemaName
  // is an attribute, read by valueForKey without the ^ of a key path.
  auto doc = parse("<a><b cinemaName=\"万达\">x<c>y</c></b></a>");
  auto b = doc->valueForKeyPath("b").element();
  ASSERT_TRUE(b);
  // "text.#content" alone is the element's own text (all descendant text).
  EXPECT_EQ(b->valueForKeyPath("text.#content").text(), std::optional<std::string>("xy"));
  EXPECT_EQ(b->valueForKey("cinemaName").text(), std::optional<std::string>("万达"));
  EXPECT_EQ(b->objectForKey("cinemaName").text(), std::optional<std::string>("万达"));
  EXPECT_TRUE(b->valueForKey("cinemaId").isNone());
  // With no path the element answers itself as the same object, not as a second wrapper of its
  // node.
  EXPECT_EQ(b->valueForKeyPath().element().get(), b.get());
}

// a[@x='1'][2] yields the digits of its final bracket, "2". a[] yields an empty run, the form the
// key path reads as a whole list. A bracket holding a non-digit, or no component at all, yields
// nothing.
TEST(VTXMLKeyPath, SubArrayString) {
  EXPECT_EQ(VTXMLElement::subArrayString(std::string("a[12]")), std::optional<std::string>("12"));
  EXPECT_EQ(VTXMLElement::subArrayString(std::string("a[]")), std::optional<std::string>(""));
  EXPECT_EQ(VTXMLElement::subArrayString(std::string("a[@x='1'][2]")),
            std::optional<std::string>("2"));
  EXPECT_FALSE(VTXMLElement::subArrayString(std::string("a[x]")));
  EXPECT_FALSE(VTXMLElement::subArrayString(std::nullopt));
}

// The document is released when the inner block ends. The list and the element taken from it must
// still answer, because each element keeps the parsed tree alive.
TEST(VTXMLKeyPath, ResultsOutliveTheDocumentAndKeepListIdentity) {
  VTXMLElementList list;
  VTXMLElementPtr second;
  {
    auto doc = parse(kCardTip);
    list = *doc->valueForKeyPath("BindMemberCardTip.Cinema.LinkId[]").asList();
    second = doc->valueForKeyPath("BindMemberCardTip.Cinema.LinkId[1]").element();
  }
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2]->stringValue(), "three");
  EXPECT_EQ(second->valueForKey("name").text(), std::optional<std::string>("b"));
  // An element taken from the list is found again in that list as the same object.
  VTXMLElementPtr taken = list[1];
  // std::find compares shared_ptr values, so index 1 is found only when the list hands back the
  // same object rather than an equal one.
  auto it = std::find(list.begin(), list.end(), taken);
  EXPECT_EQ(it - list.begin(), 1);
  // One element kept alone outlives its list and answers as itself.
  VTXMLElementPtr last = list.back();
  std::weak_ptr<VTXMLElement> watched = last;
  list.clear();
  taken.reset();
  EXPECT_EQ(last->valueForKeyPath().element().get(), last.get());
  EXPECT_EQ(last->valueForKey("name").text(), std::optional<std::string>("c"));
  // With the list cleared and taken reset, last is the only owner left. Dropping it must free the
  // element, which the expired weak pointer shows.
  last.reset();
  EXPECT_TRUE(watched.expired());
  // A copy sees nothing outside its own subtree.
  EXPECT_TRUE(second->valueForKeyPath("..").isNone());
  EXPECT_TRUE(second->valueForKeyPath("/root").isNone());
  EXPECT_TRUE(second->nodesForXPath("following-sibling::*").empty());
  // Written alone, the element serialises as its own node only, with no trace of the root it was
  // cut from.
  EXPECT_EQ(second->XMLString(), "<LinkId name=\"b\">two</LinkId>");
}

// A step by a child's name is answered by walking the children, for a tree as for a plain
// reading: it must select what XPath's name test on the child axis selects, in no namespace only.
TEST(VTXMLKeyPath, ChildNameStepsSelectWhatXPathSelects) {
  // The text mixes what a name test must tell apart. It holds a prefixed p:item, an item in the
  // default namespace urn:d, and an x in urn:d whose child item resets to no namespace. It also
  // has an item nested inside another, a comment and a processing instruction spelled item, the
  // XPath words text, node, div and and, a capitalised Item, and item_2. child::item therefore
  // selects only the items holding 1, 5 and 12; "p" and "x" select nothing.
  const std::string xml =
      "<root xmlns:p=\"urn:p\"><item>1</item><p:item>2</p:item><item xmlns=\"urn:d\">3</item>"
      "<x xmlns=\"urn:d\"><item xmlns=\"\">4</item></x><item>5<item>5a</item></item>"
      "<!--item--><?item x?><text>6</text><node>7</node><div>8</div><and>9</and>"
      "<Item>10</Item><item_2>11</item_2><item>12</item></root>";
  auto tree = parse(xml);
  // The same text read without a tree must answer each query exactly as the strict tree does.
  auto plain = VTXMLDocument::documentReadingCompactData(xml);
  ASSERT_TRUE(tree && plain);
  // Elements from the two documents are never the same object, so nodes are compared by their
  // serialised text.
  auto sameNodes = [](const VTXMLElementList& a, const VTXMLElementList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i]->XMLString() != b[i]->XMLString()) return false;
    return true;
  };
  for (const char* name : {"item", "Item", "item_2", "text", "node", "div", "and", "x", "p"}) {
    SCOPED_TRACE(name);
    // For each document, child::name is the reference answer. The bare name, the [] list, each
    // [i], and the unindexed name, which gives the first match, must agree with it.
    for (const auto& doc : {tree, plain}) {
      auto root = doc->rootElement();
      const VTXMLElementList byXPath = root->nodesForXPath(std::string("child::") + name);
      EXPECT_TRUE(sameNodes(root->nodesForXPath(name), byXPath));
      auto list = root->valueForKeyPath(std::string(name) + "[]");
      ASSERT_TRUE(list.isList());
      EXPECT_TRUE(sameNodes(*list.list(), byXPath));
      // i runs up to byXPath.size() inclusive, so the index one past the end must answer nothing.
      for (size_t i = 0; i <= byXPath.size(); ++i) {
        auto at = root->valueForKeyPath(std::string(name) + "[" + std::to_string(i) + "]");
        EXPECT_EQ(at.isElement(), i < byXPath.size());
        if (i < byXPath.size()) EXPECT_EQ(at.element()->XMLString(), byXPath[i]->XMLString());
      }
      auto first = root->valueForKeyPath(name);
      EXPECT_EQ(first.isElement(), !byXPath.empty());
      if (!byXPath.empty()) EXPECT_EQ(first.element()->XMLString(), byXPath.front()->XMLString());
    }
  }
  // Steps in a row, and a row that leaves the names for XPath midway.
  EXPECT_EQ(tree->valueForKeyPath("item[1].item.text.#content").text(),
            std::optional<std::string>("5a"));
  // *[4] counts all child elements of root, skipping the comment and processing instruction: item,
  // p:item, the urn:d item, x, then the item holding 5. Its first item child is 5a.
  EXPECT_EQ(tree->valueForKeyPath("*[4].item[0].text.#content").text(),
            std::optional<std::string>("5a"));
  // *[3] is x, whose only no-namespace child item holds 4; a plain "item" step from root never
  // reaches it.
  EXPECT_EQ(tree->valueForKeyPath("*[3].item.text.#content").text(),
            std::optional<std::string>("4"));
}

TEST(VTXMLKeyPath, Namespaces) {
  // Prefixed steps match the soap and r elements. plain, which is in no namespace, is reached by
  // its bare name.
  auto doc = parse(
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<soap:Body><r:answer xmlns:r=\"urn:r\" result=\"0\"><r:item id=\"1\"/><r:item id=\"2\"/>"
      "<plain>p</plain></r:answer></soap:Body></soap:Envelope>");
  EXPECT_EQ(doc->valueForKeyPath("soap:Body.r:answer.^result").text(),
            std::optional<std::string>("0"));
  auto items = doc->valueForKeyPath("soap:Body.r:answer.r:item[]");
  ASSERT_TRUE(items.isList());
  EXPECT_EQ(items.list()->size(), 2u);
  EXPECT_EQ(doc->valueForKeyPath("soap:Body.r:answer.plain.text.#content").text(),
            std::optional<std::string>("p"));
  // An unprefixed step names an element in no namespace only.
  EXPECT_TRUE(doc->valueForKeyPath("Body").isNone());
  // An unknown prefix is an invalid expression: nothing, or an empty list for "[]".
  EXPECT_TRUE(doc->valueForKeyPath("x:Body").isNone());
  // For a step that fails as an expression, the [] form still answers with its list kind, empty,
  // rather than with nothing.
  ASSERT_TRUE(doc->valueForKeyPath("x:Body[]").isList());
  EXPECT_TRUE(doc->valueForKeyPath("x:Body[]").asList()->empty());
}

TEST(VTXMLDocument, StrictParseAndRoundTrip) {
  // The text has blank lines around b and c. After the strict parse, node() on the root counts
  // only b and c, which gives 2.
  auto doc = parse("<a>\n  <b><![CDATA[<x&y>]]></b>\n  <c/>\n</a>");
  auto root = doc->rootElement();
  // Blank text between elements is dropped; CDATA reads as text.
  EXPECT_EQ(root->nodesForXPath("node()").size(), 2u);
  EXPECT_EQ(doc->valueForKeyPath("b.text.#content").text(), std::optional<std::string>("<x&y>"));
  // Well-formed text of the usual shapes (here, the document written out) is read without a tree.
  auto again = VTXMLDocument::documentWithData(doc->XMLData());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->isTreeBuilt());
  EXPECT_EQ(again->valueForKeyPath("b.text.#content").text(), std::optional<std::string>("<x&y>"));

  // Each text breaks one rule: it is empty or has no markup, has mismatched, unclosed or wrongly
  // ended tags, uses an undeclared entity, has content after the root or two roots, repeats an
  // attribute, has ]]> in text, holds a byte that is not valid UTF-8, or has a null character
  // reference. Every one must fail with an error domain set.
  for (const char* bad :
       {"", "not xml", "<a><b></a>", "<a>", "<a>&bogus;</a>", "<a/>x", "<a/><b/>",
        "<a b='1' b='2'/>", "<a>]]></a>", "<a>\xff</a>", "<a>&#0;</a>", "<a>\n <b/>\n</c>"}) {
    rg::Error error;
    EXPECT_FALSE(VTXMLDocument::documentWithXMLString(bad, &error)) << bad;
    EXPECT_FALSE(error.domain.empty()) << bad;
  }
  // A default-constructed document holds nothing, and both query forms answer nothing.
  VTXMLDocument empty;
  EXPECT_FALSE(empty.hasDocument());
  EXPECT_TRUE(empty.valueForKeyPath("a").isNone());
  EXPECT_TRUE(empty.valueForKey("a").isNone());
}

TEST(VTXMLDocument, ExternalEntitiesAndDTDsLoadNothing) {
  // A temporary file is referenced as an external entity from an internal DTD subset. Any declared
  // DTD must refuse the text with this exact description, in strict and in recovering mode, so the
  // file's content never reaches an answer.
  char path[] = "/tmp/vtxml_secretXXXXXX";
  // mkstemp fills in the XXXXXX, creates the file and returns an open descriptor, or -1 on
  // failure.
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string secret = "TOP-SECRET-CONTENT";
  ASSERT_EQ(write(fd, secret.data(), secret.size()), static_cast<ssize_t>(secret.size()));
  close(fd);
  std::string xml = std::string("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x SYSTEM \"file://") +
                    path + "\">]><a>&x;<b>ok</b></a>";
  // A document that declares a DTD is refused whole, strict or recovering.
  rg::Error error;
  EXPECT_FALSE(VTXMLDocument::documentWithXMLString(xml, &error));
  EXPECT_EQ(error.description, "Document declares a DTD");
  EXPECT_FALSE(VTXMLDocument::documentRecoveringData(xml));
  // An external DTD is neither fetched nor accepted.
  std::string dtd = std::string("<!DOCTYPE a SYSTEM \"file://") + path + "\"><a>1</a>";
  EXPECT_FALSE(VTXMLDocument::documentWithXMLString(dtd));
  std::remove(path);
}

TEST(VTXMLDocument, InternalEntitiesAreRefusedNotExpanded) {
  // One entity referenced many times would grow a small answer a thousandfold when read.
  std::string refs;
  // 200 references to a 1000-character entity would expand to 200,000 characters of text, plus one
  // more copy in the attribute.
  for (int i = 0; i < 200; ++i) refs += "&big;";
  const std::string big(1000, 'A');
  const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY big \"" + big +
                          "\">]><r a=\"&big;\"><t>" + refs + "</t></r>";
  EXPECT_FALSE(VTXMLDocument::documentWithXMLString(xml));
  EXPECT_FALSE(VTXMLDocument::documentRecoveringData(xml));
  // Predefined and character references are plain text, not entities of a DTD.
  auto plain = VTXMLDocument::documentWithXMLString(
      "<r a=\"x&amp;&#20013;\"><t>&lt;b&gt;<![CDATA[c]]><i>d</i></t></r>");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->valueForKeyPath("^a").text(), std::optional<std::string>("x&中"));
  EXPECT_EQ(plain->valueForKeyPath("t.text.#content").text(), std::optional<std::string>("<b>cd"));
}

TEST(VTXMLDocument, ElementWrittenAloneCarriesItsAncestorsNamespaces) {
  // item lies in the default namespace urn:d and uses the prefix i, both declared on Envelope.
  // Written alone, it must carry all three of the ancestors' declarations so that its text parses
  // on its own, yet it must not carry the Envelope element.
  auto doc = VTXMLDocument::documentWithXMLString(
      "<s:Envelope xmlns:s=\"urn:s\" xmlns=\"urn:d\" xmlns:i=\"urn:i\"><s:Body>"
      "<item i:type=\"x\"><name>n</name></item></s:Body></s:Envelope>");
  ASSERT_TRUE(doc);
  auto item = doc->valueForKeyPath("s:Body.*[0]").element();
  ASSERT_TRUE(item);
  const std::string text = item->XMLString();
  auto alone = VTXMLDocument::documentWithXMLString(text);
  ASSERT_TRUE(alone) << text;
  auto root = alone->rootElement();
  EXPECT_EQ(root->name(), "item");
  for (const char* decl : {"xmlns=\"urn:d\"", "xmlns:i=\"urn:i\"", "xmlns:s=\"urn:s\""})
    EXPECT_NE(text.find(decl), std::string::npos) << decl << " in " << text;
  EXPECT_EQ(text.find("Envelope"), std::string::npos);
  // *[0] reaches name, which is in urn:d; a bare "name" step would match only an element in no
  // namespace.
  EXPECT_EQ(alone->valueForKeyPath("*[0].text.#content").text(), std::optional<std::string>("n"));
}

}  // namespace

// A query's answer in words, so two readers' answers can be compared whole.
std::string describe(const VTXMLValue& v) {
  if (v.isNone()) return "none";
  if (auto t = v.text()) return "text:" + *t;
  auto one = [](const VTXMLElementPtr& e) {
    std::string out = e->name() + "=" + e->stringValue();
    if (auto first = e->firstChildNode()) out += "/" + first->name();
    return out;
  };
  if (auto e = v.element()) return "element:" + one(e);
  // None, text and element have been handled, so what remains is one of the four alternatives
  // left, a list, and list() is non-null.
  std::string out = "list:";
  for (const auto& e : *v.list()) out += one(e) + ";";
  return out;
}

// An answer read without a tree answers every query as the recovered tree of the same text does;
// shapes the plain reading does not take go to that tree. Read from its escaped text, a document
// without references answers the same (others are left to the caller).
TEST(VTXMLDocument, PlainReadingAnswersAsTheTreeDoes) {
  struct Query {
    const char* path;
    std::string expect;
  };
  struct Case {
    const char* name;
    std::string xml;
    // plain false marks a shape the tree-less reader passes to the tree at once, so isTreeBuilt is
    // already true after reading.
    bool plain;  // read without a tree
    std::vector<Query> queries;
  };
  // Cases with plain false cover these shapes: blanks alone in an element, blanks after a first
  // text or before a carriage return, a namespace, CDATA, a comment, character references, a tab
  // in a value, a repeated attribute, another encoding, an unclosed element, a carriage return,
  // and long markup that differs in its middle. A tab in a value reads as a space, and blanks
  // between elements are dropped, so "<d>\n <e>1</e>\n</d>" has the text "1".
  const std::vector<Case> cases = {
      {"service answer",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data result=\"0\" message=\"\"><locations>"
       "<location id=\"1\" name=\"北京\"/><location id=\"2\" name=\"上海\">沪</location>"
       "</locations></data>",
       true,
       {{"^result", "text:0"},
        {"^message", "text:"},
        {"^missing", "none"},
        {"locations.location[]", "list:location=;location=沪/text;"},
        {"locations.location[1].^name", "text:上海"},
        {"locations.location[1]", "element:location=沪/text"},
        {"locations.location[2]", "none"},
        {"locations.text.#content", "text:沪"},
        {"locations", "element:locations=沪/location"},
        {"location", "none"},
        {"*[0].location[0].^id", "text:1"},
        {"locations.location[@id='2'][0]", "element:location=沪/text"}}},
      {"references in text and values",
       "<d a=\"&lt;&amp;&quot;&apos;&gt;\" b='\"'>x &amp; y<b>&lt;c&gt;]</b>tail</d>",
       true,
       {{"^a", "text:<&\"'>"},
        {"^b", "text:\""},
        {"b", "element:b=<c>]/text"},
        {"text.#content", "text:x & y<c>]tail"},
        {"text", "none"}}},
      {"blanks inside tags and an empty root",
       "<?xml version=\"1.0\"?>\n<d  a = 'v' ><e  /><e>2</e ></d >\n",
       true,
       {{"^a", "text:v"}, {"e[]", "list:e=;e=2/text;"}, {"e[1].text.#content", "text:2"}}},
      {"a lone empty root", "<d result=\"3\"/>", true, {{"^result", "text:3"}, {"x[]", "list:"}}},
      {"blank text between elements",
       "<d>\n <e>1</e>\n</d>",
       true,
       {{"e", "element:e=1/text"}, {"text.#content", "text:1"}}},
      {"an indented document",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<d>\n  <a>上海</a>\n  <b n=\"3\">Y</b>\n"
       "  <c>\n\t<e>x\n y</e>\n\t<e/>\n  </c>\n  <f></f>\n</d>\n",
       true,
       {{"a", "element:a=上海/text"},
        {"b.^n", "text:3"},
        {"c.e[]", "list:e=x\n y/text;e=;"},
        {"c", "element:c=x\n y/e"},
        {"f", "element:f="}}},
      {"blanks after text among elements",
       "<d><e/>x\n<f/>  </d>",
       true,
       {{"text.#content", "text:x\n"}, {"f", "element:f="}}},
      {"blanks alone in an element", "<d><e>  </e><f/></d>", false, {{"e", "element:e=  /text"}}},
      {"blanks after text that comes first",
       "<d>x<e/>\n <f/>\n</d>",
       false,
       {{"text.#content", "text:x\n \n"}}},
      {"blanks before a carriage return", "<d>\t<e/>\r\n</d>", false, {{"e", "element:e="}}},
      // The parser keeps an element's later blanks after a text of it that begins with a blank,
      // goes on with one after a reference, or holds a character beyond ASCII.
      {"blanks after a text that begins with one",
       "<d><e/> x<f/>\n</d>",
       false,
       {{"text.#content", "text: x\n"}}},
      {"blanks after a blank after a reference",
       "<d><e/>a&amp; b<f/>\n</d>",
       false,
       {{"text.#content", "text:a& b\n"}}},
      {"blanks after a text beyond ASCII",
       "<d><e/>中<f/>\n</d>",
       false,
       {{"text.#content", "text:中\n"}}},
      {"blanks after texts that begin with no blank",
       "<d><e/>x&amp;y<f/>\n<g>\tz</g>\n</d>",
       true,
       {{"text.#content", "text:x&y\tz"}, {"g", "element:g=\tz/text"}}},
      {"a namespace",
       "<d xmlns:x=\"urn:x\"><x:e>1</x:e></d>",
       false,
       {{"x:e", "element:e=1/text"}}},
      {"CDATA", "<d><![CDATA[<x>]]></d>", false, {{"text.#content", "text:<x>"}}},
      {"a comment", "<d><!--c--><e/></d>", false, {{"e", "element:e="}}},
      {"a character reference",
       "<d a=\"&#20013;\">&#x4e2d;</d>",
       false,
       {{"^a", "text:中"}, {"text.#content", "text:中"}}},
      {"a tab in a value", "<d a=\"x\ty\"/>", false, {{"^a", "text:x y"}}},
      {"an attribute given twice on the second of two elements",
       "<d><e a=\"1\" b=\"2\"/><e a=\"3\" b=\"4\" a=\"5\"/></d>",
       false,
       {{"e[0].^b", "text:2"}, {"e[1].^b", "text:4"}}},
      {"another declared encoding",
       "<?xml version=\"1.0\" encoding=\"GB2312\"?><d a=\"1\"/>",
       false,
       {{"^a", "text:1"}}},
      {"an unclosed element", "<d><e>1</d>", false, {{"e", "element:e=1/text"}}},
      {"a carriage return", "<d>a\r\nb</d>", false, {{"text.#content", "text:a\nb"}}},
      {"a list's items after the first one's markup",
       "<d><e a=\"1\" b=\"北京\"/><e a=\"22\" b=\"上海市\"/><e a=\"\" b=\"\"/>"
       "<e a=\"4\" b=\"x y\"/></d>",
       true,
       {{"e[]", "list:e=;e=;e=;e=;"},
        {"e[0].^b", "text:北京"},
        {"e[1].^a", "text:22"},
        {"e[1].^b", "text:上海市"},
        {"e[2].^a", "text:"},
        {"e[2].^b", "text:"},
        {"e[3].^a", "text:4"},
        {"e[3].^b", "text:x y"}}},
      {"items whose markup differs from the one before",
       "<d><e a=\"1\"/><e  a=\"2\"/><e a=\"3\" /><e b=\"4\"/><e a=\"5\" b=\"6\"/><e a=\"7\">t</e>"
       "<e a=\"8\"/><f a=\"9\"/></d>",
       true,
       {{"e[1].^a", "text:2"},
        {"e[2].^a", "text:3"},
        {"e[3].^a", "none"},
        {"e[3].^b", "text:4"},
        {"e[4].^b", "text:6"},
        {"e[5]", "element:e=t/text"},
        {"e[5].^a", "text:7"},
        {"e[6].^a", "text:8"},
        {"f.^a", "text:9"}}},
      {"values and texts around sixteen bytes long",
       "<d><e a=\"123456789012345\"/><e a=\"1234567890123456\"/><e a=\"12345678901234567\"/>"
       "<e a=\"北京北京北京\"/><e a=\"x北京北京北京\"/><e a=\"xx北京北京北京北京北京北京\"/>"
       "<e a=\"1234567890123456789012345678901234\"/><f>123456789012345</f>"
       "<f>1234567890123456</f><f>x上海上海上海上海上海上海</f></d>",
       true,
       {{"e[0].^a", "text:123456789012345"},
        {"e[1].^a", "text:1234567890123456"},
        {"e[2].^a", "text:12345678901234567"},
        {"e[3].^a", "text:北京北京北京"},
        {"e[4].^a", "text:x北京北京北京"},
        {"e[5].^a", "text:xx北京北京北京北京北京北京"},
        {"e[6].^a", "text:1234567890123456789012345678901234"},
        {"f[]",
         "list:f=123456789012345/text;f=1234567890123456/text;f=x上海上海上海上海上海上海/text;"}}},
      {"items with characters beyond the usual ones",
       "<d><e a=\"1\"/><e a=\"é\"/><e a=\"，\"/><e a=\"😀\"/><e a=\"ࠀ\"/><e a=\"\xed\x9f\xbf\"/>"
       "<e a=\"2\"/></d>",
       true,
       {{"e[1].^a", "text:é"},
        {"e[2].^a", "text:，"},
        {"e[3].^a", "text:😀"},
        {"e[4].^a", "text:ࠀ"},
        {"e[5].^a", "text:\xed\x9f\xbf"},
        {"e[6].^a", "text:2"}}},
      {"items with more attributes than a model holds",
       "<d><e a0=\"0\" a1=\"1\" a2=\"2\" a3=\"3\" a4=\"4\" a5=\"5\" a6=\"6\" a7=\"7\" a8=\"8\" "
       "a9=\"9\" a10=\"10\" a11=\"11\" a12=\"12\" a13=\"13\" a14=\"14\" a15=\"15\" a16=\"16\"/>"
       "<e a0=\"x\" a1=\"1\" a2=\"2\" a3=\"3\" a4=\"4\" a5=\"5\" a6=\"6\" a7=\"7\" a8=\"8\" "
       "a9=\"9\" a10=\"10\" a11=\"11\" a12=\"12\" a13=\"13\" a14=\"14\" a15=\"15\" a16=\"y\"/></d>",
       true,
       {{"e[1].^a0", "text:x"}, {"e[1].^a16", "text:y"}, {"e[0].^a16", "text:16"}}},
      {"an item whose long markup differs in its middle",
       "<d><e a234567890123456789012345678901234567890=\"1\"/>"
       "<e a234567890123456789 12345678901234567890=\"2\"/></d>",
       false,
       {{"e[0].^a234567890123456789012345678901234567890", "text:1"}}},
      {"references in items, one whose markup then differs",
       "<d><e a=\"1\"/><e a=\"&lt;2\"/><e a=\"&gt;3\" b=\"4\"/><e a=\"5\"/></d>",
       true,
       {{"e[1].^a", "text:<2"},
        {"e[2].^a", "text:>3"},
        {"e[2].^b", "text:4"},
        {"e[3].^a", "text:5"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same text is read three ways. The escaped reading is given xmlEscaped(c.xml), the text
    // as an outer element would hold it.
    auto plain = VTXMLDocument::documentReadingCompactData(c.xml);
    auto tree = VTXMLDocument::documentRecoveringCompactData(c.xml, "UTF-8");
    auto fromEscaped = VTXMLDocument::documentReadingEscapedCompactData(xmlEscaped(c.xml));
    ASSERT_TRUE(plain && tree);
    // Reading alone must build the tree exactly for the cases marked not plain.
    EXPECT_EQ(plain->isTreeBuilt(), !c.plain);
    // References, and values in apostrophes, are left to the caller.
    EXPECT_EQ(bool(fromEscaped), c.plain && c.xml.find_first_of("&'") == std::string::npos);
    for (const auto& q : c.queries) {
      SCOPED_TRACE(q.path);
      // A path without *, @ or : uses only child names, indexes, ^attributes and text.#content,
      // which the plain reading answers from its own nodes.
      const bool plainStep = std::string(q.path).find_first_of("*@:") == std::string::npos;
      EXPECT_EQ(describe(tree->valueForKeyPath(q.path)), q.expect);
      EXPECT_EQ(describe(plain->valueForKeyPath(q.path)), q.expect);
      if (fromEscaped) EXPECT_EQ(describe(fromEscaped->valueForKeyPath(q.path)), q.expect);
      // Child names and attributes are read without building the tree.
      if (c.plain && plainStep) EXPECT_FALSE(plain->isTreeBuilt());
      if (fromEscaped && plainStep) EXPECT_FALSE(fromEscaped->isTreeBuilt());
    }
    // Written out, all are the same document.
    EXPECT_EQ(plain->XMLData(true), tree->XMLData(true));
    EXPECT_TRUE(plain->isTreeBuilt());
    if (fromEscaped) EXPECT_EQ(fromEscaped->XMLData(true), tree->XMLData(true));
  }
}

// A list in the shape of a service answer.
const std::string kItems =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d a=\"0\" b=\"成功\">"
    "<e a=\"广州\" b=\"guangzhou\"/><e a=\"北京\" b=\"beijing\"/><e a=\"乌鲁木齐\" b=\"\"/>"
    "<e a=\"\" b=\"x\"/></d>";

// An escaped text is read as itself only where its bytes are those of the document it resolves
// to, in the spelling an XML writer gives the markup; for any other text nothing is answered,
// and the caller resolves it. What it answers, the resolved text answers.
TEST(VTXMLDocument, EscapedReadingTakesOnlyTextsWithoutReferences) {
  struct Case {
    const char* name;
    std::string text;      // as the outer element holds it
    std::string resolved;  // the document it stands for ("" when not read)
  };
  // Accepted: > or " as it stands in text, > as it stands in a value, and blank text between
  // elements. Refused: a quote as it stands in a value, any reference left after one unescaping,
  // &gt; in a value, markup closed by > as it stands, a line feed in a value, apostrophes, blank
  // text alone in an element, ]]>, cut or lone markup, empty text, and items with characters cut
  // or malformed where a value's fifteen ASCII bytes end.
  const std::vector<Case> cases = {
      {"a usual answer",
       "&lt;?xml version=&quot;1.0&quot; encoding=&quot;UTF-8&quot;?&gt;&lt;d a=&quot;1&quot; "
       "b=&quot;北京&quot;&gt;&lt;e a=&quot;x&quot;/&gt;&lt;e&gt;2&lt;/e&gt;&lt;/d &gt;",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><d a=\"1\" b=\"北京\"><e a=\"x\"/><e>2</e></d >"},
      {"a > or quote left as it stands in a text", "&lt;d&gt;a>b\"c&lt;/d&gt;", "<d>a>b\"c</d>"},
      {"a > left as it stands in a value", "&lt;d a=&quot;x>y&quot;/&gt;", "<d a=\"x>y\"/>"},
      {"a quote left as it stands in a value", "&lt;d a=&quot;x\"y&quot;/&gt;", ""},
      {"a reference in a value", "&lt;d a=&quot;x&amp;amp;y&quot;/&gt;", ""},
      {"an escaped > in a value", "&lt;d a=&quot;x&gt;y&quot;/&gt;", ""},
      {"a reference in a text", "&lt;d&gt;1 &amp;gt; 0&lt;/d&gt;", ""},
      {"markup closed by a > as it stands", "&lt;d&gt;&lt;e>1&lt;/e&gt;&lt;/d&gt;", ""},
      {"a line feed in a value", "&lt;d a=&quot;x\ny&quot;/&gt;", ""},
      {"a value in apostrophes", "&lt;d a='1'/&gt;", ""},
      {"blank text between elements", "&lt;d&gt;\n&lt;e/&gt;&lt;/d&gt;", "<d>\n<e/></d>"},
      {"blank text alone in an element", "&lt;d&gt; &lt;/d&gt;", ""},
      {"]]> in a text", "&lt;d&gt;a]]>b&lt;/d&gt;", ""},
      {"a declaration closed by a > as it stands", "&lt;?xml version=&quot;1.0&quot;?>&lt;d/&gt;",
       ""},
      {"a cut reference", "&l", ""},
      {"a lone <", "&lt;", ""},
      {"nothing", "", ""},
      {"a list's items", xmlEscaped(kItems), kItems},
      {"an item with a reference in a value",
       "&lt;d&gt;&lt;e a=&quot;1&quot;/&gt;&lt;e a=&quot;x&amp;amp;y&quot;/&gt;&lt;/d&gt;", ""},
      {"an item with a quote as it stands in a value",
       "&lt;d&gt;&lt;e a=&quot;1&quot;/&gt;&lt;e a=&quot;x\"y&quot;/&gt;&lt;/d&gt;", ""},
      {"an item with a line feed in a value",
       "&lt;d&gt;&lt;e a=&quot;1&quot;/&gt;&lt;e a=&quot;x\ny&quot;/&gt;&lt;/d&gt;", ""},
      {"an item closed by a > as it stands",
       "&lt;d&gt;&lt;e a=&quot;1&quot;/&gt;&lt;e a=&quot;2&quot;/>&lt;/d&gt;", ""},
      {"an item with a character past U+FFFF", xmlEscaped("<d><e a=\"1\"/><e a=\"😀\"/></d>"),
       "<d><e a=\"1\"/><e a=\"😀\"/></d>"},
      {"an item with U+FFFE", xmlEscaped("<d><e a=\"1\"/><e a=\"\xef\xbf\xbe\"/></d>"), ""},
      {"an item with a cut character at a block's end",
       xmlEscaped("<d><e a=\"1\"/><e a=\"123456789012345\xe5\xb9\"/></d>"), ""},
      {"an item with a character's first byte alone at a block's end",
       xmlEscaped("<d><e a=\"1\"/><e a=\"123456789012345\xe5\"/></d>"), ""},
      {"an item with a character cut a byte before a block's end",
       xmlEscaped("<d><e a=\"1\"/><e a=\"12345678901234\xe5\xb9\"/></d>"), ""},
      {"an item with a two-byte character's first byte alone at a block's end",
       xmlEscaped("<d><e a=\"1\"/><e a=\"123456789012345\xc3\"/></d>"), ""},
      {"an item with a byte 0xFF after a character",
       xmlEscaped("<d><e a=\"1\"/><e a=\"北\xff\"/></d>"), ""},
      {"an item with a continuation byte alone",
       xmlEscaped("<d><e a=\"1\"/><e a=\"北\xb9京\"/></d>"), ""},
      {"an item cut in its value", xmlEscaped("<d><e a=\"1\"/><e a=\"123"), ""},
      {"an item cut in a long value", xmlEscaped("<d><e a=\"1\"/><e a=\"1234567890123456789"), ""},
      {"a text with a quote, a tab and a line feed among sixteen bytes",
       "&lt;d&gt;&lt;e/&gt;0123456\"\t\n89012345678&lt;/d&gt;",
       "<d><e/>0123456\"\t\n89012345678</d>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty resolved text means no document may be answered. ASSERT_EQ stops the test when the
    // two differ, so later lines never use a wrong null.
    auto doc = VTXMLDocument::documentReadingEscapedCompactData(c.text);
    ASSERT_EQ(bool(doc), !c.resolved.empty());
    if (!doc) continue;
    auto expected = VTXMLDocument::documentReadingCompactData(c.resolved);
    auto tree = VTXMLDocument::documentRecoveringCompactData(c.resolved, "UTF-8");
    ASSERT_TRUE(expected && tree);
    for (const char* q : {"^a", "^b", "e[]", "e[0].^a", "e[1].^a", "e[1].^b", "e[2].^a", "e[2].^b",
                          "text.#content"}) {
      // Each query must answer as the plain reading of the resolved text does, and as its
      // recovering tree does.
      EXPECT_EQ(describe(doc->valueForKeyPath(q)), describe(expected->valueForKeyPath(q))) << q;
      EXPECT_EQ(describe(doc->valueForKeyPath(q)), describe(tree->valueForKeyPath(q))) << q;
    }
    // The escaped reading answers all those queries without building a tree.
    EXPECT_FALSE(doc->isTreeBuilt());
    EXPECT_EQ(doc->XMLData(true), expected->XMLData(true));
  }
}

TEST(VTXMLDocument, PlainReadingKeepsElementsAliveAndWritesThemAlone) {
  VTXMLElementPtr second;
  {
    // The document is released at the end of this block while second stays held.
    auto doc = VTXMLDocument::documentReadingCompactData(
        "<data><item id=\"1\">a</item><item id=\"2\">b<i>c</i></item></data>");
    ASSERT_FALSE(doc->isTreeBuilt());
    second = doc->valueForKeyPath("item[1]").element();
    auto again = doc->valueForKeyPath("item[1]").element();
    ASSERT_TRUE(second && again);
    // Two queries give two element objects, but isSameNode compares the plain node index and the
    // document, so both name item[1].
    EXPECT_TRUE(second->isSameNode(*again));
    EXPECT_FALSE(second->isSameNode(*doc->valueForKeyPath("item[0]").element()));
  }
  EXPECT_EQ(second->stringValue(), "bc");
  EXPECT_EQ(second->valueForKey("id").text(), std::optional<std::string>("2"));
  // After the document is gone, the element still answers its text "b" plus "c", its attribute,
  // and its own serialisation, but nothing above itself.
  EXPECT_TRUE(second->valueForKeyPath("..").isNone());
  EXPECT_EQ(second->XMLString(), "<item id=\"2\">b<i>c</i></item>");
}

// A list's items are read as the tree reads them, whatever their values' lengths and wherever
// their characters fall among the bytes looked at together.
TEST(VTXMLDocument, ListItemsReadAsTheTreeReadsThem) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data result=\"0\"><locations>";
  // The moduli 3, 8, 21 and 26 differ, so the value lengths and the positions of the three-byte
  // characters shift against each other across the 72 items. For i = 10 the name is x followed by
  // two 京, pinyin is ten k, and, since 10 % 5 == 0, the text is yy, one 上海, then z. For i = 7 the
  // element is empty, with name x followed by seven 京 and pinyin seven h.
  const int items = 72;
  for (int i = 0; i < items; ++i) {
    std::string name(static_cast<size_t>(i % 3), 'x');
    for (int k = 0; k < i % 8; ++k) name += "京";
    const std::string pinyin(static_cast<size_t>(i % 21), static_cast<char>('a' + i % 26));
    xml += "<location name=\"" + name + "\" pinyin=\"" + pinyin + "\"";
    if (i % 5 == 0) {
      std::string text(static_cast<size_t>(i % 4), 'y');
      for (int k = 0; k < i % 9; ++k) text += "上海";
      xml += ">" + text + "z</location>";
    } else {
      xml += "/>";
    }
  }
  xml += "</locations></data>";
  auto tree = VTXMLDocument::documentRecoveringCompactData(xml, "UTF-8");
  auto plain = VTXMLDocument::documentReadingCompactData(xml);
  auto fromEscaped = VTXMLDocument::documentReadingEscapedCompactData(xmlEscaped(xml));
  ASSERT_TRUE(tree && plain && fromEscaped);
  // Each item, its name and its pinyin are checked against the tree's answer, for the plain and
  // the escaped reading alike.
  for (int i = 0; i < items; ++i) {
    const std::string item = "locations.location[" + std::to_string(i) + "]";
    for (const std::string& q : {item, item + ".^name", item + ".^pinyin"}) {
      SCOPED_TRACE(q);
      const std::string expect = describe(tree->valueForKeyPath(q));
      EXPECT_EQ(describe(plain->valueForKeyPath(q)), expect);
      EXPECT_EQ(describe(fromEscaped->valueForKeyPath(q)), expect);
    }
  }
  EXPECT_EQ(describe(fromEscaped->valueForKeyPath("locations.location[]")),
            describe(tree->valueForKeyPath("locations.location[]")));
  // Across all 72 items and the list query, neither reading without a tree ever built one.
  EXPECT_FALSE(plain->isTreeBuilt());
  EXPECT_FALSE(fromEscaped->isTreeBuilt());
}
