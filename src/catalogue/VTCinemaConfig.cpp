/*
 * Reads a cinema configuration document through key paths. The text and rows helpers return
 * nothing or an empty list for a null document, so every reader works on a missing configuration.
 * The flag readers compare an optional against a fixed string, so missing text reads as false.
 * Numbers are parsed from the text, or from an empty string when it is missing. The code lists
 * keep row order and drop repeats through addOnce.
 */
#include "src/catalogue/VTCinemaConfig.h"

#include <algorithm>
#include <string>

#include "platform/foundation/Text.h"

namespace {

std::optional<std::string> text(const VTCinemaConfig::Document& config, const std::string& path) {
  // Checks the document before dereferencing it; a path that has no text also gives nullopt.
  return config ? config->valueForKeyPath(path).text() : std::nullopt;
}

VTXMLElementList rows(const VTCinemaConfig::Document& config, const std::string& path) {
  // A path that is not a list reads as empty, the same as a null document.
  return config ? config->valueForKeyPath(path).asList().value_or(VTXMLElementList{})
                : VTXMLElementList{};
}

// Keeps the first occurrence and its position; for example, ALI, MBC, ALI gives ALI, MBC.
void addOnce(std::vector<std::string>& codes, const std::string& code) {
  if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
}

}  // namespace

bool VTCinemaConfig::isSuccess(const Document& config) {
  // An absent "^result" compares unequal to "0", so a missing result reads as failure.
  return text(config, "^result") == std::string("0");
}

VTTicketFee VTCinemaConfig::ticketFee(const Document& config) {
  return VTTicketFee::ofConfiguration(config);
}

std::optional<std::string> VTCinemaConfig::ticketFeeType(const Document& config) {
  return text(config, "ticketFee.^type");
}

bool VTCinemaConfig::isTicketFeePerTicket(const Document& config) {
  return ticketFeeType(config) == std::string("T");
}

int64_t VTCinemaConfig::maxTicketsPerBooking(const Document& config) {
  // Missing text is parsed as an empty string rather than being reported.
  return rg::text::integerValue(text(config, "maxTicketsPerBooking.text.#content").value_or(""));
}

std::optional<std::string> VTCinemaConfig::resBeforeShowTime(const Document& config) {
  return text(config, "resBeforeShowTime.text.#content");
}

int64_t VTCinemaConfig::limitBeforeShowTime(const Document& config) {
  return rg::text::integerValue(text(config, "limitBeforeShowTime.text.#content").value_or(""));
}

std::vector<VTCinemaConfig::BookingType> VTCinemaConfig::bookingTypes(const Document& config) {
  std::vector<BookingType> out;
  for (const auto& row : rows(config, "bookingTypes.bookingType[]"))
    out.push_back({row->attributeForName("paymentMethod").value_or(""),
                   row->attributeForName("bookingMethod").value_or("")});
  return out;
}

std::vector<std::string> VTCinemaConfig::paymentCodesForBookingMethod(const Document& config,
                                                                      const std::string& method) {
  std::vector<std::string> codes;
  for (const auto& row : bookingTypes(config))
    if (row.bookingMethod == method) addOnce(codes, row.paymentMethod);
  return codes;
}

std::vector<std::string> VTCinemaConfig::posPaymentCodes(const Document& config) {
  std::vector<std::string> codes;
  for (const auto& row : rows(config, "posTypes.posType[]"))
    addOnce(codes, row->attributeForName("paymentMethod").value_or(""));
  return codes;
}

bool VTCinemaConfig::sellsConcessions(const Document& config) {
  // Any posType row counts, even one without a payment code.
  return !rows(config, "posTypes.posType[]").empty();
}

bool VTCinemaConfig::memberCardPermission(const Document& config, const std::string& permission) {
  // The path is built from the name; for example, "balance" reads
  // "memberCardPermission.balance.text.#content".
  return text(config, "memberCardPermission." + permission + ".text.#content") == std::string("Y");
}

std::optional<std::string> VTCinemaConfig::memberCardTopUpPaymentMethod(const Document& config) {
  if (!config) return std::nullopt;
  // Only the first membercardTypes entry is consulted; further card types are ignored.
  auto first = config->valueForKeyPath("membercardTypes[0]").element();
  return first ? first->valueForKeyPath("membercardType.^paymentMethod").text() : std::nullopt;
}

bool VTCinemaConfig::allowsMemberCardTopUp(const Document& config) {
  // Needs an exact "ALI"; a missing method or any other code disallows top-up.
  return memberCardTopUpPaymentMethod(config) == std::string("ALI");
}
