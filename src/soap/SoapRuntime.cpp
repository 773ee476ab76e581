/*
 * Implements the shared runtime of the SOAP message classes on libxml2: exact decimal text,
 * element writing, fault reading, a process-wide map from namespace URI to prefix, and the typed
 * field readers. Writing goes through xmlNodeForDoc, which names each element by its qualified
 * text and relies on the envelope root to declare the prefix. Reading walks element children with
 * firstElement and nextElement and collects character data with elementText. Every typed reader
 * first checks xsi:type through objectForXsiType, which turns the attribute's namespace into a
 * registered prefix and then a class name, so registerServiceNamespaces must run before any answer
 * carrying xsi:type is read.
 */
#include "src/soap/SoapRuntime.h"

#include <libxml/tree.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "src/soap/SoapTypes.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Both the mutex and the map are function-local statics, so they are created on first use. Every
// access to the map takes this mutex first.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, std::string>& registry() {
  static std::map<std::string, std::string> r;
  return r;
}

// Element named by the whole qualified name: the prefix resolves through the envelope root's
// declarations once the document is written out.
xmlNodePtr newElement(xmlDocPtr doc, const std::string& prefix, const std::string& name) {
  // No namespace is passed to xmlNewDocNode, so "tns1:Foo" is stored as the literal element name.
  // It only resolves if the document root declares "tns1" when the document is written out.
  std::string qname = prefix.empty() ? name : prefix + ":" + name;
  return xmlNewDocNode(doc, nullptr, X(qname.c_str()), nullptr);
}

}  // namespace

// Worked example: " -035.80 " is trimmed to "-035.80" and the sign is taken off, giving whole
// "035" and fraction "80". These reduce to "35" and "8", so the result is "-35.8". An empty whole
// part reads as zero, so ".5" gives "0.5". "-0.00" gives "0" with no sign, and "-" or "." gives
// nothing.
std::optional<XsDecimal> XsDecimal::fromText(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::strchr(" \t\r\n", text[b])) ++b;
  while (e > b && std::strchr(" \t\r\n", text[e - 1])) --e;
  std::string_view t = text.substr(b, e - b);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  const size_t dot = t.find('.');
  std::string_view whole = t.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (dot != std::string_view::npos && fraction.empty()) return std::nullopt;  // "12." is no number
  for (std::string_view part : {whole, fraction})
    for (char c : part)
      if (c < '0' || c > '9') return std::nullopt;
  // The number's value, written plainly: 035.80 is 35.8, 35.00 is 35.
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // The text is canonical, so operator== can compare decimals as plain strings.
  XsDecimal d;
  d.text_ = whole.empty() ? "0" : std::string(whole);
  if (!fraction.empty()) d.text_ += "." + std::string(fraction);
  if (negative && d.text_ != "0") d.text_.insert(0, "-");
  return d;
}

XsDecimal XsDecimal::fromCents(int64_t cents) {
  const bool negative = cents < 0;
  // Magnitude without overflow for the most negative value.
  const uint64_t m = negative ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
  // The fraction is padded to two digits, so 5 cents builds "0.05" and -3580 builds "-35.80",
  // which fromText reduces to "-35.8".
  std::string frac = std::to_string(m % 100);
  if (frac.size() < 2) frac.insert(0, "0");
  // The text built here is always an optional sign, digits, a dot and two digits, so fromText
  // always accepts it and the dereference holds.
  return *fromText((negative ? "-" : "") + std::to_string(m / 100) + "." + frac);
}

_xmlNode* SoapObject::xmlNodeForDoc(_xmlDoc* doc, const std::string& elementName,
                                    const std::string& prefix) const {
  // An explicit prefix wins. Otherwise the class's own nsPrefix names the element.
  xmlNodePtr node = newElement(doc, prefix.empty() ? nsPrefix() : prefix, elementName);
  if (!node) return nullptr;
  if (const char* type = xsiType()) {
    // The xsi namespace is looked up on the root element. If the root declares none, xmlSearchNs
    // returns null and the type attribute is written without a namespace.
    xmlNsPtr xsi = xmlSearchNs(doc, xmlDocGetRootElement(doc), X("xsi"));
    xmlNewNsProp(node, xsi, X("type"), X(type));
  }
  // Attributes are added before child elements. Both hooks are empty in SoapObject and are filled
  // by the subclasses.
  addAttributesToNode(node);
  addElementsToNode(node);
  return node;
}

_xmlNode* SoapText::xmlNodeForDoc(_xmlDoc* doc, const std::string& elementName,
                                  const std::string& prefix) const {
  xmlNodePtr node = newElement(doc, prefix, elementName);
  // An empty text writes an element with no text child, which elementText later reads back as
  // absent.
  if (node && !text_.empty()) xmlAddChild(node, xmlNewDocText(doc, X(text_.c_str())));
  return node;
}

// Dispatches on the Fault element's namespace URI. SOAP 1.1 keeps its fields as direct children,
// while SOAP 1.2 nests the code in Code/Value and spreads the reason over Reason's descendants. A
// Fault in any other namespace comes back with every field absent.
std::shared_ptr<ServiceFault> ServiceFault::deserializeNode(_xmlNode* node) {
  auto fault = std::make_shared<ServiceFault>();
  const char* uri = node->ns && node->ns->href ? C(node->ns->href) : "";
  if (std::strcmp(uri, soap::kSoap11Namespace) == 0) {
    for (xmlNodePtr c = soap::firstElement(node); c; c = soap::nextElement(c)) {
      if (soap::hasLocalName(c, "faultcode")) fault->faultcode = soap::elementText(c);
      if (soap::hasLocalName(c, "faultstring")) fault->faultstring = soap::elementText(c);
      if (soap::hasLocalName(c, "faultactor")) fault->faultactor = soap::elementText(c);
      if (soap::hasLocalName(c, "detail")) fault->detail = soap::elementText(c);
    }
  } else if (std::strcmp(uri, soap::kSoap12Namespace) == 0) {
    for (xmlNodePtr c = soap::firstElement(node); c; c = soap::nextElement(c)) {
      if (soap::hasLocalName(c, "Code")) {
        for (xmlNodePtr v = soap::firstElement(c); v; v = soap::nextElement(v))
          if (soap::hasLocalName(v, "Value")) {
            fault->faultcode = soap::elementText(v);
            break;
          }
      }
      if (soap::hasLocalName(c, "Reason")) {
        // All descendant text; nothing is expanded.
        std::string all;
        // Depth-first walk with an explicit stack. Children are pushed last to first so they pop
        // in document order: a Reason holding Text "a" and then Text "b" gives "ab". Entity
        // reference nodes are neither text nor element, so they add nothing.
        std::vector<xmlNodePtr> stack{c};
        while (!stack.empty()) {
          xmlNodePtr n = stack.back();
          stack.pop_back();
          if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
            all += C(n->content);
          if (n->type == XML_ELEMENT_NODE)
            for (xmlNodePtr k = n->last; k; k = k->prev) stack.push_back(k);
        }
        // A Reason with no text leaves faultstring absent rather than empty.
        if (!all.empty()) fault->faultstring = all;
      }
      if (soap::hasLocalName(c, "Node")) fault->faultactor = soap::elementText(c);
      if (soap::hasLocalName(c, "Detail")) fault->detail = soap::elementText(c);
    }
  }
  return fault;
}

// A second entry for the same URI replaces the first prefix.
void SoapNamespaceRegistry::addEntry(const std::string& uri, const std::string& prefix) {
  std::lock_guard lock(registryMutex());
  registry()[uri] = prefix;
}

std::optional<std::string> SoapNamespaceRegistry::prefixForNamespace(const std::string& uri) {
  std::lock_guard lock(registryMutex());
  auto it = registry().find(uri);
  if (it == registry().end()) return std::nullopt;
  return it->second;
}

namespace soap {

std::string serviceNamespace() { return "http://ns.reelgate.example/ticketing/mobile"; }

// Appended to a named text: g++ 12 warns, wrongly, of a copy past the short buffer when a
// returned text is appended to.
std::string dataNamespace() {
  std::string data = serviceNamespace();
  data += "/data";
  return data;
}

// Registers the same URI-to-prefix pairs that the envelope root declares, with servicePrefix for
// the service namespace. This lets an xsi:type prefix in an answer map back to names such as
// "tns1_Foo". The arrays namespace is registered only when withArrays is set.
void registerServiceNamespaces(const std::string& servicePrefix, bool withArrays) {
  SoapNamespaceRegistry::addEntry(kXsNamespace, "xs");
  SoapNamespaceRegistry::addEntry(serviceNamespace(), servicePrefix);
  std::string imports = serviceNamespace();
  imports += "/Imports";
  SoapNamespaceRegistry::addEntry(imports, "ns1");
  SoapNamespaceRegistry::addEntry(dataNamespace(), "tns1");
  SoapNamespaceRegistry::addEntry(kSerializationNamespace, "tns2");
  if (withArrays) SoapNamespaceRegistry::addEntry(kArraysNamespace, "tns3");
}

// Enum values are 1-based and 0 means absent or unknown. With names {"A","B"}, "B" gives 2 and "C"
// or an absent name gives 0.
int32_t enumFromName(const std::vector<std::string>& names,
                     const std::optional<std::string>& name) {
  if (!name) return 0;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == *name) return static_cast<int32_t>(i + 1);
  return 0;
}

// This is the inverse of enumFromName: with names {"A","B"}, 2 gives "B", while 0, 3 or any
// negative value gives an empty text.
std::string enumToName(const std::vector<std::string>& names, int32_t value) {
  if (value < 1 || static_cast<size_t>(value) > names.size()) return {};
  return names[static_cast<size_t>(value) - 1];
}

// Fixed format never writes an exponent. 400 bytes hold the fixed form of any finite double, from
// the 309 digits of the largest value to the leading zeros of the smallest subnormal.
std::string numberText(double value) {
  if (!std::isfinite(value)) return "0";
  if (value == 0) return "0";  // also -0
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// std::from_chars accepts '-' but not '+', so one leading '+' is skipped here. General format
// reads "1e3" as 1000. Trailing text is ignored, so "12abc" gives 12. Text with no number, or a
// value that overflows, gives 0.
double numberValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::strchr(" \t\r\n", text[i])) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  double v = 0;
  auto r =
      std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || !std::isfinite(v)) return 0;
  return v;
}

std::shared_ptr<SoapText> textElement(std::string text) {
  return std::make_shared<SoapText>(std::move(text));
}

void writeText(_xmlNode* parent, const std::string& prefix, const char* name,
               const std::string& text) {
  // A temporary SoapText does the element building. The node it returns belongs to the parent's
  // document and is attached before the temporary goes away.
  appendChild(parent, SoapText(text).xmlNodeForDoc(parent->doc, name, prefix));
}

void appendChild(_xmlNode* parent, _xmlNode* child) {
  // A null child is skipped. A child that xmlAddChild refuses is freed here so it does not leak.
  if (child && !xmlAddChild(parent, child)) xmlFreeNode(child);
}

_xmlNode* firstElement(_xmlNode* node) {
  // Text, comment and other non-element nodes are skipped. A null node gives null.
  for (xmlNodePtr c = node ? node->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

_xmlNode* nextElement(_xmlNode* node) {
  // The node must not be null; only its following siblings are searched.
  for (xmlNodePtr c = node->next; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

// Only the local name is compared, with the namespace ignored, so "Body" matches under any prefix.
bool hasLocalName(_xmlNode* node, const char* name) {
  return node->name && std::strcmp(C(node->name), name) == 0;
}

// Joins only the direct text and CDATA children, so text inside child elements is not included.
std::optional<std::string> elementText(_xmlNode* node) {
  std::optional<std::string> text;
  for (xmlNodePtr c = node->children; c; c = c->next) {
    // Entity references add nothing: answers that declare entities are refused before reading.
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
      if (!text) text.emplace();
      text->append(C(c->content));
    }
  }
  // An element whose text children are all empty reads as absent. White space is kept as it is, so
  // "  " is returned unchanged.
  if (text && text->empty()) return std::nullopt;
  return text;
}

// Worked example: "tns1:Foo" resolves "tns1" among the namespaces in scope at the node, looks up
// that URI's registered prefix, and asks for "tns1_Foo". A value without a colon is used whole as
// the class name.
std::optional<std::shared_ptr<SoapObject>> objectForXsiType(_xmlNode* node) {
  xmlChar* raw = xmlGetNsProp(node, X("type"), X(kXsiNamespace));
  if (!raw) return std::nullopt;
  std::string value = C(raw);
  xmlFree(raw);
  std::string className;
  auto colon = value.find(':');
  if (colon == std::string::npos) {
    className = value;
  } else {
    std::string prefix = value.substr(0, colon);
    xmlNsPtr ns = xmlSearchNs(node->doc, node, X(prefix.c_str()));
    // An unresolvable prefix or an unregistered namespace returns an optional holding null, not an
    // absent one. Callers therefore still see the element as typed and read no value from it.
    if (!ns || !ns->href) return std::shared_ptr<SoapObject>();
    auto standard = SoapNamespaceRegistry::prefixForNamespace(C(ns->href));
    if (!standard) return std::shared_ptr<SoapObject>();
    className = *standard + "_" + value.substr(colon + 1);
  }
  // Only the fixed table of the family: a name the server chose never picks anything else.
  return makeSoapObject(className);
}

std::optional<std::string> readText(_xmlNode* node) {
  // Any xsi:type, even one naming no class, makes a text field absent.
  if (objectForXsiType(node)) return std::nullopt;  // no text class exists
  return elementText(node);
}

std::optional<double> readNumber(_xmlNode* node) {
  if (objectForXsiType(node)) return std::nullopt;
  auto text = elementText(node);
  // An element with no text reads as 0, not as absent.
  return text ? numberValue(*text) : 0.0;
}

// Reads only the leading integer: "12.0" stops at the dot and gives 12, "-5" gives -5 and "abc"
// gives 0.
std::optional<int64_t> integerValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::strchr(" \t\r\n", text[i])) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  int64_t v = 0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
  // A number beyond 64 bits is the one case that returns absent, so a huge id is never mistaken
  // for 0.
  if (r.ec == std::errc::result_out_of_range) return std::nullopt;
  if (r.ec != std::errc()) return 0;
  return v;
}

std::optional<int64_t> readInteger(_xmlNode* node) {
  if (objectForXsiType(node)) return std::nullopt;
  auto text = elementText(node);
  return text ? integerValue(*text) : 0;
}

std::optional<XsDecimal> readDecimal(_xmlNode* node) {
  if (objectForXsiType(node)) return std::nullopt;
  auto text = elementText(node);
  if (!text) return XsDecimal();
  // The leading decimal number, as the number fields read theirs.
  std::string_view t = *text;
  // Takes the longest leading span of sign, digits and an optional fraction. " -.5x" yields "-.5",
  // which becomes "-0.5".
  size_t i = 0;
  while (i < t.size() && std::strchr(" \t\r\n", t[i])) ++i;
  size_t j = i;
  if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
  while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
  if (j < t.size() && t[j] == '.') {
    ++j;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
  }
  // When fromText rejects the span, as it does for an empty one, the field reads as the default
  // "0".
  return XsDecimal::fromText(t.substr(i, j - i)).value_or(XsDecimal());
}

std::optional<XsBoolean> readBoolean(_xmlNode* node) {
  if (objectForXsiType(node)) return std::nullopt;
  auto text = elementText(node);
  // Matching is exact, so "1", "TRUE" or text with surrounding white space reads as absent.
  if (text == "true") return XsBoolean(true);
  if (text == "false") return XsBoolean(false);
  return std::nullopt;
}

}  // namespace soap
