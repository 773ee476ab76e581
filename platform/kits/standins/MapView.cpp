/*
 * Draws a map that can be panned, pinched and scrolled, on a square Web Mercator plane
 * kMapWorldWidth units wide. The visible_ rect in that plane is the state that gestures, the wheel
 * and the setters change, and layoutSubviews turns it into positions for annotation views, the
 * user's dot and the city dots from MapSearch's table. Annotations and their views are kept in two
 * parallel vectors, and selection lives on the views, which show a callout. Each move bumps a
 * serial and posts a region notice that a later move cancels. The user's position arrives from a
 * LocationManager through a relay that the map unhooks when destroyed.
 */
#include "platform/kits/standins/MapView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/MapSearch.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Image.h"

namespace rg::kits {
namespace {

constexpr double kPi = std::numbers::pi;
const Color kLand = Color::rgb(236, 232, 222);
const Color kCityDot = Color::rgb(120, 120, 130);

// The pin is 16 by 38: a dark needle from y 14 to the bottom and a head of radius 7 at (8, 8) with
// a pale highlight. Any colour other than green or purple draws red.
std::shared_ptr<Image> pinPicture(PinColor color) {
  const Color head = color == PinColor::Green    ? Color::rgb(60, 170, 70)
                     : color == PinColor::Purple ? Color::rgb(150, 80, 190)
                                                 : Color::rgb(220, 40, 40);
  ImageContext ctx({16, 38}, 2);
  ctx.setStrokeColor(Color::darkGray());
  ctx.setLineWidth(2);
  ctx.moveTo({8, 14});
  ctx.addLineTo({8, 38});
  ctx.strokePath();
  ctx.setFillColor(head);
  ctx.addArc({8, 8}, 7, 0, 2 * kPi, false);
  ctx.fillPath();
  ctx.setFillColor(Color::white(1, 0.7));
  ctx.addArc({5.5, 5.5}, 2, 0, 2 * kPi, false);
  ctx.fillPath();
  return ctx.image();
}

}  // namespace

// Longitude maps linearly to x, so 0° gives kMapWorldWidth / 2. Latitude goes through log(tan(π/4
// + φ/2)), so the equator lands at y = kMapWorldWidth / 2 and north lies towards y = 0. The clamp
// keeps the tangent and logarithm finite and keeps y within 0 to kMapWorldWidth.
MapPoint mapPointForCoordinate(Coordinate c) {
  const double lat = std::clamp(c.latitude, -85.05112878, 85.05112878) * kPi / 180;
  const double x = (c.longitude + 180) / 360 * kMapWorldWidth;
  const double y = (0.5 - std::log(std::tan(kPi / 4 + lat / 2)) / (2 * kPi)) * kMapWorldWidth;
  return {x, y};
}

// Inverts the projection: y = 0 gives atan(sinh(π)), about 85.05°. An x outside the world is not
// clamped and gives a longitude beyond ±180.
Coordinate coordinateForMapPoint(MapPoint p) {
  const double lon = p.x / kMapWorldWidth * 360 - 180;
  const double lat = std::atan(std::sinh(kPi * (1 - 2 * p.y / kMapWorldWidth))) * 180 / kPi;
  return {lat, lon};
}

// ---- annotation views

AnnotationView::AnnotationView(std::shared_ptr<Annotation> annotation, std::string reuseIdentifier)
    : annotation_(std::move(annotation)), reuseIdentifier_(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::clear());
  setUserInteractionEnabled(false);  // the map takes the taps and selects
}

// Any old callout is removed first. Deselecting therefore removes it, and reselecting rebuilds it
// from the annotation's current title and subtitle; with neither, no callout is shown.
void AnnotationView::setSelected(bool selected) {
  selected_ = selected;
  if (callout_) {
    callout_->removeFromSuperview();
    callout_.reset();
  }
  if (!selected || !canShowCallout_ || !annotation_) return;
  const std::string title = annotation_->title(), subtitle = annotation_->subtitle();
  if (title.empty() && subtitle.empty()) return;
  const double width = 220;
  auto box = std::make_shared<View>(Rect{0, 0, width, subtitle.empty() ? 34.0 : 52.0});
  box->setBackgroundColor(Color::white());
  box->layer().cornerRadius = 8;
  box->layer().borderWidth = 0.5;
  box->layer().borderColor = Color::lightGray();
  auto titleLabel = std::make_shared<Label>(Rect{10, 6, width - 20, 22});
  titleLabel->setText(title);
  titleLabel->setFont(Font::boldSystemFont(14));
  box->addSubview(titleLabel);
  if (!subtitle.empty()) {
    auto sub = std::make_shared<Label>(Rect{10, 28, width - 20, 18});
    sub->setText(subtitle);
    sub->setFont(Font::systemFont(11));
    sub->setTextColor(Color::darkGray());
    box->addSubview(sub);
  }
  // Centred above the view.
  box->setFrame(Rect{(bounds().width() - width) / 2, -box->bounds().height() - 4, width,
                     box->bounds().height()});
  // The frame just set puts the box's bottom 4 points above the view's top. For a 16-point pin,
  // its left edge is at (16 − 220) / 2 = −102.
  callout_ = box;
  addSubview(box);
}

PinAnnotationView::PinAnnotationView(std::shared_ptr<Annotation> annotation,
                                     std::string reuseIdentifier)
    : AnnotationView(std::move(annotation), std::move(reuseIdentifier)) {
  setFrame(Rect{0, 0, 16, 38});
  setCenterOffset({0, -19});  // the needle's tip on the coordinate
  setCanShowCallout(true);
  image_ = std::make_shared<ImageView>(Rect{0, 0, 16, 38});
  image_->setImage(pinPicture(color_));
  image_->setUserInteractionEnabled(false);
  addSubview(image_);
}

void PinAnnotationView::setPinColor(PinColor c) {
  color_ = c;
  // Redraws at once, so a colour set after construction shows without waiting for layout.
  image_->setImage(pinPicture(c));
}

// ---- the map

class MapView::LocationRelay : public LocationManagerDelegate {
 public:
  // map_ is a plain pointer that the map's destructor clears, so a relay still called after the
  // map is gone forwards nothing.
  explicit LocationRelay(MapView* map) : map_(map) {}
  void didUpdateToLocation(LocationManager&, const Location& location,
                           const std::optional<Location>&) override {
    if (map_) map_->located(location);
  }
  void didFailWithError(LocationManager&, const Error& error) override {
    if (!map_) return;
    // A failed update ends the updating state but keeps any earlier location.
    map_->userLocation_->updating = false;
    if (auto d = map_->delegate_.lock()) d->didFailToLocateUserWithError(*map_, error);
  }
  MapView* map_;
};

MapView::MapView() : MapView(Rect{}) {}

MapView::MapView(const Rect& frame) : View(frame) {
  setBackgroundColor(kLand);
  setClipsToBounds(true);
  cityLayer_ = std::make_shared<View>(bounds());
  cityLayer_->setUserInteractionEnabled(false);
  cityLayer_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  addSubview(cityLayer_);
  // The recognisers belong to the map: they never outlive it.
  addGestureRecognizer(std::make_shared<PanGestureRecognizer>(
      [this](GestureRecognizer& g) { panned(static_cast<PanGestureRecognizer&>(g)); }));
  addGestureRecognizer(std::make_shared<PinchGestureRecognizer>(
      [this](GestureRecognizer& g) { pinched(static_cast<PinchGestureRecognizer&>(g)); }));
  // The whole of China until told otherwise.
  MapPoint nw = mapPointForCoordinate({54, 73}), se = mapPointForCoordinate({18, 135});
  // The rect spans latitudes 54° to 18° and longitudes 73° to 135°. The north-west corner has the
  // smaller y, so both sides are positive.
  visible_ = {nw, {se.x - nw.x, se.y - nw.y}};
}

MapView::~MapView() {
  // The relay is unhooked before updates stop, so no callback reaches a map being destroyed.
  if (relay_) relay_->map_ = nullptr;
  if (locationManager_) locationManager_->stopUpdatingLocation();
}

void MapView::setVisibleMapRect(const MapRect& rect, bool animated) {
  // A rect with a zero or negative side is ignored, so the conversions never divide by a zero
  // span.
  if (rect.size.width <= 0 || rect.size.height <= 0) return;
  visible_ = rect;
  changed(animated);
}

void MapView::setCenterCoordinate(Coordinate c, bool animated) {
  MapPoint p = mapPointForCoordinate(c);
  // Keeps the span and moves only the origin, so the coordinate lands mid-rect. The result is not
  // clamped to the world.
  visible_.origin = {p.x - visible_.size.width / 2, p.y - visible_.size.height / 2};
  changed(animated);
}

// The notice holds the map weakly and is dropped if the map is gone or a later move, pan or pinch
// has bumped the serial. Three quick moves therefore tell the delegate once, after
// kAnimationDuration when animated.
void MapView::changed(bool animated) {
  setNeedsLayout();
  const uint64_t serial = ++moveSerial_;
  auto tell = [weak = std::weak_ptr<View>(shared_from_this()), serial, animated] {
    auto self = std::static_pointer_cast<MapView>(weak.lock());
    if (!self || self->moveSerial_ != serial) return;  // a later move took over
    if (auto d = self->delegate_.lock()) d->regionDidChangeAnimated(*self, animated);
  };
  if (animated)
    RunLoop::main().postAfter(kAnimationDuration, tell);
  else
    RunLoop::main().post(tell);
}

void MapView::setShowsUserLocation(bool shows) {
  if (shows == showsUserLocation_) return;
  showsUserLocation_ = shows;
  if (shows) {
    // The delegate is set before updates start, so the first position reaches located. updating
    // stays true until a position or a failure clears it.
    relay_ = std::make_shared<LocationRelay>(this);
    locationManager_ = LocationManager::make();
    locationManager_->setDelegate(relay_);
    locationManager_->requestWhenInUseAuthorization();
    userLocation_->updating = true;
    locationManager_->startUpdatingLocation();
  } else {
    if (locationManager_) locationManager_->stopUpdatingLocation();
    locationManager_.reset();
    relay_.reset();
    userLocation_->updating = false;
    // The last position is forgotten, so isUserLocationVisible stays false until a new position
    // arrives.
    userLocation_->location.reset();
    if (userView_) userView_->removeFromSuperview();
    userView_.reset();
  }
}

void MapView::located(const Location& location) {
  userLocation_->location = location;
  userLocation_->updating = false;
  if (!userView_) {
    // userLocation_ is the dot's annotation, which lets viewForAnnotation and selectedAnnotations
    // find it by pointer.
    userView_ = std::make_shared<AnnotationView>(userLocation_);
    userView_->setFrame(Rect{0, 0, 16, 16});
    userView_->setBackgroundColor(Color::systemBlue());
    userView_->layer().cornerRadius = 8;
    userView_->layer().borderWidth = 2;
    userView_->layer().borderColor = Color::white();
    userView_->setCanShowCallout(true);
    addSubview(userView_);
  }
  setNeedsLayout();
  if (auto d = delegate_.lock()) d->didUpdateUserLocation(*this, *userLocation_);
}

bool MapView::isUserLocationVisible() const {
  return userLocation_->location &&
         visible_.contains(mapPointForCoordinate(userLocation_->location->coordinate));
}

void MapView::addAnnotation(std::shared_ptr<Annotation> a) {
  // A null annotation or one already on the map is ignored, so each annotation gets one view.
  if (!a || std::find(annotations_.begin(), annotations_.end(), a) != annotations_.end()) return;
  std::shared_ptr<AnnotationView> view;
  if (auto d = delegate_.lock()) view = d->viewForAnnotation(*this, a);
  if (!view) view = std::make_shared<PinAnnotationView>(a);
  // The view at index i belongs to the annotation at index i. removeAnnotation, viewForAnnotation
  // and selectedAnnotations rely on this pairing.
  annotations_.push_back(a);
  annotationViews_.push_back(view);
  addSubview(view);
  setNeedsLayout();
}

void MapView::addAnnotations(const std::vector<std::shared_ptr<Annotation>>& as) {
  for (auto& a : as) addAnnotation(a);
}

void MapView::removeAnnotation(const std::shared_ptr<Annotation>& a) {
  auto it = std::find(annotations_.begin(), annotations_.end(), a);
  if (it == annotations_.end()) return;
  size_t i = static_cast<size_t>(it - annotations_.begin());
  annotationViews_[i]->removeFromSuperview();
  annotationViews_.erase(annotationViews_.begin() + static_cast<std::ptrdiff_t>(i));
  annotations_.erase(it);
}

void MapView::removeAnnotations(const std::vector<std::shared_ptr<Annotation>>& as) {
  auto copy = as;  // the caller may pass annotations() itself
  for (auto& a : copy) removeAnnotation(a);
}

std::shared_ptr<AnnotationView> MapView::viewForAnnotation(
    const std::shared_ptr<Annotation>& a) const {
  // The user's position is not in annotations_, so it is checked first.
  if (a && a == userLocation_) return userView_;
  for (size_t i = 0; i < annotations_.size(); ++i)
    if (annotations_[i] == a) return annotationViews_[i];
  return nullptr;
}

void MapView::selectAnnotation(const std::shared_ptr<Annotation>& a, bool) {
  auto view = viewForAnnotation(a);
  if (!view || view->isSelected()) return;
  // Deselecting the others first keeps at most one selection, and their didDeselect calls reach
  // the delegate before didSelect. The animated flag is ignored.
  for (auto& other : selectedAnnotations()) deselectAnnotation(other);
  view->setSelected(true);
  bringSubviewToFront(view.get());
  if (auto d = delegate_.lock()) d->didSelectAnnotationView(*this, *view);
}

void MapView::deselectAnnotation(const std::shared_ptr<Annotation>& a, bool) {
  auto view = viewForAnnotation(a);
  if (!view || !view->isSelected()) return;
  view->setSelected(false);
  if (auto d = delegate_.lock()) d->didDeselectAnnotationView(*this, *view);
}

std::vector<std::shared_ptr<Annotation>> MapView::selectedAnnotations() const {
  std::vector<std::shared_ptr<Annotation>> out;
  for (size_t i = 0; i < annotations_.size(); ++i)
    if (annotationViews_[i]->isSelected()) out.push_back(annotations_[i]);
  if (userView_ && userView_->isSelected()) out.push_back(userLocation_);
  return out;
}

Point MapView::convertCoordinateToPoint(Coordinate c) const {
  MapPoint p = mapPointForCoordinate(c);
  // Linear within visible_: in a rect 2,000 units wide shown in a 500-point view, a map point 800
  // units right of the origin lands at x = 200.
  return {(p.x - visible_.origin.x) / visible_.size.width * bounds().width(),
          (p.y - visible_.origin.y) / visible_.size.height * bounds().height()};
}

Coordinate MapView::convertPointToCoordinate(Point p) const {
  // A view with no size counts as 1 point wide and high, so the division stays finite.
  const double w = bounds().width() > 0 ? bounds().width() : 1,
               h = bounds().height() > 0 ? bounds().height() : 1;
  return coordinateForMapPoint({visible_.origin.x + p.x / w * visible_.size.width,
                                visible_.origin.y + p.y / h * visible_.size.height});
}

std::vector<std::string> MapView::visibleCityNames() const { return cityNames_; }

void MapView::layoutSubviews() {
  View::layoutSubviews();
  // Annotation views are placed before the cities because city names step aside from the user's
  // dot at its new frame.
  cityLayer_->setFrame(bounds());
  placeAnnotationViews();
  placeCities();
}

void MapView::placeCities() {
  // Iterates a copy because removing a subview changes the list. Each layout rebuilds every dot
  // and name from the table.
  for (auto& v : std::vector<ViewPtr>(cityLayer_->subviews())) v->removeFromSuperview();
  cityNames_.clear();
  for (auto& city : MapSearch::cities()) {
    // Only cities whose centre lies in visible_ are drawn, and cityNames_ lists them in table
    // order.
    if (!visible_.contains(mapPointForCoordinate(city.centre))) continue;
    Point p = convertCoordinateToPoint(city.centre);
    auto dot = std::make_shared<View>(Rect{p.x - 3, p.y - 3, 6, 6});
    dot->setBackgroundColor(kCityDot);
    dot->layer().cornerRadius = 3;
    cityLayer_->addSubview(dot);
    auto name = std::make_shared<Label>(Rect{p.x + 5, p.y - 9, 80, 18});
    name->setText(city.name);
    name->setFont(Font::systemFont(12));
    name->setTextColor(Color::darkGray());
    // The user's position is drawn over the cities: a name it would cover goes beside it.
    if (userView_) {
      const Rect user = cityLayer_->convertRectFromView(userView_->frame(), this);
      // Uses the text's fitted width rather than the 80-point label, so a name moves only when its
      // letters would be covered. It then starts 3 points right of the dot.
      const Rect text{name->frame().origin, {name->sizeThatFits({80, 18}).width, 18}};
      if (user.intersects(text)) name->setFrame(Rect{user.maxX() + 3, p.y - 9, 80, 18});
    }
    cityLayer_->addSubview(name);
    cityNames_.push_back(city.name);
  }
}

void MapView::placeAnnotationViews() {
  auto place = [&](AnnotationView& v) {
    // The view is centred on the point and shifted by its centre offset. A 38-tall pin with offset
    // −19 gets y = p.y − 19 − 19, so its bottom edge sits on the coordinate.
    Point p = convertCoordinateToPoint(v.annotation()->coordinate());
    Size s = v.bounds().size;
    v.setFrame(Rect{p.x - s.width / 2 + v.centerOffset().x, p.y - s.height / 2 + v.centerOffset().y,
                    s.width, s.height});
  };
  for (auto& v : annotationViews_) place(*v);
  if (userView_) place(*userView_);
}

void MapView::panned(PanGestureRecognizer& pan) {
  const double w = bounds().width(), h = bounds().height();
  if (w <= 0 || h <= 0) return;
  if (pan.state() == GestureState::Began) {
    ++moveSerial_;  // the person takes the map from a move under way
    panStart_ = visible_;
    return;
  }
  // The map point under the finger stays under it: the rect moves the other way.
  const Point t = pan.translationInView(this);
  // The shift is converted at the span per point. With panStart_ 2,000 units wide in a 400-point
  // view, a 100-point drag right moves the origin 500 units left. Each update starts again from
  // panStart_ rather than adding steps.
  visible_.origin = {panStart_.origin.x - t.x * panStart_.size.width / w,
                     panStart_.origin.y - t.y * panStart_.size.height / h};
  keepInWorld();
  setNeedsLayout();
  // The region notice is posted only when the gesture ends or is cancelled.
  if (pan.state() == GestureState::Ended || pan.state() == GestureState::Cancelled) changed(false);
}

void MapView::pinched(PinchGestureRecognizer& pinch) {
  if (pinch.state() == GestureState::Began) {
    ++moveSerial_;
    pinchScale_ = 1;
    return;
  }
  // Step by step: a pinch on past a limit stores nothing up that the way back has to undo.
  if (pinch.scale > 0 && pinchScale_ > 0)
    zoomAbout(pinch.locationInView(this), pinch.scale / pinchScale_);
  pinchScale_ = pinch.scale;
  if (pinch.state() == GestureState::Ended || pinch.state() == GestureState::Cancelled)
    changed(false);
}

void MapView::zoomAbout(Point p, double factor) {
  const double w = bounds().width(), h = bounds().height();
  // The negated comparison also rejects a NaN factor.
  if (w <= 0 || h <= 0 || !(factor > 0)) return;
  const MapSize size = visible_.size;
  // A rect already past a limit (set so) may come back towards it but goes no further out.
  const double smaller = std::min(size.width, size.height),
               larger = std::max(size.width, size.height);
  // k multiplies the size. The clamp keeps the smaller side at least kStreetLevelSpan and the
  // larger at most kMapWorldWidth; with the smaller side at 4 × kStreetLevelSpan, k stops at 0.25.
  // Both bounds include 1, so a rect already beyond a limit can keep its size.
  const double k = std::clamp(1 / factor, std::min(1.0, kStreetLevelSpan / smaller),
                              std::max(1.0, kMapWorldWidth / larger));
  const double fx = p.x / w, fy = p.y / h;
  // The map point under p is found before resizing, and the origin is rebuilt around it, so that
  // point stays under the fingers.
  const MapPoint under{visible_.origin.x + fx * size.width, visible_.origin.y + fy * size.height};
  visible_.size = {size.width * k, size.height * k};
  visible_.origin = {under.x - fx * visible_.size.width, under.y - fy * visible_.size.height};
  keepInWorld();
  setNeedsLayout();
}

void MapView::keepInWorld() {
  auto keep = [](double& origin, double size) {
    // Only a span that fits in the world is clamped; a wider one keeps its origin. The vertical
    // uses kMapWorldWidth as well because the world is square.
    if (size <= kMapWorldWidth) origin = std::clamp(origin, 0.0, kMapWorldWidth - size);
  };
  keep(visible_.origin.x, visible_.size.width);
  keep(visible_.origin.y, visible_.size.height);
}

bool MapView::handleWheel(Point notches) {
  const double w = bounds().width(), h = bounds().height();
  if (w <= 0 || h <= 0) return false;
  // As a two-finger scroll: what lies below (or to the right) comes into sight.
  visible_.origin.x += notches.x * kPointsPerWheelNotch * visible_.size.width / w;
  visible_.origin.y += notches.y * kPointsPerWheelNotch * visible_.size.height / h;
  keepInWorld();
  changed(false);
  return true;
}

bool MapView::handleTap(Point p) {
  // A tap on a pin selects it (the pin's own picture takes no touches); elsewhere it deselects.
  for (auto it = annotationViews_.rbegin(); it != annotationViews_.rend(); ++it)
    if ((*it)->frame().contains(p)) {
      selectAnnotation((*it)->annotation());
      return true;
    }
  for (auto& a : selectedAnnotations()) deselectAnnotation(a);
  // Returns true for every tap, on a pin or not.
  return true;
}

}  // namespace rg::kits
