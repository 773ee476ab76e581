/*
 * Builds the card-confirmation pop-up in code and lets a presenter fill it through `fill`, with
 * two static helpers that format amounts and uses. loadView lays out the card-number row, a
 * sub-view of amounts whose caption labels carry tags, and the cancel and confirm buttons.
 * viewDidLoad wires only cancel. fill first forces the view to load so the labels exist, then
 * relabels the captions for a count card and, for a short card, colours the balance and either
 * retitles confirm or disables it.
 */
#include "src/payment/VTMemberConfirmViewController.h"

#include <cmath>
#include <cstdio>

#include "platform/kits/standins/Analytics.h"

using namespace rg;

namespace {
// Fixed pop-up size: the buttons end at 168 + 40 = 208, inside the 226-point height.
constexpr double kWidth = 280, kHeight = 226;
}  // namespace

VTMemberConfirmViewController::VTMemberConfirmViewController() = default;

void VTMemberConfirmViewController::loadView() {
  buildFrame(kWidth, kHeight);
  cardNumLabel_ = addRow(contentView_, 54, "会员卡号：");
  // The amounts get their own sub-view, so `fill` can find their captions by tag inside it.
  amountsView_ = std::make_shared<View>(Rect{0, 86, kWidth, 64});
  amountsView_->setBackgroundColor(Color::clear());
  contentView_->addSubview(amountsView_);
  cardBalanceLabel_ = addRow(amountsView_, 0, "卡余额：", kBalanceCaptionTag);
  totalLabel_ = addRow(amountsView_, 32, "消费金额：", kTotalCaptionTag);

  // Both buttons share what is left after 16-point side margins and a 12-point gap: (280 − 32 −
  // 12) / 2 = 118 points each.
  const double w = (kWidth - 16 * 2 - 12) / 2;
  cancelButton_ = makeButton({16, 168, w, 40}, "取消", false);
  contentView_->addSubview(cancelButton_);
  confirmButton_ = makeButton({16 + w + 12, 168, w, 40}, "确认支付", true);
  contentView_->addSubview(confirmButton_);
}

void VTMemberConfirmViewController::viewDidLoad() {
  VTPaymentPopupViewController::viewDidLoad();
  setTitle("信息确认");
  // A weak reference, so the button's handler does not keep the controller alive.
  auto weak = weakSelf<VTMemberConfirmViewController>();
  cancelButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onCancel();
      },
      ControlEventTouchUpInside);
}

void VTMemberConfirmViewController::viewWillAppear(bool animated) {
  VTPaymentPopupViewController::viewWillAppear(animated);
  // Paired with endLogPageView under the same page name in viewWillDisappear.
  kits::Analytics::shared().beginLogPageView("VTMemberConfirmViewController");
}

void VTMemberConfirmViewController::viewWillDisappear(bool animated) {
  VTPaymentPopupViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTMemberConfirmViewController");
}

void VTMemberConfirmViewController::fill(const Fill& f) {
  // Calling view() runs loadView if needed, so the labels it creates exist before they are
  // written.
  view();
  cardNumLabel_->setText(f.cardNumber);
  if (f.countCard) {
    if (auto c = std::dynamic_pointer_cast<Label>(amountsView_->viewWithTag(kBalanceCaptionTag)))
      c->setText("卡剩余次数：");
    if (auto c = std::dynamic_pointer_cast<Label>(amountsView_->viewWithTag(kTotalCaptionTag)))
      c->setText("总消耗次数：");
  }
  if (f.covers) {
    cardBalanceLabel_->setText(f.balanceText);
    cardBalanceLabel_->setTextColor(VTPopupValueColor());
  } else {
    cardBalanceLabel_->setText(f.balanceText + (f.countCard ? "（次数不足）" : "（余额不足）"));
    cardBalanceLabel_->setTextColor(VTPopupShortColor());
    // Only a short card touches the confirm button: TopUp changes its title, Disable turns it off.
    if (f.whenShort == WhenShort::TopUp)
      confirmButton_->setTitle(std::string("充值"));
    else
      confirmButton_->setEnabled(false);
  }
  totalLabel_->setText(f.totalText);
}

// The sign is printed apart from the absolute value, so a negative amount reads correctly: −1505
// cents gives "￥-15.05", and 7 cents gives "￥0.07" through the %02lld padding.
std::string VTMemberConfirmViewController::totalText(int64_t cents,
                                                     const std::optional<std::string>& display) {
  char buf[64];
  const char* sign = cents < 0 ? "-" : "";
  const int64_t a = cents < 0 ? -cents : cents;
  std::snprintf(buf, sizeof buf, "￥%s%lld.%02lld", sign, static_cast<long long>(a / 100),
                static_cast<long long>(a % 100));
  std::string out = buf;
  // With a display text, 1505 cents becomes "￥15.05 (…)" with that text inside the parentheses.
  if (display) out += " (" + *display + ")";
  return out;
}

std::string VTMemberConfirmViewController::countText(int64_t hundredths) {
  char buf[32];
  // Prints the whole number of uses: 275 hundredths is 2.75 and prints "3", while 1200 prints
  // "12".
  std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(hundredths) / 100.0);
  return buf;
}
