#pragma once
// The offline order list: the paid ticket orders kept in the local store, newest payment first,
// so a pickup number can be shown at the cinema without a network. One row at a time expands to
// show the pickup number as a QR code or a Code 128 bar code; orders whose show has begun can be
// deleted, in editing mode or by a swipe across the row. Calls no service.
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "platform/store/ObjectStore.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/ticketing/VTSeat.h"

inline constexpr int64_t kVTLocalOrderNoneSelected = std::numeric_limits<int64_t>::max();

class VTLocalOrderViewController : public VTBaseViewController,
                                   public rg::TableViewDataSource,
                                   public rg::TableViewDelegate {
 public:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  void setUpRightButton();
  void onModify();
  static void setUpSeatLabel(rg::Label& label, const std::vector<VTSeatPtr>& lockSeats);

  int numberOfRowsInSection(rg::TableView&, int) override {
    return static_cast<int>(orders_.size());
  }
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath& ip) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView& table,
                                                           const rg::IndexPath& ip) override;
  bool canEditRowAtIndexPath(rg::TableView&, const rg::IndexPath& ip) override;
  void commitEditingStyle(rg::TableView& table, rg::TableViewCellEditingStyle style,
                          const rg::IndexPath& ip) override;
  bool commitsEditingStyle(rg::TableView&) override { return true; }

  const std::vector<rg::store::ObjectPtr>& orders() const { return orders_; }
  int64_t selectedIndex() const { return selectedIndex_; }
  const std::shared_ptr<rg::TableView>& ticketLocalOrderTableView() const { return table_; }
  const std::shared_ptr<rg::Button>& editButton() const { return editButton_; }

 private:
  std::vector<rg::store::ObjectPtr> fetch(bool newestFirst) const;
  void onRow(const std::shared_ptr<rg::Control>& sender);
  void showCode(const std::shared_ptr<rg::Control>& sender, bool qr);

  std::vector<rg::store::ObjectPtr> orders_;
  int64_t selectedIndex_ = kVTLocalOrderNoneSelected;
  std::shared_ptr<rg::TableView> table_;
  std::shared_ptr<rg::Button> editButton_;
};
