#include "src/Utility/VTBinding.h"

#include <condition_variable>

#include "platform/foundation/RunLoop.h"

const PXBindingKey kBindingKeyEmbeddedClick{"kBindingKeyEmbeddedClick"};
const PXBindingKey kBindingKeyProgressUrl{"kBindingKeyProgressUrl"};
const PXBindingKey kBindKeyPXWeakReference{"BindKey_PXWeakRefernece"};

std::any PXBindable::bindingForKey(const PXBindingKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = bindings_.find(&key);
  return it == bindings_.end() ? std::any() : it->second;
}

void PXBindable::setBinding(std::any value, const PXBindingKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!value.has_value())
    bindings_.erase(&key);
  else
    bindings_[&key] = std::move(value);
}

void PXBindable::removeBinding(const PXBindingKey& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  bindings_.erase(&key);
}

std::shared_ptr<VTNil> VTNil::null() {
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
  if (rg::RunLoop::isMainThread()) {
    block();
    return;
  }
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  rg::dispatchMain([&] {
    block();
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
}
void performBlockInNextRunLoop(std::function<void()> block) { rg::dispatchMain(std::move(block)); }
}  // namespace VTPerform
