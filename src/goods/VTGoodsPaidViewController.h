#pragma once
// The paid-goods screen ("卖品订单详情"): the order number, pickup password, lines and amount of a
// goods order just paid, and the cinema where it is collected (set by key as `cinemaName`: a
// hold kept from an earlier checkout may be of another cinema than the one now open). Back
// returns to the screen the catalogue was opened from.
#include <memory>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTGoodsPaidViewController : public VTBaseViewController,
                                  public rg::TableViewDataSource,
                                  public rg::TableViewDelegate {
 public:
  VTGoodsPaidViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // Pops to the screen four places from the top, or to the root of a shorter stack.
  void goBack() override;

  int numberOfRowsInSection(rg::TableView&, int) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;

  const VTXMLElementPtr& holdDetail() const { return holdDetail_; }
  const VTXMLElementPtr& memberCardInfo() const { return memberCardInfo_; }
  const std::shared_ptr<rg::View>& infoView() const { return infoView_; }
  const std::shared_ptr<rg::View>& numberView() const { return numberView_; }
  const std::shared_ptr<rg::Label>& totalLabel() const { return totalLabel_; }
  const std::shared_ptr<rg::Label>& orderNoLabel() const { return orderNoLabel_; }
  const std::shared_ptr<rg::Label>& orderPassLabel() const { return orderPassLabel_; }
  const std::shared_ptr<rg::Label>& cinemaNameLabel() const { return cinemaNameLabel_; }
  const std::shared_ptr<rg::TableView>& linesTableView() const { return table_; }

 private:
  VTXMLElementList lines() const;
  VTXMLElementPtr holdDetail_, memberCardInfo_;
  std::shared_ptr<rg::View> infoView_, numberView_;
  std::string cinemaName_;
  std::shared_ptr<rg::Label> totalLabel_, orderNoLabel_, orderPassLabel_, cinemaNameLabel_;
  std::shared_ptr<rg::TableView> table_;
};
