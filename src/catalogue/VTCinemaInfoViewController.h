#pragma once
// One cinema's details: address, telephone and travel directions under a header picture, the
// introduction below; the address opens a map, the number can be dialled after a confirmation,
// and a cinema that sells concessions offers the concession catalogue.
#include "platform/ui/TableView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"

class VTCinemaInfoViewController : public VTBaseViewController,
                                   public rg::TableViewDataSource,
                                   public rg::TableViewDelegate {
 public:
  VTCinemaInfoViewController();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void loadCinemaDetailWithHandler(std::function<void()> handler);
  void loadCinemaConfigWitHandler(std::function<void()> handler);
  void showGoodsPurchaseButton();
  void onGoods();
  // The height the text needs in the bold system font of 12 points, 150 points wide.
  static double calInfoViewHeightWithText(const std::string& text);
  // The number as a "tel" address: the first stretch of digits, "+", "-", ".", brackets and
  // spaces holding a digit, as written, and an extension after "转", "分机", "ext" or "x" after a
  // pause (","); nothing without a digit.
  static std::optional<std::string> telephoneURL(const std::string& number);

  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  const VTXMLElementPtr& cinema() const { return cinema_; }
  const std::shared_ptr<VTXMLDocument>& cinemaConfig() const { return cinemaConfig_; }
  const std::shared_ptr<VTXMLDocument>& cinemaDetail() const { return cinemaDetail_; }
  const std::shared_ptr<rg::ImageView>& cinemaImage() const { return cinemaImage_; }
  const std::shared_ptr<rg::TableView>& infoTableView() const { return infoTableView_; }
  const std::shared_ptr<rg::View>& otherView() const { return otherView_; }
  const std::shared_ptr<rg::ScrollView>& page() const { return page_; }
  const std::shared_ptr<rg::Button>& goodsButton() const { return goodsButton_; }

 private:
  std::string detailText(const std::string& name) const;
  double textRowHeight(const std::string& name) const;
  void setUpGoodsButton();
  void sizePage();
  VTXMLElementPtr cinema_;
  std::shared_ptr<VTXMLDocument> cinemaConfig_, cinemaDetail_;
  std::shared_ptr<rg::ScrollView> page_;
  std::shared_ptr<rg::ImageView> cinemaImage_;
  std::shared_ptr<rg::TableView> infoTableView_;
  std::shared_ptr<rg::View> otherView_;
  std::shared_ptr<rg::Button> goodsButton_;
};
