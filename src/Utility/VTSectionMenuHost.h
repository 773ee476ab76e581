#pragma once
// The screen that holds the sections and their menu. Section screens in every subsystem bring the
// menu back or hide it without knowing the application's main screen.
#include <memory>

#include "platform/ui/NavigationController.h"

class VTSectionMenuHost {
 public:
  virtual ~VTSectionMenuHost() = default;
  virtual void showMenuView(bool animated) = 0;
  virtual void hideMenuView(bool animated) = 0;

  // The host around a section's navigation controller; null outside the main screen.
  static std::shared_ptr<VTSectionMenuHost> of(const rg::ViewController& screen) {
    auto nav = screen.navigationControllerPtr();
    return nav ? std::dynamic_pointer_cast<VTSectionMenuHost>(nav->parentViewController())
               : nullptr;
  }
};
