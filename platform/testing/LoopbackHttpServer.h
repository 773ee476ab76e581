#pragma once
// A tiny HTTP server on 127.0.0.1 with an ephemeral port, for the HTTP client's own tests.
// Handlers run on the server's threads. Each answer closes its connection.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"

namespace rg::testing {

class LoopbackHttpServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;
    net::HeaderList headers;
    std::string body;
    std::string header(const std::string& name) const;  // case-insensitive
  };
  struct Response {
    int status = 200;
    net::HeaderList headers;
    std::string body;
    // Announce the whole body but send only this many bytes, then drop the connection
    // (or, with `stallAfterCut`, wait until released or stopped and then drop it).
    std::optional<size_t> cutAfter;
    bool stallAfterCut = false;
    bool chunked = false;  // no Content-Length: the length is unknown until the end
  };
  using Handler = std::function<Response(const Request&)>;

  LoopbackHttpServer();  // listening when constructed
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // `method` "GET", "POST", "PUT", "DELETE" or "HEAD"; `path` exact.
  void route(const std::string& method, const std::string& path, Handler handler);
  // A handler that waits for release() or stop(), then answers `late`.
  void routeSlow(const std::string& method, const std::string& path, Response late);
  void routeSlow(const std::string& method, const std::string& path);  // answers 200 "late"

  int port() const;
  std::string url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"
  std::vector<Request> requests() const;
  // Blocks (real time, bounded) until `count` requests have arrived; false on time-out.
  bool waitForRequests(size_t count, double maxSeconds = 5);

  // Inside a handler: waits until release() or stop() (at most `maxSeconds`); true if released.
  // A release since the handler's request arrived counts.
  bool waitForRelease(double maxSeconds = 10);
  void release();
  void stop();  // releases every waiting handler first; idempotent

  // `content` with Range support ("bytes=N-" and "bytes=N-M" give 206 with Content-Range;
  // a start past the end gives 416).
  static Response serveBytes(const Request& request, const std::string& content,
                             const std::string& contentType = "application/octet-stream");

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rg::testing
