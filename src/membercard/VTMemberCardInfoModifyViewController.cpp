/*
 * Builds an eight-row form of the card holder's data inside a scroll view, with a date panel and a
 * sex picker sliding up over it. Operator settings decide which rows stay editable, which are
 * covered and whether the identity-card row is shown. Values are copied from the card into info_;
 * text edits, the date panel and the sex picker write back into info_. A save checks info_, gets a
 * token, sends info_ with the card fields and reports the result by alert, closing the screen on
 * success.
 */
#include "src/membercard/VTMemberCardInfoModifyViewController.h"

#include "platform/ui/Font.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTAccountSupport.h"
#include "src/payment/VTMemberCardService.h"

using namespace rg;

namespace {
// Row order from the top; the identity-card row sits where the mobile row is and is hidden.
const std::vector<std::pair<std::string, std::string>> kRows = {
    {"userId", "持卡人"},  {"idCard", "身份证"},    {"mobilePhone", "手机号码"},
    {"birthdate", "生日"}, {"mailAddress", "邮箱"}, {"phone", "电话"},
    {"sex", "性别"},       {"address", "地址"}};
// Vertical pitch of the rows: a 44-point row plus a 10-point gap.
constexpr double kStep = 54;
}  // namespace

// Removes the observer here as well as in viewDidDisappear, so none is left registered when the
// controller is destroyed.
VTMemberCardInfoModifyViewController::~VTMemberCardInfoModifyViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Same keys in the same order as kRows; setupInfoModifyDic uses them to fill info_.
const std::vector<std::string>& VTMemberCardInfoModifyViewController::modifyKey() {
  static const std::vector<std::string> keys = {"userId",      "idCard", "mobilePhone", "birthdate",
                                                "mailAddress", "phone",  "sex",         "address"};
  return keys;
}

void VTMemberCardInfoModifyViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const Rect b = view()->bounds();
  auto scroll = std::make_shared<ScrollView>(Rect{0, 0, b.size.width, b.size.height});
  view()->addSubview(scroll);
  setScrollView(scroll);
  // 7 * 54 - 10 = 368: room for the seven visible rows, with no gap after the last one.
  container_ = std::make_shared<View>(Rect{20, 80, 280, kStep * 7 - 10});
  scroll->addSubview(container_);
  // Callbacks hold only a weak pointer, so buttons and panels do not keep the controller alive; if
  // it is gone, a callback does nothing.
  std::weak_ptr<VTMemberCardInfoModifyViewController> weak =
      as<VTMemberCardInfoModifyViewController>();
  // Wires a button's touch-up-inside event to a member function of this controller.
  auto action = [this, weak](const std::shared_ptr<Button>& button,
                             void (VTMemberCardInfoModifyViewController::*f)()) {
    button->addTarget(
        this,
        [weak, f](const std::shared_ptr<Control>&) {
          if (auto s = weak.lock()) ((*s).*f)();
        },
        ControlEventTouchUpInside);
  };
  double y = 0;
  for (const auto& [key, title] : kRows) {
    // y is not advanced for idCard, so it shares slot 54 with mobilePhone. The resulting offsets
    // are userId 0, idCard 54, mobilePhone 54, birthdate 108, mailAddress 162, phone 216, sex 270
    // and address 324.
    const Rect frame{0, key == "idCard" ? kStep : y, 280, 44};
    std::shared_ptr<View> row;
    // Birth date and sex are picked, not typed: a label shows the value and a button laid over it
    // opens the picker. These two keys are never in fields_, so fieldFor returns null for them.
    if (key == "birthdate" || key == "sex") {
      auto holder = std::make_shared<View>();
      auto label = std::make_shared<Label>(Rect{0, 0, 184, 44});
      label->setFont(Font::systemFont(15));
      label->setTextColor(VTAccountForm::idleTextColor());
      auto button = std::make_shared<Button>(Rect{0, 0, 184, 44});
      holder->addSubview(label);
      holder->addSubview(button);
      row = VTCardFormRow(frame, title, holder);
      // The frames are set again once VTCardFormRow has sized the holder, so the label and the
      // button span its full width.
      label->setFrame({0, 0, holder->frame().size.width, 44});
      button->setFrame({0, 0, holder->frame().size.width, 44});
      if (key == "birthdate") {
        birthdateLabel_ = label;
        birthdateButton_ = button;
        action(button, &VTMemberCardInfoModifyViewController::onShowBirthdatePickerViewClick);
      } else {
        sexLabel_ = label;
        sexButton_ = button;
        action(button, &VTMemberCardInfoModifyViewController::onShowSexPickerViewClick);
      }
    } else {
      auto field = std::make_shared<TextField>();
      row = VTAccountForm::makeRow(frame, title, field);
      fields_[key] = field;
    }
    // A translucent overlay tagged 160, found again by that tag in setupModifyEnableView, which
    // unhides it to mark a row locked.
    auto cover = std::make_shared<View>(Rect{0, 0, 280, 44});
    cover->setTag(160);
    cover->setBackgroundColor(Color::rgb(200, 200, 200, 0.6));
    cover->layer().cornerRadius = 4;
    cover->setHidden(true);
    row->addSubview(cover);
    if (key == "idCard") row->setHidden(true);
    container_->addSubview(row);
    rows_[key] = row;
    if (key != "idCard") y += kStep;
  }
  saveButton_ = VTMakeQueryBarButton("保存");
  action(saveButton_, &VTMemberCardInfoModifyViewController::onConfirmClick);

  datePanel_.duration = 0.6;
  datePanel_.build(
      view(),
      [weak] {
        if (auto s = weak.lock()) s->onConfirmDatePickClick();
      },
      [weak] {
        if (auto s = weak.lock()) s->onCancelDatePickClick();
      },
      [weak] {
        if (auto s = weak.lock()) s->onDismissViewClick();
      });
  // 260 points tall: a 44-point button bar on top of the 216-point picker.
  sexPickerView_ = std::make_shared<View>(Rect{0, b.size.height - 260, b.size.width, 260});
  sexPickerView_->setBackgroundColor(Color::white());
  sexPickerView_->setHidden(true);
  auto cancel = std::make_shared<Button>(Rect{10, 4, 60, 36});
  cancel->setTitle("取消");
  cancel->setTitleColor(VTAccountForm::focusBorderColor());
  action(cancel, &VTMemberCardInfoModifyViewController::onCancelSexPickClick);
  auto confirm = std::make_shared<Button>(Rect{b.size.width - 70, 4, 60, 36});
  confirm->setTitle("确定");
  confirm->setTitleColor(VTAccountForm::focusBorderColor());
  action(confirm, &VTMemberCardInfoModifyViewController::onConfirmSexPickClick);
  sexPicker_ = std::make_shared<PickerView>(Rect{0, 44, b.size.width, 216});
  sexPickerView_->addSubview(cancel);
  sexPickerView_->addSubview(confirm);
  sexPickerView_->addSubview(sexPicker_);
  view()->addSubview(sexPickerView_);
}

void VTMemberCardInfoModifyViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("会员卡信息修改");
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(saveButton_));
  // Dates after today cannot be picked as a birth date.
  datePanel_.datePicker->setMaximumDate(dates::now());
  auto self = as<VTMemberCardInfoModifyViewController>();
  sexPicker_->setDataSource(std::static_pointer_cast<PickerViewDataSource>(self));
  sexPicker_->setDelegate(std::static_pointer_cast<PickerViewDelegate>(self));
  std::weak_ptr<TextFieldDelegate> delegate =
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  // Sets the delegate on every text field, including the hidden identity-card field.
  for (auto& [key, f] : fields_) f->setDelegate(delegate);
  setupModifyEnableView();
  // info_ must be filled before setupTextField copies it into the widgets.
  setupInfoModifyDic();
  setupTextField();
  auto scroll = scrollView();
  // Makes the content 48 points taller than the view, so the form can scroll that far, for
  // instance above the keyboard.
  scroll->setContentSize({0, scroll->bounds().size.height + 48});
}

void VTMemberCardInfoModifyViewController::viewWillAppear(bool animated) {
  VTMemberCardScreen::viewWillAppear(animated);
  // Paired with the removal in viewDidDisappear.
  registerForKeyboardNotifications();
}

void VTMemberCardInfoModifyViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // The keyboard's next and previous order follows textFields_ as set by setupModifyEnableView.
  std::vector<ViewPtr> fields(textFields_.begin(), textFields_.end());
  auto controls = KeyboardControls::withFields(fields);
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
}

void VTMemberCardInfoModifyViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<TextField> VTMemberCardInfoModifyViewController::fieldFor(
    const std::string& key) const {
  auto it = fields_.find(key);
  return it == fields_.end() ? nullptr : it->second;
}

std::shared_ptr<View> VTMemberCardInfoModifyViewController::rowFor(const std::string& key) const {
  auto it = rows_.find(key);
  return it == rows_.end() ? nullptr : it->second;
}

void VTMemberCardInfoModifyViewController::setupModifyEnableView() {
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  const bool onlyPhone = config.MBCInfoOnlyAllowModifyPhoneNumOn();
  const bool byIdCard = VTEnterpriseConfigHelper::isYes(config.modifyMBCInfosAccordingToIDCard());
  const bool hasIdCard = VTString::validateStringEqualToValid(cardText("idCard"));
  // Without the phone-only setting, the six text fields are editable and no overlays are shown.
  if (!onlyPhone) {
    textFields_ = {fields_["userId"], fields_["mobilePhone"], fields_["mailAddress"],
                   fields_["phone"],  fields_["address"],     fields_["idCard"]};
    return;
  }
  // Phone only, and either identity checks are off or the card has an identity number: only the
  // mobile field is in the chain. With identity checks on, every other row is also covered by its
  // overlay.
  if (!byIdCard || hasIdCard) {
    textFields_ = {fields_["mobilePhone"]};
    if (byIdCard)
      for (const char* key :
           {"userId", "birthdate", "mailAddress", "phone", "sex", "address", "idCard"})
        rows_[key]->viewWithTag(160)->setHidden(false);
    return;
  }
  // Phone only, identity checks on, and no identity number on the card. The identity row is shown
  // and every row from mobile down shifts 54 points, e.g. mobile moves from 54 to 108. The
  // container grows from 368 to 422.
  rows_["idCard"]->setHidden(false);
  textFields_ = {fields_["userId"],      fields_["idCard"], fields_["mobilePhone"],
                 fields_["mailAddress"], fields_["phone"],  fields_["address"]};
  for (const char* key : {"mobilePhone", "birthdate", "mailAddress", "phone", "sex", "address"}) {
    Rect f = rows_[key]->frame();
    f.origin.y += kStep;
    rows_[key]->setFrame(f);
  }
  Rect c = container_->frame();
  c.size.height += kStep;
  container_->setFrame(c);
}

void VTMemberCardInfoModifyViewController::setupInfoModifyDic() {
  for (const auto& key : modifyKey()) info_[key] = cardText(key);
}

void VTMemberCardInfoModifyViewController::setupTextField() {
  // Every key in fields_ is also in modifyKey, so this finds existing entries and adds no blank
  // keys.
  for (auto& [key, f] : fields_) f->setText(info_[key]);
  birthdateLabel_->setText(info_["birthdate"]);
  sexLabel_->setText(info_["sex"]);
}

int VTMemberCardInfoModifyViewController::numberOfRowsInComponent(PickerView&, int) {
  return static_cast<int>(sexArray_.size());
}

std::optional<std::string> VTMemberCardInfoModifyViewController::titleForRow(PickerView&, int row,
                                                                             int) {
  // Rows outside the array give no title instead of reading out of range.
  return row >= 0 && row < static_cast<int>(sexArray_.size()) ? std::optional(sexArray_[row])
                                                              : std::nullopt;
}

void VTMemberCardInfoModifyViewController::onShowBirthdatePickerViewClick() {
  // Save stays disabled while a picker is open; onDismissViewClick enables it again.
  saveButton_->setEnabled(false);
  // An empty or unreadable stored date opens the picker at today.
  auto date = VTCardText::parseDay(info_["birthdate"]);
  datePanel_.datePicker->setDate(date.value_or(dates::now()));
  showDatePicker();
}

void VTMemberCardInfoModifyViewController::showDatePicker() { datePanel_.show(); }

void VTMemberCardInfoModifyViewController::onShowSexPickerViewClick() {
  saveButton_->setEnabled(false);
  // Only "女" selects row 1; any other value, empty included, starts on "男". info_ changes only on
  // confirm.
  sexPicker_->selectRow(info_["sex"] == "女" ? 1 : 0, 0, false);
  showSexPicker();
}

void VTMemberCardInfoModifyViewController::showSexPicker() {
  sexPickerView_->layer().addTransition(
      {TransitionType::Push, TransitionSubtype::FromTop, 0.6, AnimationCurve::EaseInOut},
      "PickerSlide");
  sexPickerView_->setHidden(false);
  // The dismiss control is raised first and the picker after it, so the picker lies on top and the
  // control catches taps on the rest of the screen.
  datePanel_.dismissControl->setHidden(false);
  view()->bringSubviewToFront(datePanel_.dismissControl.get());
  view()->bringSubviewToFront(sexPickerView_.get());
}

void VTMemberCardInfoModifyViewController::onConfirmDatePickClick() {
  info_["birthdate"] = VTCardText::day(datePanel_.datePicker->date());
  birthdateLabel_->setText(info_["birthdate"]);
  onDismissViewClick();
}

void VTMemberCardInfoModifyViewController::onConfirmSexPickClick() {
  int row = sexPicker_->selectedRowInComponent(0);
  if (row >= 0 && row < static_cast<int>(sexArray_.size())) {
    sexLabel_->setText(sexArray_[row]);
    info_["sex"] = sexArray_[row];
  }
  onDismissViewClick();
}

// Shared by both pickers and both cancel buttons. If the date panel is open, only that panel is
// closed; otherwise the dismiss control is hidden and the sex panel slides away downward.
void VTMemberCardInfoModifyViewController::onDismissViewClick() {
  saveButton_->setEnabled(true);
  if (datePanel_.isOpen()) {
    datePanel_.close();
    return;
  }
  datePanel_.dismissControl->setHidden(true);
  sexPickerView_->layer().addTransition(
      {TransitionType::Push, TransitionSubtype::FromBottom, 0.6, AnimationCurve::EaseInOut},
      "PickerSlide");
  sexPickerView_->setHidden(true);
}

void VTMemberCardInfoModifyViewController::textFieldDidBeginEditing(TextField& field) {
  VTBaseViewController::textFieldDidBeginEditing(field);
  VTAccountForm::styleRow(field, true);
}

void VTMemberCardInfoModifyViewController::textFieldDidEndEditing(TextField& field) {
  VTAccountForm::styleRow(field, false);
  // Each finished edit is written into info_, which is what checkData and the request read.
  modifyInfoDicWithTextField(field);
}

bool VTMemberCardInfoModifyViewController::textFieldShouldReturn(TextField& field) {
  field.resignFirstResponder();
  return true;
}

void VTMemberCardInfoModifyViewController::modifyInfoDicWithTextField(TextField& field) {
  // The field is matched by identity; a field not in fields_ changes nothing.
  for (auto& [key, f] : fields_)
    if (f.get() == &field) info_[key] = field.text();
}

bool VTMemberCardInfoModifyViewController::checkData() {
  std::string message;
  const bool onlyPhone =
      VTEnterpriseConfigHelper::sharedInstance().MBCInfoOnlyAllowModifyPhoneNumOn();
  // Checks run in order and the first failure is the one shown. The identity card is checked only
  // while its row is visible. Mobile must be present and well formed. In phone-only mode nothing
  // more is checked. The holder name is then required, and an e-mail address is checked only if
  // one was entered.
  if (!rows_["idCard"]->isHidden() && !VTString::validateIDCard(info_["idCard"]))
    message = "身份证不能为空，且必须为15位或18位!";
  else if (!VTString::validateStringEqualToValid(info_["mobilePhone"]))
    message = "手机号码不能为空!";
  else if (!VTString::validateMobileNumber(info_["mobilePhone"]))
    message = "手机号码格式不正确!";
  else if (onlyPhone)
    return true;
  else if (!VTString::validateStringEqualToValid(info_["userId"])) {
    std::string label = "持卡人";
    // The settings' name for userId, when one is present, replaces the default label in the
    // message.
    if (const auto& list = VTConfigHelper::getMemberCardInfo(); list && list->count("userId"))
      label = list->at("userId").asString();
    message = label + "不能为空!";
  } else if (!info_["mailAddress"].empty() && !VTString::validateEmail(info_["mailAddress"]))
    message = "邮箱格式不正确!";
  if (message.empty()) return true;
  VTAlertView::showVTAlertViewWithTitle("提示", message, nullptr, nullptr);
  return false;
}

void VTMemberCardInfoModifyViewController::onConfirmClick() { saveMemberCardInfo(); }

void VTMemberCardInfoModifyViewController::saveMemberCardInfo() {
  // Ending editing first makes textFieldDidEndEditing write the last typed value into info_ before
  // it is checked.
  if (keyboardControls())
    if (auto active = keyboardControls()->activeField()) active->resignFirstResponder();
  view()->endEditing(true);
  if (!checkData()) return;
  showLoadingWithText("正在保存...");
  // Save and back stay locked until an answer arrives; every path below unlocks them again.
  saveButton_->setEnabled(false);
  hideBackButton();
  auto self = as<VTMemberCardInfoModifyViewController>();
  // The callback holds self strongly, so the controller lives until the answer comes back.
  VTCardToken::getTokenWitHandler([self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
    if (error) {
      self->hideLoadingText();
      self->showBackButton();
      self->saveButton_->setEnabled(true);
      // The alert holds the screen until it is answered, as the answer did.
      VTAlertView::showVTAlertViewWithError(*error, nullptr,
                                            [self] { self->saveMemberCardInfo(); });
      return;
    }
    self->modifyMemberCardInfoWithToken(VTCardToken::tokenOf(doc));
  });
}

void VTMemberCardInfoModifyViewController::modifyMemberCardInfoWithToken(const std::string& token) {
  // These extra entries stay in info_ after the call; cardUserId is a copy of userId.
  info_["token"] = token;
  info_["cardFacadeCd"] = relationText("cardFacadeCd");
  info_["cinemaLinkId"] = relationText("cinemaLinkId");
  info_["cardPass"] = cardPass_;
  info_["cardUserId"] = info_["userId"];
  // The request's own order: the card and token first, then the holder's data.
  VTParameters parameters;
  // The listed keys are added first, in this order; the loop after it adds the rest of info_,
  // leaving userId out.
  for (const char* key :
       {"token", "cardFacadeCd", "cardPass", "cinemaLinkId", "cardUserId", "idCard", "mobilePhone",
        "birthdate", "mailAddress", "phone", "sex", "address"})
    if (info_.count(key)) parameters[key] = info_[key];
  for (const auto& [k, v] : info_)
    if (k != "userId") parameters.insert({k, v});
  // Only "男" is sent as "M"; any other value, empty included, is sent as "F".
  parameters["sex"] = info_["sex"] == "男" ? "M" : "F";
  parameters["randKey"] = VTString::getRandKey();
  auto self = as<VTMemberCardInfoModifyViewController>();
  VTMemberCardService::modifyMemberCardInfoWithParameters(
      parameters, [self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        self->hideLoadingText();
        self->showBackButton();
        self->saveButton_->setEnabled(true);
        // The alerts hold the screen until they are answered, as the answer did.
        if (!error && VTCardText::result(doc) == "0") {
          VTAlertView::showVTAlertViewWithTitleButton("提示", "会员卡信息修改成功", "确定", [self] {
            if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
          });
          NotificationCenter::defaultCenter().post("kVTNotificationMemberCardInfoChange");
          return;
        }
        // A transport error shows its description and any other failure shows the answer's
        // message; the handler starts the save again from the checks.
        VTAlertView::showVTAlertViewWithTitle("提示",
                                              error ? error->description : VTCardText::message(doc),
                                              nullptr, [self] { self->saveMemberCardInfo(); });
      });
}
