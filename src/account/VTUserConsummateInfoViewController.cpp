/*
 * Completes an outside sign-in by linking it to an account: credentialType and authenticateData
 * (keys Identifier, Password, AuthenticateAccountName) must be set through the properties before
 * the user confirms. Confirm signs in with the typed account. Result "0" links the outside
 * credential to that account and stores the sign-in from that reply; result "212" validates and
 * registers a new account, links to it, signs in with it, and stores that sign-in. storeSignIn
 * writes the shared VTUser, then either calls onIsLogin or segues onward. The loading indicator
 * and hidden back button span these chained requests until finishLoading.
 */
#include "src/account/VTUserConsummateInfoViewController.h"

#include "platform/kits/standins/Analytics.h"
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

// The stored sign-in kind and the key of the outside identifier for a wire credential kind.
int32_t storedKind(int32_t credentialType) {
  // Only the three outside kinds map to a stored sign-in kind; any other credential type gives
  // None, and storeSignIn then stores no token information.
  switch (credentialType) {
    case CredentialType_OAUTH_SINA:
      return VTAuthenticateTypeSinaWeibo;
    case CredentialType_OAUTH_TENCENT:
      return VTAuthenticateTypeQQ;
    case CredentialType_OAUTH_ALIPAY:
      return VTAuthenticateTypeAlipay;
    default:
      return VTAuthenticateTypeNone;
  }
}

const char* identifierKey(int32_t credentialType) {
  // Alipay token information is keyed by "auth_code", the others by "uid", matching what VTUser
  // reads back for each kind.
  return credentialType == CredentialType_OAUTH_ALIPAY ? "auth_code" : "uid";
}

}  // namespace

VTUserConsummateInfoViewController::VTUserConsummateInfoViewController() {
  defineProperty(
      "credentialType",
      [this](const Value& v) { credentialType = static_cast<int32_t>(v.asInt()); },
      [this] { return Value(static_cast<int64_t>(credentialType)); });
  defineProperty(
      "authenticateData",
      [this](const Value& v) { authenticateData = v.isDict() ? v.asDict() : ValueDict{}; },
      [this] { return Value(authenticateData); });
  defineProperty("onIsLogin", [this](const Value& v) {
    auto f = v.asObject<std::function<void(bool)>>();
    onIsLogin = f ? *f : std::function<void(bool)>();
  });
}

VTUserConsummateInfoViewController::~VTUserConsummateInfoViewController() {
  // Observers are also removed in viewDidDisappear; removing them here covers a controller
  // released without disappearing.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTUserConsummateInfoViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  auto root = view();
  auto hint = std::make_shared<Label>(Rect{20, 76, 280, 40});
  hint->setNumberOfLines(2);
  hint->setFont(Font::systemFont(13));
  hint->setTextColor(Color::rgb(200, 200, 200));
  hint->setText("请输入已有账号与密码完成绑定；账号不存在时将为您注册新账号。");
  root->addSubview(hint);
  userAccountTextField_ = std::make_shared<TextField>();
  userAccountTextField_->setPlaceholder("用户名/手机号码");
  root->addSubview(VTAccountForm::makeRow({20, 122, 280, 44}, "账号", userAccountTextField_));
  userPasswordTextField_ = std::make_shared<TextField>();
  userPasswordTextField_->setPlaceholder("请输入密码");
  root->addSubview(
      VTAccountForm::makeRow({20, 176, 280, 44}, "密码", userPasswordTextField_, true));
  auto confirm = VTAccountForm::makeButton({20, 244, 280, 44}, "确定");
  std::weak_ptr<VTUserConsummateInfoViewController> weak = as<VTUserConsummateInfoViewController>();
  confirm->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto self = weak.lock()) self->onConfirmClick();
      },
      ControlEventTouchUpInside);
  root->addSubview(confirm);
}

void VTUserConsummateInfoViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("完善用户资料");
  auto controls = KeyboardControls::withFields({userAccountTextField_, userPasswordTextField_});
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
  std::weak_ptr<TextFieldDelegate> delegate =
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  userAccountTextField_->setDelegate(delegate);
  userPasswordTextField_->setDelegate(delegate);
}

void VTUserConsummateInfoViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  VTAccountHost::setMenuHiddenFor(*this, true, true);
  kits::Analytics::shared().beginLogPageView("VTUserConsummateInfoViewController");
}

void VTUserConsummateInfoViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // Points the keyboard controls at this controller again on every appearance, not only when the
  // view loads.
  keyboardControls()->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  registerForKeyboardNotifications();
}

void VTUserConsummateInfoViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTUserConsummateInfoViewController");
}

void VTUserConsummateInfoViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  // Drops this controller's observers when it leaves the screen; viewDidAppear registers the
  // keyboard ones again on its next appearance.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTUserConsummateInfoViewController::textFieldDidBeginEditing(TextField& field) {
  VTBaseViewController::textFieldDidBeginEditing(field);
  VTAccountForm::styleRow(field, true);
}

void VTUserConsummateInfoViewController::textFieldDidEndEditing(TextField& field) {
  VTAccountForm::styleRow(field, false);
}

std::string VTUserConsummateInfoViewController::data(const std::string& key) const {
  auto it = authenticateData.find(key);
  // A missing key gives an empty string, so an absent Identifier or Password is sent as empty text
  // rather than failing.
  return it == authenticateData.end() ? std::string() : it->second.asString();
}

void VTUserConsummateInfoViewController::finishLoading() {
  while (!huds().empty()) hideLoadingText();
  showBackButton();
}

bool VTUserConsummateInfoViewController::checkUserData(const std::string& account,
                                                       const std::string& password) {
  // Returns true only when both trimmed values are non-empty; the account is checked first, so
  // only one message shows at a time.
  if (account.empty())
    tip("用户账号不能为空", "返回");
  else if (password.empty())
    tip("用户密码不能为空", "返回");
  else
    return true;
  return false;
}

bool VTUserConsummateInfoViewController::checkRegistData(const std::string& account,
                                                         const std::string& password) {
  // Format rules for a new account, checked only on the registration path, after the server asked
  // for registration.
  if (!VTString::validateUserName(account))
    tip("用户账号格式不正确", "返回");
  else if (!VTString::validateUserPasswd(password))
    tip("用户密码格式不正确", "返回");
  else
    return true;
  return false;
}

void VTUserConsummateInfoViewController::onConfirmClick() {
  if (auto active = keyboardControls()->activeField()) active->resignFirstResponder();
  std::string account = VTAccountForm::trim(userAccountTextField_->text());
  // Checks run on trimmed copies, while the request below sends both fields exactly as typed.
  std::string password = VTAccountForm::trim(userPasswordTextField_->text());
  if (!checkUserData(account, password)) return;
  const std::string typed = userAccountTextField_->text();
  userLoginWithType(
      VTString::validateMobileNumber(typed) ? CredentialType_PHONE : CredentialType_GWACCOUNT,
      typed, userPasswordTextField_->text());
}

void VTUserConsummateInfoViewController::userLoginWithType(int32_t type,
                                                           const std::string& identifier,
                                                           const std::string& password) {
  showLoadingWithText("正在保存...");
  hideBackButton();
  std::weak_ptr<VTUserConsummateInfoViewController> weak = as<VTUserConsummateInfoViewController>();
  VTUserService::authenticateWithType(type, identifier, password, std::nullopt,
                                      [weak, password](auto, auto result, OptError error) {
                                        auto self = weak.lock();
                                        if (!self) return;
                                        if (error) {
                                          self->finishLoading();
                                          tip(error->description, "确认");
                                        } else if (result->Result() == "0" && result->Detail()) {
                                          // The account is linked under the identifier the server
                                          // returned, not the text the user typed.
                                          self->userBindAuthenticateAccount(
                                              result->Detail()->Identifier().value_or(""), password,
                                              result);
                                        } else if (result->Result() == "212") {
                                          // The loading indicator stays up here, because
                                          // registration and the following requests continue the
                                          // same flow.
                                          self->userRegisterAccountWithLoginResult(result);
                                        } else {
                                          self->finishLoading();
                                          tip(result->Message().value_or(""), "确认");
                                        }
                                      });
}

void VTUserConsummateInfoViewController::associate(const std::string& accountName,
                                                   std::function<void(bool)> done) {
  std::weak_ptr<VTUserConsummateInfoViewController> weak = as<VTUserConsummateInfoViewController>();
  // Links the account credential (name plus the typed password) to the outside credential taken
  // from authenticateData, with AuthenticateAccountName as its display name.
  VTUserService::associateWithRawType(
      CredentialType_GWACCOUNT, accountName, userPasswordTextField_->text(), credentialType,
      data("Identifier"), data("Password"), XsBoolean(true),
      VTUserService::additionInfo("DisplayName", data("AuthenticateAccountName")),
      [weak, done](auto, auto result, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        // Loading ends before done runs, so a following step that shows its own indicator starts
        // from a clear screen.
        self->finishLoading();
        if (error)
          tip(error->description, "确认");
        else if (result->Result() != "0")
          tip(result->Message().value_or(""), "确认");
        // done gets true only with no error and result "0"; on failure the message has already
        // been shown, so callers just stop.
        done(!error && result->Result() == "0");
      });
}

void VTUserConsummateInfoViewController::userBindAuthenticateAccount(
    const std::string& userName, const std::string& /*userPass*/, LoginResult loginResult) {
  std::weak_ptr<VTUserConsummateInfoViewController> weak = as<VTUserConsummateInfoViewController>();
  associate(userName, [weak, loginResult](bool linked) {
    auto self = weak.lock();
    if (!self || !linked) return;
    // Stores the sign-in from the first authentication reply, which already carried the account's
    // Detail.
    self->storeSignIn(loginResult->Detail());
  });
}

void VTUserConsummateInfoViewController::userRegisterAccountWithLoginResult(
    LoginResult loginResult) {
  std::string account = VTAccountForm::trim(userAccountTextField_->text());
  std::string password = VTAccountForm::trim(userPasswordTextField_->text());
  // On a format failure the loading started by the sign-in attempt is cleared here, since no
  // request follows.
  if (!checkRegistData(account, password)) {
    finishLoading();
    return;
  }
  std::weak_ptr<VTUserConsummateInfoViewController> weak = as<VTUserConsummateInfoViewController>();
  VTUserService::phoneUserRegisterWithParamters(
      VTParameters{{"phoneUserName", userAccountTextField_->text()},
                   {"phoneUserPass", userPasswordTextField_->text()},
                   {"email", ""},
                   {"idcard", ""}},
      [weak, loginResult](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        // The outcome is read from the reply's "^result" text; a missing document gives no value,
        // which fails the "0" check.
        auto result = doc ? doc->valueForKeyPath("^result").text() : std::nullopt;
        if (!error && result == "0") {
          auto name = doc->valueForKeyPath("phoneUserName").element();
          self->userAssociateAuthenticateAccountWithLoginResult(
              loginResult, name ? name->stringValue() : self->userAccountTextField_->text());
          return;
        }
        self->finishLoading();
        // The message is the error, else the reply's "^message", else an empty text when no
        // document came back.
        tip(error ? error->description
            : doc ? doc->valueForKeyPath("^message").text().value_or("")
                  : "",
            "确认");
      });
}

void VTUserConsummateInfoViewController::userAssociateAuthenticateAccountWithLoginResult(
    LoginResult /*loginResult*/, const std::string& userName) {
  std::weak_ptr<VTUserConsummateInfoViewController> weak = as<VTUserConsummateInfoViewController>();
  associate(userName, [weak, userName](bool linked) {
    auto self = weak.lock();
    if (!self || !linked) return;
    // The registration reply carries no authentication Detail, so a fresh sign-in with the new
    // account supplies the authentication id that storeSignIn needs.
    self->authenticateWithType(userName, self->userPasswordTextField_->text());
  });
}

void VTUserConsummateInfoViewController::authenticateWithType(const std::string& identifier,
                                                              const std::string& password) {
  showLoadingWithText("正在登录...");
  hideBackButton();
  std::weak_ptr<VTUserConsummateInfoViewController> weak = as<VTUserConsummateInfoViewController>();
  VTUserService::authenticateWithType(
      CredentialType_GWACCOUNT, identifier, password, std::nullopt,
      [weak, identifier, password](auto, auto result, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->finishLoading();
        if (error) {
          tip(error->description, "返回");
        } else if (result->Result() == "0" && result->Detail()) {
          self->storeSignIn(result->Detail());
        } else {
          // A refused sign-in shows its message through VTAlertView with an empty handler, so
          // nothing more happens after it.
          VTAlertView::showVTAlertViewWithTitle("提示", result->Message().value_or(""), nullptr,
                                                [] {});
        }
      });
}

void VTUserConsummateInfoViewController::storeSignIn(
    const std::shared_ptr<tns1_AuthenticationResult>& detail) {
  auto user = VTUser::sharedUser();
  int32_t kind = storedKind(credentialType);
  // A null detail clears the stored name and authentication id instead of keeping the previous
  // user's values.
  user->setUserName(detail ? detail->Identifier() : std::nullopt);
  user->setUserAuthId(detail ? detail->AuthId() : std::nullopt);
  user->setLogined(true);
  user->setCurrentLoginAuthenticateType(kind);
  user->setLastLoginAccount(detail ? detail->Identifier() : std::nullopt);
  // Alipay token information is cleared whenever this sign-in is not Alipay. For example,
  // credentialType OAUTH_SINA gives kind 1: the Alipay entry is dropped and {"uid": Identifier,
  // "access_token": Password} is stored for kind 1.
  if (kind != VTAuthenticateTypeAlipay)
    user->setCurrentAuthenticateUserInfo(std::nullopt, VTAuthenticateTypeAlipay);
  if (kind != VTAuthenticateTypeNone)
    user->setCurrentAuthenticateUserInfo(
        ValueDict{{identifierKey(credentialType), data("Identifier")},
                  {"access_token", data("Password")}},
        kind);
  // A caller that supplied onIsLogin gets true and decides what follows; without one the screen
  // moves on through the segue.
  if (auto handler = onIsLogin)
    handler(true);
  else
    performSegueWithIdentifier("push_login_after_consummate");
}

void VTUserConsummateInfoViewController::prepareForSegue(StoryboardSegue& segue,
                                                         const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  if (segue.identifier == "push_login_after_consummate") {
    // The screen reached after completing the profile allows signing out and shows the menu, but
    // cannot go back to this form.
    segue.destination->setValueForKey("isAllowLogout", Value(true));
    segue.destination->setValueForKey("isShowMenu", Value(true));
    segue.destination->setValueForKey("isAllowGoBack", Value(false));
  }
}
