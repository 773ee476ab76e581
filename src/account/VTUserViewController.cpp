/*
 * Builds and runs the sign-in screen: an account and password form, links to registration and
 * password retrieval, and a row of other sign-in ways. Every sign-in path ends in
 * `userLoginWithType`. On success it writes the session to the shared `VTUser`, then either calls
 * `loginHandler_` or segues to user management. Result "214" instead passes the credentials to the
 * info-completion screen, and any other refusal shows the message with a retry. Social sign-ins
 * first fetch a platform user and token. The wallet path creates an auth request, hands it over,
 * accepts one answer via a notification, exchanges the auth code for a token and then signs in.
 */
#include "src/account/VTUserViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Preferences.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/ui/Alert.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTAccountSupport.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserService.h"

using namespace rg;

namespace {

// Posted by the wallet completion in `onLoginByAlipayClick`. It is observed only while a wallet
// hand-over is outstanding.
constexpr const char* kLoginResultNotification = "kNotificationAlipayLoginResult";
// Width and height of each round sign-in-way button; half of it is the corner radius.
constexpr double kWayButtonWidth = 50;

void alert(const std::string& title, const std::string& message, const std::string& button) {
  Alert::make(title, message, button)->show();
}

// The stored sign-in kind of a credential kind; 0 leaves the stored kind as it is.
int32_t loginKindOf(int32_t credentialType) {
  // Any other credential kind, CredentialType_MEMBERCARD and CredentialType_AUTH_ID included,
  // returns 0, and `userLoginWithType` then leaves the stored kind untouched.
  switch (credentialType) {
    case CredentialType_GWACCOUNT:
      return VTAuthenticateTypeAccount;
    case CredentialType_PHONE:
      return VTAuthenticateTypeMobile;
    case CredentialType_OAUTH_SINA:
      return VTAuthenticateTypeSinaWeibo;
    case CredentialType_OAUTH_TENCENT:
      return VTAuthenticateTypeQQ;
    case CredentialType_OAUTH_ALIPAY:
      return VTAuthenticateTypeAlipay;
    default:
      return 0;
  }
}

// `k="v"&k="v"`: the value after the first "=" of the last piece with that key, quotes removed.
std::optional<std::string> valueForAlipayResult(const std::string& text, const std::string& key) {
  // Splits on every '&', and a later piece with the same key overwrites an earlier one. Example:
  // for the text a="1"&memo="x=y"&a="2" and key "a", found ends as "2" in quotes, which is then
  // stripped to 2. Key "memo" yields x=y, since only the first '=' of a piece splits.
  std::optional<std::string> found;
  size_t start = 0;
  // Using `<=` means an empty text, or one ending in '&', still yields one empty piece; the break
  // on npos ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    std::string piece =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    auto eq = piece.find('=');
    if (eq != std::string::npos && piece.substr(0, eq) == key) found = piece.substr(eq + 1);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!found) return std::nullopt;
  std::string v = *found;
  // At most one leading and one trailing quote are removed, each independently; an unquoted value
  // passes unchanged.
  if (!v.empty() && v.front() == '"') v.erase(0, 1);
  if (!v.empty() && v.back() == '"') v.pop_back();
  return v;
}

// The application's own URL scheme, where a wallet would answer.
std::string appScheme() {
  // Takes the first URL scheme declared in the main bundle's info, and falls back to a fixed
  // scheme when none is declared.
  Value schemes = Bundle::main().infoValue("CFBundleURLSchemes");
  if (schemes.isArray() && !schemes.asArray().empty()) return schemes.asArray().front().asString();
  return "reelgate";
}

}  // namespace

VTUserViewController::VTUserViewController() {
  setTitle("用户中心");  // known before it loads: the section menu and its tests read it
  // Makes isShowMenuView settable by key. A null value clears it and any other value is stored as
  // its string form. viewDidAppear hides the menu only when the value is exactly "NO".
  defineProperty(
      "isShowMenuView",
      [this](const Value& v) {
        setIsShowMenuView(v.isNull() ? std::nullopt : std::optional<std::string>(v.asString()));
      },
      [this] { return isShowMenuView_ ? Value(*isShowMenuView_) : Value(); });
}

VTUserViewController::~VTUserViewController() {
  // Drops every observation this controller registered, including the wallet notification if no
  // answer ever came.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTUserViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  auto root = view();
  userNameTextField_ = std::make_shared<TextField>();
  userNameTextField_->setPlaceholder("用户名/手机号码");
  userNameTextField_->setAccessibilityIdentifier("login.account");
  root->addSubview(VTAccountForm::makeRow({20, 84, 280, 44}, "账号", userNameTextField_));
  userPasswordTextField_ = std::make_shared<TextField>();
  userPasswordTextField_->setPlaceholder("请输入密码");
  userPasswordTextField_->setAccessibilityIdentifier("login.password");
  root->addSubview(
      VTAccountForm::makeRow({20, 138, 280, 44}, "密码", userPasswordTextField_, true));

  // Button actions hold only a weak reference, so a tap after the controller is gone does nothing.
  std::weak_ptr<VTUserViewController> weak = as<VTUserViewController>();
  auto wire = [this, weak](const std::shared_ptr<Button>& b,
                           void (VTUserViewController::*action)()) {
    b->addTarget(
        this,
        [weak, action](const std::shared_ptr<Control>&) {
          if (auto self = weak.lock()) ((*self).*action)();
        },
        ControlEventTouchUpInside);
  };
  auto confirm = VTAccountForm::makeButton({20, 200, 280, 44}, "登录");
  wire(confirm, &VTUserViewController::onConfirmClick);
  root->addSubview(confirm);
  auto reg = std::make_shared<Button>(Rect{20, 252, 100, 32});
  reg->setTitle("注册新用户");
  reg->setTitleColor(Color::rgb(254, 132, 16));
  reg->titleLabel()->setFont(Font::systemFont(14));
  reg->setContentHorizontalAlignment(ContentHorizontalAlignment::Left);
  wire(reg, &VTUserViewController::onRegisterClick);
  root->addSubview(reg);
  auto retrieve = std::make_shared<Button>(Rect{200, 252, 100, 32});
  retrieve->setTitle("忘记密码？");
  retrieve->setTitleColor(Color::rgb(200, 200, 200));
  retrieve->titleLabel()->setFont(Font::systemFont(14));
  retrieve->setContentHorizontalAlignment(ContentHorizontalAlignment::Right);
  wire(retrieve, &VTUserViewController::onRetrievePasswordClick);
  root->addSubview(retrieve);

  auto other = std::make_shared<Label>(Rect{20, 312, 280, 20});
  other->setText("其他登录方式");
  other->setTextAlignment(TextAlignment::Center);
  other->setTextColor(Color::rgb(160, 160, 160));
  other->setFont(Font::systemFont(13));
  root->addSubview(other);

  // Tags 1000 to 1003 mark the member-card, QQ, Weibo and wallet buttons; viewDidLoad and
  // viewWillAppear find the buttons by these tags.
  loginWayView_ = std::make_shared<View>(Rect{20, 340, 280, 66});
  const char* titles[] = {"会员卡", "QQ", "微博", "支付宝"};
  void (VTUserViewController::*actions[])() = {
      &VTUserViewController::onLoginByMemberCardClick, &VTUserViewController::onLoginByQQClick,
      &VTUserViewController::onLoginBySinaWeiboClick, &VTUserViewController::onLoginByAlipayClick};
  for (int i = 0; i < 4; ++i) {
    // Buttons sit 57 points apart starting at x = 2, giving x positions 2, 59, 116 and 173.
    auto b = std::make_shared<Button>(Rect{2 + i * 57.0, 8, kWayButtonWidth, kWayButtonWidth});
    b->setTag(1000 + i);
    b->setTitle(titles[i]);
    b->setTitleColor(Color::white());
    b->titleLabel()->setFont(Font::systemFont(13));
    b->setBackgroundColor(Color::rgb(60, 64, 74));
    b->layer().cornerRadius = kWayButtonWidth / 2;
    b->layer().borderWidth = 1;
    b->layer().borderColor = Color::rgb(254, 132, 16);
    wire(b, actions[i]);
    loginWayView_->addSubview(b);
  }
  root->addSubview(loginWayView_);
}

void VTUserViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  // Baseline for the stale-password check in viewWillAppear, refreshed each time the screen
  // disappears.
  sessionWhenLeft_ = VTUser::sessionChanges();
  auto controls = KeyboardControls::withFields({userNameTextField_, userPasswordTextField_});
  // The keyboard controls and both fields report to this controller through its base-class
  // interfaces, so the text-field overrides below receive the events.
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);
  std::weak_ptr<TextFieldDelegate> delegate =
      std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  userNameTextField_->setDelegate(delegate);
  userPasswordTextField_->setDelegate(delegate);
  userNameTextField_->setReturnKeyType(ReturnKeyType::Next);
  userPasswordTextField_->setReturnKeyType(ReturnKeyType::Go);
  // Hides both the left item and the back button; viewWillAppear puts `leftBarButton_` back when
  // it is set.
  navigationItem().setLeftBarButtonItem(nullptr);
  navigationItem().setHidesBackButton(true);
  setTitle("用户中心");
  // With member-card sign-in forbidden, its button is hidden and the other three shift left by 27
  // points.
  if (VTEnterpriseConfigHelper::sharedInstance().MBCLoginForbiddenOn()) {
    loginWayView_->viewWithTag(1000)->setHidden(true);
    for (int tag = 1001; tag <= 1003; ++tag) {
      auto b = loginWayView_->viewWithTag(tag);
      auto f = b->frame();
      f.origin.x -= 27;
      b->setFrame(f);
    }
  }
}

void VTUserViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  // A password typed before a session began or ended elsewhere belongs to no session now; one
  // typed before opening registration or retrieval is still there to send.
  if (VTUser::sessionChanges() != sessionWhenLeft_) userPasswordTextField_->setText("");
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
  kits::Analytics::shared().beginLogPageView("VTUserViewController");
  // A signed-in user is sent straight on to user management every time the screen is about to
  // show.
  if (VTUser::sharedUser()->isLogin()) performSegue("push_user_management", {});
  if (leftBarButton_) navigationItem().setLeftBarButtonItem(leftBarButton_);
  // The wallet button is hidden on every appearance, and the row is narrowed to 169 points and
  // centred: x = width / 2 − 84.5, which is 75.5 on a 320-point view.
  loginWayView_->viewWithTag(1003)->setHidden(true);
  auto f = loginWayView_->frame();
  f.size.width = 169;
  f.origin.x = static_cast<float>(view()->bounds().size.width / 2 - 84.5);
  loginWayView_->setFrame(f);
}

void VTUserViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // Runs on every appearance, replacing whatever the account field holds with the last signed-in
  // account when that account passes validation.
  auto last = VTUser::sharedUser()->lastLoginAccount();
  if (last && VTString::validateStringEqualToValid(*last)) userNameTextField_->setText(*last);
  // Only the exact value "NO" hides the menu; no value, or any other value, shows it.
  setMenuHidden(isShowMenuView_ == "NO");
}

void VTUserViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTUserViewController");
  // Ends editing in whichever field is active, if any.
  if (auto field = keyboardControls() ? keyboardControls()->activeField() : nullptr)
    field->resignFirstResponder();
}

void VTUserViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  // Records the session counter on leaving, for comparison when the screen next appears.
  sessionWhenLeft_ = VTUser::sessionChanges();
}

void VTUserViewController::setMenuHidden(bool hidden) {
  VTAccountHost::setMenuHiddenFor(*this, hidden, true);
}

void VTUserViewController::textFieldDidBeginEditing(TextField& field) {
  VTBaseViewController::textFieldDidBeginEditing(field);
  VTAccountForm::styleRow(field, true);
}

void VTUserViewController::textFieldDidEndEditing(TextField& field) {
  VTAccountForm::styleRow(field, false);
}

bool VTUserViewController::textFieldShouldReturn(TextField& field) {
  // Return in the account field moves to the password field, and Return in the password field
  // submits; false is returned in every case.
  if (&field == userNameTextField_.get())
    keyboardControls()->selectNext();
  else if (&field == userPasswordTextField_.get())
    onConfirmClick();
  return false;
}

bool VTUserViewController::checkRegistData() {
  // Collects one line per empty field so both problems appear in a single alert; the check passes
  // only when both fields are valid.
  std::string message;
  if (!VTString::validateStringEqualToValid(userNameTextField_->text())) message += "请输入账号\n";
  if (!VTString::validateStringEqualToValid(userPasswordTextField_->text()))
    message += "请输入密码\n";
  if (message.empty()) return true;
  alert("提示", message, "确认");
  return false;
}

void VTUserViewController::onConfirmClick() {
  // Editing ends before the fields are read.
  if (auto field = keyboardControls()->activeField()) field->resignFirstResponder();
  if (!checkRegistData()) return;
  std::string account = userNameTextField_->text();
  // Text that validates as a mobile number signs in as CredentialType_PHONE, and anything else as
  // an account name. The typed text also serves as the display account name.
  int32_t type =
      VTString::validateMobileNumber(account) ? CredentialType_PHONE : CredentialType_GWACCOUNT;
  userLoginWithType(type, account, userPasswordTextField_->text(), account);
}

void VTUserViewController::userLoginWithType(int32_t type, const std::string& identifier,
                                             const std::string& password,
                                             const std::string& authenticateAccountName) {
  // The left bar item stays disabled while the request runs; the handler re-enables it before any
  // result is looked at.
  showLoadingWithText("正在登录...");
  if (auto left = navigationItem().leftBarButtonItem()) left->setEnabled(false);
  std::weak_ptr<VTUserViewController> weak = as<VTUserViewController>();
  VTUserService::authenticateWithType(
      type, identifier, password, std::nullopt,
      [weak, type, identifier, password, authenticateAccountName](auto, auto data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        if (auto left = self->navigationItem().leftBarButtonItem()) left->setEnabled(true);
        auto retry = [weak, type, identifier, password, authenticateAccountName] {
          if (auto s = weak.lock())
            s->userLoginWithType(type, identifier, password, authenticateAccountName);
        };
        // Transport errors and faults show an alert with retry, and the data is not read.
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
          return;
        }
        // With no error, the facade delivers data, since refusals also arrive as data.
        std::string result = data->Result().value_or("");
        if (result == "0" && data->Detail()) {
          auto user = VTUser::sharedUser();
          auto name = data->Detail()->Identifier();
          user->setUserName(name);
          user->setUserAuthId(data->Detail()->AuthId());
          user->setLogined(true);
          // Only credential kinds mapped by loginKindOf change the stored kind.
          if (int32_t kind = loginKindOf(type)) user->setCurrentLoginAuthenticateType(kind);
          user->setLastLoginAccount(name);
          self->userPasswordTextField_->setText("");  // sent: the session needs it no more
          // Only a wallet sign-in keeps a wallet token, so no later start signs in as someone else.
          if (type != CredentialType_OAUTH_ALIPAY)
            user->setCurrentAuthenticateUserInfo(std::nullopt, VTAuthenticateTypeAlipay);
          // Account sign-ins keep the password. Social sign-ins keep uid and token under their
          // kind, and the wallet keeps its auth code and token. Phone sign-ins keep neither.
          switch (type) {
            case CredentialType_GWACCOUNT:
              user->setUserPassword(password);
              break;
            case CredentialType_OAUTH_SINA:
            case CredentialType_OAUTH_TENCENT:
              user->setCurrentAuthenticateUserInfo(
                  ValueDict{{"uid", identifier}, {"access_token", password}}, loginKindOf(type));
              break;
            case CredentialType_OAUTH_ALIPAY:
              user->setCurrentAuthenticateUserInfo(
                  ValueDict{{"auth_code", identifier}, {"access_token", password}},
                  VTAuthenticateTypeAlipay);
              break;
            default:
              break;
          }
          // A caller-supplied loginHandler_ takes the place of the segue to user management.
          if (auto handler = self->loginHandler_)
            handler(true);
          else
            self->performSegue("push_user_management", {});
        } else if (result == "214") {
          // Result "214" sends identifier, password and display name to the info-completion screen
          // instead of signing in.
          self->transitionUserInfoConsummateWithType(
              type, ValueDict{{"Identifier", identifier},
                              {"Password", password},
                              {"AuthenticateAccountName", authenticateAccountName}});
        } else {
          // Any other refusal shows the service's Message, with a retry of the same request.
          VTAlertView::showVTAlertViewWithTitle("错误", data->Message().value_or(""), nullptr,
                                                retry);
        }
      });
}

void VTUserViewController::transitionUserInfoConsummateWithType(int32_t type,
                                                                const ValueDict& dictionary) {
  // Kept for prepareForSegue, which hands it to the destination together with the dictionary
  // passed as sender.
  credentialType_ = type;
  performSegueWithIdentifier("push_consummate_info", Value(dictionary));
}

void VTUserViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  auto dest = segue.destination;
  const std::string& id = segue.identifier;
  // These three destinations get onIsLogin only while a login handler is set; it forwards their
  // outcome to that handler.
  if ((id == "push_register" || id == "push_login_member_card" || id == "push_consummate_info") &&
      loginHandler_) {
    std::weak_ptr<VTUserViewController> weak = as<VTUserViewController>();
    // Read at call time: the handler may be gone by then.
    std::function<void(bool)> onIsLogin = [weak](bool logined) {
      auto self = weak.lock();
      if (!self || !self->loginHandler_) return;
      auto handler = self->loginHandler_;
      handler(logined);
    };
    dest->setValueForKey("onIsLogin",
                         Value::object(std::make_shared<std::function<void(bool)>>(onIsLogin)));
  }
  if (id == "push_consummate_info") {
    dest->setValueForKey("credentialType", Value(static_cast<int64_t>(credentialType_)));
    dest->setValueForKey("authenticateData", sender);
  }
  // User management opened from here allows logout and shows the menu, but offers no way back.
  if (id == "push_user_management") {
    dest->setValueForKey("isAllowLogout", Value(true));
    dest->setValueForKey("isShowMenu", Value(true));
    dest->setValueForKey("isAllowGoBack", Value(false));
  }
}

void VTUserViewController::onRegisterClick() { performSegue("push_register", {}); }
void VTUserViewController::onRetrievePasswordClick() { performSegue("push_retrieve_password", {}); }
void VTUserViewController::onLoginByMemberCardClick() {
  performSegue("push_login_member_card", {});
}
void VTUserViewController::onLoginByQQClick() {
  getAuthenticateUserInfoByType(VTAuthenticateTypeQQ);
}
void VTUserViewController::onLoginBySinaWeiboClick() {
  getAuthenticateUserInfoByType(VTAuthenticateTypeSinaWeibo);
}

void VTUserViewController::getAuthenticateUserInfoByType(int32_t authenticateType) {
  // QQ maps to the QQSpace platform and the Tencent credential; any other kind maps to Sina.
  int platform = authenticateType == VTAuthenticateTypeQQ ? kits::kShareTypeQQSpace
                                                          : kits::kShareTypeSinaWeibo;
  int32_t credential = authenticateType == VTAuthenticateTypeQQ ? CredentialType_OAUTH_TENCENT
                                                                : CredentialType_OAUTH_SINA;
  auto& kit = kits::ShareKit::shared();
  // Any earlier authorization is cancelled first, so each tap asks the platform again.
  kit.cancelAuthorize(platform);
  std::weak_ptr<VTUserViewController> weak = as<VTUserViewController>();
  kit.getUserInfo(
      platform, [weak, platform, credential](bool ok, std::optional<kits::SocialUser> user,
                                             std::optional<Error> error) {
        auto self = weak.lock();
        if (!self) return;
        if (!ok || !user) {
          alert("提示", error ? error->description : "授权失败", "知道了");
          return;
        }
        auto token = kits::ShareKit::shared().credential(platform);
        // The platform uid becomes the identifier, its token (empty when there is none) the
        // password, and the nickname the display name.
        self->userLoginWithType(credential, user->uid, token ? token->token : "", user->nickname);
      });
}

void VTUserViewController::onLoginByAlipayClick() {
  showLoadingWithText("正在登录...");
  // The menu stays hidden while the wallet is in front; the error path and handleWalletAnswer both
  // show it again.
  setMenuHidden(true);
  std::weak_ptr<VTUserViewController> weak = as<VTUserViewController>();
  VTUserService::createAlipayAuthRequestWithHandler([weak](auto, auto request, OptError error) {
    auto self = weak.lock();
    if (!self) return;
    if (error || !request) {
      self->hideLoadingText();
      self->setMenuHidden(false);
      VTAlertView::showVTAlertViewWithError(
          error ? *error : Error("RGWebServiceErrorDomain", -1, "发生异常"), nullptr, [weak] {
            if (auto s = weak.lock()) s->onLoginByAlipayClick();
          });
      return;
    }
    // Set before the hand-over so that handleWalletAnswer accepts exactly one answer.
    self->awaitingWallet_ = true;
    NotificationCenter::defaultCenter().addObserver(self.get(), kLoginResultNotification,
                                                    [weak](const Notification& n) {
                                                      if (auto s = weak.lock()) s->alipayResult(n);
                                                    });
    auto& prefs = Preferences::standard();
    // Marks the hand-over as a sign-in. The completion below checks the mark and removes it, so an
    // answer from a flow that set another status is ignored.
    prefs.setObject("alipaystatus", Value("alipaystatus_login"));
    prefs.setObject("application", Value("application_alipay"));
    prefs.synchronize();
    // The wallet answers in process here: a sign-in hand-over is routed to the sign-in screen by
    // the "alipaystatus" preference, as the application delegate routes an answer by address.
    kits::AlipayKit::shared().payOrder(
        request->RequestString().value_or(""), appScheme(), [](const ValueDict& result) {
          auto& p = Preferences::standard();
          // Returns without posting when this answer does not belong to a sign-in hand-over.
          if (p.stringForKey("alipaystatus") != "alipaystatus_login") return;
          p.removeObject("alipaystatus");
          p.synchronize();
          NotificationCenter::defaultCenter().post(
              kLoginResultNotification, Value(ValueDict{{"alipayResult", Value(result)}}));
        });
  });
}

void VTUserViewController::stopObservingWallet() {
  NotificationCenter::defaultCenter().removeObserver(this, kLoginResultNotification);
}

void VTUserViewController::alipayResult(const Notification& notification) {
  // Observation ends with the first notification, even one that carries no result dictionary.
  stopObservingWallet();
  Value object = notification.object;
  Value result = object.isDict() ? object["alipayResult"] : Value();
  handleWalletAnswer(result.isDict() ? std::optional<ValueDict>(result.asDict()) : std::nullopt);
}

void VTUserViewController::alipayLoginResult(const std::optional<std::string>& resultText) {
  stopObservingWallet();
  // Answers that arrive as raw text enter here. With no text at all, the answer is treated as
  // missing.
  if (!resultText) {
    handleWalletAnswer(std::nullopt);
    return;
  }
  // A bare result text: its own status and memo fields when it has them.
  auto status = valueForAlipayResult(*resultText, "resultStatus");
  // A text without its own resultStatus counts as success, and handleWalletAnswer then looks for
  // auth_code in the whole text.
  handleWalletAnswer(ValueDict{{"resultStatus", status.value_or(kits::kWalletSuccess)},
                               {"memo", valueForAlipayResult(*resultText, "memo").value_or("")},
                               {"result", *resultText}});
}

void VTUserViewController::handleWalletAnswer(const std::optional<ValueDict>& result) {
  if (!awaitingWallet_) return;  // one answer per hand-over
  awaitingWallet_ = false;
  setMenuHidden(false);
  // A missing answer hides the loading text and shows a general error.
  if (!result) {
    hideLoadingText();
    alert("提示", "发生异常", "返回");
    return;
  }
  Value r(*result);
  std::string status = r["resultStatus"].asString();
  // A cancelled hand-over ends silently; any other failure shows the memo.
  if (status != kits::kWalletSuccess) {
    hideLoadingText();
    if (status != kits::kWalletCancelled) alert("提示", r["memo"].asString(), "返回");
    return;
  }
  std::string text = r["result"].asString();
  // auth_code is read from the result text; when it is absent, an empty code is sent for exchange.
  exchangeAlipayCode(valueForAlipayResult(text, "auth_code").value_or(""));
}

// Exchanges a wallet auth code for an access token, then signs in with the code as identifier and
// the token as password. Retry repeats the exchange with the same code.
void VTUserViewController::exchangeAlipayCode(const std::string& authCode) {
  std::weak_ptr<VTUserViewController> weak = as<VTUserViewController>();
  VTUserService::oauthTokenExchangeWithCredentialType(
      CredentialType_OAUTH_ALIPAY, VTUserService::userCredential(authCode),
      [weak, authCode](auto, auto data, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        auto retry = [weak, authCode] {
          if (auto s = weak.lock()) s->exchangeAlipayCode(authCode);
        };
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
        } else if (data->Result() == "0") {
          // A missing Detail or token sends an empty password.
          std::string token = data->Detail() ? data->Detail()->AccessToken().value_or("") : "";
          self->userLoginWithType(CredentialType_OAUTH_ALIPAY, authCode, token, "");
        } else {
          VTAlertView::showVTAlertViewWithTitle("提示", data->Message().value_or(""), nullptr,
                                                retry);
        }
      });
}
