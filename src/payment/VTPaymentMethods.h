#pragma once
// The payment and booking methods of an order and the codes a cinema's settings name them by.
#include <cstdint>
#include <optional>
#include <string>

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
