/*
 * Hosts one navigation section per storyboard chosen by the enterprise config, showing one at a
 * time inside contentView_, with a circle menu at the bottom-right corner whose choices switch
 * sections and whose expanding and collapsing fade a dark cover over the content. viewDidLoad
 * builds the sections, then shows the first one at once, under a presented city selector, or after
 * locating the user. Each appearance asks for the latest version and may show a forced-upgrade
 * alert, one at a time.
 */
#include "src/app/VTMainViewController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/app/VTAppServices.h"

using namespace rg;

namespace {

// Both a missing value and an empty string count as blank.
bool isBlank(const std::optional<std::string>& s) { return !s || s->empty(); }

// The part of a located name before the first "市" (广州市 gives 广州).
std::string cityName(const std::string& name) {
  // Searches for the UTF-8 bytes of "市"; a name without it, such as "上海", is returned whole.
  auto at = name.find("市");
  return at == std::string::npos ? name : name.substr(0, at);
}

// The base class's bar picture, and white titles to read on that dark bar.
void configureNavigation(NavigationController* nav) {
  VTBaseViewController::configureNavigationController(nav);
  if (nav && nav->navigationBar()) nav->navigationBar()->setTitleColor(Color::white());
}

}  // namespace

VTMainViewController::VTMainViewController() = default;

// The order here is the section order: the menu index in didSelectItemAtIndex and
// showFirstSection's front both depend on it. With the film page off and the theatre module on,
// the list is theatre, user, more, so index 0 is the theatre section.
std::vector<std::string> VTMainViewController::sectionStoryboardNames() {
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  bool theatre = config.theatreModuleOn();
  std::vector<std::string> names;
  if (config.showFilmPageOn()) names.push_back("VTFilmStoryboard");
  names.push_back(theatre ? "VTTheaterStoryboard" : "VTCinemaStoryboard");
  names.push_back("VTUserStoryboard");
  names.push_back("VTMoreStoryboard");
  return names;
}

void VTMainViewController::loadView() {
  auto root = View::make(Screen::main().bounds());
  root->setBackgroundColor(Color::rgb(20, 22, 28));
  Rect b = root->bounds();
  backgroundImageView_ = std::make_shared<ImageView>(b);
  backgroundImageView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->addSubview(backgroundImageView_);
  contentView_ = View::make(b);
  contentView_->setBackgroundColor(Color::clear());
  contentView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->addSubview(contentView_);
  coverImageView_ = std::make_shared<ImageView>(b);
  // A 60% black overlay that starts at alpha 0; onTouchCoverView reads this alpha to tell whether
  // the cover is showing.
  coverImageView_->setBackgroundColor(Color::black().withAlpha(0.6));
  coverImageView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  coverImageView_->setAlpha(0);
  coverImageView_->setAccessibilityIdentifier("main.cover");
  // Added after contentView_, so it lies over the section views; the menu, added in viewDidLoad,
  // lies above the cover.
  root->addSubview(coverImageView_);
  setView(root);
}

void VTMainViewController::viewDidLoad() {
  setNeedsStatusBarAppearanceUpdate();
  Application::shared().setStatusBarStyle(StatusBarStyle::LightContent);

  Rect b = view()->bounds();
  double W = b.size.width, H = b.size.height;
  // A 326-point square centred on the bottom-right corner, so only its top-left quarter is on
  // screen; on 320 by 568 its origin is (157, 405). Flexible left and top margins keep it on that
  // corner when the view resizes.
  auto menu = VTCircleMenuView::make({W - 163, H - 163, 326, 326});
  menu->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleTopMargin);
  view()->addSubview(menu);
  menuView_ = menu;
  // shared_from_this requires this controller to be owned by a shared_ptr.
  menu->setDelegate(std::static_pointer_cast<VTMainViewController>(shared_from_this()));

  coverImageView_->setUserInteractionEnabled(true);
  auto weak = weakSelf<VTMainViewController>();
  coverImageView_->addGestureRecognizer(
      std::make_shared<TapGestureRecognizer>([weak](GestureRecognizer& g) {
        if (auto self = weak.lock()) self->onTouchCoverView(g);
      }));

  // Cleared first so sections are never listed twice.
  viewControllers_.clear();
  for (const auto& name : sectionStoryboardNames()) {
    Storyboard* sb = Storyboard::storyboardWithName(name);
    auto section = sb ? sb->instantiateInitialViewController() : nullptr;
    // A missing storyboard or initial controller is skipped, which shifts the menu indices of the
    // later sections.
    if (!section) continue;
    configureNavigation(dynamic_cast<NavigationController*>(section.get()));
    viewControllers_.push_back(section);
  }
  chooseFirstSection();
}

void VTMainViewController::showFirstSection() {
  if (!viewControllers_.empty()) setCurrentViewController(viewControllers_.front());
}

void VTMainViewController::chooseFirstSection() {
  // With a city already known, the first section is shown at once and no lookup is made.
  if (VTGlobal::currentCity()) {
    showFirstSection();
    return;
  }
  // Without a city, the config chooses between a selector over the first section and a location
  // lookup that shows the first section only once it answers.
  if (VTEnterpriseConfigHelper::sharedInstance().showLocationSelectorFirstLaunchOn()) {
    showFirstSection();
    Storyboard* sb = Storyboard::storyboardWithName("Main");
    auto selector =
        sb ? sb->instantiateViewControllerWithIdentifier("VTLocationSelectorViewController")
           : nullptr;
    if (!selector) return;
    // Clear backgrounds let the first section show through behind the presented selector.
    selector->view()->setBackgroundColor(Color::clear());
    auto nav = std::make_shared<NavigationController>(selector);
    configureNavigation(nav.get());
    nav->view()->setBackgroundColor(Color::clear());
    // Presented once this screen is in the window, as a storyboard screen would be.
    auto weak = weakSelf<VTMainViewController>();
    // Posting defers the presentation to a later loop turn, after this screen has been put in the
    // window.
    RunLoop::main().post([weak, nav] {
      if (auto self = weak.lock()) self->presentViewController(nav, true);
    });
    return;
  }
  loadUserLocation();
}

void VTMainViewController::viewWillAppear(bool animated) {
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(true, animated);
  kits::Analytics::shared().beginLogPageView("VTMainViewController");
}

void VTMainViewController::viewWillDisappear(bool) {
  kits::Analytics::shared().endLogPageView("VTMainViewController");
}

// The version check runs on every appearance, not only the first.
void VTMainViewController::viewDidAppear(bool) { compelUpdate(); }

void VTMainViewController::setCurrentViewController(const ViewControllerPtr& section) {
  // A null section or the one already shown is ignored, so choosing it again does not re-add its
  // view.
  if (!section || section == currentViewController_) return;
  if (currentViewController_) {
    // The old section leaves the controller tree and the view tree, but stays in viewControllers_,
    // so its navigation stack is kept for when it is chosen again.
    currentViewController_->removeFromParentViewController();
    currentViewController_->view()->removeFromSuperview();
  }
  currentViewController_ = section;
  addChildViewController(section);
  // The section fills the content view, which resizes with the root view.
  section->view()->setFrame(contentView_->bounds());
  contentView_->addSubview(section->view());
}

void VTMainViewController::hideMenuView(bool animated) {
  auto menu = menuView();
  if (!menu) return;
  if (!animated) {
    // Hiding without animation leaves alpha alone; showMenuView without animation therefore sets
    // alpha back to 1 as well.
    menu->setHidden(true);
    return;
  }
  // The completion may run after the menu is gone, so it holds only a weak reference.
  std::weak_ptr<VTCircleMenuView> weak = menu;
  View::animate(
      0.4, [&] { menu->setAlpha(0); },
      [weak](bool) {
        // A show asked for during the fade wins.
        if (auto m = weak.lock(); m && m->alpha() == 0) m->setHidden(true);
      });
}

void VTMainViewController::showMenuView(bool animated) {
  auto menu = menuView();
  if (!menu) return;
  if (!animated) {
    menu->setAlpha(1);
    menu->setHidden(false);
    return;
  }
  // Unhidden first so the fade to full alpha can be seen.
  menu->setHidden(false);
  View::animate(0.4, [&] { menu->setAlpha(1); });
}

void VTMainViewController::onTouchCoverView(GestureRecognizer& recognizer) {
  // Taps count only while the cover is showing; the collapse then calls
  // circleMenuViewWillCollapse, which fades the cover out.
  if (recognizer.view() && recognizer.view()->alpha() != 0)
    if (auto menu = menuView()) menu->collapse(true);
}

void VTMainViewController::circleMenuViewWillExpand(VTCircleMenuView&) {
  View::animate(0.4, [this] { coverImageView_->setAlpha(1); });
}

void VTMainViewController::circleMenuViewWillCollapse(VTCircleMenuView&) {
  View::animate(0.4, [this] { coverImageView_->setAlpha(0); });
}

void VTMainViewController::didSelectItemAtIndex(VTCircleMenuView&, int index) {
  // An index outside the section list is ignored.
  if (index >= 0 && index < static_cast<int>(viewControllers_.size()))
    setCurrentViewController(viewControllers_[index]);
}

void VTMainViewController::loadUserLocation() {
  auto weak = weakSelf<VTMainViewController>();
  VTAppServices::shared().locate(
      [weak](const std::optional<VTLocatedAddress>& address, const std::optional<Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        // Used when the lookup fails, returns no address, or returns a blank city and a blank
        // province.
        std::string city = "广州";
        if (!error && address && !(isBlank(address->city) && isBlank(address->province)))
          city = cityName(!isBlank(address->city) ? *address->city : *address->province);
        VTGlobal::setCurrentCity(city);
        // The first section appears only after a city has been stored, whichever way the lookup
        // ended.
        self->showFirstSection();
      });
}

void VTMainViewController::compelUpdate() {
  auto weak = weakSelf<VTMainViewController>();
  VTAppServices::shared().queryVersion(
      [weak](const std::optional<ValueDict>& answer, const std::optional<Error>& error) {
        auto self = weak.lock();
        // Errors and empty answers are dropped without telling the user.
        if (!self || error || !answer) return;
        Value a(*answer);
        // Both fields are compared as strings, so only "0" and "1" pass.
        if (a["result"].asString() != "0" || a["forcedUpdate"].asString() != "1") return;
        // The bundle's "Version number" defaults to 0 when absent; the alert goes on only if it is
        // strictly below versionCode, e.g. 41 against 42 goes on, 42 against 42 stops.
        int64_t build = Bundle::main().infoValue("Version number").asInt(0);
        if (!(build < a["versionCode"].asInt(0))) return;

        // The flag is set before the duplicate check, so it is set even when no new alert is
        // shown.
        VTGlobal::setHasNewest(true);
        // The check runs at every appearance: an alert still on screen is not joined by another.
        if (auto shown = self->upgradeAlert_.lock(); shown && shown->isVisible()) return;
        std::string downloadUrl = a["downloadUrl"].asString();
        auto alert = Alert::make("版本升级", a["updateInfo"].asString());
        self->upgradeAlert_ = alert;
        // The upgrade button is the only button and is also made the cancel button.
        int index = alert->addButton("升 级", [downloadUrl] {
          auto window = Window::keyWindow();
          // Without a key window the link opens and the app ends at once, without the page-curl.
          if (!window) {
            Application::shared().openURL(downloadUrl);
            Application::shared().terminate(0);
            return;
          }
          // A page curl on the window layer plus shrinking the window bounds to zero over half a
          // second; the completion then opens the link and ends the app.
          Transition curl;
          curl.type = TransitionType::CurlUp;
          curl.duration = 0.5;
          window->layer().addTransition(curl, "curl");
          View::animate(
              0.5,
              [&] {
                window->setBounds({0, 0, 0, 0});
              },
              [downloadUrl](bool) {
                Application::shared().openURL(downloadUrl);
                Application::shared().terminate(0);
              });
        });
        alert->setCancelButtonIndex(index);
        alert->show();
      });
}
