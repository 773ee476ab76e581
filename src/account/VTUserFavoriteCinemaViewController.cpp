/*
 * Lists the signed-in user's favourite cinemas in a table and opens a cinema's schedule when one
 * is tapped. viewDidLoad binds an array adapter to the shared cinemas_ vector and starts the first
 * load. loadFavoriteCinemaWithHandler serves both that first load and pull-to-refresh: it
 * overwrites the vector's contents and reloads the table, or shows a retry view on failure. A tap
 * goes through didSelectCinema, which asks before switching the current city when the cinema's
 * "local" attribute differs. loadCinemaConfigWithCinema then fetches the cinema's config and
 * pushes the storyboard's schedule controller. Callbacks hold the controller weakly, so replies
 * that arrive after it is gone do nothing.
 */
#include "src/account/VTUserFavoriteCinemaViewController.h"

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTReloadRetry.h"
#include "src/account/VTAccountNeighbours.h"
#include "src/account/VTAccountSupport.h"
#include "src/account/VTUserService.h"

using namespace rg;

void VTUserFavoriteCinemaViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  // The table starts below a 64-point top strip and takes the rest of the view's height; the
  // autoresizing mask keeps it sized with the view.
  table_ = std::make_shared<TableView>(Rect{0, 64, 320, view()->bounds().size.height - 64});
  table_->setAutoresizingMask(AutoresizingFlexibleHeight | AutoresizingFlexibleWidth);
  table_->setBackgroundColor(Color::clear());
  table_->setRowHeight(50);
  table_->registerCell("cinema_info_cell", [](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setBackgroundColor(Color::clear());
    cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    auto label = std::make_shared<Label>(Rect{16, 0, 270, 50});
    // Tag 240 is how the cell-for-row callback finds this label again in a reused cell.
    label->setTag(240);
    label->setTextColor(Color::white());
    label->setFont(Font::systemFont(16));
    cell->contentView()->addSubview(label);
    return cell;
  });
  view()->addSubview(table_);
  setTableView(table_);
}

void VTUserFavoriteCinemaViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("常去影院");
  // Adapter callbacks and service replies capture this weak pointer and lock it on each call, so
  // they never keep the screen alive.
  std::weak_ptr<VTUserFavoriteCinemaViewController> weak = as<VTUserFavoriteCinemaViewController>();
  // The adapter is handed the cinemas_ pointer itself, so a load must overwrite the vector's
  // contents rather than replace the vector.
  auto adapter =
      PXTableViewArrayBasedAdapter<VTXMLElementPtr>::make(table_, cinemas_, "cinema_info_cell");
  adapter->setVTCellForRowAtIndexPath([](auto& a, TableView&, const IndexPath& ip) {
    auto cell = a.reusableCell();
    const auto& cinema = (*a.content())[ip.row];
    if (auto label = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(240)))
      label->setText(cinema->attributeForName("name").value_or(""));
    return cell;
  });
  adapter->setVTDidSelectRowAtIndexPath([weak](auto&, TableView& t, const IndexPath& ip) {
    t.deselectRowAtIndexPath(ip, true);
    if (auto self = weak.lock()) self->didSelectCinema(ip.row);
  });
  adapter->apply();
  // The overlay stays up until the first reply and is hidden whatever that reply is.
  showLoadingWithText(std::nullopt);
  loadFavoriteCinemaWithHandler([weak] {
    if (auto self = weak.lock()) self->hideLoadingText();
  });
}

void VTUserFavoriteCinemaViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, animated);
  VTAccountHost::setMenuHiddenFor(*this, true, true);
  kits::Analytics::shared().beginLogPageView("VTUserFavoriteCinemaViewController");
}

void VTUserFavoriteCinemaViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTUserFavoriteCinemaViewController");
}

void VTUserFavoriteCinemaViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  // Held weakly so a reply that arrives after the control is gone does not keep it alive;
  // refreshing ends only if the control still exists.
  std::weak_ptr<RefreshControl> weakControl = control;
  loadFavoriteCinemaWithHandler([weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

void VTUserFavoriteCinemaViewController::loadFavoriteCinemaWithHandler(
    std::function<void()> handler) {
  std::weak_ptr<VTUserFavoriteCinemaViewController> weak = as<VTUserFavoriteCinemaViewController>();
  VTUserService::phoneUserFavoriteCinemaWithHandler(
      [weak, handler](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        // The handler runs before the self check, so the spinner or refresh control is always
        // finished even when the screen is already gone.
        if (handler) handler();
        if (!self) return;
        if (error || !doc) {
          self->showLoadFailure();
          return;
        }
        self->hideReloadDataView();
        // A reply without the "cinemas.cinema[]" path yields an empty list and an empty table, not
        // the failure view.
        auto list = doc->valueForKeyPath("cinemas.cinema[]").asList();
        // The adapter counts the array it was given: its content changes, the array stays.
        *self->cinemas_ = list.value_or(VTXMLElementList{});
        self->table_->reloadData();
      });
}

void VTUserFavoriteCinemaViewController::showLoadFailure() {
  // The retry view covers the table's frame and is given loadFavoriteCinemaWithHandler as the
  // reload to run again.
  VTShowReloadViewRetrying(*this, table_->frame(),
                           &VTUserFavoriteCinemaViewController::loadFavoriteCinemaWithHandler);
}

void VTUserFavoriteCinemaViewController::didSelectCinema(size_t index) {
  // A row index past the current list is ignored.
  if (index >= cinemas_->size()) return;
  auto cinema = (*cinemas_)[index];
  auto city = cinema->attributeForName("local");
  // Same city, or both cities absent, goes straight on; e.g. local "上海" with current city "北京"
  // asks "是否切换城市至“上海”", and only confirming switches and loads, while cancelling does nothing.
  if (city == VTGlobal::currentCity()) {
    loadCinemaConfigWithCinema(cinema);
    return;
  }
  std::weak_ptr<VTUserFavoriteCinemaViewController> weak = as<VTUserFavoriteCinemaViewController>();
  VTAlertView::showVTAlertViewWithTitleCancelSure(
      "提示", "是否切换城市至“" + city.value_or("") + "”", nullptr, [weak, cinema, city] {
        // The city is switched even if the screen has gone meanwhile; the config is loaded only if
        // it still exists.
        VTGlobal::setCurrentCity(city);
        if (auto self = weak.lock()) self->loadCinemaConfigWithCinema(cinema);
      });
}

void VTUserFavoriteCinemaViewController::loadCinemaConfigWithCinema(const VTXMLElementPtr& cinema) {
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTUserFavoriteCinemaViewController> weak = as<VTUserFavoriteCinemaViewController>();
  VTAccountNeighbours::qryCinemaConfig(
      cinema->attributeForName("id").value_or(""), cinema->attributeForName("linkId").value_or(""),
      [weak, cinema](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        if (error || !doc) {
          VTAlertView::showVTAlertViewWithError(
              error ? *error : Error(kRGWebServiceErrorDomain, -1, "影院信息读取失败"), nullptr,
              [weak, cinema] {
                if (auto s = weak.lock()) s->loadCinemaConfigWithCinema(cinema);
              });
          return;
        }
        auto board = Storyboard::storyboardWithName("VTCinemaStoryboard");
        auto schedule =
            board ? board->instantiateViewControllerWithIdentifier("VTCinemaScheduleViewController")
                  : nullptr;
        // If the storyboard or the schedule controller cannot be made, or there is no navigation
        // controller, the reply ends here with the loader already hidden.
        if (!schedule || !self->navigationController()) return;
        schedule->setValueForKey("cinemaConfig", Value::object(doc));
        schedule->setValueForKey("cinema", Value::object(cinema));
        self->navigationController()->pushViewController(schedule, true);
      });
}
