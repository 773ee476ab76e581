#pragma once
// Ticket types of a show and the amounts they carry (the payment and booking method codes come
// with it). Amounts are whole cents (int64_t) everywhere in this subsystem; texts in yuan are
// read and written exactly ("12.5" is 1250 cents, 1250 cents is "12.50").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/store/KeyedArchive.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/payment/VTPaymentMethods.h"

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
