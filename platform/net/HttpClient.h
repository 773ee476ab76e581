#pragma once
// HTTP over libcurl: synchronous on the calling thread or asynchronous with the handler on the
// main thread. TLS peer verification is always on.
//
// Connections are kept alive and shared by every transfer of the process, whichever thread runs
// it, and TLS sessions are resumed. At most six are kept (the oldest idle one goes first); one
// idle for more than 20 s is not used again, and all are closed once no transfer has run for 20 s.
// A request whose kept connection closed before any answer came goes again on a new connection
// only when it changes nothing (GET, HEAD), and once; any other (a POST: a payment) ends in
// kHttpErrorNetworkConnectionLost, since the server may have acted on it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace rg::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Error domain of the HTTP client; codes follow the phone platform's URL errors, and descriptions
// are what a phone set to Chinese says of them ("未能连接到服务器。"), as they reach alerts.
inline constexpr const char* kHttpErrorDomain = "NSURLErrorDomain";
enum HttpErrorCode : int {
  kHttpErrorUnknown = -1,
  kHttpErrorCancelled = -999,
  kHttpErrorBadURL = -1000,
  kHttpErrorTimedOut = -1001,
  kHttpErrorCannotConnect = -1004,
  kHttpErrorNotConnected = -1009,
  // A status outside 200-299, an answer not HTTP at all, or one past its bounds or too large to
  // hold in memory.
  kHttpErrorBadServerResponse = -1011,
  kHttpErrorUnsupportedURL = -1002,  // a scheme other than http or https
  kHttpErrorCannotFindHost = -1003,
  kHttpErrorNetworkConnectionLost = -1005,
  kHttpErrorTooManyRedirects = -1007,
  kHttpErrorSecureConnectionFailed = -1200,
};

enum class CachePolicy { UseProtocol, ReloadIgnoringCache };

// The bound of an answer whose request names none of its own: more than a JSON or form answer
// of any service here needs, little enough to hold on a phone.
inline constexpr int64_t kDefaultMaxAnswerBytes = int64_t{1} << 20;
// The most bytes of header lines one exchange takes in, those of its redirects and interim
// answers included. Real ones have a few kilobytes; past it the exchange fails as an unusable
// answer (kHttpErrorBadServerResponse), well before libcurl's own limits (or none, in older
// versions) would end it.
inline constexpr int64_t kMaxAnswerHeaderBytes = int64_t{64} << 10;

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  HeaderList headers;  // sent in this order
  std::string body;
  double timeoutSeconds = 60;
  CachePolicy cachePolicy = CachePolicy::UseProtocol;
  // Off for requests that carry credentials: a 3xx answer then comes back as it is. On, at most
  // five are followed, each as an answer of the exchange: its header lines and body count
  // against the bounds below.
  bool followRedirects = true;
  // The most body bytes the answer may have, by what this kind of answer can be; a request
  // that sets none (or 0 or less) has kDefaultMaxAnswerBytes. An answer that declares more, or
  // whose bytes pass it, fails as unusable (kHttpErrorBadServerResponse) there and then: nothing
  // past the bound is read. The bytes a resumed download already holds count, and so do the
  // bodies of the redirects followed on the way.
  int64_t maxAnswerBytes = kDefaultMaxAnswerBytes;

  void setHeader(const std::string& name, const std::string& value);  // replaces, keeps order
  std::string header(const std::string& name) const;                  // case-insensitive
};

struct HttpResponse {
  int status = 0;
  std::string url;
  std::string mimeType;      // "text/xml" from "text/xml; charset=utf-8"
  std::string textEncoding;  // "utf-8" from the same, lower case; "" when absent
  HeaderList headers;        // as received
  std::string body;

  std::string header(const std::string& name) const;  // case-insensitive, first match
  std::vector<std::string> headerValues(const std::string& name) const;
  int64_t expectedContentLength() const;  // -1 when unknown
};

// Cookies of answers, kept per owner (the SOAP binding has its own jar). Thread-safe.
class CookieJar {
 public:
  void storeFrom(const HttpResponse& response);  // every Set-Cookie of the answer
  void applyTo(HttpRequest& request) const;  // a "Cookie" header for the request's host and path
  std::string cookieHeaderFor(const std::string& url) const;
  void clear();
  struct Impl;
  CookieJar();
  ~CookieJar();

 private:
  std::unique_ptr<Impl> impl_;
};

// What actually moves bytes: libcurl by default, a scripted fake in unit tests.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Blocking. Transport failures, time-outs and cancellation give an error and no response.
  virtual std::optional<HttpResponse> send(const HttpRequest& request, Error* error,
                                           const std::atomic<bool>* cancelled) = 0;
};
std::shared_ptr<HttpTransport> makeCurlTransport();

class HttpTask {
 public:
  // Any thread; the handler then reports the cancellation.
  void cancel();
  bool isCancelled() const { return cancelled_; }
  const std::atomic<bool>* cancelFlag() const { return &cancelled_; }

 private:
  std::atomic<bool> cancelled_{false};
};

using HttpHandler = std::function<void(std::optional<HttpResponse>, OptError)>;

class HttpClient {
 public:
  static HttpClient& shared();
  // Tests install a fake; nullptr restores libcurl.
  void setTransport(std::shared_ptr<HttpTransport> transport);
  std::shared_ptr<HttpTransport> transport() const;

  // `requireSuccess` false is the SOAP mode: every status is an answer for the caller to read.
  // With it true a status outside 200-299 is an error (kHttpErrorBadServerResponse) that still
  // carries no response.
  std::optional<HttpResponse> sendSync(const HttpRequest& request, Error* error,
                                       bool requireSuccess = true,
                                       const std::atomic<bool>* cancelled = nullptr);
  // Called on the main thread, libcurl's transfer is driven by the main loop itself; otherwise
  // (another transport, another thread) it runs on the global queue. The handler runs once on the
  // main thread (also when cancelled).
  std::shared_ptr<HttpTask> sendAsync(const HttpRequest& request, HttpHandler handler,
                                      bool requireSuccess = true);
};

std::string urlEncode(std::string_view text);  // RFC 3986 unreserved kept, the rest %XX
std::string formEncode(const HeaderList& fields);
HttpRequest formPost(const std::string& url, const HeaderList& fields, double timeoutSeconds = 60);
HttpRequest jsonPost(const std::string& url, const Value& body, double timeoutSeconds = 60);
// An answer's body read as JSON (json::parse): a body whose values cannot be held in memory fails
// as an unusable answer (kHttpErrorBadServerResponse), as one past its bound does.
std::optional<Value> parseJsonAnswer(std::string_view body, Error* error = nullptr);

// Whether a failure of this client says its request never left the device: the address was
// refused before any connection, or no connection was made (no network, the host unknown or
// refusing, the secure handshake failed). Any other failure (a time-out, which may come after
// the request went, a connection lost, an error status, an unusable answer) may have come after
// the server had the request and acted on it.
bool requestNeverSent(const Error& error);

// The host of an address ("" when it has none).
std::string hostOf(const std::string& url);

// The status's reason text as a phone set to Chinese gives it ("内部服务器错误" for 500).
std::string statusText(int status);

}  // namespace rg::net
