#pragma once
// A picker of rows in components, with its data source and delegate.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"

namespace rg {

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
  virtual std::optional<std::string> titleForRow(PickerView&, int /*row*/, int /*component*/) {
    return std::nullopt;
  }
  // A custom row view; `reusing` is a view handed back for reuse (may be null).
  virtual ViewPtr viewForRow(PickerView&, int /*row*/, int /*component*/, ViewPtr /*reusing*/) {
    return nullptr;
  }
  virtual double rowHeightForComponent(PickerView&, int) { return 32; }
  virtual void didSelectRow(PickerView&, int /*row*/, int /*component*/) {}
};

// A picker: each component is a wheel of rows side by side, its selected row in the middle band.
// A person turns a wheel by a vertical drag (the rows follow the finger and come to rest on the
// row nearest the band), by the mouse wheel (a row a notch) or by a tap on a row in sight; when a
// wheel comes to rest on another row than it held, the delegate hears didSelectRow once. Only the
// rows in sight have views.
class PickerView : public View {
 public:
  PickerView();
  explicit PickerView(const Rect& frame);
  void setDataSource(std::weak_ptr<PickerViewDataSource> d) {
    dataSource_ = std::move(d);
    reloadAllComponents();
  }
  void setDelegate(std::weak_ptr<PickerViewDelegate> d) {
    delegate_ = std::move(d);
    reloadAllComponents();
  }
  int numberOfComponents() const;
  int numberOfRowsInComponent(int component) const;
  double rowHeightForComponent(int component) const;
  void reloadAllComponents();
  void reloadComponent(int component);
  // By code: no delegate call. Rows are clamped to the component's rows.
  void selectRow(int row, int component, bool animated);
  int selectedRowInComponent(int component) const;  // -1 when the component has no rows
  // The view shown for a row, when it is in sight, and the rows that have views now.
  ViewPtr viewForRow(int row, int component) const;
  std::vector<int> shownRowsInComponent(int component) const;
  // The wheel of a component: the scroller a finger drags.
  std::shared_ptr<ScrollView> wheelForComponent(int component) const;
  // Whether a wheel is still on its way to the row it will rest on.
  bool isTurning() const;
  void layoutSubviews() override;

 private:
  class Wheel;
  friend class Wheel;
  void syncWheels();
  ViewPtr makeRowView(int row, int component, ViewPtr reusing);
  void wheelCameToRest(int component, int row);
  std::weak_ptr<PickerViewDataSource> dataSource_;
  std::weak_ptr<PickerViewDelegate> delegate_;
  std::vector<int> selected_;
  std::vector<std::shared_ptr<Wheel>> wheels_;
  ViewPtr band_;
};

}  // namespace rg
