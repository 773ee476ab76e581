#pragma once
// One ticket order from the chosen show to the paid tickets. One object is shared by the seat
// selection, confirmation and payment screens; it computes what a checkout sends (order number,
// totals, the "|"-joined lists) and writes the outcome of a lock or checkout back into itself.
// The payment screens pay it as a VTPayableOrder. Amounts are whole cents. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/store/ObjectStore.h"
#include "src/payment/VTPayableOrder.h"
#include "src/service/VTWebService.h"
#include "src/ticketing/VTSeat.h"
#include "src/ticketing/VTTicketType.h"

enum VTTicketOrderStatus : int32_t {
  VTTicketOrderStatusNew = 0,
  VTTicketOrderStatusSeatsLocked = 1,
  VTTicketOrderStatusPaid = 2,
  VTTicketOrderStatusFailed = 3,
  VTTicketOrderStatusPaymentCreated = 4,
  VTTicketOrderStatusAlipayPaid = 5,
  VTTicketOrderStatusAlipayFailed = 6,
  // A checkout was sent and its answer did not come: it may have been paid or reserved. Only
  // the same checkout sent again (the same order number) or the service's order list tells.
  VTTicketOrderStatusOutcomeUnknown = 7,
};

enum VTLockSeatStatus : int32_t {
  VTLockSeatStatusNone = 0,
  VTLockSeatStatusLocking = 1,
  VTLockSeatStatusLocked = 2,
  VTLockSeatStatusFailed = 3,
  VTLockSeatStatusTaken = 4,
};

class VTTicketOrder : public VTPayableOrder, public std::enable_shared_from_this<VTTicketOrder> {
 public:
  using Text = std::optional<std::string>;
  using Handler = VTWebService::CompletionHandler;
  using OptDate = std::optional<rg::dates::Date>;

  VTTicketOrder();

  OptDate createAt;
  Text filmId, filmUId, filmName, filmDimensional, cinemaName, cinemaId, cinemaLinkId;
  Text hallName, seqNo, showSeqNo, showDate, showTime, sectionId, sectionName, throughFlag;
  int64_t ticketFee = 0;  // cents
  // The cinema's fee text when it names no amount payable in fen (`ticketFee` is then 0): the
  // order cannot be paid while the cinema's fee applies.
  Text unreadableTicketFee;
  Text ticketFeeType;
  OptDate lockSeatAt;
  std::shared_ptr<std::vector<VTSeatPtr>> lockSeats;  // shared with the screens that set it
  std::vector<VTTicketTypePtr> ticketTypes;
  int32_t status = VTTicketOrderStatusNew;
  OptDate orderPaidAt;
  int32_t bookingMethod = VTBookingMethodNone;
  int32_t paymentMethod = VTPaymentMethodNone;
  Text memberCardFacadeCd, phoneNo, phoneUserName;
  std::vector<std::string> vouchers;
  Text bookingId, confirmationId;
  int64_t paymentId = 0;
  bool isCountPayCard = false;
  bool isFixedFee = false;
  int64_t fixedFee = 0;  // cents
  int32_t lockSeatStatus = VTLockSeatStatusNone;

  const Text& hallId() const { return hallId_; }
  // Also clears the section id and name.
  void setHallId(const Text& hallId);

  // The order number: made anew on every read while the status is 0 (and on the first read),
  // fixed afterwards.
  std::string orderNo() override;
  // A fresh 13-digit number: the last 8 digits of the clock's seconds and 5 random digits.
  static std::string getOrderNo();
  // The stored number without making one (none before the first read).
  const Text& storedOrderNo() const { return orderNo_; }

  // The cinema's fee as its configuration gives it: `ticketFee` and `unreadableTicketFee`.
  void setTicketFee(const VTTicketFee& fee);

  // Totals in cents; nothing when a total cannot be held. With a fixed fee, reading the fee total
  // sets `ticketFee` to 0.
  std::optional<int64_t> totalOfFeePrice();
  std::optional<int64_t> totalOfTicketPrice() const;
  std::optional<int64_t> totalPrice();
  // Card units (hundredths) of the types a counting card may pay; nothing when they cannot be
  // held.
  std::optional<int64_t> totalConsumTimes() const;
  // Why the order cannot be paid as it stands: a ticket price or the fee that names no amount
  // payable in fen, or a total that cannot be held; nothing when it can.
  std::optional<std::string> amountRefusal();

  Text ticketTypeList() const;
  Text priceList() const override;
  std::string feeList() const override;
  Text voucherMarkIdList() const;
  int64_t disTicketCount() const;
  int64_t ticketCount() const override {
    return lockSeats ? static_cast<int64_t>(lockSeats->size()) : 0;
  }

  // Locks the seats; on a lock result of 0 keeps them with the lock time and status 1 and stores
  // the order. A refused lock arrives as "RGWebServiceErrorDomain" -1 with the service's message.
  void lockSeatWithSeats(const std::shared_ptr<std::vector<VTSeatPtr>>& seats, Handler handler);
  void checkoutWithHandler(Handler handler) {
    checkoutWithCardPass(std::nullopt, std::move(handler));
  }
  // The checkout of the payment and booking methods. A combination without a checkout action
  // (the wallet's methods) sends nothing and answers at once with an error, so no caller waits.
  // A checkout whose answer did not come (VTCallOutcome::Unknown) leaves the order at status 7,
  // kept as it was sent for retryCheckout; any other failure at status 3.
  void checkoutWithCardPass(const Text& cardPass, Handler handler);
  // Seats the application never lets go of: the order is with the wallet (4, 5) or its
  // checkout's outcome is unknown (7).
  bool keepsSeatsLocked() const;
  void queryTicketBalanceWitHandler(Handler handler);

  // As paid by the payment screens: the types grouped by VTTicketType::isEqual; a voucher
  // checkout sets `vouchers` first; a wallet payment goes through the ticketing service as a
  // purchase ("fixOrder"); the stages set `status` (Paid also `orderPaidAt`).
  std::vector<VTPayableItems> itemGroups() const override;
  Facts facts() const override;
  VTParameters walletOrderParameters() override;
  void checkoutWithVouchers(const std::vector<std::string>& codes, Handler handler) override;
  void requestWalletPayment(const VTParameters& parameters, const std::string& subject,
                            const std::string& description, int64_t amount,
                            WalletHandler handler) override;
  bool isPaid() const override { return status == VTTicketOrderStatusPaid; }
  void setPaymentStage(VTPaymentStage stage) override;
  void setPaymentId(int64_t id) override { paymentId = id; }
  void setReceipt(const Text& confirmation, const Text& booking) override;
  bool checkoutOutcomeUnknown() const override;
  std::string checkoutOutcomeUnknownText() const override { return sent_ ? sent_->notice : ""; }
  // Goes back to what the order was when that checkout was sent (the screens may have changed
  // its method, types or fee since), then sends the same request again; recorded as the first.
  void retryCheckout(Handler handler) override;

  // Writes the order into its `TicketOrderEntity` record (one record per order number) and saves.
  void persistence() override;
  static void settingEntity(rg::store::ManagedObject& entity, VTTicketOrder& order);
  static rg::store::EntityDescription ticketOrderEntityDescription();
  // The records a store file set aside must give to the new one: orders handed to the wallet
  // whose outcome is not known (4, 5), and paid ones (2), whose pickup codes the offline list
  // shows.
  static std::vector<rg::store::FetchRequest> carriedOnSetAside();
  // The store orders go to: the shared store unless set (tests).
  static void setStore(std::shared_ptr<rg::store::ObjectStore> store);

 private:
  // A checkout of unknown outcome: its action and parameters as sent (the same random key and
  // check value), the order as it then was, and what the customer is told of it.
  struct SentCheckout {
    std::string action;
    VTParameters parameters;
    std::shared_ptr<VTTicketOrder> order;
    std::string notice;
  };
  void send(SentCheckout checkout, Handler handler);
  // What may have been paid or reserved by `action`, and where to look.
  std::string unknownOutcomeNotice(const std::string& action);

  Text hallId_;
  Text orderNo_;
  std::optional<SentCheckout> sent_;
};
using VTTicketOrderPtr = std::shared_ptr<VTTicketOrder>;
