#pragma once
// Binding a mobile number ("绑定手机"): a text-message code to the number, the code checked, and
// the number linked to the signed-in account (named by its authentication id). On success the
// number is announced with "associate_info" and the screen goes back.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/Utility/VTBaseViewController.h"
#include "src/account/VTAccountSupport.h"

class VTUserBindMobileNumViewController : public VTBaseViewController {
 public:
  VTUserBindMobileNumViewController();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;

  void onGetVerifyCodeClick();
  void onConfirmClick();
  void requestVerifyWithMobileNum(const std::string& number);
  void verifyingVerificationCode();
  void userAssociateWithMobileNum(const std::string& displayName);

  std::function<void(const std::string&)> onBindMobileSuccess;
  const std::shared_ptr<rg::TextField>& mobileNumTextField() const { return mobileNumTextField_; }
  const std::shared_ptr<rg::TextField>& verifyCodeTextField() const { return verifyCodeTextField_; }
  const std::shared_ptr<rg::Button>& getVerifyCodeButton() const { return getVerifyCodeButton_; }
  const VTCountdown& countdown() const { return countdown_; }
  const std::optional<std::string>& verifyToken() const { return verifyToken_; }
  const std::optional<std::string>& mobileNumStr() const { return mobileNumStr_; }

 private:
  void fade();
  std::shared_ptr<rg::TextField> mobileNumTextField_, verifyCodeTextField_;
  std::shared_ptr<rg::Button> getVerifyCodeButton_;
  VTCountdown countdown_;
  std::optional<std::string> verifyToken_, mobileNumStr_;
};
