#pragma once
// A cinema's address on the map: geocoded when the screen first appears, one pin per result with
// the map centred on the first.
#include "platform/kits/standins/MapSearch.h"
#include "platform/kits/standins/MapView.h"
#include "src/Utility/VTBaseViewController.h"

class VTCinemaMapViewController : public VTBaseViewController,
                                  public rg::kits::MapViewDelegate,
                                  public rg::kits::MapSearchDelegate {
 public:
  static constexpr double kHeaderHeight = 64;

  VTCinemaMapViewController();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void searchGeocodeWithKey(const std::string& key);
  void onGeocodeSearchDone(const std::shared_ptr<rg::kits::GeocodeSearchRequest>& request,
                           const rg::kits::GeocodeSearchResponse& response) override;
  // The header's back: the search and the pins go, the map leaves the view, then the screen.
  void goBack() override;

  const std::string& cinemaAddress() const { return cinemaAddress_; }
  std::shared_ptr<rg::kits::MapView> mapView() const { return mapView_.lock(); }
  const std::shared_ptr<rg::kits::MapSearch>& search() const { return search_; }
  const std::shared_ptr<rg::View>& mapAreaView() const { return mapAreaView_; }
  const std::shared_ptr<rg::ImageView>& naviImageView() const { return naviImageView_; }

 private:
  std::string cinemaAddress_;
  std::shared_ptr<rg::View> mapAreaView_;
  std::shared_ptr<rg::ImageView> naviImageView_;
  std::weak_ptr<rg::kits::MapView> mapView_;
  std::shared_ptr<rg::kits::MapSearch> search_;
};
