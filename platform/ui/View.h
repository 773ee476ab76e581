#pragma once
// The retained view tree. Model values (what the getters answer) change at once, also inside an
// animation; the presentation values (what is on screen while an animation runs) are asked for
// with presentationFrame() / presentationAlpha() / presentationTransform() at the clock's now.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace rg {

class View;
class Window;
class GestureRecognizer;
class ViewController;
class Timer;

using ViewPtr = std::shared_ptr<View>;

// Autoresizing mask bits.
enum AutoresizingMask : unsigned {
  AutoresizingNone = 0,
  AutoresizingFlexibleLeftMargin = 1 << 0,
  AutoresizingFlexibleWidth = 1 << 1,
  AutoresizingFlexibleRightMargin = 1 << 2,
  AutoresizingFlexibleTopMargin = 1 << 3,
  AutoresizingFlexibleHeight = 1 << 4,
  AutoresizingFlexibleBottomMargin = 1 << 5,
  AutoresizingFlexibleAll = 0x3f,
};

enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Center,
  Top,
  Bottom,
  Left,
  Right
};

enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };
double applyCurve(AnimationCurve curve, double t);  // 0..1 → 0..1

// A key-path animation on a layer ("transform.rotation.z" by a value, "opacity" from/to).
struct LayerAnimation {
  std::string keyPath;  // "transform.rotation.z" (radians) or "opacity"
  std::optional<double> fromValue, toValue, byValue;
  double duration = 0.25;
  double repeatCount = 1;   // a huge count (1e5) repeats for as long as anyone watches
  bool cumulative = false;  // each repeat starts where the last ended
  bool removedOnCompletion = true;
  AnimationCurve curve = AnimationCurve::Linear;
  std::function<void(bool finished)> completion;
  double beginTime = 0;  // set when added: the clock's now
};

enum class TransitionType { Fade, Push, MoveIn, Reveal, CurlUp, CurlDown };
enum class TransitionSubtype { None, FromLeft, FromRight, FromTop, FromBottom };

// A layer transition: the layer's new content comes in this way over `duration`.
struct Transition {
  TransitionType type = TransitionType::Fade;
  TransitionSubtype subtype = TransitionSubtype::None;
  double duration = 0.25;
  AnimationCurve curve = AnimationCurve::EaseInOut;
  double beginTime = 0;  // set when added
};

// The drawing attributes of a view that live on its layer, and its key-path animations.
class Layer {
  // What every frame reads of every view comes first, so that drawing a large tree (a hall of
  // seats) touches few cache lines per view.
  struct Entry;
  mutable std::vector<Entry> entries_;

 public:
  Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;
  ~Layer();  // drops the queued ends of its animations

  double borderWidth = 0;
  double cornerRadius = 0;
  double shadowOpacity = 0;
  bool masksToBounds = false;  // same as the view's clipsToBounds
  Color borderColor = Color::black();
  Color shadowColor = Color::black();
  Size shadowOffset{0, -3};
  double shadowRadius = 3;

  void addAnimation(LayerAnimation animation, const std::string& key);
  void addTransition(Transition transition, const std::string& key);
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  const LayerAnimation* animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  // Whether any animation or transition is on the layer (what animationKeys would list).
  bool hasAnimations() const;
  // The running transition, if any (the renderer fades or slides the layer in by its progress).
  const Transition* activeTransition() const;
  double transitionProgress() const;  // 0..1 for the active transition, 1 when none
  // Extra rotation (radians) of running "transform.rotation.z" animations at the clock's now.
  double presentationRotation() const;
  // Opacity from running "opacity" animations; nullopt when none runs.
  std::optional<double> presentationOpacity() const;

 private:
  friend class View;
  struct Entry {
    std::string key;
    std::optional<LayerAnimation> animation;
    std::optional<Transition> transition;
    uint64_t serial = 0;
    std::shared_ptr<Timer> end;  // the queued end of an animation, if any
  };
  void expire() const;
  View* owner_ = nullptr;
  uint64_t serial_ = 0;
};

// Options of block animations.
struct AnimationOptions {
  double delay = 0;
  AnimationCurve curve = AnimationCurve::EaseInOut;
  bool beginFromCurrentState = true;
};

class View : public std::enable_shared_from_this<View> {
 public:
  View();
  explicit View(const Rect& frame);
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  template <class T = View, class... A>
  static std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
  }
  // A shared_ptr to this view as a subclass (null when it is not one).
  template <class T>
  std::shared_ptr<T> as() {
    return std::dynamic_pointer_cast<T>(shared_from_this());
  }
  // What a closure that may outlive the view captures (see ViewController::weakSelf).
  template <class T>
  std::weak_ptr<T> weakSelf() {
    return as<T>();
  }

  // Geometry. frame = center and bounds size through the transform.
  Rect frame() const;
  void setFrame(const Rect& frame);
  const Rect& bounds() const { return bounds_; }
  void setBounds(const Rect& bounds);
  Point center() const { return center_; }
  void setCenter(Point center);
  const AffineTransform& transform() const { return transform_; }
  void setTransform(const AffineTransform& t);

  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  const Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& c);
  bool clipsToBounds() const { return layer_.masksToBounds; }
  void setClipsToBounds(bool clips) { layer_.masksToBounds = clips; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode m) {
    contentMode_ = m;
    setNeedsDisplay();
  }
  Color tintColor() const;  // inherited from the superview chain; system blue at the top
  void setTintColor(std::optional<Color> c) { tintColor_ = c; }

  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  // This view or the first descendant (depth first, in subview order) with the tag.
  ViewPtr viewWithTag(int tag);
  const std::string& accessibilityIdentifier() const { return accessibilityIdentifier_; }
  void setAccessibilityIdentifier(std::string id) { accessibilityIdentifier_ = std::move(id); }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string l) { accessibilityLabel_ = std::move(l); }

  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool e) { userInteractionEnabled_ = e; }
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned m) { autoresizingMask_ = m; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }

  Layer& layer() { return layer_; }
  const Layer& layer() const { return layer_; }

  // Hierarchy.
  View* superview() const { return superview_; }
  ViewPtr superviewPtr() const;
  const std::vector<ViewPtr>& subviews() const { return subviews_; }
  void addSubview(ViewPtr view);
  void insertSubview(ViewPtr view, size_t index);
  void insertSubviewBelow(ViewPtr view, const View* sibling);
  void insertSubviewAbove(ViewPtr view, const View* sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  bool isDescendantOfView(const View* view) const;  // true for itself
  Window* window() const;                           // the window at the top, if any
  // The view controller whose root view this is, if any.
  ViewController* viewController() const { return viewController_; }

  // Layout.
  virtual void layoutSubviews() {}
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();                       // lays out this view and its subtree where needed
  virtual Size sizeThatFits(Size size) const;  // default: the current bounds size
  void sizeToFit();
  void setNeedsDisplay() { ++displayVersion_; }
  uint64_t displayVersion() const { return displayVersion_; }

  // Coordinates. A null view means the window coordinates.
  Point convertPointToView(Point p, const View* view) const;
  Point convertPointFromView(Point p, const View* view) const;
  Rect convertRectToView(const Rect& r, const View* view) const;
  Rect convertRectFromView(const Rect& r, const View* view) const;
  // The part of the bounds its clipping superviews and its window leave, in window coordinates
  // (empty when none is); hidden or transparent views are not asked after.
  Rect visibleRectInWindow() const;

  // Hit testing in this view's bounds coordinates: null when hidden, alpha < 0.01, interaction
  // disabled or the point is outside; else the front-most subview that takes it, else this.
  virtual ViewPtr hitTest(Point p);
  virtual bool pointInside(Point p) const { return bounds_.contains(p); }

  // Touch handling as the test driver and the window shell deliver it: the hit view, then its
  // superviews, are asked in turn until one handles the tap. `p` is in this view's coordinates.
  virtual bool handleTap(Point p);
  // A turn of the mouse wheel over the view, in notches (fractions from a fine wheel; positive
  // shows what lies below or to the right), asked as a tap is before any scroll view scrolls.
  // Answers whether the view took it (a picker's wheel turns by a row a notch).
  virtual bool handleWheel(Point /*notches*/) { return false; }

  // Gestures.
  void addGestureRecognizer(std::shared_ptr<GestureRecognizer> g);
  void removeGestureRecognizer(const GestureRecognizer* g);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return gestures_;
  }

  // First responder (text input).
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // Resigns the first responder inside this subtree; answers whether none is left.
  bool endEditing(bool force);

  // Hooks.
  virtual void willMoveToSuperview(View*) {}
  virtual void didMoveToSuperview() {}
  virtual void didMoveToWindow() {}

  // Block animations. Property changes inside `animations` take their new model value at once
  // and are shown moving over `duration`; `completion(finished)` runs when the manual or real
  // clock reaches the end (on the next main-queue turn when nothing was animated).
  static void animate(double duration, const std::function<void()>& animations,
                      std::function<void(bool)> completion = {});
  static void animate(double duration, AnimationOptions options,
                      const std::function<void()>& animations,
                      std::function<void(bool)> completion = {});
  static void performWithoutAnimation(const std::function<void()>& changes);
  static bool isInAnimationBlock();

  // Presentation values at the clock's now (equal to the model values when nothing runs).
  Rect presentationFrame() const;
  Rect presentationBounds() const;
  Point presentationCenter() const;
  double presentationAlpha() const;
  AffineTransform presentationTransform() const;  // includes running layer rotations
  Color presentationBackgroundColor() const;
  // Whether a block animation runs on the view. One runs until its block's completion has run,
  // not only while its value moves: what the completion does (a view taken away) ends the motion.
  bool hasRunningAnimations() const;
  // When the block animations running on the view end (the latest end, now at the earliest);
  // nothing when none runs.
  std::optional<double> runningAnimationsEnd() const;

 protected:
  // Subclasses that draw something of their own note changes here.
  virtual void boundsSizeChanged(Size oldSize);
  // Text inputs start and end editing here (after the window's bookkeeping, before the keyboard
  // hears of it).
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}

 private:
  friend class ViewController;
  friend class Window;
  friend class Layer;
  struct PropertyAnimation;
  AffineTransform presentationTransformWithoutLayer() const;
  void recordAnimation(int property, const std::vector<double>& from,
                       const std::vector<double>& to);
  std::vector<double> presentationOf(int property, const std::vector<double>& model) const;
  void resizeSubviews(Size oldSize);
  void detach(View* child);
  void notifyWindowChange();

  // What drawing reads of every view comes first (see Layer).
  bool hidden_ = false;
  bool opaque_ = true;
  bool userInteractionEnabled_ = true;
  bool autoresizesSubviews_ = true;
  bool needsLayout_ = true;
  // Some view below needs layout: layoutIfNeeded walks only such subtrees, so a still frame of a
  // large tree (a hall of seats) costs no walk at all.
  bool descendantNeedsLayout_ = false;
  bool isWindow_ = false;  // set by Window: finding the window is asked on every hide and add
  double alpha_ = 1;
  Rect bounds_;
  Point center_;
  AffineTransform transform_;
  Color backgroundColor_;
  std::vector<ViewPtr> subviews_;
  std::vector<std::shared_ptr<PropertyAnimation>> animations_;
  View* superview_ = nullptr;
  Layer layer_;
  std::optional<Color> tintColor_;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  int tag_ = 0;
  std::string accessibilityIdentifier_, accessibilityLabel_;
  unsigned autoresizingMask_ = AutoresizingNone;
  uint64_t displayVersion_ = 0;
  std::vector<std::shared_ptr<GestureRecognizer>> gestures_;
  ViewController* viewController_ = nullptr;
};

}  // namespace rg
