#pragma once
// A phone-service request: one SOAP 1.1 envelope for one action, written once when the request
// is made.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/net/HttpClient.h"
#include "src/service/VTParameters.h"

class VTWebServiceRequest {
 public:
  // The service account: "userId" and "userPass" from the application configuration.
  static VTParameters shareParameters();
  // The shared parameters with `parameters` over them, for the configured endpoint and
  // namespace, with a 10-second time-out.
  static std::shared_ptr<VTWebServiceRequest> phoneRequestWithAction(
      const std::string& action, const VTParameters& parameters = {});
  // Upper-case MD5 over the GB18030 bytes of "userId=…&userPass=…" (configured account) followed by
  // "&name=value" per listed name ("userId"/"userPass" skipped, a missing value reads "(null)").
  static std::string generateCheckValueWithParamters(const VTParameters& parameters,
                                                     const std::vector<std::string>& keyArray);

  // Upper-case MD5 over the GB18030 bytes of "name=value&name=value" for the listed names only
  // (no service account; a missing value reads "(null)"); nothing for an empty map or list.
  static std::optional<std::string> generateCheckValueWithOutUserIdAndUserPass(
      const VTParameters& parameters, const std::vector<std::string>& keyArray);

  VTWebServiceRequest(const std::string& serviceUrl, const std::string& actionNamespace,
                      const std::string& action, const VTParameters& parameters,
                      double timeoutInterval);

  const std::string& actionNamespace() const { return actionNamespace_; }
  const std::string& action() const { return action_; }
  const VTParameters& parameters() const { return parameters_; }
  // Later changes do not rewrite the envelope or the header fields.
  void setActionNamespace(std::string v) { actionNamespace_ = std::move(v); }
  void setAction(std::string v) { action_ = std::move(v); }
  void setParameters(VTParameters v) { parameters_ = std::move(v); }

  // The URL request: method, header fields, body, time-out, cache policy.
  const rg::net::HttpRequest& urlRequest() const { return request_; }
  std::string description() const;
  // Why this request cannot be sent (a parameter that is not UTF-8, no service account); the
  // call then ends with this error and sends nothing.
  const rg::OptError& buildError() const { return buildError_; }

 private:
  void generateSoap11Request();
  std::string writeWithLibxml() const;
  rg::net::HttpRequest request_;
  std::string actionNamespace_;
  std::string action_;
  VTParameters parameters_;
  rg::OptError buildError_;
};

// The most bytes a phone-service answer may have; a larger one fails as an unusable answer (the
// HTTP client's "服务器的应答无效。") before it is read on. The largest answers are a hall's seats
// and a cinema's shows of a day (23 KB and 7 KB in the seed), well under a megabyte even for the
// largest hall or the busiest cinema; 8 MB leaves room for far more.
inline constexpr int64_t kVTMaxAnswerBytes = int64_t{8} << 20;

// Error domain and codes of requests refused before sending.
inline constexpr const char* kVTRequestErrorDomain = "VTWebServiceRequestErrorDomain";
inline constexpr int kVTRequestErrorEncoding = 1;       // a name or value is not UTF-8
inline constexpr int kVTRequestErrorConfiguration = 2;  // the service account is not configured
