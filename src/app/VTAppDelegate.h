#pragma once
// The application delegate: opens the local store, sets up the kits from the application
// configuration, re-authenticates a remembered user in the background, fixes the current city,
// chooses the first screen (launch screen with a start picture, first-run guide or main screen),
// then routes incoming addresses to the wallet or WeChat kit and hands push events to the push kit.
#include <memory>
#include <string>

#include "platform/kits/standins/Location.h"
#include "platform/kits/standins/WeChatKit.h"
#include "platform/store/ObjectStore.h"
#include "platform/ui/Application.h"
#include "platform/ui/Image.h"

inline constexpr const char* kNotificationAlipayPaymentResult = "kNotificationAlipayPaymentResult";
inline constexpr const char* kNotificationAlipayLoginResult = "kNotificationAlipayLoginResult";

class VTAppDelegate : public rg::ApplicationDelegate,
                      public rg::kits::WeChatKitDelegate,
                      public std::enable_shared_from_this<VTAppDelegate> {
 public:
  // Makes the delegate, launches the application with it and answers its window.
  static std::shared_ptr<rg::Window> launchApplication(const rg::ValueDict& options = {});

  bool didFinishLaunchingWithOptions(const rg::ValueDict& options) override;
  void checkUserHadLoginedOrNot();
  bool openURL(const std::string& url, const std::string& sourceApplication,
               const rg::Value& annotation) override;
  bool handleOpenURL(const std::string& url) { return openURL(url, {}, {}); }
  void parseURL(const std::string& url);

  void applicationWillEnterForeground() override;
  void applicationDidEnterBackground() override;
  void applicationWillTerminate() override;
  void didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) override;
  void didReceiveRemoteNotification(const rg::ValueDict& notification) override;
  void didReceiveRemoteNotification(
      const rg::ValueDict& notification,
      const std::function<void(rg::BackgroundFetchResult)>& completionHandler) override;
  void didReceiveLocalNotification(const rg::ValueDict& notification) override;

  // The local store's model: the answer cache index and the start pictures.
  static rg::store::ModelDescription storeModel();
  // The records a store file set aside gives to the new one: the orders whose payment the
  // device has yet to finish or tell of.
  static std::vector<rg::store::FetchRequest> storeCarried();
  // The start picture to show today, removing records (and cached pictures) whose period ended.
  static std::shared_ptr<rg::Image> chooseLaunchImage(
      const std::shared_ptr<rg::store::ObjectStore>& store);

  const std::shared_ptr<rg::kits::LocationManager>& locationManager() const {
    return locationManager_;
  }

 private:
  // Opens the shared store, or on a first start arranges for it to be made later.
  static void openStore();
  void fixCurrentCity();
  void setUpKits();
  void chooseFirstScreen();
  std::shared_ptr<rg::kits::LocationManager> locationManager_;
};
