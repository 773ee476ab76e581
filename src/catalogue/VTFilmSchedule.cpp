/*
 * Places a show in morning, afternoon or night from its start minutes and filters a list to one
 * part, keeping input order.
 */
#include "src/catalogue/VTFilmSchedule.h"

#include "src/catalogue/VTShowHandOff.h"

using namespace rg;

VTFilmSchedule& VTFilmSchedule::sharedFilmSchedule() {
  static VTFilmSchedule shared;
  return shared;
}

int VTFilmSchedule::partOfShow(const VTXMLElementPtr& show, dates::Date selectedDate) {
  const auto minutes = vtschedule::startMinutes(show);
  // Checked before the hour, so a show dated after the chosen day is night even at 01:30 (90
  // minutes) or with no readable start.
  if (auto day = dates::parse(vtschedule::attr(show, "^date"), "yyyy-MM-dd");
      day && selectedDate < *day)
    return VTFilmScheduleNight;
  if (!minutes) return 0;
  if (*minutes < 13 * 60) return VTFilmScheduleMorning;
  if (*minutes < 18 * 60) return VTFilmScheduleAfternoon;
  return VTFilmScheduleNight;
}

std::optional<VTXMLElementList> VTFilmSchedule::numberOfFilmScheduleByTime(
    int time, const VTXMLElementList& filmSchedule, dates::Date selectedDate) const {
  if (time < VTFilmScheduleMorning || time > VTFilmScheduleNight) return std::nullopt;
  VTXMLElementList out;
  for (const auto& show : filmSchedule)
    if (partOfShow(show, selectedDate) == time) out.push_back(show);
  return out;
}
