#pragma once
#include <functional>
#include <utility>
#include <vector>
// A scroll view: its bounds origin is the content offset. Drags and zooms come from the window
// shell or the test driver (drag(), zoom()); programmatic changes through the setters.
#include <memory>

#include "platform/ui/View.h"

namespace rg {

class ScrollView;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  // Where the content will come to rest once the finger lifts; the delegate may move it (a
  // picker's wheel rests on a row).
  virtual void scrollViewWillEndDragging(ScrollView&, Point /*velocity*/,
                                         Point* /*targetContentOffset*/) {}
  virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
  virtual ViewPtr viewForZoomingInScrollView(ScrollView&) { return nullptr; }
  virtual void scrollViewDidZoom(ScrollView&) {}
  virtual void scrollViewDidEndZooming(ScrollView&, View* /*view*/, double /*scale*/) {}
};

class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const Rect& frame);

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s);
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point p);  // not clamped, as on the phone; tells the delegate
  // Moves over 0.3 s on the clock; the delegate hears didScroll now and
  // scrollViewDidEndScrollingAnimation at the end.
  void setContentOffset(Point p, bool animated);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(EdgeInsets e) { contentInset_ = e; }
  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool p) { paging_ = p; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e) { scrollEnabled_ = e; }
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool b) { alwaysBounceVertical_ = b; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool b) { alwaysBounceHorizontal_ = b; }
  bool showsHorizontalScrollIndicator() const { return showsH_; }
  void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
  bool showsVerticalScrollIndicator() const { return showsV_; }
  void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
  bool delaysContentTouches() const { return delaysContentTouches_; }
  void setDelaysContentTouches(bool d) { delaysContentTouches_ = d; }
  bool canCancelContentTouches() const { return canCancelContentTouches_; }
  void setCanCancelContentTouches(bool c) { canCancelContentTouches_ = c; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  // The scroll indicators show while a finger moves the content and for a moment after it comes
  // to rest, and for a moment after a flash (a screen hints that its content goes on below).
  void flashScrollIndicators();
  bool showsScrollIndicatorsNow() const;

  // The largest offset a drag can reach (content plus insets minus the bounds, not below 0).
  Point maximumContentOffset() const;

  double zoomScale() const { return zoomScale_; }
  // Clamped to [minimumZoomScale, maximumZoomScale]; scales the delegate's view for zooming.
  void setZoomScale(double scale, bool animated = false);
  double minimumZoomScale() const { return minZoom_; }
  void setMinimumZoomScale(double s) { minZoom_ = s; }
  double maximumZoomScale() const { return maxZoom_; }
  void setMaximumZoomScale(double s) { maxZoom_ = s; }
  bool isZooming() const { return zooming_; }

  void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }

  // Controls living inside a scroll view (pull-to-refresh) follow its scrolling without taking
  // the one delegate slot from the screen. Observers hear each event after the delegate.
  enum class ScrollEvent { DidScroll, DidEndDragging };
  using ScrollObserver = std::function<void(ScrollView&, ScrollEvent)>;
  uint64_t addScrollObserver(ScrollObserver observer);
  void removeScrollObserver(uint64_t id);

  // A finger drag by `translation` (content moves with the finger, so the offset moves the
  // other way): begin dragging, scroll, end dragging, then deceleration (paging snaps to a page,
  // the delegate may choose another resting offset) that ends on the clock after 0.3 s. The offset
  // stays within the content unless bouncing is on, and then it springs back when the drag ends.
  void drag(Point translation);
  // The same drag in the steps a finger takes in the window: it starts to move (will begin
  // dragging), the content follows it by the translation since then, and it lifts (the rest of
  // drag()) with the speed it had, in points per second of the offset (the finger's way
  // reversed). A paging view rests on the nearest page, or, lifted at a flick's speed
  // (kFlickSpeed or more), on the next page the way the offset was going. A drag begun anew
  // before the content came to rest ends that rest's deceleration.
  static constexpr double kFlickSpeed = 300;
  void beginDragging();
  void dragMoved(Point translation);
  void endDragging(Point velocity = {});
  // A pinch ending at `scale` (clamped): didZoom, then didEndZooming with the clamped scale.
  void zoom(double scale);

  // A finger moving sideways over a view that does not scroll sideways may make a gesture of the
  // view's own (a list row's swipe). The window shell offers such a move to the scroll views under
  // the finger, nearest first, unless one that scrolls sideways is nearer: once the finger has
  // moved, with where it was pressed (bounds coordinates) and how far it has gone. The view that
  // takes it does not scroll; it hears where the finger was lifted (the translation since the
  // press). None is taken here.
  virtual bool takesDragAcross(Point /*start*/, Point /*translation*/) { return false; }
  virtual void dragAcrossEnded(Point /*translation*/) {}

 protected:
  virtual void offsetChanged() {}
  void notifyDidScroll();

 private:
  Point clampOffset(Point p) const;
  void showIndicatorsFor(double seconds);
  double indicatorsUntil_ = -1;  // on the run loop's clock
  Size contentSize_;
  EdgeInsets contentInset_;
  Point dragStart_;
  bool paging_ = false, scrollEnabled_ = true, bounces_ = true, alwaysBounceVertical_ = false,
       alwaysBounceHorizontal_ = false, showsH_ = true, showsV_ = true,
       delaysContentTouches_ = true, canCancelContentTouches_ = true, dragging_ = false,
       decelerating_ = false, zooming_ = false;
  double zoomScale_ = 1, minZoom_ = 1, maxZoom_ = 1;
  uint64_t scrollSerial_ = 0;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::vector<std::pair<uint64_t, ScrollObserver>> observers_;
  uint64_t nextObserverId_ = 1;
  void notifyObservers(ScrollEvent event);
};

}  // namespace rg
