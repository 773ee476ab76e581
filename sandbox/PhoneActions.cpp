// Phone actions of the application core, catalogue, accounts, seat locks and pay-done operations.
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "sandbox/PhoneService.h"
#include "sandbox/Store.h"
#include "sandbox/Xml.h"

namespace rg::sandbox {

namespace {

using Lock = std::lock_guard<std::mutex>;

// Looks up a request parameter, giving an empty string when the key is absent, so callers never
// tell an absent key from an empty value: later checks such as an empty orderNo or cardNo treat
// both the same way.
std::string get(const Params& p, const std::string& key) {
    auto it = p.find(key);
    return it == p.end() ? std::string() : it->second;
}

// The card a pay-done operation names, or the one an earlier operation of the same payment opened.
std::string cardOf(const Params& p) {
    // An explicit cardFacadeCd wins; only when it is absent or empty does the card stored under
    // kPayDoneCardKey stand in for it.
    std::string card = get(p, "cardFacadeCd");
    return card.empty() ? get(p, kPayDoneCardKey) : card;
}

// Formats a cent amount as whole units, a dot and two digits, using integer division and
// remainder, e.g. 1250 gives "12.50" and 7 gives "0.07"; intended for the non-negative amounts
// this file stores.
std::string money(int64_t cents) {
    char buf[32];
    snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
    return buf;
}

// "12", "12.5", "12.50" → cents; false for anything else.
bool parseYuan(const std::string& text, int64_t& cents) {
    // At most nine integer digits keep the product with 100 well inside int64_t, and the whole
    // text must match, so signs, spaces and a bare trailing dot are all refused.
    static const std::regex re("^([0-9]{1,9})(\\.([0-9]{1,2}))?$");
    std::smatch m;
    if (!std::regex_match(text, m, re)) return false;
    // No fraction counts as "0" and a one-digit fraction is padded, so "12" gives 1200, "12.5"
    // gives 1250 and "12.05" gives 1205.
    std::string frac = m[3].matched ? m[3].str() : "0";
    if (frac.size() == 1) frac += "0";
    cents = std::stoll(m[1].str()) * 100 + std::stoll(frac);
    return true;
}

// Eleven digits, starting with 1 and then a digit from 3 to 9; anything else, including an empty
// string, fails.
bool validMobile(const std::string& s) {
    static const std::regex re("^1[3-9][0-9]{9}$");
    return std::regex_match(s, re);
}

// Splits on every separator, keeping empty pieces between separators; an empty input yields no
// pieces at all, which callers rely on to detect a missing list.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    // std::getline drops the empty piece after a trailing separator, so it is added back here:
    // "a|b|" gives three pieces ("a", "b", ""), the same as "a||" shape would.
    if (!s.empty() && s.back() == sep) out.push_back("");
    return out;
}

// searchKey "L;O" with searchValue "广州;N" → {L: 广州, O: N}; mismatched counts give an empty map.
std::map<std::string, std::string> searchPairs(const Params& p) {
    // Both strings split on ';' so "L;O" pairs with "广州;N" position by position; a repeated key
    // keeps the later value because each assignment overwrites.
    auto keys = split(get(p, "searchKey"), ';');
    auto values = split(get(p, "searchValue"), ';');
    std::map<std::string, std::string> out;
    // Unequal counts return an empty map, which is also what two empty parameters produce, so
    // callers treat both as no usable search condition.
    if (keys.size() != values.size()) return out;
    for (size_t i = 0; i < keys.size(); ++i) out[keys[i]] = values[i];
    return out;
}

// Writes one cinema element from a row whose first eight columns are in kCinemaColumns order; the
// column indexes here must follow that string.
void writeCinema(XmlOut& x, SQLite::Statement& q) {
    x.empty("cinema", {{"id", q.getColumn(0).getString()},
                       {"linkId", q.getColumn(1).getString()},
                       {"name", q.getColumn(2).getString()},
                       {"city", q.getColumn(3).getString()},
                       {"address", q.getColumn(4).getString()},
                       {"phone", q.getColumn(5).getString()},
                       {"latitude", q.getColumn(6).getString()},
                       {"longitude", q.getColumn(7).getString()}});
}

// Shared select list for every query fed to cinemaList, with the cinemas table aliased as c so the
// string can be joined with other tables.
const char* kCinemaColumns = "c.id, c.link_id, c.name, c.city, c.address, c.phone, c.latitude, c.longitude";

// Every row of a query over kCinemaColumns, as a cinema list.
PhoneAnswer cinemaList(SQLite::Statement& q) {
    // Steps the statement to its end inside a single cinemas element; no rows still gives an empty
    // cinemas element and a success answer.
    XmlOut x;
    x.open("cinemas");
    while (q.executeStep()) writeCinema(x, q);
    x.close();
    return PhoneAnswer::ok(x.str());
}

// True when any accounts row has exactly this name; callers hold the store mutex before calling,
// so the answer stays valid until their writes.
bool accountExists(Store& store, const std::string& name) {
    SQLite::Statement q(store.db(), "SELECT 1 FROM accounts WHERE name=?");
    q.bind(1, name);
    return q.executeStep();
}

// ---- application core -------------------------------------------------------------------------

PhoneAnswer qryStartPic(PhoneContext& ctx, const Params&) {
    // The store mutex is held for the whole handler, including the statement's life, so every
    // handler in this file sees and changes the database one at a time.
    Lock lock(ctx.store.mutex());
    SQLite::Statement q(ctx.store.db(), "SELECT kind, file, begin_date, end_date FROM start_pictures ORDER BY id");
    XmlOut x;
    std::string begin, end;
    std::string links;
    XmlOut l;
    while (q.executeStep()) {
        // The date range reported in the pics element comes from the first row by id only; later
        // rows add links but never change it, and no rows leave both attributes empty.
        if (begin.empty()) {
            begin = q.getColumn(2).getString();
            end = q.getColumn(3).getString();
        }
        // Link elements are built into a separate writer so they can be spliced raw inside pics
        // after the first row has supplied the opening element's attributes.
        l.leaf("link", ctx.baseUrl + "/static/" + q.getColumn(1).getString(), {{"type", q.getColumn(0).getString()}});
    }
    // open, raw and close chain on the same writer, so the links land between the pics start and
    // end tags.
    x.open("pics", {{"beginDate", begin}, {"endDate", end}}).raw(l.str()).close();
    return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryCinemaAtivity(PhoneContext& ctx, const Params& p) {
    // Failure is reported for an empty condition set, which covers absent, empty or mismatched
    // searchKey and searchValue.
    auto pairs = searchPairs(p);
    if (pairs.empty()) return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
    // Without a C key at most 100 events are returned.
    int limit = 100;
    if (pairs.count("C")) {
        try {
            // std::stoi throws on text without a leading number, which turns into the same refusal
            // as a malformed condition; text like "5x" parses as 5.
            limit = std::stoi(pairs["C"]);
        } catch (...) {
            return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
        }
    }
    // An absent L key becomes an empty city, which the query's ?1='' test turns into "all cities".
    std::string city = pairs.count("L") ? pairs["L"] : "";
    Lock lock(ctx.store.mutex());
    // Numbered parameters let ?1 appear twice; only events whose end_date, compared as text, is
    // not before today's localDate are listed.
    SQLite::Statement q(ctx.store.db(),
                        "SELECT id, title, summary, content, begin_date, end_date, picture, cinema_link_id FROM events "
                        "WHERE (?1='' OR city=?1) AND end_date>=?2 ORDER BY id LIMIT ?3");
    q.bind(1, city);
    // Today comes from the store's clock rather than the system clock, so a store that fixes its
    // time also fixes which events count as current.
    q.bind(2, localDate(ctx.store.now()));
    q.bind(3, limit);
    XmlOut x;
    x.open("activities").open("list");
    while (q.executeStep()) {
        x.open("single", {{"index", q.getColumn(0).getString()},
                          {"title", q.getColumn(1).getString()},
                          {"summary", q.getColumn(2).getString()},
                          {"beginDate", q.getColumn(4).getString()},
                          {"endDate", q.getColumn(5).getString()},
                          {"cinemaLinkId", q.getColumn(7).getString()}});
        x.leaf("content", q.getColumn(3).getString());
        const std::string picture = q.getColumn(6).getString();
        // The banner name replaces the picture's last extension, e.g. "a1.jpg" gives
        // "a1_banner.png"; with no dot, rfind returns npos and the whole name is kept, so "a1"
        // gives "a1_banner.png".
        const std::string banner = picture.substr(0, picture.rfind('.')) + "_banner.png";
        x.open("pictureLinks")
            .leaf("link", ctx.baseUrl + "/static/" + picture, {{"type", "mobile_640x260"}})
            .leaf("link", ctx.baseUrl + "/static/" + banner, {{"type", "ATVT_640x88"}})
            .close();
        // Closes the single element; the final close pair below ends list and then activities, in
        // the reverse of their opening order.
        x.close();
    }
    x.close().close();
    return PhoneAnswer::ok(x.str());
}

PhoneAnswer messageSender(PhoneContext& ctx, const Params& p) {
    // Only these five message kinds are accepted; the same five names are checked against each
    // cinema's sms_types in qryCinemaConfig.
    static const std::set<std::string> types = {"fixTicket", "resTicket", "fixPos", "modifyMemberCardBalance",
                                                "createMemberCard"};
    // All format checks run before taking the mutex, so malformed requests never touch the store;
    // each failure has its own code from 20001 to 20004.
    if (!validMobile(get(p, "phoneNo"))) return PhoneAnswer::fail(20001, "手机号码格式错误");
    if (!types.count(get(p, "invokeType"))) return PhoneAnswer::fail(20002, "未知的短信类型");
    // Content must be 1 to 1000 bytes long, counted in bytes of the encoded text, not in
    // characters.
    if (get(p, "content").empty() || get(p, "content").size() > 1000) return PhoneAnswer::fail(20003, "短信内容错误");
    Lock lock(ctx.store.mutex());
    // The cinema is checked by its link id only; the message is then recorded rather than sent,
    // with the store's clock as its time.
    SQLite::Statement c(ctx.store.db(), "SELECT 1 FROM cinemas WHERE link_id=?");
    c.bind(1, get(p, "cinemaLinkId"));
    if (!c.executeStep()) return PhoneAnswer::fail(20004, "影院不存在");
    SQLite::Statement q(ctx.store.db(),
                        "INSERT INTO messages(cinema_link_id, phone_no, content, invoke_type, special_identity, at) "
                        "VALUES(?,?,?,?,?,?)");
    q.bind(1, get(p, "cinemaLinkId"));
    q.bind(2, get(p, "phoneNo"));
    q.bind(3, get(p, "content"));
    q.bind(4, get(p, "invokeType"));
    q.bind(5, get(p, "specialIdentity"));
    q.bind(6, static_cast<int64_t>(ctx.store.now()));
    q.exec();
    return PhoneAnswer::ok();
}

// ---- catalogue -------------------------------------------------------------------------------

PhoneAnswer qryLocation(PhoneContext& ctx, const Params&) {
    Lock lock(ctx.store.mutex());
    // Cities come out in the table's sort column order, each as an empty element with name and
    // pinyin attributes.
    SQLite::Statement q(ctx.store.db(), "SELECT name, pinyin FROM cities ORDER BY sort");
    XmlOut x;
    x.open("locations");
    while (q.executeStep())
        x.empty("location", {{"name", q.getColumn(0).getString()}, {"pinyin", q.getColumn(1).getString()}});
    x.close();
    return PhoneAnswer::ok(x.str());
}

PhoneAnswer qrySearchSimpleCinema(PhoneContext& ctx, const Params& p) {
    auto pairs = searchPairs(p);
    // Only the L (city) key is used; other pairs in the condition are accepted and ignored.
    if (!pairs.count("L")) return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
    Lock lock(ctx.store.mutex());
    SQLite::Statement q(ctx.store.db(),
                        std::string("SELECT ") + kCinemaColumns + " FROM cinemas c WHERE c.city=? ORDER BY c.link_id");
    q.bind(1, pairs["L"]);
    return cinemaList(q);
}

PhoneAnswer qryCinemaConfig(PhoneContext& ctx, const Params& p) {
    // Both the cinema id and its link id must name the same row, otherwise the cinema is reported
    // as missing.
    Lock lock(ctx.store.mutex());
    SQLite::Statement q(ctx.store.db(),
                        "SELECT id, link_id, name, res_before_show_time, sms_types, payment_method FROM cinemas "
                        "WHERE id=? AND link_id=?");
    q.bind(1, get(p, "cinemaId"));
    q.bind(2, get(p, "cinemaLinkId"));
    if (!q.executeStep()) return PhoneAnswer::fail(30001, "影院不存在");
    XmlOut x;
    x.leaf("cinemaId", q.getColumn(0).getString());
    x.leaf("cinemaLinkId", q.getColumn(1).getString());
    x.leaf("cinemaName", q.getColumn(2).getString());
    x.leaf("resBeforeShowTime", q.getColumn(3).getString());
    // The stored sms_types list is wrapped in commas, so ",fixTicket,fixPos," can be searched for
    // a whole comma-delimited entry.
    std::string allowed(1, ',');
    allowed.append(q.getColumn(4).getString()).push_back(',');
    x.open("smsIdentities");
    // Every known type is reported, available or not; searching for ",fixPos," cannot match a
    // longer entry such as "fixPosX", and a space after a comma in the stored list makes that
    // entry match nothing.
    for (std::string type : {"fixTicket", "resTicket", "fixPos", "modifyMemberCardBalance", "createMemberCard"}) {
        std::string needle = ",";
        needle.append(type).push_back(',');
        x.empty("smsIdentity", {{"typeKey", type}, {"isAvailable", allowed.find(needle) != std::string::npos ? "Y" : "N"}});
    }
    x.close();
    // Only the reply body is built here; the elements sit side by side without a common root
    // element.
    x.open("membercardTypes").empty("membercardType", {{"paymentMethod", q.getColumn(5).getString()}}).close();
    return PhoneAnswer::ok(x.str());
}

// ---- accounts --------------------------------------------------------------------------------

PhoneAnswer phoneUserRegister(PhoneContext& ctx, const Params& p) {
    // The name is 3 to 20 units, each either an ASCII letter, digit or underscore, or a three-byte
    // UTF-8 sequence whose lead byte is E4 to E9; the count is of units, not bytes.
    static const std::regex nameRe("^([a-zA-Z0-9_]|[\\xE4-\\xE9][\\x80-\\xBF]{2}){3,20}$");
    static const std::regex passRe("^[a-zA-Z0-9]{6,16}$");
    const std::string name = get(p, "phoneUserName"), pass = get(p, "phoneUserPass");
    if (!std::regex_match(name, nameRe)) return PhoneAnswer::fail(10003, "用户名格式错误");
    if (!std::regex_match(pass, passRe)) return PhoneAnswer::fail(10004, "密码格式错误");
    // Gender must be exactly "M" or "F"; email, birth, idcard, question and answer are stored as
    // given without checks.
    if (get(p, "gender") != "M" && get(p, "gender") != "F") return PhoneAnswer::fail(10005, "性别参数错误");
    Lock lock(ctx.store.mutex());
    // A name is taken either by an existing account or by a credential of type 2 or 3 with that
    // identifier, so a name held only as a credential is refused too.
    SQLite::Statement taken(ctx.store.db(), "SELECT 1 FROM credentials WHERE identifier=? AND type IN (2,3)");
    taken.bind(1, name);
    if (accountExists(ctx.store, name) || taken.executeStep()) return PhoneAnswer::fail(10001, "用户名已存在");
    // The account and its credential row are written in one transaction; if either insert throws,
    // the SQLiteCpp transaction's destructor rolls both back.
    SQLite::Transaction tx(ctx.store.db());
    // A fresh salt per account; the password is stored only as Store::hashSecret of salt and
    // password.
    std::string salt = Store::newSalt();
    SQLite::Statement q(ctx.store.db(), "INSERT INTO accounts VALUES(?,?,?,?,?,?,?,?,?,?)");
    q.bind(1, name);
    q.bind(2, salt);
    q.bind(3, Store::hashSecret(salt, pass));
    q.bind(4, Store::randomToken());
    q.bind(5, get(p, "email"));
    q.bind(6, get(p, "birth"));
    q.bind(7, get(p, "idcard"));
    q.bind(8, get(p, "gender"));
    q.bind(9, get(p, "question"));
    q.bind(10, get(p, "answer"));
    q.exec();
    // The new account also gets a type-2 credential whose identifier and display name are the
    // account name, which is what the taken check above looks for.
    SQLite::Statement c(ctx.store.db(),
                        "INSERT INTO credentials(account, type, identifier, display_name) VALUES(?,2,?,?)");
    c.bind(1, name);
    c.bind(2, name);
    c.bind(3, name);
    c.exec();
    tx.commit();
    return PhoneAnswer::ok();
}

PhoneAnswer phoneUserPasswordModify(PhoneContext& ctx, const Params& p) {
    static const std::regex passRe("^[a-zA-Z0-9]{6,16}$");
    // The new password follows the same 6–16 alphanumeric rule as registration and is checked
    // before any lookup.
    if (!std::regex_match(get(p, "phoneUserNewPass"), passRe)) return PhoneAnswer::fail(10004, "新密码格式错误");
    Lock lock(ctx.store.mutex());
    SQLite::Statement q(ctx.store.db(), "SELECT salt, pass_hash FROM accounts WHERE name=?");
    q.bind(1, get(p, "phoneUserName"));
    // An unknown user and a wrong old password give the same 10002 answer, since a failed
    // executeStep short-circuits before checkSecret.
    if (!q.executeStep() || !ctx.store.checkSecret(q.getColumn(0).getString(), q.getColumn(1).getString(),
                                                   get(p, "phoneUserPass")))
        return PhoneAnswer::fail(10002, "原密码错误");
    // Changing the password also replaces the salt, so the stored hash never reuses the previous
    // salt.
    std::string salt = Store::newSalt();
    SQLite::Statement u(ctx.store.db(), "UPDATE accounts SET salt=?, pass_hash=? WHERE name=?");
    u.bind(1, salt);
    u.bind(2, Store::hashSecret(salt, get(p, "phoneUserNewPass")));
    u.bind(3, get(p, "phoneUserName"));
    u.exec();
    return PhoneAnswer::ok();
}

PhoneAnswer phoneUserFavoriteCinema(PhoneContext& ctx, const Params& p) {
    // num stays 0 when it is not a number, so missing, non-numeric and non-positive values all
    // meet the one refusal below.
    int num = 0;
    try {
        num = std::stoi(get(p, "num"));
    } catch (...) {
    }
    if (num <= 0) return PhoneAnswer::fail(kRefuseMissingParameter, "num 参数错误");
    Lock lock(ctx.store.mutex());
    // The account is checked first so an unknown user is told apart from a user with no
    // favourites, which gets an empty list.
    if (!accountExists(ctx.store, get(p, "webUserName"))) return PhoneAnswer::fail(10006, "用户不存在");
    // Favourites are joined to cinemas by link id and returned in the order they were added
    // (rowid), at most num of them.
    SQLite::Statement q(ctx.store.db(), std::string("SELECT ") + kCinemaColumns +
                                            " FROM favourites f JOIN cinemas c ON c.link_id=f.cinema_link_id "
                                            "WHERE f.account=? ORDER BY f.rowid LIMIT ?");
    q.bind(1, get(p, "webUserName"));
    q.bind(2, num);
    return cinemaList(q);
}

PhoneAnswer phoneUserCardRelationList(PhoneContext& ctx, const Params& p) {
    Lock lock(ctx.store.mutex());
    // Lists each card bound to the account, with the card's cinema and grade; rows come in binding
    // order.
    SQLite::Statement q(ctx.store.db(),
                        "SELECT m.card_no, m.cinema_link_id, c.name, c.id, m.grade, m.grade_discount, m.balance_cents "
                        "FROM card_relations r JOIN member_cards m ON m.card_no=r.card_no "
                        "JOIN cinemas c ON c.link_id=m.cinema_link_id WHERE r.account=? ORDER BY r.rowid");
    q.bind(1, get(p, "phoneUserName"));
    XmlOut x;
    int n = 0;
    while (q.executeStep()) {
        ++n;
        x.empty("cardRelation", {{"cardFacadeCd", q.getColumn(0).getString()},
                                 {"cinemaLinkId", q.getColumn(1).getString()},
                                 {"cinemaName", q.getColumn(2).getString()},
                                 {"cinemaId", q.getColumn(3).getString()},
                                 {"gradeName", q.getColumn(4).getString()},
                                 {"gradeDiscount", q.getColumn(5).getString()},
                                 {"balance", money(q.getColumn(6).getInt64())}});
    }
    // Having no bound card is answered as failure 51650 rather than as an empty list.
    if (n == 0) return PhoneAnswer::fail(51650, "没有绑定的会员卡");
    return PhoneAnswer::ok(x.str());
}

PhoneAnswer phoneUserOrders(PhoneContext& ctx, const Params& p) {
    Lock lock(ctx.store.mutex());
    // When booking_amounts has no row for the order, the price falls back to the show price times
    // the seat count, counted as bars plus one, e.g. "A1|A2|A3" has 2 bars and so 3 seats; the fee
    // then defaults to 0.
    SQLite::Statement q(ctx.store.db(),
                        "SELECT b.order_no, b.booking_id, b.confirmation_id, b.cinema_link_id, b.seq_no, b.seats, "
                        "s.show_date, s.show_time, s.film_id, f.name, c.name, "
                        "COALESCE(a.price_cents, s.price_cents * (LENGTH(b.seats) - LENGTH(REPLACE(b.seats, '|', '')) + 1)), "
                        "COALESCE(a.fee_cents, 0) FROM bookings b "
                        "JOIN shows s ON s.cinema_link_id=b.cinema_link_id AND s.seq_no=b.seq_no "
                        "LEFT JOIN booking_amounts a ON a.order_no=b.order_no "
                        "JOIN films f ON f.id=s.film_id JOIN cinemas c ON c.link_id=b.cinema_link_id "
                        "WHERE b.account=? AND s.show_date BETWEEN ? AND ? ORDER BY b.created DESC");
    // Show dates are compared as text with BETWEEN, so both ends are inclusive and an empty
    // startDate or endDate makes the range match only by text order.
    q.bind(1, get(p, "phoneUserName"));
    q.bind(2, get(p, "startDate"));
    q.bind(3, get(p, "endDate"));
    XmlOut x;
    x.open("orders");
    // priceTotal adds the fee to the ticket price, while fee is also given on its own; e.g. 7050
    // and 600 cents give "76.50" and "6.00".
    while (q.executeStep())
        x.empty("order", {{"orderNo", q.getColumn(0).getString()},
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
    x.close();
    return PhoneAnswer::ok(x.str());
}

// ---- seat locks and checkout -----------------------------------------------------------------

struct ShowKey {
    // link and seq come from the request, hall and section from the matched shows row.
    std::string link, seq, hall, section;
};

// The show named by the request, checked against the catalogue; false when anything disagrees.
bool findShow(Store& store, const Params& p, ShowKey& show) {
    // All seven request fields must agree with one shows row and its cinema's id; a single
    // mismatch makes the show count as missing.
    SQLite::Statement q(store.db(),
                        "SELECT s.hall_id, s.section_id FROM shows s JOIN cinemas c ON c.link_id=s.cinema_link_id "
                        "WHERE s.cinema_link_id=? AND s.seq_no=? AND c.id=? AND s.hall_id=? AND s.film_id=? "
                        "AND s.show_date=? AND s.show_time=?");
    q.bind(1, get(p, "cinemaLinkId"));
    q.bind(2, get(p, "showSeqNo"));
    q.bind(3, get(p, "cinemaId"));
    q.bind(4, get(p, "hallId"));
    q.bind(5, get(p, "filmId"));
    q.bind(6, get(p, "showDate"));
    q.bind(7, get(p, "showTime"));
    if (!q.executeStep()) return false;
    // Filled only after a match, so the out-parameter is left untouched on failure.
    show = {get(p, "cinemaLinkId"), get(p, "showSeqNo"), q.getColumn(0).getString(), q.getColumn(1).getString()};
    return true;
}

// Seat-lock refusals are reported inside the body: the answer itself is built with code 0 while
// the inner result carries 1, and the lock success path carries 0.
PhoneAnswer seatLockAnswer(int code, const std::string& message) {
    XmlOut x;
    x.open("seatLock").leaf("result", std::to_string(code)).open("messages").leaf("message", message).close().close();
    return {0, "成功", x.str()};
}

PhoneAnswer phoneLockSeatV1(PhoneContext& ctx, const Params& p) {
    const std::string user = get(p, "phoneUserName"), orderNo = get(p, "orderNo");
    auto seats = split(get(p, "seatId"), '|');
    // The order number must be 1 to 64 characters; it ties the locks to the later checkout.
    if (orderNo.empty() || orderNo.size() > 64) return PhoneAnswer::fail(kRefuseMissingParameter, "订单号错误");
    // From 1 to 10 seats, and ticketCount must be the exact decimal text of the count, so "03" for
    // three seats is refused.
    if (seats.empty() || seats.size() > 10 || get(p, "ticketCount") != std::to_string(seats.size()))
        return seatLockAnswer(1, "座位数量错误");
    // Duplicate seat ids in one request are refused before any store access.
    std::set<std::string> unique(seats.begin(), seats.end());
    if (unique.size() != seats.size()) return seatLockAnswer(1, "座位重复");

    Lock lock(ctx.store.mutex());
    auto& db = ctx.store.db();
    // Account, show and seat existence are checked under the mutex but before the transaction, so
    // these refusals change nothing.
    if (!accountExists(ctx.store, user)) return PhoneAnswer::fail(10006, "用户不存在");
    ShowKey show;
    if (!findShow(ctx.store, p, show)) return PhoneAnswer::fail(40001, "场次不存在");
    // Each seat must exist in the show's hall at this cinema; the first unknown seat is named in
    // the refusal.
    for (const auto& seat : seats) {
        SQLite::Statement s(db, "SELECT 1 FROM seats WHERE cinema_link_id=? AND hall_id=? AND seat_id=?");
        s.bind(1, show.link);
        s.bind(2, show.hall);
        s.bind(3, seat);
        if (!s.executeStep()) return seatLockAnswer(1, "座位不存在：" + seat);
    }
    // Everything from here to commit is one transaction; an early return lets the transaction
    // object roll back on destruction, restoring the deleted locks.
    SQLite::Transaction tx(db);
    const int64_t now = ctx.store.now();
    // Expired locks of this show are dropped first so they never count as taken below.
    SQLite::Statement expire(db, "DELETE FROM seat_locks WHERE cinema_link_id=? AND seq_no=? AND expires<=?");
    expire.bind(1, show.link);
    expire.bind(2, show.seq);
    expire.bind(3, now);
    expire.exec();
    // One selection per user and show: a new lock replaces the user's earlier one.
    SQLite::Statement mine(db, "DELETE FROM seat_locks WHERE cinema_link_id=? AND seq_no=? AND account=?");
    // This delete runs before the taken check, so a user may lock again seats they already hold
    // for this show.
    mine.bind(1, show.link);
    mine.bind(2, show.seq);
    mine.bind(3, user);
    mine.exec();
    for (const auto& seat : seats) {
        // A seat is taken if any live lock or any sale exists for it in this show; both halves of
        // the UNION share the three numbered parameters.
        SQLite::Statement taken(db,
                                "SELECT 1 FROM seat_locks WHERE cinema_link_id=?1 AND seq_no=?2 AND seat_id=?3 "
                                "UNION SELECT 1 FROM sold_seats WHERE cinema_link_id=?1 AND seq_no=?2 AND seat_id=?3");
        taken.bind(1, show.link);
        taken.bind(2, show.seq);
        taken.bind(3, seat);
        if (taken.executeStep()) return PhoneAnswer::fail(3, "座位已被他人选择！");  // transaction rolls back
        SQLite::Statement ins(db, "INSERT INTO seat_locks VALUES(?,?,?,?,?,?)");
        ins.bind(1, show.link);
        ins.bind(2, show.seq);
        ins.bind(3, seat);
        ins.bind(4, user);
        ins.bind(5, orderNo);
        // The lock lives seatLockSeconds from the store's clock; checkout only accepts locks whose
        // expiry is still later than now.
        ins.bind(6, now + ctx.options.seatLockSeconds);
        ins.exec();
    }
    // Commit happens only after every seat was inserted, so a request locks all of its seats or
    // none.
    tx.commit();
    return seatLockAnswer(0, "锁座成功");
}

PhoneAnswer phoneUnlockSeatV1(PhoneContext& ctx, const Params& p) {
    Lock lock(ctx.store.mutex());
    // The cinema's id and link id must match one row before anything is removed.
    SQLite::Statement c(ctx.store.db(), "SELECT 1 FROM cinemas WHERE id=? AND link_id=?");
    c.bind(1, get(p, "cinemaId"));
    c.bind(2, get(p, "cinemaLinkId"));
    if (!c.executeStep()) return PhoneAnswer::fail(30001, "影院不存在");
    // Removes every lock the user holds at this cinema, for all of its shows and orders, not just
    // one show.
    SQLite::Statement q(ctx.store.db(), "DELETE FROM seat_locks WHERE cinema_link_id=? AND account=?");
    q.bind(1, get(p, "cinemaLinkId"));
    q.bind(2, get(p, "phoneUserName"));
    q.exec();
    XmlOut x;
    // The result is 0 even when the user held no locks.
    x.open("seatUnlock").leaf("result", "0").close();
    return PhoneAnswer::ok(x.str());
}

// Wraps the two identifiers as sibling elements; both first checkout and a repeated one answer
// through it.
PhoneAnswer bookingAnswer(const std::string& bookingId, const std::string& confirmationId) {
    XmlOut x;
    x.leaf("bookingId", bookingId).leaf("confirmationId", confirmationId);
    return PhoneAnswer::ok(x.str());
}

// Turns the order's locked seats into a booking. A repeat of the same order number answers the first booking.
PhoneAnswer checkout(PhoneContext& ctx, const Params& p, const std::string& payment) {
    const std::string user = get(p, "phoneUserName"), orderNo = get(p, "orderNo");
    Lock lock(ctx.store.mutex());
    auto& db = ctx.store.db();
    // Looking up the order number first makes checkout repeatable: a second call for the same
    // order returns the stored identifiers instead of booking again.
    SQLite::Statement prior(db, "SELECT booking_id, confirmation_id, account FROM bookings WHERE order_no=?");
    prior.bind(1, orderNo);
    if (prior.executeStep()) {
        // An order number already booked by another account is refused rather than revealing that
        // booking.
        if (prior.getColumn(2).getString() != user) return PhoneAnswer::fail(40004, "订单号已被使用");
        return bookingAnswer(prior.getColumn(0).getString(), prior.getColumn(1).getString());
    }
    ShowKey show;
    if (!findShow(ctx.store, p, show)) return PhoneAnswer::fail(40001, "场次不存在");
    // Only this user's unexpired locks under this order number count; ORDER BY seat_id fixes the
    // order of the stored seat list.
    SQLite::Statement locks(db,
                            "SELECT seat_id FROM seat_locks WHERE cinema_link_id=? AND seq_no=? AND account=? "
                            "AND order_no=? AND expires>? ORDER BY seat_id");
    locks.bind(1, show.link);
    locks.bind(2, show.seq);
    locks.bind(3, user);
    locks.bind(4, orderNo);
    locks.bind(5, ctx.store.now());
    std::vector<std::string> seats;
    while (locks.executeStep()) seats.push_back(locks.getColumn(0).getString());
    // No live lock means the locks expired, were replaced by a later lock, or never existed; all
    // give 40002.
    if (seats.empty()) return PhoneAnswer::fail(40002, "锁座已超时，请重新选座");
    // The ticket count must equal the number of live locks exactly, as decimal text.
    if (get(p, "ticketCount") != std::to_string(seats.size())) return PhoneAnswer::fail(40003, "票数与锁座不符");
    int64_t priceCents = 0, feeCents = 0;
    // Each pair is copied, so sum is a pointer into priceCents or feeCents; an empty list adds
    // nothing, while any malformed entry refuses the whole checkout, e.g. "35|35.5" adds 3500 and
    // 3550 to make 7050.
    for (auto [list, sum] : {std::pair{get(p, "priceList"), &priceCents}, std::pair{get(p, "feeList"), &feeCents}}) {
        if (list.empty()) continue;
        // An empty entry such as the middle of "35||35" fails parseYuan and so refuses the
        // checkout.
        for (const auto& entry : split(list, '|')) {
            int64_t cents = 0;
            if (!parseYuan(entry, cents)) return PhoneAnswer::fail(40005, "票价或服务费格式错误");
            *sum += cents;
        }
    }

    SQLite::Transaction tx(db);
    // The booking id has 12 random digits and the confirmation id 8.
    const std::string bookingId = Store::randomDigits(12), confirmationId = Store::randomDigits(8);
    std::string seatList;
    // Seats are joined with '|' in seat_id order, the form phoneUserOrders later counts and
    // splits.
    for (const auto& seat : seats) {
        seatList += (seatList.empty() ? "" : "|") + seat;
        SQLite::Statement sold(db, "INSERT INTO sold_seats VALUES(?,?,?,?)");
        sold.bind(1, show.link);
        sold.bind(2, show.seq);
        sold.bind(3, seat);
        sold.bind(4, bookingId);
        sold.exec();
    }
    // Locks are removed by order number for this show, after every seat was recorded as sold.
    SQLite::Statement del(db, "DELETE FROM seat_locks WHERE cinema_link_id=? AND seq_no=? AND order_no=?");
    del.bind(1, show.link);
    del.bind(2, show.seq);
    del.bind(3, orderNo);
    del.exec();
    // The summed prices and fees are kept per order so phoneUserOrders reports them instead of the
    // fallback show price.
    SQLite::Statement amounts(db, "INSERT INTO booking_amounts VALUES(?,?,?)");
    amounts.bind(1, orderNo);
    amounts.bind(2, priceCents);
    amounts.bind(3, feeCents);
    amounts.exec();
    // The bookings row is written last; its order number is what a repeated checkout finds.
    SQLite::Statement ins(db, "INSERT INTO bookings VALUES(?,?,?,?,?,?,?,?,?)");
    ins.bind(1, orderNo);
    ins.bind(2, bookingId);
    ins.bind(3, confirmationId);
    ins.bind(4, user);
    ins.bind(5, show.link);
    ins.bind(6, show.seq);
    ins.bind(7, seatList);
    // payment is the label the registering lambda passes, "cash" or "alipay".
    ins.bind(8, payment);
    ins.bind(9, ctx.store.now());
    ins.exec();
    tx.commit();
    return bookingAnswer(bookingId, confirmationId);
}

// ---- member cards ----------------------------------------------------------------------------

PhoneAnswer cardAnswer(const std::string& cardNo, int64_t balanceCents) {
    XmlOut x;
    x.empty("card", {{"cardFacadeCd", cardNo}, {"balance", money(balanceCents)}});
    return PhoneAnswer::ok(x.str());
}

PhoneAnswer modifyMemberCardBalance(PhoneContext& ctx, const Params& p) {
    // The card comes from cardFacadeCd or, failing that, from the card an earlier pay-done step
    // opened.
    const std::string card = cardOf(p);
    int64_t cents = 0;
    // Top-ups must parse and be positive; "0" and "0.00" are refused here, unlike
    // createMemberCard.
    if (!parseYuan(get(p, "balance"), cents) || cents <= 0) return PhoneAnswer::fail(50001, "充值金额错误");
    Lock lock(ctx.store.mutex());
    auto& db = ctx.store.db();
    SQLite::Statement q(db, "SELECT salt, pass_hash, balance_cents FROM member_cards WHERE card_no=? AND cinema_link_id=?");
    q.bind(1, card);
    q.bind(2, get(p, "cinemaLinkId"));
    // The card must belong to the named cinema; a card of another cinema is reported as missing.
    if (!q.executeStep()) return PhoneAnswer::fail(50002, "会员卡不存在");
    if (!ctx.store.checkSecret(q.getColumn(0).getString(), q.getColumn(1).getString(), get(p, "cardPass")))
        return PhoneAnswer::fail(51699, "会员卡密码错误");
    // The balance is read before any update; the returned balance is this value plus the top-up,
    // valid because the mutex is held throughout.
    int64_t balance = q.getColumn(2).getInt64();
    // The record note embeds aliOrderNo, and that note is what marks this payment as already
    // applied.
    const std::string note = "充值 " + get(p, "aliOrderNo");
    SQLite::Statement seen(db, "SELECT 1 FROM card_records WHERE card_no=? AND kind='recharge' AND note=?");
    seen.bind(1, card);
    seen.bind(2, note);
    // A repeated aliOrderNo answers the current balance without adding again; with an empty
    // aliOrderNo there is no such check, so every call adds.
    if (!get(p, "aliOrderNo").empty() && seen.executeStep()) return cardAnswer(card, balance);
    SQLite::Transaction tx(db);
    // Balance and record change in one transaction, so a failed record insert also undoes the
    // balance change.
    SQLite::Statement u(db, "UPDATE member_cards SET balance_cents=balance_cents+? WHERE card_no=?");
    u.bind(1, cents);
    u.bind(2, card);
    u.exec();
    SQLite::Statement r(db, "INSERT INTO card_records VALUES(?,?,?,?,?)");
    r.bind(1, card);
    r.bind(2, "recharge");
    r.bind(3, cents);
    r.bind(4, localDate(ctx.store.now()));
    r.bind(5, note);
    r.exec();
    tx.commit();
    // e.g. a balance of 5000 cents and a top-up of 1250 answer "62.50".
    return cardAnswer(card, balance + cents);
}

std::string localDateTime(int64_t epoch) {
    // Converts epoch seconds in the process's local time zone; localtime_r writes into tmv, so no
    // shared static buffer is used.
    time_t t = static_cast<time_t>(epoch);
    struct tm tmv {};
    // The result is always the fixed 19-character "YYYY-MM-DD HH:MM:SS" layout, which fits the
    // 24-byte buffer.
    localtime_r(&t, &tmv);
    char buf[24];
    strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
    return buf;
}

// Checks a card of a cinema and its password: nothing when both hold, else the refusal to answer.
std::optional<PhoneAnswer> checkCard(Store& store, const std::string& cardNo, const std::string& cinemaLinkId,
                                     const std::string& cardPass) {
    // Callers hold the store mutex; the card must exist at the given cinema link id.
    SQLite::Statement q(store.db(), "SELECT salt, pass_hash FROM member_cards WHERE card_no=? AND cinema_link_id=?");
    q.bind(1, cardNo);
    q.bind(2, cinemaLinkId);
    // An empty card number is refused as missing before the query is stepped, since the || stops
    // evaluation.
    if (cardNo.empty() || !q.executeStep()) return PhoneAnswer::fail(50002, "会员卡不存在");
    if (!store.checkSecret(q.getColumn(0).getString(), q.getColumn(1).getString(), cardPass))
        return PhoneAnswer::fail(51699, "会员卡密码错误");
    // An empty optional means the card and password both checked out; callers test it with if and
    // return the refusal otherwise.
    return std::nullopt;
}

// True only when one cinemas row has both this id and this link id.
bool cinemaExists(Store& store, const std::string& id, const std::string& linkId) {
    SQLite::Statement c(store.db(), "SELECT 1 FROM cinemas WHERE id=? AND link_id=?");
    c.bind(1, id);
    c.bind(2, linkId);
    return c.executeStep();
}

// ---- goods orders ----------------------------------------------------------------------------

PhoneAnswer qryUserPosHoldOrder(PhoneContext& ctx, const Params& p) {
    Lock lock(ctx.store.mutex());
    if (!accountExists(ctx.store, get(p, "phoneUserName"))) return PhoneAnswer::fail(10006, "用户不存在");
    // Sorting by link id first keeps each cinema's holds together, which the grouping loop below
    // depends on; within a cinema the newest hold comes first.
    SQLite::Statement q(ctx.store.db(),
                        "SELECT c.name, c.id, c.link_id, h.hold_id, h.created FROM pos_holds h "
                        "JOIN cinemas c ON c.link_id=h.cinema_link_id WHERE h.account=? "
                        "ORDER BY c.link_id, h.created DESC, h.hold_id");
    q.bind(1, get(p, "phoneUserName"));
    XmlOut x;
    x.open("holdDetails");
    std::string cinema;
    while (q.executeStep()) {
        // A change of link id closes the previous cinema element, if any, and opens a new one, so
        // each cinema appears once with its holds inside.
        if (q.getColumn(2).getString() != cinema) {
            if (!cinema.empty()) x.close();
            cinema = q.getColumn(2).getString();
            x.open("cinema", {{"cinemaName", q.getColumn(0).getString()},
                              {"cinemaId", q.getColumn(1).getString()},
                              {"cinemaLinkId", cinema}});
        }
        // Hold times are stored as epoch seconds and shown in local time.
        x.empty("holdDetail", {{"id", q.getColumn(3).getString()}, {"datetime", localDateTime(q.getColumn(4).getInt64())}});
    }
    // Closes the last cinema element; with no rows no cinema element was opened, and only
    // holdDetails is closed.
    if (!cinema.empty()) x.close();
    x.close();
    return PhoneAnswer::ok(x.str());
}

// The whole goods order, as the order query and the pay-done fixing answer it.
PhoneAnswer holdDetailAnswer(Store& store, const std::string& holdId) {
    // A hold without a row in pos_hold_passes is not found by this inner join and answers as a
    // missing order.
    SQLite::Statement q(store.db(),
                        "SELECT h.created, h.status, p.pass, h.amount_cents FROM pos_holds h "
                        "JOIN pos_hold_passes p ON p.hold_id=h.hold_id WHERE h.hold_id=?");
    q.bind(1, holdId);
    if (!q.executeStep()) return PhoneAnswer::fail(60002, "卖品订单不存在");
    XmlOut x;
    x.open("holdDetail", {{"id", holdId},
                          {"datetime", localDateTime(q.getColumn(0).getInt64())},
                          {"status", q.getColumn(1).getString()},
                          {"pass", q.getColumn(2).getString()},
                          {"total", money(q.getColumn(3).getInt64())},
                          {"totalDiscount", money(0)}});
    // Each line's total is count times unit price in cents, e.g. 2 at 1250 gives "25.00"; lines
    // come in insertion order.
    SQLite::Statement l(store.db(), "SELECT name, count, price_cents FROM pos_hold_lines WHERE hold_id=? ORDER BY rowid");
    l.bind(1, holdId);
    while (l.executeStep())
        x.empty("good", {{"name", l.getColumn(0).getString()},
                         {"count", l.getColumn(1).getString()},
                         {"total", money(l.getColumn(1).getInt64() * l.getColumn(2).getInt64())}});
    x.close();
    return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryPosHoldOrder(PhoneContext& ctx, const Params& p) {
    Lock lock(ctx.store.mutex());
    // The hold must belong to both the given cinema id and link id before its details are shown.
    SQLite::Statement q(ctx.store.db(), "SELECT 1 FROM pos_holds WHERE hold_id=? AND cinema_id=? AND cinema_link_id=?");
    q.bind(1, get(p, "holdId"));
    q.bind(2, get(p, "cinemaId"));
    q.bind(3, get(p, "cinemaLinkId"));
    if (!q.executeStep()) return PhoneAnswer::fail(60002, "卖品订单不存在");
    return holdDetailAnswer(ctx.store, get(p, "holdId"));
}

// Pay-done: turns a paid goods order into a hold with a pickup password.
PhoneAnswer fixPosHold(PhoneContext& ctx, const Params& p) {
    // Counts are 1 to 999 with no leading zero, so "0" and "010" are refused.
    static const std::regex countRe("^[1-9][0-9]{0,2}$");
    auto ids = split(get(p, "goodsIdList"), '|'), counts = split(get(p, "goodsCountList"), '|'),
         prices = split(get(p, "goodsPriceList"), '|');
    // The three lists must be non-empty, at most 50 long and of equal length, since entries are
    // matched by position.
    if (ids.empty() || ids.size() > 50 || ids.size() != counts.size() || ids.size() != prices.size())
        return PhoneAnswer::fail(60001, "卖品列表错误");
    Lock lock(ctx.store.mutex());
    auto& db = ctx.store.db();
    // Account and cinema are both checked before any goods lookup.
    if (!accountExists(ctx.store, get(p, "phoneUserName"))) return PhoneAnswer::fail(10006, "用户不存在");
    if (!cinemaExists(ctx.store, get(p, "cinemaId"), get(p, "cinemaLinkId")))
        return PhoneAnswer::fail(30001, "影院不存在");
    // Validated lines are collected first so nothing is written unless every line passes.
    struct Line {
        std::string id, name;
        int64_t count, cents;
    };
    std::vector<Line> lines;
    int64_t total = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        int64_t cents = 0;
        // e.g. a price "12.5" and "12.50" both become 1250 cents before comparing with the
        // catalogue.
        if (!std::regex_match(counts[i], countRe) || !parseYuan(prices[i], cents))
            return PhoneAnswer::fail(60001, "卖品数量或价格错误");
        SQLite::Statement g(db, "SELECT name, price_cents FROM goods WHERE cinema_link_id=? AND goods_id=?");
        g.bind(1, get(p, "cinemaLinkId"));
        g.bind(2, ids[i]);
        if (!g.executeStep()) return PhoneAnswer::fail(60003, "卖品不存在：" + ids[i]);
        // The wallet was paid at these prices: a price the cinema does not sell at is refused.
        if (g.getColumn(1).getInt64() != cents) return PhoneAnswer::fail(60004, "卖品价格已变化：" + ids[i]);
        // Count fits in int64_t because the regex limits it to three digits; the catalogue name is
        // stored with the line.
        lines.push_back({ids[i], g.getColumn(0).getString(), std::stoll(counts[i]), cents});
        total += lines.back().count * cents;
    }
    SQLite::Transaction tx(db);
    // The hold id has 12 random digits, and the lines, hold and pass rows are written together in
    // one transaction.
    const std::string holdId = Store::randomDigits(12);
    std::string goods;
    for (const auto& l : lines) {
        // The goods summary reads "id:count" entries joined by '|', e.g. "7:2|9:1".
        goods += (goods.empty() ? "" : "|") + l.id + ":" + std::to_string(l.count);
        SQLite::Statement ins(db, "INSERT INTO pos_hold_lines VALUES(?,?,?,?,?)");
        ins.bind(1, holdId);
        ins.bind(2, l.id);
        ins.bind(3, l.name);
        ins.bind(4, l.count);
        ins.bind(5, l.cents);
        ins.exec();
    }
    // A new hold starts with status 'N'; its total is the sum of count times price over all lines.
    SQLite::Statement h(db, "INSERT INTO pos_holds VALUES(?,?,?,?,?,?,'N',?)");
    h.bind(1, holdId);
    h.bind(2, get(p, "phoneUserName"));
    h.bind(3, get(p, "cinemaId"));
    h.bind(4, get(p, "cinemaLinkId"));
    h.bind(5, goods);
    h.bind(6, total);
    h.bind(7, ctx.store.now());
    h.exec();
    SQLite::Statement pass(db, "INSERT INTO pos_hold_passes VALUES(?,?)");
    pass.bind(1, holdId);
    // The pickup password is 6 random digits, stored in its own table keyed by hold id.
    pass.bind(2, Store::randomDigits(6));
    pass.exec();
    tx.commit();
    // The reply is read back from the store after commit, still under the mutex, so it matches
    // what qryPosHoldOrder will answer.
    return holdDetailAnswer(ctx.store, holdId);
}

// ---- member-card opening, binding and unbinding ----------------------------------------------

PhoneAnswer qryUserNameForMemberCardLogin(PhoneContext& ctx, const Params& p) {
    Lock lock(ctx.store.mutex());
    if (auto refusal = checkCard(ctx.store, get(p, "cardFacadeCd"), get(p, "cinemaLinkId"), get(p, "cardPass")))
        return *refusal;
    // If several accounts are bound, the earliest binding (lowest rowid) is the one answered.
    SQLite::Statement q(ctx.store.db(), "SELECT account FROM card_relations WHERE card_no=? ORDER BY rowid");
    q.bind(1, get(p, "cardFacadeCd"));
    // A card that exists with the right password but has no binding gets 51650.
    if (!q.executeStep()) return PhoneAnswer::fail(51650, "该会员卡未绑定用户");
    XmlOut x;
    x.leaf("phoneUserName", q.getColumn(0).getString());
    return PhoneAnswer::ok(x.str());
}

// Opens a card; balanceCents is its first deposit. Answers the new card as "card".
PhoneAnswer openCard(PhoneContext& ctx, const Params& p, const std::string& grade, int64_t balanceCents,
                     const std::string& note) {
    // Card passwords are exactly six digits; holder name and mobile are checked before the mutex
    // is taken.
    static const std::regex passRe("^[0-9]{6}$");
    if (!std::regex_match(get(p, "cardPass"), passRe)) return PhoneAnswer::fail(50003, "会员卡密码须为6位数字");
    if (get(p, "cardUserId").empty() || get(p, "cardUserId").size() > 64) return PhoneAnswer::fail(50004, "持卡人姓名错误");
    if (!validMobile(get(p, "mobilePhone"))) return PhoneAnswer::fail(20001, "手机号码格式错误");
    Lock lock(ctx.store.mutex());
    auto& db = ctx.store.db();
    if (!cinemaExists(ctx.store, get(p, "cinemaId"), get(p, "cinemaLinkId")))
        return PhoneAnswer::fail(30001, "影院不存在");
    std::string cardNo;
    // Card numbers are "88" plus 8 random digits; up to 20 candidates are tried until one is
    // unused.
    for (int tries = 0; cardNo.empty() && tries < 20; ++tries) {
        std::string candidate = "88" + Store::randomDigits(8);
        SQLite::Statement taken(db, "SELECT 1 FROM member_cards WHERE card_no=?");
        taken.bind(1, candidate);
        if (!taken.executeStep()) cardNo = candidate;
    }
    // If every candidate was taken the opening fails with an internal refusal and nothing is
    // written.
    if (cardNo.empty()) return PhoneAnswer::fail(kRefuseInternal, "服务暂时不可用");
    SQLite::Transaction tx(db);
    const std::string salt = Store::newSalt();
    // The card row stores the hashed password with its own fresh salt, the grade, the starting
    // balance, holder name and mobile.
    SQLite::Statement ins(db, "INSERT INTO member_cards VALUES(?,?,?,?,?,'1',?,0,?,?)");
    ins.bind(1, cardNo);
    ins.bind(2, get(p, "cinemaLinkId"));
    ins.bind(3, salt);
    ins.bind(4, Store::hashSecret(salt, get(p, "cardPass")));
    ins.bind(5, grade);
    ins.bind(6, balanceCents);
    ins.bind(7, get(p, "cardUserId"));
    ins.bind(8, get(p, "mobilePhone"));
    ins.exec();
    // A recharge record is written only for a non-zero first deposit, so createMemberCard leaves
    // no record.
    if (balanceCents > 0) {
        SQLite::Statement r(db, "INSERT INTO card_records VALUES(?,'recharge',?,?,?)");
        r.bind(1, cardNo);
        r.bind(2, balanceCents);
        r.bind(3, localDate(ctx.store.now()));
        r.bind(4, note);
        r.exec();
    }
    tx.commit();
    return cardAnswer(cardNo, balanceCents);
}

// Pay-done of an opening whose deposit follows as a top-up: the card starts empty.
PhoneAnswer createMemberCard(PhoneContext& ctx, const Params& p) {
    int64_t cents = 0;
    // The balance must parse and be exactly zero, e.g. "0" or "0.00"; any other amount is refused.
    if (!parseYuan(get(p, "balance"), cents) || cents != 0) return PhoneAnswer::fail(50001, "开卡金额错误");
    return openCard(ctx, p, "普通卡", 0, "");
}

PhoneAnswer createMemberCardWithBalance(PhoneContext& ctx, const Params& p) {
    int64_t cents = 0;
    // A card opened with a deposit needs a positive amount and a grade id of 1 to 32 characters,
    // which becomes the card's grade.
    if (!parseYuan(get(p, "balance"), cents) || cents <= 0) return PhoneAnswer::fail(50001, "开卡金额错误");
    if (get(p, "gradeId").empty() || get(p, "gradeId").size() > 32) return PhoneAnswer::fail(50005, "会员卡等级错误");
    return openCard(ctx, p, get(p, "gradeId"), cents, "开卡充值 " + get(p, "aliOrderNo"));
}

// Binds a card to an account. A card bound to someone else needs the holder's identity ("N;M", "N;I" or "M;I").
PhoneAnswer phoneUserCardRelationConditional(PhoneContext& ctx, const Params& p) {
    const std::string user = get(p, "phoneUserName"), card = cardOf(p);
    Lock lock(ctx.store.mutex());
    auto& db = ctx.store.db();
    if (!accountExists(ctx.store, user)) return PhoneAnswer::fail(10006, "用户不存在");
    if (auto refusal = checkCard(ctx.store, card, get(p, "cinemaLinkId"), get(p, "cardPass"))) return *refusal;
    // The identity check below applies only when another account already holds the card; binding
    // to the same account again skips it.
    SQLite::Statement others(db, "SELECT 1 FROM card_relations WHERE card_no=? AND account<>?");
    others.bind(1, card);
    others.bind(2, user);
    if (others.executeStep()) {
        auto keys = split(get(p, "bindKey"), ';'), values = split(get(p, "bindValue"), ';');
        // An empty bindKey gets its own code, 51709, asking for the holder's identity.
        if (get(p, "bindKey").empty()) return PhoneAnswer::fail(51709, "该会员卡已被绑定，请输入持卡人身份信息");
        static const std::set<std::string> pairs = {"N;M", "N;I", "M;I"};
        // bindKey must be exactly one of the three pairs and bindValue must split into two parts,
        // so keys also has exactly two entries in the loop.
        if (!pairs.count(get(p, "bindKey")) || values.size() != 2) return PhoneAnswer::fail(51710, "身份信息格式错误");
        // The card is known to exist from checkCard, so this step finds its row.
        SQLite::Statement h(db, "SELECT holder, mobile FROM member_cards WHERE card_no=?");
        h.bind(1, card);
        h.executeStep();
        // The sandbox keeps no identity-card numbers: the name or mobile of the pair must match.
        for (size_t i = 0; i < 2; ++i) {
            if (keys[i] == "N" && values[i] != h.getColumn(0).getString())
                return PhoneAnswer::fail(51711, "持卡人身份信息不符");
            if (keys[i] == "M" && values[i] != h.getColumn(1).getString())
                return PhoneAnswer::fail(51711, "持卡人身份信息不符");
        }
    }
    // INSERT OR IGNORE skips a row the table's constraints reject instead of failing, so the
    // answer is the card either way.
    SQLite::Statement ins(db, "INSERT OR IGNORE INTO card_relations VALUES(?,?)");
    ins.bind(1, user);
    ins.bind(2, card);
    ins.exec();
    XmlOut x;
    x.empty("card", {{"cardFacadeCd", card}});
    return PhoneAnswer::ok(x.str());
}

// Unbinding proves the card with its password; with an account name only that account's link goes.
PhoneAnswer phoneUserCardUnrelationBeta(PhoneContext& ctx, const Params& p) {
    Lock lock(ctx.store.mutex());
    if (auto refusal = checkCard(ctx.store, get(p, "cardFacadeCd"), get(p, "cinemaLinkId"), get(p, "cardPass")))
        return *refusal;
    // With an empty phoneUserName the ?2='' test removes every account's link to the card;
    // otherwise only that account's link goes.
    SQLite::Statement del(ctx.store.db(), "DELETE FROM card_relations WHERE card_no=?1 AND (?2='' OR account=?2)");
    del.bind(1, get(p, "cardFacadeCd"));
    del.bind(2, get(p, "phoneUserName"));
    // SQLiteCpp's exec returns the number of rows changed, so zero means nothing was bound and the
    // answer is 51650.
    if (del.exec() == 0) return PhoneAnswer::fail(51650, "该会员卡未绑定");
    return PhoneAnswer::ok();
}

// Keys shared by both ticket checkout actions; each action appends its own extra keys via plus.
const std::vector<std::string> kCheckoutKeys = {"phoneUserName", "orderNo",  "ticketCount", "cinemaId",
                                                "cinemaLinkId",  "hallId",   "filmId",      "showSeqNo",
                                                "showDate",      "showTime", "ticketTypeList", "priceList",
                                                "feeList"};

// base is taken by value, so kCheckoutKeys itself is never changed by the appends.
std::vector<std::string> plus(std::vector<std::string> base, std::initializer_list<std::string> more) {
    base.insert(base.end(), more);
    return base;
}

}  // namespace

// Each row maps an action name to its keys, two flags, a second key list and its handler; where
// the first flag is set, the key list is passed again as the third field.
void addCoreActions(PhoneService& s) {
    s.add("qryStartPic", {{}, false, {}, false, qryStartPic});
    s.add("qryCinemaAtivity", {{"searchKey", "searchValue"}, false, {}, false, qryCinemaAtivity});
    s.add("messageSender",
          {{"cinemaLinkId", "phoneNo", "content", "invokeType", "specialIdentity", "system"}, false, {}, false,
           messageSender});
}

void addCatalogueActions(PhoneService& s) {
    s.add("qryLocation", {{}, false, {}, false, qryLocation});
    s.add("qrySearchSimpleCinema", {{"searchKey", "searchValue"}, false, {}, false, qrySearchSimpleCinema});
    s.add("qryCinemaConfig", {{"cinemaId", "cinemaLinkId"}, false, {}, false, qryCinemaConfig});
}

void addAccountActions(PhoneService& s) {
    s.add("phoneUserRegister",
          {{"phoneUserName", "phoneUserPass", "email", "birth", "idcard", "gender", "question", "answer"}, false, {},
           false, phoneUserRegister});
    s.add("phoneUserPasswordModify",
          {{"phoneUserName", "phoneUserPass", "phoneUserNewPass"}, false, {}, false, phoneUserPasswordModify});
    s.add("phoneUserFavoriteCinema", {{"webUserName", "num"}, false, {}, false, phoneUserFavoriteCinema});
    s.add("phoneUserCardRelationList", {{"phoneUserName"}, false, {}, false, phoneUserCardRelationList});
    // The only account action registered with its first flag set, with the same key list in both
    // places as the ticket actions use.
    s.add("phoneUserOrders",
          {{"phoneUserName", "startDate", "endDate", "randKey"}, true,
           {"phoneUserName", "startDate", "endDate", "randKey"}, false, phoneUserOrders});
}

void addTicketActions(PhoneService& s) {
    // sectionId is among the required keys although findShow matches the show without it.
    const std::vector<std::string> lockKeys = {"phoneUserName", "orderNo",  "ticketCount", "cinemaId", "cinemaLinkId",
                                               "hallId",        "sectionId", "filmId",     "showSeqNo", "showDate",
                                               "showTime",      "seatId",   "randKey"};
    s.add("phoneLockSeatV1", {lockKeys, true, lockKeys, false, phoneLockSeatV1});
    const std::vector<std::string> unlockKeys = {"phoneUserName", "cinemaId", "cinemaLinkId", "randKey"};
    // Unlocking carries only the user, the cinema pair and randKey.
    s.add("phoneUnlockSeatV1", {unlockKeys, true, unlockKeys, false, phoneUnlockSeatV1});
    auto cashKeys = plus(kCheckoutKeys, {"phoneNo", "randKey"});
    // Both checkout actions share one handler and differ only in the payment label stored on the
    // booking and in their extra keys and last flag.
    s.add("fixCashOrder", {cashKeys, true, cashKeys, false,
                           [](PhoneContext& c, const Params& p) { return checkout(c, p, "cash"); }});
    auto fixOrderKeys = plus(kCheckoutKeys, {"phoneNo", "payment", "randKey"});
    // fixOrder adds a payment key to the cash keys and sets the last flag, which fixCashOrder
    // leaves clear.
    s.add("fixOrder", {fixOrderKeys, true, fixOrderKeys, true,
                       [](PhoneContext& c, const Params& p) { return checkout(c, p, "alipay"); }});
}

void addCardActions(PhoneService& s) {
    const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass", "token", "balance",
                                           "payment",      "aliOrderNo",   "reason",   "amountTimes", "randKey"};
    // Top-ups are registered with both flags set, and the same list serves as both key lists.
    s.add("modifyMemberCardBalance_Beta", {keys, true, keys, true, modifyMemberCardBalance});
    const std::vector<std::string> createKeys = {"cinemaId",   "cinemaLinkId", "cardPass",    "usePolicyId", "token",
                                                 "cardUserId", "balance",      "idCard",      "address",     "mobilePhone",
                                                 "birthdate",  "mailAddress",  "phone",       "randKey"};
    s.add("createMemberCard", {createKeys, true, createKeys, true, createMemberCard});
    // This row lists its keys once, with the first flag clear, an empty second list and the last
    // flag set.
    s.add("createMemberCardWithBalance",
          {{"cinemaId", "cinemaLinkId", "cardPass", "gradeId", "paymentType", "paymentNo", "aliOrderNo", "balanceTimes",
            "token", "cardUserId", "balance", "idCard", "mobilePhone", "randKey", "reason", "address", "mailAddress",
            "birthdate", "phone"},
           false, {}, true, createMemberCardWithBalance});
    // Both a phone action and the last pay-done operation of an opening (which names no card).
    s.add("phoneUserCardRelationConditional",
          {{"phoneUserName", "cinemaLinkId", "cardPass", "bindKey", "bindValue"}, false, {}, false,
           phoneUserCardRelationConditional});
    s.add("phoneUserCardUnrelation_beta",
          {{"cinemaLinkId", "cardFacadeCd", "cardPass"}, false, {}, false, phoneUserCardUnrelationBeta});
    s.add("qryUserNameForMemberCardLogin",
          {{"cardFacadeCd", "cardPass", "cinemaLinkId"}, false, {}, false, qryUserNameForMemberCardLogin});
}

// Goods queries leave both flags clear; only fixPosHold sets the last one.
void addGoodsActions(PhoneService& s) {
    s.add("qryUserPosHoldOrder", {{"phoneUserName"}, false, {}, false, qryUserPosHoldOrder});
    s.add("qryPosHoldOrder", {{"cinemaId", "cinemaLinkId", "holdId"}, false, {}, false, qryPosHoldOrder});
    s.add("fixPosHold",
          {{"cinemaId", "cinemaLinkId", "phoneUserName", "goodsIdList", "goodsCountList", "goodsPriceList", "payment",
            "randKey", "token"},
           false, {}, true, fixPosHold});
}

}  // namespace rg::sandbox
