/*
 * Declares the registration screen's controller. The lifecycle overrides build and show the form,
 * and the click handlers start the work. The public accessors expose the controls and state, so
 * the screen can be driven and inspected from outside. checkMobileNumAvailable,
 * verifyingVerificationCode, userRegister, bindMobileNum, rebindMobileNum and userLoginWithType
 * are the steps of the flow, and the private members carry its state between them.
 */
#pragma once
// Registration ("用户注册") under an account name, or under a mobile number proven with a text
// message code: the account is registered, the number linked to it, and the user signed in.
// When the link fails after the account was made, the confirm button turns to "绑定" and
// links again, checking the code through the verification service.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Controls.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/account/VTAccountSupport.h"

class VTUserRegisterViewController : public VTBaseViewController {
 public:
  VTUserRegisterViewController();
  ~VTUserRegisterViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;

  void onRegisterClick();
  void onSendVerificationCodeClick();
  // Forwards to checkMobileNumAvailable, so the recheck button repeats exactly the availability
  // check run for the name.
  void onReCheckMobileNumAvailable() { checkMobileNumAvailable(); }
  // Validates before anything is sent, and each failing rule adds its line plus a newline to one
  // alert. For example, the name "ab" with passwords "12" and "13" gives three lines. Passwords
  // are checked trimmed but compared as typed, so " pass1234 " against "pass1234" fails the
  // repetition.
  bool checkRegistData();
  void checkMobileNumAvailable();
  void verifyingVerificationCode(const std::string& name);
  void userRegister(const std::string& name);
  void bindMobileNum(const std::string& accountName);
  void rebindMobileNum();
  void userLoginWithType(int32_t type, const std::string& identifier, const std::string& password);

  std::function<void(bool)> onIsLogin;
  const std::shared_ptr<rg::TextField>& userNameTextField() const { return userNameTextField_; }
  const std::shared_ptr<rg::TextField>& verificationCodeTextField() const {
    return verificationCodeTextField_;
  }
  const std::shared_ptr<rg::TextField>& passwordTextField() const { return passwordTextField_; }
  const std::shared_ptr<rg::TextField>& rePasswordTextField() const { return rePasswordTextField_; }
  const std::shared_ptr<rg::Button>& confirmButton() const { return confirmButton_; }
  const std::shared_ptr<rg::Button>& sendVerificationCodeBtn() const {
    return sendVerificationCodeBtn_;
  }
  const std::shared_ptr<rg::Button>& recheckMobileNumBtn() const { return recheckMobileNumBtn_; }
  const std::shared_ptr<rg::Label>& userNameAlertTextView() const { return userNameAlertTextView_; }
  const std::shared_ptr<rg::ActivityIndicator>& activityIndicator() const {
    return activityIndicator_;
  }
  // After a code request the button reads 29 down to 0. It takes taps again at the 31st second,
  // and it stops at once when the code answer is unusable.
  const VTCountdown& countdown() const { return countdown_; }
  // Empty until a code request's answer carries a token, and still empty after an unusable answer.
  const std::optional<std::string>& verifyToken() const { return verifyToken_; }
  // Becomes true once the account is registered and the number is being linked. It stays true when
  // the link fails, and confirm then reads "绑定".
  bool afterRegister() const { return afterRegister_; }
  const std::shared_ptr<VTXMLDocument>& doc() const { return doc_; }

 private:
  std::shared_ptr<rg::View> rowOf(const std::shared_ptr<rg::TextField>& field) const;
  std::string registeredName() const;
  std::string password() const;
  void removeOverlays();

  std::shared_ptr<rg::TextField> userNameTextField_, verificationCodeTextField_, passwordTextField_,
      rePasswordTextField_;
  std::shared_ptr<rg::Button> confirmButton_, recheckMobileNumBtn_, sendVerificationCodeBtn_;
  std::shared_ptr<rg::ActivityIndicator> activityIndicator_;
  std::shared_ptr<rg::Label> userNameAlertTextView_;
  std::shared_ptr<VTXMLDocument> doc_;
  bool checkPhoneNumAvailable_ = false, loadingMobileNumAvailable_ = false,
       loadedMobileNumAvailable_ = false;
  bool afterRegister_ = false;
  VTCountdown countdown_;
  std::optional<std::string> verifyToken_;
};
