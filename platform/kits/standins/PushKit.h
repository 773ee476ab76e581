#pragma once
// The push kit stand-in: there is no push service here, so registration, the device token and
// every notification handed to it are recorded for the application (and tests) to read.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace rg::kits {

// Notification kinds of the registration mask.
enum PushType : int { kPushTypeBadge = 1, kPushTypeSound = 2, kPushTypeAlert = 4 };

class PushKit {
 public:
  static PushKit& shared();

  void registerForRemoteNotificationTypes(int types,
                                          const std::vector<std::string>& categories = {});
  void setupWithOption(const ValueDict& launchOptions);
  void registerDeviceToken(const std::string& token);
  void handleRemoteNotification(const ValueDict& notification);
  // A local notification that arrived while the application is in front.
  void showLocalNotificationAtFront(const ValueDict& notification,
                                    const std::optional<std::string>& identifierKey);

  int registeredTypes() const { return types_; }
  bool isSetUp() const { return setUp_; }
  const ValueDict& launchOptions() const { return launchOptions_; }
  const std::string& deviceToken() const { return token_; }
  const std::vector<ValueDict>& remoteNotifications() const { return remote_; }
  const std::vector<ValueDict>& localNotificationsShown() const { return local_; }
  void reset() { *this = PushKit(); }

 private:
  int types_ = 0;
  bool setUp_ = false;
  ValueDict launchOptions_;
  std::string token_;
  std::vector<ValueDict> remote_, local_;
};

}  // namespace rg::kits
