/*
 * Lists the ticket orders with status 2 from the shared object store in a table where one row at a
 * time expands to show its confirmation code as a QR code or a Code 128 barcode. loadView
 * registers a cell factory that builds every subview once and tags it 240–252.
 * cellForRowAtIndexPath finds those views by tag, fills them from an order and rebinds the row and
 * code buttons to onRow and showCode. selectedIndex_ is the shared state: it sets each row's
 * height and arrow turn, and onRow changes it and reloads the affected rows. In edit mode, rows
 * whose show has started can be deleted from both the store and orders_.
 */
#include "src/ticketing/VTLocalOrderViewController.h"

#include <cmath>
#include <cstdio>

#include "platform/kits/BarcodeWriter.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/store/KeyedArchive.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/Utility/VTStringUtility.h"
#include "src/ticketing/VTTicketOrder.h"

using namespace rg;

namespace {

const char* const kPageName = "VTLocalOrderViewController";
// Row heights. The cell's panel and code views are always laid out at the expanded height, and a
// collapsed row only clips off everything below 100 points.
constexpr double kCollapsed = 100, kExpanded = 390;
constexpr double kPi = 3.14159265358979323846;

// Every text view in the cell comes from here, with a transparent background so the dark panel
// shows through.
std::shared_ptr<Label> makeLabel(const Rect& frame, int tag, double size, Color color,
                                 bool bold = false) {
  auto l = std::make_shared<Label>(frame);
  l->setTag(tag);
  l->setFont(bold ? Font::boldSystemFont(size) : Font::systemFont(size));
  l->setTextColor(color);
  l->setBackgroundColor(Color::clear());
  return l;
}

std::shared_ptr<VTBindableButton> makeCodeButton(const Rect& frame, int tag, const char* title) {
  auto b = std::make_shared<VTBindableButton>(frame);
  b->setTag(tag);
  b->setTitle(std::string(title));
  // The chosen code's button is the plain one; the other is highlighted.
  b->setTitleColor(Color::rgb(255, 196, 60));
  b->setTitleColor(Color::white(0.75), ControlStateHighlighted);
  return b;
}

// The layout is built once per cell at the width captured in loadView. Later code reaches the
// views only by tag, so each tag must stay unique within the content view.
std::shared_ptr<TableViewCell> makeOrderCell(double w) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "order_cell");
  cell->setBackgroundColor(Color::clear());
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setClipsToBounds(true);
  auto content = cell->contentView();
  content->setClipsToBounds(true);
  auto panel = std::make_shared<View>(Rect{6, 4, w - 12, kExpanded - 8});
  panel->setBackgroundColor(Color::white(0, 0.35));
  panel->layer().cornerRadius = 4;
  content->addSubview(panel);
  // The row button covers the 100-point collapsed area. It is added before the labels so they draw
  // above it.
  auto row = std::make_shared<VTBindableButton>(Rect{0, 0, w, kCollapsed});
  row->setTag(240);
  content->addSubview(row);
  const Color gold = Color::rgb(255, 196, 60);
  content->addSubview(makeLabel({14, 8, w - 110, 22}, 241, 16, Color::white(), true));
  content->addSubview(makeLabel({14, 32, w - 110, 18}, 242, 13, Color::white(0.85)));
  content->addSubview(makeLabel({14, 52, w - 110, 18}, 243, 13, Color::white(0.85)));
  // Holds label 244. setUpSeatLabel widens that label to fit its text and sets this view's content
  // size to match.
  auto seats = std::make_shared<ScrollView>(Rect{14, 74, w - 150, 20});
  seats->setBackgroundColor(Color::clear());
  seats->setShowsHorizontalScrollIndicator(false);
  seats->setUserInteractionEnabled(false);
  seats->addSubview(makeLabel({0, 0, w - 150, 20}, 244, 13, Color::white(0.85)));
  content->addSubview(seats);
  auto pickup = makeLabel({w - 132, 72, 100, 22}, 245, 15, gold, true);
  pickup->setTextAlignment(TextAlignment::Right);
  content->addSubview(pickup);
  auto amount = makeLabel({w - 100, 8, 68, 22}, 246, 15, Color::white());
  amount->setTextAlignment(TextAlignment::Right);
  content->addSubview(amount);
  auto arrow = std::make_shared<ImageView>(Rect{w - 30, 42, 16, 16});
  arrow->setTag(247);
  arrow->setImage(Image::named("LocalOrderArrow"));
  content->addSubview(arrow);
  // Splits the width between the two code buttons. For example, w = 320 gives half = 140, so the
  // buttons span x 20–160 and 160–300.
  const double half = (w - 40) / 2;
  // Added before the buttons, so it sits behind whichever one it is moved over.
  auto marker = std::make_shared<View>(Rect{20, 104, half, 30});
  marker->setTag(250);
  marker->setBackgroundColor(Color::white(1, 0.18));
  marker->layer().cornerRadius = 4;
  content->addSubview(marker);
  content->addSubview(makeCodeButton({20, 104, half, 30}, 248, "二维码"));
  content->addSubview(makeCodeButton({20 + half, 104, half, 30}, 249, "条形码"));
  // The QR view and the barcode holder share the same area; only their alpha decides which one is
  // visible.
  auto qr = std::make_shared<ImageView>(Rect{(w - 200) / 2, 150, 200, 200});
  qr->setTag(251);
  qr->setBackgroundColor(Color::white());
  content->addSubview(qr);
  auto holder = std::make_shared<View>(Rect{(w - 280) / 2, 160, 280, 180});
  holder->setTag(252);
  holder->setBackgroundColor(Color::white());
  holder->addSubview(std::make_shared<ImageView>(Rect{0, 0, 280, 180}));
  content->addSubview(holder);
  return cell;
}

// Appends ":00" after the formatted show time so that canEditRowAtIndexPath can pass a full
// date-time string to formatDateTimeString.
std::string showStartText(const store::ManagedObject& o) {
  return o.text("showDate") + " " + VTString::formatTimeString(o.text("showTime")) + ":00";
}

}  // namespace

void VTLocalOrderViewController::loadView() {
  VTBaseViewController::loadView();
  // Dark, as the sections are; the main screen's picture, when there is one, lies over it.
  view()->setBackgroundColor(Color::rgb(38, 32, 44));
  const Rect b = view()->bounds();
  table_ = std::make_shared<TableView>(Rect{0, 64, b.size.width, b.size.height - 64});
  table_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  table_->setBackgroundColor(Color::clear());
  table_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  const double w = b.size.width;
  // Captures the width at load time, so all cells are laid out for the view's width as it was
  // then.
  table_->registerCell("order_cell", [w](const std::string&) { return makeOrderCell(w); });
  view()->addSubview(table_);
  setTableView(table_);
  VTSectionMenuHost::makeRoomForButton(*table_);
}

void VTLocalOrderViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("离线订单");
  // No row starts expanded.
  selectedIndex_ = kVTLocalOrderNoneSelected;
  auto self = as<VTLocalOrderViewController>();
  table_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  table_->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  // The first load lists the newest payment first, while a pull-to-refresh uses the opposite
  // order.
  orders_ = fetch(true);
  table_->reloadData();
  setUpRightButton();
}

void VTLocalOrderViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView(kPageName);
  if (auto host = VTSectionMenuHost::of(*this)) host->showMenuView(true);
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(false, true);
}

void VTLocalOrderViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}

// Returns an empty list when there is no shared store. newestFirst is inverted into the
// orderPaidAt sort flag, so false sorts the oldest payment first.
std::vector<store::ObjectPtr> VTLocalOrderViewController::fetch(bool newestFirst) const {
  auto store = store::ObjectStore::shared();
  if (!store) return {};
  return store->fetch({"TicketOrderEntity",
                       {{"status", store::StoreValue(static_cast<long long>(2))}},
                       {{"orderPaidAt", !newestFirst}}});
}

void VTLocalOrderViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  // selectedIndex_ is left as it is, so the same row position stays expanded under the new
  // ordering.
  orders_ = fetch(false);  // oldest payment first after a pull, as the list has always done
  table_->reloadData();
  if (control) control->endRefreshing();
}

void VTLocalOrderViewController::setUpRightButton() {
  editButton_ = std::make_shared<Button>(Rect{0, 0, 62, 32});
  editButton_->setBackgroundImage(Image::named("GoodsButton"));
  editButton_->setBackgroundImage(Image::named("GoodsButtonHighlighted"), ControlStateHighlighted);
  editButton_->setTitle(std::string("编辑"));
  editButton_->titleLabel()->setFont(Font::systemFont(14));
  // Weak capture, so the button's closure does not keep the controller alive.
  std::weak_ptr<VTLocalOrderViewController> weak = as<VTLocalOrderViewController>();
  editButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onModify();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(editButton_));
}

void VTLocalOrderViewController::onModify() {
  // Flips the table's edit state, then updates the button's title and highlight to match the new
  // state.
  const bool editing = !table_->isEditing();
  table_->setEditing(editing, true);
  editButton_->setTitle(std::string(editing ? "完成" : "编辑"));
  editButton_->setHighlighted(editing);
}

// Joins the seats with two spaces, for example "5排12号  5排13号". It skips null seats and uses an
// empty string for a missing row or column. It then widens the label to the text's width while
// keeping its height.
void VTLocalOrderViewController::setUpSeatLabel(Label& label,
                                                const std::vector<VTSeatPtr>& lockSeats) {
  std::string text;
  for (const auto& seat : lockSeats)
    if (seat)
      text += (text.empty() ? "" : "  ") + seat->rowId.value_or("") + "排" +
              seat->columnId.value_or("") + "号";
  label.setText(text);
  Size size = label.sizeThatFits({1e6, label.bounds().size.height});
  size.height = label.bounds().size.height;
  Rect f = label.frame();
  f.size = size;
  label.setFrame(f);
  if (auto scroller = dynamic_cast<ScrollView*>(label.superview())) scroller->setContentSize(size);
}

// Only the row equal to selectedIndex_ gets the expanded height.
double VTLocalOrderViewController::heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
  return selectedIndex_ == ip.row ? kExpanded : kCollapsed;
}

std::shared_ptr<TableViewCell> VTLocalOrderViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("order_cell");
  // An out-of-range row gets the dequeued cell back unfilled.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= orders_.size()) return cell;
  const auto& o = *orders_[static_cast<size_t>(ip.row)];
  auto content = cell->contentView();
  // Looks a view up by tag and casts it. This depends on makeOrderCell having placed a Label under
  // that tag.
  auto label = [&](int tag) { return std::dynamic_pointer_cast<Label>(content->viewWithTag(tag)); };
  label(241)->setText(o.text("filmName"));
  label(242)->setText(o.text("showDate") + " " + VTString::formatTimeString(o.text("showTime")));
  label(243)->setText(o.text("cinemaName"));
  // If the archived seat bytes cannot be read, the seat label is set to empty text.
  auto seats = store::unarchiveObjects<VTSeat>(o.bytes("lockSeats"));
  setUpSeatLabel(*label(244), seats.value_or(std::vector<VTSeatPtr>{}));
  const std::string code = o.text("confirmationId");
  label(245)->setText(code);
  char amount[64];
  // totalPrice is stored in hundredths. For example, 3850 becomes "￥38.50".
  std::snprintf(amount, sizeof amount, "￥%.2f",
                static_cast<double>(o.integer("totalPrice")) / 100.0);
  label(246)->setText(amount);
  const bool expanded = selectedIndex_ == ip.row;
  auto arrow = content->viewWithTag(247);
  // Resets to identity first so the rotation is set from zero rather than added to a reused cell's
  // old turn. Expanded rows get a quarter turn.
  arrow->setTransform(AffineTransform::identity());
  arrow->setTransform(AffineTransform::rotation(expanded ? kPi / 2 : 0));

  auto qr = std::dynamic_pointer_cast<ImageView>(content->viewWithTag(251));
  auto holder = content->viewWithTag(252);
  // The barcode image view is the only subview the factory adds to the holder.
  auto barcode = std::dynamic_pointer_cast<ImageView>(holder->subviews().back());
  kits::BarcodeWriter::showQRCode(*qr, code);
  kits::BarcodeWriter::showCode128(*barcode, code);
  auto qrButton = std::dynamic_pointer_cast<VTBindableButton>(content->viewWithTag(248));
  auto barButton = std::dynamic_pointer_cast<VTBindableButton>(content->viewWithTag(249));
  auto marker = content->viewWithTag(250);
  // Each fill resets a reused cell to show the QR code, so one order's barcode choice does not
  // carry over to another order.
  qr->setAlpha(1);
  holder->setAlpha(0);
  marker->setFrame(qrButton->frame());
  qrButton->setHighlighted(false);
  barButton->setHighlighted(true);

  // The bindings are replaced on every fill, so the closures hold no row index. Each handler works
  // out its own row or sibling views from the sender.
  std::weak_ptr<VTLocalOrderViewController> weak = as<VTLocalOrderViewController>();
  qrButton->setBinding(VTEmbeddedClickBlock([weak](const std::shared_ptr<Control>& sender) {
                         if (auto s = weak.lock()) s->showCode(sender, true);
                       }),
                       kBindingKeyEmbeddedClick);
  barButton->setBinding(VTEmbeddedClickBlock([weak](const std::shared_ptr<Control>& sender) {
                          if (auto s = weak.lock()) s->showCode(sender, false);
                        }),
                        kBindingKeyEmbeddedClick);
  auto row = std::dynamic_pointer_cast<VTBindableButton>(content->viewWithTag(240));
  row->setSelected(expanded);
  row->setBinding(VTEmbeddedClickBlock([weak](const std::shared_ptr<Control>& sender) {
                    if (auto s = weak.lock()) s->onRow(sender);
                  }),
                  kBindingKeyEmbeddedClick);
  // Removing the controller as a target before adding it again stops reused buttons from gathering
  // duplicate targets.
  for (const auto& b : {qrButton, barButton, row}) {
    b->removeTarget(this);
    addEmbeddedClickTarget(b);
  }
  return cell;
}

// Finds the sibling views through the sender's superview, the cell's content view. It slides the
// marker under the tapped button, cross-fades the QR view and the barcode holder, and marks the
// other button highlighted.
void VTLocalOrderViewController::showCode(const std::shared_ptr<Control>& sender, bool qr) {
  auto content = sender ? sender->superview() : nullptr;
  if (!content) return;
  auto marker = content->viewWithTag(250);
  auto qrView = content->viewWithTag(251);
  auto holder = content->viewWithTag(252);
  // The opposite button: 249 when QR is chosen, 248 when the barcode is.
  auto other = std::dynamic_pointer_cast<Control>(content->viewWithTag(qr ? 249 : 248));
  const Rect frame = sender->frame();
  View::animate(0.4, [=] {
    marker->setFrame(frame);
    qrView->setAlpha(qr ? 1 : 0);
    holder->setAlpha(qr ? 0 : 1);
  });
  sender->setHighlighted(false);
  if (other) other->setHighlighted(true);
}

void VTLocalOrderViewController::onRow(const std::shared_ptr<Control>& sender) {
  // Taps do nothing while the table is in edit mode.
  if (table_->isEditing()) return;
  View* v = sender.get();
  TableViewCell* cell = nullptr;
  while (v && !(cell = dynamic_cast<TableViewCell*>(v))) v = v->superview();
  auto ip = cell ? table_->indexPathForCell(cell) : std::nullopt;
  if (!ip) return;
  // Tapping the expanded row collapses it and leaves no row selected.
  if (selectedIndex_ == ip->row) {
    selectedIndex_ = kVTLocalOrderNoneSelected;
    table_->reloadRowsAtIndexPaths({*ip}, TableViewRowAnimation::Automatic);
    return;
  }
  std::vector<IndexPath> rows;
  // The old row is reloaded too, so it shrinks, but only if its index is still inside orders_. For
  // example, with row 2 open, tapping row 5 reloads rows 2 and 5 and sets selectedIndex_ to 5.
  if (selectedIndex_ != kVTLocalOrderNoneSelected &&
      selectedIndex_ < static_cast<int64_t>(orders_.size()))
    rows.push_back({0, static_cast<int>(selectedIndex_)});
  rows.push_back(*ip);
  selectedIndex_ = ip->row;
  table_->reloadRowsAtIndexPaths(rows, TableViewRowAnimation::Automatic);
}

// A row can be deleted only once its show start has been parsed and lies before now. A start that
// cannot be parsed blocks deletion.
bool VTLocalOrderViewController::canEditRowAtIndexPath(TableView&, const IndexPath& ip) {
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= orders_.size()) return false;
  auto start = VTString::formatDateTimeString(showStartText(*orders_[static_cast<size_t>(ip.row)]));
  return start && *start < dates::now();
}

void VTLocalOrderViewController::commitEditingStyle(TableView& table,
                                                    TableViewCellEditingStyle style,
                                                    const IndexPath& ip) {
  // Only deletion is handled; any other editing style is ignored.
  if (style != TableViewCellEditingStyle::Delete) return;
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= orders_.size()) return;
  // The order is removed from the store and saved only when a store exists. The list and table row
  // are removed either way.
  if (auto store = store::ObjectStore::shared()) {
    store->remove(orders_[static_cast<size_t>(ip.row)]);
    store->save();
  }
  orders_.erase(orders_.begin() + ip.row);
  table.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Fade);
}
