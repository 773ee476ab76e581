#pragma once
// An on/off switch; a tap flips it and sends ValueChanged.
#include "platform/ui/Control.h"

namespace rg {

class Switch : public Control {
 public:
  Switch();
  explicit Switch(const Rect& frame);  // the size is always 51 x 31
  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  Color onTintColor() const { return onTint_; }
  void setOnTintColor(Color c) {
    onTint_ = c;
    refresh();
  }
  bool handleTap(Point p) override;  // toggles and sends value-changed
  void layoutSubviews() override;

 private:
  void refresh();
  bool on_ = false;
  Color onTint_ = Color::rgb(76, 217, 100);
  ViewPtr track_, thumb_;
};

}  // namespace rg
