/*
 * Shows views and view controllers as centred pop-ups over the key window. Each pop-up sits on a
 * dimming background that takes every tap. A process-wide list records every pop-up, found by its
 * view or, for controller pop-ups, by the controller that presented it. show adds an entry and
 * animates it in; remove marks the entry dismissing, animates it out and erases it when the
 * animation ends. Entries whose background has lost its window are pruned on every access to the
 * list. When there is nothing to show or dismiss, the completion is posted to the main run loop
 * instead of being called inline.
 */
#include "platform/kits/PopupPresenter.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Window.h"

namespace rg {

namespace {

// The starting and ending scale used by the Scale animation.
constexpr double kScaleFrom = 0.8;

// The dimming background; it swallows taps so nothing beneath is reached.
class PopupBackground : public View {
 public:
  // Set only when the options ask for dismissal on a background tap.
  std::function<void()> onTapOutside;
  std::weak_ptr<View> content;
  // Always returns true, so taps never reach views beneath. A tap counts as outside when the
  // content is gone or the point lies outside its frame in the background's coordinates.
  bool handleTap(Point p) override {
    auto c = content.lock();
    const bool outside = !c || !c->frame().contains(p);
    if (outside) {
      if (auto cb = onTapOutside) cb();
    }
    return true;
  }
};

// screen is held strongly for as long as it is shown. source is weak, so a pop-up never keeps its
// presenter alive.
struct Shown {
  std::shared_ptr<PopupBackground> background;
  ViewPtr view;
  ViewControllerPtr screen;  // kept alive while shown
  std::weak_ptr<const ViewController> source;
  bool fromSource = false;
  PopupAnimation animation = PopupAnimation::Fade;
  bool dismissing = false;
};

// Entries being dismissed are exempt from pruning; remove's animation completion erases them by
// their background.
std::vector<Shown>& shownPopups() {
  static std::vector<Shown> shown;
  // A pop-up whose window went away (its background was taken down with it) is forgotten.
  shown.erase(
      std::remove_if(shown.begin(), shown.end(),
                     [](const Shown& s) { return !s.dismissing && !s.background->window(); }),
      shown.end());
  return shown;
}

// Skips dismissing entries, so a second dismiss during fade-out finds nothing and just posts its
// completion.
Shown* findByView(const View* v) {
  for (auto& s : shownPopups())
    if (s.view.get() == v && !s.dismissing) return &s;
  return nullptr;
}

Shown* findBySource(const ViewController* source) {
  for (auto& s : shownPopups())
    if (s.fromSource && s.source.lock().get() == source && !s.dismissing) return &s;
  return nullptr;
}

// Declared ahead because the background's tap handler in show calls it.
void remove(const View* view, std::function<void()> completion);

void show(ViewPtr view, ViewControllerPtr screen, const ViewController* source,
          PopupOptions options, std::function<void()> completion) {
  auto window = Window::keyWindow();
  if (!window || !view) {
    log("WARN", "popup: no key window to show a pop-up on");
    // Posting keeps the completion from running before this call returns.
    if (completion) RunLoop::main().post(std::move(completion));
    return;
  }
  auto background = std::make_shared<PopupBackground>();
  background->setFrame(window->bounds());
  background->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  background->setBackgroundColor(Color::white(0, options.dimAlpha));
  background->setOpaque(false);
  // The view keeps its size, centred, and stays centred when the window changes size.
  Size size = view->bounds().size;
  view->removeFromSuperview();
  view->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin |
                            AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin);
  View::performWithoutAnimation([&] {
    view->setTransform(AffineTransform::identity());
    view->setFrame({(window->bounds().width() - size.width) / 2,
                    (window->bounds().height() - size.height) / 2, size.width, size.height});
  });
  background->addSubview(view);
  background->content = view;
  if (options.dismissOnBackgroundTap) {
    // Captured weakly so the handler stored on the background does not keep the view alive. remove
    // then does nothing if the view is no longer listed.
    std::weak_ptr<View> weak = view;
    background->onTapOutside = [weak] {
      if (auto v = weak.lock()) remove(v.get(), {});
    };
  }
  window->addOverlay(background);
  // The entry is recorded before the animation starts, so it can be found immediately; a second
  // presentPopupView of the same view is then ignored.
  Shown entry{background, view, screen, {}, source != nullptr, options.animation, false};
  if (source) entry.source = source->weak_from_this();
  shownPopups().push_back(std::move(entry));
  if (screen) screen->beginAppearanceTransition(true, true);
  // Sets the start state without animation so only the change to full alpha and identity transform
  // is animated.
  View::performWithoutAnimation([&] {
    background->setAlpha(0);
    if (options.animation == PopupAnimation::Scale)
      view->setTransform(AffineTransform::scale(kScaleFrom, kScaleFrom));
  });
  View::animate(
      PopupPresenter::kDuration,
      [&] {
        background->setAlpha(1);
        if (options.animation == PopupAnimation::Scale)
          view->setTransform(AffineTransform::identity());
      },
      [screen, completion](bool) {
        if (screen) screen->endAppearanceTransition();
        if (completion) completion();
      });
}

void remove(const View* viewPtr, std::function<void()> completion) {
  Shown* s = findByView(viewPtr);
  if (!s) {
    if (completion) RunLoop::main().post(std::move(completion));
    return;
  }
  // Marked first so lookups skip the entry while it fades out, and pruning leaves it alone.
  s->dismissing = true;
  // Copied out because s points into a vector that any later access may erase from, so it must not
  // be used inside the completion.
  auto background = s->background;
  auto view = s->view;
  auto screen = s->screen;
  const bool scale = s->animation == PopupAnimation::Scale;
  if (screen) screen->beginAppearanceTransition(false, true);
  View::animate(
      PopupPresenter::kDuration,
      [&] {
        background->setAlpha(0);
        if (scale) view->setTransform(AffineTransform::scale(kScaleFrom, kScaleFrom));
      },
      [background, view, screen, completion](bool) {
        view->removeFromSuperview();
        View::performWithoutAnimation([&] { view->setTransform(AffineTransform::identity()); });
        background->removeFromSuperview();
        auto& all = shownPopups();
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [&](const Shown& x) { return x.background == background; }),
                  all.end());
        if (screen) screen->endAppearanceTransition();
        if (completion) completion();
      });
}

}  // namespace

void PopupPresenter::presentPopupViewController(const ViewControllerPtr& popup,
                                                ViewController& source, PopupOptions options,
                                                std::function<void()> completion) {
  if (!popup) return;
  // One pop-up per source: a second one replaces the first.
  if (Shown* old = findBySource(&source)) remove(old->view.get(), {});
  show(popup->view(), popup, &source, options, std::move(completion));
}

void PopupPresenter::dismissPopupViewController(ViewController& source, PopupAnimation animation,
                                                std::function<void()> completion) {
  Shown* s = findBySource(&source);
  if (!s) {
    if (completion) RunLoop::main().post(std::move(completion));
    return;
  }
  // Overrides the animation the pop-up was shown with, which decides whether it shrinks on the way
  // out.
  s->animation = animation;
  remove(s->view.get(), std::move(completion));
}

ViewControllerPtr PopupPresenter::popupViewController(const ViewController& source) {
  Shown* s = findBySource(&source);
  return s ? s->screen : nullptr;
}

void PopupPresenter::presentPopupView(const ViewPtr& view, PopupOptions options,
                                      std::function<void()> completion) {
  // A view already shown is ignored, and its completion is not run.
  if (!view || findByView(view.get())) return;
  show(view, nullptr, nullptr, options, std::move(completion));
}

void PopupPresenter::dismissPopupView(const ViewPtr& view, std::function<void()> completion) {
  remove(view.get(), std::move(completion));
}

bool PopupPresenter::isPresented(const ViewPtr& view) { return view && findByView(view.get()); }

ViewPtr PopupPresenter::backgroundOf(const ViewPtr& view) {
  Shown* s = view ? findByView(view.get()) : nullptr;
  return s ? s->background : nullptr;
}

}  // namespace rg
