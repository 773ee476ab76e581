#pragma once
// The smaller controls: switch, page control, activity indicator, segmented choice, search bar,
// picker view and date picker. Each draws through plain subviews.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/TextField.h"

namespace rg {

class Switch : public Control {
 public:
  Switch();
  explicit Switch(const Rect& frame);  // the size is always 51 x 31
  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  Color onTintColor() const { return onTint_; }
  void setOnTintColor(Color c) { onTint_ = c; refresh(); }
  bool handleTap(Point p) override;  // toggles and sends value-changed
  void layoutSubviews() override;

 private:
  void refresh();
  bool on_ = false;
  Color onTint_ = Color::rgb(76, 217, 100);
  ViewPtr track_, thumb_;
};

class PageControl : public Control {
 public:
  PageControl();
  explicit PageControl(const Rect& frame);
  int numberOfPages() const { return pages_; }
  void setNumberOfPages(int n);
  int currentPage() const { return current_; }
  void setCurrentPage(int p);  // clamped to the pages
  bool hidesForSinglePage() const { return hidesForSingle_; }
  void setHidesForSinglePage(bool h) { hidesForSingle_ = h; refresh(); }
  Color pageIndicatorTintColor() const { return tint_; }
  void setPageIndicatorTintColor(Color c) { tint_ = c; refresh(); }
  Color currentPageIndicatorTintColor() const { return currentTint_; }
  void setCurrentPageIndicatorTintColor(Color c) { currentTint_ = c; refresh(); }
  // A tap right of the current dot goes one page on, left one back; then value-changed.
  bool handleTap(Point p) override;
  void layoutSubviews() override;
  Size sizeThatFits(Size) const override;

 private:
  void refresh();
  int pages_ = 0, current_ = 0;
  bool hidesForSingle_ = false;
  Color tint_ = Color::white(1, 0.4), currentTint_ = Color::white();
  std::vector<ViewPtr> dots_;
};

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicator : public View {
 public:
  explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
  ActivityIndicatorStyle style() const { return style_; }
  void setStyle(ActivityIndicatorStyle s);
  Color color() const { return color_; }
  void setColor(Color c);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  void layoutSubviews() override;
  Size sizeThatFits(Size) const override;

 private:
  void refresh();
  ActivityIndicatorStyle style_;
  Color color_;
  bool animating_ = false, hidesWhenStopped_ = true;
  std::vector<ViewPtr> spokes_;
  ViewPtr spinner_;
};

class SegmentedControl : public Control {
 public:
  explicit SegmentedControl(std::vector<std::string> items = {});
  int numberOfSegments() const { return static_cast<int>(items_.size()); }
  void insertSegmentWithTitle(std::string title, int index);
  std::string titleForSegmentAtIndex(int i) const;
  int selectedSegmentIndex() const { return selected_; }  // -1: none
  void setSelectedSegmentIndex(int i);
  bool handleTap(Point p) override;  // selects the segment under the point, value-changed
  void layoutSubviews() override;

 private:
  void rebuild();
  std::vector<std::string> items_;
  int selected_ = -1;
  std::vector<std::shared_ptr<Label>> labels_;
};

class SearchBar;
class SearchBarDelegate {
 public:
  virtual ~SearchBarDelegate() = default;
  virtual bool searchBarShouldBeginEditing(SearchBar&) { return true; }
  virtual void searchBarTextDidBeginEditing(SearchBar&) {}
  virtual void searchBarTextDidEndEditing(SearchBar&) {}
  virtual void textDidChange(SearchBar&, const std::string& /*searchText*/) {}
  virtual void searchBarSearchButtonClicked(SearchBar&) {}
  virtual void searchBarCancelButtonClicked(SearchBar&) {}
};

// A search bar: a text field inside a tinted bar; every typed change reaches textDidChange.
class SearchBar : public View {
 public:
  SearchBar();
  explicit SearchBar(const Rect& frame);
  std::string text() const;
  void setText(std::string t);  // tells the delegate textDidChange, as on the phone
  std::string placeholder() const;
  void setPlaceholder(std::string p);
  bool showsCancelButton() const { return showsCancel_; }
  void setShowsCancelButton(bool s, bool animated = false);
  void setDelegate(std::weak_ptr<SearchBarDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<SearchBarDelegate> delegate() const { return delegate_.lock(); }
  const std::shared_ptr<TextField>& textField() const { return field_; }
  const std::shared_ptr<Button>& cancelButton() const { return cancel_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  void layoutSubviews() override;

 private:
  struct FieldAdapter;
  void wire();
  std::shared_ptr<TextField> field_;
  std::shared_ptr<Button> cancel_;
  std::shared_ptr<FieldAdapter> adapter_;
  bool showsCancel_ = false;
  std::weak_ptr<SearchBarDelegate> delegate_;
};

class PickerView;
class PickerViewDataSource {
 public:
  virtual ~PickerViewDataSource() = default;
  virtual int numberOfComponentsInPickerView(PickerView&) { return 1; }
  virtual int numberOfRowsInComponent(PickerView&, int component) = 0;
};
class PickerViewDelegate {
 public:
  virtual ~PickerViewDelegate() = default;
  virtual std::optional<std::string> titleForRow(PickerView&, int /*row*/, int /*component*/) { return std::nullopt; }
  // A custom row view; `reusing` is a view handed back for reuse (may be null).
  virtual ViewPtr viewForRow(PickerView&, int /*row*/, int /*component*/, ViewPtr /*reusing*/) { return nullptr; }
  virtual double rowHeightForComponent(PickerView&, int) { return 32; }
  virtual void didSelectRow(PickerView&, int /*row*/, int /*component*/) {}
};

// A picker: each component shows its selected row in the middle band and two rows above and
// below (only those row views exist).
class PickerView : public View {
 public:
  PickerView();
  explicit PickerView(const Rect& frame);
  void setDataSource(std::weak_ptr<PickerViewDataSource> d) { dataSource_ = std::move(d); reloadAllComponents(); }
  void setDelegate(std::weak_ptr<PickerViewDelegate> d) { delegate_ = std::move(d); reloadAllComponents(); }
  int numberOfComponents() const;
  int numberOfRowsInComponent(int component) const;
  void reloadAllComponents();
  void reloadComponent(int component);
  // By code: no delegate call. Rows are clamped to the component's rows.
  void selectRow(int row, int component, bool animated);
  int selectedRowInComponent(int component) const;  // -1 when the component has no rows
  // What the user does: spins to a row and lets go (delegate didSelectRow).
  void userSelectRow(int row, int component);
  // The view shown for a row, when it is among the shown ones.
  ViewPtr viewForRow(int row, int component) const;
  void layoutSubviews() override;

 private:
  void rebuild();
  std::weak_ptr<PickerViewDataSource> dataSource_;
  std::weak_ptr<PickerViewDelegate> delegate_;
  std::vector<int> selected_;
  std::vector<std::map<int, ViewPtr>> shown_;
  ViewPtr band_;
};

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
  void setDatePickerMode(DatePickerMode m) { mode_ = m; refresh(); }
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
