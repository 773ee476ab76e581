#pragma once
#include <functional>
#include <string>

#include "Value.h"

namespace rg {

struct Notification {
  std::string name;
  Value object;
  ValueDict userInfo;
};

// Delivery is synchronous, on the posting thread, in the order observers were added.
// An observer is identified by an owner pointer (usually `this`); removing it from inside a
// delivery is safe.
class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();

  using Handler = std::function<void(const Notification&)>;
  void addObserver(const void* owner, const std::string& name, Handler handler);
  void removeObserver(const void* owner);
  void removeObserver(const void* owner, const std::string& name);
  void post(const std::string& name, Value object = {}, ValueDict userInfo = {});
  void post(const Notification& n);

  struct Impl;
  NotificationCenter();
  ~NotificationCenter();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rg
