#include "src/catalogue/VTCatalogueStoryboards.h"

#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "src/catalogue/VTCinemaInfoViewController.h"
#include "src/catalogue/VTCinemaListViewController.h"
#include "src/catalogue/VTCinemaMapListViewController.h"
#include "src/catalogue/VTCinemaViewController.h"
#include "src/catalogue/VTFilmDetailViewController.h"
#include "src/catalogue/VTFilmFilledViewController.h"
#include "src/catalogue/VTFilmModeViewController.h"
#include "src/catalogue/VTFilmTilingViewController.h"
#include "src/catalogue/VTFilmViewController.h"

using namespace rg;

namespace {

// Screens of later work that the catalogue opens (the schedules).
Storyboard::Factory placeholder(const std::string& title) {
  return [title] {
    auto screen = std::make_shared<VTBaseViewController>();
    screen->setTitle(title);
    return std::static_pointer_cast<ViewController>(screen);
  };
}

void defineSection(const std::string& name, const std::string& rootIdentifier,
                   Storyboard::Factory root) {
  Storyboard& sb = Storyboard::define(name);
  sb.addScreen(rootIdentifier, std::move(root));
  sb.addScreen("VTNavigationController", [name, rootIdentifier] {
    auto screen = Storyboard::define(name).instantiateViewControllerWithIdentifier(rootIdentifier);
    return std::static_pointer_cast<ViewController>(std::make_shared<NavigationController>(screen));
  });
  sb.setInitial("VTNavigationController");
}

}  // namespace

void VTRegisterCatalogueStoryboards() {
  defineSection("VTFilmStoryboard", "VTFilmViewController", [] {
    return std::static_pointer_cast<ViewController>(std::make_shared<VTFilmViewController>());
  });
  Storyboard& film = Storyboard::define("VTFilmStoryboard");
  film.addScreen<VTFilmTilingViewController>("VTFilmTilingViewController");
  film.addScreen<VTFilmFilledViewController>("VTFilmFilledViewController");
  film.addScreen<VTFilmDetailViewController>("VTFilmDetailViewController");
  film.addScreen<VTFilmModeViewController>("VTFilmModeViewController");
  if (!film.hasScreen("VTScheduleViewController"))
    film.addScreen("VTScheduleViewController", placeholder("排期"));
  film.addSegue("VTFilmViewController", "push_film_detail", "VTFilmDetailViewController",
                SegueKind::Push);
  film.addSegue("VTFilmViewController", "push_schedule", "VTScheduleViewController",
                SegueKind::Push);

  defineSection("VTCinemaStoryboard", "VTCinemaViewController", [] {
    return std::static_pointer_cast<ViewController>(std::make_shared<VTCinemaViewController>());
  });
  Storyboard& cinema = Storyboard::define("VTCinemaStoryboard");
  cinema.addScreen<VTCinemaListViewController>("VTCinemaListViewController");
  cinema.addScreen<VTCinemaMapListViewController>("VTCinemaMapListViewController");
  cinema.addScreen<VTCinemaInfoViewController>("VTCinemaInfoViewController");
  if (!cinema.hasScreen("VTCinemaScheduleViewController"))
    cinema.addScreen("VTCinemaScheduleViewController", placeholder("影院排期"));
  cinema.addSegue("VTCinemaViewController", "push_cinema_schedule",
                  "VTCinemaScheduleViewController", SegueKind::Push);

  Storyboard& more = Storyboard::define("VTMoreStoryboard");
  more.addScreen<VTFilmModeViewController>("VTFilmModeViewController");
  more.addSegue("VTMoreViewController", "push_film_mode", "VTFilmModeViewController",
                SegueKind::Push);
}
