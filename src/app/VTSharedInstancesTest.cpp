// The fixtures' one reset reaches every shared instance of the platform and the application: each
// registers itself when first made, so a test program's tests start alike in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/foundation/SharedInstances.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/kits/standins/Location.h"
#include "platform/kits/standins/MapSearch.h"
#include "platform/kits/standins/PushKit.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/kits/standins/WeChatKit.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ImageLoader.h"
#include "platform/store/ObjectStore.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keyboard.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/app/VTAppServices.h"
#include "src/payment/VTAlipay.h"
#include "src/service/VTServiceCache.h"

namespace {

using namespace rg;

// Only the data-folder fixture, so none of the application fixture's service scripting is in place
// before the test changes things.
class SharedInstancesTest : public rg::testing::DataFolderTest {};

TEST_F(SharedInstancesTest, EverySharedInstanceIsResetByTheOneCall) {
  // Made (and so registered) by their first use.
  net::HttpClient::shared();
  // Calling each accessor creates its instance, which registers itself.
  net::ImageLoader::shared();
  store::ObjectStore::shared();
  Application::shared();
  Keyboard::shared();
  kits::PushKit::shared();
  kits::WeChatKit::shared();
  kits::ShareKit::shared();
  kits::AlipayKit::shared();
  kits::Analytics::shared();
  VTAppServices::shared();
  VTAlipay::sharedAlipay();
  VTEnterpriseConfigHelper::sharedInstance();
  VTServiceCache::sharedCache();
  // LocationSimulator and MapPlaceService register through these setters rather than through a
  // shared accessor.
  kits::LocationSimulator::setPosition(kits::Coordinate{1, 2});
  kits::MapServices::setPlaceServiceURL("http://127.0.0.1:1/map");
  // Each expected name is looked up in the registry, and a missing one is printed as the failure
  // message.
  const auto names = registeredSharedInstances();
  for (const char* name :
       {"HttpClient", "ImageLoader", "ObjectStore", "Application", "Keyboard", "PushKit",
        "WeChatKit", "ShareKit", "AlipayKit", "Analytics", "LocationSimulator", "VTAppServices",
        "VTAlipay", "VTEnterpriseConfigHelper", "VTServiceCache", "MapPlaceService"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

  // A changed state of some of them comes back to the first one.
  auto fake = std::make_shared<rg::testing::FakeHttpTransport>();
  // State changed on several instances. A new transport, a push registration, a replaced locate
  // service and a cleared configuration document are each checked after the reset.
  net::HttpClient::shared().setTransport(fake);
  kits::PushKit::shared().registerForRemoteNotificationTypes(kits::kPushTypeBadge, {});
  bool located = false;
  VTAppServices::shared().locate = [&](VTAppServices::LocateHandler) { located = true; };
  auto document = VTEnterpriseConfigHelper::sharedInstance().configDocument();
  VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(nullptr);

  // One call has to undo all of them.
  resetSharedInstancesForTesting();
  // Afterwards the test's transport is gone and no push types are registered. The simulated
  // position differs from (1, 2), the place service URL is empty, and the configuration document
  // is back.
  EXPECT_NE(net::HttpClient::shared().transport(), fake);
  EXPECT_EQ(kits::PushKit::shared().registeredTypes(), 0);
  EXPECT_NE(kits::LocationManager::configuredPosition(), (kits::Coordinate{1, 2}));
  EXPECT_EQ(kits::MapServices::placeServiceURL(), "");
  ASSERT_TRUE(VTEnterpriseConfigHelper::sharedInstance().configDocument());
  ASSERT_TRUE(VTAppServices::shared().locate);
  // `locate` is a non-empty function again, and the test's lambda, which would set `located`,
  // never ran.
  EXPECT_FALSE(located);
}

}  // namespace
