#pragma once
// A card's details ("会员卡详情"): every field of the card information in 26 rows; "修改" turns the
// eight holder rows into fields, "保存" sends them (token, then "modifyMemberCardInfo") only when
// something changed, then reloads the card information.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "src/membercard/VTMemberCardScreenSupport.h"

class VTMemberCardInfoViewController : public VTMemberCardScreen {
 public:
  VTMemberCardInfoViewController() : VTMemberCardScreen("VTMemberCardInfoViewController") {}
  using TextDict = std::map<std::string, std::string>;

  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  bool textFieldShouldReturn(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;

  static const std::vector<std::string>& setmemberCardInfoKey();
  static const std::vector<std::string>& modifyKey();
  // The row's text in display: the balance's display text, a value table's text, or the value.
  std::string showValue(const std::string& key) const;

  void configureMemberCardInfoTableView();
  void initMemberCardModifyInfoDic();
  void modifyMenberCardInfo();
  void saveMemberCardModifyInfoWithButton();
  bool checkModifyContent() const;
  void modifyMemberCardInfoWithToken(const std::string& token);
  void loadMemberCardInfo();
  // Mark the sender selected (for sex buttons wired to them; the edit rows' own buttons set the
  // edited sex themselves).
  void selectSexForMale(const std::shared_ptr<rg::Button>& sender);
  void selectSexForFemale(const std::shared_ptr<rg::Button>& sender);

  int modifyStatus() const { return modifyStatus_; }
  const TextDict& memberCardOriginalInfoDic() const { return original_; }
  TextDict& memberCardInfoModifyDic() { return modify_; }
  const std::shared_ptr<rg::TableView>& memberCardInfoTableView() const { return table_; }
  const std::shared_ptr<rg::Button>& modifyButton() const { return modifyButton_; }

 private:
  std::shared_ptr<rg::TableViewCell> cellFor(rg::TableView& table, int row);
  int modifyStatus_ = 0;
  TextDict original_, modify_;
  std::shared_ptr<rg::TableView> table_;
  std::shared_ptr<rg::Button> modifyButton_;
  std::map<const rg::TextField*, std::string> fieldKeys_;
};
