#pragma once
// A forwarding proxy that holds its target weakly: a message reaches the target while it exists
// and has no effect (a zero result) once it is gone.
#include <memory>
#include <type_traits>
#include <utility>

#include "src/Utility/VTBinding.h"

template <class T>
class PXWeakTargetProxy {
 public:
  static std::shared_ptr<PXWeakTargetProxy> proxyWithTarget(const std::shared_ptr<T>& target) {
    return std::make_shared<PXWeakTargetProxy>(target);
  }
  explicit PXWeakTargetProxy(const std::shared_ptr<T>& target) : target_(target) {}
  // The target of a weak reference.
  explicit PXWeakTargetProxy(const PXWeakReference<T>& reference) : target_(reference.target()) {}

  std::shared_ptr<T> target() const { return target_.lock(); }

  template <class R, class... P, class... A>
  R forward(R (T::*method)(P...), A&&... args) const {
    return call<R>([&](T& t) { return (t.*method)(std::forward<A>(args)...); });
  }
  template <class R, class... P, class... A>
  R forward(R (T::*method)(P...) const, A&&... args) const {
    return call<R>([&](T& t) { return (t.*method)(std::forward<A>(args)...); });
  }

 private:
  template <class R, class F>
  R call(F&& f) const {
    auto t = target_.lock();
    if constexpr (std::is_void_v<R>) {
      if (t) f(*t);
    } else {
      if (!t) return R{};
      return f(*t);
    }
  }
  std::weak_ptr<T> target_;
};
