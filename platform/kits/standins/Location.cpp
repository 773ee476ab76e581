/*
 * Simulates a location manager with no hardware: one process-wide state record, cleared through
 * the shared-reset registry, holds the test overrides, the request log, a start counter and the
 * granted authorisation, and each check reads an override first and the standard preferences
 * second. Starting posts a single delivery to the main run loop, tagged with a generation number.
 * Stopping or starting again bumps that number, so an older delivery does nothing. A delivery
 * reports denial first, then any configured failure, else the configured position together with
 * the previous fix.
 */
#include "platform/kits/standins/Location.h"

#include "platform/foundation/Dates.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"

namespace rg::kits {
namespace {

// An empty optional means no override, so the matching preference or default applies.
struct SimState {
  std::optional<bool> servicesEnabled;
  std::optional<Coordinate> position;
  std::optional<Error> failure;
  std::optional<bool> denied;
  std::vector<std::string> requests;
  int started = 0;
  AuthorizationStatus status = AuthorizationStatus::NotDetermined;
};

// The static initialiser runs once, on the first call, and registers a reset that restores every
// field to its default.
SimState& sim() {
  static SimState s;
  static const bool registered =
      (registerSharedReset("LocationSimulator", [] { s = SimState{}; }), true);
  (void)registered;
  return s;
}

bool deviceDenies() {
  if (sim().denied) return *sim().denied;
  return Preferences::standard().stringForKey("RGLocationAuthorization") == "denied";
}

void request(AuthorizationStatus wanted, const char* name) {
  sim().requests.emplace_back(name);
  // The request is logged before anything else, so refused requests still show up in
  // authorizationRequests(). A refusal sets the status to Denied even after an earlier grant.
  if (!LocationManager::locationServicesEnabled() || deviceDenies()) {
    sim().status = AuthorizationStatus::Denied;
    return;
  }
  // "Always" covers "when in use"; a later when-in-use request does not narrow it.
  if (sim().status != AuthorizationStatus::AuthorizedAlways) sim().status = wanted;
}

}  // namespace

std::shared_ptr<LocationManager> LocationManager::make() {
  return std::shared_ptr<LocationManager>(new LocationManager());
}

bool LocationManager::locationServicesEnabled() {
  if (sim().servicesEnabled) return *sim().servicesEnabled;
  Value v = Preferences::standard().objectForKey("RGLocationServicesEnabled");
  return v.isNull() ? true : v.asBool(true);
}

AuthorizationStatus LocationManager::authorizationStatus() {
  // Denial is decided afresh on every call, so turning services back on brings back whatever
  // status is stored.
  if (!locationServicesEnabled() || deviceDenies()) return AuthorizationStatus::Denied;
  return sim().status;
}

void LocationManager::requestAlwaysAuthorization() {
  request(AuthorizationStatus::AuthorizedAlways, "always");
}
void LocationManager::requestWhenInUseAuthorization() {
  request(AuthorizationStatus::AuthorizedWhenInUse, "whenInUse");
}

Coordinate LocationManager::configuredPosition() {
  if (sim().position) return *sim().position;
  Value v = Preferences::standard().objectForKey("RGLocationPosition");
  if (v.isDict() && v.contains("latitude") && v.contains("longitude")) {
    // The fallback of 1000 is out of range, so a missing or non-numeric coordinate fails the range
    // check and the default position is used.
    double lat = v["latitude"].asDouble(1000), lon = v["longitude"].asDouble(1000);
    if (lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180) return {lat, lon};
  }
  return kDefaultPosition;
}

void LocationManager::startUpdatingLocation() {
  RG_ASSERT_MAIN_THREAD();
  updating_ = true;
  ++sim().started;
  // Each start takes a new generation, and only the delivery posted for it can report.
  uint64_t generation = ++generation_;
  std::weak_ptr<LocationManager> weak = weak_from_this();
  // The task holds only a weak pointer, so a manager released before the loop runs gets no
  // delivery.
  RunLoop::main().post([weak, generation] {
    if (auto self = weak.lock()) self->deliver(generation);
  });
}

void LocationManager::stopUpdatingLocation() {
  updating_ = false;
  ++generation_;
}

void LocationManager::deliver(uint64_t generation) {
  // A stop, or a later start, has changed generation_ since this task was posted, so the task is
  // stale.
  if (!updating_ || generation != generation_) return;
  auto d = delegate_.lock();
  if (!d) return;
  auto self = shared_from_this();  // the delegate may drop its last reference to us
  if (!locationServicesEnabled() || deviceDenies()) {
    d->didFailWithError(*this, Error(kLocationErrorDomain, kLocationErrorDenied, "定位权限被拒绝"));
    return;
  }
  if (sim().failure) {
    d->didFailWithError(*this, *sim().failure);
    return;
  }
  // A negative (best) accuracy is reported as 5 metres, and any other value as given, e.g. the
  // default 100.
  Location now{configuredPosition(), desiredAccuracy_ < 0 ? 5.0 : desiredAccuracy_, dates::now()};
  // The first delivery passes no old location; later ones pass the previous fix.
  std::optional<Location> old = last_;
  last_ = now;
  d->didUpdateToLocation(*this, now, old);
}

void LocationSimulator::setServicesEnabled(std::optional<bool> enabled) {
  sim().servicesEnabled = enabled;
}
void LocationSimulator::setPosition(std::optional<Coordinate> position) {
  sim().position = position;
}
void LocationSimulator::setFailure(std::optional<Error> error) { sim().failure = std::move(error); }
std::optional<Error> LocationSimulator::failure() { return sim().failure; }
void LocationSimulator::setAuthorizationDenied(std::optional<bool> denied) {
  sim().denied = denied;
}
std::vector<std::string> LocationSimulator::authorizationRequests() { return sim().requests; }
int LocationSimulator::managersStarted() { return sim().started; }
void LocationSimulator::reset() { sim() = SimState{}; }

}  // namespace rg::kits
