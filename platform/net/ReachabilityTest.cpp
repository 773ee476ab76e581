/*
 * Tests the real probe on loopback and on an empty host, then the notifier and host reading from
 * an address with the probe replaced. The replacement counts its calls and answers from a shared
 * atomic status, so the test drives status changes and watches the notifications posted on the
 * main run loop. Each test that replaces the probe restores the real one before it ends.
 */
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

using namespace rg;
using namespace rg::net;

namespace {

TEST(ReachabilityTest, LoopbackHasARouteAndNoHostHasNone) {
  EXPECT_EQ(Reachability::forHost("127.0.0.1")->currentStatus(), kReachableViaWiFi);
  EXPECT_EQ(Reachability::forHost("localhost")->currentStatus(), kReachableViaWiFi);
  // An empty host is answered kNotReachable without resolving anything.
  EXPECT_EQ(Reachability::forHost("")->currentStatus(), kNotReachable);
}

TEST(ReachabilityTest, NotifierPostsOnlyChanges) {
  RunLoop::main();
  // Shared: a check still running on a worker may outlive the test body.
  auto statusHolder = std::make_shared<std::atomic<int>>(1);
  auto& status = *statusHolder;
  auto probesHolder = std::make_shared<std::atomic<int>>(0);
  auto& probes = *probesHolder;
  Reachability::setProbeForTesting([statusHolder, probesHolder](const std::string& host) {
    ++*probesHolder;
    // Any host but "svc.test" is reported not reachable.
    return host == "svc.test" ? statusHolder->load() : 0;
  });
  // Recorded so the end of the test can check that stopNotifier removed this notifier's timer.
  const size_t timersBefore = RunLoop::main().pendingTimerCount();
  auto reachability = Reachability::forHost("svc.test");
  std::vector<std::pair<std::shared_ptr<Reachability>, int>> seen;
  int owner = 0;
  NotificationCenter::defaultCenter().addObserver(
      &owner, kReachabilityChangedNotification, [&](const Notification& n) {
        auto r = n.object.asObject<Reachability>();
        seen.emplace_back(r, r ? r->lastKnownStatus() : -1);
      });
  // A 20 ms interval makes several checks happen within the waits below.
  reachability->startNotifier(0.02);
  EXPECT_EQ(reachability->currentStatus(), 1);
  // The first check only sets the baseline of 1 and posts nothing.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return reachability->lastKnownStatus() == 1; }, 5));
  // Several checks come and go, each answer handled, without a change.
  const int checked = probes;
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return probes >= checked + 3 && globalWorkUnderWay() == 0; }, 5));
  RunLoop::main().drain();
  EXPECT_TRUE(seen.empty());

  // The next check sees 0 against the baseline 1 and posts once. Setting 1 afterwards posts a
  // second time.
  status = 0;
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !seen.empty(); }, 5));
  EXPECT_EQ(seen[0].first, reachability);
  EXPECT_EQ(seen[0].second, 0);
  status = 1;
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return seen.size() == 2; }, 5));
  EXPECT_EQ(seen[1].second, 1);

  reachability->stopNotifier();
  EXPECT_FALSE(reachability->isNotifying());
  EXPECT_EQ(RunLoop::main().pendingTimerCount(), timersBefore);  // no check is due any more
  status = 0;
  // A check already under way ends without a word.
  ASSERT_TRUE(RunLoop::main().runUntil([] { return globalWorkUnderWay() == 0; }, 5));
  RunLoop::main().drain();
  EXPECT_EQ(seen.size(), 2u);
  NotificationCenter::defaultCenter().removeObserver(&owner);
  Reachability::setProbeForTesting(nullptr);
}

// The host is read from the address by the worker's first check, and then by any reader.
TEST(ReachabilityTest, WatchesTheHostOfAnAddress) {
  RunLoop::main();
  Reachability::setProbeForTesting(
      [](const std::string& host) { return host == "svc.test" ? 1 : 0; });
  // The host read from this address is "svc.test", lower case and without port or path. Only that
  // exact string gets status 1 from the replaced probe, so reaching lastKnownStatus 1 shows the
  // worker's first check read it.
  auto reachability = Reachability::forURL("http://SVC.test:8765/phone/Service.asmx");
  // A 60-second interval means only the baseline check runs during the test.
  reachability->startNotifier(60);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return reachability->lastKnownStatus() == 1; }, 5));
  EXPECT_EQ(reachability->host(), "svc.test");
  EXPECT_EQ(reachability->currentStatus(), 1);
  reachability->stopNotifier();
  // With an empty address the host stays empty, and the status is 0.
  auto none = Reachability::forURL("");
  EXPECT_EQ(none->host(), "");
  EXPECT_EQ(none->currentStatus(), 0);
  Reachability::setProbeForTesting(nullptr);
}

}  // namespace
