// The section menu on the manual clock: its items by the operator switches, folding and
// unfolding with and without animation, the delegate's notices and the selection burst.
#include <cmath>
#include <numbers>

#include "src/app/VTCircleMenuView.h"
#include "src/app/testing/AppTestSupport.h"

using namespace rg;

namespace {

// Keeps every delegate notice as a string in the order it arrives, so a test can compare the whole
// sequence, for example "select 2" followed by "collapse".
struct Recorder : VTCircleMenuViewDelegate {
  std::vector<std::string> notices;
  void didSelectItemAtIndex(VTCircleMenuView&, int index) override {
    notices.push_back("select " + std::to_string(index));
  }
  void circleMenuViewWillExpand(VTCircleMenuView&) override { notices.push_back("expand"); }
  void circleMenuViewWillCollapse(VTCircleMenuView&) override { notices.push_back("collapse"); }
};

// Each test makes its own UIDriver and calls show once, and that call replaces recorder with a new
// one.
class MenuTest : public apptest::AppTest {
 protected:
  // The menu on a plain screen, as the main screen places it (centred on the bottom-right corner).
  std::shared_ptr<VTCircleMenuView> show(rg::testing::UIDriver& driver) {
    auto screen = std::make_shared<ViewController>();
    driver.start(screen);
    Rect b = screen->view()->bounds();
    // The origin is the screen size minus 163, half of 326, so the centre lands on the
    // bottom-right corner. On a 320 by 568 screen the origin is (157, 405). The assertions below
    // assume that screen size. After make and settle the frame is already folded to 116, as the
    // next test shows, and the centre stays at (320, 568).
    auto menu = VTCircleMenuView::make({b.size.width - 163, b.size.height - 163, 326, 326});
    screen->view()->addSubview(menu);
    recorder = std::make_shared<Recorder>();
    // The menu holds its delegate weakly, so this fixture member is what keeps the recorder alive.
    menu->setDelegate(recorder);
    driver.settle();
    return menu;
  }
  static std::vector<std::string> titles(const VTCircleMenuView& menu) {
    std::vector<std::string> t;
    for (auto& item : menu.items()) t.push_back(item->titleLabel()->text());
    return t;
  }
  static void expectNear(Point a, Point b) {
    EXPECT_NEAR(a.x, b.x, 1e-6);
    EXPECT_NEAR(a.y, b.y, 1e-6);
  }
  std::shared_ptr<Recorder> recorder;
};

// Runs the four combinations of the TheatreModule and ShowFilmPage switches; each one decides the
// titles, the background, the second item's picture and the angles.
TEST_F(MenuTest, ItemsFollowTheOperatorSwitches) {
  struct Case {
    std::string theatre, films;
    std::vector<std::string> titles;
    std::string background;
    double firstAngle, step, iconRadius, titleRadius;
    std::string secondPicture;
  };
  // Four items start at 11.25 degrees and step by 22.5: 11.25 + 3 × 22.5 = 78.75, which leaves
  // 11.25 at each end of the 90-degree quarter. Three items use 15, 45 and 75.
  std::vector<Case> cases = {
      {"N",
       "Y",
       {"影片", "影院", "用户", "更多"},
       "MenuShowBackground",
       11.25,
       22.5,
       130,
       100,
       "MenuCinemaIcon"},
      {"Y",
       "Y",
       {"影片", "院线", "用户", "更多"},
       "MenuShowBackground",
       11.25,
       22.5,
       130,
       100,
       "Theater_menu_button_image_normal"},
      {"Y",
       "N",
       {"院线", "用户", "更多"},
       "MenuShowBackgroundForThird",
       15,
       30,
       120,
       90,
       "MenuUserIcon"},
      {"N",
       "N",
       {"影院", "用户", "更多"},
       "MenuShowBackgroundForThird",
       15,
       30,
       120,
       90,
       "MenuUserIcon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theatre + c.films);
    // Set before show, because the menu reads the switches while it is built there.
    setOperator({{"TheatreModule", c.theatre}, {"ShowFilmPage", c.films}});
    rg::testing::UIDriver driver;
    auto menu = show(driver);
    EXPECT_EQ(titles(*menu), c.titles);
    EXPECT_EQ(menu->bgImageView()->image()->name(), c.background);
    EXPECT_FALSE(menu->bgImageView()->image()->isPlaceholder());
    EXPECT_EQ(menu->items()[1]->control()->backgroundImageForState(ControlStateNormal)->name(),
              c.secondPicture);
    for (auto& item : menu->items()) {
      EXPECT_EQ(item->control()->bounds().size, (Size{32, 32}));
      EXPECT_EQ(item->titleLabel()->bounds().size, (Size{28, 17}));
      EXPECT_FALSE(item->control()->backgroundImageForState(ControlStateNormal)->isPlaceholder())
          << item->title();
      EXPECT_FALSE(item->control()->backgroundImageForState(ControlStateSelected)->isPlaceholder())
          << item->title();
    }

    // Unfolded, each item stands on the quarter circle at its angle from straight up.
    menu->expand(false);
    // Unfolded to 326 around the same corner: 320 − 163 = 157 and 568 − 163 = 405.
    EXPECT_EQ(menu->frame(), (Rect{320 - 163, 568 - 163, 326, 326}));
    for (size_t i = 0; i < menu->items().size(); ++i) {
      // Angles run from straight up towards the left, around the menu's centre (163, 163). For the
      // first of four items at 11.25 degrees and radius 130, sin ≈ 0.1951 and cos ≈ 0.9808, so the
      // icon centre is about (137.64, 35.50).
      double a = (c.firstAngle + c.step * i) * std::numbers::pi / 180;
      expectNear(menu->items()[i]->control()->center(),
                 {163 - std::sin(a) * c.iconRadius, 163 - std::cos(a) * c.iconRadius});
      expectNear(menu->items()[i]->titleLabel()->center(),
                 {163 - std::sin(a) * c.titleRadius, 163 - std::cos(a) * c.titleRadius});
      EXPECT_EQ(menu->items()[i]->control()->alpha(), 1);
    }
  }
}

TEST_F(MenuTest, StartsFoldedWithTheFirstItemSelected) {
  rg::testing::UIDriver driver;
  auto menu = show(driver);
  EXPECT_FALSE(menu->isUnfolded());
  // 116 is twice 58, so the folded frame (262, 510) still has its centre on the corner (320, 568).
  EXPECT_EQ(menu->frame(), (Rect{320 - 58, 568 - 58, 116, 116}));
  EXPECT_EQ(menu->controlView()->frame(), (Rect{0, 0, 58, 58}));
  // The control view fills the folded frame's top-left quarter, the only part on screen, and the
  // button sits inside it.
  EXPECT_EQ(menu->controlButton()->frame(), (Rect{11, 19, 41, 41}));
  EXPECT_EQ(menu->bgImageView()->alpha(), 0);
  EXPECT_EQ(menu->selectedIndex(), 0);
  EXPECT_TRUE(menu->items()[0]->isSelected());
  EXPECT_TRUE(menu->items()[0]->control()->isSelected());
  EXPECT_EQ(menu->items()[0]->titleLabel()->textColor(), Color::white());
  EXPECT_EQ(menu->items()[1]->titleLabel()->textColor(), Color::lightGray());
  for (auto& item : menu->items()) {
    EXPECT_EQ(item->control()->alpha(), 0);
    // At alpha 0 the driver treats the item icons as not visible, while the centre button is
    // visible.
    EXPECT_FALSE(driver.isVisible(item->control().get()));
  }
  EXPECT_TRUE(driver.isVisible(menu->controlButton().get()));
  // Building the menu and setting it up sends no delegate notice.
  EXPECT_TRUE(recorder->notices.empty());
}

TEST_F(MenuTest, WithoutAnimationNoNoticeAndTheCentreStays) {
  rg::testing::UIDriver driver;
  auto menu = show(driver);
  Point centre = menu->center();
  menu->expand(false);
  EXPECT_TRUE(menu->isUnfolded());
  EXPECT_EQ(menu->center(), centre);
  EXPECT_EQ(menu->bgImageView()->alpha(), 1);
  // 105 is 163 − 58, so the control view's bottom-right corner stays on the menu centre and the
  // button does not move on screen.
  EXPECT_EQ(menu->controlView()->frame(), (Rect{105, 105, 58, 58}));
  // A second expand leaves the menu unfolded, and the empty notice list at the end shows it sent
  // nothing.
  menu->expand(false);  // already unfolded: nothing
  EXPECT_TRUE(menu->isUnfolded());
  menu->collapse(false);
  EXPECT_FALSE(menu->isUnfolded());
  EXPECT_EQ(menu->center(), centre);
  for (auto& item : menu->items()) EXPECT_EQ(item->titleLabel()->alpha(), 0);
  EXPECT_TRUE(recorder->notices.empty());
}

TEST_F(MenuTest, CentreButtonUnfoldsAndFoldsWithAnimation) {
  rg::testing::UIDriver driver;
  auto menu = show(driver);
  Point centre = menu->center();

  // The tap sends the will-expand notice and changes the frame at once; only the items, the button
  // and the background animate afterwards.
  ASSERT_TRUE(driver.tap(menu->controlButton()));
  EXPECT_EQ(recorder->notices, (std::vector<std::string>{"expand"}));
  EXPECT_TRUE(menu->isUnfolded());
  EXPECT_EQ(menu->center(), centre);
  // The centre button turns one full circle: +2π when unfolding and −2π when folding.
  EXPECT_TRUE(menu->controlButton()->layer().animationForKey("rotationAnimation"));
  EXPECT_EQ(*menu->controlButton()->layer().animationForKey("rotationAnimation")->byValue,
            2 * std::numbers::pi);
  EXPECT_TRUE(menu->items()[0]->control()->layer().animationForKey("rotationAnimation2"));
  // Overshoot first, then the rest position after 0.25 + 0.1 s.
  expectNear(menu->items()[0]->control()->center(),
             menu->positionFor(0, menu->overshootIconRadius()));
  expectNear(menu->items()[3]->titleLabel()->center(),
             menu->positionFor(3, menu->overshootTitleRadius()));
  // Together 0.46 s, which is past the 0.25 + 0.1 s it takes to reach the rest position.
  driver.advance(0.26);
  driver.advance(0.2);
  for (size_t i = 0; i < menu->items().size(); ++i) {
    expectNear(menu->items()[i]->control()->center(), menu->positionFor(i, menu->restIconRadius()));
    EXPECT_EQ(menu->items()[i]->control()->alpha(), 1);
    EXPECT_TRUE(driver.isVisible(menu->items()[i]->control().get()));
  }
  // Lets every running animation end before the folding tap.
  driver.advance(1);

  ASSERT_TRUE(driver.tap(menu->controlButton()));
  EXPECT_EQ(recorder->notices, (std::vector<std::string>{"expand", "collapse"}));
  EXPECT_EQ(*menu->controlButton()->layer().animationForKey("rotationAnimation")->byValue,
            -2 * std::numbers::pi);
  // The folded state can be read at once, while the fold animations still run for 0.35 s.
  EXPECT_FALSE(menu->isUnfolded());
  EXPECT_EQ(menu->center(), centre);
  EXPECT_TRUE(menu->hasRunningAnimations());
  driver.advance(0.35);
  EXPECT_FALSE(menu->hasRunningAnimations());
  EXPECT_EQ(menu->bgImageView()->alpha(), 0);

  // Asking for the state it is already in sends nothing.
  menu->collapse(true);
  // Still two notices, so collapse on a folded menu sent nothing.
  EXPECT_EQ(recorder->notices.size(), 2u);
}

TEST_F(MenuTest, SelectionNotifiesBurstsAndFolds) {
  rg::testing::UIDriver driver;
  auto menu = show(driver);
  Point centre = menu->center();
  menu->expand(false);
  auto chosen = menu->items()[2];
  Point chosenCentre = chosen->control()->center();

  // The tap sends select first and collapse second.
  ASSERT_TRUE(driver.tap(chosen->control()));
  EXPECT_EQ(recorder->notices, (std::vector<std::string>{"select 2", "collapse"}));
  EXPECT_EQ(menu->selectedIndex(), 2);
  EXPECT_TRUE(chosen->isSelected());
  EXPECT_FALSE(menu->items()[0]->isSelected());
  EXPECT_EQ(chosen->titleLabel()->textColor(), Color::white());
  // The burst: the chosen icon grows and fades, the others shrink to nothing, in place.
  EXPECT_EQ(chosen->control()->bounds().size, (Size{100, 100}));
  EXPECT_EQ(chosen->control()->alpha(), 0);
  EXPECT_EQ(chosen->control()->center(), chosenCentre);
  EXPECT_EQ(menu->items()[0]->control()->bounds().size, (Size{0, 0}));
  EXPECT_EQ(menu->bgImageView()->alpha(), 0);
  // The frame stays at the unfolded size for the 0.45 s of the burst and folds only at the end.
  EXPECT_TRUE(menu->isUnfolded());  // until the burst ends

  driver.advance(0.45);
  EXPECT_FALSE(menu->isUnfolded());
  EXPECT_EQ(menu->center(), centre);
  // Icon sizes go back to 32 by 32 after the burst, so the next unfold shows them normally.
  for (auto& item : menu->items()) EXPECT_EQ(item->control()->bounds().size, (Size{32, 32}));

  // The item already selected still notifies and folds.
  menu->expand(false);
  ASSERT_TRUE(driver.tap(chosen->control()));
  driver.advance(0.45);
  EXPECT_EQ(recorder->notices,
            (std::vector<std::string>{"select 2", "collapse", "select 2", "collapse"}));
  EXPECT_FALSE(menu->isUnfolded());
}

}  // namespace
