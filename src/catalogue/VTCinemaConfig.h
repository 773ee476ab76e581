#pragma once
// Readers of a cinema's configuration document (the "qryCinemaConfig" answer), the rules of sale
// that seat selection, the schedules, checkout, concessions and the card screens follow. A missing
// element reads as nothing: a number is 0, a "Y" flag is off, a row list is empty. The document
// travels unchanged between screens as rg::Value::object<VTXMLDocument>.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/ticketing/VTTicketType.h"

class VTCinemaConfig {
 public:
  using Document = std::shared_ptr<VTXMLDocument>;

  // Hand-over by key ("cinemaConfig"), and the elements of answers ("cinema", "film").
  static rg::Value value(const Document& config) { return rg::Value::object(config); }
  static Document fromValue(const rg::Value& value) { return value.asObject<VTXMLDocument>(); }
  static rg::Value elementValue(const VTXMLElementPtr& element) {
    return rg::Value::object(element);
  }
  static VTXMLElementPtr elementFromValue(const rg::Value& value) {
    return value.asObject<VTXMLElement>();
  }

  // The answer's "^result" is "0".
  static bool isSuccess(const Document& config);

  // The service fee ("ticketFee" text), read as ticket prices are; no fee when missing.
  static VTTicketFee ticketFee(const Document& config);
  // "ticketFee.^type"; "T" charges the fee per ticket, anything else once per order.
  static std::optional<std::string> ticketFeeType(const Document& config);
  static bool isTicketFeePerTicket(const Document& config);
  static int64_t maxTicketsPerBooking(const Document& config);
  // The text as it stands (seat selection stores it unchanged).
  static std::optional<std::string> resBeforeShowTime(const Document& config);
  static int64_t limitBeforeShowTime(const Document& config);

  struct BookingType {
    std::string paymentMethod;  // "ALI", "MBC", "CASH", "VOU" or other
    std::string bookingMethod;  // "购票", "订票" or other
  };
  static std::vector<BookingType> bookingTypes(const Document& config);
  // The payment codes offered for one booking method ("购票" or "订票"), in row order, each once.
  static std::vector<std::string> paymentCodesForBookingMethod(const Document& config,
                                                               const std::string& method);
  // The concession payment codes in row order, each once; any row means concessions are sold.
  static std::vector<std::string> posPaymentCodes(const Document& config);
  static bool sellsConcessions(const Document& config);
  // "create", "balance", "info" or "password" set to "Y".
  static bool memberCardPermission(const Document& config, const std::string& permission);
  // The top-up payment code of "membercardTypes[0]"; top-up is allowed only with "ALI".
  static std::optional<std::string> memberCardTopUpPaymentMethod(const Document& config);
  static bool allowsMemberCardTopUp(const Document& config);
};
