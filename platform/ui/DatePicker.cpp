#include "platform/ui/DatePicker.h"

#include <ctime>

namespace rg {

DatePicker::DatePicker() {
  setFrame({0, 0, 320, 216});
  setBackgroundColor(Color::white());
  date_ = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      std::chrono::system_clock::now());
  label_ = std::make_shared<Label>();
  label_->setTextAlignment(TextAlignment::Center);
  label_->setFont(Font::systemFont(21));
  label_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  label_->setFrame(bounds());
  addSubview(label_);
  refresh();
}
DatePicker::DatePicker(const Rect& frame) : DatePicker() { setFrame(frame); }

DatePicker::TimePoint DatePicker::clamp(TimePoint d) const {
  if (min_ && d < *min_) d = *min_;
  if (max_ && d > *max_) d = *max_;
  return d;
}

void DatePicker::setDate(TimePoint d, bool) {
  date_ = clamp(d);
  refresh();
}

void DatePicker::setMinimumDate(std::optional<TimePoint> d) {
  min_ = d;
  date_ = clamp(date_);
  refresh();
}

void DatePicker::setMaximumDate(std::optional<TimePoint> d) {
  max_ = d;
  date_ = clamp(date_);
  refresh();
}

void DatePicker::userSelectDate(TimePoint d) {
  if (!isEnabled()) return;
  auto keep = shared_from_this();
  date_ = clamp(d);
  refresh();
  sendActionsForControlEvents(ControlEventValueChanged);
}

void DatePicker::refresh() {
  std::time_t t = std::chrono::system_clock::to_time_t(date_);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  const char* fmt = mode_ == DatePickerMode::Date   ? "%Y-%m-%d"
                    : mode_ == DatePickerMode::Time ? "%H:%M"
                                                    : "%Y-%m-%d %H:%M";
  std::strftime(buf, sizeof buf, fmt, &tm);
  label_->setText(buf);
}

}  // namespace rg
