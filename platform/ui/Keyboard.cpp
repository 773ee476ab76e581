#include "platform/ui/Keyboard.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Window.h"

namespace rg {

Value valueFromRect(const Rect& r) {
  return Value(ValueDict{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}});
}

Rect rectFromValue(const Value& v) {
  return {v["x"].asDouble(), v["y"].asDouble(), v["width"].asDouble(), v["height"].asDouble()};
}

Keyboard& Keyboard::shared() {
  static Keyboard k;
  static const bool registered = (registerSharedReset("Keyboard", [] { k.reset(); }), true);
  (void)registered;
  return k;
}

Rect Keyboard::frame() const {
  Rect s = Screen::main().bounds();
  return {0, s.height() - (visible_ ? kHeight : 0), s.width(), kHeight};
}

Rect Keyboard::coveredFrame() const {
  if (!visible_) return {};
  Rect s = Screen::main().bounds();
  return {0, s.height() - shownHeight_, s.width(), shownHeight_};
}

View* Keyboard::firstResponder() const {
  auto w = Window::keyWindow();
  return w ? w->firstResponder() : nullptr;
}

namespace {
TextInput* input() { return dynamic_cast<TextInput*>(Keyboard::shared().firstResponder()); }
}  // namespace

bool Keyboard::type(const std::string& text) {
  TextInput* in = input();
  if (!in) return false;
  auto keep = Keyboard::shared().firstResponder()->shared_from_this();
  // One character at a time, as a person types.
  for (size_t i = 0; i < text.size();) {
    size_t j = i + 1;
    while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80) ++j;
    if (firstResponder() != keep.get()) break;
    in->insertText(text.substr(i, j - i));
    i = j;
  }
  return true;
}

bool Keyboard::deleteBackward(int count) {
  TextInput* in = input();
  if (!in) return false;
  auto keep = Keyboard::shared().firstResponder()->shared_from_this();
  for (int i = 0; i < count; ++i) in->deleteBackward();
  return true;
}

bool Keyboard::pressReturn() {
  TextInput* in = input();
  if (!in) return false;
  auto keep = Keyboard::shared().firstResponder()->shared_from_this();
  in->returnKey();
  return true;
}

namespace {
// The height of what rides on the keyboard for `responder` (a toolbar over a form's fields), which
// the keyboard's frames include, as the phone's do: a form lifts its field above both.
double accessoryHeight(View* responder) {
  ViewPtr accessory;
  if (auto* field = dynamic_cast<TextField*>(responder))
    accessory = field->inputAccessoryView();
  else if (auto* text = dynamic_cast<TextView*>(responder))
    accessory = text->inputAccessoryView();
  // One the application placed in its own views is not on the keyboard.
  if (!accessory || accessory->superview()) return 0;
  return accessory->bounds().height() > 0 ? accessory->bounds().height() : 44;
}
}  // namespace

void Keyboard::firstResponderChanged(View* responder) {
  const bool wantsKeyboard = dynamic_cast<TextInput*>(responder) != nullptr;
  const bool another = wantsKeyboard && visible_;
  if (another && responder == responder_.lock().get()) return;
  if (!wantsKeyboard && !visible_) return;
  responder_ = wantsKeyboard ? responder->weak_from_this() : std::weak_ptr<View>();
  Rect s = Screen::main().bounds();
  // It goes down as high as it came up.
  if (wantsKeyboard) shownHeight_ = kHeight + accessoryHeight(responder);
  const double h = shownHeight_;
  Rect off{0, s.height(), s.width(), h}, on{0, s.height() - h, s.width(), h};
  visible_ = wantsKeyboard;
  // Another input while shown: the keyboard stays, and says so again as the phone does (its
  // frames those shown now, with this input's toolbar), so forms lift the new field into sight.
  const Rect begin = another ? on : visible_ ? off : on;
  ValueDict info{{kKeyboardFrameBeginUserInfoKey, valueFromRect(begin)},
                 {kKeyboardFrameEndUserInfoKey, valueFromRect(visible_ ? on : off)},
                 {kKeyboardAnimationDurationUserInfoKey, kAnimationDuration}};
  NotificationCenter::defaultCenter().post(
      visible_ ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, {}, info);
  const bool shown = visible_;
  RunLoop::main().postAfter(kAnimationDuration, [this, shown, info] {
    if (visible_ != shown) return;
    NotificationCenter::defaultCenter().post(
        shown ? kKeyboardDidShowNotification : kKeyboardDidHideNotification, {}, info);
  });
}

void Keyboard::reset() {
  visible_ = false;
  responder_.reset();
  shownHeight_ = kHeight;
}

namespace detail {

size_t codePointCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

size_t byteOffset(const std::string& s, size_t index) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == index) return i;
      ++n;
    }
  }
  return s.size();
}

std::string replaced(const std::string& s, TextRange range, const std::string& with) {
  size_t a = byteOffset(s, range.location), b = byteOffset(s, range.location + range.length);
  return s.substr(0, a) + with + s.substr(b);
}

TextRange clamped(const std::string& s, TextRange range) {
  size_t n = codePointCount(s);
  if (range.location > n) range.location = n;
  if (range.location + range.length > n) range.length = n - range.location;
  return range;
}

}  // namespace detail
}  // namespace rg
