#pragma once
// A transport that can also hand an answer's body over as it arrives, as downloads need for
// their progress and resumption: libcurl's, and one that passes requests on to it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/net/HttpClient.h"

namespace rg::net {

class StreamingHttpTransport : public HttpTransport {
 public:
  struct Streaming {
    // Called once the status line and headers of the final answer are in; answering false
    // stops the transfer with no error of its own (the caller decides).
    std::function<bool(const HttpResponse& head)> onHead;
    // Body bytes; answering false aborts (a write failure).
    std::function<bool(const char* data, size_t size)> onData;
    // Bytes of this transfer so far and its expected total (-1 unknown).
    std::function<void(int64_t now, int64_t total)> onProgress;
    int64_t resumeFrom = 0;
    // The request's time-out bounds the connection and each silence rather than the whole
    // transfer (long downloads).
    bool idleTimeout = false;
    // Set when the server answered a resume with the whole file (curl refuses that answer).
    bool* rangeIgnored = nullptr;
  };
  // As send(), but the body goes to `streaming.onData` instead of the response.
  virtual std::optional<HttpResponse> sendStreaming(const HttpRequest& request, Error* error,
                                                    const std::atomic<bool>* cancelled,
                                                    const Streaming& streaming) = 0;
};

}  // namespace rg::net
