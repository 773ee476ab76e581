#pragma once
// A server on 127.0.0.1 (ephemeral port) that answers every request with bytes exactly as given:
// no status line or header of its own, so a test can send what an HTTP server library never
// would (a line of garbage, HTTP/0.9, a bad status line). It reads each request whole (head and
// Content-Length body) before it answers, then closes the connection. Requests are served one at
// a time.
#include <memory>
#include <string>

namespace rg::testing {

// How an answer's body is delimited: by a declared length, by the end of the connection, or in
// chunks.
enum class Framing { Declared, UntilClose, Chunked };
// An HTTP/1.1 200 answer of `type` carrying `body` framed so, which closes its connection.
std::string framedAnswer(Framing framing, const std::string& type, const std::string& body);
// An HTTP/1.1 302 answer sending the request on to `location`, its `body` framed so. It says it
// closes its connection, as this server does after every answer: a client that kept the
// connection for its next request would otherwise find it gone once that request went out.
std::string redirectAnswer(Framing framing, const std::string& location, const std::string& body);
// The same with `body` followed by blanks up to `size` bytes: a JSON or XML text that reads as
// `body` does, only longer.
std::string paddedAnswer(Framing framing, const std::string& type, const std::string& body,
                         size_t size);

class RawAnswerServer {
 public:
  explicit RawAnswerServer(std::string answer = {});  // listening when constructed
  ~RawAnswerServer();
  RawAnswerServer(const RawAnswerServer&) = delete;
  RawAnswerServer& operator=(const RawAnswerServer&) = delete;

  // The bytes sent to the requests that arrive from now on. Any thread.
  void setAnswer(std::string bytes);
  int port() const;
  std::string url(const std::string& path = "/") const;  // "http://127.0.0.1:<port><path>"
  int requests() const;  // read so far, each counted before its answer goes

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rg::testing
