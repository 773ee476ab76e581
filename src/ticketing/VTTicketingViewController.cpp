/*
 * Runs the order-confirmation screen of a ticket purchase. It shows the film, show and locked
 * seats, lets the customer choose a payment method and ticket types, and counts down the seat
 * hold. When the customer pays, it checks the seat lock and then hands over to a card, wallet,
 * cash or voucher payment path. Prices from qryPrice fill table_, which holds the ticket types and
 * counts, and resetOrderTicketTypes writes the chosen tickets back into the shared order_. A
 * successful or retried checkout ends in pushPaid, whose segue stops the timer and sends the text
 * message.
 */
#include "src/ticketing/VTTicketingViewController.h"

#include <algorithm>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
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
#include "src/payment/VTMemberCardService.h"
#include "src/ticketing/VTCashPaymentPath.h"
#include "src/ticketing/VTPaymentMethodOffer.h"
#include "src/ticketing/VTTicketFeeCalculator.h"
#include "src/ticketing/VTTicketMessage.h"
#include "src/ticketing/VTTicketingService.h"
#include "src/ticketing/VTVoucherPaymentPath.h"

using namespace rg;

namespace {

const char* const kPageName = "VTTicketingViewController";
constexpr double kRowHeight = VTTicketingViews::kRowHeight;
const Color kFeeRed = Color::rgb(255, 70, 60);

// Reads the text content of the named child element. A null element gives nothing.
std::optional<std::string> childText(const VTXMLElementPtr& e, const std::string& name) {
  return e ? e->valueForKeyPath(name + ".text.#content").text() : std::nullopt;
}

}  // namespace

// Each property setter takes the object out of the Value it is given. The presenting screen
// supplies order, cinema configuration and selected seats by key, before viewDidLoad reads them.
VTTicketingViewController::VTTicketingViewController() {
  defineProperty("order", [this](const Value& v) { order_ = v.asObject<VTTicketOrder>(); });
  defineProperty("cinemaConfig",
                 [this](const Value& v) { cinemaConfig_ = v.asObject<VTXMLDocument>(); });
  defineProperty("selectedSeats",
                 [this](const Value& v) { selectedSeats_ = v.asObject<std::vector<VTSeatPtr>>(); });
}

VTTicketingViewController::~VTTicketingViewController() {
  // Removes the card and timer observers added in viewDidLoad; viewWillDisappear removes only the
  // keyboard ones.
  NotificationCenter::defaultCenter().removeObserver(this);
}

// ---- views ---------------------------------------------------------------------------------

void VTTicketingViewController::loadView() {
  VTBaseViewController::loadView();
  // The views must exist before the cell factories are registered, because each cell is sized from
  // ticketPriceTableView's width.
  v_ = VTTicketingViews::build(*view());
  setScrollView(v_.scroll);
  // Both identifiers share one factory. cellForRowAtIndexPath picks "reload_cell" when there are
  // no ticket types.
  for (const char* id : {"ticket_price_cell", "reload_cell"})
    v_.ticketPriceTableView->registerCell(
        id, [this](const std::string& reuse) { return makeTicketCell(reuse); });
}

std::shared_ptr<TableViewCell> VTTicketingViewController::makeTicketCell(const std::string& reuse) {
  // The cell callbacks hold the controller weakly. Cells are owned by the table, which this
  // controller owns, so a strong capture would keep all of them alive.
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  return VTTicketingViews::ticketCell(
      reuse, v_.ticketPriceTableView->bounds().size.width, this,
      [weak] {
        // The reload cell queries the prices again with the card currently chosen, or with no
        // card.
        if (auto s = weak.lock()) s->loadTicketPriceWithCardNum(s->chosenCardNumber());
      },
      [weak](TableViewCell& cell, bool more) {
        // The row of a tapped stepper is read from the table when it is tapped (cells are reused).
        auto s = weak.lock();
        auto ip = s ? s->v_.ticketPriceTableView->indexPathForCell(&cell) : std::nullopt;
        if (!ip || ip->row < 0) return;
        if (more)
          s->onPlus(static_cast<size_t>(ip->row));
        else
          s->onMinus(static_cast<size_t>(ip->row));
      });
}

// ---- life cycle ----------------------------------------------------------------------------

void VTTicketingViewController::viewDidLoad() {
  VTBaseViewController::viewDidLoad();
  auto self = as<VTTicketingViewController>();
  std::weak_ptr<VTTicketingViewController> weak = self;
  // 1.
  v_.ticketPriceTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  v_.ticketPriceTableView->setTableDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  // Both payment paths get this controller as their checkout host and call back into it.
  cardPath_ = std::make_shared<VTCardPaymentPath>(std::static_pointer_cast<VTCheckoutHost>(self));
  walletPath_ =
      std::make_shared<VTWalletPaymentPath>(std::static_pointer_cast<VTCheckoutHost>(self));
  setTitle("购票方式");
  v_.keepNoticeFrames();
  v_.paymentMethodButton->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onPaymentMethod();
      },
      ControlEventTouchUpInside);
  v_.payButton->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onPaying();
      },
      ControlEventTouchUpInside);
  v_.extendButton->addTarget(
      this,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->extendsTicket();
      },
      ControlEventTouchUpInside);
  // 2.
  setBookingMethod(VTBookingMethodBuy);
  // 3.
  if (order_) {
    v_.filmNameLabel->setText(order_->filmName.value_or(""));
    v_.showDatetimeLabel->setText(order_->showDate.value_or("") + "   " +
                                  VTString::formatTimeString(order_->showTime.value_or("")));
    v_.cinemaNameLabel->setText(order_->cinemaName.value_or(""));
    v_.hallNameLabel->setText(order_->hallName.value_or(""));
  }
  setUpSeatLabel();
  // 4.
  resultTicketFee_ = VTTicketFee::ofConfiguration(cinemaConfig_);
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
  v_.ticketPriceView->layer().cornerRadius = 4;
  v_.phoneNumInputView->layer().cornerRadius = 4;
  v_.phoneNumTextField->layer().cornerRadius = 2;
  v_.phoneNumTextField->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));
  setKeyboardControls(KeyboardControls::withFields({v_.phoneNumTextField}));
  // 7.
  bookPaymentTypes_.clear();
  buyPaymentTypes_.clear();
  // 8.
  if (order_) {
    // Step 8 reads the fee type from the configuration's ticketFee type attribute. cinemaFeeType_
    // is copied from the order right after, so configFee works from the same value.
    order_->ticketFeeType =
        cinemaConfig_ ? cinemaConfig_->valueForKeyPath("ticketFee.^type").text() : std::nullopt;
    order_->setTicketFee(resultTicketFee_);
  }
  cinemaFeeType_ = order_ ? order_->ticketFeeType : std::nullopt;
  // 9.
  setUpPaymentMethodData();
  // 10, 11. Whole seconds of now, plus 13 minutes, counted down every second.
  countDown_.start([weak] {
    if (auto s = weak.lock()) s->updateCountDown();
  });
  // 12.
  auto& center = NotificationCenter::defaultCenter();
  // Either card notification reloads the card list, and with it the method choice and the prices.
  for (const char* name : {kVTNotificationMemberCardChange, kVTNotificationMemberCardInfoChange})
    center.addObserver(this, name, [weak](const Notification&) {
      if (auto s = weak.lock()) s->reloadMemberCards();
    });
  // The invalidation notification only stops the count-down; the seats are not released here.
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
  // Runs on every appearance, so the method label and ticket types reflect a choice made in the
  // picker once the customer comes back.
  setUpPaymentMethod();
}

void VTTicketingViewController::viewDidAppear(bool animated) {
  VTBaseViewController::viewDidAppear(animated);
  showMobileInputView();
  configFee();
  // Setting extends to false and then toggling leaves the table always expanded after appearing:
  // extendsTicket takes its else branch, shows the up arrow and sets extends to true. The button
  // is then hidden.
  table_.setExtends(false);
  extendsTicket();
  v_.extendButton->setHidden(true);
}

void VTTicketingViewController::viewWillDisappear(bool animated) {
  VTBaseViewController::viewWillDisappear(animated);
  kits::Analytics::shared().endLogPageView(kPageName);
  auto& center = NotificationCenter::defaultCenter();
  // The card and timer observers stay until destruction, so changes made while another screen is
  // on top still reach this one.
  center.removeObserver(this, kKeyboardWillShowNotification);
  center.removeObserver(this, kKeyboardWillHideNotification);
}

void VTTicketingViewController::setUpSeatLabel() {
  std::string text;
  // Seats in row 5, columns 7 and 8, read "5排7号  5排8号". Null seats are skipped, and the text is
  // empty without an order or seats.
  if (order_ && order_->lockSeats)
    for (const auto& seat : *order_->lockSeats) {
      if (!seat) continue;
      text += (text.empty() ? "" : "  ") + seat->rowId.value_or("") + "排" +
              seat->columnId.value_or("") + "号";
    }
  v_.showSeats(text);
}

// ---- count-down and exits ------------------------------------------------------------------

void VTTicketingViewController::stopTimer() { countDown_.stop(); }

void VTTicketingViewController::setTimerToInvalidate() { stopTimer(); }

void VTTicketingViewController::updateCountDownLabel() {
  // Without an end time the label is left as it is.
  if (!endTime()) return;
  v_.timeLeftLabel->setText(VTPaymentCountDown::text(countDown_.secondsLeft()));
}

void VTTicketingViewController::updateCountDown() {
  // Once the order is paid, or its checkout outcome is unknown, the count-down stops and the
  // expiry alert never shows.
  if (order_ && (order_->status == VTTicketOrderStatusPaid ||
                 order_->status == VTTicketOrderStatusOutcomeUnknown)) {
    stopTimer();
    return;  // a paid order, or one that may be, has nothing left to count down
  }
  if (countDown_.secondsLeft() <= 0) {
    // The timer is stopped before the alert is shown, so the alert appears only once.
    stopTimer();
    std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
    VTAlertView::showVTAlertViewWithTitleButton(
        "警告", "该笔交易的有效时间已过，交易撤销并返回！", "返回", [weak] {
          auto s = weak.lock();
          if (!s) return;
          // A paid order keeps its seats, and so does one that may be.
          if (!s->order_ ||
              (s->order_->status != VTTicketOrderStatusPaid && !s->order_->keepsSeatsLocked()))
            NotificationCenter::defaultCenter().post(kVTNotificationUnlockSeat);
          PopupPresenter::dismissPopupViewController(*s);
          auto nav = s->navigationControllerPtr();
          if (!nav) return;
          const auto& stack = nav->viewControllers();
          auto self = std::find(stack.begin(), stack.end(), s);
          const size_t at = static_cast<size_t>(self - stack.begin());
          // If this screen sits past index 2 of a stack of more than two, the stack pops back to
          // its third screen; with five screens and this one at index 4, it lands on index 2.
          // Otherwise it goes back one screen.
          if (stack.size() > 2 && at > 2)
            nav->popToViewController(stack[2].get(), true);
          else
            nav->popViewControllerAnimated(true);  // too short a stack: back one screen
        });
  }
  updateCountDownLabel();
}

void VTTicketingViewController::goBack() {
  // The timer stops first, so the expiry alert cannot fire while the screen is popping. The seats
  // are released unless the order keeps them locked; with no order they are released.
  stopTimer();
  if (!order_ || !order_->keepsSeatsLocked())
    NotificationCenter::defaultCenter().post(kVTNotificationUnlockSeat);
  if (auto nav = navigationControllerPtr()) nav->popViewControllerAnimated(true);
}

void VTTicketingViewController::onUser() {
  // The user screen comes from another storyboard and is set up by key. Nothing happens if either
  // the storyboard or the screen cannot be made.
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

// While busy, the back button is hidden and the user buttons are disabled, so the customer cannot
// leave or open the user screen during a request.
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
  // allowSendingMessage gets 1 for buying, 2 for booking and 0 otherwise.
  const int kind = bookingMethod_ == VTBookingMethodBuy    ? 1
                   : bookingMethod_ == VTBookingMethodBook ? 2
                                                           : 0;
  const bool allowed = VTGlobal::allowSendingMessage(cinemaConfig_, kind);
  const auto mobile = VTUser::sharedUser()->userMobileNum();
  // For cash without a card, the number is required and payingByPhoneNo checks it. When messages
  // are not allowed, the input shrinks by 20 and the hint is hidden. The isHidden check makes that
  // shrink happen only once over repeated calls.
  if (paymentMethod_.asInt(-1) == VTPaymentMethodCash && !paymentCard()) {
    v_.phoneNumInputView->setHidden(false);
    v_.phoneNumTextField->setText(mobile.value_or(""));
    if (allowed) {
      v_.phoneHintLabel->setText("提示：可用于接收订单信息!");
    } else if (!v_.phoneHintLabel->isHidden()) {
      Rect f = v_.phoneNumInputView->frame();
      f.size.height -= 20;
      v_.phoneNumInputView->setFrame(f);
      v_.phoneHintLabel->setHidden(true);
    }
    return;
  }
  // For the other methods the number is optional. It is shown with an optional hint when messages
  // are allowed, and the whole input is hidden otherwise.
  if (allowed) {
    v_.phoneNumTextField->setText(mobile.value_or(""));
    v_.phoneHintLabel->setText("提示：可选，可用于接收订单信息!");
  } else {
    v_.phoneNumInputView->setHidden(true);
  }
}

// ---- payment method and fees ---------------------------------------------------------------

void VTTicketingViewController::setUpPaymentMethodData() {
  const auto offer = VTPaymentMethodOffer::fromCinemaConfig(cinemaConfig_);
  bookPaymentTypes_ = offer.book();
  buyPaymentTypes_ = offer.buy();
  // The card query runs only when the configuration offers card payment. A null handler means
  // nothing runs after it.
  if (offer.offersCards()) loadMemberCardsWithHandler(nullptr);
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
        // Any refusal is a failure: the cards and the choice stay as they were.
        if (error) {
          if (handler) handler();
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak, handler] {
            if (auto again = weak.lock()) again->loadMemberCardsWithHandler(handler);
          });
          return;
        }
        // The card list is replaced as a whole; with no document it becomes empty.
        s->memberCards_ =
            doc ? doc->valueForKeyPath("cardRelation[]").asList().value_or(VTXMLElementList{})
                : VTXMLElementList{};
        // A method is chosen first, then the label and ticket types follow it. A method that stays
        // null shows the "none available" label.
        s->autoSelectedPayment();
        s->setUpPaymentMethod();
        if (s->paymentMethod_.isNull()) s->v_.paymentMethodLabel->setText("暂无可用购票方式");
        if (handler) handler();
      });
}

std::optional<std::string> VTTicketingViewController::chosenCardNumber() const {
  auto card = paymentCard();
  return card ? childText(card, "cardFacadeCd") : std::nullopt;
}

void VTTicketingViewController::autoSelectedPayment() {
  // The list of method types follows the booking method. firstChoice also weighs the cards, the
  // last card used and whether a method is already chosen.
  const auto& list = bookingMethod_ == VTBookingMethodBook ? bookPaymentTypes_ : buyPaymentTypes_;
  auto choice = VTPaymentMethodOffer::firstChoice(list, memberCards_, VTGlobal::lastMemberCard(),
                                                  !paymentMethod_.isNull());
  if (choice) setPaymentMethod(*choice);
  // The prices are queried with a card number only when the choice is a card element. Otherwise,
  // and also when nothing is chosen, they are queried without a card.
  loadTicketPriceWithCardNum(choice && choice->asObject<VTXMLElement>() ? chosenCardNumber()
                                                                        : std::nullopt);
}

void VTTicketingViewController::transitionPaymentMethodController() {
  // The picker is taken from this screen's own storyboard, or else from "VTTicketingStoryboard" by
  // name.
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
  // memberCardFlag is false only when a method that is not a card is chosen; with no method or
  // with a card it is true.
  const bool isNumber = !paymentMethod_.isNull() && !paymentCard();
  picker->setValueForKey("memberCardFlag", Value(!isNumber));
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
    // A card choice sets the order to member-card payment with that card's number. Any other
    // non-null choice stores its number as the method. A null choice sets the order to no method
    // and clears the card number.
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
  if (isViewLoaded() && endTime()) configFee();
}

void VTTicketingViewController::setBookingMethod(int32_t method) {
  bookingMethod_ = method;
  if (order_) order_->bookingMethod = method;
  auto& config = VTEnterpriseConfigHelper::sharedInstance();
  auto notice =
      method == VTBookingMethodBook ? config.payMethodBookingNotice() : config.payMethodBuyNotice();
  // An empty or absent notice leaves the text shown before in place.
  if (notice && !notice->empty()) {
    v_.tipsLabel->setText(*notice);
    v_.tipsTexView->setText(*notice);
    v_.layoutNotice();
  }
}

void VTTicketingViewController::setUpPaymentMethod() {
  auto label = VTPaymentMethodOffer::label(paymentMethod_, bookingMethod_);
  if (label) v_.paymentMethodLabel->setText(*label);
  // Without a chosen method only the label may change; the ticket types are not reset.
  if (paymentMethod_.isNull()) return;
  resetOrderTicketTypes();
  reloadTicketTypeTableData();
}

void VTTicketingViewController::configFee() {
  if (!order_) return;
  // The fixed fee comes from the enterprise configuration, in cents, and is 0 when none is set.
  fixedFee_ =
      VTEnterpriseConfigHelper::sharedInstance().fixedFeeAmount().value_or(VTMoney()).cents();
  // A card choice, or no choice, passes -1 as the method to the fee calculator; any other method
  // passes its own number.
  const int64_t d = paymentMethod_.isNull() || paymentCard() ? -1 : paymentMethod_.asInt(-1);
  const auto line =
      VTTicketFeeCalculator::apply(*order_, d, fixedFee_, resultTicketFee_, cinemaFeeType_);
  v_.ticketFeeLabel->setText(line.text);
  v_.ticketFeeLabel->setTextColor(line.charged ? kFeeRed : Color::white());
  // Recomputes the order total with the new fee.
  resetOrderTicketTypes();
}

// ---- ticket types --------------------------------------------------------------------------

void VTTicketingViewController::loadTicketPriceWithCardNum(
    const std::optional<std::string>& cardNum) {
  if (!order_) return;
  showLoadingWithText(std::nullopt);
  // Each query takes the next number. An answer that arrives after a later query was sent is
  // dropped: if query 1 (no card) answers after query 2 (a card), 1 ≠ 2 and the screen keeps what
  // query 2 sets.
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
        // An answer without a document counts as a failure with its own error text. The retry asks
        // again with the same card number.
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
  // Whether a card number was given tells the table to apply card prices. The show date and the
  // count of locked seats go along with it.
  table_.applyPrices(doc, cardNum.has_value(), order_ ? order_->showDate : std::nullopt,
                     order_ ? order_->ticketCount() : 0);
  // The chosen tickets and total are written to the order first, then the rows are sorted and
  // redrawn.
  resetOrderTicketTypes();
  sortTicketTypes();
  reloadTicketTypeTableData();
}

std::string VTTicketingViewController::getChinaWeekForSystemWeek(int systemWeek) {
  return VTTicketTypeTable::getChinaWeekForSystemWeek(systemWeek);
}

VTXMLElementList VTTicketingViewController::getMaxPricByTickeTypes(
    const VTXMLElementList& candidates) {
  return VTTicketTypeTable::getMaxPricByTickeTypes(candidates);
}

void VTTicketingViewController::firstSort() { table_.firstSort(); }

int64_t VTTicketingViewController::calTicketMaxNum(size_t i) const {
  // The most tickets row i may take is bounded by the number of locked seats.
  return table_.maxCount(i, order_ ? order_->ticketCount() : 0);
}

void VTTicketingViewController::sortTicketTypes() { table_.sort(); }

void VTTicketingViewController::extendsTicket() {
  // When expanded, the table is sorted, collapsed and given the down arrow. When collapsed, it is
  // expanded and given the up arrow. Either way the table reloads.
  if (table_.extends()) {
    sortTicketTypes();
    v_.extendButton->setImage(Image::named("ticketDown"));
    v_.extendButton->setImage(Image::named("ticketDown_h"), ControlStateHighlighted);
    table_.setExtends(false);
  } else {
    v_.extendButton->setImage(Image::named("ticketUp"));
    v_.extendButton->setImage(Image::named("ticketUp_h"), ControlStateHighlighted);
    table_.setExtends(true);
  }
  reloadTicketTypeTableData();
}

void VTTicketingViewController::reloadTicketTypeTableData() {
  const int rows = v_.ticketPriceTableView ? numberOfRowsInSection(*v_.ticketPriceTableView, 0) : 0;
  // With no types the height is 78, for the reload cell. Otherwise it is row height × rows + 33,
  // so three rows give 3 × kRowHeight + 33. The new height is animated over 0.4 s while the data
  // reloads at once.
  const double height = table_.types().empty() ? 78 : kRowHeight * rows + 33;
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  View::animate(0.4, [weak, height] {
    if (auto s = weak.lock()) s->v_.fitTicketTypes(height);
  });
  v_.ticketPriceTableView->reloadData();
}

void VTTicketingViewController::resetOrderTicketTypes() {
  if (!order_) return;
  // The chosen tickets are stored in the order before the amount check, so a refused amount still
  // records the choice.
  order_->ticketTypes = table_.chosenTickets();
  // No total from an amount that names none, nor one that cannot be held: it would be wrong.
  if (order_->amountRefusal()) {
    v_.totalFeeLabel->setText("价格有误");
    return;
  }
  const std::string total = "￥" + VTYuanText(*order_->totalPrice());
  // A total of 47 yuan shows as "￥47" and gains "（含手续费）" when the order's fee total is above zero.
  v_.totalFeeLabel->setText(order_->totalOfFeePrice() > 0 ? total + " （含手续费）" : total);
}

void VTTicketingViewController::onPlus(size_t index) {
  // An index past the last type is ignored. A plus that would exceed the locked seats is refused
  // with a message and nothing changes.
  if (index >= table_.types().size()) return;
  if (!table_.plus(index, order_ ? order_->ticketCount() : 0)) {
    showTitleText(std::nullopt, std::string("超过可选票数"));
    return;
  }
  v_.ticketPriceTableView->reloadRowsAtIndexPaths({{0, static_cast<int>(index)}},
                                                  TableViewRowAnimation::None);
  resetOrderTicketTypes();
}

void VTTicketingViewController::onMinus(size_t index) {
  // When the table refuses the minus, neither the row nor the total changes.
  if (!table_.minus(index)) return;
  v_.ticketPriceTableView->reloadRowsAtIndexPaths({{0, static_cast<int>(index)}},
                                                  TableViewRowAnimation::None);
  resetOrderTicketTypes();
}

int VTTicketingViewController::numberOfRowsInSection(TableView&, int) { return table_.rowCount(); }

std::shared_ptr<TableViewCell> VTTicketingViewController::cellForRowAtIndexPath(
    TableView& table, const IndexPath& ip) {
  const auto& types = table_.types();
  // With no types, the only row is the reload cell.
  if (types.empty()) return table.dequeueReusableCellWithIdentifier("reload_cell");
  auto cell = table.dequeueReusableCellWithIdentifier("ticket_price_cell");
  const size_t i = static_cast<size_t>(ip.row);
  if (i >= types.size()) return cell;
  auto content = cell->contentView();
  // Tags 240, 241 and 242 hold the name, price and count. A price that cannot be read shows "价格有误"
  // instead of an amount.
  if (auto name = std::dynamic_pointer_cast<Label>(content->viewWithTag(240)))
    name->setText(types[i]->name.value_or(""));
  if (auto price = std::dynamic_pointer_cast<Label>(content->viewWithTag(241)))
    price->setText(types[i]->unreadablePrice ? "价格有误" : "￥" + VTYuanText(types[i]->price));
  if (auto count = std::dynamic_pointer_cast<Label>(content->viewWithTag(242)))
    count->setText(std::to_string(table_.nums()[i]) + " 张");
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
  // The checks run in this order: an unknown checkout outcome, fewer ticket types than locked
  // seats, no method, then a refused amount. The order is persisted only after all of them pass.
  if (!order_) return;
  // Seats that may already be paid or reserved are not offered for paying again: the customer is
  // told of that checkout, which "重试" sends again.
  if (order_->checkoutOutcomeUnknown()) return tellCheckoutOutcomeUnknown(nullptr);
  if (order_->ticketTypes.size() < static_cast<size_t>(order_->ticketCount())) {
    showTitleText(std::nullopt, std::string("票类选择数和座位锁定数不相等!"));
    return;
  }
  if (paymentMethod_.isNull()) {
    showTitleText(std::nullopt, std::string("请选择购票方式！"));
    return;
  }
  if (auto refused = order_->amountRefusal()) {
    VTAlertView::showVTAlertViewWithTitleButton("提示", *refused, "确定", nullptr);
    return;
  }
  order_->persistence();
  // A card choice is tested before the switch because a card is not held as a method number.
  if (paymentCard()) return payingByMemeberCard();
  switch (paymentMethod_.asInt()) {
    case VTPaymentMethodVoucher:
      return payingByVoucher();
    case VTPaymentMethodCash:
      return payingByPhoneNo();
    case VTPaymentMethodAlipayApp:
      return payingByAlipay();
    // A method number not listed here does nothing.
    default:
      return;
  }
}

void VTTicketingViewController::seatLockCheck(void (VTTicketingViewController::*path)(),
                                              void (VTTicketingViewController::*retry)()) {
  if (!order_) return;
  // Seats already locked go straight to the payment path without a new lock.
  if (order_->lockSeatStatus == VTLockSeatStatusLocked) return (this->*path)();
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  auto popOne = [weak] {
    if (auto s = weak.lock())
      if (auto nav = s->navigationControllerPtr()) nav->popViewControllerAnimated(true);
  };
  if (order_->lockSeatStatus == VTLockSeatStatusTaken) {
    // When the seats are taken, the only way on is back one screen to choose again.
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
    // A locked status counts as success whatever the error. An answer without error marks the
    // seats locked, then the path runs.
    if (s->order_->lockSeatStatus == VTLockSeatStatusLocked) return ((*s).*path)();
    if (!error) {
      s->order_->lockSeatStatus = VTLockSeatStatusLocked;
      return ((*s).*path)();
    }
    // Code 3 sends the customer back to choose again. Code 13 only shows the error. Any other
    // error offers a retry, which reruns the same paying method from its start, so payingByPhoneNo
    // checks the number again.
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
  const std::string phone = v_.phoneNumTextField->text();
  // An empty number and an invalid one get different messages, and the field takes focus for
  // correction.
  if (phone.empty() || !VTString::validateMobileNumber(phone)) {
    showTitleText(std::nullopt,
                  std::string(phone.empty() ? "请输入手机号码！" : "请输入正确的手机号码！"));
    v_.phoneNumTextField->becomeFirstResponder();
    return;
  }
  // The number is stored in the order before the lock, so the cash path reads it from there.
  order_->phoneNo = phone;
  seatLockCheck(&VTTicketingViewController::phoneNoPayMethod,
                &VTTicketingViewController::payingByPhoneNo);
}

// ---- payment paths ------------------------------------------------------------------------

std::string VTTicketingViewController::mobileNumber() const { return v_.phoneNumTextField->text(); }

void VTTicketingViewController::phoneNoPayMethod() {
  VTCashPaymentPath::phoneNoPayMethod(as<VTTicketingViewController>());
}

void VTTicketingViewController::voucherPayMethod() {
  VTVoucherPaymentPath::voucherPayMethod(*this);
}

void VTTicketingViewController::memberCardPayMethod() {
  if (cardPath_) cardPath_->memberCardPayMethod();
}

void VTTicketingViewController::onVerifyMember() {
  if (cardPath_) cardPath_->onVerifyMember();
}

void VTTicketingViewController::loadMemberCardInfoWithHandler(std::function<void()> handler) {
  if (cardPath_) cardPath_->loadMemberCardInfoWithHandler(std::move(handler));
}

void VTTicketingViewController::onConfirmMember(const std::string& senderTitle) {
  if (cardPath_) cardPath_->onConfirmMember(senderTitle);
}

void VTTicketingViewController::goToRecharge() {
  if (cardPath_) cardPath_->goToRecharge();
}

void VTTicketingViewController::paying() {
  if (cardPath_) cardPath_->paying();
}

const std::string& VTTicketingViewController::cardPass() const {
  // A static empty value keeps the returned reference valid when there is no card path.
  static const std::string none;
  return cardPath_ ? cardPath_->cardPass() : none;
}

const std::shared_ptr<VTXMLDocument>& VTTicketingViewController::cardDetail() const {
  static const std::shared_ptr<VTXMLDocument> none;
  return cardPath_ ? cardPath_->cardDetail() : none;
}

void VTTicketingViewController::alipayPayMethod() {
  if (walletPath_) walletPath_->alipayPayMethod();
}

void VTTicketingViewController::alipayResult(const Notification& notification) {
  if (walletPath_) walletPath_->alipayResult(notification);
}

void VTTicketingViewController::alipayPaymentWithResult(const std::optional<ValueDict>& result) {
  if (walletPath_) walletPath_->alipayPaymentWithResult(result);
}

void VTTicketingViewController::queryPayment() {
  if (walletPath_) walletPath_->queryPayment();
}

// ---- a checkout whose answer did not come -----------------------------------------------------

void VTTicketingViewController::tellCheckoutOutcomeUnknown(const Error* error) {
  if (!order_) return;
  stopTimer();  // as once the wallet has the order: no expiry undoes what may be paid
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  // The alert's retry sends the same checkout again through retryCheckout.
  VTPayableOrder::showCheckoutOutcomeUnknown(*order_, error, [weak] {
    if (auto s = weak.lock()) s->retryCheckout();
  });
}

void VTTicketingViewController::retryCheckout() {
  if (!order_) return;
  busy(true);
  std::weak_ptr<VTTicketingViewController> weak = as<VTTicketingViewController>();
  order_->retryCheckout([weak](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, OptError error) {
    auto s = weak.lock();
    if (!s) return;
    s->busy(false);
    // A failed retry whose outcome is still unknown is reported again, this time with its error.
    if (error && s->order_->checkoutOutcomeUnknown()) return s->tellCheckoutOutcomeUnknown(&*error);
    if (error) {
      // Refused: nothing was made, and the pay button pays again (a card asks its password), for
      // what the screen now shows.
      s->setBookingMethod(s->bookingMethod_);
      s->setPaymentMethod(s->paymentMethod_);
      const bool card = s->paymentCard() != nullptr;
      VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak, card] {
        auto pay = [weak] {
          if (auto again = weak.lock()) again->onPaying();
        };
        // For a card, paying starts again after 0.4 s; otherwise it starts at once.
        if (card)
          RunLoop::main().postAfter(0.4, pay);
        else
          pay();
      });
      return;
    }
    // A successful card checkout records the card as the last one used, which autoSelectedPayment
    // prefers next time.
    if (s->order_->paymentMethod == VTPaymentMethodMemberCard)
      VTGlobal::setLastMemberCard(s->order_->memberCardFacadeCd);
    s->pushPaid();
  });
}

// ---- hand-over to the paid screen and the text message -------------------------------------

void VTTicketingViewController::pushPaid() {
  // The order and the cinema configuration reach the paid screen by key.
  performSegue("push_paid",
               {{"order", Value::object(order_)}, {"cinemaConfig", Value::object(cinemaConfig_)}});
}

void VTTicketingViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  VTBaseViewController::prepareForSegue(segue, sender);
  // Only "push_paid" stops the timer, sends the message and passes the card element from the card
  // detail. A null Value is passed when there is no card.
  if (segue.identifier != "push_paid") return;
  stopTimer();
  sendMessage();
  const auto& detail = cardDetail();
  VTXMLElementPtr card = detail ? detail->valueForKeyPath("card").element() : nullptr;
  if (segue.destination)
    segue.destination->setValueForKey("memberCardInfo", card ? Value::object(card) : Value());
}

void VTTicketingViewController::sendMessage() {
  if (!order_) return;
  // The order's own method: a retried checkout is sent, and told, as it first was.
  auto p = VTTicketMessage::parameters(*order_, order_->bookingMethod, cinemaConfig_,
                                       v_.phoneNumTextField->text(), v_.showDatetimeLabel->text());
  // The screen is held until the answer, as the message is.
  if (p) message_->send(*p, shared_from_this());
}
