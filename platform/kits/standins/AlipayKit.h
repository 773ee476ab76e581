#pragma once
// The wallet kit stand-in. There is no wallet application here: paying an order text shows the
// kit's own confirmation and settles the payment with the wallet service of the back-end
// (POST <base>/settle {"paymentId","outcome"}); a sign-in request asks <base>/authorize for an
// authorisation code. The answer is the wallet's result dictionary {"resultStatus","memo",
// "result"}, delivered once on the main thread. Order texts are parsed, never run or followed:
// an address inside one is ignored, the configured base is the only one asked.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace rg::kits {

// resultStatus values.
inline constexpr const char* kWalletSuccess = "9000";
inline constexpr const char* kWalletFailed = "4000";
inline constexpr const char* kWalletProcessing = "8000";
inline constexpr const char* kWalletCancelled = "6001";
inline constexpr const char* kWalletNetworkError = "6002";
inline constexpr const char* kWalletUnknown = "6004";

class AlipayKit {
 public:
  static AlipayKit& shared();

  // "http://127.0.0.1:8765/wallet"; without one every hand-over fails with "6002".
  void setServiceBaseURL(std::string url) { base_ = std::move(url); }
  const std::string& serviceBaseURL() const { return base_; }
  // The most an answer of the wallet service can be: a result and a code, a few hundred bytes.
  static constexpr int64_t kMaxAnswerBytes = int64_t{32} << 10;

  using Completion = std::function<void(const ValueDict& result)>;
  // `fromScheme` is the application's own URL scheme (where a wallet would answer).
  void payOrder(const std::string& orderString, const std::string& fromScheme,
                Completion completion);

  // A result address "<scheme>://safepay/?<percent-encoded JSON object>": answers YES and hands
  // the dictionary to the completion; any other address answers NO and calls nothing.
  bool processOrderWithPaymentResult(const std::string& url, Completion completion);
  static std::string resultURL(const std::string& scheme, const ValueDict& result);

  // `k="v"&k="v"` (quotes optional); nothing when a field has no key or a key repeats.
  static std::optional<std::map<std::string, std::string>> parseOrderString(
      const std::string& text);

  // Asks the user (title, message, confirm title); the default shows the kit's own confirmation
  // screen (WalletConfirmViewController) with the amount, the subject, the confirm title and
  // "取消". Tests may answer themselves.
  using Confirmer =
      std::function<void(const std::string& title, const std::string& message,
                         const std::string& confirmTitle, std::function<void(bool)> answer)>;
  void setConfirmer(Confirmer confirmer) { confirmer_ = std::move(confirmer); }

  // What the wallet answers once the user has confirmed, so tests and a person can reach every
  // branch of a paying screen. Service: settle with the back-end and answer what it says.
  // PaidWithoutSuccess ("9000" whose result lacks success), Processing ("8000") and Unknown
  // ("6004") settle the payment first; Cancelled ("6001") and Failed ("4000") leave it unpaid.
  enum class Outcome { Service, PaidWithoutSuccess, Processing, Cancelled, Unknown, Failed };
  void setOutcome(Outcome outcome) { outcome_ = outcome; }
  Outcome outcome() const { return outcome_; }

  int handOverCount() const { return handOvers_; }
  void reset();

 private:
  void confirm(const std::string& title, const std::string& amount, const std::string& subject,
               const std::string& confirmTitle, std::function<void(bool)> answer);
  void settle(const std::string& orderString, const std::string& tradeNo, Completion completion);
  void authorize(Completion completion);
  std::string base_;
  Confirmer confirmer_;
  Outcome outcome_ = Outcome::Service;
  int handOvers_ = 0;
};

// Cents of a decimal amount text ("45", "45.5", "45.00"); nothing for anything else.
std::optional<int64_t> walletAmountCents(const std::string& text);

}  // namespace rg::kits
