/*
 * Runs user registration on a scrolling form with fields for account name, password and its
 * repeat. When the name is a mobile number, leaving the field checks whether that number is
 * already bound, reveals a verification-code row and slides the password rows down.
 * `onRegisterClick` validates the form with `checkRegistData`; a number must then pass its SMS
 * code before `userRegister`, while a plain name registers straight away. A registered number is
 * then linked to the new account by `bindMobileNum`, and a successful bind or plain registration
 * offers login through `userLoginWithType`, which fills the shared `VTUser`. The confirm button's
 * title, 注册 or 绑定, chooses between registering and `rebindMobileNum`. `doc_` holds the last
 * successful registration answer and `verifyToken_` the captcha token, and every callback holds a
 * weak pointer that does nothing once the controller is gone.
 */
#include "src/account/VTUserRegisterViewController.h"

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Alert.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTHttpRequest.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserService.h"

using namespace rg;

namespace {

// Form content starts this far down, so the fields begin below the navigation bar.
constexpr double kBarHeight = 64;  // the navigation bar lies over the top of the screen's view

// Shows a one-button 提示 alert; the button reads 确认 unless the caller passes another label.
void tip(const std::string& message, const std::string& button = "确认") {
  Alert::make("提示", message, button)->show();
}

// Gives the element's string value when the path names an element, otherwise the path's text, and
// "" when there is neither or when `doc` is null.
std::string detailText(const std::shared_ptr<VTXMLDocument>& doc, const std::string& path) {
  auto v = doc ? doc->valueForKeyPath(path) : VTXMLValue();
  if (auto e = v.element()) return e->stringValue();
  return v.text().value_or("");
}

}  // namespace

VTUserRegisterViewController::VTUserRegisterViewController() {
  // `onIsLogin` can be set by key: a Value holding a `std::function<void(bool)>` installs it, and
  // any other value clears it.
  defineProperty("onIsLogin", [this](const Value& v) {
    auto f = v.asObject<std::function<void(bool)>>();
    onIsLogin = f ? *f : std::function<void(bool)>();
  });
}

VTUserRegisterViewController::~VTUserRegisterViewController() {
  // Drops any notification observers still registered, such as the keyboard observers.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTUserRegisterViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  // The form scrolls below the navigation bar: while the keyboard is up the base lifts it, so that
  // the field typed in stays above the keyboard and its toolbar (the code row, once shown, takes
  // the lower rows below the keyboard's top).
  const Rect b = view()->bounds();
  // For a 568-point-tall view, the form starts at y 64 and is 504 tall.
  auto form = std::make_shared<ScrollView>(Rect{0, kBarHeight, b.width(), b.height() - kBarHeight});
  form->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  view()->addSubview(form);
  // Hands the form to the base, which lifts it while the keyboard is up.
  setScrollView(form);
  auto field = [](const std::string& placeholder, const std::string& id) {
    auto f = std::make_shared<TextField>();
    f->setPlaceholder(placeholder);
    f->setAccessibilityIdentifier(id);
    return f;
  };
  userNameTextField_ = field("用户名或手机号码", "register.name");
  // The rows sit at y 20 (name), 66 (hint), 104 (code, hidden), 104 (password) and 158 (repeat);
  // the password rows move only when the code row is shown or hidden.
  form->addSubview(VTAccountForm::makeRow({20, 20, 250, 44}, "账号", userNameTextField_));
  activityIndicator_ = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::White);
  activityIndicator_->setFrame({276, 32, 20, 20});
  form->addSubview(activityIndicator_);
  userNameAlertTextView_ = std::make_shared<Label>(Rect{20, 66, 280, 34});
  userNameAlertTextView_->setNumberOfLines(2);
  userNameAlertTextView_->setFont(Font::systemFont(12));
  userNameAlertTextView_->setTextColor(Color::rgb(200, 200, 200));
  userNameAlertTextView_->setText("3到20个字符，字母、数字、下划线。");
  form->addSubview(userNameAlertTextView_);
  // Shares the hint's frame; the two are never meant to be visible together, and this one appears
  // only when a number check fails.
  recheckMobileNumBtn_ = std::make_shared<Button>(Rect{20, 66, 280, 34});
  recheckMobileNumBtn_->setTitle("点击重新获取手机号码绑定状态!");
  recheckMobileNumBtn_->setTitleColor(Color::rgb(254, 132, 16));
  recheckMobileNumBtn_->titleLabel()->setFont(Font::systemFont(13));
  recheckMobileNumBtn_->setHidden(true);
  form->addSubview(recheckMobileNumBtn_);

  // The code row: the field's row inside the row that also holds the code button.
  auto codeRow = std::make_shared<View>(Rect{20, 104, 280, 44});
  verificationCodeTextField_ = field("短信验证码", "register.code");
  codeRow->addSubview(
      VTAccountForm::makeRow({0, 0, 190, 44}, "验证码", verificationCodeTextField_));
  sendVerificationCodeBtn_ = VTAccountForm::makeButton({196, 4, 84, 36}, "获取验证码");
  sendVerificationCodeBtn_->titleLabel()->setFont(Font::systemFont(13));
  codeRow->addSubview(sendVerificationCodeBtn_);
  // Hidden until the name field is left holding a mobile number.
  codeRow->setHidden(true);
  form->addSubview(codeRow);

  passwordTextField_ = field("6到16位字母或数字", "register.password");
  form->addSubview(VTAccountForm::makeRow({20, 104, 280, 44}, "密码", passwordTextField_, true));
  rePasswordTextField_ = field("再次输入密码", "register.repassword");
  form->addSubview(
      VTAccountForm::makeRow({20, 158, 280, 44}, "确认密码", rePasswordTextField_, true));
  confirmButton_ = VTAccountForm::makeButton({20, 276, 280, 44}, "注册");
  form->addSubview(confirmButton_);

  // Button targets capture a weak pointer, so an action runs only while the controller is alive.
  std::weak_ptr<VTUserRegisterViewController> weak = as<VTUserRegisterViewController>();
  auto wire = [this, weak](const std::shared_ptr<Button>& b,
                           void (VTUserRegisterViewController::*action)()) {
    b->addTarget(
        this,
        [weak, action](const std::shared_ptr<Control>&) {
          if (auto self = weak.lock()) ((*self).*action)();
        },
        ControlEventTouchUpInside);
  };
  wire(confirmButton_, &VTUserRegisterViewController::onRegisterClick);
  wire(sendVerificationCodeBtn_, &VTUserRegisterViewController::onSendVerificationCodeClick);
  wire(recheckMobileNumBtn_, &VTUserRegisterViewController::onReCheckMobileNumAvailable);
}

void VTUserRegisterViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("用户注册");
  activityIndicator_->setHidden(true);
  // Reset on each load, so the number check and the registration state start empty.
  loadingMobileNumAvailable_ = loadedMobileNumAvailable_ = afterRegister_ = false;
  doc_.reset();
  // Keyboard navigation starts with three fields; the code field is added only for a mobile
  // number.
  auto controls =
      KeyboardControls::withFields({userNameTextField_, passwordTextField_, rePasswordTextField_});
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
  // All four fields report their editing to the base controller.
  std::weak_ptr<TextFieldDelegate> delegate =
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  for (auto& f :
       {userNameTextField_, verificationCodeTextField_, passwordTextField_, rePasswordTextField_})
    f->setDelegate(delegate);
}

void VTUserRegisterViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView("VTUserRegisterViewController");
  VTAccountHost::setMenuHiddenFor(*this, true, true);
}

void VTUserRegisterViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTUserRegisterViewController");
}

void VTUserRegisterViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // The delegate is set again on each appearance, and the keyboard observers registered here are
  // removed again in `viewDidDisappear`.
  if (keyboardControls())
    keyboardControls()->setDelegate(
        std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  registerForKeyboardNotifications();
}

void VTUserRegisterViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<View> VTUserRegisterViewController::rowOf(
    const std::shared_ptr<TextField>& field) const {
  // A field's row is its superview, as placed by `makeRow`; a field without a superview yields
  // null.
  auto row = field->superview();
  return row ? row->shared_from_this() : nullptr;
}

// Sent exactly as typed, so that it signs in the same way wherever it is typed.
std::string VTUserRegisterViewController::password() const { return passwordTextField_->text(); }

std::string VTUserRegisterViewController::registeredName() const {
  // The account name from the last successful registration answer, or "" when there is none.
  return detailText(doc_, "phoneUserName");
}

void VTUserRegisterViewController::textFieldDidBeginEditing(TextField& field) {
  VTBaseViewController::textFieldDidBeginEditing(field);
  // Restyles the field's row to show that it is being edited.
  VTAccountForm::styleRow(field, true);
}

void VTUserRegisterViewController::textFieldDidEndEditing(TextField& field) {
  VTAccountForm::styleRow(field, false);
  // Only leaving the name field changes the layout or starts a check.
  if (&field != userNameTextField_.get()) return;
  // The code field's row is itself nested inside `codeRow`, so the outer row is two superviews up.
  auto codeRow = verificationCodeTextField_->superview()->superview()->shared_from_this();
  auto passwordRow = rowOf(passwordTextField_), repeatRow = rowOf(rePasswordTextField_);
  const std::string name = userNameTextField_->text();
  if (VTString::validateMobileNumber(name)) {
    // After a registration (`doc_` set), the same number turns the button into 绑定 so the next tap
    // rebinds, while a different number goes back to 注册.
    if (doc_) confirmButton_->setTitle(name == registeredName() ? "绑定" : "注册");
    checkMobileNumAvailable();
    keyboardControls()->setFields(
        {userNameTextField_, verificationCodeTextField_, passwordTextField_, rePasswordTextField_});
    View::animate(0.2, [&] {
      codeRow->setHidden(false);
      auto p = passwordRow->frame();
      // With `codeRow` at y 104 and 44 tall, the password row moves to 158 and the repeat row to
      // 212.
      p.origin.y = codeRow->frame().maxY() + 10;
      passwordRow->setFrame(p);
      auto r = repeatRow->frame();
      r.origin.y = p.maxY() + 10;
      repeatRow->setFrame(r);
    });
    return;
  }
  userNameAlertTextView_->setHidden(false);
  userNameAlertTextView_->setText("3到20个字符，字母、数字、下划线。");
  // Clearing this flag makes any reply still in flight from an earlier number check leave the
  // screen alone.
  checkPhoneNumAvailable_ = false;
  recheckMobileNumBtn_->setHidden(true);
  activityIndicator_->stopAnimating();
  activityIndicator_->setHidden(true);
  loadingMobileNumAvailable_ = false;
  loadedMobileNumAvailable_ = true;
  // Stops the code button's countdown, since there is no code to send for a plain name.
  countdown_.stop();
  keyboardControls()->setFields({userNameTextField_, passwordTextField_, rePasswordTextField_});
  View::animate(0.2, [&] {
    verificationCodeTextField_->setText("");
    codeRow->setHidden(true);
    auto p = passwordRow->frame();
    // The password row takes the code row's y of 104, and the repeat row follows at 158.
    p.origin.y = codeRow->frame().origin.y;
    passwordRow->setFrame(p);
    auto r = repeatRow->frame();
    r.origin.y = p.maxY() + 10;
    repeatRow->setFrame(r);
  });
}

void VTUserRegisterViewController::checkMobileNumAvailable() {
  userNameAlertTextView_->setHidden(true);
  activityIndicator_->setHidden(false);
  activityIndicator_->startAnimating();
  // Set only while this number's check is the current one; leaving the field with a plain name
  // clears it.
  checkPhoneNumAvailable_ = true;
  recheckMobileNumBtn_->setHidden(true);
  loadingMobileNumAvailable_ = true;
  loadedMobileNumAvailable_ = false;
  std::weak_ptr<VTUserRegisterViewController> weak = as<VTUserRegisterViewController>();
  VTUserService::checkCredentialAvailabilityWithType(
      CredentialType_PHONE, VTUserService::userCredential(userNameTextField_->text()),
      [weak](auto, auto data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->loadingMobileNumAvailable_ = false;
        // A failed request offers the retry button only if this check is still the current one.
        if (error) {
          self->loadedMobileNumAvailable_ = false;
          if (self->checkPhoneNumAvailable_) {
            self->recheckMobileNumBtn_->setHidden(false);
            self->activityIndicator_->setHidden(true);
            self->activityIndicator_->stopAnimating();
          }
          return;
        }
        if (!self->checkPhoneNumAvailable_) return;
        self->activityIndicator_->setHidden(true);
        self->activityIndicator_->stopAnimating();
        // Result "0" means the number was checked; a non-empty `Detail` names the account it is
        // already bound to.
        if (data->Result() == "0") {
          self->loadedMobileNumAvailable_ = true;
          self->userNameAlertTextView_->setHidden(false);
          auto holder = data->Detail();
          self->userNameAlertTextView_->setText(
              holder && !holder->empty()
                  ? "此手机号码已绑定" + *holder +
                        "账号，如果继续注册，此手机号码将自动从之前绑定的账号中解绑！"
                  : "此手机号码可以直接绑定！");
        } else {
          // Any other result leaves `loadedMobileNumAvailable_` false, which blocks registration
          // until a retry succeeds.
          self->recheckMobileNumBtn_->setHidden(false);
        }
      });
}

void VTUserRegisterViewController::onSendVerificationCodeClick() {
  // The countdown starts before the request and is stopped again if no token comes back.
  countdown_.start(sendVerificationCodeBtn_);
  std::weak_ptr<VTUserRegisterViewController> weak = as<VTUserRegisterViewController>();
  VTMobileHttpRequest::sendMobileCaptchasWithType(
      "mobile", userNameTextField_->text(), "", "",
      [weak](auto, std::optional<Value> json, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        // Success needs a dictionary with a non-null Token; the code check and the bind both
        // depend on that token.
        if (!error && json && json->isDict() && !(*json)["Token"].isNull()) {
          self->verifyToken_ = (*json)["Token"].asString();
          return;
        }
        tip(error ? error->description : "请求验证码出错！");
        self->countdown_.stop();
      });
}

bool VTUserRegisterViewController::checkRegistData() {
  // Name and password are trimmed only for validation; the password is still sent untrimmed.
  std::string name = VTAccountForm::trim(userNameTextField_->text());
  std::string password = VTAccountForm::trim(this->password());
  bool mobile = VTString::validateMobileNumber(name);
  std::string message;
  // Every failed rule adds its own line, so all of the problems are reported together in one tip.
  if (!mobile && (name.empty() || !VTString::validateUserName(name))) message += "请正确输入账号\n";
  if (password.empty() || !VTString::validateUserPasswd(password)) message += "请正确输入密码\n";
  // The password is sent as typed, so the repetition must be that text: a blank typed once is
  // not a password confirmed.
  if (this->password() != rePasswordTextField_->text()) message += "两次输入密码不相同\n";
  // A number must have a finished, successful check before it can be registered.
  if (mobile && (loadingMobileNumAvailable_ || !loadedMobileNumAvailable_))
    message += "请先获取手机号码绑定情况\n";
  if (mobile && VTAccountForm::trim(verificationCodeTextField_->text()).empty())
    message += "请输入验证码";
  if (message.empty()) return true;
  tip(message);
  return false;
}

void VTUserRegisterViewController::removeOverlays() {
  while (!huds().empty()) hideLoadingText();
}

void VTUserRegisterViewController::onRegisterClick() {
  // Resigning first runs `textFieldDidEndEditing`, so a name typed just now gets its layout and
  // check before validation.
  if (auto active = keyboardControls()->activeField()) active->resignFirstResponder();
  if (!checkRegistData()) return;
  if (confirmButton_->titleForState(ControlStateNormal) == "注册") {
    showLoadingWithText("正在验证...");
    // The back button stays hidden while requests run, and each failure path shows it again.
    hideBackButton();
    std::string name = userNameTextField_->text();
    if (VTString::validateMobileNumber(name))
      verifyingVerificationCode(name);
    else
      userRegister(name);
    return;
  }
  rebindMobileNum();
}

void VTUserRegisterViewController::verifyingVerificationCode(const std::string& name) {
  // There is no token when no code was requested or when the request failed.
  if (!verifyToken_) {
    tip("请先获取验证码");
    removeOverlays();
    showBackButton();
    return;
  }
  std::weak_ptr<VTUserRegisterViewController> weak = as<VTUserRegisterViewController>();
  VTMobileHttpRequest::verifyMobileCaptchaWithToken(
      verifyToken_, verificationCodeTextField_->text(), "false",
      [weak, name](auto, std::optional<Value> json, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->removeOverlays();
        if (!error && json && json->isDict() && !(*json)["Code"].isNull() &&
            (*json)["Code"].asInt(-1) == 0) {
          self->userRegister(name);
          return;
        }
        tip("手机号码与验证码不匹配");
        self->showBackButton();
      });
}

void VTUserRegisterViewController::userRegister(const std::string& name) {
  showLoadingWithText("正在注册...");
  std::weak_ptr<VTUserRegisterViewController> weak = as<VTUserRegisterViewController>();
  VTUserService::phoneUserRegisterWithParamters(
      VTParameters{
          {"phoneUserName", name}, {"phoneUserPass", password()}, {"email", ""}, {"idcard", ""}},
      [weak, name](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        // An answer without `result`, or with any value other than "0", counts as a failure.
        auto result = doc ? doc->valueForKeyPath("^result").text() : std::nullopt;
        if (!error && result == "0") {
          self->afterRegister_ = true;
          self->doc_ = doc;
          if (VTString::validateMobileNumber(name)) {
            // No overlay while the number is linked; the back button stays hidden.
            self->removeOverlays();
            // Binds using the registered account name, falling back to the typed number when the
            // answer holds none.
            self->bindMobileNum(self->registeredName().empty() ? name : self->registeredName());
            return;
          }
          self->removeOverlays();
          self->showBackButton();
          std::weak_ptr<VTUserRegisterViewController> again = self;
          // A plain name skips binding and offers login with that name and the typed password.
          VTAlertView::showVTAlertViewWithTitleButton("提示", "注册成功!", "登录", [again, name] {
            if (auto s = again.lock())
              s->userLoginWithType(CredentialType_GWACCOUNT, name, s->password());
          });
          return;
        }
        self->removeOverlays();
        self->showBackButton();
        // Clearing `doc_` makes a later edit of the name no longer compare it against an old
        // registration.
        self->doc_.reset();
        // Without a `result` the answer's own `message` tells what went wrong.
        tip(error ? error->description
            : doc ? doc->valueForKeyPath("^message").text().value_or("")
                  : "");
      });
}

void VTUserRegisterViewController::bindMobileNum(const std::string& accountName) {
  std::weak_ptr<VTUserRegisterViewController> weak = as<VTUserRegisterViewController>();
  // Links the phone credential to the account by its name and password, proven by the captcha
  // token and the typed code.
  VTUserService::associateWithRawType(
      CredentialType_GWACCOUNT, accountName, password(), CredentialType_PHONE, verifyToken_,
      verificationCodeTextField_->text(), XsBoolean(true),
      VTUserService::additionInfo("DisplayName", userNameTextField_->text()),
      [weak, accountName](auto, auto data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->removeOverlays();
        self->showBackButton();
        auto failed = [&](const std::string& reason, bool fromService) {
          // After a registration the account already exists, so the button turns to 绑定 and the
          // next tap only retries the bind.
          if (self->afterRegister_) {
            self->confirmButton_->setTitle("绑定");
            tip("注册成功，但手机号码绑定失败：" + reason +
                "，请您按'绑定'按钮重试绑定，或者使用用户名登录后手动绑定！");
          } else {
            // Failures reported by the service get the 绑定失败 prefix; request errors are shown as
            // they are.
            tip(fromService ? "绑定失败: " + reason : reason);
          }
        };
        if (error) {
          failed(error->description, false);
        } else if (data->Result() == "0") {
          std::weak_ptr<VTUserRegisterViewController> again = self;
          VTAlertView::showVTAlertViewWithTitleButton(
              "提示", self->afterRegister_ ? "注册成功" : "绑定成功", "登录", [again, accountName] {
                if (auto s = again.lock())
                  s->userLoginWithType(CredentialType_GWACCOUNT, accountName, s->password());
              });
        } else {
          failed(data->Message().value_or(""), true);
        }
      });
}

void VTUserRegisterViewController::rebindMobileNum() {
  // A rebind is not part of a registration, so its failure messages use the plain wording.
  afterRegister_ = false;
  showLoadingWithText("正在绑定...");
  hideBackButton();
  std::weak_ptr<VTUserRegisterViewController> weak = as<VTUserRegisterViewController>();
  VTUserService::verifyingVerificationCodeWithRequestId(
      verifyToken_, verificationCodeTextField_->text(), [weak](auto, auto data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        auto fail = [&](const std::string& message) {
          self->removeOverlays();
          self->showBackButton();
          tip(message);
        };
        if (error)
          fail(error->description);
        else if (data->Result() == "0" && data->Detail() == self->userNameTextField_->text())
          self->bindMobileNum(self->registeredName());
        else if (data->Result() == "0")
          fail("手机号码与验证码不匹配");
        else
          fail(data->Message().value_or(""));
      });
}

void VTUserRegisterViewController::userLoginWithType(int32_t type, const std::string& identifier,
                                                     const std::string& password) {
  showLoadingWithText("正在登录...");
  hideBackButton();
  std::weak_ptr<VTUserRegisterViewController> weak = as<VTUserRegisterViewController>();
  VTUserService::authenticateWithType(
      type, identifier, password, std::nullopt, [weak](auto, auto data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->removeOverlays();
        self->showBackButton();
        if (error) {
          tip(error->description, "返回");
        } else if (data->Result() == "0" && data->Detail()) {
          // On success the shared user takes the account's identifier and auth id, is marked
          // signed in by account, and has its Alipay info cleared.
          auto user = VTUser::sharedUser();
          user->setUserName(data->Detail()->Identifier());
          user->setUserAuthId(data->Detail()->AuthId());
          user->setLogined(true);
          user->setCurrentLoginAuthenticateType(VTAuthenticateTypeAccount);
          user->setLastLoginAccount(data->Detail()->Identifier());
          user->setCurrentAuthenticateUserInfo(std::nullopt, VTAuthenticateTypeAlipay);
          // A caller's `onIsLogin` takes precedence; without one the post-registration segue runs.
          if (auto handler = self->onIsLogin)
            handler(true);
          else
            self->performSegueWithIdentifier("push_login_after_register");
        } else {
          tip(data->Message().value_or(""), "返回");
        }
      });
}

void VTUserRegisterViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  if (segue.identifier == "push_login_after_register") {
    // The screen reached after registering allows signing out, shows the menu and offers no way
    // back.
    segue.destination->setValueForKey("isAllowLogout", Value(true));
    segue.destination->setValueForKey("isShowMenu", Value(true));
    segue.destination->setValueForKey("isAllowGoBack", Value(false));
  }
}
