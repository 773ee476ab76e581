#pragma once
// The concession facade: the goods actions of the phone service and the wallet payment of a goods
// order (a payment token carrying the pay-done "fixPosHold", then the Alipay payment). Class
// members only; every handler runs once on the main thread. A phone action sends its parameters
// in its own order up to the first value not given: that value and every one after it stay
// unsent, while a signed action's check value still covers its whole key list ("(null)" for each
// name not sent).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/Utility/VTMoney.h"
#include "src/payment/VTMemberCardService.h"
#include "src/service/VTWebService.h"

inline constexpr const char* kVTGoodsServiceErrorDomain = "VTGoodsServiceErrorDomain";
// The wallet request stopped for a missing parameter; its "警告" alert has already said so.
inline constexpr int kVTGoodsServiceErrorMissingParameter = 1;

class VTGoodsService {
 public:
  using Text = std::optional<std::string>;
  using Handler = VTWebService::CompletionHandler;

  static void qryPosGoodsClassWithCinemaId(const Text& cinemaId, const Text& cinemaLinkId,
                                           Handler handler);
  static void qryPosGoodsWithClass(const Text& goodsClass, const Text& cinemaId,
                                   const Text& cinemaLinkId, Handler handler);
  static void qryPosGoodsDiscountWithCardFacadeCd(const Text& cardFacadeCd, const Text& cinemaId,
                                                  const Text& cinemaLinkId, const Text& goodsIdList,
                                                  Handler handler);
  // Signed over every parameter in order; `phoneUserName` is the signed-in user's, `randKey` new.
  static void fixPosMemberCardHoldWithCinemaId(const Text& cinemaId, const Text& cinemaLinkId,
                                               const Text& goodsIdList, const Text& goodsCountList,
                                               const Text& goodsPriceList,
                                               const Text& goodsCreditList,
                                               const Text& goodsAmountList,
                                               const Text& cardFacadeCd, const Text& cardPass,
                                               const Text& token, Handler handler);
  // "getToken", signed over the service account alone.
  static void getTokenWitHandler(Handler handler);
  // The keys "fixPosMemberCardHold" signs, in the order it sends them.
  static const std::vector<std::string>& fixPosMemberCardHoldKeys();

  // The wallet payment: the token request always carries operation type 4 and the one pay-done
  // "fixPosHold". A missing required key shows "支付宝购买卖品[%@]参数不能为空！" and sends
  // nothing; the handler then gets an error of kVTGoodsServiceErrorMissingParameter, so the
  // caller can leave its waiting state without a second message.
  static void requestAlipayPaymentForFixPosOrderWithParameters(
      const VTParameters& parameters, int32_t operationType, int32_t alipayType,
      const std::string& subject, const std::string& description, VTMoney total,
      VTMemberCardService::PaymentHandler handler);
  // Nothing after the missing-key alert, or (with `error`) for a value a pay-done text cannot
  // carry.
  static std::shared_ptr<PaymentServiceSvc_RequestToken>
  requestTokenForFixPosCashHoldWithParameters(const VTParameters& parameters,
                                              rg::OptError* error = nullptr);
  static std::shared_ptr<tns1_PaymentOperation> generateFixPosCashHoldWithParameters(
      const VTParameters& parameters, rg::OptError* error = nullptr);
  static std::optional<std::string> generateParameters(const VTParameters& parameters,
                                                       const std::vector<std::string>& keys,
                                                       bool checkValue, rg::Error* error = nullptr);
  static void createPaymentWithCinemaLinkId(const std::string& cinemaLinkId,
                                            const std::string& token, int32_t alipayType,
                                            const std::string& subject,
                                            const std::string& description, VTMoney total,
                                            VTMemberCardService::PaymentHandler handler);
  // cinemaId, cinemaLinkId, phoneUserName, goodsIdList, goodsCountList, goodsPriceList, payment,
  // randKey, token.
  static const std::vector<std::string>& fixPosHoldKeys();
};
