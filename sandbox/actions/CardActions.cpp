// Phone actions of member cards: top-up, opening, binding and unbinding.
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

// ---- member cards ----------------------------------------------------------------------------

// The card both as attributes and as child elements: the opening's result is read as
// "card.cardFacadeCd" (a child's text). A count card holds uses, not money.
PhoneAnswer cardAnswer(const std::string& cardNo, int64_t balance, bool count) {
  // The balance column of a count card holds uses, so the money field reads 0.00.
  const std::string amount = money(count ? 0 : balance);
  XmlOut x;
  x.open("card", {{"cardFacadeCd", cardNo}, {"balance", amount}})
      .leaf("cardFacadeCd", cardNo)
      .leaf("balance", amount);
  // Uses are the balance divided by kUseUnits: a balance of 1000 gives "10".
  if (count) x.leaf("availyableTime", std::to_string(balance / kUseUnits));
  x.close();
  return PhoneAnswer::ok(x.str());
}

// A wallet order number pays for one deposit: a second payment that names it is refused (and so
// refunded) rather than credited again or taken without credit. Within the caller's transaction.
std::optional<PhoneAnswer> spendWalletOrder(Store& store, const std::string& aliOrderNo,
                                            const std::string& card) {
  // With no order number, nothing is recorded and nothing is refused.
  if (aliOrderNo.empty()) return std::nullopt;  // the application's payers name none
  // A row that already exists gives 50012; the caller returns before its commit.
  if (store.query("SELECT 1 FROM wallet_orders WHERE ali_order_no=?", aliOrderNo).executeStep())
    return PhoneAnswer::fail(50012, "支付宝订单号已使用");
  // The row names the order, the card and the time, so any later call with the same number takes
  // the refusal above.
  store.query("INSERT INTO wallet_orders VALUES(?,?,?)", aliOrderNo, card, store.now()).exec();
  return std::nullopt;
}

// A number of uses: a whole number above zero.
bool parseUses(const std::string& text, int64_t& uses) {
  // One to six digits with no leading zero, so 1 to 999999.
  static const std::regex usesRe("^[1-9][0-9]{0,5}$");
  if (!std::regex_match(text, usesRe)) return false;
  uses = std::stoll(text);
  return true;
}

// The policy id and the uses one top-up step buys, both kept as text.
struct CardPolicy {
  std::string usePolicyId, consumeTm;
};
// Declared here and defined further down, after the grade and policy tables.
CardPolicy cardPolicyOf(Store& store, const std::string& card);
std::string minInAmtOf(Store& store, const std::string& policyId);

// What a count card's top-up sells: the price of one step and the uses it buys, from the card's
// policy; nothing when the card has no such policy.
std::optional<std::pair<int64_t, int64_t>> countTopUpRate(Store& store, const std::string& card) {
  // The price comes from the policy's minInAmt and the uses from consumeTm. For P13 that is "60" →
  // 6000 cents and "10" → 10 uses, giving (6000, 10). An empty minInAmt, as P12 has, gives
  // nothing.
  const CardPolicy policy = cardPolicyOf(store, card);
  int64_t price = 0, uses = 0;
  if (!parseUses(policy.consumeTm, uses) ||
      !parseYuan(minInAmtOf(store, policy.usePolicyId), price) || price <= 0)
    return std::nullopt;
  return std::pair{price, uses};
}

PhoneAnswer modifyMemberCardBalance(PhoneContext& ctx, const Params& p) {
  const std::string card = cardOf(p);
  int64_t cents = 0;
  // The amount is checked before the lock is taken; zero and unparseable amounts are both refused.
  if (!parseYuan(get(p, "balance"), cents) || cents <= 0)
    return PhoneAnswer::fail(50001, "充值金额错误");
  // The lock is held until the function returns, covering the reads, the checks and the
  // transaction.
  Lock lock(ctx.store.mutex());
  auto& db = ctx.store.db();
  // The card must belong to the cinema named by cinemaLinkId.
  auto q = query(db,
                 "SELECT salt, pass_hash, balance_cents FROM member_cards WHERE card_no=? AND "
                 "cinema_link_id=?",
                 card, get(p, "cinemaLinkId"));
  if (!q.executeStep()) return PhoneAnswer::fail(50002, "会员卡不存在");
  if (!ctx.store.checkSecret(q.getColumn(0).getString(), q.getColumn(1).getString(),
                             get(p, "cardPass")))
    return PhoneAnswer::fail(51699, "会员卡密码错误");
  // The balance is read before the update; the answer adds `added` to this value instead of
  // reading it again.
  int64_t balance = q.getColumn(2).getInt64();
  // A count card is topped up by the uses the money buys (at its policy's rate, where it has one).
  const bool count = isCountCard(ctx.store, card);
  int64_t added = cents;
  if (count) {
    int64_t uses = 0;
    if (!parseUses(get(p, "amountTimes"), uses)) return PhoneAnswer::fail(50014, "充值次数错误");
    // With the rate (6000, 10), 12000 cents and 20 uses pass: 12000 % 6000 is 0 and 2*10 is 20.
    // 9000 cents fails the remainder test. A card with no rate takes the uses as sent.
    if (auto rate = countTopUpRate(ctx.store, card);
        rate && (cents % rate->first != 0 || cents / rate->first * rate->second != uses))
      return PhoneAnswer::fail(50015, "充值次数与金额不符");
    // A count card is credited in units, not cents: 20 uses gives 2000.
    added = uses * kUseUnits;
  }
  const std::string note = "充值 " + get(p, "aliOrderNo");
  // The transaction opens only after every check has passed. The wallet order, the balance update
  // and the record all go inside it, and a refusal returns before the commit.
  StoreTransaction tx(ctx.store);
  if (auto refused = spendWalletOrder(ctx.store, get(p, "aliOrderNo"), card)) return *refused;
  query(db, "UPDATE member_cards SET balance_cents=balance_cents+? WHERE card_no=?", added, card)
      .exec();
  // This must run after the UPDATE, because recordCardChange reads the balance the update left.
  recordCardChange(ctx.store, card, "recharge", added, localDate(ctx.store.now()), note);
  tx.commit();
  return cardAnswer(card, balance + added, count);
}

// A top-up or an opening with a first deposit charges the deposit itself.
std::optional<int64_t> depositDue(PhoneContext&, const Params& p) {
  // A deposit of zero passes here; only text that does not parse as an amount gives nothing.
  int64_t cents = 0;
  if (!parseYuan(get(p, "balance"), cents)) return std::nullopt;
  return cents;
}

// ---- member-card opening, binding and unbinding ----------------------------------------------

bool isCountGrade(const std::string& grade);

PhoneAnswer qryUserNameForMemberCardLogin(PhoneContext& ctx, const Params& p) {
  // The lock is held across the card check and the lookup of the account bound to the card.
  Lock lock(ctx.store.mutex());
  if (auto refusal =
          checkCard(ctx.store, get(p, "cardFacadeCd"), get(p, "cinemaLinkId"), get(p, "cardPass")))
    return *refusal;
  // When several accounts bound the card, ORDER BY rowid answers with the one that bound it first.
  auto q = ctx.store.query("SELECT account FROM card_relations WHERE card_no=? ORDER BY rowid",
                           get(p, "cardFacadeCd"));
  if (!q.executeStep()) return PhoneAnswer::fail(51650, "该会员卡未绑定用户");
  XmlOut x;
  x.leaf("phoneUserName", q.getColumn(0).getString());
  return PhoneAnswer::ok(x.str());
}

// Opens a card; `balance` is what it starts with (a first deposit, or a count card's uses in
// kUseUnits). Answers the new card as "card".
PhoneAnswer openCard(PhoneContext& ctx, const Params& p, const std::string& grade, int64_t balance,
                     const std::string& note) {
  // The password must be exactly six digits.
  static const std::regex passRe("^[0-9]{6}$");
  if (!std::regex_match(get(p, "cardPass"), passRe))
    return PhoneAnswer::fail(50003, "会员卡密码须为6位数字");
  // The holder's name must be 1 to 64 bytes.
  if (get(p, "cardUserId").empty() || get(p, "cardUserId").size() > 64)
    return PhoneAnswer::fail(50004, "持卡人姓名错误");
  // The application sends the number as typed, a leading "+86" included.
  std::string mobile = get(p, "mobilePhone");
  // The prefix is dropped whenever more text follows it, whether or not the rest is valid;
  // validMobile then decides.
  if (mobile.rfind("+86", 0) == 0 && mobile.size() > 3) mobile = mobile.substr(3);
  if (!validMobile(mobile)) return PhoneAnswer::fail(20001, "手机号码格式错误");
  Lock lock(ctx.store.mutex());
  auto& db = ctx.store.db();
  if (!cinemaExists(ctx.store, get(p, "cinemaId"), get(p, "cinemaLinkId")))
    return PhoneAnswer::fail(30001, "影院不存在");
  const std::string cardNo = ctx.store.unusedDigits("member_cards", "card_no", 8, "88");
  // An empty number is refused as an internal failure before anything is written.
  if (cardNo.empty()) return PhoneAnswer::fail(kRefuseInternal, "服务暂时不可用");
  StoreTransaction tx(ctx.store);
  // The wallet order is recorded against the new card number inside the same transaction as the
  // card's row.
  if (auto refused = spendWalletOrder(ctx.store, get(p, "aliOrderNo"), cardNo)) return *refused;
  const std::string salt = Store::newSalt();
  // Values follow the column order of member_cards. Only the salted hash of the password is
  // stored.
  query(db, "INSERT INTO member_cards VALUES(?,?,?,?,?,'1',?,0,?,?)", cardNo,
        get(p, "cinemaLinkId"), salt, Store::hashSecret(salt, get(p, "cardPass")), grade, balance,
        get(p, "cardUserId"), mobile)
      .exec();
  // An opening with nothing in it writes no record, so topUpCount counts only openings that put
  // something on the card.
  if (balance > 0) {
    recordCardChange(ctx.store, cardNo, "recharge", balance, localDate(ctx.store.now()), note);
  }
  tx.commit();
  // Whether the card is a count card comes from the grade text; for example "十次卡" contains 次卡.
  return cardAnswer(cardNo, balance, isCountGrade(grade));
}

// Pay-done of an opening whose deposit follows as a top-up: the card starts empty.
PhoneAnswer createMemberCard(PhoneContext& ctx, const Params& p) {
  int64_t cents = 0;
  // The amount must parse and be exactly zero: "0" or "0.00" pass, and an empty text fails to
  // parse.
  if (!parseYuan(get(p, "balance"), cents) || cents != 0)
    return PhoneAnswer::fail(50001, "开卡金额错误");
  return openCard(ctx, p, "普通卡", 0, "");
}

struct CardGrade {
  // Each field points into the static table in cardGrades.
  const char *link, *gradeId, *gradeDesc, *gradeType, *usePolicyId, *consumeTm;
};
const CardGrade* gradeOf(const std::string& link, const std::string& gradeId);
std::string gradeDescOf(const std::string& link, const std::string& gradeId);

PhoneAnswer createMemberCardWithBalance(PhoneContext& ctx, const Params& p) {
  int64_t cents = 0;
  // The deposit must be positive, and gradeId must be 1 to 32 bytes.
  if (!parseYuan(get(p, "balance"), cents) || cents <= 0)
    return PhoneAnswer::fail(50001, "开卡金额错误");
  if (get(p, "gradeId").empty() || get(p, "gradeId").size() > 32)
    return PhoneAnswer::fail(50005, "会员卡等级错误");
  // A count card starts with the uses of its grade; the deposit pays for them.
  const CardGrade* g = gradeOf(get(p, "cinemaLinkId"), get(p, "gradeId"));
  // For a count grade, balanceTimes must equal the grade's consumeTm text exactly. For G13 only
  // "10" passes, and the card then starts with 10*kUseUnits = 1000 in place of the deposit's
  // cents.
  if (g && std::string(g->gradeType) == "C") {
    int64_t uses = 0;
    if (!parseUses(get(p, "balanceTimes"), uses) || get(p, "balanceTimes") != g->consumeTm)
      return PhoneAnswer::fail(50014, "开卡次数错误");
    cents = uses * kUseUnits;
  }
  // A grade id the cinema lacks is stored under the id itself as its grade name.
  return openCard(ctx, p, gradeDescOf(get(p, "cinemaLinkId"), get(p, "gradeId")), cents,
                  "开卡充值 " + get(p, "aliOrderNo"));
}

// Cards valid in every cinema of the operator are bound with the link id "113": the card's own
// cinema then stands in for it.
std::string cardLinkId(PhoneContext& ctx, const std::string& card, const std::string& linkId) {
  // Any other link id is returned unchanged. An unknown card keeps "113", and checkCard then finds
  // no card.
  if (linkId != "113") return linkId;
  auto q = ctx.store.query("SELECT cinema_link_id FROM member_cards WHERE card_no=?", card);
  return q.executeStep() ? q.getColumn(0).getString() : linkId;
}

// Six equal digits or a run of digits: such a card is bound only with the holder's identity.
bool weakCardPassword(const std::string& pass) {
  // "111111" is all the same digit, "123456" runs up and "654321" runs down; "123457" is none of
  // these. The comparison relies on digit characters being consecutive.
  if (pass.size() != 6) return false;
  bool same = true, up = true, down = true;
  for (size_t i = 1; i < pass.size(); ++i) {
    same = same && pass[i] == pass[0];
    up = up && pass[i] == pass[i - 1] + 1;
    down = down && pass[i] == pass[i - 1] - 1;
  }
  return same || up || down;
}

// Binds a card to an account. A card bound to someone else needs the holder's identity ("N;M",
// "N;I" or "M;I").
PhoneAnswer phoneUserCardRelationConditional(PhoneContext& ctx, const Params& p) {
  const std::string user = get(p, "phoneUserName"), card = cardOf(p);
  Lock lock(ctx.store.mutex());
  auto& db = ctx.store.db();
  // The account is checked before the card, so an unknown user is refused even when the card is
  // valid.
  if (!accountExists(ctx.store, user)) return PhoneAnswer::fail(10006, "用户不存在");
  if (auto refusal = checkCard(ctx.store, card, cardLinkId(ctx, card, get(p, "cinemaLinkId")),
                               get(p, "cardPass")))
    return *refusal;
  // A binding by another account, or a weak password, is enough to require the holder's identity.
  auto others =
      query(db, "SELECT 1 FROM card_relations WHERE card_no=? AND account<>?", card, user);
  if (others.executeStep() || weakCardPassword(get(p, "cardPass"))) {
    auto keys = split(get(p, "bindKey"), ';'), values = split(get(p, "bindValue"), ';');
    if (get(p, "bindKey").empty())
      return PhoneAnswer::fail(51709, "会员卡密码过于简单，请输入持卡人身份信息");
    static const std::set<std::string> pairs = {"N;M", "N;I", "M;I"};
    // bindKey must be one of the three pairs as written, and bindValue must split into exactly two
    // parts, for example "张三;13800000000" for "N;M".
    if (!pairs.count(get(p, "bindKey")) || values.size() != 2)
      return PhoneAnswer::fail(51710, "身份信息格式错误");
    auto h = query(db, "SELECT holder, mobile FROM member_cards WHERE card_no=?", card);
    // The step result is not tested here; checkCard has already found the card's row.
    h.executeStep();
    // The sandbox keeps no identity-card numbers: the name or mobile of the pair must match.
    for (size_t i = 0; i < 2; ++i) {
      // Only "N" and "M" are compared; an "I" value is accepted as given.
      if (keys[i] == "N" && values[i] != h.getColumn(0).getString())
        return PhoneAnswer::fail(51711, "持卡人身份信息不符");
      if (keys[i] == "M" && values[i] != h.getColumn(1).getString())
        return PhoneAnswer::fail(51711, "持卡人身份信息不符");
    }
  }
  // OR IGNORE turns a constraint conflict into no change, so the answer is ok either way.
  query(db, "INSERT OR IGNORE INTO card_relations VALUES(?,?)", user, card).exec();
  XmlOut x;
  x.empty("card", {{"cardFacadeCd", card}});
  return PhoneAnswer::ok(x.str());
}

// Unbinding removes the card of a cinema from the signed-in account only, never from another
// account that bound it; the variant that carries the card's password proves the card first.
PhoneAnswer unbindCard(PhoneContext& ctx, const Params& p, bool withPassword) {
  // The same link id scopes both the password check and the delete.
  const std::string card = get(p, "cardFacadeCd"), link = get(p, "cinemaLinkId");
  Lock lock(ctx.store.mutex());
  if (withPassword)
    if (auto refusal = checkCard(ctx.store, card, link, get(p, "cardPass"))) return *refusal;
  // The subquery limits the delete to cards of that cinema, and the account comes from
  // phoneUserName.
  auto del = ctx.store.query(
      "DELETE FROM card_relations WHERE account=? AND card_no=? AND card_no IN "
      "(SELECT card_no FROM member_cards WHERE cinema_link_id=?)",
      get(p, "phoneUserName"), card, link);
  // exec returns the number of rows deleted; zero means this account had no such binding.
  if (del.exec() == 0) return PhoneAnswer::fail(51650, "该会员卡未绑定");
  return PhoneAnswer::ok();
}

// The user's cards matching the search ("N" account name, "C" cinema link id); none is an empty
// list, not a failure.
PhoneAnswer phoneUserCardRelationMatchList(PhoneContext& ctx, const Params& p) {
  const auto keys = split(get(p, "searchKey"), ';');
  const auto values = split(get(p, "searchValue"), ';');
  // Empty searchKey and searchValue give zero parts each, so they pass here, and account and
  // cinema both stay empty.
  if (keys.size() != values.size()) return PhoneAnswer::fail(50001, "查询条件错误");
  std::string account, cinema;
  // A key given twice keeps its last value.
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == "N")
      account = values[i];
    else if (keys[i] == "C")
      cinema = values[i];
    else
      return PhoneAnswer::fail(50001, "查询条件错误");
  }
  Lock lock(ctx.store.mutex());
  // An empty cinema turns off the ?2 filter. An empty account matches only rows whose account is
  // empty. Rows come in the order they were bound.
  auto q = ctx.store.query(
      "SELECT m.card_no, m.cinema_link_id, c.name, c.id, c.city FROM card_relations r "
      "JOIN member_cards m ON m.card_no=r.card_no JOIN cinemas c ON c.link_id=m.cinema_link_id "
      "WHERE r.account=?1 AND (?2='' OR m.cinema_link_id=?2) ORDER BY r.rowid",
      account, cinema);
  XmlOut x;
  while (q.executeStep()) {
    // Each binding's card centre is named after the cinema's city, with the centre type fixed at
    // "1".
    x.open("cardRelation")
        .leaf("cardFacadeCd", q.getColumn(0).getString())
        .leaf("cinemaLinkId", q.getColumn(1).getString())
        .leaf("cinemaName", q.getColumn(2).getString())
        .leaf("cinemaId", q.getColumn(3).getString())
        .leaf("memcardCenterName", cardCentreName(q.getColumn(4).getString()))
        .leaf("memcardCenterType", "1")
        .close();
  }
  return PhoneAnswer::ok(x.str());
}

// ---- card list, card information, grades and policies of opening ----------------------------

// What each cinema that opens cards offers; a count card ("C") comes with uses.
const std::vector<CardGrade>& cardGrades() {
  // G13 is the only count grade, at 10 uses. G22 names P99, which usePolicies lacks, so openingDue
  // charges only the deposit for it.
  static const std::vector<CardGrade> grades = {{"1001", "G11", "金卡", "N", "P11", "0"},
                                                {"1001", "G12", "银卡", "N", "P12", "0"},
                                                {"1001", "G13", "十次卡", "C", "P13", "10"},
                                                {"2001", "G21", "普通卡", "N", "P21", "0"},
                                                {"2001", "G22", "无效卡", "N", "P99", "0"}};
  return grades;
}

struct UsePolicy {
  // All values are text; amounts are parsed with parseYuan where they are needed.
  const char *id, *firstMinInAmt, *transactAmtMoney, *transactFee, *validity, *minInAmt;
};
// A count grade's policy names the price of one top-up step (its uses are the grade's
// `consumeTm`); a stored-value one may leave the minimum open.
const std::vector<UsePolicy>& usePolicies() {
  // P13's minInAmt "60", together with G13's consumeTm "10", makes one top-up step cost 60 yuan
  // for 10 uses.
  static const std::vector<UsePolicy> policies = {{"P11", "100", "10", "2.5", "12", "50"},
                                                  {"P12", "50", "5", "0", "12", ""},
                                                  {"P13", "60", "0", "1", "6", "60"},
                                                  {"P21", "200", "20", "0", "24", "100"}};
  return policies;
}

const UsePolicy* policyOf(const std::string& id) {
  // A linear search; an unknown id, the empty one included, gives nullptr.
  for (const auto& u : usePolicies())
    if (id == u.id) return &u;
  return nullptr;
}

// A card without a policy of its own tops up under the first policy of its kind the cinemas
// offer: a count card under the count grade's, with that grade's uses to a step.
CardPolicy plainCardPolicy(const std::string& grade) {
  // The first grade in table order with the matching kind and a known policy is used: G11/P11 with
  // "0" for a stored-value card, G13/P13 with "10" for a count card.
  const bool count = isCountGrade(grade);
  for (const auto& g : cardGrades())
    if ((std::string(g.gradeType) == "C") == count && policyOf(g.usePolicyId))
      return {g.usePolicyId, count ? g.consumeTm : "0"};
  // This is reached only when no grade of that kind has a known policy.
  return {"", "0"};
}

// The policy the card information names: the card's own where its holder data carry one.
CardPolicy cardPolicyOf(Store& store, const std::string& card) {
  auto d = store.query("SELECT use_policy_id, consume_tm FROM card_details WHERE card_no=?", card);
  // A details row with an empty policy id falls through to the grade's policy.
  if (d.executeStep() && !d.getColumn(0).getString().empty())
    return {d.getColumn(0).getString(), d.getColumn(1).getString()};
  auto g = store.query("SELECT grade FROM member_cards WHERE card_no=?", card);
  // An unknown card has no grade, so it gets the stored-value policy.
  return plainCardPolicy(g.executeStep() ? g.getColumn(0).getString() : "");
}

std::string minInAmtOf(Store& store, const std::string& policyId) {
  // The static table is searched before the card_policies table; an id in neither gives "", which
  // parseYuan rejects.
  if (const UsePolicy* u = policyOf(policyId)) return u->minInAmt;
  auto q = store.query("SELECT min_in FROM card_policies WHERE policy_id=?", policyId);
  return q.executeStep() ? q.getColumn(0).getString() : "";
}

// A grade a cinema offers, by its id.
const CardGrade* gradeOf(const std::string& link, const std::string& gradeId) {
  // Both the link and the id must match, so the same id under another cinema is not found.
  for (const auto& g : cardGrades())
    if (link == g.link && gradeId == g.gradeId) return &g;
  return nullptr;
}

std::string gradeDescOf(const std::string& link, const std::string& gradeId) {
  const CardGrade* g = gradeOf(link, gradeId);
  return g ? g->gradeDesc : gradeId;
}

// A substring test, so any grade text containing 次卡 counts.
bool isCountGrade(const std::string& grade) { return grade.find("次卡") != std::string::npos; }

// ---- card details, holder data, password, records and card-paid orders ---------------------

// The holder data and kind of a card; empty texts for a card without a details row.
struct CardDetails {
  // countCard defaults to "N", so a card with no details row reads as stored-value.
  std::string idCard, address, birthdate, mail, phone, sex, countCard = "N", consumeTm, usePolicyId,
                                                            upgradePolicyCd;
};

CardDetails detailsOf(Store& store, const std::string& card) {
  CardDetails d;
  auto q = store.query(
      "SELECT id_card, address, birthdate, mail, phone, sex, count_card, consume_tm, "
      "use_policy_id, upgrade_policy_cd FROM card_details WHERE card_no=?",
      card);
  if (q.executeStep())
    d = {q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
         q.getColumn(3).getString(), q.getColumn(4).getString(), q.getColumn(5).getString(),
         q.getColumn(6).getString(), q.getColumn(7).getString(), q.getColumn(8).getString(),
         q.getColumn(9).getString()};
  return d;
}

// How many times a card was topped up, its opening deposit included: the top-ups its records list.
std::string topUpCount(Store& store, const std::string& card) {
  auto q =
      store.query("SELECT count(*) FROM card_records WHERE card_no=? AND kind='recharge'", card);
  return q.executeStep() ? q.getColumn(0).getString() : "0";
}

// The card information of a card with holder data of its own (the caller holds the lock and has
// checked the card and its password).
PhoneAnswer detailedCardInfo(PhoneContext& ctx, const std::string& card) {
  auto q = ctx.store.query(
      "SELECT grade, grade_discount, balance_cents, points, holder, mobile FROM member_cards "
      "WHERE card_no=?",
      card);
  // Not tested; the caller has already checked that the card exists.
  q.executeStep();
  const CardDetails d = detailsOf(ctx.store, card);
  const CardPolicy policy = cardPolicyOf(ctx.store, card);
  const std::string today = localDate(ctx.store.now());
  XmlOut x;
  x.open("card")
      .leaf("cardFacadeCd", card)
      .leaf("userId", q.getColumn(4).getString())
      .leaf("idCard", d.idCard)
      .leaf("address", d.address)
      .leaf("mobilePhone", q.getColumn(5).getString())
      .leaf("birthdate", d.birthdate)
      .leaf("mailAddress", d.mail)
      .leaf("phone", d.phone)
      .leaf("sex", d.sex)
      .leaf("registerDt", localDate(ctx.store.now(), -365))
      .leaf("cardName", q.getColumn(0).getString())
      .leaf("avaiFlg", "Y")
      .leaf("balance", d.countCard == "Y" ? "0.00" : money(q.getColumn(2).getInt64()))
      .leaf("type", d.countCard == "Y" ? "B" : "C")
      .leaf("cumulationMarking", q.getColumn(3).getString())
      .leaf("tradeMarking", q.getColumn(3).getString())
      .leaf("addmoneyTm", topUpCount(ctx.store, card))
      .leaf("invalidationDate", localDate(ctx.store.now(), 730))
      .leaf("firstDate", localDate(ctx.store.now(), -365))
      .leaf("lastDate", today)
      .leaf("consumeUpgradeTime", "0")
      .leaf("saleDate", localDate(ctx.store.now(), -365))
      .leaf("state", "N")
      .leaf("gradeDesc", q.getColumn(0).getString())
      .leaf("isCountPayCard", d.countCard)
      .leaf("availyableTime",
            d.countCard == "Y" ? std::to_string(q.getColumn(2).getInt64() / kUseUnits) : "0")
      .leaf("consumeTm", policy.consumeTm)
      .leaf("usePolicyId", policy.usePolicyId)
      .leaf("upgradePolicyCd", d.upgradePolicyCd)
      .leaf("gradeDiscount", q.getColumn(1).getString())
      .close();
  return PhoneAnswer::ok(x.str());
}

// The top-up policies of the cards with holder data of their own; nothing for another id.
std::optional<PhoneAnswer> cardPolicyDetail(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  auto q = ctx.store.query(
      "SELECT first_min, amt_money, fee, validity, min_in FROM card_policies WHERE policy_id=?",
      get(p, "usePolicyId"));
  // No row gives nothing, so qryUsePolicyDetail can answer with its own refusal.
  if (!q.executeStep()) return std::nullopt;
  XmlOut x;
  x.open("card")
      .leaf("firstMinInAmt", q.getColumn(0).getString())
      .leaf("transactAmtMoney", q.getColumn(1).getString())
      .leaf("transactFee", q.getColumn(2).getString())
      .leaf("transactValidityPeriod", q.getColumn(3).getString());
  // minInAmt is left out when empty.
  if (!q.getColumn(4).getString().empty()) x.leaf("minInAmt", q.getColumn(4).getString());
  x.close();
  return PhoneAnswer::ok(x.str());
}

// A token for one card change; it is spent by the first change that succeeds.
PhoneAnswer getToken(PhoneContext& ctx, const Params&) {
  // The random digits are made before the lock; the row names only the token, and checkToken later
  // treats used=0 as unspent.
  const std::string token = Store::randomDigits(16);
  Lock lock(ctx.store.mutex());
  ctx.store.query("INSERT INTO card_tokens(token) VALUES(?)", token).exec();
  XmlOut x;
  x.open("card").leaf("token", token).close();
  return PhoneAnswer::ok(x.str());
}

std::optional<PhoneAnswer> checkToken(Store& store, const std::string& token) {
  auto q = store.query("SELECT used FROM card_tokens WHERE token=?", token);
  // Empty and unknown tokens both give 50010; a spent token gives 50011.
  if (token.empty() || !q.executeStep()) return PhoneAnswer::fail(50010, "令牌无效");
  if (q.getColumn(0).getInt() != 0) return PhoneAnswer::fail(50011, "令牌已使用");
  return std::nullopt;
}

void spendToken(Store& store, const std::string& token) {
  // Callers run this inside their transaction, so the token is spent only when their change
  // commits.
  store.query("UPDATE card_tokens SET used=1 WHERE token=?", token).exec();
}

PhoneAnswer modifyMemberCardOldPassword(PhoneContext& ctx, const Params& p) {
  static const std::regex passRe("^[0-9]{6}$");
  Lock lock(ctx.store.mutex());
  // The token is checked before the card, so a bad token is refused even with the right password.
  if (auto refusal = checkToken(ctx.store, get(p, "token"))) return *refusal;
  if (auto refusal =
          checkCard(ctx.store, get(p, "cardFacadeCd"), get(p, "cinemaLinkId"), get(p, "oldPass")))
    return refusal->result == 51699 ? PhoneAnswer::fail(51699, "原密码错误") : *refusal;
  if (!std::regex_match(get(p, "newPass"), passRe))
    return PhoneAnswer::fail(50003, "会员卡密码须为6位数字");
  StoreTransaction tx(ctx.store);
  // A fresh salt is made on each change.
  const std::string salt = Store::newSalt();
  ctx.store
      .query("UPDATE member_cards SET salt=?, pass_hash=? WHERE card_no=?", salt,
             Store::hashSecret(salt, get(p, "newPass")), get(p, "cardFacadeCd"))
      .exec();
  spendToken(ctx.store, get(p, "token"));
  tx.commit();
  return PhoneAnswer::ok();
}

PhoneAnswer modifyMemberCardInfo(PhoneContext& ctx, const Params& p) {
  const std::string card = get(p, "cardFacadeCd");
  std::string mobile = get(p, "mobilePhone");
  // The prefix is dropped without a length check; "+86" alone becomes "" and then fails
  // validMobile.
  if (mobile.rfind("+86", 0) == 0) mobile = mobile.substr(3);
  if (!validMobile(mobile)) return PhoneAnswer::fail(20001, "手机号码格式错误");
  // Only "M" or "F" are accepted; they are stored as 男 or 女.
  if (get(p, "sex") != "M" && get(p, "sex") != "F") return PhoneAnswer::fail(50007, "性别错误");
  for (const char* key : {"cardUserId", "idCard", "address", "birthdate", "mailAddress", "phone"})
    if (get(p, key).size() > 128) return PhoneAnswer::fail(50008, "资料过长");
  Lock lock(ctx.store.mutex());
  if (auto refusal = checkCard(ctx.store, card, get(p, "cinemaLinkId"), get(p, "cardPass")))
    return *refusal;
  if (auto refusal = checkToken(ctx.store, get(p, "token"))) {
    // A repeat of the change its token already made (its answer was lost) is answered as done.
    auto h = ctx.store.query("SELECT holder, mobile FROM member_cards WHERE card_no=?", card);
    h.executeStep();
    const CardDetails d = detailsOf(ctx.store, card);
    // Only 50011 can count as a repeat; an invalid token (50010) is always refused. Every stored
    // field must equal the request.
    const bool same = refusal->result == 50011 &&
                      h.getColumn(0).getString() == get(p, "cardUserId") &&
                      h.getColumn(1).getString() == mobile && d.idCard == get(p, "idCard") &&
                      d.address == get(p, "address") && d.birthdate == get(p, "birthdate") &&
                      d.mail == get(p, "mailAddress") && d.phone == get(p, "phone") &&
                      d.sex == (get(p, "sex") == "M" ? "男" : "女");
    return same ? PhoneAnswer::ok() : *refusal;
  }
  StoreTransaction tx(ctx.store);
  ctx.store
      .query("UPDATE member_cards SET holder=?, mobile=? WHERE card_no=?", get(p, "cardUserId"),
             mobile, card)
      .exec();
  // The first change gives the card holder data of its own: its kind and policy go with them.
  const CardPolicy policy = cardPolicyOf(ctx.store, card);
  // OR IGNORE keeps an existing details row's kind and policy; only the first change sets them.
  ctx.store
      .query(
          "INSERT OR IGNORE INTO card_details(card_no, count_card, consume_tm, use_policy_id, "
          "upgrade_policy_cd) VALUES(?, ?, ?, ?, '')",
          card, isCountCard(ctx.store, card) ? "Y" : "N", policy.consumeTm, policy.usePolicyId)
      .exec();
  // The holder fields are updated on the row whether it was inserted just now or already existed.
  ctx.store
      .query(
          "UPDATE card_details SET id_card=?, address=?, birthdate=?, mail=?, phone=?, sex=? "
          "WHERE card_no=?",
          get(p, "idCard"), get(p, "address"), get(p, "birthdate"), get(p, "mailAddress"),
          get(p, "phone"), get(p, "sex") == "M" ? "男" : "女", card)
      .exec();
  // The token is spent in the same transaction as the change.
  spendToken(ctx.store, get(p, "token"));
  tx.commit();
  return PhoneAnswer::ok();
}

// The checks of the three date-range queries: the card, its password and both dates.
std::optional<PhoneAnswer> checkRange(PhoneContext& ctx, const Params& p) {
  static const std::regex dateRe("^[0-9]{4}-[0-9]{2}-[0-9]{2}$");
  // Only the shape NNNN-NN-NN is checked, not whether the month and day exist.
  if (!std::regex_match(get(p, "startDate"), dateRe) ||
      !std::regex_match(get(p, "endDate"), dateRe))
    return PhoneAnswer::fail(50009, "日期格式错误");
  // A bad date is refused before the card is checked.
  return checkCard(ctx.store, get(p, "cardFacadeCd"), get(p, "cinemaLinkId"), get(p, "cardPass"));
}

PhoneAnswer qryMemberCardMarkingRecords(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  if (auto refusal = checkRange(ctx, p)) return *refusal;
  // The range is compared as text and is half-open: start included, end excluded.
  auto q = ctx.store.query(
      "SELECT r.amount_cents, r.at, r.note, c.name FROM card_records r "
      "JOIN member_cards m ON m.card_no=r.card_no JOIN cinemas c ON c.link_id=m.cinema_link_id "
      "WHERE r.card_no=? AND r.kind='points' AND r.at>=? AND r.at<? ORDER BY r.at DESC, r.rowid",
      get(p, "cardFacadeCd"), get(p, "startDate"), get(p, "endDate"));
  XmlOut x;
  while (q.executeStep())
    x.empty("record", {{"method", q.getColumn(2).getString()},
                       {"marking", q.getColumn(0).getString()},
                       {"refundMarking", "0"},
                       {"cinemaName", q.getColumn(3).getString()},
                       {"markingDate", q.getColumn(1).getString()}});
  return PhoneAnswer::ok(x.str());
}

// Each top-up with the balances around it when it was made.
PhoneAnswer qryMemberCardRechargeRecords(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  if (auto refusal = checkRange(ctx, p)) return *refusal;
  auto q = ctx.store.query(
      "SELECT r.amount_cents, r.at, c.name, r.balance_after_cents FROM card_records r "
      "JOIN member_cards m ON m.card_no=r.card_no JOIN cinemas c ON c.link_id=m.cinema_link_id "
      "WHERE r.card_no=? AND r.kind='recharge' AND r.at>=? AND r.at<? "
      "ORDER BY r.at DESC, r.rowid DESC",
      get(p, "cardFacadeCd"), get(p, "startDate"), get(p, "endDate"));
  XmlOut x;
  while (q.executeStep()) {
    const int64_t amount = q.getColumn(0).getInt64(), after = q.getColumn(3).getInt64();
    // The balance before is derived: with 5000 after and 2000 added, it is 3000. The marking is
    // the amount / 1000, so 2000 gives "2".
    x.empty("record", {{"rechargeAmt", money(amount)},
                       {"balanceBefore", money(after - amount)},
                       {"balanceAfter", money(after)},
                       {"rechargeMarking", std::to_string(amount / 1000)},
                       {"cinemaName", q.getColumn(2).getString()},
                       {"rechargeDate", q.getColumn(1).getString()}});
  }
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryMemberCardOrders(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  if (auto refusal = checkRange(ctx, p)) return *refusal;
  // Show dates are half-open like the records, but listed oldest first.
  auto q = ctx.store.query(
      "SELECT film, show_date, show_time, cinema_name, tickets, amt_cents, before_cents, "
      "after_cents, refund_cents, marking, marking_refund, refund_flg FROM card_orders "
      "WHERE card_no=? AND show_date>=? AND show_date<? ORDER BY show_date, show_time",
      get(p, "cardFacadeCd"), get(p, "startDate"), get(p, "endDate"));
  XmlOut x;
  while (q.executeStep())
    x.empty("order", {{"filmName", q.getColumn(0).getString()},
                      {"showDate", q.getColumn(1).getString()},
                      {"showTime", q.getColumn(2).getString()},
                      {"cinemaName", q.getColumn(3).getString()},
                      {"ticketCount", q.getColumn(4).getString()},
                      {"amt", money(q.getColumn(5).getInt64())},
                      {"balanceBefore", money(q.getColumn(6).getInt64())},
                      {"balanceAfter", money(q.getColumn(7).getInt64())},
                      {"amtRefund", money(q.getColumn(8).getInt64())},
                      {"marking", q.getColumn(9).getString()},
                      {"markingRefund", q.getColumn(10).getString()},
                      {"refundFlg", q.getColumn(11).getString()}});
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryMemberCardInfo(PhoneContext& ctx, const Params& p) {
  const std::string card = get(p, "cardFacadeCd");
  Lock lock(ctx.store.mutex());
  if (auto refusal = checkCard(ctx.store, card, get(p, "cinemaLinkId"), get(p, "cardPass")))
    return *refusal;
  // A card with a details row is answered from it; the rest of this function builds the answer
  // from the grade.
  if (ctx.store.query("SELECT 1 FROM card_details WHERE card_no=?", card).executeStep())
    return detailedCardInfo(ctx, card);
  auto q = ctx.store.query(
      "SELECT grade, grade_discount, balance_cents, points, holder, mobile FROM member_cards "
      "WHERE card_no=?",
      card);
  q.executeStep();
  const std::string grade = q.getColumn(0).getString();
  const bool count = isCountGrade(grade);
  const int64_t balance = q.getColumn(2).getInt64();
  // A card with no details row always takes the default policy of its grade's kind.
  const CardPolicy policy = plainCardPolicy(grade);
  XmlOut x;
  x.open("card")
      .leaf("cardFacadeCd", card)
      .leaf("userId", q.getColumn(4).getString())
      .leaf("idCard", "")
      .leaf("address", "")
      .leaf("mobilePhone", q.getColumn(5).getString())
      .leaf("birthdate", "1990-01-01")
      .leaf("mailAddress", "")
      .leaf("phone", "")
      .leaf("sex", "男")
      .leaf("balance", count ? "0.00" : money(balance))
      .leaf("addmoneyTm", topUpCount(ctx.store, card))
      .leaf("availyableTime", count ? std::to_string(balance / kUseUnits) : "0")
      // The codes of the details' tables: a stored-value ("C") or other ("B") card, in use ("N").
      .leaf("type", count ? "B" : "C")
      .leaf("state", "N")
      .leaf("avaiFlg", "Y")
      .leaf("isCountPayCard", count ? "Y" : "N")
      .leaf("consumeTm", policy.consumeTm)
      .leaf("usePolicyId", policy.usePolicyId)
      .leaf("upgradePolicyCd", "")
      .leaf("gradeDiscount", q.getColumn(1).getString())
      .leaf("marking", q.getColumn(3).getString())
      .close();
  return PhoneAnswer::ok(x.str());
}

// Cinemas whose configuration refuses opening answer with a refusal, not an empty list.
std::optional<PhoneAnswer> checkOpeningCinema(PhoneContext& ctx, const Params& p) {
  // The lock is released on return, before callers build their answers; the policy lookup later
  // takes the lock again.
  Lock lock(ctx.store.mutex());
  if (!cinemaExists(ctx.store, get(p, "cinemaId"), get(p, "cinemaLinkId")))
    return PhoneAnswer::fail(30001, "影院不存在");
  return std::nullopt;
}

PhoneAnswer qryCreateMemberGradeList(PhoneContext& ctx, const Params& p) {
  if (auto refusal = checkOpeningCinema(ctx, p)) return *refusal;
  XmlOut x;
  x.open("cardGrades");
  // Only the grades of this cinema are listed; a cinema with none gets an empty cardGrades
  // element.
  for (const auto& g : cardGrades())
    if (get(p, "cinemaLinkId") == g.link)
      x.empty("cardGrade", {{"gradeDesc", g.gradeDesc},
                            {"gradeId", g.gradeId},
                            {"gradeType", g.gradeType},
                            {"usePolicyId", g.usePolicyId},
                            {"consumeTm", g.consumeTm}});
  x.close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryUsePolicyDetail(PhoneContext& ctx, const Params& p) {
  if (auto refusal = checkOpeningCinema(ctx, p)) return *refusal;
  // The static table comes first; otherwise card_policies is read through cardPolicyDetail.
  const UsePolicy* u = policyOf(get(p, "usePolicyId"));
  if (!u) {
    if (auto own = cardPolicyDetail(ctx, p)) return *own;
    return PhoneAnswer::fail(50006, "会员卡政策不存在");
  }
  XmlOut x;
  x.open("card")
      .leaf("firstMinInAmt", u->firstMinInAmt)
      .leaf("transactAmtMoney", u->transactAmtMoney)
      .leaf("transactFee", u->transactFee)
      .leaf("transactValidityPeriod", u->validity)
      .leaf("minInAmt", u->minInAmt)
      .close();
  return PhoneAnswer::ok(x.str());
}

// An opening charges the first deposit and, for a grade of the cinema, its two opening fees.
std::optional<int64_t> openingDue(PhoneContext& ctx, const Params& p) {
  // For G11 with "100": 10000 + 1000 (transactAmtMoney "10") + 250 (fee "2.5") = 11250. An unknown
  // grade or policy charges the deposit alone.
  auto due = depositDue(ctx, p);
  const CardGrade* g = gradeOf(get(p, "cinemaLinkId"), get(p, "gradeId"));
  const UsePolicy* u = g ? policyOf(g->usePolicyId) : nullptr;
  if (!due || !u) return due;
  int64_t money = 0, fee = 0;
  // A fee that does not parse also leaves just the deposit.
  if (!parseYuan(u->transactAmtMoney, money) || !parseYuan(u->transactFee, fee)) return due;
  return *due + money + fee;
}

void addCardListActions(PhoneService& s) {
  // The same keys are both required and checked.
  const std::vector<std::string> infoKeys = {"cinemaLinkId", "cardFacadeCd", "cardPass", "randKey"};
  s.add("qryMemberCardInfo",
        {.required = infoKeys, .isSigned = true, .checkKeys = infoKeys, .run = qryMemberCardInfo});
  s.add("qryCreateMemberGradeList",
        {.required = {"cinemaId", "cinemaLinkId"}, .run = qryCreateMemberGradeList});
  s.add("qryUsePolicyDetail",
        {.required = {"cinemaId", "cinemaLinkId", "usePolicyId"}, .run = qryUsePolicyDetail});
  // Without the card password (operators without the beta interface).
  s.add("phoneUserCardUnrelation",
        {.required = {"phoneUserName", "cinemaLinkId", "cardFacadeCd"},
         .run = [](PhoneContext& c, const Params& p) { return unbindCard(c, p, false); }});
}
}  // namespace

namespace support {

// A ticket checkout paid by card appears among the card's orders, balances and points with it.
void recordCardOrder(Store& store, const Params& p, int64_t amountCents, int64_t beforeCents) {
  auto film = store.query("SELECT name FROM films WHERE id=?", get(p, "filmId"));
  auto cinema = store.query("SELECT name FROM cinemas WHERE link_id=?", get(p, "cinemaLinkId"));
  // A missing film or cinema leaves its name empty.
  const std::string filmName = film.executeStep() ? film.getColumn(0).getString() : "";
  const std::string cinemaName = cinema.executeStep() ? cinema.getColumn(0).getString() : "";
  // The balance after is before minus amount, and the marking is whole yuan: 3550 cents gives
  // "35".
  store
      .query("INSERT INTO card_orders VALUES(?,?,?,?,?,?,?,?,?,0,?,'0','N')",
             get(p, "cardFacadeCd"), filmName, get(p, "showDate"), get(p, "showTime"), cinemaName,
             get(p, "ticketCount"), amountCents, beforeCents, beforeCents - amountCents,
             std::to_string(amountCents / 100))
      .exec();
}

void recordCardChange(Store& store, const std::string& cardNo, const std::string& kind,
                      int64_t amountCents, const std::string& at, const std::string& note) {
  // The subquery reads the card's current balance, so the caller must update the balance first.
  store
      .query(
          "INSERT INTO card_records(card_no, kind, amount_cents, at, note, balance_after_cents) "
          "VALUES(?1, ?2, ?3, ?4, ?5, (SELECT balance_cents FROM member_cards WHERE card_no=?1))",
          cardNo, kind, amountCents, at, note)
      .exec();
}

bool isCountCard(Store& store, const std::string& cardNo) {
  // A details row decides; without one, the grade name does.
  auto d = store.query("SELECT count_card FROM card_details WHERE card_no=?", cardNo);
  if (d.executeStep()) return d.getColumn(0).getString() == "Y";
  auto g = store.query("SELECT grade FROM member_cards WHERE card_no=?", cardNo);
  return g.executeStep() && isCountGrade(g.getColumn(0).getString());
}

// The cinemas of a city share one card centre.
std::string cardCentreName(const std::string& city) { return city + "会员卡中心"; }

}  // namespace support

void addCardActions(PhoneService& s) {
  const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass",   "token",
                                         "balance",      "payment",      "aliOrderNo", "reason",
                                         "amountTimes",  "randKey"};
  // depositDue supplies the amount this action charges.
  s.add("modifyMemberCardBalance_Beta", {.required = keys,
                                         .isSigned = true,
                                         .checkKeys = keys,
                                         .payDoneOnly = true,
                                         .run = modifyMemberCardBalance,
                                         .amountDue = depositDue});
  const std::vector<std::string> createKeys = {
      "cinemaId",   "cinemaLinkId", "cardPass", "usePolicyId", "token",
      "cardUserId", "balance",      "idCard",   "address",     "mobilePhone",
      "birthdate",  "mailAddress",  "phone",    "randKey"};
  s.add("createMemberCard", {.required = createKeys,
                             .isSigned = true,
                             .checkKeys = createKeys,
                             .payDoneOnly = true,
                             .run = createMemberCard});
  s.add("createMemberCardWithBalance",
        {.required = {"cinemaId", "cinemaLinkId", "cardPass", "gradeId", "paymentType", "paymentNo",
                      "aliOrderNo", "balanceTimes", "token", "cardUserId", "balance", "idCard",
                      "mobilePhone", "randKey", "reason", "address", "mailAddress", "birthdate",
                      "phone"},
         .payDoneOnly = true,
         .run = createMemberCardWithBalance,
         .amountDue = openingDue});
  // Both a phone action and the last pay-done operation of an opening (which names no card).
  s.add("phoneUserCardRelationConditional",
        {.required = {"phoneUserName", "cinemaLinkId", "cardPass", "bindKey", "bindValue"},
         .run = phoneUserCardRelationConditional});
  s.add("phoneUserCardUnrelation_beta",
        {.required = {"phoneUserName", "cinemaLinkId", "cardFacadeCd", "cardPass"},
         .run = [](PhoneContext& c, const Params& p) { return unbindCard(c, p, true); }});
  s.add("phoneUserCardRelationMatchList",
        {.required = {"searchKey", "searchValue"}, .run = phoneUserCardRelationMatchList});
  s.add("qryUserNameForMemberCardLogin", {.required = {"cardFacadeCd", "cardPass", "cinemaLinkId"},
                                          .run = qryUserNameForMemberCardLogin});
  addCardListActions(s);

  // Card details, holder data, password, records and card-paid orders.
  s.add("getToken", {.isSigned = true, .run = getToken, .signedWithoutRandKey = true});
  const std::vector<std::string> passwordKeys = {"cinemaLinkId", "cardFacadeCd", "token",
                                                 "oldPass",      "newPass",      "randKey"};
  s.add("modifyMemberCardOldPassword", {.required = passwordKeys,
                                        .isSigned = true,
                                        .checkKeys = passwordKeys,
                                        .run = modifyMemberCardOldPassword});
  const std::vector<std::string> infoKeys = {
      "cinemaLinkId", "cardFacadeCd", "cardPass", "cardUserId", "idCard",  "address", "mobilePhone",
      "birthdate",    "mailAddress",  "phone",    "sex",        "randKey", "token"};
  s.add(
      "modifyMemberCardInfo",
      {.required = infoKeys, .isSigned = true, .checkKeys = infoKeys, .run = modifyMemberCardInfo});
  const std::vector<std::string> rangeKeys = {"cinemaLinkId", "cardFacadeCd", "cardPass",
                                              "startDate",    "endDate",      "randKey"};
  s.add("qryMemberCardMarkingRecords", {.required = rangeKeys,
                                        .isSigned = true,
                                        .checkKeys = rangeKeys,
                                        .run = qryMemberCardMarkingRecords});
  s.add("qryMemberCardRechargeRecords", {.required = rangeKeys,
                                         .isSigned = true,
                                         .checkKeys = rangeKeys,
                                         .run = qryMemberCardRechargeRecords});
  s.add("qryMemberCardOrders", {.required = rangeKeys,
                                .isSigned = true,
                                .checkKeys = rangeKeys,
                                .run = qryMemberCardOrders});
}

}  // namespace rg::sandbox
