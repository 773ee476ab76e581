/*
 * Shows the cinema section's map with the user's location, starting on the shared first region.
 * The map reports location fixes to didUpdateUserLocation, and isSettingUserLocation_ lets only
 * the first fix recentre the map.
 */
#include "src/catalogue/VTCinemaMapListViewController.h"

#include "src/catalogue/VTCatalogueSupport.h"

using namespace rg;

namespace {
constexpr const char* kPage = "VTCinemaMapListViewController";
}

void VTCinemaMapListViewController::viewDidLoad() {
  VTCinemaBaseViewController::viewDidLoad();
  view()->setBackgroundColor(Color::clear());
  // Cleared on every view load, so a reloaded view centres on the next fix again.
  isSettingUserLocation_ = false;
  mapView_ = std::make_shared<kits::MapView>(view()->bounds());
  mapView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  mapView_->setAccessibilityIdentifier("cinema.map");
  mapView_->setDelegate(
      std::static_pointer_cast<kits::MapViewDelegate>(as<VTCinemaMapListViewController>()));
  mapView_->setShowsUserLocation(true);
  view()->addSubview(mapView_);
  // The map shows this fixed region until the first location fix arrives.
  mapView_->setVisibleMapRect(kVTCinemaMapFirstRegion);
}

void VTCinemaMapListViewController::didUpdateUserLocation(kits::MapView& map,
                                                          const kits::UserLocation& location) {
  // Only the first fix moves the map; later ones leave it where the user took it.
  if (isSettingUserLocation_ || !location.location) return;
  map.setCenterCoordinate(location.coordinate(), true);
  // Set only after a fix that has a location, so updates without one do not use up the single
  // recentring.
  isSettingUserLocation_ = true;
}

void VTCinemaMapListViewController::viewWillAppear(bool animated) {
  VTCinemaBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
}

void VTCinemaMapListViewController::viewDidDisappear(bool animated) {
  VTCinemaBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}
