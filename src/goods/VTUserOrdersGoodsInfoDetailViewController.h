/*
 * Declares the goods-order detail screen. Before the push, the list screen hands it the fetched
 * hold document and the cinema element under the "holdDetailInfo" and "cinemaInfo" keys. The
 * screen shows them in a scroll view: a line table inside a holder, above a VTPickupCodePanel
 * whose QR or Code 128 choice onQREncodeClick and onCode128Click switch.
 */
#pragma once
// One goods order of the order lists ("卖品订单"): its number, time, cinema, status, pickup
// password and lines, with the order number as a QR code or a Code 128 bar code.
#include <map>
#include <memory>
#include <string>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/goods/VTPickupCodePanel.h"

class VTUserOrdersGoodsInfoDetailViewController : public VTBaseViewController {
 public:
  VTUserOrdersGoodsInfoDetailViewController();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void setupHoldDetailInfo();
  void configureGoodsOrderDetailInfoTableView();
  void onQREncodeClick();
  void onCode128Click();
  void setupViewUI();

  const std::shared_ptr<VTXMLDocument>& holdDetailInfo() const { return holdDetailInfo_; }
  const VTXMLElementPtr& cinemaInfo() const { return cinemaInfo_; }
  const std::map<std::string, std::string>& statusDic() const { return statusDic_; }
  const VTPickupCodePanel& panel() const { return panel_; }
  const std::shared_ptr<rg::ScrollView>& pageScrollView() const { return scroll_; }
  const std::shared_ptr<rg::View>& listHolder() const { return listHolder_; }
  const std::shared_ptr<rg::TableView>& goodsOrderDetailInfoTableView() const { return table_; }

 private:
  std::string codeContent() const;
  std::shared_ptr<VTXMLDocument> holdDetailInfo_;
  VTXMLElementPtr cinemaInfo_;
  std::map<std::string, std::string> statusDic_;
  std::shared_ptr<rg::ScrollView> scroll_;
  std::shared_ptr<rg::View> listHolder_;
  std::shared_ptr<rg::TableView> table_;
  // Held as shared_ptr<void>, so the header does not need the adapter's concrete type while the
  // controller still keeps it alive.
  std::shared_ptr<void> adapter_;
  // Starts as an empty list rather than null, so anything that reads it before the hold is parsed
  // sees zero lines.
  std::shared_ptr<VTXMLElementList> lines_ = std::make_shared<VTXMLElementList>();
  VTPickupCodePanel panel_;
};
