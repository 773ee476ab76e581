#include "src/ticketing/VTTicketType.h"

#include "src/ticketing/VTSeat.h"

std::shared_ptr<VTTicketType> VTTicketType::ticketTypeWithElement(const VTXMLElement& e) {
  auto t = std::make_shared<VTTicketType>();
  t->name = e.attributeForName("name");
  const Text price = e.attributeForName("price");
  if (auto cents = centsOfPrice(price))
    t->price = *cents;
  else
    t->unreadablePrice = price.value_or("");
  t->favorableFlg = e.attributeForName("favorableFlg");
  t->maxTkts = VTIntegerValue(e.attributeForName("maxTkts"));
  t->marketPriceFlg = e.attributeForName("marketPriceFlg");
  t->isAllowPayCountCard = e.attributeForName("isAllowPayCountCard");
  t->consumeTimes = VTCentsFromYuanText(e.attributeForName("consumeTimes")).value_or(0);
  return t;
}

std::optional<int64_t> VTTicketType::centsOfPrice(const Text& text) {
  auto money = text ? VTMoney::fromDecimalNumberText(*text) : std::nullopt;
  return money ? std::optional<int64_t>(money->cents()) : std::nullopt;
}

std::optional<std::string> VTTicketType::unreadablePriceRefusal(
    const std::vector<std::shared_ptr<VTTicketType>>& tickets) {
  for (const auto& t : tickets)
    if (t && t->unreadablePrice)
      return "票类“" + t->name.value_or("") + "”的价格“" + *t->unreadablePrice +
             "”无法识别，暂不能结算！";
  return std::nullopt;
}

bool VTTicketType::isEqual(const VTTicketType& o) const {
  if (this == &o) return true;
  auto same = [](const Text& a, const Text& b) { return a && b && *a == *b; };
  return same(name, o.name) && price == o.price && unreadablePrice == o.unreadablePrice &&
         same(favorableFlg, o.favorableFlg) && maxTkts == o.maxTkts &&
         same(marketPriceFlg, o.marketPriceFlg);
}

namespace {
void encodeText(rg::store::KeyedArchiver& a, const std::string& key, const VTTicketType::Text& t) {
  a.encodeValue(key, t ? rg::Value(*t) : rg::Value());
}
VTTicketType::Text decodeText(rg::store::KeyedUnarchiver& u, const std::string& key) {
  if (u.decodeValue(key).isNull()) return std::nullopt;
  return u.decodeText(key);
}
}  // namespace

// Decimals travel as their exact yuan text, so no binary fraction enters the archive.
void VTTicketType::encode(rg::store::KeyedArchiver& a) const {
  encodeText(a, "name", name);
  a.encodeText("price", VTYuanText(price));
  encodeText(a, "favorableFlg", favorableFlg);
  a.encodeInt("maxTkts", maxTkts);
  encodeText(a, "marketPriceFlg", marketPriceFlg);
  encodeText(a, "isAllowPayCountCard", isAllowPayCountCard);
  a.encodeText("consumeTimes", VTYuanText(consumeTimes));
}

void VTTicketType::decode(rg::store::KeyedUnarchiver& u) {
  name = decodeText(u, "name");
  price = VTCentsFromYuanText(u.decodeText("price")).value_or(0);
  favorableFlg = decodeText(u, "favorableFlg");
  maxTkts = u.decodeInt("maxTkts");
  marketPriceFlg = decodeText(u, "marketPriceFlg");
  isAllowPayCountCard = decodeText(u, "isAllowPayCountCard");
  consumeTimes = VTCentsFromYuanText(u.decodeText("consumeTimes")).value_or(0);
}
