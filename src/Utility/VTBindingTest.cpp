#include "src/Utility/VTBinding.h"

#include <gtest/gtest.h>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "src/Utility/VTLog.h"

namespace {

TEST(VTBinding, KeysAreToldApartByIdentity) {
  static const PXBindingKey sameText{"kBindingKeyEmbeddedClick"};
  PXBindable view;
  int taps = 0;
  view.setBinding(std::function<void()>([&] { ++taps; }), kBindingKeyEmbeddedClick);
  EXPECT_FALSE(view.bindingForKey(sameText).has_value());
  auto click = view.bindingForKeyAs<std::function<void()>>(kBindingKeyEmbeddedClick);
  ASSERT_TRUE(click);
  (*click)();
  EXPECT_EQ(taps, 1);
  view.setBinding(std::string("http://x"), kBindingKeyEmbeddedClick);  // replaces
  EXPECT_FALSE(view.bindingForKeyAs<std::function<void()>>(kBindingKeyEmbeddedClick));
  view.removeBinding(kBindingKeyEmbeddedClick);
  EXPECT_FALSE(view.bindingForKey(kBindingKeyEmbeddedClick).has_value());
}

TEST(VTBinding, WeakReferenceAndNil) {
  auto obj = std::make_shared<int>(5);
  PXWeakReference<int> ref(obj);
  EXPECT_EQ(ref.target(), obj);
  obj.reset();
  EXPECT_FALSE(ref.target());
  EXPECT_EQ(VTNil::null(), VTNil::null());
  EXPECT_TRUE(VTNil::isNil(VTNil::null()));
  EXPECT_FALSE(VTNil::isNil(std::make_shared<int>(1)));
}

TEST(VTBinding, LogAndDelayedPerformer) {
  rg::LogCapture capture;
  VTLog("WARN", "Click on unhandlable button at position 3");
  EXPECT_TRUE(capture.contains("[WARN]Click on unhandlable button at position 3"));

  auto& loop = rg::RunLoop::main();
  auto clock = std::make_shared<rg::ManualClock>();
  loop.setClock(clock);
  int ran = 0;
  VTPerform::performBlockAfterDelay([&] { ++ran; }, 2.0);
  clock->advance(1.9);
  EXPECT_EQ(ran, 0);
  clock->advance(0.2);
  EXPECT_EQ(ran, 1);
  VTPerform::performBlockInNextRunLoop([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  loop.drain();
  EXPECT_EQ(ran, 2);
  loop.setClock(std::make_shared<rg::RealClock>());
}

}  // namespace
