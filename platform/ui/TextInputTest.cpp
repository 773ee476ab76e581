/*
 * Drives text fields and a text view through the UI driver: tapping to focus, typing on the
 * simulated keyboard, and the keyboard's show and hide notifications. The fixture watches
 * will-show and will-hide to record the frames, adds a field whose delegate records calls and a
 * secure second field, and removes its observers afterwards. The frames follow from a 320x568
 * screen: 216-point keys end at y 352, and keys with a 44-point accessory (260 in all) end at y
 * 308. Other tests cover delegate filtering and control events, bullets, a refused end, removal
 * while editing, the clear button and a growing text view.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace rg {
namespace {

// Records begin, end and return in order. With allowDigitsOnly any replacement holding a non-digit
// is refused; an empty replacement, as from deleteBackward, still passes, since find_first_not_of
// finds nothing in it.
struct Recorder : TextFieldDelegate {
  std::vector<std::string> calls;
  bool allowDigitsOnly = false;
  bool refuseEnd = false;
  void textFieldDidBeginEditing(TextField&) override { calls.push_back("begin"); }
  bool textFieldShouldEndEditing(TextField&) override { return !refuseEnd; }
  void textFieldDidEndEditing(TextField&) override { calls.push_back("end"); }
  bool shouldChangeCharactersInRange(TextField&, TextRange, const std::string& s) override {
    if (!allowDigitsOnly) return true;
    return s.find_first_not_of("0123456789") == std::string::npos;
  }
  bool textFieldShouldReturn(TextField&) override {
    calls.push_back("return");
    return true;
  }
};

class TextInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Observers are registered under `this` so TearDown can remove them all together; a will-hide
    // only updates the begin frame.
    NotificationCenter::defaultCenter().addObserver(
        this, kKeyboardWillShowNotification, [this](const Notification& n) {
          events.push_back("show");
          begin = rectFromValue(n.userInfo.at(kKeyboardFrameBeginUserInfoKey));
          end = rectFromValue(n.userInfo.at(kKeyboardFrameEndUserInfoKey));
        });
    NotificationCenter::defaultCenter().addObserver(
        this, kKeyboardWillHideNotification, [this](const Notification& n) {
          events.push_back("hide");
          begin = rectFromValue(n.userInfo.at(kKeyboardFrameBeginUserInfoKey));
        });
    field->setPlaceholder("手机号");
    field->setDelegate(recorder);
    second->setPlaceholder("密码");
    second->setSecureTextEntry(true);
    driver.window()->addSubview(field);
    driver.window()->addSubview(second);
  }
  void TearDown() override { NotificationCenter::defaultCenter().removeObserver(this); }

  testing::UIDriver driver;
  std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect{20, 100, 280, 30});
  std::shared_ptr<TextField> second = std::make_shared<TextField>(Rect{20, 140, 280, 30});
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::vector<std::string> events;
  Rect begin, end;
};

TEST_F(TextInputTest, KeyboardRisesWithFramesWhenAFieldBecomesFirstResponderAndFallsAtEndEditing) {
  EXPECT_TRUE(driver.tapText("手机号"));
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(Keyboard::shared().isVisible());
  EXPECT_EQ(events, (std::vector<std::string>{"show"}));
  // The keys start just below the screen (y 568) and end 216 points higher, at 352.
  EXPECT_EQ(begin, (Rect{0, 568, 320, 216}));
  EXPECT_EQ(end, (Rect{0, 352, 320, 216}));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin"}));

  EXPECT_TRUE(driver.tap(second));  // moving between fields keeps the keyboard up, said again
  EXPECT_EQ(events, (std::vector<std::string>{"show", "show"}));
  // Moving to the second field announces a show again, starting from where the keys already are.
  // Only the first field has the recorder, so its list gains just "end".
  EXPECT_EQ(begin, (Rect{0, 352, 320, 216}));
  EXPECT_EQ(end, (Rect{0, 352, 320, 216}));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"begin", "end"}));

  driver.window()->endEditing(true);
  EXPECT_FALSE(Keyboard::shared().isVisible());
  EXPECT_EQ(events, (std::vector<std::string>{"show", "show", "hide"}));
  EXPECT_EQ(begin, (Rect{0, 352, 320, 216}));
}

// A toolbar riding on the keyboard is part of what covers the screen: the frames include it.
TEST_F(TextInputTest, KeyboardFramesIncludeTheFieldsAccessoryView) {
  second->setInputAccessoryView(std::make_shared<View>(Rect{0, 0, 320, 44}));
  EXPECT_TRUE(driver.tap(second));
  // With the 44-point accessory the height is 260, rising from 568 to 308.
  EXPECT_EQ(begin, (Rect{0, 568, 320, 260}));
  EXPECT_EQ(end, (Rect{0, 308, 320, 260}));
  driver.window()->endEditing(true);
  EXPECT_EQ(begin, (Rect{0, 308, 320, 260}));
  EXPECT_TRUE(driver.tapText("手机号"));  // no accessory: the keys alone
  EXPECT_EQ(end, (Rect{0, 352, 320, 216}));
}

// With the keyboard up, each change of text input says the keyboard shows again (will and did,
// once each), at the frame it shows at now; what takes no typing hides it.
TEST(KeyboardTest, AnotherResponderWhileShownIsAnnouncedOnce) {
  // A view that can be first responder but takes no typing, so focusing it hides the keyboard.
  struct Plain : View {
    using View::View;
    bool canBecomeFirstResponder() const override { return true; }
  };
  struct Case {
    const char* name;
    std::vector<std::string> focused;  // after the first field, each with the keyboard up
    std::vector<std::string> expected;
  };
  // Frames as "x,y,width,height"; off keeps the toolbar height because the keyboard leaves from
  // the toolbar frame.
  const std::string toolbar = "0,308,320,260", keys = "0,352,320,216", off = "0,568,320,260";
  const std::vector<Case> cases = {
      {"another field",
       {"second"},
       {"will-show " + toolbar + " " + toolbar, "did-show " + toolbar + " " + toolbar}},
      {"a field without the toolbar",
       {"bare"},
       {"will-show " + keys + " " + keys, "did-show " + keys + " " + keys}},
      {"the same field again",
       {"second", "second"},
       {"will-show " + toolbar + " " + toolbar, "did-show " + toolbar + " " + toolbar}},
      {"back to the first field",
       {"second", "first"},
       {"will-show " + toolbar + " " + toolbar, "did-show " + toolbar + " " + toolbar,
        "will-show " + toolbar + " " + toolbar, "did-show " + toolbar + " " + toolbar}},
      {"what takes no typing",
       {"plain"},
       {"will-hide " + toolbar + " " + off, "did-hide " + toolbar + " " + off}},
  };
  auto text = [](const Rect& r) {
    std::ostringstream out;
    out << r.x() << "," << r.y() << "," << r.width() << "," << r.height();
    return out.str();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new driver and new views, so no focus or keyboard state carries over.
    testing::UIDriver driver;
    std::map<std::string, ViewPtr> views = {
        {"first", std::make_shared<TextField>(Rect{20, 100, 280, 30})},
        {"second", std::make_shared<TextField>(Rect{20, 140, 280, 30})},
        {"bare", std::make_shared<TextField>(Rect{20, 180, 280, 30})},
        {"plain", std::make_shared<Plain>(Rect{20, 220, 280, 30})}};
    for (const char* name : {"first", "second"})
      std::static_pointer_cast<TextField>(views[name])
          ->setInputAccessoryView(std::make_shared<View>(Rect{0, 0, 320, 44}));
    for (auto& [name, view] : views) driver.window()->addSubview(view);
    std::vector<std::string> events;
    auto& center = NotificationCenter::defaultCenter();
    const std::vector<std::pair<const char*, std::string>> kinds = {
        {kKeyboardWillShowNotification, "will-show"},
        {kKeyboardDidShowNotification, "did-show"},
        {kKeyboardWillHideNotification, "will-hide"},
        {kKeyboardDidHideNotification, "did-hide"}};
    for (const auto& [name, kind] : kinds)
      center.addObserver(&events, name, [&events, kind = kind, text](const Notification& n) {
        events.push_back(kind + " " +
                         text(rectFromValue(n.userInfo.at(kKeyboardFrameBeginUserInfoKey))) + " " +
                         text(rectFromValue(n.userInfo.at(kKeyboardFrameEndUserInfoKey))));
      });
    // Focusing the first field yields will-show and did-show once the driver advances; they are
    // cleared so that only the case's own changes are compared.
    ASSERT_TRUE(driver.tap(views["first"]));
    driver.advance(1);
    ASSERT_EQ(events.size(), 2u);
    events.clear();
    for (const auto& name : c.focused) {
      if (name == "plain")
        ASSERT_TRUE(views[name]->becomeFirstResponder());
      else
        ASSERT_TRUE(driver.tap(views[name]));
      driver.advance(1);
      EXPECT_TRUE(views[name]->isFirstResponder());
    }
    // "the same field again" expects a single pair: the second tap finds the field already first
    // responder and announces nothing.
    EXPECT_EQ(events, c.expected);
    EXPECT_EQ(Keyboard::shared().isVisible(), c.focused.back() != "plain");
    if (Keyboard::shared().isVisible()) {
      EXPECT_EQ(text(Keyboard::shared().coveredFrame()),
                c.focused.back() == "bare" ? keys : toolbar);
    }
    center.removeObserver(&events);
  }
}

TEST_F(TextInputTest, TypingGoesThroughTheDelegateAndEditingEvents) {
  int changes = 0;
  field->addTarget(
      this, [&](auto&) { ++changes; }, ControlEventEditingChanged);
  recorder->allowDigitsOnly = true;
  // The digits-only delegate refuses "x", so 3 + 4 accepted characters give the text and seven
  // changes.
  EXPECT_TRUE(driver.typeInto(field, "138"));
  EXPECT_TRUE(driver.type("x"));  // refused by the delegate
  EXPECT_TRUE(driver.type("0013"));
  EXPECT_EQ(field->text(), "1380013");
  EXPECT_EQ(changes, 7);  // one change per typed character
  // Deleting two code points from "1380013" leaves "13800"; deletes pass the digits-only filter.
  EXPECT_TRUE(driver.deleteBackward(2));
  EXPECT_EQ(field->text(), "13800");
  EXPECT_TRUE(driver.pressReturn());
  EXPECT_EQ(recorder->calls.back(), "return");
  EXPECT_FALSE(driver.findByText("手机号"));  // the placeholder gives way to the text
  EXPECT_TRUE(driver.findByText("13800"));
}

TEST_F(TextInputTest, SecureEntryShowsBulletsAndKeepsTheText) {
  EXPECT_TRUE(driver.typeInto(second, "密码12"));
  EXPECT_EQ(second->text(), "密码12");
  // Four code points show as four bullets, and the real text is never on screen.
  EXPECT_TRUE(driver.findByText("••••"));
  EXPECT_FALSE(driver.findByText("密码12"));
}

TEST_F(TextInputTest, ARefusedEndKeepsTheFieldEditingUnlessForced) {
  driver.tap(field);
  recorder->refuseEnd = true;
  // Without force a refused end keeps the field first responder; forcing ends editing even against
  // the delegate.
  EXPECT_FALSE(driver.window()->endEditing(false));
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(driver.window()->endEditing(true));
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(Keyboard::shared().isVisible());
}

TEST_F(TextInputTest, RemovingTheEditingFieldHidesTheKeyboard) {
  for (bool refuseEnd : {false, true}) {
    SCOPED_TRACE(refuseEnd ? "the delegate refuses to end" : "plain");
    // The field is added again each time because the previous pass removed it.
    driver.window()->addSubview(field);
    driver.tap(field);
    recorder->refuseEnd = refuseEnd;
    events.clear();
    field->removeFromSuperview();
    EXPECT_FALSE(Keyboard::shared().isVisible());
    // Removal hides the keyboard with a single hide even when the delegate refuses to end.
    EXPECT_EQ(events, (std::vector<std::string>{"hide"}));
    EXPECT_FALSE(driver.type("1"));  // nobody takes text now
    recorder->refuseEnd = false;
  }
}

TEST_F(TextInputTest, ClearButtonEmptiesTheFieldWhileEditing) {
  field->setClearButtonMode(TextFieldViewMode::WhileEditing);
  driver.typeInto(field, "123");
  // The clear button shows only while editing with text, which typing provides.
  ASSERT_FALSE(field->clearButton()->isHidden());
  EXPECT_TRUE(driver.tap(field->clearButton()));
  EXPECT_EQ(field->text(), "");
}

TEST_F(TextInputTest, TextViewGrowsByLinesAndTellsItsDelegate) {
  struct TVDelegate : TextViewDelegate {
    int changed = 0;
    void textViewDidChange(TextView&) override { ++changed; }
  };
  auto tv = std::make_shared<TextView>(Rect{10, 200, 150, 40});
  auto d = std::make_shared<TVDelegate>();
  tv->setDelegate(d);
  driver.window()->addSubview(tv);
  double oneLine = tv->contentHeight();
  const std::string note = "这是一段在一百五十点宽的文本视图里会换行的备注文字";
  EXPECT_TRUE(driver.typeInto(tv, note));
  EXPECT_EQ(tv->text(), note);
  // Each typed character is one change, so the count equals the note's length in characters.
  EXPECT_EQ(d->changed, static_cast<int>(text::length(note)));  // once per typed character
  // The note wraps in the 150-point width, so the content grows past one and a half lines.
  EXPECT_GT(tv->contentHeight(), oneLine * 1.5);
  EXPECT_TRUE(Keyboard::shared().isVisible());
  tv->setEditable(false);
  tv->resignFirstResponder();
  // Once not editable and resigned, a tap neither focuses the view nor counts as handled.
  EXPECT_FALSE(driver.tap(tv));
  EXPECT_FALSE(tv->isFirstResponder());
}

}  // namespace
}  // namespace rg
