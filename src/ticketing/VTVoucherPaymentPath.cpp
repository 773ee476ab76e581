/*
 * Pushes the voucher screen with the host's order, cinema settings, mobile number and seats;
 * endTime is added as Unix time only when the host has one.
 */
#include "src/ticketing/VTVoucherPaymentPath.h"

using namespace rg;

void VTVoucherPaymentPath::voucherPayMethod(VTCheckoutHost& host) {
  ValueDict params{{"order", Value::object(host.order())},
                   {"cinemaConfig", Value::object(host.cinemaConfig())},
                   {"mobileNumStr", Value(host.mobileNumber())},
                   {"selectedSeats", Value::object(host.selectedSeats())}};
  if (const auto& end = host.endTime()) params["endTime"] = Value(dates::toUnix(*end));
  host.checkoutScreen().performSegue("push_voucher", params);
}
