/*
 * Registers every storyboard of the application. The registry is cleared first, then "Main" is
 * defined, then each subsystem registers its own screens in a fixed order. "Main" holds the
 * launch, guide and main screens. It also holds a root navigation controller, built by a factory,
 * that is the storyboard's initial screen.
 */
#include "src/app/VTAppStoryboards.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "src/account/VTAccountStoryboards.h"
#include "src/app/VTGuideUserViewController.h"
#include "src/app/VTLaunchViewController.h"
#include "src/app/VTMainViewController.h"
#include "src/catalogue/VTCatalogueStoryboards.h"
#include "src/content/VTContentStoryboards.h"
#include "src/goods/VTGoodsStoryboards.h"
#include "src/membercard/VTMemberCardStoryboards.h"
#include "src/payment/VTPaymentStoryboards.h"
#include "src/ticketing/VTTicketingStoryboards.h"

using namespace rg;

namespace {

void registerAppStoryboards() {
  Storyboard& main = Storyboard::define("Main");
  main.addScreen<VTLaunchViewController>("VTLaunchViewController");
  main.addScreen<VTGuideUserViewController>("VTGuideUserViewController");
  main.addScreen<VTMainViewController>("VTMainViewController");
  // The root is built anew on each instantiation. It asks Main for a fresh launch screen and makes
  // that the navigation controller's first screen.
  main.addScreen("VTRootNavigationController", [] {
    auto launch = Storyboard::define("Main").instantiateViewControllerWithIdentifier(
        "VTLaunchViewController");
    return std::static_pointer_cast<ViewController>(std::make_shared<NavigationController>(launch));
  });
  // Instantiating Main's initial screen therefore gives a navigation stack that starts on the
  // launch screen.
  main.setInitial("VTRootNavigationController");
  main.addSegue("VTLaunchViewController", "push_guide", "VTGuideUserViewController",
                SegueKind::Push);
  Storyboard::define("VTMoreStoryboard")
      .addScreen<VTGuideUserViewController>("VTGuideUserViewController");
}

}  // namespace

void VTRegisterStoryboards() {
  // Clearing must come before any definition; otherwise screens and segues from an earlier call
  // would stay in the registry alongside the new ones.
  Storyboard::resetRegistry();
  registerAppStoryboards();
  VTRegisterCatalogueStoryboards();
  VTRegisterContentStoryboards();
  VTRegisterMemberCardStoryboards();
  VTRegisterGoodsStoryboards();
  VTRegisterAccountStoryboards();
  VTRegisterTicketingStoryboards();
  VTRegisterPaymentStoryboards();
}
