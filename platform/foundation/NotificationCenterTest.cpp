/*
 * Checks delivery order and payload, removal by owner alone or by owner and name, removal and
 * addition from inside a handler, and that handlers run on the posting thread.
 */
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>

namespace rg {
namespace {

TEST(NotificationCenterTest, DeliversInOrderWithObjectAndUserInfo) {
  NotificationCenter center;
  int a = 0, b = 0;
  std::vector<std::string> calls;
  center.addObserver(&a, "kLogin", [&](const Notification& n) {
    calls.push_back("a:" + n.object.asString() + ":" + n.userInfo.at("user").asString());
  });
  center.addObserver(&b, "kLogin", [&](const Notification&) { calls.push_back("b"); });
  center.addObserver(&b, "kLogout", [&](const Notification&) { calls.push_back("b-out"); });
  center.post("kLogin", "phone", {{"user", "u1"}});
  center.post("kOther");
  EXPECT_EQ(calls, (std::vector<std::string>{"a:phone:u1", "b"}));

  calls.clear();
  // Removes only b's kLogin observer; its kLogout observer stays.
  center.removeObserver(&b, "kLogin");
  center.post("kLogin", "x", {{"user", "u2"}});
  center.post("kLogout");
  EXPECT_EQ(calls, (std::vector<std::string>{"a:x:u2", "b-out"}));

  calls.clear();
  center.removeObserver(&b);
  center.removeObserver(&a);
  center.post("kLogin", "x", {{"user", "u3"}});
  center.post("kLogout");
  EXPECT_TRUE(calls.empty());
}

TEST(NotificationCenterTest, RemovalDuringDeliveryIsSafe) {
  NotificationCenter center;
  int first = 0, second = 0, third = 0;
  std::vector<std::string> calls;
  auto owned = std::make_shared<std::string>("captured");
  std::weak_ptr<std::string> watch = owned;
  center.addObserver(&first, "n", [&, owned](const Notification&) {
    calls.push_back("first " + *owned);
    center.removeObserver(&first);   // removes itself while running
    // second is still in this post's snapshot, but its active flag is now false, so it is skipped.
    center.removeObserver(&second);  // and one that has not run yet
  });
  // From here only the first handler's captured copy keeps the string alive.
  owned.reset();
  center.addObserver(&second, "n", [&](const Notification&) { calls.push_back("second"); });
  center.addObserver(&third, "n", [&](const Notification&) {
    calls.push_back("third");
    // An observer added during a post is not in that post's snapshot, so "added later" is not
    // called this time.
    center.addObserver(&third, "n", [&](const Notification&) { calls.push_back("added later"); });
  });
  center.post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"first captured", "third"}));
  // Once the post returns, the snapshot's hold on the removed first handler goes, and with it the
  // captured string.
  EXPECT_TRUE(watch.expired());
  calls.clear();
  // Both observers of third for "n" share owner and name, so this removes both.
  center.removeObserver(&third, "n");
  center.post("n");
  EXPECT_TRUE(calls.empty());
}

TEST(NotificationCenterTest, DeliveryIsOnThePostingThread) {
  // The shared center outlives the test, so the observer is removed at the end.
  NotificationCenter& center = NotificationCenter::defaultCenter();
  int owner = 0;
  std::thread::id deliveredOn;
  center.addObserver(&owner, "kThreaded",
                     [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
  std::thread::id poster;
  std::thread t([&] {
    poster = std::this_thread::get_id();
    center.post("kThreaded");
  });
  t.join();
  center.removeObserver(&owner);
  EXPECT_EQ(deliveredOn, poster);
}

}  // namespace
}  // namespace rg
