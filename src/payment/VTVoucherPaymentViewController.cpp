/*
 * Pays a ticket order with electronic vouchers. It shows one code field per ticket, grouped under
 * a header per ticket type, below a barcode reader area and a payment count-down row. Key-value
 * properties set before loading feed `viewDidLoad`, which builds the fields, the count-down timer
 * and the reader; `viewWillAppear` sizes the table and opens scanning, and `viewWillDisappear`
 * detaches the reader again. A scanned code is written into the field of `currentIndexPath_` and
 * selection moves to the next row. Confirming collects every code and checks out through the
 * order, and the answer leads to an error with a retry, the unknown-outcome notice, or
 * `push_paid`, whose preparation stops the three timers and sends a text message.
 */
#include "src/payment/VTVoucherPaymentViewController.h"

#include <algorithm>
#include <cstdio>

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTStringUtility.h"
#include "src/service/VTGlobalService.h"

using namespace rg;

namespace {

// Reuse identifier shared by `registerCell` and `dequeueReusableCellWithIdentifier`.
constexpr const char* kVoucherCell = "voucher_cell";
// Fixed heights of the reader area, count-down row and confirm bar; `layoutForTyping` stacks them
// from these values.
constexpr double kScanHeight = 200, kTimeRowHeight = 30, kConfirmBarHeight = 60;
const Color kGrey = Color::rgb(141, 141, 141);
const Color kOrange = Color::rgb(254, 132, 16);

// Accepts either a date object or a Unix time given as an integer or double. Anything else gives
// nullopt, which leaves the count-down label untouched.
std::optional<dates::Date> dateFrom(const Value& v) {
  if (auto d = v.asObject<dates::Date>()) return *d;
  if (v.type() == Value::Type::Integer || v.type() == Value::Type::Double)
    return dates::fromUnix(v.asDouble());
  return std::nullopt;
}

}  // namespace

// Each property pairs a setter with an optional getter for key-value access. `order` keeps the raw
// value for passing on in `push_paid` and also a parsed copy that the rest of the screen uses.
// `endTime` can be set but not read back.
VTVoucherPaymentViewController::VTVoucherPaymentViewController() {
  setEdgesForExtendedLayout(RectEdgeNone);
  defineProperty(
      "order",
      [this](const Value& v) {
        orderValue_ = v;
        order_ = VTPayableOrder::fromValue(v);
      },
      [this] { return orderValue_; });
  defineProperty(
      "cinemaConfig", [this](const Value& v) { cinemaConfig_ = v.asObject<VTXMLDocument>(); },
      [this] { return Value::object<VTXMLDocument>(cinemaConfig_); });
  defineProperty("endTime", [this](const Value& v) { endTime_ = dateFrom(v); });
  defineProperty(
      "mobileNumStr", [this](const Value& v) { mobileNumStr_ = v.asString(); },
      [this] { return Value(mobileNumStr_); });
  defineProperty(
      "selectedSeats", [this](const Value& v) { selectedSeats_ = v; },
      [this] { return selectedSeats_; });
}

// Stops all three timers and drops every notification registration made for this object.
VTVoucherPaymentViewController::~VTVoucherPaymentViewController() {
  for (auto* t : {&timer_, &movingScanLightTimer_, &switchScanTimer_})
    if (*t) (*t)->invalidate();
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Builds the fixed views at the root's width. The reader view itself is attached later by
// `openReader`, and the shot image and scan light are added to the scan area only then, above it.
void VTVoucherPaymentViewController::loadView() {
  VTBaseViewController::loadView();
  auto root = view();
  const double width = root->bounds().size.width;
  root->setBackgroundColor(Color::rgb(236, 236, 238));

  scanAreaView_ = std::make_shared<View>(Rect{0, 0, width, kScanHeight});
  scanAreaView_->setBackgroundColor(Color::black());
  scanAreaView_->setClipsToBounds(true);
  root->addSubview(scanAreaView_);
  shotImageView_ = std::make_shared<ImageView>(scanAreaView_->bounds());
  shotImageView_->setHidden(true);
  shotImageView_->setContentMode(ContentMode::ScaleAspectFit);
  sacnLightView_ = std::make_shared<View>(Rect{20, kLightTop, width - 40, 2});
  sacnLightView_->setBackgroundColor(Color::rgb(60, 220, 90));

  timeRow_ = std::make_shared<View>(Rect{0, kScanHeight, width, kTimeRowHeight});
  timeRow_->setBackgroundColor(Color::white());
  root->addSubview(timeRow_);
  auto caption = std::make_shared<Label>(Rect{12, 0, 120, kTimeRowHeight});
  caption->setText("剩余支付时间：");
  caption->setFont(Font::systemFont(13));
  caption->setTextColor(kGrey);
  timeRow_->addSubview(caption);
  timeleftLabel_ = std::make_shared<Label>(Rect{132, 0, 120, kTimeRowHeight});
  timeleftLabel_->setFont(Font::boldSystemFont(15));
  timeleftLabel_->setTextColor(Color::rgb(235, 15, 0));
  timeRow_->addSubview(timeleftLabel_);

  ticketTypesScrollView_ = std::make_shared<ScrollView>(Rect{0, 0, width, 0});
  ticketTypesScrollView_->setAutoresizingMask(AutoresizingFlexibleHeight);
  root->addSubview(ticketTypesScrollView_);
  // Handing over the scroll view lets the base class scroll the edited field clear of the
  // keyboard.
  setScrollView(ticketTypesScrollView_);  // the base keeps the edited field above the keyboard
  ticketTypesTableView_ = std::make_shared<TableView>(Rect{0, 0, width, 0});
  ticketTypesTableView_->setScrollEnabled(false);
  ticketTypesTableView_->setBackgroundColor(Color::rgb(236, 236, 238));
  ticketTypesScrollView_->addSubview(ticketTypesTableView_);
  // Cells hold no field of their own. Tag 161 is the white box, 160 its caption, and 240 a hidden
  // placeholder whose frame `cellForRowAtIndexPath` gives to whichever text field it moves in.
  ticketTypesTableView_->registerCell(kVoucherCell, [width](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    auto box = std::make_shared<View>(Rect{10, 8, width - 20, 44});
    box->setTag(161);
    box->setBackgroundColor(Color::white());
    cell->contentView()->addSubview(box);
    auto label = std::make_shared<Label>(Rect{10, 0, 72, 44});
    label->setTag(160);
    label->setText("电子券号");
    label->setFont(Font::systemFont(14));
    label->setTextColor(kGrey);
    box->addSubview(label);
    auto placeholder = std::make_shared<View>(Rect{84, 0, width - 20 - 90, 44});
    placeholder->setTag(240);
    placeholder->setHidden(true);
    box->addSubview(placeholder);
    return cell;
  });

  // The bar is pinned to the bottom with a flexible top margin, so it stays at the bottom edge
  // when the root's height changes.
  confirmBar_ = std::make_shared<View>(
      Rect{0, root->bounds().size.height - kConfirmBarHeight, width, kConfirmBarHeight});
  confirmBar_->setBackgroundColor(Color::white());
  confirmBar_->setAutoresizingMask(AutoresizingFlexibleTopMargin);
  root->addSubview(confirmBar_);
  auto confirm = std::make_shared<Button>(Rect{20, 10, width - 40, 40});
  confirm->setTitle(std::string("确认支付"));
  confirm->setTitleColor(Color::white());
  confirm->setBackgroundColor(Color::rgb(235, 97, 0));
  confirm->layer().cornerRadius = 4;
  confirm->titleLabel()->setFont(Font::boldSystemFont(17));
  // Control targets capture a weak self so the button does not keep the screen alive.
  auto weak = weakSelf<VTVoucherPaymentViewController>();
  confirm->addTarget(
      this,
      [weak](auto&&) {
        if (auto self = weak.lock()) self->onConfirm();
      },
      ControlEventTouchUpInside);
  confirmBar_->addSubview(confirm);
  // Sets the starting frames, since the scroll view was created with zero height.
  layoutForTyping(false);
}

// Typing: the reader folds to nothing at the top and the count-down row moves up to it, giving
// the list the room a field needs above the keyboard; otherwise the reader, the row, then the
// list down to the confirm bar.
void VTVoucherPaymentViewController::layoutForTyping(bool typing) {
  // For example, on a 480-high view the list starts at 230 and is 190 high when not typing, and
  // starts at 30 and is 390 high when typing; `max` keeps the height from going negative on a very
  // short view.
  const Rect bounds = view()->bounds();
  const double width = bounds.size.width;
  const double reader = typing ? 0 : kScanHeight;
  scanAreaView_->setFrame({0, 0, width, reader});
  timeRow_->setFrame({0, reader, width, kTimeRowHeight});
  const double top = reader + kTimeRowHeight;
  ticketTypesScrollView_->setFrame(
      {0, top, width, std::max(0.0, bounds.size.height - top - kConfirmBarHeight)});
}

void VTVoucherPaymentViewController::keyboardWasShown(const Notification& notification) {
  // The layout change is animated over the keyboard's own duration before the base class adjusts
  // the scroll view for the shown keyboard.
  View::animate(Keyboard::kAnimationDuration, [this] { layoutForTyping(true); });
  VTBaseViewController::keyboardWasShown(notification);
}

void VTVoucherPaymentViewController::keyboardWillBeHidden(const Notification& notification) {
  // Here the base class goes first and the layout is restored afterwards, the reverse of the order
  // used when the keyboard appears.
  VTBaseViewController::keyboardWillBeHidden(notification);
  View::animate(Keyboard::kAnimationDuration, [this] { layoutForTyping(false); });
}

void VTVoucherPaymentViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();  // takes the inputs from `ext`
  setTitle("券购票");
  auto weak = weakSelf<VTVoucherPaymentViewController>();
  // The timer repeats every second and holds only a weak self, so it ends on its own once the
  // screen is gone. `countDown` invalidates it once the order is paid or time has run out.
  timer_ = RunLoop::main().scheduleTimer(1, true, [weak](Timer&) {
    if (auto self = weak.lock()) self->countDown();
  });

  // The three per-type arrays stay index-aligned: the group, its ticket count, and whether its
  // section is open.
  ticketTypes_.clear();
  ticketTypeNums_.clear();
  ticketTypeStatus_.clear();
  if (order_)
    for (const auto& group : order_->itemGroups()) {
      ticketTypes_.push_back(group);
      ticketTypeNums_.push_back(group.count);
      ticketTypeStatus_.push_back(true);
    }

  // One field per ticket, not per type. The fields live in `textFields_` in running order and are
  // moved into whichever cell shows their row.
  const int64_t fields = order_ ? order_->ticketCount() : 0;
  std::vector<ViewPtr> all;
  auto delegate = std::static_pointer_cast<TextFieldDelegate>(as<VTBaseViewController>());
  for (int64_t i = 0; i < fields; ++i) {
    auto field = std::make_shared<TextField>();
    field->setTextColor(kGrey);
    field->setClearButtonMode(TextFieldViewMode::WhileEditing);
    field->setPlaceholder("请输入电子券号");
    field->setFont(Font::systemFont(15));
    field->setKeyboardType(KeyboardType::ASCIICapable);
    field->setDelegate(delegate);
    textFields_.push_back(field);
    all.push_back(field);
  }
  // Keyboard controls step through the fields in the same order, with the base class acting as
  // their delegate.
  auto controls = KeyboardControls::withFields(all);
  controls->setDelegate(
      std::static_pointer_cast<KeyboardControlsDelegate>(as<VTBaseViewController>()));
  setKeyboardControls(controls);

  expandStatusArray_.assign(ticketTypes_.size(), "open");
  ticketTypesTableView_->setDataSource(
      std::static_pointer_cast<TableViewDataSource>(as<VTVoucherPaymentViewController>()));
  ticketTypesTableView_->setTableDelegate(
      std::static_pointer_cast<TableViewDelegate>(as<VTVoucherPaymentViewController>()));
  ticketTypesTableView_->reloadData();
  // The first row is also recorded in `currentIndexPath_` here, so a scan made before any tap
  // fills the first field.
  if (!ticketTypes_.empty()) {
    ticketTypesTableView_->selectRowAtIndexPath(IndexPath{0, 0}, false,
                                                TableViewScrollPosition::None);
    currentIndexPath_ = IndexPath{0, 0};
  }

  // The reader is built once and only attached in `openReader`. Interleaved 2 of 5 decoding is
  // turned off for it.
  reader_ = std::make_shared<kits::BarcodeReaderViewController>();
  reader_->setSymbologyEnabled(kits::BarcodeSymbology::Interleaved2of5, false);
  reader_->setReaderDelegate(
      std::static_pointer_cast<kits::BarcodeReaderDelegate>(as<VTVoucherPaymentViewController>()));
}

void VTVoucherPaymentViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  kits::Analytics::shared().beginLogPageView("VTVoucherPaymentViewController");
  // The light is put back at the top so that `moveScanLight`, which toggles by comparing with
  // `kLightTop`, starts from a known end.
  Rect light = sacnLightView_->frame();
  light.origin.y = kLightTop;
  sacnLightView_->setFrame(light);
  layoutForTyping(false);  // the keyboard is down when the screen comes
  onOpenScanning();
  // 30 points per type and 60 per ticket.
  double height = 0;
  // The table is made as tall as all its headers and rows, so it never scrolls itself (scrolling
  // is off) and the outer scroll view, 10 taller, does the scrolling.
  for (size_t i = 0; i < ticketTypes_.size(); ++i)
    height += kHeaderHeight + kRowHeight * ticketTypeNums_[i];
  Rect f = ticketTypesTableView_->frame();
  f.size.height = height;
  ticketTypesTableView_->setFrame(f);
  ticketTypesScrollView_->setContentSize({f.size.width, height + 10});
  // Registered on every appearance because `viewWillDisappear` removes all of this object's
  // observers.
  registerForKeyboardNotifications();
}

void VTVoucherPaymentViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // `openReader`, called from `viewWillAppear`, only starts the reader when `isVisible()` holds.
  // This starts it once the screen is on view if it is not yet running.
  if (isScanning_ && reader_ && !reader_->isRunning()) reader_->start();
}

void VTVoucherPaymentViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTVoucherPaymentViewController");
  // The reader is stopped and detached as a child view controller; `openReader` re-attaches it the
  // next time, since its parent then differs.
  onCloseScanning();
  // The reader leaves the screen; the count-down goes on.
  if (reader_) {
    reader_->stop();
    reader_->willMoveToParentViewController(nullptr);
    reader_->view()->removeFromSuperview();
    reader_->removeFromParentViewController();
  }
  isScanning_ = false;
  if (auto k = keyboardControls()) k->setActiveField(nullptr);
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTVoucherPaymentViewController::openReader() {
  if (!reader_) return;
  // The parent check keeps a second open from adding the reader and its overlays twice.
  if (reader_->parentViewController().get() != this) {
    addChildViewController(reader_);
    reader_->view()->setFrame(scanAreaView_->bounds());
    scanAreaView_->addSubview(reader_->view());
    reader_->didMoveToParentViewController(this);
    scanAreaView_->addSubview(shotImageView_);
    scanAreaView_->addSubview(sacnLightView_);
  }
  if (isVisible() && !reader_->isRunning()) reader_->start();
}

void VTVoucherPaymentViewController::setScanButton(bool scanning) {
  // A new button replaces the old one on each call. It shows the action opposite to the current
  // state (close while scanning, open otherwise), and its target captures `scanning` to call the
  // matching method.
  scanButton_ = std::make_shared<Button>(Rect{0, 0, 23, 23});
  scanButton_->setImage(Image::named(scanning ? "ScanCloseButton" : "ScanOpenButton"));
  scanButton_->setAccessibilityIdentifier(scanning ? "voucher.closeScanning"
                                                   : "voucher.openScanning");
  auto weak = weakSelf<VTVoucherPaymentViewController>();
  scanButton_->addTarget(
      this,
      [weak, scanning](auto&&) {
        if (auto self = weak.lock()) scanning ? self->onCloseScanning() : self->onOpenScanning();
      },
      ControlEventTouchUpInside);
  // The item stays disabled while the one-shot timer that releases a frozen scan frame is still
  // pending.
  const bool enabled = !switchScanTimer_ || !switchScanTimer_->isValid();
  auto item = std::make_shared<BarButtonItem>(scanButton_);
  item->setEnabled(enabled);
  navigationItem().setRightBarButtonItem(item);
}

void VTVoucherPaymentViewController::onOpenScanning() {
  setScanButton(true);
  isScanning_ = true;
  scanAreaView_->setHidden(false);
  scanAreaView_->setBackgroundColor(Color::black());
  // Opening while a frozen frame is showing cancels its release timer and does the release at
  // once: the shot is hidden and the button enabled.
  if (switchScanTimer_) {
    switchScanTimer_->invalidate();
    switchScanTimer_.reset();
    shotImageView_->setHidden(true);
    if (auto item = navigationItem().rightBarButtonItem()) item->setEnabled(true);
  }
  startScanLight();
  openReader();
}

void VTVoucherPaymentViewController::onCloseScanning() {
  setScanButton(false);
  isScanning_ = false;
  scanAreaView_->setHidden(true);
  scanAreaView_->setBackgroundColor(Color::clear());
  stopScanLight();
  if (reader_) reader_->stop();
}

void VTVoucherPaymentViewController::startScanLight() {
  sacnLightView_->setHidden(false);
  if (movingScanLightTimer_) movingScanLightTimer_->invalidate();
  auto weak = weakSelf<VTVoucherPaymentViewController>();
  // The light moves once a second, and each move is a one-second animation, so it sweeps back and
  // forth continuously.
  movingScanLightTimer_ = RunLoop::main().scheduleTimer(1, true, [weak](Timer&) {
    if (auto self = weak.lock()) self->moveScanLight();
  });
}

void VTVoucherPaymentViewController::stopScanLight() {
  sacnLightView_->setHidden(true);
  if (movingScanLightTimer_) movingScanLightTimer_->invalidate();
  movingScanLightTimer_.reset();
}

void VTVoucherPaymentViewController::moveScanLight() {
  auto light = sacnLightView_;
  Rect target = light->frame();
  // Any y other than `kLightTop` sends the light to the top, so an unexpected position falls back
  // into the cycle.
  target.origin.y = target.origin.y == kLightTop ? kLightBottom : kLightTop;
  View::animate(1, [light, target] { light->setFrame(target); });
}

void VTVoucherPaymentViewController::countDown() {
  // Once the order is paid the count-down stops without touching the label.
  if (order_ && order_->isPaid()) {
    if (timer_) timer_->invalidate();
    return;
  }
  if (!endTime_) return;
  // Seconds left until `endTime_`. At or below zero the timer stops and the label shows 0:0.
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(*endTime_ - dates::now());
  int64_t seconds = left.count();
  if (seconds <= 0) {
    if (timer_) timer_->invalidate();
    seconds = 0;
  }
  char text[32];
  // Minutes are taken from the remainder within the hour, so for 754 seconds the label reads
  // "12:34".
  std::snprintf(text, sizeof text, "%d:%d", static_cast<int>((seconds % 3600) / 60),
                static_cast<int>(seconds % 60));
  timeleftLabel_->setText(text);
}

void VTVoucherPaymentViewController::stopTimers() {
  for (auto* t : {&timer_, &movingScanLightTimer_, &switchScanTimer_})
    if (*t) (*t)->invalidate();
}

// Timers are stopped before leaving so none fires during or after the pop.
void VTVoucherPaymentViewController::goBack() {
  stopTimers();
  VTBaseViewController::goBack();
}

int VTVoucherPaymentViewController::numberOfSectionsInTableView(TableView&) {
  return static_cast<int>(ticketTypes_.size());
}

int VTVoucherPaymentViewController::numberOfRowsInSection(TableView&, int section) {
  if (section < 0 || static_cast<size_t>(section) >= ticketTypes_.size()) return 0;
  // A closed section reports no rows while its header still shows; a section outside the range
  // also gives zero.
  return ticketTypeStatus_[section] ? ticketTypeNums_[section] : 0;
}

// Turns a row into the index of its field by adding the ticket counts of all earlier sections.
// With counts {2, 3}, section 1 row 1 gives 1 + 2 = 3, the fourth field.
int VTVoucherPaymentViewController::runningIndex(const IndexPath& ip) const {
  int index = ip.row;
  for (int s = 0; s < ip.section && static_cast<size_t>(s) < ticketTypeNums_.size(); ++s)
    index += ticketTypeNums_[s];
  return index;
}

std::shared_ptr<TableViewCell> VTVoucherPaymentViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  // The box is copied out of its subviews first because removing views while walking the live list
  // would change it.
  auto cell = table.dequeueReusableCellWithIdentifier(kVoucherCell);
  auto box = cell->contentView()->viewWithTag(161);
  // A reused cell may still hold another row's field.
  for (auto& sub : std::vector<ViewPtr>(box->subviews()))
    if (std::dynamic_pointer_cast<TextField>(sub)) sub->removeFromSuperview();
  const int index = runningIndex(ip);
  if (index >= 0 && static_cast<size_t>(index) < textFields_.size()) {
    auto field = textFields_[static_cast<size_t>(index)];
    // The field takes the placeholder's frame and is restyled by whether it is editing, since a
    // reload can re-place a field that is being edited.
    field->setFrame(box->viewWithTag(240)->frame());
    box->addSubview(field);
    styleField(*field, field->isFirstResponder());
  }
  return cell;
}

// Every section gets the image header; sections outside the range get it without labels.
ViewPtr VTVoucherPaymentViewController::viewForHeaderInSection(TableView& table, int section) {
  const double width = table.bounds().size.width;
  auto header = std::make_shared<ImageView>(Rect{0, 0, width, kHeaderHeight});
  header->setImage(Image::named("ScheduleCinema"));
  if (section < 0 || static_cast<size_t>(section) >= ticketTypes_.size()) return header;
  const auto& type = ticketTypes_[section];
  auto name = std::make_shared<Label>(Rect{12, 0, 150, kHeaderHeight});
  name->setText(type.name);
  name->setFont(Font::boldSystemFont(14));
  name->setTextColor(Color::white());
  header->addSubview(name);
  auto price = std::make_shared<Label>(Rect{160, 0, 90, kHeaderHeight});
  price->setText("￥" + VTYuanText(type.price));
  price->setTextAlignment(TextAlignment::Right);
  price->setFont(Font::systemFont(14));
  price->setTextColor(Color::rgb(235, 15, 0));
  header->addSubview(price);
  // The count label fills from x 250 to 12 short of the right edge, matching the name label's 12
  // inset on the left.
  auto count = std::make_shared<Label>(Rect{250, 0, width - 262, kHeaderHeight});
  count->setText(std::to_string(ticketTypeNums_[section]) + "张");
  count->setTextAlignment(TextAlignment::Right);
  count->setFont(Font::systemFont(14));
  count->setTextColor(Color::rgb(235, 15, 0));
  header->addSubview(count);
  return header;
}

void VTVoucherPaymentViewController::didSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
  currentIndexPath_ = ip;
}

// Editing turns the caption and text black and draws a 1.5 orange border on the box; otherwise
// both are grey and the border width is zero. A field with no box only has its own colour changed.
void VTVoucherPaymentViewController::styleField(TextField& field, bool editing) {
  auto box = field.superview();
  auto label = box ? std::dynamic_pointer_cast<Label>(box->viewWithTag(160)) : nullptr;
  if (label) label->setTextColor(editing ? Color::black() : kGrey);
  field.setTextColor(editing ? Color::black() : kGrey);
  if (box) {
    box->layer().borderWidth = editing ? 1.5 : 0;
    box->layer().borderColor = kOrange;
    box->layer().cornerRadius = 4;
  }
}

void VTVoucherPaymentViewController::textFieldDidBeginEditing(TextField& field) {
  VTBaseViewController::textFieldDidBeginEditing(field);
  styleField(field, true);
}

void VTVoucherPaymentViewController::textFieldDidEndEditing(TextField& field) {
  styleField(field, false);
}

// Each symbol is handled in turn, and with no selected row the whole batch stops after one alert.
// The frame is frozen over the reader and the scan button disabled until a one-second timer
// releases both; the timer is scheduled only when none is pending.
void VTVoucherPaymentViewController::didReadSymbols(kits::BarcodeReaderViewController&,
                                                    const std::vector<kits::BarcodeSymbol>& symbols,
                                                    const std::shared_ptr<Image>& frame) {
  auto weak = weakSelf<VTVoucherPaymentViewController>();
  for (const auto& symbol : symbols) {
    if (!currentIndexPath_) {
      Alert::make("提示", "请先选择对应的券号输入框！", "返回")->show();
      return;
    }
    shotImageView_->setImage(frame);
    shotImageView_->setHidden(false);
    if (auto item = navigationItem().rightBarButtonItem()) item->setEnabled(false);
    if (!switchScanTimer_ || !switchScanTimer_->isValid()) {
      switchScanTimer_ = RunLoop::main().scheduleTimer(1, false, [weak](Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->shotImageView_->setHidden(true);
        if (auto item = self->navigationItem().rightBarButtonItem()) item->setEnabled(true);
        self->switchScanTimer_.reset();
      });
    }
    bool listed = false;
    // A code already present in any field is refused with a message and the next symbol is tried.
    for (const auto& field : textFields_) listed = listed || field->text() == symbol.data;
    if (listed) {
      showTitleText(std::nullopt, std::string("电子券号已在列表中！"));
      continue;
    }
    const int index = runningIndex(*currentIndexPath_);
    if (index < 0 || static_cast<size_t>(index) >= textFields_.size()) continue;
    textFields_[static_cast<size_t>(index)]->setText(symbol.data);
    // Reloading the row re-runs `cellForRowAtIndexPath`, which puts the filled field back into its
    // cell.
    ticketTypesTableView_->reloadRowsAtIndexPaths({*currentIndexPath_},
                                                  TableViewRowAnimation::None);
    // Moving on lets several scans fill consecutive fields without any taps.
    selectNextRow();
  }
}

void VTVoucherPaymentViewController::selectNextRow() {
  // An empty table has no sections, so returning here also keeps the modulo below from dividing by
  // zero.
  if (!currentIndexPath_ || ticketTypes_.empty()) return;
  IndexPath next = *currentIndexPath_;
  auto& table = *ticketTypesTableView_;
  if (next.row + 1 < numberOfRowsInSection(table, next.section)) {
    ++next.row;
  } else {
    const int sections = numberOfSectionsInTableView(table);
    // After the last row of a section, selection moves to row 0 of the next section, wrapping from
    // the last section back to the first.
    next = IndexPath{(next.section + 1) % sections, 0};
  }
  table.selectRowAtIndexPath(next, true, TableViewScrollPosition::None);
  didSelectRowAtIndexPath(table, next);
}

void VTVoucherPaymentViewController::onConfirm() {
  // A checkout that may have spent the vouchers is not paid again: the customer is told of it.
  if (order_ && order_->checkoutOutcomeUnknown()) return tellCheckoutOutcomeUnknown(nullptr);
  // Every field must be filled before anything is sent. The codes go in running order, and the
  // empty-field message comes before the check for an order.
  std::vector<std::string> codes;
  for (const auto& field : textFields_) {
    if (field->text().empty()) {
      showTitleText(std::nullopt, std::string("电子券号不能为空！"));
      return;
    }
    codes.push_back(field->text());
  }
  if (!order_) return;
  // Loading is shown and the back button hidden until `checkoutAnswered` restores them.
  showLoadingWithText(std::nullopt);
  hideBackButton();
  auto weak = weakSelf<VTVoucherPaymentViewController>();
  order_->checkoutWithVouchers(
      codes, [weak](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, OptError error) {
        if (auto self = weak.lock()) self->checkoutAnswered(error);
      });
}

// Repeats the earlier checkout through the order rather than sending the codes again; this is the
// retry offered by the unknown-outcome notice.
void VTVoucherPaymentViewController::retryCheckout() {
  if (!order_) return;
  showLoadingWithText(std::nullopt);
  hideBackButton();
  auto weak = weakSelf<VTVoucherPaymentViewController>();
  order_->retryCheckout([weak](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, OptError error) {
    if (auto self = weak.lock()) self->checkoutAnswered(error);
  });
}

void VTVoucherPaymentViewController::checkoutAnswered(const OptError& error) {
  hideLoadingText();
  showBackButton();
  auto weak = weakSelf<VTVoucherPaymentViewController>();
  // An error whose outcome is unknown gets the notice with its own retry; any other error offers
  // an alert whose retry runs `onConfirm` again with the fields as they are then.
  if (error && order_->checkoutOutcomeUnknown()) return tellCheckoutOutcomeUnknown(&*error);
  if (error) {
    VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
      if (auto again = weak.lock()) again->onConfirm();
    });
    return;
  }
  // On success the raw order value and the configuration go on to the paid screen.
  performSegue("push_paid",
               ValueDict{{"order", orderValue_}, {"cinemaConfig", Value::object(cinemaConfig_)}});
}

void VTVoucherPaymentViewController::tellCheckoutOutcomeUnknown(const Error* error) {
  auto weak = weakSelf<VTVoucherPaymentViewController>();
  VTPayableOrder::showCheckoutOutcomeUnknown(*order_, error, [weak] {
    if (auto self = weak.lock()) self->retryCheckout();
  });
}

void VTVoucherPaymentViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  // Only the paid segue ends this screen's work: the ticketing screen's timer is told to stop,
  // this screen's timers stop, and the message goes out.
  if (segue.identifier != "push_paid") return;
  NotificationCenter::defaultCenter().post(kVTNotificationTicketingInvalidateTimer);
  stopTimers();
  sendMessage();
}

void VTVoucherPaymentViewController::sendMessage() {
  // Nothing is sent without an order, without permission from the cinema configuration, or when
  // the number is empty or only whitespace.
  if (!order_ || !VTGlobal::allowSendingMessage(cinemaConfig_, 1)) return;
  if (mobileNumStr_.find_first_not_of(" \t\r\n") == std::string::npos) return;
  const auto facts = order_->facts();
  char content[1024];
  // Missing order facts become empty strings in the text, and `snprintf` cuts anything beyond the
  // buffer's 1023 bytes.
  std::snprintf(content, sizeof content,
                "您已成功购买%d张%s的影票，开映时间：%s %s，取票号：%s，请提前到场取票观看!",
                static_cast<int>(order_->ticketCount()), facts.cinemaName.value_or("").c_str(),
                facts.showDate.value_or("").c_str(),
                VTString::formatTimeString(facts.showTime.value_or("")).c_str(),
                facts.confirmationId.value_or("").c_str());
  std::string phone = mobileNumStr_;
  // A number starting with "+86" loses those three characters before sending.
  if (phone.rfind("+86", 0) == 0) phone = phone.substr(3);
  sendMessageWithParameters({{"cinemaLinkId", facts.cinemaLinkId.value_or("")},
                             {"phoneNo", phone},
                             {"content", content},
                             {"invokeType", "fixTicket"},
                             {"specialIdentity", facts.bookingId.value_or("")},
                             {"system", "手机调用"}});
}

void VTVoucherPaymentViewController::sendMessageWithParameters(const VTParameters& parameters) {
  auto weak = weakSelf<VTVoucherPaymentViewController>();
  VTGlobalService::sendMessageWithParameters(
      parameters,
      [weak, parameters](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        auto root = doc ? doc->rootElement() : nullptr;
        // A send counts as failed on a transport error, on a missing root element, or when the
        // root's `result` attribute is anything but "0".
        const bool failed =
            error || !root || root->attributeForName("result") != std::optional<std::string>("0");
        // One repeat, then silence.
        if (failed && self->sendingMsgTimes_ == 0) {
          ++self->sendingMsgTimes_;
          self->sendMessageWithParameters(parameters);
        }
      });
}
