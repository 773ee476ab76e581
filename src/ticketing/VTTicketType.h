#pragma once
// Ticket types of a show, the payment and booking method codes, and the amounts they carry.
// Amounts are whole cents (int64_t) everywhere in this subsystem; texts in yuan are read and
// written exactly ("12.5" is 1250 cents, 1250 cents is "12.50").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/store/KeyedArchive.h"
#include "src/Utility/VTXMLDocument.h"

// A yuan amount text ("45", "45.5", "-3.20") in cents; nothing for anything else.
std::optional<int64_t> VTCentsFromYuanText(const std::optional<std::string>& text);
// "%.2f" of the amount in yuan ("3.34", "-0.05").
std::string VTYuanText(int64_t cents);

class VTTicketType {
 public:
  using Text = std::optional<std::string>;
  Text name;
  int64_t price = 0;  // cents
  Text favorableFlg;
  int64_t maxTkts = 0;
  Text marketPriceFlg;
  Text isAllowPayCountCard;
  int64_t consumeTimes = 0;  // card units, in hundredths (1.5 units is 150)

  // From a "section.ticket[]" element of the price answer.
  static std::shared_ptr<VTTicketType> ticketTypeWithElement(const VTXMLElement& element);
  std::shared_ptr<VTTicketType> copy() const { return std::make_shared<VTTicketType>(*this); }

  // Name, price and the flags favourable, maximum and market price; an absent name or flag on
  // either side makes two distinct types unequal.
  bool isEqual(const VTTicketType& other) const;

  // Keyed archiving under the field names; price and units as decimals in yuan (units).
  void encode(rg::store::KeyedArchiver& archiver) const;
  void decode(rg::store::KeyedUnarchiver& unarchiver);
};
using VTTicketTypePtr = std::shared_ptr<VTTicketType>;

enum VTPaymentMethod : int32_t {
  VTPaymentMethodNone = 0,
  VTPaymentMethodAlipayApp = 1,
  VTPaymentMethodAlipayWeb = 2,
  VTPaymentMethodMemberCard = 3,
  VTPaymentMethodCash = 4,
  VTPaymentMethodVoucher = 5,
};

enum VTBookingMethod : int32_t {
  VTBookingMethodNone = 0,
  VTBookingMethodBook = 1,
  VTBookingMethodBuy = 2,
};

// "ALI" 1, "MBC" 3, "CASH" 4, "VOU" 5, anything else 0 (exact, case-sensitive).
int32_t VTPaymentMethodFromCode(const std::optional<std::string>& code);
// "购票" 2, "订票" 1, anything else 0.
int32_t VTBookingMethodFromText(const std::optional<std::string>& text);
// 2 "购票", 1 "订票", anything else "".
std::string VTBookingMethodText(int32_t method);
