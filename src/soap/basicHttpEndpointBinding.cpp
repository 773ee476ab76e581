/*
 * Carries a SOAP 1.1 call over HTTP and turns the answer into body parts or an error. A binding
 * holds the address, cookies and an optional Basic credential. An operation's start() resets its
 * state and runs main(); send() hands the envelope to the binding's sendHTTPCallUsingBody, which
 * reports back through didReceiveResponse or didFailWithError. The answer is parsed with libxml2,
 * the Body's response elements and Faults become bodyParts, and complete() passes the response to
 * the delegate at most once: directly when the delegate is the binding, otherwise on the main
 * thread. The envelope singleton writes requests, and the soap helpers turn faults and unusable
 * answers into errors.
 */
#include "src/soap/basicHttpEndpointBinding.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <strings.h>

#include <climits>
#include <cstring>

#include "platform/foundation/Crypto.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// An answer that challenges the request to authenticate itself.
bool isChallenge(const rg::net::HttpResponse& answer) {
  // A 401 without any WWW-Authenticate header is not a challenge. It falls through and is handled
  // as an ordinary answer.
  return answer.status == 401 && !answer.headerValues("WWW-Authenticate").empty();
}

// What answers the challenge: HTTP Basic with the binding's user name and password; none when the
// binding has no user name or the server offers no Basic scheme.
std::optional<std::string> basicCredential(const rg::net::HttpResponse& challenge,
                                           const std::optional<std::string>& user,
                                           const std::optional<std::string>& password) {
  // A missing password is sent as empty, so the base64 input becomes "user:".
  if (!user) return std::nullopt;
  for (const auto& offer : challenge.headerValues("WWW-Authenticate")) {
    const size_t start = offer.find_first_not_of(" \t");
    // Leading blanks are skipped and the scheme name is compared case-insensitively. The name must
    // end at that point, so "basic realm=x" and "Basic" match but "Basicx" does not. The first
    // matching offer across all the headers is used.
    if (start != std::string::npos && strncasecmp(offer.c_str() + start, "Basic", 5) == 0 &&
        (offer.size() == start + 5 || offer[start + 5] == ' ' || offer[start + 5] == ','))
      return "Basic " + rg::crypto::base64Encode(*user + ":" + password.value_or(""));
  }
  return std::nullopt;
}

// Prefixes are compared rather than URIs. Two null prefixes count as equal, so an unprefixed Fault
// matches an unprefixed Body.
bool samePrefix(const xmlNs* a, const xmlNs* b) {
  const xmlChar* pa = a ? a->prefix : nullptr;
  const xmlChar* pb = b ? b->prefix : nullptr;
  return xmlStrEqual(pa, pb) != 0;
}

}  // namespace

// ---- binding ----

std::shared_ptr<basicHttpEndpointBinding> basicHttpEndpointBinding::initWithAddress(
    const std::string& address) {
  auto binding = std::make_shared<basicHttpEndpointBinding>();
  binding->address_ = address;
  return binding;
}

// The flag is reset here and set again by completedWithResponse, which complete() calls directly
// when the delegate is this binding.
basicHttpEndpointBindingResponse basicHttpEndpointBinding::performSynchronousOperation(
    const std::shared_ptr<basicHttpEndpointBindingOperation>& operation) {
  synchronousOperationComplete_ = false;
  // The transport blocks this thread until the answer is complete, so the operation has
  // completed when start() returns.
  operation->start();
  return operation->response();
}

void basicHttpEndpointBinding::performAsynchronousOperation(
    std::shared_ptr<basicHttpEndpointBindingOperation> operation) {
  // The lambda owns the shared_ptr, so the operation lives until start() returns on the global
  // queue.
  rg::dispatchGlobal([operation = std::move(operation)] { operation->start(); });
}

void basicHttpEndpointBinding::completedWithResponse(basicHttpEndpointBindingOperation&,
                                                     const basicHttpEndpointBindingResponse&) {
  synchronousOperationComplete_ = true;
}

void basicHttpEndpointBinding::sendHTTPCallUsingBody(const std::string& body,
                                                     const std::string& soapAction,
                                                     basicHttpEndpointBindingOperation& operation) {
  rg::net::HttpRequest request;
  request.url = address_;
  request.method = "POST";
  request.followRedirects = false;  // credentials travel in the body
  request.cachePolicy = rg::net::CachePolicy::ReloadIgnoringCache;
  request.timeoutSeconds = defaultTimeout_;
  request.maxAnswerBytes = kSoapMaxAnswerBytes;
  // Stored cookies are applied before the fixed headers are set.
  cookies_.applyTo(request);
  request.setHeader("User-Agent", kUserAgent);
  request.setHeader("SOAPAction", soapAction);
  request.setHeader("Content-Type", "text/xml; charset=utf-8");
  // Content-Length counts bytes of the UTF-8 body, not characters.
  request.setHeader("Content-Length", std::to_string(static_cast<unsigned long>(body.size())));
  request.setHeader("Host", rg::net::hostOf(address_));
  // The envelope says it is UTF-8: a value that is not would reach the service as something else.
  if (!rg::text::isValidUTF8(body)) {
    operation.didFailWithError(rg::Error(kSoapRequestErrorDomain, kSoapRequestErrorEncoding,
                                         "请求参数编码错误",
                                         "a request value is not UTF-8; nothing was sent"));
    return;
  }
  request.body = body;

  rg::Error error;
  // With requireSuccess off, 4xx and 5xx answers come back as answers, so their fault bodies can
  // still be read.
  auto answer = rg::net::HttpClient::shared().sendSync(request, &error, /*requireSuccess=*/false);
  if (answer && isChallenge(*answer)) {
    // The first challenge is answered with the binding's credential; one that comes again has
    // failed, as has one there is nothing to answer with.
    auto credential = basicCredential(*answer, authUsername_, authPassword_);
    if (credential) {
      request.setHeader("Authorization", *credential);
      answer = rg::net::HttpClient::shared().sendSync(request, &error, /*requireSuccess=*/false);
    }
    // If the retried send fails outright, answer is empty and the !answer check below reports the
    // transport error instead.
    if (!credential || (answer && isChallenge(*answer))) {
      operation.didFailWithError(rg::Error(kSoapAuthErrorDomain, 0, kSoapAuthErrorDescription));
      return;
    }
  }
  if (!answer) {
    operation.didFailWithError(error);
    return;
  }
  // A 3xx status becomes an HTTP error carrying that status, such as 302.
  if (answer->status >= 300 && answer->status < 400) {
    // Never followed, never read as the answer.
    operation.didFailWithError(
        rg::Error(kSoapHTTPErrorDomain, answer->status, rg::net::statusText(answer->status)));
    return;
  }
  // Each answer replaces the binding's cookies.
  cookies_.clear();
  // Cookies are stored only from answers that reach didReceiveResponse, not from redirects or
  // failures.
  cookies_.storeFrom(*answer);
  operation.didReceiveResponse(*answer);
}

// Builds a response with a single Set-Cookie header for the binding's address, so the cookie store
// parses the cookie exactly as it would a real answer. An absent cookie is ignored.
void basicHttpEndpointBinding::addCookie(const std::optional<std::string>& cookie) {
  if (!cookie) return;
  rg::net::HttpResponse setting;
  setting.url = address_;
  setting.headers.emplace_back("Set-Cookie", *cookie);
  cookies_.storeFrom(setting);
}

// ---- operation ----

basicHttpEndpointBindingOperation::basicHttpEndpointBindingOperation(
    std::shared_ptr<basicHttpEndpointBinding> binding,
    std::weak_ptr<basicHttpEndpointBindingResponseDelegate> delegate)
    : binding_(std::move(binding)), delegate_(std::move(delegate)) {}

// Resetting the response, the data and finished_ lets the same operation be started again.
void basicHttpEndpointBindingOperation::start() {
  response_ = basicHttpEndpointBindingResponse();
  responseData_.reset();
  finished_ = false;
  main();
  if (!finished_) complete();  // a send that reported nothing still ends the call
}

void basicHttpEndpointBindingOperation::send(const std::string& envelope,
                                             const std::string& soapAction) {
  binding_->sendHTTPCallUsingBody(envelope, soapAction, *this);
}

void basicHttpEndpointBindingOperation::didReceiveResponse(const rg::net::HttpResponse& answer) {
  // A non-XML answer with a status of 400 or more becomes an HTTP error with that status; any
  // other becomes code 1 naming the MIME type. A text/xml answer passes at any status, so a SOAP
  // 1.1 fault sent with status 500 is still parsed.
  if (answer.mimeType.find("text/xml") == std::string::npos) {
    if (answer.status >= 400)
      didFailWithError(
          rg::Error(kSoapHTTPErrorDomain, answer.status, rg::net::statusText(answer.status)));
    else
      didFailWithError(rg::Error(kSoapHTTPErrorDomain, 1,
                                 "Unexpected response MIME type to SOAP call:" + answer.mimeType));
    return;
  }
  // An empty body leaves responseData_ absent, and connectionDidFinishLoading then completes with
  // no parts and no error.
  if (!answer.body.empty()) responseData_ = answer.body;
  connectionDidFinishLoading();
}

void basicHttpEndpointBindingOperation::didFailWithError(const rg::Error& error) {
  response_.error = error;
  complete();
}

void basicHttpEndpointBindingOperation::connectionDidFinishLoading() {
  if (!responseData_) {
    complete();
    return;
  }
  // xmlReadMemory takes an int length, so a larger body is reported as a parse error rather than
  // truncated.
  if (responseData_->size() > INT_MAX) {
    didFailWithError(
        rg::Error(kSoapXMLErrorDomain, kSoapXMLErrorParse, "Errors while parsing returned XML"));
    return;
  }
  // XML_PARSE_NONET stops the parser from loading anything over the network, and the two quiet
  // flags keep libxml2 from printing parse messages.
  xmlDocPtr doc =
      xmlReadMemory(responseData_->data(), static_cast<int>(responseData_->size()), nullptr,
                    nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc && (doc->intSubset || doc->extSubset)) {
    // Answers carry no DTD; entities declared in one are never expanded.
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  if (!doc) {
    didFailWithError(
        rg::Error(kSoapXMLErrorDomain, kSoapXMLErrorParse, "Errors while parsing returned XML"));
    return;
  }
  xmlNodePtr root = xmlDocGetRootElement(doc);
  // A document without a root gives null here, and firstElement returns null for it. Body is
  // matched by local name, and each Body found replaces bodyParts, so the last one wins.
  for (xmlNodePtr body = soap::firstElement(root); body; body = soap::nextElement(body)) {
    if (!soap::hasLocalName(body, "Body")) continue;
    std::vector<std::shared_ptr<SoapObject>> parts;
    for (xmlNodePtr child = soap::firstElement(body); child; child = soap::nextElement(child)) {
      // A response element that readResponseElement cannot read is dropped instead of being stored
      // as null.
      if (soap::hasLocalName(child, responseElementName())) {
        if (auto element = readResponseElement(child)) parts.push_back(std::move(element));
      }
      // A Fault counts only when it is namespaced with the same prefix as the Body.
      if (child->ns && samePrefix(child->ns, body->ns) && soap::hasLocalName(child, "Fault"))
        parts.push_back(ServiceFault::deserializeNode(child));
    }
    response_.bodyParts = std::move(parts);
  }
  xmlFreeDoc(doc);
  complete();
}

void basicHttpEndpointBindingOperation::complete() {
  // The guard makes complete() deliver at most once, whether a failure, a finished load or start()
  // reaches it first.
  if (finished_) return;
  finished_ = true;
  if (auto delegate = delegate_.lock()) {
    // When the delegate is the binding itself, the synchronous form applies and the call happens
    // on this thread. Otherwise self is captured so the operation outlives this call until the
    // main thread runs the lambda. If the delegate has expired, nobody is told.
    if (delegate.get() == static_cast<basicHttpEndpointBindingResponseDelegate*>(binding_.get())) {
      delegate->completedWithResponse(*this, response_);
    } else {
      // Asynchronous form: the delegate hears of it on the main thread.
      auto self = shared_from_this();
      rg::dispatchMain(
          [self, delegate] { delegate->completedWithResponse(*self, self->response_); });
    }
  }
}

// ---- envelope ----

basicHttpEndpointBinding_envelope& basicHttpEndpointBinding_envelope::sharedInstance() {
  // A function-local static, built on first use and shared by every call.
  static basicHttpEndpointBinding_envelope instance;
  return instance;
}

std::string basicHttpEndpointBinding_envelope::serializedFormUsingHeaderElements(
    const SoapElementMap& headerElements, const SoapElementMap& bodyElements,
    const std::string& serviceName) const {
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  if (!doc) return {};
  // Every prefix that the message classes write into element names is declared here on the root.
  // The pairs match registerServiceNamespaces, with serviceName used as the service prefix.
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, X("Envelope"), nullptr);
  xmlDocSetRootElement(doc, root);
  const std::string ns = soap::serviceNamespace();
  xmlNsPtr soapNs = xmlNewNs(root, X(soap::kSoap11Namespace), X("soap"));
  xmlSetNs(root, soapNs);
  xmlNsPtr xsl = xmlNewNs(root, X(soap::kXsltNamespace), X("xsl"));
  xmlNewNs(root, X(soap::kXsiNamespace), X("xsi"));
  xmlNewNs(root, X(soap::kXsNamespace), X("xs"));
  xmlNewNs(root, X(ns.c_str()), X(serviceName.c_str()));
  xmlNewNs(root, X((ns + "/Imports").c_str()), X("ns1"));
  xmlNewNs(root, X((ns + "/data").c_str()), X("tns1"));
  xmlNewNs(root, X(soap::kSerializationNamespace), X("tns2"));
  xmlNewNs(root, X(soap::kArraysNamespace), X("tns3"));
  xmlNewNsProp(root, xsl, X("version"), X("1.0"));

  // An empty map leaves its part out and null values are skipped. Each key becomes the element
  // name with an empty prefix, so a SoapObject uses its own nsPrefix and a SoapText uses the key
  // alone.
  auto writePart = [&](const char* name, const SoapElementMap& entries) {
    if (entries.empty()) return;
    xmlNodePtr part = xmlNewChild(root, soapNs, X(name), nullptr);
    for (const auto& [key, value] : entries)
      if (value) soap::appendChild(part, value->xmlNodeForDoc(doc, key, ""));
  };
  writePart("Header", headerElements);
  writePart("Body", bodyElements);

  xmlChar* buffer = nullptr;
  int size = 0;
  // The final argument of 1 makes libxml2 indent the output.
  xmlDocDumpFormatMemoryEnc(doc, &buffer, &size, "UTF-8", 1);
  std::string text;
  if (buffer) {
    text.assign(reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
    // The declaration names no encoding: the text is UTF-8 by default.
    const std::string withEncoding = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    if (text.compare(0, withEncoding.size(), withEncoding) == 0)
      text.replace(0, withEncoding.size(), "<?xml version=\"1.0\"?>");
  }
  xmlFree(buffer);
  xmlFreeDoc(doc);
  return text;
}

// ---- helpers ----

namespace soap {

// Reads an optional sign and the leading digits, stopping at the first non-digit, and clamps to
// the 32-bit range. "  -12abc" gives -12, "soap:1" gives 0 and "99999999999" gives INT32_MAX.
int64_t intValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::strchr(" \t\r\n", text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (INT32_MAX - (text[i] - '0')) / 10)
      return negative ? INT32_MIN : INT32_MAX;  // clamps
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

namespace {
// Each unusable answer is logged as a warning before the error is returned.
rg::Error unusableAnswer(int code, const char* detail) {
  rg::log("WARN", std::string("SOAP call: ") + detail);
  return rg::Error(kSoapXMLErrorDomain, code, kSoapUnusableAnswerDescription, detail);
}
}  // namespace

rg::Error emptyAnswerError() {
  return unusableAnswer(kSoapXMLErrorEmptyAnswer, "Empty answer to SOAP call");
}

rg::Error missingElementError() {
  return unusableAnswer(kSoapXMLErrorMissingElement, "Answer without the expected element");
}

// Only a successful Result is checked here; any other Result returns no error from this function.
rg::OptError answerRefusal(const tns1_ResultDataOfPaymentRequestInfo& created) {
  if (created.Result() != "0") return std::nullopt;
  // No Detail, no ExternalOrderInfo, no readable Id_ or an Id_ of 0: every payer would follow
  // payment 0, which is no payment.
  const auto detail = created.Detail();
  const auto info = detail ? detail->ExternalOrderInfo() : nullptr;
  if (info && info->Id_().value_or(0) != 0) return std::nullopt;
  return rg::Error(kSoapXMLErrorDomain, kSoapXMLErrorPaymentId, "支付单号无效",
                   "the created payment's id is missing, 0 or beyond the 64-bit range");
}

// The faultcode is read with intValue, so "soap11env:1001" gives code 0. A non-empty faultstring
// is used as both the error domain and its description.
rg::Error errorForFault(const ServiceFault& fault) {
  const int64_t code = intValue(fault.faultcode.value_or(""));
  if (!fault.faultstring || fault.faultstring->empty())
    return rg::Error(kSoapFaultErrorDomain, code, kSoapFaultGenericMessage);  // no blank alert
  return rg::Error(*fault.faultstring, code, *fault.faultstring);
}

}  // namespace soap
