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

// How an attached object is held: not kept alive (read as nothing once it is gone), kept
// alive, or copied when attached; each with or without locking. Attachments are always made
// under the carrier's lock, so the two forms of each behave alike.
enum class PXBindingPolicy { Assign, RetainNonatomic, CopyNonatomic, Retain, Copy };

namespace px_detail {
template <class T>
struct IsSharedPtr : std::false_type {};
template <class U>
struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {
  using Element = U;
};
}  // namespace px_detail

// Any object that can carry values attached under keys (views, controls, screens).
class PXBindable {
 public:
  virtual ~PXBindable() = default;
  // The attached value, or an empty any (an object attached without being kept reads as its
  // weak reference: use bindingForKeyAs).
  std::any bindingForKey(const PXBindingKey& key) const;
  template <class T>
  std::optional<T> bindingForKeyAs(const PXBindingKey& key) const {
    std::any v = bindingForKey(key);
    if (auto* p = std::any_cast<T>(&v)) return *p;
    if constexpr (px_detail::IsSharedPtr<T>::value) {
      using U = typename px_detail::IsSharedPtr<T>::Element;
      if (auto* w = std::any_cast<std::weak_ptr<U>>(&v))
        if (auto held = w->lock()) return held;
    }
    return std::nullopt;
  }
  // Attaches the value kept alive, without locking (the kit's own attachments).
  void setBinding(std::any value, const PXBindingKey& key);
  // Attaches an object with the given policy.
  template <class U>
  void setBinding(const std::shared_ptr<U>& object, const PXBindingKey& key,
                  PXBindingPolicy policy) {
    switch (policy) {
      case PXBindingPolicy::Assign:
        if (object)
          setBinding(std::weak_ptr<U>(object), key);
        else
          removeBinding(key);
        return;
      case PXBindingPolicy::Copy:
      case PXBindingPolicy::CopyNonatomic:
        if constexpr (std::is_copy_constructible_v<U>) {
          setBinding(object ? std::make_shared<U>(*object) : nullptr, key);
          return;
        }
        [[fallthrough]];
      default:
        setBinding(object, key);
    }
  }
  // A plain value is held as given under every policy (it has no owner to keep alive).
  template <class T, class = std::enable_if_t<!px_detail::IsSharedPtr<std::decay_t<T>>::value>>
  void setBinding(T&& value, const PXBindingKey& key, PXBindingPolicy) {
    setBinding(std::any(std::forward<T>(value)), key);
  }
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

// Posted, with the going object's address as its object, when an object made to tell of its
// end (PXWeakReference::dynamicSubclassForTarget) goes.
inline constexpr const char* kPXAutozeroingWeakReferenceWillDealloc =
    "NOTIFICATION__PX_AUTOZEROING_WEAK_REFERENCE_WILL_DEALLOC__";

namespace px_detail {
// Makes `target` post kPXAutozeroingWeakReferenceWillDealloc (and log it) when it goes.
void tellDeallocOf(PXBindable& target);
// Runs `onDealloc` once when the object at `address` tells of its end; for `owner` until stopped.
void observeDealloc(const void* owner, const void* address, std::function<void()> onDealloc);
void stopObservingDealloc(const void* owner);
}  // namespace px_detail

// A weak reference that reads nothing once its target is gone.
template <class T>
class PXWeakReference {
 public:
  PXWeakReference() = default;
  explicit PXWeakReference(const std::shared_ptr<T>& target) : target_(target) {}
  PXWeakReference(const PXWeakReference& other) : target_(other.target_) {}
  PXWeakReference& operator=(const PXWeakReference& other) {
    target_ = other.target_;
    return *this;
  }
  ~PXWeakReference() { px_detail::stopObservingDealloc(this); }

  // The second way of learning of a target's end: the target is made to tell when it goes,
  // and a registered reference then forgets it (targetWillDealloc). The target must carry
  // bindings.
  static void dynamicSubclassForTarget(const std::shared_ptr<T>& target) {
    static_assert(std::is_base_of_v<PXBindable, T>, "the target tells of its end by a binding");
    if (target) px_detail::tellDeallocOf(*target);
  }
  void registerDeallocListener() {
    auto target = target_.lock();
    if (!target) return;
    px_detail::observeDealloc(this, target.get(), [this] { targetWillDealloc(); });
  }
  void unregisterDeallocListener() { px_detail::stopObservingDealloc(this); }
  void targetWillDealloc() {
    unregisterDeallocListener();
    target_.reset();
  }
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

// Closure performers, two families of the same five operations: run now, after a delay on the
// main run loop, on a background thread, on the main thread (waiting or not), and in the main
// run loop's next turn.
namespace PXPerform {
void performRunnable(const std::function<void()>& runnable);
void performRunnableAfterDelay(std::function<void()> runnable, double seconds);
void performRunnableInBackground(std::function<void()> runnable);
void performRunnableOnMainThread(std::function<void()> runnable, bool waitUntilDone);
void performRunnableNextRunLoop(std::function<void()> runnable);
}  // namespace PXPerform

namespace VTPerform {
void performBlock(const std::function<void()>& block);
void performBlockAfterDelay(std::function<void()> block, double seconds);  // main run loop
void performBlockInBackground(std::function<void()> block);
void performBlockOnMainThread(std::function<void()> block, bool waitUntilDone);
void performBlockInNextRunLoop(std::function<void()> block);
}  // namespace VTPerform
