#pragma once
// A row of segments of which one is selected.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace rg {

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

}  // namespace rg
