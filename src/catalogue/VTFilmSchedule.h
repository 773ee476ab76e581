#pragma once
// Sorts shows into the parts of the day the cinema schedule marks: morning (before 13:00),
// afternoon (13:00 up to 18:00) and night (from 18:00, and every show dated after the chosen day,
// the small hours that belong to that day's night).
#include <memory>
#include <optional>

#include "platform/foundation/Dates.h"
#include "src/Utility/VTXMLDocument.h"

enum VTFilmScheduleTime {
  VTFilmScheduleMorning = 1,
  VTFilmScheduleAfternoon = 2,
  VTFilmScheduleNight = 3
};

class VTFilmSchedule {
 public:
  static VTFilmSchedule& sharedFilmSchedule();
  // The shows of that part in input order; nothing for a number other than 1, 2 or 3. A show
  // whose time cannot be read belongs to no part.
  std::optional<VTXMLElementList> numberOfFilmScheduleByTime(int time,
                                                             const VTXMLElementList& filmSchedule,
                                                             rg::dates::Date selectedDate) const;
  // The part of one show (0 for none).
  static int partOfShow(const VTXMLElementPtr& show, rg::dates::Date selectedDate);
};
