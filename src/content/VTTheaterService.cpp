/*
 * Turns each operator-content query into one asynchronous web-service call: each static method
 * names an action and its parameters, and the shared helper wraps them in a phone request and
 * hands it, with the caller's handler, to VTWebService. No state is kept between calls, so they
 * may be made in any order.
 */
#include "src/content/VTTheaterService.h"

namespace {

// The handler is moved on unwrapped, so the caller's handler receives VTWebService's completion
// directly.
void call(const std::string& action, VTParameters parameters, VTTheaterService::Handler handler) {
  VTWebService::asyncWebServiceCallWithRequest(
      VTWebServiceRequest::phoneRequestWithAction(action, parameters), std::move(handler));
}

}  // namespace

void VTTheaterService::qryTheaterDetailWithHandler(Handler handler) {
  // The introduction takes no parameters, so an empty set is sent.
  call("qryTheaterDetail", {}, std::move(handler));
}

void VTTheaterService::qryTheaterNewsWithSearchKey(const std::string& searchKey,
                                                   const std::string& searchValue,
                                                   Handler handler) {
  call("qryTheaterNews", {{"searchKey", searchKey}, {"searchValue", searchValue}},
       std::move(handler));
}

void VTTheaterService::qryTheaterNewsByIDWithNewsId(const std::string& newsId, Handler handler) {
  call("qryTheaterNewsByID", {{"newsId", newsId}}, std::move(handler));
}

void VTTheaterService::qryTheaterMagazineWithSearchKey(const std::string& searchKey,
                                                       const std::string& searchValue,
                                                       Handler handler) {
  call("qryTheaterMagazine", {{"searchKey", searchKey}, {"searchValue", searchValue}},
       std::move(handler));
}

void VTTheaterService::qryTheaterFilmsRankWithSearchKey(const std::string& searchKey,
                                                        const std::string& searchValue,
                                                        Handler handler) {
  call("qryTheaterFilmsRank", {{"searchKey", searchKey}, {"searchValue", searchValue}},
       std::move(handler));
}
