#include "src/account/VTUser.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"
#include "platform/store/CredentialStore.h"
#include "src/Utility/VTGlobal.h"

namespace {

constexpr const char* kIsLogined = "kIsLogined";
constexpr const char* kLoginUserName = "kLoginUserName";
constexpr const char* kLoginUserAuthId = "kLoginUserAuthId";
constexpr const char* kLoginUserMobileNum = "kLoginUserMobileNum";
constexpr const char* kLoginUserPassword = "kLoginUserPassword";
constexpr const char* kCurrentLoginAuthenticate = "CurrentLoginAuthencicate";
constexpr const char* kCredentialAuthenticateUserType = "CredentialAuthenticateUserType";
constexpr const char* kLastLoginAccount = "LastLoginAccount";
constexpr const char* kLastLoginMBCData = "LastLoginMBCData";

std::shared_ptr<rg::store::CredentialStore> secrets() { return rg::store::CredentialStore::shared(); }

VTUser::Text readText(const char* key) {
  rg::Value v = VTUserDefaults::sharedObjectForKey(key);
  if (v.isNull()) return std::nullopt;
  return v.asString();
}

void writeText(const char* key, const VTUser::Text& value) {
  VTUserDefaults::setSharedObject(value ? rg::Value(*value) : rg::Value(), key);
}

VTUser::Text readSecret(const char* name) {
  rg::Error error;
  auto value = secrets()->readText(name, &error);
  if (!value && !error.domain.empty()) rg::log("WARN", std::string("credential store: cannot read ") + name);
  return value;
}

void writeSecret(const char* name, const VTUser::Text& value) {
  rg::Error error;
  bool ok = value ? secrets()->write(name, *value, &error) : secrets()->remove(name, &error);
  if (!ok) rg::log("WARN", std::string("credential store: cannot write ") + name);
}

std::optional<rg::ValueDict> readDict(const char* key) { return VTUserDefaults::sharedMutableDictionaryForKey(key); }

void writeDict(const char* key, const std::optional<rg::ValueDict>& value) {
  VTUserDefaults::setSharedObject(value ? rg::Value(*value) : rg::Value(), key);
}

}  // namespace

std::shared_ptr<VTUser> VTUser::sharedUser() {
  static std::shared_ptr<VTUser> user = std::make_shared<VTUser>();
  return user;
}

bool VTUser::isLogin() const { return VTUserDefaults::sharedBoolForKey(kIsLogined); }
void VTUser::setLogined(bool logined) { VTUserDefaults::setSharedBool(logined, kIsLogined); }
VTUser::Text VTUser::userName() const { return readText(kLoginUserName); }
void VTUser::setUserName(const Text& name) { writeText(kLoginUserName, name); }
VTUser::Text VTUser::userAuthId() const { return readSecret(kLoginUserAuthId); }
void VTUser::setUserAuthId(const Text& authId) { writeSecret(kLoginUserAuthId, authId); }
VTUser::Text VTUser::userMobileNum() const { return readText(kLoginUserMobileNum); }
void VTUser::setUserMobileNum(const Text& mobile) { writeText(kLoginUserMobileNum, mobile); }
VTUser::Text VTUser::userPassword() const { return readSecret(kLoginUserPassword); }
void VTUser::setUserPassword(const Text& password) { writeSecret(kLoginUserPassword, password); }

int32_t VTUser::currentLoginAuthenticateType() const {
  return static_cast<int32_t>(rg::text::integerValue(readText(kCurrentLoginAuthenticate).value_or("")));
}
void VTUser::setCurrentLoginAuthenticateType(int32_t type) { writeText(kCurrentLoginAuthenticate, std::to_string(type)); }

std::optional<std::string> VTUser::tokenItemName(int32_t type) {
  switch (type) {
    case VTAuthenticateTypeSinaWeibo: return "authenticateType_sina_weibo";
    case VTAuthenticateTypeQQ: return "authenticateType_qq";
    case VTAuthenticateTypeAlipay: return "authenticateType_alipay";
    default: return std::nullopt;
  }
}

std::optional<rg::ValueDict> VTUser::currentAuthenticateUserInfoByType(int32_t type) const {
  auto name = tokenItemName(type);
  if (!name) return std::nullopt;
  auto item = secrets()->readDictionary(*name);
  if (!item) return std::nullopt;
  rg::ValueDict out;
  for (const auto& [k, v] : *item) out[k] = v;
  return out;
}

void VTUser::setCurrentAuthenticateUserInfo(const std::optional<rg::ValueDict>& info, int32_t type) {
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

std::optional<rg::ValueDict> VTUser::credentialAuthenticateUserType() const { return readDict(kCredentialAuthenticateUserType); }
void VTUser::setCredentialAuthenticateUserType(const std::optional<rg::ValueDict>& names) {
  writeDict(kCredentialAuthenticateUserType, names);
}
VTUser::Text VTUser::lastLoginAccount() const { return readText(kLastLoginAccount); }
void VTUser::setLastLoginAccount(const Text& account) { writeText(kLastLoginAccount, account); }
std::optional<rg::ValueDict> VTUser::lastLoginMBCData() const { return readDict(kLastLoginMBCData); }
void VTUser::setLastLoginMBCData(const std::optional<rg::ValueDict>& data) { writeDict(kLastLoginMBCData, data); }

std::string VTUser::getAuthenticateTypeString(int32_t type) {
  switch (type) {
    case VTAuthenticateTypeSinaWeibo: return "新浪微博";
    case VTAuthenticateTypeQQ: return "腾讯账号";
    case VTAuthenticateTypeAlipay: return "支付宝";
    case VTAuthenticateTypeMobile: return "手机";
    default: return "";
  }
}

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
