#include "PropertyListReader.h"

#include "Text.h"

namespace rg::plist_detail {

namespace {

// Whatever libxml2 could refuse or read otherwise is left to it: each check below refuses a text
// rather than judge it. Limits stay well inside libxml2's (nesting 256, a text 10 MB).
constexpr size_t kMaxSize = 1u << 20;
constexpr size_t kMaxDepth = 128;
constexpr size_t kMaxName = 1000;

class PlainReader {
 public:
  explicit PlainReader(std::string_view d) : d_(d) {}

  std::optional<Node> document() {
    if (d_.size() > kMaxSize) return std::nullopt;
    if (d_.starts_with("<?")) {
      for (auto declaration : text::kPlainXmlDeclarations)
        if (d_.starts_with(declaration)) at_ = declaration.size();
      if (at_ == 0) return std::nullopt;
    }
    skipBlanks();
    if (sees("<!")) {
      if (!doctype()) return std::nullopt;
      skipBlanks();
    }
    Node root;
    if (!element(root, 1)) return std::nullopt;
    skipBlanks();
    if (at_ != d_.size()) return std::nullopt;
    return root;
  }

 private:
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
  bool sees(std::string_view token) const { return d_.substr(at_).starts_with(token); }
  bool skip(std::string_view token) {
    if (!sees(token)) return false;
    at_ += token.size();
    return true;
  }
  // Past the blanks at the place: whether there were any.
  bool skipBlanks() {
    const size_t begin = at_;
    while (at_ < d_.size() && blank(d_[at_])) ++at_;
    return at_ != begin;
  }

  // "<!DOCTYPE plist" with an optional external id, no internal subset.
  bool doctype() {
    if (!skip("<!DOCTYPE") || !skipBlanks() || !skip("plist")) return false;
    if (skipBlanks()) {
      const bool isPublic = skip("PUBLIC");
      if (isPublic || skip("SYSTEM")) {
        if (!skipBlanks()) return false;
        if (isPublic && (!literal(true) || !skipBlanks())) return false;
        if (!literal(false)) return false;
        skipBlanks();
      }
    }
    return skip(">");
  }

  // A quoted public id (PubidChar only) or system literal (any XML character but the quote).
  bool literal(bool publicId) {
    if (at_ >= d_.size() || (d_[at_] != '"' && d_[at_] != '\'')) return false;
    const char quote = d_[at_++];
    static constexpr std::string_view pubidPunctuation = " \n-'()+,./:=?;!*#@$_%";
    while (at_ < d_.size() && d_[at_] != quote) {
      const auto c = static_cast<unsigned char>(d_[at_]);
      if (publicId) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && pubidPunctuation.find(static_cast<char>(c)) == std::string::npos)
          return false;
        ++at_;
      } else if (c >= 0x80) {
        const size_t len = text::xmlCharacterAt(d_, at_);
        if (!len) return false;
        at_ += len;
      } else {
        if (c < 0x20 && c != '\t' && c != '\n') return false;
        ++at_;
      }
    }
    return skip(std::string_view(&quote, 1));
  }

  // An ASCII name without a prefix, not one of the names reserved to XML.
  bool name(std::string_view& out) {
    const size_t begin = at_;
    if (at_ >= d_.size() || text::kAsciiNameByte[static_cast<unsigned char>(d_[at_])] != 1)
      return false;
    while (at_ < d_.size() && text::kAsciiNameByte[static_cast<unsigned char>(d_[at_])]) ++at_;
    out = d_.substr(begin, at_ - begin);
    if (out.size() > kMaxName) return false;
    auto is = [&](size_t k, char c) { return (out[k] | 0x20) == c; };
    return out.size() < 3 || !(is(0, 'x') && is(1, 'm') && is(2, 'l'));
  }

  // The element whose start tag is at the place, and all it holds.
  bool element(Node& e, size_t depth) {
    if (depth > kMaxDepth || !skip("<")) return false;
    std::string_view tag;
    if (!name(tag)) return false;  // also comments, CDATA, processing instructions
    e.text = tag;
    std::vector<std::string_view> attributes;
    for (;;) {
      const bool blanks = skipBlanks();
      if (skip("/>")) return true;
      if (skip(">")) break;
      std::string_view attribute;
      if (!blanks || !name(attribute)) return false;
      for (auto seen : attributes)
        if (seen == attribute) return false;
      attributes.push_back(attribute);
      skipBlanks();
      if (!skip("=")) return false;
      skipBlanks();
      if (!value()) return false;
    }
    for (;;) {
      if (skip("</")) {
        std::string_view end;
        if (!name(end) || end != tag) return false;
        skipBlanks();
        return skip(">");
      }
      if (at_ >= d_.size()) return false;
      Node child;
      if (d_[at_] == '<') {
        if (!element(child, depth + 1)) return false;
      } else {
        child.kind = Node::Kind::Text;
        if (!text::readXmlCharacterData(d_, at_, '<', true, child.text)) return false;
      }
      e.children.push_back(std::move(child));
    }
  }

  // A quoted attribute value without references: its characters are checked, not kept.
  bool value() {
    if (at_ >= d_.size() || (d_[at_] != '"' && d_[at_] != '\'')) return false;
    const char quote = d_[at_++];
    const size_t end = d_.find(quote, at_);
    if (end == std::string_view::npos || d_.substr(at_, end - at_).find('&') != std::string::npos)
      return false;
    scratch_.clear();
    if (!text::readXmlCharacterData(d_, at_, quote, false, scratch_)) return false;
    ++at_;
    return true;
  }

  std::string_view d_;
  size_t at_ = 0;
  std::string scratch_;
};

}  // namespace

std::optional<Node> readPlainPropertyList(std::string_view xml) {
  return PlainReader(xml).document();
}

}  // namespace rg::plist_detail
