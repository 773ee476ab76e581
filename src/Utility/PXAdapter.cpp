#include "src/Utility/PXAdapter.h"

#include <map>
#include <mutex>

#include "src/Utility/VTLog.h"

namespace px_detail {
namespace {
struct Attachment {
  std::weak_ptr<void> target;
  std::shared_ptr<void> owned;
};
std::mutex gMutex;
std::map<const void*, Attachment> gAttachments;
void sweepLocked() {
  for (auto it = gAttachments.begin(); it != gAttachments.end();)
    it = it->second.target.expired() ? gAttachments.erase(it) : std::next(it);
}
}  // namespace

void attach(const std::shared_ptr<void>& target, std::shared_ptr<void> owned) {
  std::shared_ptr<void> previous;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    sweepLocked();
    auto& slot = gAttachments[target.get()];
    previous = std::move(slot.owned);
    slot = {target, std::move(owned)};
  }
  // The replaced adapter is released outside the lock (its destructor may detach).
}

void detach(const void* target) {
  std::shared_ptr<void> previous;
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gAttachments.find(target);
  if (it != gAttachments.end()) {
    previous = std::move(it->second.owned);
    gAttachments.erase(it);
  }
}

bool isAttached(const void* target, const void* owned) {
  std::lock_guard<std::mutex> lock(gMutex);
  auto it = gAttachments.find(target);
  return it != gAttachments.end() && it->second.owned.get() == owned;
}
}  // namespace px_detail

void PXAlertViewAdapter::clickedButtonAtIndex(rg::Alert&, int index) {
  if (index >= 0 && index < static_cast<int>(handlers_.size())) {
    if (handlers_[static_cast<size_t>(index)]) handlers_[static_cast<size_t>(index)]();
  } else {
    VTLog("WARN", "Click on unhandlable button at position " + std::to_string(index));
  }
}

void PXAlertViewAdapter::applyToTarget(const std::shared_ptr<rg::Alert>& alert) {
  if (bound_)
    throw PXException(
        "PXIllegalStateExcetion",
        "Adapter <PXAlertViewAdapter> has already bound to a target <Alert>, cannot apply again");
  px_detail::attach(alert, shared_from_this());
  alert->setDelegate(weak_from_this());
  bound_ = true;
}

namespace PXAlert {
std::shared_ptr<rg::Alert> alertWithTitle(
    const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
    Handler cancelButtonHandler, const std::vector<std::pair<std::string, Handler>>& others) {
  std::vector<Handler> handlers;
  handlers.push_back(cancelButtonHandler ? std::move(cancelButtonHandler) : Handler([] {}));
  std::vector<std::string> titles;
  for (const auto& [t, h] : others) {
    if (!h)
      throw PXException("PXIllegalArgumentException",
                        "The handler of title \"" + t + "\" should not be nil !");
    titles.push_back(t);
    handlers.push_back(h);
  }
  auto alert = rg::Alert::make(title, message, cancelButtonTitle, titles);
  auto adapter = std::make_shared<PXAlertViewAdapter>(std::move(handlers));
  adapter->applyToTarget(alert);
  return alert;
}
}  // namespace PXAlert
