#pragma once
// The adapter every closure adapter is: it answers the methods of the delegate protocols it
// conforms to with closures bound to this adapter instance, is applied once to a target, which
// keeps it alive, and connects the target to itself when applied.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "src/Utility/VTBinding.h"

// The key under which a target that carries bindings keeps its adapter.
extern const PXBindingKey kPXAdapterBaseBindKey;

namespace px_detail {
// Keeps `owned` alive for as long as `target` lives (replacing an earlier attachment). A target
// that carries bindings (`carrier`: the target itself, or null) keeps it among them, so that it
// goes with the target; another target's attachment is kept in a table, which lets go of those
// whose targets have gone whenever something is attached. `carrier` is only read while `target`
// lives.
void attach(const std::shared_ptr<void>& target, PXBindable* carrier, std::shared_ptr<void> owned);
void detach(const void* target, PXBindable* carrier);
bool isAttached(const void* target, const PXBindable* carrier, const void* owned);
// Whether the object carries any attached adapter.
bool hasAttachment(const void* target, const PXBindable* carrier);
}  // namespace px_detail

class PXAdapterBase;

// A delegate protocol as the adapter sees it: its methods by name, required or optional, with
// their type signatures. A method of a platform protocol also names the closure type that
// answers it (the adapter first, then the method's arguments); a binding of another type is
// refused. Where no closure type is named, any closure is taken.
struct PXProtocol {
  struct Method {
    std::string selector;
    std::string types;
    bool required = false;
    const std::type_info* closure = nullptr;
  };
  std::string name;
  std::vector<Method> methods;

  // A method answered by a closure R(PXAdapterBase&, A...).
  template <class R, class... A>
  static Method method(std::string selector, std::string types, bool required) {
    return {std::move(selector), std::move(types), required,
            &typeid(std::function<R(PXAdapterBase&, A...)>)};
  }
};

namespace px_detail {
// The kind a setter taking `std::weak_ptr<K>` connects (a data source or delegate setter).
template <class M>
struct SetterKind {};
template <class C, class K>
struct SetterKind<void (C::*)(std::weak_ptr<K>)> {
  using type = K;
};
template <class M>
using SetterKindOf = typename SetterKind<M>::type;
}  // namespace px_detail

class PXAdapterBase : public std::enable_shared_from_this<PXAdapterBase> {
 public:
  // Without protocols: bindings are ignored.
  PXAdapterBase() = default;
  explicit PXAdapterBase(std::vector<PXProtocol> protocols)
      : conformProtocols_(std::move(protocols)) {}
  PXAdapterBase(const PXAdapterBase&) = delete;
  PXAdapterBase& operator=(const PXAdapterBase&) = delete;
  virtual ~PXAdapterBase();

  // The closure answers `selector` for this adapter only; it receives the adapter first, then the
  // method's arguments, and returns the method's result. A selector no conformed protocol declares
  // raises "PXIllegalArgumentException", as does a closure of another type than the protocol's
  // method. Binding again replaces the closure.
  template <class R, class... A>
  void bindBlock(std::function<R(PXAdapterBase&, A...)> block, const std::string& selector) {
    bindAny(std::any(std::move(block)), selector);
  }
  // Runs the bound closure; R{} (or nothing) when none is bound. A call whose types differ from
  // those bound raises "PXIllegalArgumentException".
  template <class R, class... A>
  R perform(const std::string& selector, A... args) {
    auto it = blocks_.find(selector);
    if (it == blocks_.end()) {
      if constexpr (std::is_void_v<R>)
        return;
      else
        return R{};
    }
    auto* f = std::any_cast<std::function<R(PXAdapterBase&, A...)>>(&it->second);
    if (!f)
      throw PXException("PXIllegalArgumentException",
                        "selector <" + selector + "> called with other types");
    return (*f)(*this, std::forward<A>(args)...);
  }
  bool respondsToSelector(const std::string& selector) const { return blocks_.count(selector) > 0; }
  const std::set<std::string>& blockImpSels() const { return blockImpSels_; }
  const std::optional<std::vector<PXProtocol>>& conformProtocols() const {
    return conformProtocols_;
  }
  // Whether the adapter has its own dispatch table (it has been given a closure).
  bool isSubclassed() const { return subclassed_; }

  std::shared_ptr<void> target() const { return target_.lock(); }
  // The target as the kind it was given as; nothing when it was given as another kind.
  template <class T>
  std::shared_ptr<T> targetAs() const {
    if (!targetType_ || *targetType_ != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(target_.lock());
  }
  // After applying raises "PXIllegalStateExeption".
  template <class T>
  void setTarget(const std::shared_ptr<T>& target) {
    setTargetObject(Target::of(target));
  }
  bool isBound() const { return bound_; }
  // Applies to `target()`; without one raises "PXIllegalStateException".
  void apply();
  // Checks every required method is bound, attaches the adapter to the target (replacing an
  // earlier one), and calls `onApply` with itself. Applying twice raises.
  template <class T>
  void applyToTarget(const std::shared_ptr<T>& target) {
    applyTo(Target::of(target));
  }

 protected:
  // As setTarget and applyToTarget, for a target given as a T that also carries bindings
  // (`carrier` is the target itself): the adapter is kept among them, and goes with the target.
  template <class T>
  void setTarget(const std::shared_ptr<T>& target, PXBindable& carrier) {
    setTargetObject(Target::of(target, &carrier));
  }
  template <class T>
  void applyToTarget(const std::shared_ptr<T>& target, PXBindable& carrier) {
    applyTo(Target::of(target, &carrier));
  }
  // Connects the target to `adapter`, or disconnects it with nothing. The base sets the target's
  // data source and delegate, each only where the target has a setter of that name taking a kind
  // the adapter is.
  virtual void onApply(PXAdapterBase* adapter);
  virtual std::string className() const { return "PXAdapterBase"; }
  // From a destructor: when the target still carries an adapter, it is disconnected (`onApply`
  // with nothing) before this one goes. Once; each class that overrides `onApply` calls it from
  // its own destructor, while its override can still run.
  void disconnectBeforeDestruction();

 private:
  using Connector = std::function<void(const std::shared_ptr<void>&, PXAdapterBase*)>;
  // A target with what is known of its kind: its type, its data source and delegate setters,
  // and whether it carries bindings.
  struct Target {
    std::shared_ptr<void> object;
    std::optional<std::type_index> type;
    Connector connect;
    PXBindable* carrier = nullptr;

    template <class T>
    static Target of(const std::shared_ptr<T>& target, PXBindable* carrier = nullptr) {
      if constexpr (std::is_base_of_v<PXBindable, T>)
        if (!carrier) carrier = target.get();
      if constexpr (std::is_class_v<T>)
        return {target, std::type_index(typeid(T)),
                [](const std::shared_ptr<void>& object, PXAdapterBase* adapter) {
                  connectTarget(*std::static_pointer_cast<T>(object), adapter);
                },
                carrier};
      else
        return {target, std::nullopt, nullptr, carrier};
    }
    template <class T>
    static void connectTarget(T& target, PXAdapterBase* adapter) {
      if constexpr (requires { typename px_detail::SetterKindOf<decltype(&T::setDataSource)>; })
        setWith<px_detail::SetterKindOf<decltype(&T::setDataSource)>>(
            adapter, [&](auto kind) { target.setDataSource(std::move(kind)); });
      // A table's delegate is its table delegate (also its scroll delegate).
      if constexpr (requires { typename px_detail::SetterKindOf<decltype(&T::setTableDelegate)>; })
        setWith<px_detail::SetterKindOf<decltype(&T::setTableDelegate)>>(
            adapter, [&](auto kind) { target.setTableDelegate(std::move(kind)); });
      else if constexpr (requires { typename px_detail::SetterKindOf<decltype(&T::setDelegate)>; })
        setWith<px_detail::SetterKindOf<decltype(&T::setDelegate)>>(
            adapter, [&](auto kind) { target.setDelegate(std::move(kind)); });
    }
    // Sets the adapter as a K, or nothing when disconnecting; an adapter of another kind leaves
    // the setter alone.
    template <class K, class Set>
    static void setWith(PXAdapterBase* adapter, Set set) {
      if (!adapter) return set(std::weak_ptr<K>());
      if (auto kind = std::dynamic_pointer_cast<K>(adapter->shared_from_this()))
        set(std::weak_ptr<K>(kind));
    }
  };

  void bindAny(std::any block, const std::string& selector);
  void setTargetObject(Target target);
  void applyTo(Target target);

  std::optional<std::vector<PXProtocol>> conformProtocols_;
  std::map<std::string, std::any> blocks_;
  std::set<std::string> blockImpSels_;
  std::weak_ptr<void> target_;
  std::optional<std::type_index> targetType_;
  Connector connect_;
  PXBindable* carrier_ = nullptr;  // the target itself when it carries bindings
  bool subclassed_ = false, bound_ = false, disconnected_ = false;
};
