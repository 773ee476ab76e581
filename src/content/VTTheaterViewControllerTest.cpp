// The operator home (tabs, their transitions and enabled states, the strip's indicators, the
// list/map toggle, the city button) and the ranking tab against the sandbox.
#include "src/content/VTTheaterViewController.h"

#include "platform/testing/AnswerRewritingTransport.h"
#include "platform/ui/Image.h"
#include "src/content/VTContentImages.h"
#include "src/content/VTTheaterFilmRankViewController.h"
#include "src/content/VTTheaterInfoViewController.h"
#include "src/content/VTTheaterIntroductionViewController.h"
#include "src/content/VTTheaterPublicationViewController.h"
#include "src/content/testing/ContentScreenTest.h"

using namespace rg;

namespace {

// An empty screen registered under the map-list name, so that the home can build its map screen
// from the cinema storyboard.
class MapScreen : public ViewController {};

// Each test opens the home inside a navigation controller and keeps that controller in `nav`, so
// the navigation bar can be checked.
class TheaterHomeTest : public contenttest::ContentScreenTest {
 protected:
  void SetUp() override {
    ContentScreenTest::SetUp();
    // Registers MapScreen only when the storyboard has no screen of that name yet, so an existing
    // registration is left as it is.
    if (!Storyboard::define("VTCinemaStoryboard").hasScreen("VTCinemaMapListViewController"))
      Storyboard::define("VTCinemaStoryboard")
          .addScreen<MapScreen>("VTCinemaMapListViewController");
  }
  // Settles the driver before returning, so the load and appear steps and the first layout have
  // run by the time the test inspects the home.
  std::shared_ptr<VTTheaterViewController> open(rg::testing::UIDriver& driver) {
    auto home = make<VTTheaterViewController>("VTTheaterStoryboard", "VTTheaterViewController");
    nav = driver.startInNavigation(home);
    driver.settle();
    return home;
  }
  std::shared_ptr<NavigationController> nav;
};

TEST_F(TheaterHomeTest, TabsSlideInFromTheirSideAndTheChosenOneIsDisabled) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto home = open(driver);
  ASSERT_EQ(home->viewControllers().size(), 5u);
  for (auto& screen : home->viewControllers()) EXPECT_TRUE(screen);
  EXPECT_EQ(home->currentIndex(), 240);
  EXPECT_EQ(home->currentViewController(), home->viewControllers()[0]);
  // A null active transition means loading showed the first tab without any slide.
  EXPECT_FALSE(home->theaterContentView()->layer().activeTransition());  // no slide at load
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_EQ(home->locationLabel()->text(), "广州");
  // Loading leaves the buttons as laid out.
  for (int tag = 240; tag <= 244; ++tag) EXPECT_TRUE(home->tabButton(tag)->isEnabled()) << tag;

  struct Step {
    int tag;
    TransitionSubtype from;
  };
  // The slide direction follows the tapped tag against the current one. 242 after 240 comes from
  // the right, 240 after 242 from the left, and 244 after 240 from the right.
  for (const auto& step : std::vector<Step>{{242, TransitionSubtype::FromRight},
                                            {240, TransitionSubtype::FromLeft},
                                            {244, TransitionSubtype::FromRight}}) {
    SCOPED_TRACE(step.tag);
    // The strip is 80 points wider than its bounds, so it is scrolled to its end before tapping
    // the last tab (244); the other tabs are tapped with the strip at its start.
    home->moduleTabScrollView()->setContentOffset({step.tag == 244 ? 80.0 : 0.0, 0});
    ASSERT_TRUE(driver.tap(home->tabButton(step.tag)));
    const Transition* t = home->theaterContentView()->layer().activeTransition();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->type, TransitionType::MoveIn);
    EXPECT_EQ(t->subtype, step.from);
    EXPECT_DOUBLE_EQ(t->duration, 0.5);
    EXPECT_EQ(home->currentIndex(), step.tag);
    EXPECT_EQ(home->currentViewController(),
              home->viewControllers()[static_cast<size_t>(step.tag - 240)]);
    EXPECT_EQ(home->currentViewController()->view()->superview(), home->theaterContentView().get());
    for (int tag = 240; tag <= 244; ++tag)
      EXPECT_EQ(home->tabButton(tag)->isEnabled(), tag != step.tag) << tag;
    // The highlight takes the frame of the tapped button's container.
    EXPECT_EQ(home->selectedBackgroundImageView()->frame(),
              home->tabButton(step.tag)->superview()->frame());
    // Only one child controller remains, so the screen of the previous tab has been removed as a
    // child.
    EXPECT_EQ(home->childViewControllers().size(), 1u);
    // Waits past the 0.5 s slide before the next step, so each tap starts from a finished
    // transition.
    driver.advance(0.6);
  }
}

TEST_F(TheaterHomeTest, StripIndicatorsFollowTheScrollOffset) {
  rg::testing::UIDriver driver;
  auto home = open(driver);
  auto strip = home->moduleTabScrollView();
  EXPECT_EQ(strip->contentSize().width, strip->bounds().size.width + 80);
  auto left = home->scrollViewIndicateLeftArrowImageView();
  auto right = home->scrollViewIndicateImageView();
  struct Case {
    double x;
    bool leftShown, rightShown;
  };
  // Each case starts from the offset the previous case left, so the sequence also covers scrolling
  // back toward the start.
  for (const auto& c : std::vector<Case>{{30, true, true},
                                         {74, true, false},
                                         {80, true, false},
                                         {0, false, false},
                                         {10, true, true}}) {
    strip->setContentOffset({c.x, 0});
    driver.settle();
    EXPECT_EQ(!left->isHidden(), c.leftShown) << c.x;
    EXPECT_EQ(!right->isHidden(), c.rightShown) << c.x;
  }
}

// At either end of the strip, every tab title in view shows whole beside the arrow shown there.
TEST_F(TheaterHomeTest, TabTitlesShowWholeBesideTheStripsArrows) {
  rg::testing::UIDriver driver;
  auto home = open(driver);
  auto strip = home->moduleTabScrollView();
  struct Case {
    const char* name;
    double x;
    std::shared_ptr<ImageView> arrow;
  };
  // At the start, the right-hand arrow must be in view; at the end, the left-hand arrow must be.
  for (const Case& c : {Case{"at the start", 0, home->scrollViewIndicateImageView()},
                        Case{"at the end", 80, home->scrollViewIndicateLeftArrowImageView()}}) {
    SCOPED_TRACE(c.name);
    strip->setContentOffset({c.x, 0});
    driver.settle();
    ASSERT_TRUE(driver.isVisible(c.arrow.get()));
    std::vector<std::string> whole;
    for (int tag = 240; tag <= 244; ++tag) {
      const auto& title = home->tabButton(tag)->titleLabel();
      // Titles scrolled out of view are skipped; for the rest, an empty result from whatCuts means
      // nothing clips the title.
      if (!driver.isVisible(title.get())) continue;
      EXPECT_EQ(driver.whatCuts(*title), "") << title->text();
      whole.push_back(title->text());
    }
    // At either end, four of the five titles are in view and whole.
    EXPECT_EQ(whole.size(), 4u);
  }
}

TEST_F(TheaterHomeTest, MapToggleKeepsOneMapScreenAndTheCityButtonFollowsAppCity) {
  rg::testing::UIDriver driver;
  auto home = open(driver);
  EXPECT_TRUE(home->locationButton()->isEnabled());
  // Map mode takes effect at once: the mode becomes 1 and the list's content view is hidden before
  // any animation runs.
  ASSERT_TRUE(driver.tap(home->displayModeButton()));
  EXPECT_EQ(home->displayMode(), 1);
  EXPECT_TRUE(home->contentView()->isHidden());
  // After 0.5 s the map screen's view sits in mapView and has fully faded in.
  driver.advance(0.5);
  auto map = home->cinemaMapListViewController();
  ASSERT_TRUE(map);
  EXPECT_EQ(map->view()->superview(), home->mapView().get());
  EXPECT_EQ(map->view()->alpha(), 1);

  // Back to the list: the map screen's view fades out, then leaves; the map's holder stays.
  ASSERT_TRUE(driver.tap(home->displayModeButton()));
  // The map view's model alpha drops to 0 at once, while its holder mapView keeps alpha 1.
  EXPECT_EQ(map->view()->alpha(), 0);
  EXPECT_EQ(home->mapView()->alpha(), 1);
  // About 0.2 s later the fade has finished, so the map view has left its superview and the list
  // is back with a Fade transition.
  driver.advance(0.21);
  EXPECT_FALSE(map->view()->superview());
  EXPECT_FALSE(home->contentView()->isHidden());
  ASSERT_TRUE(home->contentView()->layer().activeTransition());
  EXPECT_EQ(home->contentView()->layer().activeTransition()->type, TransitionType::Fade);
  driver.advance(0.3);
  // The list takes taps again: the map's holder lies under it.
  ASSERT_TRUE(driver.tap(home->tabButton(242)));
  EXPECT_EQ(home->currentIndex(), 242);
  driver.advance(0.6);

  // The same map screen again, fading in as the first time.
  ASSERT_TRUE(driver.tap(home->displayModeButton()));
  // Checked 0.1 s in, the presentation alpha is still mid-fade, so the fade lasts longer than 0.1
  // s and has ended by 0.3 s.
  driver.advance(0.1);
  // Toggling back to the map reuses the controller built the first time instead of making a new
  // one.
  EXPECT_EQ(home->cinemaMapListViewController(), map);
  EXPECT_EQ(map->view()->superview(), home->mapView().get());
  EXPECT_GT(map->view()->presentationAlpha(), 0.05);
  EXPECT_LT(map->view()->presentationAlpha(), 0.95);
  driver.advance(0.2);
  EXPECT_EQ(map->view()->presentationAlpha(), 1);
  EXPECT_EQ(home->mapView()->alpha(), 1);

  // With AppCity set for the operator, a newly opened home disables the city button and still
  // shows the same city.
  setOperator({{"AppCity", "广州"}});
  rg::testing::UIDriver again;
  auto bound = open(again);
  EXPECT_FALSE(bound->locationButton()->isEnabled());
  EXPECT_EQ(bound->locationLabel()->text(), "广州");
}

TEST_F(TheaterHomeTest, IntroductionFoldsAndUnfoldsAndRetriesAfterAFailure) {
  startSandbox();
  // An HTTP 500 on the detail query makes the introduction's first load fail.
  sandbox->setFault("qryTheaterDetail", rg::sandbox::Fault{rg::sandbox::Fault::Kind::Http500});
  rg::testing::UIDriver driver;
  auto home = open(driver);
  auto intro =
      std::dynamic_pointer_cast<VTTheaterIntroductionViewController>(home->viewControllers()[0]);
  ASSERT_TRUE(intro);
  // Waits until the failure has put up the reload view and no HUD remains.
  ASSERT_TRUE(until(driver, [&] { return intro->reloadView() && intro->huds().empty(); }));
  EXPECT_TRUE(intro->contentScrollView()->isHidden());
  sandbox->clearFault("qryTheaterDetail");
  ViewPtr reload = intro->reloadView();
  ASSERT_TRUE(driver.tap(reload));
  ASSERT_TRUE(
      until(driver, [&] { return intro->theaterDetail() != nullptr && intro->huds().empty(); }));
  EXPECT_FALSE(intro->contentScrollView()->isHidden());
  EXPECT_EQ(intro->theaterNameLabel()->text(), "银幕港影院");
  EXPECT_NE(intro->theaterIntroTextView()->text().find("连锁影院"), std::string::npos);
  auto box = intro->theaterIntroTextView()->superview();
  // H is the height of the arrow's container, which the box takes when folded.
  const double H = intro->arrowImageView()->superview()->frame().size.height;
  const double unfolded = box->frame().size.height;
  // expandStatus 1 means unfolded and 2 means folded, as the taps below show; unfolded, the box is
  // more than 40 points taller than H.
  EXPECT_GT(unfolded, H + 40);
  EXPECT_EQ(intro->expandStatus(), 1);
  // The first lay-out stands at once; only the arrow turns, over 0.65 s.
  driver.advance(0.3);
  // After 0.3 s the box is already at full height in presentation, so the first layout did not
  // animate the box.
  EXPECT_EQ(box->presentationFrame().size.height, unfolded);
  EXPECT_NE(intro->arrowImageView()->presentationTransform(), intro->arrowImageView()->transform());
  driver.advance(1);
  snapshot(*driver.window(), "theater-home-introduction");

  // Folding sets the box's model height to H straight away.
  ASSERT_TRUE(driver.tap(intro->expandButton()));
  EXPECT_EQ(intro->expandStatus(), 2);
  EXPECT_EQ(box->frame().size.height, H);
  driver.advance(1);
  ASSERT_TRUE(driver.tap(intro->expandButton()));
  EXPECT_EQ(intro->expandStatus(), 1);
  EXPECT_EQ(box->frame().size.height, unfolded);
  // Unfolding animates the box too.
  driver.advance(0.3);
  // Halfway through, the presentation height is still below the target; it reaches the target by
  // 0.8 s.
  EXPECT_LT(box->presentationFrame().size.height, unfolded);
  driver.advance(0.5);
  EXPECT_EQ(box->presentationFrame().size.height, unfolded);
}

// The medal is chosen by exact text. "01" and "" both fall to the "other" medal, so the place is
// never parsed as a number.
TEST(RankMedals, ByThePlaceText) {
  for (const auto& [rank, medal] :
       std::vector<std::pair<std::string, std::string>>{{"1", "Theater_rank_first"},
                                                        {"2", "Theater_rank_second"},
                                                        {"3", "Theater_rank_third"},
                                                        {"4", "Theater_rank_other"},
                                                        {"01", "Theater_rank_other"},
                                                        {"", "Theater_rank_other"}})
    EXPECT_EQ(VTTheaterFilmRankViewController::medalForRank(rank), medal) << rank;
}

TEST_F(TheaterHomeTest, RankingShowsThirtyPlacesWithMedalsAndRetriesAfterAFailure) {
  startSandbox();
  sandbox->setFault("qryTheaterFilmsRank", rg::sandbox::Fault{rg::sandbox::Fault::Kind::Http500});
  rg::testing::UIDriver driver;
  auto home = open(driver);
  auto rank =
      std::dynamic_pointer_cast<VTTheaterFilmRankViewController>(home->viewControllers()[4]);
  ASSERT_TRUE(rank);
  // The ranking tab is the last one, so the strip is scrolled to its 80-point end before the tap.
  home->moduleTabScrollView()->setContentOffset({80, 0});
  ASSERT_TRUE(driver.tap(home->tabButton(244)));
  ASSERT_TRUE(until(driver, [&] { return rank->reloadView() && rank->huds().empty(); }));
  EXPECT_TRUE(rank->table()->isHidden());

  sandbox->clearFault("qryTheaterFilmsRank");
  ViewPtr reload = rank->reloadView();
  ASSERT_TRUE(driver.tap(reload));
  ASSERT_TRUE(until(driver, [&] { return rank->resultDic() != nullptr && rank->huds().empty(); }));
  EXPECT_FALSE(rank->table()->isHidden());
  ASSERT_EQ(rank->table()->numberOfRowsInSection(0), 30);
  std::vector<std::string> medals;
  for (int r = 0; r < 4; ++r) {
    auto cell = rank->table()->cellForRowAtIndexPath({0, r});
    ASSERT_TRUE(cell);
    // Inside each cell, tag 241 holds the place: tag 160 is the medal image and tag 161 is the
    // place number.
    auto holder = cell->contentView()->viewWithTag(241);
    medals.push_back(
        std::dynamic_pointer_cast<ImageView>(holder->viewWithTag(160))->image()->name());
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(holder->viewWithTag(161))->text(),
              std::to_string(r + 1));
  }
  EXPECT_EQ(medals, (std::vector<std::string>{"Theater_rank_first", "Theater_rank_second",
                                              "Theater_rank_third", "Theater_rank_other"}));
  // In the first row, tag 242 is the film title and tag 245 is the box-office amount.
  auto first = rank->table()->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(std::dynamic_pointer_cast<Label>(first->contentView()->viewWithTag(242))->text(),
            "星际归途");
  EXPECT_EQ(std::dynamic_pointer_cast<Label>(first->contentView()->viewWithTag(245))->text(),
            "￥98000000.00");
  // Waits until the cover (tag 240) holds an image with no name, unlike the named default picture
  // checked at the end.
  until(driver, [&] {
    auto cover = std::dynamic_pointer_cast<ImageView>(first->contentView()->viewWithTag(240));
    return cover->image() && cover->image()->name().empty();
  });
  driver.advance(1);  // the overlay's fade-out
  snapshot(*driver.window(), "theater-home-ranking");

  // Place 7 has no poster: its row, made from a cell that showed another poster, shows the
  // default picture, and no late answer for the other poster replaces it.
  for (int row = 0; row <= 6; ++row) {
    rank->table()->scrollToRowAtIndexPath({0, row}, TableViewScrollPosition::Bottom, false);
    driver.settle();
    driver.idle(0.5);
  }
  auto seventh = rank->table()->cellForRowAtIndexPath({0, 6});
  ASSERT_TRUE(seventh);
  auto poster = std::dynamic_pointer_cast<ImageView>(seventh->contentView()->viewWithTag(240));
  // The seventh row has no poster URL, so its image view shows the named default picture.
  EXPECT_EQ(VTImageURLOf(*poster), "");
  ASSERT_TRUE(poster->image());
  EXPECT_EQ(poster->image()->name(), "Theater_small_default_image");
}

// A refresh whose answer holds no item tells so in a toast and keeps the list on screen: the
// news, the magazines and the ranking alike.
TEST_F(TheaterHomeTest, ARefreshWithoutItemsTellsSoAndKeepsWhatIsShown) {
  startSandbox();
  struct Case {
    const char* name;
    int tag;
    const char* action;
    const char* toast;
    int rows;
  };
  // Each case gives the tab's query action, the toast text and the number of rows the sandbox's
  // normal answer yields.
  for (const Case& c : {Case{"news", 242, "qryTheaterNews", "暂无院线资讯！", 11},
                        Case{"magazines", 243, "qryTheaterMagazine", "暂无电子刊物！", 6},
                        Case{"ranking", 244, "qryTheaterFilmsRank", "暂无影片排行榜！", 30}}) {
    SCOPED_TRACE(c.name);
    // Puts back the sandbox transport, since the previous case left its rewriting transport
    // installed.
    rg::net::HttpClient::shared().setTransport(transport);
    rg::testing::UIDriver driver;
    auto home = open(driver);
    home->moduleTabScrollView()->setContentOffset({c.tag == 244 ? 80.0 : 0.0, 0});
    ASSERT_TRUE(driver.tap(home->tabButton(c.tag)));
    auto tab = std::dynamic_pointer_cast<VTBaseViewController>(
        home->viewControllers()[static_cast<size_t>(c.tag - 240)]);
    ASSERT_TRUE(tab && tab->tableView());
    ASSERT_TRUE(until(driver, [&] {
      return tab->tableView()->numberOfRowsInSection(0) == c.rows && tab->huds().empty();
    }));
    driver.advance(2);  // no toast yet

    // From here on, answers to this action lose their "single" element, so the refresh gets no
    // items.
    rg::net::HttpClient::shared().setTransport(
        rg::testing::AnswerRewritingTransport::withoutElement(transport, c.action, "single"));
    // Starts the pull-to-refresh directly instead of dragging the table.
    tab->dropViewDidBeginRefreshing(tab->refreshControl());
    ASSERT_TRUE(
        until(driver, [&] { return driver.describe().find(c.toast) != std::string::npos; }));
    // The row count is unchanged, so an empty refresh keeps the rows already shown.
    EXPECT_EQ(tab->tableView()->numberOfRowsInSection(0), c.rows);
    EXPECT_FALSE(tab->tableView()->isHidden());
    driver.advance(2);
  }
}

}  // namespace
