#pragma once
// The cinema list: name and address per cinema under the city's event banner; a touched row
// opens that cinema's schedule through the container. A city served by one cinema can open it
// by itself (operator setting CinemaAutoSelect).
#include "platform/ui/TableView.h"
#include "src/catalogue/VTCinemaBaseViewController.h"

class VTCinemaListViewController : public VTCinemaBaseViewController,
                                   public rg::TableViewDataSource,
                                   public rg::TableViewDelegate {
 public:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void setUpCinemaView() override;
  int currentIndex() const override { return currentIndex_; }
  void reloadADView() override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  const std::shared_ptr<rg::TableView>& table() const { return table_; }

 private:
  int currentIndex_ = 0;
  std::shared_ptr<rg::TableView> table_;
};
