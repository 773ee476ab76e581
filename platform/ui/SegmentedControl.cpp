/*
 * A segmented control that shows one label per title in equal-width columns, with selected_ at -1
 * when nothing is selected. rebuild() recreates the labels only when their count changes, then
 * recolours all of them from the tint colour and fills the selected one. A tap picks a column by
 * its x position and sends ValueChanged only when the selection changes.
 */
#include "platform/ui/SegmentedControl.h"

#include <algorithm>

namespace rg {

SegmentedControl::SegmentedControl(std::vector<std::string> items) : items_(std::move(items)) {
  layer().borderWidth = 1;
  layer().cornerRadius = 4;
  setClipsToBounds(true);
  rebuild();
}

void SegmentedControl::insertSegmentWithTitle(std::string title, int index) {
  // The index is clamped to [0, count], so an index out of range prepends or appends.
  index = std::clamp(index, 0, numberOfSegments());
  items_.insert(items_.begin() + index, std::move(title));
  // Keeps the same title selected: with segment 1 selected, an insert at 0 moves the selection to
  // 2, and -1 stays -1.
  if (selected_ >= index) ++selected_;
  rebuild();
}

std::string SegmentedControl::titleForSegmentAtIndex(int i) const {
  return i >= 0 && i < numberOfSegments() ? items_[i] : std::string{};
}

void SegmentedControl::setSelectedSegmentIndex(int i) {
  // An index out of range clears the selection to -1.
  selected_ = i >= 0 && i < numberOfSegments() ? i : -1;
  rebuild();
}

void SegmentedControl::rebuild() {
  // Labels are kept when the count is unchanged; only their text and colours are refreshed below.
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
  double w = bounds().width() / static_cast<double>(labels_.size());
  for (size_t i = 0; i < labels_.size(); ++i)
    labels_[i]->setFrame({w * static_cast<double>(i), 0, w, bounds().height()});
}

bool SegmentedControl::handleTap(Point p) {
  if (!isEnabled() || items_.empty()) return false;
  auto keep = shared_from_this();
  int i =
      std::clamp(static_cast<int>(p.x / (bounds().width() / static_cast<double>(items_.size()))), 0,
                 numberOfSegments() - 1);
  // Tapping the segment already selected sends no action but still counts as handled.
  if (i != selected_) {
    setSelectedSegmentIndex(i);
    sendActionsForControlEvents(ControlEventValueChanged);
  }
  return true;
}

}  // namespace rg
