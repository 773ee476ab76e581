#pragma once
// Puts a window's view tree behind the shell: draws it with the status bar and the keyboard,
// and turns presses, drags, wheel and keys into taps, pans, scrolls, list row swipes, zooms and
// typing.
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "platform/render/Shell.h"
#include "platform/ui/Geometry.h"

namespace rg {
class Timer;
class Window;
class View;
class ScrollView;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class LongPressGestureRecognizer;
class Control;
}  // namespace rg

namespace rg::render {

// Ctrl + wheel steps closer together than this (seconds) are one pinch.
inline constexpr double kWheelPinchRest = 0.3;

// Whether anything in the subtree is moving now (block animations, layer animations, transitions).
bool isAnimating(const View& view);

class WindowHost : public ShellHost {
 public:
  explicit WindowHost(std::shared_ptr<Window> window);
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;
  const std::shared_ptr<Window>& window() const { return window_; }

  double widthPoints() const override;
  double heightPoints() const override;
  void draw(Canvas& canvas) override;
  bool isAnimating() const override;
  bool hasChanges() override;
  void touchBegan(double x, double y) override;
  void touchMoved(double x, double y) override;
  void touchEnded(double x, double y) override;
  void inputAt(double seconds) override { inputAt_ = seconds; }
  void scroll(double x, double y, double dx, double dy) override;
  // Timed on the run loop's clock: a press held still for a long-press recogniser's minimum
  // duration begins it (and is no tap); wheel steps of a pinch end after a rest of 0.3 s.
  void pinch(double x, double y, double scale) override;
  void pinchBegan(double x, double y) override;
  void pinchChanged(double scale) override;
  void pinchEnded() override;
  void key(Key key) override;
  void textInput(const std::string& utf8) override;

  // A tap at a window point, as a click gives it: a keyboard key, the keyboard's accessory view,
  // or the window's own hit testing. Answers whether something took it.
  bool tap(Point p);

 private:
  uint64_t signature() const;
  std::shared_ptr<Window> window_;
  uint64_t drawn_ = 0;
  bool drawnMoving_ = false;  // the last frame caught something part of the way
  Point start_, last_;
  bool panning_ = false;
  // Where the finger was and when, since the press: its speed when lifted.
  std::optional<double> inputAt_;
  std::deque<std::pair<double, Point>> track_;
  void record(Point p);
  Point liftSpeed() const;
  std::weak_ptr<ScrollView> scrollView_;
  std::weak_ptr<ScrollView> across_;  // took a sideways move as its own (a list row's swipe)
  std::weak_ptr<PanGestureRecognizer> pan_;
  std::weak_ptr<View> panView_;
  std::weak_ptr<Control> highlighted_;

  void longPressReached();
  void cancelLongPress();
  std::shared_ptr<Timer> pressTimer_;
  std::weak_ptr<LongPressGestureRecognizer> longPress_;
  std::weak_ptr<View> pressed_;  // the view hit by the press
  bool longPressing_ = false;

  // The pinch goes to the nearest pinch recogniser or zooming scroll view under its centre.
  bool beginPinch(Point p);
  void changePinch(double scale);
  void endPinch();
  std::weak_ptr<PinchGestureRecognizer> pinchRecognizer_;
  std::weak_ptr<ScrollView> zoomView_;
  std::weak_ptr<View> pinchTouched_;
  Point pinchAt_;
  bool pinchActive_ = false, wheelPinch_ = false;
  double pinchScale_ = 1, pinchStartZoom_ = 1, pinchTime_ = 0;
  std::shared_ptr<Timer> wheelRest_;
};

}  // namespace rg::render
