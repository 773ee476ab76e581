/*
 * Builds and shows preset alerts through PXAlert. Each public preset fixes the title and button
 * labels, or takes them from its arguments, and hands everything to one shared helper. The helper
 * puts the first closure in the cancel position and adds a second button only when the second
 * closure is set. It then shows the alert at once and returns it, so the caller can keep it or
 * drop it.
 */
#include "src/Utility/VTAlertPresets.h"

#include "src/Utility/PXAdapter.h"

namespace {
// Shared by every preset. `others` holds at most one entry, so the alert has one or two buttons.
std::shared_ptr<rg::Alert> show(const std::string& title, const std::string& message,
                                const std::string& cancelTitle, VTAlertView::Handler cancel,
                                const std::string& otherTitle, VTAlertView::Handler other) {
  std::vector<std::pair<std::string, PXAlert::Handler>> others;
  // An empty std::function adds no button, and `otherTitle` is then never read. So a preset called
  // without a retry or confirm closure shows its cancel-position button alone.
  if (other) others.emplace_back(otherTitle, std::move(other));
  auto alert = PXAlert::alertWithTitle(title, message, cancelTitle, std::move(cancel), others);
  alert->show();
  return alert;
}
}  // namespace

std::shared_ptr<rg::Alert> VTAlertView::showVTAlertViewWithTitle(const std::string& title,
                                                                 const std::string& message,
                                                                 Handler back, Handler retry) {
  return show(title, message, "返回", std::move(back), "重试", std::move(retry));
}

std::shared_ptr<rg::Alert> VTAlertView::showVTAlertViewWithTitleCancelSure(
    const std::string& title, const std::string& message, Handler cancel, Handler sure) {
  return show(title, message, "取消", std::move(cancel), "确认", std::move(sure));
}

std::shared_ptr<rg::Alert> VTAlertView::showVTAlertViewWithError(const rg::Error& error,
                                                                 Handler back, Handler retry) {
  // The message is the error's description as it stands. The buttons are the same two as in
  // showVTAlertViewWithTitle.
  return show("错误", error.description, "返回", std::move(back), "重试", std::move(retry));
}

std::shared_ptr<rg::Alert> VTAlertView::showVTAlertViewWithTitleButton(
    const std::string& title, const std::string& message, const std::string& buttonTitle,
    Handler handler) {
  // The nullptr second closure guarantees that the empty title is never used, so exactly one
  // button appears.
  return show(title, message, buttonTitle, std::move(handler), "", nullptr);
}

std::shared_ptr<rg::Alert> VTAlertView::showVTAlertViewWithTitleBackCustom(
    const std::string& title, const std::string& message, const std::string& backTitle,
    Handler back, const std::string& customTitle, Handler custom) {
  return show(title, message, backTitle, std::move(back), customTitle, std::move(custom));
}
