#pragma once
// A date picker kept within its minimum and maximum dates.
#include <chrono>
#include <memory>
#include <optional>

#include "platform/ui/Control.h"

namespace rg {

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

// A date picker: its date stays within the minimum and maximum dates.
class DatePicker : public Control {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  DatePicker();
  explicit DatePicker(const Rect& frame);
  TimePoint date() const { return date_; }
  void setDate(TimePoint d, bool animated = false);  // clamped; no event
  std::optional<TimePoint> minimumDate() const { return min_; }
  void setMinimumDate(std::optional<TimePoint> d);
  std::optional<TimePoint> maximumDate() const { return max_; }
  void setMaximumDate(std::optional<TimePoint> d);
  DatePickerMode datePickerMode() const { return mode_; }
  void setDatePickerMode(DatePickerMode m) {
    mode_ = m;
    refresh();
  }
  // What the user does: spins to a date (clamped), then value-changed.
  void userSelectDate(TimePoint d);
  const std::shared_ptr<Label>& displayLabel() const { return label_; }

 private:
  void refresh();
  TimePoint clamp(TimePoint d) const;
  TimePoint date_;
  std::optional<TimePoint> min_, max_;
  DatePickerMode mode_ = DatePickerMode::DateAndTime;
  std::shared_ptr<Label> label_;
};

}  // namespace rg
