/*
 * Stands in for a wallet application: payOrder parses an order text, asks the user to confirm
 * through the installed confirmer or the kit's own screen, then settles the payment with the
 * back-end, answers from the configured outcome, or asks for a sign-in code. Every path ends by
 * handing a dictionary of resultStatus, memo and result to the completion; early answers are
 * posted to the main loop, while service answers call the completion from the HTTP client's
 * callback. processOrderWithPaymentResult reads back a result address of the form resultURL
 * builds.
 */
#include "platform/kits/standins/AlipayKit.h"

#include <cctype>
#include <cstdio>

#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/foundation/Text.h"
#include "platform/kits/standins/WalletConfirmViewController.h"
#include "platform/net/HttpClient.h"

namespace rg::kits {
namespace {

ValueDict walletResult(const std::string& status, const std::string& memo,
                       const std::string& result = {}) {
  return ValueDict{{"resultStatus", status}, {"memo", memo}, {"result", result}};
}

// Posting makes the completion run on a later turn of the main loop, never inside the caller; a
// null completion is skipped.
void deliver(const AlipayKit::Completion& completion, ValueDict result) {
  RunLoop::main().post([completion, result = std::move(result)] {
    if (completion) completion(result);
  });
}

// Codes from the service become part of a result text: only plain characters pass.
bool isPlainToken(const std::string& s) {
  // Accepts 1 to 128 letters, digits, '-' or '_'; a quote or '&' would break the quoted k="v"
  // fields that authorize builds.
  if (s.empty() || s.size() > 128) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

// Turns each %XY into the byte XY; a '%' without two hex digits after it makes the whole text
// invalid, and '+' stays as it is.
std::optional<std::string> percentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
        return std::nullopt;
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// At most nine whole digits keep the cents far inside int64_t. "45.5" gives 4500 plus "50" = 4550;
// "45" gives 4500; "1.234", "-1" and "" give nothing.
std::optional<int64_t> walletAmountCents(const std::string& text) {
  // Compiled once; if compiling fails every amount is refused.
  static const auto pattern = text::Regex::compile("^[0-9]{1,9}(\\.[0-9]{1,2})?$");
  if (!pattern || !pattern->matches(text)) return std::nullopt;
  auto dot = text.find('.');
  int64_t cents = std::stoll(text.substr(0, dot)) * 100;
  if (dot != std::string::npos) {
    std::string frac = text.substr(dot + 1);
    if (frac.size() == 1) frac += '0';
    cents += std::stoll(frac);
  }
  return cents;
}

// One kit per process; the shared-reset registration runs once, on the first call, and restores
// the defaults.
AlipayKit& AlipayKit::shared() {
  static AlipayKit kit;
  static const bool registered = (registerSharedReset("AlipayKit", [] { kit.reset(); }), true);
  (void)registered;
  return kit;
}

std::optional<std::map<std::string, std::string>> AlipayKit::parseOrderString(
    const std::string& text) {
  // out_trade_no="A1"&total_fee=45.5 gives {out_trade_no: A1, total_fee: 45.5}; an empty text, a
  // field without '=' or with an empty key, or a repeated key gives nothing. Empty values are
  // kept.
  std::map<std::string, std::string> out;
  if (text.empty()) return std::nullopt;
  for (const auto& field : text::split(text, "&")) {
    auto eq = field.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    // Only one pair of surrounding quotes is removed; a lone quote stays.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (!out.emplace(key, value).second) return std::nullopt;
  }
  return out;
}

void AlipayKit::confirm(const std::string& title, const std::string& amount,
                        const std::string& subject, const std::string& confirmTitle,
                        std::function<void(bool)> answer) {
  // The confirmer gets one message: "确认付款 " and the amount, then the subject on a new line, or
  // only the subject when there is no amount.
  if (confirmer_) {
    std::string message = amount.empty() ? subject : "确认付款 " + amount;
    if (!amount.empty() && !subject.empty()) message += "\n" + subject;
    confirmer_(title, message, confirmTitle, std::move(answer));
    return;
  }
  // The kit's own screen; without a window to show it on, the user cannot confirm.
  auto screen = std::make_shared<WalletConfirmViewController>(
      WalletConfirmViewController::Request{title, amount, subject, confirmTitle, !amount.empty()},
      answer);
  // A screen that cannot be presented answers no, as if the user cancelled.
  if (!WalletConfirmViewController::present(screen)) answer(false);
}

void AlipayKit::payOrder(const std::string& orderString, const std::string& fromScheme,
                         Completion completion) {
  RG_ASSERT_MAIN_THREAD();
  // Every call counts, including ones refused as malformed.
  ++handOvers_;
  auto fields = parseOrderString(orderString);
  // A malformed order or an empty scheme fails at once; the scheme is only checked, never used.
  if (!fields || fromScheme.empty()) {
    deliver(completion, walletResult(kWalletFailed, "订单信息有误"));
    return;
  }
  auto field = [&fields](const char* k) {
    auto it = fields->find(k);
    return it == fields->end() ? std::string() : it->second;
  };
  // A sign-in order skips the amount check and asks for consent before authorize.
  if (field("apiname") == "com.alipay.account.auth") {
    confirm("支付宝", "", "是否授权使用支付宝账户登录？", "授权", [this, completion](bool yes) {
      if (!yes)
        deliver(completion, walletResult(kWalletCancelled, "用户中途取消"));
      else
        authorize(completion);
    });
    return;
  }
  std::string tradeNo = field("out_trade_no");
  auto cents = walletAmountCents(field("total_fee"));
  // Payment needs a trade number and a positive amount; "0.00" or a missing total_fee fails.
  if (tradeNo.empty() || !cents || *cents <= 0) {
    deliver(completion, walletResult(kWalletFailed, "订单信息有误"));
    return;
  }
  char amount[64];
  // 4550 cents print as "￥45.50"; %02lld keeps two decimals.
  std::snprintf(amount, sizeof amount, "￥%lld.%02lld", static_cast<long long>(*cents / 100),
                static_cast<long long>(*cents % 100));
  confirm("支付宝", amount, field("subject"), "确认付款",
          [this, orderString, tradeNo, completion](bool yes) {
            if (!yes) return deliver(completion, walletResult(kWalletCancelled, "用户中途取消"));
            // Service passes the settle answer straight through; Cancelled and Failed answer
            // without touching the back-end.
            switch (outcome_) {
              case Outcome::Service:
                return settle(orderString, tradeNo, completion);
              case Outcome::Cancelled:
                return deliver(completion, walletResult(kWalletCancelled, "用户中途取消"));
              case Outcome::Failed:
                return deliver(completion, walletResult(kWalletFailed, "订单支付失败"));
              default:
                break;
            }
            // Settled, but the wallet answers without confirming it.
            const Outcome outcome = outcome_;
            // The other outcomes settle first, then ignore what the service said and answer the
            // configured status; PaidWithoutSuccess returns the order text without the success
            // field settle would add.
            settle(orderString, tradeNo, [orderString, outcome, completion](const ValueDict&) {
              if (!completion) return;
              if (outcome == Outcome::PaidWithoutSuccess)
                completion(walletResult(kWalletSuccess, "", orderString));
              else if (outcome == Outcome::Processing)
                completion(walletResult(kWalletProcessing, "正在处理中"));
              else
                completion(walletResult(kWalletUnknown, "支付结果未知"));
            });
          });
}

void AlipayKit::settle(const std::string& orderString, const std::string& tradeNo,
                       Completion completion) {
  // Without a base address nothing is sent and the answer is a network error.
  if (base_.empty()) {
    deliver(completion, walletResult(kWalletNetworkError, "网络连接出错"));
    return;
  }
  auto request = net::jsonPost(base_ + "/settle",
                               ValueDict{{"paymentId", tradeNo}, {"outcome", "success"}}, 30);
  // Bounds how much of the answer is accepted.
  request.maxAnswerBytes = kMaxAnswerBytes;
  net::HttpClient::shared().sendAsync(
      request,
      [orderString, completion](std::optional<net::HttpResponse> response, OptError error) {
        if (error || !response) {
          // Sent but not answered (late or lost): the payment may have gone through.
          bool unknown = error && !net::requestNeverSent(*error);
          completion(unknown ? walletResult(kWalletUnknown, "支付结果未知")
                             : walletResult(kWalletNetworkError, "网络连接出错"));
          return;
        }
        auto answer = json::parse(response->body);
        std::string result = answer ? (*answer)["result"].asString() : "";
        // Server errors and bodies that are not JSON leave the outcome unknown; result "0" is
        // success with success="true" appended to the order text; anything else fails with the
        // service's message when it gave one.
        if (response->status >= 500 || !answer) {
          completion(walletResult(kWalletUnknown, "支付结果未知"));
        } else if (result == "0") {
          completion(walletResult(kWalletSuccess, "", orderString + "&success=\"true\""));
        } else {
          std::string memo = (*answer)["message"].asString();
          completion(walletResult(kWalletFailed, memo.empty() ? "订单支付失败" : memo));
        }
      },
      false);
}

void AlipayKit::authorize(Completion completion) {
  if (base_.empty()) {
    deliver(completion, walletResult(kWalletNetworkError, "网络连接出错"));
    return;
  }
  auto request = net::jsonPost(base_ + "/authorize", ValueDict{}, 30);
  request.maxAnswerBytes = kMaxAnswerBytes;
  net::HttpClient::shared().sendAsync(
      request,
      [completion](std::optional<net::HttpResponse> response, OptError error) {
        // Unlike settle, every transport failure here is a network error.
        if (error || !response) {
          completion(walletResult(kWalletNetworkError, "网络连接出错"));
          return;
        }
        auto answer = json::parse(response->body);
        std::string code = answer ? (*answer)["auth_code"].asString() : "";
        std::string uid = answer ? (*answer)["alipay_user_id"].asString() : "";
        // The code and the user id must both pass isPlainToken before they are spliced into the
        // quoted result text.
        if (response->status != 200 || !answer || (*answer)["result"].asString() != "0" ||
            !isPlainToken(code) || !isPlainToken(uid)) {
          completion(walletResult(kWalletFailed, "授权失败"));
          return;
        }
        completion(walletResult(kWalletSuccess, "",
                                "success=\"true\"&auth_code=\"" + code +
                                    "\"&result_code=\"200\"&alipay_user_id=\"" + uid + "\""));
      },
      false);
}

bool AlipayKit::processOrderWithPaymentResult(const std::string& url, Completion completion) {
  auto sep = url.find("://");
  if (sep == std::string::npos) return false;
  std::string rest = url.substr(sep + 3);
  if (rest.rfind("safepay/?", 0) != 0 && rest.rfind("safepay?", 0) != 0) return false;
  auto decoded = percentDecode(rest.substr(rest.find('?') + 1));
  if (!decoded) return false;
  auto object = json::parse(*decoded);
  // The JSON must be an object with resultStatus; memo and result may be absent.
  if (!object || !object->isDict() || !object->contains("resultStatus")) return false;
  ValueDict result;
  for (const char* key : {"resultStatus", "memo", "result"}) {
    const Value& v = (*object)[key];
    // An array or object in any of the three keys refuses the whole address; other values become
    // strings.
    if (!v.isNull() && (v.isArray() || v.isDict())) return false;
    result[key] = v.asString();
  }
  deliver(completion, std::move(result));
  return true;
}

std::string AlipayKit::resultURL(const std::string& scheme, const ValueDict& result) {
  // The inverse of processOrderWithPaymentResult: the dictionary is written as JSON and
  // percent-encoded into the query.
  return scheme + "://safepay/?" + net::urlEncode(json::write(Value(result)));
}

// Restores every field to its default: no base, no confirmer, the Service outcome and zero
// hand-overs.
void AlipayKit::reset() { *this = AlipayKit(); }

}  // namespace rg::kits
