#pragma once
// The cinema section's map: the user's position on the map, centred on it once in the screen's
// life. It shows no cinema and offers none to open.
#include "platform/kits/standins/MapView.h"
#include "src/catalogue/VTCinemaBaseViewController.h"

// The region both cinema maps show first (about 116.22° to 116.59° E, 40.15° to 39.67° N).
inline constexpr rg::kits::MapRect kVTCinemaMapFirstRegion{{220880104, 101476980},
                                                           {272496, 466656}};

class VTCinemaMapListViewController : public VTCinemaBaseViewController,
                                      public rg::kits::MapViewDelegate {
 public:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void didUpdateUserLocation(rg::kits::MapView&, const rg::kits::UserLocation& location) override;

  bool isSettingUserLocation() const { return isSettingUserLocation_; }
  const std::shared_ptr<rg::kits::MapView>& mapView() const { return mapView_; }

 private:
  bool isSettingUserLocation_ = false;
  std::shared_ptr<rg::kits::MapView> mapView_;
};
