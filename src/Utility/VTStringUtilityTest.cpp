/*
 * Unit tests for VTStringUtility pin the MD5 digest taken over GB18030 bytes, the eight-digit
 * range of random keys, every validator through one table of cases, and the date, show-time and
 * list-index helpers. The date tests parse a text and format it back through the VTDate functions,
 * so the parse and format patterns are checked against each other.
 */
#include "src/Utility/VTStringUtility.h"

#include <gtest/gtest.h>

#include "platform/foundation/Text.h"

namespace {

TEST(VTStringUtility, MD5DigestsGB18030Bytes) {
  std::string chinese = "中文";
  // Hashes the converted bytes directly, and the second expectation shows the function does not
  // hash the UTF-8 bytes of non-ASCII text.
  std::string gb = *rg::text::toGB18030(chinese);
  EXPECT_EQ(VTString::MD5Encryption(chinese), rg::text::md5Hex(gb, true));
  EXPECT_NE(VTString::MD5Encryption(chinese), rg::text::md5Hex(chinese, true));
  // ASCII text has the same bytes in both encodings, so this case fixes the upper-case hex form of
  // an ordinary digest.
  EXPECT_EQ(VTString::MD5Encryption("abc"), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(VTStringUtility, RandKeyIsAlwaysEightDigits) {
  // The 2000 draws check form, not spread: length eight, no leading zero and digits only, which
  // together mean a value from 10000000 to 99999999.
  for (int i = 0; i < 2000; ++i) {
    std::string k = VTString::getRandKey();
    ASSERT_EQ(k.size(), 8u) << k;
    ASSERT_NE(k[0], '0') << k;
    ASSERT_EQ(k.find_first_not_of("0123456789"), std::string::npos) << k;
  }
}

TEST(VTStringUtility, Validators) {
  using F = bool (*)(const std::string&);
  // Each case pairs a validator with a short label used only in the failure message. Edge cases
  // stand beside passing ones: "+86" alone, a twelve-digit mobile, a sixteen-digit id, and card
  // passwords whose values are all equal or form a run in any order or mix of widths.
  struct Case {
    F f;
    const char* name;
    std::string text;
    bool expect;
  } cases[] = {
      {VTString::validateMobileNumber, "mobile", "13812345678", true},
      {VTString::validateMobileNumber, "mobile", "+8615912345678", true},
      {VTString::validateMobileNumber, "mobile", "17012345678", true},
      {VTString::validateMobileNumber, "mobile", "19912345678", true},
      {VTString::validateMobileNumber, "mobile", "12012345678", false},
      {VTString::validateMobileNumber, "mobile", "1381234567", false},
      {VTString::validateMobileNumber, "mobile", "+86", false},
      {VTString::validateMobileNumber, "mobile", "138123456789", false},
      {VTString::validateEmail, "email", "a.b@example.com", true},
      {VTString::validateEmail, "email", "a@b", false},
      {VTString::validateEmail, "email", "x a@b.com", false},
      {VTString::validateIDCard, "id", "11010519491231002x", true},
      {VTString::validateIDCard, "id", "110105194912310021", true},
      {VTString::validateIDCard, "id", "110105491231002", true},
      {VTString::validateIDCard, "id", "1101051949123100", false},
      {VTString::validateUserName, "user", "影迷_abc", true},
      {VTString::validateUserName, "user", "ab", false},
      {VTString::validateUserName, "user", "abc-def", false},
      {VTString::validateUserPasswd, "pass", "abc123", true},
      {VTString::validateUserPasswd, "pass", "abc12", false},
      {VTString::validateUserPasswd, "pass", "abc 123", false},
      {VTString::validateMemberCardPassword, "card", "123456", false},
      {VTString::validateMemberCardPassword, "card", "654321", false},
      {VTString::validateMemberCardPassword, "card", "351624", false},
      {VTString::validateMemberCardPassword, "card", "888888", false},
      {VTString::validateMemberCardPassword, "card", "123455", true},
      {VTString::validateMemberCardPassword, "card", "123457", true},
      {VTString::validateMemberCardPassword, "card", "12345", false},
      {VTString::validateMemberCardPassword, "card", "12345a", false},
      // Full-width digits are digits too: equal ones and runs are refused by their values,
      // whatever widths they are written in.
      {VTString::validateMemberCardPassword, "card", "１１１１１１", false},
      {VTString::validateMemberCardPassword, "card", "１２３４５６", false},
      {VTString::validateMemberCardPassword, "card", "６５４３２１", false},
      {VTString::validateMemberCardPassword, "card", "１３５７９２", true},
      {VTString::validateMemberCardPassword, "card", "1１1１1１", false},
      {VTString::validateMemberCardPassword, "card", "８8８8８8", false},
      {VTString::validateMemberCardPassword, "card", "1２3４5６", false},
      {VTString::validateMemberCardPassword, "card", "1１1１1２", true},
      {VTString::validateReplenishSum, "sum", "100", true},
      {VTString::validateReplenishSum, "sum", "100.5", true},
      {VTString::validateReplenishSum, "sum", "100.55", true},
      {VTString::validateReplenishSum, "sum", "100.555", false},
      {VTString::validateReplenishSum, "sum", "12a34", false},
      {VTString::validateReplenishSum, "sum", "", false},
      {VTString::validateStringEqualToValid, "blank", " \n\t ", false},
      {VTString::validateStringEqualToValid, "blank", " a ", true},
  };
  // Prints the label and the text, so a failing row can be told apart from the others.
  for (const auto& c : cases) EXPECT_EQ(c.f(c.text), c.expect) << c.name << " " << c.text;
}

TEST(VTStringUtility, DatesAndShowTimes) {
  // The show-time cases cover every length branch of formatTimeString, from empty text to five
  // characters.
  struct {
    std::string in, out;
  } times[] = {{"", "00:00"},    {"5", "00:05"},    {"45", "00:45"},
               {"930", "09:30"}, {"2130", "21:30"}, {"12345", ""}};
  for (const auto& t : times) EXPECT_EQ(VTString::formatTimeString(t.in), t.out) << t.in;

  // Parses one date-time and formats it three ways; the custom pattern keeps only the month, day,
  // hour and minute.
  auto d = VTString::formatDateTimeString("2026-12-14 09:05:01");
  ASSERT_TRUE(d);
  EXPECT_EQ(VTDate::formatDateTime(*d), "2026-12-14 09:05:01");
  EXPECT_EQ(VTDate::formatDate(*d), "2026-12-14");
  EXPECT_EQ(VTDate::formatDateTimeWithPattern(*d, "MM月dd日 HH:mm"), "12月14日 09:05");
  EXPECT_TRUE(VTString::formatDateString("2026-02-28"));
  // A slash does not fit the dash pattern, and a date without a time does not fit the date-time
  // pattern, so both give nothing.
  EXPECT_FALSE(VTString::formatDateString("2026/02/28"));
  EXPECT_FALSE(VTString::formatDateTimeString("2026-12-14"));
  // Parsing with a day-first pattern and formatting with the fixed one reorders the fields:
  // "14.12.2026" becomes "2026-12-14".
  EXPECT_EQ(
      VTDate::formatDate(*VTString::formatDateTimeStringWithPattern("14.12.2026", "dd.MM.yyyy")),
      "2026-12-14");

  std::vector<int> list{1, 2};
  // Index 1 of two elements is the last one present; index 2 equals the count and yields nothing.
  EXPECT_EQ(VTArray::objectAt(&list, 1), std::optional<int>(2));
  EXPECT_FALSE(VTArray::objectAt(&list, 2));
  // The explicit int is needed because T cannot be deduced from nullptr; a null list yields
  // nothing.
  EXPECT_FALSE(VTArray::objectAt<int>(nullptr, 0));
}

}  // namespace
