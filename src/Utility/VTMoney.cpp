/*
 * Converts between money texts and whole-cent integers without floating point. fromDecimalText
 * takes only plain signed decimals. The scaled reader behind fromDecimalNumberText, fromAmountText
 * and VTCountFromText also takes exponents, and it refuses any value that falls between whole
 * units. VTCentsFromYuanText splits text with VTDecimalPartsOfText and cuts digits past two
 * decimals. The writers print cents as yuan with two decimals, and the checked sum and product
 * give nothing on overflow.
 */
#include "src/Utility/VTMoney.h"

#include <cstdio>
#include <limits>
#include <string>

namespace {
// Without the blanks and line breaks around it.
std::string_view trimmed(std::string_view text) {
  // Strips only space, tab, CR and LF; VTDecimalPartsOfText also strips \v and \f.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}
}  // namespace

std::optional<VTMoney> VTMoney::fromDecimalText(std::string_view text) {
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const size_t dot = text.find('.');
  // With no dot, substr(0, npos) is the whole text.
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  // "" and "+" fail the check above; "12." fails here; ".5" passes, with an empty whole part.
  if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
  // Keeps yuan * 100 + 99 inside int64: 92233720368547757 * 100 + 99 = 9223372036854775799.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 100 - 1;
  int64_t yuan = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    // Refuses the digit when yuan * 10 + digit would pass kMax.
    if (yuan > (kMax - (c - '0')) / 10) return std::nullopt;
    yuan = yuan * 10 + (c - '0');
  }
  int64_t cents = 0;
  for (size_t i = 0; i < fraction.size(); ++i) {
    char c = fraction[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Two digits become cents; any further digit must be zero: "1.500" gives 150, "0.001" gives
    // nothing.
    if (i < 2)
      cents = cents * 10 + (c - '0');
    else if (c != '0')
      return std::nullopt;  // a part of a cent is no amount
  }
  // "0.3" has read 3 so far; one decimal means tenths, so 3 becomes 30.
  if (fraction.size() == 1) cents *= 10;
  const int64_t total = yuan * 100 + cents;
  return VTMoney(negative ? -total : total);
}

namespace {
// A decimal number text, an exponent allowed, times ten to the power `places`: the whole number
// that names, or nothing when it is a part of one, is beyond 64 bits, or the text is no number.
// One pass, however long.
std::optional<int64_t> scaledDecimalNumber(std::string_view text, int64_t places) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  text = trimmed(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  size_t at = 0;
  while (at < text.size() && digit(text[at])) ++at;
  const std::string_view whole = text.substr(0, at);
  std::string_view fraction;
  // "5." leaves an empty fraction, which this reader accepts, unlike fromDecimalText.
  if (at < text.size() && text[at] == '.') {
    const size_t from = ++at;
    while (at < text.size() && digit(text[at])) ++at;
    fraction = text.substr(from, at - from);
  }
  // Rejects "." and ".e1", which have no digits at all.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  int64_t power = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    bool down = false;
    if (++at < text.size() && (text[at] == '+' || text[at] == '-')) down = text[at++] == '-';
    const size_t from = at;
    // Beyond a billion an exponent names no amount either way: counting stops there, so no
    // exponent, however long, overflows or costs more than its digits.
    constexpr int64_t kFar = 1'000'000'000;
    for (; at < text.size() && digit(text[at]); ++at)
      if (power < kFar) power = power * 10 + (text[at] - '0');
    // Rejects an exponent mark with no digits, such as "1e" or "5.e".
    if (at == from) return std::nullopt;
    if (down) power = -power;
  }
  // Any text left over fails the number: "5 e1", "1e2.5".
  if (at != text.size()) return std::nullopt;

  // The digits without their point, from the first to the last that is not zero, and the power
  // of ten that scales them to whole units of the scale.
  const size_t count = whole.size() + fraction.size();
  auto digitAt = [&](size_t i) { return i < whole.size() ? whole[i] : fraction[i - whole.size()]; };
  size_t first = 0, last = count;
  while (first < count && digitAt(first) == '0') ++first;
  // All zeros is 0 whatever the exponent, so "0e999999999" reads as 0.
  if (first == count) return 0;
  while (digitAt(last - 1) == '0') --last;
  const int64_t scale =
      power + static_cast<int64_t>(whole.size()) - static_cast<int64_t>(last) + places;
  // "38.005": last = 5, scale = 0 + 2 - 5 + 2 = -1, a part of a fen.
  if (scale < 0) return std::nullopt;  // a part of a unit (a fen, a use)
  // More than 19 digits can't fit in int64, and this bound also keeps huge exponents from looping.
  // 19-digit values above INT64_MAX are caught by the checked steps below.
  if (static_cast<int64_t>(last - first) + scale > 19) return std::nullopt;  // beyond 64 bits
  int64_t units = 0;
  for (size_t i = first; i < last; ++i) {
    auto next = VTCheckedProduct(units, 10);
    next = next ? VTCheckedSum(*next, digitAt(i) - '0') : std::nullopt;
    if (!next) return std::nullopt;
    units = *next;
  }
  for (int64_t i = 0; i < scale; ++i) {
    auto next = VTCheckedProduct(units, 10);
    if (!next) return std::nullopt;
    units = *next;
  }
  // units is never negative here, so negating it cannot overflow.
  return negative ? -units : units;
}
}  // namespace

std::optional<VTMoney> VTMoney::fromDecimalNumberText(std::string_view text) {
  auto cents = scaledDecimalNumber(text, 2);
  return cents ? std::optional<VTMoney>(VTMoney(*cents)) : std::nullopt;
}

std::optional<VTMoney> VTMoney::fromAmountText(std::string_view text) {
  auto money = fromDecimalNumberText(text);
  // "-0" reads as 0 and passes; any amount below zero does not.
  if (!money || money->cents_ < 0) return std::nullopt;
  return money;
}

std::optional<int64_t> VTCountFromText(std::string_view text) {
  auto count = scaledDecimalNumber(text, 0);
  if (!count || *count < 0) return std::nullopt;
  return count;
}

std::string VTPlainAmountText(std::string_view text) {
  auto digits = [](std::string_view t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const size_t dot = text.find('.');
  // Text made only of digits, with an optional dot followed by digits, is returned as written, so
  // "10.001" and "100" stay. "-100" fails this check, and fromAmountText then refuses it, so it is
  // also returned unchanged.
  if (digits(text.substr(0, dot)) &&
      (dot == std::string_view::npos || digits(text.substr(dot + 1))))
    return std::string(text);
  auto amount = VTMoney::fromAmountText(text);
  return amount ? amount->decimalText() : std::string(text);
}

std::string VTMoney::decimalText() const {
  const bool negative = cents_ < 0;
  // Subtracting in uint64 gives the size of INT64_MIN without signed overflow.
  const uint64_t m = negative ? 0 - static_cast<uint64_t>(cents_) : static_cast<uint64_t>(cents_);
  std::string fraction = std::to_string(m % 100);
  // Pads a single digit: 5 cents gives "05".
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (negative ? "-" : "") + std::to_string(m / 100) + "." + fraction;
}

std::string VTMoney::displayText() const { return "￥" + decimalText(); }

// The parts are views into text, so the caller must keep text alive while using them.
std::optional<VTDecimalParts> VTDecimalPartsOfText(std::string_view text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t at = 0;
  while (at < text.size() && blank(text[at])) ++at;
  VTDecimalParts parts;
  // Only '-' is taken as a sign; "+5" is refused at the end.
  if (at < text.size() && text[at] == '-') {
    parts.negative = true;
    ++at;
  }
  const size_t whole = at;
  while (at < text.size() && digit(text[at])) ++at;
  parts.whole = text.substr(whole, at - whole);
  if (at < text.size() && text[at] == '.') {
    const size_t fraction = ++at;
    while (at < text.size() && digit(text[at])) ++at;
    parts.fraction = text.substr(fraction, at - fraction);
  }
  while (at < text.size() && blank(text[at])) ++at;
  // "- 5": the blank after the sign ends the digits, the trailing blank skip stops at '5', and the
  // text is refused.
  if (at != text.size()) return std::nullopt;
  return parts;
}

std::optional<int64_t> VTCentsFromYuanText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto parts = VTDecimalPartsOfText(*text);
  // Rejects ".5" for its empty whole part. Fifteen digits times 100 stays below 10^17, so the
  // loops below cannot overflow.
  if (!parts || parts->whole.empty() || parts->whole.size() > 15) return std::nullopt;
  int64_t cents = 0;
  for (char c : parts->whole) cents = cents * 10 + (c - '0');
  for (size_t i = 0; i < 2; ++i)
    cents = cents * 10 + (i < parts->fraction.size() ? parts->fraction[i] - '0' : 0);
  return parts->negative ? -cents : cents;
}

std::string VTYuanText(int64_t cents) {
  char buf[40];
  const char* sign = cents < 0 ? "-" : "";
  // Takes the magnitude in uint64, as decimalText does, so INT64_MIN prints correctly.
  uint64_t a = cents < 0 ? uint64_t(0) - uint64_t(cents) : uint64_t(cents);
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", sign, static_cast<unsigned long long>(a / 100),
                static_cast<unsigned long long>(a % 100));
  return buf;
}

std::optional<int64_t> VTCheckedSum(int64_t a, int64_t b) {
  int64_t sum = 0;
  // __builtin_add_overflow is the GCC/Clang builtin; it reports overflow instead of wrapping.
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

std::optional<int64_t> VTCheckedProduct(int64_t a, int64_t n) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, n, &product)) return std::nullopt;
  return product;
}
