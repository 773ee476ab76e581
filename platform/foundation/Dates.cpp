/*
 * Date helpers over ICU in the device time zone: dates are turned into ICU's double milliseconds
 * and back, formatting and strict parsing go through per-thread cached SimpleDateFormat objects,
 * and calendar work builds a fresh Gregorian calendar for each call. All text uses the fixed
 * en_US_POSIX locale. On an ICU failure the functions give an empty string, nullopt, a zeroed
 * CalendarDay or the date unchanged.
 */
#include "Dates.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <map>
#include <memory>

#include "RunLoop.h"

namespace rg::dates {

namespace {

// ICU dates count milliseconds since 1970.
UDate toUDate(Date d) {
  // Goes through microseconds so a sub-millisecond part survives as the fraction; e.g. 1.5 ms
  // becomes 1500 µs and then 1.5.
  return static_cast<UDate>(
             std::chrono::duration_cast<std::chrono::microseconds>(d.time_since_epoch()).count()) /
         1000.0;
}
Date fromUDate(UDate u) {
  return Date(
      std::chrono::duration_cast<Date::duration>(std::chrono::duration<double, std::milli>(u)));
}

// Service texts must not depend on the user's locale: Gregorian calendar, ASCII digits.
const icu::Locale& formatLocale() {
  // Never freed, so it outlives every cached formatter and calendar that refers to it.
  static const icu::Locale* l = new icu::Locale("en_US_POSIX");
  return *l;
}

// Formatters are costly to build and not thread-safe: one per pattern and thread.
icu::SimpleDateFormat* formatterFor(const std::string& pattern) {
  thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache;
  auto it = cache.find(pattern);
  if (it != cache.end()) return it->second.get();
  UErrorCode status = U_ZERO_ERROR;
  auto f = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                   formatLocale(), status);
  // Failures are not cached: a bad pattern is built, and fails, again on every call.
  if (U_FAILURE(status)) return nullptr;
  // A Gregorian calendar in the default zone makes output follow TZ; with leniency off, fields out
  // of range such as month 13 or 30 February fail to parse.
  f->adoptCalendar(
      new icu::GregorianCalendar(icu::TimeZone::createDefault(), formatLocale(), status));
  if (U_FAILURE(status)) return nullptr;
  f->setLenient(false);
  // Emptied once it holds more than 64 patterns, so one thread keeps at most 65 formatters.
  if (cache.size() > 64) cache.clear();
  return cache.emplace(pattern, std::move(f)).first->second.get();
}

std::unique_ptr<icu::Calendar> calendarAt(Date d) {
  UErrorCode status = U_ZERO_ERROR;
  auto cal = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(),
                                                      formatLocale(), status);
  if (U_FAILURE(status)) return nullptr;
  cal->setTime(toUDate(d), status);
  if (U_FAILURE(status)) return nullptr;
  return cal;
}

}  // namespace

// Reads whichever clock the main run loop holds at each call, so a manual clock set in tests is
// what every caller sees.
Date now() { return RunLoop::main().clock().wallNow(); }

std::string format(Date date, const std::string& pattern) {
  icu::SimpleDateFormat* f = formatterFor(pattern);
  if (!f) return {};
  icu::UnicodeString out;
  f->format(toUDate(date), out);
  std::string s;
  out.toUTF8String(s);
  return s;
}

std::optional<Date> parse(const std::string& text, const std::string& pattern) {
  icu::SimpleDateFormat* f = formatterFor(pattern);
  if (!f || text.empty()) return std::nullopt;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  icu::ParsePosition pos(0);
  UDate d = f->parse(u, pos);
  // The whole text must match, not only a prefix of it.
  if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length()) return std::nullopt;
  return fromUDate(d);
}

CalendarDay components(Date date) {
  CalendarDay c{};
  auto cal = calendarAt(date);
  if (!cal) return c;
  UErrorCode status = U_ZERO_ERROR;
  c.year = cal->get(UCAL_YEAR, status);
  if (cal->get(UCAL_ERA, status) == 0)
    c.year = 1 - c.year;  // BC years count down to 0 like the proleptic calendar
  c.month = cal->get(UCAL_MONTH, status) + 1;
  c.day = cal->get(UCAL_DATE, status);
  c.hour = cal->get(UCAL_HOUR_OF_DAY, status);
  c.minute = cal->get(UCAL_MINUTE, status);
  c.second = cal->get(UCAL_SECOND, status);
  c.weekday = cal->get(UCAL_DAY_OF_WEEK, status);
  return c;
}

Date startOfDay(Date date) {
  auto cal = calendarAt(date);
  if (!cal) return date;
  UErrorCode status = U_ZERO_ERROR;
  // Clearing the time fields and reading back gives local midnight; in Shanghai 08:05:09 on 1
  // December becomes 00:00:00 local, 16:00 UTC the day before.
  cal->set(UCAL_HOUR_OF_DAY, 0);
  cal->set(UCAL_MINUTE, 0);
  cal->set(UCAL_SECOND, 0);
  cal->set(UCAL_MILLISECOND, 0);
  UDate u = cal->getTime(status);
  return U_FAILURE(status) ? date : fromUDate(u);
}

namespace {
Date addField(Date date, UCalendarDateFields field, int amount) {
  auto cal = calendarAt(date);
  if (!cal) return date;
  UErrorCode status = U_ZERO_ERROR;
  // Keep the sub-millisecond part that ICU does not carry.
  auto rest = date - fromUDate(toUDate(date));
  // Adding to the date field keeps the local time of day and carries across months and years; e.g.
  // 31 days from 1 December 08:05 gives 1 January 08:05.
  cal->add(field, amount, status);
  UDate u = cal->getTime(status);
  return U_FAILURE(status) ? date : fromUDate(u) + rest;
}
}  // namespace

Date addDays(Date date, int days) { return addField(date, UCAL_DATE, days); }
Date addMinutes(Date date, int minutes) { return addField(date, UCAL_MINUTE, minutes); }

bool isSameDay(Date a, Date b) {
  // Compares local calendar dates, so two instants on different UTC days can still match.
  CalendarDay x = components(a), y = components(b);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

double toUnix(Date d) { return std::chrono::duration<double>(d.time_since_epoch()).count(); }

Date fromUnix(double seconds) {
  // NaN and infinities cannot be cast to a duration; they become the 1970 epoch.
  if (!std::isfinite(seconds)) seconds = 0;
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace rg::dates
