#pragma once
// The more section's root: a grid of menu items, two per row, each opening a screen of the
// section or, for clear cache, asking and then emptying the picture and answer caches.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "src/Utility/VTBaseViewController.h"

class VTMoreViewController : public VTBaseViewController,
                             public rg::TableViewDataSource,
                             public rg::TableViewDelegate {
 public:
  VTMoreViewController();
  static constexpr double kRowHeight = 100;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;

  // Runs the item's action: a segue, or the clear-cache confirmation.
  void transitionNextControllerWithIndex(size_t index);

  int numberOfRowsInSection(rg::TableView&, int section) override;
  std::shared_ptr<rg::TableViewCell> cellForRowAtIndexPath(rg::TableView&,
                                                           const rg::IndexPath&) override;
  double heightForRowAtIndexPath(rg::TableView&, const rg::IndexPath&) override {
    return kRowHeight;
  }

  const std::vector<std::string>& menus() const { return menus_; }
  const std::map<std::string, std::string>& menuTitles() const { return menuTitles_; }
  const std::map<std::string, std::string>& menuIcons() const { return menuIcons_; }
  std::shared_ptr<rg::ImageView> naviImageView() const { return naviImageView_.lock(); }

 private:
  void clearCache();
  std::vector<std::string> menus_;
  std::map<std::string, std::string> menuTitles_, menuIcons_;
  std::weak_ptr<rg::ImageView> naviImageView_;
  std::shared_ptr<rg::TableView> table_;
};
