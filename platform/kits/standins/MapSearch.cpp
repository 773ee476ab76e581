#include "platform/kits/standins/MapSearch.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/foundation/RunLoop.h"

namespace rg::kits {
namespace {

std::string& mapKey() {
  static std::string k;
  return k;
}
std::optional<Error>& simulatedFailure() {
  static std::optional<Error> e;
  return e;
}

std::string cityName(const CityInfo& c) { return c.name + "市"; }

}  // namespace

void MapServices::setApiKey(const std::string& key) { mapKey() = key; }
const std::string& MapServices::apiKey() { return mapKey(); }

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
    if (d <= c.radiusKm && (!best || d < bestDistance)) {
      best = &c;
      bestDistance = d;
    }
  }
  ReGeocodeSearchResponse response;
  if (!best) return response;
  ReGeocode r;
  r.addressComponent.province = best->province;
  r.addressComponent.city = best->municipality ? "" : cityName(*best);
  r.formattedAddress = best->province + r.addressComponent.city;
  response.regeocode = r;
  return response;
}

GeocodeSearchResponse MapSearch::geocode(const std::string& address, const std::string& cityHint) {
  GeocodeSearchResponse response;
  auto match = [&](const std::string& text) -> const CityInfo* {
    for (const auto& c : cities())
      if (!text.empty() && text.find(c.name) != std::string::npos) return &c;
    return nullptr;
  };
  const CityInfo* c = match(address);
  if (!c) c = match(cityHint);
  if (!c) return response;
  Geocode g;
  g.province = c->province;
  g.city = c->municipality ? c->province : cityName(*c);
  g.formattedAddress = address.find(c->name) == std::string::npos ? g.city + address : address;
  g.location = c->centre;
  char text[64];
  std::snprintf(text, sizeof text, "%.6f,%.6f", c->centre.longitude, c->centre.latitude);
  g.locationText = text;
  response.geocodes.push_back(std::move(g));
  return response;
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
  std::optional<Error> failure = simulatedFailure();
  if (key.empty())
    failure = Error(kMapSearchErrorDomain, kMapSearchErrorInvalidKey, "地图服务密钥无效");
  if (!request)
    failure = Error(kMapSearchErrorDomain, kMapSearchErrorInvalidParameter, "请求参数错误");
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
  answerLater(weak_from_this(), key_, request,
              [](MapSearchDelegate& d, const std::shared_ptr<GeocodeSearchRequest>& r) {
                d.onGeocodeSearchDone(r, geocode(r->address, r->city));
              });
}

}  // namespace rg::kits
