// Phone actions of operator content: start pictures, events and text messages.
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

// ---- application core -------------------------------------------------------------------------

PhoneAnswer qryStartPic(PhoneContext& ctx, const Params&) {
  Lock lock(ctx.store.mutex());
  SQLite::Statement q(ctx.store.db(),
                      "SELECT kind, file, begin_date, end_date FROM start_pictures ORDER BY id");
  XmlOut x;
  std::string begin, end;
  std::string links;
  XmlOut l;
  while (q.executeStep()) {
    if (begin.empty()) {
      begin = q.getColumn(2).getString();
      end = q.getColumn(3).getString();
    }
    l.leaf("link", ctx.baseUrl + "/static/" + q.getColumn(1).getString(),
           {{"type", q.getColumn(0).getString()}});
  }
  x.open("pics", {{"beginDate", begin}, {"endDate", end}}).raw(l.str()).close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qryCinemaAtivity(PhoneContext& ctx, const Params& p) {
  auto pairs = searchPairs(p);
  if (pairs.empty()) return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  int limit = 100;
  if (pairs.count("C")) {
    try {
      limit = std::stoi(pairs["C"]);
    } catch (...) {
      return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
    }
  }
  std::string city = pairs.count("L") ? pairs["L"] : "";
  Lock lock(ctx.store.mutex());
  auto q = ctx.store.query(
      "SELECT id, title, summary, content, begin_date, end_date, picture, "
      "cinema_link_id FROM events "
      "WHERE (?1='' OR city=?1) AND end_date>=?2 ORDER BY id LIMIT ?3",
      city, localDate(ctx.store.now()), limit);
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
    const std::string banner = picture.substr(0, picture.rfind('.')) + "_banner.png";
    x.open("pictureLinks")
        .leaf("link", ctx.baseUrl + "/static/" + picture, {{"type", "mobile_640x260"}})
        .leaf("link", ctx.baseUrl + "/static/" + banner, {{"type", "ATVT_640x88"}})
        .close();
    x.close();
  }
  x.close().close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer messageSender(PhoneContext& ctx, const Params& p) {
  static const std::set<std::string> types = {"fixTicket", "resTicket", "fixPos",
                                              "modifyMemberCardBalance", "createMemberCard"};
  if (!validMobile(get(p, "phoneNo"))) return PhoneAnswer::fail(20001, "手机号码格式错误");
  if (!types.count(get(p, "invokeType"))) return PhoneAnswer::fail(20002, "未知的短信类型");
  if (get(p, "content").empty() || get(p, "content").size() > 1000)
    return PhoneAnswer::fail(20003, "短信内容错误");
  Lock lock(ctx.store.mutex());
  auto c = ctx.store.query("SELECT 1 FROM cinemas WHERE link_id=?", get(p, "cinemaLinkId"));
  if (!c.executeStep()) return PhoneAnswer::fail(20004, "影院不存在");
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
  s.add("qryStartPic", {.run = qryStartPic});
  s.add("qryCinemaAtivity", {.required = {"searchKey", "searchValue"}, .run = qryCinemaAtivity});
  s.add("messageSender", {.required = {"cinemaLinkId", "phoneNo", "content", "invokeType",
                                       "specialIdentity", "system"},
                          .run = messageSender});
}

}  // namespace rg::sandbox
