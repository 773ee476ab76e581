#pragma once
// The screen and windows. A window is the root of a view tree; the key window receives taps and
// typed text and carries alerts and other overlays above its root screen's view.
#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace rg {

class ViewController;

class Screen {
 public:
  static Screen& main();
  // 320 x 568 points at scale 2 unless set (tests may choose 320 x 480).
  Rect bounds() const { return {0, 0, size_.width, size_.height}; }
  double scale() const { return scale_; }
  void setSize(Size size) { size_ = size; }
  void setScale(double scale) { scale_ = scale; }
  // Below the 20-point status bar.
  Rect applicationFrame() const { return {0, 20, size_.width, size_.height - 20}; }

 private:
  Size size_{320, 568};
  double scale_ = 2;
};

class Window : public View {
 public:
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  // The key window, if any (the last one made key that is still alive).
  static std::shared_ptr<Window> keyWindow();
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;

  // Setting the root screen puts its view in the window (filling it) and runs its appearance.
  void setRootViewController(std::shared_ptr<ViewController> vc);
  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  // The screen shown in front: the root's top presented screen, following navigation stacks.
  std::shared_ptr<ViewController> visibleViewController() const;

  View* firstResponder() const { return firstResponder_; }

  // Screens' views go below the overlays; overlays (alerts, progress, toasts) above everything.
  void addScreenView(ViewPtr view);
  void addOverlay(ViewPtr view);
  bool isOverlay(const View* view) const;

  // A tap at a point in window coordinates: hit test, then gestures and handlers up the chain.
  // Answers the view that handled it, or null.
  ViewPtr sendTap(Point p);

  void layoutSubviews() override;

 private:
  friend class View;
  View* firstResponder_ = nullptr;
  std::shared_ptr<ViewController> root_;
  std::vector<std::weak_ptr<View>> overlays_;
};

}  // namespace rg
