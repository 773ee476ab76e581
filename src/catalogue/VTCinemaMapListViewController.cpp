#include "src/catalogue/VTCinemaMapListViewController.h"

#include "src/catalogue/VTCatalogueSupport.h"

using namespace rg;

namespace {
constexpr const char* kPage = "VTCinemaMapListViewController";
}

void VTCinemaMapListViewController::viewDidLoad() {
  VTCinemaBaseViewController::viewDidLoad();
  view()->setBackgroundColor(Color::clear());
  isSettingUserLocation_ = false;
}

void VTCinemaMapListViewController::viewWillAppear(bool animated) {
  VTCinemaBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
}

void VTCinemaMapListViewController::viewDidDisappear(bool animated) {
  VTCinemaBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}
