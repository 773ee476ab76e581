/*
 * The paged carousel is built on an inner paging ScrollView that is one item wide. Item views sit
 * at slot positions in its content, and the Relay forwards its scroll callbacks. With wrapping,
 * the content holds three copies of the items, and each time motion ends the offset jumps, without
 * animation, to the same item in the middle copy. layoutItems keeps only the views for slots in
 * sight, recycling the rest through reusable_. adjusting_ stops the view reacting to offset
 * changes it makes itself, and scrollSerial_ drops the completion of an animated scroll once a
 * newer scroll has started.
 */
#include "platform/kits/SwipeView.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace rg {

// Acts as the scroll view's delegate. The destructor clears owner_, so callbacks arriving after
// that do nothing.
class SwipeView::Relay : public ScrollViewDelegate {
 public:
  explicit Relay(SwipeView* owner) : owner_(owner) {}
  SwipeView* owner_;
  void scrollViewDidScroll(ScrollView&) override {
    if (owner_) owner_->scrolled();
  }
  void scrollViewDidEndDecelerating(ScrollView&) override {
    if (owner_) owner_->endedMotion(false);
  }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override {
    if (owner_) owner_->endedMotion(true);
  }
};

SwipeView::SwipeView() {
  setClipsToBounds(true);
  scrollView_ = std::make_shared<ScrollView>();
  // The swipe view clips but the narrow scroller does not, so neighbours drawn outside the
  // scroller stay visible inside the view.
  scrollView_->setClipsToBounds(false);
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollView_->setBackgroundColor(Color::clear());
  scrollView_->setOpaque(false);
  relay_ = std::make_shared<Relay>(this);
  scrollView_->setDelegate(relay_);
  addSubview(scrollView_);
}

SwipeView::SwipeView(const Rect& frame) : SwipeView() { setFrame(frame); }

SwipeView::~SwipeView() {
  relay_->owner_ = nullptr;
  if (autoscrollTimer_) autoscrollTimer_->invalidate();
}

void SwipeView::setNeedsReload() {
  needsReload_ = true;
  setNeedsLayout();
}

// Returning early on an unchanged value avoids a needless reload.
void SwipeView::setWrapEnabled(bool w) {
  if (w == wrap_) return;
  wrap_ = w;
  setNeedsReload();
}

void SwipeView::setAlignment(SwipeViewAlignment a) {
  alignment_ = a;
  setNeedsLayout();
}

// Falls back to the view's width until a first item view has been measured.
double SwipeView::itemWidth() const {
  return measuredWidth_ > 0 ? measuredWidth_ : bounds().width();
}

int SwipeView::slotCount() const { return wrap_ ? 3 * count_ : count_; }

// The double modulo keeps the result non-negative. For example, with count 4, slot -1 gives 3 and
// slot 9 gives 1.
int SwipeView::itemForSlot(int slot) const {
  if (count_ == 0) return -1;
  return ((slot % count_) + count_) % count_;
}

int SwipeView::nearestSlot() const {
  const double w = itemWidth();
  if (w <= 0 || count_ == 0) return 0;
  // For example, an offset of 355 with a width of 71 rounds to slot 5.
  int slot = static_cast<int>(std::lround(scrollView_->contentOffset().x / w));
  return std::clamp(slot, 0, slotCount() - 1);
}

void SwipeView::ensureLoaded() {
  if (needsReload_) reloadData();
}

void SwipeView::reloadData() {
  needsReload_ = false;
  // Holds a reference to this view while data source callbacks run.
  auto keep = shared_from_this();
  for (auto& [i, v] : itemViews_) {
    v->removeFromSuperview();
    reusable_.push_back(v);
  }
  itemViews_.clear();
  auto ds = dataSource();
  count_ = ds ? std::max(0, ds->numberOfItemsInSwipeView(*this)) : 0;
  measuredWidth_ = 0;
  // Only item 0 is asked for here, and its width becomes the page width. If it returns null, the
  // width falls back to the bounds. Every other item view is made by layoutItems.
  if (count_ > 0) {
    // The first item gives the item width.
    ViewPtr reuse;
    if (!reusable_.empty()) {
      reuse = reusable_.back();
      reusable_.pop_back();
    }
    if (ViewPtr first = ds->viewForItemAtIndex(*this, 0, reuse)) {
      measuredWidth_ = first->bounds().width();
      itemViews_[0] = first;
    }
  }
  // The index is kept where it still exists. For example, going from 3 items to 2 with current 2
  // gives 1.
  current_ = count_ == 0 ? 0 : std::clamp(current_, 0, count_ - 1);
  placeScroller();
  layoutItems();
}

void SwipeView::placeScroller() {
  const double w = itemWidth(), h = bounds().height();
  // With centring, 71-wide items in a 320-wide view put the scroller at x = 124.5.
  const double x = alignment_ == SwipeViewAlignment::Center ? (bounds().width() - w) / 2 : 0;
  // Stops scrolled() from treating these offset changes as user scrolling.
  adjusting_ = true;
  View::performWithoutAnimation([&] {
    scrollView_->setFrame({x, 0, w, h});
    scrollView_->setContentSize({w * slotCount(), h});
    // With wrapping, the offset starts in the middle copy. For example, count 4 and current 0 give
    // slot 4.
    const int slot = wrap_ ? count_ + current_ : current_;
    scrollView_->setContentOffset({slot * w, 0});
  });
  adjusting_ = false;
}

void SwipeView::layoutSubviews() {
  if (needsReload_) {
    reloadData();
    return;
  }
  placeScroller();
  layoutItems();
}

void SwipeView::layoutItems() {
  const double w = itemWidth(), h = bounds().height();
  std::map<int, int> wanted;  // item -> slot
  if (count_ > 0 && w > 0) {
    // What is in sight now and, while an animated scroll runs, on the way there.
    const double left = scrollView_->frame().x();
    double from = scrollView_->contentOffset().x, to = from;
    // The presentation position is where an animation is drawing now. Spanning it and the target
    // covers every slot passed on the way.
    double shown = scrollView_->presentationBounds().origin.x;
    from = std::min(from, shown);
    to = std::max(to, shown);
    int first = static_cast<int>(std::floor((from - left) / w));
    int last = static_cast<int>(std::ceil((to - left + bounds().width()) / w)) - 1;
    first = std::max(first, 0);
    last = std::min(last, slotCount() - 1);
    const int centre = nearestSlot();
    for (int slot = first; slot <= last; ++slot) {
      int item = itemForSlot(slot);
      auto it = wanted.find(item);
      // An item wanted twice (few items, wrapping) goes where it is nearer the current page.
      if (it == wanted.end() || std::abs(slot - centre) < std::abs(it->second - centre))
        wanted[item] = slot;
    }
  }
  // Views no longer wanted leave the scroller and join the reuse pool before new views are asked
  // for, so the data source can refill them.
  for (auto it = itemViews_.begin(); it != itemViews_.end();) {
    if (!wanted.count(it->first)) {
      it->second->removeFromSuperview();
      reusable_.push_back(it->second);
      it = itemViews_.erase(it);
    } else {
      ++it;
    }
  }
  auto ds = dataSource();
  for (auto [item, slot] : wanted) {
    ViewPtr v;
    if (auto it = itemViews_.find(item); it != itemViews_.end()) {
      v = it->second;
    } else if (ds) {
      ViewPtr reuse;
      if (!reusable_.empty()) {
        reuse = reusable_.back();
        reusable_.pop_back();
      }
      v = ds->viewForItemAtIndex(*this, item, reuse);
      if (!v) continue;
      itemViews_[item] = v;
    } else {
      continue;
    }
    Size s = v->bounds().size;
    // A view with no size is given the whole page.
    if (s.width <= 0 || s.height <= 0) s = {w, h};
    // Centres the view in its slot. For example, slot 5 with w = 71 and a 71-wide view gives x =
    // 355.
    Rect frame{slot * w + (w - s.width) / 2, (h - s.height) / 2, s.width, s.height};
    View::performWithoutAnimation([&] { v->setFrame(frame); });
    if (v->superview() != scrollView_.get()) scrollView_->addSubview(v);
  }
}

void SwipeView::updateCurrent() {
  if (count_ == 0) return;
  const int item = itemForSlot(nearestSlot());
  // The delegate and the closure are told only when the item actually changes, delegate first.
  if (item == current_) return;
  current_ = item;
  auto keep = shared_from_this();
  if (auto d = delegate()) d->swipeViewCurrentItemIndexDidChange(*this);
  if (auto cb = onCurrentItemChanged) cb(current_);
}

void SwipeView::scrolled() {
  if (adjusting_) return;
  layoutItems();
  updateCurrent();
}

void SwipeView::recenter() {
  if (!wrap_ || count_ == 0) return;
  const double w = itemWidth();
  const int slot = nearestSlot();
  // Already in the middle copy, so nothing moves. Otherwise, with count 4, slot 3 jumps to slot 7,
  // the same item.
  if (slot >= count_ && slot < 2 * count_) return;
  adjusting_ = true;
  View::performWithoutAnimation([&] {
    scrollView_->setContentOffset({(count_ + itemForSlot(slot)) * w, 0});
  });
  adjusting_ = false;
  // Needed because the jump itself was hidden from scrolled().
  layoutItems();
}

void SwipeView::endedMotion(bool animation) {
  auto keep = shared_from_this();
  // Recentring first means the delegate sees the final offset.
  recenter();
  layoutItems();
  if (auto d = delegate()) {
    if (animation)
      d->swipeViewDidEndScrollingAnimation(*this);
    else
      d->swipeViewDidEndDecelerating(*this);
  }
}

void SwipeView::scrollToItemAtIndex(int index, double duration) {
  ensureLoaded();
  if (count_ == 0) return;
  int target;
  if (wrap_) {
    // Recentring first keeps slot + delta inside the three copies.
    recenter();
    const int slot = nearestSlot();
    int delta = ((index - itemForSlot(slot)) % count_ + count_) % count_;
    // Takes the shorter way round. For example, with count 4, going from item 0 at slot 4 to index
    // 3 gives delta 3, which becomes -1, so the target is slot 3.
    if (delta > count_ / 2) delta -= count_;
    target = slot + delta;
  } else {
    target = std::clamp(index, 0, count_ - 1);
  }
  Point offset{target * itemWidth(), 0};
  if (duration <= 0) {
    // Bumping the serial makes any pending animated completion stale.
    ++scrollSerial_;
    View::performWithoutAnimation([&] { scrollView_->setContentOffset(offset); });
    recenter();
    return;
  }
  const uint64_t serial = ++scrollSerial_;
  View::animate(duration, AnimationOptions{0, AnimationCurve::EaseInOut, true},
                [&] { scrollView_->setContentOffset(offset); });
  // Runs while the presentation is still at the start and the offset already at the target, so
  // every item along the way is laid out.
  layoutItems();
  std::weak_ptr<View> weak = weak_from_this();
  // The completion is posted after the duration. The weak pointer does not keep the view alive,
  // and the serial check ignores this completion if another scroll has started since.
  RunLoop::main().postAfter(duration, [weak, serial] {
    auto self = std::static_pointer_cast<SwipeView>(weak.lock());
    if (self && self->scrollSerial_ == serial) self->endedMotion(true);
  });
}

void SwipeView::scrollByNumberOfItems(int count, double duration) {
  ensureLoaded();
  if (count_ == 0) return;
  int index = current_ + count;
  // Wrapping normalises the index; without wrapping, scrollToItemAtIndex clamps it.
  if (wrap_) index = ((index % count_) + count_) % count_;
  scrollToItemAtIndex(index, duration);
}

ViewPtr SwipeView::itemViewAtIndex(int index) const {
  auto it = itemViews_.find(index);
  // An entry with no superview is not in sight, so it counts as absent.
  return it == itemViews_.end() || !it->second->superview() ? nullptr : it->second;
}

std::vector<int> SwipeView::indexesForVisibleItems() const {
  std::vector<int> out;
  for (auto& [i, v] : itemViews_)
    if (v->superview()) out.push_back(i);
  return out;
}

int SwipeView::indexOfItemViewOrSubview(const View* view) const {
  // Walks up from the view through its ancestors, comparing each one with every item view.
  for (const View* v = view; v; v = v->superview())
    for (auto& [i, item] : itemViews_)
      if (item.get() == v) return i;
  return -1;
}

ViewPtr SwipeView::hitTest(Point p) {
  ViewPtr hit = View::hitTest(p);
  // Redirects only hits that land on the swipe view itself, outside the scroller. Items are tried
  // topmost first, and the scroller takes the touch otherwise.
  if (hit.get() != this || scrollView_->isHidden() || !scrollView_->isUserInteractionEnabled())
    return hit;
  const Point inContent = scrollView_->convertPointFromView(p, this);
  const auto& items = scrollView_->subviews();
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (ViewPtr item = (*it)->hitTest((*it)->convertPointFromView(inContent, scrollView_.get())))
      return item;
  return scrollView_;
}

bool SwipeView::handleTap(Point p) {
  // Converts the point to content coordinates; the first shown item whose frame contains it is
  // selected.
  Point inContent = scrollView_->convertPointFromView(p, this);
  for (auto& [i, v] : itemViews_) {
    if (!v->superview() || !v->frame().contains(inContent)) continue;
    const int index = i;
    auto keep = shared_from_this();
    if (auto d = delegate()) d->didSelectItemAtIndex(*this, index);
    if (auto cb = onItemSelected) cb(index);
    return true;
  }
  return false;
}

void SwipeView::setAutoscrollInterval(double interval) {
  // A negative interval is treated as 0, which stops autoscrolling.
  autoscrollInterval_ = interval > 0 ? interval : 0;
  // Any existing timer is dropped before a new one is made.
  if (autoscrollTimer_) autoscrollTimer_->invalidate();
  autoscrollTimer_.reset();
  if (autoscrollInterval_ == 0) return;
  std::weak_ptr<View> weak = weak_from_this();
  autoscrollTimer_ = RunLoop::main().scheduleTimer(autoscrollInterval_, true, [weak](Timer& t) {
    auto self = std::static_pointer_cast<SwipeView>(weak.lock());
    // Once the view is gone, the timer invalidates itself.
    if (!self) {
      t.invalidate();
      return;
    }
    // Does nothing with fewer than two items, or while the user is dragging or the scroller is
    // decelerating.
    if (self->count_ < 2 || self->isDragging() || self->isDecelerating()) return;
    if (!self->wrap_ && self->current_ >= self->count_ - 1) return;
    // Each tick moves on one item with a 0.4-second animation.
    self->scrollByNumberOfItems(1, 0.4);
  });
}

}  // namespace rg
