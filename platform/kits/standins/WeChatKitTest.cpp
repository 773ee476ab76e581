/*
 * Checks that the shared kit claims only addresses with its registered id as scheme, and passes
 * their query to the delegate.
 */
#include "platform/kits/standins/WeChatKit.h"

#include <gtest/gtest.h>

namespace rg::kits {
namespace {

struct Recorder : WeChatKitDelegate {
  std::vector<ValueDict> responses;
  void onResp(const ValueDict& r) override { responses.push_back(r); }
};

TEST(WeChatKit, HandlesOnlyAddressesOfItsOwnApplicationId) {
  auto& kit = WeChatKit::shared();
  kit.reset();
  auto delegate = std::make_shared<Recorder>();
  // With no app id registered, every address is refused.
  EXPECT_FALSE(kit.handleOpenURL("wx123://pay/?ret=0", delegate));  // not registered yet
  kit.registerApp("wx123");
  EXPECT_FALSE(kit.isWXAppInstalled());
  // "returnKey=" has an empty value, yet it is still stored; "ret" reaches the delegate as "-2".
  EXPECT_TRUE(kit.handleOpenURL("wx123://pay/?returnKey=&ret=-2", delegate));
  ASSERT_EQ(delegate->responses.size(), 1u);
  EXPECT_EQ(delegate->responses[0]["kind"].asString(), "pay");
  EXPECT_EQ(delegate->responses[0]["ret"].asString(), "-2");
  for (const char* other : {"reelgate://safepay/?x", "wx999://pay/?ret=0", "wx123", ""})
    EXPECT_FALSE(kit.handleOpenURL(other, delegate)) << other;
  // The scheme matches despite its case. With a null delegate nothing is recorded, so the count
  // stays at 1.
  EXPECT_TRUE(kit.handleOpenURL("WX123://oauth?code=c1", nullptr));  // no delegate: still ours
  EXPECT_EQ(delegate->responses.size(), 1u);
  // Leaves the shared kit unregistered for later tests.
  kit.reset();
}

}  // namespace
}  // namespace rg::kits
