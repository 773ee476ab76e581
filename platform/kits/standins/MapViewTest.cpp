#include "platform/kits/standins/MapView.h"

#include <gtest/gtest.h>

#include "platform/kits/standins/MapSearch.h"
#include "platform/render/Shell.h"
#include "platform/render/WindowHost.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/UIDriver.h"

namespace rg::kits {
namespace {

// The first region both cinema maps show.
const MapRect kFirstRegion{{220880104, 101476980}, {272496, 466656}};

// The expected corners show that kFirstRegion spans central Beijing; the round trip then covers
// both hemispheres, the origin and a point near the antimeridian at 85° N, each returning within
// 1e-9 degrees.
TEST(MapProjectionTest, TheFixedFirstRegionCoversCentralBeijingAndPointsRoundTrip) {
  Coordinate nw = coordinateForMapPoint(kFirstRegion.origin);
  Coordinate se = coordinateForMapPoint({kFirstRegion.origin.x + kFirstRegion.size.width,
                                         kFirstRegion.origin.y + kFirstRegion.size.height});
  EXPECT_NEAR(nw.longitude, 116.2233, 0.0005);
  EXPECT_NEAR(se.longitude, 116.5887, 0.0005);
  EXPECT_NEAR(nw.latitude, 40.1509, 0.0005);
  EXPECT_NEAR(se.latitude, 39.6709, 0.0005);
  Coordinate centre = coordinateForMapPoint(kFirstRegion.center());
  EXPECT_NEAR(centre.longitude, 116.4060, 0.0005);
  EXPECT_NEAR(centre.latitude, 39.9113, 0.0005);

  for (Coordinate c : {Coordinate{23.1291, 113.2644}, Coordinate{-33.86, 151.21}, Coordinate{0, 0},
                       Coordinate{85, -179.9}}) {
    Coordinate back = coordinateForMapPoint(mapPointForCoordinate(c));
    EXPECT_NEAR(back.latitude, c.latitude, 1e-9);
    EXPECT_NEAR(back.longitude, c.longitude, 1e-9);
  }
  // Coordinate (0, 0) lands in the middle of the plane on both axes, half the world width from the
  // origin at 180° W on the northern edge.
  EXPECT_DOUBLE_EQ(mapPointForCoordinate({0, 0}).x, kMapWorldWidth / 2);
  EXPECT_DOUBLE_EQ(mapPointForCoordinate({0, 0}).y, kMapWorldWidth / 2);
}

// Records every callback in order, so tests can check how many region changes came and whether
// each one was animated.
class Watcher : public MapViewDelegate {
 public:
  void didUpdateUserLocation(MapView&, const UserLocation& u) override {
    updates.push_back(u.coordinate());
  }
  void didSelectAnnotationView(MapView&, AnnotationView& v) override {
    selected.push_back(v.annotation()->title());
  }
  void regionDidChangeAnimated(MapView&, bool animated) override { changes.push_back(animated); }
  std::vector<Coordinate> updates;
  std::vector<std::string> selected;
  std::vector<bool> changes;
};

class MapViewTest : public rg::testing::DataFolderTest {
 protected:
  // The delegate is set before the map joins the screen, so the first region change is recorded as
  // well.
  void SetUp() override {
    DataFolderTest::SetUp();
    LocationSimulator::reset();
    driver = std::make_unique<rg::testing::UIDriver>();
    map->setDelegate(watcher);
    screen->view()->addSubview(map);
    driver->start(screen);
  }
  // The driver goes first; the simulator is then reset again so a denied authorization does not
  // leak into the next test.
  void TearDown() override {
    driver.reset();
    LocationSimulator::reset();
    DataFolderTest::TearDown();
  }
  std::unique_ptr<rg::testing::UIDriver> driver;
  ViewControllerPtr screen = std::make_shared<ViewController>();
  // With this frame a view point spans size.width/320 map points across and size.height/568 down.
  std::shared_ptr<MapView> map = std::make_shared<MapView>(Rect{0, 0, 320, 568});
  std::shared_ptr<Watcher> watcher = std::make_shared<Watcher>();
};

TEST_F(MapViewTest, ShowsTheRegionItIsGivenWithItsCitiesAndConvertsViewPointsBothWays) {
  map->setVisibleMapRect(kFirstRegion);
  driver->settle();
  EXPECT_EQ(map->visibleMapRect(), kFirstRegion);
  EXPECT_EQ(map->visibleCityNames(), std::vector<std::string>{"北京"});
  EXPECT_TRUE(driver->findByText("北京"));
  // View point (0, 0) is the rect's origin, so its longitude matches the north-west corner from
  // the projection test.
  Coordinate c = map->convertPointToCoordinate({0, 0});
  EXPECT_NEAR(c.longitude, 116.2233, 0.0005);
  // The region's centre coordinate lands at (160, 284), the middle of the 320×568 view.
  Point p = map->convertCoordinateToPoint({39.9113, 116.4060});
  EXPECT_NEAR(p.x, 160, 0.5);
  EXPECT_NEAR(p.y, 284, 0.5);
  // Only the one non-animated change from setVisibleMapRect, heard once the run loop has settled.
  EXPECT_EQ(watcher->changes, std::vector<bool>{false});

  // An animated centring moves the model at once and reports the change when the move ends.
  map->setCenterCoordinate({23.1291, 113.2644}, true);
  // The model is already at the new centre before any time passes, and the rect keeps its size.
  EXPECT_NEAR(map->centerCoordinate().latitude, 23.1291, 1e-6);
  EXPECT_EQ(map->visibleMapRect().size, kFirstRegion.size);
  // At 0.1 s the 0.3 s move is still running, so no second change yet; by 0.4 s it has ended and
  // reports animated = true.
  driver->advance(0.1);
  EXPECT_EQ(watcher->changes.size(), 1u);
  driver->advance(0.3);
  EXPECT_EQ(watcher->changes, (std::vector<bool>{false, true}));
  EXPECT_EQ(map->visibleCityNames(), std::vector<std::string>{"广州"});
}

TEST_F(MapViewTest, PinsAreAddedPlacedSelectedWithTheirCalloutAndRemoved) {
  map->setVisibleMapRect(kFirstRegion);
  auto a = std::make_shared<PointAnnotation>(Coordinate{39.9113, 116.4060}, "北京市东城区",
                                             "116.406000,39.911300");
  auto b = std::make_shared<PointAnnotation>(Coordinate{40.0, 116.3}, "海淀");
  map->addAnnotations({a, b});
  driver->settle();
  ASSERT_EQ(map->annotations().size(), 2u);
  // Watcher gives no view of its own, so the map falls back to the default pin.
  auto pin = std::dynamic_pointer_cast<PinAnnotationView>(map->viewForAnnotation(a));
  ASSERT_TRUE(pin);
  EXPECT_TRUE(pin->canShowCallout());
  // The needle's tip is on the coordinate.
  EXPECT_NEAR(pin->frame().midX(), 160, 0.5);
  EXPECT_NEAR(pin->frame().maxY(), 284, 0.5);

  // The tap at y = 270 is 14 points above the tip, on the pin's body, so it selects a and opens
  // its call-out.
  ASSERT_TRUE(driver->tapAt({160, 270}));
  EXPECT_EQ(watcher->selected, std::vector<std::string>{"北京市东城区"});
  EXPECT_TRUE(pin->calloutView());
  EXPECT_TRUE(driver->findByText("北京市东城区"));
  EXPECT_TRUE(driver->findByText("116.406000,39.911300"));
  // Selecting b programmatically deselects a, which closes a's call-out; only b is left selected.
  map->selectAnnotation(b);
  EXPECT_FALSE(pin->calloutView());
  EXPECT_EQ(map->selectedAnnotations(), std::vector<std::shared_ptr<Annotation>>{b});

  // Removing every annotation takes their pins out of the view tree, so b's title can no longer be
  // found.
  map->removeAnnotations(map->annotations());
  EXPECT_TRUE(map->annotations().empty());
  EXPECT_FALSE(pin->superview());
  EXPECT_FALSE(driver->findByText("海淀"));
}

TEST_F(MapViewTest, TheUsersPositionComesFromTheLocationStandInUnlessRefused) {
  LocationSimulator::setPosition(Coordinate{39.95, 116.40});
  map->setVisibleMapRect(kFirstRegion);
  map->setShowsUserLocation(true);
  // The update comes through the run loop, so nothing has arrived before settle.
  EXPECT_TRUE(watcher->updates.empty());  // on the run loop, never during the call
  driver->settle();
  ASSERT_EQ(watcher->updates.size(), 1u);
  EXPECT_EQ(watcher->updates[0], (Coordinate{39.95, 116.40}));
  EXPECT_TRUE(map->isUserLocationVisible());
  EXPECT_TRUE(map->viewForAnnotation(map->userLocation()));
  // Turning the position off also clears the stored location.
  map->setShowsUserLocation(false);
  EXPECT_FALSE(map->userLocation()->location);

  // A second map with its own watcher and authorization denied: after a second of run-loop time it
  // has neither an update nor a location.
  auto refused = std::make_shared<MapView>(Rect{0, 0, 100, 100});
  auto w2 = std::make_shared<Watcher>();
  refused->setDelegate(w2);
  LocationSimulator::setAuthorizationDenied(true);
  refused->setShowsUserLocation(true);
  driver->advance(1);
  EXPECT_TRUE(w2->updates.empty());
  EXPECT_FALSE(refused->userLocation()->location);
}

// The user's position is drawn over the cities: a city's name it would cover is drawn beside it,
// clear of it; a name it leaves alone stays beside its city's own dot.
TEST_F(MapViewTest, ACitysNameIsDrawnBesideTheUsersPositionNotUnderIt) {
  // City centres come from the built-in table, so the cases follow whatever coordinates it holds.
  Coordinate guangzhou{}, beijing{};
  for (const auto& city : MapSearch::cities()) {
    if (city.name == "广州") guangzhou = city.centre;
    if (city.name == "北京") beijing = city.centre;
  }
  // moved says whether the city's name must move beside the user's dot or stay beside its own.
  struct Case {
    const char* name;
    Coordinate user;
    bool moved;
  } cases[] = {{"on the city", guangzhou, true},
               {"a little off it", {guangzhou.latitude + 0.005, guangzhou.longitude + 0.005}, true},
               {"far from it", beijing, false}};
  // Each case resets the rect, centres on the city and turns the position on; turning it off at
  // the end clears it for the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocationSimulator::setPosition(c.user);
    map->setVisibleMapRect(kFirstRegion);
    map->setCenterCoordinate(guangzhou);
    map->setShowsUserLocation(true);
    driver->settle();
    auto user = map->viewForAnnotation(map->userLocation());
    ASSERT_TRUE(user);
    auto label = driver->findByText("广州");
    ASSERT_TRUE(label);
    // Both rects are brought into the map's coordinates so they can be compared with each other
    // and with the city's point.
    const Rect dot = user->convertRectToView(user->bounds(), map.get());
    const Rect name = label->convertRectToView(label->bounds(), map.get());
    const Point city = map->convertCoordinateToPoint(guangzhou);
    EXPECT_FALSE(name.intersects(dot)) << "the name lies under the user's position";
    // Beside: on the city's line, to the right of what stands at its place.
    EXPECT_NEAR(name.midY(), city.y, 0.5);
    // When moved, the name starts at most 4 points right of the dot's edge; otherwise it keeps its
    // usual place, 5 points right of the city.
    if (c.moved) {
      EXPECT_GE(name.minX(), dot.maxX());
      EXPECT_LE(name.minX(), dot.maxX() + 4);
    } else {
      EXPECT_NEAR(name.minX(), city.x + 5, 0.5);
    }
    map->setShowsUserLocation(false);
  }
}

// A drag takes the map along under the finger: the rect moves the other way by the dragged points
// in map points, the pins and cities go along, and the change is told once, when the finger lifts.
TEST_F(MapViewTest, ADragTakesTheMapAlongUnderTheFingerAndTellsTheChangeWhenLifted) {
  map->setVisibleMapRect(kFirstRegion);
  auto pin = std::make_shared<PointAnnotation>(Coordinate{39.9113, 116.4060}, "东城");
  map->addAnnotation(pin);
  driver->settle();
  // Cleared so only the changes the gestures cause are counted.
  watcher->changes.clear();
  const Rect pinBefore = map->viewForAnnotation(pin)->frame();
  auto city = driver->findByText("北京");
  ASSERT_TRUE(city);
  const Rect cityBefore = city->frame();
  // Remembered so the test can check that the same coordinate is under the finger after the drag.
  const Coordinate grabbed = map->convertPointToCoordinate({200, 400});

  // The finger moves 60 left and 70 up, so the rect moves 60 perX east and 70 perY south; pins and
  // city labels move by (-60, -70) in view points.
  driver->drag({200, 400}, {140, 330});
  // Map points per view point on each axis, since the rect is stretched over the 320×568 bounds.
  const double perX = kFirstRegion.size.width / 320, perY = kFirstRegion.size.height / 568;
  EXPECT_NEAR(map->visibleMapRect().origin.x, kFirstRegion.origin.x + 60 * perX, 1e-6);
  EXPECT_NEAR(map->visibleMapRect().origin.y, kFirstRegion.origin.y + 70 * perY, 1e-6);
  EXPECT_EQ(map->visibleMapRect().size, kFirstRegion.size);
  const Coordinate underFinger = map->convertPointToCoordinate({140, 330});
  EXPECT_NEAR(underFinger.latitude, grabbed.latitude, 1e-9);
  EXPECT_NEAR(underFinger.longitude, grabbed.longitude, 1e-9);
  const Rect pinAfter = map->viewForAnnotation(pin)->frame();
  EXPECT_NEAR(pinAfter.x(), pinBefore.x() - 60, 1e-6);
  EXPECT_NEAR(pinAfter.y(), pinBefore.y() - 70, 1e-6);
  city = driver->findByText("北京");
  ASSERT_TRUE(city);
  EXPECT_NEAR(city->frame().x(), cityBefore.x() - 60, 1e-6);
  EXPECT_NEAR(city->frame().y(), cityBefore.y() - 70, 1e-6);
  // A whole drag gives one non-animated change, told when the finger lifts.
  EXPECT_EQ(watcher->changes, std::vector<bool>{false});

  // A press that slips less than a tap's slop on the pin where it went is a tap: it selects it.
  const MapRect moved = map->visibleMapRect();
  // A slip of (4, 4) stays within the tap slop, so it is taken as a tap: the pin is selected, the
  // rect is unchanged and no change is told.
  driver->drag({pinAfter.midX(), pinAfter.y() + 8}, {pinAfter.midX() + 4, pinAfter.y() + 12});
  EXPECT_EQ(watcher->selected, std::vector<std::string>{"东城"});
  EXPECT_EQ(map->visibleMapRect(), moved);
  EXPECT_EQ(watcher->changes.size(), 1u);

  // A slow drag, the run loop turning between its moves: the map follows each move and the
  // change is heard only once the finger lifts.
  render::WindowHost host(driver->window());
  host.touchBegan(100, 100);
  host.touchMoved(130, 100);
  driver->settle();
  // Moving 30 right shifts the origin 30 perX west; the later move to (160, 120) makes it 60 west
  // and 20 north.
  EXPECT_NEAR(map->visibleMapRect().origin.x, moved.origin.x - 30 * perX, 1e-6);
  host.touchMoved(160, 120);
  driver->settle();
  EXPECT_NEAR(map->visibleMapRect().origin.x, moved.origin.x - 60 * perX, 1e-6);
  EXPECT_NEAR(map->visibleMapRect().origin.y, moved.origin.y - 20 * perY, 1e-6);
  // Still only the earlier change: nothing is told until touchEnded.
  EXPECT_EQ(watcher->changes.size(), 1u);
  host.touchEnded(160, 120);
  driver->settle();
  EXPECT_EQ(watcher->changes, (std::vector<bool>{false, false}));
}

TEST_F(MapViewTest, TheWheelMovesTheMapAsAScrollWould) {
  map->setVisibleMapRect(kFirstRegion);
  driver->settle();
  watcher->changes.clear();
  // Two notches move the origin south by 2 × kPointsPerWheelNotch view points, converted with the
  // height's map points per point; x and size stay as they were.
  driver->wheel({160, 300}, 2);  // towards the person: what lies south comes into sight
  EXPECT_NEAR(
      map->visibleMapRect().origin.y,
      kFirstRegion.origin.y + 2 * render::kPointsPerWheelNotch * kFirstRegion.size.height / 568,
      1e-6);
  EXPECT_EQ(map->visibleMapRect().origin.x, kFirstRegion.origin.x);
  EXPECT_EQ(map->visibleMapRect().size, kFirstRegion.size);
  EXPECT_EQ(watcher->changes, std::vector<bool>{false});
  // Winding back restores the origin, and each wheel step tells its own change.
  driver->wheel({160, 300}, -2);
  EXPECT_NEAR(map->visibleMapRect().origin.y, kFirstRegion.origin.y, 1e-6);
  EXPECT_EQ(watcher->changes.size(), 2u);
}

// Ctrl + wheel pinches the map about the point under the mouse: the map point there stays there,
// as far as the limits let the map go (street level, the whole world, never out of the world).
TEST_F(MapViewTest, APinchZoomsAboutItsPointWithinTheLimitsAndTellsTheChangeWhenItEnds) {
  // The region's width is its smaller side, so the street-level limit applies to width; the
  // zoom-out limit applies to height.
  const double narrow = kFirstRegion.size.width, tall = kFirstRegion.size.height;
  const std::vector<double> farIn(20, 2.0), farOut(20, 0.5);
  std::vector<double> farInThenBack = farIn;
  farInThenBack.push_back(0.5);
  struct Case {
    const char* name;
    Point at;
    std::vector<double> steps;
    double width;          // of the rect after the pinch
    bool keepsPointUnder;  // the limits may move it at the world's edge
  } cases[] = {
      {"spread in two steps", {80, 120}, {1.25, 1.6}, narrow / 2, true},
      {"pinched together", {250, 450}, {0.5}, narrow * 2, true},
      {"in past street level", {200, 100}, farIn, MapView::kStreetLevelSpan, true},
      {"back at once from past street level",
       {200, 100},
       farInThenBack,
       2 * MapView::kStreetLevelSpan,
       true},
      {"out past the whole world", {160, 284}, farOut, narrow * kMapWorldWidth / tall, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    map->setVisibleMapRect(kFirstRegion);
    driver->settle();
    watcher->changes.clear();
    const Coordinate before = map->convertPointToCoordinate(c.at);
    driver->wheelPinch(c.at, c.steps);
    const MapRect r = map->visibleMapRect();
    // The tolerance is relative, since widths range from 2048 to beyond the original.
    EXPECT_NEAR(r.size.width, c.width, c.width * 1e-9);
    EXPECT_NEAR(r.size.height / r.size.width, tall / narrow, 1e-9);  // its shape kept
    EXPECT_GE(r.origin.y, 0);
    EXPECT_LE(r.origin.y + r.size.height, kMapWorldWidth * (1 + 1e-12));
    if (c.keepsPointUnder) {
      const Coordinate after = map->convertPointToCoordinate(c.at);
      EXPECT_NEAR(after.latitude, before.latitude, 1e-9);
      EXPECT_NEAR(after.longitude, before.longitude, 1e-9);
    }
    // However many steps, a pinch tells exactly one non-animated change.
    EXPECT_EQ(watcher->changes, std::vector<bool>{false});
  }
}

}  // namespace
}  // namespace rg::kits
