#pragma once
// The cinema section's map: the user's position on the map, centred on it once in the screen's
// life. It shows no cinema and offers none to open.
#include "src/catalogue/VTCinemaBaseViewController.h"

class VTCinemaMapListViewController : public VTCinemaBaseViewController {
 public:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool isSettingUserLocation() const { return isSettingUserLocation_; }

 private:
  bool isSettingUserLocation_ = false;
};
