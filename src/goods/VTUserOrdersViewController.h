/*
 * A screen controller that serves as its own table data source and delegate. It keeps loaded
 * orders in optionals, so "not loaded yet" is kept apart from "loaded but empty". Ticket orders
 * can be cached in classified form in `classified_`. Goods rows live in a shared flat list that
 * stays allocated for the controller's whole life. The private helpers handle the query button,
 * the tab buttons and the date picker's close, and they work on the views listed at the end.
 */
#pragma once
// The user's orders as the service knows them, on two tabs: ticket orders of a date range split
// into "未过期" and "已过期", and goods orders by cinema. A ticket order opens its detail at once;
// a goods order is fetched in full first.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/DatePicker.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

// Because the class inherits both table protocols, every table whose data source or delegate is
// set to this object calls the same overrides below.
class VTUserOrdersViewController : public VTBaseViewController,
                                   public rg::TableViewDataSource,
                                   public rg::TableViewDelegate {
 public:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  // The handler takes no arguments and carries no result, so a caller reads ticketsOrders() after
  // it runs.
  void loadUserOrdersWithHandler(std::function<void()> handler);
  // As above, a caller reads goodsOrders() after the handler runs.
  void loadUserGoodsOrdersWithHandler(std::function<void()> handler);
  void loadHoldInfoDetailWithCinemaInfo(const VTXMLElementPtr& cinema, const std::string& holdId);
  void qryOrderList();
  void onShowTicket();
  void onShowGoods();
  void onShowBeginDatePickerClick();
  void onShowEndDatePickerClick();
  void onConfirmDatePickClick();
  void onCancelDatePickClick();
  void onDismissDatePickerClick();
  void onSectionHeader(int section);

  // "NotOverdueData" and "OverdueData"; nothing without orders.
  std::optional<std::map<std::string, VTXMLElementList>> classifyTicketsOrders() const;
  // This returns a list by value, so a caller gets its own copy of the list, not a view into
  // `goodsRows_`.
  VTXMLElementList classifyGoodssOrders() const;
  // The cinema whose holds hold the row of the flat goods list.
  VTXMLElementPtr cinemaOfGoodsRow(size_t row) const;

  // Tickets table.
  int numberOfSectionsInTableView(rg::TableView&) override;
  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForHeaderInSection(rg::TableView&, int) override;
  rg::ViewPtr viewForHeaderInSection(rg::TableView&, int section) override;
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  bool showTicket() const { return showTicket_; }
  int queryTime() const { return queryTime_; }
  // An empty optional means the ticket orders are not loaded; an engaged one can still hold an
  // empty list.
  const std::optional<VTXMLElementList>& ticketsOrders() const { return ticketsOrders_; }
  const std::optional<VTXMLElementList>& goodsOrders() const { return goodsOrders_; }
  // This never returns null until `goodsRows_` is reset, because `goodsRows_` is allocated when
  // the object is constructed.
  const std::shared_ptr<VTXMLElementList>& classifyGoodssOrdersData() const { return goodsRows_; }
  // Index 0 of `collapsed_` backs this accessor and index 1 backs the next one; both start at 0.
  int ticketsOrdersData_notOverdue() const { return collapsed_[0]; }
  int ticketsOrdersData_overdue() const { return collapsed_[1]; }
  const std::shared_ptr<rg::Button>& queryButton() const { return queryButton_; }
  const std::shared_ptr<rg::Button>& showTicketButton() const { return showTicketButton_; }
  const std::shared_ptr<rg::Button>& showGoodsButton() const { return showGoodsButton_; }
  const std::shared_ptr<rg::View>& showSelectedView() const { return showSelectedView_; }
  const std::shared_ptr<rg::TableView>& ticketsOrderListTableView() const { return ticketsTable_; }
  const std::shared_ptr<rg::TableView>& goodsOrderListTableView() const { return goodsTable_; }
  const std::shared_ptr<rg::Label>& startDateLabel() const { return startDateLabel_; }
  const std::shared_ptr<rg::Label>& endDateLabel() const { return endDateLabel_; }
  const std::shared_ptr<rg::DatePicker>& datePicker() const { return datePicker_; }
  const std::shared_ptr<rg::View>& datePickerHolder() const { return pickerHolder_; }
  const std::shared_ptr<rg::Control>& dismissDatePickerControl() const { return dismissControl_; }

 private:
  void buildQueryButton();
  void closeDatePicker();
  void setQueryEnabled(bool enabled);
  std::shared_ptr<rg::Button> makeTab(const std::string& title, double x);

  bool showTicket_ = true;
  int queryTime_ = 0;
  std::optional<VTXMLElementList> ticketsOrders_, goodsOrders_;
  // This has the same type that classifyTicketsOrders() returns, so that result can be stored here
  // unchanged, absence included.
  std::optional<std::map<std::string, VTXMLElementList>> classified_;
  // It is allocated up front so that callers of classifyGoodssOrdersData() get a valid list before
  // any load.
  std::shared_ptr<VTXMLElementList> goodsRows_ = std::make_shared<VTXMLElementList>();
  int collapsed_[2] = {0, 0};
  // A void shared_ptr keeps an object of any type alive and still runs that type's deleter when
  // the last owner goes.
  std::shared_ptr<void> goodsAdapter_;

  std::shared_ptr<rg::Button> queryButton_, showTicketButton_, showGoodsButton_;
  std::shared_ptr<rg::View> showSelectedView_, ticketsHolder_, goodsHolder_, pickerHolder_;
  std::shared_ptr<rg::TableView> ticketsTable_, goodsTable_;
  std::shared_ptr<rg::Label> startDateLabel_, endDateLabel_;
  std::shared_ptr<rg::DatePicker> datePicker_;
  std::shared_ptr<rg::Control> dismissControl_;
};
