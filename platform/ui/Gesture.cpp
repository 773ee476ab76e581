/*
 * Keeps a recogniser's target actions and feeds it events: deliver checks that it is enabled and
 * attached, asks the delegate, records location and state, runs the actions, then returns to
 * Possible once a gesture has finished. Pan feeding stores translation and velocity, then takes
 * the same path.
 */
#include "platform/ui/Gesture.h"

#include <algorithm>

#include "platform/ui/View.h"

namespace rg {

GestureRecognizer::GestureRecognizer(Action action) {
  // An empty action is dropped; one given here has a null owner, so removeTarget(nullptr) removes
  // it.
  if (action) targets_.push_back({nullptr, std::move(action)});
}

void GestureRecognizer::addTarget(const void* owner, Action action) {
  if (action) targets_.push_back({owner, std::move(action)});
}

void GestureRecognizer::removeTarget(const void* owner) {
  // Removes every target registered with that owner.
  targets_.erase(
      std::remove_if(targets_.begin(), targets_.end(), [&](auto& t) { return t.owner == owner; }),
      targets_.end());
}

Point GestureRecognizer::locationInView(const View* view) const {
  if (!view) return location_;
  // The stored location is in window coordinates; a null view gets it unconverted.
  return view->convertPointFromView(location_, nullptr);
}

bool GestureRecognizer::deliver(GestureState state, Point location, View* touched) {
  if (!enabled_ || !view_) return false;
  // Keeps the recogniser alive while actions run, in case one detaches it; the recogniser must be
  // owned by a shared pointer.
  auto keep = shared_from_this();
  auto d = delegate();
  if (d && !d->shouldReceiveTouch(*this, touched)) return false;
  // The delegate's go-ahead is asked when a gesture begins, or when it ends without having begun,
  // as a tap that arrives as a single Ended.
  if ((state == GestureState::Began ||
       (state == GestureState::Ended && state_ == GestureState::Possible)) &&
      d && !d->gestureRecognizerShouldBegin(*this)) {
    return false;
  }
  location_ = location;
  state_ = state;
  didChangeState();
  fire();
  // Actions have seen the final state; resetting afterwards lets the next gesture start from
  // Possible.
  if (state == GestureState::Ended || state == GestureState::Cancelled ||
      state == GestureState::Failed)
    state_ = GestureState::Possible;
  return true;
}

void GestureRecognizer::fire() {
  // Iterates a copy, so actions may add or remove targets while firing.
  auto copy = targets_;
  for (auto& t : copy) t.action(*this);
}

// The view argument is not used: the values are those the feeder supplied.
Point PanGestureRecognizer::translationInView(const View*) const { return translation_; }
void PanGestureRecognizer::setTranslation(Point t, const View*) { translation_ = t; }
Point PanGestureRecognizer::velocityInView(const View*) const { return velocity_; }

bool PanGestureRecognizer::deliverPan(GestureState state, Point location, Point translation,
                                      Point velocity, View* touched) {
  // Stored before delivering so that actions can read them.
  translation_ = translation;
  velocity_ = velocity;
  return deliver(state, location, touched);
}

}  // namespace rg
