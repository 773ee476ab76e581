#pragma once
// What a person does with the kits' own controls, shared by the test driver and --script steps:
// the keyboard toolbar's buttons, the date picker, holding a picture up to the barcode reader's
// camera and answering the text-message composer. Finders look only at views a person could see
// (in the window, not hidden, not transparent) and take the front-most; callers tap what they
// return through hit testing, so a covered control cannot be used.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Dates.h"
#include "platform/kits/standins/MessageComposeViewController.h"
#include "platform/ui/Control.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Window.h"

namespace rg::kits {

class KitSteps {
 public:
  // "previous", "next" or "done" of the keyboard toolbar over the field being edited (it rides
  // on the keyboard, outside the window's tree); null when none shows.
  static std::shared_ptr<Button> keyboardToolbarButton(const std::string& which);
  // The front-most visible date picker.
  static std::shared_ptr<DatePicker> visibleDatePicker(Window& window);
  // Spins the visible date picker to the date (clamped), as a person would; false without one.
  static bool chooseDate(Window& window, dates::Date date);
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
