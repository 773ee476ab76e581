#pragma once
// The map view stand-in. There are no map tiles offline: it draws a plain land-coloured
// background with the cities of the built-in city table (MapSearch::cities) that fall in view,
// and on it the annotations' views and the user's position. Positions use the provider's
// projected plane: Web Mercator over 2^28 map points per world width (x east, y south, the
// origin at 180° W on the northern edge). The visible map rect is kept exactly as set and
// stretched over the view's bounds. Moves may be animated: the model value changes at once,
// as elsewhere, and the delegate hears regionDidChange when the 0.3 s move ends on the clock.
// With showsUserLocation the map asks the location stand-in for the position and tells the
// delegate of each update (a refused or failing request shows no position and tells nothing); a
// city's name the position's dot would cover is drawn beside the dot.
// Annotation views come from the delegate or, when it gives none, a default pin; tapping a pin
// selects it and, if it can show one, opens its call-out (title, subtitle) above it, and a tap
// elsewhere deselects. A person moves the map: a drag takes it along under the finger (the rect
// moves against the finger by the dragged points in map points), the mouse wheel moves it as a
// two-finger scroll would, and a pinch (Ctrl + wheel) zooms it about the pinch point, which keeps
// the map point under it. Zooming out stops once the rect's larger side spans the world's width,
// zooming in at street level (kStreetLevelSpan across its smaller side); the rect keeps its
// shape, and a person's move keeps it inside the world. The pins, cities and the user's dot go
// along; the delegate hears regionDidChange (not animated) once each gesture or wheel step ends. A
// move or a pinch takes over from a move still under way, whose change is then not told.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kits/standins/Location.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace rg {
class PanGestureRecognizer;
class PinchGestureRecognizer;
}  // namespace rg

namespace rg::kits {

inline constexpr double kMapWorldWidth = 268435456.0;  // 2^28

struct MapPoint {
  double x = 0, y = 0;
  bool operator==(const MapPoint&) const = default;
};
struct MapSize {
  double width = 0, height = 0;
  bool operator==(const MapSize&) const = default;
};
struct MapRect {
  MapPoint origin;
  MapSize size;
  bool operator==(const MapRect&) const = default;
  MapPoint center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
  bool contains(MapPoint p) const {
    return p.x >= origin.x && p.x <= origin.x + size.width && p.y >= origin.y &&
           p.y <= origin.y + size.height;
  }
};

MapPoint mapPointForCoordinate(Coordinate c);
Coordinate coordinateForMapPoint(MapPoint p);

class Annotation {
 public:
  virtual ~Annotation() = default;
  virtual Coordinate coordinate() const = 0;
  virtual std::string title() const { return {}; }
  virtual std::string subtitle() const { return {}; }
};

class PointAnnotation : public Annotation {
 public:
  PointAnnotation(Coordinate c, std::string title = {}, std::string subtitle = {})
      : coordinate_(c), title_(std::move(title)), subtitle_(std::move(subtitle)) {}
  Coordinate coordinate() const override { return coordinate_; }
  std::string title() const override { return title_; }
  std::string subtitle() const override { return subtitle_; }
  void setCoordinate(Coordinate c) { coordinate_ = c; }

 private:
  Coordinate coordinate_;
  std::string title_, subtitle_;
};

// The user's position as an annotation (title "当前位置").
class UserLocation : public Annotation {
 public:
  Coordinate coordinate() const override { return location ? location->coordinate : Coordinate{}; }
  std::string title() const override { return "当前位置"; }
  bool isUpdating() const { return updating; }
  std::optional<Location> location;
  bool updating = false;
};

class AnnotationView : public View {
 public:
  explicit AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier = {});
  const std::shared_ptr<Annotation>& annotation() const { return annotation_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  bool canShowCallout() const { return canShowCallout_; }
  void setCanShowCallout(bool c) { canShowCallout_ = c; }
  bool isSelected() const { return selected_; }
  // Selecting shows the call-out (title and subtitle) when the view can show one.
  void setSelected(bool selected);
  // Where the view's anchor sits relative to its centre (a pin's tip is at its bottom).
  Point centerOffset() const { return centerOffset_; }
  void setCenterOffset(Point p) { centerOffset_ = p; }
  // The open call-out (null when closed).
  const ViewPtr& calloutView() const { return callout_; }

 private:
  std::shared_ptr<Annotation> annotation_;
  std::string reuseIdentifier_;
  bool canShowCallout_ = false, selected_ = false;
  Point centerOffset_;
  ViewPtr callout_;
};

enum class PinColor { Red, Green, Purple };

// The default pin: a coloured head on a needle, its tip on the coordinate, call-out on.
class PinAnnotationView : public AnnotationView {
 public:
  explicit PinAnnotationView(std::shared_ptr<Annotation> annotation,
                             std::string reuseIdentifier = {});
  PinColor pinColor() const { return color_; }
  void setPinColor(PinColor c);

 private:
  std::shared_ptr<ImageView> image_;
  PinColor color_ = PinColor::Red;
};

class MapView;

class MapViewDelegate {
 public:
  virtual ~MapViewDelegate() = default;
  virtual void didUpdateUserLocation(MapView&, const UserLocation&) {}
  virtual void didFailToLocateUserWithError(MapView&, const Error&) {}
  // Null: the map's default pin.
  virtual std::shared_ptr<AnnotationView> viewForAnnotation(MapView&,
                                                            const std::shared_ptr<Annotation>&) {
    return nullptr;
  }
  virtual void didSelectAnnotationView(MapView&, AnnotationView&) {}
  virtual void didDeselectAnnotationView(MapView&, AnnotationView&) {}
  virtual void regionDidChangeAnimated(MapView&, bool /*animated*/) {}
};

class MapView : public View {
 public:
  static constexpr double kAnimationDuration = 0.3;
  // The narrowest a pinch shows, in map points across the rect's smaller side: about 300 m at
  // the equator and 230 m at Beijing's latitude: a few streets across a phone's width (the map
  // draws nothing finer than a pin).
  static constexpr double kStreetLevelSpan = 2048;
  // How far a notch of the mouse wheel moves the map, in points: as far as it scrolls a list.
  static constexpr double kPointsPerWheelNotch = 40;

  MapView();
  explicit MapView(const Rect& frame);
  ~MapView() override;

  void setDelegate(std::weak_ptr<MapViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<MapViewDelegate> delegate() const { return delegate_.lock(); }

  const MapRect& visibleMapRect() const { return visible_; }
  void setVisibleMapRect(const MapRect& rect, bool animated = false);
  Coordinate centerCoordinate() const { return coordinateForMapPoint(visible_.center()); }
  // Moves the visible rect (its size kept) so that the coordinate is in the middle.
  void setCenterCoordinate(Coordinate c, bool animated = false);

  bool showsUserLocation() const { return showsUserLocation_; }
  void setShowsUserLocation(bool shows);
  const std::shared_ptr<UserLocation>& userLocation() const { return userLocation_; }
  bool isUserLocationVisible() const;

  void addAnnotation(std::shared_ptr<Annotation> a);
  void addAnnotations(const std::vector<std::shared_ptr<Annotation>>& as);
  void removeAnnotation(const std::shared_ptr<Annotation>& a);
  void removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& as);
  // Every annotation added (the user location is not among them).
  const std::vector<std::shared_ptr<Annotation>>& annotations() const { return annotations_; }
  std::shared_ptr<AnnotationView> viewForAnnotation(const std::shared_ptr<Annotation>& a) const;
  void selectAnnotation(const std::shared_ptr<Annotation>& a, bool animated = false);
  void deselectAnnotation(const std::shared_ptr<Annotation>& a, bool animated = false);
  std::vector<std::shared_ptr<Annotation>> selectedAnnotations() const;

  Point convertCoordinateToPoint(Coordinate c) const;
  Coordinate convertPointToCoordinate(Point p) const;

  // The city names drawn now (what fell in the visible rect at the last layout).
  std::vector<std::string> visibleCityNames() const;

  void layoutSubviews() override;
  bool handleTap(Point p) override;
  bool handleWheel(Point notches) override;

 private:
  class LocationRelay;
  void changed(bool animated);
  void panned(PanGestureRecognizer& pan);
  void pinched(PinchGestureRecognizer& pinch);
  // Scales the rect by 1/factor about a point of the view, within the zoom limits.
  void zoomAbout(Point p, double factor);
  void keepInWorld();
  void placeAnnotationViews();
  void placeCities();
  void located(const Location& location);
  std::weak_ptr<MapViewDelegate> delegate_;
  MapRect visible_;
  bool showsUserLocation_ = false;
  std::shared_ptr<UserLocation> userLocation_ = std::make_shared<UserLocation>();
  std::shared_ptr<AnnotationView> userView_;
  std::shared_ptr<LocationManager> locationManager_;
  std::shared_ptr<LocationRelay> relay_;
  std::vector<std::shared_ptr<Annotation>> annotations_;
  std::vector<std::shared_ptr<AnnotationView>> annotationViews_;
  std::shared_ptr<View> cityLayer_;
  std::vector<std::string> cityNames_;
  uint64_t moveSerial_ = 0;
  MapRect panStart_;       // the rect when the finger went down
  double pinchScale_ = 1;  // the pinch's scale at its last step
};

}  // namespace rg::kits
