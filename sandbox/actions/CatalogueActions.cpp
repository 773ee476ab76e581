// Phone actions of the catalogue: locations and a cinema's configuration here, the cinema search,
// details and the film actions in CatalogueDetailActions.cpp.
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "sandbox/PhoneService.h"
#include "sandbox/Store.h"
#include "sandbox/Xml.h"
#include "sandbox/actions/ActionSupport.h"
#include "sandbox/actions/CatalogueData.h"

namespace rg::sandbox {

namespace {

using namespace support;

// ---- catalogue -------------------------------------------------------------------------------

PhoneAnswer qryLocation(PhoneContext& ctx, const Params&) {
  // The store mutex is held for the whole statement, while the rows are stepped through.
  Lock lock(ctx.store.mutex());
  // Cities come in their stored sort order, not by name.
  SQLite::Statement q(ctx.store.db(), "SELECT name, pinyin FROM cities ORDER BY sort");
  XmlOut x;
  x.open("locations");
  // One attribute-only element per city.
  while (q.executeStep())
    x.empty("location",
            {{"name", q.getColumn(0).getString()}, {"pinyin", q.getColumn(1).getString()}});
  x.close();
  return PhoneAnswer::ok(x.str());
}

// What each seed cinema sells and allows; the cinemas differ where the screens branch (fee per
// ticket or per order, seat limits, cut-offs, payment and booking methods, card permissions).
struct CinemaRules {
  // Every field is text that goes into the answer unchanged.
  const char *fee, *feeType, *maxTickets, *limitBeforeShow;
  std::vector<std::pair<const char*, const char*>> bookingTypes;  // payment code, booking text
  // Payment codes listed under posTypes.
  std::vector<const char*> posTypes;
  // The four Y/N flags of memberCardPermission.
  const char *create, *balance, *info, *password;
};

const CinemaRules& rulesOf(const std::string& link) {
  // Built once, on the first call; the returned reference points into this static map or at the
  // fallback, so it outlives the call.
  static const std::map<std::string, CinemaRules> rules = {
      {"1001",
       {"2.00",
        "T",
        "4",
        "30",
        {{"ALI", "购票"}, {"MBC", "购票"}, {"MBC", "订票"}, {"CASH", "订票"}, {"VOU", "购票"}},
        {"ALI", "MBC"},
        "Y",
        "Y",
        "Y",
        "Y"}},
      {"1002",
       {"5.00", "O", "6", "60", {{"ALI", "购票"}, {"VOU", "购票"}}, {"ALI"}, "N", "N", "Y", "N"}},
      {"2001",
       {"0.00",
        "T",
        "2",
        "15",
        {{"ALI", "购票"}, {"MBC", "购票"}, {"CASH", "订票"}},
        {},
        "Y",
        "Y",
        "Y",
        "Y"}},
      {"3001",
       {"3.00", "T", "4", "0", {{"CASH", "订票"}, {"MBC", "订票"}}, {"MBC"}, "N", "Y", "Y", "Y"}},
      {"4001",
       {"1.50",
        "O",
        "5",
        "45",
        {{"ALI", "购票"}, {"MBC", "购票"}},
        {"ALI", "MBC"},
        "Y",
        "N",
        "N",
        "N"}},
  };
  // Any link id not in the map, including an empty one, gets these rules.
  static const CinemaRules fallback{"0.00",  "T", "4", "30", {{"ALI", "购票"}},
                                    {"ALI"}, "N", "N", "N",  "N"};
  auto it = rules.find(link);
  return it == rules.end() ? fallback : it->second;
}

PhoneAnswer qryCinemaConfig(PhoneContext& ctx, const Params& p) {
  Lock lock(ctx.store.mutex());
  auto q = ctx.store.query(
      "SELECT id, link_id, name, res_before_show_time, sms_types, payment_method FROM cinemas "
      "WHERE id=? AND link_id=?",
      get(p, "cinemaId"), get(p, "cinemaLinkId"));
  // A row must match both cinemaId and cinemaLinkId; otherwise the answer is 30001.
  if (!q.executeStep()) return PhoneAnswer::fail(30001, "影院不存在");
  XmlOut x;
  x.leaf("cinemaId", q.getColumn(0).getString());
  x.leaf("cinemaLinkId", q.getColumn(1).getString());
  x.leaf("cinemaName", q.getColumn(2).getString());
  x.leaf("resBeforeShowTime", q.getColumn(3).getString());
  // The rules are chosen by the link id from the stored row, not from the request.
  const CinemaRules& rules = rulesOf(q.getColumn(1).getString());
  x.leaf("ticketFee", rules.fee, {{"type", rules.feeType}});
  x.leaf("maxTicketsPerBooking", rules.maxTickets);
  x.leaf("limitBeforeShowTime", rules.limitBeforeShow);
  x.open("bookingTypes");
  for (auto& [payment, booking] : rules.bookingTypes)
    x.empty("bookingType", {{"paymentMethod", payment}, {"bookingMethod", booking}});
  x.close();
  x.open("posTypes");
  for (auto* payment : rules.posTypes) x.empty("posType", {{"paymentMethod", payment}});
  x.close();
  x.open("memberCardPermission")
      .leaf("create", rules.create)
      .leaf("balance", rules.balance)
      .leaf("info", rules.info)
      .leaf("password", rules.password)
      .close();
  // sms_types is a comma-separated list; wrapping it in commas makes each search match a whole
  // entry, so "fixTicket,fixPos" becomes ",fixTicket,fixPos," and ",fixPos," is found.
  std::string allowed(1, ',');
  allowed.append(q.getColumn(4).getString()).push_back(',');
  x.open("smsIdentities");
  // All five types are always listed, each marked Y or N.
  for (std::string type :
       {"fixTicket", "resTicket", "fixPos", "modifyMemberCardBalance", "createMemberCard"}) {
    std::string needle = ",";
    needle.append(type).push_back(',');
    x.empty("smsIdentity",
            {{"typeKey", type},
             {"isAvailable", allowed.find(needle) != std::string::npos ? "Y" : "N"}});
  }
  x.close();
  // The cinema's payment_method column becomes its only membercardType.
  x.open("membercardTypes")
      .empty("membercardType", {{"paymentMethod", q.getColumn(5).getString()}})
      .close();
  return PhoneAnswer::ok(x.str());
}

}  // namespace

// Only qryCinemaConfig declares required parameters here; the detail and schedule actions are
// registered by their own functions.
void addCatalogueActions(PhoneService& s) {
  s.add("qryLocation", {.run = qryLocation});
  s.add("qryCinemaConfig", {.required = {"cinemaId", "cinemaLinkId"}, .run = qryCinemaConfig});
  addCatalogueDetailActions(s);
  addScheduleActions(s);
}

}  // namespace rg::sandbox
