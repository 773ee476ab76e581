#pragma once
// Following an exchange's redirects. The transport follows them itself, not curl: curl reads the
// body of an answer it follows to its end, past any bound, and never hands it over. Private to
// rg_net.
//
// An exchange is a request and the requests its answers send it on to, and it is one for its
// bounds:
// - at most kMaxRedirects answers send it on (as many as curl follows by default); the next one
//   ends it (kHttpErrorTooManyRedirects);
// - the bodies of the answers that sent it on count against the request's answer bound, with the
//   last answer's body; the header lines of every answer count against kMaxAnswerHeaderBytes;
// - the request's time-out bounds the whole exchange, its redirects included.
//
// The hop rules: an answer sends its request on when it is a 3xx with a Location; the address
// named is read against the address that answered; one that cannot be read ends the exchange
// (kHttpErrorBadURL), and so does one that leaves http and https (kHttpErrorUnsupportedURL).
// The method changes as curl's own following changed it: a 303 sends any method but GET and
// HEAD on as a GET without its body, a 301 or 302 a POST; 307 and 308 keep both. The
// Authorization and Cookie headers go only to the origin they were set for.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"

namespace rg::net {

class RedirectedExchange {
 public:
  static constexpr int kMaxRedirects = 5;

  // Whether an answer of `status` whose Location is `location` sends its request on.
  static bool sendsOn(int status, const std::string& location);
  // The address `location` names, read against `answered` (the address that answered), any
  // scheme; empty when it names none. Needs the HTTP library open.
  static std::string target(const std::string& answered, const std::string& location);

  // What the next request of the exchange may still take: its time-out in milliseconds (0 is
  // none), from the request's own `requestMs`; and the body bytes, of its `bound`, when it
  // resumes a download already holding `resumeFrom` bytes.
  long timeoutLeftMs(long requestMs) const;
  int64_t bodyLeft(int64_t bound, int64_t resumeFrom) const;
  // The body bytes the answers that sent the exchange on took, and the header bytes of all its
  // answers so far.
  int64_t bodyBytesBefore() const { return bodyBytes_; }
  int64_t headerBytes() const { return headerBytes_; }

  // The request that an answer of `status` naming `target` sends `request` on to, or the error
  // that ends the exchange there. The answer took `bodyBytes` of body, and the exchange's header
  // lines came to `headerBytes` with it.
  std::optional<HttpRequest> next(const HttpRequest& request, int status, const std::string& target,
                                  int64_t bodyBytes, int64_t headerBytes, Error* error);

 private:
  int redirects_ = 0;
  int64_t bodyBytes_ = 0;
  int64_t headerBytes_ = 0;
  std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
};

}  // namespace rg::net
