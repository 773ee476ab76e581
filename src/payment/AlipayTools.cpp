/*
 * Hands an order text to the wallet kit and turns the kit's result dictionary into exactly one
 * notification, wrapped as {"alipayResult": result}. The notification is the sign-in one when the
 * "alipaystatus" preference marks a sign-in hand-over, and the payment one otherwise.
 * valueForAlipayResult reads a single key out of the wallet's "key=value&key=value" result text.
 */
#include "src/payment/AlipayTools.h"

#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/kits/standins/AlipayKit.h"

namespace {

// Empty pieces are kept: "a&&b" gives {"a", "", "b"}, a trailing separator adds a final "", and ""
// gives {""}.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

void AlipayTools::alipaySignStr(const std::string& orderString, const std::string&, const void*) {
  auto& prefs = rg::Preferences::standard();
  // Recorded before the kit is called, so the preference is already set whenever an answer
  // arrives.
  prefs.setObject("application", rg::Value(std::string("application_alipay")));
  prefs.synchronize();
  // The bundle identifier is passed to the kit as the app's scheme.
  const std::string scheme = rg::Bundle::main().infoValue("CFBundleIdentifier").asString();
  rg::kits::AlipayKit::shared().payOrder(orderString, scheme, [](const rg::ValueDict& result) {
    rg::ValueDict object{{"alipayResult", rg::Value(result)}};
    auto& prefs = rg::Preferences::standard();
    // A sign-in hand-over is answered to the sign-in screens.
    if (prefs.stringForKey("alipaystatus") == "alipaystatus_login") {
      // The mark is cleared before posting, so the next hand-over is answered as a payment unless
      // the mark is set again.
      prefs.removeObject("alipaystatus");
      prefs.synchronize();
      rg::NotificationCenter::defaultCenter().post(kLoginResultNotification, rg::Value(object));
      return;
    }
    rg::NotificationCenter::defaultCenter().post(kPaymentResultNotification, rg::Value(object));
  });
}

std::optional<std::string> AlipayTools::valueForAlipayResult(const std::string& result,
                                                             const std::string& key) {
  std::optional<std::string> value;
  // Pieces without "=" are skipped, and a later piece with the same key overwrites an earlier one:
  // "k=1&k=2" gives "2".
  for (const auto& piece : split(result, '&')) {
    size_t eq = piece.find('=');
    if (eq == std::string::npos) continue;
    if (piece.substr(0, eq) == key) value = piece.substr(eq + 1);
  }
  if (!value) return std::nullopt;
  // At most one quote is stripped from each end, so "\"\"" becomes "" rather than nothing.
  if (!value->empty() && value->front() == '"') value->erase(0, 1);
  if (!value->empty() && value->back() == '"') value->pop_back();
  return value;
}
