#include "src/app/VTAppStoryboards.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "src/app/VTGuideUserViewController.h"
#include "src/app/VTLaunchViewController.h"
#include "src/app/VTMainViewController.h"
#include "src/app/VTPlaceholderViewController.h"

using namespace rg;

namespace {

ViewControllerPtr placeholder(const std::string& title, bool sectionRoot) {
  return std::make_shared<VTPlaceholderViewController>(title, sectionRoot);
}

// A section storyboard whose initial screen is a navigation controller around its root screen.
void defineSection(const std::string& name, const std::string& rootIdentifier, const std::string& title) {
  Storyboard& sb = Storyboard::define(name);
  if (!sb.hasScreen(rootIdentifier)) sb.addScreen(rootIdentifier, [title] { return placeholder(title, true); });
  if (!sb.hasScreen("VTNavigationController")) {
    sb.addScreen("VTNavigationController", [name, rootIdentifier] {
      auto root = Storyboard::define(name).instantiateViewControllerWithIdentifier(rootIdentifier);
      return std::static_pointer_cast<ViewController>(std::make_shared<NavigationController>(root));
    });
    sb.setInitial("VTNavigationController");
  }
}

}  // namespace

void VTRegisterAppStoryboards() {
  Storyboard& main = Storyboard::define("Main");
  main.addScreen<VTLaunchViewController>("VTLaunchViewController");
  main.addScreen<VTGuideUserViewController>("VTGuideUserViewController");
  main.addScreen<VTMainViewController>("VTMainViewController");
  if (!main.hasScreen("VTLocationSelectorViewController"))
    main.addScreen("VTLocationSelectorViewController", [] { return placeholder("选择城市", false); });
  main.addScreen("VTRootNavigationController", [] {
    auto launch = Storyboard::define("Main").instantiateViewControllerWithIdentifier("VTLaunchViewController");
    return std::static_pointer_cast<ViewController>(std::make_shared<NavigationController>(launch));
  });
  main.setInitial("VTRootNavigationController");
  main.addSegue("VTLaunchViewController", "push_guide", "VTGuideUserViewController", SegueKind::Push);

  defineSection("VTFilmStoryboard", "VTFilmViewController", "影片");
  defineSection("VTTheaterStoryboard", "VTTheaterViewController", "院线");
  defineSection("VTCinemaStoryboard", "VTCinemaViewController", "影院");
  defineSection("VTUserStoryboard", "VTUserViewController", "用户");
  defineSection("VTMoreStoryboard", "VTMoreViewController", "更多");
  Storyboard& more = Storyboard::define("VTMoreStoryboard");
  if (!more.hasScreen("VTEventDetailViewController"))
    more.addScreen("VTEventDetailViewController", [] { return placeholder("活动详情", false); });
  more.addScreen<VTGuideUserViewController>("VTGuideUserViewController");
}
