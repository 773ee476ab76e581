/*
 * Shows a date as picker wheels, one per part that the mode uses (year, month, day, hour, minute).
 * Wheels answers the PickerView's data-source and delegate calls by asking its owner for the
 * parts, row counts and titles. refresh moves the wheels to date_, reloading a wheel only when its
 * row count or first year changed. When a wheel comes to rest, wheelCameToRest builds a local time
 * from every wheel's row, clamps it to the limits and sends ValueChanged if the date changed.
 */
#include "platform/ui/DatePicker.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace rg {

namespace {
// The years offered where no limit says otherwise.
constexpr int kFirstYear = 1900, kLastYear = 2100;

std::tm localParts(DatePicker::TimePoint t) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

int daysInMonth(int year, int month) {  // month 1..12
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Leap years divide by 4 but not 100, or by 400, so 2000 has 29 February days and 1900 has 28.
  // The index wraps, so month 0 reads as December.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[(month - 1 + 12) % 12];
}
}  // namespace

// The wheels' data source and delegate.
class DatePicker::Wheels final : public PickerViewDataSource, public PickerViewDelegate {
 public:
  // owner is cleared by the destructor, after which every answer is empty or 0.
  explicit Wheels(DatePicker* owner) : owner(owner) {}
  DatePicker* owner;
  int numberOfComponentsInPickerView(PickerView&) override {
    return owner ? static_cast<int>(owner->parts().size()) : 0;
  }
  int numberOfRowsInComponent(PickerView&, int component) override {
    if (!owner) return 0;
    const auto parts = owner->parts();
    if (component < 0 || component >= static_cast<int>(parts.size())) return 0;
    return owner->rowCount(parts[static_cast<size_t>(component)]);
  }
  std::optional<std::string> titleForRow(PickerView&, int row, int component) override {
    if (!owner) return std::nullopt;
    const auto parts = owner->parts();
    if (component < 0 || component >= static_cast<int>(parts.size())) return std::nullopt;
    char text[32];
    switch (parts[static_cast<size_t>(component)]) {
      case Part::Year:
        // Year row 0 is the first year, so row 5 with first year 1900 shows 1905. Month and day
        // rows count from 1, and hours and minutes are zero-padded to two digits.
        std::snprintf(text, sizeof text, "%d年", owner->firstYear() + row);
        break;
      case Part::Month:
        std::snprintf(text, sizeof text, "%d月", row + 1);
        break;
      case Part::Day:
        std::snprintf(text, sizeof text, "%d日", row + 1);
        break;
      case Part::Hour:
      case Part::Minute:
        std::snprintf(text, sizeof text, "%02d", row);
        break;
    }
    return std::string(text);
  }
  void didSelectRow(PickerView&, int, int) override {
    // The row given is ignored; every wheel is read again.
    if (owner) owner->wheelCameToRest();
  }
};

DatePicker::DatePicker() {
  setFrame({0, 0, 320, 216});
  setBackgroundColor(Color::white());
  date_ = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::system_clock::now());
  picker_ = std::make_shared<PickerView>(bounds());
  picker_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  addSubview(picker_);
  wheels_ = std::make_shared<Wheels>(this);
  picker_->setDataSource(wheels_);
  picker_->setDelegate(wheels_);
  // Runs after the wheels are wired, so they load once and roll to the starting date.
  refresh(false);
}
DatePicker::DatePicker(const Rect& frame) : DatePicker() { setFrame(frame); }

DatePicker::~DatePicker() { wheels_->owner = nullptr; }

std::vector<DatePicker::Part> DatePicker::parts() const {
  switch (mode_) {
    case DatePickerMode::Date:
      return {Part::Year, Part::Month, Part::Day};
    case DatePickerMode::Time:
    case DatePickerMode::CountDownTimer:
      return {Part::Hour, Part::Minute};
    case DatePickerMode::DateAndTime:
      break;
  }
  return {Part::Year, Part::Month, Part::Day, Part::Hour, Part::Minute};
}

int DatePicker::firstYear() const {
  const int year = localParts(date_).tm_year + 1900;
  // Without a minimum, years start at 1900, or at the date's year if that is earlier.
  return min_ ? localParts(*min_).tm_year + 1900 : std::min(kFirstYear, year);
}

int DatePicker::lastYear() const {
  const int year = localParts(date_).tm_year + 1900;
  return max_ ? localParts(*max_).tm_year + 1900 : std::max(kLastYear, year);
}

int DatePicker::rowCount(Part part) const {
  switch (part) {
    case Part::Year:
      // Always at least one row. The default 1900..2100 gives 201 rows.
      return std::max(1, lastYear() - firstYear() + 1);
    case Part::Month:
      return 12;
    case Part::Day: {
      const std::tm tm = localParts(date_);
      // The day count follows date_'s month, so it changes when the date moves between months.
      return daysInMonth(tm.tm_year + 1900, tm.tm_mon + 1);
    }
    case Part::Hour:
      return 24;
    case Part::Minute:
      return 60;
  }
  return 0;
}

std::vector<int> DatePicker::rowsForDate(TimePoint d) const {
  const std::tm tm = localParts(clamp(d));
  std::vector<int> rows;
  for (Part part : parts()) {
    switch (part) {
      case Part::Year:
        // The date is clamped first, so the year row is counted from firstYear within the limits.
        rows.push_back(tm.tm_year + 1900 - firstYear());
        break;
      case Part::Month:
        rows.push_back(tm.tm_mon);
        break;
      case Part::Day:
        rows.push_back(tm.tm_mday - 1);
        break;
      case Part::Hour:
        rows.push_back(tm.tm_hour);
        break;
      case Part::Minute:
        rows.push_back(tm.tm_min);
        break;
    }
  }
  return rows;
}

DatePicker::TimePoint DatePicker::clamp(TimePoint d) const {
  if (min_ && d < *min_) d = *min_;
  if (max_ && d > *max_) d = *max_;
  return d;
}

void DatePicker::setDate(TimePoint d, bool animated) {
  date_ = clamp(d);
  refresh(animated);
}

void DatePicker::setMinimumDate(std::optional<TimePoint> d) {
  min_ = d;
  date_ = clamp(date_);
  refresh(false);
}

void DatePicker::setMaximumDate(std::optional<TimePoint> d) {
  max_ = d;
  date_ = clamp(date_);
  refresh(false);
}

void DatePicker::setDatePickerMode(DatePickerMode m) {
  mode_ = m;
  // Clearing loaded_ makes refresh reload every wheel for the new parts.
  loaded_.clear();
  picker_->reloadAllComponents();
  refresh(false);
}

void DatePicker::setEnabled(bool e) {
  Control::setEnabled(e);
  picker_->setUserInteractionEnabled(e);
}

// The wheels show the date: a wheel whose rows changed (the days of another month, other years)
// is loaded again, and each rolls to the date's row.
void DatePicker::refresh(bool animated) {
  const auto parts = this->parts();
  if (picker_->numberOfComponents() != static_cast<int>(parts.size()) ||
      loaded_.size() != parts.size()) {
    picker_->reloadAllComponents();
    // {-1, 0} matches no real wheel, so every wheel is reloaded in the loop below.
    loaded_.assign(parts.size(), {-1, 0});
  }
  const std::vector<int> rows = rowsForDate(date_);
  for (size_t c = 0; c < parts.size(); ++c) {
    // A change in row count, such as 31 to 28 days, or in the first year reloads that wheel and
    // sets its row without animation. Otherwise the wheel only rolls if its row differs.
    const std::pair<int, int> wanted{rowCount(parts[c]), parts[c] == Part::Year ? firstYear() : 0};
    const int component = static_cast<int>(c);
    if (loaded_[c] != wanted) {
      loaded_[c] = wanted;
      picker_->reloadComponent(component);
      picker_->selectRow(rows[c], component, false);
    } else if (picker_->selectedRowInComponent(component) != rows[c]) {
      picker_->selectRow(rows[c], component, animated);
    }
  }
}

void DatePicker::wheelCameToRest() {
  std::tm tm = localParts(date_);
  const auto parts = this->parts();
  for (size_t c = 0; c < parts.size(); ++c) {
    const int row = picker_->selectedRowInComponent(static_cast<int>(c));
    // A wheel with no selection keeps date_'s value for that part.
    if (row < 0) continue;
    switch (parts[c]) {
      case Part::Year:
        tm.tm_year = firstYear() + row - 1900;
        break;
      case Part::Month:
        tm.tm_mon = row;
        break;
      case Part::Day:
        tm.tm_mday = row + 1;
        break;
      case Part::Hour:
        tm.tm_hour = row;
        break;
      case Part::Minute:
        tm.tm_min = row;
        break;
    }
  }
  // The day is capped to the month's length, so 31 March with the month wheel on April becomes 30
  // April.
  tm.tm_mday = std::min(tm.tm_mday, daysInMonth(tm.tm_year + 1900, tm.tm_mon + 1));
  // -1 lets mktime work out daylight saving itself.
  tm.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&tm);
  // If mktime fails, the wheels roll back to the unchanged date_.
  if (seconds == static_cast<std::time_t>(-1)) return refresh(true);
  // The parts below a second are kept as they were.
  const auto within = date_ - std::chrono::floor<std::chrono::seconds>(date_);
  const TimePoint made = clamp(std::chrono::system_clock::from_time_t(seconds) + within);
  const bool changed = made != date_;
  date_ = made;
  auto keep = shared_from_this();
  // Refresh always runs, so wheels left beyond a limit roll back to the clamped date.
  refresh(true);
  if (changed) sendActionsForControlEvents(ControlEventValueChanged);
}

}  // namespace rg
