#include "src/app/VTAppDelegate.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/kits/standins/MapSearch.h"
#include "platform/kits/standins/PushKit.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/net/ImageLoader.h"
#include "platform/ui/Alert.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/app/VTAppServices.h"
#include "src/app/VTAppStoryboards.h"
#include "src/app/VTGuideUserViewController.h"
#include "src/app/VTLaunchViewController.h"
#include "src/service/VTServiceCache.h"
#include "src/service/VTWebService.h"

#include "src/account/VTUser.h"
#include "src/account/VTUserService.h"
#include "src/content/VTContentHooks.h"
#include "src/content/VTMoreService.h"
#include "src/goods/VTGoodsOrder.h"
#include "src/ticketing/VTTicketOrder.h"

using namespace rg;

namespace {

bool isBlank(const std::optional<std::string>& s) { return !s || s->empty(); }

constexpr const char* kStoreFileName = "Reelgate.sqlite";

// A store never opened has nothing to save.
void saveStore(const std::string& when) {
  auto store = store::ObjectStore::sharedIfOpen();
  Error error;
  if (store && !store->save(&error))
    log("WARN", "the local store was not saved on " + when + ": " + error.description);
}

// year × 10000 + month × 100 + day in the device calendar.
int dayNumber(dates::Date d) {
  auto c = dates::components(d);
  return c.year * 10000 + c.month * 100 + c.day;
}

}  // namespace

std::shared_ptr<Window> VTAppDelegate::launchApplication(const ValueDict& options) {
  auto delegate = std::make_shared<VTAppDelegate>();
  Application::shared().launch(delegate, options);
  return delegate->window;
}

store::ModelDescription VTAppDelegate::storeModel() {
  return {
      "Reelgate",
      {VTServiceCache::serviceCacheEntityDescription(),
       VTMoreService::launchImageEntityDescription(), VTTicketOrder::ticketOrderEntityDescription(),
       VTGoodsOrder::goodsOrderEntityDescription()}};
}

std::vector<store::FetchRequest> VTAppDelegate::storeCarried() {
  auto carried = VTGoodsOrder::carriedOnSetAside();
  for (auto& request : VTTicketOrder::carriedOnSetAside()) carried.push_back(std::move(request));
  return carried;
}

bool VTAppDelegate::didFinishLaunchingWithOptions(const ValueDict& options) {
  VTRegisterStoryboards();
  // Lower layers report through hooks, so they need not know the screens.
  VTWebService::setNetworkActivityHook(
      [](bool visible) { Application::shared().setNetworkActivityIndicatorVisible(visible); });
  VTInstallContentHooks();

  // The settings start-up changes reach the file in one write, once the first frame is out.
  Preferences::standard().holdWritesUntilIdle();
  openStore();

  // The screen stays lit; the permission requests are kept alive by the manager.
  if (kSystemVersion >= 8) {
    Application::shared().setIdleTimerDisabled(true);
    locationManager_ = kits::LocationManager::make();
    locationManager_->requestAlwaysAuthorization();
    locationManager_->requestWhenInUseAuthorization();
  }
  VTAppServices::shared().startReachability();
  checkUserHadLoginedOrNot();
  fixCurrentCity();
  if (VTGlobal::filmDisplayMode() == 0) VTGlobal::setFilmDisplayMode(1);
  Application::shared().setStatusBarStyle(StatusBarStyle::LightContent);
  setUpKits();
  Application::shared().setApplicationIconBadgeNumber(0);
  // Pictures fetched now are first shown at a later start.
  VTAppServices::shared().queryStartPictures();
  chooseFirstScreen();
  kits::PushKit::shared().registerForRemoteNotificationTypes(
      kits::kPushTypeBadge | kits::kPushTypeSound | kits::kPushTypeAlert);
  kits::PushKit::shared().setupWithOption(options);
  return true;
}

void VTAppDelegate::openStore() {
  auto open = [] {
    Error error;
    auto store = store::ObjectStore::open(storeModel(), kStoreFileName, &error, storeCarried());
    if (!store) log("WARN", "the local store could not be opened: " + error.description);
    return store;
  };
  // Given as an opener either way: a start that cannot open the store (no room, a carry owed)
  // lets what waits on it ask again later in the run.
  store::ObjectStore::setSharedOpener(open);
  if (paths::exists(store::ObjectStore::pathFor(kStoreFileName))) {
    store::ObjectStore::shared();
    return;
  }
  // A first start: making the file (its schema and syncs) waits until the first frame is out,
  // unless something needs the store sooner. A store not yet made holds no launch picture.
  RunLoop::main().whenIdle([] { store::ObjectStore::shared(); });
}

void VTAppDelegate::fixCurrentCity() {
  // Blanks alone name no city, in a setting or stored.
  const auto named = &VTEnterpriseConfigHelper::named;
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  if (auto appCity = named(config.appCity())) {
    VTGlobal::setCurrentCity(appCity);
    return;
  }
  const auto stored = VTGlobal::currentCity();
  if (named(stored)) return;
  if (auto defaultCity = named(config.appDefaultCity()))
    VTGlobal::setCurrentCity(defaultCity);
  else if (stored)
    VTGlobal::setCurrentCity(std::nullopt);  // stored blank by an earlier run: the user chooses
}

void VTAppDelegate::setUpKits() {
  kits::MapServices::setApiKey(VTConfigHelper::stringForKey("MapKitKey"));
  kits::MapServices::setPlaceServiceURL(VTConfigHelper::stringForKey("MapPlaceServiceURL"));

  auto& share = kits::ShareKit::shared();
  share.registerApp(VTConfigHelper::stringForKey("ShareKitAppKey"));
  share.setAuthorizationServiceURL(VTConfigHelper::stringForKey("SocialAuthURL"));
  kits::AlipayKit::shared().setServiceBaseURL(VTConfigHelper::stringForKey("AlipayWalletURL"));
  share.connectSinaWeibo(VTConfigHelper::stringForKey("SinaAppKey"),
                         VTConfigHelper::stringForKey("SinaAppSecret"),
                         VTConfigHelper::stringForKey("SinaAppRedirectURI"));
  share.connectQZone(VTConfigHelper::stringForKey("QQZoneAppKey"),
                     VTConfigHelper::stringForKey("QQZoneAppSecret"));
  if (Application::shared().canOpenURL("weixin://")) {
    std::string appId = VTConfigHelper::stringForKey("WeChatAppKey");
    share.connectWeChat(appId);
    kits::WeChatKit::shared().registerApp(appId);
  }

  auto& analytics = kits::Analytics::shared();
  analytics.setAppVersion(Bundle::main().infoValue("CFBundleShortVersionString").asString());
  analytics.startWithAppkey(VTConfigHelper::stringForKey("AnalyticsKitKey"), 6);
}

std::shared_ptr<Image> VTAppDelegate::chooseLaunchImage(
    const std::shared_ptr<store::ObjectStore>& store) {
  if (!store) return nullptr;
  auto records = store->fetchAll("LaunchImageEntity", {{"createAt", false}});
  // The calendar is set up only when there is a picture to date: most starts have none.
  if (records.empty()) return nullptr;
  int today = dayNumber(dates::now());
  auto& cache = net::ImageLoader::shared();
  std::shared_ptr<Image> candidate;
  bool removed = false;
  for (const auto& record : records) {
    auto begin = record->date("beginDate");
    auto end = record->date("endDate");
    if (!begin || !end) continue;
    std::string url = record->text("imageUrl");
    if (dayNumber(*begin) <= today && today <= dayNumber(*end)) {
      // Newest first, each showable one replacing the last: the earliest created wins.
      if (!url.empty() && cache.diskExists(url))
        if (auto bitmap = cache.imageFromDisk(url))
          candidate = Image::fromBitmap(bitmap, Screen::main().scale());
    } else if (today > dayNumber(*end)) {
      if (!url.empty()) cache.remove(url);
      store->remove(record);
      removed = true;
    }
  }
  if (removed) store->save();
  return candidate;
}

void VTAppDelegate::chooseFirstScreen() {
  Storyboard* main = Storyboard::storyboardWithName("Main");
  auto root = main ? std::dynamic_pointer_cast<NavigationController>(
                         main->instantiateInitialViewController())
                   : nullptr;
  if (!root) {
    log("WARN", "the storyboard \"Main\" has no root navigation controller");
    return;
  }
  if (auto picture = chooseLaunchImage(store::ObjectStore::sharedIfOpen())) {
    if (auto launch =
            std::dynamic_pointer_cast<VTLaunchViewController>(root->viewControllers().back()))
      launch->setImage(picture);
  } else {
    ViewControllerPtr first;
    if (VTGlobal::isFirstLoad()) {
      first = main->instantiateViewControllerWithIdentifier("VTGuideUserViewController");
      if (first) first->setValueForKey("isFirstLoad", true);
    } else {
      first = main->instantiateViewControllerWithIdentifier("VTMainViewController");
    }
    if (first) root->setViewControllers({first});
  }
  if (!window) {
    window = std::make_shared<Window>(Screen::main().bounds());
    window->makeKeyAndVisible();
  }
  window->setRootViewController(root);
}

void VTAppDelegate::checkUserHadLoginedOrNot() {
  auto user = VTUser::sharedUser();
  user->setLogined(false);
  auto authId = user->userAuthId();
  if (isBlank(authId)) return;
  std::optional<std::string> token;
  if (auto info = user->currentAuthenticateUserInfoByType(VTAuthenticateTypeAlipay)) {
    std::string t = Value(*info)["access_token"].asString();
    if (!t.empty()) token = t;
  }
  VTUserService::AuthenticateHandler handler =
      [](std::shared_ptr<basicHttpEndpointBindingResponse>,
         std::shared_ptr<tns1_ResultDataOfAuthenticationResult> data, OptError error) {
        auto user = VTUser::sharedUser();
        if (user->isLogin()) return;  // signed in by hand meanwhile
        if (error) {
          // A transport failure keeps what is stored, so the next start tries again.
          user->setLogined(false);
          return;
        }
        if (!data || data->Result() != "0") {
          user->logout();
        } else if (data->Detail() && data->Detail()->AuthId()) {
          // Signed in names its account, as a sign-in does: preferences lost while the
          // credential store kept the id must not leave an account without a name.
          auto name = data->Detail()->Identifier();
          if (isBlank(name)) name = user->userName();
          if (isBlank(name)) {
            log("WARN", "background re-authentication named no account: signed out for this run");
            user->setLogined(false);
            return;
          }
          user->setUserName(name);
          user->setUserAuthId(data->Detail()->AuthId());
          user->setLogined(true);
        } else {
          // Accepted but without an id to keep: signed out for this run, the stored id kept.
          user->setLogined(false);
        }
      };
  if (token)
    VTUserService::authenticateWithType(7, std::nullopt, *token, std::nullopt, handler);
  else
    VTUserService::authenticateWithType(1, *authId, std::nullopt, std::nullopt, handler);
}

bool VTAppDelegate::openURL(const std::string& url, const std::string&, const Value&) {
  std::string application = Preferences::standard().stringForKey("application");
  if (application == "application_wechat") {
    kits::WeChatKit::shared().handleOpenURL(
        url, std::static_pointer_cast<kits::WeChatKitDelegate>(shared_from_this()));
  } else if (application == "application_alipay") {
    parseURL(url);
  }
  return true;
}

void VTAppDelegate::parseURL(const std::string& url) {
  kits::AlipayKit::shared().processOrderWithPaymentResult(url, [](const ValueDict& result) {
    ValueDict object{{"alipayResult", Value(result)}};
    auto& prefs = Preferences::standard();
    // A sign-in hand-over is answered to the sign-in screen, not as a payment.
    if (prefs.stringForKey("alipaystatus") == "alipaystatus_login") {
      prefs.removeObject("alipaystatus");
      prefs.synchronize();
      NotificationCenter::defaultCenter().post(kNotificationAlipayLoginResult, Value(object));
      return;
    }
    NotificationCenter::defaultCenter().post(kNotificationAlipayPaymentResult, Value(object));
    Alert::make("提示", Value(result)["memo"].asString(), "确定")->show();
  });
}

void VTAppDelegate::applicationWillEnterForeground() {
  saveStore("entering the foreground");
  Application::shared().setApplicationIconBadgeNumber(0);
  Application::shared().cancelAllLocalNotifications();
}

void VTAppDelegate::applicationDidEnterBackground() { saveStore("entering the background"); }

// What changed since going to the background (a late answer) is not lost at the end either.
void VTAppDelegate::applicationWillTerminate() { saveStore("ending"); }

void VTAppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const std::string& token) {
  kits::PushKit::shared().registerDeviceToken(token);
}

void VTAppDelegate::didReceiveRemoteNotification(const ValueDict& notification) {
  kits::PushKit::shared().handleRemoteNotification(notification);
}

void VTAppDelegate::didReceiveRemoteNotification(
    const ValueDict& notification, const std::function<void(BackgroundFetchResult)>& completion) {
  kits::PushKit::shared().handleRemoteNotification(notification);
  if (completion) completion(BackgroundFetchResult::NewData);
}

void VTAppDelegate::didReceiveLocalNotification(const ValueDict& notification) {
  kits::PushKit::shared().showLocalNotificationAtFront(notification, std::nullopt);
}
