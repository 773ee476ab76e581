#pragma once
// The order confirmation screen: the locked seats of an order become paid or reserved tickets
// within 13 minutes. It shows the show and the seats, lets the user choose ticket types (counts
// per type within the show's limits), a booking and payment method with its fee, a mobile
// number, and pays by member card, at the cinema, by voucher or through the wallet. Seat
// selection pushes it with "order", "cinemaConfig" and "selectedSeats" set by key before its own
// lock has answered; the lock's outcome is read from the order's `lockSeatStatus`.
//
// The payment method is nothing, a method number (1, 2, 4, 5) or the card-relation element of
// the chosen member card. The screen lays out the order and the choices; its collaborators keep
// the rules: the ticket types and their limits (VTTicketTypeTable), the fee
// (VTTicketFeeCalculator), the count-down (VTPaymentCountDown) and one payment path per method
// (VTCardPaymentPath, VTCashPaymentPath, VTVoucherPaymentPath, VTWalletPaymentPath), which reach
// the screen through VTCheckoutHost. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTMemberConfirmViewController.h"
#include "src/payment/VTMemberVerifyViewController.h"
#include "src/payment/VTPaymentMethodViewController.h"
#include "src/payment/VTVoucherPaymentViewController.h"
#include "src/ticketing/VTCardPaymentPath.h"
#include "src/ticketing/VTCheckoutHost.h"
#include "src/ticketing/VTPaymentCountDown.h"
#include "src/ticketing/VTTicketMessage.h"
#include "src/ticketing/VTTicketOrder.h"
#include "src/ticketing/VTTicketTypeTable.h"
#include "src/ticketing/VTTicketingViews.h"
#include "src/ticketing/VTWalletPaymentPath.h"

inline constexpr const char* kVTNotificationUnlockSeat = "NSNotificationUnlockSeat";

class VTTicketingViewController : public VTBaseViewController,
                                  public rg::TableViewDataSource,
                                  public rg::TableViewDelegate,
                                  public VTCheckoutHost {
 public:
  VTTicketingViewController();
  ~VTTicketingViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;

  // Inputs.
  const VTTicketOrderPtr& order() const override { return order_; }
  const std::shared_ptr<VTXMLDocument>& cinemaConfig() const override { return cinemaConfig_; }
  const std::shared_ptr<std::vector<VTSeatPtr>>& selectedSeats() const override {
    return selectedSeats_;
  }

  // Exits and actions.
  void goBack() override;
  void onUser();
  void onPaymentMethod();
  void onPaying() override;
  void payingByMemeberCard() override;
  void payingByPhoneNo();
  void payingByVoucher();
  void payingByAlipay() override;
  void setTimerToInvalidate() override;
  void updateCountDown();
  void sendMessage();

  // Payment method choice and fees.
  void setUpPaymentMethodData();
  void loadMemberCardsWithHandler(std::function<void()> handler);
  void reloadMemberCards() { loadMemberCardsWithHandler(nullptr); }
  void autoSelectedPayment();
  void transitionPaymentMethodController();
  // Nothing, a method number, or a card element (Value::object of VTXMLElement).
  void setPaymentMethod(const rg::Value& choice);
  void setBookingMethod(int32_t method);
  void setUpPaymentMethod();
  void configFee();

  // Ticket types.
  void loadTicketPriceWithCardNum(const std::optional<std::string>& cardNum);
  static std::string getChinaWeekForSystemWeek(int systemWeek);
  static VTXMLElementList getMaxPricByTickeTypes(const VTXMLElementList& candidates);
  void firstSort();
  int64_t calTicketMaxNum(size_t index) const;
  void sortTicketTypes();
  void extendsTicket();
  void reloadTicketTypeTableData();
  void resetOrderTicketTypes();
  void onPlus(size_t index);
  void onMinus(size_t index);

  // Checkout paths.
  void memberCardPayMethod();
  void onVerifyMember();
  void loadMemberCardInfoWithHandler(std::function<void()> handler);
  void onConfirmMember(const std::string& senderTitle);
  void goToRecharge();
  void paying();
  void phoneNoPayMethod();
  void voucherPayMethod();
  void alipayPayMethod();
  void alipayResult(const rg::Notification& notification);
  void alipayPaymentWithResult(const std::optional<rg::ValueDict>& result);
  void queryPayment();

  // Table.
  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override { return 45; }
  void didSelectRowAtIndexPath(rg::TableView& table, const rg::IndexPath& ip) override;

  // State, for the tests.
  int32_t bookingMethod() const override { return bookingMethod_; }
  const rg::Value& paymentMethod() const { return paymentMethod_; }
  VTXMLElementPtr paymentCard() const override { return paymentMethod_.asObject<VTXMLElement>(); }
  const std::vector<int32_t>& bookPaymentTypes() const { return bookPaymentTypes_; }
  const std::vector<int32_t>& buyPaymentTypes() const { return buyPaymentTypes_; }
  const VTXMLElementList& memberCards() const { return memberCards_; }
  const std::vector<VTTicketTypePtr>& ticketTypes() const { return table_.types(); }
  const std::vector<int64_t>& ticketTypeNums() const { return table_.nums(); }
  int64_t maxDisTkts() const { return table_.maxDisTkts(); }
  bool extends() const { return table_.extends(); }
  int64_t foldNum() const { return table_.foldNum(); }
  const std::optional<rg::dates::Date>& endTime() const override { return countDown_.endTime(); }
  std::shared_ptr<rg::Timer> timer() const { return countDown_.timer(); }
  int64_t sendingMsgTimes() const { return message_->sendingMsgTimes(); }
  int64_t paymentId() const { return walletPath_ ? walletPath_->paymentId() : 0; }
  const std::string& cardPass() const;
  const std::shared_ptr<VTXMLDocument>& cardDetail() const;
  std::shared_ptr<VTMemberVerifyViewController> memberVerifyController() const {
    return cardPath_ ? cardPath_->memberVerifyController() : nullptr;
  }
  std::shared_ptr<VTMemberConfirmViewController> memberConfirmViewController() const {
    return cardPath_ ? cardPath_->memberConfirmViewController() : nullptr;
  }

  // Views.
  const std::shared_ptr<rg::Label>& timeLeftLabel() const { return v_.timeLeftLabel; }
  const std::shared_ptr<rg::Label>& showDatetimeLabel() const { return v_.showDatetimeLabel; }
  const std::shared_ptr<rg::Label>& seatsLabel() const { return v_.seatsLabel; }
  const std::shared_ptr<rg::ScrollView>& seatsScrollView() const { return v_.seatsScrollView; }
  const std::shared_ptr<rg::Label>& tipsLabel() const { return v_.tipsLabel; }
  const std::shared_ptr<rg::TextView>& tipsTexView() const { return v_.tipsTexView; }
  const std::shared_ptr<rg::Label>& paymentMethodLabel() const { return v_.paymentMethodLabel; }
  const std::shared_ptr<rg::Label>& ticketFeeLabel() const { return v_.ticketFeeLabel; }
  const std::shared_ptr<rg::Label>& totalFeeLabel() const { return v_.totalFeeLabel; }
  const std::shared_ptr<rg::View>& ticketPriceView() const { return v_.ticketPriceView; }
  const std::shared_ptr<rg::TableView>& ticketPriceTableView() const {
    return v_.ticketPriceTableView;
  }
  const std::shared_ptr<rg::Button>& extendButton() const { return v_.extendButton; }
  const std::shared_ptr<rg::View>& phoneNumInputView() const { return v_.phoneNumInputView; }
  const std::shared_ptr<rg::TextField>& phoneNumTextField() const { return v_.phoneNumTextField; }
  const std::shared_ptr<rg::Button>& payButton() const { return v_.payButton; }
  const std::shared_ptr<rg::Button>& paymentMethodButton() const { return v_.paymentMethodButton; }
  const std::shared_ptr<rg::Button>& userButton() const { return userButton_; }

 private:
  // The paths' view of the screen.
  VTBaseViewController& checkoutScreen() override { return *this; }
  std::string mobileNumber() const override;
  void checkoutBusy(bool on, const std::optional<std::string>& text = std::nullopt) override {
    busy(on, text);
  }
  void checkoutPaid() override { pushPaid(); }
  void tellCheckoutOutcomeUnknown(const rg::Error* error) override;
  // Sends the checkout of unknown outcome again as it was sent.
  void retryCheckout();

  void setUpSeatLabel();
  void showMobileInputView();
  void seatLockCheck(void (VTTicketingViewController::*path)(),
                     void (VTTicketingViewController::*retry)());
  void busy(bool on, const std::optional<std::string>& text = std::nullopt);
  void pushPaid();
  void stopTimer();
  std::optional<std::string> chosenCardNumber() const;
  std::shared_ptr<rg::TableViewCell> makeTicketCell(const std::string& reuseIdentifier);
  void updateCountDownLabel();
  void applyPrices(const VTXMLDocument& doc, const std::optional<std::string>& cardNum);

  VTTicketOrderPtr order_;
  std::shared_ptr<VTXMLDocument> cinemaConfig_;
  std::shared_ptr<std::vector<VTSeatPtr>> selectedSeats_;

  int32_t bookingMethod_ = VTBookingMethodNone;
  rg::Value paymentMethod_;
  std::vector<int32_t> bookPaymentTypes_, buyPaymentTypes_;
  VTXMLElementList memberCards_;
  int64_t fixedFee_ = 0;  // cents
  VTTicketFee resultTicketFee_;
  std::optional<std::string> cinemaFeeType_;  // the cinema's own fee type, read at set-up
  VTTicketTypeTable table_;
  uint64_t priceRequest_ = 0;  // only the answer to the latest price query is applied
  VTPaymentCountDown countDown_;
  std::shared_ptr<VTCardPaymentPath> cardPath_;
  std::shared_ptr<VTWalletPaymentPath> walletPath_;
  std::shared_ptr<VTTicketMessage> message_ = std::make_shared<VTTicketMessage>();

  VTTicketingViews v_;
  std::shared_ptr<rg::Button> userButton_;
};
