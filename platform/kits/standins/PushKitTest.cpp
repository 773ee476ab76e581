/*
 * Drives the shared push kit through registration, a remote notification and local notifications,
 * then checks what it recorded and that reset clears it.
 */
#include "platform/kits/standins/PushKit.h"

#include <gtest/gtest.h>

namespace rg::kits {
namespace {

TEST(PushKit, RecordsRegistrationTokenAndNotifications) {
  auto& kit = PushKit::shared();
  // The kit is process-wide, so state left by other code is cleared first.
  kit.reset();
  kit.registerForRemoteNotificationTypes(7);
  kit.setupWithOption({{"launch", "push"}});
  kit.registerDeviceToken("0a1b2c");
  kit.handleRemoteNotification({{"aps", ValueDict{{"alert", "新片上映"}}}});
  EXPECT_EQ(kit.registeredTypes(), kPushTypeBadge | kPushTypeSound | kPushTypeAlert);
  EXPECT_TRUE(kit.isSetUp());
  EXPECT_EQ(kit.launchOptions().at("launch").asString(), "push");
  EXPECT_EQ(kit.deviceToken(), "0a1b2c");
  ASSERT_EQ(kit.remoteNotifications().size(), 1u);

  // 0xFF & 7 keeps only badge, sound and alert, giving 7.
  kit.registerForRemoteNotificationTypes(0xFF);  // unknown kinds are dropped
  EXPECT_EQ(kit.registeredTypes(), 7);

  ValueDict local{{"id", "n1"}, {"alertBody", "开场提醒"}};
  kit.showLocalNotificationAtFront(local, std::nullopt);
  // With no identifier key, the same notification is recorded twice.
  kit.showLocalNotificationAtFront(local, std::nullopt);
  EXPECT_EQ(kit.localNotificationsShown().size(), 2u);
  kit.showLocalNotificationAtFront(local, std::string("id"));  // already shown under "n1"
  EXPECT_EQ(kit.localNotificationsShown().size(), 2u);
  kit.reset();
  EXPECT_EQ(kit.registeredTypes(), 0);
}

}  // namespace
}  // namespace rg::kits
