/*
 * Tests PXWeakTargetProxy forwarding to a member function only while its weakly held target lives,
 * giving a zero result after, and PXWeakReference copies, empty references and the per-object
 * reference that weakref returns.
 */
#include "src/Utility/PXWeakTargetProxy.h"

#include <gtest/gtest.h>

namespace {

// Derives from PXBindable so that weakref can keep the object's own reference on the object.
struct Counter : PXBindable {
  int value = 0;
  // Returns the running total, which is what forwarding returns.
  int add(int n) { return value += n; }
  void reset() { value = 0; }
  std::string name() const { return "counter"; }
};

TEST(PXWeakTargetProxy, ForwardsWhileTheTargetLivesAndNothingAfter) {
  auto counter = std::make_shared<Counter>();
  auto proxy = PXWeakTargetProxy<Counter>::proxyWithTarget(counter);
  PXWeakTargetProxy<Counter> fromRef(*PXWeakReference<Counter>::weakRefWithTarget(counter));
  EXPECT_EQ(proxy->forward(&Counter::add, 2), 2);
  // Both proxies reach the same counter, so 2 + 3 gives 5.
  EXPECT_EQ(fromRef.forward(&Counter::add, 3), 5);
  // The const member overload of forward.
  EXPECT_EQ(proxy->forward(&Counter::name), "counter");
  proxy->forward(&Counter::reset);
  EXPECT_EQ(counter->value, 0);
  EXPECT_EQ(proxy->target(), counter);
  counter.reset();  // the proxy kept nothing alive
  EXPECT_FALSE(proxy->target());
  // With the target gone, a non-void call returns a value-initialised result: 0 here and "" for
  // name().
  EXPECT_EQ(proxy->forward(&Counter::add, 2), 0);
  EXPECT_EQ(proxy->forward(&Counter::name), "");
  proxy->forward(&Counter::reset);  // no effect
}

TEST(PXWeakReference, CopiesAndTheObjectsOwnReference) {
  auto counter = std::make_shared<Counter>();
  auto ref = PXWeakReference<Counter>::weakRefWithTarget(counter);
  auto copy = PXWeakReference<Counter>::weakRefWithWeakRef(*ref);
  EXPECT_EQ(copy->target(), counter);
  PXWeakReference<Counter> empty;
  EXPECT_FALSE(empty.target());
  // setTarget fills a reference made empty.
  empty.setTarget(counter);
  EXPECT_EQ(empty.target(), counter);
  auto own = weakref(counter);
  EXPECT_EQ(weakref(counter), own);  // made once, carried by the object
  EXPECT_EQ(own->target(), counter);
  std::weak_ptr<Counter> alive = counter;
  counter.reset();  // the object's own reference does not keep it alive
  EXPECT_TRUE(alive.expired());
  EXPECT_FALSE(copy->target());
  // Both the copy and the object's own reference now yield an empty target.
  EXPECT_FALSE(own->target());
}

}  // namespace
