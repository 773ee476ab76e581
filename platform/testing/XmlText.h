#pragma once
// Test support: text as an XML writer escapes it, for answers and envelopes built by hand.
#include <string>
#include <string_view>

namespace rg::testing {

// `text` as a writer puts it in an element or a quoted value: "&", "<", ">" and '"' escaped.
inline std::string xmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

}  // namespace rg::testing
