/*
 * Wraps the account web services in functions that each report once to a handler. Every SOAP call
 * goes through call: it builds the binding for the verify or the authentication service, sends the
 * request on the global queue, and finish pulls the typed data out of the response and posts
 * handler(response, data, error) to the main queue. Addresses come from config keys read on every
 * call. The phone actions instead build a parameter map, send it through VTWebService's phone
 * request, and report through that service's completion handler.
 */
#include "src/account/VTUserService.h"

#include "platform/foundation/Dates.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Alert.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/service/VTWebServiceRequest.h"

namespace {

// The first fault or response element of the answer decides; an answer with neither is an error.
template <class Response, class Data, class Extract>
void finish(std::shared_ptr<basicHttpEndpointBindingResponse> response,
            VTUserService::Handler<Data> handler, Extract extract) {
  // The error is passed by reference to responseElement, so when no element is found the handler
  // gets whatever error that lookup set.
  rg::OptError error;
  std::shared_ptr<Data> data;
  if (auto element = soap::responseElement<Response>(*response, error)) {
    data = extract(*element);
    // A found element that yields no data is turned into missingElementError, so a handler never
    // sees a found element with neither data nor error.
    if (!data) error = soap::missingElementError();
  }
  // Everything is captured by value for the main-queue block; an empty handler is skipped, so
  // callers may pass none.
  rg::dispatchMain([handler = std::move(handler), response, data, error] {
    if (handler) handler(response, data, error);
  });
}

// The address is looked up on every call, so a changed config value is used by the next request.
std::string authAddress() { return VTConfigHelper::stringForKey("WSConfigure.AUTH_URL"); }

// One SOAP call: the request is built on the caller's thread, sent on the global queue.
template <class Response, class Data, class Request, class Send, class Extract>
void call(const std::string& address, bool verifyService, std::shared_ptr<Request> request,
          VTUserService::Handler<Data> handler, Send send, Extract extract) {
  // verifyService chooses which service's binding talks to the address; only the two verification
  // calls below pass true.
  auto binding = verifyService
                     ? VerifyServiceSvc::basicHttpEndpointBindingWithAddress(address)
                     : AuthenticationServiceSvc::basicHttpEndpointBindingWithAddress(address);
  // mutable lets the captured handler be moved on into finish instead of copied.
  rg::dispatchGlobal([binding, request, handler = std::move(handler), send, extract]() mutable {
    // The send result is held in a shared_ptr so that finish and the handler share one response
    // object.
    auto response = std::make_shared<basicHttpEndpointBindingResponse>(send(*binding, request));
    finish<Response, Data>(response, std::move(handler), extract);
  });
}

// Builds an identifier-and-password credential. authenticateWithType uses it for every type except
// member cards, and associateWithRawType uses it for both of its credentials.
std::shared_ptr<tns1_PasswordCredential> passwordCredential(const VTUserService::Opt& id,
                                                            const VTUserService::Opt& pass) {
  auto credential = std::make_shared<tns1_PasswordCredential>();
  credential->setIdentifier(id);
  credential->setPassword(pass);
  return credential;
}

// Unwraps a result wrapper. A null wrapper gives null, so a missing result reaches finish as no
// data. The return type drops const and reference from Data(), so the pointer is returned by
// value.
template <class Wrapper>
auto dataOf(const std::shared_ptr<Wrapper>& wrapper)
    -> std::remove_cvref_t<decltype(wrapper->Data())> {
  return wrapper ? wrapper->Data() : nullptr;
}

// The two unbind calls below share this body; they differ only in their public names.
void dissociate(int32_t type, std::shared_ptr<tns1_UserCredential> credential, int32_t drop,
                VTUserService::StringHandler handler) {
  auto request = std::make_shared<AuthenticationServiceSvc_Dissociate>();
  request->setCredentialType(type);
  request->setCredential(std::move(credential));
  request->setDissociateCredentialType(drop);
  call<AuthenticationServiceSvc_DissociateResponse, tns1_DataOfstring>(
      authAddress(), false, request, std::move(handler),
      [](basicHttpEndpointBinding& b, auto r) { return b.DissociateUsingParameters(r); },
      [](const AuthenticationServiceSvc_DissociateResponse& r) {
        return dataOf(r.DissociateResult());
      });
}

// Wraps the action and parameters in a phone request and sends it asynchronously; the handler is
// passed through unchanged.
void phoneCall(const std::string& action, const VTParameters& parameters,
               VTWebService::CompletionHandler handler) {
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction(action, parameters), std::move(handler));
}

// Gives an empty name when no user name is set, so the phone actions still send the key.
std::string userName() { return VTUser::sharedUser()->userName().value_or(""); }

// Shows a single-button alert. It is used by the register checks, which then return without
// calling the handler.
void warn(const std::string& message) {
  auto alert = rg::Alert::make("警告", message, "确定");
  alert->show();
}

}  // namespace

// Builds a list that holds exactly one key/value pair.
std::shared_ptr<tns3_ArrayOfKeyValueOfstringstring> VTUserService::additionInfo(
    const std::string& key, const Opt& value) {
  auto pair = std::make_shared<tns3_KeyValueOfstringstring>();
  pair->setKey(key);
  pair->setValue(value);
  auto list = std::make_shared<tns3_ArrayOfKeyValueOfstringstring>();
  list->addKeyValueOfstringstring(pair);
  return list;
}

// Builds a credential that has an identifier and no password, as used by reset and query.
std::shared_ptr<tns1_UserCredential> VTUserService::userCredential(const Opt& identifier) {
  auto credential = std::make_shared<tns1_UserCredential>();
  credential->setIdentifier(identifier);
  return credential;
}

void VTUserService::authenticateWithType(int32_t type, const Opt& identifier, const Opt& password,
                                         const Opt& cinemaLinkId, AuthenticateHandler handler) {
  auto request = std::make_shared<AuthenticationServiceSvc_Authenticate>();
  request->setCredentialType(type);
  // Member-card sign-in also carries the cinema link id and a user id and password taken from
  // config; every other type sends just the identifier and password.
  if (type == CredentialType_MEMBERCARD) {
    auto credential = std::make_shared<tns1_MemberCardCredential>();
    credential->setIdentifier(identifier);
    credential->setPassword(password);
    credential->setCinemaLinkId(cinemaLinkId);
    credential->setUserId(VTConfigHelper::stringForKey("WSConfigure.USER_ID"));
    credential->setUserPass(VTConfigHelper::stringForKey("WSConfigure.USER_PASS"));
    request->setCredential(credential);
  } else {
    request->setCredential(passwordCredential(identifier, password));
  }
  call<AuthenticationServiceSvc_AuthenticateResponse, tns1_ResultDataOfAuthenticationResult>(
      authAddress(), false, request, std::move(handler),
      [](basicHttpEndpointBinding& b, auto r) { return b.AuthenticateUsingParameters(r); },
      [](const AuthenticationServiceSvc_AuthenticateResponse& r) {
        return dataOf(r.AuthenticateResult());
      });
}

void VTUserService::checkCredentialAvailabilityWithType(
    int32_t type, std::shared_ptr<tns1_UserCredential> credential, StringHandler handler) {
  auto request = std::make_shared<AuthenticationServiceSvc_CheckCredentialAvailability>();
  request->setCredentialType(type);
  request->setCredential(std::move(credential));
  call<AuthenticationServiceSvc_CheckCredentialAvailabilityResponse, tns1_DataOfstring>(
      authAddress(), false, request, std::move(handler),
      [](basicHttpEndpointBinding& b, auto r) {
        return b.CheckCredentialAvailabilityUsingParameters(r);
      },
      [](const AuthenticationServiceSvc_CheckCredentialAvailabilityResponse& r) {
        return dataOf(r.CheckCredentialAvailabilityResult());
      });
}

// Checks a code against the request id returned by an earlier verification request.
void VTUserService::verifyingVerificationCodeWithRequestId(const Opt& requestId,
                                                           const Opt& verifyCode,
                                                           StringHandler handler) {
  auto request = std::make_shared<VerifyServiceSvc_Verify>();
  request->setRequestId(requestId);
  request->setVerifyCode(verifyCode);
  call<VerifyServiceSvc_VerifyResponse, tns1_DataOfstring>(
      VTConfigHelper::stringForKey("WSConfigure.VERIFY_URL"), true, request, std::move(handler),
      [](basicHttpEndpointBinding& b, auto r) { return b.VerifyUsingParameters(r); },
      [](const VerifyServiceSvc_VerifyResponse& r) { return dataOf(r.VerifyResult()); });
}

// Asks the verification service to send a code. The receiver and key go inside a request-info
// object, and the setter's spelling is used as it stands.
void VTUserService::requestVerifyCodeWithType(int32_t verifyType, const Opt& reciever,
                                              const Opt& key, StringHandler handler) {
  auto info = std::make_shared<tns1_VerifyRequestInfo>();
  info->setReciever(reciever);
  info->setKey(key);
  auto request = std::make_shared<VerifyServiceSvc_RequestVerify>();
  request->setVerifyType(verifyType);
  request->setVerifyInfo(info);
  call<VerifyServiceSvc_RequestVerifyResponse, tns1_DataOfstring>(
      VTConfigHelper::stringForKey("WSConfigure.VERIFY_URL"), true, request, std::move(handler),
      [](basicHttpEndpointBinding& b, auto r) { return b.RequestVerifyUsingParameters(r); },
      [](const VerifyServiceSvc_RequestVerifyResponse& r) {
        return dataOf(r.RequestVerifyResult());
      });
}

void VTUserService::associateWithRawType(
    int32_t rawType, const Opt& rawIdentifier, const Opt& rawPassword, int32_t newType,
    const Opt& newIdentifier, const Opt& newPassword,
    std::optional<XsBoolean> ignoreCredentialAssociated,
    std::shared_ptr<tns3_ArrayOfKeyValueOfstringstring> additionInfo, AssociateHandler handler) {
  auto request = std::make_shared<AuthenticationServiceSvc_Associate>();
  request->setRawCredentialType(rawType);
  // Both credentials are built as password credentials whatever their types. The ignore flag and
  // the extra info are passed on unchanged, including nullopt or null.
  request->setRawCredential(passwordCredential(rawIdentifier, rawPassword));
  request->setNewCredentialType(newType);
  request->setNewCredential(passwordCredential(newIdentifier, newPassword));
  request->setIgnoreCredentialAssociated(ignoreCredentialAssociated);
  request->setAdditionInfo(std::move(additionInfo));
  call<AuthenticationServiceSvc_AssociateResponse,
       tns1_ResultDataOfUserCredentialAssociationResult>(
      authAddress(), false, request, std::move(handler),
      [](basicHttpEndpointBinding& b, auto r) { return b.AssociateUsingParameters(r); },
      [](const AuthenticationServiceSvc_AssociateResponse& r) {
        return dataOf(r.AssociateResult());
      });
}

// The mobile number travels as the identifier of a credential that has no password.
void VTUserService::requestRetrievePasswordWithType(int32_t type, const Opt& mobileNum,
                                                    StringHandler handler) {
  auto request = std::make_shared<AuthenticationServiceSvc_ResetPassword>();
  request->setCredentialType(type);
  request->setCredential(userCredential(mobileNum));
  call<AuthenticationServiceSvc_ResetPasswordResponse, tns1_DataOfstring>(
      authAddress(), false, request, std::move(handler),
      [](basicHttpEndpointBinding& b, auto r) { return b.ResetPasswordUsingParameters(r); },
      [](const AuthenticationServiceSvc_ResetPasswordResponse& r) {
        return dataOf(r.ResetPasswordResult());
      });
}

// The password argument is not sent; only the identifier goes into the credential.
void VTUserService::queryAssociatedCredentialsWithType(int32_t type, const Opt& identifier,
                                                       const Opt& /*password*/,
                                                       CredentialsHandler handler) {
  auto request = std::make_shared<AuthenticationServiceSvc_QueryAssociatedCredentials>();
  request->setCredentialType(type);
  request->setCredential(userCredential(identifier));
  call<AuthenticationServiceSvc_QueryAssociatedCredentialsResponse,
       tns1_ResultDataOfAssociatedCredentialInfos>(
      authAddress(), false, request, std::move(handler),
      [](basicHttpEndpointBinding& b, auto r) {
        return b.QueryAssociatedCredentialsUsingParameters(r);
      },
      [](const AuthenticationServiceSvc_QueryAssociatedCredentialsResponse& r) {
        return dataOf(r.QueryAssociatedCredentialsResult());
      });
}

void VTUserService::requestUnbindPhoneWithType(int32_t type,
                                               std::shared_ptr<tns1_UserCredential> credential,
                                               int32_t dissociateCredentialType,
                                               StringHandler handler) {
  dissociate(type, std::move(credential), dissociateCredentialType, std::move(handler));
}

void VTUserService::requestUnbindAccountWithType(int32_t type,
                                                 std::shared_ptr<tns1_UserCredential> credential,
                                                 int32_t dissociateCredentialType,
                                                 StringHandler handler) {
  dissociate(type, std::move(credential), dissociateCredentialType, std::move(handler));
}

void VTUserService::createAlipayAuthRequestWithHandler(AlipayRequestHandler handler) {
  auto request = std::make_shared<AuthenticationServiceSvc_CreateAlipayAuthRequest>();
  // The result here is used as the data itself, without going through dataOf.
  call<AuthenticationServiceSvc_CreateAlipayAuthRequestResponse, tns1_AlipayAuthRequest>(
      authAddress(), false, request, std::move(handler),
      [](basicHttpEndpointBinding& b, auto r) {
        return b.CreateAlipayAuthRequestUsingParameters(r);
      },
      [](const AuthenticationServiceSvc_CreateAlipayAuthRequestResponse& r) {
        return r.CreateAlipayAuthRequestResult();
      });
}

void VTUserService::oauthTokenExchangeWithCredentialType(
    int32_t type, std::shared_ptr<tns1_UserCredential> credential, OAuthHandler handler) {
  auto request = std::make_shared<AuthenticationServiceSvc_OAuthTokenExchange>();
  request->setCredentialType(type);
  request->setCredential(std::move(credential));
  // The credential is sent unchanged; this call adds no fields of its own.
  call<AuthenticationServiceSvc_OAuthTokenExchangeResponse, tns1_ResultDataOfOAuthInfo>(
      authAddress(), false, request, std::move(handler),
      [](basicHttpEndpointBinding& b, auto r) { return b.OAuthTokenExchangeUsingParameters(r); },
      [](const AuthenticationServiceSvc_OAuthTokenExchangeResponse& r) {
        return dataOf(r.OAuthTokenExchangeResult());
      });
}

// ---- phone actions ----------------------------------------------------------------------------

void VTUserService::phoneUserRegisterWithParamters(const VTParameters& parameters,
                                                   VTWebService::CompletionHandler handler) {
  // Works on a copy, so the caller's map is left untouched.
  VTParameters p = parameters;
  auto blank = [&p](const std::string& key) {
    auto it = p.find(key);
    return it == p.end() || it->second.empty();
  };
  for (const char* key : {"email", "birth", "idcard", "gender", "question", "answer"}) {
    if (!blank(key)) continue;
    std::string k = key;
    // Fills each optional key that is missing or empty: birth gets today's formatted date, gender
    // gets "M", and the others get an empty string.
    p[k] = k == "birth" ? VTDate::formatDate(rg::dates::now()) : k == "gender" ? "M" : "";
  }
  for (const char* key : {"phoneUserName", "phoneUserPass"}) {
    // The two required keys are checked after the defaults are filled; the first blank one is
    // named in the warning and stops the call.
    if (blank(key)) {
      warn(std::string("用户注册[") + key + "]参数不能为空！");
      return;
    }
  }
  // The six defaults plus the two required keys make 8. Any extra key, such as one more field
  // passed by a caller, makes 9, and the call stops with a warning and no handler call.
  if (p.size() != 8) {
    warn("用户注册参数不符！");
    return;
  }
  phoneCall("phoneUserRegister", p, std::move(handler));
}

void VTUserService::phoneUserPasswordModifyWithPhoneUserName(
    const Opt& name, const Opt& pass, const Opt& newPass, VTWebService::CompletionHandler handler) {
  // Missing values are sent as empty strings, so all three keys are always present.
  phoneCall("phoneUserPasswordModify",
            {{"phoneUserName", name.value_or("")},
             {"phoneUserPass", pass.value_or("")},
             {"phoneUserNewPass", newPass.value_or("")}},
            std::move(handler));
}

void VTUserService::phoneUserOrdersWithStartDate(const Opt& startDate, const Opt& endDate,
                                                 VTWebService::CompletionHandler handler) {
  VTParameters p{{"phoneUserName", userName()},
                 {"startDate", startDate.value_or("")},
                 {"endDate", endDate.value_or("")},
                 {"randKey", VTString::getRandKey()}};
  // The check value is computed over these four keys, in this order, after randKey has been set.
  // It is added to the map afterwards, so it is not part of its own input.
  p["checkValue"] = VTWebServiceRequest::generateCheckValueWithParamters(
      p, {"phoneUserName", "startDate", "endDate", "randKey"});
  phoneCall("phoneUserOrders", p, std::move(handler));
}

void VTUserService::qryUserPosHoldOrderWithHandler(VTWebService::CompletionHandler handler) {
  // Sends only the current user's name; an unset name goes as an empty string.
  phoneCall("qryUserPosHoldOrder", {{"phoneUserName", userName()}}, std::move(handler));
}

void VTUserService::qryPosHoldOrderWithCinemaId(const Opt& cinemaId, const Opt& cinemaLinkId,
                                                const Opt& holdId,
                                                VTWebService::CompletionHandler handler) {
  phoneCall("qryPosHoldOrder",
            {{"cinemaId", cinemaId.value_or("")},
             {"cinemaLinkId", cinemaLinkId.value_or("")},
             {"holdId", holdId.value_or("")}},
            std::move(handler));
}

void VTUserService::phoneUserFavoriteCinemaWithHandler(VTWebService::CompletionHandler handler) {
  // The current user's name goes under webUserName here, not phoneUserName.
  phoneCall("phoneUserFavoriteCinema", {{"webUserName", userName()}, {"num", "100"}},
            std::move(handler));
}

void VTUserService::qryUserNameForMemberCardLoginWithMemberCardNum(
    const Opt& cardNum, const Opt& cardPass, const Opt& cinemaLinkId,
    VTWebService::CompletionHandler handler) {
  // The card number goes under cardFacadeCd, and missing values go as empty strings.
  phoneCall("qryUserNameForMemberCardLogin",
            {{"cardFacadeCd", cardNum.value_or("")},
             {"cardPass", cardPass.value_or("")},
             {"cinemaLinkId", cinemaLinkId.value_or("")}},
            std::move(handler));
}
