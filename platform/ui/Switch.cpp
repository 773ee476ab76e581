/*
 * Draws an on/off switch from two non-interactive subviews, a rounded track and a white thumb, on
 * a fixed 51 x 31 frame. refresh recolours the track from on_ and requests layout, and
 * layoutSubviews then puts the thumb at the left or right end. A tap flips the state with
 * animation and then sends ValueChanged.
 */
#include "platform/ui/Switch.h"

namespace rg {

Switch::Switch() {
  setFrame({0, 0, 51, 31});
  track_ = std::make_shared<View>();
  // Not interactive, so touches reach the switch itself and its handleTap.
  track_->setUserInteractionEnabled(false);
  // Half the 31-point height, giving round ends; the thumb's 13.5 is likewise half its 27-point
  // side.
  track_->layer().cornerRadius = 15.5;
  track_->layer().borderWidth = 1.5;
  thumb_ = std::make_shared<View>();
  thumb_->setUserInteractionEnabled(false);
  thumb_->setBackgroundColor(Color::white());
  thumb_->layer().cornerRadius = 13.5;
  addSubview(track_);
  addSubview(thumb_);
  refresh();
}
// Only the origin is used; the width and height passed in are replaced by 51 x 31.
Switch::Switch(const Rect& frame) : Switch() { setFrame({frame.origin, {51, 31}}); }

void Switch::setOn(bool on, bool animated) {
  on_ = on;
  if (animated)
    View::animate(0.25, [&] {
      refresh();
      // Layout runs inside the animation block, so the thumb's move animates along with the colour
      // change.
      layoutSubviews();
    });
  else
    refresh();
}

void Switch::refresh() {
  track_->setBackgroundColor(on_ ? onTint_ : Color::white());
  track_->layer().borderColor = on_ ? onTint_ : Color::rgb(229, 229, 229);
  setNeedsLayout();
}

void Switch::layoutSubviews() {
  track_->setFrame(bounds());
  // A 2-point inset on each side: at width 51 the on position is x = 22 and the off position x =
  // 2.
  thumb_->setFrame({on_ ? bounds().width() - 29 : 2, 2, 27, 27});
}

bool Switch::handleTap(Point) {
  if (!isEnabled()) return false;
  // Keeps the switch alive in case a value-changed target removes it from its superview.
  auto keep = shared_from_this();
  setOn(!on_, true);
  sendActionsForControlEvents(ControlEventValueChanged);
  return true;
}

}  // namespace rg
