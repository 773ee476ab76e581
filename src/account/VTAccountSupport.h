#pragma once
// What the account screens share: the main screen's menu and current section, the form
// rows with their focus styling, the 30-second code button count-down, and small text helpers.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace VTAccountHost {
// The navigation controller of the section the main screen shows (its one shown child).
std::shared_ptr<rg::NavigationController> currentSection(const rg::ViewControllerPtr& main);

// Shows or hides the menu of the main screen holding the screen's section.
void setMenuHiddenFor(rg::ViewController& screen, bool hidden, bool animated);
}  // namespace VTAccountHost

namespace VTAccountForm {
// The row colours of the focus styling.
rg::Color focusBorderColor();  // (254, 132, 16)
rg::Color idleTextColor();     // grey (141, 141, 141)

// A field row: a container with a title label (tag 240) on the left and the field on the right.
std::shared_ptr<rg::View> makeRow(const rg::Rect& frame, const std::string& title,
                                  const std::shared_ptr<rg::TextField>& field, bool secure = false);
// Focus styling of the field's row: black and outlined while focused, grey without a border.
void styleRow(rg::TextField& field, bool focused);
// The layers of a form with drop-down pickers, in their common superview: the control that closes
// an open list over the form, the picker rows over that control (a row takes its tap while another
// picker's list is open) and the lists over the rows, the last given front-most.
void layPickers(rg::View& dismiss, const std::vector<std::shared_ptr<rg::View>>& rows,
                const std::vector<std::shared_ptr<rg::View>>& lists);
// An orange confirm button of the account screens.
std::shared_ptr<rg::Button> makeButton(const rg::Rect& frame, const std::string& title);

// Without the blanks and line breaks around it, as the platform counts them (full-width and
// no-break blanks too).
std::string trim(const std::string& text);
// A name's pinyin (the kits' converter): no tones, lower case, "ü" as "v", joined (北京 →
// "beijing").
std::string pinyin(const std::string& name);
// The text without a leading "+86" when it is longer than 3 characters.
std::string withoutCountryPrefix(const std::string& text);
}  // namespace VTAccountForm

// The code button's count-down: disabled at start, titled 29 … 0 on its disabled state, enabled
// with "获取验证码" at the 31st tick.
class VTCountdown {
 public:
  VTCountdown() = default;
  VTCountdown(const VTCountdown&) = delete;
  VTCountdown& operator=(const VTCountdown&) = delete;
  ~VTCountdown() {
    if (timer_) timer_->invalidate();
  }
  void start(const std::shared_ptr<rg::Button>& button);
  // Stops at once and enables the button with "获取验证码".
  void stop();
  bool isRunning() const { return timer_ && timer_->isValid(); }
  int count() const { return count_; }
  const std::shared_ptr<rg::Timer>& timer() const { return timer_; }

 private:
  void tick();
  std::weak_ptr<rg::Button> button_;
  std::shared_ptr<rg::Timer> timer_;
  int count_ = 0;
};
