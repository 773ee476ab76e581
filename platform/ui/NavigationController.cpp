/*
 * Keeps a stack of screens whose top view fills a clipping container under a navigation bar, and
 * refills that bar from the top screen's navigation item. Push, pop, pop-to and set first update
 * stack_, children_ and parent_, then call transition whenever there is a new top to show.
 * transition refreshes the bar, ends any slide still pending, places the new view and either
 * finishes at once or slides for kPushDuration and finishes from the main run loop.
 * pendingFinish_, transitioning_ and shield_ are shared between transition and its finish closure.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Window.h"

namespace rg {

namespace {
constexpr double kPushDuration = 0.35;
// Together the two heights give 64, the top of content placed below a visible bar; kItemMargin is
// the inset of a screen's own bar items.
constexpr double kBarHeight = 44, kStatusBarHeight = 20, kItemMargin = 16;
}  // namespace

// ---- Bar

NavigationBar::NavigationBar() {
  setBackgroundColor(Color::clear());
  // The bar's look reaches up under the status bar.
  backgroundView_ = std::make_shared<ImageView>();
  // The tint is painted by this view, which layoutSubviews stretches 20 points up under the status
  // bar, while the bar itself stays clear.
  backgroundView_->setBackgroundColor(barTint_);
  addSubview(backgroundView_);
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::boldSystemFont(17));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  backButton_ = std::make_shared<Button>(ButtonType::System);
  backButton_->setTitle("返回");
  backButton_->setAccessibilityLabel("返回");
}

void NavigationBar::setBackgroundImage(std::shared_ptr<Image> image) {
  backgroundImage_ = image;
  backgroundView_->setImage(std::move(image));
}

// Old views leave the bar before the item is read, so a null item leaves the bar empty.
void NavigationBar::show(NavigationItem* item, bool showBack, std::function<void()> back) {
  for (auto* v : {&titleShown_, &leftShown_, &rightShown_})
    if (*v) {
      (*v)->removeFromSuperview();
      v->reset();
    }
  backButton_->removeTarget(nullptr);
  if (!item) return;
  if (item->titleView()) {
    titleShown_ = item->titleView();
  } else {
    titleLabel_->setText(item->title());
    titleLabel_->setTextColor(titleColor_);
    titleShown_ = titleLabel_;
  }
  if (item->leftBarButtonItem()) {
    leftShown_ = item->leftBarButtonItem()->barView();
  } else if (showBack && !item->hidesBackButton()) {
    backButton_->addTarget(
        this,
        [back](const std::shared_ptr<Control>&) {
          if (back) back();
        },
        ControlEventTouchUpInside);
    leftShown_ = backButton_;
  }
  if (item->rightBarButtonItem()) rightShown_ = item->rightBarButtonItem()->barView();
  for (auto& v : {titleShown_, leftShown_, rightShown_})
    if (v) addSubview(v);
  // Laid out with the window, not now: a bar that is not shown yet (a section behind another)
  // never measures its title.
  setNeedsLayout();
}

// Worked case on a 320-wide bar with 44×44 items: left goes to x 16, so leftEdge is 64; right goes
// to x 260, so rightEdge is 256; the title gets min(160-64, 256-160)*2 = 192 points centred on x
// 160.
void NavigationBar::layoutSubviews() {
  Rect b = bounds();
  backgroundView_->setFrame({0, -kStatusBarHeight, b.width(), b.height() + kStatusBarHeight});
  backgroundView_->setBackgroundColor(barTint_);
  double leftEdge = 8, rightEdge = b.width() - 8;
  if (leftShown_) {
    Size s = leftShown_->frame().size;
    const bool builtIn = leftShown_ == backButton_;
    // The built-in back button is measured rather than read from its frame, and it sits 8 points
    // in, not 16.
    if (builtIn) s = backButton_->sizeThatFits({});
    // A zero height means a full 44-point item; any height is capped at the bar's.
    s.height = std::min(s.height > 0 ? s.height : kBarHeight, b.height());
    // A phone bar keeps its own items 16 points from the edge; screens inset their pictures
    // into that margin.
    const double x = builtIn ? 8 : kItemMargin;
    leftShown_->setFrame({x, (b.height() - s.height) / 2, s.width, s.height});
    leftEdge = x + s.width + 4;
  }
  if (rightShown_) {
    Size s = rightShown_->frame().size;
    s.height = std::min(s.height > 0 ? s.height : kBarHeight, b.height());
    rightShown_->setFrame(
        {b.width() - kItemMargin - s.width, (b.height() - s.height) / 2, s.width, s.height});
    rightEdge = b.width() - kItemMargin - s.width - 4;
  }
  if (titleShown_) {
    Size s = titleShown_ == titleLabel_ ? titleLabel_->sizeThatFits({}) : titleShown_->frame().size;
    double room = std::max(0.0, std::min(b.midX() - leftEdge, rightEdge - b.midX()) * 2);
    // When the items leave no room at the middle, room is 0 and the title keeps its natural width
    // instead of shrinking to nothing.
    double w = std::min(s.width, room > 0 ? room : s.width);
    // The built-in label takes the whole bar height, so its text is centred vertically; a custom
    // title view keeps its own height, capped.
    double h = titleShown_ == titleLabel_ ? b.height() : std::min(s.height, b.height());
    titleShown_->setFrame({b.midX() - w / 2, (b.height() - h) / 2, w, h});
  }
}

ViewPtr NavigationBar::hitTest(Point p) {
  ViewPtr hit = View::hitTest(p);
  // A miss (null) and a hit on any real subview are returned as they are; only a touch on the bar
  // itself or its background looks for an item.
  if (!hit || (hit.get() != this && hit != backgroundView_)) return hit;
  // Nothing here takes the touch: the nearest item within reach does, at its nearest point.
  ViewPtr nearest;
  Point at;
  // Only items within kItemReach (16) qualify; a tie replaces the earlier one, so the right item
  // wins at equal distance.
  double best = kItemReach;
  for (const ViewPtr& item : {leftShown_, rightShown_}) {
    if (!item || item->superview() != this || item->isHidden() || item->alpha() < 0.01 ||
        !item->isUserInteractionEnabled())
      continue;
    const Rect f = item->frame();
    if (f.isEmpty()) continue;
    // The touch is clamped into the item's frame, and 0.5 short of the max edges so the point
    // stays inside. Example: left frame {16,0,44,44} and a touch at x 77 clamp to x 59.5, a
    // distance of 17.5, so nothing is reached; at x 75 the distance is 15.5 and the left item
    // takes it.
    const Point inside{std::max(f.minX(), std::min(p.x, f.maxX() - 0.5)),
                       std::max(f.minY(), std::min(p.y, f.maxY() - 0.5))};
    const double d = std::hypot(p.x - inside.x, p.y - inside.y);
    if (d > best) continue;
    best = d;
    nearest = item;
    at = inside;
  }
  if (!nearest) return hit;
  // The item hit-tests the clamped point in its own coordinates, so its subviews and its own
  // checks still decide; if it declines, the original hit stands.
  ViewPtr taken = nearest->hitTest(nearest->convertPointFromView(at, this));
  return taken ? taken : hit;
}

// ---- Controller

NavigationController::NavigationController(ViewControllerPtr root) {
  // A null root leaves an empty stack; otherwise the root is both a stack entry and a child owned
  // by this controller.
  if (root) {
    stack_.push_back(root);
    children_.push_back(root);
    root->parent_ = this;
  }
}

void NavigationController::loadView() {
  auto v = std::make_shared<View>(Screen::main().bounds());
  v->setBackgroundColor(Color::white());
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  container_ = std::make_shared<View>(v->bounds());
  container_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  // Clipping keeps a view sliding in from one width to the right hidden outside the container.
  container_->setClipsToBounds(true);
  v->addSubview(container_);
  bar_ = std::make_shared<NavigationBar>();
  bar_->setFrame({0, kStatusBarHeight, v->bounds().width(), kBarHeight});
  bar_->setAutoresizingMask(AutoresizingFlexibleWidth);
  // A hidden state set before the view loaded is honoured here.
  bar_->setHidden(barHidden_);
  v->addSubview(bar_);
  setView(v);
  updateBar();
}

Rect NavigationController::contentFrameFor(const ViewController& vc) const {
  Rect b = container_ ? container_->bounds() : Screen::main().bounds();
  // Before the bar exists it counts as translucent. With the default translucent bar and top edge
  // extended, top is 0; with RectEdgeNone, top is 20+44 = 64; a hidden bar always gives 0.
  bool underBar =
      (vc.edgesForExtendedLayout() & RectEdgeTop) && (bar_ ? bar_->isTranslucent() : true);
  double top = (!barHidden_ && !underBar) ? kStatusBarHeight + kBarHeight : 0;
  return {0, top, b.width(), b.height() - top};
}

void NavigationController::layoutContent() {
  if (!isViewLoaded() || stack_.empty()) return;
  auto top = stack_.back();
  const ViewPtr& v = top->view();
  // Added only when missing, so a repeated appearance does not re-add the view.
  if (v->superview() != container_.get()) container_->addSubview(v);
  v->setFrame(contentFrameFor(*top));
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
}

void NavigationController::updateBar() {
  if (!bar_) return;
  auto top = topViewController();
  // The bar's back closure and the item's onChange hold only weak references, so neither keeps the
  // controller alive.
  std::weak_ptr<ViewController> weak = weak_from_this();
  bar_->show(top ? &top->navigationItem() : nullptr, stack_.size() > 1, [weak] {
    if (auto self = std::static_pointer_cast<NavigationController>(weak.lock()))
      self->popViewControllerAnimated(true);
  });
  if (top) {
    NavigationItem* item = &top->navigationItem();
    NavigationBar* bar = bar_.get();
    std::weak_ptr<ViewController> weakTop = top;
    // Each update replaces onChange; the check against the current top keeps an item of a screen
    // no longer on top from redrawing the bar.
    item->onChange = [weak, weakTop] {
      auto self = std::static_pointer_cast<NavigationController>(weak.lock());
      if (self && self->topViewController() == weakTop.lock()) self->updateBar();
    };
    (void)bar;
  }
}

void NavigationController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  layoutContent();
  updateBar();
}
void NavigationController::viewDidAppear(bool animated) { ViewController::viewDidAppear(animated); }
void NavigationController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
}
void NavigationController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
}

StatusBarStyle NavigationController::preferredStatusBarStyle() const {
  auto top = topViewController();
  return top ? top->preferredStatusBarStyle() : StatusBarStyle::Default;
}

ViewControllerPtr NavigationController::visibleViewController() const {
  auto top = topViewController();
  if (presentedViewController()) return presentedViewController();
  return top;
}

void NavigationController::transition(ViewControllerPtr from, ViewControllerPtr to, bool animated,
                                      bool push, std::vector<ViewControllerPtr> removed) {
  // The bar follows the new top even when the view is not loaded and nothing else runs.
  updateBar();
  // A transition still sliding ends first: its end would otherwise take away the view of a screen
  // the new one brings back (a sign-in answered while it slides in left nothing on screen).
  if (auto pending = std::exchange(pendingFinish_, nullptr)) pending();
  // With no view or no target only ownership is released; no appearance calls are made.
  if (!isViewLoaded() || !to) {
    for (auto& r : removed)
      if (r->parent_ == this) r->parent_ = nullptr;
    return;
  }
  // Appearance calls are made only while this controller is itself appearing or shown.
  const bool shown =
      appearanceState_ == AppearanceState::Appearing || appearanceState_ == AppearanceState::Shown;
  const ViewPtr& toView = to->view();
  Rect frame = contentFrameFor(*to);
  if (toView->superview() != container_.get()) container_->addSubview(toView);
  toView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  toView->setFrame(frame);
  if (shown) {
    if (from && from != to) from->beginAppearanceTransition(false, animated);
    to->beginAppearanceTransition(true, animated);
    frame = contentFrameFor(*to);  // a screen that shows or hides the bar as it appears
  }
  auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
  // finish can be reached twice, through pendingFinish_ by a later transition and through the
  // posted timer; the flag makes the second call do nothing.
  auto done = std::make_shared<bool>(false);
  auto finish = [self, from, to, removed, shown, done] {
    if (*done) return;
    *done = true;
    self->pendingFinish_ = nullptr;
    // Before the appearance calls: a screen that pushes another as it appears starts a transition
    // of its own, which must not read as ended.
    self->transitioning_ = false;
    if (self->shield_) self->shield_->removeFromSuperview();
    if (from && from != to && from->isViewLoaded()) {
      from->view()->removeFromSuperview();
      from->view()->setTransform(AffineTransform::identity());
    }
    if (shown) {
      if (from && from != to) from->endAppearanceTransition();
      to->endAppearanceTransition();
    }
    // A removed screen that is back on the stack by now keeps its parent.
    for (auto& r : removed)
      if (r->parent_ == self.get() &&
          std::find(self->stack_.begin(), self->stack_.end(), r) == self->stack_.end())
        r->parent_ = nullptr;
  };
  // Without an animation, while hidden, from nothing or to the same screen, everything ends now.
  if (!animated || !shown || !from || from == to) {
    finish();
    return;
  }
  transitioning_ = true;
  pendingFinish_ = finish;
  // The shield is made once and reused; covering the whole view, it keeps taps from reaching
  // anything while screens slide.
  if (!shield_) shield_ = makeTouchShield(view()->bounds());
  shield_->setFrame(view()->bounds());
  view()->addSubview(shield_);
  double w = frame.width();
  if (push) {
    // A push places the new view one width to the right without animation and then slides it in;
    // for example, with w 320 it starts at x 320.
    View::performWithoutAnimation([&] { toView->setFrame(frame.offsetBy(w, 0)); });
    View::animate(kPushDuration, [&] { toView->setFrame(frame); });
  } else {
    // A pop keeps the new top in place and slides the old view right over it, so the old view must
    // be in front.
    container_->bringSubviewToFront(from->view().get());
    View::animate(kPushDuration,
                  [&] { from->view()->setFrame(from->view()->frame().offsetBy(w, 0)); });
  }
  RunLoop::main().postAfter(kPushDuration, finish);
}

void NavigationController::pushViewController(ViewControllerPtr vc, bool animated) {
  if (!vc) return;
  // A screen with any parent is refused, not only one already in this stack.
  if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end() || vc->parent_) {
    log("WARN", "a screen already in a stack cannot be pushed again");
    return;
  }
  auto from = topViewController();
  stack_.push_back(vc);
  children_.push_back(vc);
  vc->parent_ = this;
  transition(from, vc, animated, true, {});
}

ViewControllerPtr NavigationController::popViewControllerAnimated(bool animated) {
  if (stack_.size() <= 1) return nullptr;
  auto from = stack_.back();
  // Leaving the stack first makes stack_.back() the target; parent_ is cleared only when the
  // transition finishes.
  stack_.pop_back();
  children_.erase(std::remove(children_.begin(), children_.end(), from), children_.end());
  transition(from, stack_.back(), animated, false, {from});
  return from;
}

std::vector<ViewControllerPtr> NavigationController::popToViewController(const ViewController* vc,
                                                                         bool animated) {
  auto it = std::find_if(stack_.begin(), stack_.end(), [&](auto& x) { return x.get() == vc; });
  // A screen not in the stack, or one already on top, pops nothing.
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  std::vector<ViewControllerPtr> removed(it + 1, stack_.end());
  stack_.erase(it + 1, stack_.end());
  for (auto& r : removed)
    children_.erase(std::remove(children_.begin(), children_.end(), r), children_.end());
  // The screen on top before the pop is the last one removed, so it is the one that slides away.
  transition(removed.back(), stack_.back(), animated, false, removed);
  return removed;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
  if (stack_.empty()) return {};
  return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> stack, bool animated) {
  stack.erase(std::remove(stack.begin(), stack.end(), nullptr), stack.end());
  auto from = topViewController();
  std::vector<ViewControllerPtr> removed;
  for (auto& old : stack_)
    if (std::find(stack.begin(), stack.end(), old) == stack.end()) removed.push_back(old);
  for (auto& r : removed)
    children_.erase(std::remove(children_.begin(), children_.end(), r), children_.end());
  for (auto& vc : stack) {
    // A screen owned elsewhere leaves that parent before this one adopts it.
    if (vc->parent_ && vc->parent_ != this) vc->removeFromParentViewController();
    if (vc->parent_ != this) {
      children_.push_back(vc);
      vc->parent_ = this;
    }
  }
  stack_ = std::move(stack);
  auto to = topViewController();
  // A push slide is used only when the old top stays in the stack or there was none; e.g. [A,B]
  // set to [A,E] drops B, so E is revealed as a pop.
  bool push = !from || std::find(stack_.begin(), stack_.end(), from) != stack_.end();
  if (from != to)
    transition(from, to, animated, push, removed);
  else {
    // When the top does not change, there is no transition to release the removed screens later,
    // so they are released here.
    for (auto& r : removed) r->parent_ = nullptr;
    updateBar();
  }
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  if (hidden == barHidden_) return;
  // Stored before the bar_ check, so loadView and contentFrameFor see the new state even before
  // the view loads.
  barHidden_ = hidden;
  if (!bar_) return;
  auto apply = [&] {
    if (hidden)
      bar_->setFrame(
          {0, kStatusBarHeight - kBarHeight - kStatusBarHeight, bar_->frame().width(), kBarHeight});
    else
      bar_->setFrame({0, kStatusBarHeight, bar_->frame().width(), kBarHeight});
    if (auto top = topViewController();
        top && top->isViewLoaded() && top->view()->superview() == container_.get())
      top->view()->setFrame(contentFrameFor(*top));
  };
  // Unhidden before the animation so the bar is seen sliding down; hiding waits for the end.
  if (!hidden) bar_->setHidden(false);
  if (animated) {
    std::weak_ptr<ViewController> weak = weak_from_this();
    View::animate(0.2, apply, [weak, hidden](bool) {
      auto self = std::static_pointer_cast<NavigationController>(weak.lock());
      // The bar is hidden only if no later call has shown it again in the meantime.
      if (self && self->barHidden_ == hidden) self->bar_->setHidden(hidden);
    });
  } else {
    apply();
    bar_->setHidden(hidden);
  }
}

}  // namespace rg
