#include "platform/kits/standins/KitSteps.h"

#include "platform/kits/BarcodeReaderViewController.h"
#include "platform/kits/KeyboardControls.h"
#include "platform/ui/Keyboard.h"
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

bool KitSteps::chooseDate(Window& window, dates::Date date) {
  auto picker = visibleDatePicker(window);
  if (!picker || !picker->isEnabled()) return false;
  picker->userSelectDate(date);
  return true;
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
