/*
 * Defines a named storyboard holding a section's root screen and a navigation controller screen,
 * which is made the initial screen. Its factory builds the root screen by identifier each time and
 * wraps it.
 */
#include "src/Utility/VTSectionStoryboard.h"

#include "platform/ui/NavigationController.h"

using namespace rg;

Storyboard& VTDefineSectionStoryboard(const std::string& name, const std::string& rootIdentifier,
                                      Storyboard::Factory root) {
  Storyboard& sb = Storyboard::define(name);
  sb.addScreen(rootIdentifier, std::move(root));
  // Captures the name and identifier by value and looks the storyboard up again by name when
  // called, rather than keeping a reference to sb.
  sb.addScreen("VTNavigationController", [name, rootIdentifier] {
    auto screen = Storyboard::define(name).instantiateViewControllerWithIdentifier(rootIdentifier);
    return std::static_pointer_cast<ViewController>(std::make_shared<NavigationController>(screen));
  });
  sb.setInitial("VTNavigationController");
  return sb;
}
