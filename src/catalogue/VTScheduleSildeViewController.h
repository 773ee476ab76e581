#pragma once
// The show drawer: the right drawer beside seat selection, listing shows of the order's cinema on
// that day. It marks the show the user came with, greys today's shows past the purchase cut-off,
// and moves the order to another show: seat selection reloads and the drawer closes.
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/ticketing/VTTicketOrder.h"

class VTScheduleSildeViewController : public VTBaseViewController,
                                      public rg::TableViewDataSource,
                                      public rg::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 56;

  VTScheduleSildeViewController();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  int numberOfRowsInSection(rg::TableView&, int) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override {
    return kRowHeight;
  }
  std::optional<rg::IndexPath> willSelectRowAtIndexPath(rg::TableView&,
                                                        const rg::IndexPath&) override;
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  const VTTicketOrderPtr& order() const { return order_; }
  const VTXMLElementList& shows() const { return shows_; }
  int selectedIndex() const { return selectedIndex_; }
  const std::shared_ptr<rg::Label>& scheduleCountLabel() const { return scheduleCountLabel_; }
  const std::shared_ptr<rg::TableView>& filmScheduleTableView() const {
    return filmScheduleTableView_;
  }
  // A today's show past the cut-off cannot be chosen.
  bool isUsable(const VTXMLElementPtr& show) const;

 private:
  VTTicketOrderPtr order_;
  VTXMLElementList shows_;
  std::shared_ptr<VTXMLDocument> cinemaConfig_;
  int selectedIndex_ = 0;
  std::shared_ptr<rg::Label> scheduleCountLabel_;
  std::shared_ptr<rg::TableView> filmScheduleTableView_;
};
