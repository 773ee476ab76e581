/*
 * Tests the keyboard toolbar against three text fields on one screen. A recorder delegate and the
 * closures capture which field each move reaches and how often done fires. Taps go to the toolbar
 * by hit-testing it directly, as the window shell does for the keyboard. The tests cover stopping
 * at the ends of the list, resigning on done, skipping disabled or hidden fields, and following a
 * replaced field list.
 */
#include "platform/kits/KeyboardControls.h"

#include <gtest/gtest.h>

#include "platform/testing/UIDriver.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"

namespace rg {
namespace {

using testing::UIDriver;

// Keeps the moves in order with their direction, so a test can check both the target and the
// sequence.
class Recorder : public KeyboardControlsDelegate {
 public:
  void selectedField(KeyboardControls&, View* field, KeyboardControlsDirection d) override {
    moves.push_back({field, d});
  }
  void donePressed(KeyboardControls&) override { ++dones; }
  std::vector<std::pair<View*, KeyboardControlsDirection>> moves;
  int dones = 0;
};

// The toolbar rides on the keyboard, outside the window's tree: a tap reaches it the way the
// window shell delivers one, by hit testing the toolbar itself.
bool tapToolbar(KeyboardControls& bar, const std::shared_ptr<Button>& button) {
  Point p = button->frame().center();
  // Climbs from the deepest hit view up to the toolbar, converting the point each time. It returns
  // false when nothing handles the tap, which is what the tests expect for a disabled button.
  for (ViewPtr hit = bar.hitTest(p); hit; hit = hit->superviewPtr()) {
    if (hit->handleTap(hit->convertPointFromView(p, &bar))) return true;
    if (hit.get() == &bar) break;
  }
  return false;
}

struct Fixture {
  UIDriver driver;
  ViewControllerPtr screen = std::make_shared<ViewController>();
  std::vector<std::shared_ptr<TextField>> fields;
  std::shared_ptr<KeyboardControls> bar;
  // The fixture holds the recorder strongly, since the toolbar keeps only a weak pointer to its
  // delegate.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  Fixture() {
    for (int i = 0; i < 3; ++i) {
      auto f = std::make_shared<TextField>(Rect{20, 80.0 + 50 * i, 280, 36});
      f->setPlaceholder("field " + std::to_string(i));
      screen->view()->addSubview(f);
      fields.push_back(f);
    }
    // The fields sit at y = 80, 130 and 180, and the list order matches that order on screen.
    bar = KeyboardControls::withFields({fields[0], fields[1], fields[2]});
    bar->setDelegate(recorder);
    driver.start(screen);
  }
};

TEST(KeyboardControlsTest, MovesFocusInOrderAndStopsAtTheEnds) {
  Fixture f;
  for (auto& field : f.fields) EXPECT_EQ(field->inputAccessoryView(), f.bar);
  // Typing into the field starts editing, and the begin-editing target then makes that field the
  // active one.
  ASSERT_TRUE(f.driver.typeInto(f.fields[0], "a"));
  EXPECT_EQ(f.bar->activeField(), f.fields[0]);
  EXPECT_FALSE(f.bar->previousButton()->isEnabled());
  EXPECT_TRUE(f.bar->nextButton()->isEnabled());
  EXPECT_FALSE(tapToolbar(*f.bar, f.bar->previousButton()));
  EXPECT_TRUE(f.fields[0]->isFirstResponder());

  EXPECT_TRUE(tapToolbar(*f.bar, f.bar->nextButton()));
  EXPECT_TRUE(f.fields[1]->isFirstResponder());
  EXPECT_TRUE(tapToolbar(*f.bar, f.bar->nextButton()));
  EXPECT_TRUE(f.fields[2]->isFirstResponder());
  EXPECT_EQ(f.bar->activeField(), f.fields[2]);
  EXPECT_FALSE(f.bar->nextButton()->isEnabled());
  EXPECT_FALSE(tapToolbar(*f.bar, f.bar->nextButton()));
  EXPECT_TRUE(f.fields[2]->isFirstResponder());
  EXPECT_TRUE(f.driver.type("c"));
  EXPECT_EQ(f.fields[2]->text(), "c");

  EXPECT_TRUE(tapToolbar(*f.bar, f.bar->previousButton()));
  EXPECT_TRUE(f.fields[1]->isFirstResponder());
  // Only the three moves that succeeded are recorded: Next to field 1, Next to field 2 and
  // Previous to field 1. Taps on a disabled end button record nothing.
  ASSERT_EQ(f.recorder->moves.size(), 3u);
  EXPECT_EQ(f.recorder->moves[0].first, f.fields[1].get());
  EXPECT_EQ(f.recorder->moves[0].second, KeyboardControlsDirection::Next);
  EXPECT_EQ(f.recorder->moves[2].first, f.fields[1].get());
  EXPECT_EQ(f.recorder->moves[2].second, KeyboardControlsDirection::Previous);
}

TEST(KeyboardControlsTest, DoneResignsAndTellsTheScreen) {
  Fixture f;
  int closures = 0;
  f.bar->onDone = [&] { ++closures; };
  ASSERT_TRUE(f.driver.typeInto(f.fields[1], "x"));
  EXPECT_TRUE(Keyboard::shared().isVisible());
  EXPECT_TRUE(tapToolbar(*f.bar, f.bar->doneButton()));
  // The keyboard is hidden only after the driver settles.
  f.driver.settle();
  EXPECT_FALSE(f.fields[1]->isFirstResponder());
  EXPECT_FALSE(Keyboard::shared().isVisible());
  EXPECT_EQ(f.recorder->dones, 1);
  EXPECT_EQ(closures, 1);
}

TEST(KeyboardControlsTest, SkipsFieldsThatCannotEditAndFollowsANewList) {
  Fixture f;
  f.fields[1]->setEnabled(false);
  std::vector<View*> changed;
  f.bar->onFieldChanged = [&](View* v, KeyboardControlsDirection) { changed.push_back(v); };
  ASSERT_TRUE(f.driver.typeInto(f.fields[0], "a"));
  EXPECT_TRUE(tapToolbar(*f.bar, f.bar->nextButton()));
  EXPECT_TRUE(f.fields[2]->isFirstResponder());
  // The disabled field 1 is passed over, so the closure reports only field 2.
  EXPECT_EQ(changed, (std::vector<View*>{f.fields[2].get()}));

  // A shorter list: the dropped field loses the toolbar; the last field has no next.
  f.bar->setFields({f.fields[0], f.fields[2]});
  EXPECT_EQ(f.fields[1]->inputAccessoryView(), nullptr);
  // setActiveField is needed here because setFields refreshes the buttons before field 2 is active
  // again. Field 2 is index 1 of two, so next is off and previous is on.
  f.bar->setActiveField(f.fields[2]);
  EXPECT_FALSE(f.bar->nextButton()->isEnabled());
  EXPECT_TRUE(f.bar->previousButton()->isEnabled());
}

// A field whose row is hidden cannot be seen, so it takes no typing: the toolbar passes over it
// and its ends are the fields that show.
TEST(KeyboardControlsTest, SkipsAFieldInAHiddenRow) {
  Fixture f;
  auto row = View::make(Rect{0, 180, 320, 44});
  f.screen->view()->addSubview(row);
  f.fields[2]->removeFromSuperview();
  // The field keeps its own frame but now lies inside a row that gets hidden, so takesTyping
  // rejects it through the hidden ancestor.
  row->addSubview(f.fields[2]);
  row->setHidden(true);
  ASSERT_TRUE(f.driver.typeInto(f.fields[0], "a"));
  EXPECT_TRUE(tapToolbar(*f.bar, f.bar->nextButton()));
  EXPECT_TRUE(f.fields[1]->isFirstResponder());
  // Field 1 is the last field that shows, so next is disabled even though field 2 follows it in
  // the list.
  EXPECT_FALSE(f.bar->nextButton()->isEnabled());
  tapToolbar(*f.bar, f.bar->nextButton());
  EXPECT_TRUE(f.fields[1]->isFirstResponder());
  EXPECT_FALSE(f.fields[2]->isFirstResponder());
  // Shown again, it is the next field.
  row->setHidden(false);
  // Unhiding the row does not refresh the toolbar, so setting the active field again recomputes
  // the ends and enables next.
  f.bar->setActiveField(f.fields[1]);
  EXPECT_TRUE(f.bar->nextButton()->isEnabled());
  EXPECT_TRUE(tapToolbar(*f.bar, f.bar->nextButton()));
  EXPECT_TRUE(f.fields[2]->isFirstResponder());
}

}  // namespace
}  // namespace rg
