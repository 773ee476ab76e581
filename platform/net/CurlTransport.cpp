#include "platform/net/CurlTransport.h"

#include <strings.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/RunLoop.h"

#include "platform/net/CurlLibrary.h"
#include "platform/net/Redirects.h"
#include "platform/net/UrlText.h"

namespace rg::net {

namespace {

// Easy handles are kept between transfers: making one (and the machinery curl builds behind it)
// costs more than a small exchange on loopback. (Connections are kept apart from handles, in the
// one cache of Connections below.) A handle that served a plain GET or POST keeps the options
// every transfer shares, so the next one sets only its own; any other transfer resets its handle
// to curl's defaults.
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
      lib.easySetopt(h.curl, CURLOPT_PREREQDATA, static_cast<void*>(nullptr));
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
  // The request's bound on the answer, the body bytes this transfer may still take in by it, and
  // those it took.
  int64_t answerBound = 0;
  int64_t bodyLimit = 0;
  int64_t bodyBytes = 0;
  bool tooLarge = false;
  // The bytes of header lines taken in, every answer of the exchange counted.
  int64_t headerBytes = 0;
  bool headersTooLarge = false;
  // Memory ran out while the answer was taken in.
  bool cannotHold = false;
  // Redirects are followed by the transport (Redirects.h): a request that follows them has each
  // answer that sends it on (`sentOn`) taken in as any other, its body counted against the bound
  // and let go; the exchange goes on with a request of its own, to `redirectTo`.
  bool follow = false;
  bool sentOn = false;
  std::string redirectTo;
  // The body bytes the exchange's earlier answers (its redirects) took: counted with this one's.
  int64_t bodyBytesBefore = 0;
  // Only the options every plain GET or POST sets were changed: the handle keeps its set-up.
  bool plain = false;
  CURL* curl = nullptr;
  // Sending again: curl sends a request once more, on a new connection, when the kept connection
  // it went out on closed before any answer came. The server may have acted on it all the same,
  // so only a request that changes nothing (GET, HEAD) goes again, and once.
  bool mayResend = false;
  int sends = 0;
  long sentAfterRedirects = 0;  // a redirect's new request is no resend
  bool resent = false;
  bool resendRefused = false;
};

// Header lines come with their line end.
std::string trimmed(std::string_view s) { return detail::trimmed(s, " \t\r\n"); }

// A callback's answer to curl that ends the transfer.
constexpr size_t kRefused = 0;

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Counted over the whole exchange: a flood of interim answers or redirects is one too.
  t->headerBytes += static_cast<int64_t>(line.size());
  if (t->headerBytes > kMaxAnswerHeaderBytes) {
    t->headersTooLarge = true;
    return kRefused;
  }
  // An exception must not pass through curl.
  try {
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
  } catch (const std::bad_alloc&) {
    t->cannotHold = true;
    return kRefused;
  }
  return line.size();
}

// Whether the answer now in (its headers all in) sends a request that follows redirects on: a 3xx
// with a Location.
bool sendsOn(Transfer* t) {
  if (!t->follow) return false;
  if (t->sentOn) return true;
  long status = 0;
  curlLibrary().easyGetinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (!RedirectedExchange::sendsOn(static_cast<int>(status), t->response.header("Location")))
    return false;
  t->response.status = static_cast<int>(status);
  t->sentOn = true;
  return true;
}

// The address the Location of the answer now in names, read against the address that answered;
// empty when it names none.
std::string locationOf(const Transfer& t) {
  char* answered = nullptr;
  if (curlLibrary().easyGetinfo(t.curl, CURLINFO_EFFECTIVE_URL, &answered) != CURLE_OK || !answered)
    return {};
  return RedirectedExchange::target(answered, t.response.header("Location"));
}

bool deliverHead(Transfer* t) {
  if (t->headDelivered) return true;
  t->headDelivered = true;
  // Not the answer the caller waits for: its body is counted and let go.
  if (sendsOn(t)) return true;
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

size_t takeBody(Transfer* t, char* data, size_t n) {
  if (!deliverHead(t)) return CURL_WRITEFUNC_ERROR;
  // Bytes past the answer's bound are refused before anyone keeps them, and end the transfer.
  if (static_cast<int64_t>(n) > t->bodyLimit - t->bodyBytes) {
    t->tooLarge = true;
    return CURL_WRITEFUNC_ERROR;
  }
  t->bodyBytes += static_cast<int64_t>(n);
  if (t->sentOn) return n;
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

size_t onWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // An exception must not pass through curl: an answer that cannot be held ends the transfer.
  try {
    return takeBody(t, data, size * count);
  } catch (const std::bad_alloc&) {
    t->cannotHold = true;
    return CURL_WRITEFUNC_ERROR;
  }
}

int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->cancelled && t->cancelled->load()) return 1;
  try {
    if (t->streaming && t->streaming->onProgress && t->headDelivered && !t->sentOn)
      t->streaming->onProgress(dlnow, dltotal > 0 ? dltotal : -1);
  } catch (const std::bad_alloc&) {
    t->cannotHold = true;
    return 1;
  }
  return 0;
}

// Called before each request goes out on its connection.
int onPrereq(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  long redirects = 0;
  curlLibrary().easyGetinfo(t->curl, CURLINFO_REDIRECT_COUNT, &redirects);
  if (t->sends > 0 && redirects == t->sentAfterRedirects) {
    if (!t->mayResend || t->resent) {
      t->resendRefused = true;
      return CURL_PREREQFUNC_ABORT;
    }
    t->resent = true;
  }
  ++t->sends;
  t->sentAfterRedirects = redirects;
  return CURL_PREREQFUNC_OK;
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
    // What curl gives for a header line longer than it takes (or memory it could not get for
    // the answer): an answer that cannot be held.
    case CURLE_OUT_OF_MEMORY:
      return kHttpErrorBadServerResponse;
    default:
      return kHttpErrorUnknown;
  }
}

// curl reports an answer that is not HTTP (a line of garbage, HTTP/0.9, a bad status line) as it
// reports an address of a scheme it may not speak: only the latter is an unsupported address.
int failureCode(CURLcode rc, CURL* curl) {
  if (rc != CURLE_UNSUPPORTED_PROTOCOL) return mapCurlCode(rc);
  char* url = nullptr;
  std::string scheme;
  if (curlLibrary().easyGetinfo(curl, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) {
    const std::string_view address(url);
    scheme = detail::lowerAscii(std::string(address.substr(0, address.find(':'))));
  }
  return scheme == "http" || scheme == "https" ? kHttpErrorBadServerResponse
                                               : kHttpErrorUnsupportedURL;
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

// How long a kept connection may wait for its next request: long enough to carry a screen's
// calls and the user's next taps, well inside the quiet time after which a mobile network's
// address translation may forget a connection. And how many connections are kept at most.
constexpr long kIdleConnectionSeconds = 20;
constexpr long kMaxKeptConnections = 6;
std::atomic<double> idleConnectionSeconds{kIdleConnectionSeconds};

// TLS sessions are resumed by every handle: a new connection to a host spares the full handshake.
CURLSH* tlsSessions() {
  static CURLSH* share = [] {
    const CurlLibrary& lib = curlLibrary();
    CURLSH* s = lib.shareInit ? lib.shareInit() : nullptr;
    if (!s) return s;
    static std::mutex locks[CURL_LOCK_DATA_LAST];
    lib.shareSetopt(
        s, CURLSHOPT_LOCKFUNC,
        +[](CURL*, curl_lock_data data, curl_lock_access, void*) { locks[data].lock(); });
    lib.shareSetopt(
        s, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data data, void*) { locks[data].unlock(); });
    lib.shareSetopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    return s;
  }();
  return share;
}

// The options every transfer shares, set once on a handle that keeps them.
void configure(CURL* curl) {
  const CurlLibrary& lib = curlLibrary();
  lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (CURLSH* share = tlsSessions()) lib.easySetopt(curl, CURLOPT_SHARE, share);
  lib.easySetopt(curl, CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
  lib.easySetopt(curl, CURLOPT_PREREQFUNCTION, onPrereq);
  lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  lib.easySetopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, onWrite);
}

// Sets a taken handle up for the request; `t` (and the request, whose body curl reads) must
// outlive the transfer. On an error the handle is given back.
std::optional<Error> setUp(PooledHandle handle, const HttpRequest& request,
                           const CurlTransport::Streaming& streaming,
                           const std::atomic<bool>* cancelled, Transfer& t,
                           const RedirectedExchange& exchange) {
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
  t.follow = request.followRedirects;
  t.sentOn = false;
  t.redirectTo.clear();
  long ms = request.timeoutSeconds > 0 ? static_cast<long>(request.timeoutSeconds * 1000) : 0L;
  if (!streaming.idleTimeout) ms = exchange.timeoutLeftMs(ms);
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
  lib.easySetopt(curl, CURLOPT_PREREQDATA, &t);
  t.mayResend = method == "GET" || method == "HEAD";
  if (cancelled || streaming.onProgress) {
    // Only a transfer that can be cancelled or reports progress needs curl's progress calls.
    lib.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    lib.easySetopt(curl, CURLOPT_XFERINFODATA, &t);
  }
  if (streaming.resumeFrom > 0)
    lib.easySetopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(streaming.resumeFrom));
  // No request goes without a bound.
  t.answerBound = request.maxAnswerBytes > 0 ? request.maxAnswerBytes : kDefaultMaxAnswerBytes;
  t.bodyLimit = exchange.bodyLeft(t.answerBound, streaming.resumeFrom);
  t.bodyBytes = 0;
  t.bodyBytesBefore = exchange.bodyBytesBefore();
  t.tooLarge = false;
  t.headerBytes = exchange.headerBytes();
  t.headersTooLarge = false;
  t.cannotHold = false;
  // A declared length past the bound is refused before any of the body is read. Always set: a
  // kept handle may carry the previous transfer's; a limit of 0 (none to curl) is left to onWrite.
  lib.easySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.bodyLimit));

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

std::atomic<int64_t> largestBodyTaken{0};
void noteBodyTaken(int64_t bytes) {
  int64_t seen = largestBodyTaken.load(std::memory_order_relaxed);
  while (bytes > seen && !largestBodyTaken.compare_exchange_weak(seen, bytes)) {
  }
}

// The transfer has ended with `rc`: the handle goes back and the answer or error comes out.
std::optional<HttpResponse> finish(CURLcode rc, Transfer& t, Error* error) {
  const CurlLibrary& lib = curlLibrary();
  auto fail = [&](Error e) -> std::optional<HttpResponse> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  if (rc == CURLE_OK) deliverHead(&t);  // answers with no body
  // curl refuses an answer to a resumed download other than 206 before its body, a redirect
  // too: that one is followed all the same, the range asked for again.
  if (rc == CURLE_RANGE_ERROR && !t.headDelivered && sendsOn(&t)) rc = CURLE_OK;
  if (rc == CURLE_OK && t.sentOn) t.redirectTo = locationOf(t);
  noteBodyTaken(t.bodyBytesBefore + t.bodyBytes);
  // Read while the handle still holds this transfer.
  const int code = rc == CURLE_OK ? 0 : failureCode(rc, t.curl);
  // curl counts the times a handle sent a request again and never starts that count anew; past
  // five it refuses to: a handle that did (or may have) is reset, which clears the count.
  handles().give(std::move(t.handle), t.plain && rc == CURLE_OK && t.sends <= 1);
  t.curl = nullptr;

  if (rc != CURLE_OK) {
    if (t.stoppedByHead) return std::move(t.response);
    if (t.resendRefused)
      return fail(httpError(kHttpErrorNetworkConnectionLost,
                            "the connection closed after the request went out; it was not sent "
                            "again"));
    if (t.cancelled && t.cancelled->load()) return fail(httpError(kHttpErrorCancelled));
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
      return fail(httpError(kHttpErrorBadServerResponse,
                            "the answer is larger than " + std::to_string(t.answerBound) +
                                " bytes, the most its request takes; nothing past that was read"));
    if (t.headersTooLarge)
      return fail(httpError(kHttpErrorBadServerResponse, "the answer's header lines pass " +
                                                             std::to_string(kMaxAnswerHeaderBytes) +
                                                             " bytes; nothing past that was read"));
    if (t.cannotHold)
      return fail(httpError(kHttpErrorBadServerResponse,
                            "the answer cannot be held in memory; nothing more of it was read"));
    if (rc == CURLE_RANGE_ERROR && t.streaming->rangeIgnored) *t.streaming->rangeIgnored = true;
    if (t.writeFailed)
      return fail(httpError(kHttpErrorUnknown, "could not store the received data"));
    return fail(httpError(code, t.errbuf[0] ? std::string(t.errbuf) : lib.easyStrerror(rc)));
  }
  return std::move(t.response);
}

// The request the answer of `t` (one that sent `request` on) makes, or the error that ends the
// exchange there.
std::optional<HttpRequest> sentOn(const HttpRequest& request, const Transfer& t,
                                  RedirectedExchange& exchange, Error* error) {
  return exchange.next(request, t.response.status, t.redirectTo, t.bodyBytes, t.headerBytes, error);
}

}  // namespace

// ---- one connection cache for every transfer

namespace {

// A thread that waits for its own transfer (sendStreaming) drives it itself, and is woken when
// another thread moved that transfer along or ended it.
struct Waiter {
  int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ~Waiter() {
    if (wakeFd >= 0) ::close(wakeFd);
  }
  void wake() const {
    const uint64_t one = 1;
    if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
  }
  void drain() const {
    uint64_t count = 0;
    if (wakeFd >= 0) (void)!::read(wakeFd, &count, sizeof count);
  }
};
Waiter& thisThreadsWaiter() {
  thread_local Waiter waiter;
  return waiter;
}
// The waiter driving curl on this thread, if any.
thread_local const Waiter* tDriving = nullptr;

struct Job {
  Transfer transfer;
  const Waiter* waiter = nullptr;  // none: a transfer the main loop drives
  bool ended = false;
  CURLcode result = CURLE_OK;
  // A transfer the main loop drives keeps what curl reads while it runs, and who hears of it.
  HttpRequest request;
  CurlTransport::Streaming streaming;
  std::shared_ptr<HttpTask> task;
  CurlTransport::Done done;
  RedirectedExchange exchange;
};

// Main thread: starts `request` as a transfer the main loop drives, `exchange` carried from the
// answers before it.
void startOnMainLoop(const HttpRequest& request, std::shared_ptr<HttpTask> task,
                     CurlTransport::Done done, RedirectedExchange exchange);

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

short pollEvents(int what) {
  short events = 0;
  if (what & CURL_POLL_IN) events |= POLLIN;
  if (what & CURL_POLL_OUT) events |= POLLOUT;
  return events;
}

int actionMask(short revents) {
  int mask = 0;
  if (revents & (POLLIN | POLLHUP)) mask |= CURL_CSELECT_IN;
  if (revents & POLLOUT) mask |= CURL_CSELECT_OUT;
  if (revents & (POLLERR | POLLNVAL)) mask |= CURL_CSELECT_ERR;
  return mask;
}

// Every transfer of the process runs on one multi handle, so one connection cache serves them
// all: curl keeps connections per multi handle and cannot share them between threads otherwise.
// Whoever waits for a transfer drives it: the main loop those it asked for (on the loop's own
// poll, with no worker and no hand-back), a thread performing one synchronously its own. Every
// call into curl holds one lock; a transfer that another thread happened to move along (curl
// runs every transfer whose timer is due) is handed to its owner, who is woken.
class Connections final : public RunLoop::Source {
 public:
  static const std::shared_ptr<Connections>& shared() {
    // Never destroyed: the loop, or a worker, may still use it while the process exits.
    static auto* engine = new std::shared_ptr<Connections>(new Connections);
    return *engine;
  }

  // Main thread: `job` is set up; `done` hears of it from the loop.
  void start(std::unique_ptr<Job> job) {
    CURL* curl = job->transfer.curl;
    Job* raw = job.get();
    Guard guard(*this);
    // Known before curl is handed it: its sockets are told at once.
    jobs_.emplace(curl, raw);
    idleSince_.reset();
    if (!multi_ || curlLibrary().multiAddHandle(multi_, curl) != CURLM_OK) {
      jobs_.erase(curl);
      guard.release();
      Error ignored;
      finish(CURLE_FAILED_INIT, raw->transfer, &ignored);
      raw->done(std::nullopt, httpError(kHttpErrorUnknown, "the transfer could not be started"),
                false);
      return;
    }
    loopJobs_.emplace(curl, std::move(job));
    // curl asks to be called at once for a new transfer: its connection is opened (or a kept one
    // taken) here, not after a turn of the loop. A transfer that has already ended is ended by
    // the loop's next round, as any other.
    if (timeoutIsDue()) runTimeout();
    collect();
    guard.release();
    beginLoopWork();
    if (!registered_) {
      registered_ = true;
      RunLoop::main().addSource(shared());
    }
  }

  // Any thread: runs `job` (set up) to its end, driving it here; answers how it ended. A set
  // `cancelled` ends it within a tenth of a second.
  CURLcode perform(Job& job, const std::atomic<bool>* cancelled) {
    const Waiter& me = thisThreadsWaiter();
    job.waiter = &me;
    CURL* curl = job.transfer.curl;
    const Waiter* outer = std::exchange(tDriving, &me);
    struct Restore {
      const Waiter* outer;
      ~Restore() { tDriving = outer; }
    } restore{outer};
    Guard guard(*this);
    jobs_.emplace(curl, &job);
    idleSince_.reset();
    if (!multi_ || curlLibrary().multiAddHandle(multi_, curl) != CURLM_OK) {
      jobs_.erase(curl);
      return CURLE_FAILED_INIT;
    }
    waiting_.push_back(&me);
    if (timeoutIsDue()) runTimeout();
    collect();
    std::vector<pollfd> fds;
    while (!job.ended) {
      fds.clear();
      fds.push_back({me.wakeFd, POLLIN, 0});
      for (const auto& [socket, watched] : sockets_)
        if (watched.job == &job) fds.push_back({socket, pollEvents(watched.what), 0});
      int wait = -1;
      if (deadline_)
        wait = static_cast<int>(std::ceil(std::max(0.0, *deadline_ - steadySeconds()) * 1000));
      if (cancelled || me.wakeFd < 0) wait = wait < 0 ? 100 : std::min(wait, 100);
      guard.release();
      ::poll(fds.data(), fds.size(), wait);
      if (fds[0].revents) me.drain();
      guard.acquire();
      if (job.ended) break;
      if (cancelled && cancelled->load()) {
        end(&job, CURLE_ABORTED_BY_CALLBACK);
        break;
      }
      for (size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents) act(fds[i].fd, actionMask(fds[i].revents));
      if (timeoutIsDue()) runTimeout();
      collect();
    }
    waiting_.erase(std::find(waiting_.begin(), waiting_.end(), &me));
    return job.result;
  }

  // The closer looks again at once (tests change the idle time).
  void idleTimeChanged() {
    Guard guard(*this);
    idleChanged_.notify_one();
  }

  void prepare(std::vector<pollfd>& fds, double& maxWait) override {
    Guard guard(*this);
    for (const auto& [socket, watched] : sockets_)
      if (watched.job && !watched.job->waiter) fds.push_back({socket, pollEvents(watched.what), 0});
    if (deadline_) maxWait = std::min(maxWait, std::max(0.0, *deadline_ - steadySeconds()));
    if (!loopEnded_.empty()) maxWait = 0;
    for (const auto& [curl, job] : loopJobs_)
      if (job->task->isCancelled()) maxWait = 0;
  }

  void dispatch(const pollfd* fds, size_t count) override {
    Guard guard(*this);
    for (size_t i = 0; i < count; ++i)
      if (fds[i].revents) act(fds[i].fd, actionMask(fds[i].revents));
    if (timeoutIsDue()) runTimeout();
    collect();
    std::vector<Job*> cancelledJobs;
    for (const auto& [curl, job] : loopJobs_)
      if (job->task->isCancelled()) cancelledJobs.push_back(job.get());
    for (Job* job : cancelledJobs) end(job, CURLE_ABORTED_BY_CALLBACK);
    auto ended = std::move(loopEnded_);
    loopEnded_.clear();
    guard.release();
    // A transfer that ends alone in the round may be answered there and then; another one
    // ending with it could be waiting for that answer.
    for (auto& job : ended) answer(std::move(job), ended.size() == 1);
    guard.acquire();
    if (registered_ && loopJobs_.empty() && loopEnded_.empty()) {
      registered_ = false;
      RunLoop::main().removeSource(this);
    }
  }

 private:
  // The engine's lock; the main loop is woken once it is let go (never while it is held).
  class Guard {
   public:
    explicit Guard(Connections& c) : c_(c), lock_(c.mutex_) {}
    ~Guard() { release(); }
    void acquire() { lock_.lock(); }
    void release() {
      if (!lock_.owns_lock()) return;
      const bool wake = std::exchange(c_.wakeLoop_, false);
      lock_.unlock();
      if (wake) RunLoop::main().wake();
    }

   private:
    Connections& c_;
    std::unique_lock<std::mutex> lock_;
  };

  struct Watched {
    int what = 0;
    Job* job = nullptr;  // the transfer the socket serves
  };

  Connections() { openMulti(); }

  // The rest holds the lock.
  void openMulti() {
    const CurlLibrary& lib = curlLibrary();
    if (!lib.ready() || !lib.multiInit) return;
    multi_ = lib.multiInit();
    if (!multi_) return;
    lib.multiSetopt(multi_, CURLMOPT_SOCKETFUNCTION, onSocket);
    lib.multiSetopt(multi_, CURLMOPT_SOCKETDATA, this);
    lib.multiSetopt(multi_, CURLMOPT_TIMERFUNCTION, onTimer);
    lib.multiSetopt(multi_, CURLMOPT_TIMERDATA, this);
    lib.multiSetopt(multi_, CURLMOPT_MAXCONNECTS, kMaxKeptConnections);
    // One transfer at a time on a connection: each socket has one owner to watch it.
    lib.multiSetopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_NOTHING));
  }

  // curl lets an idle connection go only when a later transfer looks for one, which may never
  // come: once no transfer has run for the idle time, a thread of its own closes them all.
  void leftIdle() {
    idleSince_ = steadySeconds();
    if (!closerStarted_) {
      try {
        std::thread([this] { closeIdleConnections(); }).detach();
        closerStarted_ = true;
      } catch (const std::system_error&) {
        // None now: the next transfer tries again, and curl still never reuses a stale one.
      }
    }
    // A closer already waiting for a time wakes then and looks again: only one waiting for the
    // first idle moment is woken (a wake on every transfer would cost each call a thread switch).
    if (closerWaitsForIdle_) idleChanged_.notify_one();
  }
  void closeIdleConnections() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!idleSince_) {
        closerWaitsForIdle_ = true;
        idleChanged_.wait(lock);
        closerWaitsForIdle_ = false;
        continue;
      }
      const double left = *idleSince_ + idleConnectionSeconds.load() - steadySeconds();
      if (left > 0) {
        idleChanged_.wait_for(lock, std::chrono::duration<double>(left));
        continue;
      }
      idleSince_.reset();
      if (!jobs_.empty() || !multi_) continue;
      // The multi handle holds the connections; a new one starts with none.
      curlLibrary().multiCleanup(multi_);
      multi_ = nullptr;
      sockets_.clear();
      deadline_.reset();
      openMulti();
    }
  }

  Job* jobOf(CURL* curl) const {
    auto it = jobs_.find(curl);
    return it == jobs_.end() ? nullptr : it->second;
  }
  // Someone other than this thread waits for `job`: it looks again.
  void tellOwner(const Job* job) {
    if (job->waiter) {
      if (job->waiter != tDriving) job->waiter->wake();
    } else if (!RunLoop::isMainThread()) {
      wakeLoop_ = true;
    }
  }
  void act(curl_socket_t socket, int mask) {
    int running = 0;
    curlLibrary().multiSocketAction(multi_, socket, mask, &running);
  }
  bool timeoutIsDue() const { return deadline_ && *deadline_ <= steadySeconds(); }
  void runTimeout() {
    deadline_.reset();
    act(CURL_SOCKET_TIMEOUT, 0);
  }
  // Takes the transfers curl has finished off the multi handle.
  void collect() {
    int left = 0;
    std::vector<std::pair<CURL*, CURLcode>> done;
    while (CURLMsg* msg = curlLibrary().multiInfoRead(multi_, &left))
      if (msg->msg == CURLMSG_DONE) done.emplace_back(msg->easy_handle, msg->data.result);
    for (const auto& [curl, rc] : done)
      if (Job* job = jobOf(curl)) end(job, rc);
  }
  void end(Job* job, CURLcode rc) {
    CURL* curl = job->transfer.curl;
    curlLibrary().multiRemoveHandle(multi_, curl);
    jobs_.erase(curl);
    // A socket curl still watches (a connection kept for the next transfer) has no owner now.
    for (auto& [socket, watched] : sockets_)
      if (watched.job == job) watched.job = nullptr;
    job->ended = true;
    job->result = rc;
    if (jobs_.empty()) leftIdle();
    if (!job->waiter) {
      auto node = loopJobs_.extract(curl);
      if (!node.empty()) loopEnded_.push_back(std::move(node.mapped()));
    }
    tellOwner(job);
  }

  static int onSocket(CURL* curl, curl_socket_t socket, int what, void* user, void*) {
    auto* self = static_cast<Connections*>(user);
    Job* job = self->jobOf(curl);
    if (what == CURL_POLL_REMOVE)
      self->sockets_.erase(socket);
    else
      self->sockets_[socket] = {what, job};
    if (job) self->tellOwner(job);
    return 0;
  }
  static int onTimer(CURLM*, long ms, void* user) {
    auto* self = static_cast<Connections*>(user);
    if (ms < 0) {
      self->deadline_.reset();
      return 0;
    }
    const double at = steadySeconds() + static_cast<double>(ms) / 1000;
    const bool sooner = !self->deadline_ || at < *self->deadline_;
    self->deadline_ = at;
    if (sooner) {
      // Whoever waits may be waiting for a later time.
      for (const Waiter* w : self->waiting_)
        if (w != tDriving) w->wake();
      if (!self->loopJobs_.empty() && !RunLoop::isMainThread()) self->wakeLoop_ = true;
    }
    return 0;
  }

  // Main thread: the end of a transfer the loop drives, told to its caller.
  void answer(std::unique_ptr<Job> job, bool alone) {
    Error error;
    std::optional<HttpResponse> response;
    if (job->task->isCancelled()) {
      Error ignored;
      finish(job->result, job->transfer, &ignored);
      error = httpError(kHttpErrorCancelled);
    } else {
      response = finish(job->result, job->transfer, &error);
      if (response && job->transfer.sentOn) {
        if (auto next = sentOn(job->request, job->transfer, job->exchange, &error)) {
          startOnMainLoop(*next, std::move(job->task), std::move(job->done), job->exchange);
          endLoopWork();
          return;
        }
        response.reset();
      }
    }
    job->done(std::move(response), std::move(error), alone);
    endLoopWork();
  }

  std::mutex mutex_;
  CURLM* multi_ = nullptr;
  std::map<CURL*, Job*> jobs_;                      // every transfer on the multi handle
  std::map<CURL*, std::unique_ptr<Job>> loopJobs_;  // those the main loop drives
  std::vector<std::unique_ptr<Job>> loopEnded_;     // ended, for the loop's next round
  std::map<curl_socket_t, Watched> sockets_;        // what curl waits for on each socket
  std::optional<double> deadline_;                  // when curl wants to be called regardless
  std::vector<const Waiter*> waiting_;              // threads performing a transfer
  bool wakeLoop_ = false;
  bool registered_ = false;          // main thread
  std::optional<double> idleSince_;  // when the last transfer ended, none running since
  std::condition_variable idleChanged_;
  bool closerStarted_ = false;
  bool closerWaitsForIdle_ = false;
};

}  // namespace

std::optional<HttpResponse> CurlTransport::sendStreaming(const HttpRequest& request, Error* error,
                                                         const std::atomic<bool>* cancelled,
                                                         const Streaming& streaming) {
  auto fail = [&](Error e) -> std::optional<HttpResponse> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  RedirectedExchange exchange;
  std::optional<HttpRequest> sent;  // the request as an answer sent it on
  const HttpRequest* current = &request;
  for (;;) {
    if (cancelled && cancelled->load()) return fail(httpError(kHttpErrorCancelled));
    if (auto refused = checkAddress(*current)) return fail(std::move(*refused));
    PooledHandle handle = handles().take();
    if (!handle.curl) return fail(httpError(kHttpErrorUnknown, "curl_easy_init failed"));
    Job job;
    if (auto refused =
            setUp(std::move(handle), *current, streaming, cancelled, job.transfer, exchange))
      return fail(std::move(*refused));
    CURLcode rc = Connections::shared()->perform(job, cancelled);
    auto response = finish(rc, job.transfer, error);
    if (!response || !job.transfer.sentOn) return response;
    auto next = sentOn(*current, job.transfer, exchange, error);
    if (!next) return std::nullopt;
    sent = std::move(next);
    current = &*sent;
  }
}

// ---- transfers driven by the main loop

namespace {

void startOnMainLoop(const HttpRequest& request, std::shared_ptr<HttpTask> task,
                     CurlTransport::Done done, RedirectedExchange exchange) {
  auto fail = [&](Error e) { done(std::nullopt, std::move(e), false); };
  if (auto refused = checkAddress(request)) return fail(std::move(*refused));
  PooledHandle handle = handles().take();
  if (!handle.curl) return fail(httpError(kHttpErrorUnknown, "curl_easy_init failed"));
  auto job = std::make_unique<Job>();
  job->request = request;
  job->task = std::move(task);
  job->done = std::move(done);
  job->exchange = exchange;
  // Cancelling is seen by the loop itself, so curl needs no progress calls.
  if (auto refused = setUp(std::move(handle), job->request, job->streaming, nullptr, job->transfer,
                           job->exchange))
    return job->done(std::nullopt, std::move(*refused), false);
  Connections::shared()->start(std::move(job));
}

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
        startOnMainLoop(request, std::move(task), std::move(done), RedirectedExchange{});
      else
        done(std::nullopt, httpError(kHttpErrorUnknown, lib.error), false);
      endLoopWork();
    });
    return true;
  }
  const CurlLibrary& lib = curlLibrary();
  if (!lib.ready() || !lib.multiInit) return false;
  startOnMainLoop(request, std::move(task), std::move(done), RedirectedExchange{});
  return true;
}

int64_t takeLargestBodyForTesting() { return largestBodyTaken.exchange(0); }

void setIdleConnectionSecondsForTesting(double seconds) {
  idleConnectionSeconds = seconds;
  Connections::shared()->idleTimeChanged();
}

std::shared_ptr<HttpTransport> makeCurlTransport() { return std::make_shared<CurlTransport>(); }

}  // namespace rg::net
