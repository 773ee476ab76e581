#pragma once
// A screen's loading overlays and its toast. Loading overlays stack: each show adds one on top
// of the screen's view, each hide removes the newest. The toast sits on the application window
// for 1.5 s and outlives the screen. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kits/ProgressOverlay.h"
#include "platform/ui/View.h"

class VTLoadingOverlays {
 public:
  void show(const std::shared_ptr<rg::View>& view, const std::optional<std::string>& text);
  void hideNewest();
  void clear() { overlays_.clear(); }
  const std::vector<std::shared_ptr<rg::ProgressOverlay>>& overlays() const { return overlays_; }

  // The toast on the application window; nothing without a window.
  static std::shared_ptr<rg::ProgressOverlay> showToast(const std::optional<std::string>& title,
                                                        const std::optional<std::string>& detail);

 private:
  std::vector<std::shared_ptr<rg::ProgressOverlay>> overlays_;
};
