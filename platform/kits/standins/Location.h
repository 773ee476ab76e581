#pragma once
// The location manager stand-in: there is no positioning hardware here, so it reports a
// configured position. Where that position comes from, in order: a test's override, the
// preference "RGLocationPosition" ({"latitude": …, "longitude": …}), a point in 广州.
// The preference "RGLocationServicesEnabled" (default YES) and "RGLocationAuthorization"
// ("denied" refuses every request) play the device's switches.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace rg::kits {

inline constexpr const char* kLocationErrorDomain = "kCLErrorDomain";
enum LocationErrorCode : int { kLocationErrorUnknown = 0, kLocationErrorDenied = 1 };

struct Coordinate {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const Coordinate&) const = default;
};

// 广州, 天河: the position reported when nothing else is configured.
inline constexpr Coordinate kDefaultPosition{23.1291, 113.2644};

struct Location {
  Coordinate coordinate;
  double horizontalAccuracy = 10;  // metres
  std::chrono::system_clock::time_point timestamp;
};

enum class AuthorizationStatus { NotDetermined, Denied, AuthorizedAlways, AuthorizedWhenInUse };

// Best accuracy, as the phone platform spells it (metres; negative means "best").
inline constexpr double kLocationAccuracyBest = -1;

class LocationManager;

class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  virtual void didUpdateToLocation(LocationManager&, const Location& /*newLocation*/,
                                   const std::optional<Location>& /*oldLocation*/) {}
  virtual void didFailWithError(LocationManager&, const Error&) {}
  virtual void monitoringDidFailForRegion(LocationManager&, const std::string& /*region*/,
                                          const Error&) {}
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
 public:
  static std::shared_ptr<LocationManager> make();

  static bool locationServicesEnabled();
  static AuthorizationStatus authorizationStatus();

  void setDelegate(std::weak_ptr<LocationManagerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<LocationManagerDelegate> delegate() const { return delegate_.lock(); }
  double desiredAccuracy() const { return desiredAccuracy_; }
  void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }

  // Granted at once unless the device refuses (services off or "denied").
  void requestAlwaysAuthorization();
  void requestWhenInUseAuthorization();

  // The delegate hears of the configured position (or the configured failure) on the main run
  // loop, once per start; stopping before then cancels it.
  void startUpdatingLocation();
  void stopUpdatingLocation();
  bool isUpdating() const { return updating_; }

  // The position the device reports now.
  static Coordinate configuredPosition();

 private:
  LocationManager() = default;
  void deliver(uint64_t generation);
  std::weak_ptr<LocationManagerDelegate> delegate_;
  double desiredAccuracy_ = 100;
  bool updating_ = false;
  uint64_t generation_ = 0;
  std::optional<Location> last_;
};

// The device's state, settable by tests (and demos). Overrides win over the preferences.
class LocationSimulator {
 public:
  static void setServicesEnabled(std::optional<bool> enabled);
  static void setPosition(std::optional<Coordinate> position);
  // A failure delivered instead of a position (didFailWithError).
  static void setFailure(std::optional<Error> error);
  static std::optional<Error> failure();
  static void setAuthorizationDenied(std::optional<bool> denied);
  // Authorisation requests seen since the last reset ("always", "whenInUse").
  static std::vector<std::string> authorizationRequests();
  static int managersStarted();
  static void reset();
};

}  // namespace rg::kits
