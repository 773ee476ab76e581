#include "platform/net/CurlTransport.h"

#include <strings.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/RunLoop.h"

#include "platform/net/CurlLibrary.h"
#include "platform/net/UrlText.h"

namespace rg::net {

namespace {

// Easy handles are kept between transfers: making one (and the machinery curl builds behind it)
// costs more than a small exchange on loopback. Each transfer still opens and closes its own
// connection, as before; only the handle is reused. A handle that served a plain GET or POST
// keeps the options every transfer shares, so the next one sets only its own; any other
// transfer resets its handle to curl's defaults.
struct PooledHandle {
  CURL* curl = nullptr;
  bool configured = false;  // the shared options are set and nothing else differs from them
  // The header list last made on this handle, and the headers it was made from: a transfer with
  // the same headers (every call to one service) sends it again instead of making its own.
  curl_slist* headerList = nullptr;
  HeaderList headerSource;
};

class HandlePool {
 public:
  PooledHandle take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        PooledHandle h = std::move(idle_.back());
        idle_.pop_back();
        return h;
      }
    }
    PooledHandle h;
    h.curl = curlLibrary().easyInit();
    return h;
  }
  // `plain`: the handle served a plain GET or POST (see above); any other is reset.
  void give(PooledHandle h, bool plain) {
    const CurlLibrary& lib = curlLibrary();
    // Nothing of this transfer (buffers on the caller's stack) stays pointed at.
    if (plain) {
      lib.easySetopt(h.curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
      lib.easySetopt(h.curl, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
      lib.easySetopt(h.curl, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
      lib.easySetopt(h.curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    } else {
      lib.easyReset(h.curl);
      lib.slistFreeAll(h.headerList);
      h.headerList = nullptr;
      h.headerSource.clear();
    }
    h.configured = plain;
    {
      std::lock_guard lock(mutex_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(std::move(h));
        return;
      }
    }
    lib.easyCleanup(h.curl);
    lib.slistFreeAll(h.headerList);
  }

 private:
  static constexpr size_t kMaxIdle = 8;
  std::mutex mutex_;
  std::vector<PooledHandle> idle_;
};
HandlePool& handles() {
  // Never destroyed: a worker may still be sending when the process exits.
  static HandlePool& pool = *new HandlePool;
  return pool;
}

struct Transfer {
  HttpResponse response;
  char errbuf[CURL_ERROR_SIZE] = {0};
  PooledHandle handle;  // taken for this transfer, with its header list
  const CurlTransport::Streaming* streaming = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
  bool headDelivered = false;
  bool stoppedByHead = false;
  bool writeFailed = false;
  // Only the options every plain GET or POST sets were changed: the handle keeps its set-up.
  bool plain = false;
  CURL* curl = nullptr;
};

// Header lines come with their line end.
std::string trimmed(std::string_view s) { return detail::trimmed(s, " \t\r\n"); }

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new answer (after a redirect or a 100 Continue): only the last one's headers count.
    t->response.headers.clear();
    t->response.headers.reserve(8);  // as many as a usual answer has
    return line.size();
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    t->response.headers.emplace_back(trimmed(line.substr(0, colon)),
                                     trimmed(line.substr(colon + 1)));
  return line.size();
}

bool deliverHead(Transfer* t) {
  if (t->headDelivered) return true;
  t->headDelivered = true;
  const CurlLibrary& lib = curlLibrary();
  long status = 0;
  lib.easyGetinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  t->response.status = static_cast<int>(status);
  char* url = nullptr;
  if (lib.easyGetinfo(t->curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
    t->response.url = url;
  fillContentType(t->response);
  if (t->streaming && t->streaming->onHead && !t->streaming->onHead(t->response)) {
    t->stoppedByHead = true;
    return false;
  }
  return true;
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  if (!deliverHead(t)) return CURL_WRITEFUNC_ERROR;
  if (t->streaming && t->streaming->onData) {
    if (!t->streaming->onData(data, n)) {
      t->writeFailed = true;
      return CURL_WRITEFUNC_ERROR;
    }
  } else {
    t->response.body.append(data, n);
  }
  return n;
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancelled && t->cancelled->load()) return 1;
  if (t->streaming && t->streaming->onProgress && t->headDelivered)
    t->streaming->onProgress(dlnow, dltotal > 0 ? dltotal : -1);
  return 0;
}

int mapCurlCode(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return kHttpErrorTimedOut;
    case CURLE_COULDNT_CONNECT:
      return kHttpErrorCannotConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
      return kHttpErrorCannotFindHost;
    case CURLE_URL_MALFORMAT:
      return kHttpErrorBadURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kHttpErrorUnsupportedURL;
    case CURLE_TOO_MANY_REDIRECTS:
      return kHttpErrorTooManyRedirects;
    case CURLE_ABORTED_BY_CALLBACK:
      return kHttpErrorCancelled;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return kHttpErrorSecureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return kHttpErrorNetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
      return kHttpErrorBadServerResponse;
    default:
      return kHttpErrorUnknown;
  }
}

}  // namespace

std::optional<HttpResponse> CurlTransport::send(const HttpRequest& request, Error* error,
                                                const std::atomic<bool>* cancelled) {
  return sendStreaming(request, error, cancelled, Streaming{});
}

namespace {

// The request's address before any handle is taken.
std::optional<Error> checkAddress(const HttpRequest& request) {
  const CurlLibrary& lib = curlLibrary();
  if (!lib.ready()) return httpError(kHttpErrorUnknown, lib.error);
  // Calls to one service repeat one address, and reading an address takes curl's URL parser a
  // few microseconds: the last address that passed is not read again.
  thread_local std::string lastPassed;
  if (!lastPassed.empty() && request.url == lastPassed) return std::nullopt;
  std::string scheme = detail::lowerAscii(request.url.substr(0, request.url.find(':')));
  if (request.url.find("://") == std::string::npos || hostOf(request.url).empty())
    return httpError(kHttpErrorBadURL, request.url);
  if (scheme != "http" && scheme != "https") return httpError(kHttpErrorUnsupportedURL, scheme);
  lastPassed = request.url;
  return std::nullopt;
}

// Sets a taken handle up for the request; `t` (and the request, whose body curl reads) must
// outlive the transfer. On an error the handle is given back.
// The options every transfer shares, set once on a handle that keeps them.
void configure(CURL* curl) {
  const CurlLibrary& lib = curlLibrary();
  lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A new connection per transfer, closed when it ends (the handle is kept, not the connection).
  lib.easySetopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  lib.easySetopt(curl, CURLOPT_FORBID_REUSE, 1L);
  lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.easySetopt(curl, CURLOPT_MAXREDIRS, 5L);
  lib.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  lib.easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
}

// Sets a taken handle up for the request; `t` (and the request, whose body curl reads) must
// outlive the transfer. On an error the handle is given back.
std::optional<Error> setUp(PooledHandle handle, const HttpRequest& request,
                           const CurlTransport::Streaming& streaming,
                           const std::atomic<bool>* cancelled, Transfer& t) {
  const CurlLibrary& lib = curlLibrary();
  CURL* curl = handle.curl;
  t.curl = curl;
  t.handle = std::move(handle);
  PooledHandle& h = t.handle;
  t.streaming = &streaming;
  t.cancelled = cancelled;
  t.errbuf[0] = 0;
  if (!h.configured) configure(curl);
  const std::string& method = request.method.empty() ? std::string("GET") : request.method;
  bool extra = streaming.idleTimeout || cancelled || streaming.onProgress ||
               streaming.resumeFrom > 0 || (method != "GET" && method != "POST");
  t.plain = !extra;

  lib.easySetopt(curl, CURLOPT_ERRORBUFFER, t.errbuf);
  lib.easySetopt(curl, CURLOPT_URL, request.url.c_str());
  lib.easySetopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  long ms = request.timeoutSeconds > 0 ? static_cast<long>(request.timeoutSeconds * 1000) : 0L;
  if (ms > 0 && streaming.idleTimeout) {
    lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ms);
    lib.easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.easySetopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, (ms + 999) / 1000));
  } else {
    // Always set (0 is none): a kept handle may carry the previous transfer's time-out.
    lib.easySetopt(curl, CURLOPT_TIMEOUT_MS, ms);
  }
  lib.easySetopt(curl, CURLOPT_HEADERDATA, &t);
  lib.easySetopt(curl, CURLOPT_WRITEDATA, &t);
  if (cancelled || streaming.onProgress) {
    // Only a transfer that can be cancelled or reports progress needs curl's progress calls.
    lib.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    lib.easySetopt(curl, CURLOPT_XFERINFODATA, &t);
  }
  if (streaming.resumeFrom > 0)
    lib.easySetopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(streaming.resumeFrom));

  if (method == "GET") {
    // Also what ends a kept handle's previous POST.
    lib.easySetopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    lib.easySetopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    if (method != "POST") lib.easySetopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST" || !request.body.empty()) {
      lib.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
      lib.easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    }
  }

  if (!h.headerList || h.headerSource != request.headers) {
    curl_slist* headers = nullptr;
    bool hasExpect = false;
    for (const auto& [name, value] : request.headers) {
      // Header injection: a name or value holding a line break would start a new header.
      if (name.find_first_of("\r\n:") != std::string::npos ||
          value.find_first_of("\r\n") != std::string::npos) {
        lib.slistFreeAll(headers);
        handles().give(std::move(t.handle), false);
        t.curl = nullptr;
        return httpError(kHttpErrorBadURL, "invalid header field " + name);
      }
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      headers = lib.slistAppend(headers, line.c_str());
      if (strcasecmp(name.c_str(), "Expect") == 0) hasExpect = true;
    }
    if (!hasExpect) headers = lib.slistAppend(headers, "Expect:");
    lib.slistFreeAll(h.headerList);
    h.headerList = headers;
    h.headerSource = request.headers;
  }
  lib.easySetopt(curl, CURLOPT_HTTPHEADER, h.headerList);
  return std::nullopt;
}

// The transfer has ended with `rc`: the handle goes back and the answer or error comes out.
std::optional<HttpResponse> finish(CURLcode rc, Transfer& t, Error* error) {
  const CurlLibrary& lib = curlLibrary();
  auto fail = [&](Error e) -> std::optional<HttpResponse> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  if (rc == CURLE_OK) deliverHead(&t);  // answers with no body
  handles().give(std::move(t.handle), t.plain);
  t.curl = nullptr;

  if (rc != CURLE_OK) {
    if (t.stoppedByHead) return std::move(t.response);
    if (t.cancelled && t.cancelled->load()) return fail(httpError(kHttpErrorCancelled));
    if (rc == CURLE_RANGE_ERROR && t.streaming->rangeIgnored) *t.streaming->rangeIgnored = true;
    if (t.writeFailed)
      return fail(httpError(kHttpErrorUnknown, "could not store the received data"));
    return fail(
        httpError(mapCurlCode(rc), t.errbuf[0] ? std::string(t.errbuf) : lib.easyStrerror(rc)));
  }
  return std::move(t.response);
}

}  // namespace

std::optional<HttpResponse> CurlTransport::sendStreaming(const HttpRequest& request, Error* error,
                                                         const std::atomic<bool>* cancelled,
                                                         const Streaming& streaming) {
  auto fail = [&](Error e) -> std::optional<HttpResponse> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  if (cancelled && cancelled->load()) return fail(httpError(kHttpErrorCancelled));
  if (auto refused = checkAddress(request)) return fail(std::move(*refused));
  PooledHandle handle = handles().take();
  if (!handle.curl) return fail(httpError(kHttpErrorUnknown, "curl_easy_init failed"));
  Transfer t;
  if (auto refused = setUp(std::move(handle), request, streaming, cancelled, t))
    return fail(std::move(*refused));
  CURLcode rc = curlLibrary().easyPerform(t.curl);
  return finish(rc, t, error);
}

// ---- transfers driven by the main loop

namespace {

// Transfers the main loop drives itself (curl's multi interface over the loop's poll): an
// ordinary asynchronous request needs no worker thread and no hand-back. Main thread only.
class LoopTransfers final : public RunLoop::Source {
 public:
  static const std::shared_ptr<LoopTransfers>& shared() {
    // Never destroyed: the loop may hold it while the process exits.
    static auto* driver = new std::shared_ptr<LoopTransfers>(new LoopTransfers);
    return *driver;
  }

  void start(const HttpRequest& request, std::shared_ptr<HttpTask> task, CurlTransport::Done done) {
    auto fail = [&](Error e) { done(std::nullopt, std::move(e), false); };
    if (!multi_) return fail(httpError(kHttpErrorUnknown, "curl_multi_init failed"));
    if (auto refused = checkAddress(request)) return fail(std::move(*refused));
    PooledHandle handle = handles().take();
    CURL* curl = handle.curl;
    if (!curl) return fail(httpError(kHttpErrorUnknown, "curl_easy_init failed"));
    auto one = std::make_unique<One>();
    one->request = request;
    one->task = std::move(task);
    one->done = std::move(done);
    // Cancelling is seen by the loop itself, so curl needs no progress calls.
    if (auto refused =
            setUp(std::move(handle), one->request, one->streaming, nullptr, one->transfer))
      return fail(std::move(*refused));
    if (curlLibrary().multiAddHandle(multi_, curl) != CURLM_OK) {
      Error ignored;
      finish(CURLE_FAILED_INIT, one->transfer, &ignored);
      return fail(httpError(kHttpErrorUnknown, "the transfer could not be started"));
    }
    transfers_.emplace(curl, std::move(one));
    beginLoopWork();
    if (!registered_) {
      registered_ = true;
      RunLoop::main().addSource(shared());
    }
    // curl asks to be called at once for a new transfer: its connection is opened here, not
    // after a turn of the loop that has nothing else to wait for. A transfer that has already
    // ended (a refused connection, an answer already there) is ended by the loop's next round,
    // as any other: the caller sees nothing of it before that.
    if (timeoutIsDue() && runTimeout() < static_cast<int>(transfers_.size())) endPending_ = true;
  }

  void prepare(std::vector<pollfd>& fds, double& maxWait) override {
    for (const auto& [socket, what] : sockets_) {
      short events = 0;
      if (what & CURL_POLL_IN) events |= POLLIN;
      if (what & CURL_POLL_OUT) events |= POLLOUT;
      fds.push_back({socket, events, 0});
    }
    if (deadline_) maxWait = std::min(maxWait, std::max(0.0, *deadline_ - steadySeconds()));
    if (endPending_) maxWait = 0;
    for (const auto& [curl, one] : transfers_)
      if (one->task->isCancelled()) maxWait = 0;
  }

  void dispatch(const pollfd* fds, size_t count) override {
    const CurlLibrary& lib = curlLibrary();
    int running = 0;
    for (size_t i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      int mask = 0;
      if (fds[i].revents & (POLLIN | POLLHUP)) mask |= CURL_CSELECT_IN;
      if (fds[i].revents & POLLOUT) mask |= CURL_CSELECT_OUT;
      if (fds[i].revents & (POLLERR | POLLNVAL)) mask |= CURL_CSELECT_ERR;
      lib.multiSocketAction(multi_, fds[i].fd, mask, &running);
    }
    if (timeoutIsDue()) runTimeout();
    endPending_ = false;
    endFinished();
  }

 private:
  struct One {
    HttpRequest request;
    CurlTransport::Streaming streaming;
    Transfer transfer;
    std::shared_ptr<HttpTask> task;
    CurlTransport::Done done;
  };

  LoopTransfers() {
    const CurlLibrary& lib = curlLibrary();
    if (!lib.ready() || !lib.multiInit) return;
    multi_ = lib.multiInit();
    if (!multi_) return;
    lib.multiSetopt(multi_, CURLMOPT_SOCKETFUNCTION, onSocket);
    lib.multiSetopt(multi_, CURLMOPT_SOCKETDATA, this);
    lib.multiSetopt(multi_, CURLMOPT_TIMERFUNCTION, onTimer);
    lib.multiSetopt(multi_, CURLMOPT_TIMERDATA, this);
  }

  static double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
  bool timeoutIsDue() const { return deadline_ && *deadline_ <= steadySeconds(); }
  // Answers how many transfers are still running.
  int runTimeout() {
    deadline_.reset();
    int running = 0;
    curlLibrary().multiSocketAction(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    return running;
  }
  // Ends the transfers curl has finished and those cancelled meanwhile. A transfer that ends
  // alone in the round tells its caller it may answer there and then; another one ending with it
  // could be waiting for that answer.
  void endFinished() {
    std::vector<std::pair<CURL*, CURLcode>> ended;
    int left = 0;
    while (CURLMsg* msg = curlLibrary().multiInfoRead(multi_, &left))
      if (msg->msg == CURLMSG_DONE) ended.emplace_back(msg->easy_handle, msg->data.result);
    for (const auto& [curl, one] : transfers_)
      if (one->task->isCancelled()) ended.emplace_back(curl, CURLE_ABORTED_BY_CALLBACK);
    for (const auto& [curl, rc] : ended) end(curl, rc, ended.size() == 1);
  }
  static int onSocket(CURL*, curl_socket_t socket, int what, void* user, void*) {
    auto* self = static_cast<LoopTransfers*>(user);
    if (what == CURL_POLL_REMOVE)
      self->sockets_.erase(socket);
    else
      self->sockets_[socket] = what;
    return 0;
  }
  static int onTimer(CURLM*, long ms, void* user) {
    auto* self = static_cast<LoopTransfers*>(user);
    if (ms < 0)
      self->deadline_.reset();
    else
      self->deadline_ = steadySeconds() + static_cast<double>(ms) / 1000;
    return 0;
  }

  void end(CURL* curl, CURLcode rc, bool alone) {
    auto node = transfers_.extract(curl);
    if (node.empty()) return;  // ended twice in one round (done and cancelled)
    curlLibrary().multiRemoveHandle(multi_, curl);
    One& one = *node.mapped();
    Error error;
    std::optional<HttpResponse> response;
    if (one.task->isCancelled()) {
      Error ignored;
      finish(rc, one.transfer, &ignored);
      error = httpError(kHttpErrorCancelled);
    } else {
      response = finish(rc, one.transfer, &error);
    }
    one.done(std::move(response), std::move(error), alone);
    if (transfers_.empty() && registered_) {
      registered_ = false;
      RunLoop::main().removeSource(this);
    }
    endLoopWork();
  }

  CURLM* multi_ = nullptr;
  std::map<CURL*, std::unique_ptr<One>> transfers_;
  std::map<curl_socket_t, int> sockets_;  // what curl waits for on each socket
  std::optional<double> deadline_;        // when curl wants to be called regardless
  bool endPending_ = false;               // a transfer ended outside a round: the next one ends it
  bool registered_ = false;
};

}  // namespace

bool CurlTransport::sendOnMainLoop(const HttpRequest& request, std::shared_ptr<HttpTask> task,
                                   Done done) {
  if (!RunLoop::isMainThread()) return false;
  if (!curlLibraryIsOpen()) {
    // The main thread does not wait for the library: the transfer starts once it is open, and
    // counts as work under way meanwhile.
    beginLoopWork();
    whenCurlLibraryOpen([request, task = std::move(task), done = std::move(done)]() mutable {
      const CurlLibrary& lib = curlLibrary();
      if (lib.ready() && lib.multiInit)
        LoopTransfers::shared()->start(request, std::move(task), std::move(done));
      else
        done(std::nullopt, httpError(kHttpErrorUnknown, lib.error), false);
      endLoopWork();
    });
    return true;
  }
  const CurlLibrary& lib = curlLibrary();
  if (!lib.ready() || !lib.multiInit) return false;
  LoopTransfers::shared()->start(request, std::move(task), std::move(done));
  return true;
}

std::shared_ptr<HttpTransport> makeCurlTransport() { return std::make_shared<CurlTransport>(); }

}  // namespace rg::net
