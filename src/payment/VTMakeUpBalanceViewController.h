#pragma once
// Make-up balance payment: what e-vouchers leave unpaid of a ticket order (each ticket's rest
// after its voucher, plus the fees) paid with the wallet through the payment service, then
// confirmed by the payment poller. Lists the user's cards at the order's cinema with shortcuts.
// No screen opens it yet: the opener sets `order` (a VTPayableOrder) and `balanceObj` (the
// voucher-balance answer) before the view loads.
#include <memory>
#include <string>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/payment/VTPayableOrder.h"

class VTMakeUpBalanceViewController : public VTBaseViewController,
                                      public rg::TableViewDataSource,
                                      public rg::TableViewDelegate {
 public:
  static constexpr double kRowHeight = 45;

  VTMakeUpBalanceViewController();
  ~VTMakeUpBalanceViewController() override;

  void loadView() override;
  void viewDidLoad() override;

  void onConfirm() { alipayAction(); }
  void alipayAction();
  void loadMemberCardsWithHandler(std::function<void()> handler);
  void queryPayment();

  // The amount still to pay, in cents: each price's balance entry plus every fee. Nothing when
  // a price has no readable entry: what its voucher covers is unknown, so nothing can be paid.
  static std::optional<int64_t> balanceCents(const VTPayableOrder& order,
                                             const std::shared_ptr<VTXMLDocument>& balanceObj);

  int numberOfRowsInSection(rg::TableView&, int) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override {
    return kRowHeight;
  }
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  const VTPayableOrderPtr& order() const { return order_; }
  void setOrder(VTPayableOrderPtr o) { order_ = std::move(o); }
  void setBalanceObj(std::shared_ptr<VTXMLDocument> b) { balanceObj_ = std::move(b); }
  const std::string& balanceStr() const { return balanceStr_; }
  const VTXMLElementList& membercardArray() const { return membercardArray_; }
  int64_t paymentId() const { return paymentId_; }
  bool hideMemberCard() const { return hideMemberCard_; }
  int cellCount() const { return cellCount_; }
  const std::shared_ptr<rg::Label>& balanceLabel() const { return balanceLabel_; }
  const std::shared_ptr<rg::TableView>& membercardTableView() const { return membercardTableView_; }

 private:
  void paymentResult(const rg::Notification& notification);
  void leave();
  void busy(const std::optional<std::string>& text);
  void idle();

  VTPayableOrderPtr order_;
  std::shared_ptr<VTXMLDocument> balanceObj_;
  std::string balanceStr_;
  std::optional<int64_t> balanceCents_;
  VTXMLElementList membercardArray_;
  int64_t paymentId_ = 0;
  bool hideMemberCard_ = false;
  int cellCount_ = 0;
  std::shared_ptr<rg::Label> balanceLabel_;
  std::shared_ptr<rg::TableView> membercardTableView_;
  std::shared_ptr<rg::Button> payButton_;
};
