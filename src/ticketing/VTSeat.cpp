/*
 * Builds a VTSeat from a seat element's attribute texts, converting the numeric ones with
 * VTIntegerValue. It also gives the "row:column" id text, and writes and reads a seat through a
 * keyed archive under its field names. Absent texts stay absent across archiving, distinct from
 * empty ones.
 */
#include "src/ticketing/VTSeat.h"

#include <cctype>

int64_t VTIntegerValue(const std::optional<std::string>& text) {
  if (!text) return 0;
  const std::string& s = *text;
  // Parsing stops at the first character that is not a digit: "  -12ab" reads -12, "ab" reads 0,
  // and a lone "-" reads 0.
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const int64_t limit = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    int digit = s[i] - '0';
    // The check comes before the multiply, so value * 10 + digit never passes the limit. An
    // overflowing text clamps to the maximum, or to the minimum when negative.
    if (value > (limit - digit) / 10) return negative ? std::numeric_limits<int64_t>::min() : limit;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

std::shared_ptr<VTSeat> VTSeat::seatWithElement(const VTXMLElement& element) {
  auto seat = std::make_shared<VTSeat>();
  seat->rowId = element.attributeForName("rowId");
  seat->rowNum = VTIntegerValue(element.attributeForName("rowNum"));
  seat->columnId = element.attributeForName("columnId");
  seat->columnNum = VTIntegerValue(element.attributeForName("columnNum"));
  seat->typeInd = element.attributeForName("typeInd");
  seat->damagedFlg = element.attributeForName("damagedFlg");
  seat->loveInd = VTIntegerValue(element.attributeForName("loveInd"));
  return seat;
}

// Missing ids give empty sides: a row id "3" with no column id yields "3:".
std::string VTSeat::seatIdText() const { return rowId.value_or("") + ":" + columnId.value_or(""); }

namespace {
void encodeText(rg::store::KeyedArchiver& a, const std::string& key, const VTSeat::Text& t) {
  // An absent text is stored as a null value, so decoding can tell it apart from an empty string.
  a.encodeValue(key, t ? rg::Value(*t) : rg::Value());
}
VTSeat::Text decodeText(rg::store::KeyedUnarchiver& u, const std::string& key) {
  rg::Value v = u.decodeValue(key);
  // A null stored value turns back into an absent text; anything else is read as text.
  if (v.isNull()) return std::nullopt;
  return u.decodeText(key);
}
}  // namespace

void VTSeat::encode(rg::store::KeyedArchiver& a) const {
  encodeText(a, "rowId", rowId);
  a.encodeInt("rowNum", rowNum);
  encodeText(a, "columnId", columnId);
  a.encodeInt("columnNum", columnNum);
  encodeText(a, "typeInd", typeInd);
  encodeText(a, "damagedFlg", damagedFlg);
  a.encodeInt("loveInd", loveInd);
}

void VTSeat::decode(rg::store::KeyedUnarchiver& u) {
  rowId = decodeText(u, "rowId");
  rowNum = u.decodeInt("rowNum");
  columnId = decodeText(u, "columnId");
  columnNum = u.decodeInt("columnNum");
  typeInd = decodeText(u, "typeInd");
  damagedFlg = decodeText(u, "damagedFlg");
  loveInd = u.decodeInt("loveInd");
}
