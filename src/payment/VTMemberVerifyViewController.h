#pragma once
// The card-password pop-up ("会员卡密码"). Passive: the presenting screen fills the card number
// and cinema, makes itself the target of the confirm button, reads the password and closes the
// pop-up. Of its own it keeps the password field above the keyboard and closes through the
// presenter (ending editing first).
#include <memory>

#include "platform/ui/TextField.h"
#include "src/payment/VTPaymentPopup.h"

namespace rg {
class Storyboard;
}

class VTMemberVerifyViewController : public VTPaymentPopupViewController {
 public:
  VTMemberVerifyViewController();

  // Made from `board` (else "VTTicketingStoryboard") and shown over `source` as its pop-up, with
  // the card's number and cinema; none when the storyboard has no such screen.
  static std::shared_ptr<VTMemberVerifyViewController> presentOver(rg::ViewController& source,
                                                                   const std::string& cardNum,
                                                                   const std::string& cinemaName,
                                                                   rg::Storyboard* board = nullptr);

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void goBack() override;

  const std::shared_ptr<rg::Label>& cardNumLabel() const { return cardNumLabel_; }
  const std::shared_ptr<rg::Label>& cinemaNameLabel() const { return cinemaNameLabel_; }
  const std::shared_ptr<rg::TextField>& cardPassTextField() const { return cardPassTextField_; }
  // The view's frame as it was when the pop-up appeared.
  const rg::Rect& frame() const { return frame_; }

 private:
  void keyboardWillShow();
  void keyboardWillHide();

  std::shared_ptr<rg::Label> cardNumLabel_, cinemaNameLabel_;
  std::shared_ptr<rg::TextField> cardPassTextField_;
  std::shared_ptr<rg::View> passwordBox_;
  rg::Rect frame_;
};
