/*
 * Runs an httplib server on a loopback port in its own thread. Each routed request becomes a
 * Request record and goes to a test's handler, whose Response goes back to httplib whole, chunked
 * or cut short. Impl is shared by the test thread and the server's threads under one mutex: the
 * recorded requests, a release counter and the stop flags. Its condition variable wakes both
 * waitForRequests and handlers blocked in waitForRelease. stop sets stopping before halting the
 * server, so blocked handlers return and the listening thread can be joined.
 */
#include "platform/testing/LoopbackHttpServer.h"

#include <httplib.h>
#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rg::testing {

struct LoopbackHttpServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::condition_variable cv;
  // Only ever grows; a waiter compares it with a value it saw earlier, so each release() lets go
  // every handler waiting at that moment.
  uint64_t releases = 0;
  bool stopping = false;
  bool stopped = false;
  std::vector<Request> requests;
};

namespace {
// The release count when the request a handler of this thread serves arrived: a release that
// comes between the request's arrival and its handler's wait still lets it go.
thread_local std::optional<uint64_t> releasesAtArrival;
}  // namespace

std::string LoopbackHttpServer::Request::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  return {};
}

LoopbackHttpServer::LoopbackHttpServer() : impl_(std::make_unique<Impl>()) {
  // Handlers blocked in waitForRelease each hold one of these eight threads, so further requests
  // queue until a thread frees.
  impl_->server.new_task_queue = [] { return new httplib::ThreadPool(8); };
  // Every answer closes its connection ("Connection: close"): httplib holds a thread for each
  // kept connection until its keep-alive time runs out, and stopping waits for those threads.
  // Kept connections are tested against a server of their own.
  impl_->server.set_keep_alive_max_count(1);
  // The operating system picks a free port; a non-positive result means binding failed.
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("loopback server: cannot bind");
  impl_->thread = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
  // stop() only works once the accept loop runs; a server stopped before would never return.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Bounded at ten seconds; if the accept loop has not started by then, the constructor returns
  // anyway.
  while (!impl_->server.is_running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

void LoopbackHttpServer::route(const std::string& method, const std::string& path,
                               Handler handler) {
  auto pattern = path;
  // httplib takes patterns as regular expressions; quote the path.
  std::string quoted;
  for (char c : pattern) {
    // For example "/a.b?x" becomes "/a\.b\?x", so the dot matches only a dot and the route is the
    // exact path.
    if (std::string_view(".[]{}()*+?^$|\\").find(c) != std::string_view::npos) quoted += '\\';
    quoted += c;
  }
  Impl* impl = impl_.get();
  auto adapter = [this, impl, handler = std::move(handler)](const httplib::Request& req,
                                                            httplib::Response& res) {
    Request r;
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.params) r.query[k] = v;
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    r.body = req.body;
    {
      std::lock_guard lock(impl->mutex);
      impl->requests.push_back(r);
      // Taken under the same lock as the push, so a test that has seen this request through
      // waitForRequests and then calls release() always moves the count past this value.
      releasesAtArrival = impl->releases;
      impl->cv.notify_all();
    }
    // Ranges are the handlers' business (serveBytes); httplib would cut the answer again.
    const_cast<httplib::Request&>(req).ranges.clear();
    // Clears the thread-local when the adapter returns or throws, so a later request on the same
    // pool thread starts fresh. The stalling content provider runs after this and waits from the
    // count current then.
    struct Served {
      ~Served() { releasesAtArrival.reset(); }
    } served;
    Response out = handler(r);
    res.status = out.status;
    std::string contentType = "text/plain";
    // httplib takes the content type separately and computes Content-Length itself from the body
    // or the provider, so a handler's own length is dropped.
    for (const auto& [k, v] : out.headers) {
      if (strcasecmp(k.c_str(), "Content-Type") == 0)
        contentType = v;
      else if (strcasecmp(k.c_str(), "Content-Length") != 0)
        res.headers.emplace(k, v);
    }
    if (out.chunked) {
      auto body = std::make_shared<std::string>(std::move(out.body));
      res.set_chunked_content_provider(
          contentType.c_str(), [body](size_t offset, httplib::DataSink& sink) {
            if (offset < body->size()) {
              // Sends at most 16 KiB per call; a 40000-byte body goes out as 16384, 16384 and 7232
              // bytes, then done().
              size_t n = std::min<size_t>(body->size() - offset, 16 * 1024);
              return sink.write(body->data() + offset, n);
            }
            sink.done();
            return true;
          });
      return;
    }
    if (!out.cutAfter) {
      res.set_content(out.body, contentType.c_str());
      return;
    }
    auto body = std::make_shared<std::string>(std::move(out.body));
    // The cut is clamped to the body: with a 100-byte body and cutAfter 40, 100 bytes are
    // announced, 40 are written, then the provider fails.
    size_t cut = std::min(*out.cutAfter, body->size());
    bool stall = out.stallAfterCut;
    res.set_content_provider(
        body->size(), contentType.c_str(),
        [this, body, cut, stall](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset < cut) {
            size_t n = std::min<size_t>(cut - offset, 16 * 1024);
            return sink.write(body->data() + offset, n);
          }
          // Holds the half-sent answer open until release(), stop() or the ten-second bound.
          if (stall) waitForRelease();
          return false;  // drops the connection mid-body
        });
  };
  if (method == "GET")
    impl_->server.Get(quoted, adapter);
  else if (method == "POST")
    impl_->server.Post(quoted, adapter);
  else if (method == "PUT")
    impl_->server.Put(quoted, adapter);
  else if (method == "DELETE")
    impl_->server.Delete(quoted, adapter);
  else if (method == "HEAD")
    impl_->server.Get(quoted, adapter);  // httplib answers HEAD from GET routes
  else
    throw std::invalid_argument("loopback server: method " + method);
}

void LoopbackHttpServer::routeSlow(const std::string& method, const std::string& path,
                                   Response late) {
  route(method, path, [this, late](const Request&) {
    waitForRelease();
    return late;
  });
}

void LoopbackHttpServer::routeSlow(const std::string& method, const std::string& path) {
  Response late;
  late.body = "late";
  routeSlow(method, path, late);
}

int LoopbackHttpServer::port() const { return impl_->port; }

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

bool LoopbackHttpServer::waitForRequests(size_t count, double maxSeconds) {
  std::unique_lock lock(impl_->mutex);
  // The predicate is checked first, so this returns true at once if enough requests have already
  // arrived.
  return impl_->cv.wait_for(lock, std::chrono::duration<double>(maxSeconds),
                            [&] { return impl_->requests.size() >= count; });
}

bool LoopbackHttpServer::waitForRelease(double maxSeconds) {
  std::unique_lock lock(impl_->mutex);
  // In a handler this is the count when its request arrived; elsewhere it is the current count, so
  // only a later release counts.
  uint64_t seen = releasesAtArrival.value_or(impl_->releases);
  return impl_->cv.wait_for(lock, std::chrono::duration<double>(maxSeconds),
                            [&] { return impl_->stopping || impl_->releases != seen; });
}

void LoopbackHttpServer::release() {
  std::lock_guard lock(impl_->mutex);
  ++impl_->releases;
  impl_->cv.notify_all();
}

void LoopbackHttpServer::stop() {
  {
    std::lock_guard lock(impl_->mutex);
    // Makes a second call, such as the destructor's after an explicit stop(), return at once.
    if (impl_->stopped) return;
    impl_->stopped = true;
    impl_->stopping = true;
    impl_->cv.notify_all();
  }
  // Called after the lock is dropped, since woken handlers need the mutex to leave waitForRelease
  // before the server can finish.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

LoopbackHttpServer::Response LoopbackHttpServer::serveBytes(const Request& request,
                                                            const std::string& content,
                                                            const std::string& contentType) {
  Response r;
  r.headers.emplace_back("Content-Type", contentType);
  r.headers.emplace_back("Accept-Ranges", "bytes");
  std::string range = request.header("Range");
  // Without a "bytes=" prefix the whole content goes back with 200.
  if (range.rfind("bytes=", 0) != 0) {
    r.body = content;
    return r;
  }
  std::string spec = range.substr(6);
  auto dash = spec.find('-');
  // A suffix range such as "bytes=-500", with the dash first, also gets the whole content with
  // 200.
  if (dash == std::string::npos || dash == 0) {
    r.body = content;
    return r;
  }
  size_t start = std::stoull(spec.substr(0, dash));
  size_t end = content.empty() ? 0 : content.size() - 1;
  // With 10 bytes of content, "bytes=4-20" gives end min(9, 20) = 9 and "bytes=4-" keeps 9; both
  // answer 206 "bytes 4-9/10" with 6 bytes.
  if (dash + 1 < spec.size()) end = std::min<size_t>(end, std::stoull(spec.substr(dash + 1)));
  if (start >= content.size() || start > end) {
    r.status = 416;
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(content.size()));
    return r;
  }
  r.status = 206;
  r.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                              std::to_string(end) + "/" +
                                              std::to_string(content.size()));
  r.body = content.substr(start, end - start + 1);
  return r;
}

}  // namespace rg::testing
