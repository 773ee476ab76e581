#include "src/account/VTUserService.h"

#include "platform/foundation/RunLoop.h"
#include "src/Utility/VTConfigHelper.h"

namespace {

// The first fault or response element of the answer decides; an answer with neither is an error.
template <class Response, class Data, class Extract>
void finish(std::shared_ptr<basicHttpEndpointBindingResponse> response, VTUserService::Handler<Data> handler,
            Extract extract) {
  rg::OptError error;
  std::shared_ptr<Data> data;
  if (auto element = soap::responseElement<Response>(*response, error)) {
    data = extract(*element);
    if (!data) error = rg::Error(kSoapXMLErrorDomain, kSoapXMLErrorMissingElement, "Answer without the expected element");
  }
  rg::dispatchMain([handler = std::move(handler), response, data, error] {
    if (handler) handler(response, data, error);
  });
}

}  // namespace

void VTUserService::authenticateWithType(int32_t type, const std::optional<std::string>& identifier,
                                         const std::optional<std::string>& password,
                                         const std::optional<std::string>& cinemaLinkId, AuthenticateHandler handler) {
  auto binding = AuthenticationServiceSvc::basicHttpEndpointBindingWithAddress(VTConfigHelper::stringForKey("WSConfigure.AUTH_URL"));
  auto request = std::make_shared<AuthenticationServiceSvc_Authenticate>();
  request->setCredentialType(type);
  if (type == CredentialType_MEMBERCARD) {
    auto credential = std::make_shared<tns1_MemberCardCredential>();
    credential->setIdentifier(identifier);
    credential->setPassword(password);
    credential->setCinemaLinkId(cinemaLinkId);
    credential->setUserId(VTConfigHelper::stringForKey("WSConfigure.USER_ID"));
    credential->setUserPass(VTConfigHelper::stringForKey("WSConfigure.USER_PASS"));
    request->setCredential(credential);
  } else {
    auto credential = std::make_shared<tns1_PasswordCredential>();
    credential->setIdentifier(identifier);
    credential->setPassword(password);
    request->setCredential(credential);
  }
  rg::dispatchGlobal([binding, request, handler = std::move(handler)]() mutable {
    auto response = std::make_shared<basicHttpEndpointBindingResponse>(binding->AuthenticateUsingParameters(request));
    finish<AuthenticationServiceSvc_AuthenticateResponse, tns1_ResultDataOfAuthenticationResult>(
        response, std::move(handler), [](const AuthenticationServiceSvc_AuthenticateResponse& r) {
          return r.AuthenticateResult() ? r.AuthenticateResult()->Data() : nullptr;
        });
  });
}
