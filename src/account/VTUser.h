#pragma once
// The current user. Nothing is kept in memory: every field is read from storage on each access
// and written through at once, so the sign-in state survives a restart. The authentication id,
// the password and outside-account tokens live in the credential store; the rest in the user
// preferences (synchronised on every write).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace rg {
class Control;
}

// Kind of the current sign-in (0: none).
enum VTAuthenticateType : int32_t {
  VTAuthenticateTypeNone = 0,
  VTAuthenticateTypeSinaWeibo = 1,
  VTAuthenticateTypeQQ = 3,
  VTAuthenticateTypeAlipay = 4,
  VTAuthenticateTypeAccount = 5,
  VTAuthenticateTypeMemberCard = 6,
  VTAuthenticateTypeMobile = 7,
};

class VTUser {
 public:
  using Text = std::optional<std::string>;
  static std::shared_ptr<VTUser> sharedUser();

  bool isLogin() const;
  void setLogined(bool logined);
  // How often this run the user signed in or out (the flag changed). Counted in memory: a screen
  // that keeps what was typed tells by it that a session began or ended while it was away.
  static uint64_t sessionChanges();
  Text userName() const;
  void setUserName(const Text& name);
  Text userAuthId() const;
  void setUserAuthId(const Text& authId);
  Text userMobileNum() const;
  void setUserMobileNum(const Text& mobile);
  Text userPassword() const;
  void setUserPassword(const Text& password);
  int32_t currentLoginAuthenticateType() const;
  void setCurrentLoginAuthenticateType(int32_t type);

  // Token information of Sina Weibo (1), QQ (3) and Alipay (4): "uid"/"access_token", or
  // "auth_code"/"access_token" for Alipay. Other kinds have none; setting one does nothing.
  std::optional<rg::ValueDict> currentAuthenticateUserInfoByType(int32_t type) const;
  void setCurrentAuthenticateUserInfo(const std::optional<rg::ValueDict>& info, int32_t type);

  std::optional<rg::ValueDict> credentialAuthenticateUserType() const;
  void setCredentialAuthenticateUserType(const std::optional<rg::ValueDict>& names);
  Text lastLoginAccount() const;
  void setLastLoginAccount(const Text& account);
  std::optional<rg::ValueDict> lastLoginMBCData() const;
  void setLastLoginMBCData(const std::optional<rg::ValueDict>& data);

  // "新浪微博", "腾讯账号", "支付宝", "手机", else "".
  static std::string getAuthenticateTypeString(int32_t type);
  // The credential-store item of a kind's token information, or nothing.
  static std::optional<std::string> tokenItemName(int32_t type);

  // Signs out: forgets the account name, every stored sign-in token, the linked-credential
  // names, the sign-in kind (stored "0"), the authentication id and the mobile number, and
  // clears the flag. The password, the last account and the last member-card data stay.
  void logout();

  // Sign-in on demand: slides the sign-in screen onto the current section's stack; the handler
  // gets YES once the user signed in (the section then shows again the screens it held, and the
  // linked-credential refresh is started), NO when the user backed out.
  void login(std::function<void(bool)> handler);
  // The action of the back button `login` installs: runs the closure bound to the sender.
  void goBack(const std::shared_ptr<rg::Control>& sender);
  // Refreshes the mobile number from the account's linked credentials (the last mobile entry
  // wins); nothing changes on a failure.
  void queryAssociatedCredentials();
};
