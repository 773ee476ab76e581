#pragma once
// The phone service: one SOAP 1.1 action per request, answered with an inner XML document as text.
// Actions live in a table; a later subsystem adds an action with one add() call.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/Sandbox.h"

namespace rg::sandbox {

class Store;
using Params = std::map<std::string, std::string>;

struct PhoneAnswer {
  int result = 0;
  std::string message;
  std::string content;  // child elements of the answer's root, written with XmlOut

  static PhoneAnswer ok(std::string content = {}) { return {0, "成功", std::move(content)}; }
  static PhoneAnswer fail(int code, std::string message) { return {code, std::move(message), {}}; }
};

struct PhoneContext {
  Store& store;
  const SandboxOptions& options;
  std::string baseUrl;  // where static files are served from
};

// Registered with designated initializers naming only what an action needs: every member has
// its default here, so the rest are empty without a word from the compiler.
struct PhoneAction {
  std::vector<std::string> required{};  // names that must be present (may be empty text)
  bool isSigned = false;
  std::vector<std::string> checkKeys{};  // check-value names in order, for signed actions
  bool payDoneOnly = false;  // run by the payment service only, refused on the phone endpoint
  std::function<PhoneAnswer(PhoneContext&, const Params&)> run{};
  // Pay-done operations: the cents the operation charges at the sandbox's own prices; nothing when
  // the request names a price the sandbox does not sell at. Without it the operation charges
  // nothing.
  std::function<std::optional<int64_t>(PhoneContext&, const Params&)> amountDue{};
  // A signed action whose client sends no "randKey" (the voucher balance query).
  bool signedWithoutRandKey = false;
};

// Refusal codes of the sandbox (the client shows the message).
enum PhoneRefusal {
  kRefuseMalformed = 90001,
  kRefuseSoapAction = 90002,
  kRefuseUnknownAction = 90003,
  kRefuseMissingParameter = 90004,
  kRefuseAccount = 90005,
  kRefuseCheckValue = 90006,
  kRefuseInternal = 90009,
  kRefuseAmount = 90010,  // a pay-done amount that is not the payment's total
};

class PhoneService {
 public:
  explicit PhoneService(PhoneContext context);
  void add(const std::string& action, PhoneAction spec);

  // HTTP body in, answer envelope out (always HTTP 200: refusals travel as a non-zero result).
  std::string handle(const std::string& body, const std::string& soapAction);
  // Runs an action with checks (account, parameters, check value), as the payment service does for
  // pay-done operations. Returns the answer's inner document.
  PhoneAnswer call(const std::string& action, const Params& params, bool fromPayment);

  // What a pay-done operation charges (see PhoneAction::amountDue); nothing for an unknown action.
  std::optional<int64_t> amountDue(const std::string& action, const Params& params);

  static std::string innerDocument(const PhoneAnswer& answer);
  static std::string checkValue(const std::string& userId, const std::string& userPass,
                                const Params& params, const std::vector<std::string>& keys);

 private:
  PhoneContext context_;
  std::map<std::string, PhoneAction> actions_;
  std::string answerEnvelope(const std::string& action, const std::string& ns,
                             const PhoneAnswer& answer);
};

// Action groups, one registration function per subsystem.
void addContentActions(PhoneService& service);    // start pictures, events, text messages
void addCatalogueActions(PhoneService& service);  // locations, cinemas, cinema configuration
void addAccountActions(
    PhoneService& service);  // registration, passwords, favourites, cards, orders
void addTicketActions(
    PhoneService& service);                  // seat locks and checkout (also the pay-done fixOrder)
void addCardActions(PhoneService& service);  // card opening, top-up, binding and unbinding
void addGoodsActions(PhoneService& service);  // goods orders (also the pay-done fixPosHold)

// Set by the payment service only: the card an earlier pay-done operation of the same payment
// opened, for the operations after it that name no card. Not a valid XML name, so no phone request
// can carry it.
inline constexpr const char* kPayDoneCardKey = "@card";

}  // namespace rg::sandbox
