/*
 * Shows a paid or booked ticket order, lets the customer share it by SMS, and opens the goods
 * screen. The order, the cinema's configuration and the member card's details arrive as key-value
 * properties. loadView builds every label and row at fixed positions, so it must run before
 * viewDidLoad, which fills them from the order. The setup steps that follow then hide or resize
 * parts according to the payment method, the booking method and the enterprise configuration. The
 * share button and the goods button call back through weak pointers, and the SMS composer reports
 * its result back to this controller as its delegate.
 */
#include "src/ticketing/VTTicketPaidViewController.h"

#include <cstdio>
#include <vector>

#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTGlobalTools.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUserManagementViewController.h"

using namespace rg;

namespace {

const char* const kPageName = "VTTicketPaidViewController";

// Formats yuan with exactly two decimals: 12.3 gives "12.30".
std::string money(double yuan) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", yuan);
  return buf;
}

double yuanOf(int64_t cents) { return static_cast<double>(cents) / 100.0; }

// "￥12.30"; an amount that cannot be held (never paid) shows as such.
std::string shown(const std::optional<int64_t>& cents) {
  // An absent amount means the total could not be held. It is shown as an error text rather than a
  // number.
  return cents ? "￥" + money(yuanOf(*cents)) : "价格有误";
}

std::shared_ptr<Label> makeLabel(const Rect& frame, double size, Color color, bool bold = false) {
  auto l = std::make_shared<Label>(frame);
  l->setFont(bold ? Font::boldSystemFont(size) : Font::systemFont(size));
  l->setTextColor(color);
  l->setBackgroundColor(Color::clear());
  return l;
}

std::shared_ptr<View> makeRow(const Rect& frame) {
  auto v = std::make_shared<View>(frame);
  // Rows are a translucent dark band over the dark background.
  v->setBackgroundColor(Color::white(0, 0.35));
  return v;
}

// An absent row or column gives an empty part, so a seat with neither shows as "排号".
std::string seatText(const VTSeat& seat) {
  return seat.rowId.value_or("") + "排" + seat.columnId.value_or("") + "号";
}

}  // namespace

VTTicketPaidViewController::VTTicketPaidViewController() {
  // Each property setter reads the value as the expected object type and stores it on the
  // controller for viewDidLoad to use.
  defineProperty("order", [this](const Value& v) { order_ = v.asObject<VTTicketOrder>(); });
  defineProperty("cinemaConfig",
                 [this](const Value& v) { cinemaConfig_ = v.asObject<VTXMLDocument>(); });
  defineProperty("memberCardInfo",
                 [this](const Value& v) { memberCardInfo_ = v.asObject<VTXMLElement>(); });
}

void VTTicketPaidViewController::loadView() {
  VTBaseViewController::loadView();
  // Dark, as the sections are; the main screen's picture, when there is one, lies over it.
  view()->setBackgroundColor(Color::rgb(38, 32, 44));
  const Rect b = view()->bounds();
  const double w = b.size.width, inner = w - 16;
  const Color soft = Color::white(0.8), gold = Color::rgb(255, 196, 60);

  auto show = makeRow({8, 72, inner, 104});
  show->layer().cornerRadius = 4;
  view()->addSubview(show);
  filmNameLabel_ = makeLabel({10, 6, inner - 20, 24}, 18, Color::white(), true);
  show->addSubview(filmNameLabel_);
  dataTimeLabel_ = makeLabel({10, 32, inner - 20, 20}, 14, Color::white(0.9));
  show->addSubview(dataTimeLabel_);
  cinemaNameLabel_ = makeLabel({10, 54, inner - 20, 20}, 14, Color::white(0.9));
  show->addSubview(cinemaNameLabel_);
  hallNameLabel_ = makeLabel({10, 76, inner - 20, 20}, 14, Color::white(0.9));
  show->addSubview(hallNameLabel_);

  // Each scrolling row puts a caption on the left and a label inside a horizontal scroll view. The
  // label starts at the scroller's width and is widened later by sizeInScroller when its text is
  // longer.
  auto scrollingRow = [&](double y, const char* caption, std::shared_ptr<Label>& label) {
    auto row = makeRow({8, y, inner, 30});
    view()->addSubview(row);
    auto c = makeLabel({10, 5, 50, 20}, 14, soft);
    c->setText(caption);
    row->addSubview(c);
    auto scroller = std::make_shared<ScrollView>(Rect{60, 4, inner - 70, 22});
    scroller->setBackgroundColor(Color::clear());
    scroller->setShowsHorizontalScrollIndicator(false);
    row->addSubview(scroller);
    label = makeLabel({0, 0, inner - 70, 22}, 14, Color::white());
    scroller->addSubview(label);
  };
  scrollingRow(182, "座位", seatLabel_);
  scrollingRow(214, "票类", ticketTypeLabel_);

  // Clipping matters when the fee row is hidden and the block shrinks: nothing drawn past the new
  // height shows below it.
  priceBlock_ = makeRow({8, 250, inner, 60});
  priceBlock_->setClipsToBounds(true);
  view()->addSubview(priceBlock_);
  auto priceCaption = makeLabel({10, 5, 80, 20}, 14, soft);
  priceCaption->setText("票价");
  priceBlock_->addSubview(priceCaption);
  ticketPriceLabel_ = makeLabel({90, 5, inner - 100, 20}, 14, Color::white());
  ticketPriceLabel_->setTextAlignment(TextAlignment::Right);
  priceBlock_->addSubview(ticketPriceLabel_);
  feeRow_ = std::make_shared<View>(Rect{0, 30, inner, 30});
  priceBlock_->addSubview(feeRow_);
  auto feeCaption = makeLabel({10, 5, 80, 20}, 14, soft);
  feeCaption->setText("手续费");
  feeRow_->addSubview(feeCaption);
  feeLabel_ = makeLabel({90, 5, inner - 100, 20}, 14, Color::white());
  feeLabel_->setTextAlignment(TextAlignment::Right);
  feeRow_->addSubview(feeLabel_);

  totalPriceLabel_ = makeLabel({18, 314, inner - 20, 26}, 16, gold, true);
  totalPriceLabel_->setTextAlignment(TextAlignment::Right);
  view()->addSubview(totalPriceLabel_);

  ticketNoRow_ = makeRow({8, 346, inner, 40});
  ticketNoRow_->layer().cornerRadius = 4;
  view()->addSubview(ticketNoRow_);
  auto noCaption = makeLabel({10, 8, 70, 24}, 15, soft);
  noCaption->setText("取票号");
  ticketNoRow_->addSubview(noCaption);
  ticketNoLabel_ = makeLabel({80, 6, inner - 90, 28}, 22, gold, true);
  ticketNoLabel_->setTextAlignment(TextAlignment::Right);
  ticketNoLabel_->setAccessibilityIdentifier("paid.ticketNo");
  ticketNoRow_->addSubview(ticketNoLabel_);

  tipsLabel_ = makeLabel({12, 392, inner - 8, 90}, 13, Color::white(0.85));
  tipsLabel_->setNumberOfLines(0);
  tipsLabel_->setText("请凭取票号到影院取票。");
  view()->addSubview(tipsLabel_);

  // The share button sits 54 points above the bottom. Its flexible top margin keeps it at the
  // bottom when the view's height changes.
  shareButton_ = std::make_shared<Button>(Rect{16, b.size.height - 54, w - 32, 40});
  shareButton_->setAutoresizingMask(AutoresizingFlexibleTopMargin);
  shareButton_->setTitle(std::string("短信分享"));
  shareButton_->setTitleColor(Color::white());
  shareButton_->setBackgroundColor(Color::rgb(225, 60, 50));
  shareButton_->layer().cornerRadius = 4;
  view()->addSubview(shareButton_);
}

void VTTicketPaidViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();  // copies "order" and "cinemaConfig" from ext
  setTitle("订单详情");
  // The button keeps the closure, so the closure holds only a weak pointer. Otherwise the
  // controller would keep itself alive through its own button.
  std::weak_ptr<VTTicketPaidViewController> weak = as<VTTicketPaidViewController>();
  shareButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onSharingSMS();
      },
      ControlEventTouchUpInside);
  // Without an order the labels keep their empty or default text. Each setup step below also
  // returns early without one.
  if (order_) {
    filmNameLabel_->setText(order_->filmName.value_or(""));
    cinemaNameLabel_->setText(order_->cinemaName.value_or(""));
    dataTimeLabel_->setText(order_->showDate.value_or("") + "   " +
                            VTString::formatTimeString(order_->showTime.value_or("")));
    hallNameLabel_->setText(order_->hallName.value_or(""));
    ticketNoLabel_->setText(order_->confirmationId.value_or(""));
    // The ticket and fee totals are shown separately. Either reads "价格有误" when the order could not
    // hold it.
    ticketPriceLabel_->setText(shown(order_->totalOfTicketPrice()));
    feeLabel_->setText(shown(order_->totalOfFeePrice()));
  }
  // The tips text must be set before setupConfirmIdShow, which measures the label's height from
  // its current text.
  setupPriceContent();
  setUpTipsLabel();
  setUpSeatLabel();
  setUpTicketTypeLabel();
  setupConfirmIdShow();
  auto pos =
      cinemaConfig_ ? cinemaConfig_->valueForKeyPath("posTypes.posType[]").asList() : std::nullopt;
  if (pos && !pos->empty()) setUpGoodsButton();
}

void VTTicketPaidViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  // Pushed inside a section: no section menu over the share button.
  if (auto host = VTSectionMenuHost::of(*this)) host->hideMenuView(animated);
  kits::Analytics::shared().beginLogPageView(kPageName);
}

void VTTicketPaidViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
}

void VTTicketPaidViewController::setupPriceContent() {
  if (!order_) return;
  const bool card = order_->paymentMethod == VTPaymentMethodMemberCard;
  const auto total = order_->totalPrice();
  // A count card pays in units. The unit total is divided by 100 for display (200 shows as
  // "次数：2"), and the price shown is the ticket total without fees. The fee row is hidden and the
  // price block shrinks by its height, from 60 to 30.
  if (card && order_->isCountPayCard) {
    const auto uses = order_->totalConsumTimes();
    char units[32];
    std::snprintf(units, sizeof units, "%.0f", static_cast<double>(uses.value_or(0)) / 100.0);
    totalPriceLabel_->setText(
        "应付总额：" + (uses ? shown(order_->totalOfTicketPrice()) + "（次数：" + units + "）"
                             : shown(std::nullopt)));
    const double feeHeight = feeRow_->frame().size.height;
    feeRow_->setHidden(true);
    Rect f = priceBlock_->frame();
    f.size.height -= feeHeight;
    priceBlock_->setFrame(f);
  } else if (card && total && VTGlobal::isDisplayDiscountWithCardInfo(memberCardInfo_)) {
    totalPriceLabel_->setText("应付总额：" + shown(total) + " (" +
                              VTGlobal::calDisplayDiscount(yuanOf(*total), memberCardInfo_) + ")");
  } else {
    totalPriceLabel_->setText("应付总额：" + shown(total));
  }
}

void VTTicketPaidViewController::setUpTipsLabel() {
  if (!order_) return;
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  const bool card = order_->paymentMethod == VTPaymentMethodMemberCard;
  std::optional<std::string> notice;
  // The notice is chosen by booking method and by whether a member card paid. An absent or empty
  // notice keeps the default text from loadView.
  if (order_->bookingMethod == VTBookingMethodBuy)
    notice = card ? config.MBCOrderSuccessNotice() : config.otherOrderSuccessNotice();
  else
    notice = card ? config.MBCBookedSuccessNotice() : config.otherBookedSuccessNotice();
  if (notice && !notice->empty()) tipsLabel_->setText(*notice);
}

void VTTicketPaidViewController::sizeInScroller(const std::shared_ptr<Label>& label) {
  // The width is measured without a practical limit while the height stays fixed. The text stays
  // on one line, and the scroll view's content size lets a long line scroll.
  Size size = label->sizeThatFits({1e6, label->bounds().size.height});
  size.height = label->bounds().size.height;
  Rect f = label->frame();
  f.size = size;
  label->setFrame(f);
  if (auto scroller = dynamic_cast<ScrollView*>(label->superview())) scroller->setContentSize(size);
}

void VTTicketPaidViewController::setUpSeatLabel() {
  std::string text;
  // Seats are joined with two spaces, and null entries in the list are skipped.
  if (order_ && order_->lockSeats)
    for (const auto& seat : *order_->lockSeats)
      if (seat) text += (text.empty() ? "" : "  ") + seatText(*seat);
  seatLabel_->setText(text);
  sizeInScroller(seatLabel_);
}

void VTTicketPaidViewController::setUpTicketTypeLabel() {
  std::vector<std::pair<VTTicketTypePtr, int>> groups;
  if (order_)
    for (const auto& t : order_->ticketTypes) {
      // Types are grouped by a linear search that matches the same object or an equal type. The
      // identity test is needed because isEqual can be false for one object's distinct copies. For
      // 普通票, 学生票, 普通票 the text is "普通票 2张  学生票 1张".
      auto it = std::find_if(groups.begin(), groups.end(),
                             [&](const auto& g) { return g.first == t || g.first->isEqual(*t); });
      if (it == groups.end())
        groups.push_back({t, 1});
      else
        ++it->second;
    }
  std::string text;
  for (const auto& [type, count] : groups)
    text +=
        (text.empty() ? "" : "  ") + type->name.value_or("") + " " + std::to_string(count) + "张";
  ticketTypeLabel_->setText(text);
  sizeInScroller(ticketTypeLabel_);
}

void VTTicketPaidViewController::setupConfirmIdShow() {
  // Only member-card orders can hide the ticket number. It stays visible for a purchase when the
  // configuration turns it on; a booking always hides it.
  if (!order_ || order_->paymentMethod != VTPaymentMethodMemberCard) return;
  const bool shown = order_->bookingMethod != VTBookingMethodBook &&
                     VTEnterpriseConfigHelper::sharedInstance().MBCBuyTicketsShowConfirmIdOn();
  if (shown) return;
  ticketNoRow_->setHidden(true);
  tipsLabel_->setFont(Font::systemFont(15));
  tipsLabel_->setLineBreakMode(LineBreakMode::WordWrap);
  tipsLabel_->setNumberOfLines(0);
  Rect f = tipsLabel_->frame();
  // The tips label moves up into the hidden row's place, 8 points above it. Its height is then
  // refitted to the text in the new font.
  f.origin.y = ticketNoRow_->frame().origin.y - 8;
  tipsLabel_->setFrame(f);
  f.size.height = VTGlobalTools::labelHeightForLabel(*tipsLabel_);
  tipsLabel_->setFrame(f);
}

void VTTicketPaidViewController::setUpGoodsButton() {
  goodsButton_ = std::make_shared<Button>(Rect{0, 0, 62, 32});
  goodsButton_->setBackgroundImage(Image::named("GoodsButton"));
  goodsButton_->setBackgroundImage(Image::named("GoodsButtonHighlighted"), ControlStateHighlighted);
  goodsButton_->setTitle(std::string("卖品"));
  goodsButton_->titleLabel()->setFont(Font::systemFont(14));
  std::weak_ptr<VTTicketPaidViewController> weak = as<VTTicketPaidViewController>();
  goodsButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onGoods();
      },
      ControlEventTouchUpInside);
  // The button becomes the navigation bar's right item, so it is reachable only when this screen
  // is shown inside a navigation controller.
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(goodsButton_));
}

void VTTicketPaidViewController::onGoods() {
  auto board = Storyboard::storyboardWithName("VTGoodsStoryboard");
  auto goods =
      board ? board->instantiateViewControllerWithIdentifier("VTGoodsViewController") : nullptr;
  // A missing storyboard, screen or order leaves the tap with no effect.
  if (!goods || !order_) return;
  // The goods screen receives the cinema's ids, name and configuration by key. Absent ids are
  // passed as empty strings.
  goods->setValueForKey("cinemaId", Value(order_->cinemaId.value_or("")));
  goods->setValueForKey("cinemaLinkId", Value(order_->cinemaLinkId.value_or("")));
  goods->setValueForKey("cinemaConfig", Value::object(cinemaConfig_));
  goods->setValueForKey("cinemaName", Value(order_->cinemaName.value_or("")));
  if (auto nav = navigationControllerPtr()) nav->pushViewController(goods, true);
}

std::string VTTicketPaidViewController::messageBody() const {
  if (!order_) return {};
  std::string seats;
  if (order_->lockSeats)
    for (const auto& seat : *order_->lockSeats)
      if (seat) seats += (seats.empty() ? "" : "，") + seatText(*seat);
  // For example: "已购买＃影院＃影片；放映时间：日期  时间；取票号码：66668888；座位号：5排7号，5排8号。" Seats here are joined with a
  // full-width comma.
  return "已购买＃" + order_->cinemaName.value_or("") + "＃" + order_->filmName.value_or("") +
         "；放映时间：" + order_->showDate.value_or("") + "  " +
         VTString::formatTimeString(order_->showTime.value_or("")) + "；取票号码：" +
         order_->confirmationId.value_or("") + "；座位号：" + seats + "。";
}

void VTTicketPaidViewController::onSharingSMS() {
  using kits::MessageComposeViewController;
  // Both checks must pass before the composer is shown. Each failure gets its own alert and stops
  // there.
  if (!MessageComposeViewController::isAvailable()) {
    VTAlertView::showVTAlertViewWithTitleButton("警告", "该设备设置不允许发送信息！", "确认",
                                                nullptr);
    return;
  }
  if (!MessageComposeViewController::canSendText()) {
    VTAlertView::showVTAlertViewWithTitleButton("警告", "该设备不支持信息发送！", "确认", nullptr);
    return;
  }
  displaySMSComposerSheet();
}

void VTTicketPaidViewController::displaySMSComposerSheet() {
  auto composer = std::make_shared<kits::MessageComposeViewController>();
  composer->setMessageComposeDelegate(
      std::static_pointer_cast<kits::MessageComposeViewControllerDelegate>(
          as<VTTicketPaidViewController>()));
  composer->setBody(messageBody());
  presentViewController(composer, true);
}

void VTTicketPaidViewController::didFinishWithResult(kits::MessageComposeViewController&,
                                                     kits::MessageComposeResult result) {
  // The composer is dismissed before the alert, so the alert shows over this screen. Any result
  // outside the three known ones reads as not sent.
  dismissViewControllerAnimated(true);
  std::string message;
  switch (result) {
    case kits::MessageComposeResult::Cancelled:
      message = "信息发送取消！";
      break;
    case kits::MessageComposeResult::Sent:
      message = "信息已发送！";
      break;
    case kits::MessageComposeResult::Failed:
      message = "信息发送失败！";
      break;
    default:
      message = "信息未发送！";
      break;
  }
  VTAlertView::showVTAlertViewWithTitleButton("提示", message, "确认", nullptr);
}

void VTTicketPaidViewController::goBack() {
  auto nav = navigationControllerPtr();
  // Without a navigation controller there is nothing to pop, and the call does nothing.
  if (nav) VTUserManagementViewController::popBackTo(*nav);
}
