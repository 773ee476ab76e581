/*
 * Lifts a scroll view so a form field clears the keyboard. The last will-show notification is
 * kept, so a field change can lift again until the keyboard hides.
 */
#include "src/Utility/VTKeyboardLift.h"

#include "platform/ui/Keyboard.h"
#include "platform/ui/Window.h"

using namespace rg;

void VTKeyboardLift::keyboardWillShow(const Notification& notification,
                                      const std::shared_ptr<ScrollView>& scrollView,
                                      const std::shared_ptr<View>& field) {
  notification_ = notification;
  lift(scrollView, field);
}

void VTKeyboardLift::keyboardWillHide(const std::shared_ptr<ScrollView>& scrollView) {
  notification_.reset();
  if (scrollView) scrollView->setContentOffset(Point{0, 0}, true);
}

void VTKeyboardLift::fieldChanged(const std::shared_ptr<ScrollView>& scrollView,
                                  const std::shared_ptr<View>& field) {
  if (notification_) lift(scrollView, field);
}

// Lifts the field until its bottom is 10 points above the keyboard, or lets the view move back
// down, never below offset 0.
void VTKeyboardLift::lift(const std::shared_ptr<ScrollView>& s,
                          const std::shared_ptr<View>& field) {
  auto window = Window::keyWindow();
  if (!notification_ || !s || !field || !window || !field->superview()) return;
  auto found = notification_->userInfo.find(kKeyboardFrameBeginUserInfoKey);
  if (found == notification_->userInfo.end()) return;
  // Only the height of the keyboard's frame at the start of its animation is used.
  double k = rectFromValue(found->second).size.height;
  double H = window->bounds().size.height;
  Rect f = field->frame();
  // The field's bottom-left corner in window coordinates, through a null target view.
  double b = field->superview()
                 ->convertPointToView(Point{f.origin.x, f.origin.y + f.size.height}, nullptr)
                 .y;
  // Take a 568-point window, a 216-point keyboard, the field's bottom at 400 and offset 0: o = 0 -
  // (568 - 400 - 226) = 58, so the view scrolls up 58 points. A field already clear gives a
  // negative o, which is clamped to 0.
  double o = s->contentOffset().y - (H - b - (k + 10));
  if (o < 0) o = 0;
  s->setContentOffset(Point{0, o}, true);
}
