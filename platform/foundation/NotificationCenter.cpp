#include "NotificationCenter.h"

#include <atomic>
#include <mutex>
#include <vector>

namespace rg {

namespace {
struct Observer {
  const void* owner;
  std::string name;
  NotificationCenter::Handler handler;
  std::atomic<bool> active{true};
};
}  // namespace

struct NotificationCenter::Impl {
  std::mutex m;
  std::vector<std::shared_ptr<Observer>> observers;  // in the order they were added
};

NotificationCenter::NotificationCenter() : impl_(std::make_unique<Impl>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Never destroyed: observers may post from worker threads while the process exits.
  static NotificationCenter* center = new NotificationCenter();
  return *center;
}

void NotificationCenter::addObserver(const void* owner, const std::string& name, Handler handler) {
  if (!handler) return;
  auto o = std::make_shared<Observer>();
  o->owner = owner;
  o->name = name;
  o->handler = std::move(handler);
  std::lock_guard lock(impl_->m);
  impl_->observers.push_back(std::move(o));
}

void NotificationCenter::removeObserver(const void* owner) {
  std::vector<std::shared_ptr<Observer>> removed;
  std::lock_guard lock(impl_->m);
  auto& v = impl_->observers;
  for (auto it = v.begin(); it != v.end();) {
    if ((*it)->owner == owner) {
      (*it)->active = false;
      removed.push_back(std::move(*it));
      it = v.erase(it);
    } else {
      ++it;
    }
  }
  // The handlers are destroyed after the lock is released (`removed` is declared first).
}

void NotificationCenter::removeObserver(const void* owner, const std::string& name) {
  std::vector<std::shared_ptr<Observer>> removed;
  std::lock_guard lock(impl_->m);
  auto& v = impl_->observers;
  for (auto it = v.begin(); it != v.end();) {
    if ((*it)->owner == owner && (*it)->name == name) {
      (*it)->active = false;
      removed.push_back(std::move(*it));
      it = v.erase(it);
    } else {
      ++it;
    }
  }
}

void NotificationCenter::post(const std::string& name, Value object, ValueDict userInfo) {
  post(Notification{name, std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& n) {
  std::vector<std::shared_ptr<Observer>> targets;
  {
    std::lock_guard lock(impl_->m);
    for (const auto& o : impl_->observers)
      if (o->name == n.name) targets.push_back(o);
  }
  // Observers removed by an earlier handler of this delivery are skipped; the snapshot keeps
  // each handler alive while it runs.
  for (const auto& o : targets)
    if (o->active) o->handler(n);
}

}  // namespace rg
