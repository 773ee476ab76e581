#pragma once
// The JSON interface of the SMS captcha, beside the phone service.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/net/HttpClient.h"

class VTHttpRequest {
 public:
  // (HTTP response or nothing, JSON answer or nothing, error or nothing), on the main thread.
  using Handler = std::function<void(std::optional<rg::net::HttpResponse>, std::optional<rg::Value>,
                                     rg::OptError)>;
  // Posts `parameters` as JSON to "AppNewMobileApi" joined with `path` by exactly one "/". A
  // redirect is not followed: it arrives as an error.
  static void asyncJsonRequestWithParameter(const rg::Value& parameters, const std::string& path,
                                            Handler handler);
  // The answer's bytes as UTF-8, each invalid sequence replaced by U+FFFD; read before parsing.
  static std::string decodeLeniently(std::string_view bytes);
  // The address a path is posted to.
  static std::string urlForPath(const std::string& path);
  // The most a captcha answer can be: a token or a code and a message, a few hundred bytes.
  static constexpr int64_t kMaxAnswerBytes = int64_t{32} << 10;
};

class VTMobileHttpRequest {
 public:
  using Opt = std::optional<std::string>;
  // {"Type","Identity","Cinema"} to "/api/captchas/requests"; the object ends at the first absent
  // value; the metadata is not sent.
  static void sendMobileCaptchasWithType(const Opt& type, const Opt& identity, const Opt& metadata,
                                         const Opt& cinema, VTHttpRequest::Handler handler);
  // {"Token","Code","Disposable"} to "api/captchas/verify", same rule.
  static void verifyMobileCaptchaWithToken(const Opt& token, const Opt& code, const Opt& disposable,
                                           VTHttpRequest::Handler handler);
  // The JSON bodies these send (tests).
  static rg::Value captchaRequestBody(const Opt& type, const Opt& identity, const Opt& cinema);
  static rg::Value captchaVerifyBody(const Opt& token, const Opt& code, const Opt& disposable);
};
