#pragma once
// The loading overlay ("HUD"): a rounded dark box with an activity indicator, a custom view or
// only text, plus a label and a details label, over the whole of a view (or the window). It
// blocks touches beneath it while shown. Showing and hiding fade over 0.3 s on the run loop's
// clock; a delayed hide waits on the same clock.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace rg {

enum class ProgressOverlayMode { Indeterminate, Text, CustomView };

class ProgressOverlay : public View {
 public:
  static constexpr double kFadeDuration = 0.3;
  static constexpr double kToastDuration = 1.5;

  // An overlay sized to `view` (not yet added).
  explicit ProgressOverlay(const ViewPtr& view);
  // Makes an overlay, adds it to `view` (as an overlay when `view` is a window) and shows it.
  static std::shared_ptr<ProgressOverlay> showOn(const ViewPtr& view, bool animated);
  // The front-most overlay directly on `view`, or null.
  static std::shared_ptr<ProgressOverlay> overlayForView(const ViewPtr& view);
  static std::vector<std::shared_ptr<ProgressOverlay>> allOverlaysForView(const ViewPtr& view);
  // Hides the front-most overlay of `view` (answers whether there was one) or all of them
  // (answers how many). Removal from the view follows the hide.
  static bool hideOverlayForView(const ViewPtr& view, bool animated);
  static int hideAllOverlaysForView(const ViewPtr& view, bool animated);
  // Text-only overlay that hides itself after 1.5 s (title at 17 pt, details at 15 pt).
  static std::shared_ptr<ProgressOverlay> showToast(const ViewPtr& view, const std::string& title,
                                                    const std::string& details,
                                                    double delay = kToastDuration);

  ProgressOverlayMode mode() const { return mode_; }
  void setMode(ProgressOverlayMode m);
  const std::string& labelText() const { return label_->text(); }
  void setLabelText(std::string t);
  const Font& labelFont() const { return label_->font(); }
  void setLabelFont(Font f);
  const std::string& detailsLabelText() const { return details_->text(); }
  void setDetailsLabelText(std::string t);
  const Font& detailsLabelFont() const { return details_->font(); }
  void setDetailsLabelFont(Font f);
  const ViewPtr& customView() const { return customView_; }
  void setCustomView(ViewPtr v);
  bool removeFromSuperViewOnHide() const { return removeOnHide_; }
  void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }
  // Called once the overlay is hidden (after the fade when animated).
  std::function<void()> completion;

  // Showing cancels a pending delayed hide.
  void show(bool animated);
  void hide(bool animated);
  void hide(bool animated, double afterDelay);
  bool isShowing() const { return showing_; }

  const std::shared_ptr<Label>& label() const { return label_; }
  const std::shared_ptr<Label>& detailsLabel() const { return details_; }
  const std::shared_ptr<ActivityIndicator>& indicator() const { return indicator_; }
  // The rounded box holding the content.
  const ViewPtr& bezel() const { return bezel_; }

  void layoutSubviews() override;

 private:
  void refreshContent();
  void finishHide();
  ProgressOverlayMode mode_ = ProgressOverlayMode::Indeterminate;
  ViewPtr bezel_, customView_;
  std::shared_ptr<ActivityIndicator> indicator_;
  std::shared_ptr<Label> label_, details_;
  bool removeOnHide_ = false, showing_ = false;
  uint64_t serial_ = 0;  // invalidates pending delayed hides and fade ends
};

}  // namespace rg
