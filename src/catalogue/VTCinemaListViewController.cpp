/*
 * Lists the cinemas that the containing cinema screen holds, one row per cinema with its name and
 * address, under an event banner added by addADViewAtTableView. The rows read the container's list
 * live, so a reload of the container followed by setUpCinemaView refreshes them. Touching a row
 * stores its index in currentIndex_ and asks the container to open the schedule. When the operator
 * setting is "Y" and there is exactly one cinema, setUpCinemaView does that by itself.
 */
#include "src/catalogue/VTCinemaListViewController.h"

#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaViewController.h"

using namespace rg;

namespace {
constexpr const char* kPage = "VTCinemaListViewController";
constexpr const char* kCell = "cinema_info_cell";

// The name label uses tag 240 and the address label tag 241; cellForRowAtIndexPath finds them by
// these tags.
std::shared_ptr<TableViewCell> makeCell(const std::string& id) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  cell->setBackgroundColor(Color::clear());
  cell->contentView()->setBackgroundColor(Color::clear());
  auto name = std::make_shared<Label>(Rect{15, 8, 290, 22});
  name->setTag(240);
  name->setTextColor(Color::white());
  name->setFont(Font::boldSystemFont(16));
  auto address = std::make_shared<Label>(Rect{15, 32, 290, 18});
  address->setTag(241);
  address->setTextColor(Color::rgb(180, 180, 186));
  address->setFont(Font::systemFont(13));
  cell->contentView()->addSubview(name);
  cell->contentView()->addSubview(address);
  return cell;
}
}  // namespace

void VTCinemaListViewController::loadView() {
  VTCinemaBaseViewController::loadView();
  view()->setBackgroundColor(Color::clear());
  table_ = std::make_shared<TableView>(view()->bounds());
  table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  table_->setRowHeight(60);
  table_->setSeparatorColor(Color::rgb(70, 70, 78));
  table_->setAccessibilityIdentifier("cinema.list");
  table_->registerCell(kCell, makeCell);
  view()->addSubview(table_);
  // The table is handed to the base class as well as being kept in table_.
  setTableView(table_);
  VTSectionMenuHost::makeRoomForButton(*table_);
}

void VTCinemaListViewController::viewDidLoad() {
  VTCinemaBaseViewController::viewDidLoad();
  table_->setDataSource(as<TableViewDataSource>());
  table_->setTableDelegate(as<TableViewDelegate>());
  // The banner is added once here, and again by reloadADView when the base class asks.
  addADViewAtTableView(table_);
}

void VTCinemaListViewController::viewWillAppear(bool animated) {
  VTCinemaBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
  // Back from the cinema a row opened, the row's highlight fades, as a list screen's does on the
  // phone; the list remembers the cinema in currentIndex, not in its selection.
  if (auto selected = table_->indexPathForSelectedRow())
    table_->deselectRowAtIndexPath(*selected, animated);
}

void VTCinemaListViewController::viewDidDisappear(bool animated) {
  VTCinemaBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}

void VTCinemaListViewController::reloadADView() {
  if (table_) addADViewAtTableView(table_);
}

void VTCinemaListViewController::setUpCinemaView() {
  // Called before the view has loaded, this does nothing.
  if (!table_) return;
  table_->reloadData();
  auto container = cinemaViewController();
  if (!container) return;
  // The row is selected without animation, and the selection handler is then called directly so
  // that the schedule actually opens.
  if (VTEnterpriseConfigHelper::sharedInstance().cinemaAutoSelect() == std::string("Y") &&
      container->cinemas().size() == 1) {
    table_->selectRowAtIndexPath(IndexPath{0, 0}, false, TableViewScrollPosition::None);
    didSelectRowAtIndexPath(*table_, IndexPath{0, 0});
  }
}

void VTCinemaListViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  auto container = cinemaViewController();
  std::weak_ptr<RefreshControl> weak = control;
  // Without a container nothing can reload, so the control stops at once instead of spinning.
  if (!container) {
    if (control) control->endRefreshing();
    return;
  }
  // The control is held weakly; a control that is gone by the time the load finishes is skipped.
  container->loadCinemaDataWithHandler([weak] {
    if (auto c = weak.lock()) c->endRefreshing();
  });
}

int VTCinemaListViewController::numberOfRowsInSection(TableView&, int) {
  auto container = cinemaViewController();
  return container ? static_cast<int>(container->cinemas().size()) : 0;
}

std::shared_ptr<TableViewCell> VTCinemaListViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCell);
  auto container = cinemaViewController();
  // The list is taken once per cell; a row past its end gets the reused cell unchanged.
  const auto list = container ? container->cinemas() : VTXMLElementList{};
  if (ip.row >= static_cast<int>(list.size())) return cell;
  const auto& cinema = list[ip.row];
  if (auto name = std::dynamic_pointer_cast<Label>(cell->viewWithTag(240)))
    name->setText(cinema->attributeForName("name").value_or(""));
  if (auto address = std::dynamic_pointer_cast<Label>(cell->viewWithTag(241))) {
    auto text = cinema->attributeForName("addr").value_or("");
    // An empty address shows a placeholder.
    address->setText(text.empty() ? "暂无地址" : text);
  }
  return cell;
}

void VTCinemaListViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
  // The container reads the chosen cinema through currentIndex(), so it must be set before
  // onCinemaSchedule runs.
  currentIndex_ = ip.row;
  if (auto container = cinemaViewController()) container->onCinemaSchedule();
}
