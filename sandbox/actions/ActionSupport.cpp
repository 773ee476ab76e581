// Helpers the phone actions of several areas share.
#include "sandbox/actions/ActionSupport.h"

#include <ctime>
#include <regex>
#include <sstream>

#include "sandbox/Xml.h"

namespace rg::sandbox::support {

// A missing key and a key present with an empty value both come back as the empty string, so
// callers cannot tell the two apart.
std::string get(const Params& p, const std::string& key) {
  auto it = p.find(key);
  return it == p.end() ? std::string() : it->second;
}

// The card a pay-done operation names, or the one an earlier operation of the same payment opened.
std::string cardOf(const Params& p) {
  // Only a non-empty cardFacadeCd wins; an empty one falls back to the entry stored under
  // kPayDoneCardKey, which may itself be empty.
  std::string card = get(p, "cardFacadeCd");
  return card.empty() ? get(p, kPayDoneCardKey) : card;
}

// Integer division splits whole units from the remainder: 1250 gives "12" and "50", so "12.50"; 5
// gives "0.05".
std::string money(int64_t cents) {
  char buf[32];
  snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100),
           static_cast<long long>(cents % 100));
  return buf;
}

// "12", "12.5", "12.50" → cents; false for anything else.
bool parseYuan(const std::string& text, int64_t& cents) {
  // Up to nine whole digits and one or two decimals, with no sign, so a parsed amount is never
  // negative and at most 999999999.99 in cents.
  static const std::regex re("^([0-9]{1,9})(\\.([0-9]{1,2}))?$");
  std::smatch m;
  if (!std::regex_match(text, m, re)) return false;
  std::string frac = m[3].matched ? m[3].str() : "0";
  // A single decimal is a tenth: "12.5" becomes frac "50", so 12*100+50 = 1250; "12" becomes frac
  // "00", so 1200.
  if (frac.size() == 1) frac += "0";
  cents = std::stoll(m[1].str()) * 100 + std::stoll(frac);
  return true;
}

bool validMobile(const std::string& s) {
  // Eleven digits in all: a leading 1, then 3–9, then nine more.
  static const std::regex re("^1[3-9][0-9]{9}$");
  return std::regex_match(s, re);
}

std::string bareMobile(const std::string& s) {
  // rfind(…, 0) == 0 tests for the prefix; the prefix is dropped only when the rest is a valid
  // number, so "+8612" comes back unchanged.
  if (s.rfind("+86", 0) == 0 && validMobile(s.substr(3))) return s.substr(3);
  return s;
}

bool validMobileWithPrefix(const std::string& s) { return validMobile(bareMobile(s)); }

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  std::istringstream in(s);
  while (std::getline(in, cur, sep)) out.push_back(cur);
  // getline drops a trailing empty field, which this line restores: "a;" gives {"a", ""}; an empty
  // input gives no fields at all.
  if (!s.empty() && s.back() == sep) out.push_back("");
  return out;
}

// searchKey "L;O" with searchValue "广州;N" → {L: 广州, O: N}; mismatched counts give an empty map.
std::map<std::string, std::string> searchPairs(const Params& p) {
  auto keys = split(get(p, "searchKey"), ';');
  auto values = split(get(p, "searchValue"), ';');
  std::map<std::string, std::string> out;
  if (keys.size() != values.size()) return out;
  // A repeated key keeps its last value.
  for (size_t i = 0; i < keys.size(); ++i) out[keys[i]] = values[i];
  return out;
}

void writeCinema(XmlOut& x, SQLite::Statement& q) {
  // Reads columns 0–7 by position, so the query's select list must follow the order of
  // kCinemaColumns.
  x.empty("cinema", {{"id", q.getColumn(0).getString()},
                     {"linkId", q.getColumn(1).getString()},
                     {"name", q.getColumn(2).getString()},
                     {"city", q.getColumn(3).getString()},
                     {"address", q.getColumn(4).getString()},
                     {"phone", q.getColumn(5).getString()},
                     {"latitude", q.getColumn(6).getString()},
                     {"longitude", q.getColumn(7).getString()}});
}

// Assumes the query names the cinemas table with the alias c.
const char* const kCinemaColumns =
    "c.id, c.link_id, c.name, c.city, c.address, c.phone, c.latitude, c.longitude";

// Every row of a query over kCinemaColumns, as a cinema list.
PhoneAnswer cinemaList(SQLite::Statement& q) {
  XmlOut x;
  x.open("cinemas");
  while (q.executeStep()) writeCinema(x, q);
  x.close();
  return PhoneAnswer::ok(x.str());
}

bool accountExists(Store& store, const std::string& name) {
  // The account exists when the query yields at least one row.
  auto q = store.query("SELECT 1 FROM accounts WHERE name=?", name);
  return q.executeStep();
}

std::string localDateTime(int64_t epoch) {
  time_t t = static_cast<time_t>(epoch);
  struct tm tmv {};
  // Uses the process's local time zone; the 24-byte buffer fits the 19 characters of the format
  // plus the terminator.
  localtime_r(&t, &tmv);
  char buf[24];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

// Checks a card of a cinema and its password: nothing when both hold, else the refusal to answer.
std::optional<PhoneAnswer> checkCard(Store& store, const std::string& cardNo,
                                     const std::string& cinemaLinkId, const std::string& cardPass) {
  auto q =
      store.query("SELECT salt, pass_hash FROM member_cards WHERE card_no=? AND cinema_link_id=?",
                  cardNo, cinemaLinkId);
  // An empty card number is refused with the same code as an unknown card.
  if (cardNo.empty() || !q.executeStep()) return PhoneAnswer::fail(50002, "会员卡不存在");
  // The stored salt and hash are passed to checkSecret together with the typed password; a wrong
  // password gets its own code, 51699.
  if (!store.checkSecret(q.getColumn(0).getString(), q.getColumn(1).getString(), cardPass))
    return PhoneAnswer::fail(51699, "会员卡密码错误");
  return std::nullopt;
}

bool cinemaExists(Store& store, const std::string& id, const std::string& linkId) {
  // The id and the link id must both match one row.
  auto c = store.query("SELECT 1 FROM cinemas WHERE id=? AND link_id=?", id, linkId);
  return c.executeStep();
}

}  // namespace rg::sandbox::support
