/*
 * Registers the two content storyboards with their screens and push segues. Each storyboard is
 * created by VTDefineSectionStoryboard from a name, the identifier of its first screen and a
 * factory for that screen. Further screens are then added under their identifiers. Segues tie a
 * source identifier and a segue name to a destination identifier.
 */
#include "src/content/VTContentStoryboards.h"

#include "platform/ui/Storyboard.h"
#include "src/Utility/VTSectionStoryboard.h"
#include "src/content/VTEventDetailViewController.h"
#include "src/content/VTEventViewController.h"
#include "src/content/VTMoreViewController.h"
#include "src/content/VTTheaterCinemaViewController.h"
#include "src/content/VTTheaterFilmRankViewController.h"
#include "src/content/VTTheaterInfoDetailViewController.h"
#include "src/content/VTTheaterInfoViewController.h"
#include "src/content/VTTheaterIntroductionViewController.h"
#include "src/content/VTTheaterPublicationViewController.h"
#include "src/content/VTTheaterViewController.h"
#include "src/content/VTVersionViewController.h"

using namespace rg;

void VTRegisterContentStoryboards() {
  // The returned reference is kept so the section's other screens can be added to it; each
  // addScreen result takes the next call in the chain.
  Storyboard& theater =
      VTDefineSectionStoryboard("VTTheaterStoryboard", "VTTheaterViewController", [] {
        return std::static_pointer_cast<ViewController>(
            std::make_shared<VTTheaterViewController>());
      });
  // The theatre storyboard gets six more screens here and no segues.
  theater.addScreen<VTTheaterFilmRankViewController>("VTTheaterFilmRankViewController")
      .addScreen<VTTheaterIntroductionViewController>("VTTheaterIntroductionViewController")
      .addScreen<VTTheaterCinemaViewController>("VTTheaterCinemaViewController")
      .addScreen<VTTheaterInfoViewController>("VTTheaterInfoViewController")
      .addScreen<VTTheaterInfoDetailViewController>("VTTheaterInfoDetailViewController")
      .addScreen<VTTheaterPublicationViewController>("VTTheaterPublicationViewController");

  Storyboard& more = VTDefineSectionStoryboard("VTMoreStoryboard", "VTMoreViewController", [] {
    return std::static_pointer_cast<ViewController>(std::make_shared<VTMoreViewController>());
  });
  // Only three of the menu's destinations are added here; the loop below still names a push segue
  // for each of the six menu entries.
  more.addScreen<VTVersionViewController>("VTVersionViewController")
      .addScreen<VTEventViewController>("VTEventViewController")
      .addScreen<VTEventDetailViewController>("VTEventDetailViewController");
  // The menu's other destinations belong to the subsystems that own them (film display mode,
  // offline orders, ticket help, the guide); they register those screens in this storyboard.
  for (const auto& [segue, destination] : std::vector<std::pair<std::string, std::string>>{
           {"push_event", "VTEventViewController"},
           {"push_film_mode", "VTFilmModeViewController"},
           {"push_local", "VTLocalOrderViewController"},
           {"push_support", "VTTicketSupportViewController"},
           {"push_guide", "VTGuideUserViewController"},
           {"push_version", "VTVersionViewController"}})
    more.addSegue("VTMoreViewController", segue, destination, SegueKind::Push);
  // The list's own segue to the detail; VTEventViewController::didSelectRowAtIndexPath performs it
  // by this name and passes the tapped event along.
  more.addSegue("VTEventViewController", "push_event_detail", "VTEventDetailViewController",
                SegueKind::Push);
}
