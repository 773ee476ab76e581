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

namespace {
xmlDocPtr parseCompact(std::string_view bytes, const char* encoding);
}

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

// Reads a document in the compact shape the phone service writes (UTF-8; an optional plain
// declaration; elements, attributes and text with the five predefined references; no namespaces,
// comments, CDATA, DTD or blank-only text) into plain nodes. Nothing for any other shape, which
// the tree then reads; on every shape it accepts, its nodes are those of that tree.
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
    static constexpr std::string_view forms[] = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                                 "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                                                 "<?xml version=\"1.0\"?>"};
    static constexpr std::string_view escapedForms[] = {
        "&lt;?xml version=&quot;1.0&quot; encoding=&quot;UTF-8&quot;?&gt;",
        "&lt;?xml version=&quot;1.0&quot; encoding=&quot;utf-8&quot;?&gt;",
        "&lt;?xml version=&quot;1.0&quot;?&gt;"};
    if (seesLt() && d_.size() > lt_.size() && d_[lt_.size()] == '?') {
      bool known = false;
      for (auto form : kEscaped ? escapedForms : forms)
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
    vtxml_detail::Span value;
    if constexpr (kEscaped) {
      if (!escapedRun<true>(value) || !seesLt()) return false;
    } else if (!characters(value, '<', true)) {
      return false;
    }
    if (view(value).find_first_not_of(" \t\n") == std::string_view::npos) return false;
    const int t = add(&parent);
    nodes_[static_cast<size_t>(t)].text = value;
    nodes_[static_cast<size_t>(t)].end = t + 1;
    return true;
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
  if (auto plain = PlainReader<false>::read(bytes))
    return std::make_shared<VTXMLDocument>(
        std::make_shared<const DocHolder>(std::move(bytes), std::move(*plain)));
  return documentRecoveringCompactData(bytes, "UTF-8");
}

std::shared_ptr<VTXMLDocument> VTXMLDocument::documentReadingEscapedCompactData(
    std::string_view escaped) {
  if (auto plain = PlainReader<true>::read(escaped))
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
