/*
 * Implements a scroll view whose bounds origin is the content offset. A drag runs beginDragging,
 * dragMoved and endDragging in that order, then animates to a resting offset, and a run-loop
 * callback after kScrollAnimation reports the end. scrollSerial_ is shared by drags and animated
 * offsets: each new drag or animated set bumps it, so an older pending end callback sees a changed
 * serial and stays silent. Each scroll event reaches the delegate first, then the observers.
 * Indicator visibility is a deadline on the run loop's clock, and zooming scales the delegate's
 * view and resizes the content to match.
 */
#include "platform/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"

namespace rg {

namespace {
// Duration of animated offsets, drag settles and animated zooms, and the delay before their end
// callbacks run.
constexpr double kScrollAnimation = 0.3;
// How long the indicators stay after the content comes to rest, and after a flash.
constexpr double kIndicatorLinger = 0.5;
constexpr double kIndicatorFlash = 1.0;
}  // namespace

void ScrollView::flashScrollIndicators() { showIndicatorsFor(kIndicatorFlash); }

bool ScrollView::showsScrollIndicatorsNow() const {
  return RunLoop::main().now() < indicatorsUntil_;
}

void ScrollView::showIndicatorsFor(double seconds) {
  // max keeps a later deadline already set, so a short show never cuts a flash short: a flash at
  // t=0 sets 1.0, and a drag at t=0.1 asks for 0.9, so 1.0 is kept.
  indicatorsUntil_ = std::max(indicatorsUntil_, RunLoop::main().now() + seconds);
  setNeedsDisplay();
  // Drawn again once they are gone.
  std::weak_ptr<View> weak = weak_from_this();
  // The weak capture keeps the posted callback from holding the view alive, and it does nothing if
  // the view is gone by then.
  RunLoop::main().postAfter(seconds, [weak] {
    if (auto self = weak.lock()) self->setNeedsDisplay();
  });
}

ScrollView::ScrollView() { setClipsToBounds(true); }
ScrollView::ScrollView(const Rect& frame) : ScrollView() { setFrame(frame); }

void ScrollView::setContentSize(Size s) {
  contentSize_ = s;
  // Only marks layout; the current offset is not clamped to the new size.
  setNeedsLayout();
}

void ScrollView::notifyDidScroll() {
  if (auto d = delegate()) d->scrollViewDidScroll(*this);
  notifyObservers(ScrollEvent::DidScroll);
}

uint64_t ScrollView::addScrollObserver(ScrollObserver observer) {
  observers_.emplace_back(nextObserverId_, std::move(observer));
  return nextObserverId_++;
}

void ScrollView::removeScrollObserver(uint64_t id) {
  // Removes every entry with this id; an unknown id changes nothing, and ids from nextObserverId_
  // are never reused.
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void ScrollView::notifyObservers(ScrollEvent event) {
  // A copy: an observer may remove itself (or another) while it is told.
  auto observers = observers_;
  for (auto& [id, observer] : observers) {
    // Skips observers removed by an earlier callback in this pass; observers added during the pass
    // are not in the copy and first hear the next event.
    bool stillThere = std::any_of(observers_.begin(), observers_.end(),
                                  [id = id](const auto& o) { return o.first == id; });
    if (stillThere) observer(*this, event);
  }
}

void ScrollView::setContentOffset(Point p) {
  // An unchanged offset returns early, so no bounds change, offsetChanged or didScroll is sent.
  if (p == contentOffset()) return;
  Rect b = bounds();
  b.origin = p;
  setBounds(b);
  // The subclass hook runs before the delegate and the observers hear didScroll.
  offsetChanged();
  notifyDidScroll();
}

void ScrollView::setContentOffset(Point p, bool animated) {
  if (!animated) {
    setContentOffset(p);
    return;
  }
  // The bumped serial silences an earlier animation's or deceleration's pending end callback; this
  // one reports only if no drag or animated set comes within the next 0.3 s.
  const uint64_t serial = ++scrollSerial_;
  std::weak_ptr<View> weak = weak_from_this();
  View::animate(kScrollAnimation, [&] { setContentOffset(p); });
  RunLoop::main().postAfter(kScrollAnimation, [weak, serial] {
    auto self = std::static_pointer_cast<ScrollView>(weak.lock());
    if (!self || self->scrollSerial_ != serial) return;
    if (auto d = self->delegate()) d->scrollViewDidEndScrollingAnimation(*self);
  });
}

Point ScrollView::maximumContentOffset() const {
  Size b = bounds().size;
  // Example: content 640x1000 in 320x400 bounds with zero insets gives (320, 600); content smaller
  // than the bounds gives -inset, so the maximum is never below the minimum.
  return {std::max(-contentInset_.left, contentSize_.width + contentInset_.right - b.width),
          std::max(-contentInset_.top, contentSize_.height + contentInset_.bottom - b.height)};
}

Point ScrollView::clampOffset(Point p) const {
  Point max = maximumContentOffset();
  // The range is [-inset, maximum], and maximumContentOffset keeps hi >= lo, as std::clamp
  // requires.
  return {std::clamp(p.x, -contentInset_.left, max.x), std::clamp(p.y, -contentInset_.top, max.y)};
}

void ScrollView::drag(Point translation) {
  // Zero velocity, so a paging view rests on the nearest page.
  beginDragging();
  dragMoved(translation);
  endDragging();
}

void ScrollView::beginDragging() {
  // When disabled or hidden, dragging_ stays false, so dragMoved and endDragging return early too
  // and the drag does nothing.
  if (!scrollEnabled_ || isHidden()) return;
  // Holds a strong reference so a delegate dropping the view cannot destroy it mid-method; this
  // requires the view to be owned by a shared_ptr.
  auto keep = shared_from_this();
  // Stops a pending deceleration or animated-offset end from being reported for the motion this
  // drag interrupts.
  ++scrollSerial_;
  decelerating_ = false;
  dragging_ = true;
  dragStart_ = contentOffset();
  showIndicatorsFor(kScrollAnimation + kIndicatorLinger);
  if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
}

void ScrollView::dragMoved(Point translation) {
  if (!dragging_) return;
  auto keep = shared_from_this();
  // The translation is measured from the drag start: a finger moved up 100 (y = -100) from offset
  // 0 gives offset 100.
  Point target{dragStart_.x - translation.x, dragStart_.y - translation.y};
  // With bouncing on, the offset may pass the ends during the drag; endDragging clamps it.
  setContentOffset(bounces_ ? target : clampOffset(target));
}

namespace {
// The page an offset rests on: the nearest, or after a flick the next one the way it went.
double restingPage(double offset, double page, double speed) {
  // Example with page 320 and offset 200: at = 0.625, so no flick rests on 320, a flick of +300
  // rests on 320 and a flick of -300 rests on 0; an offset already on 320 stays there even after a
  // flick.
  const double at = offset / page;
  if (speed >= ScrollView::kFlickSpeed) return std::ceil(at) * page;
  if (speed <= -ScrollView::kFlickSpeed) return std::floor(at) * page;
  return std::round(at) * page;
}
}  // namespace

void ScrollView::endDragging(Point velocity) {
  if (!dragging_) return;
  auto keep = shared_from_this();
  showIndicatorsFor(kScrollAnimation + kIndicatorLinger);
  // Starting from the clamped offset is what springs a bounced drag back: an offset of 5300 rests
  // at 600.
  Point rest = clampOffset(contentOffset());
  if (paging_) {
    Size b = bounds().size;
    // An axis with zero size is not paged, which avoids dividing by zero in restingPage.
    if (b.width > 0) rest.x = restingPage(rest.x, b.width, velocity.x);
    if (b.height > 0) rest.y = restingPage(rest.y, b.height, velocity.y);
    // Clamped again, since the page chosen may lie past the maximum offset.
    rest = clampOffset(rest);
  }
  // The delegate may rewrite rest; its value is not clamped afterwards.
  if (auto d = delegate()) d->scrollViewWillEndDragging(*this, velocity, &rest);
  // Cleared after willEndDragging, so isDragging() still reads true inside that callback.
  dragging_ = false;
  // A finger lifts with some speed: the view always decelerates to its resting offset.
  if (auto d = delegate()) d->scrollViewDidEndDragging(*this, true);
  notifyObservers(ScrollEvent::DidEndDragging);
  decelerating_ = true;
  // Captures the serial that beginDragging set; a later drag or animated set changes it, and then
  // this callback does nothing.
  const uint64_t serial = scrollSerial_;
  View::animate(kScrollAnimation, [&] { setContentOffset(rest); });
  std::weak_ptr<View> weak = weak_from_this();
  RunLoop::main().postAfter(kScrollAnimation, [weak, serial] {
    auto self = std::static_pointer_cast<ScrollView>(weak.lock());
    if (!self || self->scrollSerial_ != serial) return;
    self->decelerating_ = false;
    if (auto d = self->delegate()) d->scrollViewDidEndDecelerating(*self);
  });
}

void ScrollView::setZoomScale(double scale, bool animated) {
  // The negated test also rejects NaN, zero and negative scales, which leave everything unchanged
  // and send no didZoom.
  if (!(scale > 0)) return;
  // The upper bound max(min, max) keeps the range valid even if the maximum is set below the
  // minimum; with 1..4, 9 becomes 4 and 0.2 becomes 1.
  scale = std::clamp(scale, minZoom_, std::max(minZoom_, maxZoom_));
  auto d = delegate();
  // With no delegate or no zoom view, only zoomScale_ changes.
  ViewPtr view = d ? d->viewForZoomingInScrollView(*this) : nullptr;
  auto apply = [&] {
    zoomScale_ = scale;
    if (view) {
      Size s = view->bounds().size;
      view->setTransform(AffineTransform::scale(scale, scale));
      // A centre at half the scaled size puts the scaled frame at the origin: 320x400 at 2.5 gives
      // centre (400, 500) and a frame 800 wide from x 0.
      view->setCenter({s.width * scale / 2, s.height * scale / 2});
      // The content size follows the scaled view, so maximumContentOffset tracks the zoom.
      setContentSize({s.width * scale, s.height * scale});
    }
  };
  if (animated)
    View::animate(kScrollAnimation, apply);
  else
    apply();
  if (d) d->scrollViewDidZoom(*this);
}

void ScrollView::zoom(double scale) {
  if (isHidden()) return;
  auto keep = shared_from_this();
  // True only during setZoomScale, so isZooming() reads true inside didZoom and false inside
  // didEndZooming.
  zooming_ = true;
  setZoomScale(scale, false);
  zooming_ = false;
  auto d = delegate();
  // Reports zoomScale_, the clamped scale, and asks the delegate for the zoom view again.
  if (d) d->scrollViewDidEndZooming(*this, d->viewForZoomingInScrollView(*this).get(), zoomScale_);
}

}  // namespace rg
