/*
 * Map search that works offline. A fixed table of eleven cities answers reverse geocoding with the
 * nearest centre inside a city's radius, and forward geocoding with the first city named in the
 * text. Forward geocoding goes to a configured place service over HTTP when a URL, a key, a
 * request and an address are all present and no failure is simulated. Answers come back later,
 * through the main run loop or the HTTP client's callback, to a weakly held delegate, and are
 * dropped when the search object or its delegate is gone. The key, the service URL and the
 * simulated failure are process-wide; the shared reset clears the URL.
 */
#include "platform/kits/standins/MapSearch.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/net/HttpClient.h"

namespace rg::kits {
namespace {

std::string& mapKey() {
  static std::string k;
  return k;
}
std::string& placeService() {
  static std::string url;
  static const bool registered =
      (registerSharedReset("MapPlaceService", [] { url.clear(); }), true);
  (void)registered;
  return url;
}
std::optional<Error>& simulatedFailure() {
  static std::optional<Error> e;
  return e;
}

// Only non-municipal entries get the "市" suffix: 广州 becomes "广州市".
std::string cityName(const CityInfo& c) { return c.name + "市"; }

std::string locationText(Coordinate at) {
  char text[64];
  // Longitude comes first and each value has six decimals: the Guangzhou centre gives
  // "113.264400,23.129100".
  std::snprintf(text, sizeof text, "%.6f,%.6f", at.longitude, at.latitude);
  return text;
}

}  // namespace

void MapServices::setApiKey(const std::string& key) { mapKey() = key; }
const std::string& MapServices::apiKey() { return mapKey(); }
void MapServices::setPlaceServiceURL(const std::string& url) { placeService() = url; }
const std::string& MapServices::placeServiceURL() { return placeService(); }

const std::vector<CityInfo>& MapSearch::cities() {
  static const std::vector<CityInfo> table = {
      {"广州", "广东省", false, {23.1291, 113.2644}, 60},
      {"深圳", "广东省", false, {22.5431, 114.0579}, 45},
      {"北京", "北京市", true, {39.9042, 116.4074}, 80},
      {"天津", "天津市", true, {39.3434, 117.3616}, 60},
      {"上海", "上海市", true, {31.2304, 121.4737}, 70},
      {"重庆", "重庆市", true, {29.5630, 106.5516}, 90},
      {"成都", "四川省", false, {30.5728, 104.0668}, 60},
      {"杭州", "浙江省", false, {30.2741, 120.1551}, 55},
      {"武汉", "湖北省", false, {30.5928, 114.3055}, 60},
      {"西安", "陕西省", false, {34.3416, 108.9398}, 55},
      {"南京", "江苏省", false, {32.0603, 118.7969}, 55},
  };
  return table;
}

// Haversine distance on a sphere of radius 6371 km. The clamp keeps sqrt(h) from exceeding 1
// through rounding, which would make asin return NaN.
double MapSearch::distanceKm(Coordinate a, Coordinate b) {
  constexpr double kEarthRadiusKm = 6371.0, kRad = std::numbers::pi / 180.0;
  double dLat = (b.latitude - a.latitude) * kRad, dLon = (b.longitude - a.longitude) * kRad;
  double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(a.latitude * kRad) *
                                                           std::cos(b.latitude * kRad) *
                                                           std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(h)));
}

ReGeocodeSearchResponse MapSearch::reverseGeocode(Coordinate point) {
  const CityInfo* best = nullptr;
  double bestDistance = 0;
  for (const auto& c : cities()) {
    double d = distanceKm(point, c.centre);
    // A city is a candidate only when the point lies within its own radius. Among candidates the
    // nearest centre wins, and a tie keeps the earlier table entry.
    if (d <= c.radiusKm && (!best || d < bestDistance)) {
      best = &c;
      bestDistance = d;
    }
  }
  ReGeocodeSearchResponse response;
  // A point outside every radius gets a response with no regeocode.
  if (!best) return response;
  ReGeocode r;
  r.addressComponent.province = best->province;
  // A municipality leaves the city empty, so the formatted address is the province alone, e.g.
  // "北京市". Other cities give province plus city, e.g. "广东省广州市".
  r.addressComponent.city = best->municipality ? "" : cityName(*best);
  r.formattedAddress = best->province + r.addressComponent.city;
  response.regeocode = r;
  return response;
}

GeocodeSearchResponse MapSearch::geocode(const std::string& address, const std::string& cityHint) {
  GeocodeSearchResponse response;
  // Returns the first city in table order whose name appears in the text; empty text matches none.
  auto match = [&](const std::string& text) -> const CityInfo* {
    for (const auto& c : cities())
      if (!text.empty() && text.find(c.name) != std::string::npos) return &c;
    return nullptr;
  };
  const CityInfo* c = match(address);
  // The address wins over the hint; the hint is used only when the address names no table city.
  if (!c) c = match(cityHint);
  if (!c) return response;
  Geocode g;
  g.province = c->province;
  g.city = c->municipality ? c->province : cityName(*c);
  // The city is prefixed only when the address lacks the city's name: the address "天河路" with hint
  // "广州" gives "广州市天河路".
  g.formattedAddress = address.find(c->name) == std::string::npos ? g.city + address : address;
  g.location = c->centre;
  g.locationText = locationText(c->centre);
  response.geocodes.push_back(std::move(g));
  return response;
}

Geocode MapSearch::placeGeocode(const std::string& address, const std::string& city,
                                Coordinate location) {
  const std::string suffix = "市";
  // The trailing "市" is stripped and added back, so "广州" and "广州市" both give the name 广州 and the
  // city "广州市".
  const std::string name =
      city.ends_with(suffix) ? city.substr(0, city.size() - suffix.size()) : city;
  Geocode g;
  g.city = name + suffix;
  // Only table cities fill in the province and turn a municipality's city into its province; other
  // names keep an empty province.
  for (const auto& c : cities())
    if (c.name == name) {
      g.province = c.province;
      if (c.municipality) g.city = c.province;
    }
  g.formattedAddress =
      name.empty() || address.find(name) != std::string::npos ? address : g.city + address;
  g.location = location;
  g.locationText = locationText(location);
  return g;
}

void MapSearch::setSimulatedFailure(std::optional<Error> error) {
  simulatedFailure() = std::move(error);
}

std::shared_ptr<MapSearch> MapSearch::make(std::string apiKey,
                                           std::weak_ptr<MapSearchDelegate> delegate) {
  auto s = std::shared_ptr<MapSearch>(new MapSearch());
  s->key_ = std::move(apiKey);
  s->delegate_ = std::move(delegate);
  return s;
}

namespace {

template <class Request, class Answer>
void answerLater(std::weak_ptr<MapSearch> weakSelf, const std::string& key,
                 std::shared_ptr<Request> request, Answer answer) {
  // The failure is fixed before posting. A null request overrides an empty key, and both override
  // the simulated failure.
  std::optional<Error> failure = simulatedFailure();
  if (key.empty())
    failure = Error(kMapSearchErrorDomain, kMapSearchErrorInvalidKey, "地图服务密钥无效");
  if (!request)
    failure = Error(kMapSearchErrorDomain, kMapSearchErrorInvalidParameter, "请求参数错误");
  // The task captures the failure and the answer by value and the search object only weakly.
  // Nothing is heard if the object or its delegate is gone when the loop runs.
  RunLoop::main().post([weakSelf, request, failure, answer] {
    auto self = weakSelf.lock();
    auto d = self ? self->delegate() : nullptr;
    if (!d) return;
    if (failure)
      d->didFailWithError(request, *failure);
    else
      answer(*d, request);
  });
}

}  // namespace

void MapSearch::reGeocodeSearch(std::shared_ptr<ReGeocodeSearchRequest> request) {
  answerLater(weak_from_this(), key_, request,
              [](MapSearchDelegate& d, const std::shared_ptr<ReGeocodeSearchRequest>& r) {
                d.onReGeocodeSearchDone(r, reverseGeocode(r->location));
              });
}

void MapSearch::geocodeSearch(std::shared_ptr<GeocodeSearchRequest> request) {
  const std::string service = MapServices::placeServiceURL();
  // Any of these sends the request to the table lookup. There answerLater reports an empty key or
  // a null request, and an empty address is matched by the city hint alone.
  if (service.empty() || key_.empty() || !request || request->address.empty() ||
      simulatedFailure()) {
    answerLater(weak_from_this(), key_, request,
                [](MapSearchDelegate& d, const std::shared_ptr<GeocodeSearchRequest>& r) {
                  d.onGeocodeSearchDone(r, geocode(r->address, r->city));
                });
    return;
  }
  // The request is the address alone, as the caller gave it.
  auto post = net::jsonPost(service + "/geocode", ValueDict{{"address", request->address}}, 20);
  // The service's answer is capped at kMaxPlaceAnswerBytes.
  post.maxAnswerBytes = MapServices::kMaxPlaceAnswerBytes;
  std::weak_ptr<MapSearch> weakSelf = weak_from_this();
  net::HttpClient::shared().sendAsync(
      post, [weakSelf, request](std::optional<net::HttpResponse> response, OptError error) {
        auto self = weakSelf.lock();
        auto d = self ? self->delegate() : nullptr;
        if (!d) return;
        std::optional<Value> answer;
        // A transport error is kept as is. The body is parsed only when the request succeeded, and
        // a parse failure supplies its own error.
        if (!error && response) {
          Error readError;
          answer = net::parseJsonAnswer(response->body, &readError);
          if (!answer) error = readError;
        }
        // An answer that is not a dictionary with a "places" array fails as an invalid answer.
        if (!error && (!answer || !answer->isDict() || !(*answer)["places"].isArray()))
          error = Error(kMapSearchErrorDomain, kMapSearchErrorInvalidAnswer, "地图服务应答无效");
        if (error) {
          d->didFailWithError(request, *error);
          return;
        }
        auto number = [](const Value& v) {
          return v.type() == Value::Type::Double || v.type() == Value::Type::Integer;
        };
        GeocodeSearchResponse found;
        for (const auto& place : (*answer)["places"].asArray()) {
          const double latitude = place["latitude"].asDouble(),
                       longitude = place["longitude"].asDouble();
          // The negated range test also rejects NaN, since every comparison with NaN is false.
          // Non-numbers and out-of-range points are skipped.
          if (!place.isDict() || !number(place["latitude"]) || !number(place["longitude"]) ||
              !(latitude >= -90 && latitude <= 90) || !(longitude >= -180 && longitude <= 180))
            continue;  // no place to pin
          // A place without an address takes the request's address instead.
          found.geocodes.push_back(placeGeocode(place["address"].asString(request->address),
                                                place["city"].asString(),
                                                Coordinate{latitude, longitude}));
        }
        // An address the service knows no place of may still name a city.
        if (found.geocodes.empty()) found = geocode(request->address, request->city);
        // found may be empty when neither the service nor the table yields a place, and the
        // delegate hears success with no geocodes.
        d->onGeocodeSearchDone(request, found);
      });
}

}  // namespace rg::kits
