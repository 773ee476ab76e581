/*
 * Tests for RefreshControl, run through UIDriver. A 30-row table with a 10-point top inset gets a
 * control attached, and a value-changed target counts the refreshes. The tests check these cases:
 * a pull past the threshold refreshes once, adds kHeight to the inset and puts it back on end;
 * short pulls and upward scrolls do nothing; the table's scroll delegate keeps hearing scrolls
 * whichever order it and the control are set up in; and a programmatic begin sends no event.
 */
#include "platform/kits/RefreshControl.h"

#include <gtest/gtest.h>

#include "platform/testing/UIDriver.h"

namespace rg {
namespace {

using testing::UIDriver;

class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  int numberOfRowsInSection(TableView&, int) override { return 30; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
    cell->textLabel()->setText("row " + std::to_string(ip.row));
    return cell;
  }
  void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
  int scrolls = 0;
};

struct Fixture {
  UIDriver driver;
  ViewControllerPtr screen = std::make_shared<ViewController>();
  std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect{0, 0, 320, 568});
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  std::shared_ptr<RefreshControl> refresh;
  int refreshes = 0;
  // The default order sets the table delegate before attaching the control; passing false sets it
  // afterwards.
  explicit Fixture(bool delegateFirst = true) {
    table->setDataSource(rows);
    if (delegateFirst) table->setTableDelegate(rows);
    // A non-zero starting inset lets the tests tell "restored the earlier inset" apart from "reset
    // to zero". While refreshing, the top becomes 10 + 60 = 70.
    table->setContentInset({10, 0, 0, 0});
    screen->view()->addSubview(table);
    refresh = RefreshControl::attach(table);
    refresh->addTarget(
        this, [this](const auto&) { ++refreshes; }, ControlEventValueChanged);
    // Setting the delegate after the control is attached must not cut the control off from drags,
    // or the delegate off from scrolls.
    if (!delegateFirst) table->setTableDelegate(rows);
    driver.start(screen);
  }
};

TEST(RefreshControlTest, PullBeyondTheThresholdRefreshesOnceAndEndRestoresTheInset) {
  Fixture f;
  // A drag of 100 pulls the content 100 past the inset, beyond the default threshold of 60, so
  // letting go starts a refresh.
  f.driver.scroll(f.table, {0, 100});
  EXPECT_EQ(f.refreshes, 1);
  EXPECT_TRUE(f.refresh->isRefreshing());
  EXPECT_TRUE(f.driver.isVisible(f.refresh->indicator().get()));
  EXPECT_TRUE(f.refresh->indicator()->isAnimating());
  EXPECT_DOUBLE_EQ(f.table->contentInset().top, 10 + RefreshControl::kHeight);
  f.driver.advance(0.5);
  // Once the animation settles, the offset rests at minus the grown inset (-70), which keeps the
  // control in view.
  EXPECT_DOUBLE_EQ(f.table->contentOffset().y, -(10 + RefreshControl::kHeight));
  EXPECT_TRUE(f.driver.isVisible(f.refresh.get()));

  // Pulling again while it refreshes starts nothing new.
  f.driver.scroll(f.table, {0, 100});
  f.driver.advance(0.5);
  EXPECT_EQ(f.refreshes, 1);

  f.refresh->endRefreshing();
  f.driver.advance(0.5);
  EXPECT_FALSE(f.refresh->isRefreshing());
  EXPECT_DOUBLE_EQ(f.table->contentInset().top, 10);
  // With the control no longer shown, the content is scrolled back to the plain inset.
  EXPECT_DOUBLE_EQ(f.table->contentOffset().y, -10);
  EXPECT_FALSE(f.driver.isVisible(f.refresh->indicator().get()));

  // A new pull is a new refresh.
  f.driver.scroll(f.table, {0, 100});
  EXPECT_EQ(f.refreshes, 2);
}

TEST(RefreshControlTest, ShortPullsAndScrollingDownDoNotRefresh) {
  Fixture f;
  // A pull of 55 stays below the threshold of 60, so nothing starts.
  f.driver.scroll(f.table, {0, RefreshControl::kHeight - 5});
  // A negative drag moves the content up, away from the control.
  f.driver.scroll(f.table, {0, -200});
  f.driver.advance(0.5);
  EXPECT_EQ(f.refreshes, 0);
  EXPECT_EQ(f.refresh->refreshState(), RefreshState::Idle);
  EXPECT_DOUBLE_EQ(f.table->contentInset().top, 10);
}

TEST(RefreshControlTest, TheScreensScrollDelegateStillHearsAndALaterDelegateIsWrapped) {
  for (bool delegateFirst : {true, false}) {
    SCOPED_TRACE(delegateFirst);
    Fixture f(delegateFirst);
    f.driver.scroll(f.table, {0, 100});
    EXPECT_EQ(f.refreshes, 1);
    EXPECT_GT(f.rows->scrolls, 0);
  }
}

TEST(RefreshControlTest, ClosureOnAPlainScrollViewAndProgrammaticBeginSendsNothing) {
  UIDriver driver;
  auto screen = std::make_shared<ViewController>();
  auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 320, 400});
  scroll->setContentSize({320, 800});
  screen->view()->addSubview(scroll);
  auto refresh = RefreshControl::attach(scroll);
  refresh->setTitle(RefreshState::Refreshing, "加载中");
  int calls = 0;
  refresh->onRefresh = [&] { ++calls; };
  driver.start(screen);

  refresh->beginRefreshing();
  driver.advance(0.5);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(driver.findByText("加载中"));
  // The plain scroll view has no inset of its own, so refreshing makes the top 0 + 60.
  EXPECT_DOUBLE_EQ(scroll->contentInset().top, RefreshControl::kHeight);
  refresh->endRefreshing();
  driver.advance(0.5);
  EXPECT_DOUBLE_EQ(scroll->contentInset().top, 0);

  // A user pull of 90 passes the threshold and runs the closure once.
  driver.scroll(scroll, {0, 90});
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace rg
