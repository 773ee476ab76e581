/*
 * Runs the member-card payment on the checkout screen in a fixed order. memberCardPayMethod shows
 * the password pop-up. Its button reaches onVerifyMember, which stores cardPass_ and, after 0.4 s,
 * calls loadMemberCardInfoWithHandler. A successful answer fills cardDetail_ and
 * memberCardDetail_, and showCardConfirmation then presents a pop-up built from confirmation().
 * That pop-up's button leads to onConfirmMember, which opens either the top-up or paying(). Each
 * callback holds this object and the host weakly and stops once either is gone.
 */
#include "src/ticketing/VTCardPaymentPath.h"

#include <cstdlib>

#include "platform/foundation/RunLoop.h"
#include "platform/kits/PopupPresenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTGlobal.h"
#include "src/payment/VTMemberCardService.h"

using namespace rg;

namespace {

// Gives nullopt for a null element, so a comparison such as == "Y" is simply false instead of
// dereferencing null.
std::optional<std::string> childText(const VTXMLElementPtr& e, const std::string& name) {
  return e ? e->valueForKeyPath(name + ".text.#content").text() : std::nullopt;
}

// Prefers the screen's own storyboard and falls back to looking the ticketing one up by name.
Storyboard* ticketingBoard(const VTBaseViewController& screen) {
  return screen.storyboard() ? screen.storyboard()
                             : Storyboard::storyboardWithName("VTTicketingStoryboard");
}

}  // namespace

std::optional<std::string> VTCardPaymentPath::countCardRefusal(const VTTicketOrder& order,
                                                               const VTXMLElementPtr& card) {
  // A card with no isCountPayCard element, or any value other than exactly "Y", is never refused
  // here.
  if (childText(card, "isCountPayCard") != "Y") return std::nullopt;
  // The checks run in order, so a type marked "N" is reported before an unreadable count or an
  // overflowing total; an absent or other value passes.
  for (const auto& t : order.ticketTypes)
    if (t->isAllowPayCountCard == "N") return "此次数卡不支持购买非次数支付的票类！";
  if (auto refused = VTTicketType::unreadableConsumeTimesRefusal(order.ticketTypes)) return refused;
  // nullopt means the summed uses cannot be represented: the test's two tickets of INT64_MAX / 2 +
  // 1 uses each land here.
  if (!order.totalConsumTimes()) return "总消耗次数超出可结算范围，暂不能结算！";
  return std::nullopt;
}

VTMemberConfirmViewController::Fill VTCardPaymentPath::confirmation(VTTicketOrder& order,
                                                                    const VTXMLElementPtr& card,
                                                                    bool reserve) {
  const bool count = childText(card, "isCountPayCard") == "Y";
  VTMemberConfirmViewController::Fill fill;
  fill.cardNumber = order.memberCardFacadeCd.value_or("");
  fill.countCard = count;
  fill.whenShort = VTMemberConfirmViewController::WhenShort::TopUp;
  if (count) {
    // Writes to the order, so calling confirmation also decides how the later checkout treats the
    // card.
    order.isCountPayCard = true;
    // A missing uses-left element becomes "", which strtod reads as 0.
    const auto left = childText(card, "availyableTime").value_or("");
    // Held: countCardRefusal came first.
    const int64_t uses = order.totalConsumTimes().value_or(0);
    // Uses are in hundredths: two tickets of 150 give 300, that is 3.00. Three uses left gives 3 -
    // 3 = 0 > -0.01, so covered; "2.5" gives -0.5, so short. A reservation is covered either way.
    fill.covers =
        std::strtod(left.c_str(), nullptr) - static_cast<double>(uses) / 100.0 > -0.01 || reserve;
    fill.balanceText = left;
    fill.totalText = VTMemberConfirmViewController::countText(uses);
  } else {
    order.isCountPayCard = false;
    // A missing balance defaults to "0", and text strtod cannot read also gives 0.
    const double balanceYuan =
        std::strtod(childText(card, "balance").value_or("0").c_str(), nullptr);
    // Compared with a tolerance of 0.01 only; nothing is summed in binary fractions. Held: the
    // pay action refuses a total that is not.
    const int64_t total = order.totalPrice().value_or(0);
    // With a total of 9200 cents (92.00), a balance of 91.996 gives -0.004 and is covered. A
    // balance of 91.99 gives about -0.01, which is not above -0.01, so it is short.
    fill.covers = balanceYuan - static_cast<double>(total) / 100.0 > -0.01 || reserve;
    // Shown in points for a discount card: the test's balance 50 with gradeDiscount 80 displays
    // "62.50点".
    fill.balanceText = VTGlobal::calDisplayDiscount(balanceYuan, card);
    // The discounted figure is added only when the card asks for it, as in "￥92.00 (115.00点)".
    fill.totalText = VTMemberConfirmViewController::totalText(
        total, VTGlobal::isDisplayDiscountWithCardInfo(card)
                   ? std::optional<std::string>(
                         VTGlobal::calDisplayDiscount(static_cast<double>(total) / 100.0, card))
                   : std::nullopt);
  }
  return fill;
}

void VTCardPaymentPath::memberCardPayMethod() {
  auto host = host_.lock();
  if (!host) return;
  auto& screen = host->checkoutScreen();
  const auto& order = host->order();
  if (!order) return;
  auto popup = VTMemberVerifyViewController::presentOver(
      screen, order->memberCardFacadeCd.value_or(""), order->cinemaName.value_or(""),
      ticketingBoard(screen));
  // When no pop-up could be presented, no button handler is attached and nothing else happens.
  if (!popup) return;
  memberVerifyController_ = popup;
  // The lambda holds the path only weakly, so the button never keeps the path alive; the screen is
  // the target.
  std::weak_ptr<VTCardPaymentPath> weak = shared_from_this();
  popup->confirmButton()->addTarget(
      &screen,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onVerifyMember();
      },
      ControlEventTouchUpInside);
}

void VTCardPaymentPath::onVerifyMember() {
  auto popup = memberVerifyController_.lock();
  auto host = host_.lock();
  if (!popup || !host) return;
  // The password is stored before the empty check. An empty one only shows a toast and leaves the
  // pop-up open for another try.
  cardPass_ = popup->cardPassTextField()->text();
  popup->cardPassTextField()->resignFirstResponder();
  if (cardPass_.empty()) {
    host->checkoutScreen().showTitleText(std::nullopt, std::string("请输入会员卡密码！"));
    return;
  }
  PopupPresenter::dismissPopupViewController(host->checkoutScreen());
  host->checkoutBusy(true, std::string("正在校验..."));
  std::weak_ptr<VTCardPaymentPath> weak = shared_from_this();
  // The query starts 0.4 s after the pop-up is dismissed. Its handler clears the busy wait shown
  // just above.
  RunLoop::main().postAfter(0.4, [weak] {
    if (auto s = weak.lock())
      s->loadMemberCardInfoWithHandler([weak] {
        if (auto again = weak.lock())
          if (auto h = again->host_.lock()) h->checkoutBusy(false);
      });
  });
}

void VTCardPaymentPath::loadMemberCardInfoWithHandler(std::function<void()> handler) {
  auto host = host_.lock();
  if (!host) return;
  const auto& order = host->order();
  std::weak_ptr<VTCardPaymentPath> weak = shared_from_this();
  // Shows the wait again and repeats the query with the same cardPass_, clearing the wait in its
  // own handler; it serves as the alert callback for every failure except a wrong password.
  auto retryQuery = [weak] {
    auto s = weak.lock();
    auto h = s ? s->host_.lock() : nullptr;
    if (!h) return;
    h->checkoutBusy(true, std::string("正在校验..."));
    s->loadMemberCardInfoWithHandler([weak] {
      if (auto again = weak.lock())
        if (auto h = again->host_.lock()) h->checkoutBusy(false);
    });
  };
  VTMemberCardService::qryMemberCardInfoWithCinemaLinkId(
      order->cinemaLinkId.value_or(""), order->memberCardFacadeCd.value_or(""), cardPass_,
      [weak, handler, retryQuery](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc,
                                  OptError error) {
        // Runs before the liveness checks, so the wait is cleared even when the path or the host
        // has gone.
        if (handler) handler();
        auto s = weak.lock();
        if (!s || !s->host_.lock()) return;
        auto result = doc ? doc->valueForKeyPath("^result").text() : std::nullopt;
        if (error) {
          // A wrong password is recognised either by the answer's result or by the error code
          // 51699. It sends the host back to the card method, which asks for the password again;
          // any other error repeats the query.
          const bool wrongPassword = result == "51699" || error->code == 51699;
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak, wrongPassword, retryQuery] {
            if (wrongPassword) {
              if (auto again = weak.lock())
                if (auto h = again->host_.lock()) h->payingByMemeberCard();
            } else {
              retryQuery();
            }
          });
          return;
        }
        // Any result other than "0", including a missing one, shows the service's message, with
        // retryQuery as the alert's callback.
        if (result != "0") {
          VTAlertView::showVTAlertViewWithTitle(
              "错误", doc ? doc->valueForKeyPath("^message").text().value_or("") : "", nullptr,
              retryQuery);
          return;
        }
        // Stored only on success, so cardDetail() keeps the last answer that worked.
        s->cardDetail_ = doc;
        s->memberCardDetail_ = doc->valueForKeyPath("card").element();
        s->showCardConfirmation();
      });
}

void VTCardPaymentPath::showCardConfirmation() {
  auto host = host_.lock();
  if (!host) return;
  auto& order = *host->order();
  // A refused count card stops with a "返回" alert and no confirmation pop-up.
  if (auto refused = countCardRefusal(order, memberCardDetail_)) {
    VTAlertView::showVTAlertViewWithTitleButton("提示", *refused, "返回", nullptr);
    return;
  }
  auto& screen = host->checkoutScreen();
  Storyboard* board = ticketingBoard(screen);
  auto popup = std::dynamic_pointer_cast<VTMemberConfirmViewController>(
      board ? board->instantiateViewControllerWithIdentifier("VTMemberConfirmViewController")
            : nullptr);
  if (!popup) return;
  memberConfirmViewController_ = popup;
  popup->setSourceViewController(screen.shared_from_this());
  PopupPresenter::presentPopupViewController(popup, screen);
  // Filled after presenting; a booking method of Book passes reserve, which makes the figures
  // always covered.
  popup->fill(confirmation(order, memberCardDetail_, host->bookingMethod() == VTBookingMethodBook));
  std::weak_ptr<VTCardPaymentPath> weak = shared_from_this();
  // The title is read when the button is tapped, not when it is attached, because the pop-up sets
  // it from the fill ("充值" when short, as the journey test shows).
  std::weak_ptr<Button> button = popup->confirmButton();
  popup->confirmButton()->addTarget(
      &screen,
      [weak, button](const std::shared_ptr<Control>&) {
        auto s = weak.lock();
        auto b = button.lock();
        if (s && b) s->onConfirmMember(b->currentTitle());
      },
      ControlEventTouchUpInside);
}

void VTCardPaymentPath::onConfirmMember(const std::string& senderTitle) {
  // Only this exact title opens the top-up; any other title pays.
  if (senderTitle == "充值") {
    if (auto host = host_.lock())
      PopupPresenter::dismissPopupViewController(host->checkoutScreen());
    goToRecharge();
    return;
  }
  paying();
}

void VTCardPaymentPath::goToRecharge() {
  auto host = host_.lock();
  if (!host) return;
  const auto& cinemaConfig = host->cinemaConfig();
  auto method =
      cinemaConfig
          ? cinemaConfig->valueForKeyPath("membercardTypes.membercardType.^paymentMethod").text()
          : std::nullopt;
  // Top-up is offered only when the cinema's member-card payment method is "ALI"; with no config,
  // method is nullopt and the alert shows.
  if (method != "ALI") {
    VTAlertView::showVTAlertViewWithTitleButton("该影院未开通会员卡充值", "", "确定", nullptr);
    return;
  }
  auto board = Storyboard::storyboardWithName("VTMemberCardStoryboard");
  auto topUp = board ? board->instantiateViewControllerWithIdentifier(
                           "VTMemberCardBalanceReplenishViewController")
                     : nullptr;
  if (!topUp) return;
  // The top-up screen receives the card, password, details and config through key-value setters,
  // and is pushed only when the screen has a navigation controller.
  topUp->setValueForKey("selectedCardRelationDic", Value::object(host->paymentCard()));
  topUp->setValueForKey("cardPass", Value(cardPass_));
  topUp->setValueForKey("memberCardDetail", Value::object(memberCardDetail_));
  topUp->setValueForKey("cinemaConfig", Value::object(cinemaConfig));
  if (auto nav = host->checkoutScreen().navigationControllerPtr())
    nav->pushViewController(topUp, true);
}

void VTCardPaymentPath::paying() {
  auto host = host_.lock();
  if (!host) return;
  PopupPresenter::dismissPopupViewController(host->checkoutScreen());
  host->checkoutBusy(true);
  std::weak_ptr<VTCardPaymentPath> weak = shared_from_this();
  host->order()->checkoutWithCardPass(
      cardPass_, [weak](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, OptError error) {
        auto s = weak.lock();
        auto h = s ? s->host_.lock() : nullptr;
        if (!h) return;
        // The wait is cleared before any branch, so every outcome leaves the screen usable.
        h->checkoutBusy(false);
        if (error) {
          PopupPresenter::dismissPopupViewController(h->checkoutScreen());
          // An outcome the order marks unknown goes to the host without this alert, so it is never
          // retried from here.
          if (h->order()->checkoutOutcomeUnknown()) return h->tellCheckoutOutcomeUnknown(&*error);
          // After the alert, the pay button's own path (onPaying) runs again 0.4 s later.
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            RunLoop::main().postAfter(0.4, [weak] {
              if (auto again = weak.lock())
                if (auto h = again->host_.lock()) h->onPaying();
            });
          });
          return;
        }
        auto card = h->paymentCard();
        // Remembers the paying card's cardFacadeCd; with no payment card, nullopt is stored.
        VTGlobal::setLastMemberCard(card ? childText(card, "cardFacadeCd") : std::nullopt);
        h->checkoutPaid();
      });
}
