#pragma once
// Puts a window's view tree behind the shell: draws it with the status bar and the keyboard,
// and turns presses, drags, wheel and keys into taps, pans, scrolls, zooms and typing.
#include <memory>

#include "platform/render/Shell.h"
#include "platform/ui/Geometry.h"

namespace rg {
class Window;
class View;
class ScrollView;
class PanGestureRecognizer;
class Control;
}  // namespace rg

namespace rg::render {

// Whether anything in the subtree is moving now (block animations, layer animations, transitions).
bool isAnimating(const View& view);

class WindowHost : public ShellHost {
 public:
  explicit WindowHost(std::shared_ptr<Window> window);
  const std::shared_ptr<Window>& window() const { return window_; }

  double widthPoints() const override;
  double heightPoints() const override;
  void draw(Canvas& canvas) override;
  bool isAnimating() const override;
  bool hasChanges() override;
  void touchBegan(double x, double y) override;
  void touchMoved(double x, double y) override;
  void touchEnded(double x, double y) override;
  void scroll(double x, double y, double dx, double dy) override;
  void pinch(double x, double y, double scale) override;
  void key(Key key) override;
  void textInput(const std::string& utf8) override;

  // A tap at a window point, as a click gives it: a keyboard key, the keyboard's accessory view,
  // or the window's own hit testing. Answers whether something took it.
  bool tap(Point p);

 private:
  uint64_t signature() const;
  std::shared_ptr<Window> window_;
  uint64_t drawn_ = 0;
  Point start_, last_;
  bool panning_ = false;
  std::weak_ptr<ScrollView> scrollView_;
  Point scrollStartOffset_;
  std::weak_ptr<PanGestureRecognizer> pan_;
  std::weak_ptr<View> panView_;
  std::weak_ptr<Control> highlighted_;
};

}  // namespace rg::render
