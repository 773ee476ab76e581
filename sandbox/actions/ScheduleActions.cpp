// Phone actions of the schedules: the cinemas showing a film on a date and the shows of a cinema,
// and the seed shows they need beside the store's own (late shows inside today's purchase
// cut-off, a joint show, shows on each side of the day parts' edges, a show after midnight that
// belongs to the day before, a film with shows on one day only). A date asks for that day's
// business day: its shows from 06:00 and the next day's before 06:00.
#include <ctime>
#include <regex>
#include <set>

#include "sandbox/PhoneService.h"
#include "sandbox/Store.h"
#include "sandbox/Xml.h"
#include "sandbox/actions/ActionSupport.h"
#include "sandbox/actions/CatalogueData.h"

namespace rg::sandbox {

namespace {

using namespace support;

constexpr const char* kCutOff = "0600";  // the business day's first minute

// "yyyy-MM-dd" of a real calendar date, and the day after it; false for anything else.
bool nextDay(const std::string& date, std::string& next) {
  static const std::regex shape("^[0-9]{4}-[0-9]{2}-[0-9]{2}$");
  if (!std::regex_match(date, shape)) return false;
  struct tm t {};
  t.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(date.substr(5, 2)) - 1;
  t.tm_mday = std::stoi(date.substr(8, 2));
  t.tm_hour = 12;
  const struct tm asked = t;
  const time_t at = timegm(&t);
  struct tm check {};
  gmtime_r(&at, &check);
  if (check.tm_mday != asked.tm_mday || check.tm_mon != asked.tm_mon) return false;  // 02-30
  const time_t later = at + 86400;
  gmtime_r(&later, &check);
  char buf[16];
  strftime(buf, sizeof buf, "%Y-%m-%d", &check);
  next = buf;
  return true;
}

// The standard price as a person writes it: "45", "45.5", "45.25".
std::string priceText(int64_t cents) {
  std::string text = money(cents);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

const char* kShowSql =
    "SELECT s.seq_no, s.hall_id, COALESCE(h.name, s.hall_id), s.show_date, s.show_time, "
    "s.price_cents, f.id, f.uid, f.name, f.dimensional, f.language, f.duration, "
    "COALESCE(i.imax, '') FROM shows s JOIN films f ON f.id=s.film_id "
    "LEFT JOIN film_info i ON i.film_id=f.id "
    "LEFT JOIN halls h ON h.cinema_link_id=s.cinema_link_id AND h.hall_id=s.hall_id "
    "WHERE s.cinema_link_id=?1 AND (?2='' OR f.uid=?2) "
    "AND ((s.show_date=?3 AND s.show_time>=?5) OR (s.show_date=?4 AND s.show_time<?5)) "
    "ORDER BY s.show_date, s.show_time, s.seq_no";

void writeShow(Store& store, XmlOut& x, SQLite::Statement& q, const std::string& link) {
  const std::string seq = q.getColumn(0).getString(), hall = q.getColumn(1).getString();
  x.open("show", {{"date", q.getColumn(3).getString()},
                  {"time", q.getColumn(4).getString()},
                  {"hallId", hall},
                  {"hallName", q.getColumn(2).getString()},
                  {"seqNo", seq},
                  {"showSeqNo", seq}});
  x.empty("film", {{"id", q.getColumn(6).getString()},
                   {"filmUId", q.getColumn(7).getString()},
                   {"name", q.getColumn(8).getString()},
                   {"dimensional", q.getColumn(9).getString()},
                   {"language", q.getColumn(10).getString()},
                   {"duration", q.getColumn(11).getString()},
                   {"imax", q.getColumn(12).getString()}});
  auto through = store.query(
      "SELECT f.name, f.language FROM show_through t JOIN films f ON f.id=t.film_id "
      "WHERE t.cinema_link_id=? AND t.seq_no=? ORDER BY t.ord",
      link, seq);
  std::vector<std::pair<std::string, std::string>> films;
  while (through.executeStep())
    films.emplace_back(through.getColumn(0).getString(), through.getColumn(1).getString());
  x.open("through", {{"flag", films.empty() ? "N" : "Y"}});
  for (const auto& [name, language] : films)
    x.empty("film", {{"name", name}, {"language", language}});
  x.close();
  // One price section per seat area of the hall, each at the show's price: the film's schedule
  // shows the first section's, the drawer and the cinema's schedule the dearest, and the standard
  // ticket type costs the show's price (qryPrice), so each names the same amount.
  const std::string standard = priceText(q.getColumn(5).getInt64());
  auto sections = store.query(
      "SELECT section_id FROM sections WHERE cinema_link_id=? AND hall_id=? ORDER BY section_id",
      link, hall);
  x.open("price");
  while (sections.executeStep())
    x.empty("section", {{"id", sections.getColumn(0).getString()}, {"standard", standard}});
  x.close();
  x.close();
}

const std::set<std::string> kShowCriteria = {"C", "L", "FU", "D", "UT"};

// Show search: "C" a cinema's link id and "D" a date, with "L" the cinema's city, "FU" a film's
// unique id and "UT" ("Y" or "N", upcoming only; the client leaves out started shows itself).
PhoneAnswer qrySearchShow(PhoneContext& ctx, const Params& p) {
  auto pairs = searchPairs(p);
  if (pairs.empty() || !pairs.count("C") || !pairs.count("D"))
    return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  for (const auto& [name, value] : pairs)
    if (!kShowCriteria.count(name))
      return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  if (pairs.count("UT") && pairs["UT"] != "Y" && pairs["UT"] != "N")
    return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  std::string next;
  if (!nextDay(pairs["D"], next)) return PhoneAnswer::fail(kRefuseMissingParameter, "日期错误");
  Lock lock(ctx.store.mutex());
  // A data file seeded before joint shows existed answers with none.
  ctx.store.db().exec(
      "CREATE TABLE IF NOT EXISTS show_through(cinema_link_id TEXT, seq_no TEXT, ord INTEGER, "
      "film_id TEXT)");
  XmlOut x;
  x.open("shows");
  auto cinema = ctx.store.query("SELECT 1 FROM cinemas WHERE link_id=?1 AND (?2='' OR city=?2)",
                                pairs["C"], pairs.count("L") ? pairs["L"] : std::string());
  if (cinema.executeStep()) {
    auto q = ctx.store.query(kShowSql, pairs["C"], pairs.count("FU") ? pairs["FU"] : std::string(),
                             pairs["D"], next, std::string(kCutOff));
    while (q.executeStep()) writeShow(ctx.store, x, q, pairs["C"]);
  }
  x.close();
  return PhoneAnswer::ok(x.str());
}

// The cinemas of a city ("L") showing a film ("FU") on a date ("D"), in link-id order.
PhoneAnswer qrySearchShowCinemas(PhoneContext& ctx, const Params& p) {
  auto pairs = searchPairs(p);
  if (!pairs.count("L") || !pairs.count("FU") || !pairs.count("D") || pairs.size() != 3)
    return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  std::string next;
  if (!nextDay(pairs["D"], next)) return PhoneAnswer::fail(kRefuseMissingParameter, "日期错误");
  Lock lock(ctx.store.mutex());
  auto q = ctx.store.query(
      "SELECT DISTINCT c.id, c.link_id, c.name FROM cinemas c JOIN shows s "
      "ON s.cinema_link_id=c.link_id JOIN films f ON f.id=s.film_id WHERE c.city=?1 AND f.uid=?2 "
      "AND ((s.show_date=?3 AND s.show_time>=?5) OR (s.show_date=?4 AND s.show_time<?5)) "
      "ORDER BY c.link_id",
      pairs["L"], pairs["FU"], pairs["D"], next, std::string(kCutOff));
  XmlOut x;
  x.open("cinemas");
  while (q.executeStep())
    x.empty("cinema", {{"cinemaId", q.getColumn(0).getString()},
                       {"cinemaLinkId", q.getColumn(1).getString()},
                       {"cinemaName", q.getColumn(2).getString()}});
  x.close();
  return PhoneAnswer::ok(x.str());
}

}  // namespace

void seedSchedules(SQLite::Database& db, int64_t today) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS show_through(cinema_link_id TEXT, seq_no TEXT, ord INTEGER, "
      "film_id TEXT)");
  struct Seed {
    const char *seq, *hall, *film;
    int day;
    const char *time, *price;
  };
  // In 银幕港天河影城 (1001), beside the store's four shows a day and its two in halls 3 and 9.
  const Seed seeds[] = {
      {"101", "1", "F001", 0, "2000", "4500"},  // inside the 30-minute cut-off at 19:31 and later
      {"102", "1", "F001", 0, "2010", "4500"},  // exactly at the cut-off at 19:40
      {"103", "2", "F001", 0, "0930", "4500"},  // started by mid-morning
      {"110", "1", "F001", 1, "1500", "8000"},  // the joint show
      {"111", "1", "F005", 1, "1259", "4000"},  // morning's last minute
      {"112", "2", "F005", 1, "1300", "4000"},  // afternoon's first
      {"113", "1", "F005", 1, "1759", "4500"},  // afternoon's last
      {"114", "2", "F005", 1, "1800", "5000"},  // night's first
      {"115", "1", "F005", 2, "0030", "3500"},  // after midnight: the night before
  };
  for (const auto& s : seeds) {
    SQLite::Statement insert(db, "INSERT OR IGNORE INTO shows VALUES(?,?,?,?,?,?,?,?)");
    int i = 1;
    for (const std::string& v :
         {std::string("1001"), std::string(s.seq), std::string(s.hall), std::string("01"),
          std::string(s.film), localDate(today, s.day), std::string(s.time), std::string(s.price)})
      insert.bind(i++, v);
    insert.exec();
  }
  for (const auto& [ord, film] : {std::pair{0, "F001"}, std::pair{1, "F002"}}) {
    SQLite::Statement insert(db, "INSERT INTO show_through VALUES('1001','110',?,?)");
    insert.bind(1, ord);
    insert.bind(2, film);
    insert.exec();
  }
}

void addScheduleActions(PhoneService& s) {
  s.add("qrySearchShow", {.required = {"searchKey", "searchValue"}, .run = qrySearchShow});
  s.add("qrySearchShowCinemas",
        {.required = {"searchKey", "searchValue"}, .run = qrySearchShowCinemas});
}

}  // namespace rg::sandbox
