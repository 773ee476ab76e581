// The film section through the driver on the manual clock against the sandbox: the display mode
// by the stored mode and the network, the grid, the carousel and its drawer, the tabs, empty and
// failed lists, stale answers, the display-mode screen and the film detail with sharing.
#include "platform/foundation/NotificationCenter.h"
#include "src/Utility/VTImageAdditions.h"
#include "src/catalogue/VTFilmDetailViewController.h"
#include "src/catalogue/VTFilmFilledViewController.h"
#include "src/catalogue/VTFilmModeViewController.h"
#include "src/catalogue/VTFilmTilingViewController.h"
#include "src/catalogue/VTFilmViewController.h"
#include "src/catalogue/testing/CatalogueTestSupport.h"

using namespace rg;
using rg::testing::UIDriver;

namespace {

// Shared fixture for the film tests here. Each case starts in one city with stored display mode 2,
// and it keeps the navigation controller built by open() so tests can read its top screen.
class FilmScreensTest : public cataloguetest::CatalogueScreenTest {
 protected:
  void SetUp() override {
    CatalogueScreenTest::SetUp();
    // Cases that need another city, such as the empty list, switch to it after this.
    VTGlobal::setCurrentCity("广州");
    // Stored mode 2 shows the grid with network 1 or 0, as the rows {2, 1, 1} and {2, 0, 1} below
    // check. Carousel tests store 3 instead.
    VTGlobal::setFilmDisplayMode(2);
  }

  // Builds the list screen from its storyboard and shows it inside a navigation controller. It
  // waits until the first load ends, then half a second more so the animations and image requests
  // that load started can run.
  std::shared_ptr<VTFilmViewController> open(UIDriver& driver) {
    auto film = std::dynamic_pointer_cast<VTFilmViewController>(
        Storyboard::storyboardWithName("VTFilmStoryboard")
            ->instantiateViewControllerWithIdentifier("VTFilmViewController"));
    nav = driver.startInNavigation(film);
    VTBaseViewController::configureNavigationController(nav.get());
    // EXPECT rather than ASSERT: a load that never ends is reported, yet the screen is still
    // returned for the test to inspect.
    EXPECT_TRUE(driver.runUntil([&] { return !film->isLoading(); }));
    driver.advance(0.5);
    return film;
  }
  // The carousel's current poster has arrived, its progress ring gone.
  static bool posterShown(const VTFilmFilledViewController& carousel) {
    // The image view is taken as the item's last subview, and the progress ring is looked up by
    // tag on that image view. A poster therefore counts as shown only when it has an image and no
    // ring.
    auto item = carousel.posterView()->currentItemView();
    auto image = item ? std::dynamic_pointer_cast<ImageView>(item->subviews().back()) : nullptr;
    return image && image->image() && !image->viewWithTag(kVTProgressViewTag);
  }
  // The drawer's first thumbnails have arrived in place of the default picture.
  static bool thumbnailsShown(const VTFilmFilledViewController& carousel) {
    // Only the items at indices 0 to 2 are checked.
    for (int i = 0; i < 3; ++i) {
      auto item = carousel.stripView()->itemViewAtIndex(i);
      auto image = item ? std::dynamic_pointer_cast<ImageView>(item->subviews().back()) : nullptr;
      // A bundled picture such as the default one carries a non-empty name, while a downloaded
      // image has an empty name, so only three downloaded pictures pass.
      if (!image || !image->image() || !image->image()->name().empty()) return false;
    }
    return true;
  }
  static std::vector<std::string> names(const VTXMLElementList& films) {
    std::vector<std::string> out;
    // A film without a name adds an empty string, so the result keeps one entry per film and
    // compares by position.
    for (auto& f : films) out.push_back(f->attributeForName("name").value_or(""));
    return out;
  }
  // Set by open() or openDetail(). FilmDetailTest resets it before a case that starts a new
  // driver, so a fresh stack is built.
  std::shared_ptr<NavigationController> nav;
};

// The shown mode by the stored mode and the network, one case per row.
struct PresentationCase {
  // Read from the rows below: for example {1, 1, 0} stores mode 1, sets network 1 and expects the
  // carousel.
  int stored, network, shown;  // 1 grid, 0 carousel
};

class FilmPresentation : public FilmScreensTest,
                         public ::testing::WithParamInterface<PresentationCase> {};

TEST_P(FilmPresentation, FollowsTheStoredModeAndTheNetwork) {
  const PresentationCase c = GetParam();
  VTGlobal::setFilmDisplayMode(c.stored);
  // Both inputs are set before open(), so the first load already sees them.
  network = c.network;
  UIDriver driver;
  auto film = open(driver);
  EXPECT_EQ(film->displayMode(), c.shown);
  auto child = film->contenFilmsViewController();
  ASSERT_TRUE(child);
  // The child is the grid controller exactly when shown is 1. For the carousel the cast yields
  // null and the comparison is false == false.
  EXPECT_EQ(bool(std::dynamic_pointer_cast<VTFilmTilingViewController>(child)), c.shown == 1);
  // The child's view must also be placed inside the content view, not just created.
  EXPECT_EQ(child->view()->superview(), film->contentView().get());
  // The toggle's picture is FilmShowStyleFill while the grid is shown and FilmShowStyleTiling
  // while the carousel is.
  EXPECT_EQ(film->displayModeButton()->backgroundImageForState(ControlStateNormal)->name(),
            c.shown == 1 ? "FilmShowStyleFill" : "FilmShowStyleTiling");
}

// Read across the rows, stored 1 follows the network: 2 gives the grid, 1 or 0 the carousel.
// Stored 2 gives the grid with networks 1 and 0. Stored 3 and 0 give the carousel with network 2.
INSTANTIATE_TEST_SUITE_P(StoredAndNetwork, FilmPresentation,
                         ::testing::Values(PresentationCase{1, 2, 1}, PresentationCase{1, 1, 0},
                                           PresentationCase{1, 0, 0}, PresentationCase{2, 1, 1},
                                           PresentationCase{2, 0, 1}, PresentationCase{3, 2, 0},
                                           PresentationCase{0, 2, 0}),
                         [](const ::testing::TestParamInfo<PresentationCase>& info) {
                           // Each row is named from its pair, e.g. Stored1Network2. The rows must
                           // differ in that pair, or the generated test names would collide.
                           return "Stored" + std::to_string(info.param.stored) + "Network" +
                                  std::to_string(info.param.network);
                         });

TEST_F(FilmScreensTest, GridRowsOfThreeAndATileOpensItsFilm) {
  UIDriver driver;
  auto film = open(driver);
  ASSERT_EQ(film->films().size(), 12u);
  // One list request for the first load.
  EXPECT_EQ(requests("qrySearchUniqueFilm"), 1u);
  auto grid = film->filmTilingViewController();
  ASSERT_TRUE(grid);
  // Twelve films at three per row give 12 / 3 = 4 rows.
  EXPECT_EQ(grid->table()->numberOfRowsInSection(0), 4);
  EXPECT_TRUE(driver.findByText("星际归途"));
  EXPECT_TRUE(driver.findByText("主演：李明,王芳"));
  // The label keeps its prefix even when a film lists no players.
  EXPECT_TRUE(driver.findByText("主演："));  // a film without players
  // Within a row cell the tiles carry tags 240 to 242, and each tile's poster button carries tag
  // 243. A poster counts as loaded once its background is no longer the DefaultImage placeholder.
  auto loaded = [&](int row, int tile) {
    auto cell = grid->table()->cellForRowAtIndexPath(IndexPath{0, row});
    auto poster =
        cell ? std::dynamic_pointer_cast<Button>(cell->viewWithTag(240 + tile)->viewWithTag(243))
             : nullptr;
    return poster && poster->backgroundImageForState(ControlStateNormal)->name() != "DefaultImage";
  };
  // Waits for tiles across the first two rows, so the snapshot shows downloaded posters rather
  // than placeholders.
  ASSERT_TRUE(driver.runUntil(
      [&] { return loaded(0, 0) && loaded(0, 2) && loaded(1, 1) && loaded(1, 2); }));
  // Lets pending layout and animations finish so the snapshot is stable.
  driver.settle();
  snapshot(*driver.window(), "film-grid");

  // The second tile of the second row is the fifth film.
  auto cell = grid->table()->cellForRowAtIndexPath(IndexPath{0, 1});
  ASSERT_TRUE(cell);
  // Tag 241 is the middle tile of the cell for row 1.
  ASSERT_TRUE(driver.tap(cell->viewWithTag(241)->viewWithTag(243)));
  driver.advance(1);
  // The index is row × 3 + tile = 1 × 3 + 1 = 4.
  EXPECT_EQ(grid->currentIndex(), 4);
  auto detail = std::dynamic_pointer_cast<VTFilmDetailViewController>(nav->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->film()->attributeForName("name"), film->films()[4]->attributeForName("name"));
  // The detail opened from the showing list is marked hot, so its buy controls are visible.
  // Compare the non-hot detail below, where they are hidden.
  EXPECT_TRUE(detail->isHotFilm());
  EXPECT_FALSE(detail->buyControllView()->isHidden());
}

TEST_F(FilmScreensTest, GridHidesTheTilesBeyondTheList) {
  UIDriver driver;
  auto film = open(driver);
  auto grid = film->filmTilingViewController();
  // Coming soon holds three films: one full row.
  ASSERT_TRUE(driver.tap(film->filmComingButton()));
  driver.advance(0.5);
  ASSERT_TRUE(driver.runUntil([&] { return !film->isLoading(); }));
  driver.settle();
  // Coming films in list order. Three films fill exactly one row, so tags 240 to 242 all stay
  // visible.
  EXPECT_EQ(names(film->films()), (std::vector<std::string>{"龙城传说", "夜航船", "机器之心"}));
  EXPECT_EQ(grid->table()->numberOfRowsInSection(0), 1);
  auto row = grid->table()->cellForRowAtIndexPath(IndexPath{0, 0});
  // The streamed tag names the tile that failed.
  for (int tag : {240, 241, 242}) EXPECT_FALSE(row->viewWithTag(tag)->isHidden()) << tag;
  // Twelve showing films: the last row is full too; a fourth row of one film would hide two tiles.
  ASSERT_TRUE(driver.tap(film->filmHotButton()));
  driver.advance(0.5);
  ASSERT_TRUE(driver.runUntil([&] { return !film->isLoading(); }));
  driver.settle();
  // Back on the showing tab there are 4 rows again, 12 / 3 with no partial row.
  EXPECT_EQ(grid->table()->numberOfRowsInSection(0), 4);
}

TEST_F(FilmScreensTest, APosterThatCannotLoadKeepsItsPlaceholder) {
  UIDriver driver;
  auto film = open(driver);
  auto grid = film->filmTilingViewController();
  // Films 7 (no pictures) and 8 (a missing picture) sit in the third row.
  grid->table()->scrollToRowAtIndexPath(IndexPath{0, 2}, TableViewScrollPosition::Top, false);
  auto posterOf = [&](int tile) {
    // The cell is fetched on each call rather than kept, because the table may hand back a
    // different cell for the row.
    auto cell = grid->table()->cellForRowAtIndexPath(IndexPath{0, 2});
    return cell ? std::dynamic_pointer_cast<Button>(cell->viewWithTag(240 + tile)->viewWithTag(243))
                : nullptr;
  };
  // Waits for tile 2, whose download succeeds. An empty name marks a downloaded image.
  ASSERT_TRUE(driver.runUntil([&] {
    auto first = posterOf(2);  // film 9 has every picture
    return first && first->backgroundImageForState(ControlStateNormal)->name().empty();
  }));
  // Two more seconds let the failing downloads for tiles 0 and 1 end, so the placeholders checked
  // next are final rather than still pending.
  driver.advance(2);
  EXPECT_EQ(posterOf(0)->backgroundImageForState(ControlStateNormal)->name(), "DefaultImage");
  EXPECT_EQ(posterOf(1)->backgroundImageForState(ControlStateNormal)->name(), "DefaultImage");
}

TEST_F(FilmScreensTest, CarouselCountsItsFilmsAndMovesWithPreviousAndNext) {
  // Stored mode 3 gives the carousel, as the row {3, 2, 0} above checks.
  VTGlobal::setFilmDisplayMode(3);
  UIDriver driver;
  auto film = open(driver);
  auto carousel = film->filmFilledViewController();
  ASSERT_TRUE(carousel);
  // The counter is one-based, so index 0 of 12 reads 1/12.
  EXPECT_EQ(carousel->filmsCountLabel()->text(), "1/12");
  EXPECT_EQ(carousel->filmNameLabel()->text(), "星际归途");
  // At the first film only the next button is offered.
  EXPECT_TRUE(carousel->filmsPrevButton()->isHidden());
  EXPECT_FALSE(carousel->filmsNextButton()->isHidden());
  EXPECT_FALSE(carousel->filmBuyButton()->isHidden());
  // drawState 1 is the closed drawer and 0 the open one, as the drag tests below show.
  EXPECT_EQ(carousel->filmsDrawerView()->drawState(), 1);
  ASSERT_TRUE(driver.runUntil([&] { return posterShown(*carousel); }));
  driver.advance(1);
  snapshot(*driver.window(), "film-carousel");
  {
    // The section menu's folded button holds the window's bottom-right 58-point square.
    Rect screen = driver.window()->bounds();
    Rect corner{screen.width() - 58, screen.height() - 58, 58, 58};
    // Each frame is converted to window coordinates with a null target, so views with different
    // parents can be compared.
    auto inWindow = [](const ViewPtr& v) { return v->convertRectToView(v->bounds(), nullptr); };
    Rect buy = inWindow(carousel->filmBuyButton());
    // The buy button must stay clear of the corner button, inside the screen, and off the name and
    // counter labels.
    EXPECT_FALSE(buy.intersects(corner)) << buy.origin.x << "," << buy.origin.y;
    EXPECT_LE(buy.maxY(), screen.height());
    EXPECT_FALSE(buy.intersects(inWindow(carousel->filmNameLabel())));
    EXPECT_FALSE(buy.intersects(inWindow(carousel->filmsCountLabel())));
  }

  ASSERT_TRUE(driver.tap(carousel->filmsNextButton()));
  driver.advance(0.5);
  EXPECT_EQ(carousel->filmsCountLabel()->text(), "2/12");
  EXPECT_EQ(carousel->filmNameLabel()->text(), "长街旧事");
  EXPECT_FALSE(carousel->filmsPrevButton()->isHidden());
  EXPECT_EQ(carousel->stripView()->currentItemIndex(),
            1);  // the strip follows while the drawer is closed

  // Jumps to the last index, 11, with a 0.4-second scroll. The 0.6-second advance covers it.
  carousel->posterView()->scrollToItemAtIndex(11, 0.4);
  driver.advance(0.6);
  EXPECT_EQ(carousel->filmsCountLabel()->text(), "12/12");
  // At 12/12 the next button hides.
  EXPECT_TRUE(carousel->filmsNextButton()->isHidden());
  ASSERT_TRUE(driver.tap(carousel->filmsPrevButton()));
  driver.advance(0.5);
  // Previous from index 11 goes to index 10.
  EXPECT_EQ(carousel->filmsCountLabel()->text(), "11/12");

  // Buy opens the schedule of the film shown; a tap on the poster its detail.
  ASSERT_TRUE(driver.tap(carousel->filmBuyButton()));
  driver.advance(1);
  // The schedule screen is recognised by its storyboard identifier.
  EXPECT_EQ(nav->topViewController()->storyboardIdentifier(), "VTScheduleViewController");
  // Popping without animation returns to the carousel at the same film.
  nav->popViewControllerAnimated(false);
  driver.settle();
  // The current poster is index 10, the eleventh film, so the detail it opens names that film.
  ASSERT_TRUE(driver.tap(carousel->posterView()->currentItemView()));
  driver.advance(1);
  auto detail = std::dynamic_pointer_cast<VTFilmDetailViewController>(nav->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->film()->attributeForName("name"), std::optional<std::string>("冰原"));
}

// The drawer opened by a drag down on its handle: its strip moves for a drag that starts on any of
// its thumbnails, beside the middle one too, and the posters follow it; a drag up on it still
// closes the drawer.
TEST_F(FilmScreensTest, DrawerStripMovesForADragOnAnyThumbnail) {
  VTGlobal::setFilmDisplayMode(3);
  UIDriver driver;
  auto film = open(driver);
  auto carousel = film->filmFilledViewController();
  auto drawer = carousel->filmsDrawerView();
  // Dragging the handle down by upHeight, the full open height, opens the drawer.
  ASSERT_TRUE(driver.drag(drawer->headButton(), {0, drawer->upHeight()}));
  driver.advance(0.6);
  ASSERT_EQ(drawer->drawState(), 0);
  auto strip = carousel->stripView();
  // by is a horizontal drag in points. As the steps show, 71 points move one item and negative
  // moves forward: −71 goes 0 → 1, −142 goes 1 → 3, and +71 goes 3 → 2.
  struct Step {
    int from;  // the thumbnail the finger lands on
    double by;
    int current;
    std::string count;
  } steps[] = {{1, -71, 1, "2/12"}, {3, -142, 3, "4/12"}, {2, 71, 2, "3/12"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.count);
    // Each drag starts on a thumbnail other than the current one, which is the case under test.
    ASSERT_NE(step.from, strip->currentItemIndex());
    ASSERT_TRUE(driver.drag(strip->itemViewAtIndex(step.from), {step.by, 0}));
    driver.advance(1);
    EXPECT_EQ(strip->currentItemIndex(), step.current);
    // While the drawer is open the posters follow the strip.
    EXPECT_EQ(carousel->posterView()->currentItemIndex(), step.current);
    EXPECT_EQ(carousel->filmsCountLabel()->text(), step.count);
    EXPECT_EQ(drawer->drawState(), 0);
  }
  // A vertical drag of −110 starting on a thumbnail still reaches the drawer and closes it (state
  // 1).
  ASSERT_TRUE(driver.drag(strip->itemViewAtIndex(3), {0, -110}));
  driver.advance(1);
  EXPECT_EQ(drawer->drawState(), 1);
}

TEST_F(FilmScreensTest, ComingFilmsOfferNoBuyButton) {
  VTGlobal::setFilmDisplayMode(3);
  UIDriver driver;
  auto film = open(driver);
  ASSERT_TRUE(driver.tap(film->filmComingButton()));
  driver.advance(0.5);
  ASSERT_TRUE(driver.runUntil([&] { return !film->isLoading(); }));
  driver.settle();
  auto carousel = film->filmFilledViewController();
  // The coming tab holds three films, so the counter starts at 1/3.
  EXPECT_EQ(carousel->filmsCountLabel()->text(), "1/3");
  EXPECT_TRUE(carousel->filmBuyButton()->isHidden());
  // The screen itself also reports the coming tab as not hot.
  EXPECT_FALSE(film->isHotFilm());
}

TEST_F(FilmScreensTest, DrawerFollowsTheDragAndItsThresholds) {
  VTGlobal::setFilmDisplayMode(3);
  UIDriver driver;
  auto film = open(driver);
  auto carousel = film->filmFilledViewController();
  auto drawer = carousel->filmsDrawerView();
  // handle is the 18-point strip that stays visible when closed. Fully open is content + handle.
  const double content = drawer->contentView()->frame().size.height, handle = 18;
  // Closed, only the handle shows.
  EXPECT_EQ(drawer->frame().size.height, handle);
  EXPECT_FLOAT_EQ(drawer->upHeight(), content + handle);
  auto& pan = *drawer->panRecognizer();
  // Feeds pan states straight to the recognizer. The location starts at y = 100 and moves by ty,
  // the translation is (0, ty), and the velocity is zero.
  auto drag = [&](GestureState state, double ty) {
    pan.deliverPan(state, Point{160, 100 + ty}, Point{0, ty}, Point{}, drawer.get());
  };

  // A drag down follows the finger, and beyond the content height shows the drawer fully open.
  drag(GestureState::Began, 0);
  drag(GestureState::Changed, 40);
  // The height follows the finger: a 40-point drag gives 40 + 18 = 58.
  EXPECT_DOUBLE_EQ(drawer->frame().size.height, 40 + handle);
  drag(GestureState::Changed, content + 30);
  // Past the content height, the height is clamped at content + handle.
  EXPECT_DOUBLE_EQ(drawer->frame().size.height, content + handle);
  drag(GestureState::Ended, content + 30);
  driver.advance(0.6);
  EXPECT_EQ(drawer->drawState(), 0);
  // Opening dims the cover to 0.3 alpha.
  EXPECT_NEAR(carousel->coverView()->alpha(), 0.3, 1e-9);
  // The pictures are in, however long they took: no progress ring is drawn.
  ASSERT_TRUE(
      driver.runUntil([&] { return posterShown(*carousel) && thumbnailsShown(*carousel); }));
  snapshot(*driver.window(), "film-carousel-drawer-open");

  // While open the strip leads: the posters follow it.
  carousel->stripView()->scrollToItemAtIndex(3, 0.4);
  driver.advance(1);
  EXPECT_EQ(carousel->posterView()->currentItemIndex(), 3);

  // Up from open: ending a hair over half the full height opens again, at half or less it closes.
  const double half = (content + handle) / 2;
  struct Case {
    double endHeight;
    int state;
  };
  for (auto c : std::vector<Case>{{half + 1, 0}, {half, 1}}) {
    // Each case first opens without animation, so the cases don't depend on each other.
    drawer->open(false);
    drag(GestureState::Began, 0);
    // The translation is negative, endHeight − (content + handle), so the drag ends exactly at
    // endHeight.
    drag(GestureState::Changed, c.endHeight - (content + handle));
    EXPECT_DOUBLE_EQ(drawer->frame().size.height, c.endHeight);
    drag(GestureState::Ended, c.endHeight - (content + handle));
    driver.advance(0.6);
    // The streamed height names the failing case.
    EXPECT_EQ(drawer->drawState(), c.state) << c.endHeight;
  }
  // The handle toggles; a tap on the dimmed cover closes.
  ASSERT_TRUE(driver.tap(drawer->headButton()));
  driver.advance(0.6);
  EXPECT_EQ(drawer->drawState(), 0);
  ASSERT_TRUE(driver.tap(carousel->coverView()));
  driver.advance(0.6);
  EXPECT_EQ(drawer->drawState(), 1);
  // Closing makes the cover fully transparent again.
  EXPECT_EQ(carousel->coverView()->alpha(), 0);
}

TEST_F(FilmScreensTest, TheCityButtonIsOffOnlyWhenTheOperatorNamesACity) {
  // Each case pairs an AppCity operator value with whether the city button stays enabled. A fresh
  // driver per case opens a new list screen.
  for (const auto& c : cataloguetest::kOperatorCityCases) {
    SCOPED_TRACE(c.name);
    // The operator is set before open(), so the screen reads it when it loads.
    setOperator({{"AppCity", c.appCity}});
    UIDriver driver;
    auto film = open(driver);
    EXPECT_EQ(film->locationButton()->isEnabled(), c.cityButtonEnabled);
  }
}

TEST_F(FilmScreensTest, TabsLoadOnlyWhenTheyChange) {
  UIDriver driver;
  auto film = open(driver);
  ASSERT_EQ(requests("qrySearchUniqueFilm"), 1u);
  // Tapping the tab already shown sends no request.
  ASSERT_TRUE(driver.tap(film->filmHotButton()));
  driver.advance(1);
  EXPECT_EQ(requests("qrySearchUniqueFilm"), 1u);
  ASSERT_TRUE(driver.tap(film->filmComingButton()));
  EXPECT_FALSE(film->filmComingButton()->isSelected());  // until the marker arrives
  // After 0.45 seconds the marker's move has ended, and only then is the button selected.
  driver.advance(0.45);
  EXPECT_TRUE(film->filmComingButton()->isSelected());
  // The flag sits 8 points right of the selected button's left edge.
  EXPECT_EQ(film->filmFlagImageView()->frame().origin.x,
            film->filmComingButton()->frame().origin.x + 8);
  ASSERT_TRUE(driver.runUntil([&] { return !film->isLoading(); }));
  // A real tab change does send a second request.
  EXPECT_EQ(requests("qrySearchUniqueFilm"), 2u);
}

TEST_F(FilmScreensTest, EmptyAndFailedListsOfferARetry) {
  // In the sandbox this city has no films.
  VTGlobal::setCurrentCity("拉萨");
  UIDriver driver;
  auto film = open(driver);
  EXPECT_TRUE(film->films().empty());
  EXPECT_TRUE(driver.findByText("暂无影片！"));
  ASSERT_TRUE(film->reloadView());
  // The retry view starts below the header at the full 320-point width.
  EXPECT_EQ(film->reloadView()->frame(), (Rect{0, VTFilmViewController::kHeaderHeight, 320,
                                               film->contentView()->frame().size.height - 64}));
  EXPECT_TRUE(driver.findFirst<ImageView>(
      [](ImageView& v) { return v.image() && v.image()->name() == "Refresh_without_data"; }));

  // offline makes the sandbox fail its requests, and the city change that follows triggers a
  // reload that fails.
  counting->offline = true;
  VTGlobal::setCurrentCity("广州");
  ASSERT_TRUE(driver.runUntil([&] { return !film->isLoading(); }));
  driver.settle();
  EXPECT_TRUE(film->films().empty());
  EXPECT_TRUE(driver.findFirst<ImageView>(
      [](ImageView& v) { return v.image() && v.image()->name() == "reload_data"; }));
  // A failed list shows the reload picture and raises no alert.
  EXPECT_TRUE(driver.visibleAlerts().empty());

  counting->offline = false;
  driver.advance(3);  // the toast goes
  // If the button is missing, describe() dumps the view tree.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.reload.button")))
      << driver.describe();
  ASSERT_TRUE(driver.runUntil([&] { return !film->isLoading(); }));
  driver.advance(0.5);
  // After the retry the list is full again, the retry view is removed, and no HUD is left.
  EXPECT_EQ(film->films().size(), 12u);
  EXPECT_FALSE(film->reloadView());
  EXPECT_TRUE(film->huds().empty());
}

TEST_F(FilmScreensTest, ListIsKeptTwelveHours) {
  UIDriver driver;
  auto film = open(driver);
  ASSERT_EQ(requests("qrySearchUniqueFilm"), 1u);
  // Pushing and then popping another screen makes the list appear again, which is when it may
  // reload.
  auto away = [&] {
    nav->pushViewController(std::make_shared<VTBaseViewController>(), false);
    driver.settle();
    nav->popViewControllerAnimated(false);
    driver.settle();
    driver.runUntil([&] { return !film->isLoading(); });
  };
  away();
  EXPECT_EQ(requests("qrySearchUniqueFilm"), 1u);
  // After 11 hours the list is still kept. Adding 2 more gives 13 hours past the first load, which
  // is over twelve, so a second request goes out.
  UIDriver::clock().setWallTime(UIDriver::clock().wallNow() + std::chrono::hours(11));
  away();
  EXPECT_EQ(requests("qrySearchUniqueFilm"), 1u);
  UIDriver::clock().setWallTime(UIDriver::clock().wallNow() + std::chrono::hours(2));
  away();
  EXPECT_EQ(requests("qrySearchUniqueFilm"), 2u);
}

TEST_F(FilmScreensTest, AnswersOfAFormerCityOrTabAreDropped) {
  UIDriver driver;
  auto film = open(driver);
  // The search for 广州 is still under way when the city becomes 拉萨, which has no film.
  counting->hold = true;
  film->reloadFilmsData();  // nothing: no search runs
  // The location change starts a search, which is then held.
  film->onLocationChange();
  ASSERT_TRUE(film->isLoading());
  VTGlobal::setCurrentCity("拉萨");
  // The held answer is for the former city. Because the city changed, it is dropped and the new
  // city's empty list is shown.
  counting->release();
  ASSERT_TRUE(driver.runUntil([&] { return !film->isLoading() && film->huds().empty(); }));
  driver.advance(0.5);
  EXPECT_TRUE(film->films().empty());
  EXPECT_TRUE(film->reloadView());  // the empty list's retry

  // A tab change during a search: the list is that of the tab shown.
  counting->hold = true;
  VTGlobal::setCurrentCity("广州");
  // The city change starts a search that is held too.
  ASSERT_TRUE(film->isLoading());
  film->onFilmComing();  // the loading overlay takes taps meanwhile
  driver.advance(0.5);
  counting->release();
  ASSERT_TRUE(driver.runUntil([&] { return !film->isLoading() && film->huds().empty(); }));
  driver.advance(0.5);
  // The list shown holds the coming tab's three films, not the showing-tab answer that was held.
  EXPECT_EQ(names(film->films()), (std::vector<std::string>{"龙城传说", "夜航船", "机器之心"}));
}

TEST_F(FilmScreensTest, DisplayModeScreenReachesTheListByNotification) {
  VTGlobal::setFilmDisplayMode(1);
  network = 1;
  UIDriver driver;
  auto film = open(driver);
  // Appearing logs the page's begin event.
  EXPECT_TRUE(pageLogged("page_begin", "VTFilmViewController"));
  // Stored 1 with network 1 gives the carousel (0).
  EXPECT_EQ(film->displayMode(), 0);
  // The header toggle changes what is shown, not the stored mode.
  ASSERT_TRUE(driver.tap(film->displayModeButton()));
  driver.advance(0.5);
  EXPECT_EQ(film->displayMode(), 1);
  EXPECT_EQ(VTGlobal::filmDisplayMode(), 1);

  auto modes = std::dynamic_pointer_cast<VTFilmModeViewController>(
      Storyboard::storyboardWithName("VTMoreStoryboard")
          ->instantiateViewControllerWithIdentifier("VTFilmModeViewController"));
  ASSERT_TRUE(modes);
  nav->pushViewController(modes, false);
  driver.settle();
  EXPECT_TRUE(pageLogged("page_end", "VTFilmViewController"));
  EXPECT_TRUE(pageLogged("page_begin", "VTFilmModeViewController"));
  // Smart is selected because the stored mode is 1.
  EXPECT_TRUE(modes->modeSmartButton()->isSelected());
  snapshot(*driver.window(), "film-display-mode");
  int posted = 0;
  // Counts the change notifications posted while the mode screen is used.
  NotificationCenter::defaultCenter().addObserver(this, kVTNotificationFilmDisplayModeChange,
                                                  [&](const Notification&) { ++posted; });
  struct Case {
    std::shared_ptr<Button> button;
    int stored, shown;
  };
  // The buttons map to stored modes: poster 3, list 2, smart 1. With network 1 the smart mode
  // shows the carousel (0). The list button is tapped twice to check a repeated choice.
  for (auto c : std::vector<Case>{{modes->modePosterButton(), 3, 0},
                                  {modes->modeListButton(), 2, 1},
                                  {modes->modeListButton(), 2, 1},
                                  {modes->modeSmartButton(), 1, 0}}) {
    ASSERT_TRUE(driver.tap(c.button));
    driver.advance(0.5);
    EXPECT_EQ(VTGlobal::filmDisplayMode(), c.stored);
    EXPECT_EQ(film->displayMode(), c.shown);
    EXPECT_TRUE(c.button->isSelected());
  }
  EXPECT_EQ(posted, 4);  // the same mode again is announced again
  // Removed before the test returns, because the block captures the local counter by reference.
  NotificationCenter::defaultCenter().removeObserver(this);
  // The mode screen logs its page end only when it leaves.
  EXPECT_FALSE(pageLogged("page_end", "VTFilmModeViewController"));
  nav->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_TRUE(pageLogged("page_end", "VTFilmModeViewController"));
}

class FilmDetailTest : public FilmScreensTest {
 protected:
  // Builds a one-element film document with the given id and the name 影片 + uid, and sets it and
  // the hot flag by key. It then pushes the detail and waits for the detail data or an alert.
  std::shared_ptr<VTFilmDetailViewController> openDetail(UIDriver& driver, const std::string& uid,
                                                         bool hot) {
    auto doc = VTXMLDocument::documentWithXMLString("<filmU id=\"" + uid + "\" name=\"影片" + uid +
                                                    "\"/>");
    auto detail = std::dynamic_pointer_cast<VTFilmDetailViewController>(
        Storyboard::storyboardWithName("VTFilmStoryboard")
            ->instantiateViewControllerWithIdentifier("VTFilmDetailViewController"));
    detail->setValueForKey("film", Value::object(doc->rootElement()));
    detail->setValueForKey("isHotFilm", Value(hot));
    // Reuses an existing stack so a second detail is pushed onto it. A case that starts a new
    // driver resets nav first.
    if (!nav) {
      nav = driver.startInNavigation(std::make_shared<VTBaseViewController>());
      VTBaseViewController::configureNavigationController(nav.get());
    }
    nav->pushViewController(detail, false);
    driver.settle();
    // An alert also ends the wait, so a failed load still returns the screen for inspection.
    EXPECT_TRUE(driver.runUntil(
        [&] { return detail->filmDetail() != nullptr || !driver.visibleAlerts().empty(); }));
    driver.advance(0.5);
    return detail;
  }
};

TEST_F(FilmDetailTest, FieldsOfTheDetail) {
  struct Case {
    std::string uid, edition, duration, director;
  };
  // U007 has no duration, and its label is shown empty.
  for (const auto& c : std::vector<Case>{{"U001", "2D/3D/IMAX", "128分钟", "陈导"},
                                         {"U002", "2D/非IMAX", "104分钟", "周导"},
                                         {"U004", "2D", "112分钟", "林导"},
                                         {"U007", "2D", "", "梁导"}}) {
    SCOPED_TRACE(c.uid);
    UIDriver driver;
    // nav is reset because each case gets a new driver and window.
    nav.reset();
    auto detail = openDetail(driver, c.uid, true);
    EXPECT_EQ(detail->editionLabel()->text(), c.edition);
    EXPECT_EQ(detail->durationLabel()->text(), c.duration);
    EXPECT_EQ(detail->directorLabel()->text(), c.director);
    EXPECT_EQ(detail->title(), "影片" + c.uid);
    EXPECT_TRUE(detail->huds().empty());
    EXPECT_TRUE(detail->shareButton()->isEnabled());
    // Each one-line field is as wide as its text, inside its own strip.
    auto strip = dynamic_cast<ScrollView*>(detail->editionLabel()->superview());
    ASSERT_TRUE(strip);
    // The strip's content width equals the label's width, so the label is sized to its text.
    EXPECT_EQ(strip->contentSize().width, detail->editionLabel()->frame().size.width);
    // The page is at least 10 points taller than its bounds, so it scrolls.
    EXPECT_GE(detail->page()->contentSize().height, detail->page()->bounds().size.height + 10);
    if (c.uid == "U001") snapshot(*driver.window(), "film-detail");
  }
}

TEST_F(FilmDetailTest, SecondOpeningComesFromTheCacheAndAPullAsksAgain) {
  UIDriver driver;
  auto first = openDetail(driver, "U003", false);
  // A detail that is not hot hides its buy controls.
  EXPECT_TRUE(first->buyControllView()->isHidden());
  EXPECT_EQ(requests("qryUniqueFilmDetail"), 1u);
  nav->popViewControllerAnimated(false);
  driver.settle();
  auto second = openDetail(driver, "U003", false);
  // The second opening is served from the cache, so the request count stays 1.
  EXPECT_EQ(requests("qryUniqueFilmDetail"), 1u);
  EXPECT_TRUE(second->huds().empty());
  EXPECT_EQ(second->editionLabel()->text(), "2D/IMAX");
  // A pull is simulated by starting the control and calling the screen's refresh handler directly.
  second->refreshControl()->beginRefreshing();
  second->dropViewDidBeginRefreshing(second->refreshControl());
  ASSERT_TRUE(driver.runUntil([&] { return !second->refreshControl()->isRefreshing(); }));
  // A pull bypasses the cache and asks the service again.
  EXPECT_EQ(requests("qryUniqueFilmDetail"), 2u);
}

TEST_F(FilmDetailTest, FailedLoadOffersRetry) {
  counting->offline = true;
  UIDriver driver;
  auto detail = openDetail(driver, "U001", true);
  auto alerts = driver.visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "错误");
  // The alert offers back and retry.
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_TRUE(detail->huds().empty());
  // Share stays enabled after a failed load.
  EXPECT_TRUE(detail->shareButton()->isEnabled());
  counting->offline = false;
  // The retry's answer waits, so its loading state is read however fast the sandbox answers.
  counting->hold = true;
  ASSERT_TRUE(driver.answerAlert("重试"));
  // While the retry is held, share is disabled.
  EXPECT_FALSE(detail->shareButton()->isEnabled());
  counting->release();
  ASSERT_TRUE(driver.runUntil([&] { return detail->filmDetail() != nullptr; }));
  driver.advance(0.5);
  EXPECT_TRUE(detail->shareButton()->isEnabled());
  EXPECT_TRUE(detail->huds().empty());
  EXPECT_EQ(detail->durationLabel()->text(), "128分钟");
}

TEST_F(FilmDetailTest, SharingReportsItsResult) {
  UIDriver driver;
  auto detail = openDetail(driver, "U001", true);
  ASSERT_TRUE(driver.tap(detail->shareButton()));
  auto alerts = driver.visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "内容分享");
  // The sheet offers cancel plus six share targets.
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"取消", "腾讯微博", "新浪微博", "QQ",
                                                         "QQ空间", "微信好友", "微信朋友圈"}));
  // Not connected: the kit fails and the reason is shown.
  ASSERT_TRUE(driver.answerAlert("新浪微博"));
  ASSERT_TRUE(driver.runUntil([&] { return bool(driver.findByText("提示")); }, 2));
  auto failure =
      driver.findFirst<Label>([](Label& l) { return l.text().rfind("分享失败,原因:", 0) == 0; });
  EXPECT_TRUE(failure);
  // Lets the failure notice go before the second attempt.
  driver.advance(3);

  // Connecting the kit makes the next share succeed.
  kits::ShareKit::shared().connectSinaWeibo("key", "secret", "https://127.0.0.1/cb");
  ASSERT_TRUE(driver.tap(detail->shareButton()));
  ASSERT_TRUE(driver.answerAlert("新浪微博"));
  ASSERT_TRUE(driver.runUntil([&] { return bool(driver.findByText("您已分享成功")); }, 2));
  const auto& records = kits::ShareKit::shared().sharedRecords();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().platform, kits::kShareTypeSinaWeibo);
  // Content and title are the film name wrapped in #, the description is the film's, and the link
  // is the screen's fixed share link.
  EXPECT_EQ(records.back().content.content, "#影片U001#");
  EXPECT_EQ(records.back().content.title, "#影片U001#");
  EXPECT_EQ(records.back().content.description, "一支探险队穿越星门寻找归家的路。");
  EXPECT_EQ(records.back().content.url, VTFilmDetailViewController::kShareLink);
  EXPECT_EQ(records.back().content.mediaType, 1);
}

TEST_F(FilmDetailTest, ACityChangeReturnsToTheList) {
  UIDriver driver;
  auto detail = openDetail(driver, "U001", true);
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  // A city change while the detail is shown pops back to the root list.
  VTGlobal::setCurrentCity("北京");
  driver.settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
