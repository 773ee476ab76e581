#include "platform/kits/standins/Location.h"

#include "platform/kits/standins/testing/TestSupport.h"

namespace rg::kits {
namespace {

// Records each update and failure in order, and onUpdate lets a test act on the manager from
// inside the callback.
struct Recorder : LocationManagerDelegate {
  std::vector<Location> updates;
  std::vector<Error> failures;
  std::function<void(LocationManager&)> onUpdate;
  void didUpdateToLocation(LocationManager& m, const Location& l,
                           const std::optional<Location>&) override {
    updates.push_back(l);
    if (onUpdate) onUpdate(m);
  }
  void didFailWithError(LocationManager&, const Error& e) override { failures.push_back(e); }
};

class LocationTest : public testsupport::KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    LocationSimulator::reset();
  }
  void TearDown() override {
    LocationSimulator::reset();
    KitTest::TearDown();
  }
  // The fixture owns the delegate, because a manager holds its delegate only weakly.
  std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>();
};

TEST_F(LocationTest, ReportsTheConfiguredPositionOnceOnTheRunLoop) {
  auto manager = LocationManager::make();
  manager->setDelegate(delegate);
  manager->setDesiredAccuracy(kLocationAccuracyBest);
  manager->startUpdatingLocation();
  EXPECT_TRUE(delegate->updates.empty());  // never during the call
  RunLoop::main().drain();
  ASSERT_EQ(delegate->updates.size(), 1u);
  EXPECT_EQ(delegate->updates[0].coordinate, kDefaultPosition);

  // The preference moves the device; a test override wins over it; nonsense is ignored.
  Preferences::standard().setObject("RGLocationPosition",
                                    ValueDict{{"latitude", 39.9}, {"longitude", 116.4}});
  EXPECT_EQ(LocationManager::configuredPosition(), (Coordinate{39.9, 116.4}));
  Preferences::standard().setObject("RGLocationPosition",
                                    ValueDict{{"latitude", 391.0}, {"longitude", 116.4}});
  // A latitude of 391 is outside -90 to 90, so the whole preference is ignored and the default
  // comes back.
  EXPECT_EQ(LocationManager::configuredPosition(), kDefaultPosition);
  LocationSimulator::setPosition(Coordinate{30.57, 104.07});
  // The override is read when the fix is delivered, so this start reports it even though the
  // preference was set earlier.
  manager->startUpdatingLocation();
  RunLoop::main().drain();
  // A second start adds exactly one update, making two in all.
  ASSERT_EQ(delegate->updates.size(), 2u);
  EXPECT_EQ(delegate->updates[1].coordinate, (Coordinate{30.57, 104.07}));
}

TEST_F(LocationTest, StoppingOrReleasingBeforeTheFixCancelsIt) {
  auto manager = LocationManager::make();
  manager->setDelegate(delegate);
  manager->startUpdatingLocation();
  // Stopping bumps the generation, so the already posted delivery finds it stale and reports
  // nothing.
  manager->stopUpdatingLocation();
  RunLoop::main().drain();
  EXPECT_TRUE(delegate->updates.empty());

  manager->startUpdatingLocation();
  // The posted task holds only a weak pointer, so once the last owner is gone it has no manager to
  // deliver from.
  manager.reset();
  RunLoop::main().drain();
  EXPECT_TRUE(delegate->updates.empty());

  // A delegate that drops the manager from inside the update is safe.
  auto held = LocationManager::make();
  held->setDelegate(delegate);
  // deliver keeps its own strong reference while calling the delegate, so resetting held here does
  // not destroy the manager mid-call. The manager is freed only when deliver returns.
  delegate->onUpdate = [&held](LocationManager& m) {
    m.stopUpdatingLocation();
    held.reset();
  };
  held->startUpdatingLocation();
  RunLoop::main().drain();
  EXPECT_EQ(delegate->updates.size(), 1u);
  EXPECT_EQ(held, nullptr);
}

TEST_F(LocationTest, SwitchesAuthorisationAndFailures) {
  // Both requests come from throwaway managers because the status is process-wide. The when-in-use
  // request after "always" leaves AuthorizedAlways in place.
  LocationManager::make()->requestAlwaysAuthorization();
  LocationManager::make()->requestWhenInUseAuthorization();
  EXPECT_EQ(LocationSimulator::authorizationRequests(),
            (std::vector<std::string>{"always", "whenInUse"}));
  EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::AuthorizedAlways);

  auto manager = LocationManager::make();
  manager->setDelegate(delegate);
  // A configured failure is reported instead of a position, with the code as given.
  LocationSimulator::setFailure(Error(kLocationErrorDomain, kLocationErrorUnknown, "no fix"));
  manager->startUpdatingLocation();
  RunLoop::main().drain();
  ASSERT_EQ(delegate->failures.size(), 1u);
  EXPECT_EQ(delegate->failures[0].code, kLocationErrorUnknown);
  // Cleared so the next delivery shows the denial error rather than this failure.
  LocationSimulator::setFailure(std::nullopt);

  // With the preference off and no override, the status reads Denied and the next delivery fails
  // with kLocationErrorDenied.
  Preferences::standard().setObject("RGLocationServicesEnabled", false);
  EXPECT_FALSE(LocationManager::locationServicesEnabled());
  EXPECT_EQ(LocationManager::authorizationStatus(), AuthorizationStatus::Denied);
  manager->startUpdatingLocation();
  RunLoop::main().drain();
  ASSERT_EQ(delegate->failures.size(), 2u);
  EXPECT_EQ(delegate->failures[1].code, kLocationErrorDenied);
  LocationSimulator::setServicesEnabled(true);  // the override wins over the preference
  EXPECT_TRUE(LocationManager::locationServicesEnabled());

  // Services are now on through the override, yet the denial override still refuses. That makes a
  // third failure, and this test never sees an update.
  LocationSimulator::setAuthorizationDenied(true);
  manager->startUpdatingLocation();
  RunLoop::main().drain();
  EXPECT_EQ(delegate->failures.size(), 3u);
  EXPECT_TRUE(delegate->updates.empty());
}

}  // namespace
}  // namespace rg::kits
