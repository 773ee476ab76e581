#include "src/Utility/VTMoney.h"

#include <limits>

std::optional<VTMoney> VTMoney::fromDecimalText(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 100 - 1;
  int64_t yuan = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    if (yuan > (kMax - (c - '0')) / 10) return std::nullopt;
    yuan = yuan * 10 + (c - '0');
  }
  int64_t cents = 0;
  for (size_t i = 0; i < fraction.size(); ++i) {
    char c = fraction[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (i < 2)
      cents = cents * 10 + (c - '0');
    else if (c != '0')
      return std::nullopt;  // a part of a cent is no amount
  }
  if (fraction.size() == 1) cents *= 10;
  const int64_t total = yuan * 100 + cents;
  return VTMoney(negative ? -total : total);
}

std::string VTMoney::decimalText() const {
  const bool negative = cents_ < 0;
  const uint64_t m = negative ? 0 - static_cast<uint64_t>(cents_) : static_cast<uint64_t>(cents_);
  std::string fraction = std::to_string(m % 100);
  if (fraction.size() < 2) fraction.insert(0, "0");
  return (negative ? "-" : "") + std::to_string(m / 100) + "." + fraction;
}

std::string VTMoney::displayText() const { return "￥" + decimalText(); }
