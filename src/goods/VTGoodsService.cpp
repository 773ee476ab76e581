/*
 * Sends the goods web-service actions (goods classes, goods lists, card discounts, a member-card
 * hold and a token) and runs the wallet payment for a goods order. Each simple action turns its
 * arguments into an ordered parameter map with listed and sends it through run, and signed actions
 * add a checkValue computed over a fixed key list. The wallet path checks the parameters against
 * fixPosHoldKeys and builds a fixPosHold payment operation. It wraps that operation in a token
 * request, sends it to the configured payment URL, and passes the returned token to the
 * member-card payment creation.
 */
#include "src/goods/VTGoodsService.h"

#include "platform/foundation/RunLoop.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/service/VTPayDoneParameters.h"

namespace {

// The parameters in the action's own order, up to the first value not given: neither that one
// nor any listed after it is sent.
VTParameters listed(
    std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
  VTParameters p;
  for (const auto& [key, value] : values) {
    // Stopping rather than skipping: given cinemaId, no cinemaLinkId and a goodsClass, only
    // cinemaId is sent and goodsClass is dropped.
    if (!value) break;
    p[key] = *value;
  }
  return p;
}

// Each call consumes its handler, which the web service invokes once with the asynchronous answer.
void run(const std::string& action, const VTParameters& parameters,
         VTGoodsService::Handler handler) {
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction(action, parameters), std::move(handler));
}

// Read from configuration on each call, so a changed setting is picked up by the next payment.
std::string paymentURL() { return VTConfigHelper::stringForKey("WSConfigure.PAYMENT_URL"); }

}  // namespace

void VTGoodsService::qryPosGoodsClassWithCinemaId(const Text& cinemaId, const Text& cinemaLinkId,
                                                  Handler handler) {
  run("qryPosGoodsClass", listed({{"cinemaId", cinemaId}, {"cinemaLinkId", cinemaLinkId}}),
      std::move(handler));
}

void VTGoodsService::qryPosGoodsWithClass(const Text& goodsClass, const Text& cinemaId,
                                          const Text& cinemaLinkId, Handler handler) {
  run("qryPosGoods",
      listed({{"cinemaId", cinemaId}, {"cinemaLinkId", cinemaLinkId}, {"goodsClass", goodsClass}}),
      std::move(handler));
}

void VTGoodsService::qryPosGoodsDiscountWithCardFacadeCd(const Text& cardFacadeCd,
                                                         const Text& cinemaId,
                                                         const Text& cinemaLinkId,
                                                         const Text& goodsIdList, Handler handler) {
  run("qryPosGoodsDiscountWithCardFacadeCd",
      listed({{"cinemaId", cinemaId},
              {"cinemaLinkId", cinemaLinkId},
              {"goodsIdList", goodsIdList},
              {"cardFacadeCd", cardFacadeCd}}),
      std::move(handler));
}

const std::vector<std::string>& VTGoodsService::fixPosMemberCardHoldKeys() {
  // The order here is the order the check value is computed in, and it matches the order in which
  // fixPosMemberCardHoldWithCinemaId lists its parameters.
  static const std::vector<std::string> keys = {
      "cinemaId",       "cinemaLinkId",   "phoneUserName",   "goodsIdList",
      "goodsCountList", "goodsPriceList", "goodsCreditList", "goodsAmountList",
      "cardFacadeCd",   "cardPass",       "randKey",         "token"};
  return keys;
}

void VTGoodsService::fixPosMemberCardHoldWithCinemaId(
    const Text& cinemaId, const Text& cinemaLinkId, const Text& goodsIdList,
    const Text& goodsCountList, const Text& goodsPriceList, const Text& goodsCreditList,
    const Text& goodsAmountList, const Text& cardFacadeCd, const Text& cardPass, const Text& token,
    Handler handler) {
  // phoneUserName comes from the shared user and randKey is fresh on every call. A missing
  // cinemaLinkId therefore also drops the user name, the random key and every goods field.
  VTParameters p = listed({{"cinemaId", cinemaId},
                           {"cinemaLinkId", cinemaLinkId},
                           {"phoneUserName", VTUser::sharedUser()->userName()},
                           {"goodsIdList", goodsIdList},
                           {"goodsCountList", goodsCountList},
                           {"goodsPriceList", goodsPriceList},
                           {"goodsCreditList", goodsCreditList},
                           {"goodsAmountList", goodsAmountList},
                           {"cardFacadeCd", cardFacadeCd},
                           {"cardPass", cardPass},
                           {"randKey", VTString::getRandKey()},
                           {"token", token}});
  // Still over the whole key list: a name not sent enters it as "(null)".
  p["checkValue"] =
      VTWebServiceRequest::generateCheckValueWithParamters(p, fixPosMemberCardHoldKeys());
  run("fixPosMemberCardHold", p, std::move(handler));
}

void VTGoodsService::getTokenWitHandler(Handler handler) {
  VTParameters p;
  // The check value is computed over an empty map with no keys, so getToken carries only that
  // value.
  p["checkValue"] = VTWebServiceRequest::generateCheckValueWithParamters(p, {});
  run("getToken", p, std::move(handler));
}

// ---- the wallet payment ------------------------------------------------------------------------

const std::vector<std::string>& VTGoodsService::fixPosHoldKeys() {
  // Every key here must be present before a cash hold is built, and the same list fixes the order
  // of the operation's parameter text.
  static const std::vector<std::string> keys = {"cinemaId",    "cinemaLinkId",   "phoneUserName",
                                                "goodsIdList", "goodsCountList", "goodsPriceList",
                                                "payment",     "randKey",        "token"};
  return keys;
}

std::optional<std::string> VTGoodsService::generateParameters(const VTParameters& parameters,
                                                              const std::vector<std::string>& keys,
                                                              bool checkValue, rg::Error* error) {
  // A key without a value is the empty text. The builder signs by action name: any signed action
  // stands for "with a check value".
  return VTPayDoneParameters::textForAction(checkValue ? "createMemberCard" : "", keys, parameters,
                                            error);
}

std::shared_ptr<tns1_PaymentOperation> VTGoodsService::generateFixPosCashHoldWithParameters(
    const VTParameters& parameters, rg::OptError* error) {
  rg::Error refused;
  // Passing false gives the empty action name, so the fixPosHold text carries no check value.
  auto text = generateParameters(parameters, fixPosHoldKeys(), false, &refused);
  if (!text) {
    // The caller's error is optional, so with a null pointer a refusal shows only as the null
    // return.
    if (error) *error = refused;
    return nullptr;
  }
  auto op = std::make_shared<tns1_PaymentOperation>();
  // The operation name is the action the payment side runs once payment is done.
  op->setName(std::string("fixPosHold"));
  op->setParameters(*text);
  return op;
}

std::shared_ptr<PaymentServiceSvc_RequestToken>
VTGoodsService::requestTokenForFixPosCashHoldWithParameters(const VTParameters& parameters,
                                                            rg::OptError* error) {
  // Checks keys in list order and stops at the first one missing, so only that key is named in the
  // alert.
  for (const auto& key : fixPosHoldKeys()) {
    if (parameters.count(key)) continue;  // an empty value counts as present
    VTAlertView::showVTAlertViewWithTitleButton("警告", "支付宝购买卖品[" + key + "]参数不能为空！",
                                                "确定", nullptr);
    // Returns null without touching error, so the caller cannot tell this from a refused text
    // except by error being unset.
    return nullptr;
  }
  auto op = generateFixPosCashHoldWithParameters(parameters, error);
  if (!op) return nullptr;
  auto list = std::make_shared<tns1_PaymentOperations>();
  list->addPaymentOperation(op);
  auto request = std::make_shared<PaymentServiceSvc_RequestToken>();
  // The operations type tells the payment service which kind of follow-up operation the list
  // holds.
  request->setOperationsType(VTOperationsTypeFixPosCashHold);
  request->setOperationsOnPayDone(list);
  return request;
}

void VTGoodsService::requestAlipayPaymentForFixPosOrderWithParameters(
    const VTParameters& parameters, int32_t /*operationType*/, int32_t alipayType,
    const std::string& subject, const std::string& description, VTMoney total,
    VTMemberCardService::PaymentHandler handler) {
  rg::OptError refused;
  auto request = requestTokenForFixPosCashHoldWithParameters(parameters, &refused);
  if (!request) {
    // refused is set only when the text builder failed; a missing key leaves it empty and gets the
    // generic missing-parameter error instead.
    rg::Error error = refused ? *refused
                              : rg::Error(kVTGoodsServiceErrorDomain,
                                          kVTGoodsServiceErrorMissingParameter, "参数不能为空");
    // Failure is reported on the main queue, so the handler is never called before this method
    // returns, even when nothing was sent.
    rg::dispatchMain([handler = std::move(handler), error] { handler(nullptr, error); });
    return;
  }
  auto it = parameters.find("cinemaLinkId");
  // cinemaLinkId is in fixPosHoldKeys, so after the check above it is present; the empty fallback
  // only covers a map lookup that finds nothing.
  const std::string cinemaLinkId = it == parameters.end() ? std::string() : it->second;
  PaymentServiceSvc::callRequestToken(
      paymentURL(), request,
      [cinemaLinkId, alipayType, subject, description, total, handler = std::move(handler)](
          std::shared_ptr<tns1_DataOfstring> data, rg::OptError error) mutable {
        if (error || !data) {
          // A reply with neither data nor error is turned into a missing-element error, so the
          // handler always gets one or the other.
          handler(nullptr, error ? error : soap::missingElementError());
          return;
        }
        // The token answer's result is not examined: a refused token fails the creation.
        createPaymentWithCinemaLinkId(cinemaLinkId, data->Detail().value_or(""), alipayType,
                                      subject, description, total, std::move(handler));
      });
}

void VTGoodsService::createPaymentWithCinemaLinkId(const std::string& cinemaLinkId,
                                                   const std::string& token, int32_t alipayType,
                                                   const std::string& subject,
                                                   const std::string& description, VTMoney total,
                                                   VTMemberCardService::PaymentHandler handler) {
  // Forwards every argument unchanged, so any token or amount handling belongs to the member-card
  // service.
  VTMemberCardService::createPaymentWithCinemaLinkId(cinemaLinkId, token, alipayType, subject,
                                                     description, total, std::move(handler));
}
