#pragma once
// The screen that holds the sections and their menu. Section screens in every subsystem bring the
// menu back or hide it without knowing the application's main screen.
#include <algorithm>
#include <memory>

#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"

class VTSectionMenuHost {
 public:
  virtual ~VTSectionMenuHost() = default;
  virtual void showMenuView(bool animated) = 0;
  virtual void hideMenuView(bool animated) = 0;

  // The folded menu's round button: a square of this side in the bottom-right corner of the
  // screen, over the section screens that show the menu.
  static constexpr double kButtonSize = 58;
  // Room at the end of a list the button lies over, so that its last row can scroll clear of it.
  static void makeRoomForButton(rg::ScrollView& list) {
    auto inset = list.contentInset();
    inset.bottom = std::max(inset.bottom, kButtonSize);
    list.setContentInset(inset);
  }

  // The host around a section's navigation controller; null outside the main screen.
  static std::shared_ptr<VTSectionMenuHost> of(const rg::ViewController& screen) {
    auto nav = screen.navigationControllerPtr();
    return nav ? std::dynamic_pointer_cast<VTSectionMenuHost>(nav->parentViewController())
               : nullptr;
  }
};
