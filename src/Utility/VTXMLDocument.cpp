#include "src/Utility/VTXMLDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <mutex>

namespace vtxml_detail {
struct DocHolder {
  xmlDocPtr doc;
  explicit DocHolder(xmlDocPtr d) : doc(d) {}
  // Every prefix declared anywhere in the document (first declaration wins), so that a step may
  // name an element whose prefix is declared on that element itself. Collected on the first
  // XPath evaluation; answers never queried pay nothing.
  const std::vector<std::pair<std::string, std::string>>& prefixes() const {
    std::call_once(prefixesOnce_, [this] {
      std::vector<xmlNodePtr> stack{xmlDocGetRootElement(doc)};
      while (!stack.empty()) {
        xmlNodePtr n = stack.back();
        stack.pop_back();
        if (!n || n->type != XML_ELEMENT_NODE) continue;
        for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
          if (!ns->prefix || !ns->href) continue;
          std::string prefix = reinterpret_cast<const char*>(ns->prefix);
          bool known = false;
          for (const auto& p : prefixes_) known |= p.first == prefix;
          if (!known) prefixes_.emplace_back(prefix, reinterpret_cast<const char*>(ns->href));
        }
        for (xmlNodePtr c = n->last; c; c = c->prev)
          if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
      }
    });
    return prefixes_;
  }
  ~DocHolder() { xmlFreeDoc(doc); }
  DocHolder(const DocHolder&) = delete;
  DocHolder& operator=(const DocHolder&) = delete;

 private:
  mutable std::once_flag prefixesOnce_;
  mutable std::vector<std::pair<std::string, std::string>> prefixes_;
};
}  // namespace vtxml_detail

using vtxml_detail::DocHolder;

namespace {

void initLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

void silentStructured(void*, xmlErrorPtr) {}

// Safe parse options everywhere: never substitute entities or load a DTD, never touch the network.
constexpr int kSafeOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

xmlDocPtr parse(std::string_view bytes, int extra, const char* encoding, rg::Error* error) {
  initLibxml();
  if (bytes.empty()) {
    if (error) *error = rg::Error("VTXMLErrorDomain", 4, "Document is empty");
    return nullptr;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    if (error) *error = rg::Error("VTXMLErrorDomain", -1, "Out of memory");
    return nullptr;
  }
  xmlDocPtr doc = xmlCtxtReadMemory(ctxt, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                    encoding, kSafeOptions | extra);
  if (doc && (doc->intSubset || doc->extSubset)) {
    // Answers and our own files carry no DTD; one that declares entities is refused whole.
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    if (error) *error = rg::Error("VTXMLErrorDomain", -2, "Document declares a DTD");
    return nullptr;
  }
  if (doc && !xmlDocGetRootElement(doc)) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  if (!doc && error) {
    xmlErrorPtr e = xmlCtxtGetLastError(ctxt);
    std::string msg = e && e->message ? e->message : "Document could not be parsed";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    *error = rg::Error("VTXMLErrorDomain", e ? e->code : -1, msg);
  }
  xmlFreeParserCtxt(ctxt);
  return doc;
}

// The text of a node: its own content for text-like nodes, else its descendants' text and CDATA
// in document order. Entity references contribute nothing (documents with a DTD are refused).
std::string textOf(xmlNodePtr node) {
  if (!node) return {};
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      return node->content ? reinterpret_cast<const char*>(node->content) : "";
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
      break;
    default:
      return {};
  }
  std::string out;
  std::vector<xmlNodePtr> stack;
  for (xmlNodePtr c = node->last; c; c = c->prev) stack.push_back(c);
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) out += reinterpret_cast<const char*>(n->content);
    } else if (n->type == XML_ELEMENT_NODE) {
      for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
    }
  }
  return out;
}

bool isWithin(xmlNodePtr node, xmlNodePtr ancestor) {
  for (xmlNodePtr n = node; n; n = n->parent)
    if (n == ancestor) return true;
  return false;
}

}  // namespace

// ---- VTXMLValue

VTXMLElementPtr VTXMLValue::element() const {
  if (auto* e = std::get_if<VTXMLElementPtr>(&v_)) return *e;
  return nullptr;
}
const VTXMLElementList* VTXMLValue::list() const& { return std::get_if<VTXMLElementList>(&v_); }
std::optional<VTXMLElementList> VTXMLValue::asList() const {
  if (auto* l = std::get_if<VTXMLElementList>(&v_)) return *l;
  return std::nullopt;
}
std::optional<std::string> VTXMLValue::text() const {
  if (auto* s = std::get_if<std::string>(&v_)) return *s;
  return std::nullopt;
}

// ---- VTXMLElement

VTXMLElement::VTXMLElement(std::shared_ptr<const DocHolder> doc, _xmlNode* node)
    : doc_(std::move(doc)), node_(node) {}

VTXMLElementPtr VTXMLElement::wrap(_xmlNode* node) const {
  return std::make_shared<VTXMLElement>(doc_, node);
}

std::string VTXMLElement::name() const {
  return node_ && node_->name ? reinterpret_cast<const char*>(node_->name) : "";
}

bool VTXMLElement::isElement() const { return node_ && node_->type == XML_ELEMENT_NODE; }

VTXMLElementList VTXMLElement::nodesForXPath(const std::string& expression,
                                             rg::Error* error) const {
  VTXMLElementList out;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc_->doc);
  if (!ctx) {
    if (error) *error = rg::Error("VTXMLErrorDomain", -1, "Out of memory");
    return out;
  }
  ctx->error = silentStructured;
  ctx->node = node_;
  // Prefixes of the document can be used in steps ("soap:Body"); those in scope at the context
  // node take precedence.
  for (const auto& [prefix, href] : doc_->prefixes())
    xmlXPathRegisterNs(ctx, BAD_CAST prefix.c_str(), BAD_CAST href.c_str());
  if (node_->type == XML_ELEMENT_NODE) {
    if (xmlNsPtr* list = xmlGetNsList(doc_->doc, node_)) {
      for (xmlNsPtr* ns = list; *ns; ++ns)
        if ((*ns)->prefix) xmlXPathRegisterNs(ctx, (*ns)->prefix, (*ns)->href);
      xmlFree(list);
    }
  }
  xmlXPathObjectPtr res = xmlXPathEvalExpression(BAD_CAST expression.c_str(), ctx);
  if (!res) {
    if (error)
      *error = rg::Error("VTXMLErrorDomain", -1, "Invalid XPath expression: " + expression);
  } else {
    if (res->type == XPATH_NODESET && res->nodesetval) {
      xmlNodeSetPtr set = res->nodesetval;
      out.reserve(static_cast<size_t>(set->nodeNr));
      for (int i = 0; i < set->nodeNr; ++i) {
        xmlNodePtr n = set->nodeTab[i];
        // Namespace nodes of an XPath result are not tree nodes; skip them.
        if (!n || n->type == XML_NAMESPACE_DECL) continue;
        if (!isWithin(n, node_)) continue;  // a copy has no parent or siblings
        out.push_back(wrap(n));
      }
    }
    xmlXPathFreeObject(res);
  }
  xmlXPathFreeContext(ctx);
  return out;
}

std::optional<std::string> VTXMLElement::attributeForName(const std::string& name) const {
  if (!node_ || node_->type != XML_ELEMENT_NODE) return std::nullopt;
  xmlAttrPtr attr = xmlHasProp(node_, BAD_CAST name.c_str());
  if (!attr || attr->type != XML_ATTRIBUTE_NODE) return std::nullopt;
  return textOf(reinterpret_cast<xmlNodePtr>(attr));
}

VTXMLElementPtr VTXMLElement::firstChildNode() const {
  if (!node_ || node_->type != XML_ELEMENT_NODE || !node_->children) return nullptr;
  return wrap(node_->children);
}

std::string VTXMLElement::stringValue() const { return textOf(node_); }

std::string VTXMLElement::XMLString() const {
  xmlBufferPtr buf = xmlBufferCreate();
  if (node_ && node_->type == XML_ELEMENT_NODE) {
    // Written as an independent copy would be: the namespaces in scope from its ancestors are
    // declared on the element itself, so the text reads alone.
    xmlDocPtr scratch = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr copy = xmlDocCopyNode(node_, scratch, 1);
    if (copy) {
      xmlDocSetRootElement(scratch, copy);
      if (xmlNsPtr* list = xmlGetNsList(doc_->doc, node_)) {
        for (xmlNsPtr* ns = list; *ns; ++ns) {
          bool declared = false;
          for (xmlNsPtr d = copy->nsDef; d; d = d->next)
            declared |= xmlStrEqual(d->prefix, (*ns)->prefix) != 0;
          if (!declared) xmlNewNs(copy, (*ns)->href, (*ns)->prefix);
        }
        xmlFree(list);
      }
      xmlNodeDump(buf, scratch, copy, 0, 0);
    }
    xmlFreeDoc(scratch);
  } else {
    xmlNodeDump(buf, doc_->doc, node_, 0, 0);
  }
  std::string out(reinterpret_cast<const char*>(xmlBufferContent(buf)),
                  static_cast<size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return out;
}

std::optional<std::string> VTXMLElement::subArrayString(
    const std::optional<std::string>& component) {
  // Same answer as the look-around pattern (?<=\[)[0-9]*(?=]): the leftmost "[" followed by
  // digits and a "]".
  if (!component) return std::nullopt;
  const std::string& s = *component;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '[') continue;
    size_t j = i + 1;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j < s.size() && s[j] == ']') return s.substr(i + 1, j - i - 1);
  }
  return std::nullopt;
}

VTXMLValue VTXMLElement::valueForKeyPath() const {
  return VTXMLValue(std::const_pointer_cast<VTXMLElement>(shared_from_this()));
}

VTXMLValue VTXMLElement::valueForKeyPath(const std::string& path) const {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  const size_t n = parts.size();
  VTXMLElementPtr current = std::const_pointer_cast<VTXMLElement>(shared_from_this());
  for (size_t i = 0; i < n; ++i) {
    const std::string& comp = parts[i];
    const bool last = i + 1 == n;
    if (auto index = subArrayString(comp)) {
      // The name is everything before the "[" that opens the index text.
      size_t open = 0;
      for (size_t k = 0; k < comp.size(); ++k) {
        if (comp[k] != '[') continue;
        size_t j = k + 1;
        while (j < comp.size() && comp[j] >= '0' && comp[j] <= '9') ++j;
        if (j < comp.size() && comp[j] == ']') {
          open = k;
          break;
        }
      }
      rg::Error err;
      VTXMLElementList nodes = current->nodesForXPath(comp.substr(0, open), &err);
      const bool invalid = !err.domain.empty();
      if (index->empty()) {
        if (!last) return {};
        return VTXMLValue(invalid ? VTXMLElementList{} : std::move(nodes));
      }
      if (invalid || index->size() > 18) return {};
      size_t idx = static_cast<size_t>(std::stoull(*index));
      if (idx >= nodes.size()) return {};
      current = nodes[idx];
      continue;
    }
    if (n - i == 2 && comp == "text" && parts[i + 1] == "#content")
      return VTXMLValue(current->stringValue());
    if (last && !comp.empty() && comp[0] == '^') {
      if (auto v = current->attributeForName(comp.substr(1))) return VTXMLValue(*v);
      return {};
    }
    VTXMLElementList nodes = current->nodesForXPath(comp);
    if (nodes.empty()) return {};
    current = nodes.front();
  }
  return VTXMLValue(current);
}

VTXMLValue VTXMLElement::valueForKey(const std::string& name) const {
  return valueForKeyPath("^" + name);
}

// ---- VTXMLDocument

std::shared_ptr<VTXMLDocument> VTXMLDocument::documentWithData(std::string_view bytes,
                                                               rg::Error* error) {
  xmlDocPtr doc = parse(bytes, XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS, nullptr, error);
  if (!doc) return nullptr;
  return std::make_shared<VTXMLDocument>(std::make_shared<const DocHolder>(doc));
}

std::shared_ptr<VTXMLDocument> VTXMLDocument::documentWithXMLString(const std::string& text,
                                                                    rg::Error* error) {
  return documentWithData(text, error);
}

std::shared_ptr<VTXMLDocument> VTXMLDocument::documentRecoveringData(std::string_view bytes,
                                                                     const char* encoding) {
  xmlDocPtr doc = parse(bytes, XML_PARSE_RECOVER, encoding, nullptr);
  if (!doc) return nullptr;
  return std::make_shared<VTXMLDocument>(std::make_shared<const DocHolder>(doc));
}

std::shared_ptr<VTXMLDocument> VTXMLDocument::documentRecoveringCompactData(std::string_view bytes,
                                                                            const char* encoding) {
  xmlDocPtr doc =
      parse(bytes, XML_PARSE_RECOVER | XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS, encoding, nullptr);
  if (!doc) return nullptr;
  return std::make_shared<VTXMLDocument>(std::make_shared<const DocHolder>(doc));
}

VTXMLElementPtr VTXMLDocument::rootElement() const {
  if (!doc_) return nullptr;
  xmlNodePtr root = xmlDocGetRootElement(doc_->doc);
  if (!root) return nullptr;
  return std::make_shared<VTXMLElement>(doc_, root);
}

std::string VTXMLDocument::XMLData(bool indent) const {
  if (!doc_) return {};
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc_->doc, &mem, &size, "UTF-8", indent ? 1 : 0);
  if (!mem) return {};
  std::string out(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
  xmlFree(mem);
  return out;
}

VTXMLValue VTXMLDocument::valueForKeyPath(const std::string& path) const {
  auto root = rootElement();
  return root ? root->valueForKeyPath(path) : VTXMLValue();
}

VTXMLValue VTXMLDocument::valueForKey(const std::string& name) const {
  auto root = rootElement();
  return root ? root->valueForKey(name) : VTXMLValue();
}
