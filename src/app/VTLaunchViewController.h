#pragma once
// Shows the current start picture for one second, then opens the guide (first run of this
// version) or the main screen on top of itself.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

class VTLaunchViewController : public rg::ViewController {
 public:
  VTLaunchViewController();
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void prepareForSegue(rg::StoryboardSegue& segue, const rg::Value& sender) override;

  const std::shared_ptr<rg::Image>& image() const { return image_; }
  void setImage(std::shared_ptr<rg::Image> image);
  std::shared_ptr<rg::ImageView> imageView() const { return imageView_.lock(); }

 private:
  void handOver();
  std::shared_ptr<rg::Image> image_;
  std::weak_ptr<rg::ImageView> imageView_;
};
