#pragma once
// The phone-service call: sends a request in the background, reads the answer's inner document
// and calls the caller's closure exactly once on the main thread.
//
// The path of one call (asyncWebServiceCallWithRequest), who runs where and hands over to whom:
//  1. A service facade, on the main thread, makes the request (VTWebServiceRequest writes the
//     envelope once) and calls here; the activity indicator goes on.
//  2. A request that could not be written is refused at once: nothing is sent, and the handler
//     hears the request's error from a main-queue task (step 6).
//  3. Otherwise the HTTP client sends it (rg::net::HttpClient::sendAsync). Asked on the main
//     thread, the main run loop drives the transfer itself, with no worker; asked on another
//     thread, with a transport other than libcurl (the tests' fake), or when libcurl could not be
//     opened, a worker of the global queue performs it synchronously. Either way the client's
//     closure here runs on the main thread (in the loop's round that ended the transfer, or from
//     a main-queue task), with the answer or the transport's error.
//  4. The answer (the envelope's inner document) is read there unless it is
//     64 KB or more: then a worker reads it and posts the result back to the main queue, so the
//     main loop never stalls on a long parse.
//  5. Whatever goes wrong while reading becomes an error: the caller hears exactly once.
//  6. On the main thread the activity indicator goes off and the caller's handler runs with the
//     operation, the document or nothing, the error or nothing.
// syncWebServiceCallWithRequest is the same exchange and reading on the calling thread, which it
// blocks: it is meant for a worker (on the main thread it would stall the loop).
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/service/VTWebServiceRequest.h"

inline constexpr const char* kRGWebServiceErrorDomain = "RGWebServiceErrorDomain";

// One HTTP exchange: the request, the answer when one came, the transport error when not.
struct VTHttpOperation {
  std::shared_ptr<VTWebServiceRequest> request;
  std::optional<rg::net::HttpResponse> response;
  rg::OptError error;
  std::string description() const;
};
using VTHttpOperationPtr = std::shared_ptr<VTHttpOperation>;

// What a call's handler can tell of what the service did with the request.
enum class VTCallOutcome {
  Done,     // a readable answer whose result is 0 (or absent)
  Refused,  // a readable answer with another result: the service says what it did not do
  NotSent,  // refused before sending, or no connection was made: the service never had it
  // Sent, and no readable answer came (a time-out, a connection cut or dropped, an HTTP error
  // status, an unreadable answer): the service may have carried it out.
  Unknown,
};

class VTWebService {
 public:
  // The outcome of a call from its handler's arguments.
  static VTCallOutcome outcomeOf(const VTHttpOperationPtr& operation,
                                 const std::shared_ptr<VTXMLDocument>& document,
                                 const rg::OptError& error);

  // (HTTP operation, answer document or nothing, error or nothing).
  using CompletionHandler =
      std::function<void(VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, rg::OptError)>;

  // Returns at once; the handler runs once on the main thread.
  static void asyncWebServiceCallWithRequest(std::shared_ptr<VTWebServiceRequest> request,
                                             CompletionHandler handler);
  // Blocking; writes the "DEBUG" log line.
  static std::shared_ptr<VTXMLDocument> syncWebServiceCallWithRequest(
      const std::shared_ptr<VTWebServiceRequest>& request, VTHttpOperationPtr* response,
      rg::OptError* error);
  static std::string synchronouslyPerformWithRequest(
      const std::shared_ptr<VTWebServiceRequest>& request, VTHttpOperationPtr* operation,
      rg::OptError* error);
  static std::shared_ptr<VTXMLDocument> parseResultWithData(
      const std::string& data, const std::shared_ptr<VTWebServiceRequest>& request,
      const VTHttpOperationPtr& response, rg::OptError* error, std::string& logger);
  // The same reading without a log line, as a call reads its answer when debug logging is off.
  static std::shared_ptr<VTXMLDocument> parseResultWithData(
      const std::string& data, const std::shared_ptr<VTWebServiceRequest>& request,
      const VTHttpOperationPtr& response, rg::OptError* error);
  // The "WebServiceResult" entry for a result code, or nothing.
  static std::optional<std::string> messageWithResultCode(const std::string& code);

  // The network activity indicator: on while a call is under way, off when its handler runs. The
  // service keeps the state; the hook (set by the application at start-up) shows it.
  using NetworkActivityHook = std::function<void(bool visible)>;
  static void setNetworkActivityHook(NetworkActivityHook hook);
  static bool networkActivityIndicatorVisible();
  static void setNetworkActivityIndicatorVisible(bool visible);
};

// Replaces the values of secrets (names containing "pass", "token", "authid" or "checkvalue",
// any case) in a log text: "name = value;", "name=value", name="value" and <name>value</name>.
std::string VTMaskSecrets(const std::string& text);
