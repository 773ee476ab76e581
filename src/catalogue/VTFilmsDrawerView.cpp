/*
 * Builds and drives the pull-down drawer. initWithView moves the content view and the handle
 * button into a new clipping view sized to hold both. Every later move goes through
 * setDisplayHeight, which resizes the drawer and keeps the content just above the handle at its
 * bottom edge. A tap toggles between the two stored heights, and a drag follows the finger between
 * them. animateTo records the new state, which tells the delegate, before it animates the height.
 */
#include "src/catalogue/VTFilmsDrawerView.h"

using namespace rg;

std::shared_ptr<VTFilmsDrawerView> VTFilmsDrawerView::initWithView(
    const std::shared_ptr<View>& contentView, const std::shared_ptr<Button>& headButton) {
  const Rect content = contentView->frame();
  const Size handle = headButton->bounds().size;
  // The drawer takes the content's frame and adds the handle's height. For example, content 300
  // tall with a 30-tall handle gives a drawer 330 tall at the content's origin.
  auto drawer = std::make_shared<VTFilmsDrawerView>(Rect{
      content.origin.x, content.origin.y, content.size.width, content.size.height + handle.height});
  // Clipping hides whatever part of the content is pushed above the drawer's top when it shrinks.
  drawer->setClipsToBounds(true);
  drawer->setBackgroundColor(Color::clear());
  drawer->contentView_ = contentView;
  drawer->headButton_ = headButton;
  // The content is taken out before it is re-framed, so its new frame is in the drawer's
  // coordinates.
  contentView->removeFromSuperview();
  contentView->setFrame(Rect{0, 0, content.size.width, content.size.height});
  // The handle is centred horizontally just below the content.
  headButton->setFrame(Rect{(content.size.width - handle.width) / 2, content.size.height,
                            handle.width, handle.height});
  contentView->setAutoresizingMask(AutoresizingFlexibleBottomMargin);
  headButton->setAutoresizingMask(AutoresizingFlexibleBottomMargin);
  drawer->addSubview(contentView);
  drawer->addSubview(headButton);
  // Starts open. No delegate can be set yet, so no delegate is told about this.
  drawer->setDrawState(0);
  // Open shows content plus handle, and closed shows the handle alone, e.g. 330 and 30.
  drawer->upHeight_ = static_cast<float>(content.size.height + handle.height);
  drawer->downHeight_ = static_cast<float>(handle.height);

  // The handle target and the pan closure hold the drawer only weakly, so they never keep it
  // alive.
  std::weak_ptr<VTFilmsDrawerView> weak = drawer;
  headButton->addTarget(
      drawer.get(),
      [weak](const std::shared_ptr<Control>&) {
        if (auto d = weak.lock()) d->onHeadButtonClick();
      },
      ControlEventTouchUpInside);
  drawer->pan_ = std::make_shared<PanGestureRecognizer>([weak](GestureRecognizer& g) {
    if (auto d = weak.lock()) d->handlePan(static_cast<PanGestureRecognizer&>(g));
  });
  drawer->pan_->setEnabled(true);
  drawer->pan_->setDelegate(std::static_pointer_cast<GestureRecognizerDelegate>(drawer));
  drawer->addGestureRecognizer(drawer->pan_);
  return drawer;
}

void VTFilmsDrawerView::setDisplayHeight(float height) {
  Rect f = frame();
  f.size.height = height;
  setFrame(f);
  const double contentHeight = contentView_->frame().size.height;
  const double handleHeight = headButton_->frame().size.height;
  Rect c = contentView_->frame();
  // The content's bottom meets the handle's top. At height 30 with content 300 and handle 30, the
  // content's y is -300, so clipping hides all of it.
  c.origin.y = height - contentHeight - handleHeight;
  contentView_->setFrame(c);
  Rect h = headButton_->frame();
  h.origin.y = height - handleHeight;
  headButton_->setFrame(h);
}

void VTFilmsDrawerView::setDrawState(int state) {
  // The delegate is told before drawState_ changes, so during the callback drawState() still gives
  // the old state.
  if (auto d = delegate_.lock()) {
    if (state != 0)
      d->drawerViewWillHide(*this);
    else
      d->drawerViewWillOpen(*this);
  }
  drawState_ = state;
}

void VTFilmsDrawerView::animateTo(int state, float height, AnimationCurve curve) {
  // The new state is recorded when the animation starts, not when it ends.
  setDrawState(state);
  std::weak_ptr<VTFilmsDrawerView> weak =
      std::static_pointer_cast<VTFilmsDrawerView>(shared_from_this());
  View::animate(kDuration, AnimationOptions{kDelay, curve, true}, [weak, height] {
    if (auto d = weak.lock()) d->setDisplayHeight(height);
  });
}

void VTFilmsDrawerView::open(bool animated) {
  if (animated) return animateTo(0, upHeight_, AnimationCurve::EaseInOut);
  setDrawState(0);
  setDisplayHeight(upHeight_);
}

void VTFilmsDrawerView::hide(bool animated) {
  if (animated) return animateTo(1, downHeight_, AnimationCurve::EaseInOut);
  setDrawState(1);
  setDisplayHeight(downHeight_);
}

void VTFilmsDrawerView::onHeadButtonClick() {
  if (drawState_ == 1)
    open(true);
  else
    hide(true);
}

void VTFilmsDrawerView::handlePan(PanGestureRecognizer& recognizer) {
  const double ty = recognizer.translationInView(this).y;
  const double contentHeight = contentView_->frame().size.height;
  const double handleHeight = headButton_->frame().size.height;
  if (recognizer.state() == GestureState::Ended || recognizer.state() == GestureState::Cancelled) {
    // On release the drawer snaps open if more than half its full height shows, and closed
    // otherwise. For example, with 330 full, a height of 170 opens it and 160 closes it.
    if (frame().size.height > (contentHeight + handleHeight) / 2)
      animateTo(0, upHeight_, AnimationCurve::EaseOut);
    else
      animateTo(1, downHeight_, AnimationCurve::EaseOut);
    return;
  }
  // While closed, only a downward drag counts, and the height is the handle plus the drag. A drag
  // past the content's height jumps straight to fully open.
  if (drawState_ == 1) {
    if (ty > 0 && ty < contentHeight)
      setDisplayHeight(static_cast<float>(ty + handleHeight));
    else if (ty > contentHeight)
      setDisplayHeight(upHeight_);
  } else {
    // While open, only an upward drag counts. For example, -100 with content 300 and handle 30
    // gives 230. A drag further than the content's height closes the drawer fully.
    if (ty < 0 && ty > -contentHeight)
      setDisplayHeight(static_cast<float>(contentHeight + handleHeight + ty));
    else if (ty < -contentHeight)
      setDisplayHeight(downHeight_);
  }
}
