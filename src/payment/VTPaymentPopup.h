#pragma once
// What the two card pop-ups share: their own navigation bar (background "PaymentNav", a centred
// white title label and the close button) over a rounded body, and the way they go: through the
// presenting screen's pop-up presenter, fading.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "src/Utility/VTBaseViewController.h"

class VTPaymentPopupViewController : public VTBaseViewController {
 public:
  VTPaymentPopupViewController();

  void viewDidLoad() override;
  // Screen title and the bar's title label.
  void setTitle(std::string title) override;

  // Asks the presenting screen to remove the pop-up (fade); nothing without one.
  void goBack() override;
  void onCancel() { goBack(); }

  rg::ViewControllerPtr sourceViewController() const { return source_.lock(); }
  void setSourceViewController(const rg::ViewControllerPtr& source) { source_ = source; }

  const std::shared_ptr<rg::NavigationBar>& navigationBar() const { return navigationBar_; }
  const std::shared_ptr<rg::View>& contentView() const { return contentView_; }
  const std::shared_ptr<rg::Button>& confirmButton() const { return confirmButton_; }
  const std::shared_ptr<rg::Button>& closeButton() const { return closeButton_; }

 protected:
  // The pop-up's view (width x height), its bar and body; subclasses add their rows to the body.
  void buildFrame(double width, double height);
  // A caption and a value label on one row of the body, at `y`.
  std::shared_ptr<rg::Label> addRow(const std::shared_ptr<rg::View>& parent, double y,
                                    const std::string& caption, int captionTag = 0);
  std::shared_ptr<rg::Button> makeButton(const rg::Rect& frame, const std::string& title,
                                         bool primary);

  std::shared_ptr<rg::NavigationBar> navigationBar_;
  std::shared_ptr<rg::View> contentView_;
  std::shared_ptr<rg::Button> confirmButton_, closeButton_;

 private:
  std::weak_ptr<rg::ViewController> source_;
};

// Colours of the pop-ups' texts.
inline rg::Color VTPopupValueColor() { return rg::Color::white(); }
inline rg::Color VTPopupShortColor() { return rg::Color::rgb(235, 15, 0); }
