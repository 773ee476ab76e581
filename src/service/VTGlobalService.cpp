/*
 * Sends a confirmation text message by passing the caller's parameters, unchanged, to the
 * asynchronous phone action "messageSender".
 */
#include "src/service/VTGlobalService.h"

void VTGlobalService::sendMessageWithParameters(const VTParameters& parameters,
                                                VTWebService::CompletionHandler handler) {
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction("messageSender", parameters), std::move(handler));
}
