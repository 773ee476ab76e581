#pragma once
// The linked credentials ("第三方管理"): the mobile number, the Tencent account and the Sina
// Weibo account that may be linked to the signed-in account, each linked (the number through
// the bind-mobile screen, the others through the sharing kit) or unlinked from here. The screen
// shows and keeps up to date the current user's linked-credential record; it never fetches it.
#include <memory>
#include <string>
#include <vector>

#include "src/Utility/VTBaseViewController.h"

class VTCredentialManagerViewController : public VTBaseViewController {
 public:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;

  // YES links, NO unlinks the credential of a local sign-in kind (7 mobile, 3 Tencent, 1 Sina).
  void associateAuthenticateType(bool associate, int32_t authenticateType);
  void userAssociateAuthenticateWithType(int32_t authenticateType, const std::string& newIdentifier,
                                         const std::string& newPassword,
                                         const std::string& accountName, bool forceBinding);
  void dissociateWithAuthenticateType(int32_t authenticateType);
  void saveAuthenticateInfoWithContent(const std::string& content, int32_t authenticateType);
  void deleteCredentialForType(int32_t authenticateType);
  // The wire credential kind of a local kind (0 outside 1 … 7).
  static int32_t wireType(int32_t authenticateType);

  const std::shared_ptr<rg::TableView>& credentialListTableView() const { return table_; }
  const rg::ValueDict& credentialTypeListDic() const { return credentialTypeListDic_; }
  bool isLinked(int32_t authenticateType) const;

 private:
  void associateByShareType(int32_t authenticateType);
  void dissociateSuccessWithAuthenticateType(int32_t authenticateType);
  std::shared_ptr<rg::TableViewCell> cellForRow(rg::TableView& table, const rg::IndexPath& ip);

  std::shared_ptr<std::vector<std::string>> credentialTypeListArray_ =
      std::make_shared<std::vector<std::string>>();
  rg::ValueDict credentialTypeListDic_;
  std::shared_ptr<rg::TableView> table_;
};
