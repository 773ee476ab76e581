#pragma once
// Ticket types of a show and the amounts they carry (the payment and booking method codes come
// with it). Amounts are whole cents (int64_t) everywhere in this subsystem; texts in yuan are
// read and written exactly ("12.5" is 1250 cents, 1250 cents is "12.50").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/KeyedArchive.h"
#include "src/Utility/VTMoney.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/payment/VTPaymentMethods.h"

class VTTicketType {
 public:
  using Text = std::optional<std::string>;
  Text name;
  int64_t price = 0;  // cents
  // The answer's price text ("" when absent) when it names no amount payable in fen: such a type
  // is shown as such and refused at payment, never priced at 0.
  Text unreadablePrice;
  Text favorableFlg;
  int64_t maxTkts = 0;
  Text marketPriceFlg;
  Text isAllowPayCountCard;
  int64_t consumeTimes = 0;  // card units, in hundredths (1.5 units is 150)
  // The answer's units text ("" when absent) when it names no number of hundredths: a count card
  // never pays such a ticket.
  Text unreadableConsumeTimes;

  // From a "section.ticket[]" element of the price answer.
  static std::shared_ptr<VTTicketType> ticketTypeWithElement(const VTXMLElement& element);
  // A price text of the answer read as the decimal number it is ("45", "4.5E1"), as the goods
  // checkout reads its prices: the cents, or nothing when it names no amount payable in fen (a
  // part of a fen, a negative amount, no number).
  static std::optional<int64_t> centsOfPrice(const Text& text);
  // The refusal of tickets of which one has a price that could not be read; nothing otherwise.
  static std::optional<std::string> unreadablePriceRefusal(
      const std::vector<std::shared_ptr<VTTicketType>>& tickets);
  // The same for the units of the tickets a count card pays (`isAllowPayCountCard` "Y").
  static std::optional<std::string> unreadableConsumeTimesRefusal(
      const std::vector<std::shared_ptr<VTTicketType>>& tickets);
  std::shared_ptr<VTTicketType> copy() const { return std::make_shared<VTTicketType>(*this); }

  // Name, price and the flags favourable, maximum and market price; an absent name or flag on
  // either side makes two distinct types unequal.
  bool isEqual(const VTTicketType& other) const;

  // Keyed archiving under the field names; price and units as decimals in yuan (units).
  void encode(rg::store::KeyedArchiver& archiver) const;
  void decode(rg::store::KeyedUnarchiver& unarchiver);
};
using VTTicketTypePtr = std::shared_ptr<VTTicketType>;

// A cinema's service fee as its configuration writes it ("ticketFee"), read as ticket prices are:
// the cents, or 0 and the text when it names no amount payable in fen. No text is no fee.
struct VTTicketFee {
  int64_t cents = 0;
  std::optional<std::string> unreadable;
  static VTTicketFee fromText(const std::optional<std::string>& text);
  // The fee of a cinema's configuration answer ("ticketFee" text); no answer is no fee.
  static VTTicketFee ofConfiguration(const std::shared_ptr<VTXMLDocument>& config);
  // "影院手续费“…”无法识别，暂不能结算！" for an unreadable fee; nothing otherwise.
  std::optional<std::string> refusal() const;
};
