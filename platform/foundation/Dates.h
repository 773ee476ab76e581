#pragma once
// Dates in the device time zone (TZ), with ICU patterns such as "yyyy-MM-dd",
// "yyyy-MM-dd HH:mm:ss", "HH:mm", "MM月dd日".
#include <chrono>
#include <optional>
#include <string>

namespace rg::dates {

using Date = std::chrono::system_clock::time_point;

// Now on the main run loop's clock (manual in tests).
Date now();
std::string format(Date date, const std::string& pattern);
// Strict parse; nothing when the text does not match the pattern.
std::optional<Date> parse(const std::string& text, const std::string& pattern);

struct CalendarDay {
  int year, month, day, hour, minute, second, weekday;  // weekday 1 = Sunday
};
CalendarDay components(Date date);
// Midnight of the day that holds `date`, in the device time zone.
Date startOfDay(Date date);
Date addDays(Date date, int days);
Date addMinutes(Date date, int minutes);
// Same calendar day in the device time zone.
bool isSameDay(Date a, Date b);

// Seconds since 1970 and back, as stored files keep them.
double toUnix(Date d);
Date fromUnix(double seconds);

}  // namespace rg::dates
