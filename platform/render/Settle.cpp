/*
 * Decides whether a window has come to rest by walking its view tree and its view-controller tree.
 * View checks go through Sight, whose find calls a callback for each view it visits; the callback
 * answers Found, Skip or Descend. Controller checks recurse through child controllers and then the
 * presented one. restsAt collects the latest end time of finite motions on views that are not
 * hidden. isAtRest lays the window out, then runs its checks in a fixed order and reports the
 * first that holds.
 */
#include "platform/render/Settle.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/render/Sight.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace rg::render {

namespace {

// A view counts as moving when it has a block animation running, any key on its layer, or an
// active layer transition; unlike latestEnd, an endless repeat counts here too.
bool moving(const View& view) {
  return view.hasRunningAnimations() || !view.layer().animationKeys().empty() ||
         view.layer().activeTransition();
}

// The latest end of what moves on the view and its subviews towards an end of its own.
void latestEnd(const View& view, double now, std::optional<double>& end) {
  // A hidden view and its whole subtree add nothing, because the recursion below is never reached.
  if (view.isHidden()) return;
  // The first end seen sets `end` through value_or, and later ones can only push it later, so the
  // result is the maximum over the subtree.
  auto later = [&end](double t) { end = std::max(end.value_or(t), t); };
  if (auto e = view.runningAnimationsEnd()) later(*e);
  const Layer& layer = view.layer();
  if (const Transition* t = layer.activeTransition()) later(t->beginTime + t->duration);
  // A layer animation whose duration times repeat count exceeds this many seconds is treated as
  // never ending: a 0.8 s turn repeated a million times totals 800000 s and is skipped, while 0.3
  // s repeated twice totals 0.6 s and is kept.
  constexpr double kEndless = 3600;  // a turn for as long as anyone watches
  for (const auto& key : layer.animationKeys()) {
    const LayerAnimation* a = layer.animationForKey(key);
    if (!a) continue;
    const double total = a->duration * a->repeatCount;
    // Counted only while now lies before its end: begun at 10 with a total of 0.6, it counts until
    // 10.6 and drops out from then on.
    if (total <= kEndless && now < a->beginTime + total) later(a->beginTime + total);
  }
  for (const auto& sub : view.subviews()) latestEnd(*sub, now, end);
}

// Adapts a one-argument visitor to Sight's callback, which also receives two rectangles that are
// ignored here; the answer is what Sight's find returns for the window.
bool findInSight(Window& window, std::function<Look(const View&)> visit) {
  return Sight([&visit](const View& view, const Rect&, const Rect&) { return visit(view); })
      .find(window);
}

// A loading overlay (toasts too) or a spinning indicator in sight.
bool showsLoading(Window& window) {
  return findInSight(window, [](const View& view) {
    if (auto* overlay = dynamic_cast<const ProgressOverlay*>(&view))
      return overlay->isShowing() ? Look::Found : Look::Skip;
    // A spinner counts only while it animates; any other view answers Descend so the search goes
    // on into it.
    if (auto* spinner = dynamic_cast<const ActivityIndicator*>(&view);
        spinner && spinner->isAnimating())
      return Look::Found;
    return Look::Descend;
  });
}

// Looks for a navigation controller in the middle of a transition anywhere under vc: its children
// depth first, then the controller it presents; a null controller ends each branch.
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
  // Only the controllers' own presenting and dismissing flags are read; view frames play no part.
  if (vc->isBeingPresented() || vc->isBeingDismissed()) return true;
  for (const auto& child : vc->childViewControllers())
    if (presentationSlides(child)) return true;
  return presentationSlides(vc->presentedViewController());
}

}  // namespace

bool movesInSight(Window& window) {
  // The controller check comes first and needs no search of the views in sight.
  return presentationSlides(window.rootViewController()) ||
         findInSight(window,
                     [](const View& view) { return moving(view) ? Look::Found : Look::Descend; });
}

std::optional<double> restsAt(Window& window) {
  std::optional<double> end;
  latestEnd(window, RunLoop::main().now(), end);
  return end;
}

bool motionUnderWay(Window& window) {
  const ViewControllerPtr& root = window.rootViewController();
  // True when restsAt found any end at all, or when either controller walk finds a slide or a
  // navigation transition.
  return restsAt(window) || presentationSlides(root) || transitioning(root);
}

bool isAtRest(Window& window, std::string* why) {
  // Layout first, so the checks below see the views as they will be laid out rather than as they
  // were before pending layout.
  window.layoutIfNeeded();
  const char* busy = nullptr;
  // The first check that holds names the reason, so queued main-loop tasks are reported even while
  // an animation also runs.
  if (RunLoop::main().pendingTaskCount() != 0)
    busy = "tasks queued on the main run loop";
  else if (Application::shared().isNetworkActivityIndicatorVisible() || globalWorkUnderWay() != 0)
    busy = "a request under way";
  else if (movesInSight(window))
    busy = "an animation";
  else if (showsLoading(window))
    busy = "a loading overlay or indicator";
  else if (transitioning(window.rootViewController()))
    busy = "a screen transition";
  // `why` is written only when busy; at rest it keeps whatever the caller put there.
  if (busy && why) *why = busy;
  return !busy;
}

}  // namespace rg::render
