/*
 * The drawer beside seat selection lists a film's shows and moves the current order to whichever
 * usable show the customer taps, greying shows past their purchase cut-off. The order, cinema
 * configuration, selected index and show list come in through named properties; viewDidLoad reads
 * them once to fill the count label, load the table and select the row at the selected index. A
 * tap on a usable row rewrites the order in place, tells the seating screen in the parent drawer
 * container to reload its seats and date-time label, then closes the drawer. The cut-off is
 * checked again at each tap, because time passes while rows stay drawn.
 */
#include "src/catalogue/VTScheduleSildeViewController.h"

#include "platform/kits/DrawerController.h"
#include "src/catalogue/VTCatalogueSupport.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTShowHandOff.h"
#include "src/ticketing/VTSeatingViewController.h"

using namespace rg;

namespace {
constexpr const char* kPage = "VTScheduleSildeViewController";
constexpr const char* kCell = "schedule_cell";
// The drawer container's default width sizes the view, the header, the table and every row label.
constexpr double kWidth = rg::DrawerController::kDefaultWidth;

// Registered as the table's cell factory; cellForRowAtIndexPath finds the labels by tag (240 start
// time, 241 highest standard price on the right, 242 hall name), so these tags must stay in step
// with it.
std::shared_ptr<TableViewCell> makeCell(const std::string& id) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  cell->setBackgroundColor(Color::clear());
  auto selected = View::make(Rect{0, 0, kWidth, VTScheduleSildeViewController::kRowHeight});
  selected->setBackgroundColor(Color::rgb(217, 51, 56));
  cell->setSelectedBackgroundView(selected);
  auto add = [&](int tag, Rect frame, const Font& font, TextAlignment align) {
    auto label = std::make_shared<Label>(frame);
    label->setTag(tag);
    label->setFont(font);
    label->setTextColor(Color::white());
    label->setTextAlignment(align);
    cell->contentView()->addSubview(label);
  };
  add(240, Rect{14, 8, 80, 22}, Font::boldSystemFont(18), TextAlignment::Left);
  add(241, Rect{kWidth - 94, 8, 80, 22}, Font::systemFont(15), TextAlignment::Right);
  add(242, Rect{14, 31, kWidth - 28, 18}, Font::systemFont(12), TextAlignment::Left);
  return cell;
}

// A row past the purchase cut-off takes no touches and is greyed.
void setRowUsable(TableViewCell& cell, bool usable) {
  cell.setUserInteractionEnabled(usable);
  // Only Label subviews are disabled, which draws them greyed; turning off interaction keeps
  // touches from the row.
  for (const auto& sub : cell.contentView()->subviews())
    if (auto l = std::dynamic_pointer_cast<Label>(sub)) l->setEnabled(usable);
}
}  // namespace

VTScheduleSildeViewController::VTScheduleSildeViewController() {
  defineProperty(
      "order", [this](const Value& v) { order_ = v.asObject<VTTicketOrder>(); },
      [this] { return Value::object(order_); });
  defineProperty(
      "cinemaConfig", [this](const Value& v) { cinemaConfig_ = VTCinemaConfig::fromValue(v); },
      [this] { return VTCinemaConfig::value(cinemaConfig_); });
  defineProperty(
      "selectedIndex", [this](const Value& v) { selectedIndex_ = static_cast<int>(v.asInt()); },
      [this] { return Value(selectedIndex_); });
  defineProperty(
      "shows",
      [this](const Value& v) {
        // Cleared first, so a value that is not an array leaves no shows; items that do not
        // convert to an element are skipped, shifting later indices, so selectedIndex refers to
        // the list as kept.
        shows_.clear();
        if (!v.isArray()) return;
        for (const auto& item : v.asArray())
          if (auto show = VTCinemaConfig::elementFromValue(item)) shows_.push_back(show);
      },
      [this] {
        ValueArray list;
        for (const auto& show : shows_) list.push_back(VTCinemaConfig::elementValue(show));
        return Value(std::move(list));
      });
}

void VTScheduleSildeViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(30, 32, 40));
  // The height comes from the base loadView; only the width is replaced.
  const double h = view()->bounds().size.height;
  // The container gives the drawer its width.
  view()->setFrame(Rect{0, 0, kWidth, h});
  // The container spans the whole window: the header sits below the status bar like a bar.
  auto header = View::make(Rect{0, 0, kWidth, 64});
  header->setAutoresizingMask(AutoresizingFlexibleWidth);
  header->setBackgroundColor(Color::rgb(20, 21, 27));
  scheduleCountLabel_ = std::make_shared<Label>(Rect{14, 31, kWidth - 28, 22});
  scheduleCountLabel_->setTextColor(Color::white());
  scheduleCountLabel_->setFont(Font::boldSystemFont(15));
  scheduleCountLabel_->setAccessibilityIdentifier("schedule.drawer.count");
  header->addSubview(scheduleCountLabel_);
  view()->addSubview(header);
  // The table starts under the 64-point header and fills the rest of the height.
  filmScheduleTableView_ = std::make_shared<TableView>(Rect{0, 64, kWidth, h - 64});
  filmScheduleTableView_->setAutoresizingMask(AutoresizingFlexibleWidth |
                                              AutoresizingFlexibleHeight);
  filmScheduleTableView_->setBackgroundColor(Color::clear());
  filmScheduleTableView_->setSeparatorColor(Color::rgb(60, 62, 72));
  filmScheduleTableView_->registerCell(kCell, makeCell);
  filmScheduleTableView_->setAccessibilityIdentifier("schedule.drawer.table");
  view()->addSubview(filmScheduleTableView_);
}

void VTScheduleSildeViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  filmScheduleTableView_->setDataSource(as<TableViewDataSource>());
  filmScheduleTableView_->setTableDelegate(as<TableViewDelegate>());
  // Set once from the shows at load; setting shows afterwards does not change this text.
  scheduleCountLabel_->setText("共" + std::to_string(shows_.size()) + "个场次");
  filmScheduleTableView_->reloadData();
  // A negative or too-large index, such as -1, selects no row.
  if (selectedIndex_ >= 0 && selectedIndex_ < static_cast<int>(shows_.size()))
    filmScheduleTableView_->selectRowAtIndexPath(IndexPath{0, selectedIndex_}, false,
                                                 TableViewScrollPosition::None);
}

void VTScheduleSildeViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  vtcatalogue::beginPage(kPage);
}

void VTScheduleSildeViewController::viewDidDisappear(bool animated) {
  VTBaseViewController::viewDidDisappear(animated);
  vtcatalogue::endPage(kPage);
}

// With no configuration the cut-off is the show's start itself: at 19:40 a 19:39 show is past and
// a 19:40 show is not.
bool VTScheduleSildeViewController::isUsable(const VTXMLElementPtr& show) const {
  return !vtschedule::isPastPurchaseCutOff(show, cinemaConfig_);
}

int VTScheduleSildeViewController::numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(shows_.size());
}

std::shared_ptr<TableViewCell> VTScheduleSildeViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCell);
  // An out-of-range row gets the dequeued cell unfilled.
  if (ip.row < 0 || ip.row >= static_cast<int>(shows_.size())) return cell;
  const auto& show = shows_[ip.row];
  auto label = [&](int tag) { return std::dynamic_pointer_cast<Label>(cell->viewWithTag(tag)); };
  if (auto l = label(240)) l->setText(vtschedule::startTimeText(show));
  if (auto l = label(241)) l->setText("￥" + vtschedule::highestStandardText(show));
  if (auto l = label(242)) l->setText(vtschedule::attr(show, "^hallName"));
  // Decided at each draw, so a row drawn before its cut-off stays open until it is redrawn or
  // tapped.
  setRowUsable(*cell, isUsable(show));
  return cell;
}

std::optional<IndexPath> VTScheduleSildeViewController::willSelectRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  if (ip.row < 0 || ip.row >= static_cast<int>(shows_.size())) return std::nullopt;
  if (isUsable(shows_[ip.row])) return ip;
  // A greyed row takes no touches, whatever reaches the table. One drawn open whose show has
  // passed the cut-off since is told about, and greyed.
  if (auto cell = table.cellForRowAtIndexPath(ip); cell && cell->isUserInteractionEnabled()) {
    // Only a row still drawn open shows the alert and is greyed; a row already greyed returns
    // nothing silently, so a second tap says nothing.
    setRowUsable(*cell, false);
    vtschedule::showPastPurchaseCutOffAlert();
  }
  return std::nullopt;
}

void VTScheduleSildeViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
  // Without an order there is nothing to move.
  if (ip.row < 0 || ip.row >= static_cast<int>(shows_.size()) || !order_) return;
  // Checked again here as well as in willSelectRowAtIndexPath, so an unusable show never reaches
  // the order.
  if (!isUsable(shows_[ip.row])) return;
  // The same order object is changed in place, so the seating screen holding it sees the new hall
  // and time without being handed a new order.
  vtschedule::moveOrderToShow(*order_, shows_[ip.row]);
  selectedIndex_ = ip.row;
  auto container = std::dynamic_pointer_cast<DrawerController>(parentViewController());
  if (!container) return;
  if (auto seating =
          std::dynamic_pointer_cast<VTSeatingViewController>(container->centerViewController())) {
    // Seats reload before the date-time label is redrawn from the changed order; the drawer closes
    // after both.
    seating->reloadSeatData();
    seating->setUpDateTimeLabel();
  }
  container->closeDrawer(true);
}
