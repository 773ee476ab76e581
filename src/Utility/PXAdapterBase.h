#pragma once
// The generic adapter: answers the methods of the delegate protocols it conforms to with
// closures bound to this adapter instance, is applied once to a target and is kept alive by it.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTBinding.h"

// A delegate protocol as the adapter sees it: its methods by name, required or optional, with
// their type signatures.
struct PXProtocol {
  struct Method {
    std::string selector;
    std::string types;
    bool required = false;
  };
  std::string name;
  std::vector<Method> methods;
};

class PXAdapterBase : public std::enable_shared_from_this<PXAdapterBase> {
 public:
  // Without protocols: bindings are ignored.
  PXAdapterBase() = default;
  explicit PXAdapterBase(std::vector<PXProtocol> protocols)
      : conformProtocols_(std::move(protocols)) {}
  virtual ~PXAdapterBase();

  // The closure answers `selector` for this adapter only; it receives the adapter first, then the
  // method's arguments, and returns the method's result. A selector no conformed protocol declares
  // raises "PXIllegalArgumentException". Binding again replaces the closure.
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

  std::shared_ptr<void> target() const { return target_.lock(); }
  // After applying raises "PXIllegalStateExeption".
  void setTarget(const std::shared_ptr<void>& target);
  bool isBound() const { return bound_; }
  // Applies to `target()`; without one raises "PXIllegalStateException".
  void apply();
  // Checks every required method is bound, attaches the adapter to the target (replacing an
  // earlier one), and calls `onApply` with itself. Applying twice raises.
  void applyToTarget(const std::shared_ptr<void>& target);

 protected:
  // Connects the target to `adapter` (nothing disconnects it). Subclasses set the delegate.
  virtual void onApply(PXAdapterBase*) {}

 private:
  void bindAny(std::any block, const std::string& selector);
  std::optional<std::vector<PXProtocol>> conformProtocols_;
  std::map<std::string, std::any> blocks_;
  std::set<std::string> blockImpSels_;
  std::weak_ptr<void> target_;
  bool bound_ = false;
};
