/*
 * Builds a concession item from a goods service element, writes it to and reads it from a keyed
 * archive, and compares two items field by field. Prices are parsed into whole cents, archived as
 * yuan doubles, and rounded back to cents on decode. Any text that cannot be read as a price or a
 * stock count becomes 0.
 */
#include "src/goods/VTGoods.h"

#include <cmath>
#include <limits>

#include "src/Utility/VTMoney.h"

namespace {

// Read as the checkout reads them; a price that names no amount (a part of a fen, a negative
// amount, no number) never gets this far (the checkout refuses it).
int64_t centsOf(const std::optional<std::string>& text) {
  if (!text) return 0;
  auto money = VTMoney::fromAmountText(*text);
  return money ? money->cents() : 0;
}

// Gives 0 for absent text, text with no leading number, or a value outside int32 range.
int32_t integerOf(const std::optional<std::string>& text) {
  if (!text) return 0;
  try {
    size_t used = 0;
    long long v = std::stoll(*text, &used);
    if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
      return 0;
    return static_cast<int32_t>(v);
  } catch (...) {
    return 0;
  }
}

}  // namespace

std::shared_ptr<VTGoods> VTGoods::goodsWithGoodsData(const VTXMLElementPtr& good) {
  auto goods = std::make_shared<VTGoods>();
  // A null element still gives an item, with every field empty or 0.
  if (!good) return goods;
  goods->identifier = good->valueForKeyPath("^id").text();
  goods->name = good->valueForKeyPath("^name").text();
  goods->sellPrice = centsOf(good->valueForKeyPath("^sellPrice").text());
  goods->discountPrice = centsOf(good->valueForKeyPath("^discountPrice").text());
  goods->compound = good->valueForKeyPath("^compound").text();
  goods->stock = integerOf(good->valueForKeyPath("^stock").text());
  return goods;
}

void VTGoods::encode(rg::store::KeyedArchiver& a) const {
  if (name) a.encodeText("name", *name);
  if (identifier) a.encodeText("identifier", *identifier);
  // Cents to yuan: 3250 is written as 32.5.
  a.encodeDouble("sellPrice", static_cast<double>(sellPrice) / 100);
  a.encodeDouble("discountPrice", static_cast<double>(discountPrice) / 100);
  if (compound) a.encodeText("compound", *compound);
  a.encodeInt("stock", stock);
}

void VTGoods::decode(rg::store::KeyedUnarchiver& u) {
  auto text = [&u](const char* key) -> Text {
    // A key that encode skipped decodes as no value, not as empty text.
    if (!u.contains(key)) return std::nullopt;
    return u.decodeText(key);
  };
  name = text("name");
  identifier = text("identifier");
  compound = text("compound");
  // Rounding undoes the double's error: 0.29 * 100 is 28.999999999999996, and llround gives 29.
  sellPrice = std::llround(u.decodeDouble("sellPrice") * 100);
  discountPrice = std::llround(u.decodeDouble("discountPrice") * 100);
  stock = static_cast<int32_t>(u.decodeInt("stock"));
}

bool VTGoods::isEqual(const VTGoods& o) const {
  if (this == &o) return true;
  return identifier == o.identifier && name == o.name && compound == o.compound &&
         sellPrice == o.sellPrice && discountPrice == o.discountPrice && stock == o.stock;
}
