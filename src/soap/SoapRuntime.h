#pragma once
// What every message and data-type class of the SOAP services shares: the base class, the
// boolean value, the namespace registry and the reading and writing of field values.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
struct _xmlDoc;

// The boolean value object of the messages; an absent one is not written.
class XsBoolean {
 public:
  XsBoolean() = default;
  explicit XsBoolean(bool value) : boolValue_(value) {}
  static XsBoolean initWithBool(bool value) { return XsBoolean(value); }
  bool boolValue() const { return boolValue_; }
  void setBoolValue(bool value) { boolValue_ = value; }
  std::string stringValue() const { return boolValue_ ? "true" : "false"; }
  bool operator==(const XsBoolean& o) const { return boolValue_ == o.boolValue_; }

 private:
  bool boolValue_ = false;
};

// An exact decimal number field (amounts): kept as its canonical text, never as a double, and
// written as the number kind is: an integral value without a decimal point ("35"), a fractional
// one with its fraction ("35.8").
class XsDecimal {
 public:
  XsDecimal() = default;
  // "12", "-0.5", " 35.80 " (surrounding white space allowed); nothing for anything else.
  static std::optional<XsDecimal> fromText(std::string_view text);
  // Whole cents: 3580 is "35.8", 3500 "35", 30 "0.3".
  static XsDecimal fromCents(int64_t cents);
  // Canonical: no leading zeros before the units, no trailing zeros after them, no "-0".
  const std::string& text() const { return text_; }
  bool operator==(const XsDecimal& o) const { return text_ == o.text_; }

 private:
  std::string text_ = "0";
};

// Root of the family. Objects are plain values made and read on the thread of one call; getting
// and setting a field is atomic with respect to other threads all the same (getters hand out
// copies).
class SoapObject {
 public:
  SoapObject() = default;
  SoapObject(const SoapObject&) = delete;
  SoapObject& operator=(const SoapObject&) = delete;
  virtual ~SoapObject() = default;
  virtual const char* className() const = 0;
  virtual std::string nsPrefix() const = 0;
  // "tns1:<Type>" for the derived types, null for every other class.
  virtual const char* xsiType() const { return nullptr; }

  // A new element of `doc` named "<prefix>:<elementName>" (the default prefix when `prefix` is
  // empty) holding the object; not yet attached.
  virtual _xmlNode* xmlNodeForDoc(_xmlDoc* doc, const std::string& elementName,
                                  const std::string& prefix) const;
  virtual void addAttributesToNode(_xmlNode*) const {}
  virtual void addElementsToNode(_xmlNode*) const {}
  // No class of the family has XML attributes of its own.
  std::map<std::string, std::string> attributes() const { return {}; }
  virtual void deserializeAttributesFromNode(_xmlNode*) {}
  virtual void deserializeElementsFromNode(_xmlNode*) {}

 protected:
  // Guards the fields of the generated classes.
  mutable std::mutex fieldsMutex_;
};

// A plain text value in a header or body map: written with the key as the whole element name
// when no prefix is given.
class SoapText : public SoapObject {
 public:
  explicit SoapText(std::string text) : text_(std::move(text)) {}
  const char* className() const override { return "SoapText"; }
  std::string nsPrefix() const override { return ""; }
  _xmlNode* xmlNodeForDoc(_xmlDoc* doc, const std::string& elementName,
                          const std::string& prefix) const override;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A SOAP fault read from an answer.
class ServiceFault : public SoapObject {
 public:
  const char* className() const override { return "ServiceFault"; }
  std::string nsPrefix() const override { return ""; }
  static std::shared_ptr<ServiceFault> deserializeNode(_xmlNode* node);

  std::optional<std::string> faultcode, faultstring, faultactor, detail;
};

// Process-wide map from namespace URI to standard prefix; reading xsi:type uses it.
class SoapNamespaceRegistry {
 public:
  static void addEntry(const std::string& uri, const std::string& prefix);
  static std::optional<std::string> prefixForNamespace(const std::string& uri);
};

namespace soap {

// Namespaces of the envelope.
inline constexpr const char* kSoap11Namespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kSoap12Namespace = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kXsltNamespace = "http://www.w3.org/1999/XSL/Transform";
inline constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kXsNamespace = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kSerializationNamespace =
    "http://schemas.microsoft.com/2003/10/Serialization/";
inline constexpr const char* kArraysNamespace =
    "http://schemas.microsoft.com/2003/10/Serialization/Arrays";
// The operator's target namespace (a constant of the build); "/data" and "/Imports" hang below.
std::string serviceNamespace();
std::string dataNamespace();

void registerServiceNamespaces(const std::string& servicePrefix, bool withArrays);

// Enumerations: names are compared exactly; 0 and unknown numbers have no name.
int32_t enumFromName(const std::vector<std::string>& names, const std::optional<std::string>& name);
std::string enumToName(const std::vector<std::string>& names, int32_t value);

// Plain decimal: 12, 12.5; never an exponent.
std::string numberText(double value);
// Leading number of a text as a double; 0 when there is none.
double numberValue(std::string_view text);

std::shared_ptr<SoapText> textElement(std::string text);

// Writing (used by the generated classes).
void writeText(_xmlNode* parent, const std::string& prefix, const char* name,
               const std::string& text);
void appendChild(_xmlNode* parent, _xmlNode* child);

// Reading.
_xmlNode* firstElement(_xmlNode* node);
_xmlNode* nextElement(_xmlNode* node);
bool hasLocalName(_xmlNode* node, const char* name);
// The element's own character data; absent when it has none.
std::optional<std::string> elementText(_xmlNode* node);
// The class named by the element's xsi:type: absent when there is no attribute; an empty
// optional inside when the attribute names no class of the family.
std::optional<std::shared_ptr<SoapObject>> objectForXsiType(_xmlNode* node);
std::optional<std::string> readText(_xmlNode* node);
std::optional<double> readNumber(_xmlNode* node);
// Whole-number fields (ids): exact 64-bit. The leading integer of the text ("12", "12.0" → 12);
// 0 when there is none; absent when it does not fit in 64 bits.
std::optional<int64_t> readInteger(_xmlNode* node);
std::optional<int64_t> integerValue(std::string_view text);
// Amount fields: the leading decimal number of the text, exactly; 0 when there is none.
std::optional<XsDecimal> readDecimal(_xmlNode* node);
std::optional<XsBoolean> readBoolean(_xmlNode* node);

template <class T>
std::shared_ptr<T> readObject(_xmlNode* node) {
  auto typed = objectForXsiType(node);
  if (!typed) return T::deserializeNode(node);
  // A class outside the field's type cannot stand in it: the field stays absent.
  auto object = std::dynamic_pointer_cast<T>(*typed);
  if (!object) return nullptr;
  object->deserializeAttributesFromNode(node);
  object->deserializeElementsFromNode(node);
  return object;
}

}  // namespace soap
