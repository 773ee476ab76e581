#include "platform/kits/SwipeView.h"

#include <gtest/gtest.h>

#include "platform/testing/UIDriver.h"
#include "platform/ui/Gesture.h"

namespace rg {
namespace {

using testing::UIDriver;

class Films : public SwipeViewDataSource, public SwipeViewDelegate {
 public:
  Films(int count, double width) : count(count), width(width) {}
  int numberOfItemsInSwipeView(SwipeView&) override { return count; }
  ViewPtr viewForItemAtIndex(SwipeView&, int index, ViewPtr reusing) override {
    auto label = std::dynamic_pointer_cast<Label>(reusing);
    if (!label) {
      label = std::make_shared<Label>(Rect{0, 0, width, 150});
      ++made;
    }
    label->setText("film " + std::to_string(index));
    return label;
  }
  void swipeViewCurrentItemIndexDidChange(SwipeView& s) override {
    changes.push_back(s.currentItemIndex());
  }
  void didSelectItemAtIndex(SwipeView&, int index) override { selected.push_back(index); }
  int count;
  double width;
  int made = 0;
  std::vector<int> changes, selected;
};

struct Fixture {
  UIDriver driver;
  ViewControllerPtr screen = std::make_shared<ViewController>();
  std::shared_ptr<SwipeView> swipe = std::make_shared<SwipeView>(Rect{0, 100, 320, 150});
  std::shared_ptr<Films> films;
  Fixture(int count, double width, bool wrap = false)
      : films(std::make_shared<Films>(count, width)) {
    swipe->setWrapEnabled(wrap);
    swipe->setDataSource(films);
    swipe->setDelegate(films);
    screen->view()->addSubview(swipe);
    driver.start(screen);
  }
  // Every visible item text, left to right.
  std::vector<std::string> shown() {
    std::vector<std::pair<double, std::string>> items;
    for (auto& v : driver.visibleViews())
      if (auto l = std::dynamic_pointer_cast<Label>(v); l && l->isDescendantOfView(swipe.get()))
        items.push_back({l->convertRectToView(l->bounds(), nullptr).x(), l->text()});
    std::sort(items.begin(), items.end());
    std::vector<std::string> out;
    for (auto& i : items) out.push_back(i.second);
    return out;
  }
};

TEST(SwipeViewTest, SwipesPageByPageAndStopsAtTheEndsWithoutWrapping) {
  Fixture f(5, 320);
  EXPECT_EQ(f.swipe->numberOfItems(), 5);
  EXPECT_EQ(f.shown(), (std::vector<std::string>{"film 0"}));
  f.driver.scroll(f.swipe->scrollView(), {-200, 0});  // more than half a page: on to the next
  EXPECT_EQ(f.swipe->currentItemIndex(), 1);
  f.driver.scroll(f.swipe->scrollView(), {-100, 0});  // less than half: back
  f.driver.advance(0.5);
  EXPECT_EQ(f.swipe->currentItemIndex(), 1);
  EXPECT_EQ(f.shown(), (std::vector<std::string>{"film 1"}));
  f.driver.scroll(f.swipe->scrollView(), {320, 0});
  f.driver.scroll(f.swipe->scrollView(), {320, 0});
  f.driver.advance(0.5);
  EXPECT_EQ(f.swipe->currentItemIndex(), 0);
  EXPECT_EQ(f.films->changes, (std::vector<int>{1, 0}));

  // Views that went out of sight come back for reuse.
  for (int i = 0; i < 4; ++i) f.driver.scroll(f.swipe->scrollView(), {-320, 0});
  f.driver.advance(0.5);
  EXPECT_EQ(f.swipe->currentItemIndex(), 4);
  EXPECT_LE(f.films->made, 3);
  f.swipe->scrollToItemAtIndex(0, 0.4);
  f.driver.advance(0.4);
  EXPECT_EQ(f.swipe->currentItemIndex(), 0);
  EXPECT_EQ(f.swipe->indexesForVisibleItems(), (std::vector<int>{0}));
  f.swipe->scrollToItemAtIndex(4, 0.4);
  f.driver.advance(0.4);
  f.driver.scroll(f.swipe->scrollView(), {-320, 0});
  f.driver.advance(0.5);
  EXPECT_EQ(f.swipe->currentItemIndex(), 4);
  EXPECT_EQ(f.shown(), (std::vector<std::string>{"film 4"}));
}

TEST(SwipeViewTest, WrappingGoesRoundBothWaysTheShortWay) {
  Fixture f(4, 320, true);
  f.driver.scroll(f.swipe->scrollView(), {320, 0});
  f.driver.advance(0.5);
  EXPECT_EQ(f.swipe->currentItemIndex(), 3);
  EXPECT_EQ(f.shown(), (std::vector<std::string>{"film 3"}));
  f.driver.scroll(f.swipe->scrollView(), {-320, 0});
  f.driver.advance(0.5);
  EXPECT_EQ(f.swipe->currentItemIndex(), 0);
  // From 0 to 3 the short way is one step back: only one change is reported.
  f.swipe->scrollToItemAtIndex(3, 0.4);
  f.driver.advance(0.4);
  EXPECT_EQ(f.swipe->currentItemIndex(), 3);
  EXPECT_EQ(f.films->changes, (std::vector<int>{3, 0, 3}));
  f.swipe->scrollByNumberOfItems(1, 0.4);
  f.driver.advance(0.4);
  EXPECT_EQ(f.swipe->currentItemIndex(), 0);
  EXPECT_EQ(f.shown(), (std::vector<std::string>{"film 0"}));
}

TEST(SwipeViewTest, NarrowItemsAreCentredAndATapSelectsTheItemUnderIt) {
  Fixture f(10, 71);
  std::vector<int> closure;
  f.swipe->onItemSelected = [&](int i) { closure.push_back(i); };
  // The current item sits in the middle; its neighbours show on both sides.
  auto current = f.swipe->currentItemView();
  ASSERT_TRUE(current);
  EXPECT_DOUBLE_EQ(current->convertRectToView(current->bounds(), nullptr).midX(), 160);
  f.swipe->setCurrentItemIndex(5);
  f.driver.settle();
  // Item 5 at 124.5..195.5; 3 and 7 only partly in sight.
  EXPECT_EQ(f.shown(),
            (std::vector<std::string>{"film 3", "film 4", "film 5", "film 6", "film 7"}));
  // One item per page: a drag of one item's width moves one item.
  f.driver.scroll(f.swipe->scrollView(), {-71, 0});
  EXPECT_EQ(f.swipe->currentItemIndex(), 6);
  EXPECT_TRUE(f.driver.tapAt({160 + 71, 175}));
  EXPECT_TRUE(f.driver.tapAt({160, 175}));
  EXPECT_EQ(f.films->selected, (std::vector<int>{7, 6}));
  EXPECT_EQ(closure, (std::vector<int>{7, 6}));
}

// The scroller is one item wide in the middle; a finger that lands anywhere on the view moves
// it, inside a view with a pan recogniser of its own too (a drawer), which keeps the drags along
// the other way.
TEST(SwipeViewTest, ADragThatStartsAnywhereOnTheViewMovesIt) {
  struct Case {
    const char* name;
    bool inPanningView;
    Point from, by;
    int current;
    int pans;  // drags the pan recogniser took
  } cases[] = {
      {"from the item on the right, to the left", false, {231, 175}, {-71, 0}, 6, 0},
      {"from the item on the left, to the right", false, {89, 175}, {71, 0}, 4, 0},
      {"from the middle item, two items", false, {160, 175}, {-142, 0}, 7, 0},
      {"from the edge over a half-shown item", false, {305, 175}, {-71, 0}, 6, 0},
      {"up and down on an item on the side", false, {231, 175}, {0, 60}, 5, 0},
      {"in a panning view, from the item on the right", true, {231, 175}, {-71, 0}, 6, 0},
      {"in a panning view, up and down", true, {231, 175}, {0, 60}, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(10, 71);
    int pans = 0;
    if (c.inPanningView) {
      auto holder = View::make(Rect{0, 80, 320, 200});
      f.screen->view()->addSubview(holder);
      f.swipe->setFrame({0, 20, 320, 150});
      holder->addSubview(f.swipe);
      holder->addGestureRecognizer(
          std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
            if (g.state() == GestureState::Ended) ++pans;
          }));
    }
    f.swipe->setCurrentItemIndex(5);
    f.driver.settle();
    f.films->changes.clear();
    f.driver.drag(c.from, {c.from.x + c.by.x, c.from.y + c.by.y});
    f.driver.advance(0.5);
    EXPECT_EQ(f.swipe->currentItemIndex(), c.current);
    EXPECT_EQ(f.films->changes.empty(), c.current == 5);
    EXPECT_EQ(pans, c.pans);
    EXPECT_TRUE(f.films->selected.empty());  // a drag is no tap
    // A tap on an item beside the current one still reaches that item.
    EXPECT_TRUE(f.driver.tapAt({160 + 71, 175}));
    EXPECT_EQ(f.films->selected, std::vector<int>{c.current + 1});
  }
}

TEST(SwipeViewTest, AutoscrollMovesOnByTheClockAndReloadKeepsTheIndex) {
  Fixture f(3, 320);
  std::vector<int> seen;
  f.swipe->onCurrentItemChanged = [&](int i) { seen.push_back(i); };
  f.swipe->setAutoscrollInterval(2);
  f.driver.advance(1.9);
  EXPECT_EQ(f.swipe->currentItemIndex(), 0);
  f.driver.advance(0.1);
  EXPECT_EQ(f.swipe->currentItemIndex(), 1);
  f.driver.advance(2);
  f.driver.advance(2);  // no wrapping: it stays on the last item
  EXPECT_EQ(f.swipe->currentItemIndex(), 2);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  f.swipe->setAutoscrollInterval(0);

  f.films->count = 2;
  f.swipe->reloadData();
  EXPECT_EQ(f.swipe->currentItemIndex(), 1);
  f.films->count = 0;
  f.swipe->reloadData();
  f.driver.settle();
  EXPECT_EQ(f.swipe->numberOfItems(), 0);
  EXPECT_TRUE(f.shown().empty());
}

}  // namespace
}  // namespace rg
