// The sandbox's envelope reader expands no entity, in texts or in attributes.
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

}  // namespace
}  // namespace rg::sandbox
