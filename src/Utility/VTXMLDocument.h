#pragma once
// XML documents and elements over libxml2, with the dotted key-path query the screens use.
//
// A parse builds one immutable tree that every element taken from it shares: elements and lists
// a query returns keep that tree alive, stay valid after their document is released, and offer
// no way to change it, so they behave as independent copies without copying subtrees. The
// elements of one list are made in one allocation, which lives while any of them does.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/Error.h"

struct _xmlNode;
struct _xmlDoc;

class VTXMLElement;
using VTXMLElementPtr = std::shared_ptr<VTXMLElement>;
using VTXMLElementList = std::vector<VTXMLElementPtr>;

class VTXMLDocument;

namespace vtxml_detail {
struct DocHolder;
struct PlainNode;
struct ElementBlock;
// For tests: where a document read without a tree (documentReadingCompactData) answers from nodes
// other than its tree's (a node missing or extra, another name, text, attribute or place), in
// words; nothing when they are the same node for node, or when the document was read as a tree.
std::optional<std::string> plainTreeDifference(const VTXMLDocument& document);
}  // namespace vtxml_detail

// What a key-path query answers: nothing, an element, a list of elements or a text.
class VTXMLValue {
 public:
  VTXMLValue() = default;
  VTXMLValue(VTXMLElementPtr e) : v_(std::move(e)) {}
  VTXMLValue(VTXMLElementList l) : v_(std::move(l)) {}
  VTXMLValue(std::string s) : v_(std::move(s)) {}

  bool isNone() const { return std::holds_alternative<std::monostate>(v_); }
  bool isElement() const { return std::holds_alternative<VTXMLElementPtr>(v_); }
  bool isList() const { return std::holds_alternative<VTXMLElementList>(v_); }
  bool isText() const { return std::holds_alternative<std::string>(v_); }

  VTXMLElementPtr element() const;                  // null unless an element
  const VTXMLElementList* list() const&;            // null unless a list
  const VTXMLElementList* list() const&& = delete;  // would dangle
  std::optional<VTXMLElementList> asList() const;   // the list (same element objects), or nothing
  std::optional<std::string> text() const;          // nothing unless a text

 private:
  std::variant<std::monostate, VTXMLElementPtr, VTXMLElementList, std::string> v_;
};

class VTXMLElement {
 public:
  // Element (or attribute/text node) name; "" for nodes without one.
  std::string name() const;
  bool isElement() const;

  // Nodes selected by an XPath expression with this element as context node. Nodes outside this
  // element's own subtree are never answered. An invalid expression gives an error.
  VTXMLElementList nodesForXPath(const std::string& expression, rg::Error* error = nullptr) const;
  // Attribute value, or nothing.
  std::optional<std::string> attributeForName(const std::string& name) const;
  // All descendant text for an element, the value for an attribute.
  std::string stringValue() const;
  // The first child node of any kind (blank text included), or nothing.
  VTXMLElementPtr firstChildNode() const;
  // The element serialised as UTF-8 text.
  std::string XMLString() const;

  // The key-path query: "a.b[2].c[]", "a.text.#content", "^attr".
  VTXMLValue valueForKeyPath(const std::string& path) const;
  VTXMLValue valueForKeyPath() const;  // the element itself
  // The attribute of that name, as text (the query "^name").
  VTXMLValue valueForKey(const std::string& name) const;
  VTXMLValue objectForKey(const std::string& name) const { return valueForKey(name); }

  // The run of digits (possibly empty) between a "[" and the following "]", or nothing.
  static std::optional<std::string> subArrayString(const std::optional<std::string>& component);

  // Same underlying node (elements taken twice from one tree).
  bool isSameNode(const VTXMLElement& other) const {
    return plain_ < 0 ? node_ == other.node_ && other.plain_ < 0
                      : plain_ == other.plain_ && doc_ == other.doc_;
  }

  // An element of `block`: a node of its document's tree, or (`node` null) the node numbered
  // `plainNode` of a document read without a tree (documentReadingCompactData).
  VTXMLElement(const vtxml_detail::ElementBlock* block, _xmlNode* node, int plainNode);

 private:
  VTXMLElementPtr self() const;
  VTXMLElementPtr wrap(_xmlNode* node) const;
  // The tree's node (built for a plain document when first needed), or null.
  _xmlNode* treeNode() const;
  const vtxml_detail::PlainNode* plainNode() const;
  const vtxml_detail::ElementBlock* block_;
  const vtxml_detail::DocHolder* doc_;
  _xmlNode* node_;
  int plain_ = -1;
};

class VTXMLDocument {
 public:
  // A document holding no parsed document: every query answers nothing.
  VTXMLDocument() = default;

  // Strict parse (no recovery, CDATA read as text, blank text between elements dropped, no
  // network, no entity substitution, no DTD loading). Nothing and an error when it fails. Text in
  // the shapes documentReadingCompactData takes is read as it reads them, without a tree.
  static std::shared_ptr<VTXMLDocument> documentWithData(std::string_view bytes,
                                                         rg::Error* error = nullptr);
  static std::shared_ptr<VTXMLDocument> documentWithXMLString(const std::string& text,
                                                              rg::Error* error = nullptr);
  // Parse with recovery from errors (answers from peers).
  static std::shared_ptr<VTXMLDocument> documentRecoveringData(std::string_view bytes,
                                                               const char* encoding = nullptr);
  // Parse with recovery that reads the rest as the strict parse does (CDATA as text, blank text
  // between elements dropped): a recovered answer read once, not recovered, written and read again.
  static std::shared_ptr<VTXMLDocument> documentRecoveringCompactData(
      std::string_view bytes, const char* encoding = nullptr);

  // The same document as documentRecoveringCompactData(bytes, "UTF-8") answers every query with;
  // a text in the compact shape the phone service writes is read without a libxml2 tree, which is
  // then built only for a query that needs it (an XPath step other than a child's name, a text
  // written out).
  static std::shared_ptr<VTXMLDocument> documentReadingCompactData(std::string bytes);
  // The document documentReadingCompactData reads from `escaped` with its references resolved
  // (the text of an element holding an escaped document), read from the escaped text itself.
  // Nothing when the markup is not escaped as an XML writer escapes it, or a value or text holds a
  // reference: the caller then resolves the text and reads that.
  static std::shared_ptr<VTXMLDocument> documentReadingEscapedCompactData(std::string_view escaped);

  bool hasDocument() const { return doc_ != nullptr; }
  // Whether a libxml2 tree stands behind this document by now.
  bool isTreeBuilt() const;
  VTXMLElementPtr rootElement() const;
  // The document serialised as UTF-8 bytes (with the XML declaration), indented when asked.
  std::string XMLData(bool indent = false) const;

  VTXMLValue valueForKeyPath(const std::string& path) const;
  VTXMLValue valueForKey(const std::string& name) const;
  VTXMLValue objectForKey(const std::string& name) const { return valueForKey(name); }

  explicit VTXMLDocument(std::shared_ptr<const vtxml_detail::DocHolder> doc)
      : doc_(std::move(doc)) {}

 private:
  friend std::optional<std::string> vtxml_detail::plainTreeDifference(const VTXMLDocument&);
  std::shared_ptr<const vtxml_detail::DocHolder> doc_;
};
