#pragma once
// A map pin for one geocoding result: its formatted address as title, the text of its location
// point as subtitle.
#include "platform/kits/standins/MapSearch.h"
#include "platform/kits/standins/MapView.h"

class GeocodeAnnotation : public rg::kits::Annotation {
 public:
  explicit GeocodeAnnotation(rg::kits::Geocode geocode) : geocode_(std::move(geocode)) {}
  static std::shared_ptr<GeocodeAnnotation> initWithGeocode(const rg::kits::Geocode& geocode) {
    return std::make_shared<GeocodeAnnotation>(geocode);
  }
  rg::kits::Coordinate coordinate() const override { return geocode_.location; }
  std::string title() const override { return geocode_.formattedAddress; }
  std::string subtitle() const override { return geocode_.locationText; }
  const rg::kits::Geocode& geocode() const { return geocode_; }

 private:
  rg::kits::Geocode geocode_;
};
