#include "src/app/VTAppServices.h"

#include "platform/foundation/Log.h"

#if __has_include("src/Utility/VTLocation.h")
#include "src/Utility/VTLocation.h"
#define VT_APP_HAS_LOCATION 1
#endif
#if __has_include("src/Utility/VTReachability.h")
#include "src/Utility/VTReachability.h"
#define VT_APP_HAS_REACHABILITY 1
#endif
#if __has_include("src/content/VTMoreService.h") && defined(VT_APP_HAS_CONTENT)
#include "src/content/VTMoreService.h"
#define VT_APP_HAS_MORE 1
#endif
#if __has_include("src/ticketing/VTSeatDataManager.h") && defined(VT_APP_HAS_TICKETING)
#include "src/ticketing/VTSeatDataManager.h"
#define VT_APP_HAS_SEATS 1
#endif

namespace {

VTAppServices makeDefaults() {
  VTAppServices s;
  s.locate = [](VTAppServices::LocateHandler handler) {
#ifdef VT_APP_HAS_LOCATION
    VTLocation::userLocationWithHandler(
        [handler](const auto& /*response*/, const auto& result, const auto& error) {
          if (error) {
            handler(std::nullopt, rg::Error(*error));
            return;
          }
          VTLocatedAddress address;
          if (result) {
            address.city = result->addressComponent.city;
            address.province = result->addressComponent.province;
          }
          handler(address, std::nullopt);
        });
#else
    rg::log("WARN", "locating is not available in this build");
    handler(std::nullopt, rg::Error{"VTLocationError", -20001, "未打开定位权限", ""});
#endif
  };
  s.queryVersion = [](VTAppServices::VersionHandler handler) {
#ifdef VT_APP_HAS_MORE
    VTMoreService::qryAPPVersionWithHandler(
        [handler](const auto& /*operation*/, const auto& answer, const auto& error) {
          std::optional<rg::ValueDict> dict;
          if (answer) dict = *answer;
          std::optional<rg::Error> err;
          if (error) err = *error;
          handler(dict, err);
        });
#else
    rg::log("WARN", "the version query is not available in this build");
    handler(std::nullopt, rg::Error{"RGWebServiceErrorDomain", -1, "版本查询不可用", ""});
#endif
  };
  s.queryStartPictures = [] {
#ifdef VT_APP_HAS_MORE
    VTMoreService::qryStartPicWithHandler([](const auto&, const auto&, const auto&) {});
#else
    rg::log("WARN", "start pictures are not available in this build");
#endif
  };
  s.copySeatPlans = [] {
#ifdef VT_APP_HAS_SEATS
    VTSeatDataManager::sharedManager()->copySeatDatasFromResource();
#else
    rg::log("WARN", "the seat-plan store is not available in this build");
#endif
  };
  s.startReachability = [] {
#ifdef VT_APP_HAS_REACHABILITY
    VTReachability::sharedInstance();
#else
    rg::log("WARN", "the reachability monitor is not available in this build");
#endif
  };
  return s;
}

}  // namespace

VTAppServices& VTAppServices::shared() {
  static VTAppServices services = makeDefaults();
  return services;
}

void VTAppServices::restoreDefaults() { shared() = makeDefaults(); }
