/*
 * Gives the event banner its event source. Each banner query goes to VTMoreService's activity
 * query, and the document and error are handed back to the banner's handler.
 */
#include "src/content/VTContentHooks.h"

#include "src/Utility/VTEventBanner.h"
#include "src/content/VTMoreService.h"

void VTInstallContentHooks() {
  VTEventBanner::setEventSource([](const std::string& searchKey, const std::string& searchValue,
                                   VTEventBanner::EventsHandler handler) {
    VTMoreService::qryCinemaAtivityWithSearchKey(
        searchKey, searchValue,
        [handler = std::move(handler)](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> document,
                                       rg::OptError error) { handler(document, error); });
  });
}
