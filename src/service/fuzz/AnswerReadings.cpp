/*
 * Reads an answer's bytes two ways and reports where the readings disagree. treeReading uses
 * libxml2 alone: it recovers the envelope, walks three first-child steps, then reads that node's
 * text as a UTF-8 document. serviceDocument runs VTWebService::parseResultWithData, once plainly
 * and once with a log. difference compares both service readings with the tree reading, then
 * checks the service document with plainTreeDifference. inputDifference tries the bytes as a whole
 * answer, then wrapped by envelope as an inner document.
 */
#include "src/service/fuzz/AnswerReadings.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <memory>

#include "src/service/VTWebService.h"

namespace vt_answer_readings {
namespace {

// Turns off network access and error and warning output; each caller adds its own recovery and
// text options on top.
constexpr int kQuiet = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// One deleter for three libxml2 types; the overload is chosen by the pointer type each unique_ptr
// holds.
struct Freed {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
  void operator()(xmlChar* s) const { xmlFree(s); }
};

// A document of the bytes, or null; one declaring a DTD counts as none (answers carry none).
std::unique_ptr<xmlDoc, Freed> read(std::string_view bytes, const char* encoding, int options) {
  if (bytes.empty()) return nullptr;
  // The document is declared after the context, so it is freed first.
  std::unique_ptr<xmlParserCtxt, Freed> ctxt(xmlNewParserCtxt());
  std::unique_ptr<xmlDoc, Freed> doc(xmlCtxtReadMemory(
      ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding, options));
  // A recovered parse can still return a document with no root, for example from text alone; that
  // counts as unreadable too.
  if (!doc || doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc.get())) return nullptr;
  return doc;
}

// An absent attribute gives nullopt, which differs from an empty value.
std::optional<std::string> property(xmlNodePtr node, const char* name) {
  std::unique_ptr<xmlChar, Freed> value(xmlGetProp(node, BAD_CAST name));
  if (!value) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(value.get()));
}

}  // namespace

Reading treeReading(std::string_view body) {
  // This is the result for every failure to reach an inner document: no document, code -1, in the
  // service's error domain.
  Reading unreadable{std::nullopt, kRGWebServiceErrorDomain, -1, "解释数据时发生错误"};
  auto outer = read(body, nullptr, kQuiet | XML_PARSE_RECOVER);
  if (!outer) return unreadable;
  xmlNodePtr node = xmlDocGetRootElement(outer.get());
  // Each step takes the first child of an element. For "<e><b><r>&lt;x/&gt;</r></b></e>" the steps
  // go e, b, r, then r's text node. Landing on a non-element, or on none, ends with null.
  for (int level = 0; level < 3 && node; ++level)
    node = node->type == XML_ELEMENT_NODE ? node->children : nullptr;
  if (!node) return unreadable;
  std::unique_ptr<xmlChar, Freed> text(xmlNodeGetContent(node));
  if (!text) return unreadable;
  // "UTF-8" overrides any declared encoding. NOCDATA merges CDATA into text, and NOBLANKS drops
  // texts made only of blanks.
  auto inner = read(reinterpret_cast<const char*>(text.get()), "UTF-8",
                    kQuiet | XML_PARSE_RECOVER | XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS);
  if (!inner) return unreadable;
  Reading out;
  xmlChar* written = nullptr;
  int size = 0;
  // A format of 0 adds no indentation. If libxml2 writes nothing, the document is an empty string,
  // not nullopt.
  xmlDocDumpFormatMemoryEnc(inner.get(), &written, &size, "UTF-8", 0);
  std::unique_ptr<xmlChar, Freed> keep(written);
  out.document =
      written ? std::string(reinterpret_cast<const char*>(written), static_cast<size_t>(size))
              : std::string();
  // A result that reads as a number other than 0 is the answer's error.
  xmlNodePtr root = xmlDocGetRootElement(inner.get());
  const auto result = property(root, "result");
  // strtoll reads a leading number: " 7x" gives 7, "abc" gives 0, so there is no error. A missing
  // result also means 0.
  const long long code = result ? std::strtoll(result->c_str(), nullptr, 10) : 0;
  if (code != 0) {
    // The service's message for the raw result text comes first, then the message attribute, else
    // "(null)".
    auto message = VTWebService::messageWithResultCode(*result);
    if (!message) message = property(root, "message");
    out.errorDomain = kRGWebServiceErrorDomain;
    out.errorCode = code;
    out.errorDescription = "提示信息：" + message.value_or("(null)");
  }
  return out;
}

namespace {
// The service's reading of the body, its document kept for a closer look.
std::shared_ptr<VTXMLDocument> serviceDocument(const std::string& body, bool logged, Reading& out) {
  // Built once and shared by every call.
  static const auto request = std::make_shared<VTWebServiceRequest>(
      "http://127.0.0.1:9/phone", "http://ns/", "qryLocation", VTParameters{}, 10);
  rg::OptError error;
  std::string log;
  auto doc = logged ? VTWebService::parseResultWithData(body, request, nullptr, &error, log)
                    : VTWebService::parseResultWithData(body, request, nullptr, &error);
  // Clears anything left in out; a document is kept only when the service returns one.
  out = Reading{};
  if (doc) out.document = doc->XMLData();
  if (error) {
    out.errorDomain = error->domain;
    out.errorCode = error->code;
    out.errorDescription = error->description;
  }
  return doc;
}

std::string describe(const Reading& r) {
  std::string out = r.document ? "document " + *r.document : "no document";
  if (!r.errorDomain.empty())
    out +=
        ", error " + r.errorDomain + " " + std::to_string(r.errorCode) + " " + r.errorDescription;
  return out;
}
}  // namespace

Reading serviceReading(const std::string& body, bool logged) {
  Reading out;
  serviceDocument(body, logged, out);
  return out;
}

std::optional<std::string> difference(const std::string& body) {
  const Reading tree = treeReading(body);
  // Both service variants are checked against one tree reading, and the first disagreement is
  // returned.
  for (bool logged : {false, true}) {
    Reading read;
    auto doc = serviceDocument(body, logged, read);
    const std::string how = logged ? "logged reading: " : "reading: ";
    if (read.document != tree.document || read.errorDomain != tree.errorDomain ||
        read.errorCode != tree.errorCode || read.errorDescription != tree.errorDescription)
      return how + describe(read) + "\ntree's: " + describe(tree);
    if (doc)
      if (auto d = vtxml_detail::plainTreeDifference(*doc)) return how + *d;
  }
  return std::nullopt;
}

// '\r' is written as a character reference because a literal one would be turned into '\n' when
// the envelope is read. For example, "a<b" becomes "a&lt;b".
std::string envelope(std::string_view inner) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>"
      "<qryLocationResponse xmlns=\"http://ns/\"><qryLocationResult>";
  for (char c : inner) {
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
  return out + "</qryLocationResult></qryLocationResponse></soap:Body></soap:Envelope>";
}

std::optional<std::string> inputDifference(const std::string& input) {
  if (auto d = difference(input)) return "as an answer, " + *d;
  // The same bytes go into the envelope, so the second pass reads them as the text of
  // qryLocationResult.
  if (auto d = difference(envelope(input))) return "as an inner document, " + *d;
  return std::nullopt;
}

}  // namespace vt_answer_readings
