#include "src/Utility/PXAdapterBase.h"

#include <cstdio>

PXAdapterBase::~PXAdapterBase() = default;

void PXAdapterBase::bindAny(std::any block, const std::string& selector) {
  if (!conformProtocols_) return;  // plain adapter: nothing to answer
  for (const auto& protocol : *conformProtocols_)
    for (const auto& method : protocol.methods)
      if (method.selector == selector) {
        blocks_[selector] = std::move(block);
        blockImpSels_.insert(selector);
        return;
      }
  std::string names;
  for (const auto& protocol : *conformProtocols_)
    names += (names.empty() ? "" : ", ") + protocol.name;
  throw PXException("PXIllegalArgumentException",
                    "selector <" + selector + "> cannot find in protocols: {(" + names + ")}");
}

void PXAdapterBase::setTarget(const std::shared_ptr<void>& target) {
  if (bound_)
    throw PXException("PXIllegalStateExeption",
                      "Cannot change target after adapter has benn applied");
  target_ = target;
}

void PXAdapterBase::apply() {
  auto target = target_.lock();
  if (!target)
    throw PXException(
        "PXIllegalStateException",
        "No target to apply, use \"applyToTarget:\" or \"setTarget:\" to specify a target");
  applyToTarget(target);
}

void PXAdapterBase::applyToTarget(const std::shared_ptr<void>& target) {
  if (bound_)
    throw PXException(
        "PXIllegalStateExcetion",
        "Adapter <PXAdapterBase> has already bound to a target <target>, cannot apply again");
  if (conformProtocols_)
    for (const auto& protocol : *conformProtocols_)
      for (const auto& method : protocol.methods)
        if (method.required && !respondsToSelector(method.selector))
          throw PXException("PXIllegalStateException", "The required method [" + method.selector +
                                                           "] with type [" + method.types +
                                                           "] must be implemented");
  px_detail::attach(target, shared_from_this());
  target_ = target;
  onApply(this);
  bound_ = true;
}
