#pragma once
// The wallet hand-over: the order text goes to the wallet kit, its answer comes back as the
// notification "kNotificationAlipayPaymentResult" ({"alipayResult": result dictionary}), or as
// "kNotificationAlipayLoginResult" when the last hand-over was a sign-in.
#include <functional>
#include <optional>
#include <string>

class AlipayTools {
 public:
  static constexpr const char* kPaymentResultNotification = "kNotificationAlipayPaymentResult";
  static constexpr const char* kLoginResultNotification = "kNotificationAlipayLoginResult";

  // `alipayResult` and `target` are accepted and unused: the answer is the notification.
  static void alipaySignStr(const std::string& orderString, const std::string& alipayResult = {},
                            const void* target = nullptr);
  // The key's value with one leading and one trailing double quote removed; nothing when absent.
  // Everything after the first "=" is kept (padded values stay whole).
  static std::optional<std::string> valueForAlipayResult(const std::string& result,
                                                         const std::string& key);
};
