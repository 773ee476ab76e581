/*
 * Lets the user pick how to pay. A buy/book tab pair chooses whether buyPaymentTypes or
 * bookPaymentTypes fills the table, and the member-card row expands into a card list run by a
 * child controller. loadView builds the notice panel, tabs, table and confirm bar; showTipsView
 * later resizes them all from the notice's measured height. The choice lives in select, which
 * holds an integer method code or a card element, while bookingMethod_ picks both the code list
 * and the notice text. Cards are fetched on each appearance, on pull-to-refresh and on card-change
 * notifications, and confirming hands select, the cards and bookingMethod_ to didSelectMethod
 * before popping.
 */
#include "src/payment/VTPaymentMethodViewController.h"

#include <cmath>

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/Window.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobalTools.h"
#include "src/account/VTUser.h"
#include "src/payment/VTMemberCardService.h"
#include "src/payment/VTPaymentChoice.h"
#include "src/payment/VTPaymentMethods.h"

using namespace rg;

namespace {

// Reuse identifiers for the three row kinds; kReloadCell is the placeholder row shown when the
// current code list is empty.
constexpr const char* kMethodCell = "payment_type_cell";
constexpr const char* kMemberCardCell = "payment_type_membercard_cell";
constexpr const char* kReloadCell = "reload_cell";
// Heights in points for the tab strip and the bottom confirm bar, and the least height the notice
// panel takes even when its text is shorter or empty.
constexpr double kTabHeight = 40, kConfirmBarHeight = 60, kTipsMin = 45;
// Title top for rows whose design has no detail line; rows with a detail line move the title up to
// 5 to make room for it.
constexpr double kDesignedTitleTop = 11;
// Used to turn the member-card arrow a quarter turn (-π/2) while the card list is collapsed.
constexpr double kPi = 3.14159265358979323846;

// Anything that is not an array gives an empty list; each element is narrowed to 32 bits.
std::vector<int32_t> codesFrom(const Value& v) {
  std::vector<int32_t> out;
  if (v.isArray())
    for (const auto& item : v.asArray()) out.push_back(static_cast<int32_t>(item.asInt()));
  return out;
}

// Inverse of codesFrom, widening each code to 64 bits for the Value array.
Value valueFromCodes(const std::vector<int32_t>& codes) {
  ValueArray out;
  for (int32_t c : codes) out.emplace_back(static_cast<int64_t>(c));
  return Value(out);
}

// Tags the label so cell code can find it again with viewWithTag, adds it to parent and returns it
// for further setup.
std::shared_ptr<Label> label(View& parent, const Rect& frame, int tag, double size, Color color) {
  auto l = std::make_shared<Label>(frame);
  l->setTag(tag);
  l->setFont(Font::systemFont(size));
  l->setTextColor(color);
  parent.addSubview(l);
  return l;
}

}  // namespace

// Exposes the configuration fields as named properties so an opener can set them by key before the
// screen appears; each setter converts from Value and each getter converts back.
VTPaymentMethodViewController::VTPaymentMethodViewController() {
  setEdgesForExtendedLayout(RectEdgeNone);  // the notice starts below the bar
  defineProperty(
      "buyPaymentTypes", [this](const Value& v) { buyPaymentTypes = codesFrom(v); },
      [this] { return valueFromCodes(buyPaymentTypes); });
  defineProperty(
      "bookPaymentTypes", [this](const Value& v) { bookPaymentTypes = codesFrom(v); },
      [this] { return valueFromCodes(bookPaymentTypes); });
  // Goes through setBookingMethod so a change also slides the tab highlight; before loadView the
  // highlight does not exist and placeTabHighlight returns early.
  defineProperty(
      "bookingMethod",
      [this](const Value& v) { setBookingMethod(static_cast<int32_t>(v.asInt())); },
      [this] { return Value(static_cast<int64_t>(bookingMethod_)); });
  defineProperty(
      "showBookMethodTab", [this](const Value& v) { showBookMethodTab = v.asBool(); },
      [this] { return Value(showBookMethodTab); });
  defineProperty(
      "memberCardFlag", [this](const Value& v) { memberCardFlag = v.asBool(); },
      [this] { return Value(memberCardFlag); });
  // Kept as a raw Value: an integer method code, a card element object, or empty for no choice.
  defineProperty(
      "select", [this](const Value& v) { select = v; }, [this] { return select; });
  // setMemberCards makes a new shared list, so a child controller handed the previous pointer
  // keeps the old list until the member-card row is configured again.
  defineProperty(
      "memberCards", [this](const Value& v) { setMemberCards(VTPaymentChoice::cardsFromValue(v)); },
      [this] { return VTPaymentChoice::valueFromCards(memberCards()); });
  defineProperty(
      "cinemaLinkId", [this](const Value& v) { cinemaLinkId = v.asString(); },
      [this] { return Value(cinemaLinkId); });
  defineProperty(
      "cinemaName", [this](const Value& v) { cinemaName = v.asString(); },
      [this] { return Value(cinemaName); });
  defineProperty(
      "isAllowApplyCard", [this](const Value& v) { isAllowApplyCard = v.asBool(); },
      [this] { return Value(isAllowApplyCard); });
  // Write-only: a Value that does not hold a DidSelectMethod clears the callback, and onConfirm
  // then only pops.
  defineProperty("didSelectMethod", [this](const Value& v) {
    auto f = v.asObject<DidSelectMethod>();
    didSelectMethod = f ? *f : DidSelectMethod();
  });
}

// Drops the notification blocks registered in viewDidLoad; those blocks hold only weak references
// to the controller.
VTPaymentMethodViewController::~VTPaymentMethodViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTPaymentMethodViewController::setMemberCards(VTXMLElementList cards) {
  memberCards_ = std::make_shared<VTXMLElementList>(std::move(cards));
}

// The frames set here assume a notice of kTipsMin and a 300-point table; showTipsView replaces
// them once the notice text is known.
void VTPaymentMethodViewController::loadView() {
  VTBaseViewController::loadView();
  auto root = view();
  const double width = root->bounds().size.width;
  root->setBackgroundColor(Color::rgb(236, 236, 238));

  tipsPanel_ = std::make_shared<View>(Rect{0, 0, width, kTipsMin});
  tipsPanel_->setBackgroundColor(Color::rgb(255, 248, 230));
  root->addSubview(tipsPanel_);
  tipsTextView_ = std::make_shared<TextView>(Rect{8, 0, width - 16, kTipsMin});
  tipsTextView_->setEditable(false);
  tipsTextView_->setFont(Font::systemFont(12));
  tipsTextView_->setTextColor(Color::rgb(120, 96, 60));
  tipsTextView_->setBackgroundColor(Color::clear());
  tipsPanel_->addSubview(tipsTextView_);

  bookMethodTapView_ = std::make_shared<View>(Rect{0, kTipsMin, width, kTabHeight});
  bookMethodTapView_->setBackgroundColor(Color::white());
  root->addSubview(bookMethodTapView_);
  // Highlight behind the active tab, half the width with an orange underline; placeTabHighlight
  // slides it between the two buttons' x positions.
  buttonBackgroundView_ = std::make_shared<View>(Rect{0, 0, width / 2, kTabHeight});
  buttonBackgroundView_->setBackgroundColor(Color::rgb(255, 236, 222));
  auto underline = std::make_shared<View>(Rect{0, kTabHeight - 3, width / 2, 3});
  underline->setBackgroundColor(Color::rgb(235, 97, 0));
  buttonBackgroundView_->addSubview(underline);
  bookMethodTapView_->addSubview(buttonBackgroundView_);
  // Button blocks capture a weak self so the controls do not keep the controller alive.
  auto weak = weakSelf<VTPaymentMethodViewController>();
  // Captures by reference only while loadView runs; the target block it installs copies weak and
  // buy.
  auto tab = [&](const Rect& frame, const std::string& title, bool buy) {
    auto b = std::make_shared<Button>(frame);
    b->setTitle(title);
    b->setTitleColor(Color::rgb(60, 60, 60));
    b->titleLabel()->setFont(Font::systemFont(15));
    b->addTarget(
        this,
        [weak, buy](auto&&) {
          if (auto self = weak.lock()) buy ? self->onBuyType() : self->onBookType();
        },
        ControlEventTouchUpInside);
    bookMethodTapView_->addSubview(b);
    return b;
  };
  // The left tab sets bookingMethod_ to 2 (buy), the right tab to 1 (book).
  buyTypeButton_ = tab({0, 0, width / 2, kTabHeight}, "购票", true);
  bookTypeButton_ = tab({width / 2, 0, width / 2, kTabHeight}, "订票", false);

  paymentTableView_ = std::make_shared<TableView>(Rect{0, kTipsMin + kTabHeight, width, 300});
  paymentTableView_->setBackgroundColor(Color::rgb(236, 236, 238));
  root->addSubview(paymentTableView_);
  setTableView(paymentTableView_);

  // Pinned to the bottom; the flexible top margin keeps it there if the root view is resized.
  confirmBar_ = std::make_shared<View>(
      Rect{0, root->bounds().size.height - kConfirmBarHeight, width, kConfirmBarHeight});
  confirmBar_->setBackgroundColor(Color::white());
  confirmBar_->setAutoresizingMask(AutoresizingFlexibleTopMargin);
  root->addSubview(confirmBar_);
  confirmButton_ = std::make_shared<Button>(Rect{20, 10, width - 40, 40});
  confirmButton_->setTitle(std::string("确定"));
  confirmButton_->setTitleColor(Color::white());
  confirmButton_->setBackgroundColor(Color::rgb(235, 97, 0));
  confirmButton_->layer().cornerRadius = 4;
  confirmButton_->titleLabel()->setFont(Font::boldSystemFont(17));
  confirmButton_->addTarget(
      this,
      [weak](auto&&) {
        if (auto self = weak.lock()) self->onConfirm();
      },
      ControlEventTouchUpInside);
  confirmBar_->addSubview(confirmButton_);

  // Width is captured by value because the cell factories run later, on first dequeue.
  const double cellWidth = width;
  // Tags shared by the cell kinds: 240 icon, 241 title, 242 detail label or arrow, 243 check
  // button or inner table; cellForRowAtIndexPath finds the views by these numbers.
  paymentTableView_->registerCell(kMethodCell, [cellWidth](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    auto content = cell->contentView();
    auto icon = std::make_shared<ImageView>(Rect{12, 7.5, 30, 30});
    icon->setTag(240);
    content->addSubview(icon);
    label(*content, {54, kDesignedTitleTop, 200, 22}, 241, 15, Color::rgb(40, 40, 40));
    // Starts hidden; only rows whose design has a detail line show it.
    label(*content, {54, 26, 230, 15}, 242, 11, Color::rgb(141, 141, 141))->setHidden(true);
    auto mark = std::make_shared<VTBindableButton>(Rect{cellWidth - 40, 7.5, 30, 30});
    mark->setTag(243);
    mark->setImage(Image::named("PaymentCheckbox"));
    mark->setImage(Image::named("PaymentCheckboxSelected"), ControlStateSelected);
    content->addSubview(mark);
    return cell;
  });
  // Clipping on both cell and content keeps the inner card table, which starts at y = kRowHeight,
  // from drawing over later rows when the row is collapsed.
  paymentTableView_->registerCell(kMemberCardCell, [cellWidth](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->setClipsToBounds(true);
    auto content = cell->contentView();
    content->setClipsToBounds(true);
    auto icon = std::make_shared<ImageView>(Rect{12, 7.5, 30, 30});
    icon->setTag(240);
    content->addSubview(icon);
    label(*content, {54, kDesignedTitleTop, 200, 22}, 241, 15, Color::rgb(40, 40, 40));
    auto arrow = std::make_shared<ImageView>(Rect{cellWidth - 33, 14.5, 16, 16});
    arrow->setTag(242);
    arrow->setImage(Image::named("PaymentArrow"));
    content->addSubview(arrow);
    // Zero height until cellForRowAtIndexPath sizes it from the row height.
    auto inner = std::make_shared<TableView>(Rect{10, kRowHeight, cellWidth - 20, 0});
    inner->setTag(243);
    inner->setBackgroundColor(Color::rgb(248, 248, 248));
    VTMemberCardSubTableViewTableViewController::registerCells(*inner);
    content->addSubview(inner);
    return cell;
  });
  paymentTableView_->registerCell(kReloadCell, [](const std::string& id) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    auto l = label(*cell->contentView(), {12, 11, 280, 22}, 240, 14, Color::rgb(141, 141, 141));
    l->setText("暂无可用的支付方式");
    return cell;
  });
}

// Runs after loadView, so the highlight can be placed without animation at the initial
// bookingMethod_.
void VTPaymentMethodViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  setTitle("支付方式");
  placeTabHighlight(false);
  auto self = as<VTPaymentMethodViewController>();
  paymentTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  paymentTableView_->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));

  auto weak = weakSelf<VTPaymentMethodViewController>();
  auto& center = NotificationCenter::defaultCenter();
  // Either card-change notification reloads the card list with the labelled loading indicator.
  for (const char* name : {kVTNotificationMemberCardChange, kVTNotificationMemberCardInfoChange})
    center.addObserver(this, name, [weak](const Notification&) {
      if (auto s = weak.lock()) s->reloadMemberCards();
    });

  // If the storyboard or identifier yields nothing, or an object of another type, memberCardTable_
  // stays empty and the member-card row is drawn without an inner list wired up.
  auto* storyboard = Storyboard::storyboardWithName("VTTicketingStoryboard");
  auto sub = std::dynamic_pointer_cast<VTMemberCardSubTableViewTableViewController>(
      storyboard ? storyboard->instantiateViewControllerWithIdentifier(
                       "VTMemberCardSubTableViewTableViewController")
                 : nullptr);
  if (sub) {
    addChildViewController(sub);
    // Stored weakly; cellForRowAtIndexPath locks it each time it configures the member-card row.
    memberCardTable_ = sub;
  }
}

void VTPaymentMethodViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationController()) nav->setNavigationBarHidden(false, true);
  kits::Analytics::shared().beginLogPageView("VTPaymentMethodViewController");
  // Hides the tab strip when the opener turns tabs off; showTipsView, called next, sets every
  // frame again from the notice height.
  if (!showBookMethodTab) {
    bookMethodTapView_->setHidden(true);
    const Rect b = view()->bounds();
    paymentTableView_->setFrame({0, 0, b.size.width, b.size.height - 70});
  }
  showTipsView();
}

void VTPaymentMethodViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  // Fetches cards on every appearance, with no completion work.
  loadMemberCardsWithHandler(nullptr);
}

void VTPaymentMethodViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView("VTPaymentMethodViewController");
}

// The request holds the refresh control weakly; its spinner stops once the load finishes, on
// success or error.
void VTPaymentMethodViewController::dropViewDidBeginRefreshing(
    const std::shared_ptr<RefreshControl>& control) {
  std::weak_ptr<RefreshControl> weakControl = control;
  loadMemberCardsWithHandler([weakControl] {
    if (auto c = weakControl.lock()) c->endRefreshing();
  });
}

void VTPaymentMethodViewController::setBookingMethod(int32_t method) {
  bookingMethod_ = method;
  placeTabHighlight(true);
}

// Moves to the book tab when bookingMethod_ is 1 and to the buy tab for any other value, 0
// included, over 0.4 s when animated.
void VTPaymentMethodViewController::placeTabHighlight(bool animated) {
  if (!buttonBackgroundView_) return;
  auto highlight = buttonBackgroundView_;
  const double x =
      bookingMethod_ == 1 ? bookTypeButton_->frame().origin.x : buyTypeButton_->frame().origin.x;
  auto move = [highlight, x] {
    Rect f = highlight->frame();
    f.origin.x = x;
    highlight->setFrame(f);
  };
  if (animated)
    View::animate(0.4, move);
  else
    move();
}

std::string VTPaymentMethodViewController::titleSuffix() const {
  // 0 means no method yet and gives a fixed suffix; any other value takes its text from
  // VTBookingMethodText.
  return bookingMethod_ == 0 ? std::string("支付") : VTBookingMethodText(bookingMethod_);
}

// Book (1) uses bookPaymentTypes; 2, 0 and every other value use buyPaymentTypes.
const std::vector<int32_t>& VTPaymentMethodViewController::shownTypes() const {
  return bookingMethod_ == 1 ? bookPaymentTypes : buyPaymentTypes;
}

// Tapping the active tab does nothing; switching clears select so no row of the new list starts
// checked.
void VTPaymentMethodViewController::onBuyType() {
  if (bookingMethod_ == 2) return;
  setBookingMethod(2);
  select = Value();
  paymentTableView_->reloadData();
  showTipsView();
}

void VTPaymentMethodViewController::onBookType() {
  if (bookingMethod_ == 1) return;
  setBookingMethod(1);
  select = Value();
  paymentTableView_->reloadData();
  showTipsView();
}

// Lays out top down: the panel takes the measured text height, at least kTipsMin, then the tabs,
// then the table down to the confirm bar. Example: a 600-point view with a 30-point notice gives a
// 45 panel, tabs at 45 to 85, and a table 600 − 45 − 40 − 60 = 455 high.
void VTPaymentMethodViewController::showTipsView() {
  if (!isViewLoaded()) return;
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  // Only methods 1 and 2 have notices; a hidden panel is still sized from whatever text the view
  // last held.
  if (bookingMethod_ == 1 || bookingMethod_ == 2) {
    auto notice = bookingMethod_ == 1 ? config.bookingNotice() : config.buyNotice();
    tipsTextView_->setText(notice.value_or(""));
    tipsPanel_->setHidden(false);
  } else {
    tipsPanel_->setHidden(true);
  }
  const Rect b = view()->bounds();
  // The comparison runs in float, so the measured height is narrowed before it is checked against
  // kTipsMin.
  const float needed = static_cast<float>(VTGlobalTools::textViewHeightForTextView(*tipsTextView_));
  const double panel = needed > static_cast<float>(kTipsMin) ? needed : kTipsMin;
  tipsPanel_->setFrame({0, 0, b.size.width, panel});
  tipsTextView_->setFrame({8, 0, b.size.width - 16, panel});
  bookMethodTapView_->setFrame({0, panel, b.size.width, kTabHeight});
  paymentTableView_->setFrame({0, panel + kTabHeight, b.size.width,
                               b.size.height - panel - kTabHeight - kConfirmBarHeight});
  confirmBar_->setFrame({0, b.size.height - kConfirmBarHeight, b.size.width, kConfirmBarHeight});
}

// At least one row, so an empty code list still shows the placeholder.
int VTPaymentMethodViewController::numberOfRowsInSection(TableView&, int) {
  return std::max<int>(1, static_cast<int>(shownTypes().size()));
}

// Plain rows and the collapsed card row are kRowHeight. The expanded card row shows up to 6 cards
// on screens over 480 points high, else 4, plus 90 points, or 135 with no cards. Example: 8 cards
// on a tall screen give 6 × kRowHeight + 90.
double VTPaymentMethodViewController::heightForRowAtIndexPath(TableView&, const IndexPath& ip) {
  const auto& types = shownTypes();
  if (static_cast<size_t>(ip.row) >= types.size() || types[ip.row] != VTPaymentMethodMemberCard ||
      !memberCardFlag)
    return kRowHeight;
  const size_t cap = Screen::main().bounds().size.height > 480 ? 6 : 4;
  const size_t n = std::min(memberCards_->size(), cap);
  return n == 0 ? 135 : kRowHeight * static_cast<double>(n) + 90;
}

std::shared_ptr<TableViewCell> VTPaymentMethodViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  const auto& types = shownTypes();
  // An empty list means the placeholder is the only row, as numberOfRowsInSection guarantees.
  if (types.empty()) return table.dequeueReusableCellWithIdentifier(kReloadCell);
  const int32_t code = types[static_cast<size_t>(ip.row)];
  const std::string suffix = titleSuffix();
  auto weak = weakSelf<VTPaymentMethodViewController>();

  if (code == VTPaymentMethodMemberCard) {
    auto cell = table.dequeueReusableCellWithIdentifier(kMemberCardCell);
    auto content = cell->contentView();
    std::dynamic_pointer_cast<ImageView>(content->viewWithTag(240))
        ->setImage(Image::named("PaymentMemeberCard"));
    std::dynamic_pointer_cast<Label>(content->viewWithTag(241))->setText("会员卡" + suffix);
    auto inner = std::dynamic_pointer_cast<TableView>(content->viewWithTag(243));
    // Sized from the table the row spans: a cell just made has no laid-out content view yet, and
    // its card list is filled before the table lays the cell out.
    const double height = heightForRowAtIndexPath(table, ip);
    inner->setFrame({10, kRowHeight, std::max(0.0, table.bounds().size.width - 20),
                     std::max(0.0, height - kRowHeight)});
    // A collapsed row hides the inner table; its height is then kRowHeight, leaving no room below
    // the title anyway.
    inner->setHidden(!memberCardFlag);
    memberCardTableView_ = inner;
    // Each configuration passes the current cards, cinema and choice to the child and reinstalls
    // its callbacks: a card tap stores that card as select, a finished child load replaces
    // memberCards_, and both reload the outer table.
    if (auto sub = memberCardTable_.lock()) {
      sub->setMemberCards(memberCards_);
      sub->setCinemaLinkId(cinemaLinkId);
      sub->setCinemaName(cinemaName);
      sub->setSelect(select);
      sub->setClickCellBlock([weak](int index) {
        auto self = weak.lock();
        // Ignores an index outside the current list.
        if (!self || index < 0 || static_cast<size_t>(index) >= self->memberCards_->size()) return;
        self->select = Value::object<VTXMLElement>((*self->memberCards_)[index]);
        self->paymentTableView_->reloadData();
      });
      sub->setCardsLoaded([weak](const VTXMLElementList& cards) {
        auto self = weak.lock();
        if (!self) return;
        self->setMemberCards(cards);
        self->paymentTableView_->reloadData();
      });
      sub->attachTableView(inner);
    }
    // Points the arrow down when expanded and turns it a quarter turn back when collapsed.
    auto arrow = content->viewWithTag(242);
    arrow->setTransform(memberCardFlag ? AffineTransform::identity()
                                       : AffineTransform::rotation(-kPi / 2));
    return cell;
  }

  auto cell = table.dequeueReusableCellWithIdentifier(kMethodCell);
  auto content = cell->contentView();
  auto icon = std::dynamic_pointer_cast<ImageView>(content->viewWithTag(240));
  auto title = std::dynamic_pointer_cast<Label>(content->viewWithTag(241));
  auto detail = std::dynamic_pointer_cast<Label>(content->viewWithTag(242));
  auto mark = std::dynamic_pointer_cast<VTBindableButton>(content->viewWithTag(243));
  // Look of a plain row per code: icon name, title prefix, title y, and whether the detail line
  // shows.
  struct Design {
    const char* icon;
    const char* title;
    double titleTop;
    bool detail;
  };
  // A code outside 1 to 5 keeps the row's design: no icon, no title.
  Design d{nullptr, nullptr, kDesignedTitleTop, false};
  switch (code) {
    // Both web and app payment rows show the detail line, so their title sits higher at 5.
    case VTPaymentMethodAlipayApp:
      d = {"PaymentAliapp", "支付宝安全", 5, true};
      break;
    case VTPaymentMethodAlipayWeb:
      d = {"PaymentAliwap", "支付宝网页", 5, true};
      break;
    case VTPaymentMethodCash:
      d = {"PaymentCash", "现金", 11, false};
      break;
    case VTPaymentMethodVoucher:
      d = {"PaymentVoucher", "券", 11, false};
      break;
    default:
      break;
  }
  // Every field is written, so a reused cell never keeps a previous row's icon, text, title
  // position or detail state.
  icon->setImage(d.icon ? Image::named(d.icon) : nullptr);
  title->setText(d.title ? std::string(d.title) + suffix : std::string());
  Rect tf = title->frame();
  tf.origin.y = d.titleTop;
  title->setFrame(tf);
  detail->setHidden(!d.detail);
  if (d.detail) detail->setText("支付余额，信用卡，储蓄卡快捷支付");
  // Checked only when select holds a method code equal to this row's; a chosen card leaves every
  // plain row unchecked.
  mark->setSelected(VTPaymentChoice::isMethodCode(select) && select.asInt() == code);
  const int row = ip.row;
  // A tap on the check button runs tapRow with the captured row, just as a tap on the row does.
  mark->setBinding(VTEmbeddedClickBlock([weak, row](auto&&) {
                     if (auto self = weak.lock()) self->tapRow(row);
                   }),
                   kBindingKeyEmbeddedClick);
  // Removing this controller's targets before adding the embedded click target keeps a reused
  // button from collecting one target per configuration.
  mark->removeTarget(this);
  addEmbeddedClickTarget(mark);
  return cell;
}

void VTPaymentMethodViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  // Deselects at once; the check buttons, not the row highlight, show the choice.
  table.deselectRowAtIndexPath(ip, true);
  tapRow(ip.row);
}

// The card row toggles expansion and leaves select alone; other rows replace select with their
// code. Rows out of range, including the placeholder row 0 of an empty list, are ignored.
void VTPaymentMethodViewController::tapRow(int row) {
  const auto& types = shownTypes();
  if (row < 0 || static_cast<size_t>(row) >= types.size()) return;  // the placeholder row
  const int32_t code = types[static_cast<size_t>(row)];
  if (code == VTPaymentMethodMemberCard)
    memberCardFlag = !memberCardFlag;
  else
    select = Value(static_cast<int64_t>(code));
  paymentTableView_->reloadData();
}

void VTPaymentMethodViewController::onConfirm() {
  // Refuses to close with no choice and shows a prompt instead.
  if (VTPaymentChoice::isEmpty(select)) {
    showTitleText(std::nullopt, std::string("请选择购票方式！"));
    return;
  }
  // A chosen card is matched by card number against memberCards_; if none matches, select stays as
  // it was.
  if (didSelectMethod && !VTPaymentChoice::isMethodCode(select)) {
    // The opener gets the element of the freshly loaded list (the last match wins).
    const auto number = VTPaymentChoice::cardNumber(select);
    for (const auto& card : *memberCards_)
      if (VTPaymentChoice::childText(card, "cardFacadeCd") == number)
        select = Value::object<VTXMLElement>(card);
  }
  // The callback runs before the pop; with no callback the screen just pops.
  if (didSelectMethod) didSelectMethod(select, *memberCards_, bookingMethod_);
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

// Labelled loading indicator, hidden when the load ends; used by the notifications and the error
// alert's retry.
void VTPaymentMethodViewController::reloadMemberCards() {
  showLoadingWithText(std::string("正在加载"));
  auto weak = weakSelf<VTPaymentMethodViewController>();
  loadMemberCardsWithHandler([weak] {
    if (auto self = weak.lock()) self->hideLoadingText();
  });
}

void VTPaymentMethodViewController::loadMemberCardsWithHandler(std::function<void()> handler) {
  // Search value is the user name, a semicolon and the cinema link id; with no user name it starts
  // with the semicolon.
  const std::string value = VTUser::sharedUser()->userName().value_or("") + ";" + cinemaLinkId;
  showLoadingWithText(std::nullopt);
  auto weak = weakSelf<VTPaymentMethodViewController>();
  VTMemberCardService::phoneUserCardRelationMatchListWithSearchKey(
      "N;C", value,
      [weak, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto self = weak.lock();
        if (!self) return;
        self->hideLoadingText();
        // On error an alert offers a retry through reloadMemberCards; the card list and table stay
        // as they were.
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            if (auto again = weak.lock()) again->reloadMemberCards();
          });
        } else {
          VTXMLElementList cards;
          // A missing document and a missing cardRelation list both count as no cards: the list is
          // cleared and a prompt shown.
          if (doc)
            if (auto list = doc->valueForKeyPath("cardRelation[]").asList()) cards = *list;
          if (cards.empty()) self->showTitleText(std::nullopt, std::string("加载不到会员卡！"));
          self->setMemberCards(std::move(cards));
          self->paymentTableView_->reloadData();
        }
        // Runs after either outcome, followed by the caller's handler; if the controller is gone
        // neither runs.
        self->showTipsView();
        if (handler) handler();
      });
}
