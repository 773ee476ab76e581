/*
 * Maps a cinema setting's payment code, or a booking-method text, to its enum value, and a booking
 * method back to its text. An absent or unknown input gives 0, or the empty string.
 */
#include "src/payment/VTPaymentMethods.h"

int32_t VTPaymentMethodFromCode(const std::optional<std::string>& code) {
  if (!code) return VTPaymentMethodNone;
  if (*code == "ALI") return VTPaymentMethodAlipayApp;
  if (*code == "MBC") return VTPaymentMethodMemberCard;
  if (*code == "CASH") return VTPaymentMethodCash;
  if (*code == "VOU") return VTPaymentMethodVoucher;
  return VTPaymentMethodNone;
}

// Comparing an empty optional with a string literal is false, so an absent text falls through to
// VTBookingMethodNone.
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
