#pragma once
// The sign-in screen, first screen of the user section ("用户中心"): account name or mobile
// number with a password, QQ and Sina Weibo through the sharing kit, the Alipay wallet, and the
// ways to registration, member-card sign-in and password retrieval. Every way ends in the
// sign-in core, which stores the answer in the current user and then completes `loginHandler`,
// opens the user centre, or hands a credential no account holds yet ("214") to the
// complete-profile screen.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "src/Utility/VTBaseViewController.h"

class VTUserViewController : public VTBaseViewController {
 public:
  using LoginHandler = std::function<void(bool)>;
  VTUserViewController();
  ~VTUserViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;
  // Return moves from the account to the password, and from the password signs in.
  bool textFieldShouldReturn(rg::TextField& field) override;

  const LoginHandler& loginHandler() const { return loginHandler_; }
  void setLoginHandler(LoginHandler h) { loginHandler_ = std::move(h); }
  const std::shared_ptr<rg::BarButtonItem>& leftBarButton() const { return leftBarButton_; }
  void setLeftBarButton(std::shared_ptr<rg::BarButtonItem> item) {
    leftBarButton_ = std::move(item);
  }
  const std::optional<std::string>& isShowMenuView() const { return isShowMenuView_; }
  void setIsShowMenuView(std::optional<std::string> v) { isShowMenuView_ = std::move(v); }
  int32_t credentialType() const { return credentialType_; }

  // Actions.
  void onConfirmClick();
  void onRegisterClick();
  void onRetrievePasswordClick();
  void onLoginByMemberCardClick();
  void onLoginByQQClick();
  void onLoginBySinaWeiboClick();
  void onLoginByAlipayClick();

  // The sign-in core.
  void userLoginWithType(int32_t type, const std::string& identifier, const std::string& password,
                         const std::string& authenticateAccountName);
  void transitionUserInfoConsummateWithType(int32_t type, const rg::ValueDict& dictionary);
  bool checkRegistData();
  void getAuthenticateUserInfoByType(int32_t authenticateType);
  // The wallet's answer to a sign-in hand-over, as a result text or as the notification.
  void alipayLoginResult(const std::optional<std::string>& resultText);
  void alipayResult(const rg::Notification& notification);

  const std::shared_ptr<rg::TextField>& userNameTextField() const { return userNameTextField_; }
  const std::shared_ptr<rg::TextField>& userPasswordTextField() const {
    return userPasswordTextField_;
  }
  const std::shared_ptr<rg::View>& loginWayView() const { return loginWayView_; }

 private:
  void handleWalletAnswer(const std::optional<rg::ValueDict>& result);
  void exchangeAlipayCode(const std::string& authCode);
  void setMenuHidden(bool hidden);
  void stopObservingWallet();

  LoginHandler loginHandler_;
  std::shared_ptr<rg::BarButtonItem> leftBarButton_;
  std::optional<std::string> isShowMenuView_;
  int32_t credentialType_ = 0;
  std::shared_ptr<rg::TextField> userNameTextField_, userPasswordTextField_;
  std::shared_ptr<rg::View> loginWayView_;
  bool awaitingWallet_ = false;
  uint64_t sessionWhenLeft_ = 0;  // VTUser::sessionChanges() when the form last went
};
