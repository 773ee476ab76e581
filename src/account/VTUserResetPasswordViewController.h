#pragma once
// Changing the password ("修改密码"): the current password, a new one and its repetition; the
// phone action "phoneUserPasswordModify" changes it and the screen goes back.
#include <memory>

#include "src/Utility/VTBaseViewController.h"

class VTUserResetPasswordViewController : public VTBaseViewController {
 public:
  ~VTUserResetPasswordViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;
  void onConfirmClick();
  bool checkPassword();
  const std::shared_ptr<rg::TextField>& oldPasswordTextField() const {
    return oldPasswordTextField_;
  }
  const std::shared_ptr<rg::TextField>& freshPasswordTextField() const {
    return freshPasswordTextField_;
  }
  const std::shared_ptr<rg::TextField>& reNewPasswordTextField() const {
    return reNewPasswordTextField_;
  }

 private:
  std::shared_ptr<rg::TextField> oldPasswordTextField_, freshPasswordTextField_,
      reNewPasswordTextField_;
};
