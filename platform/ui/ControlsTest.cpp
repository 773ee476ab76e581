/*
 * Drives the smaller controls through a test UIDriver window: switch, page control, activity
 * indicator, segmented control and search bar. Each test adds its control with the fixture's add
 * helper, which places a view in the window and returns it. It then taps, types or advances time
 * and checks the state, the ValueChanged counts or the delegate calls.
 */
#include "platform/ui/Controls.h"

#include <gtest/gtest.h>

#include "platform/testing/UIDriver.h"

namespace rg {
namespace {

class ControlsTest : public ::testing::Test {
 protected:
  testing::UIDriver driver;
  template <class T>
  std::shared_ptr<T> add(std::shared_ptr<T> v) {
    driver.window()->addSubview(v);
    return v;
  }
};

TEST_F(ControlsTest, SwitchTogglesOnTapAndTellsValueChanged) {
  auto sw = add(std::make_shared<Switch>(Rect{10, 100, 0, 0}));
  int changes = 0;
  sw->addTarget(
      this, [&](auto&) { ++changes; }, ControlEventValueChanged);
  // The requested 0 by 0 size is replaced by the switch's fixed 51 by 31.
  EXPECT_EQ(sw->frame().size, (Size{51, 31}));
  EXPECT_TRUE(driver.tap(sw));
  EXPECT_TRUE(sw->isOn());
  sw->setOn(false);  // by code: no event
  EXPECT_EQ(changes, 1);
  sw->setEnabled(false);
  EXPECT_FALSE(driver.tap(sw));
  EXPECT_FALSE(sw->isOn());
}

TEST_F(ControlsTest, PageControlClampsAndStepsByTap) {
  auto pc = add(std::make_shared<PageControl>(Rect{0, 300, 320, 37}));
  pc->setNumberOfPages(3);
  // 7 is clamped to the last page, 2.
  pc->setCurrentPage(7);
  EXPECT_EQ(pc->currentPage(), 2);
  int changes = 0;
  pc->addTarget(
      this, [&](auto&) { ++changes; }, ControlEventValueChanged);
  // x 40 is left of the control's middle at 160, so the page steps from 2 back to 1.
  EXPECT_TRUE(driver.tapAt({40, 318}));  // left half: one back
  EXPECT_EQ(pc->currentPage(), 1);
  EXPECT_EQ(changes, 1);
  // Shrinking to one page clamps the current page to 0.
  pc->setNumberOfPages(1);
  EXPECT_EQ(pc->currentPage(), 0);
}

TEST_F(ControlsTest, ActivityIndicatorHidesWhenStoppedAndSpinsWhileAnimating) {
  auto ai = add(std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray));
  ai->setCenter({160, 200});
  EXPECT_TRUE(ai->isHidden());
  ai->startAnimating();
  EXPECT_FALSE(ai->isHidden());
  driver.advance(0.25);
  // subviews()[0] is the spinner, which turns 2π per second, so after 0.25 s it is at π/2.
  EXPECT_NEAR(ai->subviews()[0]->layer().presentationRotation(), M_PI / 2, 1e-6);
  ai->stopAnimating();
  EXPECT_TRUE(ai->isHidden());
  // Stopping removes the animation, so the rotation reads 0 again.
  EXPECT_EQ(ai->subviews()[0]->layer().presentationRotation(), 0);
}

TEST_F(ControlsTest, SegmentedControlSelectsTheTappedSegment) {
  auto seg = add(std::make_shared<SegmentedControl>(std::vector<std::string>{"影片", "影院"}));
  seg->setFrame({10, 400, 200, 30});
  int changes = 0;
  seg->addTarget(
      this, [&](auto&) { ++changes; }, ControlEventValueChanged);
  EXPECT_TRUE(driver.tapText("影院"));
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);
  EXPECT_TRUE(driver.tapText("影院"));
  EXPECT_EQ(changes, 1);  // the same segment again changes nothing
}

TEST_F(ControlsTest, SearchBarReportsEveryTypedChange) {
  struct D : SearchBarDelegate {
    std::vector<std::string> texts;
    int searches = 0;
    void textDidChange(SearchBar&, const std::string& t) override { texts.push_back(t); }
    void searchBarSearchButtonClicked(SearchBar&) override { ++searches; }
  };
  auto bar = add(std::make_shared<SearchBar>(Rect{0, 64, 320, 44}));
  auto d = std::make_shared<D>();
  bar->setDelegate(d);
  bar->setPlaceholder("搜索影院");
  EXPECT_TRUE(driver.typeInto(bar->textField(), "wd"));
  EXPECT_TRUE(driver.deleteBackward());
  // Every edit reports the full text: typing gives "w" then "wd", and deleting gives "w".
  EXPECT_EQ(d->texts, (std::vector<std::string>{"w", "wd", "w"}));
  // Return reaches searchBarSearchButtonClicked through the field's textFieldShouldReturn.
  driver.pressReturn();
  EXPECT_EQ(d->searches, 1);
}

}  // namespace
}  // namespace rg
