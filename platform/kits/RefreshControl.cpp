/*
 * Implements a pull-to-refresh header placed just above a scroll view's content. Once inside a
 * scroll view it registers a scroll observer; drags move it between Idle, Pulling and
 * ReadyToRefresh by pulled distance against threshold_, and letting go while ready starts
 * Refreshing, which enlarges the top content inset by kHeight so the header stays in view.
 * endRefreshing removes exactly the inset recorded in insetAdded_, and setState keeps the arrow,
 * indicator and per-state title in step with the state.
 */
#include "platform/kits/RefreshControl.h"

#include <cmath>

#include "platform/foundation/RunLoop.h"

namespace rg {

namespace {
// Used for the half-turn of the arrow.
constexpr double kPi = 3.14159265358979323846;
constexpr double kSettleDuration = 0.3;
}  // namespace

RefreshControl::RefreshControl() {
  setBackgroundColor(Color::clear());
  setOpaque(false);
  setAutoresizingMask(AutoresizingFlexibleWidth);
  arrow_ = std::make_shared<Label>();
  arrow_->setText("↓");
  arrow_->setFont(Font::systemFont(24));
  arrow_->setTextAlignment(TextAlignment::Center);
  arrow_->setTextColor(Color::gray());
  addSubview(arrow_);
  indicator_ = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
  addSubview(indicator_);
  title_ = std::make_shared<Label>();
  title_->setFont(Font::systemFont(12));
  title_->setTextAlignment(TextAlignment::Center);
  title_->setTextColor(Color::gray());
  addSubview(title_);
  setState(RefreshState::Idle);
}

RefreshControl::~RefreshControl() = default;

std::shared_ptr<RefreshControl> RefreshControl::attach(
    const std::shared_ptr<ScrollView>& scrollView) {
  auto control = std::make_shared<RefreshControl>();
  if (scrollView) scrollView->addSubview(control);
  return control;
}

void RefreshControl::setTitle(RefreshState state, std::string title) {
  titles_[static_cast<int>(state)] = std::move(title);
  // Reapplying the current state shows the new title at once if it belongs to that state.
  setState(state_);
}

void RefreshControl::setTintColor(Color c) {
  arrow_->setTextColor(c);
  title_->setTextColor(c);
  indicator_->setColor(c);
}

void RefreshControl::willMoveToSuperview(View* newSuperview) {
  // Leaving a scroll view ends any refresh, restoring its inset, and removes the observer; staying
  // with the same superview does neither.
  if (auto* old = scrollView(); old && old != newSuperview) unhook(old);
}

void RefreshControl::didMoveToSuperview() {
  // hook does nothing without a scroll view or when an observer is already registered.
  hook();
  setNeedsLayout();
}

void RefreshControl::hook() {
  ScrollView* sv = scrollView();
  if (!sv || observerId_) return;
  std::weak_ptr<View> weak = weak_from_this();
  // The observer holds the control weakly, so the scroll view does not keep it alive; any event
  // other than DidScroll is handled as the end of a drag.
  observerId_ = sv->addScrollObserver([weak](ScrollView& scrolled, ScrollView::ScrollEvent event) {
    auto self = std::static_pointer_cast<RefreshControl>(weak.lock());
    if (!self) return;
    if (event == ScrollView::ScrollEvent::DidScroll)
      self->scrolled(scrolled);
    else
      self->endedDragging(scrolled);
  });
}

void RefreshControl::unhook(ScrollView* sv) {
  if (isRefreshing()) endRefreshing();
  if (observerId_) sv->removeScrollObserver(observerId_);
  observerId_ = 0;
}

void RefreshControl::layoutSubviews() {
  ScrollView* sv = scrollView();
  if (!sv) return;
  // Above the content, as wide as the scroll view.
  setFrame({0, -kHeight, sv->bounds().width(), kHeight});
  const double w = bounds().width();
  arrow_->setFrame({w / 2 - 15, 6, 30, 30});
  indicator_->setFrame({w / 2 - 10, 11, 20, 20});
  title_->setFrame({0, 38, w, 18});
}

double RefreshControl::pulledDistance() const {
  ScrollView* sv = scrollView();
  if (!sv) return 0;
  // The inset added for refreshing is left out, so distance is measured from the normal resting
  // top. Example: top inset 64 and offset −124 give pulled = 124 − 64 = 60.
  const double restingTop = sv->contentInset().top - insetAdded_;
  return -(sv->contentOffset().y + restingTop);
}

void RefreshControl::scrolled(ScrollView& sv) {
  // Only user drags change state; programmatic scrolls, a running refresh and a disabled control
  // leave it alone.
  if (!sv.isDragging() || isRefreshing() || !isEnabled()) return;
  const double pulled = pulledDistance();
  if (pulled <= 0)
    setState(RefreshState::Idle);
  else
    setState(pulled >= threshold_ ? RefreshState::ReadyToRefresh : RefreshState::Pulling);
}

void RefreshControl::endedDragging(ScrollView&) {
  if (isRefreshing()) return;
  // Refreshing starts only if the last scroll left the state at ReadyToRefresh; any other release
  // returns to Idle.
  if (state_ == RefreshState::ReadyToRefresh && isEnabled())
    startRefreshing(true);
  else
    setState(RefreshState::Idle);
}

void RefreshControl::beginRefreshing() {
  if (isRefreshing()) return;
  // Not from the user, so neither the value-changed action nor onRefresh fires.
  startRefreshing(false);
}

void RefreshControl::startRefreshing(bool fromUser) {
  ScrollView* sv = scrollView();
  setState(RefreshState::Refreshing);
  if (sv) {
    EdgeInsets inset = sv->contentInset();
    // Recorded so endRefreshing and pulledDistance know how much of the inset belongs to the
    // control.
    insetAdded_ = kHeight;
    inset.top += insetAdded_;
    sv->setContentInset(inset);
    // The drag settles at the old top; bring the control into view once it has let go.
    std::weak_ptr<View> weak = sv->weak_from_this();
    std::weak_ptr<View> self = weak_from_this();
    // Posted to run after the current event; it gives up if the scroll view or control is gone,
    // refreshing has ended, or the control now sits in another scroll view.
    RunLoop::main().post([weak, self] {
      auto scroll = std::static_pointer_cast<ScrollView>(weak.lock());
      auto control = std::static_pointer_cast<RefreshControl>(self.lock());
      if (!scroll || !control || !control->isRefreshing() || control->scrollView() != scroll.get())
        return;
      const double top = -scroll->contentInset().top;
      if (scroll->contentOffset().y > top)
        View::animate(kSettleDuration, [&] {
          scroll->setContentOffset({scroll->contentOffset().x, top});
        });
    });
  }
  if (fromUser) {
    // Keeps the control alive in case an action or onRefresh removes it.
    auto keep = shared_from_this();
    sendActionsForControlEvents(ControlEventValueChanged);
    if (auto run = onRefresh) run();
  }
}

void RefreshControl::endRefreshing() {
  if (!isRefreshing()) return;
  setState(RefreshState::Idle);
  ScrollView* sv = scrollView();
  if (sv && insetAdded_ != 0) {
    EdgeInsets inset = sv->contentInset();
    inset.top -= insetAdded_;
    sv->setContentInset(inset);
    const double top = -inset.top;
    // Scrolls back only when the offset is above the new top and the user is not dragging.
    if (sv->contentOffset().y < top && !sv->isDragging())
      View::animate(kSettleDuration, [&] { sv->setContentOffset({sv->contentOffset().x, top}); });
  }
  insetAdded_ = 0;
}

void RefreshControl::setState(RefreshState s) {
  state_ = s;
  const bool refreshing = s == RefreshState::Refreshing;
  if (refreshing)
    indicator_->startAnimating();
  else
    indicator_->stopAnimating();
  indicator_->setHidden(!refreshing);
  arrow_->setHidden(refreshing);
  // The arrow turns up once letting go would refresh.
  View::performWithoutAnimation([&] {
    arrow_->setTransform(s == RefreshState::ReadyToRefresh ? AffineTransform::rotation(kPi)
                                                           : AffineTransform::identity());
  });
  const std::string& t = titles_[static_cast<int>(s)];
  title_->setText(t);
  // A state with no title hides the title label.
  title_->setHidden(t.empty());
}

}  // namespace rg
