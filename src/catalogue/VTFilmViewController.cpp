/*
 * Runs the film screen: a header with the city, the hot and coming tabs and a display-mode toggle
 * sits over a content area that shows one of two children, the tiling grid or the filled list.
 * Films for the current city and tab are fetched through VTFilmService into films_, which the
 * shown child reads and redraws on setUpFilmInfoView. Every search takes a new number from
 * search_, and an answer whose number is no longer current is dropped, so a city change or tab
 * switch discards the older search. Children set currentIndex() before calling onFilmInfo or
 * onBuy, which pass the film on through a segue.
 */
#include "src/catalogue/VTFilmViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTImageAdditions.h"
#include "src/Utility/VTReachability.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTFilmFilledViewController.h"
#include "src/catalogue/VTFilmService.h"
#include "src/catalogue/VTFilmTilingViewController.h"

using namespace rg;

namespace {

constexpr double kTabWidth = 76;

// Tab buttons are 76 wide at y 24 and turn white when selected; the hot and coming tabs meet at
// the centre line.
std::shared_ptr<Button> tabButton(const std::string& title, double x) {
  auto b = std::make_shared<Button>(Rect{x, 24, kTabWidth, 34});
  b->setTitle(title);
  b->setTitleColor(Color::rgb(200, 200, 205));
  b->setTitleColor(Color::white(), ControlStateSelected);
  b->titleLabel()->setFont(Font::systemFont(15));
  return b;
}

}  // namespace

VTFilmViewController::~VTFilmViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTFilmViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const Rect b = view()->bounds();
  const double w = b.size.width;
  contentView_ = View::make(b);
  contentView_->setBackgroundColor(Color::clear());
  contentView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  view()->addSubview(contentView_);

  navigateView_ = View::make(Rect{0, 0, w, kHeaderHeight});
  navigateView_->setAutoresizingMask(AutoresizingFlexibleWidth);
  naviImageView_ = std::make_shared<ImageView>(navigateView_->bounds());
  navigateView_->addSubview(naviImageView_);

  locationLabel_ = std::make_shared<Label>(Rect{10, 27, 62, 30});
  locationLabel_->setTextColor(Color::white());
  locationLabel_->setFont(Font::systemFont(14));
  locationLabel_->setAdjustsFontSizeToFitWidth(true);
  locationLabel_->setMinimumFontSize(10);
  navigateView_->addSubview(locationLabel_);
  // The untitled button lies over the city label, so a tap on the city reaches onLocation.
  locationButton_ = std::make_shared<Button>(Rect{0, 20, 80, 44});
  locationButton_->setAccessibilityIdentifier("film.city");
  navigateView_->addSubview(locationButton_);

  filmHotButton_ = tabButton("正在热映", w / 2 - kTabWidth);
  filmComingButton_ = tabButton("即将上映", w / 2);
  navigateView_->addSubview(filmHotButton_);
  navigateView_->addSubview(filmComingButton_);
  // The marker starts under the hot tab, inset 8 on each side. For a 320-wide view the hot tab
  // spans 84–160 and the marker spans 92–152; switchTab keeps the same inset.
  filmFlagImageView_ = std::make_shared<ImageView>(
      Rect{w / 2 - kTabWidth + 8, kHeaderHeight - 4, kTabWidth - 16, 3});
  filmFlagImageView_->setBackgroundColor(Color::rgb(245, 190, 66));
  navigateView_->addSubview(filmFlagImageView_);

  displayModeButton_ = std::make_shared<Button>(Rect{w - 46, 24, 38, 36});
  displayModeButton_->setAccessibilityIdentifier("film.mode");
  navigateView_->addSubview(displayModeButton_);
  view()->addSubview(navigateView_);

  std::weak_ptr<VTFilmViewController> weak = as<VTFilmViewController>();
  // Builds a target that calls the given member only while the controller still exists, so the
  // buttons do not keep it alive.
  auto on = [weak](void (VTFilmViewController::*action)()) {
    return [weak, action](const std::shared_ptr<Control>&) {
      if (auto self = weak.lock()) ((*self).*action)();
    };
  };
  filmHotButton_->addTarget(this, on(&VTFilmViewController::onFilmHot), ControlEventTouchUpInside);
  filmComingButton_->addTarget(this, on(&VTFilmViewController::onFilmComing),
                               ControlEventTouchUpInside);
  displayModeButton_->addTarget(this, on(&VTFilmViewController::onChangeDisplayMode),
                                ControlEventTouchUpInside);
  locationButton_->addTarget(this, on(&VTFilmViewController::onLocation),
                             ControlEventTouchUpInside);
}

void VTFilmViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  // The shared background picture fills the whole screen here.
  if (!view()->subviews().empty())
    if (auto back = std::dynamic_pointer_cast<ImageView>(view()->subviews().front()))
      back->setFrame(view()->bounds());
  // The flag must be false before onLocationChange, because reloadFilmsData does nothing while a
  // load is marked as running.
  isLoading_ = false;
  naviImageView_->setImage(homeNarBackground());
  filmHotButton_->setSelected(true);
  filmComingButton_->setSelected(false);
  isHotFilm_ = true;
  // The first load starts before any child is shown; the swap in setDisplayMode later calls
  // setUpFilmInfoView on the new child, which draws whatever films_ then holds.
  onLocationChange();
  setUpDefaultDisplayMode();
  std::weak_ptr<VTFilmViewController> weak = as<VTFilmViewController>();
  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, kVTNotificationLocationChange, [weak](const Notification&) {
    if (auto self = weak.lock()) self->onLocationChange();
  });
  center.addObserver(this, kVTNotificationFilmDisplayModeChange, [weak](const Notification&) {
    if (auto self = weak.lock()) self->setUpDefaultDisplayMode();
  });
  locationButton_->setEnabled(
      !VTEnterpriseConfigHelper::named(VTEnterpriseConfigHelper::sharedInstance().appCity()));
}

void VTFilmViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage("VTFilmViewController");
}

void VTFilmViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage("VTFilmViewController");
}

void VTFilmViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  locationLabel_->setText(vtcatalogue::currentCity());
  vtcatalogue::showSectionMenu(*this, true);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, true);
  // Reloads when nothing has been loaded, when the list is empty, or when the last answer without
  // error is more than 12 hours old. An answer 12 hours and 1 minute old reloads; one 11 hours old
  // does not.
  if (!dataTime_ || films_.empty() || *dataTime_ + std::chrono::hours(12) < dates::now())
    reloadFilmsData();
}

void VTFilmViewController::onLocationChange() {
  // A running search is superseded first; otherwise reloadFilmsData would return at once and the
  // old city's answer would fill the list.
  supersedeSearch();
  reloadFilmsData();
  if (filmTilingViewController_) filmTilingViewController_->reloadADView();
}

void VTFilmViewController::supersedeSearch() {
  if (!isLoading_) return;
  ++search_;
  isLoading_ = false;
}

void VTFilmViewController::reloadFilmsData() {
  // A load that is already running is left to finish; supersedeSearch clears the flag when a new
  // search must replace it.
  if (isLoading_) return;
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTFilmViewController> weak = as<VTFilmViewController>();
  loadFilmsDataWithHandler([weak] {
    if (auto self = weak.lock()) self->hideLoadingText();
  });
}

void VTFilmViewController::loadFilmsDataWithHandler(std::function<void()> handler) {
  // Status "N" asks for the films now showing and "F" for the coming ones. With the key "S;L", the
  // value "F;" plus the city asks for that city's coming films.
  const std::string status = isHotFilm_ ? "N" : "F";
  // The list is emptied and the child redrawn at once, so the old list is not shown while the new
  // one loads.
  films_.clear();
  if (auto child = contenFilmsViewController()) child->setUpFilmInfoView();
  hideReloadDataView();
  isLoading_ = true;
  const uint64_t search = ++search_;
  std::weak_ptr<VTFilmViewController> weak = as<VTFilmViewController>();
  VTFilmService::qrySearchUniqueFilmWithSearchKey(
      "S;L", status + ";" + vtcatalogue::currentCity(),
      [weak, handler, search](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document,
                              OptError error) {
        auto self = weak.lock();
        // The handler runs for every answer, including one that is then dropped because the
        // controller is gone or the search was superseded.
        if (handler) handler();
        if (!self || search != self->search_) return;  // gone, or superseded by a newer search
        self->isLoading_ = false;
        const Rect content = self->contentView_->frame();
        // The reload view covers the content area below the header: for content 568 high, it is
        // 568 − kHeaderHeight high.
        const Rect frame{0, kHeaderHeight, content.size.width, content.size.height - kHeaderHeight};
        // Retry calls loadFilmsDataWithHandler directly with the same handler, so the next answer
        // hides the loading text again.
        auto retry = [weak, handler] {
          auto me = weak.lock();
          if (!me) return;
          me->showLoadingWithText(std::nullopt);
          me->loadFilmsDataWithHandler(handler);
        };
        if (error) {
          self->showReloadDataViewWithFrame(frame, std::nullopt, nullptr, true, retry);
        } else {
          self->films_ = document ? document->valueForKeyPath("filmUs.filmU[]")
                                        .asList()
                                        .value_or(VTXMLElementList{})
                                  : VTXMLElementList{};
          // The time is stored after an empty answer too; viewDidAppear still reloads an empty
          // list because of its own empty check.
          self->dataTime_ = dates::now();
          if (self->films_.empty()) {
            self->showTitleText(std::nullopt, std::string("暂无影片！"));
            self->showReloadDataViewWithFrame(frame, std::nullopt, nullptr, false, retry);
          }
        }
        if (auto child = self->contenFilmsViewController()) child->setUpFilmInfoView();
      });
}

void VTFilmViewController::setUpDefaultDisplayMode() {
  // A stored 2 gives the tiling mode (1). A stored 1 gives tiling only when networkStatus()
  // returns 2, and otherwise the filled mode (0). Any other stored value gives the filled mode.
  const int stored = VTGlobal::filmDisplayMode();
  int mode = 0;
  if (stored == 2)
    mode = 1;
  else if (stored == 1)
    mode = VTReachability::sharedInstance().networkStatus() == 2 ? 1 : 0;
  setDisplayMode(mode);
}

// Each child is made once and kept for later switches: mode 1 is the tiling child and any other
// mode the filled one. The storyboard's instance is preferred, and a plain one is made when none
// comes back. A controller of another class casts to null, which makes the swap return.
std::shared_ptr<VTFilmBaseViewController> VTFilmViewController::childForMode(int mode) {
  auto make = [this](const std::string& identifier) {
    ViewControllerPtr made;
    if (auto sb = storyboard()) made = sb->instantiateViewControllerWithIdentifier(identifier);
    if (!made) {
      if (identifier == "VTFilmTilingViewController")
        made = std::make_shared<VTFilmTilingViewController>();
      else
        made = std::make_shared<VTFilmFilledViewController>();
    }
    made->view()->setAlpha(0);
    return made;
  };
  if (mode == 1) {
    if (!filmTilingViewController_)
      filmTilingViewController_ =
          std::dynamic_pointer_cast<VTFilmTilingViewController>(make("VTFilmTilingViewController"));
    return filmTilingViewController_;
  }
  if (!filmFilledViewController_)
    filmFilledViewController_ =
        std::dynamic_pointer_cast<VTFilmFilledViewController>(make("VTFilmFilledViewController"));
  return filmFilledViewController_;
}

void VTFilmViewController::setDisplayMode(int mode) {
  // Set before the fade so that, when switches overlap, only the swap for the latest mode goes
  // through.
  displayMode_ = mode;
  std::weak_ptr<VTFilmViewController> weak = as<VTFilmViewController>();
  auto swap = [weak, mode](bool) {
    auto self = weak.lock();
    if (!self) return;
    // A later switch owns the content area now.
    if (self->displayMode_ != mode) return;
    if (auto shown = self->contenFilmsViewController()) {
      shown->view()->removeFromSuperview();
      shown->removeFromParentViewController();
    }
    auto child = self->childForMode(mode);
    if (!child) return;
    child->setFilmViewController(self);
    self->addChildViewController(child);
    child->view()->setFrame(self->contentView_->bounds());
    child->view()->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    self->contentView_->addSubview(child->view());
    self->contenFilmsViewController_ = child;
    // The toggle takes the images named after the mode that is not shown: Fill images while tiling
    // is shown, Tiling images while the filled child is shown.
    auto& toggle = self->displayModeButton_;
    if (mode == 1) {
      toggle->setBackgroundImage(Image::named("FilmShowStyleFill"), ControlStateNormal);
      toggle->setBackgroundImage(Image::named("FilmShowStyleFillHighlighted"),
                                 ControlStateHighlighted);
    } else {
      toggle->setBackgroundImage(Image::named("FilmShowStyleTiling"), ControlStateNormal);
      toggle->setBackgroundImage(Image::named("FilmShowStyleTilingHighlighted"),
                                 ControlStateHighlighted);
    }
    std::weak_ptr<View> childView = child->view();
    View::animate(0.2, [childView] {
      if (auto v = childView.lock()) v->setAlpha(1);
    });
    child->setUpFilmInfoView();
  };
  auto shown = contenFilmsViewController();
  // With no child shown yet, as on the first call from viewDidLoad, the swap runs before this
  // returns.
  if (!shown) {
    swap(true);
    return;
  }
  std::weak_ptr<View> shownView = shown->view();
  View::animate(
      0.2,
      [shownView] {
        if (auto v = shownView.lock()) v->setAlpha(0);
      },
      swap);
}

void VTFilmViewController::onChangeDisplayMode() { setDisplayMode(displayMode_ == 1 ? 0 : 1); }

void VTFilmViewController::switchTab(bool hot) {
  isHotFilm_ = hot;
  auto tapped = hot ? filmHotButton_ : filmComingButton_;
  auto other = hot ? filmComingButton_ : filmHotButton_;
  // If the other tab is not selected, the tapped tab is already current, or the user tapped back
  // during the marker animation. The selections are set and nothing loads.
  if (!other->isSelected()) {
    tapped->setSelected(true);
    other->setSelected(false);
    return;
  }
  // From hot to coming: the marker is first placed under the hot tab, then slides over 0.4 s to
  // the coming tab's x + 8. Only when the slide ends is the coming tab selected and its films
  // loaded.
  Rect marker = filmFlagImageView_->frame();
  marker.origin.x = other->frame().origin.x + 8;
  filmFlagImageView_->setFrame(marker);
  other->setSelected(false);
  // The search of the other tab would answer for the wrong tab.
  supersedeSearch();
  std::weak_ptr<VTFilmViewController> weak = as<VTFilmViewController>();
  std::weak_ptr<Button> weakTapped = tapped;
  const double x = tapped->frame().origin.x + 8;
  View::animate(
      0.4,
      [weak, x] {
        if (auto self = weak.lock()) {
          Rect r = self->filmFlagImageView_->frame();
          r.origin.x = x;
          self->filmFlagImageView_->setFrame(r);
        }
      },
      [weak, weakTapped, hot](bool) {
        auto self = weak.lock();
        auto t = weakTapped.lock();
        if (!self || !t) return;
        if (self->isHotFilm_ != hot) return;  // the other tab was chosen meanwhile
        t->setSelected(true);
        self->reloadFilmsData();
      });
}

void VTFilmViewController::onFilmHot() { switchTab(true); }
void VTFilmViewController::onFilmComing() { switchTab(false); }

void VTFilmViewController::onLocation() {
  auto sb = Storyboard::storyboardWithName("Main");
  auto selector =
      sb ? sb->instantiateViewControllerWithIdentifier("VTLocationSelectorViewController")
         : nullptr;
  // Nothing is presented when the Main storyboard or the selector cannot be made.
  if (!selector) return;
  selector->view()->setBackgroundColor(Color::clear());
  mainViewPresentViewController(selector, true);
}

void VTFilmViewController::onFilmInfo() {
  if (films_.empty()) return;
  auto child = contenFilmsViewController();
  // Without a child the index is 0; an index outside films_ does nothing.
  int index = child ? child->currentIndex() : 0;
  if (index < 0 || index >= static_cast<int>(films_.size())) return;
  segueFilm_ = films_[index];
  performSegueWithIdentifier("push_film_detail");
}

void VTFilmViewController::onBuy() {
  if (films_.empty()) return;
  auto child = contenFilmsViewController();
  int index = child ? child->currentIndex() : 0;
  if (index < 0 || index >= static_cast<int>(films_.size())) return;
  segueFilm_ = films_[index];
  performSegueWithIdentifier("push_schedule");
}

void VTFilmViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  if (!segue.destination || !segueFilm_) return;
  // Every destination receives the film; only the detail segue also receives which tab it came
  // from.
  segue.destination->setValueForKey("film", VTCinemaConfig::elementValue(segueFilm_));
  if (segue.identifier == "push_film_detail")
    segue.destination->setValueForKey("isHotFilm", Value(isHotFilm_));
  // Cleared so that a later segue not started by onFilmInfo or onBuy passes no stale film.
  segueFilm_.reset();
}
