// Phone actions of seat locks and checkout (also the pay-done fixOrder).
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "sandbox/PhoneService.h"
#include "sandbox/Store.h"
#include "sandbox/Xml.h"
#include "sandbox/actions/ActionSupport.h"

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
  SQLite::Transaction tx(db);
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

// Turns the order's locked seats into a booking. A repeat of the same order number answers the
// first booking.
// The tickets at the cinema's own prices (one ticket type per price entry); nothing when an entry
// is not the price of its type. The caller holds the store's lock.
std::optional<int64_t> ticketPrices(Store& store, const Params& p) {
  auto types = split(get(p, "ticketTypeList"), '|'), prices = split(get(p, "priceList"), '|');
  if (types.empty() || types.size() != prices.size()) return std::nullopt;
  int64_t total = 0;
  for (size_t i = 0; i < types.size(); ++i) {
    int64_t cents = 0;
    auto t = store.query("SELECT price_cents FROM ticket_types WHERE cinema_link_id=? AND code=?",
                         get(p, "cinemaLinkId"), types[i]);
    if (!parseYuan(prices[i], cents) || !t.executeStep() || t.getColumn(0).getInt64() != cents)
      return std::nullopt;
    total += cents;
  }
  return total;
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

PhoneAnswer checkout(PhoneContext& ctx, const Params& p, const std::string& payment) {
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
  int64_t priceCents = 0, feeCents = 0;
  for (auto [list, sum] :
       {std::pair{get(p, "priceList"), &priceCents}, std::pair{get(p, "feeList"), &feeCents}}) {
    if (list.empty()) continue;
    for (const auto& entry : split(list, '|')) {
      int64_t cents = 0;
      if (!parseYuan(entry, cents)) return PhoneAnswer::fail(40005, "票价或服务费格式错误");
      *sum += cents;
    }
  }

  // The booking records the cinema's prices, never a list the client made up.
  if (!ticketPrices(ctx.store, p)) return PhoneAnswer::fail(40006, "票价与影院票价不符");

  SQLite::Transaction tx(db);
  const std::string bookingId = Store::randomDigits(12), confirmationId = Store::randomDigits(8);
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
  auto fixOrderKeys = plus(kCheckoutKeys, {"phoneNo", "payment", "randKey"});
  s.add("fixOrder",
        {.required = fixOrderKeys,
         .isSigned = true,
         .checkKeys = fixOrderKeys,
         .payDoneOnly = true,
         .run = [](PhoneContext& c, const Params& p) { return checkout(c, p, "alipay"); },
         .amountDue = checkoutDue});
}

}  // namespace rg::sandbox
