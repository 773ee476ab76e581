// The sandbox's envelope reader expands no entity, in texts or in attributes, and bounds the
// attributes of an element before libxml2 sees the text (its duplicate check is quadratic).
#include "sandbox/Xml.h"

#include <gtest/gtest.h>

namespace rg::sandbox {
namespace {

TEST(SandboxXml, EntitiesAreNotExpanded) {
  std::string refs;
  for (int i = 0; i < 300; ++i) refs += "&e;";
  const std::string body =
      "<?xml version=\"1.0\"?><!DOCTYPE s:Envelope [<!ENTITY e \"" + std::string(1000, 'A') +
      "\">]>"
      "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body><op i:type=\"t:" +
      refs + "\"><v>" + refs + "</v></op></s:Body></s:Envelope>";
  Envelope env = parseEnvelope(body);
  ASSERT_TRUE(env.error.empty()) << env.error;
  EXPECT_LT(env.operation.xsiType.size(), 4000u);  // expanded it would be 300,000 letters
  ASSERT_EQ(env.operation.children.size(), 1u);
  EXPECT_EQ(env.operation.children[0].text.find('A'), std::string::npos);
}

std::string envelopeWithAttributes(size_t count, const std::string& extra = "") {
  std::string attrs;
  for (size_t i = 0; i < count; ++i)
    attrs += " a" + std::to_string(i) + "=\"v>" + std::to_string(i) + "\"";
  return "<?xml version=\"1.0\"?><s:Envelope "
         "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">" +
         extra + "<s:Body><Op" + attrs + "><x>1</x></Op></s:Body></s:Envelope>";
}

TEST(XmlTest, AnElementWithTooManyAttributesIsRefusedBeforeParsing) {
  // Within the bound (the envelope's own declaration counts on its element only).
  Envelope ok = parseEnvelope(envelopeWithAttributes(kMaxAttributes));
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.operation.name, "Op");
  EXPECT_EQ(ok.operation.childText("x"), "1");

  for (size_t count : {kMaxAttributes + 1, size_t(40000)}) {
    SCOPED_TRACE(count);
    Envelope refused = parseEnvelope(envelopeWithAttributes(count));
    EXPECT_NE(refused.error.find("attributes"), std::string::npos) << refused.error;
  }
  // '=' signs in comments, character data and quoted values are not attributes.
  std::string quiet =
      "<!-- " + std::string(200, '=') + " --><![CDATA[" + std::string(200, '=') + "]]>";
  Envelope commented = parseEnvelope(envelopeWithAttributes(
      3, "<s:Header><h q='" + std::string(200, '=') + "'>" + quiet + "</h></s:Header>"));
  EXPECT_EQ(commented.error, "");
  ASSERT_EQ(commented.header.size(), 1u);
}

}  // namespace
}  // namespace rg::sandbox
