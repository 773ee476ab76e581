#include "src/catalogue/VTCatalogueStoryboards.h"

#include "platform/ui/Storyboard.h"
#include "src/Utility/VTPlaceholderViewController.h"
#include "src/Utility/VTSectionStoryboard.h"

using namespace rg;

void VTRegisterCatalogueStoryboards() {
  VTDefineSectionStoryboard("VTFilmStoryboard", "VTFilmViewController",
                            VTPlaceholderViewController::factory("影片", true));
  VTDefineSectionStoryboard("VTCinemaStoryboard", "VTCinemaViewController",
                            VTPlaceholderViewController::factory("影院", true));
  Storyboard::define("Main").addScreen("VTLocationSelectorViewController",
                                       VTPlaceholderViewController::factory("选择城市", false));
}
