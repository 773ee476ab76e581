/*
 * Declares the points and top-up query screen, with accessors for its tabs, labels, tables,
 * buttons, date panel and record lists. The shown tab is not stored as a flag; replenishTabActive
 * derives it from which tab button is enabled, which showTab sets. Each tab keeps its own records,
 * its last picked marker and its pair of date buttons.
 */
#pragma once
// A card's points records and top-up records between two dates, on two tabs, each with its own
// range, list and table; "查询" loads the active tab.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "src/membercard/VTMemberCardScreenSupport.h"

class VTMemberCardIntegrationReplenishQueryViewController : public VTMemberCardScreen {
 public:
  VTMemberCardIntegrationReplenishQueryViewController()
      : VTMemberCardScreen("VTMemberCardIntegrationReplenishQueryViewController") {}
  void loadView() override;
  void viewDidLoad() override;

  void qryRecordList();
  void onShowIntegrationRecordClick();
  void onShowReplenishRecordClick();
  // Begin (marker 1) or end (marker 2) date of the active tab.
  void onPickDateClick(int marker);
  void onConfirmDatePickClick();
  void onCancelDatePickClick();
  // Closing the panel without a choice acts as cancel, which re-enables the query button.
  void onDismissDatePickerClick() { onCancelDatePickClick(); }

  // True when the points tab button is enabled, that is, when the top-up tab is shown, since
  // showTab disables the shown tab's button.
  bool replenishTabActive() const { return integrationButton_->isEnabled(); }
  const std::optional<VTXMLElementList>& markingRecords() const { return markingRecords_; }
  const std::optional<VTXMLElementList>& rechargeRecords() const { return rechargeRecords_; }
  int integrationRecordQueryTime() const { return integrationQueryTime_; }
  int replenishRecordQueryTime() const { return replenishQueryTime_; }
  const std::shared_ptr<rg::Label>& integrationRecordStartDateLabel() const { return iStart_; }
  const std::shared_ptr<rg::Label>& integrationRecordEndDateLabel() const { return iEnd_; }
  const std::shared_ptr<rg::Label>& replenishRecordStartDateLabel() const { return rStart_; }
  const std::shared_ptr<rg::Label>& replenishRecordEndDateLabel() const { return rEnd_; }
  const std::shared_ptr<rg::TableView>& integrationRecordDataListTableView() const {
    return iTable_;
  }
  const std::shared_ptr<rg::TableView>& replenishRecordDataListTableView() const { return rTable_; }
  const std::shared_ptr<rg::View>& integrationRecordView() const { return iView_; }
  const std::shared_ptr<rg::View>& replenishRecordView() const { return rView_; }
  const std::shared_ptr<rg::Button>& integrationButton() const { return integrationButton_; }
  const std::shared_ptr<rg::Button>& replenishRecordButton() const { return replenishButton_; }
  const std::shared_ptr<rg::Button>& queryButton() const { return queryButton_; }
  const std::shared_ptr<rg::View>& showSelectedImageView() const { return marker_; }
  VTCardDatePanel& datePanel() { return datePanel_; }
  // The button over a date label: the points or top-up tab, start (1) or end (2).
  std::shared_ptr<rg::Button> dateButton(bool replenish, int marker) const {
    // Any marker other than 1 returns the end button.
    return dateButtons_[replenish ? 1 : 0][marker == 1 ? 0 : 1];
  }

 private:
  void showTab(bool replenish);
  void loadTab(bool replenish);
  std::shared_ptr<rg::View> buildTab(double top, std::shared_ptr<rg::Label>& start,
                                     std::shared_ptr<rg::Label>& end,
                                     std::shared_ptr<rg::TableView>& table, bool replenish);

  // nullopt until a tab's first answer arrives; an answer with no records stores an empty list.
  std::optional<VTXMLElementList> markingRecords_, rechargeRecords_;
  // The marker of the last date pick on each tab, read on confirm to choose the label; 0 before
  // any pick.
  int integrationQueryTime_ = 0, replenishQueryTime_ = 0;
  std::shared_ptr<rg::Label> iStart_, iEnd_, rStart_, rEnd_;
  std::shared_ptr<rg::TableView> iTable_, rTable_;
  std::shared_ptr<rg::View> iView_, rView_, marker_;
  std::shared_ptr<rg::Button> integrationButton_, replenishButton_, queryButton_;
  VTCardDatePanel datePanel_;
  // The first index is the tab (0 points, 1 top-up), the second the start or end button.
  std::shared_ptr<rg::Button> dateButtons_[2][2];
};
