/*
 * Keeps each object's bindings in a mutex-guarded map keyed by each PXBindingKey's address. On top
 * of that it builds an end-of-life notice: tellDeallocOf attaches a DeallocTeller whose destructor
 * posts kPXAutozeroingWeakReferenceWillDealloc with the carrier's address, and observeDealloc
 * matches that address to run a callback. The VTPerform and PXPerform functions run closures now,
 * later, in the background or on the main run loop.
 */
#include "src/Utility/VTBinding.h"

#include <condition_variable>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "src/Utility/VTLog.h"

const PXBindingKey kBindingKeyEmbeddedClick{"kBindingKeyEmbeddedClick"};
const PXBindingKey kBindingKeyProgressUrl{"kBindingKeyProgressUrl"};
const PXBindingKey kBindKeyPXWeakReference{"BindKey_PXWeakRefernece"};

std::any PXBindable::bindingForKey(const PXBindingKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Lookup uses the key object's address, so two keys with the same text are still different keys.
  auto it = bindings_.find(&key);
  return it == bindings_.end() ? std::any() : it->second;
}

void PXBindable::setBinding(std::any value, const PXBindingKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty any erases the key instead of storing an empty value, so an empty result from
  // bindingForKey means nothing is attached.
  if (!value.has_value())
    bindings_.erase(&key);
  else
    bindings_[&key] = std::move(value);
}

void PXBindable::removeBinding(const PXBindingKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  bindings_.erase(&key);
}

namespace px_detail {
namespace {
const PXBindingKey kBindKeyDeallocTeller{"BindKey_PXDeallocTeller"};
// Carried by an object that tells of its end: it goes with the object's bindings.
struct DeallocTeller {
  explicit DeallocTeller(const void* a) : address(a) {}
  // Runs when the last holder of the teller lets go, normally the carrier's bindings map as the
  // carrier is destroyed.
  ~DeallocTeller() {
    rg::NotificationCenter::defaultCenter().post(
        kPXAutozeroingWeakReferenceWillDealloc,
        rg::Value(static_cast<long long>(reinterpret_cast<intptr_t>(address))));
    VTLog("DEBUG", "Object will-deallocate notification sent");
  }
  const void* address;
};
}  // namespace

void tellDeallocOf(PXBindable& target) {
  // Returns early if a teller is already attached, so a carrier posts its notice once however
  // often this is called.
  if (target.bindingForKey(kBindKeyDeallocTeller).has_value()) return;
  target.setBinding(std::make_shared<DeallocTeller>(&target), kBindKeyDeallocTeller);
}

void observeDealloc(const void* owner, const void* address, std::function<void()> onDealloc) {
  const long long wanted = static_cast<long long>(reinterpret_cast<intptr_t>(address));
  auto& center = rg::NotificationCenter::defaultCenter();
  // Removing the owner's earlier observer first means an owner watches one address at a time:
  // watching A and then B leaves only B.
  center.removeObserver(owner, kPXAutozeroingWeakReferenceWillDealloc);
  center.addObserver(owner, kPXAutozeroingWeakReferenceWillDealloc,
                     [wanted, onDealloc](const rg::Notification& n) {
                       // Every departing object posts the same name, so the address does the
                       // filtering: an object at 0x1000 posts 4096, and only observers whose
                       // wanted value is 4096 run.
                       if (n.object.asInt() == wanted) onDealloc();
                     });
}

void stopObservingDealloc(const void* owner) {
  rg::NotificationCenter::defaultCenter().removeObserver(owner,
                                                         kPXAutozeroingWeakReferenceWillDealloc);
}
}  // namespace px_detail

std::shared_ptr<VTNil> VTNil::null() {
  // Created once on first call and kept for the program's life, so isNil can recognise it by
  // pointer identity.
  static std::shared_ptr<VTNil> instance = std::make_shared<VTNil>();
  return instance;
}

namespace VTPerform {
void performBlock(const std::function<void()>& block) {
  if (block) block();
}
void performBlockAfterDelay(std::function<void()> block, double seconds) {
  rg::RunLoop::main().postAfter(seconds, std::move(block));
}
void performBlockInBackground(std::function<void()> block) { rg::dispatchGlobal(std::move(block)); }
void performBlockOnMainThread(std::function<void()> block, bool waitUntilDone) {
  if (!waitUntilDone) {
    rg::dispatchMain(std::move(block));
    return;
  }
  // On the main thread, waiting for the main thread would never finish, so the block runs inline
  // instead.
  if (rg::RunLoop::isMainThread()) {
    block();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // The block captures these locals by reference, which works because this frame waits below until
  // done is set.
  rg::dispatchMain([&] {
    block();
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(m);
  // The predicate covers spurious wakeups and a notify that arrives before the wait begins.
  cv.wait(lock, [&] { return done; });
}
void performBlockInNextRunLoop(std::function<void()> block) { rg::dispatchMain(std::move(block)); }
}  // namespace VTPerform

namespace PXPerform {
void performRunnable(const std::function<void()>& runnable) { VTPerform::performBlock(runnable); }
void performRunnableAfterDelay(std::function<void()> runnable, double seconds) {
  VTPerform::performBlockAfterDelay(std::move(runnable), seconds);
}
void performRunnableInBackground(std::function<void()> runnable) {
  VTPerform::performBlockInBackground(std::move(runnable));
}
void performRunnableOnMainThread(std::function<void()> runnable, bool waitUntilDone) {
  VTPerform::performBlockOnMainThread(std::move(runnable), waitUntilDone);
}
void performRunnableNextRunLoop(std::function<void()> runnable) {
  VTPerform::performBlockInNextRunLoop(std::move(runnable));
}
}  // namespace PXPerform
