#include "src/service/VTWebServiceRequest.h"

#include <libxml/tree.h>

#include "platform/foundation/Text.h"
#include "src/Utility/VTBinding.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTStringUtility.h"

VTParameters VTWebServiceRequest::shareParameters() {
  return {{"userId", VTConfigHelper::stringForKey("WSConfigure.USER_ID")},
          {"userPass", VTConfigHelper::stringForKey("WSConfigure.USER_PASS")}};
}

std::shared_ptr<VTWebServiceRequest> VTWebServiceRequest::phoneRequestWithAction(const std::string& action,
                                                                                 const VTParameters& parameters) {
  VTParameters merged = shareParameters();
  for (const auto& [k, v] : parameters) merged[k] = v;
  return std::make_shared<VTWebServiceRequest>(VTConfigHelper::stringForKey("WSConfigure.SERVICE_URL_PHONE"),
                                               VTConfigHelper::stringForKey("WSConfigure.NAMESPACE_PHONE"), action,
                                               merged, 10);
}

std::string VTWebServiceRequest::generateCheckValueWithParamters(const VTParameters& parameters,
                                                                 const std::vector<std::string>& keyArray) {
  std::string text = "userId=" + VTConfigHelper::stringForKey("WSConfigure.USER_ID") +
                     "&userPass=" + VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
  for (const auto& key : keyArray) {
    if (key == "userId" || key == "userPass") continue;
    auto it = parameters.find(key);
    text += "&" + key + "=" + (it == parameters.end() ? std::string("(null)") : it->second);
  }
  return VTString::MD5Encryption(text);
}

VTWebServiceRequest::VTWebServiceRequest(const std::string& serviceUrl, const std::string& actionNamespace,
                                         const std::string& action, const VTParameters& parameters,
                                         double timeoutInterval)
    : actionNamespace_(actionNamespace), action_(action), parameters_(parameters) {
  request_.url = serviceUrl;
  request_.timeoutSeconds = timeoutInterval;
  request_.cachePolicy = rg::net::CachePolicy::ReloadIgnoringCache;
  generateSoap11Request();
}

void VTWebServiceRequest::generateSoap11Request() {
  for (const auto& [name, value] : parameters_) {
    if (!rg::text::isValidUTF8(value) || !rg::text::isValidUTF8(name))
      throw PXException("NonUTF8EncodingException", "Cannot dump doc to NSString cause by encoding issue");
  }
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "Envelope", nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNewNs(root, BAD_CAST "http://www.w3.org/2001/XMLSchema-instance", BAD_CAST "xsi");
  xmlNewNs(root, BAD_CAST "http://www.w3.org/2001/XMLSchema", BAD_CAST "xsd");
  xmlNsPtr soap = xmlNewNs(root, BAD_CAST "http://schemas.xmlsoap.org/soap/envelope/", BAD_CAST "soap");
  xmlSetNs(root, soap);
  xmlNodePtr body = xmlNewChild(root, soap, BAD_CAST "Body", nullptr);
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
  xmlDocDumpFormatMemoryEnc(doc, &mem, &size, "UTF-8", 1);
  std::string bytes = mem ? std::string(reinterpret_cast<const char*>(mem), static_cast<size_t>(size)) : "";
  xmlFree(mem);
  xmlFreeDoc(doc);
  if (bytes.empty() || !rg::text::isValidUTF8(bytes))
    throw PXException("NonUTF8EncodingException", "Cannot dump doc to NSString cause by encoding issue");

  request_.headers.clear();
  request_.setHeader("Content-Type", "text/xml; charset=utf-8");
  request_.setHeader("Content-Length", std::to_string(bytes.size()));
  bool slash = !actionNamespace_.empty() && actionNamespace_.back() == '/';
  request_.setHeader("SOAPAction", slash ? actionNamespace_ + action_ : actionNamespace_ + "/" + action_);
  request_.method = "POST";
  request_.body = std::move(bytes);
}

std::string VTWebServiceRequest::description() const { return "<VTWebServiceRequest> { URL: " + request_.url + " }"; }
