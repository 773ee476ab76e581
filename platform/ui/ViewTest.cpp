/*
 * Tests the view tree: geometry under a transform, subview order and tags, autoresizing, layout
 * passes, coordinate conversion and hit testing. It also tests the testing driver's reports on
 * what cuts a text, what hides a field being typed in and which pictures are stretched, and
 * gesture recognizers driven by synthetic taps, pans, long presses and pinches. Tests that need a
 * window make a testing::UIDriver and add their views to its window. The case tables build fresh
 * views on a new root for each case and remove it afterwards, so the cases do not see each other.
 */
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Control.h"
#include "platform/ui/Gesture.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"

namespace rg {
namespace {

TEST(ViewTest, FrameBoundsAndCenterStayConsistentUnderATransform) {
  View v(Rect{10, 20, 100, 50});
  // The centre is the origin plus half the size: 10 + 50 = 60 and 20 + 25 = 45.
  EXPECT_EQ(v.center(), (Point{60, 45}));
  EXPECT_EQ(v.bounds(), (Rect{0, 0, 100, 50}));
  v.setTransform(AffineTransform::rotation(M_PI / 2));
  Rect f = v.frame();  // the bounding box of the turned view, around the same centre
  // A quarter turn swaps the box's sides, 100 by 50 becoming 50 by 100, while the bounds keep the
  // untransformed size.
  EXPECT_NEAR(f.width(), 50, 1e-9);
  EXPECT_NEAR(f.height(), 100, 1e-9);
  EXPECT_NEAR(f.midX(), 60, 1e-9);
  EXPECT_EQ(v.bounds().size, (Size{100, 50}));
  v.setTransform(AffineTransform::identity());
  // Going back to the identity restores the original frame exactly.
  EXPECT_EQ(v.frame(), (Rect{10, 20, 100, 50}));
}

TEST(ViewTest, SubviewOrderTagsAndRemoval) {
  auto root = View::make(Rect{0, 0, 100, 100});
  auto a = View::make(), b = View::make(), c = View::make();
  b->setTag(7);
  root->addSubview(a);
  root->addSubview(b);
  // Inserting at index 0 puts c behind a and b, giving c, a, b from back to front.
  root->insertSubview(c, 0);
  EXPECT_EQ(root->subviews(), (std::vector<ViewPtr>{c, a, b}));
  // Bringing a view to the front moves it to the end of subviews.
  root->bringSubviewToFront(c.get());
  EXPECT_EQ(root->subviews().back(), c);
  auto inner = View::make();
  inner->setTag(9);
  a->addSubview(inner);
  // viewWithTag searches below the direct subviews: inner is a child of a, not of root.
  EXPECT_EQ(root->viewWithTag(9), inner);
  EXPECT_EQ(root->viewWithTag(7), b);
  EXPECT_EQ(root->viewWithTag(42), nullptr);
  b->addSubview(inner);  // moving a view takes it from its old superview
  EXPECT_TRUE(a->subviews().empty());
  EXPECT_EQ(inner->superview(), b.get());
  b->removeFromSuperview();
  EXPECT_EQ(b->superview(), nullptr);
  // Removing b takes its subtree with it, so tag 9 is no longer found from root.
  EXPECT_EQ(root->viewWithTag(9), nullptr);
}

TEST(ViewTest, AutoresizingMasksFollowTheSuperviewSize) {
  struct Case {
    unsigned mask;
    Rect expected;
  } cases[] = {
      {AutoresizingNone, {10, 10, 80, 30}},
      {AutoresizingFlexibleWidth, {10, 10, 180, 30}},
      {AutoresizingFlexibleLeftMargin, {110, 10, 80, 30}},
      {AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin, {60, 10, 80, 30}},
      {AutoresizingFlexibleHeight | AutoresizingFlexibleTopMargin, {10, 35, 80, 105}},
      {AutoresizingFlexibleAll, {20, 30, 160, 90}},
  };
  for (auto& c : cases) {
    auto parent = View::make(Rect{0, 0, 100, 50});
    auto child = View::make(Rect{10, 10, 80, 30});
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    // The parent grows by 100 in each direction, and the child's flexible parts share the extra in
    // proportion to their current sizes. With both margins flexible, margins of 10 and 10 take 50
    // each, so x is 60. With all flexible, the height 50 splits as 10, 30 and 10, so the extra 100
    // adds 20, 60 and 20, giving y 30 and height 90.
    parent->setFrame({0, 0, 200, 150});
    Rect f = child->frame();
    // The mask is printed on failure to name the case.
    EXPECT_NEAR(f.x(), c.expected.x(), 1e-9) << c.mask;
    EXPECT_NEAR(f.y(), c.expected.y(), 1e-9) << c.mask;
    EXPECT_NEAR(f.width(), c.expected.width(), 1e-9) << c.mask;
    EXPECT_NEAR(f.height(), c.expected.height(), 1e-9) << c.mask;
  }
}

TEST(ViewTest, LayoutSubviewsRunsOnceWhenNeeded) {
  struct Counting : View {
    int count = 0;
    void layoutSubviews() override { ++count; }
  };
  auto v = std::make_shared<Counting>();
  // A new view needs layout once; the second call finds nothing to do.
  v->layoutIfNeeded();
  v->layoutIfNeeded();
  EXPECT_EQ(v->count, 1);
  v->setFrame({0, 0, 10, 10});  // a size change needs layout
  v->layoutIfNeeded();
  EXPECT_EQ(v->count, 2);
  v->setFrame({5, 5, 10, 10});  // a move does not
  v->layoutIfNeeded();
  EXPECT_EQ(v->count, 2);
}

TEST(ViewTest, LayoutReachesDeepViewsThatNeedIt) {
  struct Counting : View {
    int count = 0;
    void layoutSubviews() override { ++count; }
  };
  auto root = View::make(Rect{0, 0, 100, 100});
  auto middle = View::make(Rect{0, 0, 50, 50});
  auto leaf = std::make_shared<Counting>();
  root->addSubview(middle);
  middle->addSubview(leaf);
  // The first pass reaches the leaf two levels down, through a middle view that has no counter.
  root->layoutIfNeeded();
  EXPECT_EQ(leaf->count, 1);
  root->layoutIfNeeded();
  EXPECT_EQ(leaf->count, 1);  // nothing changed below

  leaf->setNeedsLayout();  // deep in the tree, after a pass
  root->layoutIfNeeded();
  EXPECT_EQ(leaf->count, 2);

  // A subtree built apart and then attached is laid out with its new tree.
  auto branch = View::make(Rect{0, 0, 20, 20});
  auto late = std::make_shared<Counting>();
  branch->addSubview(late);
  root->addSubview(branch);
  root->layoutIfNeeded();
  EXPECT_EQ(late->count, 1);
}

TEST(ViewTest, CoordinateConversionThroughOffsetsAndScrolling) {
  testing::UIDriver driver;
  auto outer = View::make(Rect{10, 20, 200, 200});
  auto inner = View::make(Rect{5, 5, 50, 50});
  outer->addSubview(inner);
  driver.window()->addSubview(outer);
  // Converting to null goes to the window: 1 + 5 (inner) + 10 (outer) = 16 and 1 + 5 + 20 = 26,
  // with no further offset from the window.
  EXPECT_EQ(inner->convertPointToView({1, 1}, nullptr), (Point{16, 26}));
  EXPECT_EQ(inner->convertPointFromView({16, 26}, nullptr), (Point{1, 1}));
  EXPECT_EQ(inner->convertRectToView(inner->bounds(), outer.get()), (Rect{5, 5, 50, 50}));
  Rect b = outer->bounds();
  b.origin = {0, 5};  // scrolled content
  outer->setBounds(b);
  // Moving outer's bounds origin to (0, 5) shifts its content up by 5, so inner's (0, 0) lands at
  // 10 + 5 = 15 and 20 + 5 - 5 = 20.
  EXPECT_EQ(inner->convertPointToView({0, 0}, nullptr), (Point{15, 20}));
}

TEST(ViewTest, HitTestingSkipsHiddenTransparentDisabledAndPrefersFrontViews) {
  auto root = View::make(Rect{0, 0, 100, 100});
  auto back = View::make(Rect{0, 0, 100, 100});
  auto front = View::make(Rect{0, 0, 50, 50});
  root->addSubview(back);
  root->addSubview(front);
  EXPECT_EQ(root->hitTest({10, 10}), front);
  EXPECT_EQ(root->hitTest({70, 70}), back);
  front->setHidden(true);
  EXPECT_EQ(root->hitTest({10, 10}), back);
  front->setHidden(false);
  // An alpha of 0.005 is passed over by hit testing while 0.02 is not, so the cutoff lies between
  // the two.
  front->setAlpha(0.005);
  EXPECT_EQ(root->hitTest({10, 10}), back);
  front->setAlpha(0.02);
  EXPECT_EQ(root->hitTest({10, 10}), front);
  front->setUserInteractionEnabled(false);
  EXPECT_EQ(root->hitTest({10, 10}), back);
  // Disabling the root takes its whole subtree out of hit testing.
  root->setUserInteractionEnabled(false);
  EXPECT_EQ(root->hitTest({10, 10}), nullptr);
  // A point outside the view's bounds answers null.
  EXPECT_EQ(View::make(Rect{0, 0, 10, 10})->hitTest({20, 20}), nullptr);
}

// The driver names what keeps a text from showing whole, and says nothing of a whole one.
TEST(ViewTest, DriverNamesWhatCutsAText) {
  testing::UIDriver driver;
  // A label of 15-point text added to `into`.
  auto label = [](View& into, const Rect& frame, const std::string& text) {
    auto l = std::make_shared<Label>(frame);
    l->setText(text);
    l->setFont(Font::systemFont(15));
    into.addSubview(l);
    return l;
  };
  auto picture = [](View& into, const Rect& frame) {
    auto v = std::make_shared<ImageView>(frame);
    v->setImage(Image::filled(frame.size, 2, 0xFFFFFFFF));
    into.addSubview(v);
  };
  // Most cases put a 100 by 30 label here, at (20, 100).
  const Rect place{20, 100, 100, 30};
  struct Case {
    const char* name;
    // Lays out its views on `root` and answers the label judged.
    std::function<std::shared_ptr<Label>(View& root)> build;
    const char* cut;  // a part of the answer, "" when the text shows whole
  };
  const Case cases[] = {
      {"whole", [&](View& root) { return label(root, place, "影院列表"); }, ""},
      {"longer than its label",
       [&](View& root) { return label(root, place, "会员卡积分充值查询"); },
       "is longer than its label"},
      {"clipped by its superview",
       [&](View& root) {
         // The clipping box is only 40 points wide, and the 100-point label inside it is cut.
         auto box = View::make(Rect{20, 100, 40, 30});
         box->setClipsToBounds(true);
         root.addSubview(box);
         return label(*box, {0, 0, 100, 30}, "影院列表");
       },
       "is clipped to"},
      {"past the window's edge",
       [&](View& root) {
         // The label spans x 290 to 390, past the window's right side.
         return label(root, {290, 100, 100, 30}, "影院列表");
       },
       "is clipped to"},
      {"painted over by a picture in front",
       [&](View& root) {
         auto l = label(root, place, "影院列表");
         // Added after the label, the picture lies in front and spans x 70 to 84, over the drawn
         // text.
         picture(root, {70, 100, 14, 30});
         return l;
       },
       "is covered by"},
      {"a picture behind it",
       [&](View& root) {
         // Added before the label, the same picture lies behind it and is not reported.
         picture(root, {70, 100, 14, 30});
         return label(root, place, "影院列表");
       },
       ""},
      {"a picture in front beside the text",
       [&](View& root) {
         auto l = label(root, place, "影院列表");
         // Spanning x 80 to 94, the picture is expected to miss the drawn text, so nothing is
         // reported.
         picture(root, {80, 100, 14, 30});
         return l;
       },
       ""},
      {"a clear view in front",
       [&](View& root) {
         auto l = label(root, place, "影院列表");
         // A window-sized plain view in front, with nothing set on it, is not reported as
         // covering.
         root.addSubview(View::make(Rect{0, 0, 320, 568}));
         return l;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own root, removed at the end of the loop, so earlier cases' views are
    // gone when the next is judged.
    auto root = View::make(driver.window()->bounds());
    driver.window()->addSubview(root);
    auto judged = c.build(*root);
    const std::string cut = driver.whatCuts(*judged);
    // An empty expected part requires an empty answer; otherwise the answer must contain that
    // phrase.
    if (*c.cut)
      EXPECT_NE(cut.find(c.cut), std::string::npos) << cut;
    else
      EXPECT_EQ(cut, "");
    root->removeFromSuperview();
  }
}

// The driver names what keeps a field being typed in from showing whole: the keyboard and the
// toolbar riding on it (216 + 44 points at the bottom of 568) among the rest.
TEST(ViewTest, DriverNamesWhatHidesAFieldBeingTypedIn) {
  testing::UIDriver driver;
  // A field of 44 points at `top` in `into`, typed in (with a toolbar of 44 points when asked).
  auto field = [](View& into, double top, bool toolbar) {
    // Every field is 200 by 44 at x 20.
    auto f = std::make_shared<TextField>(Rect{20, top, 200, 44});
    if (toolbar) f->setInputAccessoryView(View::make(Rect{0, 0, 320, 44}));
    into.addSubview(f);
    f->becomeFirstResponder();
    return f;
  };
  struct Case {
    const char* name;
    // Lays out its views on `root` and answers the field judged.
    std::function<std::shared_ptr<TextField>(View& root)> build;
    const char* hidden;  // a part of the answer, "" when the field shows whole
  };
  // On a 568-point window, the keyboard covers from y 352, and the toolbar raises that to 308. A
  // field at 264 ends at 308 and shows, but one at 265 ends at 309 and is hidden. Without a
  // toolbar, one at 300 ends at 344 and shows, while one at 320 ends at 364 and is hidden.
  const Case cases[] = {
      {"above the toolbar", [&](View& root) { return field(root, 264, true); }, ""},
      {"under the toolbar's edge", [&](View& root) { return field(root, 265, true); },
       "lies under the keyboard or its toolbar"},
      {"above the keys without a toolbar", [&](View& root) { return field(root, 300, false); }, ""},
      {"under the keys", [&](View& root) { return field(root, 320, false); },
       "lies under the keyboard or its toolbar"},
      {"cut by a clipping superview",
       [&](View& root) {
         auto list = View::make(Rect{0, 100, 320, 30});
         list->setClipsToBounds(true);
         root.addSubview(list);
         // The field at y 0 is 44 tall inside a 30-point clipping list, so its bottom 14 points
         // are cut.
         return field(*list, 0, true);
       },
       "is clipped to"},
      {"inside a transparent superview",
       [&](View& root) {
         auto box = View::make(Rect{0, 100, 320, 60});
         root.addSubview(box);
         auto f = field(*box, 0, true);
         box->setAlpha(0);
         return f;
       },
       "which is transparent"},
      {"painted over by a view in front",
       [&](View& root) {
         auto f = field(root, 100, true);
         // The white cover starts at y 130, over the lower 14 points of a field spanning 100 to
         // 144.
         auto cover = View::make(Rect{0, 130, 320, 60});
         cover->setBackgroundColor(Color::white());
         root.addSubview(cover);
         return f;
       },
       "is covered by"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = View::make(driver.window()->bounds());
    driver.window()->addSubview(root);
    auto judged = c.build(*root);
    // Each case's field has become first responder, so the keyboard must be up before the driver
    // judges it.
    ASSERT_TRUE(Keyboard::shared().isVisible());
    const std::string hidden = driver.whatHides(*judged);
    if (*c.hidden)
      EXPECT_NE(hidden.find(c.hidden), std::string::npos) << hidden;
    else
      EXPECT_EQ(hidden, "");
    // Each case ends its typing and removes its root, so the next case starts with only its own
    // field typed in.
    judged->resignFirstResponder();
    root->removeFromSuperview();
  }
}

// A picture scaled to fill a box of other proportions is named as stretched.
TEST(ViewTest, DriverNamesAStretchedPicture) {
  struct Case {
    const char* name;
    Size picture;
    ContentMode mode;
    bool stretched;
  };
  // The box is 60 by 30, in a 2:1 proportion. Filling it with the wider 280 by 44 picture
  // stretches it, while 60 by 30 and 120 by 60 share the box's proportion; aspect fit keeps the
  // picture's own proportion.
  for (const Case& c :
       {Case{"wider picture filling the box", {280, 44}, ContentMode::ScaleToFill, true},
        Case{"picture of the box's size", {60, 30}, ContentMode::ScaleToFill, false},
        Case{"picture of the box's proportions", {120, 60}, ContentMode::ScaleToFill, false},
        Case{"wider picture fitted", {280, 44}, ContentMode::ScaleAspectFit, false}}) {
    SCOPED_TRACE(c.name);
    ImageView view(Rect{0, 0, 60, 30});
    view.setImage(Image::filled(c.picture, 2, 0xFFFF0000));
    view.setContentMode(c.mode);
    // howStretched answers an empty string for a picture that is not stretched; its answer is
    // printed on failure.
    EXPECT_EQ(testing::howStretched(view).empty(), !c.stretched) << testing::howStretched(view);
  }
}

TEST(ViewTest, TapGestureOnACoverViewGetsTheRecogniserAndItsView) {
  testing::UIDriver driver;
  auto cover = View::make(Rect{0, 100, 320, 100});
  View* seen = nullptr;
  int taps = 0;
  cover->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer& g) {
    seen = g.view();
    ++taps;
    EXPECT_EQ(g.state(), GestureState::Ended);
    // The tap lands at the cover's centre, in its own coordinates: 320 / 2 = 160 and 100 / 2 = 50.
    EXPECT_EQ(g.locationInView(g.view()), (Point{160, 50}));
  }));
  driver.window()->addSubview(cover);
  EXPECT_TRUE(driver.tap(cover));
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(seen, cover.get());
  // A disabled recogniser gets no tap: driver.tap answers false and the count stays at 1.
  cover->gestureRecognizers()[0]->setEnabled(false);
  EXPECT_FALSE(driver.tap(cover));
  EXPECT_EQ(taps, 1);
}

TEST(GestureTest, PanLongPressAndPinchReportStatesAndValues) {
  testing::UIDriver driver;
  auto sheet = View::make(Rect{0, 200, 320, 200});
  driver.window()->addSubview(sheet);
  std::vector<GestureState> states;
  Point last;
  auto pan = std::make_shared<PanGestureRecognizer>([&](GestureRecognizer& g) {
    states.push_back(g.state());
    last = static_cast<PanGestureRecognizer&>(g).translationInView(g.view());
  });
  sheet->addGestureRecognizer(pan);
  EXPECT_TRUE(driver.pan(sheet, {0, 120}));
  // A pan reports Began, two Changed and Ended, and the last translation is the whole 120-point
  // drag.
  EXPECT_EQ(states, (std::vector<GestureState>{GestureState::Began, GestureState::Changed,
                                               GestureState::Changed, GestureState::Ended}));
  EXPECT_EQ(last, (Point{0, 120}));
  EXPECT_EQ(pan->state(), GestureState::Possible);  // ready for the next one

  struct Refuse : GestureRecognizerDelegate {
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return false; }
  };
  auto refuse = std::make_shared<Refuse>();
  // A delegate that refuses to begin stops the pan: driver.pan answers false and no state joins
  // the four already recorded.
  pan->setDelegate(refuse);
  EXPECT_FALSE(driver.pan(sheet, {0, 50}));
  EXPECT_EQ(states.size(), 4u);

  double began = -1;
  sheet->addGestureRecognizer(
      std::make_shared<LongPressGestureRecognizer>([&](GestureRecognizer& g) {
        if (g.state() == GestureState::Began) began = RunLoop::main().now();
      }));
  double before = RunLoop::main().now();
  EXPECT_TRUE(driver.longPress(sheet));
  // The long press begins half a second of run-loop time after the press starts.
  EXPECT_NEAR(began - before, 0.5, 1e-3);

  double pinched = 0;
  sheet->addGestureRecognizer(std::make_shared<PinchGestureRecognizer>(
      [&](GestureRecognizer& g) { pinched = static_cast<PinchGestureRecognizer&>(g).scale; }));
  EXPECT_TRUE(driver.pinch(sheet, 2.5));
  // The pinch reports exactly the scale the driver asked for.
  EXPECT_EQ(pinched, 2.5);
  sheet->setHidden(true);
  // A hidden view gets no pinch, so driver.pinch answers false.
  EXPECT_FALSE(driver.pinch(sheet, 3));
}

}  // namespace
}  // namespace rg
