#include "platform/kits/standins/KitSteps.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Text.h"
#include "platform/kits/BarcodeReaderViewController.h"
#include "platform/kits/KeyboardControls.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace rg::kits {
namespace {

// Front-most first: later subviews are drawn over earlier ones.
template <class T>
std::shared_ptr<T> frontMost(View& view) {
  if (view.isHidden() || view.alpha() <= 0.01) return nullptr;
  const auto& children = view.subviews();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (auto found = frontMost<T>(**it)) return found;
  return std::dynamic_pointer_cast<T>(view.shared_from_this());
}

// Gestures a turn of a wheel may take before it is given up.
constexpr int kMostGestures = 400;
// How much of a row must be in sight for a finger to tap it.
constexpr double kTappable = 8;

bool cameToRest(PickerView& picker, const Hand& hand) {
  return hand.waitUntil([&picker] { return !picker.isTurning(); });
}

// One move of a wheel towards a row: a tap on the row when enough of it is in sight, else a
// drag by as many rows as the wheel's height in sight lets a finger move it.
void stepTowards(PickerView& picker, int component, int target, const Hand& hand) {
  if (ViewPtr row = picker.viewForRow(target, component)) {
    const Rect part = row->visibleRectInWindow();
    if (part.height() >= kTappable && part.width() > 0) {
      hand.tap(part.center());
      return;
    }
  }
  auto wheel = picker.wheelForComponent(component);
  if (!wheel) return;
  const double h = picker.rowHeightForComponent(component);
  const Rect area = wheel->visibleRectInWindow();
  const int most = std::max(1, static_cast<int>(std::floor((area.height() - h) / h)));
  const int rows = std::clamp(target - picker.selectedRowInComponent(component), -most, most);
  // The rows go up with the finger: a later row comes to the band as the finger goes up.
  const Point mid = area.center();
  const double dy = rows * h;
  hand.drag({mid.x, mid.y + dy / 2}, {mid.x, mid.y - dy / 2});
}

bool showsText(const View& view, const std::string& text, bool exact) {
  if (view.isHidden()) return false;
  if (auto* label = dynamic_cast<const Label*>(&view)) {
    const std::string& shown = label->text();
    if (exact ? text::trim(shown) == text : shown.find(text) != std::string::npos) return true;
  }
  for (const ViewPtr& sub : view.subviews())
    if (showsText(*sub, text, exact)) return true;
  return false;
}

struct RowAt {
  int component, row;
};

// The row in sight that shows the text: an equal text first, then one containing it.
std::optional<RowAt> rowShowing(PickerView& picker, const std::string& text) {
  for (bool exact : {true, false})
    for (int c = 0; c < picker.numberOfComponents(); ++c)
      for (int row : picker.shownRowsInComponent(c)) {
        ViewPtr view = picker.viewForRow(row, c);
        if (view && !view->visibleRectInWindow().isEmpty() && showsText(*view, text, exact))
          return RowAt{c, row};
      }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<Button> KitSteps::keyboardToolbarButton(const std::string& which) {
  // The toolbar rides on the keyboard as the editing field's accessory view.
  View* responder = Keyboard::shared().firstResponder();
  ViewPtr accessory;
  if (auto field = dynamic_cast<TextField*>(responder)) accessory = field->inputAccessoryView();
  if (auto text = dynamic_cast<TextView*>(responder)) accessory = text->inputAccessoryView();
  auto toolbar = std::dynamic_pointer_cast<KeyboardControls>(accessory);
  if (!toolbar || toolbar->isHidden()) return nullptr;
  if (which == "previous") return toolbar->previousButton();
  if (which == "next") return toolbar->nextButton();
  if (which == "done") return toolbar->doneButton();
  return nullptr;
}

std::shared_ptr<DatePicker> KitSteps::visibleDatePicker(Window& window) {
  return frontMost<DatePicker>(window);
}

std::shared_ptr<PickerView> KitSteps::visiblePicker(Window& window) {
  return frontMost<PickerView>(window);
}

bool KitSteps::chooseDate(Window& window, dates::Date date, const Hand& hand) {
  auto picker = visibleDatePicker(window);
  if (!picker || !picker->isEnabled()) return false;
  PickerView& wheels = *picker->pickerView();
  if (!cameToRest(wheels, hand)) return false;
  // Wheel by wheel from the year: the days on offer follow the month.
  for (int gesture = 0; gesture <= kMostGestures; ++gesture) {
    const std::vector<int> rows = picker->rowsForDate(date);
    const int count = static_cast<int>(rows.size());
    int c = 0;
    while (c < count && wheels.selectedRowInComponent(c) == rows[static_cast<size_t>(c)]) ++c;
    if (c == count) return true;
    if (gesture == kMostGestures) break;
    stepTowards(wheels, c, rows[static_cast<size_t>(c)], hand);
    if (!cameToRest(wheels, hand)) return false;
  }
  return false;
}

bool KitSteps::pickRow(Window& window, const std::string& text, const Hand& hand) {
  auto picker = visiblePicker(window);
  if (!picker || text.empty() || !cameToRest(*picker, hand)) return false;
  int gestures = 0;
  // Nothing when no row in sight shows the text; else whether the wheel came to that row.
  auto take = [&]() -> std::optional<bool> {
    for (bool first = true; gestures < kMostGestures; first = false) {
      auto found = rowShowing(*picker, text);
      if (!found) return first ? std::nullopt : std::optional<bool>(false);
      if (picker->selectedRowInComponent(found->component) == found->row) return true;
      stepTowards(*picker, found->component, found->row, hand);
      ++gestures;
      if (!cameToRest(*picker, hand)) return false;
    }
    return false;
  };
  if (auto taken = take()) return *taken;
  // Along each wheel to its last row, then back to its first, until the row comes into sight.
  for (int c = 0; c < picker->numberOfComponents(); ++c) {
    for (bool later : {true, false}) {
      while (gestures < kMostGestures) {
        const int end = later ? picker->numberOfRowsInComponent(c) - 1 : 0;
        if (end < 0 || picker->selectedRowInComponent(c) == end) break;
        stepTowards(*picker, c, end, hand);
        ++gestures;
        if (!cameToRest(*picker, hand)) return false;
        if (auto taken = take()) return *taken;
      }
    }
  }
  return false;
}

bool KitSteps::showToBarcodeReader(const std::string& pictureBytes) {
  auto reader = BarcodeReaderViewController::activeReader();
  if (!reader) return false;
  reader->feedFrame(pictureBytes);
  return true;
}

std::shared_ptr<MessageComposeViewController> KitSteps::visibleComposer(Window& window) {
  return std::dynamic_pointer_cast<MessageComposeViewController>(window.visibleViewController());
}

std::string KitSteps::composerButtonTitle(MessageComposeResult result) {
  switch (result) {
    case MessageComposeResult::Sent:
    case MessageComposeResult::Failed:
      return "发送";
    case MessageComposeResult::Cancelled:
      break;
  }
  return "取消";
}

void KitSteps::prepareComposer(MessageComposeViewController& composer,
                               MessageComposeResult result) {
  composer.setFailsSending(result == MessageComposeResult::Failed);
}

std::optional<MessageComposeResult> KitSteps::composerResultNamed(const std::string& word) {
  if (word == "send") return MessageComposeResult::Sent;
  if (word == "cancel") return MessageComposeResult::Cancelled;
  if (word == "fail") return MessageComposeResult::Failed;
  return std::nullopt;
}

}  // namespace rg::kits
