/*
 * Google Test cases for Bundle and the property list reader and writer. They check the real
 * resource folder and its Info keys, keep resource names inside that folder, parse every element
 * kind, round-trip values through writePropertyList, and require clear kBundleErrorMalformed
 * errors for broken lists and entity use. The central check, expectSameAsLibxml2, runs each text
 * through parsePropertyList and through the libxml2 path alone and demands identical values and
 * errors. A table also records whether readPlainPropertyList accepts each text. Several tests use
 * Bundle::main, so they read whatever folder findResourceDir picks.
 */
#include "Bundle.h"

#include <gtest/gtest.h>

#include <limits>

#include "Paths.h"
#include "PropertyListReader.h"

namespace rg {
namespace {

// Every kind of element, written by hand: hex integers, dates and data with blanks are never
// written by writePropertyList.
constexpr const char* kAllKinds = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>name</key><string> 影院 &amp; "通" </string>
  <key>count</key><integer>-12</integer>
  <key>hex</key><integer>0x1F</integer>
  <key>ratio</key><real>0.75</real>
  <key>on</key><true/>
  <key>off</key><false/>
  <key>when</key><date>2026-12-01T00:00:00Z</date>
  <key>blob</key><data>
    aGVs
    bG8=
  </data>
  <key>list</key><array><string>a</string><array/><dict/></array>
  <key>empty</key><string/>
</dict>
</plist>)";

// These values come from the real Info list in the resource folder, not from a fixture. A key the
// list lacks must come back as a null Value.
TEST(BundleTest, InfoKeys) {
  Bundle& b = Bundle::main();
  EXPECT_TRUE(paths::isDirectory(b.resourcePath())) << b.resourcePath();
  EXPECT_EQ(b.infoValue("CFBundleShortVersionString").asString(), "1.0.0");
  EXPECT_EQ(b.infoValue("CFBundleDisplayName").asString(), "影院通");
  EXPECT_EQ(b.infoValue("Version number").type(), Value::Type::Integer);
  EXPECT_EQ(b.infoValue("Version number").asInt(), 100);
  EXPECT_EQ(b.infoValue("Version release time").asString(), "2026-12-01");
  // An array value is compared as a whole Value against a one-element ValueArray.
  EXPECT_EQ(b.infoValue("CFBundleURLSchemes"), Value(ValueArray{"reelgate"}));
  EXPECT_EQ(b.infoValue("CFBundleIdentifier").asString(), "com.reelgate.app");
  EXPECT_TRUE(b.infoValue("NoSuchKey").isNull());
}

TEST(BundleTest, EveryShippedPropertyListParses) {
  Bundle& b = Bundle::main();
  for (const auto& name : paths::listDirectory(b.resourcePath())) {
    // The size check skips a file named only ".plist" and keeps the substr calls in range. The
    // six-character extension is cut off because propertyList appends ".plist" itself.
    if (name.size() < 7 || name.substr(name.size() - 6) != ".plist") continue;
    Error e;
    EXPECT_TRUE(b.propertyList(name.substr(0, name.size() - 6), &e))
        << name << ": " << e.failureReason;
  }
  Error e;
  // A list that does not exist must be reported as not found rather than malformed.
  EXPECT_FALSE(b.propertyList("NoSuchList", &e));
  EXPECT_EQ(e.code, kBundleErrorNotFound);
}

TEST(BundleTest, ResourcesByNameStayInsideTheFolder) {
  Bundle& b = Bundle::main();
  ASSERT_TRUE(b.pathForResource("Info", "plist"));
  EXPECT_EQ(*b.pathForResource("Info", "plist"), b.resourcePath() + "/Info.plist");
  // An empty type adds no dot, so the full file name finds the same file.
  EXPECT_TRUE(b.pathForResource("Info.plist", ""));
  // Fails only because no Info.json exists; the name itself passes the check.
  EXPECT_FALSE(b.pathForResource("Info", "json"));
  // Refused for its ".." part even though it would lead back into a folder named resources.
  EXPECT_FALSE(b.pathForResource("../resources/Info", "plist"));
  EXPECT_FALSE(b.pathForResource("/etc/passwd", ""));
  EXPECT_FALSE(b.pathForResource("", ""));
}

// Parses the hand-written list, checks each kind of value, then writes it out and reads it back.
// The second parse must equal the first.
TEST(BundleTest, PropertyListTypesAndRoundTrip) {
  Error e;
  auto v = parsePropertyList(kAllKinds, &e);
  ASSERT_TRUE(v) << e.failureReason;
  const Value& d = *v;
  // Leading and trailing blanks in a <string> are kept, and &amp; becomes &.
  EXPECT_EQ(d["name"].asString(), " 影院 & \"通\" ");
  EXPECT_EQ(d["count"].asInt(), -12);
  // 0x1F read in base 16 is 31.
  EXPECT_EQ(d["hex"].asInt(), 31);
  EXPECT_EQ(d["ratio"].type(), Value::Type::Double);
  EXPECT_DOUBLE_EQ(d["ratio"].asDouble(), 0.75);
  EXPECT_EQ(d["on"], Value(true));
  EXPECT_EQ(d["off"], Value(false));
  EXPECT_EQ(d["when"].asString(), "2026-12-01T00:00:00Z");
  // The two data lines joined, with their indentation and line breaks removed.
  EXPECT_EQ(d["blob"].asString(), "aGVsbG8=");
  EXPECT_EQ(d["list"], Value(ValueArray{"a", ValueArray{}, ValueDict{}}));
  EXPECT_EQ(d["empty"], Value(""));

  // The hex integer comes back in decimal and the date as a <string>, so the round trip still
  // compares equal as Values.
  auto back = parsePropertyList(writePropertyList(d), &e);
  ASSERT_TRUE(back) << e.failureReason;
  EXPECT_EQ(*back, d);
}

TEST(BundleTest, LineEndsAndControlTextSurviveARoundTrip) {
  // A raw carriage return would come back as a line feed.
  const Value d(ValueDict{{"k\r\n", "a\rb\r\nc\n"}, {"tab", "\t<&>"}});
  Error e;
  auto back = parsePropertyList(writePropertyList(d), &e);
  ASSERT_TRUE(back) << e.failureReason;
  EXPECT_EQ(*back, d);
}

TEST(BundleTest, MalformedPropertyListsGiveClearErrors) {
  // Each input is paired with a fragment that must appear in the description or the reason. The
  // first three fail as XML; the others are well-formed but refused by the tree walk.
  const std::pair<const char*, const char*> cases[] = {
      {"", "well-formed"},
      {"not xml at all", "well-formed"},
      {"<plist><dict><key>a</key><string>x</dict></plist>", "well-formed"},
      {"<dict><key>a</key><string>x</string></dict>", "<plist>"},
      {"<plist><dict><key>a</key></dict></plist>", "without a value"},
      {"<plist><dict><string>x</string></dict></plist>", "expected <key>"},
      {"<plist><dict><key>a</key><key>b</key><string>x</string></dict></plist>", "without a value"},
      {"<plist><integer>12abc</integer></plist>", "not an integer"},
      {"<plist><integer>99999999999999999999</integer></plist>", "not an integer"},
      {"<plist><real>fast</real></plist>", "not a number"},
      {"<plist><widget/></plist>", "unknown element"},
      {"<plist><array>loose text<string>x</string></array></plist>", "unexpected text"},
      {"<plist><string>a<b/></string></plist>", "only text"},
      {"<plist></plist>", "exactly one value"},
      {"<plist><string/><string/></plist>", "exactly one value"},
  };
  for (const auto& [xml, fragment] : cases) {
    SCOPED_TRACE(xml);
    Error e;
    EXPECT_FALSE(parsePropertyList(xml, &e));
    EXPECT_EQ(e.domain, kBundleErrorDomain);
    EXPECT_EQ(e.code, kBundleErrorMalformed);
    EXPECT_NE((e.description + " " + e.failureReason).find(fragment), std::string::npos)
        << e.description << " / " << e.failureReason;
  }
}

// The external entity must be refused without its file being read, with a reason that mentions
// entities. The nested internal entity b would expand to a hundred a's and must also be refused.
TEST(BundleTest, EntitiesAreNeitherExpandedNorLoaded) {
  const char* external = R"(<?xml version="1.0"?>
<!DOCTYPE plist [<!ENTITY secret SYSTEM "file:///etc/hostname">]>
<plist><string>&secret;</string></plist>)";
  Error e;
  EXPECT_FALSE(parsePropertyList(external, &e));
  EXPECT_NE(e.failureReason.find("entity"), std::string::npos) << e.failureReason;

  const char* internal = R"(<?xml version="1.0"?>
<!DOCTYPE plist [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>
<plist><string>&b;</string></plist>)";
  EXPECT_FALSE(parsePropertyList(internal, &e));
}

// Renders a parse result for failure messages, or "no value" when there is none.
std::string shown(const std::optional<Value>& value) {
  return value ? writePropertyList(*value) : "no value";
}

// The value and error through the plain reader first, and through libxml2 alone.
void expectSameAsLibxml2(std::string_view xml) {
  // Both errors start default-constructed, so when both parses succeed their untouched fields must
  // still match.
  Error plainFirst, libxml2;
  auto value = parsePropertyList(xml, &plainFirst);
  auto expected = plist_detail::parsePropertyListWithLibxml2(xml, &libxml2);
  EXPECT_EQ(value, expected) << shown(value) << "\n" << shown(expected);
  EXPECT_EQ(plainFirst.domain, libxml2.domain);
  EXPECT_EQ(plainFirst.code, libxml2.code);
  EXPECT_EQ(plainFirst.description, libxml2.description);
  EXPECT_EQ(plainFirst.failureReason, libxml2.failureReason);
}

// Wraps depth empty arrays in <plist>. The innermost array sits at depth - 1, so nested(258) is
// the first that plistValue refuses.
std::string nested(int depth) {
  std::string xml = "<plist>";
  for (int i = 0; i < depth; ++i) xml += "<array>";
  for (int i = 0; i < depth; ++i) xml += "</array>";
  return xml + "</plist>";
}

// Replaces every occurrence from left to right, resuming after each insertion, so a replacement
// that contains what, as "\r\n" contains "\n", is not replaced again.
std::string replaced(std::string s, std::string_view what, std::string_view with) {
  for (size_t at = 0; (at = s.find(what, at)) != std::string::npos; at += with.size())
    s.replace(at, what.size(), with);
  return s;
}

TEST(BundleTest, ThePlainReaderReadsAsLibxml2Does) {
  // Writer output holding escapes, the int64 maximum, an infinity and nested empty containers, so
  // the plain reader is also tested on what writePropertyList emits.
  const std::string written = writePropertyList(ValueDict{
      {"text", " 影院 & <通> \"q\" 'a' ]]> \t\n"},
      {"empty", ""},
      {"integers", ValueArray{-12, 0, std::numeric_limits<int64_t>::max()}},
      {"reals", ValueArray{0.75, -1e-300, std::numeric_limits<double>::infinity()}},
      {"flags", ValueArray{true, false}},
      {"nested", ValueArray{ValueArray{}, ValueDict{}, ValueDict{{"k&<>", ValueArray{"x"}}}}},
  });
  struct Case {
    const char* name;
    std::string xml;
    bool plain;  // whether the plain reader takes the text
  };
  // plain records only whether readPlainPropertyList returns a tree. Every case, taken or not,
  // must still match libxml2 alone in value and error. This includes taken cases such as "unknown
  // element", which the walk then refuses.
  const Case cases[] = {
      {"all kinds by hand", kAllKinds, true},
      {"written", written, true},
      {"no declaration, blanks first", "\n <plist><true/></plist>\n", true},
      {"lower-case encoding", "<?xml version=\"1.0\" encoding=\"utf-8\"?><plist><true/></plist>",
       true},
      {"declaration without encoding", "<?xml version=\"1.0\"?>\n<plist><true/></plist>", true},
      {"system DOCTYPE", "<!DOCTYPE plist SYSTEM 'p.dtd'><plist><true/></plist>", true},
      {"entity-like text",
       "<plist><string>&amp;lt; &amp;amp; AT&amp;T &lt;b&gt; &quot;&apos;</string></plist>", true},
      {"single-quoted attribute, blanks in tags",
       "<plist version = '1.0' ><string >a</string ></plist >", true},
      {"unknown element", "<plist>\n<dict>\n<key>a</key>\n<widget/>\n</dict>\n</plist>", true},
      {"key without a value", "<plist>\n<dict>\n<key>a</key>\n</dict>\n</plist>", true},
      {"key after a key", "<plist><dict>\n<key>a</key>\n<key>b</key><true/></dict></plist>", true},
      {"value without a key", "<plist><dict>\n\n<string>x</string></dict></plist>", true},
      {"non-integer integer", "<plist>\n<integer>12abc</integer></plist>", true},
      {"text between values", "<plist><array>\nloose<true/></array></plist>", true},
      {"element in a string", "<plist><string>a\n<b/></string></plist>", true},
      {"root not plist", "<dict/>", true},
      {"two values", "<plist><true/>\n<false/></plist>", true},
      {"nested within the reader's depth", nested(100), true},
      {"nested beyond the reader's depth", nested(200), false},
      {"nested beyond libxml2's depth", nested(300), false},
      {"DOCTYPE with internal subset",
       "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>", false},
      {"internal subset without entities", "<!DOCTYPE plist [ ]><plist><true/></plist>", false},
      {"other DOCTYPE name", "<!DOCTYPE list><plist><true/></plist>", false},
      {"public id without system literal", "<!DOCTYPE plist PUBLIC \"a\"><plist/>", false},
      {"public id with a brace", "<!DOCTYPE plist PUBLIC \"a{\" \"b\"><plist/>", false},
      {"character reference", "<plist><string>&#38;&#x3C;</string></plist>", false},
      {"undeclared entity", "<plist><string>&nbsp;</string></plist>", false},
      {"comment", "<plist><!-- c --><string>a<!--x-->b</string></plist>", false},
      {"processing instruction", "<plist><?pi x?><true/></plist>", false},
      {"CDATA", "<plist><string><![CDATA[a<b]]></string></plist>", false},
      {"CRLF line ends", replaced(written, "\n", "\r\n"), false},
      {"byte order mark", "\xEF\xBB\xBF<plist><true/></plist>", false},
      {"single-quoted declaration", "<?xml version='1.0'?><plist><true/></plist>", false},
      {"other encoding",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><string>\xE9</string></plist>",
       false},
      {"declaration after blanks", " <?xml version=\"1.0\"?><plist/>", false},
      {"not UTF-8", "<plist><string>\xFF</string></plist>", false},
      {"not an XML character", "<plist><string>\x01</string></plist>", false},
      {"U+FFFE", "<plist><string>\xEF\xBF\xBE</string></plist>", false},
      {"CDATA end in text", "<plist><string>]]></string></plist>", false},
      {"reference in an attribute", "<plist version=\"a&amp;b\"><true/></plist>", false},
      {"< in an attribute", "<plist version=\"a<b\"><true/></plist>", false},
      {"duplicate attribute", "<plist a=\"1\" a=\"2\"><true/></plist>", false},
      {"attributes without a blank", "<plist a=\"1\"b=\"2\"><true/></plist>", false},
      {"unquoted attribute", "<plist a=1><true/></plist>", false},
      {"prefixed name", "<plist><x:string>a</x:string></plist>", false},
      {"namespace declaration", "<plist xmlns=\"urn:x\"><true/></plist>", false},
      {"reserved name", "<plist><xmlstring/></plist>", false},
      {"mismatched end tag", "<plist><dict><key>a</key><string>x</dict></plist>", false},
      {"unclosed", "<plist>\n<array>", false},
      {"trailing text", "<plist><true/></plist>\nx", false},
      {"second root", "<plist><true/></plist><plist/>", false},
      {"empty", "", false},
      {"blanks only", " \n", false},
      {"not XML", "not xml at all", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Accepting a text the plain reader should decline, or the reverse, fails here even when the
    // final results agree.
    EXPECT_EQ(plist_detail::readPlainPropertyList(c.xml).has_value(), c.plain);
    expectSameAsLibxml2(c.xml);
  }
}

// Every shipped .plist must be accepted by the plain reader, so loading it never needs libxml2,
// and must give the same value both ways. read > 0 catches an empty or wrong folder.
TEST(BundleTest, ShippedPropertyListsAreReadWithoutLibxml2) {
  Bundle& b = Bundle::main();
  int read = 0;
  for (const auto& file : paths::listDirectory(b.resourcePath())) {
    if (!file.ends_with(".plist")) continue;
    SCOPED_TRACE(file);
    // Drops the six-character ".plist" extension to get the resource name.
    const std::string name = file.substr(0, file.size() - 6);
    auto bytes = paths::readFile(b.resourcePath() + "/" + file);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(plist_detail::readPlainPropertyList(*bytes));
    Error e;
    auto value = b.propertyList(name, &e);
    ASSERT_TRUE(value) << e.failureReason;
    // e is reused for the libxml2 parse; only the value comparison matters here.
    auto expected = plist_detail::parsePropertyListWithLibxml2(*bytes, &e);
    EXPECT_EQ(value, expected) << shown(value) << "\n" << shown(expected);
    ++read;
  }
  EXPECT_GT(read, 0);
}

}  // namespace
}  // namespace rg
