#pragma once
// The film grid: rows of three tiles (poster, name, leading players) under the city's event
// banner; a tap on a poster opens that film's detail through the container.
#include "platform/ui/TableView.h"
#include "src/catalogue/VTFilmBaseViewController.h"

class VTFilmTilingViewController : public VTFilmBaseViewController,
                                   public rg::TableViewDataSource,
                                   public rg::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 178;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void setUpFilmInfoView() override;
  int currentIndex() const override { return currentIndex_; }
  void reloadADView() override;

  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override {
    return kRowHeight;
  }

  const std::shared_ptr<rg::TableView>& table() const { return table_; }

 private:
  std::shared_ptr<rg::TableViewCell> makeCell(const std::string& reuseIdentifier);
  int currentIndex_ = 0;
  std::shared_ptr<rg::TableView> table_;
};
