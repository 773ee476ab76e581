#pragma once
// A table row's name as a test's: "settlement dropped, restart" → "SettlementDroppedRestart".
// Every run of letters and digits starts upper-case; what lies between them is left out.
#include <cctype>
#include <string>

namespace rg::testing {

inline std::string testNameOf(const std::string& rowName) {
  std::string out;
  bool upper = true;
  for (char ch : rowName) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    upper = false;
  }
  return out;
}

}  // namespace rg::testing
