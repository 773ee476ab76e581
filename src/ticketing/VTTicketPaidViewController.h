#pragma once
// The paid-ticket screen: a ticket order just paid or reserved, with the show, seats, ticket
// types, amounts, the pickup number (hidden for card reservations and, unless the operator
// shows it, card purchases) and the operator's notice for this kind of order. It opens the
// cinema's concession catalogue and shares the order by text message. Reached by "push_paid"
// with "order" and "cinemaConfig" in `ext` and `memberCardInfo` set by key. Calls no service.
#include <memory>

#include "platform/kits/standins/MessageComposeViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/ticketing/VTTicketOrder.h"

class VTTicketPaidViewController : public VTBaseViewController,
                                   public rg::kits::MessageComposeViewControllerDelegate {
 public:
  VTTicketPaidViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void goBack() override;

  void setupPriceContent();
  void setUpTipsLabel();
  void setUpSeatLabel();
  void setUpTicketTypeLabel();
  void setupConfirmIdShow();
  void setUpGoodsButton();
  void onGoods();
  void onSharingSMS();
  void displaySMSComposerSheet();
  void didFinishWithResult(rg::kits::MessageComposeViewController& composer,
                           rg::kits::MessageComposeResult result) override;
  // The shared text of the order.
  std::string messageBody() const;

  const VTTicketOrderPtr& order() const { return order_; }
  const std::shared_ptr<VTXMLDocument>& cinemaConfig() const { return cinemaConfig_; }
  const VTXMLElementPtr& memberCardInfo() const { return memberCardInfo_; }

  const std::shared_ptr<rg::Label>& filmNameLabel() const { return filmNameLabel_; }
  const std::shared_ptr<rg::Label>& dataTimeLabel() const { return dataTimeLabel_; }
  const std::shared_ptr<rg::Label>& cinemaNameLabel() const { return cinemaNameLabel_; }
  const std::shared_ptr<rg::Label>& hallNameLabel() const { return hallNameLabel_; }
  const std::shared_ptr<rg::Label>& ticketPriceLabel() const { return ticketPriceLabel_; }
  const std::shared_ptr<rg::Label>& feeLabel() const { return feeLabel_; }
  const std::shared_ptr<rg::Label>& seatLabel() const { return seatLabel_; }
  const std::shared_ptr<rg::Label>& ticketTypeLabel() const { return ticketTypeLabel_; }
  const std::shared_ptr<rg::Label>& totalPriceLabel() const { return totalPriceLabel_; }
  const std::shared_ptr<rg::Label>& ticketNoLabel() const { return ticketNoLabel_; }
  const std::shared_ptr<rg::Label>& tipsLabel() const { return tipsLabel_; }
  const std::shared_ptr<rg::View>& feeRow() const { return feeRow_; }
  const std::shared_ptr<rg::View>& priceBlock() const { return priceBlock_; }
  const std::shared_ptr<rg::View>& ticketNoRow() const { return ticketNoRow_; }
  const std::shared_ptr<rg::Button>& shareButton() const { return shareButton_; }
  const std::shared_ptr<rg::Button>& goodsButton() const { return goodsButton_; }

 private:
  void sizeInScroller(const std::shared_ptr<rg::Label>& label);

  VTTicketOrderPtr order_;
  std::shared_ptr<VTXMLDocument> cinemaConfig_;
  VTXMLElementPtr memberCardInfo_;

  std::shared_ptr<rg::Label> filmNameLabel_, dataTimeLabel_, cinemaNameLabel_, hallNameLabel_,
      ticketPriceLabel_, feeLabel_, seatLabel_, ticketTypeLabel_, totalPriceLabel_, ticketNoLabel_,
      tipsLabel_;
  std::shared_ptr<rg::View> feeRow_, priceBlock_, ticketNoRow_;
  std::shared_ptr<rg::Button> shareButton_, goodsButton_;
};
