#pragma once
// The one SOAP 1.1 HTTP binding of the authentication, verification and payment services.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "src/soap/SoapTypes.h"

// Error domains and codes of a call.
inline constexpr const char* kSoapHTTPErrorDomain = "basicHttpEndpointBindingResponseHTTP";
inline constexpr const char* kSoapXMLErrorDomain = "basicHttpEndpointBindingResponseXML";
// A fault that names no reason.
inline constexpr const char* kSoapFaultErrorDomain = "basicHttpEndpointBindingResponseFault";
inline constexpr const char* kSoapFaultGenericMessage = "服务暂时无法完成请求，请稍后再试";
inline constexpr int kSoapXMLErrorParse = 1;  // "Errors while parsing returned XML"
// Outcomes the callers would otherwise be left without (every call ends in one outcome).
inline constexpr int kSoapXMLErrorEmptyAnswer = 2;       // no bytes, or no Body
inline constexpr int kSoapXMLErrorMissingElement = 3;    // neither fault nor the expected element
inline constexpr int kSoapXMLErrorMissingParameter = 4;  // no request element to send
// A created payment whose id the client cannot hold (none, or beyond 64 bits).
inline constexpr int kSoapXMLErrorPaymentId = 5;
// What the customer reads of an empty answer or one without the expected element (the English
// detail is for the log alone).
inline constexpr const char* kSoapUnusableAnswerDescription = "服务器的应答无效。";
// The most bytes an answer of these services may have; a larger one fails as an unusable answer
// (the HTTP client's "服务器的应答无效。") before it is read on. Each answer carries one record (a
// sign-in, a verification, a payment) of a few kilobytes at most; the seed's largest is under
// 2 KB, so 1 MB leaves room for hundreds of times that.
inline constexpr int64_t kSoapMaxAnswerBytes = int64_t{1} << 20;
// A server's authentication challenge that came again after it was answered, or that the binding
// has no credential for.
inline constexpr const char* kSoapAuthErrorDomain = "Connection Authentication";
inline constexpr const char* kSoapAuthErrorDescription = "Authentication Error";
// A request refused before anything is sent: a value is not UTF-8, as the envelope declares.
inline constexpr const char* kSoapRequestErrorDomain = "basicHttpEndpointBindingRequest";
inline constexpr int kSoapRequestErrorEncoding = 1;

// Ordered name → value map of the envelope's header and body entries.
using SoapElementMap = std::vector<std::pair<std::string, std::shared_ptr<SoapObject>>>;

struct basicHttpEndpointBindingResponse {
  std::vector<std::shared_ptr<SoapObject>> headers;  // always empty
  std::optional<std::vector<std::shared_ptr<SoapObject>>> bodyParts;
  rg::OptError error;
};

class basicHttpEndpointBindingOperation;

class basicHttpEndpointBindingResponseDelegate {
 public:
  virtual ~basicHttpEndpointBindingResponseDelegate() = default;
  virtual void completedWithResponse(basicHttpEndpointBindingOperation& operation,
                                     const basicHttpEndpointBindingResponse& response) = 0;
};

class basicHttpEndpointBinding : public basicHttpEndpointBindingResponseDelegate,
                                 public std::enable_shared_from_this<basicHttpEndpointBinding> {
 public:
  static std::shared_ptr<basicHttpEndpointBinding> initWithAddress(const std::string& address);

  const std::string& address() const { return address_; }
  void setAddress(std::string a) { address_ = std::move(a); }
  double defaultTimeout() const { return defaultTimeout_; }
  void setDefaultTimeout(double s) { defaultTimeout_ = s; }
  // Cookies of the last answer, sent with this binding's next request.
  rg::net::CookieJar& cookies() { return cookies_; }
  // Adds a cookie, given as the text of a "Set-Cookie" header field, for `address`; an absent one
  // is ignored. The next answer's cookies replace it as they replace any other.
  void addCookie(const std::optional<std::string>& cookie);
  // The credential offered at a server's authentication challenge (HTTP Basic). A challenge that
  // comes again after it was answered, or one the binding cannot answer (no user name, no Basic
  // scheme offered), ends the call in kSoapAuthErrorDomain.
  const std::optional<std::string>& authUsername() const { return authUsername_; }
  void setAuthUsername(std::optional<std::string> name) { authUsername_ = std::move(name); }
  const std::optional<std::string>& authPassword() const { return authPassword_; }
  void setAuthPassword(std::optional<std::string> password) { authPassword_ = std::move(password); }

  // Runs the operation on the calling thread and returns its response once it has completed.
  // It blocks that thread on the network: call it from the global queue, never the main thread
  // (the service classes' call… functions do exactly that).
  basicHttpEndpointBindingResponse performSynchronousOperation(
      const std::shared_ptr<basicHttpEndpointBindingOperation>& operation);
  // Runs it on the global queue; the delegate is told on the main thread.
  void performAsynchronousOperation(std::shared_ptr<basicHttpEndpointBindingOperation> operation);
  void completedWithResponse(basicHttpEndpointBindingOperation& operation,
                             const basicHttpEndpointBindingResponse& response) override;

  // Posts the envelope and hands the answer to the operation. An envelope that is not UTF-8 is
  // refused (kSoapRequestErrorDomain) before anything is sent.
  void sendHTTPCallUsingBody(const std::string& body, const std::string& soapAction,
                             basicHttpEndpointBindingOperation& operation);

  static constexpr const char* kUserAgent = "ReelGate SOAP client/1.0";

#include "src/soap/SoapBindingOperations.inc"

 private:
  std::string address_;
  double defaultTimeout_ = 20.0;
  rg::net::CookieJar cookies_;
  std::optional<std::string> authUsername_;
  std::optional<std::string> authPassword_;
  bool synchronousOperationComplete_ = false;
};

class basicHttpEndpointBindingOperation
    : public std::enable_shared_from_this<basicHttpEndpointBindingOperation> {
 public:
  basicHttpEndpointBindingOperation(
      std::shared_ptr<basicHttpEndpointBinding> binding,
      std::weak_ptr<basicHttpEndpointBindingResponseDelegate> delegate);
  virtual ~basicHttpEndpointBindingOperation() = default;

  // Runs the call once: `main` builds and sends, the answer completes the response.
  void start();
  const basicHttpEndpointBindingResponse& response() const { return response_; }
  const std::shared_ptr<basicHttpEndpointBinding>& binding() const { return binding_; }
  const std::weak_ptr<basicHttpEndpointBindingResponseDelegate>& delegate() const {
    return delegate_;
  }
  // The answer's bytes; absent until any arrive.
  const std::optional<std::string>& responseData() const { return responseData_; }

  // Answer events, as the transport reports them.
  void didReceiveResponse(const rg::net::HttpResponse& answer);
  void didFailWithError(const rg::Error& error);
  void connectionDidFinishLoading();

 protected:
  virtual void main() = 0;
  virtual std::shared_ptr<SoapObject> readResponseElement(_xmlNode* node) const = 0;
  virtual const char* responseElementName() const = 0;
  void send(const std::string& envelope, const std::string& soapAction);

 private:
  void complete();

  std::shared_ptr<basicHttpEndpointBinding> binding_;
  std::weak_ptr<basicHttpEndpointBindingResponseDelegate> delegate_;
  basicHttpEndpointBindingResponse response_;
  std::optional<std::string> responseData_;
  bool finished_ = false;
};

class basicHttpEndpointBinding_envelope {
 public:
  static basicHttpEndpointBinding_envelope& sharedInstance();
  std::string serializedFormUsingHeaderElements(const SoapElementMap& headerElements,
                                                const SoapElementMap& bodyElements,
                                                const std::string& serviceName) const;
};

namespace soap {

// The error a fault stands for: domain = faultstring, code = the leading integer of faultcode
// (0 when it is not a number). Without a faultstring: the fault domain and a generic message.
rg::Error errorForFault(const ServiceFault& fault);
// C-style leading integer of a text ("12abc" → 12, "soap:Server" → 0).
int64_t intValue(std::string_view text);

// An answer the caller must not act on, read as it stands: none for most.
template <class Result>
rg::OptError answerRefusal(const Result&) {
  return std::nullopt;
}
// A payment created without an id the client can hold (none, 0, beyond 64 bits) would be queried
// as payment 0, which is no payment.
rg::OptError answerRefusal(const tns1_ResultDataOfPaymentRequestInfo& created);

// An answer the client cannot use, described to the customer as one ("服务器的应答无效。"); the
// English detail is logged and kept as the failure reason. Any thread.
rg::Error emptyAnswerError();     // kSoapXMLErrorEmptyAnswer: no bytes, or no Body
rg::Error missingElementError();  // kSoapXMLErrorMissingElement: nothing the call expects

// The one outcome of a call: the first body part that is a fault or the expected element decides.
template <class Response>
std::shared_ptr<Response> responseElement(const basicHttpEndpointBindingResponse& r,
                                          rg::OptError& error) {
  if (r.error) {
    error = r.error;
    return nullptr;
  }
  if (!r.bodyParts) {
    error = emptyAnswerError();
    return nullptr;
  }
  for (const auto& part : *r.bodyParts) {
    if (auto fault = std::dynamic_pointer_cast<ServiceFault>(part)) {
      error = errorForFault(*fault);
      return nullptr;
    }
    if (auto element = std::dynamic_pointer_cast<Response>(part)) return element;
  }
  error = missingElementError();
  return nullptr;
}

// Sends on the global queue and calls `handler` exactly once on the main thread with the
// extracted result or an error.
template <class Response, class Result, class Request, class Send, class Extract>
void runCall(std::shared_ptr<Request> parameters,
             std::function<void(std::shared_ptr<Result>, rg::OptError)> handler, Send send,
             Extract extract) {
  if (!parameters) {
    rg::dispatchMain([handler = std::move(handler)] {
      handler(nullptr, rg::Error(kSoapXMLErrorDomain, kSoapXMLErrorMissingParameter,
                                 "Missing request parameters"));
    });
    return;
  }
  rg::dispatchGlobal(
      [parameters = std::move(parameters), handler = std::move(handler), send, extract] {
        rg::OptError error;
        std::shared_ptr<Result> result;
        auto element = responseElement<Response>(send(parameters), error);
        if (element) {
          result = extract(*element);
          if (!result)
            error = missingElementError();
          else if ((error = answerRefusal(*result)))
            result = nullptr;
        }
        rg::dispatchMain([handler, result, error] { handler(result, error); });
      });
}

}  // namespace soap
