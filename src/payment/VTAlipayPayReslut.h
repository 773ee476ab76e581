#pragma once
// One wallet answer, read from the wallet's result dictionary.
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class VTAlipayPayReslut {
 public:
  using Text = std::optional<std::string>;
  // Takes the result dictionary ("resultStatus", "memo", "result"); nothing gives all empty.
  explicit VTAlipayPayReslut(const std::optional<rg::ValueDict>& result);
  static VTAlipayPayReslut initWithString(const std::optional<rg::ValueDict>& result) {
    return VTAlipayPayReslut(result);
  }
  // The pairs of a result text, double quotes removed; nothing for a missing or empty text.
  // A value holding "=" keeps the text up to its first "="; a piece without "=" is skipped.
  static std::optional<std::map<std::string, std::string>> resultDicFromString(const Text& text);

  Text memo, resultStatus, success, out_trade_no, body, total_fee;

  // Paid: "9000" with success "true".
  bool isPaid() const { return resultStatus == "9000" && success == "true"; }
  bool isCancelled() const { return resultStatus == "6001"; }
  // The service decides: "9000" without success, "8000" and "6004" go to the payment query.
  bool isUnknown() const {
    return (resultStatus == "9000" && !isPaid()) || resultStatus == "8000" ||
           resultStatus == "6004";
  }
};
