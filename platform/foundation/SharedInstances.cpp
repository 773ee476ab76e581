#include "platform/foundation/SharedInstances.h"

#include <mutex>
#include <utility>
#include <vector>

namespace rg {

namespace {

struct Registry {
  std::mutex m;
  std::vector<std::pair<std::string, std::function<void()>>> resets;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: instances register until the very end
  return *r;
}

}  // namespace

void registerSharedReset(const std::string& name, std::function<void()> reset) {
  std::lock_guard lock(registry().m);
  registry().resets.emplace_back(name, std::move(reset));
}

void resetSharedInstancesForTesting() {
  std::vector<std::function<void()>> resets;
  {
    std::lock_guard lock(registry().m);
    for (auto& entry : registry().resets) resets.push_back(entry.second);
  }
  // Later instances may lean on earlier ones (a cache on the object store): reset them first.
  for (auto it = resets.rbegin(); it != resets.rend(); ++it) (*it)();
}

std::vector<std::string> registeredSharedInstances() {
  std::lock_guard lock(registry().m);
  std::vector<std::string> names;
  for (auto& entry : registry().resets) names.push_back(entry.first);
  return names;
}

}  // namespace rg
