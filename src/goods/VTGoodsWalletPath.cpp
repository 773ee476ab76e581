/*
 * Takes a goods order through wallet payment for a checkout host held weakly. payingByAlipay asks
 * the goods service to create the payment, registers for the wallet's result notification and
 * hands the request string to the wallet. alipayResult unregisters and passes the parsed result to
 * alipayPaymentWithResult, which either records the failure or calls queryPayment to ask the
 * payment service. Every callback holds this object and the host weakly and stops when either is
 * gone.
 */
#include "src/goods/VTGoodsWalletPath.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Preferences.h"
#include "platform/ui/NavigationController.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/goods/VTGoodsService.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTAlipay.h"

using namespace rg;

// Removes all of this object's registrations with the notification center.
VTGoodsWalletPath::~VTGoodsWalletPath() { stopObserving(); }

void VTGoodsWalletPath::stopObserving() {
  NotificationCenter::defaultCenter().removeObserver(this);
}

void VTGoodsWalletPath::payingByAlipay() {
  auto host = host_.lock();
  auto order = host ? host->goodsOrder() : nullptr;
  if (!order) return;
  // calTotal is in cents; the converted amount's decimal text is sent as totalFee and also used in
  // the description.
  const VTMoney total = VTMoney::fromCents(host->calTotal());
  VTParameters p;
  p["totalFee"] = total.decimalText();
  if (host->cinemaId()) p["cinemaId"] = *host->cinemaId();
  if (host->cinemaLinkId()) p["cinemaLinkId"] = *host->cinemaLinkId();
  if (auto name = VTUser::sharedUser()->userName()) p["phoneUserName"] = *name;
  p["goodsIdList"] = order->makeUpGoodsInfoString("identifier");
  p["goodsCountList"] = order->makeUpGoodsInfoString("count");
  p["goodsPriceList"] = order->makeUpGoodsInfoString("sellPrice");
  p["payment"] = "ALI";
  p["randKey"] = VTString::getRandKey();
  // Cinema ids and user name are added only when present, while the token is always sent as an
  // empty string.
  p["token"] = "";
  const std::string cinema = host->cinemaName().value_or("");
  const std::string subject = cinema + "卖品";
  const std::string kinds = cinema + "卖品" + std::to_string(host->goodsClassCount()) + "种";
  const std::string app = Bundle::main().infoValue("CFBundleDisplayName").asString() + " V" +
                          Bundle::main().infoValue("CFBundleShortVersionString").asString();
  const std::string description =
      kinds + ", 共" + total.decimalText() + "元！（来自IOS版的" + app + "）";
  // The busy indicator stays on until the reply, and every branch of the reply turns it off before
  // anything else.
  host->checkoutBusy(true, std::string("正在创建订单..."));
  std::weak_ptr<VTGoodsWalletPath> weak = shared_from_this();
  VTGoodsService::requestAlipayPaymentForFixPosOrderWithParameters(
      p, 4, 3, subject, description, total,
      [weak, order](std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo> data, OptError error) {
        auto s = weak.lock();
        auto h = s ? s->host_.lock() : nullptr;
        if (!h) return;
        h->checkoutBusy(false);
        if (error) {
          // The missing-parameter warning has been shown already.
          if (error->domain == kVTGoodsServiceErrorDomain) return;
          // A retry calls payingByAlipay again, which creates a new payment request.
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            if (auto again = weak.lock()) again->payingByAlipay();
          });
          return;
        }
        // Missing data, or a result code other than "0", shows the service's message and leaves
        // the order's status unchanged.
        if (!data || data->Result() != "0") {
          VTAlertView::showVTAlertViewWithTitle("提示", data ? data->Message().value_or("") : "",
                                                nullptr, nullptr);
          return;
        }
        h->checkoutBusy(true, std::string("正在支付..."));
        int64_t id = 0;
        std::string requestString;
        if (auto detail = data->Detail()) {
          if (auto info = detail->ExternalOrderInfo()) id = info->Id_().value_or(0);
          requestString = detail->RequestString().value_or("");
        }
        // The payment id is kept both here, for queryPayment, and on the stored order; a missing
        // id is recorded as 0.
        s->paymentId_ = id;
        order->paymentId = id;
        order->status = VTGoodsOrderStatusPaymentCreated;
        order->persistence();
        // The observer is added only after the order is stored, just before the wallet is
        // launched, and alipayResult removes it, so each payment waits for one result.
        NotificationCenter::defaultCenter().addObserver(
            s.get(), AlipayTools::kPaymentResultNotification, [weak](const Notification& n) {
              if (auto again = weak.lock()) again->alipayResult(n);
            });
        auto& prefs = Preferences::standard();
        prefs.setObject("alipaystatus", Value("alipaystatus_payment"));
        prefs.synchronize();
        AlipayTools::alipaySignStr(requestString);
      });
}

void VTGoodsWalletPath::alipayResult(const Notification& notification) {
  NotificationCenter::defaultCenter().removeObserver(this, AlipayTools::kPaymentResultNotification);
  // A result that is not a dictionary is passed on as absent.
  const Value& result = notification.object["alipayResult"];
  std::optional<ValueDict> dict;
  if (result.isDict()) dict = result.asDict();
  alipayPaymentWithResult(VTAlipayPayReslut(dict));
}

void VTGoodsWalletPath::alipayPaymentWithResult(const VTAlipayPayReslut& result) {
  auto host = host_.lock();
  if (!host) return;
  auto order = host->goodsOrder();
  host->checkoutBusy(false);
  if (!order) return;
  // A result with no status at all counts as a failure.
  if (!result.resultStatus) {
    order->status = VTGoodsOrderStatusWalletFailed;
    VTAlertView::showVTAlertViewWithTitle("提示", "支付失败", nullptr, nullptr);
  } else if (result.isPaid() || result.isUnknown()) {
    // Paid, or not known: the payment service decides through the query.
    order->status = VTGoodsOrderStatusWalletPaid;
    queryPayment();
  } else {
    order->status = VTGoodsOrderStatusWalletFailed;
    // A cancel fails the order without an alert; any other failure shows the wallet's memo.
    if (!result.isCancelled())
      VTAlertView::showVTAlertViewWithTitle("提示", result.memo.value_or(""), nullptr, nullptr);
  }
  order->persistence();
}

// Queries by paymentId_, or by 0 if none was set. A paid result stores the hold's id and pass and
// moves to the paid screen. Ask with pending offers to leave or keep querying, with refund wording
// when refund is set. Ask alone offers a retry with the service message, and an error offers to
// leave or retry. Any other combination shows nothing.
void VTGoodsWalletPath::queryPayment() {
  auto host = host_.lock();
  if (!host) return;
  host->checkoutBusy(true, std::string("正在查询订单..."));
  std::weak_ptr<VTGoodsWalletPath> weak = shared_from_this();
  auto order = host->goodsOrder();
  VTAlipay::sharedAlipay().queryPaymentWithPaymentId(
      paymentId_.value_or(0), VTPaymentQueryControlFixPosHold,
      [weak, order](bool paid, bool ask, bool pending, bool refund,
                    std::shared_ptr<VTXMLDocument> doc, VTAlipayReply reply) {
        auto s = weak.lock();
        auto h = s ? s->host_.lock() : nullptr;
        if (!h) return;
        h->checkoutBusy(false);
        auto again = [weak] {
          if (auto s = weak.lock()) s->queryPayment();
        };
        auto leave = [weak] {
          if (auto s = weak.lock()) s->leaveToCatalogueOpener();
        };
        if (paid) {
          // The hold is looked up under the holdDetail path, falling back to the root element when
          // the root itself is holdDetail. It can still be null, which leaves the order's id and
          // pass empty.
          auto hold = doc ? doc->valueForKeyPath("holdDetail").element() : nullptr;
          if (!hold && doc && doc->rootElement() && doc->rootElement()->name() == "holdDetail")
            hold = doc->rootElement();
          if (order) {
            order->status = VTGoodsOrderStatusPaid;
            order->identifier = hold ? hold->attributeForName("id") : std::nullopt;
            order->pass = hold ? hold->attributeForName("pass") : std::nullopt;
            order->orderPaidAt = dates::now();
            order->persistence();
          }
          h->checkoutScreen().performSegue("push_paid", {{"holdDetail", Value::object(hold)}});
        } else if (ask && pending) {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示",
              refund
                  ? "购买卖品失败，退款状态正在查询中，请继续查询或稍后再检查付款账号是否收到退款！"
                  : "订单状态正在查询，请继续查询或稍后到用户订单中查询！",
              "稍后查询", leave, "继续查询", again);
        } else if (ask) {
          VTAlertView::showVTAlertViewWithTitleButton(
              "提示", reply.data ? reply.data->Message().value_or("") : "", "重试", again);
        } else if (reply.error) {
          VTAlertView::showVTAlertViewWithTitleBackCustom(
              "提示", reply.error->description + "\n请重试或稍后到用户订单中查询订单！", "稍后查询",
              leave, "重试", again);
        }
      });
}

// Pops to the screen two below the top of the stack. For example, [root, list, catalogue,
// checkout] pops to list; a stack of fewer than three pops to the root.
void VTGoodsWalletPath::leaveToCatalogueOpener() {
  auto host = host_.lock();
  auto nav = host ? host->checkoutScreen().navigationControllerPtr() : nullptr;
  if (!nav) return;
  const auto& stack = nav->viewControllers();
  if (stack.size() < 3)
    nav->popToRootViewControllerAnimated(true);
  else
    nav->popToViewController(stack[stack.size() - 3].get(), true);
}
