#include "src/goods/VTGoodsCardPath.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/kits/PopupPresenter.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTGlobal.h"
#include "src/account/VTUser.h"
#include "src/goods/VTGoodsKeptHolds.h"
#include "src/payment/VTMemberCardService.h"
#include "src/payment/VTMemberVerifyViewController.h"

using namespace rg;

namespace {

std::string childText(const VTXMLElementPtr& e, const std::string& name) {
  if (!e) return "";
  return e->valueForKeyPath(name + ".text.#content").text().value_or("");
}

template <class T>
std::shared_ptr<T> popup(const std::string& identifier) {
  auto board = Storyboard::storyboardWithName("VTTicketingStoryboard");
  return std::dynamic_pointer_cast<T>(
      board ? board->instantiateViewControllerWithIdentifier(identifier) : nullptr);
}

// Said with the failure of a hold whose answer was lost.
constexpr const char* kUnknownOutcome =
    "支付结果未知，会员卡可能已扣款。请点“重试”确认结果，不会重复扣款；若现在返回，"
    "下次购买卖品时将先确认这笔支付。";

// Said when a hold cannot be kept on the device: it is not sent.
constexpr const char* kCannotKeep =
    "这笔卖品现在无法在本机用会员卡支付：支付记录无法保存，未扣款。请稍后重试或选择其他支付方式。";

}  // namespace

VTMemberConfirmViewController::Fill VTGoodsCardPath::confirmation(
    const VTXMLElementPtr& card, const std::shared_ptr<VTXMLDocument>& cardDetail,
    int64_t totalCents) {
  auto info = cardDetail ? cardDetail->valueForKeyPath("card").element() : nullptr;
  const double balance = text::doubleValue(
      cardDetail ? cardDetail->valueForKeyPath("card.balance.text.#content").text().value_or("")
                 : "");
  const double total = static_cast<double>(totalCents) / 100;
  VTMemberConfirmViewController::Fill fill;
  fill.cardNumber = childText(card, "cardFacadeCd");
  fill.balanceText = VTGlobal::calDisplayDiscount(balance, info);
  fill.covers = balance - total > -0.01;  // a rounding hair below the total still pays
  fill.totalText = VTGlobal::isDisplayDiscountWithCardInfo(info)
                       ? VTMemberConfirmViewController::totalText(
                             totalCents, VTGlobal::calDisplayDiscount(total, info))
                       : VTMemberConfirmViewController::totalText(totalCents);
  fill.whenShort = VTMemberConfirmViewController::WhenShort::Disable;
  return fill;
}

void VTGoodsCardPath::payingByMemeberCard() {
  auto host = host_.lock();
  if (!host) return;
  const auto& card = host->paymentMethodCard();
  if (!card) return;
  auto& screen = host->checkoutScreen();
  auto verify = VTMemberVerifyViewController::presentOver(screen, childText(card, "cardFacadeCd"),
                                                          childText(card, "cinemaName"));
  if (!verify) return;
  memberVerifyController_ = verify;
  std::weak_ptr<VTGoodsCardPath> weak = shared_from_this();
  verify->confirmButton()->removeTarget(&screen);
  verify->confirmButton()->addTarget(
      &screen,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onVerifyMember();
      },
      ControlEventTouchUpInside);
}

void VTGoodsCardPath::onVerifyMember() {
  auto host = host_.lock();
  auto verify =
      std::dynamic_pointer_cast<VTMemberVerifyViewController>(memberVerifyController_.lock());
  if (!verify || !host) return;
  // Only a missing password would be refused here, and the field always gives a text: an empty
  // one goes to the card check, which tells whether it is the card's.
  cardPass_ = verify->cardPassTextField()->text();
  verify->cardPassTextField()->resignFirstResponder();
  PopupPresenter::dismissPopupViewController(host->checkoutScreen(), PopupAnimation::Fade);
  host->checkoutBusy(true, std::string("正在校验..."));
  std::weak_ptr<VTGoodsCardPath> weak = shared_from_this();
  RunLoop::main().postAfter(0.4, [weak] {
    auto s = weak.lock();
    if (!s || !s->host_.lock()) return;
    s->loadMemberCardInfoWithHandler([weak] {
      if (auto again = weak.lock())
        if (auto h = again->host_.lock()) h->checkoutBusy(false);
    });
  });
}

void VTGoodsCardPath::loadMemberCardInfoWithHandler(std::function<void()> handler) {
  auto host = host_.lock();
  auto card = host ? host->paymentMethodCard() : nullptr;
  if (!card) {
    if (handler) handler();
    return;
  }
  std::weak_ptr<VTGoodsCardPath> weak = shared_from_this();
  auto checkAgain = [weak] {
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
      childText(card, "cinemaLinkId"), childText(card, "cardFacadeCd"), cardPass_.value_or(""),
      [weak, handler, card, checkAgain](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
        if (handler) handler();
        auto s = weak.lock();
        if (!s || !s->host_.lock()) return;
        const auto result = doc ? doc->valueForKeyPath("^result").text() : std::nullopt;
        if (error) {
          const bool wrongPassword = result == "51699";
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak, wrongPassword, checkAgain] {
            auto again = weak.lock();
            if (!again || !again->host_.lock()) return;
            if (wrongPassword)
              again->payingByMemeberCard();
            else
              checkAgain();
          });
          return;
        }
        if (!doc || result != "0") {
          VTAlertView::showVTAlertViewWithTitle(
              "错误", doc ? doc->valueForKeyPath("^message").text().value_or("") : "", nullptr,
              checkAgain);
          return;
        }
        s->cardDetail_ = doc;
        s->showMemberConfirm(card);
      });
}

void VTGoodsCardPath::showMemberConfirm(const VTXMLElementPtr& card) {
  auto host = host_.lock();
  auto confirm = popup<VTMemberConfirmViewController>("VTMemberConfirmViewController");
  if (!host || !confirm || !cardDetail_) return;
  auto& screen = host->checkoutScreen();
  memberConfirmViewController_ = confirm;
  confirm->setSourceViewController(screen.shared_from_this());
  PopupPresenter::presentPopupViewController(confirm, screen, {PopupAnimation::Fade});
  confirm->fill(confirmation(card, cardDetail_, host->calTotal()));
  std::weak_ptr<VTGoodsCardPath> weak = shared_from_this();
  confirm->confirmButton()->removeTarget(&screen);
  confirm->confirmButton()->addTarget(
      &screen,
      [weak](const std::shared_ptr<Control>&) {
        if (auto s = weak.lock()) s->onConfirmMember();
      },
      ControlEventTouchUpInside);
}

void VTGoodsCardPath::onConfirmMember() {
  auto host = host_.lock();
  auto order = host ? host->goodsOrder() : nullptr;
  if (!order || !host->paymentMethodCard()) return;
  order->memberCardFacadeCd = childText(host->paymentMethodCard(), "cardFacadeCd");
  PopupPresenter::dismissPopupViewController(host->checkoutScreen(), PopupAnimation::Fade);
  holdOrder(order);
}

void VTGoodsCardPath::holdOrder(const VTGoodsOrderPtr& order) {
  if (!order || openHold_) return;  // one hold of this checkout at a time
  openHold_ = OpenHold{order, cardPass_.value_or("")};
  retryOpenHold();
}

VTGoodsCardPath::KeptHold VTGoodsCardPath::takeUpKeptHold() {
  unsendable_.reset();
  waiting_.reset();
  if (openHold_) return KeptHold::None;
  const std::string account = VTUser::sharedUser()->userName().value_or("");
  for (auto& kept : VTGoodsKeptHolds::kept(account)) {
    if (kept.waits) {
      // Neither sent nor let go: it may be settled as soon as the device keeps records again.
      if (!waiting_) waiting_ = kept.facts;
      continue;
    }
    if (!kept.order) {
      // Not sent again: the customer is told of it, unless a hold that can be is settled first.
      if (!unsendable_) unsendable_ = Unsendable{{kept.facts, kept.refusal}, account, kept.id};
      continue;
    }
    unsendable_.reset();
    waiting_.reset();
    openHold_ = OpenHold{kept.order, kept.cardPass, false, true, true};
    return KeptHold::TakenUp;
  }
  // One that waits is settled before anything is bought: none that cannot be sent is let go now.
  if (waiting_) unsendable_.reset();
  return waiting_ ? KeptHold::Waits : unsendable_ ? KeptHold::Unsendable : KeptHold::None;
}

bool VTGoodsCardPath::letGoUnsendableHold() {
  if (!unsendable_) return true;
  if (!VTGoodsKeptHolds::forget(unsendable_->account, unsendable_->id)) {
    // Still kept: buying anew now could charge the card a second time if it comes back.
    VTAlertView::showVTAlertViewWithTitleButton("提示", kCannotKeep, "返回", nullptr);
    return false;
  }
  log("INFO", "goods card hold of unknown outcome let go by the customer");
  unsendable_.reset();
  return true;
}

void VTGoodsCardPath::retryOpenHold() {
  auto host = host_.lock();
  if (!host || !openHold_ || openHold_->underWay) return;
  // Only the answer to the token's first send tells what a refusal made: nothing. A repeat's
  // refusal (a password changed since, a token lapsed) says nothing of the first send.
  const bool repeat = openHold_->sent;
  const auto order = openHold_->order;
  const std::string number = order->memberCardFacadeCd.value_or(""), pass = openHold_->cardPass;
  order->phoneUserName = VTUser::sharedUser()->userName();
  // A hold whose answer may never come is sent only once the device keeps it; a repeat was kept
  // before its first send, and goes even if this copy cannot be written.
  if (!VTGoodsKeptHolds::keep(*order, pass) && !repeat) {
    VTGoodsKeptHolds::abandon(*order);
    openHold_.reset();
    VTAlertView::showVTAlertViewWithTitleButton("提示", kCannotKeep, "返回", nullptr);
    return;
  }
  openHold_->underWay = true;
  openHold_->sent = true;
  host->checkoutBusy(true);
  std::weak_ptr<VTGoodsCardPath> weak = shared_from_this();
  auto answered = [weak, number, order, pass, repeat](auto, std::shared_ptr<VTXMLDocument> doc,
                                                      OptError error) {
    // An answer read tells the outcome, but for a refused repeat; none (lost, cut off, HTTP 500)
    // leaves it open and kept: the hold may have been made, and only its retry with the same
    // token tells the service so. An outcome the store did not take leaves it kept too.
    std::optional<std::string> refusal;
    if (doc && error && repeat) {
      refusal = doc->valueForKeyPath("^message").text().value_or(error->description);
      VTGoodsKeptHolds::keep(*order, pass, refusal);
    } else if (doc) {
      VTGoodsKeptHolds::forget(*order);
    }
    auto s = weak.lock();
    if (!s) return;
    if (s->openHold_) {
      s->openHold_->underWay = false;
      if (doc) s->openHold_.reset();
    }
    auto h = s->host_.lock();
    if (!h) return;
    h->checkoutBusy(false);
    if (refusal) {
      // It may have charged the card: the customer decides, told so, whether to buy anew.
      s->unsendable_ = Unsendable{{VTGoodsHoldFacts::of(*order), refusal},
                                  order->phoneUserName.value_or(""),
                                  Value(order->fingerprint())};
      h->confirmUnsendableHold();
      return;
    }
    if (error) {
      // An open hold is retried; a refused one confirms again: a new token and a new order.
      auto retry = [weak] {
        auto again = weak.lock();
        auto h = again ? again->host_.lock() : nullptr;
        if (!h) return;
        if (again->openHold_)
          again->retryOpenHold();
        else
          h->onConfirm();
      };
      if (s->openHold_)  // the card may have been charged: the alert says so
        VTAlertView::showVTAlertViewWithTitle("错误",
                                              error->description.empty()
                                                  ? kUnknownOutcome
                                                  : error->description + "\n" + kUnknownOutcome,
                                              nullptr, retry);
      else
        VTAlertView::showVTAlertViewWithError(*error, nullptr, retry);
      return;
    }
    VTGlobal::setLastMemberCard(number);
    auto hold = doc ? doc->valueForKeyPath("holdDetail").element() : nullptr;
    h->checkoutScreen().performSegue("push_paid", {{"holdDetail", Value::object(hold)}});
  };
  order->checkoutWithCardPass(pass, repeat, answered);
}
