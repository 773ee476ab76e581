#include "platform/render/WindowHost.h"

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
// A press that moves less than this is a tap.
constexpr double kTapSlop = 8;

template <class T>
std::shared_ptr<T> nearest(View* view) {
  for (View* v = view; v; v = v->superview())
    if (auto* hit = dynamic_cast<T*>(v)) return std::static_pointer_cast<T>(hit->shared_from_this());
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

bool inKeyboardArea(Point p) {
  Keyboard& keyboard = Keyboard::shared();
  return keyboard.isVisible() && keyboard.frame().contains(p);
}
}  // namespace

bool isAnimating(const View& view) {
  if (view.isHidden()) return false;
  if (view.hasRunningAnimations() || !view.layer().animationKeys().empty() || view.layer().activeTransition())
    return true;
  for (const ViewPtr& child : view.subviews())
    if (isAnimating(*child)) return true;
  return false;
}

WindowHost::WindowHost(std::shared_ptr<Window> window) : window_(std::move(window)) {}

double WindowHost::widthPoints() const { return window_->bounds().width(); }
double WindowHost::heightPoints() const { return window_->bounds().height(); }
void WindowHost::draw(Canvas& canvas) {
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
  Application& app = Application::shared();
  mix(h, uint64_t(app.isStatusBarHidden()) * 2 + uint64_t(app.statusBarStyle() == StatusBarStyle::LightContent) * 4 +
             uint64_t(app.isNetworkActivityIndicatorVisible()) * 8);
  // The status bar's clock turns over each minute.
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(RunLoop::main().clock().wallNow().time_since_epoch());
  mix(h, uint64_t(minutes.count()));
  return h;
}

bool WindowHost::hasChanges() { return signature() != drawn_; }
bool WindowHost::isAnimating() const { return render::isAnimating(*window_); }

bool WindowHost::tap(Point p) {
  for (const KeyboardKey& key : keyboardKeys()) {
    Rect box{key.box.x, key.box.y, key.box.w, key.box.h};
    if (!box.contains(p)) continue;
    Keyboard& keyboard = Keyboard::shared();
    switch (key.kind) {
      case KeyboardKey::Kind::Insert:
      case KeyboardKey::Kind::Space: return keyboard.type(key.text);
      case KeyboardKey::Kind::Backspace: return keyboard.deleteBackward();
      case KeyboardKey::Kind::Return: return keyboard.pressReturn();
      case KeyboardKey::Kind::Inert: return true;
    }
  }
  if (inKeyboardArea(p)) return true;  // between keys: the keyboard swallows it
  Rect accessoryFrame;
  if (View* accessory = keyboardAccessory(&accessoryFrame); accessory && accessoryFrame.contains(p)) {
    Point local{p.x - accessoryFrame.x() + accessory->bounds().x(), p.y - accessoryFrame.y() + accessory->bounds().y()};
    for (ViewPtr hit = accessory->hitTest(local); hit; hit = hit->superviewPtr()) {
      if (hit->handleTap(hit->convertPointFromView(local, accessory))) return true;
      if (hit.get() == accessory) break;
    }
    return true;
  }
  return window_->sendTap(p) != nullptr;
}

void WindowHost::touchBegan(double x, double y) {
  start_ = last_ = {x, y};
  panning_ = false;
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
  auto scroll = nearest<ScrollView>(hit.get());
  if (scroll && !scroll->isScrollEnabled()) scroll = nullptr;
  scrollView_ = scroll;
  if (scroll) scrollStartOffset_ = scroll->contentOffset();
}

void WindowHost::touchMoved(double x, double y) {
  last_ = {x, y};
  Point t{x - start_.x, y - start_.y};
  if (!panning_ && std::hypot(t.x, t.y) < kTapSlop) return;
  if (!panning_) {
    panning_ = true;
    if (auto control = highlighted_.lock()) control->setHighlighted(false);
    if (auto pan = pan_.lock()) pan->deliverPan(GestureState::Began, start_, {0, 0}, {0, 0}, panView_.lock().get());
  }
  if (auto pan = pan_.lock()) {
    pan->deliverPan(GestureState::Changed, last_, t, {0, 0}, panView_.lock().get());
  } else if (auto scroll = scrollView_.lock()) {
    // Follow the finger while it moves; the drag proper is delivered when it lets go.
    scroll->setContentOffset({scrollStartOffset_.x - (scroll->contentSize().width > scroll->bounds().width() ? t.x : 0),
                              scrollStartOffset_.y - t.y});
  }
}

void WindowHost::touchEnded(double x, double y) {
  last_ = {x, y};
  if (auto control = highlighted_.lock()) control->setHighlighted(false);
  highlighted_.reset();
  Point t{x - start_.x, y - start_.y};
  if (!panning_) {
    tap(start_);
  } else if (auto pan = pan_.lock()) {
    pan->deliverPan(GestureState::Ended, last_, t, {0, 0}, panView_.lock().get());
  } else if (auto scroll = scrollView_.lock()) {
    scroll->setContentOffset(scrollStartOffset_);
    if (scroll->contentSize().width <= scroll->bounds().width()) t.x = 0;
    scroll->drag(t);
  }
  panning_ = false;
  pan_.reset();
  scrollView_.reset();
}

void WindowHost::scroll(double x, double y, double dx, double dy) {
  auto view = nearest<ScrollView>(window_->hitTest({x, y}).get());
  while (view && !view->isScrollEnabled()) view = nearest<ScrollView>(view->superview());
  // Content moves against the offset.
  if (view) view->drag({-dx, -dy});
}

void WindowHost::pinch(double x, double y, double scale) {
  for (auto view = nearest<ScrollView>(window_->hitTest({x, y}).get()); view; view = nearest<ScrollView>(view->superview())) {
    if (view->maximumZoomScale() > view->minimumZoomScale()) {
      view->zoom(view->zoomScale() * scale);
      return;
    }
  }
}

void WindowHost::key(Key key) {
  Keyboard& keyboard = Keyboard::shared();
  switch (key) {
    case Key::Return: keyboard.pressReturn(); break;
    case Key::Backspace: keyboard.deleteBackward(); break;
    case Key::Escape: window_->endEditing(true); break;
    default: break;
  }
}

void WindowHost::textInput(const std::string& utf8) { Keyboard::shared().type(utf8); }

}  // namespace rg::render
