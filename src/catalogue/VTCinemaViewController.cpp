/*
 * Builds the cinema screen: a fixed header with title, city label, city button and map/list
 * toggle, over a content area that hosts one of two child presentations. The children are created
 * lazily and cross-faded by setDisplayMode. The cinemas of the current city are fetched through
 * VTCinemaService and kept in cinemasData_ with their fetch time. A counter, search_, tags each
 * fetch so that only the newest answer changes state; a city-change notification bumps it. Opening
 * a schedule first queries the selected cinema's configuration, and only on success performs a
 * segue carrying both.
 */
#include "src/catalogue/VTCinemaViewController.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTImageAdditions.h"
#include "src/Utility/VTReloadRetry.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTCinemaListViewController.h"
#include "src/catalogue/VTCinemaMapListViewController.h"
#include "src/catalogue/VTCinemaService.h"

using namespace rg;

// Drops the location-change observer that viewDidLoad registered under this pointer.
VTCinemaViewController::~VTCinemaViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTCinemaViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const Rect b = view()->bounds();
  const double w = b.size.width;
  // The content area starts under the 64-point header and takes the rest of the height. For
  // example, a 568-high view gives a 504-high area, which stretches with the view.
  contentView_ = View::make(Rect{0, kHeaderHeight, w, b.size.height - kHeaderHeight});
  contentView_->setBackgroundColor(Color::clear());
  contentView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  view()->addSubview(contentView_);

  navigateView_ = View::make(Rect{0, 0, w, kHeaderHeight});
  naviImageView_ = std::make_shared<ImageView>(navigateView_->bounds());
  navigateView_->addSubview(naviImageView_);
  auto title = std::make_shared<Label>(Rect{w / 2 - 60, 20, 120, 44});
  title->setText("影院");
  title->setTextColor(Color::white());
  title->setFont(Font::boldSystemFont(18));
  title->setTextAlignment(TextAlignment::Center);
  navigateView_->addSubview(title);
  locationLabel_ = std::make_shared<Label>(Rect{10, 27, 70, 30});
  locationLabel_->setTextColor(Color::white());
  locationLabel_->setFont(Font::systemFont(14));
  locationLabel_->setAdjustsFontSizeToFitWidth(true);
  locationLabel_->setMinimumFontSize(10);
  navigateView_->addSubview(locationLabel_);
  // The 88-wide city button starts at x=0 and covers the city label (x 10 to 80). It is added
  // after the label, so a tap anywhere on the label reaches the button.
  locationSelectionButton_ = std::make_shared<Button>(Rect{0, 20, 88, 44});
  locationSelectionButton_->setAccessibilityIdentifier("cinema.city");
  navigateView_->addSubview(locationSelectionButton_);
  displayModeButton_ = std::make_shared<Button>(Rect{w - 56, 24, 48, 36});
  displayModeButton_->setTitle("地图");
  displayModeButton_->setTitle("列表", ControlStateSelected);
  displayModeButton_->setTitleColor(Color::white());
  displayModeButton_->titleLabel()->setFont(Font::systemFont(15));
  displayModeButton_->setAccessibilityIdentifier("cinema.mode");
  navigateView_->addSubview(displayModeButton_);
  view()->addSubview(navigateView_);

  // The targets hold only a weak reference, so the buttons, which live in this controller's views,
  // do not keep the controller alive.
  std::weak_ptr<VTCinemaViewController> weak = as<VTCinemaViewController>();
  locationSelectionButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onLocation();
      },
      ControlEventTouchUpInside);
  displayModeButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onChangeDisplayMode();
      },
      ControlEventTouchUpInside);
}

void VTCinemaViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  // The shared background picture fills the whole screen here.
  if (!view()->subviews().empty())
    if (auto back = std::dynamic_pointer_cast<ImageView>(view()->subviews().front()))
      back->setFrame(view()->bounds());
  naviImageView_->setImage(defaultNarBackground());
  // Mode 0 creates and installs the list child before any data exists. Its setUpCinemaView shows
  // whatever cinemas() yields, which is empty until the first answer.
  setDisplayMode(0);
  std::weak_ptr<VTCinemaViewController> weak = as<VTCinemaViewController>();
  NotificationCenter::defaultCenter().addObserver(this, kVTNotificationLocationChange,
                                                  [weak](const Notification&) {
                                                    if (auto self = weak.lock())
                                                      self->onLocationChange();
                                                  });
  // Cleared before the first viewWillAppear, so that call is not blocked by the guard in
  // reloadCinemasData and starts the first fetch.
  isLoadingCinemaData_ = false;
  enableCityButton();
}

void VTCinemaViewController::enableCityButton() {
  // The button is enabled only when VTEnterpriseConfigHelper::named is false for the configured
  // app city. onCinemaSchedule's completion also goes through here, so it never turns on a button
  // that this rule keeps off.
  locationSelectionButton_->setEnabled(
      !VTEnterpriseConfigHelper::named(VTEnterpriseConfigHelper::sharedInstance().appCity()));
}

void VTCinemaViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage("VTCinemaViewController");
  vtcatalogue::showSectionMenu(*this, true);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, true);
  locationLabel_->setText(vtcatalogue::currentCity());
  // A refetch happens when there is no data, the list is empty, there is no fetch time, or 12
  // hours have passed. For example, a list fetched at 08:00 is fetched again on any appearance
  // after 20:00.
  if (!cinemasData_ || cinemas().empty() || !dataTime_ ||
      *dataTime_ + std::chrono::hours(12) < dates::now())
    reloadCinemasData();
}

void VTCinemaViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage("VTCinemaViewController");
}

VTXMLElementList VTCinemaViewController::cinemas() const {
  // Missing data, or a path that holds no list, both give an empty list, so callers can check an
  // index against size without a null test.
  return cinemasData_ ? cinemasData_->valueForKeyPath("cinemas.cinema[]")
                            .asList()
                            .value_or(VTXMLElementList{})
                      : VTXMLElementList{};
}

void VTCinemaViewController::reloadCinemasData() {
  // A fetch already running is not started twice. onLocationChange clears this flag first, so a
  // city change still gets a fresh fetch.
  if (isLoadingCinemaData_) return;
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTCinemaViewController> weak = as<VTCinemaViewController>();
  loadCinemaDataWithHandler([weak] {
    if (auto self = weak.lock()) self->hideLoadingText();
  });
}

void VTCinemaViewController::loadCinemaDataWithHandler(std::function<void()> handler) {
  const std::string city = vtcatalogue::currentCity();
  // With no current city nothing is sent and the handler runs at once. cinemasData_ and the
  // loading flag keep their old values.
  if (city.empty()) {
    if (handler) handler();
    return;
  }
  isLoadingCinemaData_ = true;
  hideReloadDataView();
  // Each fetch takes a new number, and its answer is ignored unless the number still equals
  // search_. For example, fetch 3 is in flight and the city changes: onLocationChange bumps
  // search_ to 4 and the new fetch takes 5. When answer 3 arrives, 3 != 5, so it is ignored.
  const uint64_t search = ++search_;
  std::weak_ptr<VTCinemaViewController> weak = as<VTCinemaViewController>();
  VTCinemaService::qrySearchSimpleCinemaWithSearchKey(
      "L", city,
      [weak, handler, search](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document,
                              OptError error) {
        // The handler runs before the staleness check, so it runs for every answer, stale or not.
        if (handler) handler();
        auto self = weak.lock();
        if (!self || search != self->search_) return;  // gone, or an older search than the newest
        self->isLoadingCinemaData_ = false;
        auto child = self->contenCinemasViewController();
        if (error) {
          // On error the old document is dropped so the child shows no outdated cinemas. A reload
          // view covering the content area then retries through this same method.
          self->cinemasData_.reset();
          if (child) child->setUpCinemaView();
          const Rect screen = self->view()->bounds();
          VTShowReloadViewRetrying(
              *self, Rect{0, kHeaderHeight, screen.size.width, screen.size.height - kHeaderHeight},
              &VTCinemaViewController::loadCinemaDataWithHandler);
          return;
        }
        self->cinemasData_ = document;
        // The fetch time feeds the 12-hour test in viewWillAppear.
        self->dataTime_ = dates::now();
        if (child) child->setUpCinemaView();
        // An answer with no cinemas still counts as data. A title note tells the user, and the
        // next viewWillAppear fetches again because cinemas() is empty.
        if (self->cinemas().empty()) self->showTitleText(std::nullopt, std::string("暂无影院"));
      });
}

void VTCinemaViewController::onLocationChange() {
  // A search of the former city answers for nothing now.
  if (isLoadingCinemaData_) {
    // Bumping search_ makes the running answer inert. Clearing the flag lets reloadCinemasData
    // start at once instead of returning early.
    ++search_;
    isLoadingCinemaData_ = false;
  }
  reloadCinemasData();
  // The list child reloads its ad view only if it has been created.
  if (cinemaListViewController_) cinemaListViewController_->reloadADView();
}

std::shared_ptr<VTCinemaBaseViewController> VTCinemaViewController::childForMode(int mode) {
  // Prefers the storyboard scene for the identifier and falls back to direct construction. The new
  // child starts fully transparent so setDisplayMode can fade it in.
  auto make = [this](const std::string& identifier) -> ViewControllerPtr {
    ViewControllerPtr made;
    if (auto sb = storyboard()) made = sb->instantiateViewControllerWithIdentifier(identifier);
    if (!made) {
      if (identifier == "VTCinemaListViewController")
        made = std::make_shared<VTCinemaListViewController>();
      else
        made = std::make_shared<VTCinemaMapListViewController>();
    }
    made->view()->setAlpha(0);
    return made;
  };
  // Each child is created once and cached, so switching back and forth reuses the same list and
  // map controllers. If the cast fails, the member stays null and null is returned, which makes
  // setDisplayMode stop after fading the old child.
  if (mode == 1) {
    if (!cinemaMapListViewController_)
      cinemaMapListViewController_ = std::dynamic_pointer_cast<VTCinemaMapListViewController>(
          make("VTCinemaMapListViewController"));
    return cinemaMapListViewController_;
  }
  if (!cinemaListViewController_)
    cinemaListViewController_ =
        std::dynamic_pointer_cast<VTCinemaListViewController>(make("VTCinemaListViewController"));
  return cinemaListViewController_;
}

void VTCinemaViewController::setDisplayMode(int mode) {
  displayMode_ = mode;
  displayModeButton_->setSelected(mode == 1);
  auto next = childForMode(mode);
  // The outgoing child fades out over 0.2 s and is detached only in the completion, after the
  // fade.
  if (auto shown = contenCinemasViewController(); shown && shown != next) {
    std::weak_ptr<VTCinemaBaseViewController> weakShown = shown;
    std::weak_ptr<VTCinemaViewController> weak = as<VTCinemaViewController>();
    View::animate(
        0.2,
        [weakShown] {
          if (auto s = weakShown.lock()) s->view()->setAlpha(0);
        },
        [weakShown, weak](bool) {
          auto s = weakShown.lock();
          auto self = weak.lock();
          // Shown again by a quick second switch: it stays.
          if (!s || !self || self->contenCinemasViewController() == s) return;
          s->view()->removeFromSuperview();
          s->removeFromParentViewController();
        });
  }
  if (!next) return;
  next->setCinemaViewController(as<VTCinemaViewController>());
  // Adding only when not already a child keeps a reused child from being added twice after a quick
  // switch back, when its fade-out completion has not detached it yet.
  if (next->parentViewController().get() != this) addChildViewController(next);
  next->view()->setFrame(contentView_->bounds());
  next->view()->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  // A child still in the content view (its removal is not done yet) is brought to the front rather
  // than added again.
  if (next->view()->superview() != contentView_.get())
    contentView_->addSubview(next->view());
  else
    contentView_->bringSubviewToFront(next->view().get());
  // Held weakly; ownership stays with the two cached members.
  contenCinemasViewController_ = next;
  std::weak_ptr<View> nextView = next->view();
  View::animate(0.2, [nextView] {
    if (auto v = nextView.lock()) v->setAlpha(1);
  });
  // Refreshes the child from the current cinemas each time it is shown, since the data may have
  // changed while it was hidden.
  next->setUpCinemaView();
}

void VTCinemaViewController::onChangeDisplayMode() {
  // Back to the list: restores the default header background. To the map: hides the reload view
  // and switches to the map header image.
  if (displayMode_ == 1) {
    naviImageView_->setImage(defaultNarBackground());
    setDisplayMode(0);
    // cinemasData_ is null only before the first answer or after a failed fetch, so the reload
    // view comes back with the list in those cases.
    if (!cinemasData_ && reloadView()) view()->addSubview(reloadView());
  } else {
    setDisplayMode(1);
    if (reloadView()) reloadView()->removeFromSuperview();
    naviImageView_->setImage(Image::named("CinemaModuleMapModeNavigationBg128"));
  }
}

void VTCinemaViewController::onCinemaSchedule() {
  showLoadingWithText(std::nullopt);
  // Both header buttons stay disabled while the configuration loads, so the city or mode cannot
  // change under the selected index. The completion turns them back on, the city button through
  // enableCityButton.
  locationSelectionButton_->setEnabled(false);
  displayModeButton_->setEnabled(false);
  std::weak_ptr<VTCinemaViewController> weak = as<VTCinemaViewController>();
  loadCinemaConfigWitHandler([weak] {
    auto self = weak.lock();
    if (!self) return;
    self->displayModeButton_->setEnabled(true);
    self->enableCityButton();
    self->hideLoadingText();
  });
}

void VTCinemaViewController::loadCinemaConfigWitHandler(std::function<void()> handler) {
  auto child = contenCinemasViewController();
  const auto list = cinemas();
  // With no child the index is INT_MAX, which fails the range check. Any index outside the current
  // list ends with just the handler; for example, index 5 of a 5-cinema list.
  const int index = child ? child->currentIndex() : INT_MAX;
  if (index < 0 || index >= static_cast<int>(list.size())) {
    if (handler) handler();
    return;
  }
  // The element is taken now, so the segue uses the cinema that was picked even if the list is
  // replaced before the answer arrives.
  VTXMLElementPtr cinema = list[index];
  std::weak_ptr<VTCinemaViewController> weak = as<VTCinemaViewController>();
  // retry repeats the loading state and button disabling, because the handler already undid them
  // before the alert appeared. It passes the same handler so the next answer undoes them again.
  auto retry = [weak, handler] {
    auto self = weak.lock();
    if (!self) return;
    self->showLoadingWithText(std::nullopt);
    self->locationSelectionButton_->setEnabled(false);
    self->displayModeButton_->setEnabled(false);
    self->loadCinemaConfigWitHandler(handler);
  };
  VTCinemaService::qryCinemaConfigWithCinemaId(
      cinema->attributeForName("id").value_or(""), cinema->attributeForName("linkId").value_or(""),
      [weak, handler, cinema, retry](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document,
                                     OptError error) {
        // The handler runs first on every path, so the buttons and loading text are restored
        // before any alert or segue.
        if (handler) handler();
        auto self = weak.lock();
        if (!self) return;
        // A refusal (a result other than "0") arrives as an error too: its text is the error's.
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
          return;
        }
        if (VTCinemaConfig::isSuccess(document)) {
          // The cinema and configuration are kept in members as well as passed as segue values, so
          // prepareForSegue can read them.
          self->segueCinema_ = cinema;
          self->segueConfig_ = document;
          self->performSegue("push_cinema_schedule",
                             {{"cinema", VTCinemaConfig::elementValue(cinema)},
                              {"cinemaConfig", VTCinemaConfig::value(document)}});
          return;
        }
        // An answer without a result of "0" that the client took for no refusal.
        const std::string message =
            document ? document->valueForKeyPath("^message").text().value_or("") : std::string();
        VTAlertView::showVTAlertViewWithTitle("错误", message, nullptr, retry);
      });
}

void VTCinemaViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  // Destinations that take the two by key without reading `ext` get them too.
  if (segue.destination && segue.identifier == "push_cinema_schedule" &&
      !segue.destination->hasKey("ext")) {
    // These members were set just before performSegue, in the success branch of
    // loadCinemaConfigWitHandler.
    segue.destination->setValueForKey("cinema", VTCinemaConfig::elementValue(segueCinema_));
    segue.destination->setValueForKey("cinemaConfig", VTCinemaConfig::value(segueConfig_));
  }
}

void VTCinemaViewController::onLocation() {
  auto sb = Storyboard::storyboardWithName("Main");
  auto selector =
      sb ? sb->instantiateViewControllerWithIdentifier("VTLocationSelectorViewController")
         : nullptr;
  // With no Main storyboard or no selector scene, the tap does nothing.
  if (!selector) return;
  selector->view()->setBackgroundColor(Color::clear());
  mainViewPresentViewController(selector, true);
}
