/*
 * Keeps a row of round dot views in step with a page count and a current page: each setter clamps
 * its value and calls refresh, which adds or drops dots, recolours them and asks for layout, and
 * layoutSubviews then centres the row.
 */
#include "platform/ui/PageControl.h"

#include <algorithm>

namespace rg {

PageControl::PageControl() { setOpaque(false); }
PageControl::PageControl(const Rect& frame) : PageControl() { setFrame(frame); }

void PageControl::setNumberOfPages(int n) {
  pages_ = std::max(0, n);
  current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
  refresh();
}

void PageControl::setCurrentPage(int p) {
  current_ = std::clamp(p, 0, std::max(0, pages_ - 1));
  refresh();
}

void PageControl::refresh() {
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
  for (int i = 0; i < pages_; ++i)
    dots_[i]->setBackgroundColor(i == current_ ? currentTint_ : tint_);
  for (auto& d : dots_) d->setHidden(hidesForSingle_ && pages_ <= 1);
  setNeedsLayout();
}

void PageControl::layoutSubviews() {
  // Dots are 7 wide with 9 between, a 16-point pitch: 3 pages give 21 + 18 = 39, so the first dot
  // starts 19.5 left of the middle.
  double total = pages_ * 7 + std::max(0, pages_ - 1) * 9;
  double x = bounds().midX() - total / 2;
  for (int i = 0; i < pages_; ++i) dots_[i]->setFrame({x + i * 16, bounds().midY() - 3.5, 7, 7});
}

Size PageControl::sizeThatFits(Size) const { return {std::max(0, pages_) * 16.0 + 14, 37}; }

bool PageControl::handleTap(Point p) {
  if (!isEnabled() || pages_ <= 0) return false;
  // Holds this view alive while the value-changed actions run.
  auto keep = shared_from_this();
  int next = p.x > bounds().midX() ? current_ + 1 : current_ - 1;
  next = std::clamp(next, 0, pages_ - 1);
  if (next != current_) {
    setCurrentPage(next);
    sendActionsForControlEvents(ControlEventValueChanged);
  }
  return true;
}

}  // namespace rg
