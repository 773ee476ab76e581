/*
 * Offers three mutually exclusive buttons for the film display mode, stored as 1 for smart, 2 for
 * list and 3 for poster. Each tap goes through choose, which reselects the buttons, stores the
 * mode through VTGlobal and posts the display-mode-change notification. viewDidLoad selects the
 * button for the stored mode.
 */
#include "src/catalogue/VTFilmModeViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "src/Utility/VTGlobal.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTFilmViewController.h"

using namespace rg;

namespace {

// A two-line button with the title over the detail, 64 tall with 20-point side margins; when
// selected it shows a red background and white text.
std::shared_ptr<Button> modeButton(const std::string& title, const std::string& detail, double y,
                                   double w) {
  auto b = std::make_shared<Button>(Rect{20, y, w - 40, 64});
  b->setTitle(title + "\n" + detail);
  b->titleLabel()->setNumberOfLines(2);
  b->titleLabel()->setFont(Font::systemFont(15));
  b->setTitleColor(Color::rgb(210, 210, 215));
  b->setTitleColor(Color::white(), ControlStateSelected);
  b->setBackgroundImage(Image::filled({10, 10}, 2, 0xFF2E3038), ControlStateNormal);
  b->setBackgroundImage(Image::filled({10, 10}, 2, 0xFFD93338), ControlStateSelected);
  b->layer().cornerRadius = 6;
  b->setClipsToBounds(true);
  return b;
}

}  // namespace

void VTFilmModeViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const double w = view()->bounds().size.width;
  // The buttons sit 80 points apart, which is 64 of height plus a 16-point gap.
  modeSmartButton_ = modeButton("智能模式", "移动网络下显示列表，其余显示海报", 30, w);
  modeListButton_ = modeButton("列表模式", "始终以列表显示影片", 110, w);
  modePosterButton_ = modeButton("海报模式", "始终以海报显示影片", 190, w);
  std::weak_ptr<VTFilmModeViewController> weak = as<VTFilmModeViewController>();
  // Weak capture as in the other screens; the mode numbers must match the ones compared in
  // viewDidLoad.
  auto on = [weak](int mode) {
    return [weak, mode](const std::shared_ptr<Control>&) {
      if (auto self = weak.lock()) self->choose(mode);
    };
  };
  modeSmartButton_->addTarget(this, on(1), ControlEventTouchUpInside);
  modeListButton_->addTarget(this, on(2), ControlEventTouchUpInside);
  modePosterButton_->addTarget(this, on(3), ControlEventTouchUpInside);
  for (auto& b : {modeSmartButton_, modeListButton_, modePosterButton_}) view()->addSubview(b);
}

void VTFilmModeViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  // The default title is used only when none has been set.
  if (title().empty()) setTitle("影片显示模式");
  // A stored value outside 1 to 3 leaves no button selected.
  const int stored = VTGlobal::filmDisplayMode();
  modeSmartButton_->setSelected(stored == 1);
  modeListButton_->setSelected(stored == 2);
  modePosterButton_->setSelected(stored == 3);
}

void VTFilmModeViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage("VTFilmModeViewController");
  vtcatalogue::showSectionMenu(*this, true);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

void VTFilmModeViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage("VTFilmModeViewController");
}

void VTFilmModeViewController::choose(int mode) {
  modeSmartButton_->setSelected(mode == 1);
  modeListButton_->setSelected(mode == 2);
  modePosterButton_->setSelected(mode == 3);
  // The notification is posted only after the mode is stored, so listeners that read VTGlobal see
  // the new mode.
  VTGlobal::setFilmDisplayMode(mode);
  NotificationCenter::defaultCenter().post(kVTNotificationFilmDisplayModeChange);
}

// These public entry points take the same path as the button taps.
void VTFilmModeViewController::onSmart() { choose(1); }
void VTFilmModeViewController::onList() { choose(2); }
void VTFilmModeViewController::onPoster() { choose(3); }
