#pragma once
// Voucher payment ("券购票"): one voucher number per ticket, typed or read with the camera
// reader, then the order's voucher checkout; on success the paid-ticket screen ("push_paid") and
// the confirmation text message. The confirmation screen's payment count-down goes on here.
// Inputs by key or through the segue parameters of "push_voucher": `order` (a VTPayableOrder,
// handed on as given to the paid-ticket screen), `cinemaConfig`, `endTime`
// (Value::object<rg::dates::Date>, or seconds since 1970), `mobileNumStr`, `selectedSeats`.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/BarcodeReaderViewController.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/payment/VTPayableOrder.h"

// Posted when a voucher payment has gone through; the confirmation screen stops its count-down.
inline constexpr const char* kVTNotificationTicketingInvalidateTimer =
    "kVTNotificationTicketingInvalidateTimer";

class VTVoucherPaymentViewController : public VTBaseViewController,
                                       public rg::TableViewDataSource,
                                       public rg::TableViewDelegate,
                                       public rg::kits::BarcodeReaderDelegate {
 public:
  static constexpr double kHeaderHeight = 30, kRowHeight = 60;
  static constexpr double kLightTop = 10, kLightBottom = 160;

  VTVoucherPaymentViewController();
  ~VTVoucherPaymentViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;

  // Sends the vouchers with the order's checkout. While a checkout sent before may have spent
  // them (its answer never came), the customer is told so instead, and "重试" sends that one again.
  void onConfirm();
  void onOpenScanning();
  void onCloseScanning();
  // Leaving by the back button: the timers stop and the screen pops.
  void goBack() override;
  // While the keyboard is up the reader folds away and the count-down row moves to the top, so
  // that the field being typed in shows whole above the keyboard; both come back after.
  void keyboardWasShown(const rg::Notification& notification) override;
  void keyboardWillBeHidden(const rg::Notification& notification) override;

  // Reader delegate: the codes of one camera picture.
  void didReadSymbols(rg::kits::BarcodeReaderViewController& reader,
                      const std::vector<rg::kits::BarcodeSymbol>& symbols,
                      const std::shared_ptr<rg::Image>& frame) override;

  // Table.
  int numberOfSectionsInTableView(rg::TableView&) override;
  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override {
    return kRowHeight;
  }
  double heightForHeaderInSection(rg::TableView&, int) override { return kHeaderHeight; }
  rg::ViewPtr viewForHeaderInSection(rg::TableView&, int section) override;
  void didSelectRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override;

  // Fields.
  void textFieldDidBeginEditing(rg::TextField& field) override;
  void textFieldDidEndEditing(rg::TextField& field) override;

  // The row's running number over all sections.
  int runningIndex(const rg::IndexPath& ip) const;

  const VTPayableOrderPtr& order() const { return order_; }
  // The order's tickets, identical ones together: one section each.
  const std::vector<VTPayableItems>& ticketTypes() const { return ticketTypes_; }
  const std::vector<int>& ticketTypeNums() const { return ticketTypeNums_; }
  const std::vector<bool>& ticketTypeStatus() const { return ticketTypeStatus_; }
  const std::vector<std::string>& expandStatusArray() const { return expandStatusArray_; }
  const std::vector<std::shared_ptr<rg::TextField>>& textFields() const { return textFields_; }
  const std::optional<rg::IndexPath>& currentIndexPath() const { return currentIndexPath_; }
  bool isScanning() const { return isScanning_; }
  int64_t sendingMsgTimes() const { return sendingMsgTimes_; }
  std::shared_ptr<rg::Timer> timer() const { return timer_; }
  std::shared_ptr<rg::Timer> movingScanLightTimer() const { return movingScanLightTimer_; }
  std::shared_ptr<rg::Timer> switchScanTimer() const { return switchScanTimer_; }
  const std::shared_ptr<rg::View>& scanAreaView() const { return scanAreaView_; }
  const std::shared_ptr<rg::View>& sacnLightView() const { return sacnLightView_; }
  const std::shared_ptr<rg::Label>& timeleftLabel() const { return timeleftLabel_; }
  const std::shared_ptr<rg::TableView>& ticketTypesTableView() const {
    return ticketTypesTableView_;
  }
  const std::shared_ptr<rg::ScrollView>& ticketTypesScrollView() const {
    return ticketTypesScrollView_;
  }
  const std::shared_ptr<rg::ImageView>& shotImageView() const { return shotImageView_; }
  const std::shared_ptr<rg::kits::BarcodeReaderViewController>& reader() const { return reader_; }
  std::shared_ptr<rg::Button> scanButton() const { return scanButton_; }

 private:
  void countDown();
  void stopTimers();
  void startScanLight();
  void stopScanLight();
  void moveScanLight();
  void openReader();
  void setScanButton(bool scanning);
  void selectNextRow();
  void sendMessage();
  void retryCheckout();
  void checkoutAnswered(const rg::OptError& error);
  void tellCheckoutOutcomeUnknown(const rg::Error* error);
  void sendMessageWithParameters(const VTParameters& parameters);
  void styleField(rg::TextField& field, bool editing);
  void layoutForTyping(bool typing);

  VTPayableOrderPtr order_;
  rg::Value orderValue_;  // as handed over
  std::shared_ptr<VTXMLDocument> cinemaConfig_;
  std::optional<rg::dates::Date> endTime_;
  std::string mobileNumStr_;
  rg::Value selectedSeats_;

  std::vector<VTPayableItems> ticketTypes_;
  std::vector<int> ticketTypeNums_;
  std::vector<bool> ticketTypeStatus_;
  std::vector<std::string> expandStatusArray_;
  std::vector<std::shared_ptr<rg::TextField>> textFields_;
  std::optional<rg::IndexPath> currentIndexPath_;
  bool isScanning_ = false;
  std::shared_ptr<rg::Timer> timer_, movingScanLightTimer_, switchScanTimer_;
  int64_t sendingMsgTimes_ = 0;

  std::shared_ptr<rg::View> scanAreaView_, sacnLightView_, timeRow_, confirmBar_;
  std::shared_ptr<rg::Label> timeleftLabel_;
  std::shared_ptr<rg::TableView> ticketTypesTableView_;
  std::shared_ptr<rg::ScrollView> ticketTypesScrollView_;
  std::shared_ptr<rg::ImageView> shotImageView_;
  std::shared_ptr<rg::kits::BarcodeReaderViewController> reader_;
  std::shared_ptr<rg::Button> scanButton_;
};
