/*
 * Registers the user section storyboard. Its root is VTUserViewController, built by the section
 * factory, and the account screens are added under their class names. The push segues then tie
 * those screens together by identifier. Each segue names its source and destination screen by
 * string, so the screen names, the segue identifiers and the registrations have to agree. The
 * orders screen is filled by a titled placeholder only when no real orders screen was registered
 * before this runs.
 */
#include "src/account/VTAccountStoryboards.h"

#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTSectionStoryboard.h"
#include "src/account/VTCredentialManagerViewController.h"
#include "src/account/VTUserBindMobileNumViewController.h"
#include "src/account/VTUserConsummateInfoViewController.h"
#include "src/account/VTUserFavoriteCinemaViewController.h"
#include "src/account/VTUserLoginByMemberCardViewController.h"
#include "src/account/VTUserManagementViewController.h"
#include "src/account/VTUserRegisterViewController.h"
#include "src/account/VTUserResetPasswordViewController.h"
#include "src/account/VTUserRetrievePasswordViewController.h"
#include "src/account/VTUserViewController.h"

using namespace rg;

namespace {

// A screen of a later subsystem: shows its title and keeps what its opener sets by key.
class VTAccountPlaceholder : public VTBaseViewController {
 public:
  // Each key gets a setter that stores the value and a getter that reads it back. The getter uses
  // `operator[]`, so reading an unset key inserts an empty value and returns it.
  VTAccountPlaceholder(std::string title, std::vector<std::string> keys)
      : title_(std::move(title)) {
    for (const auto& key : keys)
      defineProperty(
          key, [this, key](const Value& v) { values_[key] = v; },
          [this, key] { return values_[key]; });
  }
  void viewDidLoad() override {
    VTBaseViewController::viewDidLoad();
    view()->setBackgroundColor(Color::rgb(24, 26, 33));
    // The title is applied when the view loads, not in the constructor, and is kept in `title_`
    // until then.
    setTitle(title_);
    auto label = std::make_shared<Label>(Rect{0, 200, view()->bounds().size.width, 40});
    label->setText(title_);
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(Color::white());
    label->setFont(Font::boldSystemFont(22));
    view()->addSubview(label);
  }

 private:
  std::string title_;
  ValueDict values_;
};

// Returns a factory, not a screen, so every time the storyboard instantiates the name it gets a
// new placeholder with the same title and keys.
Storyboard::Factory placeholder(const std::string& title, std::vector<std::string> keys = {}) {
  return [title, keys] {
    return std::static_pointer_cast<ViewController>(
        std::make_shared<VTAccountPlaceholder>(title, keys));
  };
}

}  // namespace

void VTRegisterAccountStoryboards() {
  // The section is defined with its root factory first, and the remaining screens are added to the
  // storyboard it returns.
  Storyboard& sb = VTDefineSectionStoryboard("VTUserStoryboard", "VTUserViewController", [] {
    return std::static_pointer_cast<ViewController>(std::make_shared<VTUserViewController>());
  });
  sb.addScreen<VTUserManagementViewController>("VTUserManagementViewController");
  sb.addScreen<VTUserRegisterViewController>("VTUserRegisterViewController");
  sb.addScreen<VTUserConsummateInfoViewController>("VTUserConsummateInfoViewController");
  sb.addScreen<VTUserBindMobileNumViewController>("VTUserBindMobileNumViewController");
  sb.addScreen<VTUserRetrievePasswordViewController>("VTUserRetrievePasswordViewController");
  sb.addScreen<VTUserResetPasswordViewController>("VTUserResetPasswordViewController");
  sb.addScreen<VTUserFavoriteCinemaViewController>("VTUserFavoriteCinemaViewController");
  sb.addScreen<VTUserLoginByMemberCardViewController>("VTUserLoginByMemberCardViewController");
  sb.addScreen<VTCredentialManagerViewController>("VTCredentialManagerViewController");
  // The check keeps a real orders screen, registered earlier by the order lists, from being
  // replaced by the placeholder.
  if (!sb.hasScreen("VTUserOrdersViewController"))  // the order lists register first
    sb.addScreen("VTUserOrdersViewController", placeholder("我的订单"));

  // The lambda captures `sb` by reference, which is valid because it is used only within this
  // function.
  auto push = [&sb](const char* from, const char* segue, const char* to) {
    sb.addSegue(from, segue, to, SegueKind::Push);
  };
  push("VTUserViewController", "push_register", "VTUserRegisterViewController");
  push("VTUserViewController", "push_retrieve_password", "VTUserRetrievePasswordViewController");
  push("VTUserViewController", "push_login_member_card", "VTUserLoginByMemberCardViewController");
  push("VTUserViewController", "push_consummate_info", "VTUserConsummateInfoViewController");
  push("VTUserViewController", "push_user_management", "VTUserManagementViewController");
  // The register, complete-info and member-card sign-in screens each push to the same management
  // screen once the user is signed in.
  push("VTUserRegisterViewController", "push_login_after_register",
       "VTUserManagementViewController");
  push("VTUserConsummateInfoViewController", "push_login_after_consummate",
       "VTUserManagementViewController");
  push("VTUserLoginByMemberCardViewController", "push_login_after_member_card",
       "VTUserManagementViewController");
  push("VTUserManagementViewController", "push_favorite_cinema",
       "VTUserFavoriteCinemaViewController");
  // "push_orders" leads either to the real orders screen or to the placeholder added above,
  // whichever was registered.
  push("VTUserManagementViewController", "push_orders", "VTUserOrdersViewController");
  push("VTUserManagementViewController", "push_credential", "VTCredentialManagerViewController");
  push("VTUserManagementViewController", "push_bind_mobile_num",
       "VTUserBindMobileNumViewController");
  push("VTUserManagementViewController", "push_user_reset_password",
       "VTUserResetPasswordViewController");
  // This shares the bind-mobile screen with the management screen's "push_bind_mobile_num" segue,
  // but starts from the credential manager.
  push("VTCredentialManagerViewController", "push_credential_bind_mobile",
       "VTUserBindMobileNumViewController");
}
