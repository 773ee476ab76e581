#pragma once
// The member-card facade: every card action of the phone service, and the wallet payment road of
// the payment service (token with the pay-done operations, payment creation, status query).
// Class members only; every handler runs on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "src/Utility/VTMoney.h"
#include "src/service/VTWebService.h"
#include "src/soap/SoapServices.h"

// Operation types of a token request (`OperationsType`).
enum VTOperationsType : int32_t {
  VTOperationsTypeMemberCardCreate = 1,
  VTOperationsTypeMemberCardCharge = 2,
  VTOperationsTypeFixCashOrder = 3,
  VTOperationsTypeFixPosCashHold = 4,
  VTOperationsTypeMemberCardCreateV2 = 5,
};
// A card payment refused before anything was sent: a required key missing (its "警告" alert has
// told the user) or an operation type the card road does not build.
inline constexpr const char* kVTMemberCardServiceErrorDomain = "VTMemberCardServiceErrorDomain";
inline constexpr int kVTMemberCardServiceErrorMissingParameter = 1;
inline constexpr int kVTMemberCardServiceErrorOperationType = 2;

// `PayType` and `AlipayType` as the device sends them.
inline constexpr int32_t kVTPayTypeAlipay = 1;
inline constexpr int32_t kVTAlipayTypeIntegration = 3;

class VTMemberCardService {
 public:
  using Handler = VTWebService::CompletionHandler;
  // (payment data or nothing, error or nothing).
  using PaymentHandler =
      std::function<void(std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo>, rg::OptError)>;
  using QueryHandler =
      std::function<void(std::shared_ptr<tns1_ResultDataOfPaymentInfo>, rg::OptError)>;

  // Card actions.
  static void phoneUserCardRelationMatchListWithSearchKey(const std::string& searchKey,
                                                          const std::string& searchValue,
                                                          Handler handler);
  static void memberCardRelationListWithUserName(const std::string& userName, Handler handler);
  static void qryMemberCardInfoWithCinemaLinkId(const std::string& cinemaLinkId,
                                                const std::string& cardFacadeCd,
                                                const std::string& cardPass, Handler handler);
  // The signed ones write "checkValue" into the caller's dictionary before sending it.
  static void modifyMemberCardInfoWithParameters(VTParameters& parameters, Handler handler);
  static void modifyMemberCardPasswordWithParameters(VTParameters& parameters, Handler handler);
  static void qryUsePolicyDetailWithParameters(const VTParameters& parameters, Handler handler);
  static void qryMemberCardOrdersWithParameters(VTParameters& parameters, Handler handler);
  // "phoneUserCardUnrelation_beta" when the operator setting `unbindInterfacebeta` is on.
  static void phoneUserCardUnrelationWithParameters(const VTParameters& parameters,
                                                    Handler handler);
  static void qryCreateMemberGradeListWithParameters(const VTParameters& parameters,
                                                     Handler handler);
  static void phoneUserCardRelationConditionalWithParameters(const VTParameters& parameters,
                                                             Handler handler);
  static void qryMemberCardRechargeRecordsWithParameters(VTParameters& parameters, Handler handler);
  static void qryMemberCardMarkingRecordsWithParameters(VTParameters& parameters, Handler handler);

  // The key lists the signed actions are checked over.
  static const std::vector<std::string>& modifyMemberCardInfoKeys();
  static const std::vector<std::string>& modifyMemberCardPasswordKeys();
  static const std::vector<std::string>& recordQueryKeys();

  // The wallet payment of a card operation (types 1, 2 and 5). Every call ends in exactly one
  // handler call. A missing required key shows the type's "警告" alert, sends nothing and hands
  // an error of kVTMemberCardServiceErrorMissingParameter (the caller leaves its waiting state
  // without a second message); another type hands kVTMemberCardServiceErrorOperationType. A value
  // that cannot travel in a pay-done text ("&" or "=") ends in an error too, nothing sent.
  static void requestAlipayPaymentWithParameters(const VTParameters& parameters,
                                                 int32_t operationType, int32_t alipayType,
                                                 const std::string& subject,
                                                 const std::string& description, VTMoney total,
                                                 PaymentHandler handler);
  static bool isMissingParameter(const rg::Error& e) {
    return e.domain == kVTMemberCardServiceErrorDomain &&
           e.code == kVTMemberCardServiceErrorMissingParameter;
  }
  static void createPaymentWithCinemaLinkId(const std::string& cinemaLinkId,
                                            const std::string& token, int32_t alipayType,
                                            const std::string& subject,
                                            const std::string& description, VTMoney total,
                                            PaymentHandler handler);
  // Sent in the background with `RequestResult` YES; the handler runs on the main thread.
  static void queryPaymentWithPaymentId(int64_t paymentId, QueryHandler handler);

  // "userId=…&userPass=…&k=v…[&checkValue=…]"; nothing (and `error`) when a value holds "&" or "=".
  static std::optional<std::string> generateParameters(const VTParameters& parameters,
                                                       const std::vector<std::string>& keys,
                                                       bool checkValue, rg::Error* error = nullptr);

  // Token builders: nothing after the missing-key alert, or (with `error`) a refused value.
  static std::shared_ptr<PaymentServiceSvc_RequestToken>
  requestTokenForCreateMemberCardWithParameters(const VTParameters& parameters,
                                                rg::OptError* error = nullptr);
  static std::shared_ptr<PaymentServiceSvc_RequestToken> requestForChargeMemberCardWithParameters(
      const VTParameters& parameters, rg::OptError* error = nullptr);
  static std::shared_ptr<PaymentServiceSvc_RequestToken>
  requestTokenForCreateMemberCardWithBalanceWithParameters(const VTParameters& parameters,
                                                           rg::OptError* error = nullptr);

  // The pay-done operation texts (each key missing from `parameters` is sent empty); nothing
  // (and, with `error`, why) when a value cannot travel in such a text.
  static std::shared_ptr<tns1_PaymentOperation> generateCreateMemberCardOperationWithParameters(
      const VTParameters& parameters, rg::OptError* error = nullptr);
  static std::shared_ptr<tns1_PaymentOperation> generateModifyMemberCardBalanceWithParameters(
      const VTParameters& parameters, rg::OptError* error = nullptr);
  static std::shared_ptr<tns1_PaymentOperation>
  generatePhoneUserCardRelationConditionalWithParameters(const VTParameters& parameters,
                                                         rg::OptError* error = nullptr);
  static std::shared_ptr<tns1_PaymentOperation>
  generateCreateMemberCardWithBalanceOperationWithParameters(const VTParameters& parameters,
                                                             rg::OptError* error = nullptr);
};
