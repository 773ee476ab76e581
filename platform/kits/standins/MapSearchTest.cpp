#include "platform/kits/standins/MapSearch.h"

#include "platform/kits/standins/testing/TestSupport.h"

namespace rg::kits {
namespace {

struct Recorder : MapSearchDelegate {
  std::vector<ReGeocodeSearchResponse> reverse;
  std::vector<GeocodeSearchResponse> forward;
  std::vector<std::pair<std::shared_ptr<SearchRequest>, Error>> failures;
  void onReGeocodeSearchDone(const std::shared_ptr<ReGeocodeSearchRequest>&,
                             const ReGeocodeSearchResponse& r) override {
    reverse.push_back(r);
  }
  void onGeocodeSearchDone(const std::shared_ptr<GeocodeSearchRequest>&,
                           const GeocodeSearchResponse& r) override {
    forward.push_back(r);
  }
  void didFailWithError(const std::shared_ptr<SearchRequest>& q, const Error& e) override {
    failures.emplace_back(q, e);
  }
};

class MapSearchTest : public testsupport::KitTest {
 protected:
  void TearDown() override {
    MapSearch::setSimulatedFailure(std::nullopt);
    KitTest::TearDown();
  }
};

TEST(MapSearchTable, ReverseGeocodesKnownCitiesTheProvidersWay) {
  struct Case {
    Coordinate at;
    const char* province;
    const char* city;
  } cases[] = {
      {{23.13, 113.33}, "广东省", "广州市"},  // 天河
      {{22.54, 114.05}, "广东省", "深圳市"},
      {{39.91, 116.41}, "北京市", ""},  // a municipality has no city of its own
      {{31.20, 121.44}, "上海市", ""},
      {{29.56, 106.55}, "重庆市", ""},
      {{30.66, 104.06}, "四川省", "成都市"},
      {{30.27, 120.15}, "浙江省", "杭州市"},
      {{30.59, 114.30}, "湖北省", "武汉市"},
      {{34.34, 108.94}, "陕西省", "西安市"},
      {{32.06, 118.80}, "江苏省", "南京市"},
      {{39.60, 116.80}, "北京市", ""},  // within reach of 北京 and 天津: the nearer wins
  };
  for (const auto& c : cases) {
    auto r = MapSearch::reverseGeocode(c.at);
    ASSERT_TRUE(r.regeocode) << c.at.latitude << "," << c.at.longitude;
    EXPECT_EQ(r.regeocode->addressComponent.province, c.province);
    EXPECT_EQ(r.regeocode->addressComponent.city, c.city);
  }
  EXPECT_FALSE(MapSearch::reverseGeocode({15.0, 115.0}).regeocode);  // South China Sea
  EXPECT_FALSE(MapSearch::reverseGeocode({48.85, 2.35}).regeocode);
  // The default device position lies in 广州.
  EXPECT_EQ(MapSearch::reverseGeocode(kDefaultPosition).regeocode->addressComponent.city, "广州市");
}

TEST(MapSearchTable, GeocodesAddressesAndCityNames) {
  auto r = MapSearch::geocode("广州市天河路 208 号");
  ASSERT_EQ(r.count(), 1);
  EXPECT_EQ(r.geocodes[0].location, (Coordinate{23.1291, 113.2644}));
  EXPECT_EQ(r.geocodes[0].locationText, "113.264400,23.129100");
  EXPECT_EQ(r.geocodes[0].formattedAddress, "广州市天河路 208 号");
  auto hinted = MapSearch::geocode("王府井大街 138 号", "北京");
  ASSERT_EQ(hinted.count(), 1);
  EXPECT_EQ(hinted.geocodes[0].city, "北京市");
  EXPECT_EQ(hinted.geocodes[0].formattedAddress, "北京市王府井大街 138 号");
  EXPECT_EQ(MapSearch::geocode("火星基地").count(), 0);
  EXPECT_EQ(MapSearch::geocode("").count(), 0);
}

TEST_F(MapSearchTest, AnswersOnTheRunLoopAndOnlyWhileTheSearchLives) {
  auto delegate = std::make_shared<Recorder>();
  auto search = MapSearch::make("key", delegate);
  auto request = std::make_shared<ReGeocodeSearchRequest>();
  request->location = {23.13, 113.33};
  request->requireExtension = true;
  search->reGeocodeSearch(request);
  EXPECT_TRUE(delegate->reverse.empty());
  RunLoop::main().drain();
  ASSERT_EQ(delegate->reverse.size(), 1u);
  EXPECT_EQ(delegate->reverse[0].regeocode->addressComponent.city, "广州市");

  auto forward = std::make_shared<GeocodeSearchRequest>();
  forward->address = "成都";
  search->geocodeSearch(forward);
  search->setDelegate({});  // detached before the answer: nothing arrives
  RunLoop::main().drain();
  EXPECT_TRUE(delegate->forward.empty());

  search->setDelegate(delegate);
  search->geocodeSearch(forward);
  search.reset();  // released: nothing arrives
  RunLoop::main().drain();
  EXPECT_TRUE(delegate->forward.empty());
}

TEST_F(MapSearchTest, FailuresReachTheDelegateWithTheirRequest) {
  auto delegate = std::make_shared<Recorder>();
  auto request = std::make_shared<ReGeocodeSearchRequest>();
  auto unkeyed = MapSearch::make("", delegate);
  unkeyed->reGeocodeSearch(request);
  MapSearch::setSimulatedFailure(Error("AMapSearchErrorDomain", 1806, "network"));
  auto keyed = MapSearch::make("key", delegate);
  keyed->reGeocodeSearch(request);
  RunLoop::main().drain();
  ASSERT_EQ(delegate->failures.size(), 2u);
  EXPECT_EQ(delegate->failures[0].second.code, kMapSearchErrorInvalidKey);
  EXPECT_EQ(delegate->failures[0].first, request);
  EXPECT_EQ(delegate->failures[1].second.code, 1806);
  EXPECT_TRUE(delegate->reverse.empty());
}

}  // namespace
}  // namespace rg::kits
