/*
 * Builds the card top-up screen by hand, loads the card's use policy to learn the minimum top-up,
 * checks the amount and the optional mobile number, and pays the top-up through the wallet.
 * minInAmtStatus_ carries the policy state from the loader to checkData: 0 while loading, 3 when
 * the load failed, 2 when no minimum is compared, and 1 when a minimum is compared. A count card's
 * amount comes from the picker, whose rows are the parallel vectors prices_ and counts_, built
 * from the policy minimum and the card's uses. onConfirmClick runs checkData, creates the payment
 * order, observes the wallet's result notification and hands the signed request to the wallet.
 * alipayPaymentWithResult sends a paid or unclear result to queryPayment, which on success posts
 * the card-information change notice and sends the confirmation text message.
 */
#include "src/membercard/VTMemberCardBalanceReplenishViewController.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Preferences.h"
#include "platform/ui/Font.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTAccountSupport.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTAlipayPayReslut.h"
#include "src/payment/VTMemberCardService.h"
#include "src/service/VTGlobalService.h"

using namespace rg;

namespace {
// The picker always reports this many rows, and setupCountCardReplenishData builds at most this
// many steps; rows past the built steps show blank and cannot be confirmed.
constexpr int kPickerRows = 10000;
// The message type passed to VTGlobal::allowSendingMessage both when deciding whether the mobile
// row is shown and before sending the top-up text, so the two decisions agree.
constexpr int kTopUpMessageType = 4;

// A one-button notice with no action on dismissal; every refusal in checkData goes through it.
void tip(const std::string& message) {
  VTAlertView::showVTAlertViewWithTitleButton("提示", message, "确认", nullptr);
}

// Replaces the "%@" markers in order, searching from the start each time; surplus values are
// dropped and surplus markers stay. Example: fill("%@元  (%@次)", {"30", "5"}) gives "30元  (5次)".
std::string fill(std::string format, const std::vector<std::string>& values) {
  for (const auto& v : values) {
    auto at = format.find("%@");
    if (at == std::string::npos) break;
    format.replace(at, 2, v);
  }
  return format;
}

// Why a policy value `text`, read as `value`, cannot be held to: not given or not read. Empty
// when it can.
std::string policyValueRefusal(const std::string& caption, const std::string& text,
                               std::optional<int64_t> value) {
  // The checks run in this order, so text that fails validation is reported as not set even if it
  // would have parsed; text that passes validation but reads as nothing gets the "无法识别" refusal.
  if (!VTString::validateStringEqualToValid(text)) return caption + "未设置，暂不能充值！";
  if (!value) return caption + "“" + text + "”无法识别，暂不能充值！";
  return "";
}

// Why a count card's policy value cannot make top-up steps: as above, or zero (a step of
// nothing). Empty when it can.
std::string countStepRefusal(const std::string& caption, const std::string& text,
                             std::optional<int64_t> value) {
  // An empty refusal above means value holds a number, so it can be read here. Zero is refused
  // because every picker row would then cost or give nothing.
  if (auto refusal = policyValueRefusal(caption, text, value); !refusal.empty()) return refusal;
  if (*value == 0) return caption + "“" + text + "”为零，暂不能充值！";
  return "";
}

}  // namespace

// Drops every notification registration of this controller, the payment-result observer included.
VTMemberCardBalanceReplenishViewController::~VTMemberCardBalanceReplenishViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTMemberCardBalanceReplenishViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  auto root = view();
  const Rect b = root->bounds();
  // Button handlers hold the controller only weakly, so the controls in its own view do not keep
  // it alive; a tap after it is gone does nothing.
  std::weak_ptr<VTMemberCardBalanceReplenishViewController> weak =
      as<VTMemberCardBalanceReplenishViewController>();
  // Wires a touch-up handler that calls the given member function on the controller if it still
  // exists.
  auto on = [this, weak](const std::shared_ptr<Button>& button,
                         void (VTMemberCardBalanceReplenishViewController::*f)()) {
    button->addTarget(
        this,
        [weak, f](const std::shared_ptr<Control>&) {
          if (auto s = weak.lock()) ((*s).*f)();
        },
        ControlEventTouchUpInside);
  };
  // Each info line is a grey caption at x 20 and a white value label at x 110 on the same row;
  // only the value label is returned, for later filling.
  auto infoLabel = [&root](double y, const std::string& caption) {
    auto c = std::make_shared<Label>(Rect{20, y, 90, 30});
    c->setText(caption);
    c->setFont(Font::systemFont(14));
    c->setTextColor(Color::rgb(141, 141, 141));
    root->addSubview(c);
    auto l = std::make_shared<Label>(Rect{110, y, 190, 30});
    l->setFont(Font::systemFont(14));
    l->setTextColor(Color::white());
    root->addSubview(l);
    return l;
  };
  cardNumLabel_ = infoLabel(76, "会员卡号：");
  cinemaNameLabel_ = infoLabel(106, "发卡影院：");
  minInAmtLabel_ = infoLabel(136, "最小充值：");
  indicator_ = std::make_shared<ActivityIndicator>();
  indicator_->setFrame({270, 141, 20, 20});
  root->addSubview(indicator_);
  // Sits exactly over the minimum's value label and stays hidden until the policy load fails, so
  // tapping the "点击重试!" text reloads the policy.
  regetButton_ = std::make_shared<Button>(Rect{110, 136, 190, 30});
  regetButton_->setHidden(true);
  on(regetButton_, &VTMemberCardBalanceReplenishViewController::onRegetminInAmtClick);
  root->addSubview(regetButton_);

  rowsContainer_ = std::make_shared<View>(Rect{20, 176, 280, 98});
  root->addSubview(rowsContainer_);
  sumField_ = std::make_shared<TextField>();
  sumField_->setPlaceholder("请输入充值金额");
  rowsContainer_->addSubview(VTAccountForm::makeRow({0, 0, 280, 44}, "充值金额", sumField_));
  // Covers the amount field's row from x 88 and is shown only for count cards, so a tap opens the
  // step picker instead of letting an amount be typed; it goes on the field's superview because
  // that is the row built around the field.
  priceButton_ = std::make_shared<Button>(Rect{88, 0, 192, 44});
  priceButton_->setHidden(true);
  on(priceButton_, &VTMemberCardBalanceReplenishViewController::onShowReplenishCountPickerClick);
  sumField_->superview()->addSubview(priceButton_);
  mobileField_ = std::make_shared<TextField>();
  mobileField_->setPlaceholder("接收充值短信的手机号码");
  // The mobile row has its own holder 54 points down and 44 high, so setupMobileTextField can hide
  // it and shrink the container from 98 to 54.
  auto mobileHolder = std::make_shared<View>(Rect{0, 54, 280, 44});
  mobileHolder->addSubview(VTAccountForm::makeRow({0, 0, 280, 44}, "手机号码", mobileField_));
  rowsContainer_->addSubview(mobileHolder);
  mobileRow_ = mobileHolder;
  confirmButton_ = VTAccountForm::makeButton({20, 300, 280, 44}, "确认充值");
  on(confirmButton_, &VTMemberCardBalanceReplenishViewController::onConfirmClick);
  root->addSubview(confirmButton_);

  // A translucent full-screen button added before the picker panel, so it lies under the panel and
  // over the form; tapping outside the panel cancels picking.
  dismissControl_ = std::make_shared<Button>(Rect{0, 0, b.size.width, b.size.height});
  dismissControl_->setBackgroundColor(Color::rgb(0, 0, 0, 0.3));
  dismissControl_->setHidden(true);
  on(dismissControl_, &VTMemberCardBalanceReplenishViewController::onDismissViewClick);
  root->addSubview(dismissControl_);
  // 260 points at the bottom: a 44-point strip holding the cancel and confirm buttons, over the
  // 216-point picker.
  pickerPanel_ = std::make_shared<View>(Rect{0, b.size.height - 260, b.size.width, 260});
  pickerPanel_->setBackgroundColor(Color::white());
  pickerPanel_->setHidden(true);
  auto cancel = std::make_shared<Button>(Rect{10, 4, 60, 36});
  cancel->setTitle("取消");
  cancel->setTitleColor(VTAccountForm::focusBorderColor());
  on(cancel, &VTMemberCardBalanceReplenishViewController::onCancelPickingClick);
  auto confirm = std::make_shared<Button>(Rect{b.size.width - 70, 4, 60, 36});
  confirm->setTitle("确定");
  confirm->setTitleColor(VTAccountForm::focusBorderColor());
  on(confirm, &VTMemberCardBalanceReplenishViewController::onConfirmPickingClick);
  picker_ = std::make_shared<PickerView>(Rect{0, 44, b.size.width, 216});
  pickerPanel_->addSubview(cancel);
  pickerPanel_->addSubview(confirm);
  pickerPanel_->addSubview(picker_);
  root->addSubview(pickerPanel_);
}

void VTMemberCardBalanceReplenishViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("会员卡充值");
  // The keyboard controls step between the amount and mobile fields; the base controller is their
  // delegate and the fields' text delegate.
  auto controls = KeyboardControls::withFields({sumField_, mobileField_});
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
  std::weak_ptr<TextFieldDelegate> delegate =
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  sumField_->setDelegate(delegate);
  mobileField_->setDelegate(delegate);
  auto self = as<VTMemberCardBalanceReplenishViewController>();
  picker_->setDataSource(std::static_pointer_cast<PickerViewDataSource>(self));
  picker_->setDelegate(std::static_pointer_cast<PickerViewDelegate>(self));

  // State is reset before the load starts: status 0 keeps checkData refusing until the policy
  // answers, and the price button is shown only for count cards.
  cardPolicyDetail_.reset();
  minInAmtStatus_ = 0;
  cardNumLabel_->setText(relationText("cardFacadeCd"));
  cinemaNameLabel_->setText(relationText("cinemaName"));
  counts_.clear();
  prices_.clear();
  replenishPriceStr_.clear();
  priceButton_->setHidden(!isCountCard());
  loadCardPolicyDetailData();
  setupMobileTextField();
}

// Each appearance sets the keyboard controls' delegate again and registers for keyboard
// notifications, since viewDidDisappear drops all of this controller's observations.
void VTMemberCardBalanceReplenishViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  keyboardControls()->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  registerForKeyboardNotifications();
}

void VTMemberCardBalanceReplenishViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  // This also drops a payment-result observer still waiting, so a wallet result that arrives after
  // the screen has disappeared is not handled here.
  NotificationCenter::defaultCenter().removeObserver(this);
}

// When top-up messages are allowed the field is prefilled with the card's mobile number; otherwise
// the mobile row is hidden and the container shrinks by its height (44 points), while the confirm
// button keeps its place.
void VTMemberCardBalanceReplenishViewController::setupMobileTextField() {
  if (VTGlobal::allowSendingMessage(cinemaConfig_, kTopUpMessageType)) {
    mobileField_->setText(cardText("mobilePhone"));
    return;
  }
  const double h = mobileRow_->frame().size.height;
  mobileRow_->setHidden(true);
  Rect c = rowsContainer_->frame();
  c.size.height -= h;
  rowsContainer_->setFrame(c);
}

// Every load returns the screen to the loading state: status 0, no minimum and no refusal held,
// and the price button disabled until the reply, so checkData cannot compare against a minimum
// from an earlier load.
void VTMemberCardBalanceReplenishViewController::loadCardPolicyDetailData() {
  indicator_->startAnimating();
  indicator_->setHidden(false);
  regetButton_->setHidden(true);
  minInAmtLabel_->setText("");
  minInAmtStatus_ = 0;
  minInAmt_.reset();
  minInAmtRefusal_.clear();
  priceButton_->setEnabled(false);
  auto self = as<VTMemberCardBalanceReplenishViewController>();
  // The reply handler holds the controller strongly, so it lives until the reply arrives.
  VTMemberCardService::qryUsePolicyDetailWithParameters(
      {{"cinemaId", relationText("cinemaId")},
       {"cinemaLinkId", relationText("cinemaLinkId")},
       {"usePolicyId", cardText("usePolicyId")}},
      [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        self->indicator_->stopAnimating();
        self->indicator_->setHidden(true);
        self->priceButton_->setEnabled(true);
        // A service error leaves no policy held; a reply whose result is not "0" is kept but still
        // treated as a failure (status 3), with the retry button showing.
        self->cardPolicyDetail_ = error ? nullptr : doc;
        if (error || VTCardText::result(doc) != "0") {
          self->minInAmtLabel_->setText("点击重试!");
          self->regetButton_->setHidden(false);
          self->minInAmtStatus_ = 3;
          return;
        }
        // Four cases follow: a count card shows its step price and uses (status 1, steps built); a
        // positive RechargeTimes setting is shown as the minimum with status 2, so only the
        // multiple rule applies; an empty or absent minimum shows "无限制" with status 2; anything
        // else is a stored-value minimum that is compared (status 1).
        auto m = doc->valueForKeyPath("card.minInAmt.text.#content").text();
        const double times = VTEnterpriseConfigHelper::sharedInstance().RechargeTimes();
        char buf[64];
        if (self->isCountCard()) {
          self->minInAmtLabel_->setText(
              fill("%@元  (%@次)", {m.value_or(""), self->cardText("consumeTm")}));
          self->minInAmtStatus_ = 1;
          // Steps are built only while none exist, so a reload after a successful build keeps the
          // rows; after a refusal the vectors stay empty and a reload tries again.
          if (self->prices_.empty()) self->setupCountCardReplenishData(m.value_or(""));
        } else if (times > 0) {
          // Example: a RechargeTimes of 10 is shown as "10.00元".
          std::snprintf(buf, sizeof buf, "%.2f元", times);
          self->minInAmtLabel_->setText(buf);
          self->minInAmtStatus_ = 2;
        } else if (!m || m->empty()) {
          self->minInAmtLabel_->setText("无限制");
          self->minInAmtStatus_ = 2;
        } else {
          // Shown as the policy writes it, held to as the price reader reads it. (A count card's
          // minimum is its step's price, read with its steps.)
          self->minInAmtLabel_->setText(*m + "元");
          self->minInAmtStatus_ = 1;
          // Example: a minimum "50" is held as 5000 cents with no refusal; text that reads as
          // nothing leaves minInAmt_ empty and a refusal that checkData shows.
          self->minInAmt_ = VTMoney::fromAmountText(*m);
          self->minInAmtRefusal_ = policyValueRefusal(
              "最小充值金额", *m,
              self->minInAmt_ ? std::optional<int64_t>(self->minInAmt_->cents()) : std::nullopt);
        }
      });
}

// Rebuilds the parallel step vectors: row i (from 0) holds (i + 1) times the card's uses and (i +
// 1) times the step price. Example: a minimum "30" and uses "5" give 5 uses for 3000 cents, then
// 10 uses for 6000 cents, and so on.
void VTMemberCardBalanceReplenishViewController::setupCountCardReplenishData(
    const std::string& minInAmt) {
  counts_.clear();
  prices_.clear();
  // The price of a step and its uses, read as prices and counts are read everywhere.
  const std::string usesText = cardText("consumeTm");
  const auto price = VTMoney::fromAmountText(minInAmt);
  const auto count = VTCountFromText(usesText);
  // The minimum is checked before the uses, so only the first refusal is kept; with either refused
  // no rows are built and the reload shows blank rows.
  countRefusal_ = countStepRefusal("最小充值金额", minInAmt,
                                   price ? std::optional<int64_t>(price->cents()) : std::nullopt);
  if (countRefusal_.empty()) countRefusal_ = countStepRefusal("充值次数", usesText, count);
  if (!countRefusal_.empty()) {
    picker_->reloadAllComponents();
    return;
  }
  const int64_t uses = *count;
  const VTMoney unit = *price;
  counts_.reserve(kPickerRows);
  prices_.reserve(kPickerRows);
  // The rows end where a count or a price can no longer be held: a row past them offers nothing.
  for (int i = 1; i <= kPickerRows; ++i) {
    auto count = VTCheckedProduct(uses, i);
    auto price = VTCheckedProduct(unit.cents(), i);
    if (!count || !price) break;
    counts_.push_back(std::to_string(*count));
    prices_.push_back(VTMoney::fromCents(*price).decimalText());
  }
  picker_->reloadAllComponents();
}

// Always the full count whatever was built; rows past prices_ are drawn empty.
int VTMemberCardBalanceReplenishViewController::numberOfRowsInComponent(PickerView&, int) {
  return kPickerRows;
}

// Builds a new 60-point row view each time, ignoring the reused one: the price with "元" on the
// left half and the uses with "次" on the right, both shrinking to fit down to 9 points.
ViewPtr VTMemberCardBalanceReplenishViewController::viewForRow(PickerView& picker, int row, int,
                                                               ViewPtr) {
  const double w = picker.bounds().size.width;
  auto v = std::make_shared<View>(Rect{0, 0, w, 60});
  v->setBackgroundColor(Color::clear());
  auto make = [&v](const Rect& frame, const std::string& text) {
    auto l = std::make_shared<Label>(frame);
    l->setFont(Font::named("HelveticaNeue-Bold", 18));
    l->setAdjustsFontSizeToFitWidth(true);
    l->setMinimumFontSize(9);
    l->setTextColor(Color::black());
    l->setText(text);
    v->addSubview(l);
  };
  // Checking prices_' size covers counts_ too, because the two are filled together.
  const bool has = row >= 0 && row < static_cast<int>(prices_.size());
  make({0, 0, w / 2, 60}, has ? "\t" + prices_[row] + "元" : "");
  make({w / 2 + 5, 0, w / 2 - 20, 60}, has ? "\t\t" + counts_[row] + "次" : "");
  return v;
}

// While the steps cannot be read the reason is shown instead of the picker; otherwise the panel
// slides up and the backdrop appears under it.
void VTMemberCardBalanceReplenishViewController::onShowReplenishCountPickerClick() {
  if (!countRefusal_.empty()) {
    tip(countRefusal_);
    return;
  }
  pickerPanel_->layer().addTransition(
      {TransitionType::Push, TransitionSubtype::FromTop, 0.6, AnimationCurve::EaseInOut},
      "PickerSlide");
  pickerPanel_->setHidden(false);
  dismissControl_->setHidden(false);
}

// Only a row that has a step is taken: it sets the amount text, remembers the row for the
// amountTimes sent with the order, and shows price and uses in the field. The panel closes whether
// or not a row was taken.
void VTMemberCardBalanceReplenishViewController::onConfirmPickingClick() {
  const int r = picker_->selectedRowInComponent(0);
  if (!prices_.empty() && r >= 0 && r < static_cast<int>(prices_.size())) {
    replenishPriceStr_ = prices_[r];
    confirmedRow_ = r;
    // The field now holds more than a number, which is why checkData takes a count card's amount
    // from replenishPriceStr_ rather than from the field.
    sumField_->setText(replenishPriceStr_ + "\t(" + counts_[r] + "次)");
  }
  onCancelPickingClick();
}

// The backdrop is hidden at once while the panel slides down, under the same animation key used to
// slide it up.
void VTMemberCardBalanceReplenishViewController::onCancelPickingClick() {
  dismissControl_->setHidden(true);
  pickerPanel_->layer().addTransition(
      {TransitionType::Push, TransitionSubtype::FromBottom, 0.6, AnimationCurve::EaseInOut},
      "PickerSlide");
  pickerPanel_->setHidden(true);
}

void VTMemberCardBalanceReplenishViewController::textFieldDidBeginEditing(TextField& field) {
  VTBaseViewController::textFieldDidBeginEditing(field);
  // The row around the field is styled as focused; textFieldDidEndEditing styles it back.
  VTAccountForm::styleRow(field, true);
}

void VTMemberCardBalanceReplenishViewController::textFieldDidEndEditing(TextField& field) {
  VTAccountForm::styleRow(field, false);
}

bool VTMemberCardBalanceReplenishViewController::textFieldShouldReturn(TextField& field) {
  // Return dismisses the keyboard and lets the field take the return.
  field.resignFirstResponder();
  return true;
}

// Whole multiples are judged on exact cents, not on binary fractions.
bool VTMemberCardBalanceReplenishViewController::isRightMultiple() const {
  // Example: "150" against a RechargeTimesAmount of 50.00 gives 15000 % 5000 = 0, a multiple;
  // "120" does not. An invalid or zero amount, or an unset or zero setting, fails.
  const std::string text = sumField_->text();
  if (!VTString::validateReplenishSum(text)) return false;
  auto amount = VTMoney::fromDecimalText(text);
  auto times = VTEnterpriseConfigHelper::sharedInstance().RechargeTimesAmount();
  if (!amount || amount->cents() == 0 || !times || times->cents() == 0) return false;
  return amount->cents() % times->cents() == 0;
}

bool VTMemberCardBalanceReplenishViewController::checkData() {
  const double times = VTEnterpriseConfigHelper::sharedInstance().RechargeTimes();
  // Editing is ended first, so the field texts read below are the ones finally typed.
  if (keyboardControls())
    if (auto active = keyboardControls()->activeField()) active->resignFirstResponder();
  view()->endEditing(true);
  // For a stored-value card the amount is the typed text; for a count card it stays the price of
  // the confirmed row, empty if none was confirmed.
  if (!isCountCard()) replenishPriceStr_ = sumField_->text();
  // A count card whose steps cannot be read is refused for what its policy says, not its amount.
  if (isCountCard() && !countRefusal_.empty()) {
    tip(countRefusal_);
    return false;
  }
  // The amount is parsed only after the format check; otherwise it stays empty and the
  // positive-amount check refuses it.
  std::optional<VTMoney> amount;
  if (VTString::validateReplenishSum(replenishPriceStr_))
    amount = VTMoney::fromDecimalText(replenishPriceStr_);
  // Example: a stored-value card with RechargeTimes 0 and a minimum "50": "30" passes this step as
  // 3000 cents but is then refused as below 5000 cents.
  if (times <= 0 || isCountCard()) {
    // No multiple rule below zero, at zero or without the setting. A count card's amount is the
    // picked row's price, already a multiple of the policy minimum.
    if (!amount || amount->cents() <= 0) {
      tip("请正确输入充值金额!");
      return false;
    }
  } else if (!isRightMultiple()) {
    tip("输入金额只能是最低限额的倍数!");
    return false;
  }
  // Still loading, the minimum is not known yet: refused as when it could not be loaded, so that
  // no amount passes unchecked.
  if (minInAmtStatus_ == 0 || minInAmtStatus_ == 3) {
    tip("请先获取最小充值金额!");
    return false;
  }
  // Status 2 skips the minimum; for a count card at status 1 neither a minimum nor a refusal is
  // held, so nothing here stops it.
  if (minInAmtStatus_ == 1) {
    // A minimum that cannot be read is never taken for none.
    if (!minInAmtRefusal_.empty()) {
      tip(minInAmtRefusal_);
      return false;
    }
    if (minInAmt_ && (!amount || *amount < *minInAmt_)) {
      tip("充值金额不能小于\"最小充值金额\"！");
      return false;
    }
  }
  // The mobile number is optional: empty passes, anything else must be a valid mobile number.
  const std::string mobile = mobileField_->text();
  if (!mobile.empty() && !VTString::validateMobileNumber(mobile)) {
    tip("请正确输入手机号码！");
    return false;
  }
  return true;
}

void VTMemberCardBalanceReplenishViewController::onConfirmClick() {
  if (!checkData()) return;
  // checkData has already read this text as a positive amount; b is its decimal text, sent as the
  // balance and quoted in the description.
  const VTMoney amount = VTMoney::fromDecimalText(replenishPriceStr_).value_or(VTMoney());
  const std::string b = amount.decimalText();
  const std::string card = relationText("cardFacadeCd");
  VTParameters parameters = {
      {"cinemaLinkId", relationText("cinemaLinkId")},
      {"cardFacadeCd", card},
      {"cardPass", cardPass_},
      {"balance", b},
      {"payment", "ALI"},
      {"token", ""},
      {"reason", ""},
      {"amountTimes", isCountCard() && confirmedRow_ ? counts_[*confirmedRow_] : std::string()},
      {"randKey", VTString::getRandKey()}};
  // The app's display name and short version, read from the main bundle and joined with " V", are
  // quoted in the order description.
  const std::string app = Bundle::main().infoValue("CFBundleDisplayName").asString() + " V" +
                          Bundle::main().infoValue("CFBundleShortVersionString").asString();
  const std::string subject = fill("充值会员卡(%@)", {card});
  const std::string description = fill("充值%@元到卡号%@。（来自IOS版的%@）", {b, card, app});
  // The back button is hidden while the order is created and again while paying, and shown again
  // by each reply.
  showLoadingWithText("正在创建订单...");
  hideBackButton();
  auto self = as<VTMemberCardBalanceReplenishViewController>();
  VTMemberCardService::requestAlipayPaymentWithParameters(
      parameters, VTOperationsTypeMemberCardCharge, kVTAlipayTypeIntegration, subject, description,
      amount, [self](std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo> data, OptError error) {
        self->hideLoadingText();
        self->showBackButton();
        std::weak_ptr<VTMemberCardBalanceReplenishViewController> weak = self;
        // Retry runs the whole confirmation again, checks included; the weak pointer lets the
        // alert outlive the screen.
        auto retry = [weak] {
          if (auto s = weak.lock()) s->onConfirmClick();
        };
        if (error) {
          // A missing key was told by the service's own alert.
          if (!VTMemberCardService::isMissingParameter(*error))
            VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
          return;
        }
        // A reply without a "0" result or without payment detail shows the service's message
        // (empty when there is no reply) with the same retry.
        if (!data || data->Result().value_or("") != "0" || !data->Detail()) {
          VTAlertView::showVTAlertViewWithTitle("提示", data ? data->Message().value_or("") : "",
                                                nullptr, retry);
          return;
        }
        self->showLoadingWithText("正在支付...");
        self->hideBackButton();
        auto info = data->Detail()->ExternalOrderInfo();
        // The payment id that queryPayment asks about later; 0 when the order info carries none.
        self->paymentId_ = info && info->Id_() ? *info->Id_() : 0;
        std::weak_ptr<VTMemberCardBalanceReplenishViewController> observer = self;
        // The result observer is registered before the wallet is opened, so a result cannot arrive
        // unobserved; it holds the controller weakly.
        NotificationCenter::defaultCenter().addObserver(
            self.get(), AlipayTools::kPaymentResultNotification, [observer](const Notification& n) {
              if (auto s = observer.lock()) s->alipayResult(n);
            });
        auto& prefs = Preferences::standard();
        // The "alipaystatus" preference is written and flushed before the wallet opens.
        prefs.setObject("alipaystatus", Value("alipaystatus_payment"));
        prefs.synchronize();
        // Hands the signed request string to the wallet; its answer comes back through the
        // notification observed above.
        AlipayTools::alipaySignStr(data->Detail()->RequestString().value_or(""));
      });
}

void VTMemberCardBalanceReplenishViewController::alipayResult(const Notification& notification) {
  // The observer is removed first, so one order's result is handled once; a result with no
  // dictionary under "alipayResult" goes on as nothing.
  NotificationCenter::defaultCenter().removeObserver(this, AlipayTools::kPaymentResultNotification);
  const Value& result = notification.object["alipayResult"];
  alipayPaymentWithResult(result.isDict() ? &result.asDict() : nullptr);
}

void VTMemberCardBalanceReplenishViewController::alipayPaymentWithResult(const ValueDict* result) {
  hideLoadingText();
  showBackButton();
  // No result dictionary at all is reported as a failed payment.
  if (!result) {
    VTAlertView::showVTAlertViewWithTitleButton("提示", "支付失败", "返回", nullptr);
    return;
  }
  const VTAlipayPayReslut wallet(*result);
  // Paid, or a result the wallet cannot tell: the payment service decides, never a second payment.
  if (wallet.isPaid() || wallet.isUnknown()) {
    queryPayment();
    return;
  }
  // A cancel by the customer shows nothing; any other failure shows the wallet's memo, or "未知错误!"
  // when it has none.
  if (wallet.isCancelled()) return;
  const std::string memo = wallet.memo.value_or("");
  VTAlertView::showVTAlertViewWithTitleButton("提示", memo.empty() ? "未知错误!" : memo, "返回",
                                              nullptr);
}

// Asks the payment service about paymentId_ under the member-card charge control; every reply that
// offers "重试" or "继续查询" calls this again, and "稍后查询" leaves the screen.
void VTMemberCardBalanceReplenishViewController::queryPayment() {
  showLoadingWithText("正在查询订单...");
  hideBackButton();
  auto self = as<VTMemberCardBalanceReplenishViewController>();
  VTAlipay::sharedAlipay().queryPaymentWithPaymentId(
      paymentId_, VTPaymentQueryControlChargeMemberCard,
      [self](bool paid, bool ask, bool pending, bool refund, std::shared_ptr<VTXMLDocument> doc,
             VTAlipayReply reply) {
        self->hideLoadingText();
        self->showBackButton();
        std::weak_ptr<VTMemberCardBalanceReplenishViewController> weak = self;
        auto again = [weak] {
          if (auto s = weak.lock()) s->queryPayment();
        };
        // Leaves the screen by popping it, when it is in a navigation stack.
        auto later = [weak] {
          auto s = weak.lock();
          if (s && s->navigationController())
            s->navigationController()->popViewControllerAnimated(true);
        };
        // A pending answer offers waiting or querying again; refund selects the text saying the
        // top-up failed and the refund is still being checked.
        if (ask && pending) {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示",
              refund ? "充值失败，退款状态正在查询中，请继续查询或稍后再检查付款账号是否收到退款！"
                     : "充值状态正在查询，请继续查询或稍后到会员卡充值记录中查询！",
              "稍后查询", later, "继续查询", again);
          return;
        }
        // Any other answer that asks the customer shows the service's message with a retry.
        if (ask) {
          VTAlertView::showVTAlertViewWithTitleButton(
              "提示", reply.data ? reply.data->Message().value_or("") : "", "重试", again);
          return;
        }
        // On payment the card-information change is announced, the text message is sent with the
        // query's document (for its balance) and success is shown.
        if (paid) {
          NotificationCenter::defaultCenter().post("kVTNotificationMemberCardInfoChange");
          self->sendMessage(doc);
          VTAlertView::showVTAlertViewWithTitleButton("提示", "充值成功！", "返回", nullptr);
          return;
        }
        // With neither payment nor a question, a reply error is shown with the choice to query
        // again or leave.
        if (reply.error) {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示", reply.error->description + "\n请重试或稍后到会员卡充值记录中查询！",
              "稍后查询", later, "重试", again);
        }
      });
}

void VTMemberCardBalanceReplenishViewController::sendMessage(
    const std::shared_ptr<VTXMLDocument>& result) {
  // Nothing is sent unless top-up messages are allowed for the cinema and the mobile field holds
  // valid text.
  if (!VTGlobal::allowSendingMessage(cinemaConfig_, kTopUpMessageType) ||
      !VTString::validateStringEqualToValid(mobileField_->text()))
    return;
  // The new balance comes from the query's document; std::strtod reads an empty or unreadable text
  // as 0, which then goes through calDisplayDiscount with the card details.
  const std::string balance =
      result ? result->valueForKeyPath("card.balance.text.#content").text().value_or("") : "";
  const std::string newBalance =
      VTGlobal::calDisplayDiscount(std::strtod(balance.c_str(), nullptr), memberCardDetail_);
  VTParameters parameters = {
      {"cinemaLinkId", relationText("cinemaLinkId")},
      {"phoneNo", VTAccountForm::withoutCountryPrefix(mobileField_->text())},
      {"content", fill("您已成功充值%@的会员卡（%@），充值金额为：%@ 元，充值后余额为：%@",
                       {relationText("cinemaName"), relationText("cardFacadeCd"),
                        replenishPriceStr_, newBalance})},
      {"invokeType", "modifyMemberCardBalance"},
      {"specialIdentity", ""},
      {"system", "手机调用"}};
  auto self = as<VTMemberCardBalanceReplenishViewController>();
  VTGlobalService::sendMessageWithParameters(
      parameters, [self, result](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        // A reply with result "0" and no error ends here; any other reply leads to the resend
        // below.
        if (!error && VTCardText::result(doc) == "0") return;
        // One silent resend during the screen's life.
        if (self->sendingMsgTimes_ == 0) {
          // The counter is set before resending, so a failing resend does not resend again.
          self->sendingMsgTimes_ = 1;
          self->sendMessage(result);
        }
      });
}
