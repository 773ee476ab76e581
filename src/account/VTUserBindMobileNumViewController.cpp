/*
 * Binds a mobile number to the signed-in account in three steps that share verifyToken_ and
 * mobileNumStr_. The get-code button checks the typed number, strips its country prefix, starts
 * the countdown and asks for a text-message code; a successful reply stores the returned Token.
 * Confirm needs that token: it checks the typed code against it and, on a match, links a phone
 * credential to the account's authentication id. Every network reply runs through a weak
 * reference, so a reply that arrives after the screen is gone does nothing.
 */
#include "src/account/VTUserBindMobileNumViewController.h"

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Alert.h"
#include "src/Utility/VTHttpRequest.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserService.h"

using namespace rg;

namespace {
void tip(const std::string& message) { Alert::make("提示", message, "确认")->show(); }
}  // namespace

VTUserBindMobileNumViewController::VTUserBindMobileNumViewController() {
  // A value that does not hold a matching function leaves the handler empty, so success then only
  // announces the number and goes back.
  defineProperty("onBindMobileSuccess", [this](const Value& v) {
    auto f = v.asObject<std::function<void(const std::string&)>>();
    onBindMobileSuccess = f ? *f : std::function<void(const std::string&)>();
  });
}

void VTUserBindMobileNumViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  auto root = view();
  mobileNumTextField_ = std::make_shared<TextField>();
  mobileNumTextField_->setPlaceholder("请输入手机号码");
  mobileNumTextField_->setKeyboardType(KeyboardType::PhonePad);
  root->addSubview(VTAccountForm::makeRow({20, 84, 280, 44}, "手机号码", mobileNumTextField_));
  verifyCodeTextField_ = std::make_shared<TextField>();
  verifyCodeTextField_->setPlaceholder("短信验证码");
  root->addSubview(VTAccountForm::makeRow({20, 138, 186, 44}, "验证码", verifyCodeTextField_));
  getVerifyCodeButton_ = VTAccountForm::makeButton({212, 142, 88, 36}, "获取验证码");
  getVerifyCodeButton_->titleLabel()->setFont(Font::systemFont(13));
  root->addSubview(getVerifyCodeButton_);
  auto confirm = VTAccountForm::makeButton({20, 210, 280, 44}, "绑定");
  root->addSubview(confirm);
  // The button closures capture only a weak reference, so they do not own the controller; a tap
  // after it is gone does nothing.
  std::weak_ptr<VTUserBindMobileNumViewController> weak = as<VTUserBindMobileNumViewController>();
  getVerifyCodeButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onGetVerifyCodeClick();
      },
      ControlEventTouchUpInside);
  confirm->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onConfirmClick();
      },
      ControlEventTouchUpInside);
}

void VTUserBindMobileNumViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("绑定手机");
  // Chains the two fields for the keyboard's previous/next controls, with the base controller
  // handling both the controls and the fields' editing events.
  auto controls = KeyboardControls::withFields({mobileNumTextField_, verifyCodeTextField_});
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
  std::weak_ptr<TextFieldDelegate> delegate =
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  mobileNumTextField_->setDelegate(delegate);
  verifyCodeTextField_->setDelegate(delegate);
}

void VTUserBindMobileNumViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView("VTUserBindMobileNumViewController");
}

void VTUserBindMobileNumViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTUserBindMobileNumViewController");
}

void VTUserBindMobileNumViewController::textFieldDidBeginEditing(TextField& field) {
  VTBaseViewController::textFieldDidBeginEditing(field);
  VTAccountForm::styleRow(field, true);
}

void VTUserBindMobileNumViewController::textFieldDidEndEditing(TextField& field) {
  VTAccountForm::styleRow(field, false);
}

// Adds a 0.65 s ease-out fade transition to the view's layer, so the button's next title change
// fades in rather than jumping.
void VTUserBindMobileNumViewController::fade() {
  Transition t;
  t.type = TransitionType::Fade;
  t.duration = 0.65;
  t.curve = AnimationCurve::EaseOut;
  view()->layer().addTransition(t, "fade");
}

void VTUserBindMobileNumViewController::onGetVerifyCodeClick() {
  if (auto active = keyboardControls()->activeField()) active->resignFirstResponder();
  std::string number = VTAccountForm::trim(mobileNumTextField_->text());
  // The empty check comes first, so an empty field gets its own message and the format check only
  // sees text.
  if (number.empty()) return tip("请输入手机号码！");
  if (!VTString::validateMobileNumber(number)) return tip("请正确输入手机号码！");
  // The prefix is stripped only after validation, so the check sees the number as typed while the
  // request and mobileNumStr_ get the stripped form.
  number = VTAccountForm::withoutCountryPrefix(number);
  getVerifyCodeButton_->setTitle("获取验证码");
  fade();
  countdown_.start(getVerifyCodeButton_);
  requestVerifyWithMobileNum(number);
}

void VTUserBindMobileNumViewController::requestVerifyWithMobileNum(const std::string& number) {
  // Saved before the reply, so it holds the last number asked for even if that request fails; the
  // success announcement later uses it.
  mobileNumStr_ = number;
  std::weak_ptr<VTUserBindMobileNumViewController> weak = as<VTUserBindMobileNumViewController>();
  VTMobileHttpRequest::sendMobileCaptchasWithType(
      "mobile", number, "", "", [weak](auto, std::optional<Value> json, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        // Success needs no error, a dictionary reply and a non-null Token; anything else stops the
        // countdown. A token from an earlier successful request stays set after a later failure.
        if (!error && json && json->isDict() && !(*json)["Token"].isNull()) {
          self->verifyToken_ = (*json)["Token"].asString();
          return;
        }
        tip("获取验证码失败");
        self->fade();
        self->countdown_.stop();
      });
}

void VTUserBindMobileNumViewController::onConfirmClick() {
  if (auto active = keyboardControls()->activeField()) active->resignFirstResponder();
  // The code can only be checked against a token from a successful request, so confirm does
  // nothing but warn until one arrives.
  if (!verifyToken_) return tip("请先获取验证码");
  verifyingVerificationCode();
}

void VTUserBindMobileNumViewController::verifyingVerificationCode() {
  showLoadingWithText("正在绑定...");
  // The back button stays hidden during both the check and the linking; only a failure here, or
  // the linking reply, shows it again.
  hideBackButton();
  std::weak_ptr<VTUserBindMobileNumViewController> weak = as<VTUserBindMobileNumViewController>();
  VTMobileHttpRequest::verifyMobileCaptchaWithToken(
      verifyToken_, verifyCodeTextField_->text(), "false",
      [weak](auto, std::optional<Value> json, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        // A missing or non-numeric Code reads as -1, so only an explicit 0 counts as a match.
        if (!error && json && json->isDict() && !(*json)["Code"].isNull() &&
            (*json)["Code"].asInt(-1) == 0) {
          self->userAssociateWithMobileNum(self->mobileNumTextField_->text());
          return;
        }
        self->hideLoadingText();
        self->showBackButton();
        tip("手机号码与验证码不匹配");
      });
}

void VTUserBindMobileNumViewController::userAssociateWithMobileNum(const std::string& displayName) {
  std::weak_ptr<VTUserBindMobileNumViewController> weak = as<VTUserBindMobileNumViewController>();
  // Links a phone credential (the token and the typed code) to the account's AUTH_ID credential,
  // which needs no password.
  VTUserService::associateWithRawType(
      CredentialType_AUTH_ID, VTUser::sharedUser()->userAuthId(), std::nullopt,
      CredentialType_PHONE, verifyToken_, verifyCodeTextField_->text(), XsBoolean(true),
      VTUserService::additionInfo("DisplayName", displayName),
      [weak](auto, auto data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        self->showBackButton();
        if (error) return tip(error->description);
        if (data->Result() != "0") return tip(data->Message().value_or(""));
        std::string number = self->mobileNumStr_.value_or("");
        // The announcement and the handler both get the stored, prefix-stripped number, while the
        // DisplayName sent above is the field text as typed.
        NotificationCenter::defaultCenter().post("associate_info", Value(),
                                                 ValueDict{{"MobileNum", number}});
        if (auto done = self->onBindMobileSuccess) done(number);
        if (auto nav = self->navigationController()) nav->popViewControllerAnimated(true);
      });
}
