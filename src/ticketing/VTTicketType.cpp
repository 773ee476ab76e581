#include "src/ticketing/VTTicketType.h"

#include <cmath>
#include <cstdio>
#include <regex>

#include "src/ticketing/VTSeat.h"

std::optional<int64_t> VTCentsFromYuanText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  static const std::regex re(R"(^\s*(-?)([0-9]{1,15})(\.([0-9]{0,2})[0-9]*)?\s*$)");
  std::smatch m;
  if (!std::regex_match(*text, m, re)) return std::nullopt;
  std::string frac = m[4].matched ? m[4].str() : "";
  while (frac.size() < 2) frac += '0';
  int64_t cents = std::stoll(m[2].str()) * 100 + std::stoll(frac);
  return m[1].length() ? -cents : cents;
}

std::string VTYuanText(int64_t cents) {
  char buf[40];
  const char* sign = cents < 0 ? "-" : "";
  uint64_t a = cents < 0 ? uint64_t(0) - uint64_t(cents) : uint64_t(cents);
  std::snprintf(buf, sizeof buf, "%s%llu.%02llu", sign, static_cast<unsigned long long>(a / 100),
                static_cast<unsigned long long>(a % 100));
  return buf;
}

std::shared_ptr<VTTicketType> VTTicketType::ticketTypeWithElement(const VTXMLElement& e) {
  auto t = std::make_shared<VTTicketType>();
  t->name = e.attributeForName("name");
  t->price = VTCentsFromYuanText(e.attributeForName("price")).value_or(0);
  t->favorableFlg = e.attributeForName("favorableFlg");
  t->maxTkts = VTIntegerValue(e.attributeForName("maxTkts"));
  t->marketPriceFlg = e.attributeForName("marketPriceFlg");
  t->isAllowPayCountCard = e.attributeForName("isAllowPayCountCard");
  t->consumeTimes = VTCentsFromYuanText(e.attributeForName("consumeTimes")).value_or(0);
  return t;
}

bool VTTicketType::isEqual(const VTTicketType& o) const {
  if (this == &o) return true;
  auto same = [](const Text& a, const Text& b) { return a && b && *a == *b; };
  return same(name, o.name) && price == o.price && same(favorableFlg, o.favorableFlg) &&
         maxTkts == o.maxTkts && same(marketPriceFlg, o.marketPriceFlg);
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

int32_t VTPaymentMethodFromCode(const std::optional<std::string>& code) {
  if (!code) return VTPaymentMethodNone;
  if (*code == "ALI") return VTPaymentMethodAlipayApp;
  if (*code == "MBC") return VTPaymentMethodMemberCard;
  if (*code == "CASH") return VTPaymentMethodCash;
  if (*code == "VOU") return VTPaymentMethodVoucher;
  return VTPaymentMethodNone;
}

int32_t VTBookingMethodFromText(const std::optional<std::string>& text) {
  if (text == "购票") return VTBookingMethodBuy;
  if (text == "订票") return VTBookingMethodBook;
  return VTBookingMethodNone;
}

std::string VTBookingMethodText(int32_t method) {
  if (method == VTBookingMethodBuy) return "购票";
  if (method == VTBookingMethodBook) return "订票";
  return "";
}
