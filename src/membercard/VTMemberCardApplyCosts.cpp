/*
 * Reads a grade's opening costs from the use-policy answer and drives the cost panel that shows
 * them. VTMemberCardOpeningCosts pulls each amount's text from the policy by name. It formats
 * those texts for the panel with shown() and adds the three charged amounts with total(). The
 * panel's show() copies the four shown texts into the labels tagged 250 to 253, and showLoading()
 * and showRetry() switch to the loading view, which shares the panel's frame.
 */
#include "src/membercard/VTMemberCardApplyCosts.h"

#include "src/membercard/VTMemberCardSupport.h"

using namespace rg;
using VTMemberCard::attribute;

namespace {

// The amounts an opening charges, by the captions the cost panel shows them under.
struct OpeningAmount {
  const char* key;
  const char* caption;
};
// total() walks these in this order, so a refusal names the first unreadable amount in it; the
// captions appear only in that refusal.
constexpr OpeningAmount kOpeningAmounts[] = {
    {"firstMinInAmt", "首次充值"}, {"transactAmtMoney", "卡费"}, {"transactFee", "开卡手续费"}};

// A policy amount as prices are read; a blank one charges nothing. Nothing when the text names no
// amount payable in fen.
std::optional<VTMoney> policyAmount(const std::string& text) {
  // A blank text charges nothing. total() rejects a blank first deposit before it gets here, so
  // only the card cost or the fee can pass through this branch in a sum.
  if (!VTMemberCard::filled(text)) return VTMoney();
  return VTMoney::fromAmountText(text);
}

std::string shownAmount(const std::string& text) {
  auto amount = policyAmount(text);
  return amount ? amount->displayText() : "价格有误";
}

}  // namespace

VTMemberCardOpeningCosts::VTMemberCardOpeningCosts(std::shared_ptr<VTXMLDocument> policy,
                                                   VTXMLElementPtr grade)
    : policy_(std::move(policy)), grade_(std::move(grade)) {}

std::string VTMemberCardOpeningCosts::text(const std::string& name) const {
  // A missing policy and a missing element both give the empty string, which the callers read as
  // blank.
  return policy_ ? policy_->valueForKeyPath("card." + name + ".text.#content").text().value_or("")
                 : "";
}

std::vector<std::string> VTMemberCardOpeningCosts::shown() const {
  const std::string deposit = text("firstMinInAmt");
  std::string first = VTMemberCard::filled(deposit) ? shownAmount(deposit) : "未设置";
  // A count grade (gradeType "C") adds its uses after a tab: a deposit of 60 with consumeTm 10
  // shows "￥60.00\t(10次)".
  if (attribute(grade_, "gradeType") == "C")
    first += "\t(" + attribute(grade_, "consumeTm") + "次)";
  // The order is fee, card cost, validity, first deposit, matching the panel's captions. The
  // validity text is not parsed, only given the month suffix.
  return {shownAmount(text("transactFee")), shownAmount(text("transactAmtMoney")),
          text("transactValidityPeriod") + "个月", first};
}

VTMemberCardOpeningCosts::Total VTMemberCardOpeningCosts::total() const {
  // The card is opened with its first deposit: without one the back-end refuses the opening,
  // after the payment, and refunds it.
  if (!VTMemberCard::filled(text("firstMinInAmt")))
    return {std::nullopt,
            "会员卡类型“" + attribute(grade_, "gradeDesc") + "”未设置首次充值金额，暂不能开卡！"};
  // Once an overflow empties the sum it stays empty, but the loop goes on, so an unreadable later
  // amount is refused before the too-large refusal. For 100, 10 and 2.5 the sum is 10000 + 1000 +
  // 250 = 11250 cents.
  std::optional<int64_t> sum = 0;
  for (const auto& a : kOpeningAmounts) {
    const std::string amountText = text(a.key);
    auto amount = policyAmount(amountText);
    if (!amount)
      return {std::nullopt, std::string(a.caption) + "“" + amountText + "”无法识别，暂不能结算！"};
    sum = sum ? VTCheckedSum(*sum, amount->cents()) : std::nullopt;
  }
  if (!sum) return {std::nullopt, kVTTotalTooLargeRefusal};
  return {VTMoney::fromCents(*sum), ""};
}

std::string VTMemberCardOpeningCosts::balance() const {
  return VTPlainAmountText(text("firstMinInAmt"));
}

VTMemberCardApplyCostPanel::VTMemberCardApplyCostPanel(const Rect& frame) {
  view = std::make_shared<View>(frame);
  view->setBackgroundColor(Color::rgb(40, 43, 52));
  view->layer().cornerRadius = 4;
  // Rows stand 22 points apart from y 4. The value labels get tags 250 to 253 so that label() can
  // find them again.
  const char* captions[] = {"开卡手续费", "卡费", "有效期", "首次充值"};
  for (int i = 0; i < 4; ++i) {
    auto caption = std::make_shared<Label>(Rect{10, 4.0 + i * 22, 100, 22});
    caption->setText(captions[i]);
    caption->setFont(Font::systemFont(14));
    caption->setTextColor(Color::rgb(141, 141, 141));
    view->addSubview(caption);
    auto value = std::make_shared<Label>(Rect{110, 4.0 + i * 22, 160, 22});
    value->setTag(250 + i);
    value->setFont(Font::systemFont(14));
    value->setTextColor(Color::rgb(254, 132, 16));
    value->setTextAlignment(TextAlignment::Right);
    view->addSubview(value);
  }
  // The loading view takes the same frame and starts hidden.
  loadingView = std::make_shared<View>(frame);
  indicator = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::White);
  indicator->setFrame({130, 38, 20, 20});
  loadingView->addSubview(indicator);
  retryButton = std::make_shared<Button>(Rect{60, 28, 160, 40});
  retryButton->setTitleColor(Color::rgb(254, 132, 16));
  retryButton->setHidden(true);
  loadingView->addSubview(retryButton);
  loadingView->setHidden(true);
}

// Only indices 0 to 3 find a label.
std::shared_ptr<Label> VTMemberCardApplyCostPanel::label(int index) const {
  return std::dynamic_pointer_cast<Label>(view->viewWithTag(250 + index));
}

void VTMemberCardApplyCostPanel::showLoading() {
  view->setHidden(true);
  loadingView->setHidden(false);
  indicator->setHidden(false);
  indicator->startAnimating();
  retryButton->setHidden(true);
}

void VTMemberCardApplyCostPanel::show(const VTMemberCardOpeningCosts& costs) {
  indicator->stopAnimating();
  indicator->setHidden(true);
  loadingView->setHidden(true);
  view->setHidden(false);
  const auto texts = costs.shown();
  // shown() always returns four texts, so the index stays in range.
  for (int i = 0; i < 4; ++i) label(i)->setText(texts[i]);
}

void VTMemberCardApplyCostPanel::showRetry() {
  indicator->stopAnimating();
  indicator->setHidden(true);
  retryButton->setTitle("点击重试!");
  retryButton->setHidden(false);
  // Only the labels are emptied; which of the panel and the loading view is visible stays as it
  // was before.
  clear();
}

void VTMemberCardApplyCostPanel::clear() {
  for (int i = 0; i < 4; ++i) label(i)->setText("");
}
