/*
 * Implements the view tree. Each view keeps a center, bounds and transform from which its frame is
 * derived, strong subviews with a raw back pointer to the superview, and flags that carry layout
 * requests up and layout passes down. Animation blocks sit on a global stack; setters inside one
 * record a PropertyAnimation from the shown value to the new model value, and presentation getters
 * interpolate those records by the run-loop clock. Layer keeps keyed layer animations and
 * transitions with their own end timers. The window holds the first responder, which views hand
 * over here, telling Keyboard of each change.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace rg {
namespace {

// Indices of the animatable properties; a PropertyAnimation stores one, and a newer record
// replaces any older one with the same index.
enum Prop { kCenter, kBoundsSize, kBoundsOrigin, kAlpha, kTransform, kBackground };

// The end of an animation block with a completion: pending until the completion has run (or its
// task was dropped with the run loop's). What the completion does (a view taken away) is part of
// the motion, so the block's animations go on until then.
struct AnimationEnd {
  bool pending = true;
};

// One open animation block: its timing, whether performWithoutAnimation opened it, how many
// changes it recorded, and the shared end its recorded animations keep.
struct AnimationContext {
  double duration = 0;
  AnimationOptions options;
  bool disabled = false;
  int recorded = 0;
  std::shared_ptr<AnimationEnd> end;
};
// Open blocks, innermost last; nested blocks push and pop around their closures, so only the
// innermost decides whether a change animates.
std::vector<AnimationContext>& contexts() {
  static std::vector<AnimationContext> stack;
  return stack;
}

double now() { return RunLoop::main().now(); }

// Whether an animation block is recording changes now: otherwise a setter need not work out
// where the view is shown from (which reads the clock and builds the values).
bool recordingAnimations() {
  const auto& all = contexts();
  return !all.empty() && !all.back().disabled && all.back().duration > 0;
}

// Flattens a value into the numbers a PropertyAnimation interpolates component by component.
std::vector<double> vec(Point p) { return {p.x, p.y}; }
std::vector<double> vec(Size s) { return {s.width, s.height}; }
std::vector<double> vec(const AffineTransform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
std::vector<double> vec(const Color& c) { return {c.r, c.g, c.b, c.a}; }

// Whether a responder change is a hand-over between two text inputs (the keyboard stays up).
bool handingOver = false;

}  // namespace

double applyCurve(AnimationCurve curve, double t) {
  t = std::clamp(t, 0.0, 1.0);
  switch (curve) {
    case AnimationCurve::Linear:
      return t;
    case AnimationCurve::EaseIn:
      return t * t;
    case AnimationCurve::EaseOut:
      return 1 - (1 - t) * (1 - t);
    case AnimationCurve::EaseInOut:
      return t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
  }
  return t;
}

// One recorded change of a view property, with from and to as flattened components; begin already
// includes the block's delay.
struct View::PropertyAnimation {
  int property;
  std::vector<double> from, to;
  double begin, duration;
  AnimationCurve curve;
  std::shared_ptr<const AnimationEnd> end;
  // Whether the value is still being interpolated.
  bool running(double t) const { return t < begin + duration; }
  // Whether it, or its block's completion, has still to come.
  bool underWay(double t) const { return running(t) || (end && end->pending); }
};

// ---- Layer

void Layer::addAnimation(LayerAnimation animation, const std::string& key) {
  // Stamped here, so any beginTime the caller set is overwritten.
  animation.beginTime = now();
  // Adding under a key already in use replaces that entry, running its completion with false if it
  // was still going.
  removeAnimationForKey(key);
  Entry e;
  e.key = key;
  e.serial = ++serial_;
  // Running time over all repeats; a repeatCount of 0 or less is raised to 1e-9, giving a
  // near-zero total. Example: duration 2 and repeatCount 3 give a timer after 6 seconds.
  const double total = animation.duration * std::max(animation.repeatCount, 1e-9);
  e.animation = std::move(animation);
  entries_.push_back(std::move(e));
  // Only an end that does something (a removal, a completion) is waited for: a long spin kept on
  // its view would otherwise hold the view's memory in the run loop for hours after it goes.
  const LayerAnimation& added = *entries_.back().animation;
  // No timer for an unowned layer, a total beyond 1e6 seconds, or an animation that neither
  // removes itself nor has a completion.
  if (!owner_ || total > 1e6 || (!added.removedOnCompletion && !added.completion)) return;
  std::weak_ptr<View> weak = owner_->weak_from_this();
  // The serial, not the key, finds the entry later: by the time the timer fires the key may belong
  // to a newer animation.
  const uint64_t serial = serial_;
  // A timer, not a plain delayed task: it goes with the animation (see removeAnimationForKey and
  // ~Layer), where a task would hold the view's memory until the end of a day-long spin.
  entries_.back().end = RunLoop::main().scheduleTimer(total, false, [weak, serial](Timer&) {
    // The view may be gone by now; holding it weakly keeps the timer from keeping it alive.
    auto view = weak.lock();
    if (!view) return;
    auto& entries = view->layer().entries_;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& x) { return x.serial == serial; });
    if (it == entries.end() || !it->animation) return;
    // Copied before the erase, which destroys the entry holding it.
    auto completion = it->animation->completion;
    if (it->animation->removedOnCompletion) entries.erase(it);
    if (completion) completion(true);
  });
}

// Each entry's end timer is invalidated with it, as removeAnimationForKey does for a single entry.
Layer::~Layer() {
  for (auto& e : entries_)
    if (e.end) e.end->invalidate();
}

// Transitions get no timer: expire drops them once their duration has passed, whenever keys,
// hasAnimations or activeTransition are next read.
void Layer::addTransition(Transition transition, const std::string& key) {
  transition.beginTime = now();
  removeAnimationForKey(key);
  Entry e;
  e.key = key;
  e.serial = ++serial_;
  e.transition = transition;
  entries_.push_back(std::move(e));
}

void Layer::removeAnimationForKey(const std::string& key) {
  auto it =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == entries_.end()) return;
  std::function<void(bool)> completion;
  // The completion gets false only if the animation had not yet reached its end across all
  // repeats; one already past its end is dropped without a call.
  if (it->animation && it->animation->completion &&
      now() < it->animation->beginTime + it->animation->duration * it->animation->repeatCount)
    completion = it->animation->completion;
  if (it->end) it->end->invalidate();
  // Erased before the completion runs, so a completion that adds a new animation under the same
  // key keeps it.
  entries_.erase(it);
  if (completion) completion(false);
}

void Layer::removeAllAnimations() {
  // Keys are copied first because each removal erases from entries_ and may run completions that
  // change it.
  auto keys = animationKeys();
  for (auto& k : keys) removeAnimationForKey(k);
}

const LayerAnimation* Layer::animationForKey(const std::string& key) const {
  for (auto& e : entries_)
    if (e.key == key && e.animation) return &*e.animation;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  // Finished transitions are dropped first so their keys are not reported.
  expire();
  std::vector<std::string> keys;
  for (auto& e : entries_) keys.push_back(e.key);
  return keys;
}

bool Layer::hasAnimations() const {
  expire();
  return !entries_.empty();
}

// Only transitions leave here; animations leave through their end timer or removeAnimationForKey.
void Layer::expire() const {
  if (entries_.empty()) return;
  double t = now();
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const Entry& e) {
                                  return e.transition &&
                                         t >= e.transition->beginTime + e.transition->duration;
                                }),
                 entries_.end());
}

const Transition* Layer::activeTransition() const {
  expire();
  // Searched from the back, so the newest transition wins.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->transition) return &*it->transition;
  return nullptr;
}

double Layer::transitionProgress() const {
  const Transition* t = activeTransition();
  // No transition, or one of zero length, counts as finished: progress 1.
  if (!t || t->duration <= 0) return 1;
  return applyCurve(t->curve, (now() - t->beginTime) / t->duration);
}

namespace {
// The value at time t, or nothing outside the run. Example: from 0 by 10, duration 2, repeatCount
// 3, cumulative, linear, elapsed 3: cycle 1, frac 0.5, value 0 + 10 * 0.5 + 10 = 15.
std::optional<double> animatedValue(const LayerAnimation& a, double t) {
  double elapsed = t - a.beginTime;
  double total = a.duration * a.repeatCount;
  if (elapsed < 0 || a.duration <= 0 || elapsed >= total) return std::nullopt;
  double from = a.fromValue.value_or(0);
  // toValue wins over byValue; with neither, to equals from and the value stays constant.
  double to = a.toValue ? *a.toValue : from + a.byValue.value_or(0);
  double cycle = std::floor(elapsed / a.duration);
  double frac = applyCurve(a.curve, (elapsed - cycle * a.duration) / a.duration);
  return from + (to - from) * frac + (a.cumulative ? cycle * (to - from) : 0);
}
}  // namespace

double Layer::presentationRotation() const {
  double sum = 0, t = now();
  // All running rotation animations add up rather than override each other.
  for (auto& e : entries_)
    if (e.animation && (e.animation->keyPath == "transform.rotation.z" ||
                        e.animation->keyPath == "transform.rotation"))
      if (auto v = animatedValue(*e.animation, t)) sum += *v;
  return sum;
}

std::optional<double> Layer::presentationOpacity() const {
  std::optional<double> out;
  double t = now();
  // A later running opacity animation overrides an earlier one; with none running the result is
  // empty and the view's own alpha is used.
  for (auto& e : entries_)
    if (e.animation && e.animation->keyPath == "opacity")
      if (auto v = animatedValue(*e.animation, t)) out = v;
  return out;
}

// ---- View

View::View() { layer_.owner_ = this; }
View::View(const Rect& frame) : View() { setFrame(frame); }
// Gestures and subviews may be held elsewhere and outlive this view, so their back pointers are
// cleared.
View::~View() {
  for (auto& g : gestures_) g->view_ = nullptr;
  for (auto& s : subviews_) s->superview_ = nullptr;
}

// The bounds size centered at the origin, put through the transform and moved to center, so under
// rotation the frame is the bounding box of the turned rectangle. Example: bounds 100x40, center
// (60, 30), identity: frame (10, 10, 100, 40).
Rect View::frame() const {
  Rect local{-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width,
             bounds_.size.height};
  if (transform_.isIdentity()) return local.offsetBy(center_.x, center_.y);
  return transform_.apply(local).offsetBy(center_.x, center_.y);
}

void View::setFrame(const Rect& f) {
  Size old = bounds_.size;
  Point oldCenter = center_;
  Size newSize = f.size;
  // The frame size is divided by the scale so the transformed bounds cover it; example: scale 2
  // and frame width 200 give bounds width 100. Under a rotation or a non-positive scale the frame
  // size is used as given.
  if (!transform_.isIdentity()) {
    // Keep the transform: the bounds take the size that the transform maps onto the frame.
    double sx = transform_.scaleX(), sy = transform_.scaleY();
    if (std::fabs(std::sin(transform_.rotationAngle())) < 1e-9 && sx > 0 && sy > 0)
      newSize = {f.size.width / sx, f.size.height / sy};
  }
  // Recorded before the model changes, so the animation runs from what is shown now, possibly
  // mid-flight, to the new value.
  if (recordingAnimations()) recordAnimation(kCenter, vec(presentationCenter()), vec(f.center()));
  if (recordingAnimations())
    recordAnimation(kBoundsSize, vec(presentationBounds().size), vec(newSize));
  center_ = f.center();
  bounds_.size = newSize;
  // Only a real size change relayouts and autoresizes subviews; a move alone just redraws.
  if (old != newSize) boundsSizeChanged(old);
  if (oldCenter != center_ || old != newSize) setNeedsDisplay();
}

void View::setBounds(const Rect& b) {
  Size old = bounds_.size;
  if (recordingAnimations())
    recordAnimation(kBoundsSize, vec(presentationBounds().size), vec(b.size));
  if (recordingAnimations())
    recordAnimation(kBoundsOrigin, vec(presentationBounds().origin), vec(b.origin));
  bounds_ = b;
  if (old != b.size) boundsSizeChanged(old);
  setNeedsDisplay();
}

void View::setCenter(Point c) {
  if (recordingAnimations()) recordAnimation(kCenter, vec(presentationCenter()), vec(c));
  center_ = c;
  setNeedsDisplay();
}

void View::setTransform(const AffineTransform& t) {
  if (recordingAnimations())
    recordAnimation(kTransform, vec(presentationTransformWithoutLayer()), vec(t));
  transform_ = t;
  setNeedsDisplay();
}

void View::setAlpha(double a) {
  a = std::clamp(a, 0.0, 1.0);
  // Clamped before recording so no animation aims outside 0..1.
  if (recordingAnimations()) recordAnimation(kAlpha, {presentationAlpha()}, {a});
  alpha_ = a;
  setNeedsDisplay();
}

void View::setHidden(bool h) {
  hidden_ = h;
  // Hiding takes first responder from this view or any descendant holding it.
  if (h) {
    Window* w = window();
    if (w && w->firstResponder_ && w->firstResponder_->isDescendantOfView(this))
      w->firstResponder_->resignFirstResponder();
  }
  setNeedsDisplay();
}

void View::setBackgroundColor(const Color& c) {
  if (recordingAnimations())
    recordAnimation(kBackground, vec(presentationBackgroundColor()), vec(c));
  backgroundColor_ = c;
  setNeedsDisplay();
}

Color View::tintColor() const {
  // The nearest ancestor with its own tint color decides; systemBlue when none has one.
  for (const View* v = this; v; v = v->superview_)
    if (v->tintColor_) return *v->tintColor_;
  return Color::systemBlue();
}

ViewPtr View::viewWithTag(int tag) {
  // Depth first, this view before its subviews, which are searched in list order; the first match
  // wins.
  if (tag_ == tag) return shared_from_this();
  for (auto& s : subviews_)
    if (auto found = s->viewWithTag(tag)) return found;
  return nullptr;
}

ViewPtr View::superviewPtr() const { return superview_ ? superview_->shared_from_this() : nullptr; }

void View::addSubview(ViewPtr view) { insertSubview(std::move(view), subviews_.size()); }

void View::insertSubview(ViewPtr view, size_t index) {
  if (!view || view.get() == this) return;
  // Re-adding a current subview only reorders: no move notifications and no layout. The index
  // counts the view in its old place, so it drops by one when moving later. Example: v at 1 in [a,
  // v, b, c], index 3: erase gives [a, b, c], insert at 2 gives [a, b, v, c].
  if (view->superview_ == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    size_t old = static_cast<size_t>(it - subviews_.begin());
    subviews_.erase(it);
    if (index > old) --index;
    subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
    return;
  }
  // Read before the old superview lets go, so a move between windows, or into or out of one, is
  // noticed.
  Window* oldWindow = view->window();
  // A view has one superview: it leaves the old one first, which also ends editing in it if it was
  // in a window.
  if (view->superview_) view->removeFromSuperview();
  view->willMoveToSuperview(this);
  view->superview_ = this;
  if (subviews_.capacity() == 0) subviews_.reserve(4);  // most views have a few, made at once
  subviews_.insert(subviews_.begin() + std::min(index, subviews_.size()), view);
  view->setNeedsLayout();
  view->didMoveToSuperview();
  // Window notifications run down the moved subtree only when its window actually changed.
  if (oldWindow != view->window()) view->notifyWindowChange();
  setNeedsLayout();
}

void View::insertSubviewBelow(ViewPtr view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == sibling; });
  // A sibling not found puts the view at the back, index 0.
  insertSubview(std::move(view),
                it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(ViewPtr view, const View* sibling) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == sibling; });
  // A sibling not found puts the view at the front.
  insertSubview(std::move(view), it == subviews_.end()
                                     ? subviews_.size()
                                     : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::removeFromSuperview() {
  if (!superview_) return;
  Window* w = window();
  // What leaves the window stops editing, whatever its delegate says, and the keyboard goes.
  if (w) endEditing(true);
  // Held while detaching, since the superview's list may own the last reference.
  auto keep = shared_from_this();
  willMoveToSuperview(nullptr);
  superview_->detach(this);
  superview_ = nullptr;
  didMoveToSuperview();
  if (w) notifyWindowChange();
}

void View::detach(View* child) {
  // A child is held once. Searched from the top: views are mostly removed from the top down
  // (a container emptied from its last subview), which then costs nothing per removal.
  auto it = std::find_if(subviews_.rbegin(), subviews_.rend(),
                         [&](const ViewPtr& v) { return v.get() == child; });
  // base() of the next reverse iterator points at the found element itself.
  if (it != subviews_.rend()) subviews_.erase(std::next(it).base());
  setNeedsLayout();
}

void View::notifyWindowChange() {
  // A screen's view entering or leaving the window (ViewController.h says which calls it gets).
  if (viewController_) viewController_->viewWindowChanged(window() != nullptr);
  didMoveToWindow();
  // Over a copy, as a subview may change the list; a few are copied without the heap (a button
  // has three, and a hall of seats adds thousands of buttons).
  constexpr size_t kFew = 8;
  if (subviews_.size() <= kFew) {
    std::array<ViewPtr, kFew> few;
    const size_t n = subviews_.size();
    std::copy(subviews_.begin(), subviews_.end(), few.begin());
    for (size_t i = 0; i < n; ++i) few[i]->notifyWindowChange();
    return;
  }
  auto copy = subviews_;
  for (auto& s : copy) s->notifyWindowChange();
}

void View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  // Held across the erase, which could otherwise drop the last reference.
  auto keep = *it;
  subviews_.erase(it);
  subviews_.push_back(keep);
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const ViewPtr& v) { return v.get() == view; });
  if (it == subviews_.end()) return;
  auto keep = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), keep);
}

bool View::isDescendantOfView(const View* view) const {
  // A view counts as its own descendant.
  for (const View* v = this; v; v = v->superview_)
    if (v == view) return true;
  return false;
}

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return v->isWindow_ ? static_cast<Window*>(const_cast<View*>(v)) : nullptr;
}

void View::setNeedsLayout() {
  needsLayout_ = true;
  // Stops at the first ancestor already marked, so repeated requests from one subtree cost little.
  for (View* p = superview_; p && !p->descendantNeedsLayout_; p = p->superview_)
    p->descendantNeedsLayout_ = true;
}

// Own layout first, with the controller's will and did hooks around it, then the subviews that
// asked; the flag is cleared before layoutSubviews so a request made during it is kept for the
// next pass.
void View::layoutIfNeeded() {
  if (needsLayout_) {
    needsLayout_ = false;
    if (viewController_) viewController_->viewWillLayoutSubviews();
    layoutSubviews();
    if (viewController_) viewController_->viewDidLayoutSubviews();
  }
  if (!descendantNeedsLayout_) return;
  // Cleared before the children are visited, so a child asking again during this pass marks its
  // ancestors anew.
  descendantNeedsLayout_ = false;
  // By index, holding each child while it lays out: a layout may add or remove siblings.
  for (size_t i = 0; i < subviews_.size(); ++i) {
    ViewPtr child = subviews_[i];
    child->layoutIfNeeded();
  }
}

// Returns the current size, so sizeToFit leaves a plain view unchanged.
Size View::sizeThatFits(Size) const { return bounds_.size; }

void View::sizeToFit() {
  // Keeps the frame's origin and takes the fitted size.
  Size s = sizeThatFits(bounds_.size);
  Rect f = frame();
  setFrame({f.origin, s});
}

void View::boundsSizeChanged(Size oldSize) {
  setNeedsLayout();
  // Subviews are resized against the old size so margins can be compared before and after.
  if (autoresizesSubviews_) resizeSubviews(oldSize);
}

namespace {
// Shares `delta` among the flexible parts in proportion to their sizes (evenly when all are 0).
void distribute(double delta, bool flexA, double& a, bool flexB, double& b, bool flexC, double& c) {
  int count = flexA + flexB + flexC;
  if (count == 0) return;
  double total = (flexA ? a : 0) + (flexB ? b : 0) + (flexC ? c : 0);
  auto share = [&](bool flex, double& v) {
    if (!flex) return;
    // Example: delta 30 with a flexible width of 100 and right margin of 50 (total 150): the width
    // grows by 20 and the margin by 10.
    v += total > 0 ? delta * v / total : delta / count;
  };
  double a0 = a, b0 = b, c0 = c;
  (void)a0, (void)b0, (void)c0;
  share(flexA, a);
  share(flexB, b);
  share(flexC, c);
}
}  // namespace

// Each masked subview gets the change in width shared among its flexible left margin, width and
// right margin, and the change in height likewise; fixed parts keep their sizes and negative sizes
// are cut to 0.
void View::resizeSubviews(Size oldSize) {
  Size now = bounds_.size;
  for (auto& s : subviews_) {
    unsigned m = s->autoresizingMask_;
    if (m == AutoresizingNone) continue;
    Rect f = s->frame();
    // Right and bottom margins are measured against the old size, since the new size is what gets
    // distributed.
    double left = f.minX(), width = f.width(), right = oldSize.width - f.maxX();
    distribute(now.width - oldSize.width, m & AutoresizingFlexibleLeftMargin, left,
               m & AutoresizingFlexibleWidth, width, m & AutoresizingFlexibleRightMargin, right);
    double top = f.minY(), height = f.height(), bottom = oldSize.height - f.maxY();
    distribute(now.height - oldSize.height, m & AutoresizingFlexibleTopMargin, top,
               m & AutoresizingFlexibleHeight, height, m & AutoresizingFlexibleBottomMargin,
               bottom);
    s->setFrame({left, top, std::max(0.0, width), std::max(0.0, height)});
  }
}

// ---- Coordinates

namespace {
// Maps a point in v's bounds to its superview: offset from the bounds center, through the
// transform, then onto v's center.
Point toParent(const View& v, Point p) {
  Rect b = v.bounds();
  Point d{p.x - b.origin.x - b.size.width / 2, p.y - b.origin.y - b.size.height / 2};
  Point t = v.transform().apply(d);
  return {v.center().x + t.x, v.center().y + t.y};
}
// The inverse of toParent, through the inverted transform.
Point fromParent(const View& v, Point p) {
  Point d{p.x - v.center().x, p.y - v.center().y};
  Point t = v.transform().inverted().apply(d);
  Rect b = v.bounds();
  return {t.x + b.origin.x + b.size.width / 2, t.y + b.origin.y + b.size.height / 2};
}
}  // namespace

Point View::convertPointToView(Point p, const View* view) const {
  // Up to the root, then down to `view`.
  for (const View* v = this; v->superview_; v = v->superview_) p = toParent(*v, p);
  // With no target view the point stays in the root's coordinates.
  if (!view) return p;
  std::vector<const View*> chain;
  // The target's chain up to, but not including, the root; walked in reverse to come down from the
  // root.
  for (const View* v = view; v->superview_; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromParent(**it, p);
  return p;
}

Point View::convertPointFromView(Point p, const View* view) const {
  // Converting from a view is that view's conversion to this one.
  if (view) return view->convertPointToView(p, this);
  std::vector<const View*> chain;
  for (const View* v = this; v->superview_; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromParent(**it, p);
  return p;
}

Rect View::visibleRectInWindow() const {
  Rect r = convertRectToView(bounds(), nullptr);
  // Each clipping ancestor narrows the rect to its own bounds, and the window's bounds cut what is
  // left.
  for (const View* s = superview(); s; s = s->superview())
    if (s->clipsToBounds()) r = r.intersection(s->convertRectToView(s->bounds(), nullptr));
  if (const Window* w = window()) r = r.intersection(w->bounds());
  return r;
}

Rect View::convertRectToView(const Rect& r, const View* view) const {
  // All four corners are mapped and their bounding box taken, so a rotated view gives an
  // axis-aligned rect that contains it.
  Point a = convertPointToView({r.minX(), r.minY()}, view),
        b = convertPointToView({r.maxX(), r.maxY()}, view);
  Point c = convertPointToView({r.maxX(), r.minY()}, view),
        d = convertPointToView({r.minX(), r.maxY()}, view);
  double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect View::convertRectFromView(const Rect& r, const View* view) const {
  Point a = convertPointFromView({r.minX(), r.minY()}, view),
        b = convertPointFromView({r.maxX(), r.maxY()}, view);
  Point c = convertPointFromView({r.maxX(), r.minY()}, view),
        d = convertPointFromView({r.minX(), r.maxY()}, view);
  double x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  double y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return {x0, y0, x1 - x0, y1 - y0};
}

ViewPtr View::hitTest(Point p) {
  // Hidden views, alpha below 0.01 and non-interactive views catch nothing, and neither do their
  // subviews. p is in this view's coordinates; subviews are tried front to back, each with the
  // point mapped into its own.
  if (hidden_ || alpha_ < 0.01 || !userInteractionEnabled_ || !pointInside(p)) return nullptr;
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto sub = *it;
    if (auto hit = sub->hitTest(fromParent(*sub, p))) return hit;
  }
  return shared_from_this();
}

bool View::handleTap(Point) { return false; }

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> g) {
  if (!g) return;
  // A recognizer belongs to one view: it is taken from the previous one first.
  if (g->view_ && g->view_ != this) g->view_->removeGestureRecognizer(g.get());
  g->view_ = this;
  // Adding the same recognizer twice keeps one entry.
  if (std::find(gestures_.begin(), gestures_.end(), g) == gestures_.end())
    gestures_.push_back(std::move(g));
}

void View::removeGestureRecognizer(const GestureRecognizer* g) {
  auto it = std::find_if(gestures_.begin(), gestures_.end(), [&](auto& x) { return x.get() == g; });
  if (it == gestures_.end()) return;
  (*it)->view_ = nullptr;
  gestures_.erase(it);
}

// ---- First responder

bool View::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  Window* w = window();
  if (!w) return false;
  // Already first responder: true, without repeating the hooks or the keyboard call.
  if (w->firstResponder_ == this) return true;
  if (View* old = w->firstResponder_) {
    // handingOver keeps the old responder's resign from reporting no responder to the keyboard,
    // since the new one follows at once.
    handingOver = true;
    bool resigned = old->resignFirstResponder();
    handingOver = false;
    // If the old responder refuses to resign, this view does not become first responder.
    if (!resigned) return false;
  }
  w->firstResponder_ = this;
  // Held during didBecomeFirstResponder, which may run code that removes this view.
  auto keep = shared_from_this();
  didBecomeFirstResponder();
  // The keyboard hears of this view only if the hook left it as first responder.
  if (w->firstResponder_ == this) Keyboard::shared().firstResponderChanged(this);
  return true;
}

bool View::resignFirstResponder() {
  Window* w = window();
  // The base implementation always succeeds; resigning a view that is not first responder does
  // nothing.
  if (w && w->firstResponder_ == this) {
    w->firstResponder_ = nullptr;
    didResignFirstResponder();
    if (!handingOver) Keyboard::shared().firstResponderChanged(nullptr);
  }
  return true;
}

bool View::isFirstResponder() const {
  Window* w = window();
  return w && w->firstResponder_ == this;
}

bool View::endEditing(bool force) {
  Window* w = window();
  // No responder in this subtree means nothing to end, which counts as success.
  if (!w || !w->firstResponder_ || !w->firstResponder_->isDescendantOfView(this)) return true;
  View* r = w->firstResponder_;
  bool ok = r->resignFirstResponder();
  // When forced and refused, the responder is cleared directly, its resign hook runs, and the
  // keyboard is told there is none.
  if (!ok && force && w->firstResponder_ == r) {
    w->firstResponder_ = nullptr;
    r->didResignFirstResponder();
    Keyboard::shared().firstResponderChanged(nullptr);
    ok = true;
  }
  return ok;
}

// ---- Animations

void View::animate(double duration, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  animate(duration, AnimationOptions{}, animations, std::move(completion));
}

void View::animate(double duration, AnimationOptions options,
                   const std::function<void()>& animations, std::function<void(bool)> completion) {
  // Negative or NaN durations and delays become 0; the negated comparison is what catches NaN.
  if (!(duration >= 0)) duration = 0;
  if (!(options.delay >= 0)) options.delay = 0;
  // An end is made only when there is a completion to wait for and the block takes time.
  auto end = completion && duration > 0 ? std::make_shared<AnimationEnd>() : nullptr;
  contexts().push_back({duration, options, false, 0, end});
  if (animations) animations();
  // Copied before popping so the recorded count can be read after the block closes.
  AnimationContext ctx = contexts().back();
  contexts().pop_back();
  if (!completion) return;
  // The completion waits for delay plus duration only when a change was recorded; otherwise it
  // still runs later, after the delay alone or on a following turn of the run loop, never inside
  // this call.
  if (ctx.recorded > 0 && duration > 0) {
    // The end is no longer pending once the completion has run, or once its task is dropped
    // unrun (the last copy of the task goes).
    std::shared_ptr<void> ends(nullptr, [end](void*) { end->pending = false; });
    RunLoop::main().postAfter(options.delay + duration, [completion, end, ends] {
      completion(true);
      end->pending = false;
    });
  } else if (options.delay > 0) {
    RunLoop::main().postAfter(options.delay, [completion] { completion(true); });
  } else {
    RunLoop::main().post([completion] { completion(true); });
  }
}

void View::performWithoutAnimation(const std::function<void()>& changes) {
  // A disabled context on top makes setters change the model without recording, even inside an
  // outer animation block.
  contexts().push_back({0, {}, true, 0, nullptr});
  if (changes) changes();
  contexts().pop_back();
}

// True inside animate even with duration 0, but not inside performWithoutAnimation.
bool View::isInAnimationBlock() { return !contexts().empty() && !contexts().back().disabled; }

void View::recordAnimation(int property, const std::vector<double>& from,
                           const std::vector<double>& to) {
  if (contexts().empty()) return;
  auto& ctx = contexts().back();
  // Nothing is recorded when the value does not change, so an unchanged property does not delay
  // the completion.
  if (ctx.disabled || ctx.duration <= 0 || from == to) return;
  double t = now();
  // Prunes records that are finished with their completion run, and any earlier record for the
  // same property: the new one starts from the shown value and takes over.
  animations_.erase(
      std::remove_if(animations_.begin(), animations_.end(),
                     [&](auto& a) { return !a->underWay(t) || a->property == property; }),
      animations_.end());
  animations_.push_back(std::make_shared<PropertyAnimation>(PropertyAnimation{
      property, from, to, t + ctx.options.delay, ctx.duration, ctx.options.curve, ctx.end}));
  // Counted on the innermost block so animate knows whether to wait for the duration.
  ++ctx.recorded;
}

std::vector<double> View::presentationOf(int property, const std::vector<double>& model) const {
  double t = now();
  // Newest first: the latest record for a property decides what is shown.
  for (auto it = animations_.rbegin(); it != animations_.rend(); ++it) {
    auto& a = **it;
    // A finished record is skipped, so the model value shows once the duration has passed even
    // while the block's completion is still pending.
    if (a.property != property || !a.running(t)) continue;
    // Example: from 0 to 100, begin 10, duration 2, linear, t 11: k is 0.5 and the value is 50.
    double k = t <= a.begin ? 0 : applyCurve(a.curve, (t - a.begin) / a.duration);
    std::vector<double> out(a.to.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = a.from[i] + (a.to[i] - a.from[i]) * k;
    return out;
  }
  return model;
}

bool View::hasRunningAnimations() const {
  if (animations_.empty()) return false;  // most views: no clock read while drawing
  double t = now();
  // Counts records kept only by a pending completion too, so drawing goes on until that completion
  // has run.
  for (auto& a : animations_)
    if (a->underWay(t)) return true;
  return false;
}

std::optional<double> View::runningAnimationsEnd() const {
  if (animations_.empty()) return std::nullopt;
  const double t = now();
  std::optional<double> end;
  for (auto& a : animations_)
    if (a->underWay(t)) end = std::max(end.value_or(t), a->begin + a->duration);
  return end;
}

Point View::presentationCenter() const {
  auto v = presentationOf(kCenter, vec(center_));
  return {v[0], v[1]};
}

Rect View::presentationBounds() const {
  auto o = presentationOf(kBoundsOrigin, vec(bounds_.origin));
  auto s = presentationOf(kBoundsSize, vec(bounds_.size));
  return {o[0], o[1], s[0], s[1]};
}

AffineTransform View::presentationTransformWithoutLayer() const {
  auto v = presentationOf(kTransform, vec(transform_));
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

AffineTransform View::presentationTransform() const {
  AffineTransform t = presentationTransformWithoutLayer();
  double r = layer_.presentationRotation();
  // Rotation from layer animations is combined with the view's transform; with none running the
  // transform is returned as is.
  return r != 0 ? AffineTransform::rotation(r).concat(t) : t;
}

Rect View::presentationFrame() const {
  Rect b = presentationBounds();
  Point c = presentationCenter();
  Rect local{-b.size.width / 2, -b.size.height / 2, b.size.width, b.size.height};
  AffineTransform t = presentationTransform();
  return (t.isIdentity() ? local : t.apply(local)).offsetBy(c.x, c.y);
}

double View::presentationAlpha() const {
  // A running opacity layer animation takes over from the view's alpha and its recorded
  // animations.
  if (auto o = layer_.presentationOpacity()) return *o;
  return presentationOf(kAlpha, {alpha_})[0];
}

Color View::presentationBackgroundColor() const {
  auto v = presentationOf(kBackground, vec(backgroundColor_));
  return {v[0], v[1], v[2], v[3]};
}

}  // namespace rg
