#pragma once
// The failed-load view whose tap loads again: list screens show it when their first page fails.

#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/Geometry.h"

// Shows the failed-load view over `frame`; a tap shows a loading overlay and calls `load` again,
// whose completion hides the overlay. The screen is held weakly, so a tap after it has gone does
// nothing.
template <class Screen>
void VTShowReloadViewRetrying(Screen& screen, const rg::Rect& frame,
                              void (Screen::*load)(std::function<void()>)) {
  std::weak_ptr<Screen> weak = screen.template weakSelf<Screen>();
  screen.showReloadDataViewWithFrame(frame, std::nullopt, nullptr, true, [weak, load] {
    auto self = weak.lock();
    if (!self) return;
    self->showLoadingWithText(std::nullopt);
    ((*self).*load)([weak] {
      if (auto again = weak.lock()) again->hideLoadingText();
    });
  });
}
