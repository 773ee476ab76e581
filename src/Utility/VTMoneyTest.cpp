#include "src/Utility/VTMoney.h"

#include <gtest/gtest.h>

namespace {

TEST(VTMoney, DecimalTextsReadExactly) {
  struct Case {
    const char* text;
    std::optional<int64_t> cents;
  } cases[] = {
      {"0.1", 10},
      {"0.30", 30},
      {" 35.8 ", 3580},
      {"12", 1200},
      {"-1.5", -150},
      {"+2.05", 205},
      {".5", 50},
      {"1.500", 150},
      {"0.001", std::nullopt},
      {"1e2", std::nullopt},
      {"12.", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1.2.3", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"90071992547409.93", 9007199254740993},  // beyond a double's exact integers
  };
  for (const auto& c : cases) {
    auto m = VTMoney::fromDecimalText(c.text);
    EXPECT_EQ(m ? std::optional<int64_t>(m->cents()) : std::nullopt, c.cents) << c.text;
  }
}

// A service's amount texts of any length are read in one pass: a price padded with 200,000 zeros or
// blanks reads as the short one (a matcher that recursed per character would end the process).
TEST(VTMoney, YuanTextsOfAnyLengthReadAsTheirAmount) {
  const std::string longRun(200000, '0'), blanks(200000, ' ');
  struct Case {
    const char* name;
    std::string text;
    std::optional<int64_t> cents;
  } cases[] = {
      {"whole yuan", "45", 4500},
      {"a fraction", "0.29", 29},
      {"one decimal", "12.5", 1250},
      {"decimals cut, not rounded", "3.209", 320},
      {"a dot without decimals", "45.", 4500},
      {"negative, between blanks", " \t-3.20\r\n", -320},
      {"fifteen digits", "123456789012345", 12345678901234500},
      {"sixteen digits", "1234567890123456", std::nullopt},
      {"no digits before the dot", ".5", std::nullopt},
      {"a blank after the sign", "- 5", std::nullopt},
      {"no number", "abc", std::nullopt},
      {"empty", "", std::nullopt},
      {"200,000 zeros after the dot", "12.5" + longRun, 1250},
      {"200,000 blanks around it", blanks + "12.5" + blanks, 1250},
      {"200,000 digits", "1" + longRun, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(VTCentsFromYuanText(c.text), c.cents) << c.name;
  EXPECT_EQ(VTCentsFromYuanText(std::nullopt), std::nullopt);
}

TEST(VTMoney, DecimalNumbersWithAnExponentReadAsTheAmountTheyName) {
  struct Case {
    const char* text;
    std::optional<int64_t> cents;
  } cases[] = {
      {"38", 3800},
      {"38.50", 3850},
      {"3.8E1", 3800},
      {"3.85e+1", 3850},
      {"1.2e-1", 12},
      {"-2.5E0", -250},
      {"5e2", 50000},
      {".5e1", 500},
      {"38.005", std::nullopt},    // a part of a fen
      {"3.8005E1", std::nullopt},  // the same, with an exponent
      {"1e-3", std::nullopt},
      {"1.0e-2", 1},
      {"1e", std::nullopt},
      {"e2", std::nullopt},
      {"1e2.5", std::nullopt},
      {"1e999", std::nullopt},
      {"9e17", std::nullopt},  // beyond what cents can hold
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = VTMoney::fromDecimalNumberText(c.text);
    EXPECT_EQ(m ? std::optional<int64_t>(m->cents()) : std::nullopt, c.cents) << c.text;
  }
}

// An amount charged is a decimal number as above, never below zero: read as decimals read it, as
// far as cents in 64 bits go; an exponent of any length costs no more than its digits.
TEST(VTMoney, AmountsChargedAreDecimalNumbersNotBelowZero) {
  const std::string zeros(200000, '0'), nines(200000, '9');
  struct Case {
    std::string text;
    std::optional<int64_t> cents;
  } cases[] = {
      {"38", 3800},
      {"3.8E1", 3800},
      {"0", 0},
      {"-0", 0},
      {"-38", std::nullopt},
      {"-2.5E0", std::nullopt},
      {"-0.01", std::nullopt},
      {"38.005", std::nullopt},
      {"三十八", std::nullopt},
      {"5.", 500},
      {" 5. ", 500},
      {"5.e1", 5000},
      {"1e005", 10000000},
      {"1E+005", 10000000},
      {"1e-002", 1},
      {"38.50e000", 3850},
      {"1e" + zeros + "2", 10000},
      {"0." + zeros + "1e200002", 1000},
      {"92233720368547758.07", INT64_MAX},
      {"92233720368547758.08", std::nullopt},
      {"1e999999999", std::nullopt},
      {"1e" + nines, std::nullopt},
      {"1e-999999999", std::nullopt},
      {"0e999999999", 0},
      {".", std::nullopt},
      {"5.e", std::nullopt},
      {"5..", std::nullopt},
      {".e1", std::nullopt},
      {"5 e1", std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = VTMoney::fromAmountText(c.text);
    EXPECT_EQ(m ? std::optional<int64_t>(m->cents()) : std::nullopt, c.cents)
        << c.text.substr(0, 40);
  }
}

// A count is read as an amount is, whole: an exponent and a point of zeros allowed, as far as 64
// bits go; a part of a use, a negative count or no number is nothing.
TEST(VTMoney, CountsAreWholeDecimalNumbersNotBelowZero) {
  struct Case {
    const char* text;
    std::optional<int64_t> count;
  } cases[] = {
      {"5", 5},
      {" 5 ", 5},
      {"5.0", 5},
      {"5.", 5},
      {"5E1", 50},
      {"0.5e1", 5},
      {"0", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"922337203685477580", 922337203685477580},
      {"9223372036854775808", std::nullopt},
      {"5.5", std::nullopt},
      {"5e-1", std::nullopt},
      {"-5", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"五", std::nullopt},
      {"5次", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(VTCountFromText(c.text), c.count) << c.text;
}

// A plain decimal stays as written; another form the price reader takes is written plainly; any
// other text is left as it is.
TEST(VTMoney, AmountTextsAreWrittenPlainly) {
  struct Case {
    const char *text, *plain;
  } cases[] = {
      {"100", "100"},    {"12.5", "12.5"}, {"1E2", "100.00"}, {"30.", "30.00"},     {" 5 ", "5.00"},
      {"25E-1", "2.50"}, {"abc", "abc"},   {"-100", "-100"},  {"10.001", "10.001"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VTPlainAmountText(c.text), c.plain) << c.text;
}

// Sums and multiples that cannot be held are nothing, never a wrapped number.
TEST(VTMoney, TotalsThatCannotBeHeldAreNothing) {
  EXPECT_EQ(VTCheckedSum(INT64_MAX - 1, 1), INT64_MAX);
  EXPECT_EQ(VTCheckedSum(INT64_MAX, 1), std::nullopt);
  EXPECT_EQ(VTCheckedSum(INT64_MIN, -1), std::nullopt);
  EXPECT_EQ(VTCheckedProduct(INT64_MAX / 2, 2), INT64_MAX - 1);
  EXPECT_EQ(VTCheckedProduct(INT64_MAX / 2 + 1, 2), std::nullopt);
  EXPECT_EQ(VTCheckedProduct(4500, 0), 0);
}

TEST(VTMoney, SumsAndTextsAreThoseAPersonWrites) {
  auto a = *VTMoney::fromDecimalText("0.1");
  auto b = *VTMoney::fromDecimalText("0.2");
  EXPECT_EQ((a + b).decimalText(), "0.30");
  EXPECT_EQ((a + b).displayText(), "￥0.30");
  struct Case {
    VTMoney money;
    const char* decimal;
    const char* shown;
  } cases[] = {{VTMoney(), "0.00", "￥0.00"},
               {VTMoney::fromYuan(50) * 3, "150.00", "￥150.00"},
               {VTMoney::fromCents(5), "0.05", "￥0.05"},
               {VTMoney::fromCents(1234567) - VTMoney::fromCents(7), "12345.60", "￥12345.60"},
               {VTMoney::fromCents(-205), "-2.05", "￥-2.05"},
               {VTMoney::fromCents(9007199254740993), "90071992547409.93", "￥90071992547409.93"}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.money.decimalText(), c.decimal);
    EXPECT_EQ(c.money.displayText(), c.shown);
    EXPECT_EQ(VTMoney::fromDecimalText(c.money.decimalText()), c.money);  // round trip
  }
}

}  // namespace
