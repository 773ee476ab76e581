#include "src/Utility/VTXMLPlainReader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "platform/foundation/Text.h"

namespace {

// Reads a document in the compact shape the phone service writes (UTF-8; an optional plain
// declaration; elements, attributes and text with the five predefined references; no namespaces,
// comments, CDATA or DTD; blank-only text only where the parser drops it) into plain nodes. Nothing
// for any other shape, which the tree then reads; on every shape it accepts, its nodes are those of
// that tree.
//
// `kEscaped`: the text is that of an element holding the document, its markup escaped ("&lt;",
// "&gt;", "&quot;") as an XML writer escapes it: read as the document its references resolve to,
// without resolving them first. Only values and texts whose bytes are those of the resolved
// document are taken that way; for any other text nothing is read, and the caller resolves the
// text and reads that.
template <bool kEscaped>
class PlainReader {
 public:
  static std::optional<vtxml_detail::PlainDocument> read(std::string_view data) {
    PlainReader r(data);
    if (!r.document()) return std::nullopt;
    r.nodes_.resize(r.nodeCount_);
    // The room made from the length is given back where the text held much fewer nodes.
    if (r.nodes_.capacity() > 2 * r.nodes_.size() + 16) r.nodes_.shrink_to_fit();
    if (r.attributes_.capacity() > 2 * r.attributes_.size() + 16) r.attributes_.shrink_to_fit();
    return vtxml_detail::PlainDocument{std::move(r.nodes_), std::move(r.attributes_),
                                       std::move(r.resolved_), kEscaped};
  }

 private:
  explicit PlainReader(std::string_view d) : d_(d) {}

  // An element whose end tag is still to come, and its children so far.
  struct Open {
    int node;
    int last = -1;
    int children = 0;
    bool keepsBlanks = false;  // libxml2 keeps its later blank texts (keepsLaterBlanks)
  };

  // The last start tag read in full whose values are all the text's own bytes, as the places of
  // its markup around its values: a next start tag with the same markup (as the items of a list
  // have) is read by comparing those bytes and reading only its values.
  struct Model {
    struct Attribute {
      uint32_t at, size;        // the markup up to its value, from the "<" or the value before
      uint32_t name, nameSize;  // its name, from `at`
    };
    std::array<Attribute, 16> attributes;  // a tag with more is read in full each time
    size_t count = 0;
    uint32_t nameSize = 0;
    size_t at = 0, size = 0;  // the markup after the last value
    bool empty = false;
    bool set = false;
  };

  // The markup characters as the text spells them.
  static constexpr std::string_view lt_ = kEscaped ? "&lt;" : "<";
  static constexpr std::string_view gt_ = kEscaped ? "&gt;" : ">";
  static constexpr std::string_view quot_ = kEscaped ? "&quot;" : "\"";

  static unsigned char nameClass(char c) {
    return rg::text::kAsciiNameByte[static_cast<unsigned char>(c)];
  }

  // Escaped, the bytes a value or text takes as they stand, being what the resolved document's
  // reading takes: printable ASCII but "<", "&" and "]", and no quote in a value (where it would
  // end the value); a line feed or tab in a text. Bytes from 0x80 are read as UTF-8 characters.
  template <bool kInText>
  static constexpr auto kTaken = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<size_t>(c)] = true;
    for (unsigned char c : {'<', '&', ']', '"'}) t[c] = false;
    if (kInText)
      for (unsigned char c : {'"', '\t', '\n'}) t[c] = true;
    return t;
  }();
  // One bit per byte of the `count` (at most sixteen) at `p` that a run cannot take at once, and
  // one past them when fewer than sixteen: those kTaken<kInText> has not, but for the bytes of
  // whole characters of two bytes or of U+1000 to U+CFFF when all the block's bytes from 0x80 are.
  template <bool kInText>
  static unsigned stops(const char* p, size_t count) {
#ifdef __SSE2__
    if (count == 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
      auto bits = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
      // From `low`, `values` byte values: one signed comparison once moved to start at -128.
      auto within = [v](int low, int values) {
        const __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(-128 - low)));
        return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + values)));
      };
      // Below 0x20 as signed bytes: the controls and every byte from 0x80.
      __m128i out = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
      if (kInText) out = _mm_andnot_si128(_mm_or_si128(is('\t'), is('\n')), out);
      out = _mm_or_si128(out, _mm_or_si128(_mm_or_si128(is('<'), is('&')), is(']')));
      if (!kInText) out = _mm_or_si128(out, is('"'));
      unsigned stops = bits(out);
      if (const unsigned high = bits(v)) {
        const unsigned two = bits(within(0xC2, 0xDF - 0xC2 + 1));
        const unsigned three = bits(within(0xE1, 0xEC - 0xE1 + 1));
        const unsigned next = bits(within(0x80, 0x40));
        // Every start with its own continuation bytes and nothing else: taken, but for a
        // character running past the block, left to be read alone.
        if ((two | three | next) == high && next == (((two | three) << 1 | three << 2) & 0xFFFF))
          stops &= ~high | (two & 0x8000) | (three & 0xC000);
      }
      return stops;
    }
#endif
    unsigned out = count < 16 ? 1u << count : 0;
    for (size_t k = 0; k < count; ++k)
      if (!kTaken<kInText>[static_cast<unsigned char>(p[k])]) out |= 1u << k;
    return out;
  }

  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
  bool more() const { return at_ < d_.size(); }
  // Whether `token` (a markup character as this text spells it) stands at the place.
  template <size_t N>
  bool sees(const std::string_view& token) const {
    return d_.size() - at_ >= N && std::memcmp(d_.data() + at_, token.data(), N) == 0;
  }
  bool seesLt() const { return sees<lt_.size()>(lt_); }
  bool seesGt() const { return sees<gt_.size()>(gt_); }
  bool seesQuot() const { return sees<quot_.size()>(quot_); }
  // Past the blanks at the place: whether there were any.
  bool skipBlanks() {
    const char* p = d_.data();
    const size_t begin = at_;
    size_t i = begin;
    while (i < d_.size() && blank(p[i])) ++i;
    at_ = i;
    return i != begin;
  }
  // Whether the `size` bytes at `at` are those at `model` (an earlier place): sixteen or eight at
  // a time, the last ones overlapping those before.
  bool sameBytes(size_t at, size_t model, size_t size) const {
    if (d_.size() - at < size) return false;
    const char *a = d_.data() + at, *b = d_.data() + model;
#ifdef __SSE2__
    if (size >= 16) {
      auto same = [](const char* x, const char* y) {
        const __m128i e = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
        return _mm_movemask_epi8(e) == 0xFFFF;
      };
      if (!same(a, b)) return false;
      for (size_t k = 16; size - k > 16; k += 16)
        if (!same(a + k, b + k)) return false;
      return same(a + size - 16, b + size - 16);
    }
#endif
    if (size < 8) return std::memcmp(a, b, size) == 0;
    auto word = [](const char* p) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      return w;
    };
    if (word(a) != word(b)) return false;
    for (size_t k = 8; size - k > 8; k += 8)
      if (word(a + k) != word(b + k)) return false;
    return word(a + size - 8) == word(b + size - 8);
  }
  static vtxml_detail::Span span(size_t at, size_t size, bool resolved = false) {
    return {static_cast<uint32_t>(at), static_cast<uint32_t>(size), resolved ? 1u : 0u};
  }

  bool document() {
    if (d_.size() > (8u << 20)) return false;
    // Room from the length alone for a usual answer's nodes and attributes (an element with two
    // attributes in 60 bytes or so escaped, 40 not); a denser text grows them.
    nodes_.resize(d_.size() / (kEscaped ? 48 : 32) + 4);
    attributes_.reserve(d_.size() / (kEscaped ? 24 : 16) + 4);
    // The plain declarations, escaped as an XML writer escapes them.
    static constexpr std::string_view escapedForms[] = {
        "&lt;?xml version=&quot;1.0&quot; encoding=&quot;UTF-8&quot;?&gt;",
        "&lt;?xml version=&quot;1.0&quot; encoding=&quot;utf-8&quot;?&gt;",
        "&lt;?xml version=&quot;1.0&quot;?&gt;"};
    if (seesLt() && d_.size() > lt_.size() && d_[lt_.size()] == '?') {
      bool known = false;
      for (auto form : kEscaped ? escapedForms : rg::text::kPlainXmlDeclarations)
        if (d_.starts_with(form)) {
          at_ = form.size();
          known = true;
          break;
        }
      if (!known) return false;
      skipBlanks();
    }
    std::vector<Open> open;
    open.reserve(16);
    // The root element first, then until it ends.
    do {
      if (!more()) return false;
      if (!seesLt()) {
        if (open.empty() || !text(open.back())) return false;
      } else if (at_ + lt_.size() < d_.size() && d_[at_ + lt_.size()] == '/') {
        if (open.empty()) return false;
        at_ += lt_.size() + 1;
        std::string_view n;
        if (!name(n) || n != nameOf(open.back().node)) return false;
        skipBlanks();
        if (!seesGt()) return false;
        at_ += gt_.size();
        nodes_[static_cast<size_t>(open.back().node)].end = static_cast<int>(nodeCount_);
        open.pop_back();
      } else if (!element(open)) {
        return false;
      }
    } while (!open.empty());
    skipBlanks();
    return !more();
  }

  std::string_view nameOf(int node) const {
    const auto& n = nodes_[static_cast<size_t>(node)].name;
    return d_.substr(n.at, n.size);
  }

  bool name(std::string_view& out) {
    const char* p = d_.data();
    const size_t n = d_.size(), begin = at_;
    size_t i = begin;
    if (i >= n || nameClass(p[i]) != 1) return false;
    while (i < n && nameClass(p[i])) ++i;
    if (i - begin > 1000) return false;
    at_ = i;
    out = d_.substr(begin, i - begin);
    return true;
  }

  // A new node, the last child of `parent` (none for the root).
  int add(Open* parent) {
    // Nodes are written into room made ahead: a vector's own appending is a call here.
    if (nodeCount_ == nodes_.size()) nodes_.resize(2 * nodeCount_);
    const int index = static_cast<int>(nodeCount_++);
    auto& n = nodes_[static_cast<size_t>(index)];
    if (parent) {
      n.parent = parent->node;
      n.index = parent->children++;
      auto& link = parent->last < 0 ? nodes_[static_cast<size_t>(parent->node)].first
                                    : nodes_[static_cast<size_t>(parent->last)].next;
      link = index;
      parent->last = index;
    }
    return index;
  }

  // A start tag at `at_` (a "<" not followed by "/"): its element joins the open one.
  bool element(std::vector<Open>& open) {
    // libxml2 stops reading below its depth limit; the tree reads such a text.
    if (open.size() >= xmlParserMaxDepth) return false;
    Open* parent = open.empty() ? nullptr : &open.back();
    // After an empty element of the model, its likes that follow (a list's items) are read here.
    bool modelledOnes = false;
    while (modelled(parent)) {
      modelledOnes = true;
      if (!model_.empty) {
        open.push_back({static_cast<int>(nodeCount_) - 1});
        return true;
      }
    }
    if (modelledOnes) return true;
    const size_t begin = at_;
    const int e = add(parent);
    const size_t firstAttribute = attributes_.size();
    bool empty = false;
    if (!tag(e, empty)) return false;
    auto& element = nodes_[static_cast<size_t>(e)];
    element.attributesBegin = static_cast<int>(firstAttribute);
    element.attributesEnd = static_cast<int>(attributes_.size());
    if (empty)
      element.end = static_cast<int>(nodeCount_);
    else
      open.push_back({e});
    remodel(begin, e, empty);
    return true;
  }

  // The tag of `e` just read from `begin`, as the model.
  void remodel(size_t begin, int e, bool empty) {
    const auto& element = nodes_[static_cast<size_t>(e)];
    model_.set = false;
    const auto count = static_cast<size_t>(element.attributesEnd - element.attributesBegin);
    if (count > model_.attributes.size()) return;
    model_.count = 0;
    size_t from = begin;
    for (size_t a = 0; a < count; ++a) {
      const auto& read = attributes_[static_cast<size_t>(element.attributesBegin) + a];
      if (read.value.resolved) return;
      model_.attributes[a] = {static_cast<uint32_t>(from),
                              static_cast<uint32_t>(read.value.at - from),
                              static_cast<uint32_t>(read.name.at - from), read.name.size};
      from = read.value.at + read.value.size;
    }
    model_.count = count;
    model_.nameSize = element.name.size;
    model_.at = from;
    model_.size = at_ - from;
    model_.empty = empty;
    model_.set = true;
  }

  // A start tag at `at_` with the model's markup, its element joining `parent`: those bytes read as
  // the model's did (a tag reads by its bytes alone), with names at the same places from where
  // they begin, so that only the values are read. Nothing is read when the tag is not of the model.
  bool modelled(Open* parent) {
    if (!model_.set) return false;
    const size_t begin = at_, firstAttribute = attributes_.size(), resolved = resolved_.size();
    if (!modelledAttributes()) {
      at_ = begin;
      attributes_.resize(firstAttribute);
      resolved_.resize(resolved);
      return false;
    }
    const int e = add(parent);
    auto& element = nodes_[static_cast<size_t>(e)];
    element.name = span(begin + lt_.size(), model_.nameSize);
    element.attributesBegin = static_cast<int>(firstAttribute);
    element.attributesEnd = static_cast<int>(attributes_.size());
    if (model_.empty) element.end = static_cast<int>(nodeCount_);
    return true;
  }
  // The model's markup and this tag's values, from `at_` (left past the tag when they are).
  bool modelledAttributes() {
    size_t at = at_;
    for (size_t a = 0; a < model_.count; ++a) {
      const auto& model = model_.attributes[a];
      if (!sameBytes(at, model.at, model.size)) return false;
      const auto name = span(at + model.name, model.nameSize);
      at += model.size;
      vtxml_detail::Span value;
      if constexpr (kEscaped) {
        const size_t end = escapedRunEnd<false>(d_, at);
        if (end == std::string_view::npos) return false;
        value = span(at, end - at);
        at = end;
      } else {
        at_ = at;
        if (!this->value(value)) return false;
        at = at_;
      }
      attributes_.push_back({name, value});
    }
    if (!sameBytes(at, model_.at, model_.size)) return false;
    at_ = at + model_.size;
    return true;
  }

  // The rest of a start tag at `at_`: its name, attributes and end.
  bool tag(int e, bool& empty) {
    at_ += lt_.size();
    std::string_view tag;
    if (!name(tag)) return false;  // also "<!" and "<?"
    nodes_[static_cast<size_t>(e)].name =
        span(static_cast<size_t>(tag.data() - d_.data()), tag.size());
    const size_t firstAttribute = attributes_.size();
    for (;;) {
      const bool blanks = skipBlanks();
      if (!more()) return false;
      empty = d_[at_] == '/';
      if (empty || seesGt()) {
        if (empty) ++at_;
        if (!seesGt()) return false;
        at_ += gt_.size();
        return true;
      }
      std::string_view attr;
      if (!blanks || !name(attr) || attr == "xmlns") return false;
      for (size_t a = firstAttribute; a < attributes_.size(); ++a)
        if (nameOf(attributes_[a]) == attr) return false;
      skipBlanks();
      if (!more() || d_[at_] != '=') return false;
      ++at_;
      skipBlanks();
      if constexpr (kEscaped) {
        if (!seesQuot()) return false;
      } else if (!more() || (d_[at_] != '"' && d_[at_] != '\'')) {
        return false;
      }
      at_ += quot_.size();
      vtxml_detail::PlainAttribute read{
          span(static_cast<size_t>(attr.data() - d_.data()), attr.size()), {}};
      if (!value(read.value) || (kEscaped && !seesQuot())) return false;
      at_ += quot_.size();
      attributes_.push_back(read);
    }
  }
  std::string_view nameOf(const vtxml_detail::PlainAttribute& a) const {
    return d_.substr(a.name.at, a.name.size);
  }

  // A value after its opening quote, up to the closing one (left at `at_`; escaped, the caller
  // checks that the reference there is the quote).
  bool value(vtxml_detail::Span& out) {
    if constexpr (kEscaped) return escapedRun<false>(out);
    // Blanks inside a value are normalised by the parser: such values go to the tree.
    return characters(out, d_[at_ - 1], false);
  }

  // Text up to the next "<": one text node, as the parser joins a run and its references.
  bool text(Open& parent) {
    const size_t begin = at_;
    vtxml_detail::Span value;
    if constexpr (kEscaped) {
      if (!escapedRun<true>(value) || !seesLt()) return false;
    } else if (!characters(value, '<', true)) {
      return false;
    }
    if (view(value).find_first_not_of(" \t\n") == std::string_view::npos)
      return !parent.keepsBlanks && blanksDropped(parent);
    if (!parent.keepsBlanks) parent.keepsBlanks = keepsLaterBlanks(d_.substr(begin, at_ - begin));
    const int t = add(&parent);
    nodes_[static_cast<size_t>(t)].text = value;
    nodes_[static_cast<size_t>(t)].end = t + 1;
    return true;
  }
  // Blank text before the "<" at `at_`: whether the parser drops it, as it does between elements
  // (blank text it keeps, in an element of text or empty but for blanks, goes to the tree).
  bool blanksDropped(const Open& parent) const {
    if (!seesLt()) return false;
    const bool endTag = at_ + lt_.size() < d_.size() && d_[at_ + lt_.size()] == '/';
    if (parent.children == 0) return !endTag;
    const int first = nodes_[static_cast<size_t>(parent.node)].first;
    return !nodes_[static_cast<size_t>(first)].isText() &&
           !nodes_[static_cast<size_t>(parent.last)].isText();
  }
  // Whether libxml2 keeps every later blank text of the element that holds this text (`source`, not
  // blank, as the document spells it): its parser judges each run of a text that begins with a
  // blank (at the text's start or after a reference), and any text beyond ASCII, by its blank
  // rule, and keeps the element's blanks from the first such run on.
  static bool keepsLaterBlanks(std::string_view source) {
    unsigned char bits = 0;  // of every byte: a loop the compiler does sixteen bytes at a time
    for (char c : source) bits |= static_cast<unsigned char>(c);
    if (bits >= 0x80 || blank(source.front())) return true;
    for (size_t at = source.find('&'); at != std::string_view::npos; at = source.find('&', at)) {
      at = source.find(';', at);
      if (at == std::string_view::npos || ++at == source.size()) return false;
      if (blank(source[at])) return true;
    }
    return false;
  }
  std::string_view view(vtxml_detail::Span s) const {
    return (s.resolved ? std::string_view(resolved_) : d_).substr(s.at, s.size);
  }

  // Characters up to `stop` (left at `at_`), references resolved: the source's own bytes when
  // they hold none, else their resolved form.
  bool characters(vtxml_detail::Span& out, char stop, bool inText) {
    const size_t begin = at_;
    scratch_.clear();
    if (!rg::text::readXmlCharacterData(d_, at_, stop, inText, scratch_)) return false;
    // A reference is always longer than its character.
    if (scratch_.size() == at_ - begin) {
      out = span(begin, scratch_.size());
    } else {
      out = span(resolved_.size(), scratch_.size(), true);
      resolved_ += scratch_;
    }
    return true;
  }

  // Escaped, a value or text up to the next reference (left at `at_`, which the caller checks
  // ends it), taken when its bytes are those of the resolved document.
  template <bool kInText>
  bool escapedRun(vtxml_detail::Span& out) {
    const size_t end = escapedRunEnd<kInText>(d_, at_);
    if (end == std::string_view::npos) return false;
    out = span(at_, end - at_);
    at_ = end;
    return true;
  }

  // The place of the "&" that ends the run from `i` of kTaken's bytes and well-formed UTF-8 XML
  // characters, or npos. The bytes kTaken has not are found sixteen at a time.
  template <bool kInText>
  static size_t escapedRunEnd(std::string_view d, size_t i) {
    const auto* u = reinterpret_cast<const unsigned char*>(d.data());
    const size_t n = d.size();
    for (;;) {
      const size_t count = std::min<size_t>(n - i, 16);
      size_t next = i + count;  // past the bytes looked at
      for (unsigned stops = PlainReader::stops<kInText>(d.data() + i, count); stops;) {
        const size_t at = i + static_cast<size_t>(std::countr_zero(stops));
        if (at == n) return std::string_view::npos;
        if (u[at] == '&') return at;
        const size_t len = u[at] < 0x80 ? 0 : rg::text::xmlCharacterAt(d, at);
        if (!len) return std::string_view::npos;
        next = std::max(next, at + len);
        stops &= ~0u << (at + len - i);
      }
      i = next;
    }
  }

  std::string_view d_;
  size_t at_ = 0;
  std::vector<vtxml_detail::PlainNode> nodes_;  // sized ahead: the first nodeCount_ are read
  size_t nodeCount_ = 0;
  std::vector<vtxml_detail::PlainAttribute> attributes_;
  std::string resolved_;
  std::string scratch_;
  Model model_;
};

}  // namespace

namespace vtxml_detail {

std::optional<PlainDocument> readPlainDocument(std::string_view data) {
  return PlainReader<false>::read(data);
}

std::optional<PlainDocument> readEscapedPlainDocument(std::string_view escaped) {
  return PlainReader<true>::read(escaped);
}

}  // namespace vtxml_detail
