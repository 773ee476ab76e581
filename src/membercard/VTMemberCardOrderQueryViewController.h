#pragma once
// Ticket orders paid with one card between two dates, split into "未过期" (show to come) and
// "已过期" (show passed) with foldable section headers; a row opens the order's detail.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/TableView.h"
#include "src/membercard/VTMemberCardScreenSupport.h"

class VTMemberCardOrderQueryViewController : public VTMemberCardScreen,
                                             public rg::TableViewDataSource,
                                             public rg::TableViewDelegate {
 public:
  VTMemberCardOrderQueryViewController()
      : VTMemberCardScreen("VTMemberCardOrderQueryViewController") {}
  struct Groups {
    VTXMLElementList notOverdue, overdue;
  };
  // Splits orders by their show against `now`: a show after now (to the minute) is to come.
  static Groups classify(const VTXMLElementList& orders, rg::dates::Date now);

  void loadView() override;
  void viewDidLoad() override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;

  void loadList();
  void onPickDateClick(int marker);
  void onConfirmDatePickClick();
  void onCancelDatePickClick();
  void toggleSection(int section);

  int numberOfSectionsInTableView(rg::TableView&) override { return 2; }
  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForHeaderInSection(rg::TableView&, int) override { return 30; }
  rg::ViewPtr viewForHeaderInSection(rg::TableView&, int section) override;
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  const std::optional<VTXMLElementList>& memberCardOrderListArray() const { return orders_; }
  const std::optional<Groups>& classifyTicketsOrdersData() const { return groups_; }
  int ticketsOrdersData_notOverdue() const { return folded_[0]; }
  int ticketsOrdersData_overdue() const { return folded_[1]; }
  int queryTime() const { return queryTime_; }
  const std::shared_ptr<rg::Label>& startDateLabel() const { return startLabel_; }
  const std::shared_ptr<rg::Label>& endDateLabel() const { return endLabel_; }
  const std::shared_ptr<rg::TableView>& memberCardOrderListTableView() const { return table_; }
  const std::shared_ptr<rg::Button>& queryButton() const { return queryButton_; }
  VTCardDatePanel& datePanel() { return datePanel_; }
  const std::shared_ptr<rg::Button>& dateButton(int marker) const {
    return dateButtons_[marker == 1 ? 0 : 1];
  }

 private:
  const VTXMLElementList* group(int section) const;
  std::optional<VTXMLElementList> orders_;
  std::optional<Groups> groups_;
  int folded_[2] = {0, 0};
  int queryTime_ = 0;
  std::shared_ptr<rg::Label> startLabel_, endLabel_;
  std::shared_ptr<rg::TableView> table_;
  std::shared_ptr<rg::Button> queryButton_;
  VTCardDatePanel datePanel_;
  std::shared_ptr<rg::Button> dateButtons_[2];
};

// One card-paid order ("会员卡影票订单"): amounts, balances, points and refund state by tag.
class VTMemberCardOrderDetailInfoViewController : public VTMemberCardPage {
 public:
  VTMemberCardOrderDetailInfoViewController();
  void loadView() override;
  void viewDidLoad() override;
  const VTXMLElementPtr& orderinfo() const { return orderinfo_; }

 private:
  VTXMLElementPtr orderinfo_, memberCardDetail_;
  std::map<std::string, std::string> refundFlgDic_;
};

// "￥%.2f(%@)" with the amount and its points text for a points card, else "￥%.2f".
std::string VTCardOrderAmountText(const std::string& amount, const VTXMLElementPtr& card);
