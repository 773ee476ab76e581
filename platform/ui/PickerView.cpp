/*
 * Shows each component as a Wheel, a vertical scroller placed side by side under a bordered middle
 * band, and keeps each component's selected row in selected_. Wheels get row views through
 * makeRowView, recycling them among the rows in sight, and report through wheelCameToRest when a
 * turn ends; the delegate hears didSelectRow only when that row differs from selected_. Reloads
 * and layoutSubviews rebuild the wheels whenever the component count changes.
 */
#include "platform/ui/PickerView.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace rg {

namespace {
constexpr double kDefaultRowHeight = 32;
// More rows than this on the way of an animated turn: only those where it ends get views.
constexpr int kMostRowsInMotion = 64;
}  // namespace

// One component: a vertical scroller of rows whose insets let the first and the last row reach
// the middle band, so that an offset names the row in the band.
class PickerView::Wheel final : public ScrollView {
 public:
  // Each wheel holds only a weak pointer to the picker that owns it, so neither keeps the other
  // alive.
  Wheel(std::weak_ptr<View> picker, int component)
      : picker_(std::move(picker)), component_(component) {
    setShowsVerticalScrollIndicator(false);
    setShowsHorizontalScrollIndicator(false);
    setBackgroundColor(Color::clear());
    setOpaque(false);
    // The destructor clears the relay's raw pointer, so a Relay kept past the wheel does nothing.
    relay_ = std::make_shared<Relay>(this);
    setDelegate(relay_);
  }
  ~Wheel() override { relay_->owner = nullptr; }

  bool isMoving() const { return moving_ || isDragging(); }
  // With a 216-high wheel and 32-high rows the inset is 92, so row 10 sits in the band at offset
  // 320 - 92 = 228.
  double offsetForRow(int row) const { return row * rowHeight_ - inset(); }
  int rowNear(double offsetY) const {
    if (rows_ == 0) return -1;
    // Rounds to the nearest row: offset 242 gives (242 + 92) / 32 = 10.4, row 10; -1 when there
    // are no rows.
    const long row = std::lround((offsetY + inset()) / rowHeight_);
    return static_cast<int>(std::clamp<long>(row, 0, rows_ - 1));
  }

  // New rows (their views asked for again) and the wheel on `row` at once.
  void reload(int rows, double rowHeight, int row) {
    rows_ = std::max(0, rows);
    rowHeight_ = rowHeight > 0 ? rowHeight : kDefaultRowHeight;
    // Old views go to former_ under their row, so layoutRows hands each row its previous view
    // first.
    for (auto& [r, v] : shown_) {
      v->removeFromSuperview();
      former_[r] = v;
    }
    shown_.clear();
    placeAt(row);
  }

  // Insets and content for the wheel's size, the wheel on `row` at once.
  void placeAt(int row) {
    // Lets layoutSubviews re-place only wheels whose size changed since this placement.
    placedSize_ = bounds().size;
    const double in = inset();
    setContentInset({in, 0, in, 0});
    setContentSize({bounds().width(), rows_ * rowHeight_});
    setContentOffset({0, rows_ > 0 ? offsetForRow(std::clamp(row, 0, rows_ - 1)) : -in});
    layoutRows();
  }
  bool sizeChanged() const { return bounds().size != placedSize_; }

  void moveTo(int row, bool animated) {
    if (rows_ == 0) return;
    const Point to{0, offsetForRow(std::clamp(row, 0, rows_ - 1))};
    if (!animated) {
      setContentOffset(to);
      return;
    }
    if (to == contentOffset()) return;
    moving_ = true;
    setContentOffset(to, true);
  }

  std::vector<int> shownRows() const {
    std::vector<int> out;
    for (auto& [r, v] : shown_)
      if (v->superview()) out.push_back(r);
    return out;
  }
  ViewPtr shownRow(int row) const {
    auto it = shown_.find(row);
    return it == shown_.end() || !it->second->superview() ? nullptr : it->second;
  }

  // A tap on a row in sight turns the wheel to it.
  bool handleTap(Point p) override {
    if (rows_ == 0) return true;
    // p is in content coordinates, so row r spans r * rowHeight_ to (r + 1) * rowHeight_: y 400
    // with 32-high rows is row 12. The tap is consumed even when nothing moves.
    const int row = static_cast<int>(std::floor(p.y / rowHeight_));
    if (row >= 0 && row < rows_ && row != rowNear(contentOffset().y)) moveTo(row, true);
    return true;
  }

  // A row a notch; a fine wheel's parts of a notch add up.
  bool handleWheel(Point notches) override {
    // Turns mostly or wholly sideways are left unhandled.
    if (std::abs(notches.y) < std::abs(notches.x) || notches.y == 0) return false;
    if (carry_ * notches.y < 0) carry_ = 0;
    carry_ += notches.y;
    // trunc keeps the fraction for later: a notch of 0.5 leaves step 0 and carry 0.5, the next
    // makes step 1 and carry 0; the nudge keeps a sum a hair under 1 from being lost.
    const int step = static_cast<int>(std::trunc(carry_ + (carry_ > 0 ? 1e-9 : -1e-9)));
    if (step == 0 || rows_ == 0) return true;
    carry_ -= step;
    // contentOffset already holds where a running animation ends, so quick notches add up: two
    // from row 10 end on row 12.
    moveTo(rowNear(contentOffset().y) + step, true);
    return true;
  }

 protected:
  void offsetChanged() override { layoutRows(); }

 private:
  struct Relay final : ScrollViewDelegate {
    explicit Relay(Wheel* w) : owner(w) {}
    Wheel* owner;
    void scrollViewWillBeginDragging(ScrollView&) override {
      if (owner) owner->moving_ = true;
    }
    void scrollViewWillEndDragging(ScrollView&, Point, Point* target) override {
      // Snaps where a fling stops to the nearest row, so it ends with a row in the band: 242
      // becomes 228.
      if (owner && target && owner->rows_ > 0)
        target->y = owner->offsetForRow(owner->rowNear(target->y));
    }
    void scrollViewDidEndDecelerating(ScrollView&) override {
      if (owner) owner->cameToRest();
    }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override {
      if (owner) owner->cameToRest();
    }
  };

  double inset() const { return (bounds().height() - rowHeight_) / 2; }

  void cameToRest() {
    moving_ = false;
    if (isDragging()) return;  // caught again: it rests when let go
    // didSelectRow may drop the last owner of the picker and its wheels.
    auto keep = shared_from_this();
    // With the turn over, views for rows along its way are released.
    layoutRows();
    if (rows_ == 0) return;
    if (auto picker = std::static_pointer_cast<PickerView>(picker_.lock()))
      picker->wheelCameToRest(component_, rowNear(contentOffset().y));
  }

  // Views for the rows in sight now and, while an animated turn runs, on its way.
  void layoutRows() {
    // Covers both the offset the turn heads for and the one on screen now, so rows passing the
    // band during an animated turn have views.
    auto picker = std::static_pointer_cast<PickerView>(picker_.lock());
    int first = 0, last = -1;
    if (picker && rows_ > 0) {
      const double height = bounds().height();
      const double now = contentOffset().y, shown = presentationBounds().origin.y;
      double top = std::min(now, shown), bottom = std::max(now, shown) + height;
      // A long jump, such as row 10 to 9999, would need thousands of views; then only its end gets
      // them.
      if ((bottom - top) / rowHeight_ > kMostRowsInMotion) {
        top = now;
        bottom = now + height;
      }
      // Row 5000 in a 216-high wheel of 32-high rows: top 159908, bottom 160124, rows 4997 to
      // 5003.
      first = std::max(0, static_cast<int>(std::floor(top / rowHeight_)));
      last = std::min(rows_ - 1, static_cast<int>(std::ceil(bottom / rowHeight_)) - 1);
    }
    for (auto it = shown_.begin(); it != shown_.end();) {
      if (it->first < first || it->first > last) {
        it->second->removeFromSuperview();
        spare_.push_back(it->second);
        it = shown_.erase(it);
      } else {
        ++it;
      }
    }
    for (int r = first; r <= last; ++r) {
      if (shown_.count(r)) continue;
      ViewPtr reuse;
      // A row reuses the view it had before reload, then any spare, else gets a fresh one.
      if (auto it = former_.find(r); it != former_.end()) {
        reuse = it->second;
        former_.erase(it);
      } else if (!spare_.empty()) {
        reuse = spare_.back();
        spare_.pop_back();
      }
      // picker is non-null here, since without it the range is empty; a null view leaves the row
      // bare.
      if (ViewPtr v = picker->makeRowView(r, component_, reuse)) {
        shown_[r] = v;
        addSubview(v);
      }
    }
    for (auto& [r, v] : former_) spare_.push_back(v);
    former_.clear();
    const double width = bounds().width();
    View::performWithoutAnimation([&] {
      for (auto& [r, v] : shown_) v->setFrame({0, r * rowHeight_, width, rowHeight_});
    });
  }

  std::weak_ptr<View> picker_;
  int component_;
  int rows_ = 0;
  double rowHeight_ = kDefaultRowHeight;
  double carry_ = 0;
  // Set by an animated moveTo or the start of a drag, cleared in cameToRest.
  bool moving_ = false;
  Size placedSize_;
  std::shared_ptr<Relay> relay_;
  // shown_: attached views by row; former_: views from before the last reload, by row.
  std::map<int, ViewPtr> shown_, former_;
  std::vector<ViewPtr> spare_;
};

PickerView::PickerView() {
  setFrame({0, 0, 320, 216});
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
  band_ = std::make_shared<View>();
  band_->setUserInteractionEnabled(false);
  band_->setBackgroundColor(Color::clear());
  band_->layer().borderWidth = 0.5;
  band_->layer().borderColor = Color::lightGray();
  addSubview(band_);
}
PickerView::PickerView(const Rect& frame) : PickerView() { setFrame(frame); }

int PickerView::numberOfComponents() const {
  auto ds = dataSource_.lock();
  return ds ? std::max(0, ds->numberOfComponentsInPickerView(*const_cast<PickerView*>(this))) : 0;
}

int PickerView::numberOfRowsInComponent(int component) const {
  auto ds = dataSource_.lock();
  if (!ds || component < 0 || component >= numberOfComponents()) return 0;
  return std::max(0, ds->numberOfRowsInComponent(*const_cast<PickerView*>(this), component));
}

double PickerView::rowHeightForComponent(int component) const {
  auto d = delegate_.lock();
  const double h = d ? d->rowHeightForComponent(*const_cast<PickerView*>(this), component) : 0;
  return h > 0 ? h : kDefaultRowHeight;
}

void PickerView::syncWheels() {
  const size_t n = static_cast<size_t>(numberOfComponents());
  selected_.resize(n, 0);
  while (wheels_.size() > n) {
    wheels_.back()->removeFromSuperview();
    wheels_.pop_back();
  }
  while (wheels_.size() < n) {
    auto wheel = std::make_shared<Wheel>(weak_from_this(), static_cast<int>(wheels_.size()));
    // Inserted under the band, so the band's border draws over the rows.
    insertSubviewBelow(wheel, band_.get());
    wheels_.push_back(wheel);
  }
  const Rect b = bounds();
  // With no components the full width avoids dividing by 0; no wheel uses it.
  const double w = n > 0 ? b.width() / static_cast<double>(n) : b.width();
  View::performWithoutAnimation([&] {
    for (size_t c = 0; c < n; ++c)
      wheels_[c]->setFrame({w * static_cast<double>(c), 0, w, b.height()});
    const double bandH = n > 0 ? rowHeightForComponent(0) : kDefaultRowHeight;
    band_->setFrame({0, b.midY() - bandH / 2, b.width(), bandH});
  });
  bringSubviewToFront(band_.get());
}

void PickerView::reloadAllComponents() {
  syncWheels();
  for (int c = 0; c < static_cast<int>(wheels_.size()); ++c) reloadComponent(c);
}

void PickerView::reloadComponent(int component) {
  // A changed component count rebuilds all; reloadAllComponents then comes back here with the
  // counts matching.
  if (static_cast<int>(wheels_.size()) != numberOfComponents()) return reloadAllComponents();
  if (component < 0 || component >= static_cast<int>(wheels_.size())) return;
  const int rows = numberOfRowsInComponent(component);
  // Keeps the selection inside the new rows: row 9 with 5 rows becomes 4, with none 0.
  selected_[component] = std::clamp(selected_[component], 0, std::max(0, rows - 1));
  wheels_[component]->reload(rows, rowHeightForComponent(component), selected_[component]);
}

void PickerView::selectRow(int row, int component, bool animated) {
  if (component < 0 || component >= static_cast<int>(wheels_.size())) return;
  int rows = numberOfRowsInComponent(component);
  if (rows == 0) return;
  // Written before the wheel moves, so when an animated turn rests wheelCameToRest finds the row
  // unchanged and the delegate hears nothing.
  selected_[component] = std::clamp(row, 0, rows - 1);
  wheels_[component]->moveTo(selected_[component], animated);
}

int PickerView::selectedRowInComponent(int component) const {
  if (component < 0 || component >= static_cast<int>(selected_.size()) ||
      numberOfRowsInComponent(component) == 0)
    return -1;
  return selected_[component];
}

ViewPtr PickerView::viewForRow(int row, int component) const {
  if (component < 0 || component >= static_cast<int>(wheels_.size())) return nullptr;
  return wheels_[component]->shownRow(row);
}

std::vector<int> PickerView::shownRowsInComponent(int component) const {
  if (component < 0 || component >= static_cast<int>(wheels_.size())) return {};
  return wheels_[component]->shownRows();
}

std::shared_ptr<ScrollView> PickerView::wheelForComponent(int component) const {
  if (component < 0 || component >= static_cast<int>(wheels_.size())) return nullptr;
  return wheels_[component];
}

bool PickerView::isTurning() const {
  return std::any_of(wheels_.begin(), wheels_.end(), [](auto& w) { return w->isMoving(); });
}

ViewPtr PickerView::makeRowView(int row, int component, ViewPtr reusing) {
  auto d = delegate_.lock();
  if (ViewPtr v = d ? d->viewForRow(*this, row, component, reusing) : nullptr) return v;
  // Not a view of the delegate's: a label of our own, the one handed back when it is one.
  auto label = std::dynamic_pointer_cast<Label>(reusing);
  if (!label) {
    label = std::make_shared<Label>();
    label->setTextAlignment(TextAlignment::Center);
    label->setFont(Font::systemFont(21));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(12);
    label->setBackgroundColor(Color::clear());
  }
  // Without a delegate or a title the row shows "?".
  label->setText(d ? d->titleForRow(*this, row, component).value_or("?") : "?");
  return label;
}

void PickerView::wheelCameToRest(int component, int row) {
  if (component < 0 || component >= static_cast<int>(selected_.size())) return;
  if (row == selected_[component]) return;
  selected_[component] = row;
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->didSelectRow(*this, row, component);
}

void PickerView::layoutSubviews() {
  if (static_cast<int>(wheels_.size()) != numberOfComponents()) return reloadAllComponents();
  syncWheels();
  // Insets depend on the height, so resized wheels are re-placed at once on their selected row.
  for (size_t c = 0; c < wheels_.size(); ++c)
    if (wheels_[c]->sizeChanged()) wheels_[c]->placeAt(selected_[c]);
}

}  // namespace rg
