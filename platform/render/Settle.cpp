#include "platform/render/Settle.h"

#include <functional>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/ProgressOverlay.h"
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

// What a visit asks of a view in sight: it is what was looked for, look inside it, or not.
enum class Look { Found, Descend, Skip };

// Walks the views in sight front-most first. A view drawn wholly over by an opaque view that is
// drawn after it and stands still (no motion, turn or transparency on it or above it) is out of
// sight with everything in it.
class Sight {
 public:
  explicit Sight(std::function<Look(const View&)> visit) : visit_(std::move(visit)) {}

  bool find(const View& view, bool steady, const Rect& clip) {
    if (view.isHidden()) return false;
    const Rect box = view.convertRectToView(view.bounds(), nullptr);
    for (const Rect& cover : covers_)
      if (box.width() > 0 && box.height() > 0 && cover.intersection(box) == box) return false;
    const Look look = visit_(view);
    if (look == Look::Found) return true;
    if (look == Look::Skip) return false;
    const bool still =
        steady && !moving(view) && view.alpha() >= 1 && view.transform().isIdentity();
    const Rect inside = view.clipsToBounds() ? clip.intersection(box) : clip;
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
      if (find(**it, still, inside)) return true;
    // Its background hides what was drawn before it.
    if (still && view.backgroundColor().a >= 1 && view.layer().cornerRadius == 0)
      covers_.push_back(inside.intersection(box));
    return false;
  }

 private:
  std::function<Look(const View&)> visit_;
  std::vector<Rect> covers_;
};

bool findInSight(Window& window, std::function<Look(const View&)> visit) {
  const Rect everything = window.convertRectToView(window.bounds(), nullptr);
  return Sight(std::move(visit)).find(window, true, everything);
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

}  // namespace

bool movesInSight(Window& window) {
  return findInSight(window,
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
