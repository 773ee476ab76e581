#pragma once
// A payment choice as the checkout screens hand it around: a payment method code (an integer
// Value) or a card-relation element of the card query (Value::object<VTXMLElement>).
#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "src/Utility/VTXMLDocument.h"

namespace VTPaymentChoice {

inline bool isMethodCode(const rg::Value& v) {
  return v.type() == rg::Value::Type::Integer || v.type() == rg::Value::Type::Double;
}
inline VTXMLElementPtr card(const rg::Value& v) { return v.asObject<VTXMLElement>(); }
inline bool isEmpty(const rg::Value& v) { return !isMethodCode(v) && !card(v); }
// The text of a child element of an answer element (`cardFacadeCd`, `cinemaName`); nothing when
// the element or child is missing.
inline std::optional<std::string> childText(const VTXMLElementPtr& element,
                                            const std::string& name) {
  if (!element) return std::nullopt;
  auto child = element->valueForKeyPath(name).element();
  if (!child) return std::nullopt;
  return child->stringValue();
}
// The card number of a card choice.
inline std::optional<std::string> cardNumber(const rg::Value& v) {
  return childText(card(v), "cardFacadeCd");
}
// A card list handed over by key: an array of element objects, or a list object.
VTXMLElementList cardsFromValue(const rg::Value& v);
rg::Value valueFromCards(const VTXMLElementList& cards);

}  // namespace VTPaymentChoice
