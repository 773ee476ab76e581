#pragma once
// The binding kit's non-visual parts: keyed bindings told apart by key identity, the shared
// placeholder object, weak references and closure performers.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

// Programming errors of the kit ("PXIllegalArgumentException", "PXIllegalStateException").
class PXException : public std::logic_error {
 public:
  PXException(std::string name, const std::string& reason)
      : std::logic_error(reason), name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// A binding key: its identity, not its text, tells keys apart.
struct PXBindingKey {
  const char* text;
};
extern const PXBindingKey kBindingKeyEmbeddedClick;
extern const PXBindingKey kBindingKeyProgressUrl;

// Any object that can carry values attached under keys (views, controls, screens).
class PXBindable {
 public:
  virtual ~PXBindable() = default;
  // The attached value, or an empty any.
  std::any bindingForKey(const PXBindingKey& key) const;
  template <class T>
  std::optional<T> bindingForKeyAs(const PXBindingKey& key) const {
    std::any v = bindingForKey(key);
    if (auto* p = std::any_cast<T>(&v)) return *p;
    return std::nullopt;
  }
  void setBinding(std::any value, const PXBindingKey& key);
  void removeBinding(const PXBindingKey& key);

 private:
  mutable std::mutex mutex_;
  std::map<const PXBindingKey*, std::any> bindings_;
};

// The shared placeholder for "no object", recognised by identity.
class VTNil {
 public:
  static std::shared_ptr<VTNil> null();
  static bool isNil(const std::shared_ptr<void>& p) {
    return p && p == std::static_pointer_cast<void>(null());
  }
};

// A weak reference that reads nothing once its target is gone.
template <class T>
class PXWeakReference {
 public:
  PXWeakReference() = default;
  explicit PXWeakReference(const std::shared_ptr<T>& target) : target_(target) {}
  static std::shared_ptr<PXWeakReference> weakRefWithTarget(const std::shared_ptr<T>& target) {
    return std::make_shared<PXWeakReference>(target);
  }
  // Another reference to the same target.
  static std::shared_ptr<PXWeakReference> weakRefWithWeakRef(const PXWeakReference& other) {
    return std::make_shared<PXWeakReference>(other);
  }
  std::shared_ptr<T> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<T>& target) { target_ = target; }

 private:
  std::weak_ptr<T> target_;
};

// The object's own weak reference, made on first use and carried by the object.
extern const PXBindingKey kBindKeyPXWeakReference;
template <class T>
std::shared_ptr<PXWeakReference<T>> weakref(const std::shared_ptr<T>& object) {
  static_assert(std::is_base_of_v<PXBindable, T>, "the object carries its reference as a binding");
  if (!object) return nullptr;
  if (auto kept = object->template bindingForKeyAs<std::shared_ptr<PXWeakReference<T>>>(
          kBindKeyPXWeakReference))
    return *kept;
  auto ref = PXWeakReference<T>::weakRefWithTarget(object);
  object->setBinding(ref, kBindKeyPXWeakReference);
  return ref;
}

// Closure performers.
namespace VTPerform {
void performBlock(const std::function<void()>& block);
void performBlockAfterDelay(std::function<void()> block, double seconds);  // main run loop
void performBlockInBackground(std::function<void()> block);
void performBlockOnMainThread(std::function<void()> block, bool waitUntilDone);
void performBlockInNextRunLoop(std::function<void()> block);
}  // namespace VTPerform
