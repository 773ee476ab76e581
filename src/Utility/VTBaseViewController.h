#pragma once
// The screen most screens are made from: the shared background, the custom back button and
// title label, the reload view, pull-to-refresh and parameters handed over through segues. It
// coordinates parts of its own files: the loading overlays and toast (VTLoadingOverlays), the
// event banner over a table (VTEventBanner) and keeping the focused field above the keyboard
// (VTKeyboardLift). Main thread only; it logs no analytics pages of its own.
//
// A screen declares its properties by key in its constructor, connects its table (setTableView)
// in loadView when it wants pull-to-refresh, and calls the base first in each lifecycle call.
// The base's viewDidLoad copies each key of `ext` the screen declared into that property.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/KeyboardControls.h"
#include "platform/kits/ProgressOverlay.h"
#include "platform/kits/RefreshControl.h"
#include "platform/ui/Control.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"
#include "src/Utility/VTBinding.h"
#include "src/Utility/VTEventBanner.h"
#include "src/Utility/VTKeyboardLift.h"
#include "src/Utility/VTLoadingOverlays.h"

// The closure an embedded control carries under kBindingKeyEmbeddedClick.
using VTEmbeddedClickBlock = std::function<void(const std::shared_ptr<rg::Control>& sender)>;

// A button that can carry bound closures (banner pages, close buttons, the reload view, buttons
// inside cells and section headers).
class VTBindableButton : public rg::Button, public PXBindable {
 public:
  using rg::Button::Button;
};

class VTBaseViewController : public rg::ViewController,
                             public rg::TextFieldDelegate,
                             public rg::TextViewDelegate,
                             public rg::KeyboardControlsDelegate {
 public:
  VTBaseViewController();
  ~VTBaseViewController() override;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Runs the closure bound to the sender under kBindingKeyEmbeddedClick; nothing when none.
  void onEmbeddedClick(const std::shared_ptr<rg::Control>& sender);
  // Makes `control` send its taps to onEmbeddedClick of this screen.
  void addEmbeddedClickTarget(const std::shared_ptr<rg::Control>& control);

  // Presents `screen` in a new navigation controller from the main screen's navigation
  // controller (always animated); and dismisses such a navigation controller again.
  void mainViewPresentViewController(const rg::ViewControllerPtr& screen, bool animated,
                                     std::function<void()> completion = {});
  void dismissViewControllerMainViewAnimated(bool animated, std::function<void()> completion = {});

  // The event banner of the current city at the top of `tableView`; list screens override
  // reloadADView to build it again (when the city changes).
  virtual void reloadADView() {}
  void addADViewAtTableView(const std::shared_ptr<rg::TableView>& tableView);

  // A text toast on the window for 1.5 s; it outlives the screen.
  void showTitleText(const std::optional<std::string>& title,
                     const std::optional<std::string>& detail);
  // Loading overlays stack: each show adds one on top, each hide removes the newest.
  void showLoadingWithText(const std::optional<std::string>& text);
  void hideLoadingText();

  // The empty or failed list view; a tap runs `handler` (after hiding the view) when given.
  void showReloadDataViewWithFrame(const rg::Rect& frame,
                                   const std::optional<rg::Color>& backgroundColor,
                                   const std::shared_ptr<rg::Image>& backgroundImage, bool failed,
                                   std::function<void()> handler);
  void hideReloadDataView();

  // Keeps `params` for the segue and performs it; the destination gets them as its `ext`.
  void performSegue(const std::string& identifier, const rg::ValueDict& params);
  // Subclasses that override it and also use performSegue call this first.
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;

  // Navigation-bar pieces.
  void settingBackgroundView();
  std::shared_ptr<rg::Button> backbutton();
  std::shared_ptr<rg::Button> rightButtonWithImage(
      const std::shared_ptr<rg::Image>& image, const std::shared_ptr<rg::Image>& highlightedImage);
  void settingBackbutton();
  void settingTitleView();
  // Sets the screen title and the title label's text.
  void setTitle(std::string title) override;
  virtual void goBack();  // the back button's action; screens that leave further override it
  void hideBackButton();
  void showBackButton();

  // Pull-to-refresh action: the base ends refreshing 3 s later; list screens reload instead.
  virtual void dropViewDidBeginRefreshing(const std::shared_ptr<rg::RefreshControl>& control);

  // Field delegates: the field becomes the keyboard toolbar's active field.
  void textFieldDidBeginEditing(rg::TextField& field) override;
  bool textViewShouldBeginEditing(rg::TextView& view) override;
  void textViewDidBeginEditing(rg::TextView& view) override;
  // Keyboard toolbar delegate.
  void selectedField(rg::KeyboardControls& controls, rg::View* field,
                     rg::KeyboardControlsDirection direction) override;
  void donePressed(rg::KeyboardControls& controls) override;

  // Keyboard will-show / will-hide; form screens register when they appear and remove
  // themselves (NotificationCenter::removeObserver(this)) when they disappear.
  // A screen whose fixed parts make room for typing overrides the two handlers and calls the base
  // after making room (shown) and before giving it back (hidden).
  void registerForKeyboardNotifications();
  virtual void keyboardWasShown(const rg::Notification& notification);
  virtual void keyboardWillBeHidden(const rg::Notification& notification);

  // The main screen: the last screen of the application window's root navigation controller.
  static rg::ViewControllerPtr shareMainViewController();
  // Gives the bar the default navigation-bar background; nothing for null.
  static void configureNavigationController(rg::NavigationController* navigationController);

  // Properties.
  const std::shared_ptr<rg::ProgressOverlay>& hud() const { return hud_; }
  const std::vector<std::shared_ptr<rg::ProgressOverlay>>& huds() const {
    return loading_.overlays();
  }
  const std::optional<rg::ValueDict>& ext() const { return ext_; }
  void setExt(std::optional<rg::ValueDict> ext) { ext_ = std::move(ext); }
  const std::map<std::string, rg::ValueDict>& identityDictionary() const {
    return identityDictionary_;
  }
  const std::optional<rg::Notification>& kbNotification() const {
    return keyboardLift_.notification();
  }
  std::shared_ptr<rg::TableView> tableView() const { return tableView_.lock(); }
  void setTableView(const std::shared_ptr<rg::TableView>& t) { tableView_ = t; }
  std::shared_ptr<rg::ScrollView> scrollView() const { return scrollView_.lock(); }
  void setScrollView(const std::shared_ptr<rg::ScrollView>& s) { scrollView_ = s; }
  const std::shared_ptr<rg::RefreshControl>& refreshControl() const { return refreshControl_; }
  void setRefreshControl(std::shared_ptr<rg::RefreshControl> r) { refreshControl_ = std::move(r); }
  const std::shared_ptr<rg::KeyboardControls>& keyboardControls() const {
    return keyboardControls_;
  }
  void setKeyboardControls(std::shared_ptr<rg::KeyboardControls> k);
  const std::shared_ptr<rg::View>& reloadView() const { return reloadView_; }
  const std::shared_ptr<rg::Label>& titleLabel() const { return titleLabel_; }
  VTEventBanner& eventBanner() { return banner_; }

 private:
  std::shared_ptr<rg::View> activeField() const;
  void applyExt();
  void applyFieldTints();

  std::shared_ptr<rg::ProgressOverlay> hud_;
  VTLoadingOverlays loading_;
  std::optional<rg::ValueDict> ext_;
  std::map<std::string, rg::ValueDict> identityDictionary_;
  VTKeyboardLift keyboardLift_;
  std::weak_ptr<rg::TableView> tableView_;
  std::weak_ptr<rg::ScrollView> scrollView_;
  std::shared_ptr<rg::RefreshControl> refreshControl_;
  std::shared_ptr<rg::KeyboardControls> keyboardControls_;
  std::shared_ptr<rg::View> reloadView_;
  std::shared_ptr<rg::Label> titleLabel_;
  VTEventBanner banner_;
};
