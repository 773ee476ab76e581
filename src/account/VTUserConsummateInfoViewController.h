#pragma once
// The complete-profile screen ("完善用户资料"): an outside sign-in (Sina Weibo, QQ, Alipay) that
// no account holds yet is tied to an operator account named here: an existing one (its
// password checked) or, when the service knows no such account ("212"), a new one registered
// with the typed name and password. Either way the user ends signed in with that account.
#include <functional>
#include <memory>
#include <string>

#include "src/Utility/VTBaseViewController.h"
#include "src/soap/SoapServices.h"

class VTUserConsummateInfoViewController : public VTBaseViewController {
 public:
  VTUserConsummateInfoViewController();
  ~VTUserConsummateInfoViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;

  int32_t credentialType = 0;
  rg::ValueDict authenticateData;
  std::function<void(bool)> onIsLogin;

  void onConfirmClick();
  bool checkUserData(const std::string& account, const std::string& password);
  bool checkRegistData(const std::string& account, const std::string& password);

  const std::shared_ptr<rg::TextField>& userAccountTextField() const {
    return userAccountTextField_;
  }
  const std::shared_ptr<rg::TextField>& userPasswordTextField() const {
    return userPasswordTextField_;
  }

 private:
  using LoginResult = std::shared_ptr<tns1_ResultDataOfAuthenticationResult>;
  void userLoginWithType(int32_t type, const std::string& identifier, const std::string& password);
  void userBindAuthenticateAccount(const std::string& userName, const std::string& userPass,
                                   LoginResult loginResult);
  void userRegisterAccountWithLoginResult(LoginResult loginResult);
  void userAssociateAuthenticateAccountWithLoginResult(LoginResult loginResult,
                                                       const std::string& userName);
  void authenticateWithType(const std::string& identifier, const std::string& password);
  void associate(const std::string& accountName, std::function<void(bool linked)> done);
  void storeSignIn(const std::shared_ptr<tns1_AuthenticationResult>& detail);
  std::string data(const std::string& key) const;
  void finishLoading();

  std::shared_ptr<rg::TextField> userAccountTextField_, userPasswordTextField_;
};
