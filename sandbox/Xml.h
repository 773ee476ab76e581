#pragma once
// Reading SOAP envelopes into a small tree and writing answers as text; libxml2 stays in Xml.cpp.
#include <string>
#include <vector>

namespace rg::sandbox {

struct XNode {
  std::string name;     // local name
  std::string ns;       // namespace URI
  std::string text;     // own character data
  std::string xsiType;  // local part of xsi:type, when present
  std::vector<XNode> children;

  const XNode* child(const std::string& local) const;
  std::string childText(const std::string& local) const;
  bool has(const std::string& local) const { return child(local) != nullptr; }
};

struct Envelope {
  std::string error;  // empty when the envelope was read
  XNode operation;    // first element child of Body
  std::vector<XNode> header;
};

// No request the services read needs more on one element (namespace declarations included).
inline constexpr size_t kMaxAttributes = 64;

// Parses with XML_PARSE_NONET only (no entities expanded, no DTD loaded). An element with more
// than kMaxAttributes attributes is refused before parsing.
Envelope parseEnvelope(const std::string& bytes);

std::string xmlEscape(const std::string& text);

// Appends elements to a text buffer; every name is ours, every value is escaped.
class XmlOut {
 public:
  XmlOut& open(const std::string& name,
               std::initializer_list<std::pair<std::string, std::string>> attrs = {});
  XmlOut& close();
  XmlOut& leaf(const std::string& name, const std::string& text,
               std::initializer_list<std::pair<std::string, std::string>> attrs = {});
  XmlOut& empty(const std::string& name,
                std::initializer_list<std::pair<std::string, std::string>> attrs);
  XmlOut& raw(const std::string& xml) {
    out_ += xml;
    return *this;
  }
  const std::string& str() const { return out_; }

 private:
  void start(const std::string& name,
             std::initializer_list<std::pair<std::string, std::string>> attrs);
  std::string out_;
  std::vector<std::string> stack_;
};

}  // namespace rg::sandbox
