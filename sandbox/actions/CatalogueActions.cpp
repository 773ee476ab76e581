// Phone actions of the catalogue: locations, cinemas and a cinema's configuration.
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

// ---- catalogue -------------------------------------------------------------------------------

PhoneAnswer qryLocation(PhoneContext& ctx, const Params&) {
  Lock lock(ctx.store.mutex());
  SQLite::Statement q(ctx.store.db(), "SELECT name, pinyin FROM cities ORDER BY sort");
  XmlOut x;
  x.open("locations");
  while (q.executeStep())
    x.empty("location",
            {{"name", q.getColumn(0).getString()}, {"pinyin", q.getColumn(1).getString()}});
  x.close();
  return PhoneAnswer::ok(x.str());
}

PhoneAnswer qrySearchSimpleCinema(PhoneContext& ctx, const Params& p) {
  auto pairs = searchPairs(p);
  if (!pairs.count("L")) return PhoneAnswer::fail(kRefuseMissingParameter, "查询条件错误");
  Lock lock(ctx.store.mutex());
  auto q = ctx.store.query(
      std::string("SELECT ") + kCinemaColumns + " FROM cinemas c WHERE c.city=? ORDER BY c.link_id",
      pairs["L"]);
  return cinemaList(q);
}

PhoneAnswer qryCinemaConfig(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  auto q = ctx.store.query(
      "SELECT id, link_id, name, res_before_show_time, sms_types, payment_method FROM cinemas "
      "WHERE id=? AND link_id=?",
      get(p, "cinemaId"), get(p, "cinemaLinkId"));
  if (!q.executeStep()) return PhoneAnswer::fail(30001, "影院不存在");
  XmlOut x;
  x.leaf("cinemaId", q.getColumn(0).getString());
  x.leaf("cinemaLinkId", q.getColumn(1).getString());
  x.leaf("cinemaName", q.getColumn(2).getString());
  x.leaf("resBeforeShowTime", q.getColumn(3).getString());
  std::string allowed(1, ',');
  allowed.append(q.getColumn(4).getString()).push_back(',');
  x.open("smsIdentities");
  for (std::string type :
       {"fixTicket", "resTicket", "fixPos", "modifyMemberCardBalance", "createMemberCard"}) {
    std::string needle = ",";
    needle.append(type).push_back(',');
    x.empty("smsIdentity",
            {{"typeKey", type},
             {"isAvailable", allowed.find(needle) != std::string::npos ? "Y" : "N"}});
  }
  x.close();
  x.open("membercardTypes")
      .empty("membercardType", {{"paymentMethod", q.getColumn(5).getString()}})
      .close();
  return PhoneAnswer::ok(x.str());
}

}  // namespace

void addCatalogueActions(PhoneService& s) {
  s.add("qryLocation", {.run = qryLocation});
  s.add("qrySearchSimpleCinema",
        {.required = {"searchKey", "searchValue"}, .run = qrySearchSimpleCinema});
  s.add("qryCinemaConfig", {.required = {"cinemaId", "cinemaLinkId"}, .run = qryCinemaConfig});
}

}  // namespace rg::sandbox
