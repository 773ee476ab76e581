/*
 * Each call turns a phone action and its parameters into a phone request, sends it through the web
 * service, and passes the completion straight through. The one exception is qryLocation: its
 * wrapper first calls the caller's handler and then writes a successful answer into the shared
 * service cache. The wrapper calls the handler whether or not the request succeeded.
 */
#include "src/account/VTAccountNeighbours.h"

#include "src/service/VTServiceCache.h"
#include "src/service/VTWebServiceRequest.h"

namespace {
void send(const std::string& action, const VTParameters& parameters,
          VTWebService::CompletionHandler handler) {
  // No cache check happens here: every call goes out to the service.
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction(action, parameters), std::move(handler));
}
}  // namespace

void VTAccountNeighbours::qryLocation(VTWebService::CompletionHandler handler) {
  // Asked without the cache, but a fresh answer is stored for the screens that read it.
  send("qryLocation", {},
       [handler = std::move(handler)](VTHttpOperationPtr op,
                                      std::shared_ptr<VTXMLDocument> document, rg::OptError error) {
         // The caller sees the answer before it is cached, so the handler runs even when nothing
         // gets stored.
         if (handler) handler(op, document, error);
         // Only an answer without an error and with a parsed document is cached; failures leave
         // the earlier cached copy in place.
         if (!error && document && document->hasDocument())
           VTServiceCache::sharedCache().storeServiceCache(
               document->XMLData(),
               VTServiceCache::keyWithAction(std::string("qryLocation")).value_or("qryLocation"));
       });
}

void VTAccountNeighbours::qrySearchSimpleCinema(const std::string& searchKey,
                                                const std::string& searchValue,
                                                VTWebService::CompletionHandler handler) {
  send("qrySearchSimpleCinema", {{"searchKey", searchKey}, {"searchValue", searchValue}},
       std::move(handler));
}

void VTAccountNeighbours::qryCinemaConfig(const std::string& cinemaId, const std::string& linkId,
                                          VTWebService::CompletionHandler handler) {
  send("qryCinemaConfig", {{"cinemaId", cinemaId}, {"cinemaLinkId", linkId}}, std::move(handler));
}

void VTAccountNeighbours::memberCardRelationListWithUserName(
    const std::optional<std::string>& userName, VTWebService::CompletionHandler handler) {
  send("phoneUserCardRelationList", {{"phoneUserName", userName.value_or("")}}, std::move(handler));
}
