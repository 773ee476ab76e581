#pragma once
// The five-page first-run guide with two parallax layers behind the pages and a start button on
// the last page. Opened at start on the first run of a version (isFirstLoad YES: the start button
// opens the main screen and the shipped seat plans are unpacked in the background), or from the
// more section (isFirstLoad NO: the start button goes back).
#include <memory>

#include "platform/ui/Controls.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

class VTGuideUserViewController : public rg::ViewController, public rg::ScrollViewDelegate {
 public:
  static constexpr int kPageCount = 5;
  static constexpr double kBackgroundTravel = 680;
  static constexpr double kForegroundTravel = 830;

  VTGuideUserViewController();
  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void onTransitionAPP(const std::shared_ptr<rg::Control>& sender);
  void onChangePageContol(const std::shared_ptr<rg::Control>& sender);
  void scrollViewDidScroll(rg::ScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(rg::ScrollView& scrollView) override;
  void scrollViewDidEndZooming(rg::ScrollView& scrollView, rg::View* view, double scale) override;

  bool isFirstLoad() const { return isFirstLoad_; }
  void setIsFirstLoad(bool f) { isFirstLoad_ = f; }
  std::shared_ptr<rg::ScrollView> contentScrollView() const { return contentScrollView_.lock(); }
  std::shared_ptr<rg::ScrollView> backgroundScrollView() const {
    return backgroundScrollView_.lock();
  }
  std::shared_ptr<rg::ScrollView> foregroundScrollView() const {
    return foregroundScrollView_.lock();
  }
  std::shared_ptr<rg::PageControl> pageControl() const { return pageControl_.lock(); }
  const std::shared_ptr<rg::Button>& startButton() const { return startButton_; }

 private:
  void buildPages();
  bool isFirstLoad_ = false;
  bool pagesBuilt_ = false;
  std::weak_ptr<rg::ScrollView> contentScrollView_, backgroundScrollView_, foregroundScrollView_;
  std::weak_ptr<rg::PageControl> pageControl_;
  std::shared_ptr<rg::Button> startButton_;
};
