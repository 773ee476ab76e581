#pragma once
// An amount of money in whole cents (fen). Amounts are never summed as binary fractions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class VTMoney {
 public:
  constexpr VTMoney() = default;
  static constexpr VTMoney fromCents(int64_t cents) { return VTMoney(cents); }
  static constexpr VTMoney fromYuan(int64_t yuan) { return VTMoney(yuan * 100); }
  // An exact decimal text of yuan ("12", "0.3", " 35.80 ", "-1.5"); more than two decimals only
  // when the extra digits are zeros. Nothing for anything else (no exponent, no rounding).
  static std::optional<VTMoney> fromDecimalText(std::string_view text);
  // A decimal number of yuan as a service may write it, an exponent allowed ("38", "3.8E1",
  // "1.2e-1", "5.", "1e005"): exactly the amount it names, or nothing when it names a part of a
  // fen, is beyond what cents in 64 bits hold, or is no number. One pass, however long.
  static std::optional<VTMoney> fromDecimalNumberText(std::string_view text);
  // An amount a customer is charged as a service writes it (a price, a fee): a decimal number as
  // fromDecimalNumberText reads it, never below zero. Nothing for anything else.
  static std::optional<VTMoney> fromAmountText(std::string_view text);

  constexpr int64_t cents() const { return cents_; }
  // "12.30": the decimal a person writes, as the payment service's `Total` takes it.
  std::string decimalText() const;
  // "￥12.30", the amount as shown.
  std::string displayText() const;

  constexpr VTMoney operator+(VTMoney o) const { return VTMoney(cents_ + o.cents_); }
  constexpr VTMoney operator-(VTMoney o) const { return VTMoney(cents_ - o.cents_); }
  constexpr VTMoney operator*(int64_t n) const { return VTMoney(cents_ * n); }
  constexpr auto operator<=>(const VTMoney&) const = default;

 private:
  constexpr explicit VTMoney(int64_t cents) : cents_(cents) {}
  int64_t cents_ = 0;
};

// An amount text the price reader takes, written as a plain decimal for a service or a label: the
// text itself when it is one ("100", "12.5"), else the decimal text of the amount it names ("1E2",
// "30.", " 5 " give "100.00", "30.00", "5.00"). A text the reader does not take is returned as it
// is.
std::string VTPlainAmountText(std::string_view text);

// A count a service writes (the uses a count card takes or is topped up with): a decimal number as
// VTMoney::fromDecimalNumberText reads it ("5", "5.0", "5E1"), whole and never below zero, as far
// as 64 bits go. Nothing for anything else (a part of a use, a negative number, no number).
std::optional<int64_t> VTCountFromText(std::string_view text);

// The parts of a plain decimal text: blanks, an optional '-', digits, optionally '.' and digits,
// blanks (either run of digits may be empty). Nothing for any other text. One pass, however long.
struct VTDecimalParts {
  bool negative = false;
  std::string_view whole, fraction;
};
std::optional<VTDecimalParts> VTDecimalPartsOfText(std::string_view text);

// A yuan amount text ("45", "45.5", "-3.20") in cents: more than two decimals are cut, not
// rounded; nothing for anything else.
std::optional<int64_t> VTCentsFromYuanText(const std::optional<std::string>& text);
// "%.2f" of the amount in yuan ("3.34", "-0.05").
std::string VTYuanText(int64_t cents);

// a + b and a × n, or nothing when the result cannot be held: a total is never wrapped.
std::optional<int64_t> VTCheckedSum(int64_t a, int64_t b);
std::optional<int64_t> VTCheckedProduct(int64_t a, int64_t n);
// The refusal of an order whose total cannot be held.
inline constexpr const char* kVTTotalTooLargeRefusal = "订单总额超出可结算范围，暂不能结算！";
