#pragma once
// Retrieving a password ("找回密码"): the service resets the password of the account bound to the
// typed mobile number and sends the new one to it by text message. Only the outcome is shown.
#include <memory>

#include "src/Utility/VTBaseViewController.h"

class VTUserRetrievePasswordViewController : public VTBaseViewController {
 public:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;
  void onConfirmClick();
  const std::shared_ptr<rg::TextField>& phoneNumTextField() const { return phoneNumTextField_; }

 private:
  std::shared_ptr<rg::TextField> phoneNumTextField_;
};
