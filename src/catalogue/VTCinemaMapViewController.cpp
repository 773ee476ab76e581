/*
 * Shows one cinema's address on a map beneath its own 64-point header, since the navigation bar is
 * hidden while the screen is shown. When the screen appears, its address is geocoded through the
 * search object; each result becomes a pin, and the map is centred on the first pin. The map is
 * held weakly and belongs to mapAreaView_. Delegates are set on appearing and cleared on
 * disappearing, and goBack clears the search and pins before popping.
 */
#include "src/catalogue/VTCinemaMapViewController.h"

#include "src/Utility/VTImageAdditions.h"
#include "src/catalogue/GeocodeAnnotation.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaMapListViewController.h"

using namespace rg;

namespace {
constexpr const char* kPage = "VTCinemaMapViewController";
}

// "cinemaAddress" can be set by key and is kept as a string.
VTCinemaMapViewController::VTCinemaMapViewController() {
  defineProperty(
      "cinemaAddress", [this](const Value& v) { cinemaAddress_ = v.asString(); },
      [this] { return Value(cinemaAddress_); });
}

void VTCinemaMapViewController::loadView() {
  VTBaseViewController::loadView();
  const Rect b = view()->bounds();
  // The map area fills the space below the header and resizes with the view.
  mapAreaView_ = View::make(Rect{0, kHeaderHeight, b.size.width, b.size.height - kHeaderHeight});
  mapAreaView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  view()->addSubview(mapAreaView_);
  auto header = View::make(Rect{0, 0, b.size.width, kHeaderHeight});
  naviImageView_ = std::make_shared<ImageView>(header->bounds());
  header->addSubview(naviImageView_);
  auto title = std::make_shared<Label>(Rect{60, 20, b.size.width - 120, 44});
  title->setText("影院地址");
  title->setTextColor(Color::white());
  title->setFont(Font::boldSystemFont(18));
  title->setTextAlignment(TextAlignment::Center);
  header->addSubview(title);
  auto back = backbutton();  // its action is goBack
  back->setFrame(Rect{4, 20, 44, 44});
  // The back button sits in the screen's own header, with no image insets.
  back->setImageEdgeInsets({0, 0, 0, 0});  // no navigation bar here to make room in
  header->addSubview(back);
  view()->addSubview(header);
}

void VTCinemaMapViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();  // takes "cinemaAddress" from ext
  naviImageView_->setImage(defaultNarBackground());
  setTitle("影院地址");
  auto map = std::make_shared<kits::MapView>(mapAreaView_->bounds());
  map->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  map->setAccessibilityIdentifier("cinema.address.map");
  map->setDelegate(
      std::static_pointer_cast<kits::MapViewDelegate>(as<VTCinemaMapViewController>()));
  map->setVisibleMapRect(kVTCinemaMapFirstRegion);
  map->setShowsUserLocation(true);
  mapAreaView_->addSubview(map);
  // Only a weak reference is kept; mapAreaView_ holds the map through its subview.
  mapView_ = map;
  search_ = kits::MapSearch::make(
      kits::MapServices::apiKey(),
      std::static_pointer_cast<kits::MapSearchDelegate>(as<VTCinemaMapViewController>()));
}

void VTCinemaMapViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
  vtcatalogue::showSectionMenu(*this, true);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, true);
  auto self = as<VTCinemaMapViewController>();
  // The delegates are set on each appearance because viewDidDisappear clears them.
  if (search_) search_->setDelegate(std::static_pointer_cast<kits::MapSearchDelegate>(self));
  if (auto map = mapView()) map->setDelegate(std::static_pointer_cast<kits::MapViewDelegate>(self));
  searchGeocodeWithKey(cinemaAddress_);
}

void VTCinemaMapViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
  // Without its search object the screen geocodes nothing when it comes back.
  if (search_) search_->setDelegate({});
  search_.reset();
  if (auto map = mapView()) map->setDelegate({});
}

void VTCinemaMapViewController::searchGeocodeWithKey(const std::string& key) {
  // An empty address, or a search already released, means no request is sent, and the map stays on
  // its first region.
  if (key.empty() || !search_) return;
  auto request = std::make_shared<kits::GeocodeSearchRequest>();
  request->address = key;
  search_->geocodeSearch(request);
}

void VTCinemaMapViewController::onGeocodeSearchDone(
    const std::shared_ptr<kits::GeocodeSearchRequest>&,
    const kits::GeocodeSearchResponse& response) {
  auto map = mapView();
  // With no results the map is left unchanged and no pins are added.
  if (!map || response.geocodes.empty()) return;
  std::vector<std::shared_ptr<kits::Annotation>> pins;
  for (const auto& g : response.geocodes) pins.push_back(GeocodeAnnotation::initWithGeocode(g));
  map->setCenterCoordinate(pins.front()->coordinate(), true);
  map->addAnnotations(pins);
}

void VTCinemaMapViewController::goBack() {
  // The delegate is cleared before the search is released, so a reply arriving later reaches
  // nothing.
  if (search_) search_->setDelegate({});
  search_.reset();
  if (auto map = mapView()) {
    auto pins = map->annotations();
    map->removeAnnotations(pins);
    map->removeFromSuperview();
  }
  mapView_.reset();
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
