/*
 * Wraps the phone web service's member-card actions and builds the payment service's wallet
 * payment for card operations. Each card action sends one named action with its parameters, and
 * the signed ones first add a check value computed over a fixed key list. A card payment runs in
 * steps. requestAlipayPaymentWithParameters checks the required keys of its operation type, then
 * builds a token request whose pay-done operations are texts made by VTPayDoneParameters. It sends
 * that request and passes the token from the answer to createPaymentWithCinemaLinkId, which
 * creates the wallet payment. queryPaymentWithPaymentId then asks for a payment's state by its id.
 */
#include "src/payment/VTMemberCardService.h"

#include "platform/foundation/RunLoop.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/service/VTPayDoneParameters.h"

namespace {

// Every card action goes through here. The action name and parameters become one phone request,
// and the handler receives the asynchronous answer.
void run(const std::string& action, const VTParameters& parameters,
         VTMemberCardService::Handler handler) {
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction(action, parameters), std::move(handler));
}

// The check value is computed over `keys` before "checkValue" itself is added. It is written into
// the caller's own map, so the caller sees it after the call, and an earlier "checkValue" there is
// overwritten.
void runSigned(const std::string& action, VTParameters& parameters,
               const std::vector<std::string>& keys, VTMemberCardService::Handler handler) {
  parameters["checkValue"] = VTWebServiceRequest::generateCheckValueWithParamters(parameters, keys);
  run(action, parameters, std::move(handler));
}

// Read on each call, so every payment-service call uses the configured URL as it stands at that
// moment.
std::string paymentURL() { return VTConfigHelper::stringForKey("WSConfigure.PAYMENT_URL"); }

// A card operation's required keys and its alert text, whose "%@" takes the name of the first
// missing key.
struct CardPayment {
  std::vector<std::string> required;
  const char* warning;
};

// The first required key that the parameters lack; an empty value counts as present.
bool checkRequired(const VTParameters& parameters, const CardPayment& payment) {
  for (const auto& key : payment.required) {
    if (parameters.count(key)) continue;
    std::string text = payment.warning;
    // Only the first missing key is named. For kCharge without "token", the alert reads
    // "会员卡充值[token]参数不能为空！", and the keys after it are not checked.
    text.replace(text.find("%@"), 2, key);
    VTAlertView::showVTAlertViewWithTitleButton("警告", text, "确定", nullptr);
    return false;
  }
  return true;
}

// Creation also requires the top-up's keys (payment, amountTimes, reason), because its token
// carries the top-up operation. The creation operation's address, birthdate, mailAddress and phone
// are not required.
const CardPayment kCreate{
    {"cinemaId", "cinemaLinkId", "cardPass", "usePolicyId", "token", "cardUserId", "balance",
     "idCard", "mobilePhone", "randKey", "phoneUserName", "payment", "amountTimes", "reason"},
    "会员卡开卡[%@]参数不能为空！"};
const CardPayment kCharge{{"cinemaLinkId", "cardFacadeCd", "cardPass", "token", "balance",
                           "payment", "reason", "amountTimes", "randKey"},
                          "会员卡充值[%@]参数不能为空！"};
// One list serves both as the required keys and as the keys of the single creation-with-balance
// operation, so every key this operation sends must be present.
const std::vector<std::string> kCreateWithBalanceKeys = {
    "cinemaId",  "cinemaLinkId", "cardPass",     "gradeId", "paymentType",
    "paymentNo", "aliOrderNo",   "balanceTimes", "token",   "cardUserId",
    "balance",   "idCard",       "mobilePhone",  "randKey", "reason",
    "address",   "mailAddress",  "birthdate",    "phone"};
const CardPayment kCreateWithBalance{kCreateWithBalanceKeys, "会员卡开卡[%@]参数不能为空！"};

// Returns nothing when the pay-done text refuses a value, copying the reason into `error` only if
// the caller gave one. Otherwise the operation carries the action name and the finished text.
std::shared_ptr<tns1_PaymentOperation> operation(const std::string& name,
                                                 const std::vector<std::string>& keys,
                                                 const VTParameters& parameters,
                                                 rg::OptError* error) {
  rg::Error refused;
  auto text = VTPayDoneParameters::textForAction(name, keys, parameters, &refused);
  if (!text) {
    if (error) *error = refused;
    return nullptr;
  }
  auto op = std::make_shared<tns1_PaymentOperation>();
  op->setName(name);
  op->setParameters(*text);
  return op;
}

// One null operation makes the whole request null, so a token is never asked for with a partial
// list. Otherwise the operations keep the given order.
std::shared_ptr<PaymentServiceSvc_RequestToken> tokenRequest(
    int32_t type, std::vector<std::shared_ptr<tns1_PaymentOperation>> ops) {
  auto list = std::make_shared<tns1_PaymentOperations>();
  for (auto& op : ops) {
    if (!op) return nullptr;
    list->addPaymentOperation(op);
  }
  auto request = std::make_shared<PaymentServiceSvc_RequestToken>();
  request->setOperationsType(type);
  request->setOperationsOnPayDone(list);
  return request;
}

}  // namespace

// Card actions.

void VTMemberCardService::phoneUserCardRelationMatchListWithSearchKey(
    const std::string& searchKey, const std::string& searchValue, Handler handler) {
  run("phoneUserCardRelationMatchList", {{"searchKey", searchKey}, {"searchValue", searchValue}},
      std::move(handler));
}

void VTMemberCardService::memberCardRelationListWithUserName(const std::string& userName,
                                                             Handler handler) {
  run("phoneUserCardRelationList", {{"phoneUserName", userName}}, std::move(handler));
}

void VTMemberCardService::qryMemberCardInfoWithCinemaLinkId(const std::string& cinemaLinkId,
                                                            const std::string& cardFacadeCd,
                                                            const std::string& cardPass,
                                                            Handler handler) {
  // randKey is taken from getRandKey at each call and is one of the four keys the check value
  // covers.
  VTParameters p{{"cinemaLinkId", cinemaLinkId},
                 {"cardFacadeCd", cardFacadeCd},
                 {"cardPass", cardPass},
                 {"randKey", VTString::getRandKey()}};
  runSigned("qryMemberCardInfo", p, {"cinemaLinkId", "cardFacadeCd", "cardPass", "randKey"},
            std::move(handler));
}

const std::vector<std::string>& VTMemberCardService::modifyMemberCardInfoKeys() {
  // The check value of an info change covers these thirteen keys. The static list is built on
  // first use and shared by reference with every caller.
  static const std::vector<std::string> keys = {
      "cinemaLinkId", "cardFacadeCd", "cardPass", "cardUserId", "idCard",  "address", "mobilePhone",
      "birthdate",    "mailAddress",  "phone",    "sex",        "randKey", "token"};
  return keys;
}

const std::vector<std::string>& VTMemberCardService::modifyMemberCardPasswordKeys() {
  static const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "token",
                                                "oldPass",      "newPass",      "randKey"};
  return keys;
}

const std::vector<std::string>& VTMemberCardService::recordQueryKeys() {
  // The orders, recharge and marking record queries all sign over these same six keys.
  static const std::vector<std::string> keys = {"cinemaLinkId", "cardFacadeCd", "cardPass",
                                                "startDate",    "endDate",      "randKey"};
  return keys;
}

void VTMemberCardService::modifyMemberCardInfoWithParameters(VTParameters& parameters,
                                                             Handler handler) {
  runSigned("modifyMemberCardInfo", parameters, modifyMemberCardInfoKeys(), std::move(handler));
}

void VTMemberCardService::modifyMemberCardPasswordWithParameters(VTParameters& parameters,
                                                                 Handler handler) {
  runSigned("modifyMemberCardOldPassword", parameters, modifyMemberCardPasswordKeys(),
            std::move(handler));
}

void VTMemberCardService::qryUsePolicyDetailWithParameters(const VTParameters& parameters,
                                                           Handler handler) {
  run("qryUsePolicyDetail", parameters, std::move(handler));
}

void VTMemberCardService::qryMemberCardOrdersWithParameters(VTParameters& parameters,
                                                            Handler handler) {
  runSigned("qryMemberCardOrders", parameters, recordQueryKeys(), std::move(handler));
}

void VTMemberCardService::phoneUserCardUnrelationWithParameters(const VTParameters& parameters,
                                                                Handler handler) {
  // The operator setting is read on every call, so a change applies from the next unbind.
  const bool beta = VTEnterpriseConfigHelper::sharedInstance().unbindInterfacebeta();
  run(beta ? "phoneUserCardUnrelation_beta" : "phoneUserCardUnrelation", parameters,
      std::move(handler));
}

void VTMemberCardService::qryCreateMemberGradeListWithParameters(const VTParameters& parameters,
                                                                 Handler handler) {
  run("qryCreateMemberGradeList", parameters, std::move(handler));
}

void VTMemberCardService::phoneUserCardRelationConditionalWithParameters(
    const VTParameters& parameters, Handler handler) {
  run("phoneUserCardRelationConditional", parameters, std::move(handler));
}

void VTMemberCardService::qryMemberCardRechargeRecordsWithParameters(VTParameters& parameters,
                                                                     Handler handler) {
  runSigned("qryMemberCardRechargeRecords", parameters, recordQueryKeys(), std::move(handler));
}

void VTMemberCardService::qryMemberCardMarkingRecordsWithParameters(VTParameters& parameters,
                                                                    Handler handler) {
  runSigned("qryMemberCardMarkingRecords", parameters, recordQueryKeys(), std::move(handler));
}

// Pay-done texts and token requests.

std::optional<std::string> VTMemberCardService::generateParameters(
    const VTParameters& parameters, const std::vector<std::string>& keys, bool checkValue,
    rg::Error* error) {
  // A key the parameters lack is written "(null)", as the check value writes it; the operation
  // builders fill every key, so only a direct call meets this.
  VTParameters values = parameters;
  // insert leaves a present key untouched, so only absent keys become "(null)". For keys {"a","b"}
  // and parameters {a:""}, "a" stays empty and "b" becomes "(null)".
  for (const auto& key : keys) values.insert({key, "(null)"});
  // The builder signs by action name: any signed action stands for "with a check value".
  return VTPayDoneParameters::textForAction(checkValue ? "createMemberCard" : "", keys, values,
                                            error);
}

std::shared_ptr<tns1_PaymentOperation>
VTMemberCardService::generateCreateMemberCardOperationWithParameters(const VTParameters& parameters,
                                                                     rg::OptError* error) {
  // A copy, so the caller's balance stays intact for the top-up operation built from the same
  // parameters.
  VTParameters p = parameters;
  // The card opens empty; its balance arrives through the top-up that follows.
  if (p.count("balance")) p["balance"] = "0";
  return operation(
      "createMemberCard",
      {"cinemaId", "cinemaLinkId", "cardPass", "usePolicyId", "token", "cardUserId", "balance",
       "idCard", "address", "mobilePhone", "birthdate", "mailAddress", "phone", "randKey"},
      p, error);
}

std::shared_ptr<tns1_PaymentOperation>
VTMemberCardService::generateModifyMemberCardBalanceWithParameters(const VTParameters& parameters,
                                                                   rg::OptError* error) {
  // The top-up also sends "aliOrderNo", which kCharge does not require.
  return operation("modifyMemberCardBalance_Beta",
                   {"cinemaLinkId", "cardFacadeCd", "cardPass", "token", "balance", "payment",
                    "aliOrderNo", "reason", "amountTimes", "randKey"},
                   parameters, error);
}

std::shared_ptr<tns1_PaymentOperation>
VTMemberCardService::generatePhoneUserCardRelationConditionalWithParameters(
    const VTParameters& parameters, rg::OptError* error) {
  return operation("phoneUserCardRelationConditional",
                   {"phoneUserName", "cinemaLinkId", "cardPass", "bindKey", "bindValue"},
                   parameters, error);
}

std::shared_ptr<tns1_PaymentOperation>
VTMemberCardService::generateCreateMemberCardWithBalanceOperationWithParameters(
    const VTParameters& parameters, rg::OptError* error) {
  return operation("createMemberCardWithBalance", kCreateWithBalanceKeys, parameters, error);
}

std::shared_ptr<PaymentServiceSvc_RequestToken>
VTMemberCardService::requestTokenForCreateMemberCardWithParameters(const VTParameters& parameters,
                                                                   rg::OptError* error) {
  // The missing-key alert comes first. When it fires, nothing is built and `error` stays unset,
  // which the payment road turns into the missing-parameter error.
  if (!checkRequired(parameters, kCreate)) return nullptr;
  // All three operations are built, left to right, before tokenRequest sees them, and they share
  // one `error`. If several refuse a value, the last refusal is the one left there. The token
  // lists create, top-up, then the card's binding to the phone user.
  return tokenRequest(VTOperationsTypeMemberCardCreate,
                      {generateCreateMemberCardOperationWithParameters(parameters, error),
                       generateModifyMemberCardBalanceWithParameters(parameters, error),
                       generatePhoneUserCardRelationConditionalWithParameters(parameters, error)});
}

std::shared_ptr<PaymentServiceSvc_RequestToken>
VTMemberCardService::requestForChargeMemberCardWithParameters(const VTParameters& parameters,
                                                              rg::OptError* error) {
  if (!checkRequired(parameters, kCharge)) return nullptr;
  // A charge is a single top-up operation.
  return tokenRequest(VTOperationsTypeMemberCardCharge,
                      {generateModifyMemberCardBalanceWithParameters(parameters, error)});
}

std::shared_ptr<PaymentServiceSvc_RequestToken>
VTMemberCardService::requestTokenForCreateMemberCardWithBalanceWithParameters(
    const VTParameters& parameters, rg::OptError* error) {
  if (!checkRequired(parameters, kCreateWithBalance)) return nullptr;
  // This type creates the card with its balance in one operation, instead of creation plus top-up.
  return tokenRequest(
      VTOperationsTypeMemberCardCreateV2,
      {generateCreateMemberCardWithBalanceOperationWithParameters(parameters, error)});
}

// The road.

void VTMemberCardService::requestAlipayPaymentWithParameters(
    const VTParameters& parameters, int32_t operationType, int32_t alipayType,
    const std::string& subject, const std::string& description, VTMoney total,
    PaymentHandler handler) {
  // Set only by a refused pay-done value or by the unknown type; a missing key leaves it empty.
  rg::OptError refused;
  std::shared_ptr<PaymentServiceSvc_RequestToken> request;
  switch (operationType) {
    case VTOperationsTypeMemberCardCreate:
      request = requestTokenForCreateMemberCardWithParameters(parameters, &refused);
      break;
    case VTOperationsTypeMemberCardCharge:
      request = requestForChargeMemberCardWithParameters(parameters, &refused);
      break;
    case VTOperationsTypeMemberCardCreateV2:
      request = requestTokenForCreateMemberCardWithBalanceWithParameters(parameters, &refused);
      break;
    default:
      refused = rg::Error(kVTMemberCardServiceErrorDomain, kVTMemberCardServiceErrorOperationType,
                          "不支持的支付类型");
      break;
  }
  if (!request) {
    // Nothing sent: a value the pay-done text cannot carry, an unknown type, or a missing key
    // whose alert the builder has shown. The caller still hears of it, once.
    rg::Error error = refused
                          ? *refused
                          : rg::Error(kVTMemberCardServiceErrorDomain,
                                      kVTMemberCardServiceErrorMissingParameter, "参数不能为空");
    // Posted to the main thread instead of called directly, so the caller never hears back before
    // this call returns, as on the network path.
    rg::dispatchMain([handler = std::move(handler), error] { handler(nullptr, error); });
    return;
  }
  // All three card types require cinemaLinkId, so it is present here; the empty fallback only
  // guards the lookup.
  auto it = parameters.find("cinemaLinkId");
  const std::string cinemaLinkId = it == parameters.end() ? std::string() : it->second;
  PaymentServiceSvc::callRequestToken(
      paymentURL(), request,
      [cinemaLinkId, alipayType, subject, description, total, handler = std::move(handler)](
          std::shared_ptr<tns1_DataOfstring> data, rg::OptError error) mutable {
        // With no error but no data, the handler gets the SOAP missing-element error, so it always
        // receives either data or an error.
        if (error || !data) {
          handler(nullptr, error ? error : soap::missingElementError());
          return;
        }
        // The token answer's result is not examined: a refused token fails the creation.
        createPaymentWithCinemaLinkId(cinemaLinkId, data->Detail().value_or(""), alipayType,
                                      subject, description, total, std::move(handler));
      });
}

void VTMemberCardService::createPaymentWithCinemaLinkId(const std::string& cinemaLinkId,
                                                        const std::string& token,
                                                        int32_t alipayType,
                                                        const std::string& subject,
                                                        const std::string& description,
                                                        VTMoney total, PaymentHandler handler) {
  auto request = std::make_shared<PaymentServiceSvc_CreatePayment>();
  request->setToken(token);
  // A nonzero alipayType makes a wallet payment with full trade details. Zero sends a bare trade
  // info and sets no pay type.
  if (alipayType != 0) {
    request->setType(kVTPayTypeAlipay);
    auto trade = std::make_shared<tns1_AlipayTradeInfo>();
    trade->setAlipayType(alipayType);
    trade->setDescription(description);
    trade->setSubject(subject);
    // The total travels as a decimal made from cents: 1850 cents becomes 18.50.
    trade->setTotal(XsDecimal::fromCents(total.cents()));
    // The payment belongs to the configured user id. The signed-in user's name is added as
    // belongUser only when there is one.
    trade->setBelongPatron(VTConfigHelper::stringForKey("WSConfigure.USER_ID"));
    trade->setBelongCinema(cinemaLinkId);
    auto user = VTUser::sharedUser();
    if (auto name = user->userName()) trade->setBelongUser(*name);
    // The stored wallet token as it stands, an empty one too; none without a stored one.
    if (auto info = user->currentAuthenticateUserInfoByType(VTAuthenticateTypeAlipay)) {
      auto token = info->find("access_token");
      if (token != info->end()) trade->setToken(token->second.asString());
    }
    request->setTradeInfo(trade);
  } else {
    request->setTradeInfo(std::make_shared<tns1_TradeInfo>());
  }
  PaymentServiceSvc::callCreatePayment(paymentURL(), request, std::move(handler));
}

void VTMemberCardService::queryPaymentWithPaymentId(int64_t paymentId, QueryHandler handler) {
  auto request = std::make_shared<PaymentServiceSvc_QueryPayment>();
  // Each query covers one payment id and ends in one handler call; asking again is up to the
  // caller.
  request->setPaymentId(paymentId);
  request->setRequestResult(XsBoolean(true));
  PaymentServiceSvc::callQueryPayment(paymentURL(), request, std::move(handler));
}
