/*
 * Tests the pay-done text against the configured service account. One test covers signed and
 * unsigned actions built from the same keys and values. The other checks that a name or value
 * holding a separator is refused with the domain's error.
 */
#include "src/service/VTPayDoneParameters.h"

#include <gtest/gtest.h>

#include "src/Utility/VTConfigHelper.h"

namespace {

TEST(VTPayDoneParameters, TextsOfSignedAndUnsignedActions) {
  const std::string account = "userId=" + VTConfigHelper::stringForKey("WSConfigure.USER_ID") +
                              "&userPass=" + VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
  // "memo" has no value and "extra" is not a key, so the expected text shows "memo=" and leaves
  // "extra" out.
  const std::vector<std::string> keys = {"cinemaLinkId", "orderNo", "memo", "randKey"};
  const VTParameters values = {
      {"cinemaLinkId", "1001"}, {"orderNo", "A1"}, {"randKey", "12345678"}, {"extra", "x"}};
  // What is signed is what is sent: the value not given is empty in both.
  VTParameters signedValues = values;
  signedValues["memo"] = "";
  const std::string check =
      VTWebServiceRequest::generateCheckValueWithParamters(signedValues, keys);
  // The first three actions are the signed ones and end with "&checkValue="; the last three,
  // including the similar-looking "createMemberCardWithBalance", must not.
  struct Case {
    const char* action;
    std::string text;
  } cases[] = {
      {"fixOrder",
       account + "&cinemaLinkId=1001&orderNo=A1&memo=&randKey=12345678&checkValue=" + check},
      {"modifyMemberCardBalance_Beta",
       account + "&cinemaLinkId=1001&orderNo=A1&memo=&randKey=12345678&checkValue=" + check},
      {"createMemberCard",
       account + "&cinemaLinkId=1001&orderNo=A1&memo=&randKey=12345678&checkValue=" + check},
      {"fixPosHold", account + "&cinemaLinkId=1001&orderNo=A1&memo=&randKey=12345678"},
      {"createMemberCardWithBalance",
       account + "&cinemaLinkId=1001&orderNo=A1&memo=&randKey=12345678"},
      {"phoneUserCardRelationConditional",
       account + "&cinemaLinkId=1001&orderNo=A1&memo=&randKey=12345678"},
  };
  for (const auto& c : cases) {
    rg::Error error;
    auto text = VTPayDoneParameters::textForAction(c.action, keys, values, &error);
    // The failure reason is printed because a missing or separator-holding configured account
    // makes every case fail here.
    ASSERT_TRUE(text) << c.action << " " << error.failureReason;
    EXPECT_EQ(*text, c.text) << c.action;
  }
  // With no keys the text is the account alone, and no error pointer is needed.
  EXPECT_EQ(VTPayDoneParameters::textForAction("fixPosHold", {}, {}), account);
}

TEST(VTPayDoneParameters, ValuesHoldingSeparatorsAreRefused) {
  struct Case {
    const char* name;
    VTParameters values;
  } cases[] = {{"ampersand", {{"orderNo", "A1&balance=5000"}}},
               {"equals", {{"orderNo", "A=1"}}},
               {"key", {{"orderNo", "A1"}, {"x&y", "1"}}}};
  for (const auto& c : cases) {
    std::vector<std::string> keys;
    // The keys are taken from the values themselves, so the refusal comes from the separator and
    // not from a missing value.
    for (const auto& [k, v] : c.values) keys.push_back(k);
    rg::Error error;
    // "fixOrder" is a signed action, yet the refusal comes before any check value is computed.
    EXPECT_FALSE(VTPayDoneParameters::textForAction("fixOrder", keys, c.values, &error)) << c.name;
    EXPECT_EQ(error.domain, kVTPayDoneErrorDomain) << c.name;
    EXPECT_EQ(error.code, kVTPayDoneErrorSeparatorInValue) << c.name;
    EXPECT_FALSE(error.description.empty()) << c.name;
  }
}

}  // namespace
