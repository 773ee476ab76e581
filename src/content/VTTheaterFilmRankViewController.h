#pragma once
// The ranking tab of the operator home: the first 30 places with medal, poster, title and
// takings. Loaded once per screen life, again on pull-to-refresh or through the reload view.
#include <functional>
#include <memory>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTTheaterFilmRankViewController : public VTBaseViewController,
                                        public rg::TableViewDataSource,
                                        public rg::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 90;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control) override;

  void loadTheaterFilmsRankWithHandler(std::function<void()> handler);
  // The medal picture of a place's text.
  static std::string medalForRank(const std::string& rank);

  int numberOfRowsInSection(rg::TableView&, int) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override {
    return kRowHeight;
  }

  const std::shared_ptr<VTXMLDocument>& resultDic() const { return resultDic_; }
  const std::shared_ptr<rg::TableView>& table() const { return table_; }

 private:
  VTXMLElementList places() const;
  std::shared_ptr<VTXMLDocument> resultDic_;
  std::shared_ptr<rg::TableView> table_;
};
