#include "platform/render/Settle.h"

#include <functional>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/render/Sight.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace rg::render {

namespace {

bool moving(const View& view) {
  return view.hasRunningAnimations() || !view.layer().animationKeys().empty() ||
         view.layer().activeTransition();
}

bool findInSight(Window& window, std::function<Look(const View&)> visit) {
  return Sight([&visit](const View& view, const Rect&, const Rect&) { return visit(view); })
      .find(window);
}

// A loading overlay (toasts too) or a spinning indicator in sight.
bool showsLoading(Window& window) {
  return findInSight(window, [](const View& view) {
    if (auto* overlay = dynamic_cast<const ProgressOverlay*>(&view))
      return overlay->isShowing() ? Look::Found : Look::Skip;
    if (auto* spinner = dynamic_cast<const ActivityIndicator*>(&view);
        spinner && spinner->isAnimating())
      return Look::Found;
    return Look::Descend;
  });
}

bool transitioning(const ViewControllerPtr& vc) {
  if (!vc) return false;
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc); nav && nav->isTransitioning())
    return true;
  for (const auto& child : vc->childViewControllers())
    if (transitioning(child)) return true;
  return transitioning(vc->presentedViewController());
}

// A screen presented over the window's root (or over one presented there) sliding in or out. Out,
// its frame already lies below the window while it is still drawn going down.
bool presentationSlides(const ViewControllerPtr& vc) {
  if (!vc) return false;
  if (vc->isBeingPresented() || vc->isBeingDismissed()) return true;
  for (const auto& child : vc->childViewControllers())
    if (presentationSlides(child)) return true;
  return presentationSlides(vc->presentedViewController());
}

}  // namespace

bool movesInSight(Window& window) {
  return presentationSlides(window.rootViewController()) ||
         findInSight(window,
                     [](const View& view) { return moving(view) ? Look::Found : Look::Descend; });
}

bool isAtRest(Window& window, std::string* why) {
  window.layoutIfNeeded();
  const char* busy = nullptr;
  if (RunLoop::main().pendingTaskCount() != 0)
    busy = "tasks queued on the main run loop";
  else if (Application::shared().isNetworkActivityIndicatorVisible())
    busy = "a request under way";
  else if (movesInSight(window))
    busy = "an animation";
  else if (showsLoading(window))
    busy = "a loading overlay or indicator";
  else if (transitioning(window.rootViewController()))
    busy = "a screen transition";
  if (busy && why) *why = busy;
  return !busy;
}

}  // namespace rg::render
