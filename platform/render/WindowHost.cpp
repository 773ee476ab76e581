#include "platform/render/WindowHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Application.h"

#include "platform/render/Chrome.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Control.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace rg::render {

namespace {
// A press that moves less than this is a tap (or, held long enough, a long press).
constexpr double kTapSlop = 8;
// A finger's speed when lifted is its pace over about this last part of the drag: a finger held
// still before it lifts has none.
constexpr double kSpeedWindow = 0.1;

template <class T>
std::shared_ptr<T> nearest(View* view) {
  for (View* v = view; v; v = v->superview())
    if (auto* hit = dynamic_cast<T*>(v))
      return std::static_pointer_cast<T>(hit->shared_from_this());
  return nullptr;
}

std::shared_ptr<PanGestureRecognizer> nearestPan(View* view, std::shared_ptr<View>* owner) {
  for (View* v = view; v; v = v->superview())
    for (const auto& g : v->gestureRecognizers())
      if (auto pan = std::dynamic_pointer_cast<PanGestureRecognizer>(g); pan && pan->isEnabled()) {
        *owner = v->shared_from_this();
        return pan;
      }
  return nullptr;
}

template <class G>
std::shared_ptr<G> nearestRecognizer(View* view) {
  for (View* v = view; v; v = v->superview())
    for (const auto& g : v->gestureRecognizers())
      if (auto found = std::dynamic_pointer_cast<G>(g); found && found->isEnabled()) return found;
  return nullptr;
}

// Whether the scroll view has more content than room along an axis (or bounces along it anyway).
bool scrollsAlong(const ScrollView& s, bool vertical) {
  const EdgeInsets inset = s.contentInset();
  if (vertical)
    return s.alwaysBounceVertical() ||
           s.contentSize().height + inset.top + inset.bottom > s.bounds().height() + 0.5;
  return s.alwaysBounceHorizontal() ||
         s.contentSize().width + inset.left + inset.right > s.bounds().width() + 0.5;
}

// The scroll view a move along an axis goes to: the nearest one that scrolls along it (a row's
// sideways strip lets an up-and-down move through to its list), else the nearest at all.
std::shared_ptr<ScrollView> scrollViewFor(View* hit, bool vertical) {
  std::shared_ptr<ScrollView> first;
  for (auto s = nearest<ScrollView>(hit); s; s = nearest<ScrollView>(s->superview())) {
    if (!s->isScrollEnabled()) continue;
    if (scrollsAlong(*s, vertical)) return s;
    if (!first) first = s;
  }
  return first;
}

// The scroll view under the finger that takes a sideways move as a gesture of its own (a list
// row's swipe): the nearest that takes it, unless one that scrolls sideways is nearer.
std::shared_ptr<ScrollView> takerOfDragAcross(View* hit, Point start, Point translation) {
  for (auto s = nearest<ScrollView>(hit); s; s = nearest<ScrollView>(s->superview())) {
    if (s->isScrollEnabled() && scrollsAlong(*s, false)) return nullptr;
    if (s->takesDragAcross(s->convertPointFromView(start, nullptr), translation)) return s;
  }
  return nullptr;
}

bool inKeyboardArea(Point p) {
  Keyboard& keyboard = Keyboard::shared();
  return keyboard.isVisible() && keyboard.frame().contains(p);
}
}  // namespace

bool isAnimating(const View& view) {
  if (view.isHidden()) return false;
  if (view.hasRunningAnimations() || !view.layer().animationKeys().empty() ||
      view.layer().activeTransition())
    return true;
  for (const ViewPtr& child : view.subviews())
    if (isAnimating(*child)) return true;
  return false;
}

WindowHost::WindowHost(std::shared_ptr<Window> window) : window_(std::move(window)) {}

WindowHost::~WindowHost() {
  // Their callbacks point back here.
  if (pressTimer_) pressTimer_->invalidate();
  if (wheelRest_) wheelRest_->invalidate();
}

double WindowHost::widthPoints() const { return window_->bounds().width(); }
double WindowHost::heightPoints() const { return window_->bounds().height(); }
void WindowHost::draw(Canvas& canvas) {
  // Asked before drawing: what is at rest now stays at rest while the frame is drawn.
  drawnMoving_ = render::isAnimating(*window_);
  drawWindow(canvas, *window_);
  drawn_ = signature();
}

namespace {
void mix(uint64_t& h, uint64_t v) { h = (h ^ v) * 1099511628211ull; }
void mix(uint64_t& h, double v) {
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  mix(h, bits);
}
void mix(uint64_t& h, const Rect& r) {
  mix(h, r.x());
  mix(h, r.y());
  mix(h, r.width());
  mix(h, r.height());
}

// Everything a redraw depends on that changes without a display-version bump.
void signatureOf(const View& view, uint64_t& h) {
  mix(h, uint64_t(reinterpret_cast<uintptr_t>(&view)));
  mix(h, uint64_t(view.isHidden()));
  if (view.isHidden()) return;
  mix(h, view.displayVersion());
  mix(h, view.frame());
  mix(h, view.bounds());
  mix(h, view.alpha());
  const AffineTransform& t = view.transform();
  mix(h, t.a);
  mix(h, t.b);
  mix(h, t.c);
  mix(h, t.tx);
  mix(h, t.ty);
  const rg::Color& c = view.backgroundColor();
  mix(h, c.r + 2 * c.g + 4 * c.b + 8 * c.a);
  mix(h, view.layer().borderWidth);
  mix(h, view.layer().cornerRadius);
  if (auto* control = dynamic_cast<const Control*>(&view)) mix(h, uint64_t(control->state()));
  mix(h, uint64_t(view.subviews().size()));
  for (const ViewPtr& child : view.subviews()) signatureOf(*child, h);
}
}  // namespace

uint64_t WindowHost::signature() const {
  uint64_t h = 14695981039346656037ull;
  signatureOf(*window_, h);
  Keyboard& keyboard = Keyboard::shared();
  mix(h, uint64_t(keyboard.isVisible()));
  mix(h, uint64_t(reinterpret_cast<uintptr_t>(keyboard.firstResponder())));
  // The keyboard's accessory lies outside the window (a toolbar button enabled at the ends).
  if (View* accessory = keyboardAccessory()) signatureOf(*accessory, h);
  Application& app = Application::shared();
  mix(h, uint64_t(app.isStatusBarHidden()) * 2 +
             uint64_t(app.statusBarStyle() == StatusBarStyle::LightContent) * 4 +
             uint64_t(app.isNetworkActivityIndicatorVisible()) * 8);
  // The status bar's clock turns over each minute.
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(
      RunLoop::main().clock().wallNow().time_since_epoch());
  mix(h, uint64_t(minutes.count()));
  return h;
}

// A frame drawn while something moved shows it part of the way, from model values that are
// already the final ones: the signature cannot tell it from the final frame, which is still due.
bool WindowHost::hasChanges() { return drawnMoving_ || signature() != drawn_; }
bool WindowHost::isAnimating() const { return render::isAnimating(*window_); }

bool WindowHost::tap(Point p) {
  for (const KeyboardKey& key : keyboardKeys()) {
    Rect box{key.box.x, key.box.y, key.box.w, key.box.h};
    if (!box.contains(p)) continue;
    Keyboard& keyboard = Keyboard::shared();
    switch (key.kind) {
      case KeyboardKey::Kind::Insert:
      case KeyboardKey::Kind::Space:
        return keyboard.type(key.text);
      case KeyboardKey::Kind::Backspace:
        return keyboard.deleteBackward();
      case KeyboardKey::Kind::Return:
        return keyboard.pressReturn();
      case KeyboardKey::Kind::Inert:
        return true;
    }
  }
  if (inKeyboardArea(p)) return true;  // between keys: the keyboard swallows it
  Rect accessoryFrame;
  if (View* accessory = keyboardAccessory(&accessoryFrame);
      accessory && accessoryFrame.contains(p)) {
    Point local{p.x - accessoryFrame.x() + accessory->bounds().x(),
                p.y - accessoryFrame.y() + accessory->bounds().y()};
    for (ViewPtr hit = accessory->hitTest(local); hit; hit = hit->superviewPtr()) {
      if (hit->handleTap(hit->convertPointFromView(local, accessory))) return true;
      if (hit.get() == accessory) break;
    }
    return true;
  }
  return window_->sendTap(p) != nullptr;
}

void WindowHost::record(Point p) {
  const double now = inputAt_.value_or(RunLoop::main().now());
  inputAt_.reset();
  track_.emplace_back(now, p);
  // Only the last stretch counts, and the sample just before it.
  while (track_.size() > 2 && track_[1].first <= now - kSpeedWindow) track_.pop_front();
}

Point WindowHost::liftSpeed() const {
  if (track_.size() < 2) return {};
  const auto& [end, at] = track_.back();
  // The latest sample at least the window before the lift, else the press.
  auto from = track_.front();
  for (const auto& sample : track_)
    if (sample.first <= end - kSpeedWindow) from = sample;
  const double elapsed = end - from.first;
  if (elapsed <= 0) return {};  // no time passed: no pace to tell
  return {(at.x - from.second.x) / elapsed, (at.y - from.second.y) / elapsed};
}

void WindowHost::touchBegan(double x, double y) {
  cancelLongPress();
  start_ = last_ = {x, y};
  panning_ = false;
  track_.clear();
  record(start_);
  if (inKeyboardArea(start_)) return;
  ViewPtr hit = window_->hitTest(start_);
  if (auto control = nearest<Control>(hit.get()); control && control->isEnabled()) {
    control->setHighlighted(true);
    highlighted_ = control;
  }
  std::shared_ptr<View> owner;
  auto pan = nearestPan(hit.get(), &owner);
  pan_ = pan;
  panView_ = owner;
  // The scroll view is chosen when the finger starts to move, by the way it moves.
  scrollView_.reset();
  across_.reset();
  pressed_ = hit;
  if (auto longPress = nearestRecognizer<LongPressGestureRecognizer>(hit.get())) {
    longPress_ = longPress;
    pressTimer_ = RunLoop::main().scheduleTimer(std::max(0.0, longPress->minimumPressDuration),
                                                false, [this](Timer&) { longPressReached(); });
  }
}

void WindowHost::longPressReached() {
  pressTimer_.reset();
  auto longPress = longPress_.lock();
  auto touched = pressed_.lock();
  if (!longPress || panning_) return;
  if (!longPress->deliver(GestureState::Began, last_, touched.get())) return;
  longPressing_ = true;
  // From here the press is the long press's: no tap, no pan, no highlighted button.
  if (auto control = highlighted_.lock()) control->setHighlighted(false);
  highlighted_.reset();
}

void WindowHost::cancelLongPress() {
  if (pressTimer_) pressTimer_->invalidate();
  pressTimer_.reset();
  longPress_.reset();
  longPressing_ = false;
}

void WindowHost::touchMoved(double x, double y) {
  last_ = {x, y};
  record(last_);
  if (longPressing_) {
    if (auto longPress = longPress_.lock())
      longPress->deliver(GestureState::Changed, last_, pressed_.lock().get());
    return;
  }
  Point t{x - start_.x, y - start_.y};
  if (!panning_ && std::hypot(t.x, t.y) < kTapSlop) return;
  if (!panning_) {
    panning_ = true;
    cancelLongPress();
    if (auto control = highlighted_.lock()) control->setHighlighted(false);
    const bool vertical = std::abs(t.y) >= std::abs(t.x);
    auto scroll = scrollViewFor(pressed_.lock().get(), vertical);
    // A scroll view inside the pan's view that moves this way lies nearer the finger and takes
    // the drag (a strip of posters sideways in a drawer that a drag up or down moves).
    if (auto owner = panView_.lock(); owner && scroll && scroll != owner &&
                                      scroll->isDescendantOfView(owner.get()) &&
                                      scrollsAlong(*scroll, vertical)) {
      pan_.reset();
      panView_.reset();
    }
    if (auto pan = pan_.lock()) {
      pan->deliverPan(GestureState::Began, start_, {0, 0}, {0, 0}, panView_.lock().get());
    } else if (auto taker =
                   vertical ? nullptr : takerOfDragAcross(pressed_.lock().get(), start_, t)) {
      across_ = taker;
    } else if (scroll) {
      scrollView_ = scroll;
      scroll->beginDragging();
    }
  }
  if (!across_.expired()) return;  // the view that took it hears only where it ends
  if (auto pan = pan_.lock()) {
    pan->deliverPan(GestureState::Changed, last_, t, {0, 0}, panView_.lock().get());
  } else if (auto scroll = scrollView_.lock()) {
    // The content follows the finger along the ways it scrolls.
    scroll->dragMoved(
        {scrollsAlong(*scroll, false) ? t.x : 0, scrollsAlong(*scroll, true) ? t.y : 0});
    scroll->flashScrollIndicators();
  }
}

void WindowHost::touchEnded(double x, double y) {
  const std::optional<double> liftedAt = inputAt_;
  // A quick flick may bring its press and release with no move between: it is still a drag.
  if (!panning_ && !longPressing_ && std::hypot(x - start_.x, y - start_.y) >= kTapSlop)
    touchMoved(x, y);
  inputAt_ = liftedAt;
  last_ = {x, y};
  record(last_);
  if (auto control = highlighted_.lock()) control->setHighlighted(false);
  highlighted_.reset();
  Point t{x - start_.x, y - start_.y};
  if (longPressing_) {
    if (auto longPress = longPress_.lock())
      longPress->deliver(GestureState::Ended, last_, pressed_.lock().get());
  } else if (!panning_) {
    tap(start_);
  } else if (auto pan = pan_.lock()) {
    pan->deliverPan(GestureState::Ended, last_, t, {0, 0}, panView_.lock().get());
  } else if (auto across = across_.lock()) {
    across->dragAcrossEnded(t);
  } else if (auto scroll = scrollView_.lock()) {
    if (!scrollsAlong(*scroll, false)) t.x = 0;
    if (!scrollsAlong(*scroll, true)) t.y = 0;
    scroll->dragMoved(t);
    // The offset goes against the finger.
    const Point speed = liftSpeed();
    scroll->endDragging({t.x != 0 ? -speed.x : 0, t.y != 0 ? -speed.y : 0});
  }
  cancelLongPress();
  panning_ = false;
  pan_.reset();
  scrollView_.reset();
  across_.reset();
  pressed_.reset();
}

void WindowHost::scroll(double x, double y, double dx, double dy) {
  if (inKeyboardArea({x, y})) return;
  window_->layoutIfNeeded();
  ViewPtr hit = window_->hitTest({x, y});
  // A view that turns by notches (a picker's wheel) takes it before any list scrolls.
  const Point notches{dx / kPointsPerWheelNotch, dy / kPointsPerWheelNotch};
  for (ViewPtr v = hit; v; v = v->superviewPtr())
    if (v->handleWheel(notches)) return;
  const bool vertical = std::abs(dy) >= std::abs(dx);
  auto view = scrollViewFor(hit.get(), vertical);
  // Content moves against the offset.
  if (view) view->drag({-dx, -dy});
}

bool WindowHost::beginPinch(Point p) {
  if (pinchActive_) endPinch();
  if (inKeyboardArea(p)) return false;
  window_->layoutIfNeeded();
  ViewPtr hit = window_->hitTest(p);
  for (View* v = hit.get(); v; v = v->superview()) {
    for (const auto& g : std::vector(v->gestureRecognizers())) {
      auto pinch = std::dynamic_pointer_cast<PinchGestureRecognizer>(g);
      if (!pinch || !pinch->isEnabled()) continue;
      pinch->scale = 1;
      pinch->velocity = 0;
      if (!pinch->deliver(GestureState::Began, p, hit.get())) continue;
      pinchRecognizer_ = pinch;
      zoomView_.reset();
      break;
    }
    if (!pinchRecognizer_.expired()) break;
    if (auto* scroll = dynamic_cast<ScrollView*>(v);
        scroll && scroll->maximumZoomScale() > scroll->minimumZoomScale()) {
      zoomView_ = std::static_pointer_cast<ScrollView>(scroll->shared_from_this());
      pinchStartZoom_ = scroll->zoomScale();
      break;
    }
  }
  if (pinchRecognizer_.expired() && zoomView_.expired()) return false;
  pinchTouched_ = hit;
  pinchAt_ = p;
  pinchScale_ = 1;
  pinchTime_ = RunLoop::main().now();
  pinchActive_ = true;
  return true;
}

void WindowHost::changePinch(double scale) {
  if (!pinchActive_ || !(scale > 0)) return;
  double now = RunLoop::main().now();
  double elapsed = now - pinchTime_;
  if (auto pinch = pinchRecognizer_.lock()) {
    pinch->velocity = elapsed > 0 ? (scale - pinchScale_) / elapsed : 0;
    pinch->scale = scale;
    pinch->deliver(GestureState::Changed, pinchAt_, pinchTouched_.lock().get());
  } else if (auto scroll = zoomView_.lock()) {
    scroll->setZoomScale(pinchStartZoom_ * scale);
  }
  pinchScale_ = scale;
  pinchTime_ = now;
}

void WindowHost::endPinch() {
  if (wheelRest_) wheelRest_->invalidate();
  wheelRest_.reset();
  if (!pinchActive_) return;
  pinchActive_ = false;
  wheelPinch_ = false;
  auto pinch = pinchRecognizer_.lock();
  auto scroll = zoomView_.lock();
  auto touched = pinchTouched_.lock();
  pinchRecognizer_.reset();
  zoomView_.reset();
  pinchTouched_.reset();
  if (pinch) {
    pinch->scale = pinchScale_;
    pinch->deliver(GestureState::Ended, pinchAt_, touched.get());
  } else if (scroll) {
    scroll->zoom(pinchStartZoom_ * pinchScale_);
  }
}

void WindowHost::pinch(double x, double y, double scale) {
  if (pinchActive_ && !wheelPinch_) return;  // a drag pinch is under way
  if (!pinchActive_) {
    if (!beginPinch({x, y})) return;
    wheelPinch_ = true;
  }
  double total = pinchScale_ * scale;
  // Turning the wheel past the zoom limits must not store up a scale the other way has to undo.
  if (auto scroll = zoomView_.lock(); scroll && pinchStartZoom_ > 0)
    total = std::clamp(total, scroll->minimumZoomScale() / pinchStartZoom_,
                       scroll->maximumZoomScale() / pinchStartZoom_);
  changePinch(total);
  if (wheelRest_) wheelRest_->invalidate();
  wheelRest_ = RunLoop::main().scheduleTimer(kWheelPinchRest, false, [this](Timer&) {
    wheelRest_.reset();
    if (wheelPinch_) endPinch();
  });
}

void WindowHost::pinchBegan(double x, double y) {
  if (beginPinch({x, y})) wheelPinch_ = false;
}

void WindowHost::pinchChanged(double scale) {
  if (!wheelPinch_) changePinch(scale);
}

void WindowHost::pinchEnded() {
  if (!wheelPinch_) endPinch();
}

void WindowHost::key(Key key) {
  Keyboard& keyboard = Keyboard::shared();
  switch (key) {
    case Key::Return:
      keyboard.pressReturn();
      break;
    case Key::Backspace:
      keyboard.deleteBackward();
      break;
    case Key::Escape:
      window_->endEditing(true);
      break;
    default:
      break;
  }
}

void WindowHost::textInput(const std::string& utf8) { Keyboard::shared().type(utf8); }

}  // namespace rg::render
