/*
 * Accepts only return addresses whose scheme matches the registered app id, ignoring case, and
 * turns their path and query into a response for the delegate.
 */
#include "platform/kits/standins/WeChatKit.h"

#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/Text.h"

namespace rg::kits {

WeChatKit& WeChatKit::shared() {
  static WeChatKit kit;
  // Registers `reset()` with the shared-reset registry once, on the first call.
  static const bool registered = (registerSharedReset("WeChatKit", [] { kit.reset(); }), true);
  (void)registered;
  return kit;
}

bool WeChatKit::handleOpenURL(const std::string& url,
                              const std::shared_ptr<WeChatKitDelegate>& delegate) {
  auto sep = url.find("://");
  if (appId_.empty() || sep == std::string::npos ||
      text::lower(url.substr(0, sep)) != text::lower(appId_))
    return false;
  std::string rest = url.substr(sep + 3);
  ValueDict response;
  // The text up to the first '/' or '?', e.g. "pay/?ret=0" gives "pay".
  response["kind"] = rest.substr(0, rest.find_first_of("/?"));
  if (auto q = rest.find('?'); q != std::string::npos)
    for (const auto& field : text::split(rest.substr(q + 1), "&")) {
      auto eq = field.find('=');
      // Fields with no '=' or an empty name are dropped; a repeated name keeps its last value.
      if (eq != std::string::npos && eq > 0) response[field.substr(0, eq)] = field.substr(eq + 1);
    }
  if (delegate) delegate->onResp(response);
  return true;
}

}  // namespace rg::kits
