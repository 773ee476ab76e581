// Phone actions of seat locks and checkout (also the pay-done fixOrder).
#include <algorithm>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "sandbox/PhoneService.h"
#include "sandbox/Store.h"
#include "sandbox/Xml.h"
#include "sandbox/actions/ActionSupport.h"
#include "sandbox/actions/SeatPlans.h"

namespace rg::sandbox {

namespace {

using namespace support;

// ---- seat locks and checkout -----------------------------------------------------------------

struct ShowKey {
  std::string link, seq, hall, section;
};

// The show named by the request, checked against the catalogue; false when anything disagrees.
bool findShow(Store& store, const Params& p, ShowKey& show) {
  auto q = store.query(
      "SELECT s.hall_id, s.section_id FROM shows s JOIN cinemas c ON c.link_id=s.cinema_link_id "
      "WHERE s.cinema_link_id=? AND s.seq_no=? AND c.id=? AND s.hall_id=? AND s.film_id=? "
      "AND s.show_date=? AND s.show_time=?",
      get(p, "cinemaLinkId"), get(p, "showSeqNo"), get(p, "cinemaId"), get(p, "hallId"),
      get(p, "filmId"), get(p, "showDate"), get(p, "showTime"));
  if (!q.executeStep()) return false;
  show = {get(p, "cinemaLinkId"), get(p, "showSeqNo"), q.getColumn(0).getString(),
          q.getColumn(1).getString()};
  return true;
}

PhoneAnswer seatLockAnswer(int code, const std::string& message) {
  XmlOut x;
  x.open("seatLock")
      .leaf("result", std::to_string(code))
      .open("messages")
      .leaf("message", message)
      .close()
      .close();
  return {0, "成功", x.str()};
}

PhoneAnswer phoneLockSeatV1(PhoneContext& ctx, const Params& p) {
  const std::string user = get(p, "phoneUserName"), orderNo = get(p, "orderNo");
  auto seats = split(get(p, "seatId"), '|');
  if (orderNo.empty() || orderNo.size() > 64)
    return PhoneAnswer::fail(kRefuseMissingParameter, "订单号错误");
  if (seats.empty() || seats.size() > 10 || get(p, "ticketCount") != std::to_string(seats.size()))
    return seatLockAnswer(1, "座位数量错误");
  std::set<std::string> unique(seats.begin(), seats.end());
  if (unique.size() != seats.size()) return seatLockAnswer(1, "座位重复");

  Lock lock(ctx.store.mutex());
  auto& db = ctx.store.db();
  if (!accountExists(ctx.store, user)) return PhoneAnswer::fail(10006, "用户不存在");
  ShowKey show;
  if (!findShow(ctx.store, p, show)) return PhoneAnswer::fail(40001, "场次不存在");
  for (const auto& seat : seats) {
    auto s = query(db, "SELECT 1 FROM seats WHERE cinema_link_id=? AND hall_id=? AND seat_id=?",
                   show.link, show.hall, seat);
    if (!s.executeStep()) return seatLockAnswer(1, "座位不存在：" + seat);
  }
  StoreTransaction tx(ctx.store);
  const int64_t now = ctx.store.now();
  query(db, "DELETE FROM seat_locks WHERE cinema_link_id=? AND seq_no=? AND expires<=?", show.link,
        show.seq, now)
      .exec();
  // One selection per user and show: a new lock replaces the user's earlier one.
  query(db, "DELETE FROM seat_locks WHERE cinema_link_id=? AND seq_no=? AND account=?", show.link,
        show.seq, user)
      .exec();
  for (const auto& seat : seats) {
    auto taken =
        query(db,
              "SELECT 1 FROM seat_locks WHERE cinema_link_id=?1 AND seq_no=?2 AND seat_id=?3 "
              "UNION SELECT 1 FROM sold_seats WHERE cinema_link_id=?1 AND seq_no=?2 AND seat_id=?3",
              show.link, show.seq, seat);
    if (taken.executeStep())
      return PhoneAnswer::fail(3, "座位已被他人选择！");  // transaction rolls back
    query(db, "INSERT INTO seat_locks VALUES(?,?,?,?,?,?)", show.link, show.seq, seat, user,
          orderNo, now + ctx.options.seatLockSeconds)
        .exec();
  }
  tx.commit();
  return seatLockAnswer(0, "锁座成功");
}

PhoneAnswer phoneUnlockSeatV1(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  auto c = ctx.store.query("SELECT 1 FROM cinemas WHERE id=? AND link_id=?", get(p, "cinemaId"),
                           get(p, "cinemaLinkId"));
  if (!c.executeStep()) return PhoneAnswer::fail(30001, "影院不存在");
  ctx.store
      .query("DELETE FROM seat_locks WHERE cinema_link_id=? AND account=?", get(p, "cinemaLinkId"),
             get(p, "phoneUserName"))
      .exec();
  XmlOut x;
  x.open("seatUnlock").leaf("result", "0").close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer bookingAnswer(const std::string& bookingId, const std::string& confirmationId) {
  XmlOut x;
  x.leaf("bookingId", bookingId).leaf("confirmationId", confirmationId);
  return PhoneAnswer::ok(x.str());
}

// The ticket types a show offers: the cinema's own types (market-price types), a dearer type the
// operator may hide from market-price-only lists, and for a member card the card's own price.
// Together they reach every screening rule of the client (market price, names, dearest per kind).
struct OfferedType {
  std::string code, name;
  int64_t cents;
  std::string favorable, market, countCard;
};

// The types of the show a request names (cinema, hall, film, date and time); nothing when the
// catalogue holds no such show. The cinema's standard type (the first that is not discounted) costs
// the show's price and every other type moves with it, so the price the schedules show for a show
// is what its standard ticket costs. The caller holds the store's lock.
std::optional<std::vector<OfferedType>> showTypes(Store& store, const Params& p, bool member) {
  auto show = store.query(
      "SELECT s.price_cents FROM shows s JOIN cinemas c ON c.link_id=s.cinema_link_id WHERE "
      "s.cinema_link_id=? AND c.id=? AND s.hall_id=? AND s.film_id=? AND s.show_date=? AND "
      "s.show_time=?",
      get(p, "cinemaLinkId"), get(p, "cinemaId"), get(p, "hallId"), get(p, "filmId"),
      get(p, "showDate"), get(p, "showTime"));
  if (!show.executeStep()) return std::nullopt;
  const int64_t showCents = show.getColumn(0).getInt64();
  std::vector<OfferedType> types;
  auto q = store.query(
      "SELECT code, name, price_cents, favorable_flg FROM ticket_types WHERE cinema_link_id=? "
      "ORDER BY code",
      get(p, "cinemaLinkId"));
  std::optional<int64_t> regular;
  while (q.executeStep()) {
    const std::string flag = q.getColumn(3).getString();
    types.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(),
                     q.getColumn(2).getInt64(), flag, "Y", flag == "Y" ? "N" : "Y"});
    if (flag != "Y" && !regular) regular = q.getColumn(2).getInt64();
  }
  if (types.empty() || !regular) return types;
  for (auto& t : types) t.cents += showCents - *regular;
  types.push_back({"", "贵宾票", showCents + 3500, "N", "N", "N"});
  if (member)
    types.push_back({"", "会员票", showCents > 1000 ? showCents - 1000 : showCents, "N", "N", "Y"});
  return types;
}

// The offered type a ticket names: by the name the price answer gave, or by code (older callers).
const OfferedType* typeNamed(const std::vector<OfferedType>& offered, const std::string& name) {
  auto t = std::find_if(offered.begin(), offered.end(), [&](const OfferedType& o) {
    return o.name == name || (!o.code.empty() && o.code == name);
  });
  return t == offered.end() ? nullptr : &*t;
}

// The tickets at the prices the show offers (one ticket type per price entry); nothing when an
// entry is not the price of its type. The caller holds the store's lock.
std::optional<int64_t> ticketPrices(Store& store, const Params& p) {
  auto types = split(get(p, "ticketTypeList"), '|'), prices = split(get(p, "priceList"), '|');
  if (types.empty() || types.size() != prices.size()) return std::nullopt;
  const auto offered = showTypes(store, p, !get(p, "cardFacadeCd").empty());
  if (!offered) return std::nullopt;
  int64_t total = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    int64_t cents = 0;
    const OfferedType* t = typeNamed(*offered, types[i]);
    if (!parseYuan(prices[i], cents) || !t || t->cents != cents) return std::nullopt;
    total += cents;
  }
  return total;
}

// The uses a count card pays for the tickets: one for each (every type the sandbox sells takes one
// use); nothing when a ticket's type may not be paid with a count card.
std::optional<int64_t> countCardUses(Store& store, const Params& p) {
  const auto offered = showTypes(store, p, true);
  if (!offered) return std::nullopt;
  int64_t uses = 0;
  for (const auto& type : split(get(p, "ticketTypeList"), '|')) {
    const OfferedType* t = typeNamed(*offered, type);
    if (!t || t->countCard != "Y") return std::nullopt;
    ++uses;
  }
  return uses;
}

// A paid checkout charges the tickets at the cinema's prices and the service fees.
std::optional<int64_t> checkoutDue(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  auto prices = ticketPrices(ctx.store, p);
  if (!prices) return std::nullopt;
  int64_t total = *prices;
  for (const auto& entry : split(get(p, "feeList"), '|')) {
    int64_t cents = 0;
    if (!parseYuan(entry, cents)) return std::nullopt;
    total += cents;
  }
  return total;
}

// A step of a checkout inside its transaction (charging a card, spending vouchers); a refusal
// undoes the whole checkout.
using CheckoutStep = std::function<std::optional<PhoneAnswer>(Store&, int64_t dueCents)>;

PhoneAnswer checkout(PhoneContext& ctx, const Params& p, const std::string& payment,
                     const CheckoutStep& step = {}) {
  const std::string user = get(p, "phoneUserName"), orderNo = get(p, "orderNo");
  Lock lock(ctx.store.mutex());
  auto& db = ctx.store.db();
  auto prior = query(
      db, "SELECT booking_id, confirmation_id, account FROM bookings WHERE order_no=?", orderNo);
  if (prior.executeStep()) {
    if (prior.getColumn(2).getString() != user) return PhoneAnswer::fail(40004, "订单号已被使用");
    return bookingAnswer(prior.getColumn(0).getString(), prior.getColumn(1).getString());
  }
  ShowKey show;
  if (!findShow(ctx.store, p, show)) return PhoneAnswer::fail(40001, "场次不存在");
  auto locks =
      query(db,
            "SELECT seat_id FROM seat_locks WHERE cinema_link_id=? AND seq_no=? AND account=? "
            "AND order_no=? AND expires>? ORDER BY seat_id",
            show.link, show.seq, user, orderNo, ctx.store.now());
  std::vector<std::string> seats;
  while (locks.executeStep()) seats.push_back(locks.getColumn(0).getString());
  if (seats.empty()) return PhoneAnswer::fail(40002, "锁座已超时，请重新选座");
  if (get(p, "ticketCount") != std::to_string(seats.size()))
    return PhoneAnswer::fail(40003, "票数与锁座不符");
  // Each seat is one ticket: a list shorter or longer than the seats would book a seat unpriced.
  for (const char* list : {"ticketTypeList", "priceList", "feeList"})
    if (split(get(p, list), '|').size() != seats.size())
      return PhoneAnswer::fail(40009, "票类、票价和服务费须与座位一一对应");
  int64_t priceCents = 0, feeCents = 0;
  for (auto [list, sum] :
       {std::pair{get(p, "priceList"), &priceCents}, std::pair{get(p, "feeList"), &feeCents}}) {
    for (const auto& entry : split(list, '|')) {
      int64_t cents = 0;
      if (!parseYuan(entry, cents)) return PhoneAnswer::fail(40005, "票价或服务费格式错误");
      *sum += cents;
    }
  }

  // The booking records the cinema's prices, never a list the client made up.
  if (!ticketPrices(ctx.store, p)) return PhoneAnswer::fail(40006, "票价与影院票价不符");

  StoreTransaction tx(ctx.store);
  if (step)
    if (auto refused = step(ctx.store, priceCents + feeCents)) return *refused;  // rolls back
  const std::string bookingId = ctx.store.unusedDigits("bookings", "booking_id", 12),
                    confirmationId = ctx.store.unusedDigits("bookings", "confirmation_id", 8);
  if (bookingId.empty() || confirmationId.empty())
    return PhoneAnswer::fail(kRefuseInternal, "服务暂时不可用");  // rolls back
  std::string seatList;
  for (const auto& seat : seats) {
    seatList += (seatList.empty() ? "" : "|") + seat;
    query(db, "INSERT INTO sold_seats VALUES(?,?,?,?)", show.link, show.seq, seat, bookingId)
        .exec();
  }
  query(db, "DELETE FROM seat_locks WHERE cinema_link_id=? AND seq_no=? AND order_no=?", show.link,
        show.seq, orderNo)
      .exec();
  query(db, "INSERT INTO booking_amounts VALUES(?,?,?)", orderNo, priceCents, feeCents).exec();
  query(db, "INSERT INTO bookings VALUES(?,?,?,?,?,?,?,?,?)", orderNo, bookingId, confirmationId,
        user, show.link, show.seq, seatList, payment, ctx.store.now())
      .exec();
  tx.commit();
  return bookingAnswer(bookingId, confirmationId);
}

// ---- seat plans, sold seats and prices -------------------------------------------------------

PhoneAnswer qrySeatWithDate(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  if (!cinemaExists(ctx.store, get(p, "cinemaId"), get(p, "cinemaLinkId")))
    return PhoneAnswer::fail(30001, "影院不存在");
  auto hall = ctx.store.query("SELECT 1 FROM halls WHERE cinema_link_id=? AND hall_id=?",
                              get(p, "cinemaLinkId"), get(p, "hallId"));
  if (!hall.executeStep()) return PhoneAnswer::fail(40007, "影厅不存在");
  std::string doc = seatPlanDocument(ctx.store, get(p, "cinemaLinkId"), get(p, "hallId"), false);
  // The answer's root holds the plan: drop the document element the archive wraps it in.
  const std::string open = "<seatPlanDocument>", close = "</seatPlanDocument>";
  if (doc.rfind(open, 0) == 0 && doc.size() >= open.size() + close.size())
    doc = doc.substr(open.size(), doc.size() - open.size() - close.size());
  return PhoneAnswer::ok(doc);
}

// The taken seats of a show's section: sold, or held by a lock that has not run out (anyone's).
PhoneAnswer qryTicket(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  ShowKey show;
  if (!findShow(ctx.store, p, show)) return PhoneAnswer::fail(40001, "场次不存在");
  const std::string section = get(p, "sectionId");
  auto seats = ctx.store.query(
      "SELECT t.seat_id FROM (SELECT seat_id FROM sold_seats WHERE cinema_link_id=?1 AND seq_no=?2 "
      "UNION SELECT seat_id FROM seat_locks WHERE cinema_link_id=?1 AND seq_no=?2 AND expires>?3) "
      "t "
      "JOIN seats s ON s.cinema_link_id=?1 AND s.hall_id=?4 AND s.seat_id=t.seat_id "
      "WHERE s.section_id=?5 ORDER BY s.y, s.x",
      show.link, show.seq, ctx.store.now(), show.hall, section);
  XmlOut x;
  x.open("showSeats", {{"result", "0"},
                       {"message", "成功"},
                       {"seatUpdateTime", hallSeatUpdateTime(ctx.store, show.link, show.hall)}});
  x.open("section", {{"id", section}});
  while (seats.executeStep()) {
    const std::string id = seats.getColumn(0).getString();
    const auto colon = id.find(':');
    x.empty("seat", {{"rowId", id.substr(0, colon)},
                     {"columnId", colon == std::string::npos ? id : id.substr(colon + 1)}});
  }
  x.close().close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryPrice(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  const auto types = showTypes(ctx.store, p, !get(p, "cardNum").empty());
  if (!types) return PhoneAnswer::fail(40001, "场次不存在");
  XmlOut x;
  x.open("section", {{"id", get(p, "sectionId")}, {"maxDisTkts", "2"}});
  for (const auto& t : *types)
    x.empty("ticket", {{"name", t.name},
                       {"price", money(t.cents)},
                       {"favorableFlg", t.favorable},
                       {"maxTkts", t.favorable == "Y" ? "2" : "0"},
                       {"marketPriceFlg", t.market},
                       {"isAllowPayCountCard", t.countCard},
                       {"consumeTimes", "1"}});
  x.close();
  return PhoneAnswer::ok(x.str());
}

// ---- card and voucher checkouts ----------------------------------------------------------------

CheckoutStep cardStep(const Params& p, bool charge) {
  return [p, charge](Store& store, int64_t due) -> std::optional<PhoneAnswer> {
    const std::string card = get(p, "cardFacadeCd");
    if (auto refused = checkCard(store, card, get(p, "cinemaLinkId"), get(p, "cardPass")))
      return refused;
    if (!charge) return std::nullopt;  // a reservation is paid when the tickets are collected
    // A count card pays in uses, as its card information counts them; any other card in money.
    const bool count = isCountCard(store, card);
    int64_t cost = due;
    if (count) {
      auto uses = countCardUses(store, p);
      if (!uses) return PhoneAnswer::fail(51002, "此次数卡不支持购买非次数支付的票类！");
      cost = *uses * kUseUnits;
    }
    auto q = store.query("SELECT balance_cents FROM member_cards WHERE card_no=?", card);
    if (!q.executeStep() || q.getColumn(0).getInt64() < cost)
      return PhoneAnswer::fail(51001, count ? "会员卡次数不足" : "会员卡余额不足");
    recordCardOrder(store, p, cost, q.getColumn(0).getInt64());
    store.query("UPDATE member_cards SET balance_cents=balance_cents-? WHERE card_no=?", cost, card)
        .exec();
    recordCardChange(store, card, "consume", -cost, localDateTime(store.now()),
                     "购票 " + get(p, "orderNo"));
    return std::nullopt;
  };
}

CheckoutStep voucherStep(const Params& p) {
  return [p](Store& store, int64_t) -> std::optional<PhoneAnswer> {
    auto codes = split(get(p, "voucherMarkIdList"), '|');
    if (codes.empty() || get(p, "ticketCount") != std::to_string(codes.size()))
      return PhoneAnswer::fail(52001, "电子券数量与票数不符");
    std::set<std::string> unique(codes.begin(), codes.end());
    if (unique.size() != codes.size()) return PhoneAnswer::fail(52002, "电子券重复");
    for (const auto& code : codes) {
      auto v = store.query("SELECT used FROM vouchers WHERE code=? AND cinema_link_id=?", code,
                           get(p, "cinemaLinkId"));
      if (!v.executeStep()) return PhoneAnswer::fail(52003, "电子券不存在：" + code);
      if (v.getColumn(0).getInt() != 0) return PhoneAnswer::fail(52004, "电子券已使用：" + code);
      store.query("UPDATE vouchers SET used=1 WHERE code=?", code).exec();
    }
    return std::nullopt;
  };
}

// The vouchers a make-up payment of the order leaves unpaid ("a|b", one per ticket), as its
// voucher balance query named them; nothing for an order paid whole. The caller holds the lock.
std::optional<std::string> makeUpVouchers(Store& store, const Params& p) {
  auto q = store.query("SELECT codes FROM voucher_balances WHERE order_no=? AND account=?",
                       get(p, "orderNo"), get(p, "phoneUserName"));
  if (!q.executeStep()) return std::nullopt;
  return q.getColumn(0).getString();
}

// What is still due per ticket after its voucher. The order is then paid by a make-up payment:
// its wallet checkout charges only this, and spends the vouchers.
PhoneAnswer qryVoucherTicketBalance(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  if (!cinemaExists(ctx.store, get(p, "cinemaId"), get(p, "cinemaLinkId")))
    return PhoneAnswer::fail(30001, "影院不存在");
  auto prices = split(get(p, "priceList"), '|'), codes = split(get(p, "voucherMarkIdList"), '|'),
       seats = split(get(p, "seatList"), '|');
  if (prices.empty() || prices.size() != codes.size())
    return PhoneAnswer::fail(52001, "电子券数量与票数不符");
  XmlOut x;
  // One child of the list's own name per ticket, in the order of the price list.
  x.open("voucherTicketBalances");
  for (size_t i = 0; i < prices.size(); ++i) {
    int64_t price = 0;
    if (!parseYuan(prices[i], price)) return PhoneAnswer::fail(40005, "票价格式错误");
    auto v = ctx.store.query(
        "SELECT value_cents FROM vouchers WHERE code=? AND cinema_link_id=? AND used=0", codes[i],
        get(p, "cinemaLinkId"));
    if (!v.executeStep()) return PhoneAnswer::fail(52003, "电子券不可用：" + codes[i]);
    const int64_t value = v.getColumn(0).getInt64();
    x.empty("voucherTicketBalances", {{"ticketBalance", money(price > value ? price - value : 0)},
                                      {"seatId", i < seats.size() ? seats[i] : ""},
                                      {"voucherMarkId", codes[i]},
                                      {"price", money(price)},
                                      {"voucherValue", money(value)}});
  }
  x.close();
  ctx.store
      .query("INSERT OR REPLACE INTO voucher_balances VALUES(?,?,?)", get(p, "orderNo"),
             get(p, "phoneUserName"), get(p, "voucherMarkIdList"))
      .exec();
  return PhoneAnswer::ok(x.str());
}

// A wallet checkout charges the order's amount; a make-up payment (its vouchers named by a voucher
// balance query) only what each voucher leaves of its ticket at the cinema's prices, plus the
// fees. Nothing for anything else: a voucher gone, or prices the cinema does not sell at.
std::optional<int64_t> fixOrderDue(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  auto codes = makeUpVouchers(ctx.store, p);
  if (!codes) return checkoutDue(ctx, p);
  const auto vouchers = split(*codes, '|'), prices = split(get(p, "priceList"), '|');
  if (!ticketPrices(ctx.store, p) || vouchers.size() != prices.size()) return std::nullopt;
  int64_t due = 0;
  for (size_t i = 0; i < prices.size(); ++i) {
    int64_t price = 0;
    auto v = ctx.store.query(
        "SELECT value_cents FROM vouchers WHERE code=? AND cinema_link_id=? AND used=0",
        vouchers[i], get(p, "cinemaLinkId"));
    if (!parseYuan(prices[i], price) || !v.executeStep()) return std::nullopt;
    due += std::max<int64_t>(price - v.getColumn(0).getInt64(), 0);
  }
  for (const auto& entry : split(get(p, "feeList"), '|')) {
    int64_t cents = 0;
    if (!parseYuan(entry, cents)) return std::nullopt;
    due += cents;
  }
  return due;
}

// Pay-done: the wallet pays for an order once. A payment for an order already booked (by an
// earlier payment or at the counter) is refused, so the payment service refunds it in full. A
// make-up payment spends the order's vouchers with the booking.
PhoneAnswer fixOrder(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  if (ctx.store.query("SELECT 1 FROM bookings WHERE order_no=?", get(p, "orderNo")).executeStep())
    return PhoneAnswer::fail(40008, "该订单已支付");
  auto codes = makeUpVouchers(ctx.store, p);
  if (!codes) return checkout(ctx, p, "alipay");
  Params withVouchers = p;
  withVouchers["voucherMarkIdList"] = *codes;
  return checkout(ctx, p, "alipay-voucher", voucherStep(withVouchers));
}

const std::vector<std::string> kCheckoutKeys = {
    "phoneUserName",  "orderNo",   "ticketCount", "cinemaId", "cinemaLinkId",
    "hallId",         "filmId",    "showSeqNo",   "showDate", "showTime",
    "ticketTypeList", "priceList", "feeList"};

std::vector<std::string> plus(std::vector<std::string> base,
                              std::initializer_list<std::string> more) {
  base.insert(base.end(), more);
  return base;
}

}  // namespace

void addTicketActions(PhoneService& s) {
  const std::vector<std::string> lockKeys = {"phoneUserName", "orderNo",  "ticketCount", "cinemaId",
                                             "cinemaLinkId",  "hallId",   "sectionId",   "filmId",
                                             "showSeqNo",     "showDate", "showTime",    "seatId",
                                             "randKey"};
  s.add("phoneLockSeatV1",
        {.required = lockKeys, .isSigned = true, .checkKeys = lockKeys, .run = phoneLockSeatV1});
  const std::vector<std::string> unlockKeys = {"phoneUserName", "cinemaId", "cinemaLinkId",
                                               "randKey"};
  s.add("phoneUnlockSeatV1", {.required = unlockKeys,
                              .isSigned = true,
                              .checkKeys = unlockKeys,
                              .run = phoneUnlockSeatV1});
  auto cashKeys = plus(kCheckoutKeys, {"phoneNo", "randKey"});
  s.add("fixCashOrder",
        {.required = cashKeys,
         .isSigned = true,
         .checkKeys = cashKeys,
         .run = [](PhoneContext& c, const Params& p) { return checkout(c, p, "cash"); }});
  s.add("resCashOrder",
        {.required = cashKeys,
         .isSigned = true,
         .checkKeys = cashKeys,
         .run = [](PhoneContext& c, const Params& p) { return checkout(c, p, "cash-reserved"); }});
  auto cardKeys = plus(kCheckoutKeys, {"cardFacadeCd", "cardPass", "disTicketCount", "randKey"});
  s.add("fixMemberCardOrder", {.required = cardKeys,
                               .isSigned = true,
                               .checkKeys = cardKeys,
                               .run = [](PhoneContext& c, const Params& p) {
                                 return checkout(c, p, "card", cardStep(p, true));
                               }});
  s.add("resMemberCardOrder", {.required = cardKeys,
                               .isSigned = true,
                               .checkKeys = cardKeys,
                               .run = [](PhoneContext& c, const Params& p) {
                                 return checkout(c, p, "card-reserved", cardStep(p, false));
                               }});
  auto voucherKeys = plus(kCheckoutKeys, {"voucherMarkIdList", "phoneNo", "randKey"});
  s.add("fixVoucherOrder", {.required = voucherKeys,
                            .isSigned = true,
                            .checkKeys = voucherKeys,
                            .run = [](PhoneContext& c, const Params& p) {
                              return checkout(c, p, "voucher", voucherStep(p));
                            }});
  const std::vector<std::string> balanceKeys = {"phoneUserName",     "orderNo",  "cinemaId",
                                                "cinemaLinkId",      "refSeqNo", "priceList",
                                                "voucherMarkIdList", "seatList"};
  auto balanceRequired = balanceKeys;
  balanceRequired.push_back("sectionId");
  s.add("qryVoucherTicketBalance", {.required = balanceRequired,
                                    .isSigned = true,
                                    .checkKeys = balanceKeys,
                                    .run = qryVoucherTicketBalance,
                                    .signedWithoutRandKey = true});
  s.add("qrySeatWithDate",
        {.required = {"cinemaId", "cinemaLinkId", "hallId", "date"}, .run = qrySeatWithDate});
  s.add("qryTicket", {.required = {"cinemaId", "cinemaLinkId", "sectionId", "hallId", "filmId",
                                   "showSeqNo", "showDate", "showTime"},
                      .run = qryTicket});
  s.add("qryPrice",
        {.required = {"cinemaId", "cinemaLinkId", "showDate", "filmId", "showTime", "hallId",
                      "sectionId", "throughFlg", "throughSeq", "soldBySystem", "cardNum"},
         .run = qryPrice});
  auto fixOrderKeys = plus(kCheckoutKeys, {"phoneNo", "payment", "randKey"});
  s.add("fixOrder", {.required = fixOrderKeys,
                     .isSigned = true,
                     .checkKeys = fixOrderKeys,
                     .payDoneOnly = true,
                     .run = fixOrder,
                     .amountDue = fixOrderDue});
}

}  // namespace rg::sandbox
