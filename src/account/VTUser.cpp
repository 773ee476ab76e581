/*
 * Keeps the signed-in user's state across launches: the name, mobile number, sign-in kind,
 * linked-credential record, last account and login flag go to the shared user defaults, while the
 * auth id, password and per-kind outside tokens go to the credential store, where a failed write
 * or read is logged rather than returned. Callers use the one shared instance from sharedUser.
 * login shows the sign-in screen on the current section on demand and restores that section's
 * stack when the screen answers or its back button is tapped. queryAssociatedCredentials refreshes
 * the stored mobile number from the linked credentials after a sign-in.
 */
#include "src/account/VTUser.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/store/CredentialStore.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTGlobal.h"
#include "src/account/VTAccountSupport.h"
#include "src/account/VTUserService.h"
#include "src/account/VTUserViewController.h"

namespace {

// These are stored key names, so changing one loses what is already stored under it, the spelling
// of kCurrentLoginAuthenticate included.
constexpr const char* kIsLogined = "kIsLogined";
constexpr const char* kLoginUserName = "kLoginUserName";
constexpr const char* kLoginUserAuthId = "kLoginUserAuthId";
constexpr const char* kLoginUserMobileNum = "kLoginUserMobileNum";
constexpr const char* kLoginUserPassword = "kLoginUserPassword";
constexpr const char* kCurrentLoginAuthenticate = "CurrentLoginAuthencicate";
constexpr const char* kCredentialAuthenticateUserType = "CredentialAuthenticateUserType";
constexpr const char* kLastLoginAccount = "LastLoginAccount";
constexpr const char* kLastLoginMBCData = "LastLoginMBCData";

std::shared_ptr<rg::store::CredentialStore> secrets() {
  return rg::store::CredentialStore::shared();
}

// A null stored value reads as nullopt, keeping an absent value apart from an empty text.
VTUser::Text readText(const char* key) {
  rg::Value v = VTUserDefaults::sharedObjectForKey(key);
  if (v.isNull()) return std::nullopt;
  return v.asString();
}

// nullopt stores a null value, which readText then reads back as nullopt.
void writeText(const char* key, const VTUser::Text& value) {
  VTUserDefaults::setSharedObject(value ? rg::Value(*value) : rg::Value(), key);
}

// An item that is simply missing comes back without an error and is not logged; only a read that
// sets an error domain is.
VTUser::Text readSecret(const char* name) {
  rg::Error error;
  auto value = secrets()->readText(name, &error);
  if (!value && !error.domain.empty())
    rg::log("WARN", std::string("credential store: cannot read ") + name);
  return value;
}

// nullopt removes the item instead of writing an empty one.
void writeSecret(const char* name, const VTUser::Text& value) {
  rg::Error error;
  bool ok = value ? secrets()->write(name, *value, &error) : secrets()->remove(name, &error);
  if (!ok) rg::log("WARN", std::string("credential store: cannot write ") + name);
}

std::optional<rg::ValueDict> readDict(const char* key) {
  return VTUserDefaults::sharedMutableDictionaryForKey(key);
}

void writeDict(const char* key, const std::optional<rg::ValueDict>& value) {
  VTUserDefaults::setSharedObject(value ? rg::Value(*value) : rg::Value(), key);
}

}  // namespace

// Created on the first call and kept for the life of the process.
std::shared_ptr<VTUser> VTUser::sharedUser() {
  static std::shared_ptr<VTUser> user = std::make_shared<VTUser>();
  return user;
}

namespace {
uint64_t g_sessionChanges = 0;  // main thread only, as the user is
}  // namespace

bool VTUser::isLogin() const { return VTUserDefaults::sharedBoolForKey(kIsLogined); }
// The counter moves only on a real change: logged out, setLogined(true) adds 1 and a second
// setLogined(true) adds nothing.
void VTUser::setLogined(bool logined) {
  if (logined != isLogin()) ++g_sessionChanges;
  VTUserDefaults::setSharedBool(logined, kIsLogined);
}
uint64_t VTUser::sessionChanges() { return g_sessionChanges; }
VTUser::Text VTUser::userName() const { return readText(kLoginUserName); }
void VTUser::setUserName(const Text& name) { writeText(kLoginUserName, name); }
VTUser::Text VTUser::userAuthId() const { return readSecret(kLoginUserAuthId); }
void VTUser::setUserAuthId(const Text& authId) { writeSecret(kLoginUserAuthId, authId); }
VTUser::Text VTUser::userMobileNum() const { return readText(kLoginUserMobileNum); }
void VTUser::setUserMobileNum(const Text& mobile) { writeText(kLoginUserMobileNum, mobile); }
VTUser::Text VTUser::userPassword() const { return readSecret(kLoginUserPassword); }
void VTUser::setUserPassword(const Text& password) { writeSecret(kLoginUserPassword, password); }

// Stored as decimal text through std::to_string and parsed back on each read.
int32_t VTUser::currentLoginAuthenticateType() const {
  return static_cast<int32_t>(
      rg::text::integerValue(readText(kCurrentLoginAuthenticate).value_or("")));
}
void VTUser::setCurrentLoginAuthenticateType(int32_t type) {
  writeText(kCurrentLoginAuthenticate, std::to_string(type));
}

// Only these three kinds have a token item; for any other kind the token getter returns nullopt
// and the setter does nothing.
std::optional<std::string> VTUser::tokenItemName(int32_t type) {
  switch (type) {
    case VTAuthenticateTypeSinaWeibo:
      return "authenticateType_sina_weibo";
    case VTAuthenticateTypeQQ:
      return "authenticateType_qq";
    case VTAuthenticateTypeAlipay:
      return "authenticateType_alipay";
    default:
      return std::nullopt;
  }
}

// Copies each stored entry into a fresh dictionary for the caller.
std::optional<rg::ValueDict> VTUser::currentAuthenticateUserInfoByType(int32_t type) const {
  auto name = tokenItemName(type);
  if (!name) return std::nullopt;
  auto item = secrets()->readDictionary(*name);
  if (!item) return std::nullopt;
  rg::ValueDict out;
  for (const auto& [k, v] : *item) out[k] = v;
  return out;
}

// nullopt removes the kind's token item rather than storing an empty one.
void VTUser::setCurrentAuthenticateUserInfo(const std::optional<rg::ValueDict>& info,
                                            int32_t type) {
  auto name = tokenItemName(type);
  if (!name) return;
  if (!info) {
    secrets()->remove(*name);
    return;
  }
  rg::store::CredentialDict item;
  for (const auto& [k, v] : *info) item[k] = v.asString();  // a missing value is the empty text
  if (!secrets()->write(*name, item)) rg::log("WARN", "credential store: cannot write " + *name);
}

std::optional<rg::ValueDict> VTUser::credentialAuthenticateUserType() const {
  return readDict(kCredentialAuthenticateUserType);
}
void VTUser::setCredentialAuthenticateUserType(const std::optional<rg::ValueDict>& names) {
  writeDict(kCredentialAuthenticateUserType, names);
}
VTUser::Text VTUser::lastLoginAccount() const { return readText(kLastLoginAccount); }
void VTUser::setLastLoginAccount(const Text& account) { writeText(kLastLoginAccount, account); }
std::optional<rg::ValueDict> VTUser::lastLoginMBCData() const {
  return readDict(kLastLoginMBCData);
}
void VTUser::setLastLoginMBCData(const std::optional<rg::ValueDict>& data) {
  writeDict(kLastLoginMBCData, data);
}

// Besides labelling, these names are the keys of the linked-credential record.
std::string VTUser::getAuthenticateTypeString(int32_t type) {
  switch (type) {
    case VTAuthenticateTypeSinaWeibo:
      return "新浪微博";
    case VTAuthenticateTypeQQ:
      return "腾讯账号";
    case VTAuthenticateTypeAlipay:
      return "支付宝";
    case VTAuthenticateTypeMobile:
      return "手机";
    default:
      return "";
  }
}

// Clears the name, every token item, the linked-credential record, the sign-in kind, auth id and
// mobile number, and only then the login flag; the password, last account and last MBC data are
// left as they are.
void VTUser::logout() {
  setUserName(std::nullopt);
  for (int32_t kind : {VTAuthenticateTypeSinaWeibo, VTAuthenticateTypeQQ, VTAuthenticateTypeAlipay})
    setCurrentAuthenticateUserInfo(std::nullopt, kind);
  setCredentialAuthenticateUserType(std::nullopt);
  setCurrentLoginAuthenticateType(VTAuthenticateTypeNone);
  setUserAuthId(std::nullopt);
  setUserMobileNum(std::nullopt);
  setLogined(false);
}

// ---- sign-in on demand ------------------------------------------------------------------------

void VTUser::login(std::function<void(bool)> handler) {
  using namespace rg;
  auto board = Storyboard::storyboardWithName("VTUserStoryboard");
  auto screen = board ? std::dynamic_pointer_cast<VTUserViewController>(
                            board->instantiateViewControllerWithIdentifier("VTUserViewController"))
                      : nullptr;
  auto main = VTBaseViewController::shareMainViewController();
  auto nav = VTAccountHost::currentSection(main);
  // The handler is answered false when the storyboard screen or the section to show it in cannot
  // be found.
  if (!screen || !nav) {
    // Without a section to show it in nobody can sign in: the caller still gets its one answer.
    rg::log("WARN", "sign-in on demand: no section to show the sign-in screen in");
    if (handler) handler(false);
    return;
  }
  // The stack before the push, restored by both the sign-in answer and the back closure.
  auto before = nav->viewControllers();
  auto remembered = before;
  remembered.push_back(screen);
  std::weak_ptr<NavigationController> weakNav = nav;
  std::weak_ptr<VTUserViewController> weakScreen = screen;

  // On an answer the closure clears itself from the screen, puts the stack back, and with a
  // handler refreshes the linked credentials before reporting.
  screen->setLoginHandler([weakNav, weakScreen, before, handler](bool logined) {
    if (auto s = weakScreen.lock()) s->setLoginHandler(nullptr);
    if (auto n = weakNav.lock()) n->setViewControllers(before, true);
    if (handler) {
      VTUser::sharedUser()->queryAssociatedCredentials();
      handler(logined);
    }
  });
  nav->setViewControllers(remembered, true);

  // The back button looks like every other one but runs the back closure bound to it.
  auto look = screen->backbutton();
  auto button = std::make_shared<VTBindableButton>(look->frame());
  button->setImage(look->imageForState(ControlStateNormal));
  button->setImage(look->imageForState(ControlStateHighlighted), ControlStateHighlighted);
  button->setContentHorizontalAlignment(look->contentHorizontalAlignment());
  button->setImageEdgeInsets(look->imageEdgeInsets());
  button->setAccessibilityIdentifier("base.back");
  // The tap goes through the shared user's goBack, which runs the closure bound under
  // kBindingKeyEmbeddedClick.
  button->addTarget(
      this, [](const std::shared_ptr<Control>& sender) { VTUser::sharedUser()->goBack(sender); },
      ControlEventTouchUpInside);
  // Back is a refusal: handler cleared, stack restored, caller answered false.
  VTEmbeddedClickBlock back = [weakNav, weakScreen, before,
                               handler](const std::shared_ptr<Control>&) {
    if (auto s = weakScreen.lock()) s->setLoginHandler(nullptr);
    if (auto n = weakNav.lock()) n->setViewControllers(before, true);
    if (handler) handler(false);
  };
  button->setBinding(back, kBindingKeyEmbeddedClick);
  auto item = std::make_shared<BarButtonItem>(button);
  screen->navigationItem().setLeftBarButtonItem(item);
  screen->setLeftBarButton(item);
  screen->setIsShowMenuView("NO");
}

// Does nothing for a control that is not bindable or carries no closure under the key.
void VTUser::goBack(const std::shared_ptr<rg::Control>& sender) {
  auto bindable = std::dynamic_pointer_cast<PXBindable>(sender);
  if (!bindable) return;
  if (auto block = bindable->bindingForKeyAs<VTEmbeddedClickBlock>(kBindingKeyEmbeddedClick);
      block && *block)
    (*block)(sender);
}

// Queries by the stored auth id; any error, a result other than "0" or a missing detail leaves the
// stored number untouched, and with several phone entries the last one is kept.
void VTUser::queryAssociatedCredentials() {
  VTUserService::queryAssociatedCredentialsWithType(
      CredentialType_AUTH_ID, userAuthId(), std::nullopt, [](auto, auto data, rg::OptError error) {
        if (error || !data || data->Result() != "0" || !data->Detail()) return;
        for (const auto& info : data->Detail()->AssociatedCredentialInfo())
          if (info && info->Type() == CredentialType_PHONE)
            VTUser::sharedUser()->setUserMobileNum(info->Identifier());
      });
}
