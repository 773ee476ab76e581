/*
 * Asks for a mobile number and requests a password reset for the account bound to it. loadView
 * builds a hint label, the number field and a button, and viewDidLoad wires that field to the
 * keyboard controls and gives it the base controller as delegate. A tap checks the number locally,
 * shows a loading indicator, and sends the number without its country prefix as a phone credential
 * through VTUserService. The reply is reached through a weak pointer; it hides the indicator and
 * shows one alert, which gives the error, a success text when the result is "0", or the server's
 * message.
 */
#include "src/account/VTUserRetrievePasswordViewController.h"

#include "platform/ui/Alert.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTAccountSupport.h"
#include "src/account/VTUserService.h"

using namespace rg;

namespace {
// Every alert on this screen has the same title and a single confirm button.
void tip(const std::string& message) { Alert::make("提示", message, "确认")->show(); }
}  // namespace

void VTUserRetrievePasswordViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  auto root = view();
  auto hint = std::make_shared<Label>(Rect{20, 76, 280, 40});
  hint->setNumberOfLines(2);
  hint->setFont(Font::systemFont(13));
  hint->setTextColor(Color::rgb(200, 200, 200));
  hint->setText("请输入账号绑定的手机号码，新密码将以短信发送到该手机。");
  root->addSubview(hint);
  phoneNumTextField_ = std::make_shared<TextField>();
  phoneNumTextField_->setPlaceholder("请输入手机号码");
  // A phone pad keyboard limits typing to dialling characters; the format is still checked on tap.
  phoneNumTextField_->setKeyboardType(KeyboardType::PhonePad);
  root->addSubview(VTAccountForm::makeRow({20, 122, 280, 44}, "手机号码", phoneNumTextField_));
  auto confirm = VTAccountForm::makeButton({20, 190, 280, 44}, "重置密码");
  // The weak capture lets the controller go away even though its button holds the target; a late
  // tap is ignored.
  std::weak_ptr<VTUserRetrievePasswordViewController> weak =
      as<VTUserRetrievePasswordViewController>();
  confirm->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onConfirmClick();
      },
      ControlEventTouchUpInside);
  root->addSubview(confirm);
}

void VTUserRetrievePasswordViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("找回密码");
  // Only one field takes part, so the controls have nothing to step between; they mainly track the
  // active field for onConfirmClick.
  auto controls = KeyboardControls::withFields({phoneNumTextField_});
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
  phoneNumTextField_->setDelegate(
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>()));
}

void VTUserRetrievePasswordViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  VTAccountHost::setMenuHiddenFor(*this, true, true);
}

void VTUserRetrievePasswordViewController::textFieldDidBeginEditing(TextField& field) {
  VTBaseViewController::textFieldDidBeginEditing(field);
  // Highlights the row during editing; textFieldDidEndEditing clears it.
  VTAccountForm::styleRow(field, true);
}

void VTUserRetrievePasswordViewController::textFieldDidEndEditing(TextField& field) {
  VTAccountForm::styleRow(field, false);
}

void VTUserRetrievePasswordViewController::onConfirmClick() {
  // Resigning first ends the edit, which hides the keyboard and resets the row style before an
  // alert shows.
  if (auto active = keyboardControls()->activeField()) active->resignFirstResponder();
  const std::string typed = phoneNumTextField_->text();
  // The empty check comes first so that an empty field gets its own message rather than the format
  // message. The text is not trimmed, so a field holding only spaces reaches the format check.
  if (typed.empty()) return tip("请输入手机号码！");
  if (!VTString::validateMobileNumber(typed)) return tip("请正确输入手机号码！");
  // nullopt shows the loading indicator with no text.
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTUserRetrievePasswordViewController> weak =
      as<VTUserRetrievePasswordViewController>();
  // The prefix is stripped only after validation, so validateMobileNumber sees the number exactly
  // as typed.
  VTUserService::requestRetrievePasswordWithType(CredentialType_PHONE,
                                                 VTAccountForm::withoutCountryPrefix(typed),
                                                 [weak](auto, auto data, OptError error) {
                                                   auto self = weak.lock();
                                                   if (!self) return;
                                                   self->hideLoadingText();
                                                   // Exactly one alert per reply: the transport or SOAP
                                                   // error, success on a result of "0", or else the
                                                   // server's message, or empty text when it has none.
                                                   if (error)
                                                     tip(error->description);
                                                   else if (data->Result() == "0")
                                                     tip("重置成功，请查看手机！");
                                                   else
                                                     tip(data->Message().value_or(""));
                                                 });
}
