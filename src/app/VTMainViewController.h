#pragma once
// The root screen after the launch screen and the guide: one navigation controller per section,
// one shown at a time in the content area, switched with the quarter-circle menu; a cover darkens
// the section while the menu is open. At first load it makes sure a current city exists; each
// time it comes on screen it checks for a forced upgrade.
#include <memory>
#include <vector>

#include "platform/ui/Gesture.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/app/VTCircleMenuView.h"

namespace rg {
class Alert;
}

class VTMainViewController : public rg::ViewController,
                             public VTCircleMenuViewDelegate,
                             public VTSectionMenuHost {
 public:
  VTMainViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  rg::StatusBarStyle preferredStatusBarStyle() const override {
    return rg::StatusBarStyle::LightContent;
  }

  void setCurrentViewController(const rg::ViewControllerPtr& section);
  const rg::ViewControllerPtr& currentViewController() const { return currentViewController_; }
  const std::vector<rg::ViewControllerPtr>& viewControllers() const { return viewControllers_; }
  std::shared_ptr<VTCircleMenuView> menuView() const { return menuView_.lock(); }
  const std::shared_ptr<rg::ImageView>& backgroundImageView() const { return backgroundImageView_; }
  const std::shared_ptr<rg::View>& contentView() const { return contentView_; }
  const std::shared_ptr<rg::ImageView>& coverImageView() const { return coverImageView_; }

  void hideMenuView(bool animated) override;
  void showMenuView(bool animated) override;
  void onTouchCoverView(rg::GestureRecognizer& recognizer);

  void circleMenuViewWillExpand(VTCircleMenuView& menu) override;
  void circleMenuViewWillCollapse(VTCircleMenuView& menu) override;
  void didSelectItemAtIndex(VTCircleMenuView& menu, int index) override;

  void loadUserLocation();
  void compelUpdate();

  // The section storyboards in menu order for the operator settings.
  static std::vector<std::string> sectionStoryboardNames();

 private:
  void chooseFirstSection();
  void showFirstSection();
  std::shared_ptr<rg::ImageView> backgroundImageView_;
  std::shared_ptr<rg::View> contentView_;
  std::shared_ptr<rg::ImageView> coverImageView_;
  std::weak_ptr<VTCircleMenuView> menuView_;
  std::vector<rg::ViewControllerPtr> viewControllers_;
  rg::ViewControllerPtr currentViewController_;
  std::weak_ptr<rg::Alert> upgradeAlert_;  // the forced-upgrade alert on screen, one at a time
};
