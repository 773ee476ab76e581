#include "src/Utility/VTXMLDocument.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/Text.h"
#include "src/Utility/VTXMLPlainReader.h"

namespace {
xmlDocPtr parseCompact(std::string_view bytes, const char* encoding);
}

namespace vtxml_detail {

struct DocHolder {
  explicit DocHolder(xmlDocPtr d) : doc_(d) { treeOnce_.store(true); }
  // A document read by the plain scan: its libxml2 tree is parsed from `source` only when a query
  // needs one (an expression that is not a plain child name, a text written out).
  DocHolder(std::string source, PlainDocument plain)
      : source_(std::move(source)), plain_(std::move(plain)) {}

  const std::vector<PlainNode>& nodes() const { return plain_.nodes; }
  const PlainAttribute* attributes(const PlainNode& n) const {
    return plain_.attributes.data() + n.attributesBegin;
  }
  std::string_view text(Span s) const {
    return std::string_view(s.resolved ? plain_.resolved : source_).substr(s.at, s.size);
  }
  bool plain() const { return !plain_.nodes.empty(); }
  bool treeBuilt() const { return treeOnce_.load(); }

  xmlDocPtr tree() const {
    if (!treeOnce_.load()) {
      std::call_once(buildOnce_, [this] {
        doc_ = parseCompact(plain_.escaped ? unescaped(source_) : source_, "UTF-8");
        treeOnce_.store(true);
      });
    }
    return doc_;
  }
  // The tree's node for a plain node, found by its position among its parent's children.
  xmlNodePtr treeNode(int plainNode) const {
    xmlDocPtr d = tree();
    if (!d || plainNode < 0) return nullptr;
    std::vector<int> path;
    const auto& nodes = plain_.nodes;
    for (int n = plainNode; nodes[n].parent >= 0; n = nodes[n].parent)
      path.push_back(nodes[n].index);
    xmlNodePtr x = xmlDocGetRootElement(d);
    for (auto it = path.rbegin(); it != path.rend() && x; ++it) {
      x = x->children;
      for (int i = 0; i < *it && x; ++i) x = x->next;
    }
    return x;
  }

  // Every prefix declared anywhere in the document (first declaration wins), so that a step may
  // name an element whose prefix is declared on that element itself. Collected on the first
  // XPath evaluation; answers never queried pay nothing.
  const std::vector<std::pair<std::string, std::string>>& prefixes() const {
    std::call_once(prefixesOnce_, [this] {
      std::vector<xmlNodePtr> stack{tree() ? xmlDocGetRootElement(tree()) : nullptr};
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
  ~DocHolder() {
    if (doc_) xmlFreeDoc(doc_);
  }
  // An escaped text with its references resolved (the scan has checked that it resolves).
  static std::string unescaped(const std::string& escaped) {
    std::string out;
    size_t at = 0;
    rg::text::readXmlCharacterData(escaped + '<', at, '<', true, out);
    return out;
  }
  DocHolder(const DocHolder&) = delete;
  DocHolder& operator=(const DocHolder&) = delete;

 private:
  mutable xmlDocPtr doc_ = nullptr;
  mutable std::once_flag buildOnce_;
  mutable std::atomic<bool> treeOnce_{false};
  std::string source_;
  PlainDocument plain_;
  mutable std::once_flag prefixesOnce_;
  mutable std::vector<std::pair<std::string, std::string>> prefixes_;
};

// Elements made together (a query's list) share one allocation and one count of references: each
// one handed out is an alias of the block, which keeps the document alive.
struct ElementBlock : std::enable_shared_from_this<ElementBlock> {
  explicit ElementBlock(std::shared_ptr<const DocHolder> d) : doc(std::move(d)) {}
  std::shared_ptr<const DocHolder> doc;
  std::vector<VTXMLElement> elements;  // never grows once an element is handed out
};
}  // namespace vtxml_detail

using vtxml_detail::DocHolder;
using vtxml_detail::ElementBlock;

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

xmlDocPtr parseCompact(std::string_view bytes, const char* encoding) {
  return parse(bytes, XML_PARSE_RECOVER | XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS, encoding,
               nullptr);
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

VTXMLElement::VTXMLElement(const ElementBlock* block, _xmlNode* node, int plainNode)
    : block_(block), doc_(block->doc.get()), node_(node), plain_(node ? -1 : plainNode) {}

namespace {
// A node a query stands on: of the plain scan, or of the tree.
struct At {
  int plain = -1;
  xmlNodePtr node = nullptr;
};

VTXMLElementList elementsAt(const std::shared_ptr<const DocHolder>& doc,
                            const std::vector<At>& at) {
  VTXMLElementList out;
  if (at.empty()) return out;
  auto block = std::make_shared<ElementBlock>(doc);
  block->elements.reserve(at.size());
  out.reserve(at.size());
  for (const At& a : at) {
    block->elements.emplace_back(block.get(), a.node, a.plain);
    out.emplace_back(block, &block->elements.back());
  }
  return out;
}

VTXMLElementPtr elementAt(const std::shared_ptr<const DocHolder>& doc, At at) {
  VTXMLElementList one = elementsAt(doc, {at});
  return std::move(one.front());
}
}  // namespace

VTXMLElementPtr VTXMLElement::self() const {
  return VTXMLElementPtr(block_->shared_from_this(), const_cast<VTXMLElement*>(this));
}

_xmlNode* VTXMLElement::treeNode() const { return plain_ < 0 ? node_ : doc_->treeNode(plain_); }

const vtxml_detail::PlainNode* VTXMLElement::plainNode() const {
  return plain_ < 0 ? nullptr : &doc_->nodes()[static_cast<size_t>(plain_)];
}

VTXMLElementPtr VTXMLElement::wrap(_xmlNode* node) const {
  return elementAt(block_->doc, At{-1, node});
}

std::string VTXMLElement::name() const {
  if (auto* p = plainNode())  // libxml2 names texts "text"
    return p->isText() ? "text" : std::string(doc_->text(p->name));
  return node_ && node_->name ? reinterpret_cast<const char*>(node_->name) : "";
}

bool VTXMLElement::isElement() const {
  if (auto* p = plainNode()) return !p->isText();
  return node_ && node_->type == XML_ELEMENT_NODE;
}

namespace {
// An expression that only names child elements in no namespace ("location"): answered by walking
// the children, without XPath (and without a tree for a plain document).
bool isPlainChildName(std::string_view e) {
  if (e.empty() || !((e[0] >= 'a' && e[0] <= 'z') || (e[0] >= 'A' && e[0] <= 'Z') || e[0] == '_'))
    return false;
  for (char c : e)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// Calls `f` with each child element named `name` in no namespace, in document order, as XPath's
// name test on the child axis selects them, until `f` answers false.
template <typename F>
void forEachChildNamed(const DocHolder& doc, At at, std::string_view name, F f) {
  if (at.plain >= 0) {
    const auto& nodes = doc.nodes();
    for (int c = nodes[static_cast<size_t>(at.plain)].first; c >= 0;
         c = nodes[static_cast<size_t>(c)].next)
      if (doc.text(nodes[static_cast<size_t>(c)].name) == name && !f(At{c, nullptr})) return;
    return;
  }
  if (!at.node || at.node->type != XML_ELEMENT_NODE) return;
  for (xmlNodePtr c = at.node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || c->ns || !c->name) continue;
    const char* n = reinterpret_cast<const char*>(c->name);
    if (std::strncmp(n, name.data(), name.size()) == 0 && n[name.size()] == '\0' && !f(At{-1, c}))
      return;
  }
}

}  // namespace

VTXMLElementList VTXMLElement::nodesForXPath(const std::string& expression,
                                             rg::Error* error) const {
  VTXMLElementList out;
  if (isPlainChildName(expression)) {
    std::vector<At> children;
    forEachChildNamed(*doc_, At{plain_, node_}, expression, [&](At c) {
      children.push_back(c);
      return true;
    });
    return elementsAt(block_->doc, children);
  }
  xmlNodePtr node = treeNode();
  if (!node) return out;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc_->tree());
  if (!ctx) {
    if (error) *error = rg::Error("VTXMLErrorDomain", -1, "Out of memory");
    return out;
  }
  ctx->error = silentStructured;
  ctx->node = node;
  // Prefixes of the document can be used in steps ("soap:Body"); those in scope at the context
  // node take precedence.
  for (const auto& [prefix, href] : doc_->prefixes())
    xmlXPathRegisterNs(ctx, BAD_CAST prefix.c_str(), BAD_CAST href.c_str());
  if (node->type == XML_ELEMENT_NODE) {
    if (xmlNsPtr* list = xmlGetNsList(doc_->tree(), node)) {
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
      std::vector<At> selected;
      selected.reserve(static_cast<size_t>(set->nodeNr));
      for (int i = 0; i < set->nodeNr; ++i) {
        xmlNodePtr n = set->nodeTab[i];
        // Namespace nodes of an XPath result are not tree nodes; skip them.
        if (!n || n->type == XML_NAMESPACE_DECL) continue;
        if (!isWithin(n, node)) continue;  // a copy has no parent or siblings
        selected.push_back(At{-1, n});
      }
      out = elementsAt(block_->doc, selected);
    }
    xmlXPathFreeObject(res);
  }
  xmlXPathFreeContext(ctx);
  return out;
}

std::optional<std::string> VTXMLElement::attributeForName(const std::string& name) const {
  if (auto* p = plainNode()) {
    const auto* attributes = doc_->attributes(*p);
    for (int a = 0; a < p->attributesEnd - p->attributesBegin; ++a)
      if (doc_->text(attributes[a].name) == name)
        return std::string(doc_->text(attributes[a].value));
    return std::nullopt;
  }
  if (!node_ || node_->type != XML_ELEMENT_NODE) return std::nullopt;
  xmlAttrPtr attr = xmlHasProp(node_, BAD_CAST name.c_str());
  if (!attr || attr->type != XML_ATTRIBUTE_NODE) return std::nullopt;
  return textOf(reinterpret_cast<xmlNodePtr>(attr));
}

VTXMLElementPtr VTXMLElement::firstChildNode() const {
  if (auto* p = plainNode())
    return p->first < 0 ? nullptr : elementAt(block_->doc, At{p->first, nullptr});
  if (!node_ || node_->type != XML_ELEMENT_NODE || !node_->children) return nullptr;
  return wrap(node_->children);
}

std::string VTXMLElement::stringValue() const {
  auto* p = plainNode();
  if (!p) return textOf(node_);
  if (p->isText()) return std::string(doc_->text(p->text));
  // Its descendants are the nodes numbered after it up to its end, in document order.
  const auto& nodes = doc_->nodes();
  std::string out;
  for (size_t i = static_cast<size_t>(plain_) + 1; i < static_cast<size_t>(p->end); ++i)
    if (nodes[i].isText()) out += doc_->text(nodes[i].text);
  return out;
}

std::string VTXMLElement::XMLString() const {
  xmlNodePtr node = treeNode();
  if (!node) return {};
  xmlBufferPtr buf = xmlBufferCreate();
  if (node->type == XML_ELEMENT_NODE) {
    // Written as an independent copy would be: the namespaces in scope from its ancestors are
    // declared on the element itself, so the text reads alone.
    xmlDocPtr scratch = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr copy = xmlDocCopyNode(node, scratch, 1);
    if (copy) {
      xmlDocSetRootElement(scratch, copy);
      if (xmlNsPtr* list = xmlGetNsList(doc_->tree(), node)) {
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
    xmlNodeDump(buf, doc_->tree(), node, 0, 0);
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

VTXMLValue VTXMLElement::valueForKeyPath() const { return VTXMLValue(self()); }

namespace {
// The digits of a component's index ("item[2]" → "2", "item[]" → "") and where its "[" opens:
// the leftmost "[" followed by digits and a "]", as subArrayString finds it.
std::optional<std::pair<size_t, std::string_view>> indexOf(std::string_view comp) {
  for (size_t i = 0; i < comp.size(); ++i) {
    if (comp[i] != '[') continue;
    size_t j = i + 1;
    while (j < comp.size() && comp[j] >= '0' && comp[j] <= '9') ++j;
    if (j < comp.size() && comp[j] == ']') return std::make_pair(i, comp.substr(i + 1, j - i - 1));
  }
  return std::nullopt;
}
}  // namespace

VTXMLValue VTXMLElement::valueForKeyPath(const std::string& path) const {
  // An attribute of this element ("^result"), asked of every answer: one step, nothing to split.
  if (path.size() > 1 && path[0] == '^' && path.find_first_of(".[") == std::string::npos) {
    if (auto v = attributeForName(path.substr(1))) return VTXMLValue(std::move(*v));
    return {};
  }
  // The path is read in place and steps by child names walk the children: an element is made
  // only for what is answered, or for a step that needs XPath.
  At at{plain_, node_};
  const VTXMLElement* element = this;  // the element standing for `at`, when there is one
  VTXMLElementPtr held;                // keeps it alive when a step made it
  auto moveTo = [&](At next) {
    at = next;
    element = nullptr;
    held.reset();
  };
  auto moveToElement = [&](VTXMLElementPtr e) {
    at = At{e->plain_, e->node_};
    element = e.get();
    held = std::move(e);
  };
  auto current = [&]() -> const VTXMLElement& {
    if (!element) {
      held = elementAt(block_->doc, at);
      element = held.get();
    }
    return *element;
  };
  std::string_view rest(path);
  for (;;) {
    const size_t dot = rest.find('.');
    const bool last = dot == std::string_view::npos;
    const std::string_view comp = rest.substr(0, dot);
    const std::string_view after = last ? std::string_view() : rest.substr(dot + 1);
    if (auto index = indexOf(comp)) {
      const std::string_view name = comp.substr(0, index->first), digits = index->second;
      if (digits.empty() && !last) return {};
      if (isPlainChildName(name)) {
        if (digits.empty()) {
          std::vector<At> children;
          forEachChildNamed(*doc_, at, name, [&](At c) {
            children.push_back(c);
            return true;
          });
          return VTXMLValue(elementsAt(block_->doc, children));
        }
        if (digits.size() > 18) return {};
        const uint64_t wanted = std::stoull(std::string(digits));
        uint64_t seen = 0;
        std::optional<At> found;
        forEachChildNamed(*doc_, at, name, [&](At c) {
          if (seen++ == wanted) found = c;
          return !found;
        });
        if (!found) return {};
        moveTo(*found);
      } else {
        rg::Error err;
        VTXMLElementList nodes = current().nodesForXPath(std::string(name), &err);
        const bool invalid = !err.domain.empty();
        if (digits.empty()) return VTXMLValue(invalid ? VTXMLElementList{} : std::move(nodes));
        if (invalid || digits.size() > 18) return {};
        const uint64_t wanted = std::stoull(std::string(digits));
        if (wanted >= nodes.size()) return {};
        moveToElement(nodes[wanted]);
      }
    } else if (comp == "text" && after == "#content") {
      return VTXMLValue(current().stringValue());
    } else if (last && !comp.empty() && comp[0] == '^') {
      if (auto v = current().attributeForName(std::string(comp.substr(1))))
        return VTXMLValue(std::move(*v));
      return {};
    } else if (isPlainChildName(comp)) {
      std::optional<At> found;
      forEachChildNamed(*doc_, at, comp, [&](At c) {
        found = c;
        return false;
      });
      if (!found) return {};
      moveTo(*found);
    } else {
      VTXMLElementList nodes = current().nodesForXPath(std::string(comp));
      if (nodes.empty()) return {};
      moveToElement(std::move(nodes.front()));
    }
    if (last) break;
    rest = after;
  }
  if (element == this) return VTXMLValue(self());
  return VTXMLValue(held ? std::move(held) : elementAt(block_->doc, at));
}

VTXMLValue VTXMLElement::valueForKey(const std::string& name) const {
  return valueForKeyPath("^" + name);
}

// ---- VTXMLDocument

std::shared_ptr<VTXMLDocument> VTXMLDocument::documentWithData(std::string_view bytes,
                                                               rg::Error* error) {
  // What the plain scan takes is well-formed, and read as the strict parse reads it: libxml2 is
  // left for the rest (and for the errors).
  if (auto plain = vtxml_detail::readPlainDocument(bytes))
    return std::make_shared<VTXMLDocument>(
        std::make_shared<const DocHolder>(std::string(bytes), std::move(*plain)));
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
  xmlDocPtr doc = parseCompact(bytes, encoding);
  if (!doc) return nullptr;
  return std::make_shared<VTXMLDocument>(std::make_shared<const DocHolder>(doc));
}

std::shared_ptr<VTXMLDocument> VTXMLDocument::documentReadingCompactData(std::string bytes) {
  if (auto plain = vtxml_detail::readPlainDocument(bytes))
    return std::make_shared<VTXMLDocument>(
        std::make_shared<const DocHolder>(std::move(bytes), std::move(*plain)));
  return documentRecoveringCompactData(bytes, "UTF-8");
}

std::shared_ptr<VTXMLDocument> VTXMLDocument::documentReadingEscapedCompactData(
    std::string_view escaped) {
  if (auto plain = vtxml_detail::readEscapedPlainDocument(escaped))
    return std::make_shared<VTXMLDocument>(
        std::make_shared<const DocHolder>(std::string(escaped), std::move(*plain)));
  return nullptr;
}

bool VTXMLDocument::isTreeBuilt() const { return doc_ && doc_->treeBuilt(); }

VTXMLElementPtr VTXMLDocument::rootElement() const {
  if (!doc_) return nullptr;
  if (doc_->plain()) return elementAt(doc_, At{0, nullptr});
  xmlDocPtr tree = doc_->tree();
  xmlNodePtr root = tree ? xmlDocGetRootElement(tree) : nullptr;
  if (!root) return nullptr;
  return elementAt(doc_, At{-1, root});
}

std::string VTXMLDocument::XMLData(bool indent) const {
  if (!doc_) return {};
  xmlChar* mem = nullptr;
  int size = 0;
  if (!doc_->tree()) return {};
  xmlDocDumpFormatMemoryEnc(doc_->tree(), &mem, &size, "UTF-8", indent ? 1 : 0);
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

namespace vtxml_detail {

std::optional<std::string> plainTreeDifference(const VTXMLDocument& document) {
  const auto& holder = document.doc_;
  if (!holder || !holder->plain()) return std::nullopt;
  xmlDocPtr tree = holder->tree();
  if (!tree || !xmlDocGetRootElement(tree)) return "the text gives no tree";
  // The tree's nodes in document order, the order the plain nodes are numbered in.
  std::vector<xmlNodePtr> order;
  std::vector<xmlNodePtr> stack{xmlDocGetRootElement(tree)};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    order.push_back(n);
    if (n->type == XML_ELEMENT_NODE)
      for (xmlNodePtr c = n->last; c; c = c->prev) stack.push_back(c);
  }
  const auto& nodes = holder->nodes();
  if (order.size() != nodes.size())
    return std::to_string(nodes.size()) + " plain nodes, " + std::to_string(order.size()) +
           " tree nodes";
  std::unordered_map<xmlNodePtr, int> numbers;
  for (size_t i = 0; i < order.size(); ++i) numbers[order[i]] = static_cast<int>(i);
  auto indexOf = [&](xmlNodePtr x) -> int {
    if (!x) return -1;
    auto it = numbers.find(x);
    return it == numbers.end() ? -2 : it->second;
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    const PlainNode& p = nodes[i];
    const xmlNodePtr x = order[i];
    const std::string at = "plain node " + std::to_string(i);
    if (holder->treeNode(static_cast<int>(i)) != x) return at + " has no tree node at its place";
    if (p.parent != (i == 0 ? -1 : indexOf(x->parent))) return at + " has another parent";
    if (p.next != indexOf(x->next)) return at + " has another next sibling";
    int index = 0;
    for (xmlNodePtr s = x->prev; s; s = s->prev) ++index;
    if (p.index != index) return at + " stands at another place among its siblings";
    if (p.isText()) {
      if (x->type != XML_TEXT_NODE) return at + " is a text, its tree node is not";
      if (holder->text(p.text) != textOf(x)) return at + " holds another text";
      if (p.end != static_cast<int>(i) + 1) return at + " is a text with descendants";
      continue;
    }
    if (x->type != XML_ELEMENT_NODE) return at + " is an element, its tree node is not";
    if (x->ns || x->nsDef) return at + " has a namespace in the tree";
    if (holder->text(p.name) != reinterpret_cast<const char*>(x->name))
      return at + " has another name";
    if (p.first != indexOf(x->children)) return at + " has another first child";
    size_t end = i + 1;
    while (end < order.size() && isWithin(order[end], x)) ++end;
    if (p.end != static_cast<int>(end)) return at + " has other descendants";
    const PlainAttribute* attributes = holder->attributes(p);
    int a = 0;
    for (xmlAttrPtr t = x->properties; t; t = t->next, ++a) {
      if (a >= p.attributesEnd - p.attributesBegin) return at + " lacks attributes";
      if (t->ns) return at + " has an attribute with a namespace in the tree";
      if (holder->text(attributes[a].name) != reinterpret_cast<const char*>(t->name))
        return at + " has another attribute name";
      if (holder->text(attributes[a].value) != textOf(reinterpret_cast<xmlNodePtr>(t)))
        return at + " has another attribute value";
    }
    if (a != p.attributesEnd - p.attributesBegin) return at + " has more attributes";
  }
  return std::nullopt;
}

}  // namespace vtxml_detail
