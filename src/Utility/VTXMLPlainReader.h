#pragma once
// The plain scan of a document in the compact shape the phone service writes: its nodes and
// attributes as places in the text, without a tree. VTXMLDocument reads answers with it and
// falls back to libxml2's tree for any shape it does not take.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtxml_detail {

// Bytes of a document read by the plain scan: of the text it was read from, or of the values
// whose references it resolved (`resolved`).
struct Span {
  uint32_t at = 0;
  uint32_t size : 31 = 0;
  uint32_t resolved : 1 = 0;
};

// A node of a document read by the plain scan: an element or a text, in the order and with the
// content the recovering compact parse gives them.
struct PlainNode {
  Span name;  // empty for a text
  Span text;
  int attributesBegin = 0, attributesEnd = 0;  // its range of the document's attributes
  int parent = -1, first = -1, next = -1;
  int index = 0;  // among its parent's children
  int end = 0;    // one past its last descendant: nodes are numbered in document order
  bool isText() const { return name.size == 0; }
};

struct PlainAttribute {
  Span name, value;
};

// What the plain scan reads: the nodes, the attributes of all elements in one list, and the
// values and texts that held references, resolved one after another (one allocation each for
// the document, none per node).
struct PlainDocument {
  std::vector<PlainNode> nodes;
  std::vector<PlainAttribute> attributes;
  std::string resolved;
  bool escaped = false;  // read from the text with its markup escaped (see PlainReader)
};

// The document `data` holds, or nothing where the shape is not one the scan takes.
std::optional<PlainDocument> readPlainDocument(std::string_view data);
// The same for the text of an element holding the document, its markup escaped ("&lt;",
// "&gt;", "&quot;"); nothing where a value or text would need its references resolved first.
std::optional<PlainDocument> readEscapedPlainDocument(std::string_view escaped);

}  // namespace vtxml_detail
