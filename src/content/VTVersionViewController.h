#pragma once
// The about screen: the application's icon, name, version and release date, and the copyright
// line when the operator wants it. It calls no service.
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "src/Utility/VTBaseViewController.h"

class VTVersionViewController : public VTBaseViewController {
 public:
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  const std::shared_ptr<rg::View>& iconView() const { return iconView_; }
  const std::shared_ptr<rg::ImageView>& iconImage() const { return iconImage_; }
  const std::shared_ptr<rg::Label>& appNameLabel() const { return appNameLabel_; }
  const std::shared_ptr<rg::Label>& appVersionLabel() const { return appVersionLabel_; }
  const std::shared_ptr<rg::Label>& appDateLabel() const { return appDateLabel_; }
  std::shared_ptr<rg::Label> copyrightLabel() const { return copyrightLabel_.lock(); }

 private:
  std::shared_ptr<rg::View> iconView_;
  std::shared_ptr<rg::ImageView> iconImage_;
  std::shared_ptr<rg::Label> appNameLabel_, appVersionLabel_, appDateLabel_;
  std::weak_ptr<rg::Label> copyrightLabel_;
};
