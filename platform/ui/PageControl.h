#pragma once
// The dots under a paged view; a tap left or right of the current dot moves one page.
#include <vector>

#include "platform/ui/Control.h"

namespace rg {

class PageControl : public Control {
 public:
  PageControl();
  explicit PageControl(const Rect& frame);
  int numberOfPages() const { return pages_; }
  void setNumberOfPages(int n);
  int currentPage() const { return current_; }
  void setCurrentPage(int p);  // clamped to the pages
  bool hidesForSinglePage() const { return hidesForSingle_; }
  void setHidesForSinglePage(bool h) {
    hidesForSingle_ = h;
    refresh();
  }
  Color pageIndicatorTintColor() const { return tint_; }
  void setPageIndicatorTintColor(Color c) {
    tint_ = c;
    refresh();
  }
  Color currentPageIndicatorTintColor() const { return currentTint_; }
  void setCurrentPageIndicatorTintColor(Color c) {
    currentTint_ = c;
    refresh();
  }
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

}  // namespace rg
