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
  pc->setCurrentPage(7);
  EXPECT_EQ(pc->currentPage(), 2);
  int changes = 0;
  pc->addTarget(
      this, [&](auto&) { ++changes; }, ControlEventValueChanged);
  EXPECT_TRUE(driver.tapAt({40, 318}));  // left half: one back
  EXPECT_EQ(pc->currentPage(), 1);
  EXPECT_EQ(changes, 1);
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
  EXPECT_NEAR(ai->subviews()[0]->layer().presentationRotation(), M_PI / 2, 1e-6);
  ai->stopAnimating();
  EXPECT_TRUE(ai->isHidden());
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
  EXPECT_EQ(d->texts, (std::vector<std::string>{"w", "wd", "w"}));
  driver.pressReturn();
  EXPECT_EQ(d->searches, 1);
}

struct Rows : PickerViewDataSource, PickerViewDelegate {
  int count = 10000;
  std::vector<int> picked;
  int numberOfRowsInComponent(PickerView&, int) override { return count; }
  std::optional<std::string> titleForRow(PickerView&, int row, int) override {
    return std::to_string(row);
  }
  void didSelectRow(PickerView&, int row, int) override { picked.push_back(row); }
};

TEST_F(ControlsTest, PickerSelectsClampedRowsAndOnlyUserChoicesReachTheDelegate) {
  auto picker = add(std::make_shared<PickerView>(Rect{0, 352, 320, 216}));
  auto rows = std::make_shared<Rows>();
  picker->setDataSource(rows);
  picker->setDelegate(rows);
  picker->selectRow(5000, 0, false);
  EXPECT_EQ(picker->selectedRowInComponent(0), 5000);
  EXPECT_TRUE(rows->picked.empty());
  EXPECT_TRUE(driver.findByText("5000"));
  EXPECT_TRUE(driver.findByText("5002"));
  EXPECT_FALSE(driver.findByText("5003"));  // only the rows around the choice exist
  picker->userSelectRow(20000, 0);
  EXPECT_EQ(picker->selectedRowInComponent(0), 9999);
  EXPECT_EQ(rows->picked, (std::vector<int>{9999}));
  rows->count = 0;
  picker->reloadAllComponents();
  EXPECT_EQ(picker->selectedRowInComponent(0), -1);
}

TEST_F(ControlsTest, DatePickerKeepsItsDateWithinTheLimits) {
  using namespace std::chrono;
  auto dp = add(std::make_shared<DatePicker>());
  auto base = system_clock::from_time_t(1796000000);
  dp->setMinimumDate(base - hours(24 * 365 * 100));
  dp->setMaximumDate(base);
  int changes = 0;
  dp->addTarget(
      this, [&](auto&) { ++changes; }, ControlEventValueChanged);
  dp->userSelectDate(base + hours(48));
  EXPECT_EQ(dp->date(), base);
  EXPECT_EQ(changes, 1);
  dp->setDate(base - hours(24 * 365 * 200));
  EXPECT_EQ(dp->date(), base - hours(24 * 365 * 100));
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace rg
