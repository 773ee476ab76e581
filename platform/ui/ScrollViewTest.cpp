/*
 * Drives a 320x400 scroll view holding 640x1000 content through the UI test driver, with a
 * delegate that records its callbacks by name. Covers zoom clamping and content resizing, the
 * order in which observers hear events and self-removal, drag clamping and deceleration, paging
 * snaps, and animated offsets ending on the clock. Time-dependent checks rely on driver.advance
 * running the callbacks posted within that time.
 */
#include "platform/ui/ScrollView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/testing/UIDriver.h"

namespace rg {
namespace {

// Returns content as the zoom view, records each scroll callback's name in calls, and keeps the
// scale reported when zooming ends.
struct ZoomDelegate : ScrollViewDelegate {
  ViewPtr content;
  std::vector<std::string> calls;
  double endedScale = 0;
  ViewPtr viewForZoomingInScrollView(ScrollView&) override { return content; }
  void scrollViewDidScroll(ScrollView&) override { calls.push_back("scroll"); }
  void scrollViewWillBeginDragging(ScrollView&) override { calls.push_back("begin"); }
  void scrollViewDidEndDragging(ScrollView&, bool) override { calls.push_back("endDrag"); }
  void scrollViewDidEndDecelerating(ScrollView&) override { calls.push_back("endDecel"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override { calls.push_back("endAnim"); }
  void scrollViewDidEndZooming(ScrollView&, View* v, double s) override {
    // The view reported at the end of a zoom must be the same view the delegate returned for
    // zooming.
    EXPECT_EQ(v, content.get());
    endedScale = s;
  }
};

class ScrollViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Against bounds of 320x400 this gives a maximum offset of (320, 600), the limit the drag
    // tests reach.
    scroll->setContentSize({640, 1000});
    scroll->setDelegate(delegate);
    delegate->content = View::make(Rect{0, 0, 320, 400});
    scroll->addSubview(delegate->content);
    driver.window()->addSubview(scroll);
  }
  testing::UIDriver driver;
  // Member initializers run before SetUp, so scroll and delegate already exist when SetUp connects
  // them.
  std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect{0, 0, 320, 400});
  std::shared_ptr<ZoomDelegate> delegate = std::make_shared<ZoomDelegate>();
};

TEST_F(ScrollViewTest, ZoomStaysWithinMinimumAndMaximum) {
  scroll->setMinimumZoomScale(1);
  scroll->setMaximumZoomScale(4);
  struct Case {
    double pinch, expected;
  } cases[] = {{2.5, 2.5}, {9, 4}, {0.2, 1}, {4, 4}};
  for (auto& c : cases) {
    driver.zoom(scroll, c.pinch);
    EXPECT_EQ(scroll->zoomScale(), c.expected) << c.pinch;
    EXPECT_EQ(delegate->endedScale, c.expected) << c.pinch;
    // The content size becomes the zoomed view's 320x400 times the scale, replacing the 640x1000
    // set in SetUp.
    EXPECT_EQ(scroll->contentSize(), (Size{320 * c.expected, 400 * c.expected}));
    EXPECT_NEAR(delegate->content->frame().width(), 320 * c.expected, 1e-9);
    EXPECT_NEAR(delegate->content->frame().x(), 0, 1e-9);
  }
  // The animated path clamps as well, and the scale reads 4 right after the call.
  scroll->setZoomScale(10, true);
  EXPECT_EQ(scroll->zoomScale(), 4);
}

TEST_F(ScrollViewTest, ObserversHearDragsAfterTheDelegateUntilRemoved) {
  std::vector<std::string> heard;
  uint64_t first = 0;
  // The lambda captures first by reference, so it already holds the returned id when
  // DidEndDragging arrives.
  first = scroll->addScrollObserver([&](ScrollView&, ScrollView::ScrollEvent e) {
    heard.push_back(e == ScrollView::ScrollEvent::DidScroll ? "a:scroll" : "a:end");
    // Removing itself while being told leaves the others in place.
    if (e == ScrollView::ScrollEvent::DidEndDragging) scroll->removeScrollObserver(first);
  });
  scroll->addScrollObserver([&](ScrollView&, ScrollView::ScrollEvent e) {
    heard.push_back(e == ScrollView::ScrollEvent::DidScroll ? "b:scroll" : "b:end");
  });
  driver.scroll(scroll, {0, -100});
  EXPECT_EQ(delegate->calls.front(), "begin");
  ASSERT_GE(heard.size(), 4u);
  // Observers are told in the order they were added.
  EXPECT_EQ(heard[0], "a:scroll");
  EXPECT_EQ(heard[1], "b:scroll");
  EXPECT_NE(std::find(heard.begin(), heard.end(), "a:end"), heard.end());
  EXPECT_NE(std::find(heard.begin(), heard.end(), "b:end"), heard.end());
  heard.clear();
  driver.scroll(scroll, {0, -100});
  // Once removed, a hears nothing on the second drag, while b still does.
  EXPECT_EQ(std::count(heard.begin(), heard.end(), "a:scroll"), 0);
  EXPECT_GT(std::count(heard.begin(), heard.end(), "b:scroll"), 0);
}

TEST_F(ScrollViewTest, DragScrollsDeceleratesAndStaysInTheContent) {
  driver.scroll(scroll, {0, -300});
  // A translation of -300 moves the offset down 300, which is within the 600 maximum, so no
  // clamping happens.
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 300}));
  EXPECT_TRUE(scroll->isDecelerating());
  EXPECT_EQ(delegate->calls.front(), "begin");
  // The settle lasts 0.3 s, so advancing that far ends the deceleration.
  driver.advance(0.3);
  EXPECT_FALSE(scroll->isDecelerating());
  EXPECT_EQ(delegate->calls.back(), "endDecel");
  driver.scroll(scroll, {0, -5000});  // past the end springs back
  // The drag starts from 300, so it reaches 5300, and endDragging clamps that to the maximum of
  // 600.
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 600}));
  scroll->setScrollEnabled(false);
  driver.scroll(scroll, {0, 300});
  // With scrolling disabled, beginDragging returns early and the offset does not move.
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 600}));
}

TEST_F(ScrollViewTest, PagingSnapsToAPage) {
  scroll->setPagingEnabled(true);
  driver.scroll(scroll, {-200, 0});
  // Offset 200 is 0.625 of a page, so it rests on page 1 at 320.
  EXPECT_EQ(scroll->contentOffset().x, 320);
  driver.scroll(scroll, {100, 0});
  // From 320, a drag of +100 gives 220, which is nearer page 1, so the view snaps back to 320.
  EXPECT_EQ(scroll->contentOffset().x, 320);
}

TEST_F(ScrollViewTest, AnimatedOffsetEndsOnTheClock) {
  scroll->setContentOffset({0, 200}, true);
  EXPECT_EQ(scroll->contentOffset(), (Point{0, 200}));
  EXPECT_NE(delegate->calls.back(), "endAnim");
  // Just past 0.3 s, so the posted end callback has run.
  driver.advance(0.31);
  EXPECT_EQ(delegate->calls.back(), "endAnim");
  EXPECT_EQ(scroll->presentationBounds().origin, (Point{0, 200}));
}

}  // namespace
}  // namespace rg
