/*
 * Builds the seat-plan XML of one hall from the store: its sections in id order, each holding its
 * seats in row-then-column order, with each seat's kind turned into three display flags. The
 * shipped form uses the fixed shipped date and leaves out seats of kind "new". The live form takes
 * the hall's own time from hall_plans, or the shipped date when the hall has no row there. Every
 * element is written into one XmlOut, so each open needs its matching close.
 */
#include "sandbox/actions/SeatPlans.h"

#include "sandbox/Xml.h"

namespace rg::sandbox {

namespace {

// The three attribute values a seat kind is written with: typeInd, damagedFlg and loveInd.
struct Look {
  const char *typeInd, *damaged, *loveInd;
};

// Seed kinds: couples name their direction ("coupleLeft" pairs with the next column, the
// "…Back"/"…Fwd" pair points the other way); "new" seats came with a plan change.
Look lookOf(const std::string& kind) {
  // Any kind not matched below, "new" among them, falls through to the plain look N/N/0.
  if (kind == "wheelchair") return {"W", "N", "0"};
  if (kind == "coupleLeft") return {"L", "N", "1"};
  if (kind == "coupleRight") return {"R", "N", "0"};
  if (kind == "coupleLeftBack") return {"L", "N", "0"};
  if (kind == "coupleRightFwd") return {"R", "N", "1"};
  if (kind == "damaged") return {"N", "Y", "0"};
  if (kind == "hidden") return {"H", "N", "0"};
  return {"N", "N", "0"};
}

}  // namespace

std::string hallSeatUpdateTime(Store& store, const std::string& link, const std::string& hall) {
  auto q = store.query(
      "SELECT seat_update_time FROM hall_plans WHERE cinema_link_id=? AND hall_id=?", link, hall);
  // With no hall_plans row for this hall, it reports the shipped date, so a hall that was never
  // changed reads the same live and shipped.
  return q.executeStep() ? q.getColumn(0).getString() : kShippedSeatUpdateTime;
}

std::string seatPlanDocument(Store& store, const std::string& link, const std::string& hall,
                             bool asShipped) {
  XmlOut x;
  const std::string updated =
      asShipped ? kShippedSeatUpdateTime : hallSeatUpdateTime(store, link, hall);
  x.open("seatPlanDocument")
      .open("seatPlan", {{"seatUpdateTime", updated}, {"hallId", hall}})
      .open("effective");
  auto sections = store.query(
      "SELECT section_id, name FROM sections WHERE cinema_link_id=? AND hall_id=? ORDER BY "
      "section_id",
      link, hall);
  while (sections.executeStep()) {
    const std::string section = sections.getColumn(0).getString();
    x.open("section", {{"id", section}, {"name", sections.getColumn(1).getString()}});
    auto seats = store.query(
        "SELECT seat_id, x, y, kind FROM seats WHERE cinema_link_id=? AND hall_id=? AND "
        "section_id=? "
        "ORDER BY y, x",
        link, hall, section);
    while (seats.executeStep()) {
      const std::string id = seats.getColumn(0).getString(), kind = seats.getColumn(3).getString();
      // Shipped form only: a seat whose kind is "new" was added by a later plan change, so it is
      // dropped and the section keeps just the seats the archive had.
      if (asShipped && kind == "new") continue;
      // Seat ids look like "row:column". Without a colon, substr(0, npos) returns the whole id, so
      // rowId and columnId both become the full id.
      const auto colon = id.find(':');
      const Look look = lookOf(kind);
      x.empty("seat", {{"rowId", id.substr(0, colon)},
                       {"rowNum", seats.getColumn(2).getString()},
                       {"columnId", colon == std::string::npos ? id : id.substr(colon + 1)},
                       {"columnNum", seats.getColumn(1).getString()},
                       {"typeInd", look.typeInd},
                       {"damagedFlg", look.damaged},
                       {"loveInd", look.loveInd}});
    }
    x.close();
  }
  // Closes effective, seatPlan and seatPlanDocument, in that order, after the last section.
  x.close().close().close();
  return x.str();
}

}  // namespace rg::sandbox
