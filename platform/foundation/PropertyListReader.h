#pragma once
// The tree a property list is read into, and the two readings that make it: a plain reader for
// the usual shape of the text, and libxml2 for any other (with its error messages).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Error.h"
#include "Value.h"

namespace rg::plist_detail {

// A node of a property list's XML as the conversion to a value sees it.
struct Node {
  // Text is also a CDATA section's; Skipped is a comment or a processing instruction.
  enum class Kind { Element, Text, Reference, Skipped, Other };
  Kind kind = Kind::Element;
  std::string text;  // an element's name, a text's characters
  int line = 0;      // libxml2's line; 0 from the plain reader (see parsePropertyList)
  std::vector<Node> children;
};

// The root element of a property list in the shape the application writes and ships: UTF-8, an
// optional plain declaration and DOCTYPE without internal subset, elements whose attributes hold
// no reference, texts with only the predefined references, blanks kept. Nothing for any other
// text, which libxml2 reads (its tree and errors).
std::optional<Node> readPlainPropertyList(std::string_view xml);

// parsePropertyList through libxml2's tree alone.
std::optional<Value> parsePropertyListWithLibxml2(std::string_view xml, Error* error);

}  // namespace rg::plist_detail
