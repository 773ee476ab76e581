#include "platform/render/Settle.h"

#include "platform/foundation/RunLoop.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/render/WindowHost.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace rg::render {

namespace {

// A visible loading overlay (toasts too) or spinning indicator.
bool showsLoading(const View& view) {
  if (view.isHidden()) return false;
  if (auto* overlay = dynamic_cast<const ProgressOverlay*>(&view)) return overlay->isShowing();
  if (auto* spinner = dynamic_cast<const ActivityIndicator*>(&view);
      spinner && spinner->isAnimating())
    return true;
  for (const ViewPtr& child : view.subviews())
    if (showsLoading(*child)) return true;
  return false;
}

bool transitioning(const ViewControllerPtr& vc) {
  if (!vc) return false;
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc); nav && nav->isTransitioning())
    return true;
  for (const auto& child : vc->childViewControllers())
    if (transitioning(child)) return true;
  return transitioning(vc->presentedViewController());
}

}  // namespace

bool isAtRest(Window& window, std::string* why) {
  window.layoutIfNeeded();
  const char* busy = nullptr;
  if (RunLoop::main().pendingTaskCount() != 0)
    busy = "tasks queued on the main run loop";
  else if (Application::shared().isNetworkActivityIndicatorVisible())
    busy = "a request under way";
  else if (isAnimating(window))
    busy = "an animation";
  else if (showsLoading(window))
    busy = "a loading overlay or indicator";
  else if (transitioning(window.rootViewController()))
    busy = "a screen transition";
  if (busy && why) *why = busy;
  return !busy;
}

}  // namespace rg::render
