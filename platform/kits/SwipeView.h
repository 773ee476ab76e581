#pragma once
// The paged swipe view (carousel): items from a data source laid side by side, one item per
// page, paged by the width of an item (taken from the first item view; the view's width when it
// has none). Items are centred in the view (or start at its left edge). Only the visible item
// views exist; views that scroll out are handed back to the data source for reuse. Wrapping
// makes the last item lead to the first. An optional timer on the run loop's clock moves on by
// one item at a fixed interval.
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

namespace rg {

class SwipeView;

class SwipeViewDataSource {
 public:
  virtual ~SwipeViewDataSource() = default;
  virtual int numberOfItemsInSwipeView(SwipeView&) = 0;
  // `reusingView` is a view that went out of sight (may be null); return it filled, or a new one.
  virtual ViewPtr viewForItemAtIndex(SwipeView&, int index, ViewPtr reusingView) = 0;
};

class SwipeViewDelegate {
 public:
  virtual ~SwipeViewDelegate() = default;
  virtual void swipeViewCurrentItemIndexDidChange(SwipeView&) {}
  virtual void didSelectItemAtIndex(SwipeView&, int /*index*/) {}
  virtual void swipeViewDidEndDecelerating(SwipeView&) {}
  virtual void swipeViewDidEndScrollingAnimation(SwipeView&) {}
};

enum class SwipeViewAlignment { Center, Edge };

class SwipeView : public View {
 public:
  SwipeView();
  explicit SwipeView(const Rect& frame);
  ~SwipeView() override;

  void setDataSource(std::weak_ptr<SwipeViewDataSource> d) {
    dataSource_ = std::move(d);
    setNeedsReload();
  }
  std::shared_ptr<SwipeViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDelegate(std::weak_ptr<SwipeViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<SwipeViewDelegate> delegate() const { return delegate_.lock(); }
  std::function<void(int index)> onCurrentItemChanged;
  std::function<void(int index)> onItemSelected;

  bool isPagingEnabled() const { return scrollView_->isPagingEnabled(); }
  void setPagingEnabled(bool p) { scrollView_->setPagingEnabled(p); }
  bool isWrapEnabled() const { return wrap_; }
  void setWrapEnabled(bool w);
  SwipeViewAlignment alignment() const { return alignment_; }
  void setAlignment(SwipeViewAlignment a);
  bool isScrollEnabled() const { return scrollView_->isScrollEnabled(); }
  void setScrollEnabled(bool e) { scrollView_->setScrollEnabled(e); }

  // Asks the data source again; the current index is kept where it still exists.
  void reloadData();
  int numberOfItems() const { return count_; }
  Size itemSize() const { return {itemWidth(), bounds().height()}; }
  int currentItemIndex() const { return current_; }
  void setCurrentItemIndex(int index) { scrollToItemAtIndex(index, 0); }
  // Over `duration` seconds on the clock (0: at once). Wrapping takes the shorter way round.
  void scrollToItemAtIndex(int index, double duration);
  void scrollByNumberOfItems(int count, double duration);
  ViewPtr itemViewAtIndex(int index) const;
  ViewPtr currentItemView() const { return itemViewAtIndex(current_); }
  std::vector<int> indexesForVisibleItems() const;
  // Index of the item a view belongs to (the item view or one inside it), -1 if none.
  int indexOfItemViewOrSubview(const View* view) const;

  // Moves on by one item every `interval` seconds (0 stops). Without wrapping it stops at the
  // last item. A drag in progress is left alone.
  void setAutoscrollInterval(double interval);
  double autoscrollInterval() const { return autoscrollInterval_; }

  bool isDragging() const { return scrollView_->isDragging(); }
  bool isDecelerating() const { return scrollView_->isDecelerating(); }
  // The scroller that takes the finger (the test driver scrolls this).
  const std::shared_ptr<ScrollView>& scrollView() const { return scrollView_; }

  void layoutSubviews() override;
  // The scroller is one item wide; a touch anywhere on the view goes to it (and to the item
  // drawn there), so a drag that starts on an item beside the current one moves the view too.
  ViewPtr hitTest(Point p) override;
  bool handleTap(Point p) override;

 private:
  class Relay;
  void setNeedsReload();
  void ensureLoaded();
  double itemWidth() const;
  int slotCount() const;  // slots in the content: the items, three times over when wrapping
  int itemForSlot(int slot) const;
  int nearestSlot() const;
  void placeScroller();
  void layoutItems();
  void updateCurrent();
  void recenter();
  void scrolled();
  void endedMotion(bool animation);

  std::weak_ptr<SwipeViewDataSource> dataSource_;
  std::weak_ptr<SwipeViewDelegate> delegate_;
  std::shared_ptr<ScrollView> scrollView_;
  std::shared_ptr<Relay> relay_;
  std::map<int, ViewPtr> itemViews_;  // by item index
  std::vector<ViewPtr> reusable_;
  SwipeViewAlignment alignment_ = SwipeViewAlignment::Center;
  bool wrap_ = false, needsReload_ = true, adjusting_ = false;
  int count_ = 0, current_ = 0;
  double measuredWidth_ = 0;
  uint64_t scrollSerial_ = 0;
  double autoscrollInterval_ = 0;
  std::shared_ptr<Timer> autoscrollTimer_;
};

}  // namespace rg
