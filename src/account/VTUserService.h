#pragma once
// The account service facade: class operations only, no state. Each SOAP operation makes a new
// binding for its service address, sends on the global queue and calls its handler once on the
// main thread with (binding response, result data or nothing, error or nothing). A service
// refusal arrives as data whose `Result` is not "0"; transport failures and faults as errors.
// Phone actions go through the phone-service call and hand its (operation, document, error) on.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "src/service/VTWebService.h"
#include "src/soap/SoapServices.h"

class VTUserService {
 public:
  using Opt = std::optional<std::string>;
  template <class Data>
  using Handler = std::function<void(std::shared_ptr<basicHttpEndpointBindingResponse>,
                                     std::shared_ptr<Data>, rg::OptError)>;
  using AuthenticateHandler = Handler<tns1_ResultDataOfAuthenticationResult>;
  using StringHandler = Handler<tns1_DataOfstring>;
  using AssociateHandler = Handler<tns1_ResultDataOfUserCredentialAssociationResult>;
  using CredentialsHandler = Handler<tns1_ResultDataOfAssociatedCredentialInfos>;
  using AlipayRequestHandler = Handler<tns1_AlipayAuthRequest>;
  using OAuthHandler = Handler<tns1_ResultDataOfOAuthInfo>;

  // `Authenticate` at "WSConfigure.AUTH_URL": kind 8 sends a member-card credential with the
  // service account of the configuration, every other kind a password credential.
  static void authenticateWithType(int32_t type, const Opt& identifier, const Opt& password,
                                   const Opt& cinemaLinkId, AuthenticateHandler handler);
  static void checkCredentialAvailabilityWithType(int32_t type,
                                                  std::shared_ptr<tns1_UserCredential> credential,
                                                  StringHandler handler);
  // `Verify` of the verification service ("WSConfigure.VERIFY_URL").
  static void verifyingVerificationCodeWithRequestId(const Opt& requestId, const Opt& verifyCode,
                                                     StringHandler handler);
  static void associateWithRawType(int32_t rawType, const Opt& rawIdentifier,
                                   const Opt& rawPassword, int32_t newType,
                                   const Opt& newIdentifier, const Opt& newPassword,
                                   std::optional<XsBoolean> ignoreCredentialAssociated,
                                   std::shared_ptr<tns3_ArrayOfKeyValueOfstringstring> additionInfo,
                                   AssociateHandler handler);
  static void requestRetrievePasswordWithType(int32_t type, const Opt& mobileNum,
                                              StringHandler handler);
  // The password is not sent.
  static void queryAssociatedCredentialsWithType(int32_t type, const Opt& identifier,
                                                 const Opt& password, CredentialsHandler handler);
  static void requestUnbindPhoneWithType(int32_t type,
                                         std::shared_ptr<tns1_UserCredential> credential,
                                         int32_t dissociateCredentialType, StringHandler handler);
  static void requestUnbindAccountWithType(int32_t type,
                                           std::shared_ptr<tns1_UserCredential> credential,
                                           int32_t dissociateCredentialType, StringHandler handler);
  static void createAlipayAuthRequestWithHandler(AlipayRequestHandler handler);
  static void oauthTokenExchangeWithCredentialType(int32_t type,
                                                   std::shared_ptr<tns1_UserCredential> credential,
                                                   OAuthHandler handler);
  // `RequestVerify` (no caller yet).
  static void requestVerifyCodeWithType(int32_t verifyType, const Opt& reciever, const Opt& key,
                                        StringHandler handler);

  // Phone actions.
  // Fills the optional keys, refuses (with the "警告" alert, never calling the handler) a missing
  // name or password and any key of the caller's own. Sent in the caller's order, the filled keys
  // after them.
  static void phoneUserRegisterWithParamters(const VTParameters& parameters,
                                             VTWebService::CompletionHandler handler);
  static void phoneUserPasswordModifyWithPhoneUserName(const Opt& name, const Opt& pass,
                                                       const Opt& newPass,
                                                       VTWebService::CompletionHandler handler);
  // Signed with a fresh random key over "phoneUserName", "startDate", "endDate", "randKey".
  static void phoneUserOrdersWithStartDate(const Opt& startDate, const Opt& endDate,
                                           VTWebService::CompletionHandler handler);
  static void qryUserPosHoldOrderWithHandler(VTWebService::CompletionHandler handler);
  static void qryPosHoldOrderWithCinemaId(const Opt& cinemaId, const Opt& cinemaLinkId,
                                          const Opt& holdId,
                                          VTWebService::CompletionHandler handler);
  // "webUserName" = the current user's account name, "num" = "100".
  static void phoneUserFavoriteCinemaWithHandler(VTWebService::CompletionHandler handler);
  static void qryUserNameForMemberCardLoginWithMemberCardNum(
      const Opt& cardNum, const Opt& cardPass, const Opt& cinemaLinkId,
      VTWebService::CompletionHandler handler);

  // A key/value list of one pair (the "DisplayName" the link operations send).
  static std::shared_ptr<tns3_ArrayOfKeyValueOfstringstring> additionInfo(const std::string& key,
                                                                          const Opt& value);
  static std::shared_ptr<tns1_UserCredential> userCredential(const Opt& identifier);
};
