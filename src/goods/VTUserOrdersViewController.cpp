/*
 * Runs the user's order lists with two tabs. Ticket orders are queried for a date range and split
 * into a still-to-come section and an over section. Goods orders arrive grouped by cinema and are
 * flattened into one list. This controller is the ticket table's data source and delegate, while a
 * PXTableViewArrayBasedAdapter serves the goods table from goodsRows_. showTicket_ picks which
 * load the query button starts, queryTime_ records which date label the shared picker edits, and
 * every load disables the query button until its answer arrives. Selecting a ticket row pushes its
 * detail directly; a goods row is first fetched in full.
 */
#include "src/goods/VTUserOrdersViewController.h"

#include <cmath>
#include <cstdio>

#include "platform/foundation/Dates.h"
#include "platform/foundation/Text.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "src/Utility/PXAdapter.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTImageAdditions.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUserService.h"

using namespace rg;

namespace {

constexpr const char* kScreen = "VTUserOrdersViewController";
constexpr const char* kDay = "yyyy-MM-dd";

// Yields an empty string for a null element or a missing attribute, so callers never test either
// case themselves.
std::string attr(const VTXMLElementPtr& e, const char* name) {
  return e ? e->attributeForName(name).value_or("") : "";
}

// Reads the text as a number and prints it with two decimals after the yuan sign, e.g. "90" gives
// "￥90.00".
std::string yuan(const std::string& text) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "￥%.2f", text::doubleValue(text));
  return buf;
}

// The same day `years` years away in the Gregorian calendar (29 February becomes 28).
dates::Date yearsFrom(dates::Date d, int years) {
  auto c = dates::components(d);
  int day = c.day;
  // A 29 February would not exist in most target years, so it is moved to the 28th before the text
  // is built; this applies even when the target year is a leap year.
  if (c.month == 2 && day == 29) day = 28;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year + years, c.month, day);
  // If the built text does not parse, for instance because the shifted year is out of range, the
  // original date is returned unchanged.
  return dates::parse(buf, kDay).value_or(d);
}

// Searches the cell's content view. The result is null if no view has the tag or that view is not
// a Label.
std::shared_ptr<Label> labelIn(const std::shared_ptr<TableViewCell>& cell, int tag) {
  return std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag));
}

// The row layout shared by both tables; `goods` only changes fonts and colours. The fill code for
// each table finds the three labels by tags 240, 241 and 242.
std::shared_ptr<TableViewCell> orderCell(const std::string& id, bool goods) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
  cell->setBackgroundColor(Color::clear());
  cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
  auto first = std::make_shared<Label>(Rect{12, 6, 200, 22});
  first->setTag(240);
  first->setTextColor(Color::white());
  first->setFont(Font::systemFont(goods ? 13 : 15));
  auto second = std::make_shared<Label>(Rect{12, 30, 200, 20});
  second->setTag(241);
  second->setTextColor(Color::rgb(141, 141, 141));
  second->setFont(Font::systemFont(13));
  auto third = std::make_shared<Label>(Rect{200, 0, 90, 56});
  third->setTag(242);
  third->setTextAlignment(TextAlignment::Right);
  third->setTextColor(goods ? Color::rgb(200, 200, 200) : Color::rgb(254, 132, 16));
  third->setFont(Font::systemFont(goods ? 12 : 15));
  third->setAdjustsFontSizeToFitWidth(true);
  for (auto& l : {first, second, third}) cell->contentView()->addSubview(l);
  return cell;
}

}  // namespace

void VTUserOrdersViewController::loadView() {
  VTBaseViewController::loadView();
  view()->setBackgroundColor(Color::rgb(24, 26, 33));
  const double h = view()->bounds().size.height;
  // Every control target below captures this weak pointer, so the controls never keep the
  // controller alive.
  std::weak_ptr<VTUserOrdersViewController> weak = weakSelf<VTUserOrdersViewController>();

  // Two 160-point tabs side by side at y 64, just under the navigation bar, together spanning the
  // 320-point width.
  showTicketButton_ = makeTab("影片订单", 0);
  showGoodsButton_ = makeTab("卖品订单", 160);
  showTicketButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onShowTicket();
      },
      ControlEventTouchUpInside);
  showGoodsButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onShowGoods();
      },
      ControlEventTouchUpInside);
  // The selection marker starts on the ticket tab's frame; onShowTicket and onShowGoods animate it
  // to the tapped tab.
  showSelectedView_ = selectedTabMarker(showTicketButton_->frame());
  view()->addSubview(showSelectedView_);

  // The date row.
  auto dateRow = std::make_shared<View>(Rect{0, 104, 320, 36});
  // The date row sits at y 104, directly below the 40-point tabs that start at 64.
  dateRow->setBackgroundColor(Color::rgb(34, 36, 44));
  // Builds one date field: a 24-point caption, a 110-point value label and a transparent Control
  // laid over the label to catch taps. It returns the label so dates can be written into it. With
  // x 10 the start label spans 34 to 144; with x 170 the end label spans 194 to 304.
  auto makeDate = [&](double x, const char* caption, bool begin) {
    auto c = std::make_shared<Label>(Rect{x, 0, 24, 36});
    c->setText(caption);
    c->setTextColor(Color::rgb(141, 141, 141));
    c->setFont(Font::systemFont(13));
    dateRow->addSubview(c);
    auto l = std::make_shared<Label>(Rect{x + 24, 6, 110, 24});
    l->setTextColor(Color::white());
    l->setFont(Font::systemFont(14));
    l->setTextAlignment(TextAlignment::Center);
    l->setBackgroundColor(Color::rgb(50, 52, 62));
    l->layer().cornerRadius = 3;
    dateRow->addSubview(l);
    auto control = std::make_shared<Control>(Rect{x + 24, 0, 110, 36});
    // The identifiers let UI tests find the two tap targets.
    control->setAccessibilityIdentifier(begin ? "orders.startDate" : "orders.endDate");
    control->addTarget(
        this,
        [weak, begin](const std::shared_ptr<Control>&) {
          auto s = weak.lock();
          if (!s) return;
          begin ? s->onShowBeginDatePickerClick() : s->onShowEndDatePickerClick();
        },
        ControlEventTouchUpInside);
    dateRow->addSubview(control);
    return l;
  };
  startDateLabel_ = makeDate(10, "从", true);
  endDateLabel_ = makeDate(170, "至", false);
  view()->addSubview(dateRow);

  // Each holder runs from y 140, the bottom of the date row, to the bottom of the view, and grows
  // with it.
  auto holder = [&](double top) {
    auto v = std::make_shared<View>(Rect{0, top, 320, h - top});
    v->setAutoresizingMask(AutoresizingFlexibleHeight);
    view()->addSubview(v);
    return v;
  };
  // Both tables share the same frame; only one holder is visible at a time, and the goods holder
  // starts hidden.
  ticketsHolder_ = holder(140);
  ticketsTable_ = std::make_shared<TableView>(ticketsHolder_->bounds());
  ticketsTable_->setAutoresizingMask(AutoresizingFlexibleHeight | AutoresizingFlexibleWidth);
  ticketsTable_->setBackgroundColor(Color::clear());
  ticketsTable_->setRowHeight(56);
  ticketsTable_->setSeparatorColor(Color::rgb(60, 62, 70));
  ticketsTable_->registerCell("user_tickets_order_cell",
                              [](const std::string& id) { return orderCell(id, false); });
  ticketsHolder_->addSubview(ticketsTable_);
  goodsHolder_ = holder(140);
  goodsTable_ = std::make_shared<TableView>(goodsHolder_->bounds());
  goodsTable_->setAutoresizingMask(AutoresizingFlexibleHeight | AutoresizingFlexibleWidth);
  goodsTable_->setBackgroundColor(Color::clear());
  goodsTable_->setRowHeight(56);
  goodsTable_->setSeparatorColor(Color::rgb(60, 62, 70));
  goodsTable_->registerCell("user_goods_order_cell",
                            [](const std::string& id) { return orderCell(id, true); });
  goodsHolder_->addSubview(goodsTable_);
  goodsHolder_->setHidden(true);
  setTableView(goodsTable_);  // pull-to-refresh reloads the goods orders

  // The date picker: a dismiss control behind a holder with its bar.
  dismissControl_ = std::make_shared<Control>(view()->bounds());
  // A 40% black overlay over the whole view; tapping anywhere outside the picker closes it.
  dismissControl_->setBackgroundColor(Color::rgb(0, 0, 0, 0.4));
  dismissControl_->setHidden(true);
  dismissControl_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onDismissDatePickerClick();
      },
      ControlEventTouchUpInside);
  // Adding the overlay before the picker holder puts the picker above the overlay, and the overlay
  // above the tabs, date row and tables.
  view()->addSubview(dismissControl_);
  // The 260-point holder fits the 44-point bar plus the 216-point picker. A flexible top margin
  // keeps it pinned to the bottom edge.
  pickerHolder_ = std::make_shared<View>(Rect{0, h - 260, 320, 260});
  pickerHolder_->setAutoresizingMask(AutoresizingFlexibleTopMargin);
  pickerHolder_->setBackgroundColor(Color::rgb(240, 240, 240));
  pickerHolder_->setHidden(true);
  auto bar = std::make_shared<View>(Rect{0, 0, 320, 44});
  bar->setBackgroundColor(Color::rgb(220, 220, 224));
  auto cancel = std::make_shared<Button>(Rect{0, 0, 70, 44});
  cancel->setTitle(std::string("取消"));
  cancel->setTitleColor(Color::rgb(80, 80, 80));
  cancel->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onCancelDatePickClick();
      },
      ControlEventTouchUpInside);
  auto done = std::make_shared<Button>(Rect{250, 0, 70, 44});
  done->setTitle(std::string("确定"));
  done->setTitleColor(Color::rgb(254, 132, 16));
  done->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onConfirmDatePickClick();
      },
      ControlEventTouchUpInside);
  bar->addSubview(cancel);
  bar->addSubview(done);
  pickerHolder_->addSubview(bar);
  datePicker_ = std::make_shared<DatePicker>(Rect{0, 44, 320, 216});
  datePicker_->setDatePickerMode(DatePickerMode::Date);
  pickerHolder_->addSubview(datePicker_);
  view()->addSubview(pickerHolder_);
}

// The selected tab is kept disabled, so its white disabled-state title marks it, unselected tabs
// stay grey, and tapping the current tab does nothing.
std::shared_ptr<Button> VTUserOrdersViewController::makeTab(const std::string& title, double x) {
  auto b = std::make_shared<Button>(Rect{x, 64, 160, 40});
  b->setTitle(title);
  b->setTitleColor(Color::rgb(141, 141, 141));
  b->setTitleColor(Color::white(), ControlStateDisabled);
  b->setBackgroundColor(Color::rgb(34, 36, 44));
  view()->addSubview(b);
  return b;
}

void VTUserOrdersViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  // The initial range runs from today to 30 days ahead, both written as yyyy-MM-dd into the labels
  // that the loads read back.
  setTitle("影片订单");
  showTicket_ = true;
  queryTime_ = 0;
  buildQueryButton();
  const auto today = dates::now();
  startDateLabel_->setText(dates::format(today, kDay));
  endDateLabel_->setText(dates::format(dates::addDays(today, 30), kDay));
  // The ticket table is served by this controller's own data source and delegate methods below,
  // unlike the goods table, which uses the adapter.
  ticketsTable_->setDataSource(as<TableViewDataSource>());
  ticketsTable_->setTableDelegate(as<TableViewDelegate>());
  showTicketButton_->setEnabled(false);

  std::weak_ptr<VTUserOrdersViewController> weak = weakSelf<VTUserOrdersViewController>();
  // The adapter reads goodsRows_; the goods load replaces that list's contents in place, so the
  // adapter keeps pointing at the same list.
  auto adapter = PXTableViewArrayBasedAdapter<VTXMLElementPtr>::make(goodsTable_, goodsRows_,
                                                                     "user_goods_order_cell");
  adapter->setVTCellForRowAtIndexPath([weak](auto& a, TableView&, const IndexPath& ip) {
    auto cell = a.reusableCell();
    auto self = weak.lock();
    const auto& hold = (*a.content())[ip.row];
    labelIn(cell, 240)->setText(attr(hold, "datetime"));
    // A flattened hold does not carry its cinema, so the name comes from the cinema group the row
    // falls in.
    labelIn(cell, 241)->setText(self ? attr(self->cinemaOfGoodsRow(ip.row), "cinemaName") : "");
    labelIn(cell, 242)->setText(attr(hold, "id"));
    return cell;
  });
  adapter->setVTDidSelectRowAtIndexPath([weak](auto& a, TableView& t, const IndexPath& ip) {
    t.deselectRowAtIndexPath(ip, true);
    auto self = weak.lock();
    if (!self) return;
    // Passes the cinema element and the hold's id, which the full fetch needs.
    self->loadHoldInfoDetailWithCinemaInfo(self->cinemaOfGoodsRow(ip.row),
                                           attr((*a.content())[ip.row], "id"));
  });
  adapter->apply();
  // Stored so the adapter outlives this method.
  goodsAdapter_ = adapter;

  // The first ticket load runs with the loading overlay shown and the query button off; both are
  // restored when the answer arrives.
  showLoadingWithText(std::nullopt);
  setQueryEnabled(false);
  loadUserOrdersWithHandler([weak] {
    auto s = weak.lock();
    if (!s) return;
    s->hideLoadingText();
    s->setQueryEnabled(true);
  });
}

void VTUserOrdersViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  // Hides the section menu when this controller sits inside a VTSectionMenuHost; without a host
  // nothing happens.
  if (auto host = VTSectionMenuHost::of(*this)) host->hideMenuView(true);
  kits::Analytics::shared().beginLogPageView(kScreen);
}

void VTUserOrdersViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kScreen);
}

void VTUserOrdersViewController::buildQueryButton() {
  // Called from viewDidLoad and on every tab switch. Each call replaces queryButton_ and the right
  // bar item with a fresh button, so enabled state set on the previous button does not carry over.
  queryButton_ = std::make_shared<Button>(Rect{0, 0, 60, 30});
  queryButton_->setTitle(std::string("查询"));
  queryButton_->titleLabel()->setFont(Font::systemFont(14));
  queryButton_->setTitleColor(Color::white());
  queryButton_->setBackgroundImage(Image::named("member_card_info_modify_button_normal"));
  queryButton_->setBackgroundImage(Image::named("member_card_info_modify_button_highlighted"),
                                   ControlStateHighlighted);
  std::weak_ptr<VTUserOrdersViewController> weak = weakSelf<VTUserOrdersViewController>();
  queryButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        // Queries whichever tab is showing at the time of the tap.
        if (auto s = weak.lock()) s->qryOrderList();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(queryButton_));
}

void VTUserOrdersViewController::setQueryEnabled(bool enabled) {
  // Does nothing until buildQueryButton has created the button.
  if (queryButton_) queryButton_->setEnabled(enabled);
}

void VTUserOrdersViewController::qryOrderList() {
  showLoadingWithText(std::nullopt);
  setQueryEnabled(false);
  std::weak_ptr<VTUserOrdersViewController> weak = weakSelf<VTUserOrdersViewController>();
  // The same completion for both tabs: it clears the overlay and re-enables the query, whatever
  // the answer.
  auto done = [weak] {
    auto s = weak.lock();
    if (!s) return;
    s->hideLoadingText();
    s->setQueryEnabled(true);
  };
  if (showTicket_)
    loadUserOrdersWithHandler(done);
  else
    loadUserGoodsOrdersWithHandler(done);
}

// Always reloads goods orders whatever the tab, since the goods table is the one given to
// setTableView.
void VTUserOrdersViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  showLoadingWithText(std::nullopt);
  setQueryEnabled(false);
  std::weak_ptr<VTUserOrdersViewController> weak = weakSelf<VTUserOrdersViewController>();
  std::weak_ptr<RefreshControl> weakControl = control;
  loadUserGoodsOrdersWithHandler([weak, weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();  // the indicator ends with the answer
    auto s = weak.lock();
    if (!s) return;
    s->hideLoadingText();
    s->setQueryEnabled(true);
  });
}

void VTUserOrdersViewController::loadUserOrdersWithHandler(std::function<void()> handler) {
  // The start is sent exactly as shown. The end sent is the day after the shown end, e.g. an end
  // label on a month's last day sends the next month's first day. An end label that does not parse
  // sends an empty end.
  const std::string start = startDateLabel_->text();
  auto endDay = dates::parse(endDateLabel_->text(), kDay);
  const std::string end = endDay ? dates::format(dates::addDays(*endDay, 1), kDay) : "";
  std::weak_ptr<VTUserOrdersViewController> weak = weakSelf<VTUserOrdersViewController>();
  VTUserService::phoneUserOrdersWithStartDate(
      start, end, [weak, handler](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        // The handler runs before any check, so the overlay and query button are restored on
        // errors and failed results too.
        if (handler) handler();
        auto self = weak.lock();
        if (!self) return;
        if (error) {
          self->showTitleText("影片订单", error->description);
          return;
        }
        // Only a result text of "0" counts as success; anything else shows the message, or
        // nothing, and keeps the previous orders.
        if (!doc || doc->valueForKeyPath("^result").text() != "0") {
          self->showTitleText("影片订单",
                              doc ? doc->valueForKeyPath("^message").text().value_or("") : "");
          return;
        }
        // Set to a list even when empty. A non-null empty list means "loaded, nothing found",
        // while null means "never loaded", which is what onShowTicket tests.
        self->ticketsOrders_ =
            doc->valueForKeyPath("order[]").asList().value_or(VTXMLElementList{});
        if (self->ticketsOrders_->empty()) self->showTitleText("影片订单", "没有订单信息！");
        // An empty list makes classifyTicketsOrders return nullopt, so both sections then report
        // zero rows.
        self->classified_ = self->classifyTicketsOrders();
        self->ticketsTable_->reloadData();
      });
}

std::optional<std::map<std::string, VTXMLElementList>>
VTUserOrdersViewController::classifyTicketsOrders() const {
  // Returns nullopt when nothing has loaded or the list is empty; otherwise the map always holds
  // both keys, even if one list is empty, so the .at lookups elsewhere cannot throw.
  if (!ticketsOrders_ || ticketsOrders_->empty()) return std::nullopt;
  const auto now = dates::now();
  // The current time is compared at minute precision. At 14:05 today, a show today at 14:05 counts
  // as over, one at 14:06 as still to come, and any show yesterday as over.
  const std::string today = dates::format(now, kDay), minute = dates::format(now, "HH:mm");
  std::map<std::string, VTXMLElementList> out{{"NotOverdueData", {}}, {"OverdueData", {}}};
  for (const auto& order : *ticketsOrders_) {
    const std::string day = attr(order, "showDate");
    const std::string time = VTString::formatTimeString(attr(order, "showTime"));
    // Same-format texts compare in date and time order.
    const bool later = day > today || (day == today && time > minute);
    out[later ? "NotOverdueData" : "OverdueData"].push_back(order);
  }
  return out;
}

// Always two sections, even with no data: 0 is "未过期" and 1 is "已过期".
int VTUserOrdersViewController::numberOfSectionsInTableView(TableView&) { return 2; }

int VTUserOrdersViewController::numberOfRowsInSection(TableView&, int section) {
  // Any section index other than 0 or 1, no classified data, or a folded section gives zero rows.
  if (!ticketsOrders_ || !classified_ || section < 0 || section > 1 || collapsed_[section])
    return 0;
  return static_cast<int>(classified_->at(section == 0 ? "NotOverdueData" : "OverdueData").size());
}

std::shared_ptr<TableViewCell> VTUserOrdersViewController::cellForRowAtIndexPath(
    TableView& t, const IndexPath& ip) {
  auto cell = t.dequeueReusableCellWithIdentifier("user_tickets_order_cell");
  // There is no bounds check on the row; it relies on the table asking only for rows that
  // numberOfRowsInSection reported.
  const auto& order = classified_->at(ip.section == 0 ? "NotOverdueData" : "OverdueData")[ip.row];
  labelIn(cell, 240)->setText(attr(order, "filmName"));
  labelIn(cell, 241)->setText(attr(order, "showDate") + " " +
                              VTString::formatTimeString(attr(order, "showTime")));
  labelIn(cell, 242)->setText(yuan(attr(order, "priceTotal")));
  return cell;
}

// Fixed at 30 points, the height of the header view built below.
double VTUserOrdersViewController::heightForHeaderInSection(TableView&, int) { return 30; }

// Rebuilt on every reload of the section. The full-width button toggles folding, and the count
// comes from classified_ whether or not the section is folded.
ViewPtr VTUserOrdersViewController::viewForHeaderInSection(TableView& t, int section) {
  const double w = t.bounds().size.width;
  auto header = std::make_shared<View>(Rect{0, 0, w, 30});
  auto button = std::make_shared<VTBindableButton>(Rect{0, 0, w, 30});
  button->setBackgroundImage(Image::named("user_table_view_section_background"));
  std::weak_ptr<VTUserOrdersViewController> weak = weakSelf<VTUserOrdersViewController>();
  button->setBinding(VTEmbeddedClickBlock([weak, section](const std::shared_ptr<Control>&) {
                       if (auto s = weak.lock()) s->onSectionHeader(section);
                     }),
                     kBindingKeyEmbeddedClick);
  addEmbeddedClickTarget(button);
  header->addSubview(button);
  auto title = std::make_shared<Label>(Rect{10, 0, 160, 30});
  title->setText(section == 0 ? "未过期" : "已过期");
  title->setTextColor(Color::white());
  title->setFont(Font::systemFont(15));
  header->addSubview(title);
  int count = 0;
  if (classified_)
    count =
        static_cast<int>(classified_->at(section == 0 ? "NotOverdueData" : "OverdueData").size());
  auto counter = std::make_shared<Label>(Rect{180, 0, 80, 30});
  counter->setText("共" + std::to_string(count) + "条");
  counter->setTextColor(Color::white());
  counter->setFont(Font::systemFont(13));
  counter->setTextAlignment(TextAlignment::Center);
  counter->setAdjustsFontSizeToFitWidth(true);
  // Lets the 13-point count text shrink to 7 points before it no longer fits.
  counter->setMinimumScaleFactor(7.0 / 13.0);
  header->addSubview(counter);
  auto arrow = std::make_shared<ImageView>(Rect{300, 7, 10, 15});
  arrow->setImage(Image::named("ArrowRight"));
  arrow->setTag(247);
  header->addSubview(arrow);
  // The arrow starts pointing right. For an unfolded section it is animated through a quarter turn
  // to point down over 0.3 s each time the header is built.
  if (!collapsed_[section])
    View::animate(0.3, [arrow] { arrow->setTransform(AffineTransform::rotation(M_PI / 2)); });
  return header;
}

void VTUserOrdersViewController::onSectionHeader(int section) {
  if (section < 0 || section > 1) return;
  // Flips the flag between 0 and 1. Reloading the section rebuilds its header, so both the arrow
  // and the row count follow the new state.
  collapsed_[section] = collapsed_[section] ? 0 : 1;
  ticketsTable_->reloadSections({section}, TableViewRowAnimation::Fade);
}

void VTUserOrdersViewController::didSelectRowAtIndexPath(TableView& t, const IndexPath& ip) {
  t.deselectRowAtIndexPath(ip, true);
  if (!classified_) return;
  const auto& list = classified_->at(ip.section == 0 ? "NotOverdueData" : "OverdueData");
  // Ignores a row beyond the current list, e.g. a tap that lands after a reload shortened it.
  if (ip.row >= static_cast<int>(list.size())) return;
  // The order element is the segue sender; prepareForSegue hands it to the detail screen as
  // "ticketsOrderInfo".
  performSegueWithIdentifier("push_orders_tickets_info_detail", Value::object(list[ip.row]));
}

void VTUserOrdersViewController::loadUserGoodsOrdersWithHandler(std::function<void()> handler) {
  std::weak_ptr<VTUserOrdersViewController> weak = weakSelf<VTUserOrdersViewController>();
  VTUserService::qryUserPosHoldOrderWithHandler(
      [weak, handler](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        if (handler) handler();
        auto self = weak.lock();
        if (!self) return;
        if (error) {
          self->showTitleText("卖品订单", error->description);
          return;
        }
        if (!doc || doc->valueForKeyPath("^result").text() != "0") {
          self->showTitleText("卖品订单",
                              doc ? doc->valueForKeyPath("^message").text().value_or("") : "");
          return;
        }
        self->goodsOrders_ =
            doc->valueForKeyPath("holdDetails.cinema[]").asList().value_or(VTXMLElementList{});
        if (self->goodsOrders_->empty()) self->showTitleText("卖品订单", "没有订单信息!");
        *self->goodsRows_ = self->classifyGoodssOrders();  // the adapter counts this very list
        // Reloading after the in-place replacement makes the adapter count and draw the new rows.
        self->goodsTable_->reloadData();
      });
}

// Flattens the holds in cinema order. For example, cinema A with one hold and cinema B with five
// give row 0 from A and rows 1 to 5 from B.
VTXMLElementList VTUserOrdersViewController::classifyGoodssOrders() const {
  VTXMLElementList out;
  if (!goodsOrders_) return out;
  for (const auto& cinema : *goodsOrders_)
    for (const auto& hold :
         cinema->valueForKeyPath("holdDetail[]").asList().value_or(VTXMLElementList{}))
      out.push_back(hold);
  return out;
}

// Walks a running total of holds per cinema and returns the first cinema whose total passes the
// row. With the A/B example, row 0 gives A (total 1) and row 3 gives B (total 6). A row past the
// end gives null.
VTXMLElementPtr VTUserOrdersViewController::cinemaOfGoodsRow(size_t row) const {
  if (!goodsOrders_) return nullptr;
  size_t total = 0;
  for (const auto& cinema : *goodsOrders_) {
    total += cinema->valueForKeyPath("holdDetail[]").asList().value_or(VTXMLElementList{}).size();
    if (total > row) return cinema;
  }
  return nullptr;
}

void VTUserOrdersViewController::loadHoldInfoDetailWithCinemaInfo(const VTXMLElementPtr& cinema,
                                                                  const std::string& holdId) {
  // Without a cinema there is nothing to query, so no request is made and no overlay is shown.
  if (!cinema) return;
  showLoadingWithText(std::nullopt);
  setQueryEnabled(false);
  std::weak_ptr<VTUserOrdersViewController> weak = weakSelf<VTUserOrdersViewController>();
  // A retry repeats the whole fetch with the same cinema and hold id.
  auto retry = [weak, cinema, holdId] {
    if (auto s = weak.lock()) s->loadHoldInfoDetailWithCinemaInfo(cinema, holdId);
  };
  VTUserService::qryPosHoldOrderWithCinemaId(
      attr(cinema, "cinemaId"), attr(cinema, "cinemaLinkId"), holdId,
      [weak, cinema, retry](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        // The overlay and query button are restored before branching, so every outcome leaves the
        // list usable.
        self->hideLoadingText();
        self->setQueryEnabled(true);
        if (error) {
          // On a transport error, the alert's retry action reruns the same fetch.
          VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
          return;
        }
        if (!doc || doc->valueForKeyPath("^result").text() != "0") {
          VTAlertView::showVTAlertViewWithTitle(
              "提示", doc ? doc->valueForKeyPath("^message").text().value_or("") : "", nullptr,
              retry);
          return;
        }
        // Both values travel under the keys that prepareForSegue reads back.
        ValueDict sender{{"cinemaInfo", Value::object(cinema)}, {"holdDetail", Value::object(doc)}};
        self->performSegueWithIdentifier("push_orders_goods_info_detail", Value(sender));
      });
}

void VTUserOrdersViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  // Without a destination controller there is nothing to hand values to.
  if (!segue.destination) return;
  if (segue.identifier == "push_orders_tickets_info_detail") {
    segue.destination->setValueForKey("ticketsOrderInfo", sender);
  } else if (segue.identifier == "push_orders_goods_info_detail") {
    // The fetched document goes in as "holdDetailInfo" and the cinema element as "cinemaInfo", the
    // keys the goods detail screen takes.
    segue.destination->setValueForKey("holdDetailInfo", sender["holdDetail"]);
    segue.destination->setValueForKey("cinemaInfo", sender["cinemaInfo"]);
  }
}

// ---- tabs --------------------------------------------------------------------------------------

void VTUserOrdersViewController::onShowTicket() {
  showTicket_ = true;
  auto target = showTicketButton_->frame();
  View::animate(0.4, [this, target] { showSelectedView_->setFrame(target); });
  setTitle("影片订单");
  // Rebuilds the query button, replacing the previous one and its enabled state.
  buildQueryButton();
  ticketsHolder_->setHidden(false);
  goodsHolder_->setHidden(true);
  showTicketButton_->setEnabled(false);
  showGoodsButton_->setEnabled(true);
  // Queries only if the ticket list has never loaded successfully, since a failed answer leaves it
  // null; otherwise the earlier list is shown again without a request.
  if (!ticketsOrders_) qryOrderList();
}

void VTUserOrdersViewController::onShowGoods() {
  showTicket_ = false;
  auto target = showGoodsButton_->frame();
  View::animate(0.4, [this, target] { showSelectedView_->setFrame(target); });
  setTitle("卖品订单");
  buildQueryButton();
  goodsHolder_->setHidden(false);
  ticketsHolder_->setHidden(true);
  showGoodsButton_->setEnabled(false);
  showTicketButton_->setEnabled(true);
  // Likewise, the goods orders are fetched only on the first switch, or after earlier attempts
  // never succeeded.
  if (!goodsOrders_) qryOrderList();
}

// ---- date picker -------------------------------------------------------------------------------

void VTUserOrdersViewController::onShowBeginDatePickerClick() {
  // queryTime_ records which label the picker writes: 1 is the start and 2 the end. Any other
  // value, such as the 0 set in viewDidLoad, makes confirming change nothing.
  queryTime_ = 1;
  // A label that does not parse falls back to today for the start, and to the start for the end.
  auto start = dates::parse(startDateLabel_->text(), kDay).value_or(dates::now());
  auto end = dates::parse(endDateLabel_->text(), kDay).value_or(start);
  // The start can go back up to 100 years but never past the current end date.
  datePicker_->setMinimumDate(yearsFrom(start, -100));
  datePicker_->setMaximumDate(end);
  datePicker_->setDate(start);
  // The query stays disabled while the picker is open; closeDatePicker turns it back on.
  setQueryEnabled(false);
  pickerHolder_->setHidden(false);
  pickerHolder_->layer().addTransition(
      {TransitionType::Push, TransitionSubtype::FromTop, 0.4, AnimationCurve::EaseInOut}, "picker");
  dismissControl_->setHidden(false);
}

void VTUserOrdersViewController::onShowEndDatePickerClick() {
  queryTime_ = 2;
  auto start = dates::parse(startDateLabel_->text(), kDay).value_or(dates::now());
  auto end = dates::parse(endDateLabel_->text(), kDay).value_or(start);
  // Mirrors the start picker: the end can never precede the start, and can reach up to 100 years
  // past the current end.
  datePicker_->setMinimumDate(start);
  datePicker_->setMaximumDate(yearsFrom(end, 100));
  datePicker_->setDate(end);
  setQueryEnabled(false);
  pickerHolder_->setHidden(false);
  pickerHolder_->layer().addTransition(
      {TransitionType::Push, TransitionSubtype::FromTop, 0.4, AnimationCurve::EaseInOut}, "picker");
  dismissControl_->setHidden(false);
}

void VTUserOrdersViewController::onConfirmDatePickClick() {
  // Only the label chosen by queryTime_ changes. Nothing reloads until the query button is tapped.
  const std::string day = dates::format(datePicker_->date(), kDay);
  if (queryTime_ == 1) startDateLabel_->setText(day);
  if (queryTime_ == 2) endDateLabel_->setText(day);
  closeDatePicker();
}

void VTUserOrdersViewController::onCancelDatePickClick() { closeDatePicker(); }
void VTUserOrdersViewController::onDismissDatePickerClick() { closeDatePicker(); }

// The single close path for confirm, cancel and tapping outside. It re-enables the query button
// and slides the picker down.
void VTUserOrdersViewController::closeDatePicker() {
  dismissControl_->setHidden(true);
  setQueryEnabled(true);
  // The transition is added before hiding, so the hide is animated instead of instant.
  pickerHolder_->layer().addTransition(
      {TransitionType::Push, TransitionSubtype::FromBottom, 0.4, AnimationCurve::EaseInOut},
      "picker");
  pickerHolder_->setHidden(true);
}
