/*
 * Serves phone requests sent as SOAP. handle parses the envelope, requires the SOAPAction header
 * to match the operation's namespace and name, and gathers the parameters in that namespace; call
 * then looks the action up in the table filled by add, checks the account, the required names and,
 * for signed actions, an MD5 check value, and runs it. Every answer, refusals included, goes back
 * through answerEnvelope. The payment side uses call with fromPayment and amountDue to reach
 * pay-done actions that the phone endpoint refuses.
 */
#include "sandbox/PhoneService.h"

#include <openssl/evp.h>
#include <unicode/ucnv.h>

#include <exception>

#include "sandbox/Store.h"
#include "sandbox/Xml.h"

namespace rg::sandbox {

namespace {

// The buffer allows four output bytes per input byte plus four. If conversion fails, the UTF-8
// text comes back unchanged, so the digest is then taken over UTF-8 bytes.
std::string toGb18030(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out(utf8.size() * 4 + 4, '\0');
  int32_t n = ucnv_convert("GB18030", "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                           utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) return utf8;
  out.resize(static_cast<size_t>(n));
  return out;
}

// Unequal lengths return at once; otherwise every byte is compared, so timing depends only on the
// length.
bool equalsConstantTime(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= unsigned(a[i] ^ b[i]);
  return diff == 0;
}

// Only one pair of enclosing quotes is removed; a lone '"' stays as it is.
std::string trimQuotes(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

PhoneService::PhoneService(PhoneContext context) : context_(std::move(context)) {}

void PhoneService::add(const std::string& action, PhoneAction spec) {
  actions_[action] = std::move(spec);
}

std::string PhoneService::checkValue(const std::string& userId, const std::string& userPass,
                                     const Params& params, const std::vector<std::string>& keys) {
  // The text always starts with the configured account. The keys follow in checkKeys order, and a
  // missing key is written as "(null)". Example: keys {"a","b"} with only a=1 gives
  // "userId=U&userPass=P&a=1&b=(null)".
  std::string text = "userId=" + userId + "&userPass=" + userPass;
  for (const auto& key : keys) {
    if (key == "userId" || key == "userPass") continue;
    auto it = params.find(key);
    text += "&" + key + "=" + (it == params.end() ? std::string("(null)") : it->second);
  }
  std::string bytes = toGb18030(text);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr);
  return hexDigits(md, len, true);
}

std::string PhoneService::innerDocument(const PhoneAnswer& answer) {
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data result=\"" +
                    std::to_string(answer.result) + "\" message=\"" + xmlEscape(answer.message) +
                    "\">";
  doc += answer.content;
  doc += "</data>";
  return doc;
}

std::string PhoneService::answerEnvelope(const std::string& action, const std::string& ns,
                                         const PhoneAnswer& answer) {
  // Compact, Body first, no Header: the client takes the first child at each of three levels.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
  out += "<" + action + "Response xmlns=\"" + xmlEscape(ns) + "\">";
  // The inner document is escaped into the Result element's text, so the client reads it as a
  // string and parses it a second time.
  out += "<" + action + "Result>" + xmlEscape(innerDocument(answer)) + "</" + action + "Result>";
  out += "</" + action + "Response></soap:Body></soap:Envelope>";
  return out;
}

std::optional<int64_t> PhoneService::amountDue(const std::string& action, const Params& params) {
  auto it = actions_.find(action);
  if (it == actions_.end()) return std::nullopt;
  // An action with no amountDue charges 0. An unknown action or a thrown exception gives nullopt
  // instead.
  if (!it->second.amountDue) return 0;
  try {
    return it->second.amountDue(context_, params);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

PhoneAnswer PhoneService::call(const std::string& action, const Params& params, bool fromPayment) {
  auto it = actions_.find(action);
  // A payDoneOnly action called from the phone endpoint gets the same refusal as an unknown name.
  if (it == actions_.end() || (it->second.payDoneOnly && !fromPayment))
    return PhoneAnswer::fail(kRefuseUnknownAction, "未知的接口：" + action);
  const PhoneAction& spec = it->second;

  auto uid = params.find("userId");
  auto upass = params.find("userPass");
  // Checks run in a fixed order: account, then required names, then check value. The first failure
  // decides the refusal code.
  if (uid == params.end() || upass == params.end() ||
      !equalsConstantTime(uid->second, context_.options.userId) ||
      !equalsConstantTime(upass->second, context_.options.userPass))
    return PhoneAnswer::fail(kRefuseAccount, "接入账号或密码错误");

  for (const auto& name : spec.required)
    if (!params.count(name)) return PhoneAnswer::fail(kRefuseMissingParameter, "缺少参数：" + name);

  if (spec.isSigned) {
    auto cv = params.find("checkValue");
    // randKey only has to be present here; it is signed only if checkKeys lists it.
    if (cv == params.end() || cv->second.empty() ||
        (!spec.signedWithoutRandKey && !params.count("randKey")))
      return PhoneAnswer::fail(kRefuseCheckValue, "校验值错误");
    std::string expected =
        checkValue(context_.options.userId, context_.options.userPass, params, spec.checkKeys);
    if (!equalsConstantTime(expected, cv->second))
      return PhoneAnswer::fail(kRefuseCheckValue, "校验值错误");
  }
  try {
    // Any exception from the action becomes an internal refusal rather than an HTTP error.
    return spec.run(context_, params);
  } catch (const std::exception&) {
    return PhoneAnswer::fail(kRefuseInternal, "服务暂时不可用");
  }
}

std::string PhoneService::handle(const std::string& body, const std::string& soapActionHeader) {
  Envelope env = parseEnvelope(body);
  if (!env.error.empty())
    return answerEnvelope("Error", "", PhoneAnswer::fail(kRefuseMalformed, "请求格式错误"));

  const std::string action = env.operation.name;
  const std::string& ns = env.operation.ns;
  std::string soapAction = trimQuotes(soapActionHeader);
  std::string expected = (!ns.empty() && ns.back() == '/') ? ns + action : ns + "/" + action;
  if (ns.empty() || soapAction != expected)
    return answerEnvelope(action, ns,
                          PhoneAnswer::fail(kRefuseSoapAction, "SOAPAction 与请求不符"));

  Params params;
  for (const auto& c : env.operation.children) {
    if (c.ns != ns) continue;  // parameters are in the action's namespace
    // A repeated parameter is refused instead of letting the last value win.
    if (params.count(c.name))
      return answerEnvelope(action, ns, PhoneAnswer::fail(kRefuseMalformed, "参数重复：" + c.name));
    params[c.name] = c.text;
  }
  return answerEnvelope(action, ns, call(action, params, false));
}

}  // namespace rg::sandbox
