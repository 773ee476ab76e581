/*
 * Implements RedirectedExchange's hop rules using curl's URL parser. target resolves a Location
 * against the address that answered. next counts the hop, checks the scheme and adds the answer's
 * body to the running total. It then rewrites method and body as the status demands and strips
 * credentials when the origin changes. One RedirectedExchange lives for a whole exchange, and its
 * counters and start time make later requests share the first request's time-out and body bound.
 */
#include "platform/net/Redirects.h"

#include <strings.h>

#include <algorithm>
#include <utility>

#include "platform/net/CurlLibrary.h"
#include "platform/net/CurlTransport.h"
#include "platform/net/UrlText.h"

namespace rg::net {

namespace {

// "scheme://host:port" of an address, lower case, the scheme's port when it names none; empty
// when it is none.
std::string originOf(const std::string& url) {
  const CurlLibrary& lib = curlLibrary();
  CURLU* u = lib.url();
  if (!u) return {};
  std::string origin;
  if (lib.urlSet(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    for (const auto& [part, flags] :
         {std::pair{CURLUPART_SCHEME, 0u}, std::pair{CURLUPART_HOST, 0u},
          std::pair{CURLUPART_PORT, unsigned{CURLU_DEFAULT_PORT}}}) {
      char* text = nullptr;
      if (lib.urlGet(u, part, &text, flags) == CURLUE_OK && text) {
        origin += detail::lowerAscii(text) + (part == CURLUPART_SCHEME ? "://" : ":");
        lib.free(text);
      }
    }
  }
  lib.urlCleanup(u);
  return origin;
}

}  // namespace

bool RedirectedExchange::sendsOn(int status, const std::string& location) {
  // Any status from 300 to 399 counts, provided the Location is not empty.
  return status >= 300 && status <= 399 && !location.empty();
}

std::string RedirectedExchange::target(const std::string& answered, const std::string& location) {
  const CurlLibrary& lib = curlLibrary();
  CURLU* u = lib.url();
  if (!u) return {};
  std::string address;
  char* text = nullptr;
  // Any scheme is read, so that one the client does not speak is refused as such.
  if (lib.urlSet(u, CURLUPART_URL, answered.c_str(), 0) == CURLUE_OK &&
      lib.urlSet(u, CURLUPART_URL, location.c_str(),
                 CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) == CURLUE_OK &&
      lib.urlGet(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
    address = text;
    lib.free(text);
  }
  lib.urlCleanup(u);
  return address;
}

long RedirectedExchange::timeoutLeftMs(long requestMs) const {
  // Before any redirect, or with no time-out, the request's own value stands. Later the time since
  // the exchange began is subtracted, floored at 1 ms so the result never becomes 0, which would
  // mean no time-out. Example: 30000 ms with 29990 spent gives 10; with 31000 spent, 1.
  if (requestMs <= 0 || redirects_ == 0) return requestMs;
  using namespace std::chrono;
  const auto spent = duration_cast<milliseconds>(steady_clock::now() - began_).count();
  return std::max(1L, requestMs - static_cast<long>(spent));
}

int64_t RedirectedExchange::bodyLeft(int64_t bound, int64_t resumeFrom) const {
  // Example: a bound of 1000, resuming from 200, with 300 bytes taken by earlier answers gives
  // 500. A negative result is clamped to 0.
  return std::max<int64_t>(0, bound - resumeFrom - bodyBytes_);
}

std::optional<HttpRequest> RedirectedExchange::next(const HttpRequest& request, int status,
                                                    const std::string& target, int64_t bodyBytes,
                                                    int64_t headerBytes, Error* error) {
  auto fail = [&](Error e) -> std::optional<HttpRequest> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  // An empty target is how target() reports an address it could not read.
  if (target.empty())
    return fail(httpError(kHttpErrorBadURL, "the address a redirect names cannot be read"));
  // redirects_ is raised before the test, so the sixth redirect fails, and the count stays raised
  // after the failure.
  if (++redirects_ > kMaxRedirects)
    return fail(httpError(kHttpErrorTooManyRedirects,
                          "more than " + std::to_string(kMaxRedirects) + " redirects"));
  // The scheme is the text before the first ':'. A target with no ':' yields the whole string,
  // which fails the check.
  const std::string scheme = detail::lowerAscii(target.substr(0, target.find(':')));
  if (scheme != "http" && scheme != "https")
    return fail(httpError(kHttpErrorUnsupportedURL, scheme));
  // The counters change only after the checks pass. headerBytes replaces the old value because the
  // caller passes the exchange's running total.
  bodyBytes_ += bodyBytes;
  headerBytes_ = headerBytes;
  HttpRequest sent = request;
  sent.url = target;
  // An empty method counts as GET. Examples: POST with 302 becomes GET with no body; PUT with 303
  // becomes GET; POST with 307 is kept.
  const std::string method = request.method.empty() ? "GET" : request.method;
  if ((status == 303 && method != "GET" && method != "HEAD") ||
      ((status == 301 || status == 302) && method == "POST")) {
    sent.method = "GET";
    sent.body.clear();
  }
  // Origins are compared with the hop's own request, not the exchange's first request. Headers are
  // matched without regard to case, and once removed they stay removed for later hops, since sent
  // carries them on.
  if (originOf(sent.url) != originOf(request.url))
    std::erase_if(sent.headers, [](const auto& field) {
      return strcasecmp(field.first.c_str(), "Authorization") == 0 ||
             strcasecmp(field.first.c_str(), "Cookie") == 0;
    });
  return sent;
}

}  // namespace rg::net
