/*
 * Converts card lists to and from a Value. Reading takes either a wrapped list object or an array
 * whose non-element items are skipped; writing always makes an array.
 */
#include "src/payment/VTPaymentChoice.h"

namespace VTPaymentChoice {

VTXMLElementList cardsFromValue(const rg::Value& v) {
  if (auto list = v.asObject<VTXMLElementList>()) return *list;
  VTXMLElementList out;
  if (v.isArray())
    for (const auto& item : v.asArray())
      if (auto e = item.asObject<VTXMLElement>()) out.push_back(e);
  return out;
}

rg::Value valueFromCards(const VTXMLElementList& cards) {
  rg::ValueArray out;
  for (const auto& c : cards) out.push_back(rg::Value::object<VTXMLElement>(c));
  return rg::Value(out);
}

}  // namespace VTPaymentChoice
