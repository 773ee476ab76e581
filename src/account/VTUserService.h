#pragma once
// The account service facade: class operations only, no state. Each SOAP operation makes a new
// binding for its service address, sends on the global queue and calls its handler once on the
// main thread with (binding response, result data or nothing, error or nothing). A service
// refusal arrives as data whose `Result` is not "0"; transport failures and faults as errors.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "src/soap/SoapServices.h"

class VTUserService {
 public:
  template <class Data>
  using Handler = std::function<void(std::shared_ptr<basicHttpEndpointBindingResponse>, std::shared_ptr<Data>, rg::OptError)>;
  using AuthenticateHandler = Handler<tns1_ResultDataOfAuthenticationResult>;

  // `Authenticate` at "WSConfigure.AUTH_URL": kind 8 sends a member-card credential with the
  // service account of the configuration, every other kind a password credential.
  static void authenticateWithType(int32_t type, const std::optional<std::string>& identifier,
                                   const std::optional<std::string>& password,
                                   const std::optional<std::string>& cinemaLinkId, AuthenticateHandler handler);
};
