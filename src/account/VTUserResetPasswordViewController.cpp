/*
 * Shows three password fields and a confirm button; a tap checks the fields and sends the
 * signed-in user name with the old and new passwords to the phone action that changes the
 * password. loadView builds the rows and the button, and viewDidLoad then hands those same fields
 * to the keyboard controls, so loadView must have run first. While the request is out, a loading
 * text replaces the back button. The reply is reached through a weak pointer and restores both,
 * then either pops the screen after a success alert or shows the error or the server's message.
 */
#include "src/account/VTUserResetPasswordViewController.h"

#include "platform/ui/Alert.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTAccountSupport.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserService.h"

using namespace rg;

namespace {
void tip(const std::string& message, const std::string& button) {
  Alert::make("提示", message, button)->show();
}
}  // namespace

VTUserResetPasswordViewController::~VTUserResetPasswordViewController() {
  // viewDidDisappear already removes this controller's observers; removing them again here also
  // covers a controller that is destroyed while still shown.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTUserResetPasswordViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  auto root = view();
  // Builds one labelled row and returns its field. The rows stand 54 points apart (84, 138, 192):
  // each is 44 high, with a gap of 10 between rows.
  auto make = [&root](double y, const std::string& title, const std::string& placeholder) {
    auto f = std::make_shared<TextField>();
    f->setPlaceholder(placeholder);
    root->addSubview(VTAccountForm::makeRow({20, y, 280, 44}, title, f, true));
    return f;
  };
  oldPasswordTextField_ = make(84, "原密码", "请输入原密码");
  freshPasswordTextField_ = make(138, "新密码", "6到16位字母或数字");
  reNewPasswordTextField_ = make(192, "确认密码", "再次输入新密码");
  auto confirm = VTAccountForm::makeButton({20, 262, 280, 44}, "确认修改");
  // The weak capture keeps the button, which the view owns, from holding the controller alive; a
  // tap that arrives after the controller is gone does nothing.
  std::weak_ptr<VTUserResetPasswordViewController> weak = as<VTUserResetPasswordViewController>();
  confirm->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onConfirmClick();
      },
      ControlEventTouchUpInside);
  root->addSubview(confirm);
}

void VTUserResetPasswordViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("修改密码");
  // The order given here (old, new, repeat) is the order the keyboard controls step through the
  // fields.
  auto controls = KeyboardControls::withFields(
      {oldPasswordTextField_, freshPasswordTextField_, reNewPasswordTextField_});
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
  std::weak_ptr<TextFieldDelegate> delegate =
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  // Every field reports to the base controller's delegate, which in turn calls the begin and end
  // overrides below.
  for (auto& f : {oldPasswordTextField_, freshPasswordTextField_, reNewPasswordTextField_})
    f->setDelegate(delegate);
}

void VTUserResetPasswordViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  VTAccountHost::setMenuHiddenFor(*this, true, true);
}

void VTUserResetPasswordViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // viewDidDisappear drops every observer this controller holds, so the keyboard notifications are
  // registered again on each appearance rather than once.
  keyboardControls()->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  registerForKeyboardNotifications();
}

void VTUserResetPasswordViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTUserResetPasswordViewController::textFieldDidBeginEditing(TextField& field) {
  VTBaseViewController::textFieldDidBeginEditing(field);
  // Highlights the row while it is edited; textFieldDidEndEditing sets it back.
  VTAccountForm::styleRow(field, true);
}

void VTUserResetPasswordViewController::textFieldDidEndEditing(TextField& field) {
  VTAccountForm::styleRow(field, false);
}

// The first rule that fails decides, and it shows a single alert. For example, an old password of
// "  " trims to empty and is reported before the new password is looked at. The empty and format
// checks use trimmed text. Returns true only when every rule passes.
bool VTUserResetPasswordViewController::checkPassword() {
  std::string old = VTAccountForm::trim(oldPasswordTextField_->text());
  std::string fresh = VTAccountForm::trim(freshPasswordTextField_->text());
  std::string again = VTAccountForm::trim(reNewPasswordTextField_->text());
  const char* message = nullptr;
  if (old.empty())
    message = "请输入原密码！";
  else if (fresh.empty())
    message = "请输入新密码！";
  else if (again.empty())
    message = "请输入确认密码！";
  else if (!VTString::validateUserPasswd(fresh))
    message = "请输入正确的新密码！";
  else if (freshPasswordTextField_->text() != reNewPasswordTextField_->text())
    message = "新密码与确认密码不相同！";  // the new password goes as typed: so is it repeated
  if (!message) return true;
  tip(message, "确认");
  return false;
}

void VTUserResetPasswordViewController::onConfirmClick() {
  // Ending the edit first hides the keyboard and resets the row style before any alert or loading
  // text appears.
  if (auto active = keyboardControls()->activeField()) active->resignFirstResponder();
  if (!checkPassword()) return;
  showLoadingWithText("正在修改...");
  // Leaving is blocked while the request runs; every reply that finds the controller still alive
  // shows the button again.
  hideBackButton();
  std::weak_ptr<VTUserResetPasswordViewController> weak = as<VTUserResetPasswordViewController>();
  // Both as typed: a password signs in the same way wherever it is typed.
  VTUserService::phoneUserPasswordModifyWithPhoneUserName(
      VTUser::sharedUser()->userName(), oldPasswordTextField_->text(),
      freshPasswordTextField_->text(),
      [weak](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        self->showBackButton();
        if (error) return tip(error->description, "返回");
        // A result element of "0" is success; the alert's button pops the screen without
        // animation.
        if (doc && doc->valueForKeyPath("^result").text() == "0") {
          // A second weak pointer keeps the alert's callback from keeping the controller alive.
          std::weak_ptr<VTUserResetPasswordViewController> again = self;
          VTAlertView::showVTAlertViewWithTitleButton("提示", "修改用户密码成功", "确认", [again] {
            if (auto s = again.lock(); s && s->navigationController())
              s->navigationController()->popViewControllerAnimated(false);
          });
          return;
        }
        // Any other result shows the server's message, or empty text when there is no document or
        // no message.
        tip(doc ? doc->valueForKeyPath("^message").text().value_or("") : "", "返回");
      });
}
