#pragma once
// The holder-data form ("会员卡信息修改"): name, identity card, mobile, birth date (date picker),
// e-mail, phone, sex (picker) and address; the operator settings decide which may change. A save
// checks the form, fetches a token, sends "modifyMemberCardInfo" and tells the card centre.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/PickerView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "src/membercard/VTMemberCardScreenSupport.h"

class VTMemberCardInfoModifyViewController : public VTMemberCardScreen,
                                             public rg::PickerViewDataSource,
                                             public rg::PickerViewDelegate {
 public:
  VTMemberCardInfoModifyViewController()
      : VTMemberCardScreen("VTMemberCardInfoModifyViewController") {}
  ~VTMemberCardInfoModifyViewController() override;
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;
  bool textFieldShouldReturn(rg::TextField& field) override;
  int numberOfRowsInComponent(rg::PickerView&, int component) override;
  std::optional<std::string> titleForRow(rg::PickerView&, int row, int component) override;

  static const std::vector<std::string>& modifyKey();
  void setupModifyEnableView();
  void setupInfoModifyDic();
  void setupTextField();
  void onShowBirthdatePickerViewClick();
  void onShowSexPickerViewClick();
  void onConfirmDatePickClick();
  void onConfirmSexPickClick();
  void onCancelDatePickClick() { onDismissViewClick(); }
  void onCancelSexPickClick() { onDismissViewClick(); }
  void onDismissViewClick();
  // Slide a picker panel in (0.6 seconds from the top) with the dismiss control behind it.
  void showDatePicker();
  void showSexPicker();
  void modifyInfoDicWithTextField(rg::TextField& field);
  void onConfirmClick();
  void saveMemberCardInfo();
  bool checkData();
  void modifyMemberCardInfoWithToken(const std::string& token);

  std::map<std::string, std::string>& infoModifyDic() { return info_; }
  const std::vector<std::shared_ptr<rg::TextField>>& textFields() const { return textFields_; }
  std::shared_ptr<rg::TextField> fieldFor(const std::string& key) const;
  // The row view of a key (the superview of its field, label or button).
  std::shared_ptr<rg::View> rowFor(const std::string& key) const;
  const std::shared_ptr<rg::Label>& birthdateLabel() const { return birthdateLabel_; }
  const std::shared_ptr<rg::Label>& sexLabel() const { return sexLabel_; }
  const std::shared_ptr<rg::Button>& birthdateSelectButton() const { return birthdateButton_; }
  const std::shared_ptr<rg::Button>& sexSelectButton() const { return sexButton_; }
  const std::shared_ptr<rg::View>& rowsContainer() const { return container_; }
  VTCardDatePanel& datePanel() { return datePanel_; }
  const std::shared_ptr<rg::View>& sexPickerView() const { return sexPickerView_; }
  const std::shared_ptr<rg::PickerView>& sexPicker() const { return sexPicker_; }
  const std::shared_ptr<rg::Button>& saveButton() const { return saveButton_; }

 private:
  std::map<std::string, std::string> info_;
  std::vector<std::string> sexArray_ = {"男", "女"};
  std::vector<std::shared_ptr<rg::TextField>> textFields_;
  std::map<std::string, std::shared_ptr<rg::TextField>> fields_;
  std::shared_ptr<rg::Label> birthdateLabel_, sexLabel_;
  std::shared_ptr<rg::Button> birthdateButton_, sexButton_, saveButton_;
  std::map<std::string, std::shared_ptr<rg::View>> rows_;
  std::shared_ptr<rg::View> container_, sexPickerView_;
  std::shared_ptr<rg::PickerView> sexPicker_;
  VTCardDatePanel datePanel_;
};
