#pragma once
// Gesture recognisers attached to views. The window shell and the test driver feed them
// (tap, pan steps, pinch, long press); each action gets the recogniser, which knows its view
// and state.
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Geometry.h"

namespace rg {

class View;
class GestureRecognizer;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
  virtual bool shouldReceiveTouch(GestureRecognizer&, View* /*touchedView*/) { return true; }
  virtual bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) {
    return false;
  }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer&)>;
  explicit GestureRecognizer(Action action = {});
  virtual ~GestureRecognizer() = default;
  void addTarget(const void* owner, Action action);
  void removeTarget(const void* owner);

  View* view() const { return view_; }
  GestureState state() const { return state_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  // Where the touch is, in `view`'s coordinates (null: the window's).
  Point locationInView(const View* view) const;

  // Feeding (window shell, test driver). `location` is in window coordinates. Answers whether
  // the recogniser took the event (enabled, delegate agreed).
  bool deliver(GestureState state, Point location, View* touched);

 protected:
  void fire();
  virtual void didChangeState() {}

 private:
  friend class View;
  struct Target {
    const void* owner;
    Action action;
  };
  std::vector<Target> targets_;
  View* view_ = nullptr;
  GestureState state_ = GestureState::Possible;
  bool enabled_ = true, cancelsTouchesInView_ = true;
  Point location_;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  int numberOfTapsRequired = 1;
  int numberOfTouchesRequired = 1;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  // Translation since the pan began (or since setTranslation), in `view`'s coordinates.
  Point translationInView(const View* view) const;
  void setTranslation(Point t, const View* view);
  Point velocityInView(const View* view) const;
  // Feeding: begin, then moves by total translation, then end.
  bool deliverPan(GestureState state, Point location, Point translation, Point velocity,
                  View* touched);

 private:
  Point translation_, velocity_;
};

class PinchGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  double scale = 1;
  double velocity = 0;
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  double minimumPressDuration = 0.5;
};

}  // namespace rg
