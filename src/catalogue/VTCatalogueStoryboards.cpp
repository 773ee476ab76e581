/*
 * Registers the catalogue's storyboards, each screen under a name and most with a factory that
 * builds a new instance of its type. The film and cinema sections are built with
 * VTDefineSectionStoryboard, which takes the storyboard name, the root screen's name and its
 * factory, then chains more screens and push segues onto the result. Each segue pairs a source
 * screen and an identifier with a destination screen. The ticketing, "Main" and more storyboards
 * are built directly with Storyboard::define.
 */
#include "src/catalogue/VTCatalogueStoryboards.h"

#include "platform/ui/Storyboard.h"
#include "src/Utility/VTSectionStoryboard.h"
#include "src/catalogue/VTCinemaInfoViewController.h"
#include "src/catalogue/VTCinemaListViewController.h"
#include "src/catalogue/VTCinemaMapListViewController.h"
#include "src/catalogue/VTCinemaMapViewController.h"
#include "src/catalogue/VTCinemaScheduleViewController.h"
#include "src/catalogue/VTCinemaViewController.h"
#include "src/catalogue/VTFilmDetailViewController.h"
#include "src/catalogue/VTFilmFilledViewController.h"
#include "src/catalogue/VTFilmModeViewController.h"
#include "src/catalogue/VTFilmTilingViewController.h"
#include "src/catalogue/VTFilmViewController.h"
#include "src/catalogue/VTJoinShowViewController.h"
#include "src/catalogue/VTLocationSelectorViewController.h"
#include "src/catalogue/VTScheduleSildeViewController.h"
#include "src/catalogue/VTScheduleViewController.h"

using namespace rg;

namespace {

// Turns a screen type into a Storyboard::Factory.
template <class T>
Storyboard::Factory make() {
  // The lambda captures nothing and makes a fresh T on every call, cast up to ViewController so
  // one factory type fits every screen.
  return [] { return std::static_pointer_cast<ViewController>(std::make_shared<T>()); };
}

}  // namespace

void VTRegisterCatalogueStoryboards() {
  // "push_film_detail" is added twice, once from the root and once from the schedule screen, so
  // both lead to the detail screen under the same identifier.
  VTDefineSectionStoryboard("VTFilmStoryboard", "VTFilmViewController",
                            make<VTFilmViewController>())
      .addScreen<VTFilmTilingViewController>("VTFilmTilingViewController")
      .addScreen<VTFilmFilledViewController>("VTFilmFilledViewController")
      .addScreen<VTFilmDetailViewController>("VTFilmDetailViewController")
      .addScreen<VTScheduleViewController>("VTScheduleViewController")
      .addSegue("VTFilmViewController", "push_film_detail", "VTFilmDetailViewController",
                SegueKind::Push)
      .addSegue("VTFilmViewController", "push_schedule", "VTScheduleViewController",
                SegueKind::Push)
      .addSegue("VTScheduleViewController", "push_film_detail", "VTFilmDetailViewController",
                SegueKind::Push);

  // The map screen is reachable by segue only from the info screen ("push_map"), and the schedule
  // only from the root ("push_cinema_schedule"); the other screens here are registered by name
  // with no segue.
  VTDefineSectionStoryboard("VTCinemaStoryboard", "VTCinemaViewController",
                            make<VTCinemaViewController>())
      .addScreen<VTCinemaListViewController>("VTCinemaListViewController")
      .addScreen<VTCinemaMapListViewController>("VTCinemaMapListViewController")
      .addScreen<VTCinemaInfoViewController>("VTCinemaInfoViewController")
      .addScreen<VTCinemaMapViewController>("VTCinemaMapViewController")
      .addScreen<VTCinemaScheduleViewController>("VTCinemaScheduleViewController")
      .addScreen<VTJoinShowViewController>("VTJoinShowViewController")
      .addSegue("VTCinemaViewController", "push_cinema_schedule", "VTCinemaScheduleViewController",
                SegueKind::Push)
      .addSegue("VTCinemaInfoViewController", "push_map", "VTCinemaMapViewController",
                SegueKind::Push);

  // The show drawer sits beside seat selection in the ticketing storyboard.
  Storyboard::define("VTTicketingStoryboard")
      .addScreen<VTScheduleSildeViewController>("VTScheduleSildeViewController");

  // "Main" gets only the location selector, by name, with no segues added here.
  Storyboard::define("Main").addScreen<VTLocationSelectorViewController>(
      "VTLocationSelectorViewController");

  // The more section's menu opens the display-mode choice.
  Storyboard::define("VTMoreStoryboard")
      .addScreen<VTFilmModeViewController>("VTFilmModeViewController")
      .addSegue("VTMoreViewController", "push_film_mode", "VTFilmModeViewController",
                SegueKind::Push);
}
