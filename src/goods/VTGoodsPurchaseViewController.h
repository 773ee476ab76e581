#pragma once
// The goods checkout ("卖品清单"): the lines chosen in the catalogue (their counts shared with it),
// the payment method with member-card prices when a card pays, the mobile number for the text
// message and the total; confirm fetches a token, makes the goods order and pays it through the
// wallet (the payment poller reads "fixPosHold") or with a member card (password and
// confirmation pop-ups, then the card hold), ending in the paid-goods screen. While a card hold's
// outcome is unknown (its answer lost, at this checkout or an earlier one of the account), confirm
// retries that hold as it was sent rather than buy again, telling the customer first when it was
// left at an earlier checkout or this one has changed since; a kept hold that cannot be sent
// again is told of, and buying anew waits for the customer to go on. The views, the
// wallet path and the card path are collaborators (VTGoodsPurchaseViews, VTGoodsWalletPath,
// VTGoodsCardPath), which reach the screen through VTGoodsCheckoutHost.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/Utility/VTBaseViewController.h"
#include "src/goods/VTGoodsCardPath.h"
#include "src/goods/VTGoodsCheckoutHost.h"
#include "src/goods/VTGoodsLists.h"
#include "src/goods/VTGoodsOrder.h"
#include "src/goods/VTGoodsPurchaseViews.h"
#include "src/goods/VTGoodsWalletPath.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTAlipayPayReslut.h"

class VTGoodsPurchaseViewController : public VTBaseViewController,
                                      public rg::TableViewDataSource,
                                      public rg::TableViewDelegate,
                                      public VTGoodsCheckoutHost {
 public:
  VTGoodsPurchaseViewController();
  ~VTGoodsPurchaseViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;

  void setUpPaymentMethod();
  void onPaymentMethod();
  void loadMemberCards();
  void autoSelectedPayment();
  void loadPosGoodsDiscountPrice();
  int64_t calTotal() const override;  // cents; only meaningful while unreadablePrice() is nothing
  // Why the lines cannot be totalled: the first whose unit price names no amount, or a total that
  // cannot be held.
  std::optional<std::string> unreadablePrice() const;
  void setUpTotalView();
  void reloadPurchasesTableData();
  void syncGoodsNums();
  std::string makeUpGoodsInfoString(const std::string& key) const;
  void onConfirm() override;
  void createGoodsOrder();

  // Payment paths.
  void payingByAlipay();
  void alipayResult(const rg::Notification& notification);
  void alipayPaymentWithResult(const VTAlipayPayReslut& result);
  void queryPayment();
  void payingByMemeberCard();
  void onVerifyMember();
  void loadMemberCardInfoWithHandler(std::function<void()> handler);
  void onConfirmMember();
  void showMemberConfirm(const VTXMLElementPtr& card);
  void sendMessage();

  void onMinus(const rg::IndexPath& ip);
  void onPlus(const rg::IndexPath& ip);

  int numberOfRowsInSection(rg::TableView&, int) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  void didSelectRowAtIndexPath(rg::TableView& t, const rg::IndexPath& ip) override;

  // The method: a code, or a card relation element.
  void setPaymentMethodCode(std::optional<int> code);
  void setPaymentMethodCard(const VTXMLElementPtr& card);
  const std::optional<int>& paymentMethodCode() const { return methodCode_; }
  const VTXMLElementPtr& paymentMethodCard() const override { return methodCard_; }

  const VTXMLElementList& purchases() const { return purchases_; }
  const std::vector<int64_t>& purchaseNums() const { return purchaseNums_; }
  const std::vector<int>& buyPaymentTypes() const { return buyPaymentTypes_; }
  const VTXMLElementList& memberCards() const { return memberCards_; }
  void setMemberCards(VTXMLElementList cards) { memberCards_ = std::move(cards); }
  const std::optional<std::map<std::string, VTXMLElementPtr>>& posHoldPrice() const {
    return posHoldPrice_;
  }
  const std::optional<std::string>& token() const { return token_; }
  const VTGoodsOrderPtr& goodsOrder() const override { return goodsOrder_; }
  const std::optional<int64_t>& paymentId() const;
  int sendingMsgTimes() const { return sendingMsgTimes_; }
  const std::shared_ptr<VTXMLDocument>& cardDetail() const;

  const std::shared_ptr<rg::Label>& paymentMethodLabel() const { return v_.paymentMethodLabel; }
  const std::shared_ptr<rg::Button>& paymentMethodButton() const { return v_.paymentMethodButton; }
  const std::shared_ptr<rg::View>& purchasesView() const { return v_.purchasesView; }
  const std::shared_ptr<rg::TableView>& purchasesTableView() const { return v_.purchasesTable; }
  const std::shared_ptr<rg::View>& phoneNumInputView() const { return v_.phoneNumInputView; }
  const std::shared_ptr<rg::TextField>& phoneNumTextField() const { return v_.phoneNumTextField; }
  const std::shared_ptr<rg::Label>& totalPriceTitleLabel() const { return v_.totalTitle; }
  const std::shared_ptr<rg::Label>& totalLabel() const { return v_.totalLabel; }
  const std::shared_ptr<rg::Button>& confirmButton() const { return v_.confirm; }
  const std::shared_ptr<rg::ScrollView>& contentScrollView() const { return v_.scroll; }

 private:
  // A line's unit price text: its card price when the card gives one, else its sell price.
  std::optional<std::string> unitPriceText(size_t i) const;
  // The lines' total; nothing when a price names no amount or the total cannot be held.
  std::optional<int64_t> heldTotal() const;
  // The paths' view of the screen.
  VTBaseViewController& checkoutScreen() override { return *this; }
  const std::optional<std::string>& cinemaId() const override { return cinemaId_; }
  const std::optional<std::string>& cinemaLinkId() const override { return cinemaLinkId_; }
  const std::optional<std::string>& cinemaName() const override { return cinemaName_; }
  size_t goodsClassCount() const override;
  void checkoutBusy(bool on, const std::optional<std::string>& text = std::nullopt) override;

  void confirmWithMethod();
  // Confirm while a card hold's outcome is open: that hold again, as it was sent; the screen's
  // order becomes that hold's.
  void confirmOpenHold(const VTGoodsOrderPtr& order);
  // Confirm while the account keeps a hold of unknown outcome that cannot be sent again: the
  // customer is told it may have been charged, and buys anew only by going on, which lets it go.
  void confirmUnsendableHold() override;
  // Tells of a kept hold that waits until the device can keep records again; nothing is sent.
  void confirmWaitingHold();
  // Whether the lines, their counts and the card are those `order` was made with.
  bool showsOrder(const VTGoodsOrder& order) const;
  void sendMessageOnce();
  void failDiscount(const rg::Error& error);

  std::optional<std::string> cinemaId_, cinemaLinkId_, cinemaName_;
  rg::Value cinemaConfigValue_;
  std::shared_ptr<VTXMLDocument> cinemaConfig_;
  std::shared_ptr<VTGoodsClassList> goods_;
  std::shared_ptr<VTGoodsCountLists> goodsNums_;

  VTXMLElementList purchases_;
  std::vector<int64_t> purchaseNums_;
  std::vector<int> buyPaymentTypes_;
  VTXMLElementList memberCards_;
  std::optional<int> methodCode_;
  VTXMLElementPtr methodCard_;
  std::optional<std::map<std::string, VTXMLElementPtr>> posHoldPrice_;
  uint64_t discountRequest_ = 0;  // only the latest discount answer is applied
  std::optional<std::string> token_;
  VTGoodsOrderPtr goodsOrder_;
  std::shared_ptr<VTGoodsWalletPath> walletPath_;
  std::shared_ptr<VTGoodsCardPath> cardPath_;
  int sendingMsgTimes_ = 0;

  VTGoodsPurchaseViews v_;
};
