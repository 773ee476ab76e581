/*
 * Keeps each applied adapter alive through its target, and lets an adapter bind closures, check
 * them and connect to that target. applyTo checks that every required method has a closure and
 * attaches the adapter through px_detail. The attachment is a binding on a target that carries
 * bindings, or else a mutex-guarded table entry keyed by the target's address that holds a weak
 * reference to it. applyTo then connects the target through onApply. Releasing an attachment
 * destroys the adapter, whose destructor disconnects the target only while the target still
 * carries some adapter.
 */
#include "src/Utility/PXAdapterBase.h"

#include <cstdio>
#include <mutex>

const PXBindingKey kPXAdapterBaseBindKey{"__PXAdapterBase_BindKey__"};

namespace px_detail {
namespace {
struct Attachment {
  std::weak_ptr<void> target;
  std::shared_ptr<void> owned;
};
std::mutex gMutex;
std::map<const void*, Attachment> gAttachments;
// Erases entries whose target has expired; only attach runs it, so the table shrinks only when
// something new is attached.
void sweepLocked() {
  for (auto it = gAttachments.begin(); it != gAttachments.end();)
    it = it->second.target.expired() ? gAttachments.erase(it) : std::next(it);
}
std::shared_ptr<void> carried(const PXBindable& carrier) {
  return carrier.bindingForKeyAs<std::shared_ptr<void>>(kPXAdapterBaseBindKey).value_or(nullptr);
}
}  // namespace

void attach(const std::shared_ptr<void>& target, PXBindable* carrier, std::shared_ptr<void> owned) {
  // The replaced adapter is released outside the locks (its destructor may disconnect the target,
  // asking whether the target carries an adapter).
  std::shared_ptr<void> previous;
  if (carrier) {
    previous = carried(*carrier);
    if (owned)
      carrier->setBinding(std::move(owned), kPXAdapterBaseBindKey, PXBindingPolicy::Retain);
    else
      carrier->removeBinding(kPXAdapterBaseBindKey);
    return;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  sweepLocked();
  auto& slot = gAttachments[target.get()];
  previous = std::move(slot.owned);
  slot = {target, std::move(owned)};
}

void detach(const void* target, PXBindable* carrier) {
  std::shared_ptr<void> previous;
  if (carrier) {
    previous = carried(*carrier);
    carrier->removeBinding(kPXAdapterBaseBindKey);
    return;
  }
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gAttachments.find(target);
  if (it != gAttachments.end()) {
    previous = std::move(it->second.owned);
    gAttachments.erase(it);
  }
}

bool isAttached(const void* target, const PXBindable* carrier, const void* owned) {
  if (carrier) return carried(*carrier).get() == owned;
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gAttachments.find(target);
  return it != gAttachments.end() && it->second.owned.get() == owned;
}

bool hasAttachment(const void* target, const PXBindable* carrier) {
  if (carrier) return carried(*carrier) != nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gAttachments.find(target);
  // The expiry check keeps an entry left by a dead target, whose address a new object may reuse,
  // from counting.
  return it != gAttachments.end() && it->second.owned && !it->second.target.expired();
}
}  // namespace px_detail

namespace {
// Renders a pointer with %p for the exception messages below.
std::string address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}
}  // namespace

PXAdapterBase::~PXAdapterBase() { disconnectBeforeDestruction(); }

void PXAdapterBase::disconnectBeforeDestruction() {
  // Runs once, and only for an applied adapter; when a subclass destructor has already run it,
  // disconnected_ stops the base destructor's call.
  if (disconnected_ || !bound_) return;
  disconnected_ = true;
  // Gone with its target, or taken off it: nothing to disconnect.
  auto target = target_.lock();
  // When this adapter goes because another replaced it, the newcomer is already attached, so the
  // target is cleared here and reconnected by the newcomer's onApply.
  if (target && px_detail::hasAttachment(target.get(), carrier_)) onApply(nullptr);
}

void PXAdapterBase::onApply(PXAdapterBase* adapter) {
  auto target = target_.lock();
  if (target && connect_) connect_(target, adapter);
}

void PXAdapterBase::bindAny(std::any block, const std::string& selector) {
  // Set even for an adapter without protocols, whose binding is then dropped.
  subclassed_ = true;
  if (!conformProtocols_) return;  // plain adapter: nothing to answer
  for (const auto& protocol : *conformProtocols_)
    for (const auto& method : protocol.methods)
      if (method.selector == selector) {
        // A method naming no closure type takes any closure; otherwise the std::any must hold
        // exactly the std::function type the protocol names.
        if (method.closure && block.type() != *method.closure)
          throw PXException("PXIllegalArgumentException",
                            "selector <" + selector + "> cannot be answered by a closure of " +
                                "other types than [" + method.types + "]");
        blocks_[selector] = std::move(block);
        blockImpSels_.insert(selector);
        return;
      }
  // Joins every conformed protocol's name; protocols A and B give "{(A, B)}".
  std::string names;
  for (const auto& protocol : *conformProtocols_)
    names += (names.empty() ? "" : ", ") + protocol.name;
  throw PXException("PXIllegalArgumentException",
                    "selector <" + selector + "> cannot find in protocols: {(" + names + ")}");
}

void PXAdapterBase::setTargetObject(Target target) {
  if (bound_)
    throw PXException("PXIllegalStateExeption",
                      "Cannot change target after adapter has benn applied");
  target_ = target.object;
  targetType_ = target.type;
  connect_ = std::move(target.connect);
  carrier_ = target.carrier;
}

void PXAdapterBase::apply() {
  auto target = target_.lock();
  if (!target)
    throw PXException(
        "PXIllegalStateException",
        "No target to apply, use \"applyToTarget:\" or \"setTarget:\" to specify a target");
  // Re-uses the target, kind, connector and carrier stored by setTarget.
  applyTo({target, targetType_, connect_, carrier_});
}

void PXAdapterBase::applyTo(Target target) {
  if (bound_)
    throw PXException("PXIllegalStateExcetion", "Adapter <" + className() + ": " + address(this) +
                                                    "> has already bound to a target <" +
                                                    address(target_.lock().get()) +
                                                    ">, cannot apply again");
  if (conformProtocols_)
    for (const auto& protocol : *conformProtocols_)
      for (const auto& method : protocol.methods)
        if (method.required && !respondsToSelector(method.selector))
          throw PXException("PXIllegalStateException", "The required method [" + method.selector +
                                                           "] with type [" + method.types +
                                                           "] must be implemented");
  // Attaching before onApply matters: it releases any adapter attached earlier, whose destructor
  // disconnects the target, so this adapter's connection comes after that disconnect.
  px_detail::attach(target.object, target.carrier, shared_from_this());
  target_ = target.object;
  targetType_ = target.type;
  connect_ = std::move(target.connect);
  carrier_ = target.carrier;
  onApply(this);
  // Set only after onApply returns, so an adapter counts as bound once its target is connected.
  bound_ = true;
}
