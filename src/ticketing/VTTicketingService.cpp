/*
 * Builds, signs and sends the ticketing web-service calls of a show order, and starts the wallet
 * payment of one. Each call goes through call. Seat locks and releases instead pass through
 * callInTurn, which holds them in a shared queue so only one is outstanding and the next leaves
 * after the previous answer has reached its handler. Signed calls fill their parameters first,
 * including a fresh randKey, and sign last over a fixed key list per action. The wallet payment
 * writes the order as a "k=v&k=v" pay-done operation, asks the payment service for a token, and
 * hands the token to the shared payment creation.
 */
#include "src/ticketing/VTTicketingService.h"

#include <cstdint>
#include <deque>

#include "platform/foundation/SharedInstances.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/payment/VTMemberCardService.h"
#include "src/service/VTServiceCache.h"
#include "src/soap/SoapServices.h"
#include "src/soap/SoapTypes.h"
#include "src/ticketing/VTTicketOrder.h"

namespace {

// Each list names the keys passed to its call's check value. A parameter that is sent but absent
// from its list, such as the balance query's sectionId, is left out of the signature.
const std::vector<std::string> kLockKeys = {
    "phoneUserName", "orderNo",   "ticketCount", "cinemaId", "cinemaLinkId", "hallId", "sectionId",
    "filmId",        "showSeqNo", "showDate",    "showTime", "seatId",       "randKey"};
const std::vector<std::string> kUnlockKeys = {"phoneUserName", "cinemaId", "cinemaLinkId",
                                              "randKey"};
const std::vector<std::string> kCommonCheckoutKeys = {
    "phoneUserName",  "orderNo",   "ticketCount", "cinemaId", "cinemaLinkId",
    "hallId",         "filmId",    "showSeqNo",   "showDate", "showTime",
    "ticketTypeList", "priceList", "feeList"};
const std::vector<std::string> kBalanceKeys = {"phoneUserName",     "orderNo",  "cinemaId",
                                               "cinemaLinkId",      "refSeqNo", "priceList",
                                               "voucherMarkIdList", "seatList"};

// An absent text is sent as the empty string.
std::string text(const std::optional<std::string>& t) { return t.value_or(""); }

// Seat ids are joined by "|", and a null seat is written as ":". For seats [s1, null] the text is
// s1's id followed by "|:". An empty list gives "".
std::string seatList(const std::vector<VTSeatPtr>& seats) {
  std::string out;
  for (size_t i = 0; i < seats.size(); ++i)
    out += (i ? "|" : "") + (seats[i] ? seats[i]->seatIdText() : ":");
  return out;
}

// Must name the same action-specific fields that checkoutParameters fills. Any other action, cash
// orders included, signs only phoneNo and randKey.
std::vector<std::string> checkoutKeys(const std::string& action) {
  std::vector<std::string> keys = kCommonCheckoutKeys;
  if (action == "fixMemberCardOrder" || action == "resMemberCardOrder")
    keys.insert(keys.end(), {"cardFacadeCd", "cardPass", "disTicketCount", "randKey"});
  else if (action == "fixVoucherOrder")
    keys.insert(keys.end(), {"voucherMarkIdList", "phoneNo", "randKey"});
  else
    keys.insert(keys.end(), {"phoneNo", "randKey"});
  return keys;
}

// Runs after every signed value is in place, randKey included, because the check value is computed
// from p as it stands; a later change to a signed key would not be covered.
void sign(VTParameters& p, const std::vector<std::string>& keys) {
  p["checkValue"] = VTWebServiceRequest::generateCheckValueWithParamters(p, keys);
}

// Seat locks and releases waiting for their turn, and whether one is under way; main thread. A
// reset (a new test) drops them, and the answers of calls sent before it no longer move the turn.
struct SeatTurns {
  // Each entry sends one call, given the generation current at the moment it is sent.
  std::deque<std::function<void(uint64_t)>> waiting;
  bool underWay = false;
  // Bumped by every reset; an answer carrying an older number does not start the next call.
  uint64_t generation = 0;

  void reset() {
    waiting.clear();
    underWay = false;
    ++generation;
  }
};

SeatTurns& seatTurns() {
  static SeatTurns turns;
  // The reset hook is registered once, on first use, through the initialisation of this static;
  // the comma operator makes the registration yield true.
  static const bool registered =
      (rg::registerSharedReset("VTTicketingService", [] { turns.reset(); }), true);
  (void)registered;
  return turns;
}

void sendNextSeatCall() {
  auto& turns = seatTurns();
  // underWay stays true while the call just sent is pending. Its answer calls back in here, and
  // that clears underWay only when nothing waits.
  turns.underWay = !turns.waiting.empty();
  if (!turns.underWay) return;
  auto send = std::move(turns.waiting.front());
  turns.waiting.pop_front();
  send(turns.generation);
}

}  // namespace

void VTTicketingService::call(const std::string& action, VTParameters parameters, Handler handler) {
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction(action, parameters), std::move(handler));
}

void VTTicketingService::callInTurn(const std::string& action, VTParameters parameters,
                                    Handler handler) {
  auto& turns = seatTurns();
  // The queued closure captures the action and parameters by value, so the caller's map may go
  // away before the turn comes.
  turns.waiting.push_back([action, parameters = std::move(parameters),
                           handler = std::move(handler)](uint64_t generation) mutable {
    call(action, std::move(parameters),
         [handler = std::move(handler), generation](
             VTHttpOperationPtr op, std::shared_ptr<VTXMLDocument> doc, rg::OptError error) {
           // The caller's handler runs before the next queued call is sent, so a lock's answer is
           // handled before a following release is sent.
           if (handler) handler(op, doc, error);
           if (seatTurns().generation == generation) sendNextSeatCall();
         });
  });
  // An idle queue starts the call here; otherwise the pending answer sends it.
  if (!turns.underWay) sendNextSeatCall();
}

// Gives year * 10000 + month * 100 + day, so the time of day is dropped. An absent or unparseable
// text gives 0, so two such texts compare equal.
int64_t VTTicketingService::dayNumber(const Text& t) {
  if (!t) return 0;
  auto date = VTString::formatDateString(*t);
  if (!date) return 0;
  auto c = rg::dates::components(*date);
  return int64_t(c.year) * 10000 + c.month * 100 + c.day;
}

void VTTicketingService::qrySeatWithCache(bool cache, const Text& updateTime,
                                          const std::string& cinemaId, const std::string& linkId,
                                          const std::string& hallId, const std::string& date,
                                          Handler handler) {
  VTParameters p{
      {"cinemaId", cinemaId}, {"cinemaLinkId", linkId}, {"hallId", hallId}, {"date", date}};
  // The cache key falls back to the action name when the parameters yield none.
  auto key =
      VTServiceCache::keyWithAction(std::string("qrySeatWithDate"), p).value_or("qrySeatWithDate");
  if (cache) {
    if (auto bytes = VTServiceCache::sharedCache().serviceCacheDataForKey(key)) {
      auto cached = VTXMLDocument::documentWithData(*bytes);
      if (cached) {
        // Without an update time, any cached plan serves. With one, the cached plan serves only
        // when its seatUpdateTime falls on the same calendar day.
        bool serves = !updateTime;
        if (updateTime)
          serves = dayNumber(cached->valueForKeyPath("seatPlan.^seatUpdateTime").text()) ==
                   dayNumber(updateTime);
        if (serves) {
          // A cached answer reaches the handler before this method returns, with no operation and
          // no error.
          if (handler) handler(nullptr, cached, std::nullopt);
          return;
        }
      }
    }
  }
  call("qrySeatWithDate", p,
       [handler, key](VTHttpOperationPtr op, std::shared_ptr<VTXMLDocument> doc,
                      rg::OptError error) {
         if (handler) handler(op, doc, error);
         // Every successful answer is stored after the handler has run, even when cache is false.
         // A failed call leaves the stored plan as it was.
         if (!error && doc && doc->hasDocument())
           VTServiceCache::sharedCache().storeServiceCache(doc->XMLData(), key, std::nullopt);
       });
}

void VTTicketingService::qryTicketWithCinemaLinkId(
    const std::string& cinemaLinkId, const std::string& cinemaId, const std::string& filmId,
    const std::string& hallId, const std::string& showSeqNo, const std::string& sectionId,
    const std::string& showDate, const std::string& showTime, Handler handler) {
  // Sent unsigned, with no randKey or checkValue.
  call("qryTicket",
       {{"cinemaId", cinemaId},
        {"cinemaLinkId", cinemaLinkId},
        {"sectionId", sectionId},
        {"hallId", hallId},
        {"filmId", filmId},
        {"showSeqNo", showSeqNo},
        {"showDate", showDate},
        {"showTime", showTime}},
       std::move(handler));
}

VTParameters VTTicketingService::lockParameters(VTTicketOrder& order,
                                                const std::vector<VTSeatPtr>& seats) {
  order.status = VTTicketOrderStatusNew;  // a fresh order number for every lock
  // ticketCount is the number of entries in seats, null ones included, matching the entries
  // written into seatId.
  VTParameters p{{"phoneUserName", text(VTUser::sharedUser()->userName())},
                 {"cinemaLinkId", text(order.cinemaLinkId)},
                 {"cinemaId", text(order.cinemaId)},
                 {"sectionId", text(order.sectionId)},
                 {"hallId", text(order.hallId())},
                 {"filmId", text(order.filmId)},
                 {"showSeqNo", text(order.showSeqNo)},
                 {"showDate", text(order.showDate)},
                 {"showTime", text(order.showTime)},
                 {"orderNo", order.orderNo()},
                 {"ticketCount", std::to_string(seats.size())},
                 {"seatId", seatList(seats)},
                 {"randKey", VTString::getRandKey()}};
  sign(p, kLockKeys);
  return p;
}

void VTTicketingService::phoneLockSeatWithTicketOrder(VTTicketOrder& order,
                                                      const std::vector<VTSeatPtr>& seats,
                                                      Handler handler) {
  callInTurn("phoneLockSeatV1", lockParameters(order, seats), std::move(handler));
}

void VTTicketingService::phoneUnlockSeatWithCinemaLinkId(const std::string& cinemaLinkId,
                                                         const std::string& cinemaId,
                                                         const Text& phoneUserName,
                                                         Handler handler) {
  VTParameters p{{"cinemaId", cinemaId},
                 {"cinemaLinkId", cinemaLinkId},
                 {"phoneUserName", text(phoneUserName)},
                 {"randKey", VTString::getRandKey()}};
  sign(p, kUnlockKeys);
  // Releases share the lock queue, so a release issued after a lock is not sent before that lock
  // has been answered.
  callInTurn("phoneUnlockSeatV1", std::move(p), std::move(handler));
}

void VTTicketingService::qryPriceWithTicketOrder(VTTicketOrder& order, const Text& cardNum,
                                                 Handler handler) {
  // Unsigned. throughSeq and soldBySystem are fixed values, and an absent card number is sent as
  // the empty string.
  call("qryPrice",
       {{"cinemaId", text(order.cinemaId)},
        {"cinemaLinkId", text(order.cinemaLinkId)},
        {"showDate", text(order.showDate)},
        {"filmId", text(order.filmId)},
        {"showTime", text(order.showTime)},
        {"hallId", text(order.hallId())},
        {"sectionId", text(order.sectionId)},
        {"throughFlg", text(order.throughFlag)},
        {"throughSeq", "1"},
        {"soldBySystem", "WAP"},
        {"cardNum", text(cardNum)}},
       std::move(handler));
}

VTParameters VTTicketingService::checkoutParameters(VTTicketOrder& order, const std::string& action,
                                                    const Text& cardPass) {
  VTParameters p{{"phoneUserName", text(VTUser::sharedUser()->userName())},
                 {"orderNo", order.orderNo()},
                 {"ticketCount", std::to_string(order.ticketCount())},
                 {"cinemaId", text(order.cinemaId)},
                 {"cinemaLinkId", text(order.cinemaLinkId)},
                 {"hallId", text(order.hallId())},
                 {"filmId", text(order.filmId)},
                 {"showSeqNo", text(order.showSeqNo)},
                 {"showDate", text(order.showDate)},
                 {"showTime", text(order.showTime)},
                 {"ticketTypeList", text(order.ticketTypeList())},
                 {"priceList", text(order.priceList())},
                 {"feeList", order.feeList()}};
  // These branches mirror checkoutKeys. Member-card actions carry the card, its password and the
  // discounted count instead of phoneNo. Cash orders of either kind take the last branch and carry
  // phoneNo only.
  if (action == "fixMemberCardOrder" || action == "resMemberCardOrder") {
    p["cardFacadeCd"] = text(order.memberCardFacadeCd);
    p["cardPass"] = text(cardPass);
    p["disTicketCount"] = std::to_string(order.disTicketCount());
  } else {
    if (action == "fixVoucherOrder") p["voucherMarkIdList"] = text(order.voucherMarkIdList());
    p["phoneNo"] = text(order.phoneNo);
  }
  // The random key goes in after every branch and sign runs last, so both are covered by the check
  // value.
  p["randKey"] = VTString::getRandKey();
  sign(p, checkoutKeys(action));
  return p;
}

void VTTicketingService::fixMemberCardOrderWithTicketOrder(VTTicketOrder& order,
                                                           const Text& cardPass, Handler handler) {
  call("fixMemberCardOrder", checkoutParameters(order, "fixMemberCardOrder", cardPass),
       std::move(handler));
}
void VTTicketingService::resMemberCardOrderWithTicketOrder(VTTicketOrder& order,
                                                           const Text& cardPass, Handler handler) {
  call("resMemberCardOrder", checkoutParameters(order, "resMemberCardOrder", cardPass),
       std::move(handler));
}
void VTTicketingService::fixCashOrderWithTicketOrder(VTTicketOrder& order, Handler handler) {
  call("fixCashOrder", checkoutParameters(order, "fixCashOrder", std::nullopt), std::move(handler));
}
void VTTicketingService::resCashOrderWithTicketOrder(VTTicketOrder& order, Handler handler) {
  call("resCashOrder", checkoutParameters(order, "resCashOrder", std::nullopt), std::move(handler));
}
void VTTicketingService::fixVoucherOrderWithTicketOrder(VTTicketOrder& order, Handler handler) {
  call("fixVoucherOrder", checkoutParameters(order, "fixVoucherOrder", std::nullopt),
       std::move(handler));
}

void VTTicketingService::sendCheckout(const std::string& action, const VTParameters& parameters,
                                      Handler handler) {
  // The parameters go out as given; no randKey or checkValue is added here.
  call(action, parameters, std::move(handler));
}

void VTTicketingService::qryVoucherTicketBalanceWithTicketOrder(VTTicketOrder& order,
                                                                Handler handler) {
  // Without locked seats the seat list is empty; sectionId travels unsigned.
  VTParameters p{
      {"phoneUserName", text(VTUser::sharedUser()->userName())},
      {"orderNo", order.orderNo()},
      {"cinemaId", text(order.cinemaId)},
      {"cinemaLinkId", text(order.cinemaLinkId)},
      {"refSeqNo", text(order.seqNo)},
      {"priceList", text(order.priceList())},
      {"voucherMarkIdList", text(order.voucherMarkIdList())},
      {"sectionId", text(order.sectionId)},
      {"seatList", seatList(order.lockSeats ? *order.lockSeats : std::vector<VTSeatPtr>{})}};
  sign(p, kBalanceKeys);
  call("qryVoucherTicketBalance", p, std::move(handler));
}

// ---- the wallet payment of a ticket order
// ---------------------------------------------------------

namespace {

// The fields of the pay-done operation, in the order they are written into its text.
const std::vector<std::string> kFixOrderKeys = {
    "phoneUserName", "orderNo",   "ticketCount", "cinemaId", "cinemaLinkId",   "hallId",
    "filmId",        "showSeqNo", "showDate",    "showTime", "ticketTypeList", "priceList",
    "feeList",       "phoneNo",   "payment",     "randKey"};

// The payment service parses "k=v&k=v": a value holding either would change the operation.
std::optional<std::string> unsafeKey(const VTParameters& values,
                                     const std::vector<std::string>& keys) {
  // Returns the first listed key, in list order, whose value holds "&" or "="; keys missing from
  // values are not checked.
  for (auto& k : keys)
    if (auto it = values.find(k);
        it != values.end() && it->second.find_first_of("&=") != std::string::npos)
      return k;
  return std::nullopt;
}

}  // namespace

std::string VTTicketingService::generateParameters(const VTParameters& values,
                                                   const std::vector<std::string>& keys,
                                                   bool checkValue) {
  // The configured credentials lead the text, then each listed key follows in order. A key missing
  // from values is written as "(null)", and the check value comes last. Example: keys [orderNo,
  // payment] with only orderNo "A1" give the credentials, then "&orderNo=A1&payment=(null)".
  std::string text = "userId=" + VTConfigHelper::stringForKey("WSConfigure.USER_ID") +
                     "&userPass=" + VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
  for (auto& k : keys) {
    auto it = values.find(k);
    text += "&" + k + "=" + (it == values.end() ? std::string("(null)") : it->second);
  }
  if (checkValue)
    text += "&checkValue=" + VTWebServiceRequest::generateCheckValueWithParamters(values, keys);
  return text;
}

std::shared_ptr<tns1_PaymentOperation> VTTicketingService::generateFixCashOrderWithParameters(
    const VTParameters& p) {
  VTParameters values;
  // Every listed key is copied, a missing one as "", so generateParameters never writes "(null)"
  // here; keys outside the list are dropped.
  for (auto& k : kFixOrderKeys) values[k] = p.count(k) ? p.at(k) : "";
  auto operation = std::make_shared<tns1_PaymentOperation>();
  operation->setName(std::string("fixOrder"));
  operation->setParameters(generateParameters(values, kFixOrderKeys, true));
  return operation;
}

std::shared_ptr<PaymentServiceSvc_RequestToken>
VTTicketingService::requestTokenForFixCashOrderWithParameters(const VTParameters& p) {
  auto operations = std::make_shared<tns1_PaymentOperations>();
  // The single operation is the one the payment service runs once payment is done.
  operations->addPaymentOperation(generateFixCashOrderWithParameters(p));
  auto request = std::make_shared<PaymentServiceSvc_RequestToken>();
  request->setOperationsOnPayDone(operations);
  request->setOperationsType(3);  // FIX_CASH_ORDER
  return request;
}

void VTTicketingService::requestAlipayPaymentForFixTicketsOrderWithParameters(
    const VTParameters& p, int32_t, int32_t alipayType, const std::string& subject,
    const std::string& description, int64_t totalCents, PaymentHandler handler) {
  // Checked before any network call, so an offending value ends the request without contacting the
  // payment service.
  if (auto key = unsafeKey(p, kFixOrderKeys)) {
    // The refusal is posted to the main thread, so the handler runs after this method returns, as
    // it does for a network answer.
    rg::dispatchMain([handler, key] {
      if (handler)
        handler(nullptr,
                rg::Error(kRGWebServiceErrorDomain, -1, "支付参数[" + *key + "]含有不允许的字符",
                          "a pay-done parameter value may hold neither \"&\" nor \"=\""));
    });
    return;
  }
  const std::string address = VTConfigHelper::stringForKey("WSConfigure.PAYMENT_URL");
  // A missing cinemaLinkId is passed on as the empty string.
  const std::string link = p.count("cinemaLinkId") ? p.at("cinemaLinkId") : "";
  PaymentServiceSvc::callRequestToken(
      address, requestTokenForFixCashOrderWithParameters(p),
      [link, alipayType, subject, description, totalCents, handler](
          std::shared_ptr<tns1_DataOfstring> data, rg::OptError error) {
        // A transport error is passed through unchanged; an answer without data gets a generic
        // failure error.
        if (error || !data) {
          if (handler)
            handler(
                nullptr,
                error ? error : rg::OptError(rg::Error(kRGWebServiceErrorDomain, -1, "支付失败")));
          return;
        }
        // The token answer's own result is not read: a refused token fails the payment creation.
        createPaymentWithCinemaLinkId(link, data->Detail().value_or(""), alipayType, subject,
                                      description, totalCents, handler);
      });
}

void VTTicketingService::createPaymentWithCinemaLinkId(const std::string& cinemaLinkId,
                                                       const std::string& token, int32_t alipayType,
                                                       const std::string& subject,
                                                       const std::string& description,
                                                       int64_t totalCents, PaymentHandler handler) {
  // The one payment creation every payer shares.
  VTMemberCardService::createPaymentWithCinemaLinkId(
      cinemaLinkId, token, alipayType, subject, description, VTMoney::fromCents(totalCents),
      [handler](std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo> data, rg::OptError error) {
        // The member-card service's answer and error reach the handler unchanged; totalCents was
        // turned into VTMoney for that call.
        if (handler) handler(data, error);
      });
}
