/*
 * Builds the `Parameters` text of a pay-done operation. It checks the configured service account
 * first, then appends each requested key with its value in the caller's order. A signed action
 * also gets a check value, computed over exactly the pairs that were written. Any failure returns
 * no text and fills the caller's error if one was passed.
 */
#include "src/service/VTPayDoneParameters.h"

#include "src/Utility/VTConfigHelper.h"

// Only these three action names get a check value; every other name, such as "fixPosHold", is sent
// without one.
bool VTPayDoneParameters::isSignedAction(const std::string& action) {
  return action == "fixOrder" || action == "modifyMemberCardBalance_Beta" ||
         action == "createMemberCard";
}

std::optional<std::string> VTPayDoneParameters::textForAction(const std::string& action,
                                                              const std::vector<std::string>& keys,
                                                              const VTParameters& values,
                                                              rg::Error* error) {
  // Every refusal goes through here: it fills `error` only when the caller passed one, and it
  // always returns no text.
  auto fail = [&](int code, const std::string& description,
                  const std::string& reason) -> std::optional<std::string> {
    if (error) *error = rg::Error(kVTPayDoneErrorDomain, code, description, reason);
    return std::nullopt;
  };
  const std::string userId = VTConfigHelper::stringForKey("WSConfigure.USER_ID");
  const std::string userPass = VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
  // Without both halves of the account, no text is built at all, including for unsigned actions.
  if (userId.empty() || userPass.empty())
    return fail(kVTPayDoneErrorNoServiceAccount, "服务账号未配置",
                "AppConfig has no service account");
  // A name or value holding "&" or "=" would be split wrongly by the payment service, so it is
  // refused rather than escaped.
  auto separated = [](const std::string& v) { return v.find_first_of("&=") != std::string::npos; };
  if (separated(userId) || separated(userPass))
    return fail(kVTPayDoneErrorSeparatorInValue, "服务账号含有不能传递的字符",
                "service account holds \"&\" or \"=\"");
  // What is signed is exactly what is sent: a value not given is the empty text in both.
  VTParameters sent;
  std::string text = "userId=" + userId + "&userPass=" + userPass;
  // Only the listed keys are written, in list order; entries of `values` that are not listed (such
  // as "extra" in the test) are ignored.
  for (const auto& key : keys) {
    auto it = values.find(key);
    const std::string value = it == values.end() ? std::string() : it->second;
    if (separated(key) || separated(value))
      return fail(kVTPayDoneErrorSeparatorInValue, "参数含有不能传递的字符“&”或“=”",
                  "the value of " + key + " holds \"&\" or \"=\"");
    // `sent` collects exactly what goes into the text, so the check value covers the empty text
    // for a missing key. Example: keys {orderNo, memo} with only orderNo=A1 gives
    // "&orderNo=A1&memo=", and both pairs are signed.
    sent[key] = value;
    text += "&" + key + "=" + value;
  }
  if (isSignedAction(action))
    text += "&checkValue=" + VTWebServiceRequest::generateCheckValueWithParamters(sent, keys);
  return text;
}
