#include "src/content/VTVersionViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/content/VTContentImages.h"

using namespace rg;

namespace {

// Flexible width lets each label stretch with the root view, so centring holds when the width
// changes.
std::shared_ptr<Label> centred(const Rect& frame, double size, Color colour) {
  auto label = std::make_shared<Label>(frame);
  label->setFont(Font::systemFont(size));
  label->setTextColor(colour);
  label->setTextAlignment(TextAlignment::Center);
  label->setAutoresizingMask(AutoresizingFlexibleWidth);
  return label;
}

// A missing key gives an empty string, so a label shows only its prefix, such as "版本：V ".
std::string infoText(const std::string& key) {
  auto v = Bundle::main().infoValue(key);
  return v.isNull() ? std::string() : v.asString();
}

}  // namespace

void VTVersionViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(VTContentBackgroundColor());
  auto root = view();
  const double w = root->bounds().size.width;
  // Centres the 80-point icon horizontally; for a width of 320 its x is (320 − 80) / 2 = 120.
  iconView_ = View::make(Rect{(w - 80) / 2, 110, 80, 80});
  // Clipping is needed so the 12-point corner radius set in viewDidLoad also clips the image
  // inside.
  iconView_->setClipsToBounds(true);
  iconImage_ = std::make_shared<ImageView>(iconView_->bounds());
  iconView_->addSubview(iconImage_);
  root->addSubview(iconView_);
  appNameLabel_ = centred({0, 200, w, 26}, 20, Color::white());
  appVersionLabel_ = centred({0, 232, w, 20}, 15, Color::white(0.85));
  appDateLabel_ = centred({0, 256, w, 20}, 15, Color::white(0.85));
  root->addSubview(appNameLabel_);
  root->addSubview(appVersionLabel_);
  root->addSubview(appDateLabel_);
  // Placed 40 points above the bottom; the flexible top margin keeps it at that distance when the
  // height changes.
  auto copyright = centred({0, root->bounds().size.height - 40, w, 20}, 12, Color::white(0.7));
  copyright->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
  copyright->setText("Copyright © 2026 银幕港影院 版权所有");
  root->addSubview(copyright);
  copyrightLabel_ = copyright;
}

void VTVersionViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  appNameLabel_->setText(infoText("CFBundleDisplayName"));
  appVersionLabel_->setText("版本：V " + infoText("CFBundleShortVersionString"));
  appDateLabel_->setText("更新日期：" + infoText("Version release time"));
  setTitle("关于");
  iconView_->layer().cornerRadius = 12;
  // Tries the largest icon first and stops at the first one that exists; if none exists, the icon
  // view stays empty.
  for (const char* name : {"AppIcon60x60", "AppIcon40x40", "AppIcon29x29"})
    if (Image::exists(name)) {
      iconImage_->setImage(Image::named(name));
      break;
    }
  if (auto copyright = copyrightLabel())
    copyright->setHidden(VTEnterpriseConfigHelper::sharedInstance().copyrightShow() !=
                         std::optional<std::string>("Y"));
}

void VTVersionViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  // The menu host may be absent, in which case only the navigation bar is shown, with animation.
  if (auto host = VTSectionMenuHost::of(*this)) host->showMenuView(true);
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(false, true);
}
