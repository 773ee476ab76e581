/*
 * Finds the application's resource folder, resolves resource names inside it, and reads and writes
 * XML property lists as Value trees. Parsing first tries plist_detail::readPlainPropertyList. If
 * that reader declines the text, or its tree is refused, the text goes to libxml2, and treeNode
 * copies libxml2's tree into plain Node values. documentValue and plistValue turn either tree into
 * a Value and throw PlistError on bad structure; only the two parse entry points catch it, turning
 * it into an Error in kBundleErrorDomain. Writing walks a Value recursively through writeValue,
 * and Bundle::propertyList chains pathForResource, paths::readFile and parsePropertyList.
 */
#include "Bundle.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Paths.h"
#include "PropertyListReader.h"

#ifndef REELGATE_RESOURCE_DIR
// findResourceDir's last choice; when the build does not define a folder, the fallback is an empty
// string.
#define REELGATE_RESOURCE_DIR ""
#endif

namespace rg {

namespace {

// Reads the /proc/self/exe link, a Linux procfs entry, and returns the folder holding the running
// executable. It returns an empty string when the link cannot be read, so callers must test for
// empty.
std::string executableDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

// Tries the sources in a fixed order. A non-empty REELGATE_RESOURCES wins without any check that
// it exists. Next comes the installed layout, used only if it is a directory and normalised so
// that /opt/app/bin/../share/reelgate/resources becomes /opt/app/share/reelgate/resources. Last
// comes the build-time folder.
std::string findResourceDir() {
  if (const char* env = std::getenv("REELGATE_RESOURCES"); env && *env) return env;
  std::string exeDir = executableDir();
  if (!exeDir.empty()) {
    std::string installed = exeDir + "/../share/reelgate/resources";
    if (paths::isDirectory(installed))
      return std::filesystem::path(installed).lexically_normal().string();
  }
  return REELGATE_RESOURCE_DIR;
}

// Resource names come from code and sometimes from data: sub-folders are fine, escaping the
// resource folder is not.
bool isSafeResourceName(const std::string& name) {
  // Refuses empty and absolute names, and any name holding a backslash or an embedded NUL byte,
  // before the path is split into parts.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  // Judges whole path components, so "a/../b" is refused even though it stays inside the folder,
  // while "sub/x" and "a..b" pass.
  for (const auto& part : std::filesystem::path(name))
    if (part == "..") return false;
  return true;
}

// Writes an Error only when the caller gave somewhere to put it; with a null pointer, the empty
// optional the callers return is the only sign of failure.
void fail(Error* error, int code, const std::string& description, const std::string& reason = {}) {
  if (error) *error = Error(kBundleErrorDomain, code, description, reason);
}

// ---- XML property lists

using plist_detail::Node;

// Thrown by the tree walkers and caught only in parsePropertyList and
// parsePropertyListWithLibxml2. line is the offending node's source line, or 0 when the document
// has no root element.
struct PlistError {
  std::string message;
  int line;
};

bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\n\r") == std::string::npos; }

// The text of a leaf element. Entity references are refused rather than expanded.
std::string leafText(const Node& n) {
  std::string out;
  for (const Node& c : n.children) {
    if (c.kind == Node::Kind::Text) {
      out += c.text;
    } else if (c.kind == Node::Kind::Skipped) {
      continue;
    } else if (c.kind == Node::Kind::Reference) {
      throw PlistError{"entity references are not allowed", c.line};
    } else {
      throw PlistError{"<" + n.text + "> must hold only text", c.line};
    }
  }
  return out;
}

// Element children, refusing stray text between them.
std::vector<const Node*> elementChildren(const Node& n) {
  std::vector<const Node*> out;
  for (const Node& c : n.children) {
    if (c.kind == Node::Kind::Element) {
      out.push_back(&c);
    } else if (c.kind == Node::Kind::Text) {
      if (!isBlank(c.text)) throw PlistError{"unexpected text inside <" + n.text + ">", c.line};
    } else if (c.kind == Node::Kind::Reference) {
      throw PlistError{"entity references are not allowed", c.line};
    }
  }
  return out;
}

// Strips the four XML blank characters from both ends, so " 12\n" becomes "12"; all-blank input
// gives an empty string.
std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Limit on plistValue's recursion. The root value is depth 0, so 257 levels of containers are
// accepted and the 258th is refused.
constexpr int kMaxDepth = 256;

Value plistValue(const Node& n, int depth) {
  if (depth > kMaxDepth) throw PlistError{"the property list is nested too deeply", n.line};
  const std::string& name = n.text;
  // Dates are kept as their text and never parsed.
  if (name == "string" || name == "date") return Value(leafText(n));
  // Data stays base64 text with every blank removed, so lines "aGVs" and "bG8=" become "aGVsbG8=";
  // it is not decoded.
  if (name == "data") {
    std::string b64;
    for (char c : leafText(n))
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') b64 += c;
    return Value(b64);
  }
  if (name == "true" || name == "false") {
    // <true/> and <false/> may hold no element and only blank text.
    if (!elementChildren(n).empty() || !isBlank(leafText(n)))
      throw PlistError{"<" + name + "/> must be empty", n.line};
    return Value(name == "true");
  }
  if (name == "integer") {
    std::string t = trimmed(leafText(n));
    // errno is cleared first because strtoll sets it only on overflow, and a stale ERANGE would
    // otherwise reject a valid number.
    errno = 0;
    char* end = nullptr;
    // A 0x or 0X prefix picks base 16 only when something follows it. "0x" alone goes to base 10,
    // stops at 'x' and is refused. "-0x1F" is also read in base 10 and refused.
    bool hex = t.size() > 2 && (t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0);
    long long v = t.empty() ? 0 : std::strtoll(t.c_str(), &end, hex ? 16 : 10);
    // The whole trimmed text must be used. "12abc" stops at 'a', and 99999999999999999999
    // overflows with ERANGE; both are refused.
    if (t.empty() || *end != '\0' || errno == ERANGE)
      throw PlistError{"\"" + t + "\" is not an integer", n.line};
    return Value(v);
  }
  if (name == "real") {
    std::string t = trimmed(leafText(n));
    char* end = nullptr;
    double v = t.empty() ? 0 : std::strtod(t.c_str(), &end);
    // Only full use of the text is checked, so strtod's own spellings such as "nan" and
    // "+infinity" are accepted. These are the forms writeValue emits for special values.
    if (t.empty() || *end != '\0') throw PlistError{"\"" + t + "\" is not a number", n.line};
    return Value(v);
  }
  if (name == "array") {
    ValueArray a;
    for (const Node* c : elementChildren(n)) a.push_back(plistValue(*c, depth + 1));
    return Value(std::move(a));
  }
  if (name == "dict") {
    ValueDict d;
    auto kids = elementChildren(n);
    // Children are read in pairs, stepping by two. Each even position must be <key>, and the next
    // child must exist and must not be another key. For example, <key>a</key><key>b</key> is
    // refused at a's line.
    for (size_t i = 0; i < kids.size(); i += 2) {
      if (kids[i]->text != "key")
        throw PlistError{"expected <key> in <dict>, found <" + kids[i]->text + ">", kids[i]->line};
      if (i + 1 >= kids.size()) throw PlistError{"<key> without a value in <dict>", kids[i]->line};
      if (kids[i + 1]->text == "key")
        throw PlistError{"<key> without a value in <dict>", kids[i]->line};
      // The key goes through leafText, so an element or entity reference inside a <key> is refused
      // as well.
      d[leafText(*kids[i])] = plistValue(*kids[i + 1], depth + 1);
    }
    return Value(std::move(d));
  }
  throw PlistError{"unknown element <" + name + ">", n.line};
}

// The value of a document whose root element is `root` (none when it has none).
Value documentValue(const Node* root) {
  if (!root || root->text != "plist")
    throw PlistError{"the root element is not <plist>", root ? root->line : 0};
  auto kids = elementChildren(*root);
  if (kids.size() != 1) throw PlistError{"<plist> must hold exactly one value", root->line};
  return plistValue(*kids[0], 0);
}

// libxml2's element as a plain node, with its kinds of children and line numbers.
Node treeNode(xmlNodePtr n) {
  // For elements, the Node's text field holds the element name; for text children it holds the
  // content.
  Node out{Node::Kind::Element, reinterpret_cast<const char*>(n->name), n->line, {}};
  for (xmlNodePtr c = n->children; c; c = c->next) {
    switch (c->type) {
      case XML_ELEMENT_NODE:
        out.children.push_back(treeNode(c));
        continue;
      case XML_TEXT_NODE:
      // CDATA becomes plain text, so <![CDATA[a<b]]> reads as "a<b".
      case XML_CDATA_SECTION_NODE:
        out.children.push_back({Node::Kind::Text,
                                c->content ? reinterpret_cast<const char*>(c->content) : "",
                                c->line,
                                {}});
        continue;
      // Declared entities stay as reference nodes because the parser is not asked to substitute
      // them; leafText and elementChildren refuse them.
      case XML_ENTITY_REF_NODE:
        out.children.push_back({Node::Kind::Reference, {}, c->line, {}});
        continue;
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        out.children.push_back({Node::Kind::Skipped, {}, c->line, {}});
        continue;
      default:
        out.children.push_back({Node::Kind::Other, {}, c->line, {}});
    }
  }
  return out;
}

std::string xmlEscape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  // Quotes pass unescaped because text is only written as element content, never inside
  // attributes. Escaping > also keeps a "]]>" in the text legal.
  for (char c : s) {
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
      case '\r':  // a reader normalises a raw CR to a line feed
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void writeValue(const Value& v, int indent, std::string& out) {
  // One tab per nesting level; keys get one tab more than their <dict> tag so that they line up
  // with their values.
  std::string pad(static_cast<size_t>(indent), '\t');
  switch (v.type()) {
    case Value::Type::Bool:
      out += pad + (v.asBool() ? "<true/>\n" : "<false/>\n");
      break;
    case Value::Type::Integer:
      out += pad + "<integer>" + std::to_string(v.asInt()) + "</integer>\n";
      break;
    case Value::Type::Double: {
      double d = v.asDouble();
      std::string t;
      // NaN and infinities get names that strtod reads back, keeping special reals through a round
      // trip.
      if (std::isnan(d))
        t = "nan";
      else if (std::isinf(d))
        t = d > 0 ? "+infinity" : "-infinity";
      else {
        char buf[40];
        // %.17g prints enough significant digits for any double to read back to the same value;
        // 0.1 becomes 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", d);
        t = buf;
      }
      out += pad + "<real>" + t + "</real>\n";
      break;
    }
    case Value::Type::Text:
      out += pad + "<string>" + xmlEscape(v.asString()) + "</string>\n";
      break;
    case Value::Type::Array:
      if (v.asArray().empty()) {
        out += pad + "<array/>\n";
        break;
      }
      out += pad + "<array>\n";
      for (const auto& e : v.asArray()) writeValue(e, indent + 1, out);
      out += pad + "</array>\n";
      break;
    case Value::Type::Dictionary:
      if (v.asDict().empty()) {
        out += pad + "<dict/>\n";
        break;
      }
      out += pad + "<dict>\n";
      for (const auto& [k, e] : v.asDict()) {
        // A Null or Object entry is dropped together with its key, so it is absent after a round
        // trip. At the top level or in an array, the same values are written as an empty string.
        if (e.isNull() || e.type() == Value::Type::Object) continue;  // property lists have no null
        out += pad + "\t<key>" + xmlEscape(k) + "</key>\n";
        writeValue(e, indent + 1, out);
      }
      out += pad + "</dict>\n";
      break;
    case Value::Type::Null:
    case Value::Type::Object:
      out += pad + "<string></string>\n";
      break;
  }
}

}  // namespace

namespace plist_detail {

std::optional<Value> parsePropertyListWithLibxml2(std::string_view xml, Error* error) {
  // xmlCtxtReadMemory takes the length as an int, so longer input is refused before the cast.
  if (xml.size() > static_cast<size_t>(INT32_MAX)) {
    fail(error, kBundleErrorMalformed, "The property list is too large.");
    return std::nullopt;
  }
  // A function-local static's initialiser runs once even when threads reach it together, so
  // xmlInitParser runs before the first parse.
  static const bool initialised = [] {
    xmlInitParser();  // once, before any thread parses
    return true;
  }();
  (void)initialised;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    fail(error, kBundleErrorMalformed, "The property list could not be read.", "out of memory");
    return std::nullopt;
  }
  // NONET: nothing is fetched; no NOENT or DTDLOAD, so entities are neither expanded nor loaded.
  xmlDocPtr doc =
      xmlCtxtReadMemory(ctxt, xml.data(), static_cast<int>(xml.size()), "plist.xml", nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // The context still holds the last error, so its message and line are copied before the context
  // is freed.
  if (!doc) {
    std::string reason = "not well-formed XML";
    if (const xmlError* e = xmlCtxtGetLastError(ctxt); e && e->message) {
      reason = trimmed(e->message) + " (line " + std::to_string(e->line) + ")";
    }
    xmlFreeParserCtxt(ctxt);
    fail(error, kBundleErrorMalformed, "The property list is not well-formed XML.", reason);
    return std::nullopt;
  }
  // The tree is copied into plain Nodes and the libxml2 document is freed before any walking, so a
  // thrown PlistError leaves nothing of libxml2's allocated.
  xmlFreeParserCtxt(ctxt);
  std::optional<Node> root;
  if (xmlNodePtr r = xmlDocGetRootElement(doc)) root = treeNode(r);
  xmlFreeDoc(doc);
  try {
    return documentValue(root ? &*root : nullptr);
  } catch (const PlistError& e) {
    fail(error, kBundleErrorMalformed, "The property list is malformed.",
         e.message + " (line " + std::to_string(e.line) + ")");
  }
  return std::nullopt;
}

}  // namespace plist_detail

std::optional<Value> parsePropertyList(std::string_view xml, Error* error) {
  // The usual text is read without libxml2, whose code would otherwise all be loaded at start.
  // Where its value is in error, libxml2 reads the text again for the lines the message gives.
  if (auto root = plist_detail::readPlainPropertyList(xml)) {
    // A PlistError from the plain tree is discarded and the text parsed again. Every error this
    // function reports therefore comes from the libxml2 path, with libxml2's line numbers.
    try {
      return documentValue(&*root);
    } catch (const PlistError&) {
    }
  }
  return plist_detail::parsePropertyListWithLibxml2(xml, error);
}

std::string writePropertyList(const Value& value) {
  // The header is fixed text; writeValue starts at indent 0, so the top value sits unindented
  // under <plist>.
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n";
  writeValue(value, 0, out);
  out += "</plist>\n";
  return out;
}

// ---- Bundle

Bundle& Bundle::main() {
  // Built on the first call and never deleted, so the folder is chosen once. A later change to
  // REELGATE_RESOURCES has no effect on main().
  static Bundle* b = new Bundle(findResourceDir());
  return *b;
}

Bundle::Bundle(std::string resourceDir) : dir_(std::move(resourceDir)) {}

std::optional<std::string> Bundle::pathForResource(const std::string& name,
                                                   const std::string& type) const {
  // The type may not hold a slash; an empty type adds no dot. So ("Info", "plist") gives
  // <dir>/Info.plist, while ("Info.plist", "") names the same file.
  if (!isSafeResourceName(name) || type.find('/') != std::string::npos) return std::nullopt;
  std::string path = paths::join(dir_, type.empty() ? name : name + "." + type);
  if (!paths::exists(path)) return std::nullopt;
  return path;
}

std::optional<Value> Bundle::propertyList(const std::string& name, Error* error) const {
  auto path = pathForResource(name, "plist");
  // The not-found error carries the searched folder as its reason.
  if (!path) {
    fail(error, kBundleErrorNotFound,
         "The property list \"" + name + "\" is not among the resources.", dir_);
    return std::nullopt;
  }
  // Read and parse errors go into locals, so a null error pointer still works. A parse error keeps
  // its code and reason, but its description is replaced with one naming the resource.
  Error readError;
  auto bytes = paths::readFile(*path, &readError);
  if (!bytes) {
    if (error) *error = readError;
    return std::nullopt;
  }
  Error parseError;
  auto value = parsePropertyList(*bytes, &parseError);
  if (!value && error) {
    *error = parseError;
    error->description = "The property list \"" + name + "\" is malformed.";
  }
  return value;
}

Value Bundle::infoValue(const std::string& key) const {
  // Reads and parses Info.plist again on every call. A missing or malformed list gives a null
  // Value and reports no error.
  auto info = propertyList("Info");
  if (!info) return Value();
  return (*info)[key];
}

}  // namespace rg
