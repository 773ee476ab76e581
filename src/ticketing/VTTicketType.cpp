/*
 * Reads ticket types and the cinema fee from XML attributes and keeps prices and units as whole
 * cents. Text that cannot be read as an amount is stored beside the number, not turned into zero.
 * The refusal helpers later turn that stored text into the message that stops checkout. Ticket
 * types also compare with each other and go to and from a keyed archive. Amounts are archived as
 * exact yuan text.
 */
#include "src/ticketing/VTTicketType.h"

#include "src/ticketing/VTSeat.h"

std::shared_ptr<VTTicketType> VTTicketType::ticketTypeWithElement(const VTXMLElement& e) {
  auto t = std::make_shared<VTTicketType>();
  t->name = e.attributeForName("name");
  const Text price = e.attributeForName("price");
  // An unreadable price leaves price at its default and keeps the raw text, or an empty string
  // when the attribute is absent. This is what unreadablePriceRefusal later reports.
  if (auto cents = centsOfPrice(price))
    t->price = *cents;
  else
    t->unreadablePrice = price.value_or("");
  t->favorableFlg = e.attributeForName("favorableFlg");
  t->maxTkts = VTIntegerValue(e.attributeForName("maxTkts"));
  t->marketPriceFlg = e.attributeForName("marketPriceFlg");
  t->isAllowPayCountCard = e.attributeForName("isAllowPayCountCard");
  // Units in hundredths, read by the reader of prices.
  const Text units = e.attributeForName("consumeTimes");
  // Each unit counts as 100 hundredths, like one yuan as 100 cents, so a type that uses one unit
  // holds 100.
  if (auto hundredths = centsOfPrice(units))
    t->consumeTimes = *hundredths;
  else
    t->unreadableConsumeTimes = units.value_or("");
  return t;
}

// This is the one reader for every amount here. Absent text and text VTMoney cannot parse both
// give nullopt.
std::optional<int64_t> VTTicketType::centsOfPrice(const Text& text) {
  auto money = text ? VTMoney::fromAmountText(*text) : std::nullopt;
  return money ? std::optional<int64_t>(money->cents()) : std::nullopt;
}

namespace {
std::optional<std::string> refusalOf(const std::vector<std::shared_ptr<VTTicketType>>& tickets,
                                     VTTicketType::Text VTTicketType::*unreadable,
                                     const char* what) {
  // Only the first ticket with unreadable text is reported, and null entries are skipped. The
  // message names the ticket and quotes its raw text.
  for (const auto& t : tickets)
    if (t && (*t).*unreadable)
      return "票类“" + t->name.value_or("") + "”的" + what + "“" + *((*t).*unreadable) +
             "”无法识别，暂不能结算！";
  return std::nullopt;
}
}  // namespace

std::optional<std::string> VTTicketType::unreadablePriceRefusal(
    const std::vector<std::shared_ptr<VTTicketType>>& tickets) {
  return refusalOf(tickets, &VTTicketType::unreadablePrice, "价格");
}

std::optional<std::string> VTTicketType::unreadableConsumeTimesRefusal(
    const std::vector<std::shared_ptr<VTTicketType>>& tickets) {
  // Units matter only for types that a count card may pay for, so unreadable units on any other
  // type never block checkout.
  std::vector<std::shared_ptr<VTTicketType>> counted;
  for (const auto& t : tickets)
    if (t && t->isAllowPayCountCard == "Y") counted.push_back(t);
  return refusalOf(counted, &VTTicketType::unreadableConsumeTimes, "消耗次数");
}

VTTicketFee VTTicketFee::fromText(const std::optional<std::string>& text) {
  VTTicketFee fee;
  // Absent or whitespace-only fee text leaves the fee at its default and marks it readable. Other
  // text is either read as cents or kept as unreadable.
  if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) return fee;
  if (auto cents = VTTicketType::centsOfPrice(text))
    fee.cents = *cents;
  else
    fee.unreadable = *text;
  return fee;
}

VTTicketFee VTTicketFee::ofConfiguration(const std::shared_ptr<VTXMLDocument>& config) {
  // A missing config is treated like a missing fee. The fee is read from the ticketFee element's
  // text content.
  return fromText(config ? config->valueForKeyPath("ticketFee.text.#content").text()
                         : std::nullopt);
}

std::optional<std::string> VTTicketFee::refusal() const {
  if (!unreadable) return std::nullopt;
  return "影院手续费“" + *unreadable + "”无法识别，暂不能结算！";
}

bool VTTicketType::isEqual(const VTTicketType& o) const {
  if (this == &o) return true;
  // Two text fields match only when both are present and equal, so two types that both lack a name
  // are not equal. isAllowPayCountCard and consumeTimes take no part in the comparison.
  auto same = [](const Text& a, const Text& b) { return a && b && *a == *b; };
  return same(name, o.name) && price == o.price && unreadablePrice == o.unreadablePrice &&
         same(favorableFlg, o.favorableFlg) && maxTkts == o.maxTkts &&
         same(marketPriceFlg, o.marketPriceFlg);
}

namespace {
void encodeText(rg::store::KeyedArchiver& a, const std::string& key, const VTTicketType::Text& t) {
  // An absent text is archived as a null value, which lets decodeText tell it apart from an empty
  // string.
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
  // Only the cent values are archived; the unreadable texts are not. After decoding, a price that
  // could not be read becomes a normal 0.
  a.encodeText("price", VTYuanText(price));
  encodeText(a, "favorableFlg", favorableFlg);
  a.encodeInt("maxTkts", maxTkts);
  encodeText(a, "marketPriceFlg", marketPriceFlg);
  encodeText(a, "isAllowPayCountCard", isAllowPayCountCard);
  a.encodeText("consumeTimes", VTYuanText(consumeTimes));
}

void VTTicketType::decode(rg::store::KeyedUnarchiver& u) {
  name = decodeText(u, "name");
  // Yuan text that does not convert back to cents decodes as 0.
  price = VTCentsFromYuanText(u.decodeText("price")).value_or(0);
  favorableFlg = decodeText(u, "favorableFlg");
  maxTkts = u.decodeInt("maxTkts");
  marketPriceFlg = decodeText(u, "marketPriceFlg");
  isAllowPayCountCard = decodeText(u, "isAllowPayCountCard");
  consumeTimes = VTCentsFromYuanText(u.decodeText("consumeTimes")).value_or(0);
}
