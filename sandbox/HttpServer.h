#pragma once
// The sandbox's HTTP/1.1 server. One thread reads every connection without blocking, so a client
// that sends slowly holds no worker; a request is handed to a worker only once it is complete,
// and its answer leaves in one write (header and body together: no wait on a delayed
// acknowledgement). Each request has a deadline and a bound on what it may send.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rg::sandbox::http {

struct Request {
  std::string method, path, query, body;
  std::map<std::string, std::string> headers;      // names in lower case
  std::multimap<std::string, std::string> params;  // from the query and a form body
  std::vector<std::string> matches;  // the whole path, then what each '*' of the route stood for

  std::string get_header_value(const std::string& name) const;
  bool has_param(const std::string& name) const { return params.count(name) > 0; }
  std::string get_param_value(const std::string& name) const;
};

// A body the server sends from bytes that outlive the answer (a file kept in memory): ranges, a
// slow line's pace and a connection that breaks part-way, as real file servers and lines do.
struct Stream {
  const std::string* bytes = nullptr;
  bool ranges = true;     // honours one "Range: bytes=a-b" (206; 416 past the end)
  size_t chunkBytes = 0;  // with pauseMs: sent chunkBytes at a time, each after a pause
  int pauseMs = 0;
  size_t cutAt = std::string::npos;  // the connection breaks when the file reaches this byte
  // A test's hold: a body that starts before holdAt stops there and calls `hold`, which returns
  // when the test lets the transfer go on (or the server stops).
  size_t holdAt = std::string::npos;
  std::function<void()> hold;
};

struct Response {
  int status = 200;
  std::string body, contentType;
  // The answer breaks off after its head and the connection closes (a lost answer).
  bool cutAfterHead = false;
  // The connection closes with nothing of the answer written (a dropped answer).
  bool closeUnanswered = false;
  Stream stream;
  void set_content(std::string content, const std::string& type) {
    body = std::move(content);
    contentType = type;
  }
  // `bytes` must outlive the server.
  void set_stream(const std::string& bytes, const std::string& type, Stream how = {}) {
    stream = how;
    stream.bytes = &bytes;
    contentType = type;
  }
};

using Handler = std::function<void(const Request&, Response&)>;

struct Limits {
  size_t maxHeadBytes = 16 * 1024;
  size_t maxBodyBytes = 1024 * 1024;
  double requestSeconds = 10;  // from a request's first byte to its last
  double idleSeconds = 30;     // a kept-alive connection with no request under way
  size_t maxConnections = 512;
  int workerThreads = 8;
};

class Server {
 public:
  explicit Server(Limits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Routes: the pattern is a path matched segment by segment against the whole decoded path (a
  // run of '/' counts as one). A segment may hold one '*', which stands for one or more
  // characters of that segment: "/static/*" or "/files/*.png". Matching walks the path once, so
  // no length of path costs more than its bytes. A GET route also answers HEAD (the head alone).
  void Get(const std::string& pattern, Handler handler);
  void Post(const std::string& pattern, Handler handler);
  // Answers a handler that threw.
  void setExceptionHandler(Handler handler);

  // Binds host:port (0 = ephemeral); answers the port or -1. Connections queue from here on.
  int bind(const std::string& host, int port);
  // Serves on the calling thread until stop(); a stop() that came first returns at once.
  bool listen();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rg::sandbox::http
