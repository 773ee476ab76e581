// Phone actions of goods orders (also the pay-done fixPosHold).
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

// ---- goods orders ----------------------------------------------------------------------------

PhoneAnswer qryUserPosHoldOrder(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  if (!accountExists(ctx.store, get(p, "phoneUserName")))
    return PhoneAnswer::fail(10006, "用户不存在");
  auto q = ctx.store.query(
      "SELECT c.name, c.id, c.link_id, h.hold_id, h.created FROM pos_holds h "
      "JOIN cinemas c ON c.link_id=h.cinema_link_id WHERE h.account=? "
      "ORDER BY c.link_id, h.created DESC, h.hold_id",
      get(p, "phoneUserName"));
  XmlOut x;
  x.open("holdDetails");
  std::string cinema;
  while (q.executeStep()) {
    if (q.getColumn(2).getString() != cinema) {
      if (!cinema.empty()) x.close();
      cinema = q.getColumn(2).getString();
      x.open("cinema", {{"cinemaName", q.getColumn(0).getString()},
                        {"cinemaId", q.getColumn(1).getString()},
                        {"cinemaLinkId", cinema}});
    }
    x.empty("holdDetail", {{"id", q.getColumn(3).getString()},
                           {"datetime", localDateTime(q.getColumn(4).getInt64())}});
  }
  if (!cinema.empty()) x.close();
  x.close();
  return PhoneAnswer::ok(x.str());
}

// The whole goods order, as the order query and the pay-done fixing answer it.
PhoneAnswer holdDetailAnswer(Store& store, const std::string& holdId) {
  auto q = store.query(
      "SELECT h.created, h.status, p.pass, h.amount_cents FROM pos_holds h "
      "JOIN pos_hold_passes p ON p.hold_id=h.hold_id WHERE h.hold_id=?",
      holdId);
  if (!q.executeStep()) return PhoneAnswer::fail(60002, "卖品订单不存在");
  XmlOut x;
  x.open("holdDetail", {{"id", holdId},
                        {"datetime", localDateTime(q.getColumn(0).getInt64())},
                        {"status", q.getColumn(1).getString()},
                        {"pass", q.getColumn(2).getString()},
                        {"total", money(q.getColumn(3).getInt64())},
                        {"totalDiscount", money(0)}});
  auto l = store.query(
      "SELECT name, count, price_cents FROM pos_hold_lines WHERE hold_id=? ORDER BY rowid", holdId);
  while (l.executeStep())
    x.empty("good", {{"name", l.getColumn(0).getString()},
                     {"count", l.getColumn(1).getString()},
                     {"total", money(l.getColumn(1).getInt64() * l.getColumn(2).getInt64())}});
  x.close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryPosHoldOrder(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  auto q = ctx.store.query(
      "SELECT 1 FROM pos_holds WHERE hold_id=? AND cinema_id=? AND cinema_link_id=?",
      get(p, "holdId"), get(p, "cinemaId"), get(p, "cinemaLinkId"));
  if (!q.executeStep()) return PhoneAnswer::fail(60002, "卖品订单不存在");
  return holdDetailAnswer(ctx.store, get(p, "holdId"));
}

// The goods at the cinema's own prices; a price the cinema does not sell at charges nothing valid.
std::optional<int64_t> goodsDue(PhoneContext& ctx, const Params& p) {
  auto ids = split(get(p, "goodsIdList"), '|'), counts = split(get(p, "goodsCountList"), '|'),
       prices = split(get(p, "goodsPriceList"), '|');
  if (ids.empty() || ids.size() != counts.size() || ids.size() != prices.size())
    return std::nullopt;
  Lock lock(ctx.store.mutex());
  int64_t total = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    int64_t cents = 0;
    if (!parseYuan(prices[i], cents) || counts[i].empty() || counts[i].size() > 3 ||
        counts[i].find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    auto g = ctx.store.query("SELECT price_cents FROM goods WHERE cinema_link_id=? AND goods_id=?",
                             get(p, "cinemaLinkId"), ids[i]);
    if (!g.executeStep() || g.getColumn(0).getInt64() != cents) return std::nullopt;
    total += std::stoll(counts[i]) * cents;
  }
  return total;
}

// Pay-done: turns a paid goods order into a hold with a pickup password.
PhoneAnswer fixPosHold(PhoneContext& ctx, const Params& p) {
  static const std::regex countRe("^[1-9][0-9]{0,2}$");
  auto ids = split(get(p, "goodsIdList"), '|'), counts = split(get(p, "goodsCountList"), '|'),
       prices = split(get(p, "goodsPriceList"), '|');
  if (ids.empty() || ids.size() > 50 || ids.size() != counts.size() || ids.size() != prices.size())
    return PhoneAnswer::fail(60001, "卖品列表错误");
  Lock lock(ctx.store.mutex());
  auto& db = ctx.store.db();
  if (!accountExists(ctx.store, get(p, "phoneUserName")))
    return PhoneAnswer::fail(10006, "用户不存在");
  if (!cinemaExists(ctx.store, get(p, "cinemaId"), get(p, "cinemaLinkId")))
    return PhoneAnswer::fail(30001, "影院不存在");
  struct Line {
    std::string id, name;
    int64_t count, cents;
  };
  std::vector<Line> lines;
  int64_t total = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    int64_t cents = 0;
    if (!std::regex_match(counts[i], countRe) || !parseYuan(prices[i], cents))
      return PhoneAnswer::fail(60001, "卖品数量或价格错误");
    auto g = query(db, "SELECT name, price_cents FROM goods WHERE cinema_link_id=? AND goods_id=?",
                   get(p, "cinemaLinkId"), ids[i]);
    if (!g.executeStep()) return PhoneAnswer::fail(60003, "卖品不存在：" + ids[i]);
    // The wallet was paid at these prices: a price the cinema does not sell at is refused.
    if (g.getColumn(1).getInt64() != cents)
      return PhoneAnswer::fail(60004, "卖品价格已变化：" + ids[i]);
    lines.push_back({ids[i], g.getColumn(0).getString(), std::stoll(counts[i]), cents});
    total += lines.back().count * cents;
  }
  SQLite::Transaction tx(db);
  const std::string holdId = Store::randomDigits(12);
  std::string goods;
  for (const auto& l : lines) {
    goods += (goods.empty() ? "" : "|") + l.id + ":" + std::to_string(l.count);
    query(db, "INSERT INTO pos_hold_lines VALUES(?,?,?,?,?)", holdId, l.id, l.name, l.count,
          l.cents)
        .exec();
  }
  query(db, "INSERT INTO pos_holds VALUES(?,?,?,?,?,?,'N',?)", holdId, get(p, "phoneUserName"),
        get(p, "cinemaId"), get(p, "cinemaLinkId"), goods, total, ctx.store.now())
      .exec();
  query(db, "INSERT INTO pos_hold_passes VALUES(?,?)", holdId, Store::randomDigits(6)).exec();
  tx.commit();
  return holdDetailAnswer(ctx.store, holdId);
}

}  // namespace

void addGoodsActions(PhoneService& s) {
  s.add("qryUserPosHoldOrder", {.required = {"phoneUserName"}, .run = qryUserPosHoldOrder});
  s.add("qryPosHoldOrder",
        {.required = {"cinemaId", "cinemaLinkId", "holdId"}, .run = qryPosHoldOrder});
  s.add("fixPosHold",
        {.required = {"cinemaId", "cinemaLinkId", "phoneUserName", "goodsIdList", "goodsCountList",
                      "goodsPriceList", "payment", "randKey", "token"},
         .payDoneOnly = true,
         .run = fixPosHold,
         .amountDue = goodsDue});
}

}  // namespace rg::sandbox
