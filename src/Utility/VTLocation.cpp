/*
 * Runs one device locate as a chain of callbacks. Each call makes a fresh adapter and parks it in
 * a file-level slot, which keeps it alive between callbacks. The adapter is the delegate of a new
 * location manager and of a map search. The first position fix stops the manager and sends a
 * reverse-geocode request, whose answer or failure ends the locate; a manager failure ends it at
 * once. A later locate overwrites the slot and releases the earlier adapter, whose destructor
 * clears both delegates.
 */
#include "src/Utility/VTLocation.h"

#include "platform/foundation/RunLoop.h"

using namespace rg;
using namespace rg::kits;

namespace {

// One locate: location manager, then reverse geocoding, then the caller's handler.
class VTLocationAdapter : public LocationManagerDelegate,
                          public MapSearchDelegate,
                          public std::enable_shared_from_this<VTLocationAdapter> {
 public:
  explicit VTLocationAdapter(VTLocation::Handler handler) : handler_(std::move(handler)) {}
  ~VTLocationAdapter() override {
    // A replaced locate is detached, so it never answers.
    if (locationManager_) {
      locationManager_->stopUpdatingLocation();
      locationManager_->setDelegate({});
    }
    if (search_) search_->setDelegate({});
  }

  void startPosition();

  void didUpdateToLocation(LocationManager&, const Location& newLocation,
                           const std::optional<Location>&) override {
    // Only the first fix is used: the manager is stopped, released and detached before the request
    // goes out, so any later update reaches nothing.
    stopUpdatingLocation();
    auto request = std::make_shared<ReGeocodeSearchRequest>();
    request->location = newLocation.coordinate;
    request->requireExtension = true;
    // search_ is cleared once the locate has answered, so a fix arriving after that sends no
    // request.
    if (search_) search_->reGeocodeSearch(request);
  }
  void didFailWithError(LocationManager& manager, const Error& error) override {
    managerFailed(manager, error);
  }
  void monitoringDidFailForRegion(LocationManager& manager, const std::string&,
                                  const Error& error) override {
    managerFailed(manager, error);
  }
  void onReGeocodeSearchDone(const std::shared_ptr<ReGeocodeSearchRequest>&,
                             const ReGeocodeSearchResponse& response) override {
    // A successful search without a regeocode still counts as no address, and that error carries
    // no response.
    if (response.regeocode) {
      VTLocationResponse r;
      r.regeocodeResponse = response;
      locationSuccessWithResult(*response.regeocode, r);
    } else {
      locationWithError(
          Error{kVTLocationErrorDomain, kVTLocationErrorNoAddress, "获取城市信息出错"},
          std::nullopt);
    }
  }
  void didFailWithError(const std::shared_ptr<SearchRequest>& request,
                        const Error& error) override {
    // When the fix has already released the manager, this returns at once.
    stopUpdatingLocation();
    VTLocationResponse r;
    r.request = request;
    locationWithError(error, r);
  }

 private:
  void managerFailed(LocationManager& manager, const Error& error) {
    VTLocationResponse r;
    // shared_from_this on the argument works because the manager is owned by the shared_ptr that
    // LocationManager::make returned.
    r.locationManager = manager.shared_from_this();
    stopUpdatingLocation();
    locationWithError(error, r);
  }
  // Safe to call twice: the second call finds no manager and returns.
  void stopUpdatingLocation() {
    if (!locationManager_) return;
    locationManager_->stopUpdatingLocation();
    locationManager_->setDelegate({});
    locationManager_.reset();
  }
  void locationWithError(const Error& error, const std::optional<VTLocationResponse>& response) {
    answer(response, std::nullopt, error);
  }
  void locationSuccessWithResult(const ReGeocode& result, const VTLocationResponse& response) {
    answer(response, result, std::nullopt);
  }
  void answer(const std::optional<VTLocationResponse>& response,
              const std::optional<ReGeocode>& result, const OptError& error);

  // Emptied at the first answer, so the handler runs at most once.
  VTLocation::Handler handler_;
  std::shared_ptr<LocationManager> locationManager_;
  std::shared_ptr<MapSearch> search_;
};

// The locate in progress; it lives here until it has answered.
std::shared_ptr<VTLocationAdapter>& currentAdapter() {
  // There is one slot, so only one locate can be held; a second assignment drops the first
  // adapter.
  static std::shared_ptr<VTLocationAdapter> slot;
  return slot;
}

void VTLocationAdapter::startPosition() {
  auto self = shared_from_this();
  // The slot is filled before the early return below, because answer releases the slot. With
  // location services off, the handler runs before userLocationWithHandler returns.
  currentAdapter() = self;
  if (!LocationManager::locationServicesEnabled()) {
    locationWithError(Error{kVTLocationErrorDomain, kVTLocationErrorServicesOff, "未打开定位权限"},
                      std::nullopt);
    return;
  }
  locationManager_ = LocationManager::make();
  // Casts to the delegate base explicitly, because the adapter has several bases.
  locationManager_->setDelegate(std::static_pointer_cast<LocationManagerDelegate>(self));
  locationManager_->setDesiredAccuracy(kLocationAccuracyBest);
  search_ =
      MapSearch::make(MapServices::apiKey(), std::static_pointer_cast<MapSearchDelegate>(self));
  // Started last, so the first fix always finds search_ already made.
  locationManager_->startUpdatingLocation();
}

void VTLocationAdapter::answer(const std::optional<VTLocationResponse>& response,
                               const std::optional<ReGeocode>& result, const OptError& error) {
  auto keep = shared_from_this();  // the slot may hold the last reference
  auto handler = std::move(handler_);
  // A moved-from std::function is left in an unspecified state; the explicit reset makes any later
  // answer find nothing to call.
  handler_ = nullptr;
  if (handler) handler(response, result, error);
  if (search_) search_->setDelegate({});
  search_.reset();
  // The slot is released only if it still holds this adapter; a handler that started a new locate
  // has already put that one in the slot, and it must stay.
  if (currentAdapter() == keep) currentAdapter().reset();
}

}  // namespace

void VTLocation::userLocationWithHandler(Handler handler) {
  // The slot and the callbacks are not synchronized, so every call must come from the main thread.
  RG_ASSERT_MAIN_THREAD();
  // make_shared lets startPosition call shared_from_this. The temporary dies at the end of the
  // statement, leaving the slot as the owner.
  std::make_shared<VTLocationAdapter>(std::move(handler))->startPosition();
}
