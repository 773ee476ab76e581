#pragma once
// What a person does with the kits' own controls, shared by the test driver and --script steps:
// the keyboard toolbar's buttons, picker wheels and the date picker, holding a picture up to the
// barcode reader's camera and answering the text-message composer. Finders look only at views a
// person could see (in the window, not hidden, not transparent) and take the front-most; callers
// tap what they return through hit testing, so a covered control cannot be used.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dates.h"
#include "platform/kits/standins/MessageComposeViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace rg::kits {

// A person's hand on the window, through the window's own input path: a tap at a window point
// (answers whether something took it), a finger pressed at one point, moved to another and
// lifted, and a wait (bounded) until a condition holds while time passes.
struct Hand {
  std::function<bool(Point)> tap;
  std::function<void(Point from, Point to)> drag;
  std::function<bool(const std::function<bool()>&)> waitUntil;
};

class KitSteps {
 public:
  // "previous", "next" or "done" of the keyboard toolbar over the field being edited (it rides
  // on the keyboard, outside the window's tree); null when none shows.
  static std::shared_ptr<Button> keyboardToolbarButton(const std::string& which);
  // The front-most visible date picker, and picker (a date picker's wheels among them).
  static std::shared_ptr<DatePicker> visibleDatePicker(Window& window);
  static std::shared_ptr<PickerView> visiblePicker(Window& window);
  // Turns the visible date picker's wheels to the date (clamped to its limits) as a person does:
  // a tap on the row when it is in sight, else a drag towards it, each wheel left to come to rest.
  // False without an enabled one, or when its wheels do not come to the date.
  static bool chooseDate(Window& window, dates::Date date, const Hand& hand);
  // Turns a wheel of the visible picker to the row that shows `text` (a text of the row equal to
  // it without the blanks around it, else containing it) the same way, dragging the wheels along
  // until such a row comes into sight. False without a picker, or when no row shows the text.
  static bool pickRow(Window& window, const std::string& text, const Hand& hand);
  // Hands picture bytes to the running barcode reader; false when no reader runs.
  static bool showToBarcodeReader(const std::string& pictureBytes);
  // The composer on show, if the visible screen is one.
  static std::shared_ptr<MessageComposeViewController> visibleComposer(Window& window);
  // The button that gives a result ("发送", "取消"; a failure is "发送" failing) and the result for
  // a script word ("send", "cancel", "fail"). Before its button is tapped, the composer is made to
  // fail sending exactly when the result asked for is a failure.
  static std::string composerButtonTitle(MessageComposeResult result);
  static void prepareComposer(MessageComposeViewController& composer, MessageComposeResult result);
  static std::optional<MessageComposeResult> composerResultNamed(const std::string& word);
};

}  // namespace rg::kits
