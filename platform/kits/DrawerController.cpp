/*
 * Holds a center screen and optional left and right drawer screens. The center lives in a
 * container view that slides sideways by the open drawer's width to reveal the drawer view
 * inserted beneath it; a transparent cover over the center closes the drawer on tap. At most one
 * side is open, recorded in openSide_. Each open or close bumps serial_, and an animation
 * completion whose serial is no longer current neither ends appearance transitions nor removes
 * views, and passes false to its completion. Children are adopted once the view loads, but a
 * drawer's view is in the hierarchy only while it is open. Layout recomputes both frames from
 * openSide_ unless the center is animating.
 */
#include "platform/kits/DrawerController.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Gesture.h"

namespace rg {

namespace {
void runLater(std::function<void(bool)> completion) {
  // No-op calls still answer true, but on a later main-queue turn, never during the call.
  if (completion) RunLoop::main().post([completion] { completion(true); });
}
}  // namespace

DrawerController::DrawerController(ViewControllerPtr center, ViewControllerPtr rightDrawer,
                                   ViewControllerPtr leftDrawer)
    : center_(std::move(center)), right_(std::move(rightDrawer)), left_(std::move(leftDrawer)) {}

void DrawerController::adopt(const ViewControllerPtr& vc) {
  if (!vc) return;
  addChildViewController(vc);
  vc->didMoveToParentViewController(this);
}

void DrawerController::drop(const ViewControllerPtr& vc) {
  if (!vc) return;
  vc->willMoveToParentViewController(nullptr);
  // A closed drawer's view is not in the hierarchy, so it needs no removal and gets no
  // disappearance transition; transitions run only while this controller is visible.
  if (vc->isViewLoaded() && vc->view()->superview()) {
    const bool shown = isVisible();
    if (shown) vc->beginAppearanceTransition(false, false);
    vc->view()->removeFromSuperview();
    if (shown) vc->endAppearanceTransition();
  }
  vc->removeFromParentViewController();
}

void DrawerController::loadView() {
  ViewController::loadView();
  const ViewPtr& root = view();
  root->setBackgroundColor(Color::black());
  centerContainer_ = View::make();
  centerContainer_->setFrame(root->bounds());
  centerContainer_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  centerContainer_->layer().shadowOpacity = 0.5;
  root->addSubview(centerContainer_);
  cover_ = View::make();
  cover_->setFrame(centerContainer_->bounds());
  cover_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  cover_->setBackgroundColor(Color::clear());
  cover_->setOpaque(false);
  // Hidden while closed so taps reach the center screen; openDrawer shows it and raises it to the
  // front.
  cover_->setHidden(true);
  std::weak_ptr<ViewController> weak = weak_from_this();
  // The recognizer holds only a weak pointer, so the view tree does not keep the controller alive.
  cover_->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer&) {
    if (auto self = std::static_pointer_cast<DrawerController>(weak.lock()))
      self->closeDrawer(true);
  }));
  centerContainer_->addSubview(cover_);
}

void DrawerController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Drawers become children here, but their views are added only by openDrawer.
  adopt(left_);
  adopt(right_);
  if (center_) {
    adopt(center_);
    installCenter();
  }
}

void DrawerController::installCenter() {
  if (!center_ || !centerContainer_) return;
  const ViewPtr& v = center_->view();
  v->setFrame(centerContainer_->bounds());
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  // Below the cover, so the cover stays on top of the center's content.
  centerContainer_->insertSubviewBelow(v, cover_.get());
}

void DrawerController::setCenterViewController(ViewControllerPtr vc) {
  if (vc == center_) return;
  if (!isViewLoaded()) {
    // Before loading, the controller is only stored; viewDidLoad adopts and installs it.
    center_ = std::move(vc);
    return;
  }
  // The old center is dropped even when the new one is null, which leaves the container empty.
  drop(center_);
  center_ = std::move(vc);
  if (!center_) return;
  adopt(center_);
  const bool shown = isVisible();
  // The new center hears it is appearing only while this controller is visible.
  if (shown) center_->beginAppearanceTransition(true, false);
  installCenter();
  if (shown) center_->endAppearanceTransition();
}

void DrawerController::setRightDrawerViewController(ViewControllerPtr vc) {
  if (vc == right_) return;
  // A drawer being replaced while open is first closed without animation.
  if (openSide_ == DrawerSide::Right) closeDrawer(false);
  if (isViewLoaded()) drop(right_);
  right_ = std::move(vc);
  if (isViewLoaded()) adopt(right_);
}

void DrawerController::setLeftDrawerViewController(ViewControllerPtr vc) {
  if (vc == left_) return;
  if (openSide_ == DrawerSide::Left) closeDrawer(false);
  if (isViewLoaded()) drop(left_);
  left_ = std::move(vc);
  if (isViewLoaded()) adopt(left_);
}

void DrawerController::setMaximumRightDrawerWidth(double w) {
  rightWidth_ = w;
  // viewDidLayoutSubviews applies the new width to the open drawer and the center.
  if (isViewLoaded()) view()->setNeedsLayout();
}
void DrawerController::setMaximumLeftDrawerWidth(double w) {
  leftWidth_ = w;
  if (isViewLoaded()) view()->setNeedsLayout();
}

ViewControllerPtr DrawerController::drawerFor(DrawerSide side) const {
  return side == DrawerSide::Right ? right_ : side == DrawerSide::Left ? left_ : nullptr;
}

double DrawerController::widthFor(DrawerSide side) const {
  return side == DrawerSide::Right ? rightWidth_ : side == DrawerSide::Left ? leftWidth_ : 0;
}

Rect DrawerController::drawerFrame(DrawerSide side, const Rect& b) const {
  // Clamped to the bounds: a width of 280 in 320-wide bounds puts the right drawer at x 40; in
  // 200-wide bounds the drawer is 200 wide.
  const double w = std::min(widthFor(side), b.width());
  return side == DrawerSide::Right ? Rect{b.width() - w, 0, w, b.height()}
                                   : Rect{0, 0, w, b.height()};
}

Rect DrawerController::centerFrame(DrawerSide side, const Rect& b) const {
  const double w = std::min(widthFor(side), b.width());
  // With no side open, dx is 0 and the center fills the bounds.
  const double dx = side == DrawerSide::Right ? -w : side == DrawerSide::Left ? w : 0;
  return b.offsetBy(dx, 0);
}

void DrawerController::openDrawer(DrawerSide side, bool animated,
                                  std::function<void(bool)> completion) {
  auto drawer = drawerFor(side);
  // A missing drawer, or a side that is already open, is a no-op.
  if (!drawer || openSide_ == side) {
    runLater(std::move(completion));
    return;
  }
  auto keep = shared_from_this();
  // The other side closes without animation first; this bumps serial_, so its pending completion
  // turns stale.
  if (openSide_ != DrawerSide::None) closeDrawer(false);
  const ViewPtr& root = view();
  const uint64_t serial = ++serial_;
  openSide_ = side;
  const bool shown = isVisible();
  const ViewPtr& dv = drawer->view();
  dv->setFrame(drawerFrame(side, root->bounds()));
  // Pins the drawer to its own edge when the bounds resize.
  dv->setAutoresizingMask(AutoresizingFlexibleHeight |
                          (side == DrawerSide::Right ? AutoresizingFlexibleLeftMargin
                                                     : AutoresizingFlexibleRightMargin));
  if (shown) drawer->beginAppearanceTransition(true, animated);
  // Beneath the center container, so the sliding center uncovers it.
  root->insertSubviewBelow(dv, centerContainer_.get());
  cover_->setHidden(false);
  centerContainer_->bringSubviewToFront(cover_.get());
  std::weak_ptr<ViewController> weak = weak_from_this();
  // If a close (serial 6) arrives while an open (serial 5) is still animating, the open's finish
  // sees serial 6, skips endAppearanceTransition and reports false.
  auto finish = [weak, drawer, serial, shown, completion](bool finished) {
    auto self = std::static_pointer_cast<DrawerController>(weak.lock());
    if (self && self->serial_ == serial && shown) drawer->endAppearanceTransition();
    if (completion) completion(finished && self && self->serial_ == serial);
  };
  if (!animated) {
    View::performWithoutAnimation(
        [&] { centerContainer_->setFrame(centerFrame(side, root->bounds())); });
    // Without animation the completion runs during the call, unlike the posted no-op path.
    finish(true);
    return;
  }
  View::animate(
      kDuration, [&] { centerContainer_->setFrame(centerFrame(side, root->bounds())); }, finish);
}

void DrawerController::closeDrawer(bool animated, std::function<void(bool)> completion) {
  // Nothing is open, or the view is not loaded: a no-op.
  if (openSide_ == DrawerSide::None || !isViewLoaded()) {
    runLater(std::move(completion));
    return;
  }
  auto keep = shared_from_this();
  auto drawer = drawerFor(openSide_);
  const ViewPtr& root = view();
  const uint64_t serial = ++serial_;
  openSide_ = DrawerSide::None;
  cover_->setHidden(true);
  // The transition also requires the drawer's view to be in the hierarchy.
  const bool shown = isVisible() && drawer && drawer->isViewLoaded() && drawer->view()->superview();
  if (shown) drawer->beginAppearanceTransition(false, animated);
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto finish = [weak, drawer, serial, shown, completion](bool finished) {
    auto self = std::static_pointer_cast<DrawerController>(weak.lock());
    // A drawer opened again meanwhile keeps its view.
    if (self && self->serial_ == serial && drawer && drawer->isViewLoaded()) {
      drawer->view()->removeFromSuperview();
      if (shown) drawer->endAppearanceTransition();
    }
    if (completion) completion(finished && self && self->serial_ == serial);
  };
  if (!animated) {
    View::performWithoutAnimation([&] { centerContainer_->setFrame(root->bounds()); });
    finish(true);
    return;
  }
  // The center slides back to the full bounds; the drawer view is removed only in finish.
  View::animate(
      kDuration, [&] { centerContainer_->setFrame(root->bounds()); }, finish);
}

void DrawerController::toggleDrawer(DrawerSide side, bool animated,
                                    std::function<void(bool)> completion) {
  // Toggling the open side closes it; any other side opens, closing the current side first.
  if (openSide_ == side)
    closeDrawer(animated, std::move(completion));
  else
    openDrawer(side, animated, std::move(completion));
}

void DrawerController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  if (!centerContainer_) return;
  Rect b = view()->bounds();
  View::performWithoutAnimation([&] {
    // Skipped while the center animates, so layout does not snap it to its final frame mid-slide;
    // the drawer frame is still updated.
    if (!centerContainer_->hasRunningAnimations())
      centerContainer_->setFrame(centerFrame(openSide_, b));
    if (auto d = drawerFor(openSide_); d && d->isViewLoaded())
      d->view()->setFrame(drawerFrame(openSide_, b));
  });
}

}  // namespace rg
