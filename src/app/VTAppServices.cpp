#include "src/app/VTAppServices.h"

#include "platform/foundation/Log.h"

#include "src/content/VTMoreService.h"
#include "src/ticketing/VTSeatDataManager.h"
#ifdef VT_APP_HAS_LOCATION
#include "src/Utility/VTLocation.h"
#endif
#ifdef VT_APP_HAS_REACHABILITY
#include "src/Utility/VTReachability.h"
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
    VTMoreService::qryAPPVersionWithHandler(
        [handler](VTHttpOperationPtr, std::optional<rg::ValueDict> answer, rg::OptError error) { handler(answer, error); });
  };
  s.queryStartPictures = [] {
    VTMoreService::qryStartPicWithHandler([](const auto&, const auto&, const auto&) {});
  };
  s.copySeatPlans = [] {
    VTSeatDataManager::sharedManager()->copySeatDatasFromResource();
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
