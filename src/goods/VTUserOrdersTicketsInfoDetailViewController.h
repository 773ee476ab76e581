#pragma once
// One ticket order of the order lists ("影票订单") with its pickup number as a QR code or a
// Code 128 bar code.
#include <memory>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/goods/VTPickupCodePanel.h"

class VTUserOrdersTicketsInfoDetailViewController : public VTBaseViewController {
 public:
  VTUserOrdersTicketsInfoDetailViewController();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void setupData();
  void onQRcodeClick();
  void onBar128Click();

  const VTXMLElementPtr& ticketsOrderInfo() const { return ticketsOrderInfo_; }
  const VTPickupCodePanel& panel() const { return panel_; }
  const std::shared_ptr<rg::ScrollView>& pageScrollView() const { return scroll_; }

 private:
  std::string codeContent() const;
  VTXMLElementPtr ticketsOrderInfo_;
  std::shared_ptr<rg::ScrollView> scroll_;
  VTPickupCodePanel panel_;
};
