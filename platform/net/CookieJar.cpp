/*
 * Keeps the cookies that answers set and builds the Cookie header for later requests, following
 * the matching rules of RFC 6265. storeFrom parses each Set-Cookie header against the answer's
 * URL, then adds, replaces or removes a cookie keyed by name, domain and path. cookieHeaderFor
 * drops what has expired, keeps the cookies whose domain, path and Secure flag fit the target URL,
 * and orders them. applyTo puts that header on a request. One mutex guards the list and the
 * counter that gives each new cookie its place, so any thread may call these.
 */
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/net/CurlLibrary.h"
#include "platform/net/HttpClient.h"
#include "platform/net/UrlText.h"

namespace rg::net {

namespace {

// order is the counter value from when the cookie was first stored and breaks ties between equal
// path lengths. A hostOnly cookie goes only to exactly its domain; any other also goes to the
// hosts below it.
struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case, no leading dot
  bool hostOnly = true;
  std::string path;
  bool secure = false;
  std::optional<std::chrono::system_clock::time_point> expires;  // none: for the session
  uint64_t order = 0;
};

using detail::lowerAscii;
using detail::trimmed;
using detail::UrlParts;

// Anything holding ':' or '[' (IPv6), or made only of digits and dots, counts as an address and is
// never matched by suffix.
bool isIpAddress(const std::string& host) {
  return host.find(':') != std::string::npos || host.find('[') != std::string::npos ||
         host.find_first_not_of("0123456789.") == std::string::npos;
}

// RFC 6265 5.1.3
bool domainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  if (isIpAddress(host)) return false;
  // The suffix must start after a dot: pay.example.com matches example.com (character 3 is '.'),
  // but badexample.com does not (character 2 is 'd').
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// RFC 6265 5.1.4
std::string defaultPath(const std::string& requestPath) {
  // Gives the directory of the request path: /svc/login gives /svc, /login gives /, and a path not
  // starting with '/' gives /.
  if (requestPath.empty() || requestPath[0] != '/') return "/";
  auto slash = requestPath.rfind('/');
  if (slash == 0) return "/";
  return requestPath.substr(0, slash);
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
  if (requestPath == cookiePath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  // A prefix counts only at a segment boundary: /svc matches /svc/order/1 but not /svcx.
  // cookiePath is never empty, since defaultPath and the accepted Path attribute both start with
  // '/'.
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

std::optional<Cookie> parseSetCookie(const std::string& header, const UrlParts& origin,
                                     std::chrono::system_clock::time_point now) {
  // Name and value come from the text before the first ';'. No '=' there, or an empty name,
  // refuses the whole cookie.
  auto semi = header.find(';');
  std::string pair = header.substr(0, semi);
  auto eq = pair.find('=');
  if (eq == std::string::npos) return std::nullopt;
  Cookie c;
  c.name = trimmed(std::string_view(pair).substr(0, eq));
  c.value = trimmed(std::string_view(pair).substr(eq + 1));
  if (c.name.empty()) return std::nullopt;
  // Without attributes, the cookie is host-only for the answering host, with the directory of the
  // answered path.
  c.domain = origin.host;
  c.path = defaultPath(origin.path);
  std::optional<std::chrono::system_clock::time_point> maxAgeExpiry, dateExpiry;
  while (semi != std::string::npos) {
    size_t next = header.find(';', semi + 1);
    std::string attr =
        header.substr(semi + 1, next == std::string::npos ? std::string::npos : next - semi - 1);
    semi = next;
    auto aeq = attr.find('=');
    std::string key = lowerAscii(trimmed(std::string_view(attr).substr(0, aeq)));
    std::string value =
        aeq == std::string::npos ? std::string() : trimmed(std::string_view(attr).substr(aeq + 1));
    if (key == "domain") {
      std::string d = lowerAscii(value);
      while (!d.empty() && d.front() == '.') d.erase(0, 1);
      // A Domain made only of dots is ignored, and the cookie stays host-only.
      if (d.empty()) continue;
      // A cookie may only be set for the answering host or a domain above it.
      if (!domainMatches(origin.host, d)) return std::nullopt;
      c.domain = d;
      c.hostOnly = false;
    } else if (key == "path") {
      // A Path not starting with '/' is ignored, and the default is kept.
      if (!value.empty() && value[0] == '/') c.path = value;
    } else if (key == "secure") {
      c.secure = true;
    } else if (key == "max-age") {
      bool negative = !value.empty() && value[0] == '-';
      std::string digits = negative ? value.substr(1) : value;
      // Values that are not digits are ignored, and more than 12 digits are clamped so stoll
      // cannot overflow. Zero or a negative value sets the earliest time point, so the cookie
      // counts as expired at once.
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      long long seconds = digits.size() > 12 ? 999999999999LL : std::stoll(digits);
      if (negative || seconds == 0)
        maxAgeExpiry = std::chrono::system_clock::time_point::min();
      else
        maxAgeExpiry = now + std::chrono::seconds(seconds);
    } else if (key == "expires") {
      const CurlLibrary& lib = curlLibrary();
      // curlLibrary() waits until libcurl is open. If it could not be opened, Expires is ignored,
      // as is any date getdate cannot read (-1).
      time_t t = lib.ready() ? lib.getdate(value.c_str(), nullptr) : -1;
      if (t != -1) dateExpiry = std::chrono::system_clock::from_time_t(t);
    }
  }
  // Max-Age wins over Expires.
  c.expires = maxAgeExpiry ? maxAgeExpiry : dateExpiry;
  return c;
}

}  // namespace

struct CookieJar::Impl {
  mutable std::mutex mutex;
  std::vector<Cookie> cookies;
  uint64_t counter = 0;
};

CookieJar::CookieJar() : impl_(std::make_unique<Impl>()) {}
CookieJar::~CookieJar() = default;

void CookieJar::storeFrom(const HttpResponse& response) {
  UrlParts origin = detail::urlParts(response.url);
  if (origin.host.empty()) return;
  auto now = std::chrono::system_clock::now();
  std::lock_guard lock(impl_->mutex);
  for (const auto& header : response.headerValues("Set-Cookie")) {
    auto cookie = parseSetCookie(header, origin, now);
    if (!cookie) continue;
    auto& list = impl_->cookies;
    // The same name, domain and path mean the same cookie. An expired newcomer deletes it;
    // otherwise the newcomer overwrites it.
    auto same = std::find_if(list.begin(), list.end(), [&](const Cookie& c) {
      return c.name == cookie->name && c.domain == cookie->domain && c.path == cookie->path;
    });
    bool expired = cookie->expires && *cookie->expires <= now;
    if (same != list.end()) {
      cookie->order = same->order;  // a replaced cookie keeps its place
      if (expired)
        list.erase(same);
      else
        *same = *cookie;
    } else if (!expired) {
      cookie->order = impl_->counter++;
      list.push_back(*cookie);
    }
  }
}

std::string CookieJar::cookieHeaderFor(const std::string& url) const {
  UrlParts target = detail::urlParts(url);
  if (target.host.empty()) return {};
  auto now = std::chrono::system_clock::now();
  std::lock_guard lock(impl_->mutex);
  auto& list = impl_->cookies;
  // Expired cookies are removed here as well as on store, because a stored cookie expires as time
  // passes.
  std::erase_if(list, [&](const Cookie& c) { return c.expires && *c.expires <= now; });
  std::vector<const Cookie*> matching;
  for (const auto& c : list) {
    bool hostOk = c.hostOnly ? target.host == c.domain : domainMatches(target.host, c.domain);
    if (!hostOk || !pathMatches(target.path, c.path)) continue;
    // Secure cookies go only over https.
    if (c.secure && target.scheme != "https") continue;
    matching.push_back(&c);
  }
  // Longer paths first, then the order they were first set (RFC 6265 5.4).
  std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->order < b->order;
  });
  std::string out;
  for (const Cookie* c : matching) {
    if (!out.empty()) out += "; ";
    out += c->name + "=" + c->value;
  }
  return out;
}

void CookieJar::applyTo(HttpRequest& request) const {
  std::string header = cookieHeaderFor(request.url);
  // An empty header leaves the request as it is, including any Cookie header already on it.
  if (!header.empty()) request.setHeader("Cookie", header);
}

void CookieJar::clear() {
  std::lock_guard lock(impl_->mutex);
  impl_->cookies.clear();
}

}  // namespace rg::net
