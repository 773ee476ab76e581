#include "platform/kits/standins/MapSearch.h"

#include "platform/foundation/Json.h"
#include "platform/kits/standins/testing/TestSupport.h"
#include "platform/net/HttpClient.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/RawAnswerServer.h"
#include "sandbox/testing/SandboxTestSupport.h"

namespace rg::kits {
namespace {

// Keeps every callback in arrival order. A failure keeps its request, so a test can check that the
// very object it passed comes back with the error.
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
    MapServices::setPlaceServiceURL("");
    KitTest::TearDown();
  }
  // One geocoding of `address` through a search object, answered.
  std::shared_ptr<Recorder> geocodeOnce(const std::string& address) {
    // The search holds the delegate only weakly, so the returned pointer is what keeps the
    // recorder alive for the caller's checks.
    auto delegate = std::make_shared<Recorder>();
    auto search = MapSearch::make("key", delegate);
    auto request = std::make_shared<GeocodeSearchRequest>();
    request->address = address;
    search->geocodeSearch(request);
    EXPECT_TRUE(delegate->forward.empty());  // never during the call
    // Counts answers and failures together, so failing cases also end the wait. The wait must
    // finish before returning: the search object dies with this scope, and a released search
    // answers nothing.
    EXPECT_TRUE(waitFor([&] { return delegate->forward.size() + delegate->failures.size() == 1; }));
    return delegate;
  }
};

// Each case is a point near a city centre. An ordinary city reports its province and its name with
// 市; a municipality puts its name in the province and leaves the city empty.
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
  // A point outside every city's radius gets no regeocode at all, not an empty one.
  EXPECT_FALSE(MapSearch::reverseGeocode({15.0, 115.0}).regeocode);  // South China Sea
  EXPECT_FALSE(MapSearch::reverseGeocode({48.85, 2.35}).regeocode);
  // The default device position lies in 广州.
  EXPECT_EQ(MapSearch::reverseGeocode(kDefaultPosition).regeocode->addressComponent.city, "广州市");
}

TEST(MapSearchTable, GeocodesAddressesAndCityNames) {
  // The text begins with a city name, so the result is that city's centre. locationText puts
  // longitude first, with six decimals each.
  auto r = MapSearch::geocode("广州市天河路 208 号");
  ASSERT_EQ(r.count(), 1);
  EXPECT_EQ(r.geocodes[0].location, (Coordinate{23.1291, 113.2644}));
  EXPECT_EQ(r.geocodes[0].locationText, "113.264400,23.129100");
  EXPECT_EQ(r.geocodes[0].formattedAddress, "广州市天河路 208 号");
  // The hint supplies the city the text lacks: "北京" becomes "北京市" and is put before the address.
  auto hinted = MapSearch::geocode("王府井大街 138 号", "北京");
  ASSERT_EQ(hinted.count(), 1);
  EXPECT_EQ(hinted.geocodes[0].city, "北京市");
  EXPECT_EQ(hinted.geocodes[0].formattedAddress, "北京市王府井大街 138 号");
  // Unknown and empty text are answers with no geocodes, not failures.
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
  // The delegate is looked up when the answer is delivered, not when the search starts, so
  // clearing it here drops this answer.
  search->setDelegate({});  // detached before the answer: nothing arrives
  RunLoop::main().drain();
  EXPECT_TRUE(delegate->forward.empty());

  search->setDelegate(delegate);
  search->geocodeSearch(forward);
  // The same request is searched again with the delegate restored. Releasing the search object
  // before the drain is enough to drop the answer.
  search.reset();  // released: nothing arrives
  RunLoop::main().drain();
  EXPECT_TRUE(delegate->forward.empty());
}

TEST_F(MapSearchTest, FailuresReachTheDelegateWithTheirRequest) {
  auto delegate = std::make_shared<Recorder>();
  auto request = std::make_shared<ReGeocodeSearchRequest>();
  auto unkeyed = MapSearch::make("", delegate);
  unkeyed->reGeocodeSearch(request);
  // This is set after the unkeyed search has started. One drain then delivers both failures in the
  // order the searches were made, and the first one still reports the key error.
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

// The sandbox as the provider's place service: every seed cinema's address is found where the
// cinema stands, however the text around it reads; an address it has no place of may still name
// a city of the table.
TEST_F(MapSearchTest, FindsTheAddressesThePlaceServiceKnows) {
  auto sandbox = sandbox::testing::startSandbox(root);
  ASSERT_TRUE(sandbox);
  MapServices::setPlaceServiceURL(sandbox->baseUrl() + "/map");
  // An address without its city gets the city put in front; one that already names it is left as
  // it is. 厦门 gets no province, as the table gives it none. The place service reports a
  // municipality's name as both province and city, unlike the table's reverse answers.
  struct Case {
    const char *address, *formatted, *province, *city;
    Coordinate at;
  } cases[] = {
      {"漕溪北路 88 号", "上海市漕溪北路 88 号", "上海市", "上海市", {31.1955, 121.4366}},
      {"天河路 208 号 6 楼", "广州市天河路 208 号 6 楼", "广东省", "广州市", {23.1322, 113.3270}},
      {"王府井大街 138 号", "北京市王府井大街 138 号", "北京市", "北京市", {39.9139, 116.4107}},
      {"中山路 100 号", "厦门市中山路 100 号", "", "厦门市", {24.4560, 118.0790}},
      // A city named before the address: still the cinema, not the city's centre.
      {"深圳市深南大道 6011 号", "深圳市深南大道 6011 号", "广东省", "深圳市", {22.5400, 114.0300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto found = geocodeOnce(c.address);
    ASSERT_EQ(found->forward.size(), 1u);
    ASSERT_EQ(found->forward[0].count(), 1);
    const Geocode& g = found->forward[0].geocodes[0];
    EXPECT_EQ(g.formattedAddress, c.formatted);
    EXPECT_EQ(g.province, c.province);
    EXPECT_EQ(g.city, c.city);
    EXPECT_NEAR(g.location.latitude, c.at.latitude, 1e-9);
    EXPECT_NEAR(g.location.longitude, c.at.longitude, 1e-9);
    char text[64];
    // The expected text is longitude then latitude, each with six decimals, e.g.
    // "121.436600,31.195500".
    std::snprintf(text, sizeof text, "%.6f,%.6f", c.at.longitude, c.at.latitude);
    EXPECT_EQ(g.locationText, text);
  }
  // No cinema there, but a city named: the city's centre, as the table gives it.
  auto city = geocodeOnce("广州市花园路 1 号");
  ASSERT_EQ(city->forward.size(), 1u);
  ASSERT_EQ(city->forward[0].count(), 1);
  EXPECT_EQ(city->forward[0].geocodes[0].location, (Coordinate{23.1291, 113.2644}));
  // Nowhere at all.
  auto nowhere = geocodeOnce("火星基地 1 号");
  ASSERT_EQ(nowhere->forward.size(), 1u);
  EXPECT_EQ(nowhere->forward[0].count(), 0);
}

// What the geocoder sends is the address alone, and what it cannot read of an answer is a
// failure told to the delegate, never a pin somewhere.
TEST_F(MapSearchTest, AsksThePlaceServiceWithTheAddressAlone) {
  auto fake = std::make_shared<rg::testing::FakeHttpTransport>();
  net::HttpClient::shared().setTransport(fake);
  MapServices::setPlaceServiceURL("http://places.test/map");
  const std::string url = "http://places.test/map/geocode";
  // The answer's city "长沙" has no 市, yet the expected formatted address is "长沙市花园路 1 号": the city
  // is completed and put before the address.
  fake->answer(url, rg::testing::FakeHttpTransport::ok(
                        R"({"places":[{"address":"花园路 1 号","city":"长沙",)"
                        R"("latitude":28.2,"longitude":112.9}]})",
                        "application/json"));
  auto found = geocodeOnce("花园路 1 号");
  ASSERT_EQ(fake->requestCount(), 1u);
  const auto sent = fake->lastRequest();
  EXPECT_EQ(sent.url, url);
  EXPECT_EQ(sent.method, "POST");
  auto body = json::parse(sent.body);
  ASSERT_TRUE(body && body->isDict());
  // A body with a single key shows that neither the city hint nor any other field is sent.
  EXPECT_EQ(body->asDict().size(), 1u);
  EXPECT_EQ((*body)["address"].asString(), "花园路 1 号");
  ASSERT_EQ(found->forward.size(), 1u);
  ASSERT_EQ(found->forward[0].count(), 1);
  EXPECT_EQ(found->forward[0].geocodes[0].formattedAddress, "长沙市花园路 1 号");
  EXPECT_EQ(found->forward[0].geocodes[0].location, (Coordinate{28.2, 112.9}));

  // A failure of -1 asks only that some failure be told, leaving its code unchecked. In the last
  // case one latitude is not a number and the other is 95, so both places are dropped and the
  // answer has zero geocodes rather than being a failure.
  struct Case {
    const char* name;
    rg::testing::FakeHttpTransport::Answer answer;
    int failure;  // the error code told, 0 for an answer
    int found;
  } cases[] = {
      {"no connection", rg::testing::FakeHttpTransport::failure(net::kHttpErrorCannotConnect),
       net::kHttpErrorCannotConnect, 0},
      {"a server error", rg::testing::FakeHttpTransport::withStatus(500, "{}"),
       net::kHttpErrorBadServerResponse, 0},
      {"not JSON", rg::testing::FakeHttpTransport::ok("<html/>"), -1, 0},
      {"no places", rg::testing::FakeHttpTransport::ok(R"({"result":"0"})"),
       kMapSearchErrorInvalidAnswer, 0},
      {"a place without a position",
       rg::testing::FakeHttpTransport::ok(
           R"({"places":[{"address":"花园路 1 号","city":"长沙","latitude":"x"},)"
           R"({"address":"花园路 1 号","city":"长沙","latitude":95,"longitude":112}]})"),
       0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's canned answer and recorded requests before registering this one.
    fake->reset();
    fake->answer(url, c.answer);
    auto told = geocodeOnce("花园路 1 号");
    if (c.failure == 0) {
      ASSERT_EQ(told->forward.size(), 1u);
      EXPECT_EQ(told->forward[0].count(), c.found);
      continue;
    }
    ASSERT_EQ(told->failures.size(), 1u);
    EXPECT_TRUE(told->forward.empty());
    if (c.failure > 0) EXPECT_EQ(told->failures[0].second.code, c.failure);
  }
}

// A place answer has a bound: one of exactly the bound is read, one past it is refused unread.
TEST_F(MapSearchTest, APlaceAnswerHasItsBound) {
  rg::testing::RawAnswerServer server;
  MapServices::setPlaceServiceURL(server.url("/map"));
  const std::string places =
      R"({"places":[{"address":"花园路 1 号","city":"长沙","latitude":28.2,"longitude":112.9}]})";
  // kMaxPlaceAnswerBytes is 64 << 10, that is 65,536 bytes.
  const auto bound = static_cast<size_t>(MapServices::kMaxPlaceAnswerBytes);
  using rg::testing::Framing;
  using rg::testing::paddedAnswer;
  struct Case {
    const char* name;
    std::string answer;
    bool arrives;
  } cases[] = {
      {"exactly the bound", paddedAnswer(Framing::Declared, "application/json", places, bound),
       true},
      {"declared a byte past the bound",
       paddedAnswer(Framing::Declared, "application/json", places, bound + 1), false},
      {"chunks a byte past the bound",
       paddedAnswer(Framing::Chunked, "application/json", places, bound + 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setAnswer(c.answer);
    auto told = geocodeOnce("花园路 1 号");
    if (c.arrives) {
      ASSERT_EQ(told->forward.size(), 1u);
      ASSERT_EQ(told->forward[0].count(), 1);
      EXPECT_EQ(told->forward[0].geocodes[0].location, (Coordinate{28.2, 112.9}));
      continue;
    }
    // Going past the bound by a declared length or by chunks is refused in the same way: a bad
    // server response in the HTTP error domain.
    ASSERT_EQ(told->failures.size(), 1u);
    EXPECT_EQ(told->failures[0].second.domain, net::kHttpErrorDomain);
    EXPECT_EQ(told->failures[0].second.code, net::kHttpErrorBadServerResponse);
  }
}

}  // namespace
}  // namespace rg::kits
