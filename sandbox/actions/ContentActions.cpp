// Phone actions of operator content: start pictures, events, the operator's introduction, news,
// magazines and box-office ranking, and text messages.
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "sandbox/PhoneService.h"
#include "sandbox/StaticFiles.h"
#include "sandbox/Store.h"
#include "sandbox/Xml.h"
#include "sandbox/actions/ActionSupport.h"

namespace rg::sandbox {

namespace {

using namespace support;

// ---- application core -------------------------------------------------------------------------

PhoneAnswer qryStartPic(PhoneContext& ctx, const Params&) {
  // Lists every start picture in id order; beginDate and endDate come from the first row only.
  Lock lock(ctx.store.mutex());
  SQLite::Statement q(ctx.store.db(),
                      "SELECT kind, file, begin_date, end_date FROM start_pictures ORDER BY id");
  XmlOut x;
  std::string begin, end;
  std::string links;
  // Links go into a separate writer because pics needs the dates as attributes before its
  // children, and the dates are known only after the loop; its text is then spliced in raw.
  XmlOut l;
  while (q.executeStep()) {
    if (begin.empty()) {
      begin = q.getColumn(2).getString();
      end = q.getColumn(3).getString();
    }
    l.leaf("link", ctx.baseUrl + "/static/" + q.getColumn(1).getString(),
           {{"type", q.getColumn(0).getString()}});
  }
  // With no rows the element still goes out, with empty dates and no links.
  x.open("pics", {{"beginDate", begin}, {"endDate", end}}).raw(l.str()).close();
  return PhoneAnswer::ok(x.str());
}

// Stored HTML names the static files' address as "{base}".
std::string withBase(std::string html, const std::string& base) {
  // The search resumes after the inserted base, so a base that itself holds "{base}" is not
  // expanded again; 6 is the length of "{base}".
  for (size_t at = html.find("{base}"); at != std::string::npos;
       at = html.find("{base}", at + base.size()))
    html.replace(at, 6, base);
  return html;
}

// A positive whole number, or nothing.
std::optional<int> positive(const std::string& text) {
  // Only plain digits, at most six, so std::stoi cannot overflow; a sign, a space or "" is
  // refused, "0" is refused after parsing, and "007" gives 7.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  int n = std::stoi(text);
  return n > 0 ? std::optional<int>(n) : std::nullopt;
}

// Events of a city: `L` the city, `C` at most that many, `O` "N" only those running now, "A" all
// (ended ones too, with `state` "N").
PhoneAnswer qryCinemaAtivity(PhoneContext& ctx, const Params& p) {
  auto pairs = searchPairs(p);
  if (pairs.empty()) return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  // Without "C" at most 100 events come back; a "C" that is not a positive number refuses the
  // request.
  int limit = 100;
  if (pairs.count("C")) {
    auto n = positive(pairs["C"]);
    if (!n) return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
    limit = *n;
  }
  // "O" defaults to "A"; any value other than "A" or "N" is refused.
  const std::string only = pairs.count("O") ? pairs["O"] : "A";
  if (only != "A" && only != "N") return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  // An empty city matches every city through ?1=''.
  std::string city = pairs.count("L") ? pairs["L"] : "";
  // Today's date is taken before the lock.
  const std::string today = localDate(ctx.store.now());
  Lock lock(ctx.store.mutex());
  // With "O" set to "N", an event is kept when its begin date is missing or not after today and
  // its end date is missing or not before today; dates compare as text.
  auto q = ctx.store.query(
      "SELECT id, title, summary, begin_date, end_date, picture, cinema_link_id FROM events "
      "WHERE (?1='' OR city=?1) AND (?2='A' OR ((begin_date IS NULL OR begin_date='' OR "
      "begin_date<=?3) "
      "AND (end_date IS NULL OR end_date='' OR end_date>=?3))) ORDER BY id LIMIT ?4",
      city, only, today, limit);
  XmlOut x;
  x.open("activities").open("list");
  while (q.executeStep()) {
    const std::string end = q.getColumn(4).getString();
    x.open("single", {{"cinemaLinkId", q.getColumn(6).getString()}});
    // state is "N" only for an event whose end date is set and before today; one with no end date
    // stays "Y".
    x.leaf("index", q.getColumn(0).getString())
        .leaf("title", q.getColumn(1).getString())
        .leaf("summary", q.getColumn(2).getString())
        .leaf("beginDate", q.getColumn(3).getString())
        .leaf("endDate", end)
        .leaf("state", !end.empty() && end < today ? "N" : "Y");
    const std::string picture = q.getColumn(5).getString();
    x.open("pictureLinks");
    // An event without a list picture carries only its banner.
    if (!picture.empty())
      x.leaf("link", ctx.baseUrl + "/static/" + picture, {{"type", "ATVT_240x320"}});
    // Each event's banner is its own, with its title on it.
    x.leaf("link", ctx.baseUrl + "/static/" + bannerName(q.getColumn(0).getInt64()),
           {{"type", "ATVT_640x88"}})
        .close();
    // The close chained after the banner ended pictureLinks; this one ends single.
    x.close();
  }
  x.close().close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryCinemaActivityDetail(PhoneContext& ctx, const Params& p) {
  // Non-numeric, zero or over-six-digit ids are refused before the lock is taken.
  auto id = positive(get(p, "activityId"));
  if (!id) return PhoneAnswer::fail(kRefuseMissingParameter, "活动编号错误");
  Lock lock(ctx.store.mutex());
  auto q = ctx.store.query("SELECT id, title, content, begin_date, end_date FROM events WHERE id=?",
                           *id);
  if (!q.executeStep()) return PhoneAnswer::fail(30001, "活动不存在");
  XmlOut x;
  // Stored content may name {base}, replaced here by this request's base URL.
  x.open("activity")
      .leaf("index", q.getColumn(0).getString())
      .leaf("title", q.getColumn(1).getString())
      .leaf("content", withBase(q.getColumn(2).getString(), ctx.baseUrl))
      .leaf("beginDate", q.getColumn(3).getString())
      .leaf("endDate", q.getColumn(4).getString())
      .close();
  return PhoneAnswer::ok(x.str());
}

// ---- operator content -------------------------------------------------------------------------

struct Page {
  // These defaults apply only to a Page built without values; pageOf always sets both.
  int first = 1, count = 10;
};

// "BI;C;T" / "n;c;E" (or "BR;C;T" for the ranking): the first position wanted, the page size, and
// the kind "E"; anything else is refused.
std::optional<Page> pageOf(const Params& p, const std::string& firstKey) {
  auto pairs = searchPairs(p);
  // Exactly three pairs are allowed: firstKey, "C" and "T" with value "E"; when "T" is absent
  // operator[] yields an empty value, so the request is refused.
  if (pairs.size() != 3 || !pairs.count(firstKey) || !pairs.count("C") || pairs["T"] != "E")
    return std::nullopt;
  auto first = positive(pairs[firstKey]);
  auto count = positive(pairs["C"]);
  // first and count must be positive and count at most 100; first 11 with count 10 reads rows 11
  // to 20.
  if (!first || !count || *count > 100) return std::nullopt;
  return Page{*first, *count};
}

PhoneAnswer qryTheaterDetail(PhoneContext& ctx, const Params&) {
  Lock lock(ctx.store.mutex());
  // Only the first operator_profile row is read; an empty table answers 30002.
  auto q = ctx.store.query("SELECT name, introduction, logo FROM operator_profile LIMIT 1");
  if (!q.executeStep()) return PhoneAnswer::fail(30002, "院线信息不存在");
  XmlOut x;
  x.open("theater")
      .leaf("name", q.getColumn(0).getString())
      .leaf("introduction", q.getColumn(1).getString())
      .leaf("logoUrl", ctx.baseUrl + "/static/" + q.getColumn(2).getString())
      .close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryTheaterNews(PhoneContext& ctx, const Params& p) {
  auto page = pageOf(p, "BI");
  if (!page) return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  Lock lock(ctx.store.mutex());
  // totalCount counts the whole table, whatever page is asked for.
  auto total = ctx.store.query("SELECT COUNT(*) FROM news");
  total.executeStep();
  // LIMIT takes the page size and OFFSET takes first-1, since positions count from 1.
  auto q =
      ctx.store.query("SELECT id, title, published, picture FROM news ORDER BY id LIMIT ? OFFSET ?",
                      page->count, page->first - 1);
  XmlOut x;
  x.open("news").leaf("totalCount", total.getColumn(0).getString()).open("list");
  while (q.executeStep()) {
    // A news item without a picture gets an empty cover rather than the bare static prefix.
    const std::string picture = q.getColumn(3).getString();
    x.open("single")
        .leaf("index", q.getColumn(0).getString())
        .leaf("title", q.getColumn(1).getString())
        .leaf("createAt", q.getColumn(2).getString())
        .leaf("cover", picture.empty() ? "" : ctx.baseUrl + "/static/" + picture)
        .close();
  }
  x.close().close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryTheaterNewsByID(PhoneContext& ctx, const Params& p) {
  auto id = positive(get(p, "newsId"));
  if (!id) return PhoneAnswer::fail(kRefuseMissingParameter, "资讯编号错误");
  Lock lock(ctx.store.mutex());
  auto q = ctx.store.query("SELECT title, published, content FROM news WHERE id=?", *id);
  if (!q.executeStep()) return PhoneAnswer::fail(30003, "资讯不存在");
  XmlOut x;
  x.open("news")
      .leaf("title", q.getColumn(0).getString())
      .leaf("createAt", q.getColumn(1).getString())
      .leaf("content", withBase(q.getColumn(2).getString(), ctx.baseUrl))
      .close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryTheaterMagazine(PhoneContext& ctx, const Params& p) {
  auto page = pageOf(p, "BI");
  if (!page) return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  Lock lock(ctx.store.mutex());
  auto total = ctx.store.query("SELECT COUNT(*) FROM magazines");
  total.executeStep();
  auto q = ctx.store.query("SELECT title, cover, file FROM magazines ORDER BY id LIMIT ? OFFSET ?",
                           page->count, page->first - 1);
  XmlOut x;
  x.open("magazines").leaf("totalCount", total.getColumn(0).getString()).open("list");
  while (q.executeStep()) {
    const std::string cover = q.getColumn(1).getString();
    // The magazine file is linked in every case, even when its cover is empty.
    x.open("single")
        .leaf("title", q.getColumn(0).getString())
        .leaf("cover", cover.empty() ? "" : ctx.baseUrl + "/static/" + cover)
        .leaf("url", ctx.baseUrl + "/static/" + q.getColumn(2).getString())
        .close();
  }
  x.close().close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryTheaterFilmsRank(PhoneContext& ctx, const Params& p) {
  auto page = pageOf(p, "BR");
  if (!page) return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  Lock lock(ctx.store.mutex());
  // Ranks are listed in insertion (rowid) order, not by the rank column, and no totalCount is
  // sent.
  auto q = ctx.store.query(
      "SELECT rank, title, cover, box_office FROM film_ranks ORDER BY rowid LIMIT ? OFFSET ?",
      page->count, page->first - 1);
  XmlOut x;
  x.open("films");
  while (q.executeStep()) {
    const std::string cover = q.getColumn(2).getString();
    x.open("single")
        .leaf("rank", q.getColumn(0).getString())
        .leaf("title", q.getColumn(1).getString())
        .leaf("cover", cover.empty() ? "" : ctx.baseUrl + "/static/" + cover)
        .leaf("boxOffice", q.getColumn(3).getString())
        .close();
  }
  x.close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer messageSender(PhoneContext& ctx, const Params& p) {
  static const std::set<std::string> types = {"fixTicket", "resTicket", "fixPos",
                                              "modifyMemberCardBalance", "createMemberCard"};
  // Checks run in this order and the first failure answers: phone number 20001, message type
  // 20002, content 20003, then the cinema 20004 once the lock is held.
  if (!validMobile(get(p, "phoneNo"))) return PhoneAnswer::fail(20001, "手机号码格式错误");
  if (!types.count(get(p, "invokeType"))) return PhoneAnswer::fail(20002, "未知的短信类型");
  // Content must be 1 to 1000 bytes of the received text.
  if (get(p, "content").empty() || get(p, "content").size() > 1000)
    return PhoneAnswer::fail(20003, "短信内容错误");
  Lock lock(ctx.store.mutex());
  auto c = ctx.store.query("SELECT 1 FROM cinemas WHERE link_id=?", get(p, "cinemaLinkId"));
  if (!c.executeStep()) return PhoneAnswer::fail(20004, "影院不存在");
  // The answer is ok once the row is stored, with store.now() cast to int64_t as its time.
  ctx.store
      .query(
          "INSERT INTO messages(cinema_link_id, phone_no, content, invoke_type, special_identity, "
          "at) "
          "VALUES(?,?,?,?,?,?)",
          get(p, "cinemaLinkId"), get(p, "phoneNo"), get(p, "content"), get(p, "invokeType"),
          get(p, "specialIdentity"), static_cast<int64_t>(ctx.store.now()))
      .exec();
  return PhoneAnswer::ok();
}

}  // namespace

void addContentActions(PhoneService& s) {
  // qryStartPic and qryTheaterDetail are registered with no required parameters.
  s.add("qryStartPic", {.run = qryStartPic});
  s.add("qryCinemaAtivity", {.required = {"searchKey", "searchValue"}, .run = qryCinemaAtivity});
  s.add("qryCinemaActivityDetail", {.required = {"activityId"}, .run = qryCinemaActivityDetail});
  s.add("qryTheaterDetail", {.run = qryTheaterDetail});
  s.add("qryTheaterNews", {.required = {"searchKey", "searchValue"}, .run = qryTheaterNews});
  s.add("qryTheaterNewsByID", {.required = {"newsId"}, .run = qryTheaterNewsByID});
  s.add("qryTheaterMagazine",
        {.required = {"searchKey", "searchValue"}, .run = qryTheaterMagazine});
  s.add("qryTheaterFilmsRank",
        {.required = {"searchKey", "searchValue"}, .run = qryTheaterFilmsRank});
  s.add("messageSender", {.required = {"cinemaLinkId", "phoneNo", "content", "invokeType",
                                       "specialIdentity", "system"},
                          .run = messageSender});
}

}  // namespace rg::sandbox
