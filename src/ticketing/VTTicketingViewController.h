#pragma once
// The order confirmation screen: the locked seats of an order become paid or reserved tickets
// within 13 minutes. It shows the show and the seats, lets the user choose ticket types (counts
// per type within the show's limits), a booking and payment method with its fee, a mobile
// number, and pays by member card, at the cinema, by voucher or through the wallet. Seat
// selection pushes it with "order", "cinemaConfig" and "selectedSeats" set by key before its own
// lock has answered; the lock's outcome is read from the order's `lockSeatStatus`.
//
// The payment method is nothing, a method number (1, 2, 4, 5) or the card-relation element of
// the chosen member card. Main thread only.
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
#include "src/ticketing/VTTicketOrder.h"

inline constexpr const char* kVTNotificationUnlockSeat = "NSNotificationUnlockSeat";

class VTTicketingViewController : public VTBaseViewController,
                                  public rg::TableViewDataSource,
                                  public rg::TableViewDelegate {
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
  const VTTicketOrderPtr& order() const { return order_; }
  const std::shared_ptr<VTXMLDocument>& cinemaConfig() const { return cinemaConfig_; }
  const std::shared_ptr<std::vector<VTSeatPtr>>& selectedSeats() const { return selectedSeats_; }

  // Exits and actions.
  void goBack() override;
  void onUser();
  void onPaymentMethod();
  void onPaying();
  void payingByMemeberCard();
  void payingByPhoneNo();
  void payingByVoucher();
  void payingByAlipay();
  void setTimerToInvalidate();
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
  int32_t bookingMethod() const { return bookingMethod_; }
  const rg::Value& paymentMethod() const { return paymentMethod_; }
  VTXMLElementPtr paymentCard() const { return paymentMethod_.asObject<VTXMLElement>(); }
  const std::vector<int32_t>& bookPaymentTypes() const { return bookPaymentTypes_; }
  const std::vector<int32_t>& buyPaymentTypes() const { return buyPaymentTypes_; }
  const VTXMLElementList& memberCards() const { return memberCards_; }
  const std::vector<VTTicketTypePtr>& ticketTypes() const { return ticketTypes_; }
  const std::vector<int64_t>& ticketTypeNums() const { return ticketTypeNums_; }
  int64_t maxDisTkts() const { return maxDisTkts_; }
  bool extends() const { return extends_; }
  int64_t foldNum() const { return foldNum_; }
  const std::optional<rg::dates::Date>& endTime() const { return endTime_; }
  std::shared_ptr<rg::Timer> timer() const { return timer_.lock(); }
  int64_t sendingMsgTimes() const { return sendingMsgTimes_; }
  int64_t paymentId() const { return paymentId_; }
  const std::string& cardPass() const { return cardPass_; }
  const std::shared_ptr<VTXMLDocument>& cardDetail() const { return cardDetail_; }
  std::shared_ptr<VTMemberVerifyViewController> memberVerifyController() const {
    return memberVerifyController_.lock();
  }
  std::shared_ptr<VTMemberConfirmViewController> memberConfirmViewController() const {
    return memberConfirmViewController_.lock();
  }

  // Views.
  const std::shared_ptr<rg::Label>& timeLeftLabel() const { return timeLeftLabel_; }
  const std::shared_ptr<rg::Label>& showDatetimeLabel() const { return showDatetimeLabel_; }
  const std::shared_ptr<rg::Label>& seatsLabel() const { return seatsLabel_; }
  const std::shared_ptr<rg::ScrollView>& seatsScrollView() const { return seatsScrollView_; }
  const std::shared_ptr<rg::Label>& tipsLabel() const { return tipsLabel_; }
  const std::shared_ptr<rg::TextView>& tipsTexView() const { return tipsTexView_; }
  const std::shared_ptr<rg::Label>& paymentMethodLabel() const { return paymentMethodLabel_; }
  const std::shared_ptr<rg::Label>& ticketFeeLabel() const { return ticketFeeLabel_; }
  const std::shared_ptr<rg::Label>& totalFeeLabel() const { return totalFeeLabel_; }
  const std::shared_ptr<rg::View>& ticketPriceView() const { return ticketPriceView_; }
  const std::shared_ptr<rg::TableView>& ticketPriceTableView() const {
    return ticketPriceTableView_;
  }
  const std::shared_ptr<rg::Button>& extendButton() const { return extendButton_; }
  const std::shared_ptr<rg::View>& phoneNumInputView() const { return phoneNumInputView_; }
  const std::shared_ptr<rg::TextField>& phoneNumTextField() const { return phoneNumTextField_; }
  const std::shared_ptr<rg::Button>& payButton() const { return payButton_; }
  const std::shared_ptr<rg::Button>& paymentMethodButton() const { return paymentMethodButton_; }
  const std::shared_ptr<rg::Button>& userButton() const { return userButton_; }

 private:
  void setUpSeatLabel();
  void showMobileInputView();
  void layoutNotice();
  void seatLockCheck(void (VTTicketingViewController::*path)(),
                     void (VTTicketingViewController::*retry)());
  void busy(bool on, const std::optional<std::string>& text = std::nullopt);
  void pushPaid();
  void leaveToUserCentre();
  void stopTimer();
  void prefill();
  std::optional<std::string> chosenCardNumber() const;
  std::shared_ptr<rg::TableViewCell> makeTicketCell(const std::string& reuseIdentifier);
  void sendMessageAttempt();
  void updateCountDownLabel();
  void applyPrices(const VTXMLDocument& doc, const std::optional<std::string>& cardNum);
  void showCardConfirmation();

  VTTicketOrderPtr order_;
  std::shared_ptr<VTXMLDocument> cinemaConfig_;
  std::shared_ptr<std::vector<VTSeatPtr>> selectedSeats_;

  int32_t bookingMethod_ = VTBookingMethodNone;
  rg::Value paymentMethod_;
  std::vector<int32_t> bookPaymentTypes_, buyPaymentTypes_;
  VTXMLElementList memberCards_;
  int64_t fixedFee_ = 0;                      // cents
  int64_t resultTicketFee_ = 0;               // cents
  std::optional<std::string> cinemaFeeType_;  // the cinema's own fee type, read at set-up
  double noticeGrowth_ = 0;
  std::vector<VTTicketTypePtr> ticketTypes_;
  std::vector<int64_t> ticketTypeNums_;
  int64_t maxDisTkts_ = 0;
  bool extends_ = false;
  int64_t foldNum_ = 1;
  uint64_t priceRequest_ = 0;  // only the answer to the latest price query is applied
  std::string cardPass_;
  std::shared_ptr<VTXMLDocument> cardDetail_;
  VTXMLElementPtr memberCardDetail_;
  std::weak_ptr<VTMemberVerifyViewController> memberVerifyController_;
  std::weak_ptr<VTMemberConfirmViewController> memberConfirmViewController_;
  int64_t paymentId_ = 0;
  std::weak_ptr<rg::Timer> timer_;  // the run loop holds it while it is valid
  std::optional<rg::dates::Date> endTime_;
  int64_t sendingMsgTimes_ = 0;
  bool observingWallet_ = false;

  // Initial geometry for the notice layout.
  rg::Rect tipsTextInitial_, tipsContainerInitial_, methodInitial_, ticketInitial_, phoneInitial_;

  std::shared_ptr<rg::ScrollView> scroll_;
  std::shared_ptr<rg::Label> timeLeftLabel_, filmNameLabel_, showDatetimeLabel_, cinemaNameLabel_,
      hallNameLabel_, seatsLabel_, tipsLabel_, paymentMethodLabel_, ticketFeeLabel_, totalFeeLabel_,
      phoneHintLabel_;
  std::shared_ptr<rg::ScrollView> seatsScrollView_;
  std::shared_ptr<rg::TextView> tipsTexView_;
  std::shared_ptr<rg::View> tipsView_, methodView_, ticketPriceView_, phoneNumInputView_;
  std::shared_ptr<rg::TableView> ticketPriceTableView_;
  std::shared_ptr<rg::Button> extendButton_, payButton_, paymentMethodButton_, userButton_;
  std::shared_ptr<rg::TextField> phoneNumTextField_;
};
