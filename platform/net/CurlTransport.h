#pragma once
// The libcurl transport, with the streaming entry point downloads and the image loader use.
// Private to rg_net: keeps curl.h out of public headers.
#include <cstdint>
#include <functional>

#include "platform/net/HttpClient.h"
#include "platform/net/StreamingTransport.h"

namespace rg::net {

class CurlTransport final : public StreamingHttpTransport {
 public:
  std::optional<HttpResponse> send(const HttpRequest& request, Error* error,
                                   const std::atomic<bool>* cancelled) override;

  // Main thread: the transfer is driven by the main loop itself, with no worker thread; `done`
  // runs once on the main thread, from the loop (or at once when the request is refused before
  // anything is sent). The connection is opened in the call; whatever comes of it is seen by the
  // loop's next round. `alone` is true when a round of the loop ended this transfer and no other:
  // its answer may be handed over there and then. Otherwise it is to be posted (an answer ended
  // in the same round, or the caller still inside this call, could be waiting for it). While the
  // HTTP library is still to be opened, the transfer waits for it without blocking the thread
  // (whenCurlLibraryOpen). False when it cannot be (another thread, or a library that could not
  // be opened), and nothing was started.
  using Done = std::function<void(std::optional<HttpResponse>, Error, bool alone)>;
  bool sendOnMainLoop(const HttpRequest& request, std::shared_ptr<HttpTask> task, Done done);

  // The calling thread drives the transfer itself; its callbacks may run on another thread that
  // happened to move it along (never two at once), while this one waits.
  std::optional<HttpResponse> sendStreaming(const HttpRequest& request, Error* error,
                                            const std::atomic<bool>* cancelled,
                                            const Streaming& streaming) override;
};

// How long connections left idle are kept (20 s); tests shorten it. Any thread.
void setIdleConnectionSecondsForTesting(double seconds);
// The most body bytes one transfer took in since the last call, whatever became of them: tests
// see by it that an answer past its bound was not read on. Any thread.
int64_t takeLargestBodyForTesting();

// An error of the HTTP domain with a readable description.
Error httpError(int code, const std::string& reason = {});
// kHttpErrorBadServerResponse for an answer of this status: the status and its text.
Error statusError(int status);
// Fills mimeType and textEncoding from the Content-Type header.
void fillContentType(HttpResponse& response);

}  // namespace rg::net
