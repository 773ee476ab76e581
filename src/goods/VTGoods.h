#pragma once
// One concession item as the goods service lists it ("good" elements). Prices are whole cents;
// keyed coding writes them as yuan doubles under "sellPrice" and "discountPrice".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/store/KeyedArchive.h"
#include "src/Utility/VTXMLDocument.h"

class VTGoods {
 public:
  using Text = std::optional<std::string>;

  Text identifier, name, compound;
  int64_t sellPrice = 0;      // cents
  int64_t discountPrice = 0;  // cents, 0 when absent or not an amount
  int32_t stock = 0;

  // Reads `id`, `name`, `sellPrice`, `discountPrice`, `compound` and `stock`.
  static std::shared_ptr<VTGoods> goodsWithGoodsData(const VTXMLElementPtr& good);

  void encode(rg::store::KeyedArchiver& archiver) const;
  void decode(rg::store::KeyedUnarchiver& unarchiver);
  std::shared_ptr<VTGoods> copy() const { return std::make_shared<VTGoods>(*this); }
  bool isEqual(const VTGoods& other) const;
  bool operator==(const VTGoods& other) const { return isEqual(other); }
};

using VTGoodsPtr = std::shared_ptr<VTGoods>;
