/*
 * Keeps a process-wide list of readers that fromValue tries, in registration order, after a direct
 * VTPayableOrder unwrap fails. Registration and reading hold the same mutex. Also shows the alert
 * for a checkout whose outcome is unknown.
 */
#include "src/payment/VTPayableOrder.h"

#include <mutex>

#include "src/Utility/VTAlertPresets.h"

namespace {

using Reader = std::function<std::shared_ptr<VTPayableOrder>(const rg::Value&)>;

// Registration may come from any thread that makes an order; reading is on the main thread.
std::mutex& readersLock() {
  static std::mutex lock;
  return lock;
}

std::vector<Reader>& readers() {
  static std::vector<Reader> list;
  return list;
}

}  // namespace

void VTPayableOrder::addReader(Reader reader) {
  std::lock_guard<std::mutex> hold(readersLock());
  readers().push_back(std::move(reader));
}

std::shared_ptr<VTPayableOrder> VTPayableOrder::fromValue(const rg::Value& value) {
  if (auto order = value.asObject<VTPayableOrder>()) return order;
  std::lock_guard<std::mutex> hold(readersLock());
  // The first reader that gives a non-null order wins, and the rest are not asked.
  for (const auto& read : readers())
    if (auto order = read(value)) return order;
  return nullptr;
}

void VTPayableOrder::showCheckoutOutcomeUnknown(const VTPayableOrder& order, const rg::Error* error,
                                                std::function<void()> retry) {
  // With no error or an empty description, the message is only the order's text, with no leading
  // line break.
  const std::string said = error ? error->description : "";
  VTAlertView::showVTAlertViewWithTitle(
      "错误", (said.empty() ? "" : said + "\n") + order.checkoutOutcomeUnknownText(), nullptr,
      std::move(retry));
}
