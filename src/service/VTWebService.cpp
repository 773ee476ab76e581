#include "src/service/VTWebService.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "src/Utility/VTBinding.h"
#include "src/Utility/VTLog.h"

namespace {

std::string indentLines(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (char c : s) {
    out += c;
    if (c == '\n') out += "\t\t";
  }
  return out;
}

std::string quoteValue(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string describeParameters(const VTParameters& params) {
  std::string out = "{";
  for (const auto& [k, v] : params) out += "\n    " + k + " = " + quoteValue(v) + ";";
  return out + "\n}";
}

std::string bytesDescription(const std::string& data) {
  static const char* hex = "0123456789abcdef";
  std::string out = "<";
  for (size_t i = 0; i < data.size(); ++i) {
    if (i && i % 4 == 0) out += ' ';
    unsigned char c = static_cast<unsigned char>(data[i]);
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out + ">";
}

int64_t integerValue(const std::string& s) {
  // Leading white space, sign and digits, as a lenient number reader does; 0 otherwise.
  return std::strtoll(s.c_str(), nullptr, 10);
}

}  // namespace

namespace {
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '.' || c == '-';
}
bool startsAt(const std::string& s, size_t at, const char* what) {
  return s.compare(at, std::strlen(what), what) == 0;
}
}  // namespace

// One pass: find each secret word, widen it to the whole name, and mask the value that follows
// in whichever of the shapes our log texts use. The next place of each word is remembered, so
// no part of the text is searched twice.
std::string VTMaskSecrets(const std::string& text) {
  static const char* const words[] = {"pass", "token", "authid", "checkvalue"};
  constexpr size_t kWords = sizeof words / sizeof *words;
  // ASCII folding keeps byte offsets equal to the text's.
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string out;
  out.reserve(text.size());
  size_t copied = 0, pos = 0;
  const size_t n = text.size();
  size_t next[kWords];
  for (size_t w = 0; w < kWords; ++w) next[w] = lower.find(words[w]);
  while (pos < n) {
    size_t hit = std::string::npos, len = 0;
    for (size_t w = 0; w < kWords; ++w) {
      if (next[w] != std::string::npos && next[w] < pos) next[w] = lower.find(words[w], pos);
      if (next[w] < hit) hit = next[w], len = std::strlen(words[w]);
    }
    if (hit == std::string::npos) break;
    size_t start = hit;
    while (start > copied && isNameChar(text[start - 1])) --start;
    size_t end = hit + len;
    while (end < n && isNameChar(text[end])) ++end;
    size_t vBegin = std::string::npos, vEnd = std::string::npos;
    if (startsAt(text, end, " = \"")) {
      vBegin = end + 4;
      vEnd = vBegin;
      while (vEnd < n && text[vEnd] != '"') vEnd += text[vEnd] == '\\' ? 2 : 1;
      vEnd = std::min(vEnd, n);
    } else if (startsAt(text, end, "=\"")) {
      vBegin = end + 2;
      vEnd = std::min(text.find('"', vBegin), n);
    } else if (startsAt(text, end, "=&quot;")) {
      vBegin = end + 7;
      vEnd = std::min(text.find('&', vBegin), n);
    } else if (startsAt(text, end, "=")) {
      vBegin = end + 1;
      vEnd = std::min(text.find_first_of("&; \t\r\n<\"", vBegin), n);
    } else if (start > 0 && text[start - 1] == '<' && startsAt(text, end, ">")) {
      vBegin = end + 1;
      vEnd = std::min(text.find('<', vBegin), n);
    } else if (start >= 4 && startsAt(text, start - 4, "&lt;") && startsAt(text, end, "&gt;")) {
      vBegin = end + 4;
      vEnd = std::min(text.find_first_of("&<", vBegin), n);
    }
    if (vBegin == std::string::npos || vBegin > n) {
      pos = end;
      continue;
    }
    out.append(text, copied, vBegin - copied);
    out += "******";
    copied = vEnd;
    pos = std::max(vEnd, end);
  }
  out.append(text, copied, std::string::npos);
  return out;
}

VTCallOutcome VTWebService::outcomeOf(const VTHttpOperationPtr& operation,
                                      const std::shared_ptr<VTXMLDocument>& document,
                                      const rg::OptError& error) {
  if (!error) return VTCallOutcome::Done;
  // A document came with the error: the service answered with a result that is not 0.
  if (document) return VTCallOutcome::Refused;
  if (!operation || !operation->request || operation->request->buildError())
    return VTCallOutcome::NotSent;
  if (!operation->response && operation->error && rg::net::requestNeverSent(*operation->error))
    return VTCallOutcome::NotSent;
  return VTCallOutcome::Unknown;
}

std::string VTHttpOperation::description() const {
  std::string out =
      "<VTHttpOperation> { URL: " + (request ? request->urlRequest().url : std::string()) + "; ";
  if (response)
    out += "status: " + std::to_string(response->status) + "; mime: " + response->mimeType;
  else
    out += "no response";
  return out + " }";
}

// Set when a call starts and cleared when its handler runs, both on the main thread.
namespace {
bool networkActivityVisible = false;
VTWebService::NetworkActivityHook& networkActivityHook() {
  static VTWebService::NetworkActivityHook hook;
  return hook;
}
}  // namespace

void VTWebService::setNetworkActivityHook(NetworkActivityHook hook) {
  networkActivityHook() = std::move(hook);
  if (networkActivityHook()) networkActivityHook()(networkActivityVisible);
}
bool VTWebService::networkActivityIndicatorVisible() { return networkActivityVisible; }
void VTWebService::setNetworkActivityIndicatorVisible(bool visible) {
  networkActivityVisible = visible;
  if (networkActivityHook()) networkActivityHook()(visible);
}

std::optional<std::string> VTWebService::messageWithResultCode(const std::string& code) {
  static std::once_flag once;
  static rg::ValueDict messages;
  std::call_once(once, [] {
    if (auto v = rg::Bundle::main().propertyList("WebServiceResult"); v && v->isDict())
      messages = v->asDict();
  });
  if (code.empty()) return std::nullopt;
  auto it = messages.find(code);
  if (it == messages.end()) return std::nullopt;
  return it->second.asString();
}

namespace {
std::shared_ptr<VTXMLDocument> answerOf(const std::shared_ptr<VTWebServiceRequest>& request,
                                        VTHttpOperationPtr op, rg::OptError* error,
                                        VTHttpOperationPtr* response);
// Answers this large are read on a worker: the main loop never stalls on a long parse.
constexpr size_t kReadOnWorkerBytes = 64 * 1024;

// Runs `read`; whatever goes wrong in it, the caller still hears exactly once, with an error.
template <typename Read>
void readGuarded(Read&& read, std::shared_ptr<VTXMLDocument>& document, rg::OptError& error) {
  try {
    document = read(&error);
  } catch (const std::exception& e) {
    document.reset();
    error = rg::Error(kRGWebServiceErrorDomain, -1, "解释数据时发生错误", e.what());
  } catch (...) {
    document.reset();
    error = rg::Error(kRGWebServiceErrorDomain, -1, "解释数据时发生错误");
  }
}

void readAndHand(const std::shared_ptr<VTWebServiceRequest>& request, VTHttpOperationPtr op,
                 std::shared_ptr<VTXMLDocument>& document, rg::OptError& error) {
  readGuarded([&](rg::OptError* err) { return answerOf(request, std::move(op), err, nullptr); },
              document, error);
}
}  // namespace

void VTWebService::asyncWebServiceCallWithRequest(std::shared_ptr<VTWebServiceRequest> request,
                                                  CompletionHandler handler) {
  setNetworkActivityIndicatorVisible(true);
  if (request && !request->buildError()) {
    // The exchange runs without a worker where the client can (the main loop drives it); the
    // answer is read where it arrives, or on a worker when it is large.
    rg::net::HttpClient::shared().sendAsync(
        request->urlRequest(),
        [request, handler = std::move(handler)](std::optional<rg::net::HttpResponse> response,
                                                rg::OptError err) mutable {
          auto op = std::make_shared<VTHttpOperation>();
          op->request = request;
          op->response = std::move(response);
          if (!op->response)
            op->error =
                err ? *err
                    : rg::Error(rg::net::kHttpErrorDomain, rg::net::kHttpErrorUnknown, "未知错误");
          auto finish = [op, handler = std::move(handler)](std::shared_ptr<VTXMLDocument> document,
                                                           rg::OptError error) {
            setNetworkActivityIndicatorVisible(false);
            if (handler) handler(op, std::move(document), std::move(error));
          };
          if (op->response && op->response->body.size() >= kReadOnWorkerBytes) {
            rg::dispatchGlobal([request, op, finish = std::move(finish)]() mutable {
              std::shared_ptr<VTXMLDocument> document;
              rg::OptError error;
              readAndHand(request, op, document, error);
              rg::dispatchMain([finish = std::move(finish), document = std::move(document),
                                error = std::move(error)]() mutable {
                finish(std::move(document), std::move(error));
              });
            });
            return;
          }
          std::shared_ptr<VTXMLDocument> document;
          rg::OptError error;
          readAndHand(request, op, document, error);
          finish(std::move(document), std::move(error));
        },
        true);
    return;
  }
  // Refused before sending (no request, or one that could not be written): nothing goes out, so
  // no worker is needed; the handler still hears it from the main queue, never inside this call.
  VTHttpOperationPtr operation;
  rg::OptError error;
  std::shared_ptr<VTXMLDocument> document;
  readGuarded(
      [&](rg::OptError* err) { return syncWebServiceCallWithRequest(request, &operation, err); },
      document, error);
  rg::dispatchMain([operation = std::move(operation), document = std::move(document),
                    error = std::move(error), handler = std::move(handler)] {
    setNetworkActivityIndicatorVisible(false);
    if (handler) handler(operation, document, error);
  });
}

namespace {

// The exchange itself; the answer's bytes stay in the operation (no copy).
VTHttpOperationPtr perform(const std::shared_ptr<VTWebServiceRequest>& request) {
  auto op = std::make_shared<VTHttpOperation>();
  op->request = request;
  rg::Error err;
  op->response = rg::net::HttpClient::shared().sendSync(request->urlRequest(), &err, true);
  if (!op->response) {
    if (err.domain.empty())
      err = rg::Error(rg::net::kHttpErrorDomain, rg::net::kHttpErrorUnknown, "未知错误");
    op->error = err;
  }
  return op;
}

const std::string& bodyOf(const VTHttpOperationPtr& op) {
  static const std::string none;
  return op && op->response ? op->response->body : none;
}

// The text a recovering tree parse of an answer envelope gives for the root's first child's first
// child's first child (nodes of any kind, blank text included), read in one streaming pass with
// the same parser and options: the nodes on that path are followed as the tree would hold them,
// and no tree is built. Nothing when that parse would give no node there, or no document.
class EnvelopeReader {
 public:
  static std::optional<std::string> read(const std::string& data) {
    if (data.empty()) return std::nullopt;
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.internalSubset = onSubset;
    sax.externalSubset = onSubset;
    sax.startElementNs = onStart;
    sax.endElementNs = onEnd;
    // One callback for both, as the tree builder keeping blanks has: no blank is told apart.
    sax.characters = onText;
    sax.ignorableWhitespace = onText;
    sax.cdataBlock = onCData;
    sax.comment = onComment;
    sax.processingInstruction = onPI;
    sax.reference = onReference;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return std::nullopt;
    std::memcpy(ctxt->sax, &sax, sizeof sax);
    EnvelopeReader reader;
    reader.ctxt_ = ctxt;
    ctxt->_private = &reader;
    xmlDocPtr doc = xmlCtxtReadMemory(
        ctxt, data.data(), static_cast<int>(data.size()), nullptr, nullptr,
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_RECOVER);
    if (doc) xmlFreeDoc(doc);  // none is built; freed should one ever be
    xmlFreeParserCtxt(ctxt);
    if (reader.refused_ || !reader.hasRoot_ || reader.third_ == Node::None) return std::nullopt;
    return std::move(reader.text_);
  }

 private:
  enum class Node { None, Text, CData, Element, Other };

  static EnvelopeReader& of(void* ctx) {
    return *static_cast<EnvelopeReader*>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
  }
  // The answer is known (or known to be missing): nothing later in the text changes it.
  void finish() {
    done_ = true;
    xmlStopParser(ctxt_);
  }
  void unreadable() {
    third_ = Node::None;
    finish();
  }
  // A node of `kind` is added to the element open at `depth_`. Answers whether it is the
  // first child of a path element, which it then becomes (the third level) or breaks (above).
  bool firstChildOnPath(Node kind) {
    if (depth_ == 0 || depth_ > 3 || onPath_ != depth_ || childSeen_[depth_]) return false;
    childSeen_[depth_] = true;
    if (depth_ < 3 && kind != Node::Element) {
      unreadable();  // a path node above the third level that holds no children
      return true;
    }
    if (depth_ == 3) third_ = kind;
    return true;
  }
  // Another node joins the second-level element: a third-level text or CDATA node is complete.
  bool endsThirdRun() const {
    return depth_ == 3 && (third_ == Node::Text || third_ == Node::CData);
  }

  static void onSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    // Answers carry no DTD; one that declares anything is unreadable.
    auto& r = of(ctx);
    if (r.done_) return;
    r.refused_ = true;
    r.finish();
  }
  static void onStart(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int,
                      const xmlChar**, int, int, const xmlChar**) {
    auto& r = of(ctx);
    if (r.done_) return;
    if (r.endsThirdRun()) return r.finish();
    if (r.depth_ == 0) {
      r.hasRoot_ = true;
      r.onPath_ = 1;
    } else if (r.firstChildOnPath(Node::Element) && r.depth_ < 3) {
      r.onPath_ = r.depth_ + 1;
    }
    ++r.depth_;
    // A start tag the parser gives up on (no ">" where its attributes end) is told no end: the
    // tree keeps its element, empty, and gives what follows to the parent.
    const xmlChar* at = r.ctxt_->input->cur;
    if (at[0] != '>' && !(at[0] == '/' && at[1] == '>')) onEnd(ctx, nullptr, nullptr, nullptr);
  }
  static void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto& r = of(ctx);
    if (r.done_ || r.depth_ == 0) return;
    if (r.depth_ <= r.onPath_) {
      // A path element closes: the path below it is complete, or will never be.
      if (r.third_ == Node::None) return r.unreadable();
      return r.finish();
    }
    if (r.depth_ == 4 && r.third_ == Node::Element && r.onPath_ == 3) return r.finish();
    --r.depth_;
  }
  void addText(Node kind, const xmlChar* ch, int len) {
    if (done_ || depth_ == 0) return;
    if (third_ == Node::Element && depth_ >= 4) {
      text_.append(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
    } else if (depth_ == 3 && third_ == kind) {
      text_.append(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
    } else if (endsThirdRun()) {
      finish();
    } else if (firstChildOnPath(kind) && third_ == kind) {
      text_.append(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
    }
  }
  static void onText(void* ctx, const xmlChar* ch, int len) {
    of(ctx).addText(Node::Text, ch, len);
  }
  static void onCData(void* ctx, const xmlChar* ch, int len) {
    of(ctx).addText(Node::CData, ch, len);
  }
  // A node with text of its own and no children: comments and processing instructions.
  void addLeaf(const xmlChar* content) {
    if (done_ || depth_ == 0 || (third_ == Node::Element && depth_ >= 4)) return;
    if (endsThirdRun()) return finish();
    if (firstChildOnPath(Node::Other) && third_ == Node::Other) {
      if (content) text_ = reinterpret_cast<const char*>(content);
      finish();
    }
  }
  static void onComment(void* ctx, const xmlChar* value) { of(ctx).addLeaf(value); }
  static void onPI(void* ctx, const xmlChar*, const xmlChar* data) { of(ctx).addLeaf(data); }
  // An entity reference node has no text of its own.
  static void onReference(void* ctx, const xmlChar*) { of(ctx).addLeaf(nullptr); }

  xmlParserCtxtPtr ctxt_ = nullptr;
  int depth_ = 0;           // elements open
  int onPath_ = 0;          // the open elements at depths 1..onPath_ are the path's
  bool childSeen_[4] = {};  // [d]: the path element at depth d has its first child
  bool done_ = false;
  bool hasRoot_ = false;
  bool refused_ = false;
  Node third_ = Node::None;
  std::string text_;
};

// The envelope in the shape the phone service writes (UTF-8, no DTD or comments, the root's first
// child's first child's first child an element holding only text with the five predefined
// references) read by a plain scan: the text that element holds. Nothing for any other shape,
// which the streaming reader then reads; on every shape the scan accepts the two agree.
class CompactEnvelope {
 public:
  // That text as it stands in the envelope, its references unresolved.
  static std::optional<std::string_view> escapedText(std::string_view data) {
    CompactEnvelope e(data);
    return e.scan() ? std::optional<std::string_view>(e.text_) : std::nullopt;
  }
  // That text resolved, `escaped` being what escapedText(data) found.
  static std::optional<std::string> resolve(std::string_view data, std::string_view escaped) {
    std::string text;
    size_t at = static_cast<size_t>(escaped.data() - data.data());
    if (!rg::text::readXmlCharacterData(data, at, '<', true, text)) return std::nullopt;
    return text;
  }

 private:
  explicit CompactEnvelope(std::string_view data) : d_(data) {}

  bool scan() {
    if (d_.size() > (8u << 20)) return false;
    if (!declaration()) return false;
    while (at_ < d_.size() && (d_[at_] == ' ' || d_[at_] == '\t' || d_[at_] == '\n')) ++at_;
    std::string_view name;
    // The root, its first child, that one's first child and its first child: nothing between.
    for (int level = 0; level < 4; ++level)
      if (!startTag(name)) return false;
    // Its text runs to the next "<", which must end it; resolved, a text is never empty unless
    // it stands so.
    const size_t end = d_.find('<', at_);
    if (end == std::string_view::npos || end == at_) return false;
    text_ = d_.substr(at_, end - at_);
    at_ = end;
    return endTag(name);
  }

  bool declaration() {
    static constexpr std::string_view forms[] = {"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                                 "<?xml version=\"1.0\"?>"};
    if (!d_.starts_with("<?")) return true;
    for (auto form : forms)
      if (d_.starts_with(form)) {
        at_ = form.size();
        return true;
      }
    return false;
  }
  static bool nameStart(char c) {
    return rg::text::kAsciiNameByte[static_cast<unsigned char>(c)] == 1;
  }
  static bool nameChar(char c) { return rg::text::kAsciiNameByte[static_cast<unsigned char>(c)]; }
  // What an attribute value holds as it stands: printable ASCII but "<" and "&", tab, line feed.
  static constexpr auto kValueByte = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<size_t>(c)] = true;
    t['<'] = t['&'] = false;
    t['\t'] = t['\n'] = true;
    return t;
  }();
  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
  // An ASCII name with at most one prefix.
  bool name(std::string_view& out) {
    const size_t begin = at_;
    for (int part = 0; part < 2; ++part) {
      if (at_ >= d_.size() || !nameStart(d_[at_])) return false;
      while (at_ < d_.size() && nameChar(d_[at_])) ++at_;
      if (at_ >= d_.size() || d_[at_] != ':' || part == 1) break;
      ++at_;
    }
    if (at_ - begin > 1000) return false;
    out = d_.substr(begin, at_ - begin);
    return true;
  }
  bool startTag(std::string_view& tag) {
    if (at_ >= d_.size() || d_[at_] != '<') return false;
    ++at_;
    if (!name(tag)) return false;
    std::string_view seen[16];
    size_t count = 0;
    for (;;) {
      size_t before = at_;
      while (at_ < d_.size() && blank(d_[at_])) ++at_;
      if (at_ >= d_.size()) return false;
      if (d_[at_] == '>') {
        ++at_;
        return true;
      }
      std::string_view attr;
      if (at_ == before || count == 16 || !name(attr)) return false;
      for (size_t i = 0; i < count; ++i)
        if (seen[i] == attr) return false;
      seen[count++] = attr;
      while (at_ < d_.size() && blank(d_[at_])) ++at_;
      if (at_ >= d_.size() || d_[at_] != '=') return false;
      ++at_;
      while (at_ < d_.size() && blank(d_[at_])) ++at_;
      if (at_ >= d_.size() || (d_[at_] != '"' && d_[at_] != '\'')) return false;
      const char quote = d_[at_++];
      const size_t end = d_.find(quote, at_);
      if (end == std::string_view::npos) return false;
      for (; at_ < end; ++at_)
        if (!kValueByte[static_cast<unsigned char>(d_[at_])]) return false;
      ++at_;
    }
  }
  bool endTag(std::string_view tag) {
    const std::string_view rest = d_.substr(at_);
    return rest.size() > tag.size() + 2 && rest.starts_with("</") &&
           rest.substr(2, tag.size()) == tag && rest[2 + tag.size()] == '>';
  }
  std::string_view d_;
  size_t at_ = 0;
  std::string_view text_;
};

// Reads the inner document of an answer once. `logger` is null when no log line is written, so
// nothing is put into words for it.
std::shared_ptr<VTXMLDocument> readAnswer(const std::string& data,
                                          const std::shared_ptr<VTWebServiceRequest>& request,
                                          rg::OptError* error, std::string* logger) {
  auto unreadable = [&]() -> std::shared_ptr<VTXMLDocument> {
    if (error)
      *error = rg::Error(kRGWebServiceErrorDomain, -1, "解释数据时发生错误",
                         "请求 " + request->description() + " 时发生错误，原始响应数据:\n" +
                             bytesDescription(data));
    return nullptr;
  };
  // The root's first child, its first child and that one's first child hold the inner document.
  // Recovered as a peer's answer and read as a strict parse reads (CDATA as text, no blank text
  // between elements), in one pass; without a tree where the answer's shape allows, unless the
  // log line writes the document out, and in the usual shape without resolving its text first.
  const auto escaped = CompactEnvelope::escapedText(data);
  std::shared_ptr<VTXMLDocument> doc;
  if (escaped && !logger) doc = VTXMLDocument::documentReadingEscapedCompactData(*escaped);
  if (!doc) {
    std::optional<std::string> inner =
        escaped ? CompactEnvelope::resolve(data, *escaped) : std::nullopt;
    if (!inner) inner = EnvelopeReader::read(data);
    if (!inner || inner->empty()) return unreadable();
    doc = logger ? VTXMLDocument::documentRecoveringCompactData(*inner, "UTF-8")
                 : VTXMLDocument::documentReadingCompactData(std::move(*inner));
    if (!doc && logger) {
      // The inner text is no document: the log line shows why, and the text itself.
      rg::Error xmlError;
      VTXMLDocument::documentWithData(*inner, &xmlError);
      *logger += "\n\tencoding = UTF-8;\n\tdoc = <cannnot parse document>;\n\txmlError = " +
                 xmlError.description + "\n\tdata = {\n\t\t" + indentLines(*inner) + "\n\t};";
    }
  }
  if (!doc) return unreadable();
  auto result = doc->valueForKeyPath("^result").text();
  int64_t code = result ? integerValue(*result) : 0;
  if (code != 0) {
    auto message = VTWebService::messageWithResultCode(*result);
    if (!message) message = doc->valueForKeyPath("^message").text();
    std::string m = message.value_or("(null)");
    if (error) *error = rg::Error(kRGWebServiceErrorDomain, code, "提示信息：" + m, "message:" + m);
  }
  if (logger)
    *logger +=
        "\n\tencoding = UTF-8;\n\tdoc = {\n\t\t" + indentLines(doc->XMLData(true)) + "\n\t};";
  return doc;
}

}  // namespace

std::string VTWebService::synchronouslyPerformWithRequest(
    const std::shared_ptr<VTWebServiceRequest>& request, VTHttpOperationPtr* operation,
    rg::OptError* error) {
  auto op = perform(request);
  if (operation) *operation = op;
  if (error) *error = op->error;
  return bodyOf(op);
}

std::shared_ptr<VTXMLDocument> VTWebService::syncWebServiceCallWithRequest(
    const std::shared_ptr<VTWebServiceRequest>& request, VTHttpOperationPtr* response,
    rg::OptError* error) {
  if (!request) {
    if (error) *error = rg::Error(rg::net::kHttpErrorDomain, rg::net::kHttpErrorBadURL, "请求为空");
    return nullptr;
  }
  VTHttpOperationPtr op;
  if (request->buildError()) {
    // Refused before sending (parameter encoding, missing service account): nothing goes out.
    op = std::make_shared<VTHttpOperation>();
    op->request = request;
    op->error = request->buildError();
    if (response) *response = op;
    if (error) *error = op->error;
    VTLog("WARN", "request " + request->action() + " not sent: " + op->error->description);
    return nullptr;
  }
  return answerOf(request, perform(request), error, response);
}

namespace {
// The answer of an exchange that took place (or failed), read once, with the "DEBUG" log line.
std::shared_ptr<VTXMLDocument> answerOf(const std::shared_ptr<VTWebServiceRequest>& request,
                                        VTHttpOperationPtr op, rg::OptError* error,
                                        VTHttpOperationPtr* response) {
  rg::OptError err = op->error;
  if (!rg::debugLoggingEnabled()) {
    // The answer is read the same way; only the log text is skipped.
    std::shared_ptr<VTXMLDocument> doc;
    if (!err) doc = readAnswer(bodyOf(op), request, &err, nullptr);
    if (response) *response = std::move(op);
    if (error) *error = std::move(err);
    return doc;
  }
  std::string log = "\n{";
  log += "\n\trequest = {";
  log += "\n\t\turl = " + request->urlRequest().url + ";";
  log += "\n\t\tns = " + request->actionNamespace() + ";";
  log += "\n\t\taction = " + request->action() + ";";
  log += "\n\t\tparamter = " + indentLines(describeParameters(request->parameters())) + ";";
  log += "\n\t};";
  log += "\n\tresponse = " + op->description() + ";";
  log += "\n\terror = " +
         (err ? err->domain + " " + std::to_string(err->code) + " " + err->description
              : std::string("(null)")) +
         ";";
  std::shared_ptr<VTXMLDocument> doc;
  if (!err) doc = readAnswer(bodyOf(op), request, &err, &log);
  log += "\n}";
  VTLog("DEBUG", VTMaskSecrets(log));
  if (response) *response = std::move(op);
  if (error) *error = std::move(err);
  return doc;
}
}  // namespace

std::shared_ptr<VTXMLDocument> VTWebService::parseResultWithData(
    const std::string& data, const std::shared_ptr<VTWebServiceRequest>& request,
    const VTHttpOperationPtr&, rg::OptError* error, std::string& logger) {
  return readAnswer(data, request, error, &logger);
}

std::shared_ptr<VTXMLDocument> VTWebService::parseResultWithData(
    const std::string& data, const std::shared_ptr<VTWebServiceRequest>& request,
    const VTHttpOperationPtr&, rg::OptError* error) {
  return readAnswer(data, request, error, nullptr);
}
