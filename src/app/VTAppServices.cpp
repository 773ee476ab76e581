/*
 * Builds the table of service callbacks that forward to the real location, version, start-picture,
 * seat-plan and reachability services. shared() keeps one static table and registers a shared
 * reset that rebuilds it from the defaults. restoreDefaults() overwrites the same object, so tests
 * can swap members and later put the real ones back.
 */
#include "src/app/VTAppServices.h"

#include "platform/foundation/SharedInstances.h"
#include "src/Utility/VTLocation.h"
#include "src/Utility/VTReachability.h"
#include "src/content/VTMoreService.h"
#include "src/ticketing/VTSeatDataManager.h"

namespace {

VTAppServices makeDefaults() {
  VTAppServices s;
  s.locate = [](VTAppServices::LocateHandler handler) {
    VTLocation::userLocationWithHandler(
        [handler](const auto& /*response*/, const auto& result, const auto& error) {
          // An error takes precedence over any result: the handler gets no address and a copy of
          // the error.
          if (error) {
            handler(std::nullopt, rg::Error(*error));
            return;
          }
          VTLocatedAddress address;
          // A missing result with no error still yields an address whose city and province are
          // both empty.
          if (result) {
            address.city = result->addressComponent.city;
            address.province = result->addressComponent.province;
          }
          handler(address, std::nullopt);
        });
  };
  s.queryVersion = [](VTAppServices::VersionHandler handler) {
    VTMoreService::qryAPPVersionWithHandler(
        [handler](VTHttpOperationPtr, std::optional<rg::ValueDict> answer, rg::OptError error) {
          handler(answer, error);
        });
  };
  s.queryStartPictures = [] {
    // The answer is dropped here; the callback passed to the service does nothing.
    VTMoreService::qryStartPicWithHandler([](const auto&, const auto&, const auto&) {});
  };
  s.copySeatPlans = [] { VTSeatDataManager::sharedManager()->copySeatDatasFromResource(); };
  // Called only for its effect of creating the instance; the returned value is discarded.
  s.startReachability = [] { VTReachability::sharedInstance(); };
  return s;
}

}  // namespace

VTAppServices& VTAppServices::shared() {
  static VTAppServices services = makeDefaults();
  // The comma expression runs the registration once, when this static is first initialised. The
  // reset reassigns the same static, so references already taken from shared() stay valid.
  static const bool registered =
      (rg::registerSharedReset("VTAppServices", [] { services = makeDefaults(); }), true);
  (void)registered;
  return services;
}

void VTAppServices::restoreDefaults() { shared() = makeDefaults(); }
