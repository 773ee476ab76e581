// Phone actions of concessions: classes, goods, card prices, tokens and goods orders (also the
// pay-done fixPosHold).
#include <functional>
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
  // The account check and the read run under the store's lock, so the listed holds come from one
  // state of the store.
  Lock lock(ctx.store.mutex());
  if (!accountExists(ctx.store, get(p, "phoneUserName")))
    return PhoneAnswer::fail(10006, "用户不存在");
  // Rows are sorted by cinema link first, so each cinema's holds arrive together and its element
  // opens once. Within a cinema the newest hold comes first, and the hold id breaks ties.
  auto q = ctx.store.query(
      "SELECT c.name, c.id, c.link_id, h.hold_id, h.created FROM pos_holds h "
      "JOIN cinemas c ON c.link_id=h.cinema_link_id WHERE h.account=? "
      "ORDER BY c.link_id, h.created DESC, h.hold_id",
      get(p, "phoneUserName"));
  XmlOut x;
  x.open("holdDetails");
  std::string cinema;
  while (q.executeStep()) {
    // When the link changes, the open cinema element is closed before the next one opens. The
    // empty string means none is open yet. Rows linked 1001, 1001, 2001 give two cinema elements,
    // holding two holds and one.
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
  // With no holds nothing was opened, so only the outer element is closed and the answer is an
  // empty holdDetails.
  if (!cinema.empty()) x.close();
  x.close();
  return PhoneAnswer::ok(x.str());
}

// The whole goods order, as the order query and both fixing actions answer it. `totalDiscount`
// and a line's `discountPrice` appear only when a member card paid less than the sell prices.
PhoneAnswer holdDetailAnswer(Store& store, const std::string& holdId) {
  // The inner join with the passes table means a hold without a pickup password row reads as
  // missing (60002). No lock is taken here, so callers must hold it.
  auto q = store.query(
      "SELECT h.created, h.status, p.pass, h.amount_cents FROM pos_holds h "
      "JOIN pos_hold_passes p ON p.hold_id=h.hold_id WHERE h.hold_id=?",
      holdId);
  if (!q.executeStep()) return PhoneAnswer::fail(60002, "卖品订单不存在");
  struct Line {
    std::string name, count;
    int64_t cents, paid;
    bool discounted;
  };
  std::vector<Line> lines;
  int64_t paid = 0;
  bool discounted = false;
  // Each line is left-joined to its card price. A line with no discount row gets NULL in the last
  // column and keeps its sell price.
  auto l = store.query(
      "SELECT l.name, l.count, l.price_cents, d.discount_cents FROM pos_hold_lines l "
      "LEFT JOIN pos_hold_discounts d ON d.hold_id=l.hold_id AND d.goods_id=l.goods_id "
      "WHERE l.hold_id=? ORDER BY l.rowid",
      holdId);
  while (l.executeStep()) {
    const bool off = !l.getColumn(3).isNull();
    // The unit is what one piece cost: the card price if there is one, else the sell price. For
    // example, G01 at 38.00 with a card price of 32.00, count 1, plus G05 at 16.00, count 2, gives
    // paid = 3200 + 3200 = 6400 cents.
    const int64_t unit = off ? l.getColumn(3).getInt64() : l.getColumn(2).getInt64();
    lines.push_back({l.getColumn(0).getString(), l.getColumn(1).getString(),
                     l.getColumn(2).getInt64(), unit, off});
    paid += l.getColumn(1).getInt64() * unit;
    discounted = discounted || off;
  }
  // The total is the hold row's stored amount, not a sum of the lines. For the example above the
  // row holds 7000, so total is 70.00 and totalDiscount is 64.00.
  const std::string when = localDateTime(q.getColumn(0).getInt64()),
                    status = q.getColumn(1).getString(), pass = q.getColumn(2).getString(),
                    total = money(q.getColumn(3).getInt64());
  XmlOut x;
  if (discounted)
    x.open("holdDetail", {{"id", holdId},
                          {"datetime", when},
                          {"status", status},
                          {"pass", pass},
                          {"total", total},
                          {"totalDiscount", money(paid)}});
  else
    x.open(
        "holdDetail",
        {{"id", holdId}, {"datetime", when}, {"status", status}, {"pass", pass}, {"total", total}});
  for (const auto& line : lines) {
    // The count is stored as text, so it is parsed back to a number for the line total.
    const int64_t n = std::stoll(line.count);
    if (line.discounted)
      x.empty("good", {{"name", line.name},
                       {"count", line.count},
                       {"price", money(line.cents)},
                       {"discountPrice", money(line.paid)},
                       {"total", money(n * line.paid)}});
    else
      x.empty("good", {{"name", line.name},
                       {"count", line.count},
                       {"price", money(line.cents)},
                       {"total", money(n * line.cents)}});
  }
  x.close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryPosHoldOrder(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  // The hold must belong to the given cinema id and link id pair, so a real hold id asked with
  // another cinema is answered as missing. All three values are bound as parameters, never pasted
  // into the SQL.
  auto q = ctx.store.query(
      "SELECT 1 FROM pos_holds WHERE hold_id=? AND cinema_id=? AND cinema_link_id=?",
      get(p, "holdId"), get(p, "cinemaId"), get(p, "cinemaLinkId"));
  if (!q.executeStep()) return PhoneAnswer::fail(60002, "卖品订单不存在");
  return holdDetailAnswer(ctx.store, get(p, "holdId"));
}

// The goods at the cinema's own prices; a price the cinema does not sell at charges nothing valid.
std::optional<int64_t> goodsDue(PhoneContext& ctx, const Params& p) {
  // The three '|'-joined lists are matched by position.
  auto ids = split(get(p, "goodsIdList"), '|'), counts = split(get(p, "goodsCountList"), '|'),
       prices = split(get(p, "goodsPriceList"), '|');
  if (ids.empty() || ids.size() != counts.size() || ids.size() != prices.size())
    return std::nullopt;
  Lock lock(ctx.store.mutex());
  int64_t total = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    int64_t cents = 0;
    // A count here is one to three digits, so "0" passes and adds nothing to the total. makeHold's
    // own pattern later requires 1 to 999.
    if (!parseYuan(prices[i], cents) || counts[i].empty() || counts[i].size() > 3 ||
        counts[i].find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    auto g = ctx.store.query("SELECT price_cents FROM goods WHERE cinema_link_id=? AND goods_id=?",
                             get(p, "cinemaLinkId"), ids[i]);
    // A goods id the cinema lacks, or a price that differs from its sell price by any cent, gives
    // no amount. For example, G01|G03 with counts 2|1 at 38.00|18.00 gives 2 × 3800 + 1800 = 9400
    // cents.
    if (!g.executeStep() || g.getColumn(0).getInt64() != cents) return std::nullopt;
    total += std::stoll(counts[i]) * cents;
  }
  return total;
}

// Makes a hold of the goods lists of `p` at the cinema's sell prices: counts within stock, stock
// lowered, a pickup password made. With a card, lines that have a card price are charged at it and
// the card pays the discounted total from its balance. `alsoDone` runs inside the hold's
// transaction with the new hold's id. The caller holds the store's lock.
PhoneAnswer makeHold(PhoneContext& ctx, const Params& p, const std::string& card,
                     const std::function<void(const std::string& holdId)>& alsoDone = {}) {
  // One to three digits with no leading zero, so 1 to 999.
  static const std::regex countRe("^[1-9][0-9]{0,2}$");
  auto ids = split(get(p, "goodsIdList"), '|'), counts = split(get(p, "goodsCountList"), '|'),
       prices = split(get(p, "goodsPriceList"), '|');
  // At most 50 lines. Every check below runs before the transaction starts, so any refusal leaves
  // stock, balances and tokens untouched.
  if (ids.empty() || ids.size() > 50 || ids.size() != counts.size() || ids.size() != prices.size())
    return PhoneAnswer::fail(60001, "卖品列表错误");
  auto& db = ctx.store.db();
  if (!accountExists(ctx.store, get(p, "phoneUserName")))
    return PhoneAnswer::fail(10006, "用户不存在");
  if (!cinemaExists(ctx.store, get(p, "cinemaId"), get(p, "cinemaLinkId")))
    return PhoneAnswer::fail(30001, "影院不存在");
  struct Line {
    std::string id, name;
    int64_t count, cents;
    std::optional<int64_t> cardCents;
  };
  std::vector<Line> lines;
  std::set<std::string> seen;
  int64_t total = 0, due = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    int64_t cents = 0;
    if (!std::regex_match(counts[i], countRe) || !parseYuan(prices[i], cents))
      return PhoneAnswer::fail(60001, "卖品数量或价格错误");
    // Each id may appear only once. Stock is checked line by line against the unchanged stock, so
    // two lines of one goods could each pass while together exceeding it.
    if (!seen.insert(ids[i]).second) return PhoneAnswer::fail(60001, "卖品重复：" + ids[i]);
    auto g = query(db,
                   "SELECT g.name, g.price_cents, d.stock, d.card_price_cents FROM goods g "
                   "LEFT JOIN goods_details d ON d.cinema_link_id=g.cinema_link_id AND "
                   "d.goods_id=g.goods_id WHERE g.cinema_link_id=? AND g.goods_id=?",
                   get(p, "cinemaLinkId"), ids[i]);
    if (!g.executeStep()) return PhoneAnswer::fail(60003, "卖品不存在：" + ids[i]);
    // The order was made at these prices: a price the cinema does not sell at is refused.
    if (g.getColumn(1).getInt64() != cents)
      return PhoneAnswer::fail(60004, "卖品价格已变化：" + ids[i]);
    const int64_t count = std::stoll(counts[i]);
    // Goods without a details row have NULL stock and no limit. The stock update later matches no
    // row for them.
    if (!g.getColumn(2).isNull() && g.getColumn(2).getInt64() < count)
      return PhoneAnswer::fail(60005, "库存量不足：" + g.getColumn(0).getString());
    std::optional<int64_t> cardCents;
    // Card prices apply only when a card is given, so a wallet hold always charges sell prices.
    if (!card.empty() && !g.getColumn(3).isNull()) cardCents = g.getColumn(3).getInt64();
    lines.push_back({ids[i], g.getColumn(0).getString(), count, cents, cardCents});
    total += count * cents;
    // `total` is at sell prices and is what the hold row stores; `due` is what the card pays. G01
    // × 1 at 38.00 (card price 32.00) and G05 × 2 at 16.00 give total 7000 and due 6400.
    due += count * cardCents.value_or(cents);
  }
  if (!card.empty()) {
    auto b = query(db, "SELECT balance_cents FROM member_cards WHERE card_no=?", card);
    if (!b.executeStep()) return PhoneAnswer::fail(50002, "会员卡不存在");
    // The balance must cover the discounted due, not the sell-price total.
    if (b.getColumn(0).getInt64() < due) return PhoneAnswer::fail(51710, "会员卡余额不足");
  }
  // Every write below runs inside this transaction, and the transaction is committed only after
  // alsoDone has run.
  StoreTransaction tx(ctx.store);
  const std::string holdId = Store::randomDigits(12);
  std::string goods;
  for (const auto& l : lines) {
    // `goods` records the order as id:count pairs, for example "G01:1|G05:2".
    goods += (goods.empty() ? "" : "|") + l.id + ":" + std::to_string(l.count);
    query(db, "INSERT INTO pos_hold_lines VALUES(?,?,?,?,?)", holdId, l.id, l.name, l.count,
          l.cents)
        .exec();
    if (l.cardCents)
      query(db, "INSERT INTO pos_hold_discounts VALUES(?,?,?)", holdId, l.id, *l.cardCents).exec();
    query(db, "UPDATE goods_details SET stock=stock-? WHERE cinema_link_id=? AND goods_id=?",
          l.count, get(p, "cinemaLinkId"), l.id)
        .exec();
  }
  if (!card.empty()) {
    query(db, "UPDATE member_cards SET balance_cents=balance_cents-? WHERE card_no=?", due, card)
        .exec();
    // The card change is logged as a consume of the discounted due, naming the new hold.
    recordCardChange(ctx.store, card, "consume", due, localDateTime(ctx.store.now()),
                     "卖品消费 " + holdId);
  }
  // Every new hold is written with status 'N'.
  query(db, "INSERT INTO pos_holds VALUES(?,?,?,?,?,?,'N',?)", holdId, get(p, "phoneUserName"),
        get(p, "cinemaId"), get(p, "cinemaLinkId"), goods, total, ctx.store.now())
      .exec();
  // The pickup password is six random digits, kept in its own table; holdDetailAnswer needs that
  // row.
  query(db, "INSERT INTO pos_hold_passes VALUES(?,?)", holdId, Store::randomDigits(6)).exec();
  // The callback runs before commit, so its writes stand or fall with the hold.
  if (alsoDone) alsoDone(holdId);
  tx.commit();
  // The answer is read back after commit, through the same path as the order query.
  return holdDetailAnswer(ctx.store, holdId);
}

// Pay-done: turns a goods order paid through the wallet into a hold with a pickup password.
PhoneAnswer fixPosHold(PhoneContext& ctx, const Params& p) {
  // makeHold expects its caller to hold the lock.
  Lock lock(ctx.store.mutex());
  // An empty card makes every line charge its sell price and touches no balance.
  return makeHold(ctx, p, "");
}

// What a card hold was asked for, all but the password and the random key: a request that
// repeats it word for word is the same purchase.
std::string cardHoldRequest(const Params& p) {
  // Each key becomes "key=value\n" in a fixed order, so two requests compare equal exactly when
  // these nine values match. cardPass, randKey and token are left out, so a retry with a new
  // random key still matches.
  std::string out;
  for (const char* key :
       {"cinemaId", "cinemaLinkId", "phoneUserName", "goodsIdList", "goodsCountList",
        "goodsPriceList", "goodsCreditList", "goodsAmountList", "cardFacadeCd"})
    out += std::string(key) + "=" + get(p, key) + "\n";
  return out;
}

// A goods order paid with a member card: card and password checked, a token of the card actions'
// "getToken" used once, the hold made and the card charged. A token comes back spent when the
// answer to its hold was lost: the same request again is answered with the hold that token made
// (the card is charged once); any other request with it is refused.
PhoneAnswer fixPosMemberCardHold(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  // The card and password are checked before the token, so even a repeat of a spent token's
  // request needs the right password.
  if (auto refused =
          checkCard(ctx.store, get(p, "cardFacadeCd"), get(p, "cinemaLinkId"), get(p, "cardPass")))
    return *refused;
  const std::string token = get(p, "token"), request = cardHoldRequest(p);
  auto t = ctx.store.query("SELECT used FROM card_tokens WHERE token=?", token);
  // An empty or never-issued token is refused with 60006.
  if (token.empty() || !t.executeStep()) return PhoneAnswer::fail(60006, "令牌无效，请重试");
  // A spent token answers only the exact request stored with it, returning the hold that request
  // made. makeHold is not called again, so the card is not charged twice.
  if (t.getColumn(0).getInt() != 0) {
    auto made = ctx.store.query("SELECT hold_id FROM card_token_holds WHERE token=? AND request=?",
                                token, request);
    if (!made.executeStep()) return PhoneAnswer::fail(60006, "令牌无效，请重试");
    return holdDetailAnswer(ctx.store, made.getColumn(0).getString());
  }
  // The token is marked used and tied to this request inside the hold's transaction. A hold
  // refused by makeHold's checks leaves the token unused for another try.
  return makeHold(ctx, p, get(p, "cardFacadeCd"), [&](const std::string& holdId) {
    ctx.store.query("UPDATE card_tokens SET used=1 WHERE token=?", token).exec();
    ctx.store.query("INSERT INTO card_token_holds VALUES(?,?,?)", token, holdId, request).exec();
  });
}

// ---- the catalogue ----------------------------------------------------------------------------

PhoneAnswer qryPosGoodsClass(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  if (!cinemaExists(ctx.store, get(p, "cinemaId"), get(p, "cinemaLinkId")))
    return PhoneAnswer::fail(30001, "影院不存在");
  // Each class is listed once, in the order in which the first goods of each class was stored.
  auto q = ctx.store.query(
      "SELECT goods_class FROM goods WHERE cinema_link_id=? GROUP BY goods_class "
      "ORDER BY MIN(rowid)",
      get(p, "cinemaLinkId"));
  XmlOut x;
  x.open("goodsClasses");
  while (q.executeStep()) x.leaf("goodsClass", q.getColumn(0).getString());
  x.close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryPosGoods(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  if (!cinemaExists(ctx.store, get(p, "cinemaId"), get(p, "cinemaLinkId")))
    return PhoneAnswer::fail(30001, "影院不存在");
  // Goods without a details row show their name as the compound and a stock of 0.
  auto q = ctx.store.query(
      "SELECT g.goods_id, g.name, g.price_cents, COALESCE(d.compound, g.name), "
      "COALESCE(d.stock, 0) FROM goods g LEFT JOIN goods_details d ON "
      "d.cinema_link_id=g.cinema_link_id AND d.goods_id=g.goods_id "
      "WHERE g.cinema_link_id=? AND g.goods_class=? ORDER BY g.rowid",
      get(p, "cinemaLinkId"), get(p, "goodsClass"));
  XmlOut x;
  x.open("goods");
  while (q.executeStep())
    x.empty("good", {{"id", q.getColumn(0).getString()},
                     {"name", q.getColumn(1).getString()},
                     {"sellPrice", money(q.getColumn(2).getInt64())},
                     {"discountPrice", money(q.getColumn(2).getInt64())},
                     {"compound", q.getColumn(3).getString()},
                     {"stock", std::to_string(q.getColumn(4).getInt64())}});
  x.close();
  return PhoneAnswer::ok(x.str());
}

// The card prices of the listed goods for a card of the cinema (no password: prices only).
PhoneAnswer qryPosGoodsDiscount(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  auto c = ctx.store.query("SELECT 1 FROM member_cards WHERE card_no=? AND cinema_link_id=?",
                           get(p, "cardFacadeCd"), get(p, "cinemaLinkId"));
  // The card must belong to the cinema's link id. An empty card number is refused as well.
  if (get(p, "cardFacadeCd").empty() || !c.executeStep())
    return PhoneAnswer::fail(50002, "会员卡不存在");
  XmlOut x;
  x.open("goods");
  // Ids without a card price are left out of the answer, not refused.
  for (const auto& id : split(get(p, "goodsIdList"), '|')) {
    auto d = ctx.store.query(
        "SELECT card_price_cents FROM goods_details WHERE cinema_link_id=? AND goods_id=? AND "
        "card_price_cents IS NOT NULL",
        get(p, "cinemaLinkId"), id);
    if (d.executeStep())
      x.empty("good", {{"id", id}, {"discountPrice", money(d.getColumn(0).getInt64())}});
  }
  x.close();
  return PhoneAnswer::ok(x.str());
}

}  // namespace

void addGoodsActions(PhoneService& s) {
  s.add("qryPosGoodsClass", {.required = {"cinemaId", "cinemaLinkId"}, .run = qryPosGoodsClass});
  s.add("qryPosGoods",
        {.required = {"cinemaId", "cinemaLinkId", "goodsClass"}, .run = qryPosGoods});
  s.add("qryPosGoodsDiscountWithCardFacadeCd",
        {.required = {"cinemaId", "cinemaLinkId", "goodsIdList", "cardFacadeCd"},
         .run = qryPosGoodsDiscount});
  // The member-card hold requires every one of these twelve keys and is signed over the same list.
  const std::vector<std::string> holdKeys = {"cinemaId",        "cinemaLinkId",    "phoneUserName",
                                             "goodsIdList",     "goodsCountList",  "goodsPriceList",
                                             "goodsCreditList", "goodsAmountList", "cardFacadeCd",
                                             "cardPass",        "randKey",         "token"};
  s.add(
      "fixPosMemberCardHold",
      {.required = holdKeys, .isSigned = true, .checkKeys = holdKeys, .run = fixPosMemberCardHold});
  s.add("qryUserPosHoldOrder", {.required = {"phoneUserName"}, .run = qryUserPosHoldOrder});
  s.add("qryPosHoldOrder",
        {.required = {"cinemaId", "cinemaLinkId", "holdId"}, .run = qryPosHoldOrder});
  // The wallet hold is flagged pay-done only and priced by goodsDue. It never passes a card to
  // makeHold.
  s.add("fixPosHold",
        {.required = {"cinemaId", "cinemaLinkId", "phoneUserName", "goodsIdList", "goodsCountList",
                      "goodsPriceList", "payment", "randKey", "token"},
         .payDoneOnly = true,
         .run = fixPosHold,
         .amountDue = goodsDue});
}

}  // namespace rg::sandbox
