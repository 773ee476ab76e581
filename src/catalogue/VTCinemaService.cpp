/*
 * Each query wraps its action name and named parameters in a phone request through the local send
 * helper and hands the caller's handler to the asynchronous web call. Only the location query also
 * reads and writes the shared service cache around that call.
 */
#include "src/catalogue/VTCinemaService.h"

#include "src/service/VTServiceCache.h"

namespace {

// Takes the handler by value and moves it into the web call, so the caller's copy is left empty.
void send(const std::string& action, const VTParameters& parameters,
          VTCinemaService::Handler handler) {
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction(action, parameters), std::move(handler));
}

}  // namespace

void VTCinemaService::qrySearchSimpleCinemaWithSearchKey(const std::string& searchKey,
                                                         const std::string& searchValue,
                                                         Handler handler) {
  send("qrySearchSimpleCinema", {{"searchKey", searchKey}, {"searchValue", searchValue}},
       std::move(handler));
}

void VTCinemaService::qryLocationWithCache(bool cache, Handler handler) {
  // If the cache offers no key for the action, the bare action name is the key, so the read below
  // and the write in the callback always use the same key.
  const std::string key =
      VTServiceCache::keyWithAction(std::string("qryLocation")).value_or("qryLocation");
  if (cache) {
    if (auto bytes = VTServiceCache::sharedCache().serviceCacheDataForKey(key)) {
      // Stored bytes that do not parse as a document fall through to the network request instead
      // of answering with nothing.
      if (auto document = VTXMLDocument::documentWithData(*bytes)) {
        if (handler) handler(nullptr, document, std::nullopt);
        return;
      }
    }
  }
  send("qryLocation", {},
       [handler, key](VTHttpOperationPtr op, std::shared_ptr<VTXMLDocument> document,
                      rg::OptError error) {
         // The caller hears the answer before it is stored. Only an answer without error whose
         // document parsed is written back.
         if (handler) handler(op, document, error);
         if (!error && document && document->hasDocument())
           VTServiceCache::sharedCache().storeServiceCache(document->XMLData(), key);
       });
}

void VTCinemaService::qryCinemaDetailWithCinemaId(const std::string& cinemaId,
                                                  const std::string& linkId, Handler handler) {
  send("qryCinemaDetail", {{"cinemaId", cinemaId}, {"cinemaLinkId", linkId}}, std::move(handler));
}

void VTCinemaService::qryCinemaConfigWithCinemaId(const std::string& cinemaId,
                                                  const std::string& linkId, Handler handler) {
  send("qryCinemaConfig", {{"cinemaId", cinemaId}, {"cinemaLinkId", linkId}}, std::move(handler));
}
