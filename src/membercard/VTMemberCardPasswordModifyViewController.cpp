/*
 * Changes a card's password from a three-field form. A confirm tap runs checkData, fetches a
 * token, and then sends the old and new passwords with the card's link id and number. On success
 * the new password is handed to passwordChanged_, an alert is shown, and its button pops the
 * screen. Each alert after a failed request is given a callback that starts again from the token
 * fetch. The back button stays hidden from the first request until an answer arrives.
 */
#include "src/membercard/VTMemberCardPasswordModifyViewController.h"

#include "platform/ui/Alert.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTAccountSupport.h"
#include "src/payment/VTMemberCardService.h"

using namespace rg;

VTMemberCardPasswordModifyViewController::~VTMemberCardPasswordModifyViewController() {
  // Together with viewDidDisappear's removal, this keeps keyboard observers from outliving the
  // screen.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTMemberCardPasswordModifyViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  auto root = view();
  auto make = [&root](double y, const std::string& title, const std::string& placeholder) {
    auto f = std::make_shared<TextField>();
    f->setPlaceholder(placeholder);
    root->addSubview(VTAccountForm::makeRow({20, y, 280, 44}, title, f, true));
    return f;
  };
  original_ = make(84, "原密码", "请输入原密码");
  fresh_ = make(138, "新密码", "6位数字");
  repeat_ = make(192, "确认密码", "再次输入新密码");
  auto confirm = VTAccountForm::makeButton({20, 262, 280, 44}, "确认修改");
  std::weak_ptr<VTMemberCardPasswordModifyViewController> weak =
      as<VTMemberCardPasswordModifyViewController>();
  confirm->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onConfirmClick();
      },
      ControlEventTouchUpInside);
  root->addSubview(confirm);
}

void VTMemberCardPasswordModifyViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("会员卡密码修改");
  // The fields are passed in the order the keyboard controls will step through them.
  auto controls = KeyboardControls::withFields({original_, fresh_, repeat_});
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
  std::weak_ptr<TextFieldDelegate> delegate =
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  for (auto& f : {original_, fresh_, repeat_}) f->setDelegate(delegate);
}

void VTMemberCardPasswordModifyViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // Registered on each appearance and removed on each disappearance, so the keyboard observers are
  // active only while the screen is shown.
  registerForKeyboardNotifications();
}

void VTMemberCardPasswordModifyViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTMemberCardPasswordModifyViewController::textFieldDidBeginEditing(TextField& field) {
  VTBaseViewController::textFieldDidBeginEditing(field);
  VTAccountForm::styleRow(field, true);
}

void VTMemberCardPasswordModifyViewController::textFieldDidEndEditing(TextField& field) {
  VTAccountForm::styleRow(field, false);
}

bool VTMemberCardPasswordModifyViewController::checkData() {
  const char* message = nullptr;
  // Checks run in this order and only the first failure is shown. For example, an empty confirm
  // field with a valid new password reports "确认密码不能为空" before any mismatch test.
  if (!VTString::validateStringEqualToValid(original_->text()))
    message = "原密码不能为空";
  else if (!VTString::validateStringEqualToValid(fresh_->text()))
    message = "新密码不能为空";
  else if (!VTString::validateMemberCardPassword(fresh_->text()))
    message = "密码不能为空，且必须为6位不相同和不连续的数字！";
  else if (!VTString::validateStringEqualToValid(repeat_->text()))
    message = "确认密码不能为空";
  else if (repeat_->text() != fresh_->text())
    message = "新密码与确认密码不相同";
  if (!message) return true;
  VTAlertView::showVTAlertViewWithTitle("提示", message, nullptr, nullptr);
  return false;
}

void VTMemberCardPasswordModifyViewController::onConfirmClick() {
  // The active field resigns first, so its editing ends and its row style is reset before
  // validation.
  if (auto active = keyboardControls()->activeField()) active->resignFirstResponder();
  if (!checkData()) return;
  getToken();
}

void VTMemberCardPasswordModifyViewController::getToken() {
  // The loading text and the hidden back button are restored by the error branch below or by the
  // save's answer.
  showLoadingWithText("正在修改...");
  hideBackButton();
  auto self = as<VTMemberCardPasswordModifyViewController>();
  VTCardToken::getTokenWitHandler([self](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
    if (error) {
      self->hideLoadingText();
      self->showBackButton();
      std::weak_ptr<VTMemberCardPasswordModifyViewController> weak = self;
      // Retrying restarts the token fetch; the screen is held weakly, so a screen already gone
      // does nothing.
      VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
        if (auto s = weak.lock()) s->getToken();
      });
      return;
    }
    self->saveMemberCardPasswordWithToken(VTCardToken::tokenOf(doc));
  });
}

void VTMemberCardPasswordModifyViewController::saveMemberCardPasswordWithToken(
    const std::string& token) {
  VTParameters parameters = {{"cinemaLinkId", relationText("cinemaLinkId")},
                             {"cardFacadeCd", relationText("cardFacadeCd")},
                             {"oldPass", original_->text()},
                             {"newPass", fresh_->text()},
                             {"token", token},
                             {"randKey", VTString::getRandKey()}};
  auto self = as<VTMemberCardPasswordModifyViewController>();
  // The new password is copied at send time, so passwordChanged_ receives the password that was
  // sent even if the field is edited meanwhile.
  const std::string fresh = fresh_->text();
  VTMemberCardService::modifyMemberCardPasswordWithParameters(
      parameters, [self, fresh](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        self->hideLoadingText();
        self->showBackButton();
        std::weak_ptr<VTMemberCardPasswordModifyViewController> weak = self;
        // Every retry, after an error or a refusal, starts again at getToken, so each attempt
        // fetches a fresh token.
        auto retry = [weak] {
          if (auto s = weak.lock()) s->getToken();
        };
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
          return;
        }
        if (VTCardText::result(doc) == "0") {
          // Handed back at once: leaving by the back button keeps the new password too.
          if (self->passwordChanged_) self->passwordChanged_(fresh);
          VTAlertView::showVTAlertViewWithTitleButton(
              "提示", "会员卡密码修改成功!", "确认", [weak] {
                auto s = weak.lock();
                if (s && s->navigationController())
                  s->navigationController()->popViewControllerAnimated(true);
              });
          return;
        }
        // A result other than "0" shows the server's message, with the same retry callback.
        VTAlertView::showVTAlertViewWithTitle("提示", VTCardText::message(doc), nullptr, retry);
      });
}
