#pragma once
// Paying with e-vouchers from the confirmation screen: the voucher payment screen ("push_voucher")
// takes the order over with the cinema's settings, the mobile number, the seats and the end of
// the count-down, which goes on there. Main thread only.
#include <memory>

#include "src/ticketing/VTCheckoutHost.h"

class VTVoucherPaymentPath {
 public:
  static void voucherPayMethod(VTCheckoutHost& host);
};
