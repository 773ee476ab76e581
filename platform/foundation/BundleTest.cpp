#include "Bundle.h"

#include <gtest/gtest.h>

#include "Paths.h"

namespace rg {
namespace {

TEST(BundleTest, InfoKeys) {
  Bundle& b = Bundle::main();
  EXPECT_TRUE(paths::isDirectory(b.resourcePath())) << b.resourcePath();
  EXPECT_EQ(b.infoValue("CFBundleShortVersionString").asString(), "1.0.0");
  EXPECT_EQ(b.infoValue("CFBundleDisplayName").asString(), "影院通");
  EXPECT_EQ(b.infoValue("Version number").type(), Value::Type::Integer);
  EXPECT_EQ(b.infoValue("Version number").asInt(), 100);
  EXPECT_EQ(b.infoValue("Version release time").asString(), "2026-12-01");
  EXPECT_EQ(b.infoValue("CFBundleURLSchemes"), Value(ValueArray{"reelgate"}));
  EXPECT_EQ(b.infoValue("CFBundleIdentifier").asString(), "com.reelgate.app");
  EXPECT_TRUE(b.infoValue("NoSuchKey").isNull());
}

TEST(BundleTest, EveryShippedPropertyListParses) {
  Bundle& b = Bundle::main();
  for (const auto& name : paths::listDirectory(b.resourcePath())) {
    if (name.size() < 7 || name.substr(name.size() - 6) != ".plist") continue;
    Error e;
    EXPECT_TRUE(b.propertyList(name.substr(0, name.size() - 6), &e))
        << name << ": " << e.failureReason;
  }
  Error e;
  EXPECT_FALSE(b.propertyList("NoSuchList", &e));
  EXPECT_EQ(e.code, kBundleErrorNotFound);
}

TEST(BundleTest, ResourcesByNameStayInsideTheFolder) {
  Bundle& b = Bundle::main();
  ASSERT_TRUE(b.pathForResource("Info", "plist"));
  EXPECT_EQ(*b.pathForResource("Info", "plist"), b.resourcePath() + "/Info.plist");
  EXPECT_TRUE(b.pathForResource("Info.plist", ""));
  EXPECT_FALSE(b.pathForResource("Info", "json"));
  EXPECT_FALSE(b.pathForResource("../resources/Info", "plist"));
  EXPECT_FALSE(b.pathForResource("/etc/passwd", ""));
  EXPECT_FALSE(b.pathForResource("", ""));
}

TEST(BundleTest, PropertyListTypesAndRoundTrip) {
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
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
  Error e;
  auto v = parsePropertyList(xml, &e);
  ASSERT_TRUE(v) << e.failureReason;
  const Value& d = *v;
  EXPECT_EQ(d["name"].asString(), " 影院 & \"通\" ");
  EXPECT_EQ(d["count"].asInt(), -12);
  EXPECT_EQ(d["hex"].asInt(), 31);
  EXPECT_EQ(d["ratio"].type(), Value::Type::Double);
  EXPECT_DOUBLE_EQ(d["ratio"].asDouble(), 0.75);
  EXPECT_EQ(d["on"], Value(true));
  EXPECT_EQ(d["off"], Value(false));
  EXPECT_EQ(d["when"].asString(), "2026-12-01T00:00:00Z");
  EXPECT_EQ(d["blob"].asString(), "aGVsbG8=");
  EXPECT_EQ(d["list"], Value(ValueArray{"a", ValueArray{}, ValueDict{}}));
  EXPECT_EQ(d["empty"], Value(""));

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

}  // namespace
}  // namespace rg
