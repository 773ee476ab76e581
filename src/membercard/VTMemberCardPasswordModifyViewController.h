#pragma once
// Changing a card's password ("会员卡密码修改"): the current password, a new one and its
// repetition; each attempt fetches a token and sends the signed "modifyMemberCardOldPassword".
// A change that succeeds hands the new password to `passwordChangedHandler` (the card centre,
// whose later requests must carry it).
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/TextField.h"
#include "src/membercard/VTMemberCardScreenSupport.h"

class VTMemberCardPasswordModifyViewController : public VTMemberCardScreen {
 public:
  VTMemberCardPasswordModifyViewController()
      : VTMemberCardScreen("VTMemberCardPasswordModifyViewController") {}
  ~VTMemberCardPasswordModifyViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;

  void onConfirmClick();
  bool checkData();
  void getToken();
  void saveMemberCardPasswordWithToken(const std::string& token);

  using PasswordChangedHandler = std::function<void(const std::string& newPassword)>;
  void setPasswordChangedHandler(PasswordChangedHandler h) { passwordChanged_ = std::move(h); }

  const std::shared_ptr<rg::TextField>& originalPasswordTextField() const { return original_; }
  const std::shared_ptr<rg::TextField>& freshPasswordTextField() const { return fresh_; }
  const std::shared_ptr<rg::TextField>& repeatFreshPasswordTextField() const { return repeat_; }

 private:
  std::shared_ptr<rg::TextField> original_, fresh_, repeat_;
  PasswordChangedHandler passwordChanged_;
};
