/*
 * Declares the operator-home controller, which owns its five tab screens and the map screen
 * through shared pointers but holds every view it uses only through weak pointers. The view
 * hierarchy keeps those views alive, and each accessor locks the weak pointer, so an accessor
 * returns null once its view is gone. The tab in front is tracked by its tag rather than by its
 * position in the vector, and the list/map choice is tracked as an integer mode. The getters
 * expose this state read-only.
 */
#pragma once
// The operator home: a sideways strip of five tabs (introduction, cinemas, news, e-magazines,
// box-office ranking) over the chosen tab's screen, sliding between them; the cinema map over
// the whole content with a list/map button; the current city with a button to change it.
#include <memory>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTBaseViewController.h"

class VTTheaterViewController : public VTBaseViewController, public rg::ScrollViewDelegate {
 public:
  VTTheaterViewController();
  // Tags run from kFirstTab to kFirstTab + kTabCount − 1, that is 240 to 244, and a tab's screen
  // sits at viewControllers_[tag − kFirstTab], so tag 242 maps to index 2.
  static constexpr int kFirstTab = 240;
  static constexpr int kTabCount = 5;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  void onViewTransitionClick(const std::shared_ptr<rg::Control>& sender);
  void onChangeDisplayModeClick(const std::shared_ptr<rg::Control>& sender);
  void onLocationChangeClick(const std::shared_ptr<rg::Control>& sender);
  void scrollViewDidScroll(rg::ScrollView& scrollView) override;
  // `index` is a tab's tag (240 to 244).
  void transitionViewToViewControllerWithIndex(int index, bool animate);
  void setDisplayMode(int mode);

  int displayMode() const { return displayMode_; }
  int currentIndex() const { return currentIndex_; }
  const rg::ViewControllerPtr& currentViewController() const { return currentViewController_; }
  const std::vector<rg::ViewControllerPtr>& viewControllers() const { return viewControllers_; }
  const rg::ViewControllerPtr& cinemaMapListViewController() const {
    return cinemaMapListViewController_;
  }

  // lock() yields null if the strip has been released, so callers must check the result before
  // using it.
  std::shared_ptr<rg::ScrollView> moduleTabScrollView() const {
    return moduleTabScrollView_.lock();
  }
  std::shared_ptr<rg::Button> tabButton(int tag) const;
  std::shared_ptr<rg::ImageView> selectedBackgroundImageView() const {
    return selectedBackgroundImageView_.lock();
  }
  std::shared_ptr<rg::View> theaterContentView() const { return theaterContentView_.lock(); }
  std::shared_ptr<rg::View> contentView() const { return contentView_.lock(); }
  std::shared_ptr<rg::View> mapView() const { return mapView_.lock(); }
  std::shared_ptr<rg::Label> locationLabel() const { return locationLabel_.lock(); }
  std::shared_ptr<rg::Button> locationButton() const { return locationButton_.lock(); }
  std::shared_ptr<rg::Button> displayModeButton() const { return displayModeButton_.lock(); }
  std::shared_ptr<rg::ImageView> naviImageView() const { return naviImageView_.lock(); }
  std::shared_ptr<rg::ImageView> scrollViewIndicateImageView() const {
    return scrollViewIndicateImageView_.lock();
  }
  std::shared_ptr<rg::ImageView> scrollViewIndicateLeftArrowImageView() const {
    return scrollViewIndicateLeftArrowImageView_.lock();
  }

 private:
  // Holds one screen per tab in tag order; currentViewController_ points at one of these entries,
  // not at a separate copy.
  std::vector<rg::ViewControllerPtr> viewControllers_;
  rg::ViewControllerPtr currentViewController_;
  // Built on the first switch to map mode and then kept, so later switches reuse the same screen.
  rg::ViewControllerPtr cinemaMapListViewController_;
  // Starts on the first tab, so a freshly built home reports tag 240 before any tap.
  int currentIndex_ = kFirstTab;
  // 0 shows the list and 1 shows the map, which hides the content view.
  int displayMode_ = 0;
  // Weak references only: the views belong to the view hierarchy, and the controller must not
  // extend their lifetime.
  std::weak_ptr<rg::ScrollView> moduleTabScrollView_;
  std::vector<std::weak_ptr<rg::Button>> tabButtons_;
  std::weak_ptr<rg::ImageView> selectedBackgroundImageView_, naviImageView_,
      scrollViewIndicateImageView_, scrollViewIndicateLeftArrowImageView_;
  std::weak_ptr<rg::View> theaterContentView_, contentView_, mapView_;
  std::weak_ptr<rg::Label> locationLabel_;
  std::weak_ptr<rg::Button> locationButton_, displayModeButton_;
};
