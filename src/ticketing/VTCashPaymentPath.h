#pragma once
// Paying at the cinema, or reserving, at the confirmation screen: the order's checkout with the
// mobile number already on it. A settled order goes to the paid-ticket screen; a refusal offers
// the pay button again; a checkout whose answer never came is the screen's to tell and retry
// (VTCheckoutHost). Main thread only.
#include <memory>

#include "src/ticketing/VTCheckoutHost.h"

class VTCashPaymentPath {
 public:
  static void phoneNoPayMethod(const std::weak_ptr<VTCheckoutHost>& host);
};
