// Phone actions of accounts: registration, passwords, favourites, linked cards and order lists.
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

// ---- accounts --------------------------------------------------------------------------------

// A password's format is that of what the customer typed without surrounding spaces; the
// password itself is kept as sent, so that it signs in as typed.
bool passwordFormat(const std::string& pass) {
  // Leading and trailing spaces, tabs, CR and LF are ignored, and what is left must be 6 to 16
  // ASCII letters or digits. " abc123 " passes, "abc 123" fails, and an all-blank string stops at
  // the npos check.
  static const std::regex passRe("^[a-zA-Z0-9]{6,16}$");
  const size_t first = pass.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  const size_t last = pass.find_last_not_of(" \t\r\n");
  return std::regex_match(pass.substr(first, last - first + 1), passRe);
}

PhoneAnswer phoneUserRegister(PhoneContext& ctx, const Params& p) {
  // Each unit is an ASCII letter, digit or underscore, or a three-byte UTF-8 sequence whose lead
  // byte lies in E4 to E9. A name needs 3 to 20 such units, so a multi-byte name is measured in
  // characters rather than bytes.
  static const std::regex nameRe("^([a-zA-Z0-9_]|[\\xE4-\\xE9][\\x80-\\xBF]{2}){3,20}$");
  const std::string name = get(p, "phoneUserName"), pass = get(p, "phoneUserPass");
  // A mobile number may come with its "+86", as typed.
  if (!std::regex_match(name, nameRe) && !validMobileWithPrefix(name))
    return PhoneAnswer::fail(10003, "用户名格式错误");
  // Each refused field gets its own code: 10003 for the name, 10004 for the password, 10005 for
  // the gender and 10001 for a name already taken.
  if (!passwordFormat(pass)) return PhoneAnswer::fail(10004, "密码格式错误");
  if (get(p, "gender") != "M" && get(p, "gender") != "F")
    return PhoneAnswer::fail(10005, "性别参数错误");
  // The lock is held from the uniqueness check through the inserts, so two registrations of one
  // name cannot both pass the check.
  Lock lock(ctx.store.mutex());
  // A name is taken if it is already an account or the identifier of a credential of type 2 or 3.
  auto taken =
      ctx.store.query("SELECT 1 FROM credentials WHERE identifier=? AND type IN (2,3)", name);
  if (accountExists(ctx.store, name) || taken.executeStep())
    return PhoneAnswer::fail(10001, "用户名已存在");
  // The account row and its own type-2 credential are written together or not at all.
  StoreTransaction tx(ctx.store);
  std::string salt = Store::newSalt();
  ctx.store
      .query("INSERT INTO accounts VALUES(?,?,?,?,?,?,?,?,?,?)", name, salt,
             Store::hashSecret(salt, pass), Store::randomToken(), get(p, "email"), get(p, "birth"),
             get(p, "idcard"), get(p, "gender"), get(p, "question"), get(p, "answer"))
      .exec();
  ctx.store
      .query("INSERT INTO credentials(account, type, identifier, display_name) VALUES(?,2,?,?)",
             name, name, name)
      .exec();
  tx.commit();
  // The client reads the registered name from the answer.
  XmlOut x;
  x.leaf("phoneUserName", name);
  return PhoneAnswer::ok(x.str());
}

// The new password's format is checked before the store is locked. An unknown name and a wrong old
// password both answer 10002. A change writes a fresh salt with the new hash, so the old password
// no longer matches.
PhoneAnswer phoneUserPasswordModify(PhoneContext& ctx, const Params& p) {
  if (!passwordFormat(get(p, "phoneUserNewPass")))
    return PhoneAnswer::fail(10004, "新密码格式错误");
  Lock lock(ctx.store.mutex());
  auto q =
      ctx.store.query("SELECT salt, pass_hash FROM accounts WHERE name=?", get(p, "phoneUserName"));
  if (!q.executeStep() ||
      !ctx.store.checkSecret(q.getColumn(0).getString(), q.getColumn(1).getString(),
                             get(p, "phoneUserPass")))
    return PhoneAnswer::fail(10002, "原密码错误");
  std::string salt = Store::newSalt();
  ctx.store
      .query("UPDATE accounts SET salt=?, pass_hash=? WHERE name=?", salt,
             Store::hashSecret(salt, get(p, "phoneUserNewPass")), get(p, "phoneUserName"))
      .exec();
  return PhoneAnswer::ok();
}

// stoi reads a leading number, so "5x" gives 5. Text with no number leaves num at 0 and is refused
// like a zero or negative count.
PhoneAnswer phoneUserFavoriteCinema(PhoneContext& ctx, const Params& p) {
  int num = 0;
  try {
    num = std::stoi(get(p, "num"));
  } catch (...) {
  }
  if (num <= 0) return PhoneAnswer::fail(kRefuseMissingParameter, "num 参数错误");
  Lock lock(ctx.store.mutex());
  if (!accountExists(ctx.store, get(p, "webUserName")))
    return PhoneAnswer::fail(10006, "用户不存在");
  // Favourites come in insertion order, at most num of them.
  auto q = ctx.store.query(std::string("SELECT ") + kCinemaColumns +
                               " FROM favourites f JOIN cinemas c ON c.link_id=f.cinema_link_id "
                               "WHERE f.account=? ORDER BY f.rowid LIMIT ?",
                           get(p, "webUserName"), num);
  // Each cinema also names its city as `local`, which the client compares with the current city.
  XmlOut x;
  x.open("cinemas");
  while (q.executeStep())
    x.empty("cinema", {{"id", q.getColumn(0).getString()},
                       {"linkId", q.getColumn(1).getString()},
                       {"name", q.getColumn(2).getString()},
                       {"city", q.getColumn(3).getString()},
                       {"local", q.getColumn(3).getString()},
                       {"address", q.getColumn(4).getString()},
                       {"phone", q.getColumn(5).getString()}});
  x.close();
  return PhoneAnswer::ok(x.str());
}

// Each linked card is written with its fields as child elements. The card centre name comes from
// the cinema's city, and the balance comes from cents through money.
PhoneAnswer phoneUserCardRelationList(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  auto q = ctx.store.query(
      "SELECT m.card_no, m.cinema_link_id, c.name, c.id, m.grade, m.grade_discount, "
      "m.balance_cents, c.city "
      "FROM card_relations r JOIN member_cards m ON m.card_no=r.card_no "
      "JOIN cinemas c ON c.link_id=m.cinema_link_id WHERE r.account=? ORDER BY r.rowid",
      get(p, "phoneUserName"));
  XmlOut x;
  int n = 0;
  while (q.executeStep()) {
    ++n;
    // Child elements, as the clients read them.
    x.open("cardRelation")
        .leaf("cardFacadeCd", q.getColumn(0).getString())
        .leaf("cinemaLinkId", q.getColumn(1).getString())
        .leaf("cinemaName", q.getColumn(2).getString())
        .leaf("cinemaId", q.getColumn(3).getString())
        .leaf("memcardCenterName", cardCentreName(q.getColumn(7).getString()))
        .leaf("memcardCenterType", "1")
        .leaf("gradeName", q.getColumn(4).getString())
        .leaf("gradeDiscount", q.getColumn(5).getString())
        .leaf("balance", money(q.getColumn(6).getInt64()))
        .close();
  }
  // An account with no linked card gets code 51650 rather than an empty list.
  if (n == 0) return PhoneAnswer::fail(51650, "没有绑定的会员卡");
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer phoneUserOrders(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  // When a booking has no booking_amounts row, the price is the show's price times the seat count.
  // The count is the number of '|' separators plus one: "3|4|5" has two bars and so three seats.
  // The fee then defaults to 0.
  auto q = ctx.store.query(
      "SELECT b.order_no, b.booking_id, b.confirmation_id, b.cinema_link_id, b.seq_no, b.seats, "
      "s.show_date, s.show_time, s.film_id, f.name, c.name, "
      "COALESCE(a.price_cents, s.price_cents * (LENGTH(b.seats) - LENGTH(REPLACE(b.seats, '|', "
      "'')) + 1)), "
      "COALESCE(a.fee_cents, 0) FROM bookings b "
      "JOIN shows s ON s.cinema_link_id=b.cinema_link_id AND s.seq_no=b.seq_no "
      "LEFT JOIN booking_amounts a ON a.order_no=b.order_no "
      "JOIN films f ON f.id=s.film_id JOIN cinemas c ON c.link_id=b.cinema_link_id "
      // The end is exclusive: the list asks up to the day after the last day it shows.
      "WHERE b.account=? AND s.show_date >= ? AND s.show_date < ? ORDER BY b.created DESC",
      get(p, "phoneUserName"), get(p, "startDate"), get(p, "endDate"));
  XmlOut x;  // the orders lie right below the root: the order list reads "order[]"
  while (q.executeStep())
    x.empty("order",
            {{"orderNo", q.getColumn(0).getString()},
             {"bookingId", q.getColumn(1).getString()},
             {"confirmationId", q.getColumn(2).getString()},
             {"cinemaLinkId", q.getColumn(3).getString()},
             {"showSeqNo", q.getColumn(4).getString()},
             {"seats", q.getColumn(5).getString()},
             {"showDate", q.getColumn(6).getString()},
             {"showTime", q.getColumn(7).getString()},
             {"filmId", q.getColumn(8).getString()},
             {"filmName", q.getColumn(9).getString()},
             {"cinemaName", q.getColumn(10).getString()},
             {"ticketCount", std::to_string(split(q.getColumn(5).getString(), '|').size())},
             // What the user paid: the tickets' prices and their fees.
             {"priceTotal", money(q.getColumn(11).getInt64() + q.getColumn(12).getInt64())},
             {"fee", money(q.getColumn(12).getInt64())}});
  return PhoneAnswer::ok(x.str());
}

}  // namespace

// Each action lists its required parameters. Only phoneUserOrders sets isSigned, and its checkKeys
// name the same four parameters it requires.
void addAccountActions(PhoneService& s) {
  s.add("phoneUserRegister", {.required = {"phoneUserName", "phoneUserPass", "email", "birth",
                                           "idcard", "gender", "question", "answer"},
                              .run = phoneUserRegister});
  s.add("phoneUserPasswordModify",
        {.required = {"phoneUserName", "phoneUserPass", "phoneUserNewPass"},
         .run = phoneUserPasswordModify});
  s.add("phoneUserFavoriteCinema",
        {.required = {"webUserName", "num"}, .run = phoneUserFavoriteCinema});
  s.add("phoneUserCardRelationList",
        {.required = {"phoneUserName"}, .run = phoneUserCardRelationList});
  s.add("phoneUserOrders", {.required = {"phoneUserName", "startDate", "endDate", "randKey"},
                            .isSigned = true,
                            .checkKeys = {"phoneUserName", "startDate", "endDate", "randKey"},
                            .run = phoneUserOrders});
}

}  // namespace rg::sandbox
