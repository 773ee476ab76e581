#pragma once
// The map provider's search stand-in. Geocoding asks the provider's place service, when one is
// configured, for the places at an address (the sandbox knows its cinemas' addresses and where
// they stand); an address it knows no place of, or any address without a place service, is found
// in a small built-in table of Chinese cities (centre and radius) when the text names one. Reverse
// geocoding reads that table only. Answers arrive on the main run loop, never during the call; a
// search object released before then answers nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/kits/standins/Location.h"

namespace rg::kits {

inline constexpr const char* kMapSearchErrorDomain = "RGMapSearchErrorDomain";
enum MapSearchErrorCode : int {
  kMapSearchErrorInvalidKey = 1,
  kMapSearchErrorInvalidParameter = 2,
  kMapSearchErrorInvalidAnswer = 3  // the place service answered something else than places
};

// What the map kit was started with; start-up gives both from the application configuration.
class MapServices {
 public:
  static void setApiKey(const std::string& key);
  static const std::string& apiKey();
  // The place service ("http://127.0.0.1:8765/map"): geocoding posts {"address": <the request's
  // address>} to <url>/geocode and reads {"places": [{"address", "city", "latitude",
  // "longitude"}]}. Empty: no place service.
  static void setPlaceServiceURL(const std::string& url);
  static const std::string& placeServiceURL();
  // The most a place answer can be: a few places of a few hundred bytes each.
  static constexpr int64_t kMaxPlaceAnswerBytes = int64_t{64} << 10;
};

struct AddressComponent {
  std::string province;  // "广东省"; a municipality's own name ("北京市")
  std::string city;      // "广州市"; empty for a municipality, as the provider reports it
  std::string district;
};

struct ReGeocode {
  std::string formattedAddress;
  AddressComponent addressComponent;
};

struct Geocode {
  std::string formattedAddress;
  std::string province, city;
  Coordinate location;
  std::string locationText;  // "longitude,latitude"
};

struct SearchRequest {
  virtual ~SearchRequest() = default;
};
struct ReGeocodeSearchRequest : SearchRequest {
  Coordinate location;
  bool requireExtension = false;
};
struct GeocodeSearchRequest : SearchRequest {
  std::string address;
  std::string city;  // optional hint
};

struct ReGeocodeSearchResponse {
  std::optional<ReGeocode> regeocode;  // none when the point lies in no known city
};
struct GeocodeSearchResponse {
  std::vector<Geocode> geocodes;
  int count() const { return static_cast<int>(geocodes.size()); }
};

class MapSearchDelegate {
 public:
  virtual ~MapSearchDelegate() = default;
  virtual void onReGeocodeSearchDone(const std::shared_ptr<ReGeocodeSearchRequest>&,
                                     const ReGeocodeSearchResponse&) {}
  virtual void onGeocodeSearchDone(const std::shared_ptr<GeocodeSearchRequest>&,
                                   const GeocodeSearchResponse&) {}
  virtual void didFailWithError(const std::shared_ptr<SearchRequest>&, const Error&) {}
};

struct CityInfo {
  std::string name;      // "广州"
  std::string province;  // "广东省"
  bool municipality = false;
  Coordinate centre;
  double radiusKm = 0;
};

class MapSearch : public std::enable_shared_from_this<MapSearch> {
 public:
  // Without a key every search fails with kMapSearchErrorInvalidKey, as the provider's would.
  static std::shared_ptr<MapSearch> make(std::string apiKey,
                                         std::weak_ptr<MapSearchDelegate> delegate);
  void setDelegate(std::weak_ptr<MapSearchDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<MapSearchDelegate> delegate() const { return delegate_.lock(); }

  void reGeocodeSearch(std::shared_ptr<ReGeocodeSearchRequest> request);
  void geocodeSearch(std::shared_ptr<GeocodeSearchRequest> request);

  // The table lookups behind the searches, synchronously.
  static ReGeocodeSearchResponse reverseGeocode(Coordinate point);
  static GeocodeSearchResponse geocode(const std::string& address,
                                       const std::string& cityHint = {});
  // One place of the place service as a result: the city's province from the table when it
  // knows the city, the address prefixed by its city unless it names it.
  static Geocode placeGeocode(const std::string& address, const std::string& city,
                              Coordinate location);
  static const std::vector<CityInfo>& cities();
  static double distanceKm(Coordinate a, Coordinate b);

  // A failure every search reports instead of its answer (tests).
  static void setSimulatedFailure(std::optional<Error> error);

 private:
  MapSearch() = default;
  std::string key_;
  std::weak_ptr<MapSearchDelegate> delegate_;
};

}  // namespace rg::kits
