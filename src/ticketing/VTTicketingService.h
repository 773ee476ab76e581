#pragma once
// The ticketing actions of the phone service: the hall's seat plan (kept in the answer cache),
// the sold seats of a show, seat lock and unlock, prices, the five checkouts and the voucher
// balance. Class members only; every handler runs once, on the main thread, except a cached seat
// plan, which is handed over before the call returns.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/service/VTWebService.h"
#include "src/ticketing/VTSeat.h"

class VTTicketOrder;
class PaymentServiceSvc_RequestToken;
class tns1_PaymentOperation;
class tns1_ResultDataOfPaymentRequestInfo;

class VTTicketingService {
 public:
  using Handler = VTWebService::CompletionHandler;
  using Text = std::optional<std::string>;

  // "qrySeatWithDate". With `cache`, a cached plan serves when no update time is given or when
  // its "seatPlan.^seatUpdateTime" falls on the same day as `updateTime`; every answer without
  // error is stored in the answer cache without expiry.
  static void qrySeatWithCache(bool cache, const Text& updateTime, const std::string& cinemaId,
                               const std::string& linkId, const std::string& hallId,
                               const std::string& date, Handler handler);
  // "qryTicket": the sold seats of a show's section.
  static void qryTicketWithCinemaLinkId(const std::string& cinemaLinkId,
                                        const std::string& cinemaId, const std::string& filmId,
                                        const std::string& hallId, const std::string& showSeqNo,
                                        const std::string& sectionId, const std::string& showDate,
                                        const std::string& showTime, Handler handler);
  // Seat locks and releases go out one at a time, in the order asked: each is sent once the one
  // before it has been answered. A release frees every seat the user holds at the cinema, so one
  // that reached the service after a later lock would undo that lock (and a lock that overtook a
  // later release would keep seats the user gave up).
  //
  // "phoneLockSeatV1" (signed). Puts the order back to status 0 first, so it carries a fresh
  // order number.
  static void phoneLockSeatWithTicketOrder(VTTicketOrder& order,
                                           const std::vector<VTSeatPtr>& seats, Handler handler);
  // "phoneUnlockSeatV1" (signed): releases every seat the user holds at the cinema.
  static void phoneUnlockSeatWithCinemaLinkId(const std::string& cinemaLinkId,
                                              const std::string& cinemaId,
                                              const Text& phoneUserName, Handler handler);
  // "qryPrice"; the card number is sent as "" when none.
  static void qryPriceWithTicketOrder(VTTicketOrder& order, const Text& cardNum, Handler handler);

  // The checkouts (signed over all their parameters).
  static void fixMemberCardOrderWithTicketOrder(VTTicketOrder& order, const Text& cardPass,
                                                Handler handler);
  static void resMemberCardOrderWithTicketOrder(VTTicketOrder& order, const Text& cardPass,
                                                Handler handler);
  static void fixCashOrderWithTicketOrder(VTTicketOrder& order, Handler handler);
  static void resCashOrderWithTicketOrder(VTTicketOrder& order, Handler handler);
  static void fixVoucherOrderWithTicketOrder(VTTicketOrder& order, Handler handler);
  // A checkout whose parameters checkoutParameters made, sent as they are: sent again, it is the
  // same request (the same order number, random key and check value).
  static void sendCheckout(const std::string& action, const VTParameters& parameters,
                           Handler handler);
  // "qryVoucherTicketBalance": the amounts still due after the order's vouchers.
  static void qryVoucherTicketBalanceWithTicketOrder(VTTicketOrder& order, Handler handler);

  // The wallet payment of a ticket order: a token request whose one operation, "fixOrder", buys
  // the locked seats once paid (operation type 3, whatever the caller passes), then the payment
  // for that token. The handler gets the payment answer's result data (`Result`, `Message`,
  // `Detail`) or an error (transport failure, SOAP fault, a missing answer, or a value holding
  // "&" or "=", which is refused before anything is sent); once, on the main thread.
  using PaymentHandler =
      std::function<void(std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo>, rg::OptError)>;
  static void requestAlipayPaymentForFixTicketsOrderWithParameters(
      const VTParameters& parameters, int32_t operationType, int32_t alipayType,
      const std::string& subject, const std::string& description, int64_t totalCents,
      PaymentHandler handler);
  static std::shared_ptr<PaymentServiceSvc_RequestToken> requestTokenForFixCashOrderWithParameters(
      const VTParameters& parameters);
  static std::shared_ptr<tns1_PaymentOperation> generateFixCashOrderWithParameters(
      const VTParameters& parameters);
  // "userId=…&userPass=…" then "&key=value" per key ("(null)" for a missing one), signed with a
  // last "checkValue" pair when asked.
  static std::string generateParameters(const VTParameters& values,
                                        const std::vector<std::string>& keys, bool checkValue);
  static void createPaymentWithCinemaLinkId(const std::string& cinemaLinkId,
                                            const std::string& token, int32_t alipayType,
                                            const std::string& subject,
                                            const std::string& description, int64_t totalCents,
                                            PaymentHandler handler);

  // The parameters each request carries (for tests and the checkout screens).
  static VTParameters lockParameters(VTTicketOrder& order, const std::vector<VTSeatPtr>& seats);
  static VTParameters checkoutParameters(VTTicketOrder& order, const std::string& action,
                                         const Text& cardPass);

  // year × 10000 + month × 100 + day of a "yyyy-MM-dd" text; 0 when it does not read.
  static int64_t dayNumber(const Text& text);

 private:
  static void call(const std::string& action, VTParameters parameters, Handler handler);
  // Seat locks and releases: sent after those asked before them have been answered.
  static void callInTurn(const std::string& action, VTParameters parameters, Handler handler);
};
