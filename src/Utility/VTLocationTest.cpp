/*
 * Drives the locate flow against simulated location and map services, and checks the reachability
 * monitor's host and status. Each test arranges a position, a failure, whether location services
 * are on, and the map key. It then starts a locate whose handler appends every call to a shared
 * vector and waits until an answer lands. Last it drains the main run loop, so an extra late
 * answer would show in the count. SetUp and TearDown reset the simulator and the key so cases
 * don't leak into each other.
 */
#include "src/Utility/VTLocation.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kits/standins/testing/TestSupport.h"
#include "src/Utility/VTReachability.h"

namespace {

using namespace rg;
using namespace rg::kits;

// A copy of the three handler arguments from one call.
struct Answer {
  std::optional<VTLocationResponse> response;
  std::optional<ReGeocode> result;
  OptError error;
};

class VTLocationTest : public testsupport::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    LocationSimulator::reset();
    MapSearch::setSimulatedFailure(std::nullopt);
    MapServices::setApiKey("map-key");
  }
  void TearDown() override {
    LocationSimulator::reset();
    MapServices::setApiKey("");
    KitTest::TearDown();
  }
  // Starts a locate whose answers land in `answers`.
  static void locate(std::shared_ptr<std::vector<Answer>> answers) {
    VTLocation::userLocationWithHandler(
        [answers](const auto& response, const auto& result, const auto& error) {
          answers->push_back({response, result, error});
        });
  }
};

TEST_F(VTLocationTest, LocatedPositionGivesItsCity) {
  LocationSimulator::setPosition(Coordinate{39.9042, 116.4074});  // 北京, a municipality
  auto answers = std::make_shared<std::vector<Answer>>();
  locate(answers);
  EXPECT_TRUE(answers->empty());  // the answer comes on the run loop
  ASSERT_TRUE(waitFor([&] { return !answers->empty(); }));
  // Drains the run loop after the first answer, so the size check below proves the handler ran
  // exactly once.
  RunLoop::main().drain();
  ASSERT_EQ(answers->size(), 1u);
  const auto& a = answers->front();
  EXPECT_FALSE(a.error);
  ASSERT_TRUE(a.result);
  EXPECT_EQ(a.result->addressComponent.province, "北京市");
  ASSERT_TRUE(a.response && a.response->regeocodeResponse);
  EXPECT_TRUE(a.response->regeocodeResponse->regeocode);

  LocationSimulator::setPosition(std::nullopt);  // the stand-in's default point in 广州
  // A second locate after the first has answered finds the slot empty and runs normally.
  locate(answers);
  ASSERT_TRUE(waitFor([&] { return answers->size() == 2; }));
  ASSERT_TRUE((*answers)[1].result);
  EXPECT_EQ((*answers)[1].result->addressComponent.city, "广州市");
  EXPECT_EQ((*answers)[1].result->addressComponent.province, "广东省");
}

TEST_F(VTLocationTest, ServicesOffAnswerAtOnceWithoutALocationManager) {
  LocationSimulator::setServicesEnabled(false);
  auto answers = std::make_shared<std::vector<Answer>>();
  locate(answers);
  // No wait is needed: with services off the handler runs inside userLocationWithHandler.
  ASSERT_EQ(answers->size(), 1u);
  const auto& a = answers->front();
  EXPECT_FALSE(a.response);
  EXPECT_FALSE(a.result);
  ASSERT_TRUE(a.error);
  EXPECT_EQ(a.error->domain, "VTLocationError");
  EXPECT_EQ(a.error->code, -20001);
  EXPECT_EQ(a.error->description, "未打开定位权限");
  // Proves the early return comes before any manager is started.
  EXPECT_EQ(LocationSimulator::managersStarted(), 0);
  RunLoop::main().drain();
  EXPECT_EQ(answers->size(), 1u);
}

TEST_F(VTLocationTest, FailuresArriveWithWhatFailed) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string domain;
    int64_t code;
    // These flags say which field of the response the failure must fill; the no-address case
    // expects no response at all.
    bool managerAsResponse, requestAsResponse;
  };
  std::vector<Case> cases = {
      {"location manager fails",
       [] {
         LocationSimulator::setFailure(Error{kLocationErrorDomain, kLocationErrorDenied, "denied"});
       },
       kLocationErrorDomain, kLocationErrorDenied, true, false},
      {"no address at the position",
       [] {
         // A point for which the simulated geocoder returns no regeocode, giving -20002.
         LocationSimulator::setPosition(Coordinate{0.5, -30});
       },
       "VTLocationError", -20002, false, false},
      {"reverse geocoding fails", [] { MapServices::setApiKey(""); }, kMapSearchErrorDomain,
       kMapSearchErrorInvalidKey, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole loop, so each case resets the simulator and the key itself.
    LocationSimulator::reset();
    MapServices::setApiKey("map-key");
    c.arrange();
    auto answers = std::make_shared<std::vector<Answer>>();
    locate(answers);
    ASSERT_TRUE(waitFor([&] { return !answers->empty(); }));
    RunLoop::main().drain();
    ASSERT_EQ(answers->size(), 1u);
    const auto& a = answers->front();
    EXPECT_FALSE(a.result);
    ASSERT_TRUE(a.error);
    EXPECT_EQ(a.error->domain, c.domain);
    EXPECT_EQ(a.error->code, c.code);
    // A response is present exactly when the manager or the request is expected.
    EXPECT_EQ(a.response.has_value(), c.managerAsResponse || c.requestAsResponse);
    if (a.response) {
      EXPECT_EQ(a.response->locationManager != nullptr, c.managerAsResponse);
      EXPECT_EQ(a.response->request != nullptr, c.requestAsResponse);
      EXPECT_FALSE(a.response->regeocodeResponse);
    }
  }
}

TEST_F(VTLocationTest, ALaterLocateReplacesTheOneRunning) {
  auto first = std::make_shared<std::vector<Answer>>();
  auto second = std::make_shared<std::vector<Answer>>();
  locate(first);
  // The second call replaces the slot before the first locate gets a fix, so only the second
  // answers, and the drain confirms the first stays silent.
  locate(second);
  ASSERT_TRUE(waitFor([&] { return !second->empty(); }));
  RunLoop::main().drain();
  EXPECT_TRUE(first->empty());
  ASSERT_EQ(second->size(), 1u);
  EXPECT_TRUE(second->front().result);
}

TEST_F(VTLocationTest, ReachabilityReadsTheStatusOfThePhoneServiceHost) {
  // The monitor's own notifier probes from a worker while the test asks on this thread.
  struct Probes {
    std::mutex mutex;
    std::vector<std::string> hosts;
    // Atomic because the monitor's worker reads it while this thread writes it.
    std::atomic<int> status{1};
  };
  auto probes = std::make_shared<Probes>();
  net::Reachability::setProbeForTesting([probes](const std::string& host) {
    std::lock_guard lock(probes->mutex);
    probes->hosts.push_back(host);
    return probes->status.load();
  });
  auto& monitor = VTReachability::sharedInstance();
  // The same object both times: the monitor is a single shared instance.
  EXPECT_EQ(&monitor, &VTReachability::sharedInstance());
  EXPECT_EQ(monitor.hostReachability()->host(), "127.0.0.1");
  // Each probe result is passed through as the network status: 1, 2 and 0 come back unchanged.
  for (int s : {1, 2, 0}) {
    probes->status = s;
    EXPECT_EQ(monitor.networkStatus(), s);
  }
  std::vector<std::string> hosts;
  {
    std::lock_guard lock(probes->mutex);
    hosts = probes->hosts;
  }
  ASSERT_FALSE(hosts.empty());
  EXPECT_EQ(hosts.back(), "127.0.0.1");
  // Restores the default probe so later tests don't see this one.
  net::Reachability::setProbeForTesting(nullptr);
}

}  // namespace
