/*
 * Reads one wallet answer into optional text fields. memo and resultStatus come straight from the
 * dictionary. success, out_trade_no, body and total_fee come from the "result" text, once that
 * text is split into key=value pairs.
 */
#include "src/payment/VTAlipayPayReslut.h"

VTAlipayPayReslut::VTAlipayPayReslut(const std::optional<rg::ValueDict>& result) {
  if (!result) return;
  auto text = [&](const char* key) -> Text {
    auto it = result->find(key);
    // A missing key and a null value both become nullopt.
    if (it == result->end() || it->second.isNull()) return std::nullopt;
    return it->second.asString();
  };
  memo = text("memo");
  resultStatus = text("resultStatus");
  auto pairs = resultDicFromString(text("result"));
  if (!pairs) return;
  auto field = [&](const char* key) -> Text {
    auto it = pairs->find(key);
    return it == pairs->end() ? std::nullopt : Text(it->second);
  };
  success = field("success");
  out_trade_no = field("out_trade_no");
  body = field("body");
  total_fee = field("total_fee");
}

std::optional<std::map<std::string, std::string>> VTAlipayPayReslut::resultDicFromString(
    const Text& text) {
  if (!text || text->empty()) return std::nullopt;
  std::string clean;
  for (char c : *text)
    if (c != '"') clean += c;
  std::map<std::string, std::string> pairs;
  size_t start = 0;
  // A trailing '&' leaves an empty piece, which has no '=' and is skipped before the break.
  while (start <= clean.size()) {
    size_t amp = clean.find('&', start);
    std::string piece =
        clean.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = piece.find('=');
    if (eq != std::string::npos) {
      std::string value = piece.substr(eq + 1);
      value = value.substr(0, value.find('='));
      // A repeated key keeps its last value, since operator[] overwrites.
      pairs[piece.substr(0, eq)] = value;
    }
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return pairs;
}
