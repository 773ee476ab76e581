#pragma once
// The authentication, verification and payment services: SOAP 1.1, document/literal, faults as SOAP
// faults.
#include <functional>
#include <map>
#include <string>

#include "sandbox/PhoneService.h"
#include "sandbox/Xml.h"

namespace rg::sandbox {

struct SoapFault {
  std::string code;  // "soap:Client" or "soap:Server"
  std::string message;
};

struct SoapReply {
  int status = 200;
  std::string body;
};

class SoapService {
 public:
  using Operation = std::function<std::string(const XNode& request, const Envelope& envelope)>;

  // servicePath: "AuthenticationService", "VerifyService" or "IPaymentService".
  explicit SoapService(std::string servicePath) : path_(std::move(servicePath)) {}
  void add(const std::string& operation, Operation op) { ops_[operation] = std::move(op); }
  SoapReply handle(const std::string& body, const std::string& soapAction) const;

  // Writers for the operation bodies: the content of <OpResult>, data fields in prefix "a".
  static std::string data(const std::string& result, const std::string& message,
                          const std::string& detail, bool detailIsText);

 private:
  std::string path_;
  std::map<std::string, Operation> ops_;
};

class Store;
struct Services {
  SoapService auth{"AuthenticationService"};
  SoapService verify{"VerifyService"};
  SoapService payment{"IPaymentService"};
};

void addAuthOperations(SoapService& auth, PhoneContext& ctx);
void addVerifyOperations(SoapService& verify, PhoneContext& ctx);
void addPaymentOperations(SoapService& payment, PhoneContext& ctx);

// Captchas, shared by the JSON interface and the verification service.
std::string createCaptcha(PhoneContext& ctx, const std::string& identity);
// Checks a captcha; returns the identity it was sent to, or empty. A disposable check uses the
// captcha up.
std::string checkCaptcha(PhoneContext& ctx, const std::string& token, const std::string& code,
                         bool disposable);

// Wallet settlement: marks the payment paid (or closed) and runs its pay-done operations once.
// Returns false with a message when the payment is unknown, or closed and asked to be paid.
bool settlePayment(PhoneContext& ctx, PhoneService& phone, int64_t paymentId, bool success,
                   std::string& message);

// Closes the payments the wallet did not settle within `paymentSeconds` of their token and drops
// the tokens no payment was made with in that time: the operations of either will never run, so
// what they would have needed (card passwords, check values) goes, from the log as well.
void expirePayments(PhoneContext& ctx);

}  // namespace rg::sandbox
