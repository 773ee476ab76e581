/*
 * Builds small controls out of plain subviews. Each keeps its own state; a refresh step restyles
 * the subviews from that state and calls setNeedsLayout, and layoutSubviews places them from the
 * bounds. Taps arrive in handleTap, which checks isEnabled, holds a shared_ptr to itself while
 * actions run, changes state and sends ValueChanged. Setters called from code send no control
 * events. SearchBar turns its text field's delegate calls and edit events into calls on its own
 * delegate, PickerView asks a weakly held data source and delegate and shows only rows near each
 * selection, and DatePicker here prints the date into one label.
 */
#include "platform/ui/Controls.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "platform/ui/TextMeasure.h"

namespace rg {

// ---- Switch

Switch::Switch() {
  // The size is fixed at 51 by 31; the frame constructor below keeps only the given origin.
  setFrame({0, 0, 51, 31});
  track_ = std::make_shared<View>();
  track_->setUserInteractionEnabled(false);
  // 15.5 is half the 31-pt height, which rounds the track's ends; 13.5 is likewise half the 27-pt
  // thumb.
  track_->layer().cornerRadius = 15.5;
  track_->layer().borderWidth = 1.5;
  thumb_ = std::make_shared<View>();
  thumb_->setUserInteractionEnabled(false);
  thumb_->setBackgroundColor(Color::white());
  thumb_->layer().cornerRadius = 13.5;
  addSubview(track_);
  addSubview(thumb_);
  refresh();
}
Switch::Switch(const Rect& frame) : Switch() { setFrame({frame.origin, {51, 31}}); }

void Switch::setOn(bool on, bool animated) {
  on_ = on;
  // When animated, the colour change and the thumb's new frame are both made inside the 0.25 s
  // animation block.
  if (animated) View::animate(0.25, [&] { refresh(); layoutSubviews(); });
  else refresh();
}

void Switch::refresh() {
  track_->setBackgroundColor(on_ ? onTint_ : Color::white());
  track_->layer().borderColor = on_ ? onTint_ : Color::rgb(229, 229, 229);
  setNeedsLayout();
}

void Switch::layoutSubviews() {
  track_->setFrame(bounds());
  // The thumb is 27 wide with a 2-pt margin. For width 51, on puts it at x 22 (51 - 29) and off at
  // x 2.
  thumb_->setFrame({on_ ? bounds().width() - 29 : 2, 2, 27, 27});
}

bool Switch::handleTap(Point) {
  if (!isEnabled()) return false;
  // keep holds a strong reference, so the switch stays alive even if an action drops the last
  // other owner.
  auto keep = shared_from_this();
  setOn(!on_, true);
  sendActionsForControlEvents(ControlEventValueChanged);
  return true;
}

// ---- Page control

PageControl::PageControl() { setOpaque(false); }
PageControl::PageControl(const Rect& frame) : PageControl() { setFrame(frame); }

void PageControl::setNumberOfPages(int n) {
  pages_ = std::max(0, n);
  // The current page is clamped into 0..pages-1, or to 0 when there are no pages. For example,
  // with current 2, setting 1 page gives 0.
  current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
  refresh();
}

void PageControl::setCurrentPage(int p) {
  current_ = std::clamp(p, 0, std::max(0, pages_ - 1));
  refresh();
}

void PageControl::refresh() {
  // Dots are added or removed until there is exactly one per page, and removed dots also leave the
  // view tree.
  while (static_cast<int>(dots_.size()) < pages_) {
    auto d = std::make_shared<View>();
    d->setUserInteractionEnabled(false);
    d->layer().cornerRadius = 3.5;
    dots_.push_back(d);
    addSubview(d);
  }
  while (static_cast<int>(dots_.size()) > pages_) {
    dots_.back()->removeFromSuperview();
    dots_.pop_back();
  }
  for (int i = 0; i < pages_; ++i) dots_[i]->setBackgroundColor(i == current_ ? currentTint_ : tint_);
  // With hidesForSingle_ set, every dot is hidden when there are 0 or 1 pages.
  for (auto& d : dots_) d->setHidden(hidesForSingle_ && pages_ <= 1);
  setNeedsLayout();
}

void PageControl::layoutSubviews() {
  // Dots are 7 wide with 9-pt gaps, a 16-pt step. Three pages take 3*7 + 2*9 = 39, so the first
  // dot starts at midX - 19.5.
  double total = pages_ * 7 + std::max(0, pages_ - 1) * 9;
  double x = bounds().midX() - total / 2;
  for (int i = 0; i < pages_; ++i) dots_[i]->setFrame({x + i * 16, bounds().midY() - 3.5, 7, 7});
}

// The width is 16 per page plus 14, and the height is 37. Three pages give 62 by 37.
Size PageControl::sizeThatFits(Size) const { return {std::max(0, pages_) * 16.0 + 14, 37}; }

bool PageControl::handleTap(Point p) {
  if (!isEnabled() || pages_ <= 0) return false;
  auto keep = shared_from_this();
  // A tap right of the centre steps forward and any other tap steps back. At either end the clamp
  // leaves the page unchanged, so no event is sent, but the tap still counts as handled.
  int next = p.x > bounds().midX() ? current_ + 1 : current_ - 1;
  next = std::clamp(next, 0, pages_ - 1);
  if (next != current_) {
    setCurrentPage(next);
    sendActionsForControlEvents(ControlEventValueChanged);
  }
  return true;
}

// ---- Activity indicator

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style) {
  setUserInteractionEnabled(false);
  setOpaque(false);
  // Gray style gets gray and the others white; setStyle resets the colour the same way, replacing
  // any setColor value.
  color_ = style == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white();
  spinner_ = std::make_shared<View>();
  spinner_->setUserInteractionEnabled(false);
  addSubview(spinner_);
  for (int i = 0; i < 12; ++i) {
    auto s = std::make_shared<View>();
    s->setUserInteractionEnabled(false);
    spokes_.push_back(s);
    spinner_->addSubview(s);
  }
  Size s = sizeThatFits({});
  setFrame({0, 0, s.width, s.height});
  // The indicator starts hidden and is shown only by startAnimating.
  setHidden(true);
  refresh();
}

void ActivityIndicator::setStyle(ActivityIndicatorStyle s) {
  style_ = s;
  color_ = s == ActivityIndicatorStyle::Gray ? Color::gray() : Color::white();
  refresh();
}

void ActivityIndicator::setColor(Color c) {
  color_ = c;
  refresh();
}

void ActivityIndicator::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  if (!animating_) setHidden(h);
}

void ActivityIndicator::refresh() {
  for (size_t i = 0; i < spokes_.size(); ++i) {
    // Alpha ramps from 0.25 on spoke 0 to 0.25 + 0.75*11/12 ≈ 0.94 on spoke 11.
    spokes_[i]->setBackgroundColor(color_.withAlpha(0.25 + 0.75 * static_cast<double>(i) / spokes_.size()));
    spokes_[i]->layer().cornerRadius = 1;
  }
  setNeedsLayout();
}

Size ActivityIndicator::sizeThatFits(Size) const {
  return style_ == ActivityIndicatorStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicator::layoutSubviews() {
  Rect b = bounds();
  spinner_->setFrame(b);
  double r = std::min(b.width(), b.height()) / 2;
  // r is half the shorter side. For 20 by 20: r 10, length 5, thickness 2, because 1.8 is below
  // the floor of 2.
  double len = r * 0.5, thick = std::max(2.0, r * 0.18);
  for (size_t i = 0; i < spokes_.size(); ++i) {
    double angle = 2 * M_PI * static_cast<double>(i) / spokes_.size();
    auto& s = spokes_[i];
    // The rotation is cleared first so the plain frame is set on an unrotated spoke, then applied
    // again.
    s->setTransform(AffineTransform::identity());
    s->setFrame({0, 0, thick, len});
    // Each spoke's centre sits r - len/2 from the middle along its angle, so its outer end reaches
    // radius r.
    s->setCenter({b.midX() + std::sin(angle) * (r - len / 2), b.midY() - std::cos(angle) * (r - len / 2)});
    s->setTransform(AffineTransform::rotation(angle));
  }
}

void ActivityIndicator::startAnimating() {
  // A second start adds no second animation.
  if (animating_) return;
  animating_ = true;
  setHidden(false);
  LayerAnimation spin;
  spin.keyPath = "transform.rotation.z";
  spin.byValue = 2 * M_PI;
  spin.duration = 1;
  // Each 1-second turn adds 2π, cumulative, and repeats until stopped, so after 0.25 s the
  // rotation is π/2.
  spin.repeatCount = 1e9;
  spin.cumulative = true;
  spinner_->layer().addAnimation(spin, "spin");
}

void ActivityIndicator::stopAnimating() {
  if (!animating_) return;
  animating_ = false;
  // The animation is removed by the same "spin" key that startAnimating used.
  spinner_->layer().removeAnimationForKey("spin");
  if (hidesWhenStopped_) setHidden(true);
}

// ---- Segmented control

SegmentedControl::SegmentedControl(std::vector<std::string> items) : items_(std::move(items)) {
  layer().borderWidth = 1;
  layer().cornerRadius = 4;
  setClipsToBounds(true);
  rebuild();
}

void SegmentedControl::insertSegmentWithTitle(std::string title, int index) {
  // The index is clamped into 0..count, so an out-of-range insert goes to the front or the end.
  index = std::clamp(index, 0, numberOfSegments());
  items_.insert(items_.begin() + index, std::move(title));
  // The selection follows its segment: with selected 1, inserting at 0 makes it 2. A selection of
  // -1 is never moved.
  if (selected_ >= index) ++selected_;
  rebuild();
}

std::string SegmentedControl::titleForSegmentAtIndex(int i) const {
  return i >= 0 && i < numberOfSegments() ? items_[i] : std::string{};
}

void SegmentedControl::setSelectedSegmentIndex(int i) {
  // Any out-of-range index, negative ones included, means no selection (-1).
  selected_ = i >= 0 && i < numberOfSegments() ? i : -1;
  rebuild();
}

void SegmentedControl::rebuild() {
  // Labels are recreated only when the count differs; otherwise the existing labels are retitled
  // and recoloured.
  if (labels_.size() != items_.size()) {
    for (auto& l : labels_) l->removeFromSuperview();
    labels_.clear();
    for (size_t i = 0; i < items_.size(); ++i) {
      auto l = std::make_shared<Label>();
      l->setFont(Font::systemFont(13));
      l->setTextAlignment(TextAlignment::Center);
      labels_.push_back(l);
      addSubview(l);
    }
  }
  Color tint = tintColor();
  layer().borderColor = tint;
  for (int i = 0; i < numberOfSegments(); ++i) {
    labels_[i]->setText(items_[i]);
    labels_[i]->setTextColor(i == selected_ ? Color::white() : tint);
    labels_[i]->setBackgroundColor(i == selected_ ? tint : Color::clear());
  }
  setNeedsLayout();
}

void SegmentedControl::layoutSubviews() {
  if (labels_.empty()) return;
  // Segments share the width equally: 200 wide with 2 segments gives 100 each.
  double w = bounds().width() / static_cast<double>(labels_.size());
  for (size_t i = 0; i < labels_.size(); ++i) labels_[i]->setFrame({w * static_cast<double>(i), 0, w, bounds().height()});
}

bool SegmentedControl::handleTap(Point p) {
  if (!isEnabled() || items_.empty()) return false;
  auto keep = shared_from_this();
  // The segment comes from x divided by the segment width. Tapping x 150 on a 200-wide, 2-segment
  // control gives 1.5, which truncates to segment 1. Tapping the selected segment sends nothing.
  int i = std::clamp(static_cast<int>(p.x / (bounds().width() / static_cast<double>(items_.size()))), 0, numberOfSegments() - 1);
  if (i != selected_) {
    setSelectedSegmentIndex(i);
    sendActionsForControlEvents(ControlEventValueChanged);
  }
  return true;
}

// ---- Search bar

struct SearchBar::FieldAdapter : TextFieldDelegate {
  // bar is a raw pointer back to the owning SearchBar, set in wire().
  SearchBar* bar = nullptr;
  bool textFieldShouldBeginEditing(TextField&) override {
    auto d = bar->delegate();
    // With no delegate, editing is allowed.
    return !d || d->searchBarShouldBeginEditing(*bar);
  }
  void textFieldDidBeginEditing(TextField&) override {
    if (auto d = bar->delegate()) d->searchBarTextDidBeginEditing(*bar);
  }
  void textFieldDidEndEditing(TextField&) override {
    if (auto d = bar->delegate()) d->searchBarTextDidEndEditing(*bar);
  }
  bool textFieldShouldReturn(TextField&) override {
    if (auto d = bar->delegate()) d->searchBarSearchButtonClicked(*bar);
    // The search callback goes to the delegate, and the field is always told to handle return.
    return true;
  }
};

SearchBar::SearchBar() {
  setFrame({0, 0, 320, 44});
  setBackgroundColor(Color::rgb(201, 201, 206));
  field_ = std::make_shared<TextField>();
  field_->setBorderStyle(TextBorderStyle::RoundedRect);
  field_->setFont(Font::systemFont(14));
  field_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  field_->setReturnKeyType(ReturnKeyType::Search);
  addSubview(field_);
  cancel_ = std::make_shared<Button>(ButtonType::System);
  cancel_->setTitle("取消");
  cancel_->setHidden(true);
  addSubview(cancel_);
  // wire() needs field_ and cancel_ to exist already.
  wire();
}
SearchBar::SearchBar(const Rect& frame) : SearchBar() { setFrame(frame); }

void SearchBar::wire() {
  adapter_ = std::make_shared<FieldAdapter>();
  adapter_->bar = this;
  field_->setDelegate(adapter_);
  // Each edit from the field reports the whole current text, not the changed characters.
  field_->addTarget(this, [this](const std::shared_ptr<Control>&) {
    if (auto d = delegate()) d->textDidChange(*this, field_->text());
  }, ControlEventEditingChanged);
  cancel_->addTarget(this, [this](const std::shared_ptr<Control>&) {
    if (auto d = delegate()) d->searchBarCancelButtonClicked(*this);
  }, ControlEventTouchUpInside);
}

std::string SearchBar::text() const { return field_->text(); }
void SearchBar::setText(std::string t) {
  field_->setText(std::move(t));
  // Text set from code is reported to the delegate just as typed text is.
  if (auto d = delegate()) d->textDidChange(*this, field_->text());
}
std::string SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }

// The animated flag is ignored.
void SearchBar::setShowsCancelButton(bool s, bool) {
  showsCancel_ = s;
  cancel_->setHidden(!s);
  setNeedsLayout();
}

bool SearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }
bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

void SearchBar::layoutSubviews() {
  Rect b = bounds();
  double right = showsCancel_ ? 60 : 0;
  // With cancel shown on a 320-wide bar, the field spans x 8 to 252 and the 60-wide button spans
  // 260 to 320. The field is 28 tall and centred.
  field_->setFrame({8, (b.height() - 28) / 2, b.width() - 16 - right, 28});
  cancel_->setFrame({b.width() - right, 0, right, b.height()});
}

// ---- Picker view

PickerView::PickerView() {
  setFrame({0, 0, 320, 216});
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
  band_ = std::make_shared<View>();
  band_->setUserInteractionEnabled(false);
  band_->layer().borderWidth = 0.5;
  band_->layer().borderColor = Color::lightGray();
  addSubview(band_);
}
PickerView::PickerView(const Rect& frame) : PickerView() { setFrame(frame); }

int PickerView::numberOfComponents() const {
  auto ds = dataSource_.lock();
  // No data source, or a negative answer, gives 0. The cast is there because the data source takes
  // a non-const reference.
  return ds ? std::max(0, ds->numberOfComponentsInPickerView(*const_cast<PickerView*>(this))) : 0;
}

int PickerView::numberOfRowsInComponent(int component) const {
  auto ds = dataSource_.lock();
  if (!ds || component < 0 || component >= numberOfComponents()) return 0;
  return std::max(0, ds->numberOfRowsInComponent(*const_cast<PickerView*>(this), component));
}

void PickerView::reloadAllComponents() {
  int n = numberOfComponents();
  // New components start at row 0, and existing selections are clamped into their current row
  // range.
  selected_.resize(static_cast<size_t>(n), 0);
  for (int c = 0; c < n; ++c) selected_[c] = std::clamp(selected_[c], 0, std::max(0, numberOfRowsInComponent(c) - 1));
  rebuild();
}

// The component index is ignored; every component is reloaded.
void PickerView::reloadComponent(int) { reloadAllComponents(); }

// The animated flag is ignored. Unknown or empty components are left alone, and the row is
// clamped, so row 99 of 24 becomes 23.
void PickerView::selectRow(int row, int component, bool) {
  if (component < 0 || component >= static_cast<int>(selected_.size())) return;
  int rows = numberOfRowsInComponent(component);
  if (rows == 0) return;
  selected_[component] = std::clamp(row, 0, rows - 1);
  rebuild();
}

int PickerView::selectedRowInComponent(int component) const {
  // Returns -1 for an unknown or empty component.
  if (component < 0 || component >= static_cast<int>(selected_.size()) || numberOfRowsInComponent(component) == 0) return -1;
  return selected_[component];
}

void PickerView::userSelectRow(int row, int component) {
  if (component < 0 || component >= static_cast<int>(selected_.size()) || numberOfRowsInComponent(component) == 0) return;
  selectRow(row, component, true);
  // The delegate is told the clamped row, not the one passed in.
  if (auto d = delegate_.lock()) d->didSelectRow(*this, selected_[component], component);
}

ViewPtr PickerView::viewForRow(int row, int component) const {
  // Only rows near the selection have views, so any other row gives nullptr.
  if (component < 0 || component >= static_cast<int>(shown_.size())) return nullptr;
  auto it = shown_[component].find(row);
  return it == shown_[component].end() ? nullptr : it->second;
}

void PickerView::rebuild() {
  auto d = delegate_.lock();
  std::vector<std::map<int, ViewPtr>> old = std::move(shown_);
  for (auto& m : old)
    for (auto& [r, v] : m) v->removeFromSuperview();
  shown_.assign(selected_.size(), {});
  for (int c = 0; c < static_cast<int>(selected_.size()); ++c) {
    int rows = numberOfRowsInComponent(c);
    // Rows from selected-2 to selected+2 are shown, at most five per component. An old view for
    // the same row and component is offered back to the delegate for reuse.
    for (int r = std::max(0, selected_[c] - 2); r <= std::min(rows - 1, selected_[c] + 2); ++r) {
      ViewPtr reuse;
      if (c < static_cast<int>(old.size())) {
        auto it = old[c].find(r);
        if (it != old[c].end()) reuse = it->second;
      }
      ViewPtr v = d ? d->viewForRow(*this, r, c, reuse) : nullptr;
      if (!v) {
        auto l = std::make_shared<Label>();
        // When the delegate gives no view, a label shows its title, or "?" when there is no title
        // or no delegate.
        l->setText(d ? d->titleForRow(*this, r, c).value_or("?") : "?");
        l->setTextAlignment(TextAlignment::Center);
        l->setFont(Font::systemFont(21));
        v = l;
      }
      shown_[c][r] = v;
      addSubview(v);
    }
  }
  setNeedsLayout();
  // Layout runs at once, so row frames are set when rebuild returns.
  layoutIfNeeded();
}

void PickerView::layoutSubviews() {
  auto d = delegate_.lock();
  Rect b = bounds();
  int n = static_cast<int>(shown_.size());
  double w = n > 0 ? b.width() / n : b.width();
  double bandH = 32;
  for (int c = 0; c < n; ++c) {
    double h = d ? d->rowHeightForComponent(*this, c) : 32;
    // The band takes component 0's row height.
    if (c == 0) bandH = h;
    // Each row is offset from the middle by (r - selected) row heights. The selected row is
    // centred, and selected+2 sits two heights below.
    for (auto& [r, v] : shown_[c]) v->setFrame({w * c, b.midY() - h / 2 + (r - selected_[c]) * h, w, h});
  }
  band_->setFrame({0, b.midY() - bandH / 2, b.width(), bandH});
  // Row views are added after the band, so it is brought back above them.
  bringSubviewToFront(band_.get());
}

// ---- Date picker

DatePicker::DatePicker() {
  setFrame({0, 0, 320, 216});
  setBackgroundColor(Color::white());
  date_ = std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::system_clock::now());
  label_ = std::make_shared<Label>();
  label_->setTextAlignment(TextAlignment::Center);
  label_->setFont(Font::systemFont(21));
  label_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  label_->setFrame(bounds());
  addSubview(label_);
  refresh();
}
DatePicker::DatePicker(const Rect& frame) : DatePicker() { setFrame(frame); }

// The minimum is applied first and the maximum second, so if min exceeds max the result is the
// maximum.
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
  // Changing a limit re-clamps the current date at once.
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
  // Only this user path sends ValueChanged; setDate does not.
  sendActionsForControlEvents(ControlEventValueChanged);
}

void DatePicker::refresh() {
  std::time_t t = std::chrono::system_clock::to_time_t(date_);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // Date mode prints the day, Time mode prints hours and minutes, and every other mode prints
  // both.
  const char* fmt = mode_ == DatePickerMode::Date ? "%Y-%m-%d" : mode_ == DatePickerMode::Time ? "%H:%M" : "%Y-%m-%d %H:%M";
  std::strftime(buf, sizeof buf, fmt, &tm);
  label_->setText(buf);
}

}  // namespace rg
