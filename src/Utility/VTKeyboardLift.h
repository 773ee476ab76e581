#pragma once
// Keeps a form's focused field above the keyboard: while the keyboard shows, the scroll view is
// lifted until the field's bottom is 10 points above it; when it hides, the view moves back to
// the top. Main thread only.
#include <memory>
#include <optional>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class VTKeyboardLift {
 public:
  // The keyboard's will-show notification; lifts `field` within `scrollView`.
  void keyboardWillShow(const rg::Notification& notification,
                        const std::shared_ptr<rg::ScrollView>& scrollView,
                        const std::shared_ptr<rg::View>& field);
  void keyboardWillHide(const std::shared_ptr<rg::ScrollView>& scrollView);
  // Another field became active while the keyboard shows: lifts for it; nothing otherwise.
  void fieldChanged(const std::shared_ptr<rg::ScrollView>& scrollView,
                    const std::shared_ptr<rg::View>& field);

  bool keyboardShown() const { return notification_.has_value(); }
  const std::optional<rg::Notification>& notification() const { return notification_; }

 private:
  void lift(const std::shared_ptr<rg::ScrollView>& scrollView,
            const std::shared_ptr<rg::View>& field);

  std::optional<rg::Notification> notification_;
};
