/*
 * Reads a SOAP 1.1 request into a tree of XNode values and writes answers as escaped text.
 * parseEnvelope first refuses empty input and any text in which one tag carries more than
 * kMaxAttributes '=' signs outside quotes. It then lets libxml2 parse with network access off,
 * checks that the root is an Envelope in the SOAP 1.1 namespace, and copies each Header element
 * and the first Body element through convert. The libxml2 document is freed before returning, so
 * callers only ever hold copied strings. XmlOut appends to one string, and open pushes each name
 * on a stack that close pops, so every close needs an earlier open.
 */
#include "sandbox/Xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>

namespace rg::sandbox {

namespace {

// Both namespaces are compared by URI rather than by prefix, so a request may bind any prefix to
// them.
const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// Maps a null libxml2 string to an empty one, so the comparisons below need no null checks.
std::string str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// Copies one element: its local name, namespace URI, the local part of xsi:type, the text and
// CDATA of its direct children, and its element children. Element children are followed only while
// depth is below 32, so anything nested deeper under the starting node is dropped along with its
// text. Comments and processing instructions are ignored.
XNode convert(xmlNodePtr node, int depth) {
  XNode out;
  out.name = str(node->name);
  if (node->ns) out.ns = str(node->ns->href);
  for (xmlAttrPtr a = node->properties; a; a = a->next) {
    if (a->ns && str(a->ns->href) == kXsiNs && str(a->name) == "type") {
      xmlChar* v = xmlNodeListGetString(node->doc, a->children, 0);  // entities stay unexpanded
      std::string t = str(v);
      xmlFree(v);
      // The prefix is dropped: "t:Order" gives "Order", and a value with no colon is kept whole.
      auto colon = t.find(':');
      out.xsiType = colon == std::string::npos ? t : t.substr(colon + 1);
    }
  }
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      // Text pieces split by child elements are joined, so <v>a<b/>c</v> gives "ac".
      out.text += str(c->content);
    } else if (c->type == XML_ELEMENT_NODE && depth < 32) {
      out.children.push_back(convert(c, depth + 1));
    }
  }
  return out;
}

// The most attributes any one tag carries, in one pass over the text (a tag's '=' signs outside
// quotes; comments and character data skipped). libxml2 compares each attribute of a tag with
// all those before it, so a request is refused before parsing when a tag carries too many.
size_t mostAttributes(const std::string& b) {
  // Text is outside tags, Tag runs from '<' to '>', Quoted is inside an attribute value, and Skip
  // is inside a comment or CDATA section until skipEnd appears.
  enum { Text, Tag, Quoted, Skip } state = Text;
  size_t most = 0, count = 0;
  char quote = 0;
  const char* skipEnd = "";
  for (size_t i = 0; i < b.size(); ++i) {
    const char c = b[i];
    switch (state) {
      case Text:
        if (c != '<') break;
        if (b.compare(i, 4, "<!--") == 0) {
          state = Skip;
          skipEnd = "-->";
        } else if (b.compare(i, 9, "<![CDATA[") == 0) {
          state = Skip;
          skipEnd = "]]>";
        } else {
          state = Tag;
          // The count restarts at each tag, so the result is the largest count on one tag, not a
          // total.
          count = 0;
        }
        break;
      case Tag:
        if (c == '"' || c == '\'') {
          state = Quoted;
          quote = c;
        } else if (c == '=') {
          // For <op a="1" b='x=y'> this counts 2, because the '=' inside the quotes is read in the
          // Quoted state.
          most = std::max(most, ++count);
        } else if (c == '>') {
          state = Text;
        }
        break;
      case Quoted:
        if (c == quote) state = Tag;
        break;
      case Skip:
        // On a match, i moves to the terminator's last character, so the loop's increment resumes
        // right after it.
        if (b.compare(i, std::strlen(skipEnd), skipEnd) == 0) {
          i += std::strlen(skipEnd) - 1;
          state = Text;
        }
        break;
    }
  }
  return most;
}

}  // namespace

// Only direct children are searched, and only by local name, with the namespace ignored; the first
// match wins.
const XNode* XNode::child(const std::string& local) const {
  for (const auto& c : children)
    if (c.name == local) return &c;
  return nullptr;
}

std::string XNode::childText(const std::string& local) const {
  const XNode* c = child(local);
  return c ? c->text : std::string();
}

Envelope parseEnvelope(const std::string& bytes) {
  Envelope env;
  if (bytes.empty()) {
    env.error = "empty request";
    return env;
  }
  if (mostAttributes(bytes) > kMaxAttributes) {
    env.error = "an element carries more than " + std::to_string(kMaxAttributes) + " attributes";
    return env;
  }
  // No parse flag asks for entity substitution, so references stay unexpanded, and NOERROR and
  // NOWARNING keep libxml2 from printing diagnostics.
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    env.error = "request is not well-formed XML";
    return env;
  }
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (!root || str(root->name) != "Envelope" || !root->ns || str(root->ns->href) != kEnvelopeNs) {
    env.error = "root is not a SOAP 1.1 Envelope";
    xmlFreeDoc(doc);
    return env;
  }
  xmlNodePtr body = nullptr;
  // Only direct Envelope children in the envelope namespace count. If several Body elements
  // appear, the last one is used.
  for (xmlNodePtr c = root->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || !c->ns || str(c->ns->href) != kEnvelopeNs) continue;
    if (str(c->name) == "Body") body = c;
    if (str(c->name) == "Header")
      for (xmlNodePtr h = c->children; h; h = h->next)
        if (h->type == XML_ELEMENT_NODE) env.header.push_back(convert(h, 0));
  }
  xmlNodePtr op = nullptr;
  if (body)
    for (xmlNodePtr c = body->children; c && !op; c = c->next)
      if (c->type == XML_ELEMENT_NODE) op = c;
  // A missing Body and a Body with no element child give the same error.
  if (!op) {
    env.error = "envelope has no Body element";
  } else {
    env.operation = convert(op, 0);
  }
  xmlFreeDoc(doc);
  return env;
}

// A carriage return becomes a numeric reference so that a parser's line-end normalisation keeps
// it. Single quotes pass through, because start always writes values in double quotes.
std::string xmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Writes "<name" and its attributes, leaving the caller to end the tag; names are written as given
// and only values are escaped.
void XmlOut::start(const std::string& name,
                   std::initializer_list<std::pair<std::string, std::string>> attrs) {
  out_ += '<';
  out_ += name;
  for (const auto& [k, v] : attrs) {
    out_ += ' ';
    out_ += k;
    out_ += "=\"";
    out_ += xmlEscape(v);
    out_ += '"';
  }
}

XmlOut& XmlOut::open(const std::string& name,
                     std::initializer_list<std::pair<std::string, std::string>> attrs) {
  start(name, attrs);
  out_ += '>';
  stack_.push_back(name);
  return *this;
}

// Closes the most recently opened element still open, so it needs a matching earlier open.
XmlOut& XmlOut::close() {
  out_ += "</" + stack_.back() + ">";
  stack_.pop_back();
  return *this;
}

XmlOut& XmlOut::leaf(const std::string& name, const std::string& text,
                     std::initializer_list<std::pair<std::string, std::string>> attrs) {
  start(name, attrs);
  out_ += '>';
  out_ += xmlEscape(text);
  out_ += "</" + name + ">";
  return *this;
}

XmlOut& XmlOut::empty(const std::string& name,
                      std::initializer_list<std::pair<std::string, std::string>> attrs) {
  start(name, attrs);
  out_ += "/>";
  return *this;
}

}  // namespace rg::sandbox
