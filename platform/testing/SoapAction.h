#pragma once
// The action a SOAP request names, as test transports tell requests apart.
#include <string>

#include "platform/net/HttpClient.h"

namespace rg::testing {

// The last step of the request's SOAPAction header, quotes dropped ("\"http://ns/qryPrice\""
// gives "qryPrice"); empty for a request without one.
inline std::string soapActionOf(const net::HttpRequest& request) {
  std::string action;
  for (char c : request.header("SOAPAction"))
    if (c != '"') action += c;
  const auto slash = action.find_last_of('/');
  return slash == std::string::npos ? action : action.substr(slash + 1);
}

}  // namespace rg::testing
