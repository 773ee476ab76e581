/*
 * Window keeps one process-wide weak reference to the key window, fits the root view controller's
 * view to its bounds, and stacks screen views beneath overlay views. Root changes run the old
 * controller's disappearance and the new one's appearance around the view swap. A tap is
 * hit-tested, then offered to tap recognizers and handleTap on each view from the hit view up
 * through its superviews until one accepts.
 */
#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/ui/Gesture.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace rg {
namespace {
// Held weakly, so the key window lives only through its other owners; once it is destroyed,
// keyWindow() answers null.
std::weak_ptr<Window>& keyWindowRef() {
  static std::weak_ptr<Window> key;
  return key;
}
}  // namespace

Screen& Screen::main() {
  static Screen screen;
  return screen;
}

Window::Window() : Window(Screen::main().bounds()) {}
Window::Window(const Rect& frame) {
  isWindow_ = true;
  setFrame(frame);
  setBackgroundColor(Color::black());
}
Window::~Window() { firstResponder_ = nullptr; }

std::shared_ptr<Window> Window::keyWindow() { return keyWindowRef().lock(); }

void Window::makeKeyWindow() {
  // shared_from_this requires the window to be owned by a shared_ptr already.
  keyWindowRef() = std::static_pointer_cast<Window>(shared_from_this());
}

void Window::makeKeyAndVisible() {
  makeKeyWindow();
  setHidden(false);
  layoutIfNeeded();
}

bool Window::isKeyWindow() const { return keyWindowRef().lock().get() == this; }

void Window::setRootViewController(std::shared_ptr<ViewController> vc) {
  if (vc == root_) return;
  auto old = root_;
  // An old root whose view never loaded gets no disappearance calls.
  if (old && old->isViewLoaded()) {
    old->beginAppearanceTransition(false, false);
    old->view()->removeFromSuperview();
    old->endAppearanceTransition();
  }
  root_ = std::move(vc);
  if (!root_) return;
  const ViewPtr& v = root_->view();
  v->setFrame(bounds());
  v->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  addScreenView(v);
  root_->beginAppearanceTransition(true, false);
  root_->endAppearanceTransition();
  layoutIfNeeded();
}

std::shared_ptr<ViewController> Window::visibleViewController() const {
  auto vc = root_;
  // Presentation outranks navigation at each step: for a navigation root presenting nothing, whose
  // top A presents B, the walk goes root, A, B.
  while (vc) {
    if (vc->presentedViewController()) {
      vc = vc->presentedViewController();
    } else if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc);
               nav && nav->topViewController()) {
      vc = nav->topViewController();
    } else {
      break;
    }
  }
  return vc;
}

bool Window::isOverlay(const View* view) const {
  return std::any_of(overlays_.begin(), overlays_.end(),
                     [&](auto& w) { return w.lock().get() == view; });
}

void Window::addScreenView(ViewPtr view) {
  // Defaults to the end; with subviews [root view, alert], the first overlay sits at 1, so the new
  // view lands there.
  size_t index = subviews().size();
  for (size_t i = 0; i < subviews().size(); ++i)
    if (isOverlay(subviews()[i].get())) {
      index = i;
      break;
    }
  insertSubview(std::move(view), index);
}

void Window::addOverlay(ViewPtr view) {
  // Expired entries are pruned here, so the list does not grow with destroyed overlays.
  overlays_.erase(
      std::remove_if(overlays_.begin(), overlays_.end(), [](auto& w) { return w.expired(); }),
      overlays_.end());
  overlays_.push_back(view);
  addSubview(std::move(view));
}

ViewPtr Window::sendTap(Point p) {
  layoutIfNeeded();
  auto hit = hitTest(convertPointFromView(p, nullptr));
  if (!hit) return nullptr;
  for (View* v = hit.get(); v; v = v->superview()) {
    // Keeps the view alive even if a handler removes it from the tree.
    auto keep = v->shared_from_this();
    // Iterates a copy, so a recognizer that edits the list does not disturb the loop.
    for (auto& g : std::vector(v->gestureRecognizers())) {
      if (!std::dynamic_pointer_cast<TapGestureRecognizer>(g)) continue;
      if (g->deliver(GestureState::Ended, p, hit.get())) return keep;
    }
    if (v->handleTap(v->convertPointFromView(p, nullptr))) return keep;
  }
  return nullptr;
}

void Window::layoutSubviews() {
  if (root_ && root_->isViewLoaded()) root_->view()->setFrame(bounds());
}

}  // namespace rg
