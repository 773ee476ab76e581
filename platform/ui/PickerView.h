#pragma once
// A picker of rows in components, with its data source and delegate.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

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

// A picker: each component shows its selected row in the middle band and two rows above and
// below (only those row views exist).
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

}  // namespace rg
