/*
 * Builds HTTP requests, sends them through a replaceable transport and turns what comes back into
 * responses or errors of one error domain. sendSync checks the cancel flag and calls the transport
 * held in process-wide state, making the libcurl one on first use. It then passes the result to
 * settle, which fills the MIME type and URL and turns a refused status into an error. sendAsync
 * either lets a CurlTransport drive the transfer on the main loop or runs sendSync on the global
 * queue, and in both cases answer reports to the handler, giving a cancellation error instead when
 * the task was cancelled. Header lookup ignores case throughout, and the remaining helpers encode
 * forms and JSON bodies, read hosts, and word errors and statuses in Chinese.
 */
#include "platform/net/HttpClient.h"

#include <strings.h>

#include <cctype>
#include <mutex>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/net/CurlLibrary.h"
#include "platform/net/CurlTransport.h"
#include "platform/net/UrlText.h"

namespace rg::net {

namespace detail {

// Each byte goes through unsigned char so that bytes above 127, such as those of UTF-8 text, never
// reach tolower as negative values.
std::string lowerAscii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Drops leading and trailing characters found in blanks, and a view made only of them, or empty,
// gives "". Example with blanks " ": "  a b " has b = 2 and its last non-blank at 4, so the length
// is 4 - 2 + 1 = 3 and the result is "a b".
std::string trimmed(std::string_view s, std::string_view blanks) {
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(blanks) - b + 1));
}

std::string hostAsWritten(std::string_view url) {
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      !std::isalpha(static_cast<unsigned char>(url[0])))
    return {};
  for (char c : url.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  // Exactly "://" must follow the scheme, so "http:/host.test/x" gives "".
  if (url.substr(colon, 3) != "://") return {};
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host;
  // A bracketed IPv6 host keeps its brackets and the colons inside them are not read as a port:
  // "[::1]:8080" gives "[::1]". A '[' with no ']' gives "".
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return {};
    host = authority.substr(0, close + 1);
  } else {
    // With no ':' the find gives npos and the whole authority is the host.
    host = authority.substr(0, authority.find(':'));
  }
  return lowerAscii(std::string(host));
}

// Parses with libcurl's URL API. CURLU_NON_SUPPORT_SCHEME lets schemes libcurl cannot fetch still
// yield their parts. When the library is not ready or no handle is made, all three parts come back
// empty; when parsing fails only the path is set, to "/".
UrlParts urlParts(const std::string& url) {
  UrlParts p;
  const CurlLibrary& lib = curlLibrary();
  CURLU* u = lib.ready() ? lib.url() : nullptr;
  if (!u) return p;
  if (lib.urlSet(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    // Each part libcurl hands out is released with the library's own free, and a part that is
    // absent leaves its field as it was.
    auto part = [u, &lib](CURLUPart which, std::string& out, bool lower) {
      char* s = nullptr;
      if (lib.urlGet(u, which, &s, 0) == CURLUE_OK && s) {
        out = lower ? lowerAscii(s) : std::string(s);
        lib.free(s);
      }
    };
    // Scheme and host are lowered so callers can compare them directly; the path keeps its case.
    part(CURLUPART_SCHEME, p.scheme, true);
    part(CURLUPART_HOST, p.host, true);
    part(CURLUPART_PATH, p.path, false);
  }
  // The handle is released whether or not the parse succeeded.
  lib.urlCleanup(u);
  if (p.path.empty())
    p.path.push_back('/');  // assigning a literal trips a false -Wrestrict in g++ 12
  return p;
}

}  // namespace detail

namespace {

using detail::lowerAscii;
using detail::trimmed;

// Header names match regardless of ASCII case, as strcasecmp compares them.
bool sameName(const std::string& a, const std::string& b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// What a phone set to Chinese says of each failure.
const char* describe(int code) {
  // Any code not listed, kHttpErrorUnknown among them, gets the generic unknown-error text.
  switch (code) {
    case kHttpErrorCancelled:
      return "已取消。";
    case kHttpErrorBadURL:
      return "网址无效。";
    case kHttpErrorUnsupportedURL:
      return "不支持的网址。";
    case kHttpErrorTimedOut:
      return "请求超时。";
    case kHttpErrorCannotFindHost:
      return "未能找到使用指定主机名的服务器。";
    case kHttpErrorCannotConnect:
      return "未能连接到服务器。";
    case kHttpErrorNetworkConnectionLost:
      return "网络连接已中断。";
    case kHttpErrorTooManyRedirects:
      return "重定向次数过多。";
    case kHttpErrorNotConnected:
      return "似乎已断开与互联网的连接。";
    case kHttpErrorBadServerResponse:
      return "服务器的应答无效。";
    case kHttpErrorSecureConnectionFailed:
      return "发生了SSL错误，无法建立与该服务器的安全连接。";
    default:
      return "发生了未知错误。";
  }
}

}  // namespace

// The code is kept as given while the description comes from describe, so callers branch on the
// code and show the description.
Error httpError(int code, const std::string& reason) {
  return Error(kHttpErrorDomain, code, describe(code), reason);
}

// Errors of any other domain, JSON errors for one, always give false.
bool requestNeverSent(const Error& error) {
  if (error.domain != kHttpErrorDomain) return false;
  switch (error.code) {
    case kHttpErrorBadURL:
    case kHttpErrorUnsupportedURL:
    case kHttpErrorNotConnected:
    case kHttpErrorCannotFindHost:
    case kHttpErrorCannotConnect:
    case kHttpErrorSecureConnectionFailed:
      return true;
    default:
      return false;
  }
}

// The code is always kHttpErrorBadServerResponse, whatever the status. Example: 500 gives the
// description "服务器出错（500 内部服务器错误）。" and the failure reason "HTTP status 500".
Error statusError(int status) {
  const std::string code = std::to_string(status);
  return Error(kHttpErrorDomain, kHttpErrorBadServerResponse,
               "服务器出错（" + code + " " + statusText(status) + "）。", "HTTP status " + code);
}

// Splits Content-Type at ';'. The first piece, trimmed and lowered, becomes mimeType, and every
// later piece named charset in any case sets textEncoding, so the last one wins. Example:
// "text/xml; charset=\"UTF-8\"" gives "text/xml" and "utf-8". With no Content-Type header both
// fields stay as they were.
void fillContentType(HttpResponse& response) {
  std::string ct = response.header("Content-Type");
  if (ct.empty()) return;
  auto parts = ct.find(';');
  response.mimeType = lowerAscii(trimmed(std::string_view(ct).substr(0, parts)));
  // Cleared so that a Content-Type without a charset reports "" and not an earlier value.
  response.textEncoding.clear();
  // parts is the ';' that opens the current parameter and next the one after it; for the last
  // parameter next is npos and the parameter runs to the end.
  while (parts != std::string::npos) {
    size_t next = ct.find(';', parts + 1);
    std::string param = trimmed(std::string_view(ct).substr(
        parts + 1, next == std::string::npos ? std::string::npos : next - parts - 1));
    auto eq = param.find('=');
    // A parameter without '=' is skipped.
    if (eq != std::string::npos && sameName(trimmed(param.substr(0, eq)), "charset")) {
      std::string value = trimmed(param.substr(eq + 1));
      // Quotes are stripped only when they close both ends; a lone quote stays in the value.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
      response.textEncoding = lowerAscii(value);
    }
    parts = next;
  }
}

// ---- request and response ----

void HttpRequest::setHeader(const std::string& name, const std::string& value) {
  // The first entry whose name matches in any case takes the new value but keeps its spelling and
  // place, and every later match is erased. Example: "Content-Type"="a" plus an appended
  // "content-type"="dup", set as "CONTENT-TYPE"="b", leaves one "Content-Type"="b" where the first
  // was.
  bool replaced = false;
  for (auto it = headers.begin(); it != headers.end();) {
    if (sameName(it->first, name)) {
      if (!replaced) {
        it->second = value;
        replaced = true;
        ++it;
      } else {
        // erase returns the next entry, so the iterator is not advanced again here.
        it = headers.erase(it);
      }
    } else {
      ++it;
    }
  }
  // A new name goes at the end, so headers are sent in the order they were first set.
  if (!replaced) headers.emplace_back(name, value);
}

// The first match in list order wins; a missing name gives "".
std::string HttpRequest::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (sameName(n, name)) return v;
  return {};
}

std::string HttpResponse::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (sameName(n, name)) return v;
  return {};
}

// Every match in received order, as repeated headers such as Set-Cookie need.
std::vector<std::string> HttpResponse::headerValues(const std::string& name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers)
    if (sameName(n, name)) out.push_back(v);
  return out;
}

// Only a value of 1 to 18 plain digits is read. Eighteen digits stay below 2^63, so stoll cannot
// overflow; a sign, a blank or a longer value gives -1. Only the first Content-Length header is
// looked at.
int64_t HttpResponse::expectedContentLength() const {
  std::string v = header("Content-Length");
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 18)
    return -1;
  return std::stoll(v);
}

// ---- client ----

namespace {
// The transport lives here and not in the HttpClient object, so every client shares it; the mutex
// guards it.
struct ClientState {
  std::mutex mutex;
  std::shared_ptr<HttpTransport> transport;
};
ClientState& state() {
  // Never destroyed: a worker may still be sending when the process exits.
  static ClientState& s = *new ClientState;
  return s;
}
}  // namespace

// The reset hook is registered once, by the initialization of a function-local static, and
// installs nullptr, so the next use makes a libcurl transport again.
HttpClient& HttpClient::shared() {
  static HttpClient client;
  static const bool registered =
      (registerSharedReset("HttpClient", [] { client.setTransport(nullptr); }), true);
  (void)registered;
  return client;
}

// Passing nullptr clears the transport; transport() then makes the libcurl one again on its next
// call.
void HttpClient::setTransport(std::shared_ptr<HttpTransport> transport) {
  std::lock_guard lock(state().mutex);
  state().transport = std::move(transport);
}

// The default transport is made under the lock, so concurrent first calls make only one. Callers
// hold their own shared_ptr, so a transport replaced during a send lives until that send returns.
std::shared_ptr<HttpTransport> HttpClient::transport() const {
  std::lock_guard lock(state().mutex);
  if (!state().transport) state().transport = makeCurlTransport();
  return state().transport;
}

namespace {
// What a transport gave, as the client answers it: defaults filled, a refused status an error.
std::optional<HttpResponse> settle(std::optional<HttpResponse> response, Error transportError,
                                   const HttpRequest& request, bool requireSuccess, Error* error) {
  // The error is written only when the caller gave a place for it; the result is always empty.
  auto fail = [&](Error e) -> std::optional<HttpResponse> {
    if (error) *error = std::move(e);
    return std::nullopt;
  };
  if (!response) {
    // A transport that failed without naming an error domain is reported as kHttpErrorUnknown, so
    // no failure reaches the caller with an empty error.
    if (transportError.domain.empty()) transportError = httpError(kHttpErrorUnknown);
    return fail(std::move(transportError));
  }
  // The type is read from Content-Type only when the transport left it empty.
  if (response->mimeType.empty()) fillContentType(*response);
  // A transport that gave no URL gets the request's.
  if (response->url.empty()) response->url = request.url;
  // Example: 204 passes, while 199 and 300 fail. With requireSuccess false every status, 500
  // included, comes back as a response.
  if (requireSuccess && (response->status < 200 || response->status > 299)) {
    return fail(statusError(response->status));
  }
  return response;
}

// Hands an answer to the handler, on the main thread.
void answer(const std::shared_ptr<HttpTask>& task, HttpHandler& handler,
            std::optional<HttpResponse> response, OptError err) {
  // A task cancelled after its answer arrived still reports the cancellation: whoever cancelled
  // no longer wants the answer.
  if (!handler) return;
  // The cancellation check is made when the answer is handed over, on the main thread, not when
  // the transfer ended.
  if (task->isCancelled())
    handler(std::nullopt, httpError(kHttpErrorCancelled));
  else
    handler(std::move(response), std::move(err));
}

// Hands an answer to the handler on the main thread, once, from the loop.
void deliver(const std::shared_ptr<HttpTask>& task, HttpHandler handler,
             std::optional<HttpResponse> response, OptError err) {
  // The posted closure owns the task, the handler and the result until it runs; it is mutable so
  // that answer can move them out.
  RunLoop::main().post([task, handler = std::move(handler), response = std::move(response),
                        err = std::move(err)]() mutable {
    answer(task, handler, std::move(response), std::move(err));
  });
}
}  // namespace

// Only sets the flag. sendSync hands the flag to the transport, and a transfer on the main loop
// looks at it when the loop wakes.
void HttpTask::cancel() {
  cancelled_ = true;
  // A transfer the main loop drives is ended by the loop: let it look.
  RunLoop::main().wake();
}

std::optional<HttpResponse> HttpClient::sendSync(const HttpRequest& request, Error* error,
                                                 bool requireSuccess,
                                                 const std::atomic<bool>* cancelled) {
  // A flag already set ends the call before the transport is asked, so nothing is sent.
  if (cancelled && cancelled->load()) {
    if (error) *error = httpError(kHttpErrorCancelled);
    return std::nullopt;
  }
  Error transportError;
  // transport() takes the lock only to fetch the pointer; send runs without it, so sends on
  // several threads run at once.
  auto response = transport()->send(request, &transportError, cancelled);
  return settle(std::move(response), std::move(transportError), request, requireSuccess, error);
}

std::shared_ptr<HttpTask> HttpClient::sendAsync(const HttpRequest& request, HttpHandler handler,
                                                bool requireSuccess) {
  auto task = std::make_shared<HttpTask>();
  auto chosen = transport();
  // Only the libcurl transport can be driven by the main loop; a fake or any other transport takes
  // the worker path below.
  if (auto* curl = dynamic_cast<CurlTransport*>(chosen.get())) {
    // No worker and no hand-back: the main loop waits on the transfer's sockets itself, and an
    // answer that ends alone in one of its rounds goes to the handler there.
    auto done = [task, handler, url = request.url, requireSuccess](
                    std::optional<HttpResponse> response, Error transportError,
                    bool alone) mutable {
      // settle reads only the request's URL, so the closure keeps a copy of that URL instead of
      // the whole request.
      HttpRequest answered;
      answered.url = std::move(url);
      Error error;
      response =
          settle(std::move(response), std::move(transportError), answered, requireSuccess, &error);
      OptError err;
      if (!response) err = std::move(error);
      // When the answer is not alone in its round, it is posted through deliver and runs as a
      // later task of the loop.
      if (alone)
        answer(task, handler, std::move(response), std::move(err));
      else
        deliver(task, std::move(handler), std::move(response), std::move(err));
    };
    // done holds its own copy of handler, so when sendOnMainLoop returns false the handler is
    // still intact for the worker path.
    if (curl->sendOnMainLoop(request, task, std::move(done))) return task;
  }
  // On a global-queue thread, sendSync receives the task's flag, so cancel() reaches the blocking
  // send, and the result is posted back to the main loop.
  dispatchGlobal([this, task, request, handler = std::move(handler), requireSuccess]() mutable {
    Error error;
    auto response = sendSync(request, &error, requireSuccess, task->cancelFlag());
    OptError err;
    // Only a failure carries an error; a success hands the handler an empty OptError.
    if (!response) err = error;
    deliver(task, std::move(handler), std::move(response), std::move(err));
  });
  // The task is returned before any answer exists, so the handler never runs inside sendAsync.
  return task;
}

// ---- helpers ----

std::string urlEncode(std::string_view text) {
  // Every byte other than ASCII letters, digits, '-', '.', '_' and '~' becomes %XX in upper-case
  // hex, one escape per UTF-8 byte: 'é' (C3 A9) gives "%C3%A9" and a space gives "%20". The
  // reserve covers the case where every byte is escaped.
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Pairs are joined with '&' in list order, and both name and value are escaped in full. A space is
// therefore "%20", not '+', and {"q","1+1=2"} gives "q=1%2B1%3D2". An empty list gives "".
std::string formEncode(const HeaderList& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += urlEncode(name) + "=" + urlEncode(value);
  }
  return out;
}

namespace {
// The content type goes through setHeader, so a later setHeader on the returned request replaces
// it rather than adding a second one.
HttpRequest post(const std::string& url, const char* contentType, std::string body,
                 double timeoutSeconds) {
  HttpRequest r;
  r.url = url;
  r.method = "POST";
  r.timeoutSeconds = timeoutSeconds;
  r.setHeader("Content-Type", contentType);
  r.body = std::move(body);
  return r;
}
}  // namespace

HttpRequest formPost(const std::string& url, const HeaderList& fields, double timeoutSeconds) {
  return post(url, "application/x-www-form-urlencoded", formEncode(fields), timeoutSeconds);
}

HttpRequest jsonPost(const std::string& url, const Value& body, double timeoutSeconds) {
  return post(url, "application/json", json::write(body), timeoutSeconds);
}

// A success, or a failure with no place for the error, is returned as it is. A JSON value too
// large to hold becomes kHttpErrorBadServerResponse, and every other parse error keeps the JSON
// error's own domain and code.
std::optional<Value> parseJsonAnswer(std::string_view body, Error* error) {
  Error jsonError;
  auto value = json::parse(body, &jsonError);
  if (value || !error) return value;
  if (jsonError.code == json::kJsonErrorCannotHold)
    *error = httpError(kHttpErrorBadServerResponse, "the answer's JSON cannot be held in memory");
  else
    *error = std::move(jsonError);
  return value;
}

std::string hostOf(const std::string& url) {
  // An empty address gives "" without touching libcurl; otherwise the host is libcurl's, lowered,
  // and "" when the parse fails.
  return url.empty() ? std::string() : detail::urlParts(url).host;
}

// Listed codes have their own text; any other code gets the text of its hundred, so 418 reads as a
// client error, and anything below 100 or from 600 on reads as unknown.
std::string statusText(int status) {
  switch (status) {
    case 200:
      return "无错误";
    case 201:
      return "已创建";
    case 202:
      return "已接受";
    case 204:
      return "无内容";
    case 206:
      return "部分内容";
    case 300:
      return "多种选择";
    case 301:
      return "已永久移动";
    case 302:
      return "已找到";
    case 303:
      return "参见其他";
    case 304:
      return "未修改";
    case 307:
      return "临时重定向";
    case 308:
      return "永久重定向";
    case 400:
      return "错误的请求";
    case 401:
      return "未授权";
    case 402:
      return "需要付款";
    case 403:
      return "禁止访问";
    case 404:
      return "未找到";
    case 405:
      return "不允许的方法";
    case 406:
      return "无法接受";
    case 407:
      return "需要代理认证";
    case 408:
      return "请求超时";
    case 409:
      return "冲突";
    case 410:
      return "已不存在";
    case 411:
      return "需要长度";
    case 412:
      return "前提条件失败";
    case 413:
      return "请求过大";
    case 414:
      return "请求的网址过长";
    case 415:
      return "不支持的媒体类型";
    case 416:
      return "请求的范围无法满足";
    case 429:
      return "请求过多";
    case 500:
      return "内部服务器错误";
    case 501:
      return "未实现";
    case 502:
      return "网关错误";
    case 503:
      return "服务不可用";
    case 504:
      return "网关超时";
    case 505:
      return "不支持的版本";
    default:
      if (status >= 100 && status < 200) return "信息";
      if (status >= 200 && status < 300) return "成功";
      if (status >= 300 && status < 400) return "已重定向";
      if (status >= 400 && status < 500) return "客户端错误";
      if (status >= 500 && status < 600) return "服务器错误";
      return "未知";
  }
}

}  // namespace rg::net
