/*
 * Runs a mixed load of browsing, seat locks, counter checkouts, wallet payments and card top-ups
 * against a freshly started sandbox, then checks the sandbox's SQLite store against what the
 * clients were told. runMixedLoad registers one Client per thread, lets each run random journeys
 * until a deadline or a round count, and merges their private Figures into a MixedLoadReport. The
 * clients share one Ledger, guarded by its mutex, which records sold seats, drawn order numbers
 * and settled payments. checkStore reads the Ledger only after every thread has joined and the
 * sandbox has stopped. A Client needs prepare before journey, because order reads the ticket types
 * that prepare caches.
 */
#include "bench/sandbox/MixedLoad.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/net/HttpClient.h"
#include "sandbox/Sandbox.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/payment/VTMemberCardService.h"
#include "src/service/VTWebService.h"
#include "src/service/VTWebServiceRequest.h"
#include "src/soap/SoapServices.h"
#include "src/soap/SoapTypes.h"
#include "src/ticketing/VTSeat.h"
#include "src/ticketing/VTTicketOrder.h"
#include "src/ticketing/VTTicketType.h"
#include "src/ticketing/VTTicketingService.h"

namespace rg::load {

namespace {

using Clock = std::chrono::steady_clock;

// The journey kinds index the per-kind arrays of Figures and kKindNames; kKinds is their count,
// not a kind.
enum Kind { kBrowse, kSeatLock, kCheckout, kWallet, kTopUp, kKinds };
// Printed names of the kinds, in the same order as Kind.
const char* const kKindNames[kKinds] = {"browsing", "seat locks", "checkouts", "wallet payments",
                                        "card top-ups"};

// The signed keys of the seat lock and unlock, in the order the ticketing service signs them.
const std::vector<std::string> kLockKeys = {
    "phoneUserName", "orderNo",   "ticketCount", "cinemaId", "cinemaLinkId", "hallId", "sectionId",
    "filmId",        "showSeqNo", "showDate",    "showTime", "seatId",       "randKey"};
const std::vector<std::string> kUnlockKeys = {"phoneUserName", "cinemaId", "cinemaLinkId",
                                              "randKey"};
// The signed keys of the cash checkout, handed with its parameters to
// generateCheckValueWithParamters when cashCheckout signs.
const std::vector<std::string> kCashCheckoutKeys = {
    "phoneUserName",  "orderNo",   "ticketCount", "cinemaId", "cinemaLinkId",
    "hallId",         "filmId",    "showSeqNo",   "showDate", "showTime",
    "ticketTypeList", "priceList", "feeList",     "phoneNo",  "randKey"};
// The sandbox's refusal of a checkout whose order number another customer's order already has.
const std::string kNumberInUse = "订单号已被使用";

// A show that clients may lock and buy; link is its cinema link id, and seats holds the seat ids
// read by showsOf, each split by order at its colon.
struct Show {
  std::string link, cinemaId, seq, hall, section, film, date, time;
  std::vector<std::string> seats;
};

// A member card that the top-ups charge; checkStore compares its balance after the load with its
// balance before.
struct Card {
  std::string number, pass;
};
const std::vector<Card> kCards = {
    {"8800000001", "258369"}, {"8800000002", "147258"}, {"8800000007", "111111"}};

// Identifies a show by cinema link and sequence number, e.g. link 1001 and seq 5 give "1001/5"; it
// keys the ticket-type cache.
std::string showKey(const Show& s) { return s.link + "/" + s.seq; }

// Extends showKey with the seat id, e.g. "1001/5/3:7"; checkStore builds the same form from
// bookings rows so both maps compare.
std::string seatKey(const Show& s, const std::string& seat) { return showKey(s) + "/" + seat; }

// Sorts v in place and answers the element at index size×q, clamped to the last; with 10 values
// and q 0.5 the index is 5, the sixth smallest. An empty vector gives 0.
double percentile(std::vector<double>& v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(double(v.size()) * q))];
}

// What every client tells the checks at the end.
struct Ledger {
  // Guards every map below; clients lock it around each update, and checkStore reads the maps
  // without it only after all threads have joined.
  std::mutex mutex;
  std::map<std::string, int> soldSeats;              // seat → orders told it was theirs
  std::map<int64_t, int64_t> topUps;                 // payment id → cents, once settled
  std::map<int64_t, std::string> ticketPayments;     // payment id → order number, once settled
  std::map<std::string, int64_t> cardBalanceBefore;  // card → cents before the load
  std::map<std::string, int> orderNumbers;           // order number → orders that drew it
};

// One client's counts, written by the thread running it and summed by runMixedLoad after the join;
// the arrays are indexed by Kind.
struct Figures {
  std::vector<double> latencies[kKinds];
  // requests and failures count single calls made through record; journeys counts journeys that
  // reached their end, and refused counts those that stopped early, e.g. on a lock not granted.
  long requests[kKinds] = {}, failures[kKinds] = {}, journeys[kKinds] = {}, refused[kKinds] = {};
  // numberInUse counts checkout answers refusing an order number in use; soldOnRetry and
  // notSoldOnRetry count the customers who did or did not buy after such a refusal.
  long numberInUse = 0, soldOnRetry = 0, notSoldOnRetry = 0;
  // Pairs of the first refused order number and the number a later retry sold under.
  std::vector<std::pair<std::string, std::string>> renumbered;
};

// Books an order number for another customer before a checkout sends it (see takenNumbers);
// true when it did.
using TakeNumber = std::function<bool(const std::string& orderNo)>;

// A simulated customer with its own account name "load<id>", random generator and ticket-type
// cache; it reads the shared show lists and writes to the shared Ledger.
class Client {
 public:
  // The seed mixes the run seed with the id, so each client draws its own sequence: with seed 1,
  // client 3 starts from 7922.
  Client(int id, const std::string& base, const std::vector<Show>& sales,
         const std::vector<Show>& contested, Ledger& ledger, unsigned seed)
      : user_("load" + std::to_string(id)),
        base_(base),
        sales_(sales),
        contested_(contested),
        ledger_(ledger),
        rng_(seed * 7919u + unsigned(id)) {}

  // Reset by runMixedLoad after prepare, so the preparation's requests are not counted.
  Figures figures;
  TakeNumber takeNumber;  // none: numbers collide only by chance

  // One journey of a kind chosen at random: browsing most often, then locks and the purchases.
  void journey() {
    // r in 0..99 picks the kind: 0–34 browse (35%), 35–54 lock (20%), 55–71 checkout (17%), 72–87
    // wallet (16%), 88–99 top-up (12%).
    const unsigned r = rng_() % 100;
    if (r < 35)
      browse();
    else if (r < 55)
      lockAndRelease();
    else if (r < 72)
      counterCheckout();
    else if (r < 88)
      walletPayment();
    else
      topUp();
  }

  // Asks for the ticket types of each show it may buy, as the confirmation screen does for its
  // order's show: a show's standard ticket costs the show's price.
  bool prepare(const std::string& ns) {
    // Kept for every later phone request, which is built with this namespace.
    ns_ = ns;
    // Both show lists are walked; a show that is in both is asked for once, because the cache is
    // checked first.
    for (const auto* shows : {&sales_, &contested_})
      for (const Show& s : *shows) {
        if (ticketTypes_.count(showKey(s))) continue;
        // Recorded as browsing, which is why runMixedLoad clears figures afterwards.
        auto doc = phone(kBrowse, "qryPrice",
                         {{"cinemaId", s.cinemaId},
                          {"cinemaLinkId", s.link},
                          {"showDate", s.date},
                          {"filmId", s.film},
                          {"showTime", s.time},
                          {"hallId", s.hall},
                          {"sectionId", s.section},
                          {"throughFlg", ""},
                          {"throughSeq", "1"},
                          {"soldBySystem", "WAP"},
                          {"cardNum", ""}});
        // The first ticket of the answer becomes the type of every seat that order builds for this
        // show; no answer or no tickets fails the whole preparation.
        auto tickets = doc ? doc->valueForKeyPath("section.ticket[]").asList() : std::nullopt;
        if (!tickets || tickets->empty()) return false;
        auto type = VTTicketType::ticketTypeWithElement(*(*tickets)[0]);
        if (!type) return false;
        ticketTypes_[showKey(s)] = type;
      }
    return true;
  }

 private:
  using Doc = std::shared_ptr<VTXMLDocument>;

  // Adds the milliseconds since start to the kind's latencies, and a failure when failed is set.
  void record(Kind kind, Clock::time_point start, bool failed) {
    figures.latencies[kind].push_back(
        std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ++figures.requests[kind];
    if (failed) ++figures.failures[kind];
  }

  // A phone action as the application's service sends and reads it; nothing when no answer came.
  Doc phone(Kind kind, const std::string& action, const VTParameters& parameters) {
    // The shared parameters come first, and the action's own parameters overwrite any with the
    // same key.
    VTParameters merged = VTWebServiceRequest::shareParameters();
    for (const auto& [k, v] : parameters) merged[k] = v;
    auto request = std::make_shared<VTWebServiceRequest>(base_ + "/phone/Service.asmx", ns_, action,
                                                         merged, 30);
    VTHttpOperationPtr operation;
    OptError error;
    const auto start = Clock::now();
    // Only a missing document counts as a failure; an answer whose result is not "0" still counts
    // as answered.
    Doc doc = VTWebService::syncWebServiceCallWithRequest(request, &operation, &error);
    record(kind, start, !doc);
    return doc;
  }

  // The "^result" text of an answer: "?" when the answer has none and an empty string when no
  // answer came, so neither equals "0".
  static std::string result(const Doc& doc) {
    return doc ? doc->valueForKeyPath("^result").text().value_or("?") : "";
  }

  // A fresh binding to the sandbox's payment SOAP endpoint on each call.
  std::shared_ptr<basicHttpEndpointBinding> payment() const {
    return PaymentServiceSvc::basicHttpEndpointBindingWithAddress(base_ + "/soap/payment");
  }

  // Times one SOAP call: send makes the call, responseElement reads the Response element from it,
  // and extract takes the Data out; a missing element or null Data is recorded as a failure and
  // answered as null.
  template <class Response, class Data, class Send, class Extract>
  std::shared_ptr<Data> soap(Kind kind, Send send, Extract extract) {
    const auto start = Clock::now();
    OptError error;
    auto element = ::soap::responseElement<Response>(send(), error);
    std::shared_ptr<Data> data = element ? extract(*element) : nullptr;
    record(kind, start, !data);
    return data;
  }

  // Seats of a show at random, `n` of them, each once.
  std::vector<std::string> pick(const Show& show, int n) {
    // Draws until n distinct seats are found, so n must not exceed the show's seat count or the
    // loop never ends; the contested show keeps up to 16 seats and is asked for at most 2.
    std::vector<std::string> out;
    while (int(out.size()) < n) {
      const std::string& s = show.seats[rng_() % show.seats.size()];
      if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    }
    return out;
  }

  // Builds an order for the show as this client, with one copy of the cached ticket type per seat;
  // at() throws for a show that prepare did not cache.
  std::shared_ptr<VTTicketOrder> order(const Show& show, const std::vector<std::string>& seats) {
    auto o = std::make_shared<VTTicketOrder>();
    o->cinemaId = show.cinemaId;
    o->cinemaLinkId = show.link;
    o->setHallId(show.hall);
    o->sectionId = show.section;
    o->filmId = show.film;
    o->seqNo = o->showSeqNo = show.seq;
    o->showDate = show.date;
    o->showTime = show.time;
    o->phoneUserName = user_;
    o->phoneNo = "13912345678";
    o->lockSeats = std::make_shared<std::vector<VTSeatPtr>>();
    for (const auto& id : seats) {
      auto seat = std::make_shared<VTSeat>();
      // A seat id splits at its first colon, e.g. "3:7" gives row "3" and column "7".
      seat->rowId = id.substr(0, id.find(':'));
      seat->columnId = id.substr(id.find(':') + 1);
      o->lockSeats->push_back(seat);
      o->ticketTypes.push_back(ticketTypes_.at(showKey(show))->copy());
    }
    return o;
  }

  // The seat lock as the seat map sends it, with a fresh order number as every lock of the
  // application draws (or `number`); true when the seats are this client's.
  bool lock(Kind kind, VTTicketOrder& o, const std::string& number = {}) {
    // Reset to New before orderNo() is read, so that a retried lock of the same order in
    // counterCheckout also draws a fresh number.
    o.status = VTTicketOrderStatusNew;
    const std::string orderNo = number.empty() ? o.orderNo() : number;
    std::string ids;
    // Seat ids joined with "|", e.g. two seats give "A|B" in the form seatIdText renders.
    for (const auto& s : *o.lockSeats) ids += (ids.empty() ? "" : "|") + s->seatIdText();
    VTParameters p{{"phoneUserName", user_},
                   {"cinemaLinkId", *o.cinemaLinkId},
                   {"cinemaId", *o.cinemaId},
                   {"sectionId", *o.sectionId},
                   {"hallId", *o.hallId()},
                   {"filmId", *o.filmId},
                   {"showSeqNo", *o.showSeqNo},
                   {"showDate", *o.showDate},
                   {"showTime", *o.showTime},
                   {"orderNo", orderNo},
                   {"ticketCount", std::to_string(o.lockSeats->size())},
                   {"seatId", ids},
                   {"randKey", VTString::getRandKey()}};
    // Signed only after every key of kLockKeys is in p, since the check value is made from those
    // entries.
    p["checkValue"] = VTWebServiceRequest::generateCheckValueWithParamters(p, kLockKeys);
    o.status = VTTicketOrderStatusSeatsLocked;  // the number stays for the checkout
    {
      std::lock_guard<std::mutex> g(ledger_.mutex);
      // Counted before sending, so a refused lock still counts its number; checkStore reports
      // numbers counted more than once.
      ++ledger_.orderNumbers[orderNo];
    }
    auto doc = phone(kind, "phoneLockSeatV1", p);
    // Only result "0" means the seats are this client's; a refused answer or no answer gives
    // false.
    return result(doc) == "0";
  }

  // Asks for an unlock for this user at the show's cinema, signed over kUnlockKeys; the answer is
  // recorded but not read.
  void unlock(Kind kind, const Show& show) {
    VTParameters p{{"cinemaId", show.cinemaId},
                   {"cinemaLinkId", show.link},
                   {"phoneUserName", user_},
                   {"randKey", VTString::getRandKey()}};
    p["checkValue"] = VTWebServiceRequest::generateCheckValueWithParamters(p, kUnlockKeys);
    phone(kind, "phoneUnlockSeatV1", p);
  }

  // One of four read-only queries on a random sales show, each equally likely; every browse counts
  // as a journey whatever the answers.
  void browse() {
    const Show& s = sales_[rng_() % sales_.size()];
    switch (rng_() % 4) {
      case 0:
        phone(kBrowse, "qryFilm", {{"cinemaLinkId", s.link}});
        break;
      case 1:
        phone(kBrowse, "qryCinemaConfig", {{"cinemaId", s.cinemaId}, {"cinemaLinkId", s.link}});
        break;
      case 2:
        phone(kBrowse, "qrySearchShow", {{"searchKey", "C"}, {"searchValue", s.link}});
        break;
      default:
        phone(kBrowse, "qryTicket",
              {{"cinemaId", s.cinemaId},
               {"cinemaLinkId", s.link},
               {"sectionId", s.section},
               {"hallId", s.hall},
               {"filmId", s.film},
               {"showSeqNo", s.seq},
               {"showDate", s.date},
               {"showTime", s.time}});
    }
    ++figures.journeys[kBrowse];
  }

  // Few seats, many clients: most locks contend; half of the granted ones are released.
  void lockAndRelease() {
    // The contested list holds one show cut to 16 seats, so the locks of many clients collide
    // there.
    const Show& s = contested_[rng_() % contested_.size()];
    auto o = order(s, pick(s, 1 + int(rng_() % 2)));
    if (!lock(kSeatLock, *o)) {
      ++figures.refused[kSeatLock];
      return;
    }
    ++figures.journeys[kSeatLock];
    // On a coin flip the lock is released; otherwise it stays held.
    if (rng_() % 2) unlock(kSeatLock, s);
  }

  // Counts each seat of the order as sold to this client; a seat counted for two orders shows up
  // as sold twice in checkStore.
  void sold(const Show& show, const VTTicketOrder& o) {
    std::lock_guard<std::mutex> g(ledger_.mutex);
    for (const auto& seat : *o.lockSeats) ++ledger_.soldSeats[seatKey(show, seat->seatIdText())];
  }

  // Seats locked, then bought and paid at the counter. A checkout refused because another
  // order has its number is tried again as a customer would: the seats locked anew, which draws
  // a fresh number, and the checkout sent again.
  void counterCheckout() {
    const Show& s = sales_[rng_() % sales_.size()];
    // One to three seats of a random sales show.
    auto o = order(s, pick(s, 1 + int(rng_() % 3)));
    if (!lock(kSeatLock, *o)) {
      ++figures.refused[kCheckout];
      return;
    }
    // When numbers are being taken, another customer may now book under this order's number, so
    // that the checkout below is refused with kNumberInUse.
    if (takeNumber) takeNumber(o->orderNo());
    std::string refusedNumber;
    // At most three checkouts: attempt 0, then up to two retries, each after a new lock.
    for (int attempt = 0;; ++attempt) {
      auto doc = phone(kCheckout, "fixCashOrder", cashCheckout(*o));
      // A sale needs result "0" and a booking id; doc cannot be null here, because result of a
      // null doc is empty.
      if (result(doc) == "0" && doc->valueForKeyPath("bookingId.text.#content").text()) {
        ++figures.journeys[kCheckout];
        sold(s, *o);
        if (!refusedNumber.empty()) {
          ++figures.soldOnRetry;
          figures.renumbered.emplace_back(refusedNumber, o->orderNo());
        }
        return;
      }
      // Only the in-use refusal is retried; any other refusal, or no answer, ends the journey.
      const bool inUse = doc && doc->valueForKeyPath("^message").text() == kNumberInUse;
      if (inUse) ++figures.numberInUse;
      // Only the first refused number is kept, so renumbered pairs it with the number that finally
      // sold.
      if (refusedNumber.empty() && inUse) refusedNumber = o->orderNo();
      // Stops on any other refusal, after the third attempt, or when the new lock is refused; by
      // short-circuiting, a lock is sent only when a retry follows.
      if (!inUse || attempt == 2 || !lock(kSeatLock, *o)) break;
    }
    // A customer refused for a number in use who did not buy; runMixedLoad reports any such
    // customer as a problem.
    if (!refusedNumber.empty()) ++figures.notSoldOnRetry;
    ++figures.refused[kCheckout];
  }

 private:
  // The application's own checkout parameters, sent as this customer: the application sends the
  // signed-in account's name, and the customers of this run share one process.
  VTParameters cashCheckout(VTTicketOrder& o, const std::string& number = {}) {
    // The application's parameters for the order, with the user name and any given number replaced
    // before signing, so the check value is made from the values actually sent.
    VTParameters p = VTTicketingService::checkoutParameters(o, "fixCashOrder", std::nullopt);
    p["phoneUserName"] = user_;
    if (!number.empty()) p["orderNo"] = number;
    p["checkValue"] = VTWebServiceRequest::generateCheckValueWithParamters(p, kCashCheckoutKeys);
    return p;
  }

 public:
  // Books one seat of a sales show under `number`, lock and checkout, as another customer who
  // drew the same number would; true when the booking was made.
  bool bookUnder(const std::string& number) {
    // Reached from other clients' threads through takeNumber, so its generator and figures are
    // used there; the takeMutex in runMixedLoad lets only one such call run at a time.
    const Show& s = sales_[rng_() % sales_.size()];
    auto o = order(s, pick(s, 1));
    // Locks under the given number instead of a drawn one, then checks out under it too.
    if (!lock(kSeatLock, *o, number)) return false;
    auto doc = phone(kCheckout, "fixCashOrder", cashCheckout(*o, number));
    if (result(doc) != "0") return false;
    sold(s, *o);
    return true;
  }

 private:
  // The wallet settles a payment: now and then twice at once, as a repeated hand-over would.
  void settle(int64_t paymentId) {
    // One settle call, answering its start time and whether any response came.
    auto one = [this, paymentId] {
      auto request = net::jsonPost(
          base_ + "/wallet/settle",
          ValueDict{{"paymentId", std::to_string(paymentId)}, {"outcome", "success"}}, 30);
      Error error;
      const auto start = Clock::now();
      auto response = net::HttpClient::shared().sendSync(request, &error);
      return std::make_pair(start, response.has_value());
    };
    // One time in four the same payment is settled from two threads at once; both calls are
    // recorded as wallet requests, even for a top-up.
    if (rng_() % 4 == 0) {
      auto other = std::async(std::launch::async, one);
      auto mine = one();
      auto theirs = other.get();
      // Recorded only after both calls return, since the async thread does not write figures.
      record(kWallet, mine.first, !mine.second);
      record(kWallet, theirs.first, !theirs.second);
    } else {
      auto mine = one();
      record(kWallet, mine.first, !mine.second);
    }
  }

  // The payment's state after the wallet: true when its operations all ran.
  bool query(Kind kind, int64_t paymentId) {
    auto q = std::make_shared<PaymentServiceSvc_QueryPayment>();
    q->setPaymentId(paymentId);
    q->setRequestResult(XsBoolean(true));
    auto binding = payment();
    auto info = soap<PaymentServiceSvc_QueryPaymentResponse, tns1_ResultDataOfPaymentInfo>(
        kind, [&] { return binding->QueryPaymentUsingParameters(q); },
        [](const PaymentServiceSvc_QueryPaymentResponse& r) {
          return r.QueryPaymentResult() ? r.QueryPaymentResult()->Data() : nullptr;
        });
    auto detail = info ? info->Detail() : nullptr;
    // True only when the trade succeeded or finished and the operations succeeded; no answer, no
    // detail or any other status gives false.
    return detail && detail->TradeStatus() == TradeStatus_TRADE_SUCCESS_OR_FINISHED &&
           detail->OperationsStatus() == OperationsStatus_OPERATIONS_SUCCESS;
  }

  // Token, payment, the wallet, the query: the road every wallet payment takes. Answers the
  // payment id once its operations ran, else 0.
  int64_t pay(Kind kind, std::shared_ptr<PaymentServiceSvc_RequestToken> tokenRequest,
              const std::string& link, int64_t totalCents, const std::string& subject) {
    // A null token request ends the payment before any call, answering 0.
    if (!tokenRequest) return 0;
    auto binding = payment();
    auto token = soap<PaymentServiceSvc_RequestTokenResponse, tns1_DataOfstring>(
        kind, [&] { return binding->RequestTokenUsingParameters(tokenRequest); },
        [](const PaymentServiceSvc_RequestTokenResponse& r) {
          return r.RequestTokenResult() ? r.RequestTokenResult()->Data() : nullptr;
        });
    // The token's detail is the token the payment is created with.
    if (!token || !token->Detail()) return 0;
    auto trade = std::make_shared<tns1_AlipayTradeInfo>();
    trade->setAlipayType(1);
    trade->setSubject(subject);
    trade->setDescription(subject + " " + user_);
    // The total is given in cents, e.g. 3500 for 35.00.
    trade->setTotal(XsDecimal::fromCents(totalCents));
    trade->setBelongPatron(VTWebServiceRequest::shareParameters()["userId"]);
    trade->setBelongCinema(link);
    trade->setBelongUser(user_);
    auto create = std::make_shared<PaymentServiceSvc_CreatePayment>();
    create->setToken(*token->Detail());
    create->setType(1);  // ALIPAY
    create->setTradeInfo(trade);
    auto created =
        soap<PaymentServiceSvc_CreatePaymentResponse, tns1_ResultDataOfPaymentRequestInfo>(
            kind, [&] { return binding->CreatePaymentUsingParameters(create); },
            [](const PaymentServiceSvc_CreatePaymentResponse& r) {
              return r.CreatePaymentResult() ? r.CreatePaymentResult()->Data() : nullptr;
            });
    // Anything but result "0" with an external order id answers 0 without settling.
    if (!created || created->Result() != std::optional<std::string>("0") || !created->Detail() ||
        !created->Detail()->ExternalOrderInfo() || !created->Detail()->ExternalOrderInfo()->Id_())
      return 0;
    // This id is the one the wallet settles, the query asks for and the ledger keys.
    const int64_t id = *created->Detail()->ExternalOrderInfo()->Id_();
    // Settled before the query, so the query sees the wallet's outcome; a payment whose query
    // fails answers 0 and stays out of the ledger even if it ran.
    settle(id);
    return query(kind, id) ? id : 0;
  }

  // Locks seats and pays for them through the wallet; only a payment whose query says its
  // operations ran marks the seats sold and enters the ledger.
  void walletPayment() {
    const Show& s = sales_[rng_() % sales_.size()];
    auto o = order(s, pick(s, 1 + int(rng_() % 2)));
    if (!lock(kSeatLock, *o)) {
      ++figures.refused[kWallet];
      return;
    }
    // The parameters the confirmation screen hands the wallet payment.
    VTParameters p{{"phoneUserName", user_},
                   {"orderNo", o->orderNo()},
                   {"ticketCount", std::to_string(o->ticketCount())},
                   {"cinemaId", *o->cinemaId},
                   {"cinemaLinkId", *o->cinemaLinkId},
                   {"hallId", *o->hallId()},
                   {"filmId", *o->filmId},
                   {"showSeqNo", *o->showSeqNo},
                   {"showDate", *o->showDate},
                   {"showTime", *o->showTime},
                   {"ticketTypeList", o->ticketTypeList().value_or("")},
                   {"priceList", o->priceList().value_or("")},
                   {"feeList", o->feeList()},
                   {"phoneNo", *o->phoneNo},
                   {"payment", "ALI"},
                   {"randKey", VTString::getRandKey()}};
    // The token request is built from the confirmation parameters, and the order's total price is
    // passed as the payment total in cents.
    const int64_t id =
        pay(kWallet, VTTicketingService::requestTokenForFixCashOrderWithParameters(p), s.link,
            *o->totalPrice(), "影票");
    if (!id) {
      ++figures.refused[kWallet];
      return;
    }
    ++figures.journeys[kWallet];
    sold(s, *o);
    std::lock_guard<std::mutex> g(ledger_.mutex);
    // Keyed by payment id, so checkStore can look for exactly one booking with this order number.
    ledger_.ticketPayments[id] = o->orderNo();
  }

  void topUp() {
    const Card& card = kCards[rng_() % kCards.size()];
    // Whole yuan from 1 to 50, held in cents: a draw of 34 gives 3500 cents.
    const int64_t cents = (1 + int64_t(rng_() % 50)) * 100;
    char yuan[32];
    // The balance parameter is the same amount in yuan, e.g. 3500 cents gives "35.00".
    std::snprintf(yuan, sizeof yuan, "%lld.00", static_cast<long long>(cents / 100));
    // The parameters the top-up screen hands the card service.
    VTParameters p = {{"cinemaLinkId", "1001"},
                      {"cardFacadeCd", card.number},
                      {"cardPass", card.pass},
                      {"balance", yuan},
                      {"payment", "ALI"},
                      {"token", ""},
                      {"reason", ""},
                      {"amountTimes", ""},
                      {"randKey", VTString::getRandKey()}};
    // Cinema link 1001 is also the link the sales shows come from.
    const int64_t id = pay(kTopUp, VTMemberCardService::requestForChargeMemberCardWithParameters(p),
                           "1001", cents, "充值会员卡(" + card.number + ")");
    if (!id) {
      ++figures.refused[kTopUp];
      return;
    }
    ++figures.journeys[kTopUp];
    std::lock_guard<std::mutex> g(ledger_.mutex);
    // Summed in checkStore and compared with how far the card balances rose.
    ledger_.topUps[id] = cents;
  }

  // user_ is the account name, base_ the sandbox URL and ns_ the namespace stored by prepare.
  std::string user_, base_, ns_;
  // References to runMixedLoad's show lists, which outlive every client and do not change during
  // the load.
  const std::vector<Show>& sales_;
  const std::vector<Show>& contested_;
  Ledger& ledger_;
  // Used from this client's own thread, and from others only through bookUnder under takeMutex.
  std::mt19937 rng_;
  std::map<std::string, VTTicketTypePtr> ticketTypes_;  // by showKey
};

// Reads the shows matching the where clause, which is pasted into the SQL unchanged, ordered by
// link and numeric sequence; each show gets the normal and wheelchair seats of its hall and
// section, and a show with none is dropped.
std::vector<Show> showsOf(SQLite::Database& db, const std::string& where) {
  std::vector<Show> out;
  SQLite::Statement q(db,
                      "SELECT s.cinema_link_id, c.id, s.seq_no, s.hall_id, s.section_id, "
                      "s.film_id, s.show_date, s.show_time FROM shows s JOIN cinemas c ON "
                      "c.link_id=s.cinema_link_id WHERE " +
                          where + " ORDER BY s.cinema_link_id, CAST(s.seq_no AS INTEGER)");
  while (q.executeStep()) {
    Show s{q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
           q.getColumn(3).getString(), q.getColumn(4).getString(), q.getColumn(5).getString(),
           q.getColumn(6).getString(), q.getColumn(7).getString(), {}};
    SQLite::Statement seats(db,
                            "SELECT seat_id FROM seats WHERE cinema_link_id=? AND hall_id=? AND "
                            "section_id=? AND kind IN ('normal','wheelchair')");
    seats.bind(1, s.link);
    seats.bind(2, s.hall);
    seats.bind(3, s.section);
    while (seats.executeStep()) s.seats.push_back(seats.getColumn(0).getString());
    if (!s.seats.empty()) out.push_back(std::move(s));
  }
  return out;
}

// Splits at sep: "a|b" gives two parts, an empty text gives none, and a trailing separator adds no
// empty part.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  return out;
}

// The store's own view after the load, against what the clients were told.
void checkStore(const std::string& file, Ledger& ledger, MixedLoadReport& report) {
  // Every failed check adds one line to report.problems.
  auto problem = [&](const std::string& p) { report.problems.push_back(p); };
  // Opened read-only after the sandbox has stopped, so the store does not change under the checks.
  SQLite::Database db(file, SQLite::OPEN_READONLY);
  {
    SQLite::Statement q(db, "PRAGMA integrity_check");
    report.integrity = q.executeStep() ? q.getColumn(0).getString() : "no answer";
    if (report.integrity != "ok") problem("integrity check: " + report.integrity);
  }
  // Every booking's seats appear once across all bookings of its show, and each is a sold seat
  // of that booking.
  std::map<std::string, int> bookedSeats;
  // Counts booked seats without a sold_seats row naming their booking, plus seats clients were
  // told were theirs that no booking holds.
  long missing = 0;
  SQLite::Statement bookings(db, "SELECT booking_id, cinema_link_id, seq_no, seats FROM bookings");
  SQLite::Statement soldRow(db,
                            "SELECT booking_id FROM sold_seats WHERE cinema_link_id=? AND "
                            "seq_no=? AND seat_id=?");
  while (bookings.executeStep()) {
    const std::string booking = bookings.getColumn(0).getString(),
                      link = bookings.getColumn(1).getString(),
                      seq = bookings.getColumn(2).getString();
    for (const auto& seat : split(bookings.getColumn(3).getString(), '|')) {
      ++bookedSeats[link + "/" + seq + "/" + seat];
      soldRow.reset();
      soldRow.bind(1, link);
      soldRow.bind(2, seq);
      soldRow.bind(3, seat);
      // The sold row must exist and carry this booking's id.
      if (!soldRow.executeStep() || soldRow.getColumn(0).getString() != booking) ++missing;
    }
  }
  // A seat in two bookings of its show counts once here, and once more below if two clients were
  // told it was theirs.
  for (const auto& [seat, n] : bookedSeats)
    if (n > 1) ++report.soldTwice;
  for (const auto& [seat, n] : ledger.soldSeats) {
    // seatsSold counts orders told that a seat was theirs, so a seat sold twice adds 2.
    report.seatsSold += n;
    if (n > 1) ++report.soldTwice;
    if (!bookedSeats.count(seat)) ++missing;
  }
  if (report.soldTwice) problem(std::to_string(report.soldTwice) + " seats sold twice");

  // The numbers the sandbox hands out: a booking's number and its pickup number name one booking.
  for (const char* column : {"booking_id", "confirmation_id"}) {
    // Counts the values of the column held by more than one booking, e.g. three bookings sharing
    // one id add 1.
    SQLite::Statement shared(
        db, std::string("SELECT COUNT(*) FROM (SELECT 1 FROM bookings GROUP BY ") + column +
                " HAVING COUNT(*) > 1)");
    shared.executeStep();
    report.bookingNumbersShared += shared.getColumn(0).getInt();
  }
  if (report.bookingNumbersShared)
    problem(std::to_string(report.bookingNumbersShared) +
            " booking or pickup numbers given to more than one booking");
  // Reported in the figures but not as a problem; each number passed to bookUnder is counted at
  // least twice, once by the client's lock and once by the lock under that number.
  for (const auto& [number, orders] : ledger.orderNumbers)
    if (orders > 1) ++report.orderNumbersShared;
  if (missing) problem(std::to_string(missing) + " sold seats without their booking");

  // A settled payment's operations ran once: a top-up raised its card once, a ticket payment made
  // one booking, and no operation of any payment succeeded twice.
  report.paymentsSettled = long(ledger.topUps.size() + ledger.ticketPayments.size());
  // Each group of operations with status 2 and the same token, name and params occurring more than
  // once adds one.
  SQLite::Statement twice(db,
                          "SELECT COUNT(*) FROM (SELECT token, name FROM pay_operations WHERE "
                          "status=2 GROUP BY token, name, params HAVING COUNT(*) > 1)");
  twice.executeStep();
  report.settledTwice += twice.getColumn(0).getInt();
  SQLite::Statement runs(db,
                         "SELECT COUNT(*) FROM payments p WHERE operations_status=2 AND "
                         "trade_status<>3");
  runs.executeStep();
  if (runs.getColumn(0).getInt())
    problem(std::to_string(runs.getColumn(0).getInt()) + " payments ran unpaid");
  // The cents that the settled top-ups add up to.
  int64_t expected = 0;
  for (const auto& [id, cents] : ledger.topUps) expected += cents;
  int64_t raised = 0;
  SQLite::Statement balance(db, "SELECT balance_cents FROM member_cards WHERE card_no=?");
  // How far each card's balance rose over the load; a card with no row adds nothing, and one
  // absent from cardBalanceBefore counts from 0.
  for (const auto& card : kCards) {
    balance.reset();
    balance.bind(1, card.number);
    if (balance.executeStep())
      raised += balance.getColumn(0).getInt64() - ledger.cardBalanceBefore[card.number];
  }
  // The ledger holds the payments whose query said "ran"; one that ran after a lost answer
  // would raise the balance without an entry, so the balance may only equal the ledger.
  if (raised != expected) {
    // A mismatch counts as one payment settled twice, whatever its size.
    ++report.settledTwice;
    problem("cards raised by " + std::to_string(raised) + " cents, the settled top-ups add up to " +
            std::to_string(expected));
  }
  SQLite::Statement walletBookings(db, "SELECT COUNT(*) FROM bookings WHERE order_no=?");
  // Each ticket payment's order number must name exactly one booking; no booking and two bookings
  // both count.
  for (const auto& [id, orderNo] : ledger.ticketPayments) {
    walletBookings.reset();
    walletBookings.bind(1, orderNo);
    walletBookings.executeStep();
    if (walletBookings.getColumn(0).getInt() != 1) ++report.settledTwice;
  }
  if (report.settledTwice)
    problem(std::to_string(report.settledTwice) + " payments settled more than once");
}

}  // namespace

// Sums the requests of all kinds.
long MixedLoadReport::requests() const {
  long n = 0;
  for (const auto& k : kinds) n += k.requests;
  return n;
}

// Sums the failures of all kinds.
long MixedLoadReport::failures() const {
  long n = 0;
  for (const auto& k : kinds) n += k.failures;
  return n;
}

// One row per kind, then the totals and store checks, then one line per problem; rates are 0 when
// seconds is 0.
std::string MixedLoadReport::describe() const {
  std::string out;
  char line[1024];
  std::snprintf(line, sizeof line, "%-16s %9s %9s %9s %9s %9s %9s %9s\n", "kind", "requests",
                "req/s", "p50 ms", "p99 ms", "failed", "done", "refused");
  out += line;
  for (const auto& k : kinds) {
    // A kind's rate is its requests over the whole run's seconds.
    std::snprintf(line, sizeof line, "%-16s %9ld %9.0f %9.2f %9.2f %9ld %9ld %9ld\n",
                  k.name.c_str(), k.requests, seconds > 0 ? double(k.requests) / seconds : 0.0,
                  k.p50, k.p99, k.failures, k.journeys, k.refused);
    out += line;
  }
  std::snprintf(line, sizeof line,
                "all: %ld requests in %.1f s, %.0f requests/s, %ld failed\n"
                "seats sold %ld, sold twice %ld; wallet payments settled %ld, settled twice %ld; "
                "integrity %s\n"
                "order numbers drawn by more than one order %ld; booking or pickup numbers shared "
                "%ld\n"
                "counter checkouts refused for an order number in use %ld; customers who bought on "
                "their retry with a fresh number %ld\n",
                requests(), seconds, seconds > 0 ? double(requests()) / seconds : 0.0, failures(),
                seatsSold, soldTwice, paymentsSettled, settledTwice, integrity.c_str(),
                orderNumbersShared, bookingNumbersShared, numberInUse, soldOnRetry);
  out += line;
  for (const auto& p : problems) out += "PROBLEM: " + p + "\n";
  return out;
}

// The steps run in order: sandbox up, shows and card balances read, accounts registered and
// prepared, one thread per client, sandbox stopped, figures merged, store checked; a failure
// before the load returns a report with just that problem.
MixedLoadReport runMixedLoad(const MixedLoadOptions& options) {
  MixedLoadReport report;
  const std::string file = options.folder + "/mixed-load.db";
  // Each run starts from no store file: the file and its -wal and -shm companions are removed
  // here, and again at the end.
  for (auto s : {"", "-wal", "-shm"}) std::filesystem::remove(file + s);

  rg::sandbox::SandboxOptions sandboxOptions;
  sandboxOptions.dataFile = file;
  sandboxOptions.userId = VTConfigHelper::stringForKey("WSConfigure.USER_ID");
  sandboxOptions.userPass = VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
  sandboxOptions.workerThreads = options.clients + 8;
  auto sandbox = std::make_unique<rg::sandbox::Sandbox>(sandboxOptions);
  // A start answer of 0 or less ends the run with only this problem.
  if (sandbox->start(0) <= 0) {
    report.problems.push_back("the sandbox did not start");
    return report;
  }
  const std::string base = sandbox->baseUrl();
  const std::string ns = VTConfigHelper::stringForKey("WSConfigure.NAMESPACE_PHONE");

  // Tomorrow's and later shows of cinema 1001 are sold (today's may have begun); the first
  // show of hall 1 on the second day is the one every lock contends for.
  std::vector<Show> sales, contested;
  Ledger ledger;
  {
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    // The earliest show date in the store; only later dates are sold.
    const std::string first = [&] {
      SQLite::Statement q(db, "SELECT MIN(show_date) FROM shows");
      q.executeStep();
      return q.getColumn(0).getString();
    }();
    sales = showsOf(db, "s.cinema_link_id='1001' AND s.show_date>'" + first + "'");
    // Of these, the show with the lowest sequence number is kept, cut to its first 16 seats.
    contested = showsOf(db, "s.cinema_link_id='1001' AND s.show_date>'" + first +
                                "' AND s.hall_id='1' AND s.show_time='1030'");
    if (!contested.empty()) {
      contested.resize(1);
      contested[0].seats.resize(std::min<size_t>(contested[0].seats.size(), 16));
    }
    // Card balances before the load, the base checkStore measures the rises from.
    SQLite::Statement balance(db, "SELECT balance_cents FROM member_cards WHERE card_no=?");
    for (const auto& card : kCards) {
      balance.reset();
      balance.bind(1, card.number);
      if (balance.executeStep())
        ledger.cardBalanceBefore[card.number] = balance.getColumn(0).getInt64();
    }
  }
  if (sales.empty() || contested.empty()) {
    report.problems.push_back("no shows to sell");
    return report;
  }

  // One account per client, registered as the sign-up screen does; one more for the customer
  // who takes the numbers of takenNumbers.
  std::vector<std::unique_ptr<Client>> clients;
  // With takenNumbers, the account at index options.clients is the extra customer, and it gets no
  // thread of its own.
  const int accounts = options.clients + (options.takenNumbers > 0 ? 1 : 0);
  for (int i = 0; i < accounts; ++i) {
    VTParameters p = VTWebServiceRequest::shareParameters();
    p.insert({{"phoneUserName", "load" + std::to_string(i)},
              {"phoneUserPass", "load1234"},
              {"email", ""},
              {"birth", "2000-01-01"},
              {"idcard", ""},
              {"gender", "M"},
              {"question", ""},
              {"answer", ""}});
    VTHttpOperationPtr op;
    OptError error;
    auto doc = VTWebService::syncWebServiceCallWithRequest(
        std::make_shared<VTWebServiceRequest>(base + "/phone/Service.asmx", ns, "phoneUserRegister",
                                              p, 30),
        &op, &error);
    // The client id matches the registered name, load<i>.
    auto client = std::make_unique<Client>(i, base, sales, contested, ledger, options.seed);
    // A refused registration or a failed prepare of any client ends the run before the load
    // starts.
    if (!doc || doc->valueForKeyPath("^result").text() != std::optional<std::string>("0") ||
        !client->prepare(ns)) {
      report.problems.push_back("client " + std::to_string(i) + " could not start");
      return report;
    }
    client->figures = Figures();  // the preparation is not part of the load
    clients.push_back(std::move(client));
  }
  std::mutex takeMutex;
  int numbersLeft = options.takenNumbers;
  if (options.takenNumbers > 0) {
    // The extra client, which books under each number handed to it.
    Client* other = clients.back().get();
    for (int i = 0; i < options.clients; ++i)
      clients[size_t(i)]->takeNumber = [&takeMutex, &numbersLeft,
                                        other](const std::string& orderNo) {
        std::lock_guard<std::mutex> g(takeMutex);
        // A failed booking does not use up a number.
        if (numbersLeft <= 0 || !other->bookUnder(orderNo)) return false;
        --numbersLeft;
        return true;
      };
  }

  const auto start = Clock::now();
  // options.seconds is converted as fractional seconds on the steady clock.
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(options.seconds));
  std::vector<std::thread> threads;
  for (int i = 0; i < options.clients; ++i)
    threads.emplace_back([&options, &deadline, client = clients[size_t(i)].get()] {
      if (options.rounds > 0)
        for (int r = 0; r < options.rounds; ++r) client->journey();
      else
        while (Clock::now() < deadline) client->journey();
    });
  for (auto& t : threads) t.join();
  // Measured to the last join, so it includes journeys that ran past the deadline.
  report.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Stopped and destroyed before the store is read.
  sandbox->stop();
  sandbox.reset();

  // Merges each kind across all clients, the extra client included, whose bookUnder requests count
  // as seat locks and checkouts.
  for (int k = 0; k < kKinds; ++k) {
    KindFigures f;
    f.name = kKindNames[k];
    std::vector<double> all;
    for (auto& c : clients) {
      all.insert(all.end(), c->figures.latencies[k].begin(), c->figures.latencies[k].end());
      f.requests += c->figures.requests[k];
      f.failures += c->figures.failures[k];
      f.journeys += c->figures.journeys[k];
      f.refused += c->figures.refused[k];
    }
    // Percentiles over all clients' latencies together, not averaged per client.
    f.p50 = percentile(all, 0.5);
    f.p99 = percentile(all, 0.99);
    report.kinds.push_back(f);
  }
  long notSoldOnRetry = 0;
  for (auto& c : clients) {
    notSoldOnRetry += c->figures.notSoldOnRetry;
    report.numberInUse += c->figures.numberInUse;
    report.soldOnRetry += c->figures.soldOnRetry;
    report.renumbered.insert(report.renumbered.end(), c->figures.renumbered.begin(),
                             c->figures.renumbered.end());
  }
  // Any customer who did not buy after a number-in-use refusal is a problem.
  if (notSoldOnRetry)
    report.problems.push_back(std::to_string(notSoldOnRetry) +
                              " customers refused for an order number in use did not buy on "
                              "their retry");
  // Any request without an answer is a problem.
  if (report.failures())
    report.problems.push_back(std::to_string(report.failures()) + " requests got no answer");
  // beforeCheck gets the store file after the load and before the checks read it.
  if (options.beforeCheck) options.beforeCheck(file);
  checkStore(file, ledger, report);
  // Removes the store and its companions once the checks are done.
  for (auto s : {"", "-wal", "-shm"}) std::filesystem::remove(file + s);
  return report;
}

}  // namespace rg::load
