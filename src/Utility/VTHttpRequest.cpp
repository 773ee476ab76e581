/*
 * Builds and posts the captcha JSON requests and hands their answers back. The two
 * VTMobileHttpRequest calls build a body with orderedBody, join the path to the configured base
 * with urlForPath, and send through asyncJsonRequestWithParameter. Its completion decodes the
 * answer's bytes leniently before parsing them as JSON.
 */
#include "src/Utility/VTHttpRequest.h"

#include "platform/foundation/Text.h"
#include "src/Utility/VTConfigHelper.h"

std::string VTHttpRequest::urlForPath(const std::string& path) {
  std::string base = VTConfigHelper::stringForKey("AppNewMobileApi");
  while (!base.empty() && base.back() == '/') base.pop_back();
  size_t skip = 0;
  while (skip < path.size() && path[skip] == '/') ++skip;
  return base + "/" + path.substr(skip);
}

std::string VTHttpRequest::decodeLeniently(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Reset at every position, so a length set by an earlier broken sequence never carries over.
    size_t stretch = 1;
    if (const size_t len = rg::text::utf8CharacterAt(bytes, i, &stretch)) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      // The longest well-formed start of a broken character is replaced by one U+FFFD.
      out += "\xEF\xBF\xBD";
      i += stretch;
    }
  }
  return out;
}

void VTHttpRequest::asyncJsonRequestWithParameter(const rg::Value& parameters,
                                                  const std::string& path, Handler handler) {
  rg::net::HttpRequest request = rg::net::jsonPost(urlForPath(path), parameters, 60);
  request.setHeader("Content-Type", "application/json");
  // The body carries the text-message code and its token: a redirect would post them elsewhere.
  request.followRedirects = false;
  request.maxAnswerBytes = kMaxAnswerBytes;
  rg::net::HttpClient::shared().sendAsync(
      request, [handler](std::optional<rg::net::HttpResponse> response, rg::OptError error) {
        // A request whose caller gave no handler is still sent; its answer is dropped here.
        if (!handler) return;
        // A missing response without an error still reaches the handler as a failure, with an
        // unknown-error code in the HTTP domain.
        if (error || !response) {
          handler(std::move(response), std::nullopt,
                  error ? error
                        : rg::OptError(
                              rg::Error(rg::net::kHttpErrorDomain, rg::net::kHttpErrorUnknown)));
          return;
        }
        rg::Error parseError;
        auto value = rg::net::parseJsonAnswer(decodeLeniently(response->body), &parseError);
        // An answer that is not JSON still passes its response along, together with the parser's
        // error.
        if (!value) {
          handler(std::move(response), std::nullopt, parseError);
          return;
        }
        handler(std::move(response), std::move(value), std::nullopt);
      });
}

namespace {
rg::Value orderedBody(
    std::initializer_list<std::pair<const char*, const std::optional<std::string>*>> members) {
  rg::ValueDict dict;
  for (auto& [name, value] : members) {
    // The body ends at the first absent value and present values after it are dropped, so
    // ("mobile", none, "") gives {"Type":"mobile"}.
    if (!*value) break;
    dict[name] = **value;
  }
  return rg::Value(std::move(dict));
}
}  // namespace

rg::Value VTMobileHttpRequest::captchaRequestBody(const Opt& type, const Opt& identity,
                                                  const Opt& cinema) {
  return orderedBody({{"Type", &type}, {"Identity", &identity}, {"Cinema", &cinema}});
}
rg::Value VTMobileHttpRequest::captchaVerifyBody(const Opt& token, const Opt& code,
                                                 const Opt& disposable) {
  return orderedBody({{"Token", &token}, {"Code", &code}, {"Disposable", &disposable}});
}

void VTMobileHttpRequest::sendMobileCaptchasWithType(const Opt& type, const Opt& identity,
                                                     const Opt&, const Opt& cinema,
                                                     VTHttpRequest::Handler handler) {
  VTHttpRequest::asyncJsonRequestWithParameter(captchaRequestBody(type, identity, cinema),
                                               "/api/captchas/requests", std::move(handler));
}
void VTMobileHttpRequest::verifyMobileCaptchaWithToken(const Opt& token, const Opt& code,
                                                       const Opt& disposable,
                                                       VTHttpRequest::Handler handler) {
  VTHttpRequest::asyncJsonRequestWithParameter(captchaVerifyBody(token, code, disposable),
                                               "api/captchas/verify", std::move(handler));
}
