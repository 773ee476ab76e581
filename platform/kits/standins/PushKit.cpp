/*
 * Keeps one process-wide record of push registration, launch options, device token and
 * notifications, filled by the application's calls and read back through the header's accessors;
 * nothing is delivered anywhere.
 */
#include "platform/kits/standins/PushKit.h"
#include "platform/foundation/SharedInstances.h"

namespace rg::kits {

PushKit& PushKit::shared() {
  static PushKit kit;
  // The comma expression hands the reset to registerSharedReset once, on the first call, because a
  // function-local static is initialised only once.
  static const bool registered = (registerSharedReset("PushKit", [] { kit.reset(); }), true);
  (void)registered;
  return kit;
}

void PushKit::registerForRemoteNotificationTypes(int types, const std::vector<std::string>&) {
  // Kinds outside the three known bits are dropped: 0xFF becomes 7.
  types_ = types & (kPushTypeBadge | kPushTypeSound | kPushTypeAlert);
}

void PushKit::setupWithOption(const ValueDict& launchOptions) {
  setUp_ = true;
  launchOptions_ = launchOptions;
}

void PushKit::registerDeviceToken(const std::string& token) { token_ = token; }

void PushKit::handleRemoteNotification(const ValueDict& notification) {
  remote_.push_back(notification);
}

void PushKit::showLocalNotificationAtFront(const ValueDict& notification,
                                           const std::optional<std::string>& identifierKey) {
  // With an identifier key, a notification already shown under the same identifier is not
  // shown twice.
  if (identifierKey) {
    auto it = notification.find(*identifierKey);
    // A notification that lacks the key is always appended.
    if (it != notification.end())
      for (const auto& shown : local_) {
        auto s = shown.find(*identifierKey);
        if (s != shown.end() && s->second == it->second) return;
      }
  }
  local_.push_back(notification);
}

}  // namespace rg::kits
