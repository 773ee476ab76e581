#pragma once
// The signed-in user's centre ("用户中心"): account name and mobile number, binding or unbinding
// the number, changing the password, a grid of up to four items (favourite cinemas, orders,
// member cards, linked credentials) and signing out. Each load fetches the linked credentials,
// which fill the mobile line and the current user's linked-credential record.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "src/Utility/VTBaseViewController.h"

class VTUserManagementViewController : public VTBaseViewController {
 public:
  VTUserManagementViewController();
  ~VTUserManagementViewController() override;
  // Back to the user centre when it is in the stack (the last one), else to the root.
  static void popBackTo(rg::NavigationController& nav);
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  bool isAllowLogout() const { return isAllowLogout_; }
  void setIsAllowLogout(bool v) { isAllowLogout_ = v; }
  bool isShowMenu() const { return isShowMenu_; }
  void setIsShowMenu(bool v) { isShowMenu_ = v; }
  bool isAllowGoBack() const { return isAllowGoBack_; }
  void setIsAllowGoBack(bool v) { isAllowGoBack_ = v; }
  bool hideFavoriteCinema() const { return hideFavoriteCinema_; }
  void setHideFavoriteCinema(bool v) { hideFavoriteCinema_ = v; }
  const std::vector<std::string>& menus() const { return *menus_; }

  void queryAssociatedCredentials();
  void onRegetPhoneNumClick() { queryAssociatedCredentials(); }
  // "associate_info": with {"MobileNum": n} the number is bound, without it unbound.
  void setMobileNum(const rg::ValueDict& userInfo);
  void onBindMobileNumClick();
  void onResetPasswordClick();
  void unbindMobileNum();
  void userLogout();
  void onMenuClick(const std::string& key);

  const std::shared_ptr<rg::TableView>& userManagementTableView() const { return table_; }
  const std::shared_ptr<rg::Label>& userNameLabel() const { return userNameLabel_; }
  const std::shared_ptr<rg::Label>& userPhoneNumLabel() const { return userPhoneNumLabel_; }
  const std::shared_ptr<rg::ActivityIndicator>& phoneNumIndicator() const {
    return phoneNumIndicator_;
  }
  const std::shared_ptr<rg::Button>& regetPhoneNumButton() const { return regetPhoneNumButton_; }
  const std::shared_ptr<rg::Button>& bindMobileNumButton() const { return bindMobileNumButton_; }
  const std::shared_ptr<rg::Button>& passwordModifyButton() const { return passwordModifyButton_; }

 private:
  void setupPasswordModifyButton();
  void openMemberCards();
  std::shared_ptr<rg::TableViewCell> cellForRow(rg::TableView& table, const rg::IndexPath& ip);

  bool isAllowLogout_ = true, isShowMenu_ = true, isAllowGoBack_ = true,
       hideFavoriteCinema_ = false;
  std::shared_ptr<std::vector<std::string>> menus_ = std::make_shared<std::vector<std::string>>();
  std::map<std::string, std::string> menuTitles_, menuIcons_;
  std::shared_ptr<rg::TableView> table_;
  std::shared_ptr<rg::Label> userNameLabel_, userPhoneNumLabel_;
  std::shared_ptr<rg::ActivityIndicator> phoneNumIndicator_;
  std::shared_ptr<rg::Button> regetPhoneNumButton_, bindMobileNumButton_, passwordModifyButton_;
  std::shared_ptr<void> adapter_;
};
