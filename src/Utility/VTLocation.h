#pragma once
// Locates the device once and turns the position into an address with the map provider's
// reverse geocoding. Main thread only; the handler runs once, on the main thread.
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/Error.h"
#include "platform/kits/standins/Location.h"
#include "platform/kits/standins/MapSearch.h"

inline constexpr const char* kVTLocationErrorDomain = "VTLocationError";
enum VTLocationErrorCode : int {
  kVTLocationErrorServicesOff = -20001,  // "未打开定位权限"
  kVTLocationErrorNoAddress = -20002,    // "获取城市信息出错"
};

// What answered: the location manager (its failure), the geocoding request (its failure) or the
// reverse-geocoding answer (success).
struct VTLocationResponse {
  std::shared_ptr<rg::kits::LocationManager> locationManager;
  std::shared_ptr<rg::kits::SearchRequest> request;
  std::optional<rg::kits::ReGeocodeSearchResponse> regeocodeResponse;
};

class VTLocation {
 public:
  // (response, address result, error): success gives the answer and its address (city and
  // province); services off give error -20001 and nothing else; a location failure gives the
  // manager and its error; no address gives error -20002; a geocoding failure gives the request
  // and the map kit's error. A locate started later replaces this one, which then never answers.
  using Handler = std::function<void(const std::optional<VTLocationResponse>& response,
                                     const std::optional<rg::kits::ReGeocode>& result,
                                     const rg::OptError& error)>;
  static void userLocationWithHandler(Handler handler);
};
