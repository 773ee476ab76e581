#pragma once
// The pop-up presenter: shows a view, or a screen's view, centred over a dimming background on
// the key window, fading (and optionally growing) in, and removes it again. The presenter keeps
// the pop-up screen alive while it is shown, because the screens that use it hold their pop-up
// weakly. One pop-up per source screen; a tap on the background dismisses it only when the
// options allow it.
#include <functional>
#include <memory>

#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace rg {

enum class PopupAnimation { Fade = 0, Scale = 1 };

struct PopupOptions {
  PopupAnimation animation = PopupAnimation::Fade;
  bool dismissOnBackgroundTap = false;
  double dimAlpha = 0.5;
};

class PopupPresenter {
 public:
  static constexpr double kDuration = 0.3;

  // Shows `popup`'s view over `source` (which remembers it as its pop-up). The pop-up screen
  // goes through will/did appear; `completion` runs when the animation ends.
  static void presentPopupViewController(const ViewControllerPtr& popup, ViewController& source,
                                         PopupOptions options = {},
                                         std::function<void()> completion = {});
  // Removes the pop-up of `source` (will/did disappear); completion runs after the animation,
  // also when there was nothing to remove.
  static void dismissPopupViewController(ViewController& source,
                                         PopupAnimation animation = PopupAnimation::Fade,
                                         std::function<void()> completion = {});
  static ViewControllerPtr popupViewController(const ViewController& source);

  // A plain view as a pop-up, not tied to a screen; dismissPopupView removes it.
  static void presentPopupView(const ViewPtr& view, PopupOptions options = {},
                               std::function<void()> completion = {});
  static void dismissPopupView(const ViewPtr& view, std::function<void()> completion = {});
  static bool isPresented(const ViewPtr& view);

  // The dimming background that holds a shown pop-up view (null when not shown).
  static ViewPtr backgroundOf(const ViewPtr& view);
};

}  // namespace rg
