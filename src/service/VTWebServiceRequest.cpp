/*
 * Builds phone-service requests. The constructor stores the action, namespace and parameters,
 * fills in the HTTP request's fixed settings, then writes the SOAP 1.1 envelope once through
 * generateSoap11Request. The envelope comes from a direct string writer when every part is plain,
 * and from libxml2 otherwise; both give the same bytes. A failure sets the build error and leaves
 * the body and header list empty instead of throwing. phoneRequestWithAction adds the configured
 * service account, and the two check-value helpers hash "name=value" texts.
 */
#include "src/service/VTWebServiceRequest.h"

#include <libxml/tree.h>

#include <optional>

#include "platform/foundation/Text.h"
#include "src/Utility/VTBinding.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTStringUtility.h"

namespace {

// Accepts a name the direct writer may use as an element name: first an ASCII letter or
// underscore, then letters, digits, '.', '-' or '_'. "a1" and "_x.y" pass. "1a", an empty name,
// "s:x" and any name with bytes outside ASCII (such as "名") fail, and that sends the whole
// envelope to the libxml2 writer.
bool plainName(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!letter && (i == 0 || !other)) return false;
  }
  return true;
}

// The envelope byte for byte as libxml2's writer puts it (indented, UTF-8), written directly
// when every name is a plain ASCII name, the namespace plain printable ASCII and no value holds a
// control character other than tab and line feed. Nothing otherwise: the writer writes it.
std::optional<std::string> writeEnvelope(const std::string& ns, const std::string& action,
                                         const VTParameters& parameters) {
  if (!plainName(action)) return std::nullopt;
  // Bytes outside printable ASCII send the namespace to libxml2: 0x80 and up compare below 0x20
  // when char is signed and above 0x7e when not. So does a double quote, which would end the xmlns
  // attribute.
  for (char c : ns)
    if (c < 0x20 || c > 0x7e || c == '"') return std::nullopt;
  size_t size = 512 + ns.size() + 2 * action.size();
  for (const auto& [name, value] : parameters) {
    if (!plainName(name)) return std::nullopt;
    for (char c : value)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') return std::nullopt;
    size += 16 + 2 * name.size() + value.size() + value.size() / 4;
  }
  std::string out;
  out.reserve(size);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
      "  <soap:Body>\n"
      "    <";
  out += action;
  out += " xmlns=\"";
  out += ns;
  out += '"';
  // An action without parameters is written as an empty-element tag, as libxml2 writes an element
  // with no children.
  if (parameters.empty()) {
    out += "/>\n";
  } else {
    out += ">\n";
    for (const auto& [name, value] : parameters) {
      out += "      <";
      out += name;
      out += '>';
      // Only &, < and > are escaped in element text; quotes stay as they are, as libxml2 leaves
      // them in text.
      for (char c : value) {
        if (c == '&')
          out += "&amp;";
        else if (c == '<')
          out += "&lt;";
        else if (c == '>')
          out += "&gt;";
        else
          out += c;
      }
      out += "</";
      out += name;
      out += ">\n";
    }
    out += "    </";
    out += action;
    out += ">\n";
  }
  out += "  </soap:Body>\n</soap:Envelope>\n";
  return out;
}

}  // namespace

VTParameters VTWebServiceRequest::shareParameters() {
  return {{"userId", VTConfigHelper::stringForKey("WSConfigure.USER_ID")},
          {"userPass", VTConfigHelper::stringForKey("WSConfigure.USER_PASS")}};
}

std::shared_ptr<VTWebServiceRequest> VTWebServiceRequest::phoneRequestWithAction(
    const std::string& action, const VTParameters& parameters) {
  // The shared account is copied first and the caller's values are assigned over it. A caller's
  // own "userId" or "userPass" therefore replaces the configured one.
  VTParameters merged = shareParameters();
  for (const auto& [k, v] : parameters) merged[k] = v;
  auto request = std::make_shared<VTWebServiceRequest>(
      VTConfigHelper::stringForKey("WSConfigure.SERVICE_URL_PHONE"),
      VTConfigHelper::stringForKey("WSConfigure.NAMESPACE_PHONE"), action, merged, 10);
  // Every phone action carries the service account; an empty one would only be refused later.
  if (!request->buildError_) {
    // Reads the raw configuration. A key that is absent, holds something other than text, or holds
    // an empty text refuses the request. The envelope is already written, but the build error
    // keeps the call from sending it.
    const auto& config = VTConfigHelper::sharedConfig();
    for (const char* key : {"WSConfigure.USER_ID", "WSConfigure.USER_PASS"}) {
      auto it = config.find(key);
      if (it == config.end() || !it->second.isText() || it->second.asString().empty()) {
        request->buildError_ =
            rg::Error(kVTRequestErrorDomain, kVTRequestErrorConfiguration, "服务账号未配置",
                      std::string("AppConfig has no value for ") + key);
        break;
      }
    }
  }
  return request;
}

std::string VTWebServiceRequest::generateCheckValueWithParamters(
    const VTParameters& parameters, const std::vector<std::string>& keyArray) {
  // The configured account always leads the text, whatever the caller's map holds. With parameters
  // {cinemaId: 12} and names {cinemaId, randKey}, the hashed text is
  // "userId=<id>&userPass=<pass>&cinemaId=12&randKey=(null)".
  std::string text = "userId=" + VTConfigHelper::stringForKey("WSConfigure.USER_ID") +
                     "&userPass=" + VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
  for (const auto& key : keyArray) {
    // A listed "userId" or "userPass" is skipped, so the caller's values for them never enter the
    // hash.
    if (key == "userId" || key == "userPass") continue;
    auto it = parameters.find(key);
    text += "&" + key + "=" + (it == parameters.end() ? std::string("(null)") : it->second);
  }
  return VTString::MD5Encryption(text);
}

std::optional<std::string> VTWebServiceRequest::generateCheckValueWithOutUserIdAndUserPass(
    const VTParameters& parameters, const std::vector<std::string>& keyArray) {
  if (parameters.empty() || keyArray.empty()) return std::nullopt;
  std::string text;
  for (const auto& key : keyArray) {
    auto it = parameters.find(key);
    // The separator goes before every pair but the first, and names keep the list's order:
    // {"b","a"} over {a: 1} hashes "b=(null)&a=1".
    text += (text.empty() ? "" : "&") + key + "=" +
            (it == parameters.end() ? std::string("(null)") : it->second);
  }
  return VTString::MD5Encryption(text);
}

VTWebServiceRequest::VTWebServiceRequest(const std::string& serviceUrl,
                                         const std::string& actionNamespace,
                                         const std::string& action, const VTParameters& parameters,
                                         double timeoutInterval)
    : actionNamespace_(actionNamespace), action_(action), parameters_(parameters) {
  // The time-out and the answer-size bound are set before the envelope is written; they hold
  // whether or not the envelope can be written.
  request_.url = serviceUrl;
  request_.timeoutSeconds = timeoutInterval;
  request_.maxAnswerBytes = kVTMaxAnswerBytes;
  request_.cachePolicy = rg::net::CachePolicy::ReloadIgnoringCache;
  request_.followRedirects = false;  // the body carries the service account
  // Runs last, after every member it reads is set. It may leave buildError_ set and the body
  // empty.
  generateSoap11Request();
}

void VTWebServiceRequest::generateSoap11Request() {
  // A refused request still reaches the caller's handler, through buildError().
  auto refuse = [this](const std::string& name) {
    buildError_ = rg::Error(kVTRequestErrorDomain, kVTRequestErrorEncoding, "请求参数编码错误",
                            "Cannot dump doc to NSString cause by encoding issue" +
                                (name.empty() ? std::string() : " (parameter " + name + ")"));
    // Clearing the header fields and body leaves no half-built request behind a refusal.
    request_.headers.clear();
    request_.body.clear();
  };
  // Names and values are checked before either writer runs, so the direct writer's output is UTF-8
  // whenever it writes. The action and namespace are not checked here.
  for (const auto& [name, value] : parameters_) {
    if (!rg::text::isValidUTF8(name)) return refuse("");
    if (!rg::text::isValidUTF8(value)) return refuse(name);
  }
  std::string bytes;
  if (auto written = writeEnvelope(actionNamespace_, action_, parameters_)) {
    bytes = std::move(*written);  // UTF-8 throughout: its parts were checked above
  } else {
    // The libxml2 output is checked again because the action and namespace reach it unchecked.
    bytes = writeWithLibxml();
    if (!rg::text::isValidUTF8(bytes)) return refuse("");
  }
  // An empty result means libxml2 wrote nothing; the direct writer never returns an empty text.
  if (bytes.empty()) return refuse("");

  bool slash = !actionNamespace_.empty() && actionNamespace_.back() == '/';
  request_.headers = {
      {"Content-Type", "text/xml; charset=utf-8"},
      {"Content-Length", std::to_string(bytes.size())},
      {"SOAPAction", slash ? actionNamespace_ + action_ : actionNamespace_ + "/" + action_}};
  request_.method = "POST";
  request_.body = std::move(bytes);
}

std::string VTWebServiceRequest::writeWithLibxml() const {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "Envelope", nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNewNs(root, BAD_CAST "http://www.w3.org/2001/XMLSchema-instance", BAD_CAST "xsi");
  xmlNewNs(root, BAD_CAST "http://www.w3.org/2001/XMLSchema", BAD_CAST "xsd");
  xmlNsPtr soap =
      xmlNewNs(root, BAD_CAST "http://schemas.xmlsoap.org/soap/envelope/", BAD_CAST "soap");
  xmlSetNs(root, soap);
  xmlNodePtr body = xmlNewChild(root, soap, BAD_CAST "Body", nullptr);
  // The action element takes the namespace as its default namespace, so it is written with
  // xmlns="…" on the action, as the direct writer writes it.
  xmlNodePtr actionNode = xmlNewChild(body, nullptr, BAD_CAST action_.c_str(), nullptr);
  xmlNsPtr def = xmlNewNs(actionNode, BAD_CAST actionNamespace_.c_str(), nullptr);
  xmlSetNs(actionNode, def);
  for (const auto& [name, value] : parameters_) {
    xmlNodePtr p = xmlNewChild(actionNode, def, BAD_CAST name.c_str(), nullptr);
    // A text child, even when empty, keeps the element written as a start and an end tag.
    xmlAddChild(p, xmlNewDocTextLen(doc, BAD_CAST value.data(), static_cast<int>(value.size())));
  }
  xmlChar* mem = nullptr;
  int size = 0;
  // The final 1 asks for indented output: the two-space layout the direct writer copies.
  xmlDocDumpFormatMemoryEnc(doc, &mem, &size, "UTF-8", 1);
  std::string bytes =
      mem ? std::string(reinterpret_cast<const char*>(mem), static_cast<size_t>(size)) : "";
  xmlFree(mem);
  xmlFreeDoc(doc);
  return bytes;
}

std::string VTWebServiceRequest::description() const {
  return "<VTWebServiceRequest> { URL: " + request_.url + " }";
}
