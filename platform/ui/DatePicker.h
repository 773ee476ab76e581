#pragma once
// A date picker kept within its minimum and maximum dates.
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/PickerView.h"

namespace rg {

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

// A date picker: wheels of the date's parts as its mode shows them (year, month and day; hours
// and minutes; or all five), turned as a picker's wheels are. When a wheel comes to rest the date
// is made of what the wheels show (a day the month lacks becomes its last), kept within the
// minimum and maximum dates, the wheels roll to it, and value-changed fires when it changed. The
// year wheel offers the years from the minimum date's to the maximum date's (1900 to 2100, and the
// date's own year, where no limit says otherwise).
class DatePicker : public Control {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  DatePicker();
  explicit DatePicker(const Rect& frame);
  ~DatePicker() override;
  TimePoint date() const { return date_; }
  void setDate(TimePoint d, bool animated = false);  // clamped; no event
  std::optional<TimePoint> minimumDate() const { return min_; }
  void setMinimumDate(std::optional<TimePoint> d);
  std::optional<TimePoint> maximumDate() const { return max_; }
  void setMaximumDate(std::optional<TimePoint> d);
  DatePickerMode datePickerMode() const { return mode_; }
  void setDatePickerMode(DatePickerMode m);
  void setEnabled(bool e) override;

  // The wheels, one component per part.
  const std::shared_ptr<PickerView>& pickerView() const { return picker_; }
  // The row each wheel rests on for `d` (clamped to the limits).
  std::vector<int> rowsForDate(TimePoint d) const;

 private:
  class Wheels;
  friend class Wheels;
  enum class Part { Year, Month, Day, Hour, Minute };
  std::vector<Part> parts() const;
  int firstYear() const;
  int lastYear() const;
  int rowCount(Part part) const;
  void refresh(bool animated);
  void wheelCameToRest();
  TimePoint clamp(TimePoint d) const;
  TimePoint date_;
  std::optional<TimePoint> min_, max_;
  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  std::shared_ptr<PickerView> picker_;
  std::shared_ptr<Wheels> wheels_;
  // What each wheel was loaded with: its row count and first year (the year wheel's rows).
  std::vector<std::pair<int, int>> loaded_;
};

}  // namespace rg
