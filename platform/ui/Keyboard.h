#pragma once
// The simulated keyboard: 216 points high at the bottom of the screen. It rises when a text
// field or text view becomes first responder and falls when none is, posting the will-show /
// will-hide notifications (then did-show / did-hide after 0.25 s) with begin and end frames.
// Another text input becoming first responder while it is up posts will-show / did-show again,
// both frames the one shown now (with that input's toolbar), as the phone does. The
// frames include the responder's input accessory view riding on top of it (a toolbar), as on the
// phone; frame() is the keys' area only.
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/ui/Geometry.h"

namespace rg {

class View;

inline constexpr const char* kKeyboardWillShowNotification = "KeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "KeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "KeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "KeyboardDidHideNotification";
// userInfo keys: frames as dictionaries {"x","y","width","height"} (read with rectFromValue),
// the duration as a number of seconds.
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "KeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "KeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey =
    "KeyboardAnimationDurationUserInfoKey";

Value valueFromRect(const Rect& r);
Rect rectFromValue(const Value& v);

class Keyboard {
 public:
  static constexpr double kHeight = 216;
  static constexpr double kAnimationDuration = 0.25;
  static Keyboard& shared();

  bool isVisible() const { return visible_; }
  // On screen (0, screenHeight - 216, width, 216) while visible.
  Rect frame() const;
  // The keys and what rides on them (the responder's toolbar) while visible, as the will-show
  // frames said; empty while hidden.
  Rect coveredFrame() const;
  // The text input that takes typed text now, if any.
  View* firstResponder() const;

  // Typing on the first responder, one character at a time; answers false when there is none.
  bool type(const std::string& text);
  bool deleteBackward(int count = 1);
  bool pressReturn();

  // Called by the window when its first responder changes.
  void firstResponderChanged(View* responder);
  void reset();  // hidden, no notifications (tests)

 private:
  bool visible_ = false;
  std::weak_ptr<View> responder_;  // the text input it was last shown for
  double shownHeight_ = kHeight;   // keys and accessory, as the last will-show said
};

}  // namespace rg
