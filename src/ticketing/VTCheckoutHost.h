#pragma once
// What a payment path of the order confirmation asks of the screen it runs in: the order and the
// choices made there, the wait shown while a request runs, the way to the paid tickets, and each
// path's way back in after a failure. The screen owns its paths; a path holds the screen weakly
// and checks it in every answer. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTXMLDocument.h"
#include "src/ticketing/VTTicketOrder.h"

class VTCheckoutHost {
 public:
  virtual ~VTCheckoutHost() = default;

  // The screen pop-ups are presented on, screens pushed from and segues performed by.
  virtual VTBaseViewController& checkoutScreen() = 0;
  virtual const VTTicketOrderPtr& order() const = 0;
  virtual const std::shared_ptr<VTXMLDocument>& cinemaConfig() const = 0;
  virtual const std::shared_ptr<std::vector<VTSeatPtr>>& selectedSeats() const = 0;
  virtual int32_t bookingMethod() const = 0;
  // The chosen member card's relation element; none for any other method.
  virtual VTXMLElementPtr paymentCard() const = 0;
  // The mobile number as typed.
  virtual std::string mobileNumber() const = 0;
  virtual const std::optional<rg::dates::Date>& endTime() const = 0;

  // A request runs: the wait (with its text), no way back and no user centre; off again after.
  virtual void checkoutBusy(bool on, const std::optional<std::string>& text = std::nullopt) = 0;
  // The count-down ends (the payment service now decides).
  virtual void setTimerToInvalidate() = 0;
  // The order is settled: the paid-ticket screen.
  virtual void checkoutPaid() = 0;
  // The order's checkout was sent and its answer did not come (`error`, as the transport told
  // it): the customer is told what may have been paid; "重试" sends it again as it was sent.
  virtual void tellCheckoutOutcomeUnknown(const rg::Error* error) = 0;

  // Ways back in: the pay button with its checks, or one method again from the seat check.
  virtual void onPaying() = 0;
  virtual void payingByMemeberCard() = 0;
  virtual void payingByAlipay() = 0;
};
