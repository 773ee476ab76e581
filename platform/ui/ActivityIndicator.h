/*
 * Declares the spinner view, its three styles, and the state shared by start, stop and the hide
 * setting.
 */
#pragma once
// The spinning activity indicator in three styles.
#include <vector>

#include "platform/ui/Control.h"

namespace rg {

enum class ActivityIndicatorStyle { WhiteLarge, White, Gray };

class ActivityIndicator : public View {
 public:
  explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
  ActivityIndicatorStyle style() const { return style_; }
  void setStyle(ActivityIndicatorStyle s);
  Color color() const { return color_; }
  void setColor(Color c);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  void layoutSubviews() override;
  Size sizeThatFits(Size) const override;

 private:
  void refresh();
  ActivityIndicatorStyle style_;
  Color color_;
  // While not animating, hidesWhenStopped_ decides visibility, and setting it takes effect at
  // once.
  bool animating_ = false, hidesWhenStopped_ = true;
  // Spokes are stored in order of rising alpha. spinner_ holds them and is the only view rotated.
  std::vector<ViewPtr> spokes_;
  ViewPtr spinner_;
};

}  // namespace rg
