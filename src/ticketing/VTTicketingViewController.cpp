#include "src/ticketing/VTTicketingViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/kits/PopupPresenter.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserManagementViewController.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTAlipayPayReslut.h"
#include "src/payment/VTMemberCardService.h"
#include "src/payment/VTPaymentChoice.h"
#include "src/service/VTGlobalService.h"
#include "src/ticketing/VTTicketingService.h"

using namespace rg;

namespace {

const char* const kPageName = "VTTicketingViewController";
constexpr double kRowHeight = 45;
const Color kFeeRed = Color::rgb(255, 70, 60);

std::string format(const char* pattern, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

std::string yuan(int64_t cents) { return format("%.2f", static_cast<double>(cents) / 100.0); }

std::optional<std::string> childText(const VTXMLElementPtr& e, const std::string& name) {
  return e ? e->valueForKeyPath(name + ".text.#content").text() : std::nullopt;
}

std::shared_ptr<Label> makeLabel(const Rect& frame, double size, Color color, bool bold = false) {
  auto l = std::make_shared<Label>(frame);
  l->setFont(bold ? Font::boldSystemFont(size) : Font::systemFont(size));
  l->setTextColor(color);
  l->setBackgroundColor(Color::clear());
  return l;
}

std::shared_ptr<View> makePanel(const Rect& frame) {
  auto v = std::make_shared<View>(frame);
  v->setBackgroundColor(Color::white(0, 0.35));
  return v;
}

// The number in a text ("2.00" → 200 cents); 0 when there is none.
int64_t centsOf(const std::optional<std::string>& text) {
  return VTCentsFromYuanText(text).value_or(0);
}

}  // namespace

VTTicketingViewController::VTTicketingViewController() {
  defineProperty("order", [this](const Value& v) { order_ = v.asObject<VTTicketOrder>(); });
  defineProperty("cinemaConfig",
                 [this](const Value& v) { cinemaConfig_ = v.asObject<VTXMLDocument>(); });
  defineProperty("selectedSeats",
                 [this](const Value& v) { selectedSeats_ = v.asObject<std::vector<VTSeatPtr>>(); });
}

VTTicketingViewController::~VTTicketingViewController() {
  NotificationCenter::defaultCenter().removeObserver(this);
  if (auto t = timer_.lock()) t->invalidate();
}

// ---- views ---------------------------------------------------------------------------------

void VTTicketingViewController::loadView() {
  VTBaseViewController::loadView();
  // Dark, as the sections are; the main screen's picture, when there is one, lies over it.
  view()->setBackgroundColor(Color::rgb(38, 32, 44));
  const Rect b = view()->bounds();
  const double w = b.size.width;
  const double bar = 54;  // the pay bar at the foot

  scroll_ = std::make_shared<ScrollView>(Rect{0, 64, w, b.size.height - 64 - bar});
  scroll_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  scroll_->setBackgroundColor(Color::clear());
  view()->addSubview(scroll_);
  setScrollView(scroll_);

  // Count-down and the show.
  auto info = makePanel({8, 8, w - 16, 150});
  info->layer().cornerRadius = 4;
  scroll_->addSubview(info);
  auto clock = makeLabel({10, 6, 110, 22}, 13, Color::white(0.8));
  clock->setText("剩余支付时间");
  info->addSubview(clock);
  timeLeftLabel_ = makeLabel({120, 4, w - 146, 26}, 18, Color::rgb(255, 196, 60), true);
  timeLeftLabel_->setTextAlignment(TextAlignment::Right);
  info->addSubview(timeLeftLabel_);
  filmNameLabel_ = makeLabel({10, 32, w - 36, 24}, 17, Color::white(), true);
  info->addSubview(filmNameLabel_);
  showDatetimeLabel_ = makeLabel({10, 58, w - 36, 20}, 14, Color::white(0.9));
  info->addSubview(showDatetimeLabel_);
  cinemaNameLabel_ = makeLabel({10, 80, w - 36, 20}, 14, Color::white(0.9));
  info->addSubview(cinemaNameLabel_);
  hallNameLabel_ = makeLabel({10, 102, w - 36, 20}, 14, Color::white(0.9));
  info->addSubview(hallNameLabel_);
  seatsScrollView_ = std::make_shared<ScrollView>(Rect{10, 124, w - 36, 22});
  seatsScrollView_->setShowsHorizontalScrollIndicator(false);
  seatsScrollView_->setBackgroundColor(Color::clear());
  info->addSubview(seatsScrollView_);
  seatsLabel_ = makeLabel({0, 0, w - 36, 22}, 14, Color::rgb(255, 196, 60));
  seatsScrollView_->addSubview(seatsLabel_);

  // The operator's notice.
  tipsView_ = makePanel({8, 164, w - 16, 44});
  tipsView_->layer().cornerRadius = 4;
  scroll_->addSubview(tipsView_);
  tipsLabel_ = makeLabel({8, 4, w - 32, 36}, 12, Color::white(0.85));
  tipsLabel_->setNumberOfLines(0);
  tipsLabel_->setHidden(true);  // the text view shows the notice; the label keeps it too
  tipsView_->addSubview(tipsLabel_);
  tipsTexView_ = std::make_shared<TextView>(Rect{4, 2, w - 24, 40});
  tipsTexView_->setEditable(false);
  tipsTexView_->setSelectable(false);
  tipsTexView_->setFont(Font::systemFont(12));
  tipsTexView_->setTextColor(Color::white(0.85));
  tipsTexView_->setBackgroundColor(Color::clear());
  tipsView_->addSubview(tipsTexView_);

  // Method, fee and total.
  methodView_ = makePanel({8, 214, w - 16, 96});
  methodView_->layer().cornerRadius = 4;
  scroll_->addSubview(methodView_);
  auto methodCaption = makeLabel({10, 6, 70, 24}, 14, Color::white(0.8));
  methodCaption->setText("支付方式");
  methodView_->addSubview(methodCaption);
  paymentMethodLabel_ = makeLabel({80, 6, w - 124, 24}, 14, Color::white());
  paymentMethodLabel_->setTextAlignment(TextAlignment::Right);
  methodView_->addSubview(paymentMethodLabel_);
  auto arrow = makeLabel({w - 42, 6, 20, 24}, 14, Color::white(0.8));
  arrow->setText("›");
  methodView_->addSubview(arrow);
  paymentMethodButton_ = std::make_shared<Button>(Rect{0, 0, w - 16, 34});
  paymentMethodButton_->setAccessibilityIdentifier("paymentMethod");
  methodView_->addSubview(paymentMethodButton_);
  auto feeCaption = makeLabel({10, 36, 70, 24}, 14, Color::white(0.8));
  feeCaption->setText("手续费");
  methodView_->addSubview(feeCaption);
  ticketFeeLabel_ = makeLabel({80, 36, w - 106, 24}, 14, Color::white());
  ticketFeeLabel_->setTextAlignment(TextAlignment::Right);
  methodView_->addSubview(ticketFeeLabel_);
  auto totalCaption = makeLabel({10, 66, 70, 24}, 14, Color::white(0.8));
  totalCaption->setText("总价");
  methodView_->addSubview(totalCaption);
  totalFeeLabel_ = makeLabel({80, 66, w - 106, 24}, 16, Color::rgb(255, 196, 60), true);
  totalFeeLabel_->setTextAlignment(TextAlignment::Right);
  methodView_->addSubview(totalFeeLabel_);

  // Ticket types.
  ticketPriceView_ = makePanel({8, 316, w - 16, 78});
  ticketPriceView_->setClipsToBounds(true);
  scroll_->addSubview(ticketPriceView_);
  auto typesCaption = makeLabel({10, 4, 120, 24}, 14, Color::white(0.8));
  typesCaption->setText("选择票类");
  ticketPriceView_->addSubview(typesCaption);
  ticketPriceTableView_ = std::make_shared<TableView>(Rect{0, 28, w - 16, 45});
  ticketPriceTableView_->setBackgroundColor(Color::clear());
  ticketPriceTableView_->setScrollEnabled(false);
  ticketPriceTableView_->setRowHeight(kRowHeight);
  ticketPriceTableView_->setSeparatorColor(Color::white(1, 0.15));
  for (const char* id : {"ticket_price_cell", "reload_cell"})
    ticketPriceTableView_->registerCell(
        id, [this](const std::string& reuse) { return makeTicketCell(reuse); });
  ticketPriceView_->addSubview(ticketPriceTableView_);
  extendButton_ = std::make_shared<Button>(Rect{(w - 44) / 2, 394, 44, 20});
  extendButton_->setImage(Image::named("ticketDown"));
  extendButton_->setImage(Image::named("ticketDown_h"), ControlStateHighlighted);
  scroll_->addSubview(extendButton_);

  // Mobile number.
  phoneNumInputView_ = makePanel({8, 420, w - 16, 70});
  scroll_->addSubview(phoneNumInputView_);
  auto phoneCaption = makeLabel({10, 8, 70, 30}, 14, Color::white(0.8));
  phoneCaption->setText("手机号码");
  phoneNumInputView_->addSubview(phoneCaption);
  phoneNumTextField_ = std::make_shared<TextField>(Rect{80, 8, w - 106, 30});
  phoneNumTextField_->setBackgroundColor(Color::white());
  phoneNumTextField_->setFont(Font::systemFont(15));
  phoneNumTextField_->setKeyboardType(KeyboardType::PhonePad);
  phoneNumTextField_->setPlaceholder("请输入手机号码");
  phoneNumInputView_->addSubview(phoneNumTextField_);
  phoneHintLabel_ = makeLabel({10, 44, w - 36, 20}, 12, Color::white(0.75));
  phoneHintLabel_->setTag(240);
  phoneNumInputView_->addSubview(phoneHintLabel_);

  // Pay bar.
  auto payBar = std::make_shared<View>(Rect{0, b.size.height - bar, w, bar});
  payBar->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
  payBar->setBackgroundColor(Color::white(0, 0.6));
  view()->addSubview(payBar);
  payButton_ = std::make_shared<Button>(Rect{16, 7, w - 32, 40});
  payButton_->setTitle(std::string("确认支付"));
  payButton_->setTitleColor(Color::white());
  payButton_->setBackgroundColor(Color::rgb(225, 60, 50));
  payButton_->layer().cornerRadius = 4;
  payBar->addSubview(payButton_);
}

std::shared_ptr<TableViewCell> VTTicketingViewController::makeTicketCell(const std::string& reuse) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, reuse);
  cell->setBackgroundColor(Color::clear());
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  const double w = ticketPriceTableView_->bounds().size.width;
  auto content = cell->contentView();
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  if (reuse == "reload_cell") {
    auto button = std::make_shared<Button>(Rect{0, 0, w, kRowHeight});
    button->setTag(240);
    button->setTitle(std::string("获取票价失败，点击重新获取"));
    button->setTitleColor(Color::white(0.85));
    button->addTarget(
        this,
        [weak](const std::shared_ptr<Control>&) {
          if (auto s = weak.lock()) s->loadTicketPriceWithCardNum(s->chosenCardNumber());
        },
        ControlEventTouchUpInside);
    content->addSubview(button);
    return cell;
  }
  auto name = makeLabel({10, 0, w - 200, kRowHeight}, 15, Color::white());
  name->setTag(240);
  content->addSubview(name);
  auto price = makeLabel({w - 190, 0, 70, kRowHeight}, 15, Color::rgb(255, 196, 60));
  price->setTag(241);
  content->addSubview(price);
  auto minus = std::make_shared<Button>(Rect{w - 118, 8, 29, 29});
  minus->setTag(243);
  minus->setTitle(std::string("－"));
  minus->setTitleColor(Color::white());
  minus->layer().borderWidth = 1;
  minus->layer().borderColor = Color::white(1, 0.6);
  minus->layer().cornerRadius = 4;
  content->addSubview(minus);
  auto count = makeLabel({w - 88, 0, 50, kRowHeight}, 14, Color::white());
  count->setTag(242);
  count->setTextAlignment(TextAlignment::Center);
  content->addSubview(count);
  auto plus = std::make_shared<Button>(Rect{w - 38, 8, 29, 29});
  plus->setTag(244);
  plus->setTitle(std::string("＋"));
  plus->setTitleColor(Color::white());
  plus->layer().borderWidth = 1;
  plus->layer().borderColor = Color::white(1, 0.6);
  plus->layer().cornerRadius = 4;
  content->addSubview(plus);
  // The row of a tapped stepper is read from the table when it is tapped (cells are reused).
  std::weak_ptr<TableViewCell> weakCell = cell;
  auto rowOf = [weak, weakCell]() -> std::optional<size_t> {
    auto s = weak.lock();
    auto c = weakCell.lock();
    if (!s || !c) return std::nullopt;
    auto ip = s->ticketPriceTableView_->indexPathForCell(c.get());
    if (!ip || ip->row < 0) return std::nullopt;
    return static_cast<size_t>(ip->row);
  };
  minus->addTarget(
      this,
      [weak, rowOf](const std::shared_ptr<Control>&) {
        auto s = weak.lock();
        if (auto row = rowOf(); s && row) s->onMinus(*row);
      },
      ControlEventTouchUpInside);
  plus->addTarget(
      this,
      [weak, rowOf](const std::shared_ptr<Control>&) {
        auto s = weak.lock();
        if (auto row = rowOf(); s && row) s->onPlus(*row);
      },
      ControlEventTouchUpInside);
  return cell;
}

// ---- life cycle ----------------------------------------------------------------------------

void VTTicketingViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  auto self = as<VTTicketingViewController>();
  std::weak_ptr<VTTicketingViewController> weak = self;
  // 1.
  ticketPriceTableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  ticketPriceTableView_->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  maxDisTkts_ = 0;
  setTitle("购票方式");
  tipsTextInitial_ = tipsTexView_->frame();
  tipsContainerInitial_ = tipsView_->frame();
  methodInitial_ = methodView_->frame();
  ticketInitial_ = ticketPriceView_->frame();
  phoneInitial_ = phoneNumInputView_->frame();
  paymentMethodButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onPaymentMethod();
      },
      ControlEventTouchUpInside);
  payButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onPaying();
      },
      ControlEventTouchUpInside);
  extendButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->extendsTicket();
      },
      ControlEventTouchUpInside);
  // 2.
  setBookingMethod(VTBookingMethodBuy);
  ticketTypeNums_.clear();
  // 3.
  if (order_) {
    filmNameLabel_->setText(order_->filmName.value_or(""));
    showDatetimeLabel_->setText(order_->showDate.value_or("") + "   " +
                                VTString::formatTimeString(order_->showTime.value_or("")));
    cinemaNameLabel_->setText(order_->cinemaName.value_or(""));
    hallNameLabel_->setText(order_->hallName.value_or(""));
  }
  setUpSeatLabel();
  // 4.
  auto feeText = cinemaConfig_ ? cinemaConfig_->valueForKeyPath("ticketFee.text.#content").text()
                               : std::nullopt;
  resultTicketFee_ = centsOf(feeText);
  // 5.
  userButton_ =
      rightButtonWithImage(Image::named("UserButton"), Image::named("UserButtonHighlighted"));
  userButton_->setAccessibilityIdentifier("userCentre");
  userButton_->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onUser();
      },
      ControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(userButton_));
  // 6.
  ticketPriceView_->layer().cornerRadius = 4;
  phoneNumInputView_->layer().cornerRadius = 4;
  phoneNumTextField_->layer().cornerRadius = 2;
  phoneNumTextField_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));
  setKeyboardControls(KeyboardControls::withFields({phoneNumTextField_}));
  // 7.
  bookPaymentTypes_.clear();
  buyPaymentTypes_.clear();
  // 8.
  if (order_) {
    order_->ticketFeeType =
        cinemaConfig_ ? cinemaConfig_->valueForKeyPath("ticketFee.^type").text() : std::nullopt;
    order_->ticketFee = resultTicketFee_;
  }
  cinemaFeeType_ = order_ ? order_->ticketFeeType : std::nullopt;
  // 9.
  setUpPaymentMethodData();
  // 10. Whole seconds of now, plus 13 minutes.
  const double nowUnix = std::floor(dates::toUnix(dates::now()));
  endTime_ = dates::addMinutes(dates::fromUnix(nowUnix), 13);
  // 11.
  timer_ = RunLoop::main().scheduleTimer(1.0, true, [weak](Timer&) {
    if (auto s = weak.lock()) s->updateCountDown();
  });
  sendingMsgTimes_ = 0;
  // 12.
  auto& center = NotificationCenter::defaultCenter();
  for (const char* name : {kVTNotificationMemberCardChange, kVTNotificationMemberCardInfoChange})
    center.addObserver(this, name, [weak](const Notification&) {
      if (auto s = weak.lock()) s->reloadMemberCards();
    });
  center.addObserver(this, kVTNotificationTicketingInvalidateTimer, [weak](const Notification&) {
    if (auto s = weak.lock()) s->setTimerToInvalidate();
  });
  // 13.
  configFee();
  updateCountDownLabel();
}

void VTTicketingViewController::viewWillAppear(bool animated) {
  VTBaseViewController::viewWillAppear(animated);
  if (auto nav = navigationControllerPtr()) nav->setNavigationBarHidden(false, animated);
  // Pushed inside a section: no section menu over the pay button, also on return from a screen
  // that showed it.
  if (auto host = VTSectionMenuHost::of(*this)) host->hideMenuView(animated);
  kits::Analytics::shared().beginLogPageView(kPageName);
  registerForKeyboardNotifications();
  setUpPaymentMethod();
}

void VTTicketingViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  showMobileInputView();
  configFee();
  extends_ = false;
  extendsTicket();
  extendButton_->setHidden(true);
}

void VTTicketingViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
  auto& center = NotificationCenter::defaultCenter();
  center.removeObserver(this, kKeyboardWillShowNotification);
  center.removeObserver(this, kKeyboardWillHideNotification);
}

void VTTicketingViewController::setUpSeatLabel() {
  std::string text;
  if (order_ && order_->lockSeats)
    for (const auto& seat : *order_->lockSeats) {
      if (!seat) continue;
      text += (text.empty() ? "" : "  ") + seat->rowId.value_or("") + "排" +
              seat->columnId.value_or("") + "号";
    }
  seatsLabel_->setText(text);
  Size size = seatsLabel_->sizeThatFits({1e6, seatsLabel_->bounds().size.height});
  size.height = seatsLabel_->bounds().size.height;
  Rect f = seatsLabel_->frame();
  f.size = size;
  seatsLabel_->setFrame(f);
  seatsScrollView_->setContentSize(size);
}

// ---- count-down and exits ------------------------------------------------------------------

void VTTicketingViewController::stopTimer() {
  if (auto t = timer_.lock()) t->invalidate();
  timer_.reset();
}

void VTTicketingViewController::setTimerToInvalidate() { stopTimer(); }

void VTTicketingViewController::updateCountDownLabel() {
  if (!endTime_) return;
  const double r = std::chrono::duration<double>(*endTime_ - dates::now()).count();
  int64_t s = static_cast<int64_t>(r);  // truncated toward zero
  s = s % 86400 % 3600;
  timeLeftLabel_->setText(std::to_string(s / 60) + ":" + std::to_string(s % 60));
}

void VTTicketingViewController::updateCountDown() {
  if (order_ && order_->status == VTTicketOrderStatusPaid) {
    stopTimer();
    return;  // a paid order has nothing left to count down
  }
  const double r = endTime_ ? std::chrono::duration<double>(*endTime_ - dates::now()).count() : 0;
  if (r <= 0) {
    stopTimer();
    std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
    VTAlertView::showVTAlertViewWithTitleButton(
        "警告", "该笔交易的有效时间已过，交易撤销并返回！", "返回", [weak] {
          auto s = weak.lock();
          if (!s) return;
          // A paid or wallet-settled order keeps its seats.
          if (!s->order_ || (s->order_->status != VTTicketOrderStatusPaid &&
                             s->order_->status != VTTicketOrderStatusPaymentCreated &&
                             s->order_->status != VTTicketOrderStatusAlipayPaid))
            NotificationCenter::defaultCenter().post(kVTNotificationUnlockSeat);
          PopupPresenter::dismissPopupViewController(*s);
          auto nav = s->navigationControllerPtr();
          if (!nav) return;
          const auto& stack = nav->viewControllers();
          auto self = std::find(stack.begin(), stack.end(), s);
          const size_t at = static_cast<size_t>(self - stack.begin());
          if (stack.size() > 2 && at > 2)
            nav->popToViewController(stack[2].get(), true);
          else
            nav->popViewControllerAnimated(true);  // too short a stack: back one screen
        });
  }
  updateCountDownLabel();
}

void VTTicketingViewController::goBack() {
  stopTimer();
  if (!order_ || (order_->status != VTTicketOrderStatusPaymentCreated &&
                  order_->status != VTTicketOrderStatusAlipayPaid))
    NotificationCenter::defaultCenter().post(kVTNotificationUnlockSeat);
  if (auto nav = navigationControllerPtr()) nav->popViewControllerAnimated(true);
}

void VTTicketingViewController::onUser() {
  auto board = Storyboard::storyboardWithName("VTUserStoryboard");
  auto user = board
                  ? board->instantiateViewControllerWithIdentifier("VTUserManagementViewController")
                  : nullptr;
  if (!user) return;
  user->setValueForKey("isAllowLogout", Value(false));
  user->setValueForKey("isShowMenu", Value(false));
  user->setValueForKey("isAllowGoBack", Value(true));
  user->setValueForKey("hideFavoriteCinema", Value(true));
  if (auto nav = navigationControllerPtr()) nav->pushViewController(user, true);
  if (auto base = std::dynamic_pointer_cast<VTBaseViewController>(user)) base->showBackButton();
}

void VTTicketingViewController::busy(bool on, const std::optional<std::string>& text) {
  if (on) {
    showLoadingWithText(text);
    hideBackButton();
  } else {
    hideLoadingText();
    showBackButton();
  }
  if (userButton_) userButton_->setEnabled(!on);
  if (auto item = navigationItem().rightBarButtonItem()) item->setEnabled(!on);
}

// ---- mobile number and notice --------------------------------------------------------------

void VTTicketingViewController::showMobileInputView() {
  const int kind = bookingMethod_ == VTBookingMethodBuy    ? 1
                   : bookingMethod_ == VTBookingMethodBook ? 2
                                                           : 0;
  const bool allowed = VTGlobal::allowSendingMessage(cinemaConfig_, kind);
  const auto mobile = VTUser::sharedUser()->userMobileNum();
  if (paymentMethod_.asInt(-1) == VTPaymentMethodCash && !paymentCard()) {
    phoneNumInputView_->setHidden(false);
    phoneNumTextField_->setText(mobile.value_or(""));
    if (allowed) {
      phoneHintLabel_->setText("提示：可用于接收订单信息!");
    } else if (!phoneHintLabel_->isHidden()) {
      Rect f = phoneNumInputView_->frame();
      f.size.height -= 20;
      phoneNumInputView_->setFrame(f);
      phoneHintLabel_->setHidden(true);
    }
    return;
  }
  if (allowed) {
    phoneNumTextField_->setText(mobile.value_or(""));
    phoneHintLabel_->setText("提示：可选，可用于接收订单信息!");
  } else {
    phoneNumInputView_->setHidden(true);
  }
}

void VTTicketingViewController::layoutNotice() {
  const double width = tipsTextInitial_.size.width;
  const double needed = tipsTexView_->sizeThatFits({width, 1e6}).height;
  const double height = std::max(needed, tipsTextInitial_.size.height);
  const double growth = height - tipsTextInitial_.size.height;
  Rect t = tipsTextInitial_;
  t.size.height = height;
  tipsTexView_->setFrame(t);
  Rect c = tipsContainerInitial_;
  c.size.height += growth;
  tipsView_->setFrame(c);
  tipsLabel_->setFrame({8, 4, c.size.width - 16, c.size.height - 8});
  for (auto [view, initial] :
       {std::pair{methodView_, methodInitial_}, std::pair{ticketPriceView_, ticketInitial_},
        std::pair{phoneNumInputView_, phoneInitial_}}) {
    Rect f = view->frame();
    f.origin.y = initial.origin.y + growth;
    view->setFrame(f);
  }
  noticeGrowth_ = growth;
}

// ---- payment method and fees ---------------------------------------------------------------

void VTTicketingViewController::setUpPaymentMethodData() {
  bool cards = false;
  auto rows = cinemaConfig_ ? cinemaConfig_->valueForKeyPath("bookingTypes.bookingType[]").asList()
                            : std::nullopt;
  for (const auto& row : rows.value_or(VTXMLElementList{})) {
    const int32_t n = VTPaymentMethodFromCode(row->attributeForName("paymentMethod"));
    const int32_t b = VTBookingMethodFromText(row->attributeForName("bookingMethod"));
    auto* list = b == VTBookingMethodBook  ? &bookPaymentTypes_
                 : b == VTBookingMethodBuy ? &buyPaymentTypes_
                                           : nullptr;
    if (list && std::find(list->begin(), list->end(), n) == list->end()) list->push_back(n);
    cards = cards || n == VTPaymentMethodMemberCard;
  }
  if (cards) loadMemberCardsWithHandler(nullptr);
}

void VTTicketingViewController::loadMemberCardsWithHandler(std::function<void()> handler) {
  if (!order_) return;
  showLoadingWithText(std::nullopt);
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  VTMemberCardService::phoneUserCardRelationMatchListWithSearchKey(
      "N;C",
      VTUser::sharedUser()->userName().value_or("") + ";" + order_->cinemaLinkId.value_or(""),
      [weak, handler](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto s = weak.lock();
        if (!s) return;
        s->hideLoadingText();
        // No card bound at this cinema is an empty list, not a failure.
        if (error && error->code != 51650) {
          if (handler) handler();
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak, handler] {
            if (auto again = weak.lock()) again->loadMemberCardsWithHandler(handler);
          });
          return;
        }
        s->memberCards_ =
            error || !doc
                ? VTXMLElementList{}
                : doc->valueForKeyPath("cardRelation[]").asList().value_or(VTXMLElementList{});
        s->autoSelectedPayment();
        s->setUpPaymentMethod();
        if (s->paymentMethod_.isNull()) s->paymentMethodLabel_->setText("暂无可用购票方式");
        if (handler) handler();
      });
}

std::optional<std::string> VTTicketingViewController::chosenCardNumber() const {
  auto card = paymentCard();
  return card ? childText(card, "cardFacadeCd") : std::nullopt;
}

void VTTicketingViewController::autoSelectedPayment() {
  const auto& list = bookingMethod_ == VTBookingMethodBook ? bookPaymentTypes_ : buyPaymentTypes_;
  const bool offersCard =
      std::find(list.begin(), list.end(), VTPaymentMethodMemberCard) != list.end();
  if (offersCard && !memberCards_.empty()) {
    bool chosen = false;
    if (auto last = VTGlobal::lastMemberCard())
      for (const auto& card : memberCards_)
        if (childText(card, "cardFacadeCd") == last) {
          setPaymentMethod(Value::object(card));
          chosen = true;
        }
    if (!chosen) setPaymentMethod(Value::object(memberCards_.front()));
    loadTicketPriceWithCardNum(chosenCardNumber());
    return;
  }
  if (std::find(list.begin(), list.end(), VTPaymentMethodAlipayApp) != list.end())
    setPaymentMethod(Value(VTPaymentMethodAlipayApp));
  if (paymentMethod_.isNull())
    for (int32_t n : list)
      if (n != VTPaymentMethodMemberCard) {
        setPaymentMethod(Value(n));
        break;
      }
  loadTicketPriceWithCardNum(std::nullopt);
}

void VTTicketingViewController::transitionPaymentMethodController() {
  Storyboard* board =
      storyboard() ? storyboard() : Storyboard::storyboardWithName("VTTicketingStoryboard");
  auto picker =
      board ? board->instantiateViewControllerWithIdentifier("VTPaymentMethodViewController")
            : nullptr;
  if (!picker || !order_) return;
  picker->setValueForKey("showBookMethodTab", Value(true));
  picker->setValueForKey("cinemaLinkId", Value(order_->cinemaLinkId.value_or("")));
  picker->setValueForKey("cinemaName", Value(order_->cinemaName.value_or("")));
  picker->setValueForKey("select", paymentMethod_);
  const bool isNumber = !paymentMethod_.isNull() && !paymentCard();
  picker->setValueForKey("memberCardFlag", Value(!isNumber));
  picker->setValueForKey("memberCards", VTPaymentChoice::valueFromCards(memberCards_));
  picker->setValueForKey("bookingMethod", Value(bookingMethod_));
  ValueArray book, buy;
  for (int32_t n : bookPaymentTypes_) book.push_back(Value(n));
  for (int32_t n : buyPaymentTypes_) buy.push_back(Value(n));
  picker->setValueForKey("bookPaymentTypes", Value(book));
  picker->setValueForKey("buyPaymentTypes", Value(buy));
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  picker->setValueForKey(
      "didSelectMethod",
      Value::object(std::make_shared<VTPaymentMethodViewController::DidSelectMethod>(
          [weak](const Value& choice, const VTXMLElementList& cards, int32_t booking) {
            auto s = weak.lock();
            if (!s) return;
            s->setPaymentMethod(choice);
            s->setBookingMethod(booking);
            s->memberCards_ = cards;
            s->loadTicketPriceWithCardNum(s->chosenCardNumber());
          })));
  if (auto nav = navigationControllerPtr()) nav->pushViewController(picker, true);
}

void VTTicketingViewController::setPaymentMethod(const Value& choice) {
  paymentMethod_ = choice;
  if (order_) {
    if (auto card = paymentCard()) {
      order_->paymentMethod = VTPaymentMethodMemberCard;
      order_->memberCardFacadeCd = childText(card, "cardFacadeCd");
    } else if (!choice.isNull()) {
      order_->paymentMethod = static_cast<int32_t>(choice.asInt());
    } else {
      order_->paymentMethod = VTPaymentMethodNone;
      order_->memberCardFacadeCd.reset();
    }
  }
  // The fee follows the method whatever changed it.
  if (isViewLoaded() && endTime_) configFee();
}

void VTTicketingViewController::setBookingMethod(int32_t method) {
  bookingMethod_ = method;
  if (order_) order_->bookingMethod = method;
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  auto notice =
      method == VTBookingMethodBook ? config.payMethodBookingNotice() : config.payMethodBuyNotice();
  if (notice && !notice->empty()) {
    tipsLabel_->setText(*notice);
    tipsTexView_->setText(*notice);
    layoutNotice();
  }
}

void VTTicketingViewController::setUpPaymentMethod() {
  const std::string w = VTBookingMethodText(bookingMethod_);
  if (paymentMethod_.isNull()) {
    paymentMethodLabel_->setText("请选择购票方式");
    return;
  }
  if (auto card = paymentCard()) {
    const std::string number = childText(card, "cardFacadeCd").value_or("");
    const std::string tail = number.size() >= 4 ? number.substr(number.size() - 3) : number;
    paymentMethodLabel_->setText("会员卡" + w + "-尾号" + tail);
  } else {
    switch (paymentMethod_.asInt()) {
      case VTPaymentMethodAlipayApp:
        paymentMethodLabel_->setText("支付宝安全" + w);
        break;
      case VTPaymentMethodAlipayWeb:
        paymentMethodLabel_->setText("支付宝网页" + w);
        break;
      case VTPaymentMethodCash:
        paymentMethodLabel_->setText("现金" + w);
        break;
      case VTPaymentMethodVoucher:
        paymentMethodLabel_->setText("券" + w);
        break;
      default:
        break;
    }
  }
  resetOrderTicketTypes();
  reloadTicketTypeTableData();
}

void VTTicketingViewController::configFee() {
  if (!order_) return;
  fixedFee_ =
      VTEnterpriseConfigHelper::sharedInstance().fixedFeeAmount().value_or(VTMoney()).cents();
  const int64_t d = paymentMethod_.isNull() || paymentCard() ? -1 : paymentMethod_.asInt(-1);
  if ((d == VTPaymentMethodAlipayApp || d == VTPaymentMethodAlipayWeb) && fixedFee_ > 0) {
    order_->isFixedFee = true;
    order_->fixedFee = fixedFee_;
    order_->ticketFeeType = "T";
    ticketFeeLabel_->setText("每张影票" + yuan(fixedFee_) + "元  （手续费）");
    ticketFeeLabel_->setTextColor(kFeeRed);
  } else if (d == VTPaymentMethodVoucher) {
    order_->ticketFee = resultTicketFee_;
    order_->isFixedFee = false;
    if (order_->fixedFee >= 0) order_->fixedFee = 0;
    if (order_->ticketFee >= 0) order_->ticketFee = 0;
    ticketFeeLabel_->setText("无手续费");
    ticketFeeLabel_->setTextColor(Color::white());
  } else {
    order_->isFixedFee = false;
    order_->ticketFee = resultTicketFee_;
    // The cinema's own fee type again, after a fixed-fee method had set "T".
    order_->ticketFeeType = cinemaFeeType_;
    if (resultTicketFee_ == 0) {
      ticketFeeLabel_->setText("无手续费");
      ticketFeeLabel_->setTextColor(Color::white());
    } else {
      ticketFeeLabel_->setText(order_->ticketFeeType == "T"
                                   ? "每张影票" + yuan(order_->ticketFee) + "元 （手续费）"
                                   : yuan(order_->ticketFee) + "元  （手续费）");
      ticketFeeLabel_->setTextColor(kFeeRed);
    }
  }
  resetOrderTicketTypes();
}

// ---- ticket types --------------------------------------------------------------------------

void VTTicketingViewController::loadTicketPriceWithCardNum(
    const std::optional<std::string>& cardNum) {
  if (!order_) return;
  showLoadingWithText(std::nullopt);
  const uint64_t request = ++priceRequest_;
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  VTTicketingService::qryPriceWithTicketOrder(
      *order_, cardNum,
      [weak, cardNum, request](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc,
                               OptError error) {
        auto s = weak.lock();
        if (!s) return;
        s->hideLoadingText();
        if (request != s->priceRequest_) return;  // a later query answers for the screen
        if (error || !doc) {
          VTAlertView::showVTAlertViewWithError(
              error.value_or(Error("RGWebServiceErrorDomain", -1, "票价获取失败")), nullptr,
              [weak, cardNum] {
                if (auto again = weak.lock()) again->loadTicketPriceWithCardNum(cardNum);
              });
          return;
        }
        s->applyPrices(*doc, cardNum);
      });
}

void VTTicketingViewController::applyPrices(const VTXMLDocument& doc,
                                            const std::optional<std::string>& cardNum) {
  maxDisTkts_ = VTIntegerValue(doc.valueForKeyPath("section.^maxDisTkts").text());
  ticketTypeNums_.clear();
  VTXMLElementList candidates =
      doc.valueForKeyPath("section.ticket[]").asList().value_or(VTXMLElementList{});
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  bool discountDay = false;
  if (auto days = config.ScreenMBCTickeTypeForDiscount()) {
    auto date = order_ ? VTString::formatDateString(order_->showDate.value_or("")) : std::nullopt;
    if (date) {
      // Weekday of the show date, 1 Sunday … 7 Saturday.
      const std::string w = getChinaWeekForSystemWeek(dates::components(*date).weekday);
      if (std::find(days->begin(), days->end(), w) != days->end()) {
        candidates = getMaxPricByTickeTypes(candidates);
        discountDay = true;
      }
    }
  }
  std::optional<std::vector<std::string>> allowed;
  if (!discountDay)
    if (auto screen = config.screenTicketType()) {
      std::vector<std::string> names;
      for (const auto& e : *screen) names.push_back(e->stringValue());
      // A card payment drops the first name, any other the second; a shorter list drops nothing.
      const size_t drop = cardNum ? 0 : 1;
      if (drop < names.size()) names.erase(names.begin() + static_cast<ptrdiff_t>(drop));
      allowed = names;
    }
  std::vector<VTTicketTypePtr> types;
  for (const auto& c : candidates) {
    if (config.marketPriceFlgOn() && c->attributeForName("marketPriceFlg") != "Y") continue;
    if (allowed) {
      auto name = c->attributeForName("name").value_or("");
      if (std::find(allowed->begin(), allowed->end(), name) == allowed->end()) continue;
    }
    ticketTypeNums_.push_back(0);
    types.push_back(VTTicketType::ticketTypeWithElement(*c));
  }
  ticketTypes_ = types;
  firstSort();
  if (config.ticketTypeAutoSelectOn()) prefill();
  resetOrderTicketTypes();
  sortTicketTypes();
  reloadTicketTypeTableData();
}

std::string VTTicketingViewController::getChinaWeekForSystemWeek(int systemWeek) {
  switch (systemWeek) {
    case 1:
      return "7";
    case 2:
      return "1";
    case 3:
      return "2";
    case 4:
      return "3";
    case 5:
      return "4";
    case 6:
      return "5";
    case 7:
      return "6";
    default:
      return "0";
  }
}

VTXMLElementList VTTicketingViewController::getMaxPricByTickeTypes(
    const VTXMLElementList& candidates) {
  VTXMLElementList kept;  // in the order each was last taken
  auto priceOf = [](const VTXMLElementPtr& e) {
    return static_cast<float>(
        static_cast<double>(VTCentsFromYuanText(e->attributeForName("price")).value_or(0)) / 100.0);
  };
  for (const auto& c : candidates) {
    auto flag = c->attributeForName("favorableFlg");
    if (flag != "Y" && flag != "N") continue;
    auto same = std::find_if(kept.begin(), kept.end(), [&](const VTXMLElementPtr& k) {
      return k->attributeForName("favorableFlg") == flag;
    });
    if (same == kept.end()) {
      kept.push_back(c);
    } else if (priceOf(c) >= priceOf(*same)) {
      kept.erase(same);
      kept.push_back(c);
    }
  }
  return kept;
}

void VTTicketingViewController::firstSort() {
  std::vector<VTTicketTypePtr> favourable, others;
  for (const auto& t : ticketTypes_) (t->favorableFlg == "Y" ? favourable : others).push_back(t);
  auto exchangeSort = [](std::vector<VTTicketTypePtr>& v) {
    for (size_t i = 0; i < v.size(); ++i)
      for (size_t j = i; j < v.size(); ++j)
        if (v[i]->price > v[j]->price) std::swap(v[i], v[j]);
  };
  exchangeSort(favourable);
  exchangeSort(others);
  ticketTypes_ = favourable;
  ticketTypes_.insert(ticketTypes_.end(), others.begin(), others.end());
}

int64_t VTTicketingViewController::calTicketMaxNum(size_t i) const {
  if (i >= ticketTypes_.size()) return 0;
  const int64_t L = order_ ? order_->ticketCount() : 0;
  const auto& type = ticketTypes_[i];
  const int64_t m = type->maxTkts, c = ticketTypeNums_[i];
  int64_t D = maxDisTkts_;
  for (size_t k = 0; k < ticketTypes_.size(); ++k)
    if (ticketTypes_[k]->favorableFlg == "Y")
      D = D > ticketTypeNums_[k] ? D - ticketTypeNums_[k] : 0;
  if (type->favorableFlg == "Y" && (m == 0 || D <= m) && D <= L) return D;
  if (m == 0) return L;
  if (m > L) return L;
  if (m > D && type->favorableFlg != "N") return L;
  return m - c;
}

void VTTicketingViewController::prefill() {
  const int64_t L = order_ ? order_->ticketCount() : 0;
  int64_t assigned = 0;
  for (bool discountPass : {true, false})
    for (size_t i = 0; i < ticketTypes_.size(); ++i) {
      if ((ticketTypes_[i]->favorableFlg == "Y") != discountPass) continue;
      const int64_t n = std::min(calTicketMaxNum(i), L - assigned);
      ticketTypeNums_[i] = n;
      assigned += n;
    }
}

void VTTicketingViewController::sortTicketTypes() {
  std::vector<VTTicketTypePtr> types;
  std::vector<int64_t> nums;
  int64_t chosen = 0;
  for (size_t i = 0; i < ticketTypes_.size(); ++i) {
    if (ticketTypeNums_[i] > 0) {
      types.insert(types.begin(), ticketTypes_[i]);
      nums.insert(nums.begin(), ticketTypeNums_[i]);
      ++chosen;
    } else {
      types.push_back(ticketTypes_[i]);
      nums.push_back(ticketTypeNums_[i]);
    }
  }
  ticketTypes_ = types;
  ticketTypeNums_ = nums;
  foldNum_ = std::max<int64_t>(chosen, 1);
}

void VTTicketingViewController::extendsTicket() {
  if (extends_) {
    sortTicketTypes();
    extendButton_->setImage(Image::named("ticketDown"));
    extendButton_->setImage(Image::named("ticketDown_h"), ControlStateHighlighted);
    extends_ = false;
  } else {
    extendButton_->setImage(Image::named("ticketUp"));
    extendButton_->setImage(Image::named("ticketUp_h"), ControlStateHighlighted);
    extends_ = true;
  }
  reloadTicketTypeTableData();
}

void VTTicketingViewController::reloadTicketTypeTableData() {
  const int rows = ticketPriceTableView_ ? numberOfRowsInSection(*ticketPriceTableView_, 0) : 0;
  const double height = ticketTypes_.empty() ? 78 : kRowHeight * rows + 33;
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  View::animate(0.4, [weak, height] {
    auto s = weak.lock();
    if (!s) return;
    Rect area = s->ticketPriceView_->frame();
    area.size.height = height;
    s->ticketPriceView_->setFrame(area);
    Rect table = s->ticketPriceTableView_->frame();
    table.size.height = height - table.origin.y;
    s->ticketPriceTableView_->setFrame(table);
    Rect button = s->extendButton_->frame();
    button.origin.y = area.origin.y + area.size.height;
    s->extendButton_->setFrame(button);
    Rect phone = s->phoneNumInputView_->frame();
    phone.origin.y = area.origin.y + area.size.height + 5 + button.size.height;
    s->phoneNumInputView_->setFrame(phone);
    const double bottom = phone.origin.y + phone.size.height + 5;
    s->scroll_->setContentSize(
        {s->scroll_->bounds().size.width, std::max(s->scroll_->bounds().size.height, bottom)});
  });
  ticketPriceTableView_->reloadData();
}

void VTTicketingViewController::resetOrderTicketTypes() {
  if (!order_) return;
  order_->ticketTypes.clear();
  for (size_t i = 0; i < ticketTypes_.size(); ++i)
    for (int64_t k = 0; k < ticketTypeNums_[i]; ++k) order_->ticketTypes.push_back(ticketTypes_[i]);
  const std::string total = "￥" + yuan(order_->totalPrice());
  totalFeeLabel_->setText(order_->totalOfFeePrice() > 0 ? total + " （含手续费）" : total);
}

void VTTicketingViewController::onPlus(size_t index) {
  if (index >= ticketTypes_.size()) return;
  int64_t sum = 0;
  for (int64_t n : ticketTypeNums_) sum += n;
  const int64_t L = order_ ? order_->ticketCount() : 0;
  const int64_t cap = std::min(calTicketMaxNum(index), L - sum);
  if (cap <= 0) {
    showTitleText(std::nullopt, std::string("超过可选票数"));
    return;
  }
  ++ticketTypeNums_[index];
  ticketPriceTableView_->reloadRowsAtIndexPaths({{0, static_cast<int>(index)}},
                                                TableViewRowAnimation::None);
  resetOrderTicketTypes();
}

void VTTicketingViewController::onMinus(size_t index) {
  if (index >= ticketTypes_.size() || ticketTypeNums_[index] <= 0) return;
  --ticketTypeNums_[index];
  ticketPriceTableView_->reloadRowsAtIndexPaths({{0, static_cast<int>(index)}},
                                                TableViewRowAnimation::None);
  resetOrderTicketTypes();
}

int VTTicketingViewController::numberOfRowsInSection(TableView&, int) {
  if (ticketTypes_.empty()) return 1;
  return extends_ ? static_cast<int>(ticketTypes_.size())
                  : static_cast<int>(std::min<int64_t>(foldNum_, ticketTypes_.size()));
}

std::shared_ptr<TableViewCell> VTTicketingViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  if (ticketTypes_.empty()) return table.dequeueReusableCellWithIdentifier("reload_cell");
  auto cell = table.dequeueReusableCellWithIdentifier("ticket_price_cell");
  const size_t i = static_cast<size_t>(ip.row);
  if (i >= ticketTypes_.size()) return cell;
  auto content = cell->contentView();
  if (auto name = std::dynamic_pointer_cast<Label>(content->viewWithTag(240)))
    name->setText(ticketTypes_[i]->name.value_or(""));
  if (auto price = std::dynamic_pointer_cast<Label>(content->viewWithTag(241)))
    price->setText("￥" + yuan(ticketTypes_[i]->price));
  if (auto count = std::dynamic_pointer_cast<Label>(content->viewWithTag(242)))
    count->setText(std::to_string(ticketTypeNums_[i]) + " 张");
  return cell;
}

void VTTicketingViewController::didSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  table.deselectRowAtIndexPath(ip, true);
}

// ---- pay action and seat-lock check --------------------------------------------------------

void VTTicketingViewController::onPaymentMethod() {
  kits::Analytics::shared().event("paymentMethod");
  transitionPaymentMethodController();
}

void VTTicketingViewController::onPaying() {
  kits::Analytics::shared().event("affirmPay");
  if (!order_) return;
  if (order_->ticketTypes.size() < static_cast<size_t>(order_->ticketCount())) {
    showTitleText(std::nullopt, std::string("票类选择数和座位锁定数不相等!"));
    return;
  }
  if (paymentMethod_.isNull()) {
    showTitleText(std::nullopt, std::string("请选择购票方式！"));
    return;
  }
  order_->persistence();
  if (paymentCard()) return payingByMemeberCard();
  switch (paymentMethod_.asInt()) {
    case VTPaymentMethodVoucher:
      return payingByVoucher();
    case VTPaymentMethodCash:
      return payingByPhoneNo();
    case VTPaymentMethodAlipayApp:
      return payingByAlipay();
    default:
      return;
  }
}

void VTTicketingViewController::seatLockCheck(void (VTTicketingViewController::*path)(),
                                              void (VTTicketingViewController::*retry)()) {
  if (!order_) return;
  if (order_->lockSeatStatus == VTLockSeatStatusLocked) return (this->*path)();
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  auto popOne = [weak] {
    if (auto s = weak.lock())
      if (auto nav = s->navigationControllerPtr()) nav->popViewControllerAnimated(true);
  };
  if (order_->lockSeatStatus == VTLockSeatStatusTaken) {
    VTAlertView::showVTAlertViewWithTitleButton("错误", "座位已被他人选择！", "返回重选", popOne);
    return;
  }
  busy(true);
  order_->lockSeatWithSeats(selectedSeats_, [weak, path, retry, popOne](
                                                VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>,
                                                OptError error) {
    auto s = weak.lock();
    if (!s) return;
    s->busy(false);
    if (s->order_->lockSeatStatus == VTLockSeatStatusLocked) return ((*s).*path)();
    if (!error) {
      s->order_->lockSeatStatus = VTLockSeatStatusLocked;
      return ((*s).*path)();
    }
    if (error->code == 3) {
      VTAlertView::showVTAlertViewWithTitleButton("错误", error->description, "返回重选", popOne);
    } else if (error->code == 13) {
      VTAlertView::showVTAlertViewWithError(*error, nullptr, nullptr);
    } else {
      VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak, retry] {
        if (auto again = weak.lock()) ((*again).*retry)();
      });
    }
  });
}

void VTTicketingViewController::payingByMemeberCard() {
  seatLockCheck(&VTTicketingViewController::memberCardPayMethod,
                &VTTicketingViewController::payingByMemeberCard);
}

void VTTicketingViewController::payingByVoucher() {
  seatLockCheck(&VTTicketingViewController::voucherPayMethod,
                &VTTicketingViewController::payingByVoucher);
}

void VTTicketingViewController::payingByAlipay() {
  seatLockCheck(&VTTicketingViewController::alipayPayMethod,
                &VTTicketingViewController::payingByAlipay);
}

void VTTicketingViewController::payingByPhoneNo() {
  const std::string phone = phoneNumTextField_->text();
  if (phone.empty() || !VTString::validateMobileNumber(phone)) {
    showTitleText(std::nullopt,
                  std::string(phone.empty() ? "请输入手机号码！" : "请输入正确的手机号码！"));
    phoneNumTextField_->becomeFirstResponder();
    return;
  }
  order_->phoneNo = phone;
  seatLockCheck(&VTTicketingViewController::phoneNoPayMethod,
                &VTTicketingViewController::payingByPhoneNo);
}

// ---- cash, reservation and voucher ---------------------------------------------------------

void VTTicketingViewController::phoneNoPayMethod() {
  busy(true);
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  order_->checkoutWithHandler(
      [weak](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, OptError error) {
        auto s = weak.lock();
        if (!s) return;
        s->busy(false);
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            if (auto again = weak.lock()) again->onPaying();
          });
          return;
        }
        s->pushPaid();
      });
}

void VTTicketingViewController::voucherPayMethod() {
  ValueDict params{{"order", Value::object(order_)},
                   {"cinemaConfig", Value::object(cinemaConfig_)},
                   {"mobileNumStr", Value(phoneNumTextField_->text())},
                   {"selectedSeats", Value::object(selectedSeats_)}};
  if (endTime_) params["endTime"] = Value(dates::toUnix(*endTime_));
  performSegue("push_voucher", params);
}

// ---- member card ---------------------------------------------------------------------------

void VTTicketingViewController::memberCardPayMethod() {
  Storyboard* board =
      storyboard() ? storyboard() : Storyboard::storyboardWithName("VTTicketingStoryboard");
  auto popup = std::dynamic_pointer_cast<VTMemberVerifyViewController>(
      board ? board->instantiateViewControllerWithIdentifier("VTMemberVerifyViewController")
            : nullptr);
  if (!popup || !order_) return;
  memberVerifyController_ = popup;
  popup->setSourceViewController(shared_from_this());
  PopupPresenter::presentPopupViewController(popup, *this);
  popup->cardNumLabel()->setText(order_->memberCardFacadeCd.value_or(""));
  popup->cinemaNameLabel()->setText(order_->cinemaName.value_or(""));
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  popup->confirmButton()->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onVerifyMember();
      },
      ControlEventTouchUpInside);
}

void VTTicketingViewController::onVerifyMember() {
  auto popup = memberVerifyController_.lock();
  if (!popup) return;
  cardPass_ = popup->cardPassTextField()->text();
  popup->cardPassTextField()->resignFirstResponder();
  if (cardPass_.empty()) {
    showTitleText(std::nullopt, std::string("请输入会员卡密码！"));
    return;
  }
  PopupPresenter::dismissPopupViewController(*this);
  busy(true, std::string("正在校验..."));
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  RunLoop::main().postAfter(0.4, [weak] {
    if (auto s = weak.lock())
      s->loadMemberCardInfoWithHandler([weak] {
        if (auto again = weak.lock()) again->busy(false);
      });
  });
}

void VTTicketingViewController::loadMemberCardInfoWithHandler(std::function<void()> handler) {
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  auto retryQuery = [weak] {
    auto s = weak.lock();
    if (!s) return;
    s->busy(true, std::string("正在校验..."));
    s->loadMemberCardInfoWithHandler([weak] {
      if (auto again = weak.lock()) again->busy(false);
    });
  };
  VTMemberCardService::qryMemberCardInfoWithCinemaLinkId(
      order_->cinemaLinkId.value_or(""), order_->memberCardFacadeCd.value_or(""), cardPass_,
      [weak, handler, retryQuery](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc,
                                  OptError error) {
        if (handler) handler();
        auto s = weak.lock();
        if (!s) return;
        auto result = doc ? doc->valueForKeyPath("^result").text() : std::nullopt;
        if (error) {
          const bool wrongPassword = result == "51699" || error->code == 51699;
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak, wrongPassword, retryQuery] {
            if (wrongPassword) {
              if (auto again = weak.lock()) again->payingByMemeberCard();
            } else {
              retryQuery();
            }
          });
          return;
        }
        if (result != "0") {
          VTAlertView::showVTAlertViewWithTitle(
              "错误", doc ? doc->valueForKeyPath("^message").text().value_or("") : "", nullptr,
              retryQuery);
          return;
        }
        s->cardDetail_ = doc;
        s->memberCardDetail_ = doc->valueForKeyPath("card").element();
        s->showCardConfirmation();
      });
}

void VTTicketingViewController::showCardConfirmation() {
  const bool count = childText(memberCardDetail_, "isCountPayCard") == "Y";
  if (count)
    for (const auto& t : order_->ticketTypes)
      if (t->isAllowPayCountCard == "N") {
        VTAlertView::showVTAlertViewWithTitleButton("提示", "此次数卡不支持购买非次数支付的票类！",
                                                    "返回", nullptr);
        return;
      }
  Storyboard* board =
      storyboard() ? storyboard() : Storyboard::storyboardWithName("VTTicketingStoryboard");
  auto popup = std::dynamic_pointer_cast<VTMemberConfirmViewController>(
      board ? board->instantiateViewControllerWithIdentifier("VTMemberConfirmViewController")
            : nullptr);
  if (!popup) return;
  memberConfirmViewController_ = popup;
  popup->setSourceViewController(shared_from_this());
  PopupPresenter::presentPopupViewController(popup, *this);
  const bool reserve = bookingMethod_ == VTBookingMethodBook;
  VTMemberConfirmViewController::Fill fill;
  fill.cardNumber = order_->memberCardFacadeCd.value_or("");
  fill.countCard = count;
  fill.whenShort = VTMemberConfirmViewController::WhenShort::TopUp;
  if (count) {
    order_->isCountPayCard = true;
    const auto left = childText(memberCardDetail_, "availyableTime").value_or("");
    const double needed = static_cast<double>(order_->totalConsumTimes()) / 100.0;
    fill.covers = std::strtod(left.c_str(), nullptr) - needed > -0.01 || reserve;
    fill.balanceText = left;
    fill.totalText = VTMemberConfirmViewController::countText(order_->totalConsumTimes());
  } else {
    order_->isCountPayCard = false;
    const double balanceYuan =
        std::strtod(childText(memberCardDetail_, "balance").value_or("0").c_str(), nullptr);
    // Compared with a tolerance of 0.01 only; nothing is summed in binary fractions.
    const int64_t total = order_->totalPrice();
    fill.covers = balanceYuan - static_cast<double>(total) / 100.0 > -0.01 || reserve;
    fill.balanceText = VTGlobal::calDisplayDiscount(balanceYuan, memberCardDetail_);
    fill.totalText = VTMemberConfirmViewController::totalText(
        total, VTGlobal::isDisplayDiscountWithCardInfo(memberCardDetail_)
                   ? std::optional<std::string>(VTGlobal::calDisplayDiscount(
                         static_cast<double>(total) / 100.0, memberCardDetail_))
                   : std::nullopt);
  }
  popup->fill(fill);
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  std::weak_ptr<Button> button = popup->confirmButton();
  popup->confirmButton()->addTarget(
      this,
      [weak, button](const std::shared_ptr<Control>&) {
        auto s = weak.lock();
        auto b = button.lock();
        if (s && b) s->onConfirmMember(b->currentTitle());
      },
      ControlEventTouchUpInside);
}

void VTTicketingViewController::onConfirmMember(const std::string& senderTitle) {
  if (senderTitle == "充值") {
    PopupPresenter::dismissPopupViewController(*this);
    goToRecharge();
    return;
  }
  paying();
}

void VTTicketingViewController::goToRecharge() {
  auto method =
      cinemaConfig_
          ? cinemaConfig_->valueForKeyPath("membercardTypes.membercardType.^paymentMethod").text()
          : std::nullopt;
  if (method != "ALI") {
    VTAlertView::showVTAlertViewWithTitleButton("该影院未开通会员卡充值", "", "确定", nullptr);
    return;
  }
  auto board = Storyboard::storyboardWithName("VTMemberCardStoryboard");
  auto topUp = board ? board->instantiateViewControllerWithIdentifier(
                           "VTMemberCardBalanceReplenishViewController")
                     : nullptr;
  if (!topUp) return;
  topUp->setValueForKey("selectedCardRelationDic", Value::object(paymentCard()));
  topUp->setValueForKey("cardPass", Value(cardPass_));
  topUp->setValueForKey("memberCardDetail", Value::object(memberCardDetail_));
  topUp->setValueForKey("cinemaConfig", Value::object(cinemaConfig_));
  if (auto nav = navigationControllerPtr()) nav->pushViewController(topUp, true);
}

void VTTicketingViewController::paying() {
  PopupPresenter::dismissPopupViewController(*this);
  busy(true);
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  order_->checkoutWithCardPass(
      cardPass_, [weak](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, OptError error) {
        auto s = weak.lock();
        if (!s) return;
        s->busy(false);
        if (error) {
          PopupPresenter::dismissPopupViewController(*s);
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            RunLoop::main().postAfter(0.4, [weak] {
              if (auto again = weak.lock()) again->onPaying();
            });
          });
          return;
        }
        VTGlobal::setLastMemberCard(s->chosenCardNumber());
        s->pushPaid();
      });
}

// ---- wallet --------------------------------------------------------------------------------

void VTTicketingViewController::alipayPayMethod() {
  const auto& bundle = Bundle::main();
  const std::string label = bundle.infoValue("CFBundleDisplayName").asString() + " V" +
                            bundle.infoValue("CFBundleShortVersionString").asString();
  const std::string cinema = order_->cinemaName.value_or("");
  const std::string count = std::to_string(order_->ticketCount());
  const std::string subject = cinema + "电影票";
  const std::string description = cinema + "影票" + count + "张。（来自IOS版的" + label + "）";
  VTParameters p{{"phoneUserName", VTUser::sharedUser()->userName().value_or("")},
                 {"orderNo", order_->orderNo()},
                 {"ticketCount", count},
                 {"cinemaId", order_->cinemaId.value_or("")},
                 {"cinemaLinkId", order_->cinemaLinkId.value_or("")},
                 {"hallId", order_->hallId().value_or("")},
                 {"filmId", order_->filmId.value_or("")},
                 {"showSeqNo", order_->showSeqNo.value_or("")},
                 {"showDate", order_->showDate.value_or("")},
                 {"showTime", order_->showTime.value_or("")},
                 {"ticketTypeList", order_->ticketTypeList().value_or("")},
                 {"priceList", order_->priceList().value_or("")},
                 {"feeList", order_->feeList()},
                 {"phoneNo", phoneNumTextField_->text()},
                 {"payment", "ALI"},
                 {"randKey", VTString::getRandKey()}};
  busy(true, std::string("正在创建订单..."));
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  VTTicketingService::requestAlipayPaymentForFixTicketsOrderWithParameters(
      p, VTOperationsTypeFixCashOrder, kVTAlipayTypeIntegration, subject, description,
      order_->totalPrice(),
      [weak](std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo> data, OptError error) {
        auto s = weak.lock();
        if (!s) return;
        s->busy(false);
        if (error || !data) {
          VTAlertView::showVTAlertViewWithError(
              error.value_or(Error("RGWebServiceErrorDomain", -1, "订单创建失败")), nullptr,
              [weak] {
                if (auto again = weak.lock()) again->payingByAlipay();
              });
          return;
        }
        if (data->Result() != std::optional<std::string>("0")) {
          VTAlertView::showVTAlertViewWithTitleButton("提示", data->Message().value_or(""), "返回",
                                                      nullptr);
          return;
        }
        auto detail = data->Detail();
        auto info = detail ? detail->ExternalOrderInfo() : nullptr;
        s->busy(true, std::string("正在支付..."));
        s->paymentId_ = info ? info->Id_().value_or(0) : 0;
        s->order_->paymentId = s->paymentId_;
        s->order_->status = VTTicketOrderStatusPaymentCreated;
        s->order_->persistence();
        if (!s->observingWallet_) {
          s->observingWallet_ = true;
          NotificationCenter::defaultCenter().addObserver(
              s.get(), AlipayTools::kPaymentResultNotification, [weak](const Notification& n) {
                if (auto again = weak.lock()) again->alipayResult(n);
              });
        }
        auto& prefs = Preferences::standard();
        prefs.setObject("alipaystatus", Value(std::string("alipaystatus_payment")));
        prefs.synchronize();
        AlipayTools::alipaySignStr(detail ? detail->RequestString().value_or("") : "");
      });
}

void VTTicketingViewController::alipayResult(const Notification& notification) {
  NotificationCenter::defaultCenter().removeObserver(this, AlipayTools::kPaymentResultNotification);
  observingWallet_ = false;
  std::optional<ValueDict> result;
  if (notification.object.isDict() && notification.object["alipayResult"].isDict())
    result = notification.object["alipayResult"].asDict();
  alipayPaymentWithResult(result);
}

void VTTicketingViewController::alipayPaymentWithResult(const std::optional<ValueDict>& dict) {
  busy(false);
  if (!dict) {
    order_->status = VTTicketOrderStatusAlipayFailed;
    VTAlertView::showVTAlertViewWithTitleButton("提示", "支付失败", "返回", nullptr);
    order_->persistence();
    return;
  }
  VTAlipayPayReslut result(dict);
  if (result.isPaid() || result.isUnknown()) {
    // Paid, or the wallet cannot tell: the payment service decides.
    order_->status = VTTicketOrderStatusAlipayPaid;
    queryPayment();
  } else {
    order_->status = VTTicketOrderStatusAlipayFailed;
    if (!result.isCancelled())
      VTAlertView::showVTAlertViewWithTitleButton("提示", result.memo.value_or(""), "返回",
                                                  nullptr);
  }
  order_->persistence();
}

void VTTicketingViewController::queryPayment() {
  stopTimer();
  busy(true, std::string("正在查询订单..."));
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  auto again = [weak] {
    if (auto s = weak.lock()) s->queryPayment();
  };
  auto leave = [weak] {
    if (auto s = weak.lock()) s->leaveToUserCentre();
  };
  VTAlipay::sharedAlipay().queryPaymentWithPaymentId(
      paymentId_, VTPaymentQueryControlFixOrder,
      [weak, again, leave](bool succeeded, bool askUser, bool pending, bool refund,
                           std::shared_ptr<VTXMLDocument> doc, VTAlipayReply reply) {
        auto s = weak.lock();
        if (!s) return;
        s->busy(false);
        if (askUser && pending) {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示",
              refund ? "购票失败，退款状态正在查询中，请继续查询或稍后再检查付款账号是否收到退款！"
                     : "订单正在查询，请继续查询或稍后到用户订单中查询订单！",
              "稍后查询", leave, "继续查询", again);
          return;
        }
        if (askUser) {
          VTAlertView::showVTAlertViewWithTitleButton(
              "提示", reply.data ? reply.data->Message().value_or("") : "", "重试", again);
          return;
        }
        if (succeeded) {
          s->order_->status = VTTicketOrderStatusPaid;
          s->order_->confirmationId =
              doc ? doc->valueForKeyPath("confirmationId.text.#content").text() : std::nullopt;
          s->order_->bookingId =
              doc ? doc->valueForKeyPath("bookingId.text.#content").text() : std::nullopt;
          s->order_->orderPaidAt = dates::now();
          s->order_->persistence();
          s->pushPaid();
          return;
        }
        if (reply.error) {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示", reply.error->description + "\n请重试或稍后到用户订单中查询订单！", "稍后查询",
              leave, "重试", again);
        }
      });
}

void VTTicketingViewController::leaveToUserCentre() {
  auto nav = navigationControllerPtr();
  if (!nav) return;
  ViewControllerPtr centre;
  for (const auto& vc : nav->viewControllers())
    if (std::dynamic_pointer_cast<VTUserManagementViewController>(vc)) centre = vc;
  if (centre)
    nav->popToViewController(centre.get(), true);
  else
    nav->popToRootViewControllerAnimated(true);
}

// ---- hand-over to the paid screen and the text message -------------------------------------

void VTTicketingViewController::pushPaid() {
  performSegue("push_paid",
               {{"order", Value::object(order_)}, {"cinemaConfig", Value::object(cinemaConfig_)}});
}

void VTTicketingViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  if (segue.identifier != "push_paid") return;
  stopTimer();
  sendMessage();
  VTXMLElementPtr card = cardDetail_ ? cardDetail_->valueForKeyPath("card").element() : nullptr;
  if (segue.destination)
    segue.destination->setValueForKey("memberCardInfo", card ? Value::object(card) : Value());
}

void VTTicketingViewController::sendMessage() { sendMessageAttempt(); }

void VTTicketingViewController::sendMessageAttempt() {
  std::string word, invocation;
  int kind = 0;
  if (bookingMethod_ == VTBookingMethodBook) {
    word = "预订";
    invocation = "resTicket";
    kind = 2;
  } else if (bookingMethod_ == VTBookingMethodBuy) {
    word = "购买";
    invocation = "fixTicket";
    kind = 1;
  }
  // Without a booking method there is no message of this kind to send.
  if (kind == 0 || !order_) return;
  std::string phone = phoneNumTextField_->text();
  if (!VTGlobal::allowSendingMessage(cinemaConfig_, kind) ||
      !VTString::validateStringEqualToValid(phone))
    return;
  if (phone.rfind("+86", 0) == 0) phone = phone.substr(3);
  const std::string content = "您已成功" + word + std::to_string(order_->ticketCount()) + "张" +
                              order_->cinemaName.value_or("") + "的影票，开映时间：" +
                              showDatetimeLabel_->text() + "，取票号：" +
                              order_->confirmationId.value_or("") + "，请提前到场取票观看!";
  VTParameters p{{"cinemaLinkId", order_->cinemaLinkId.value_or("")},
                 {"phoneNo", phone},
                 {"content", content},
                 {"invokeType", invocation},
                 {"specialIdentity", order_->bookingId.value_or("")},
                 {"system", "手机调用"}};
  // Held until the answer, so the one repeat is sent even when the screen has been left.
  auto self = as<VTTicketingViewController>();
  VTGlobalService::sendMessageWithParameters(
      p, [self](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        auto s = self;
        const bool ok = !error && doc && doc->valueForKeyPath("^result").text() == "0";
        if (ok || s->sendingMsgTimes_ != 0) return;
        s->sendingMsgTimes_ = 1;
        s->sendMessageAttempt();
      });
}
