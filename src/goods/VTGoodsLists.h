#pragma once
// The catalogue's per-class lists, shared by reference with the goods checkout: the goods of each
// class (nothing until the class is loaded) and the chosen count of each item.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Value.h"
#include "src/Utility/VTXMLDocument.h"

using VTGoodsCountList = std::vector<int64_t>;
using VTGoodsCountLists = std::vector<std::shared_ptr<VTGoodsCountList>>;
using VTGoodsClassList = std::vector<std::optional<VTXMLElementList>>;

// The integer of an attribute text ("12" → 12); 0 when absent or not a number.
int64_t VTGoodsIntegerOf(const std::optional<std::string>& text);
// "￥%@" with the text as the answer gives it.
inline std::string VTGoodsYuanText(const std::optional<std::string>& text) {
  return "￥" + text.value_or("");
}
