/*
 * Shows the operator's cinemas in the current city as a table, loads them from the cinema service
 * and opens a chosen cinema's schedule. viewWillAppear loads again unless currentLocation_ and the
 * current city are both set and equal, and it sets currentLocation_ before any answer arrives;
 * pull-to-refresh and the reload view call loadCinemaDataWithHandler directly. The list answer is
 * kept whole in cinemasData_, and cinemas() reads the cinema elements out of it on every call, so
 * row counts, cells and selection all index the same list. Selecting a row shows the loading
 * overlay on the parent home, queries that cinema's configuration and, on a result of "0", pushes
 * the schedule screen with both the cinema element and the answer; every failure offers a retry.
 */
#include "src/content/VTTheaterCinemaViewController.h"

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTReloadRetry.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/catalogue/VTCinemaService.h"
#include "src/content/VTContentImages.h"

using namespace rg;

namespace {

// Name passed to both the begin and the end page-view calls, so the two are paired for this
// screen.
const char* const kPageName = "VTTheaterCinemaViewController";

// Cells carry a name label tagged 240 and an address label tagged 241, which cellForRowAtIndexPath
// finds by tag; with a width of 320 both labels start at x 15 and are 290 wide.
std::shared_ptr<TableViewCell> makeCinemaCell(double width) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "cinema_info_cell");
  cell->setBackgroundColor(Color::clear());
  auto content = cell->contentView();
  auto name = std::make_shared<Label>(Rect{15, 10, width - 30, 22});
  name->setTag(240);
  name->setFont(Font::boldSystemFont(16));
  name->setTextColor(Color::white());
  content->addSubview(name);
  auto addr = std::make_shared<Label>(Rect{15, 36, width - 30, 18});
  addr->setTag(241);
  addr->setFont(Font::systemFont(13));
  addr->setTextColor(Color::white(0.75));
  content->addSubview(addr);
  return cell;
}

}  // namespace

void VTTheaterCinemaViewController::loadView() {
  VTBaseViewController::loadView();
  table_ = std::make_shared<TableView>(view()->bounds());
  table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  // The width is read once, when the view loads, and captured by the factory, so every cell made
  // later keeps this width.
  const double width = view()->bounds().size.width;
  table_->registerCell("cinema_info_cell",
                       [width](const std::string&) { return makeCinemaCell(width); });
  view()->addSubview(table_);
  VTSectionMenuHost::makeRoomForButton(*table_);
  setTableView(table_);
}

void VTTheaterCinemaViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  VTRemoveSharedBackground(*view());
  // The table gets this controller as both data source and delegate, through a shared pointer of
  // the controller's own type.
  table_->setDataSource(
      std::static_pointer_cast<TableViewDataSource>(as<VTTheaterCinemaViewController>()));
  table_->setTableDelegate(
      std::static_pointer_cast<TableViewDelegate>(as<VTTheaterCinemaViewController>()));
}

void VTTheaterCinemaViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kPageName);
  const auto city = VTGlobal::currentCity();
  // A null on either side falls through to a load, so the first appearance and an unknown city
  // both ask the service.
  if (currentLocation_ && city && *currentLocation_ == *city) return;
  // The overlay is hidden by the load's handler through a weak pointer, so an answer that arrives
  // after the controller is gone touches nothing.
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTTheaterCinemaViewController> weakSelf = as<VTTheaterCinemaViewController>();
  loadCinemaDataWithHandler([weakSelf] {
    if (auto self = weakSelf.lock()) self->hideLoadingText();
  });
  addADViewAtTableView(table_);
  // Taken as loaded at once: a failed load is retried through the reload view, not here.
  currentLocation_ = city;
}

void VTTheaterCinemaViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}

void VTTheaterCinemaViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  // The control is held weakly; the handler runs on success and on failure alike, so refreshing
  // always ends.
  std::weak_ptr<RefreshControl> weakControl = control;
  loadCinemaDataWithHandler([weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

// Null when there is no parent or the parent is not a base controller; callers then skip the
// home's overlay.
std::shared_ptr<VTBaseViewController> VTTheaterCinemaViewController::home() const {
  auto parent = parentViewController();
  return parent ? std::dynamic_pointer_cast<VTBaseViewController>(parent) : nullptr;
}

// Empty when no answer is stored or the key path gives no list.
VTXMLElementList VTTheaterCinemaViewController::cinemas() const {
  return cinemasData_ ? cinemasData_->valueForKeyPath("cinemas.cinema[]")
                            .asList()
                            .value_or(VTXMLElementList{})
                      : VTXMLElementList{};
}

void VTTheaterCinemaViewController::loadCinemaDataWithHandler(std::function<void()> handler) {
  const auto city = VTGlobal::currentCity();
  // With no city or an empty one nothing is asked: the handler runs at once, so the overlay or
  // refresh ends, and any earlier list stays.
  if (!city || city->empty()) {
    if (handler) handler();
    return;
  }
  // A reload view left by an earlier failure is removed before asking again.
  hideReloadDataView();
  std::weak_ptr<VTTheaterCinemaViewController> weakSelf = as<VTTheaterCinemaViewController>();
  VTCinemaService::qrySearchSimpleCinemaWithSearchKey(
      "L", *city,
      [weakSelf, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        // The handler runs before any other check, so the overlay or refresh control ends even
        // when the load failed or the controller is gone.
        if (handler) handler();
        auto self = weakSelf.lock();
        if (!self) return;
        // On failure the old list is dropped and the table hidden; the reload view retries by
        // calling this same method.
        if (error || !doc) {
          self->cinemasData_.reset();
          self->table_->setHidden(true);
          VTShowReloadViewRetrying(*self, self->view()->frame(),
                                   &VTTheaterCinemaViewController::loadCinemaDataWithHandler);
          return;
        }
        self->cinemasData_ = doc;
        self->table_->setHidden(false);
        // An empty list keeps the table visible and only adds the no-cinemas toast.
        if (self->cinemas().empty()) self->showTitleText(std::nullopt, "暂无影院");
        self->table_->reloadData();
      });
}

void VTTheaterCinemaViewController::loadCinemaConfigWitHandler(std::function<void()> handler,
                                                               int index) {
  const auto list = cinemas();
  // An index outside the list just runs the handler: index 5 with 3 cinemas asks nothing.
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    if (handler) handler();
    return;
  }
  VTXMLElementPtr cinema = list[static_cast<size_t>(index)];
  std::weak_ptr<VTTheaterCinemaViewController> weakSelf = as<VTTheaterCinemaViewController>();
  // The handler has already hidden the home's overlay by the time an alert offers this retry, so
  // the retry shows it again and runs the same query with the same handler, which hides it once
  // the next answer comes.
  auto retry = [weakSelf, handler, index] {
    auto self = weakSelf.lock();
    if (!self) return;
    if (auto home = self->home()) home->showLoadingWithText(std::nullopt);
    self->loadCinemaConfigWitHandler(handler, index);
  };
  VTCinemaService::qryCinemaConfigWithCinemaId(
      cinema->attributeForName("id").value_or(""), cinema->attributeForName("linkId").value_or(""),
      [weakSelf, handler, cinema, retry](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc,
                                         OptError error) {
        // Runs first, so the overlay is gone before any alert or push.
        if (handler) handler();
        auto self = weakSelf.lock();
        if (!self) return;
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
          return;
        }
        // Gives "" when there is no document or no such value.
        const auto attr = [&](const std::string& name) {
          return doc ? VTTextOf(doc->valueForKeyPath("^" + name)).value_or("") : std::string();
        };
        // Only a result of "0" opens the schedule; a missing storyboard or screen leaves nothing
        // shown.
        if (doc && attr("result") == "0") {
          auto board = Storyboard::storyboardWithName("VTCinemaStoryboard");
          auto schedule =
              board
                  ? board->instantiateViewControllerWithIdentifier("VTCinemaScheduleViewController")
                  : nullptr;
          if (!schedule) return;
          schedule->setValueForKey("cinema", Value::object(cinema));
          schedule->setValueForKey("cinemaConfig", Value::object(doc));
          auto home = self->home();
          // Pushes on the home's navigation controller when there is a home, else on this
          // controller's own.
          if (auto nav = home ? home->navigationControllerPtr() : self->navigationControllerPtr())
            nav->pushViewController(schedule, true);
          return;
        }
        // Every other answer, including one with no document or no result, shows the answer's
        // message with a retry.
        VTAlertView::showVTAlertViewWithTitle("错误", attr("message"), nullptr, retry);
      });
}

int VTTheaterCinemaViewController::numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(cinemas().size());
}

std::shared_ptr<TableViewCell> VTTheaterCinemaViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("cinema_info_cell");
  const auto list = cinemas();
  // A row beyond the current list gets the dequeued cell unfilled.
  if (static_cast<size_t>(ip.row) >= list.size()) return cell;
  const auto& cinema = list[static_cast<size_t>(ip.row)];
  auto content = cell->contentView();
  if (auto name = std::dynamic_pointer_cast<Label>(content->viewWithTag(240)))
    name->setText(cinema->attributeForName("name").value_or(""));
  if (auto addr = std::dynamic_pointer_cast<Label>(content->viewWithTag(241))) {
    const std::string text = cinema->attributeForName("addr").value_or("");
    addr->setText(text.empty() ? "暂无地址" : text);
  }
  return cell;
}

void VTTheaterCinemaViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  // The overlay goes on the home, and the handler holds the home weakly so it does not keep it
  // alive.
  table.deselectRowAtIndexPath(ip, true);
  auto home = this->home();
  if (home) home->showLoadingWithText(std::nullopt);
  std::weak_ptr<VTBaseViewController> weakHome = home;
  loadCinemaConfigWitHandler(
      [weakHome] {
        if (auto h = weakHome.lock()) h->hideLoadingText();
      },
      ip.row);
}
