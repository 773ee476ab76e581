/*
 * Pays a ticket order through the wallet. alipayPayMethod has the order create a wallet payment
 * with the payment service, then stores the returned payment id and status. It subscribes once to
 * the wallet's result notification and hands the request string to the wallet. alipayResult
 * unsubscribes and passes the result dictionary to alipayPaymentWithResult, which marks the order
 * failed or wallet-paid; a paid or unknown result goes on to queryPayment, where the customer can
 * retry or leave for the user centre. Every callback holds only weak references to the path and
 * its host, so a closed screen ends the flow silently.
 */
#include "src/ticketing/VTWalletPaymentPath.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Preferences.h"
#include "platform/ui/NavigationController.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserManagementViewController.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTAlipayPayReslut.h"

using namespace rg;

// Drops every observation registered with this object as observer, including a wallet result
// observer still waiting when the path is destroyed.
VTWalletPaymentPath::~VTWalletPaymentPath() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTWalletPaymentPath::alipayPayMethod() {
  auto host = host_.lock();
  if (!host) return;
  auto& order = *host->order();
  const auto total = order.totalPrice();
  if (!total) {  // the pay action refuses such an order before any path
    VTAlertView::showVTAlertViewWithTitleButton("提示", kVTTotalTooLargeRefusal, "确定", nullptr);
    return;
  }
  const auto& bundle = Bundle::main();
  // The label is the display name, " V" and the short version string; it is only used inside the
  // payment description.
  const std::string label = bundle.infoValue("CFBundleDisplayName").asString() + " V" +
                            bundle.infoValue("CFBundleShortVersionString").asString();
  const std::string cinema = order.cinemaName.value_or("");
  const std::string count = std::to_string(order.ticketCount());
  const std::string subject = cinema + "电影票";
  const std::string description = cinema + "影票" + count + "张。（来自IOS版的" + label + "）";
  // The user name goes in first, then the order's wallet parameters, then the phone number,
  // payment type "ALI" and a fresh random key.
  VTParameters p{{"phoneUserName", VTUser::sharedUser()->userName().value_or("")}};
  for (const auto& pair : order.walletOrderParameters()) p.insert(pair);
  p.insert(
      {{"phoneNo", host->mobileNumber()}, {"payment", "ALI"}, {"randKey", VTString::getRandKey()}});
  host->checkoutBusy(true, std::string("正在创建订单..."));
  // shared_from_this needs the path to be owned by a shared_ptr; the weak copy keeps the pending
  // request from holding the path alive.
  std::weak_ptr<VTWalletPaymentPath> weak = shared_from_this();
  order.requestWalletPayment(
      p, subject, description, *total,
      [weak](std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo> data, OptError error) {
        auto s = weak.lock();
        auto h = s ? s->host_.lock() : nullptr;
        if (!h) return;
        h->checkoutBusy(false);
        // A transport error or an empty answer shows the error, or a generic code -1 failure, and
        // the alert's callback restarts the whole wallet payment through the host's
        // payingByAlipay.
        if (error || !data) {
          VTAlertView::showVTAlertViewWithError(
              error.value_or(Error("RGWebServiceErrorDomain", -1, "订单创建失败")), nullptr,
              [weak] {
                if (auto again = weak.lock())
                  if (auto h = again->host_.lock()) h->payingByAlipay();
              });
          return;
        }
        // Only a result of exactly "0" counts as created; an absent or other result shows the
        // service's message and ends the attempt.
        if (data->Result() != std::optional<std::string>("0")) {
          VTAlertView::showVTAlertViewWithTitleButton("提示", data->Message().value_or(""), "返回",
                                                      nullptr);
          return;
        }
        auto detail = data->Detail();
        auto info = detail ? detail->ExternalOrderInfo() : nullptr;
        h->checkoutBusy(true, std::string("正在支付..."));
        auto& order = *h->order();
        // Without external order info the payment id becomes 0, and queryPayment later asks about
        // that id as it stands.
        s->paymentId_ = info ? info->Id_().value_or(0) : 0;
        order.paymentId = s->paymentId_;
        order.status = VTTicketOrderStatusPaymentCreated;
        order.persistence();
        // The flag stops a repeated payment from adding a second observer; alipayResult clears it
        // when the notification arrives.
        if (!s->observingWallet_) {
          s->observingWallet_ = true;
          NotificationCenter::defaultCenter().addObserver(
              s.get(), AlipayTools::kPaymentResultNotification, [weak](const Notification& n) {
                if (auto again = weak.lock()) again->alipayResult(n);
              });
        }
        auto& prefs = Preferences::standard();
        // The status flag is written and synchronized before the wallet is handed the request.
        prefs.setObject("alipaystatus", Value(std::string("alipaystatus_payment")));
        prefs.synchronize();
        AlipayTools::alipaySignStr(detail ? detail->RequestString().value_or("") : "");
      });
}

void VTWalletPaymentPath::alipayResult(const Notification& notification) {
  // Removing the observer first means one notification settles one payment; another needs a new
  // alipayPayMethod.
  NotificationCenter::defaultCenter().removeObserver(this, AlipayTools::kPaymentResultNotification);
  observingWallet_ = false;
  // A non-dictionary object or a missing "alipayResult" entry leaves the result empty, which is
  // handled as a failed payment.
  std::optional<ValueDict> result;
  if (notification.object.isDict() && notification.object["alipayResult"].isDict())
    result = notification.object["alipayResult"].asDict();
  alipayPaymentWithResult(result);
}

void VTWalletPaymentPath::alipayPaymentWithResult(const std::optional<ValueDict>& dict) {
  auto host = host_.lock();
  if (!host) return;
  auto& order = *host->order();
  host->checkoutBusy(false);
  if (!dict) {
    order.status = VTTicketOrderStatusAlipayFailed;
    VTAlertView::showVTAlertViewWithTitleButton("提示", "支付失败", "返回", nullptr);
    order.persistence();
    return;
  }
  VTAlipayPayReslut result(dict);
  // Both outcomes set the wallet-paid status and start the asynchronous service query; the status
  // is stored once the query has been started.
  if (result.isPaid() || result.isUnknown()) {
    // Paid, or the wallet cannot tell: the payment service decides.
    order.status = VTTicketOrderStatusAlipayPaid;
    queryPayment();
  } else {
    order.status = VTTicketOrderStatusAlipayFailed;
    // A cancellation only records the failure; other failures also show the wallet's memo.
    if (!result.isCancelled())
      VTAlertView::showVTAlertViewWithTitleButton("提示", result.memo.value_or(""), "返回",
                                                  nullptr);
  }
  order.persistence();
}

void VTWalletPaymentPath::queryPayment() {
  auto host = host_.lock();
  if (!host) return;
  // The host's timer is ended on every query, including each retry from the dialogs below.
  host->setTimerToInvalidate();
  host->checkoutBusy(true, std::string("正在查询订单..."));
  std::weak_ptr<VTWalletPaymentPath> weak = shared_from_this();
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
        auto h = s ? s->host_.lock() : nullptr;
        if (!h) return;
        h->checkoutBusy(false);
        // This check must come before the plain askUser case; refund only chooses the wording, and
        // both buttons lead to leaving or querying again.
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
        // Confirmation and booking ids come from the answer's text nodes and stay empty without a
        // document; the order is stored before the host shows it as paid.
        if (succeeded) {
          auto& order = *h->order();
          order.status = VTTicketOrderStatusPaid;
          order.confirmationId =
              doc ? doc->valueForKeyPath("confirmationId.text.#content").text() : std::nullopt;
          order.bookingId =
              doc ? doc->valueForKeyPath("bookingId.text.#content").text() : std::nullopt;
          order.orderPaidAt = dates::now();
          order.persistence();
          h->checkoutPaid();
          return;
        }
        // With no success, no question and no error, nothing is shown and the busy overlay is
        // already gone.
        if (reply.error) {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示", reply.error->description + "\n请重试或稍后到用户订单中查询订单！", "稍后查询",
              leave, "重试", again);
        }
      });
}

void VTWalletPaymentPath::leaveToUserCentre() {
  auto host = host_.lock();
  // Leaving needs both the host and its navigation controller; otherwise nothing happens.
  auto nav = host ? host->checkoutScreen().navigationControllerPtr() : nullptr;
  if (nav) VTUserManagementViewController::popBackTo(*nav);
}
