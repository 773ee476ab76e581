/*
 * Checks out an order that needs no card password. It shows the busy wait, sends the order's
 * checkout, and clears the wait in the answer. An outcome the order marks unknown goes to the
 * host; any other error offers the pay button again through an alert; success hands over to the
 * paid screen.
 */
#include "src/ticketing/VTCashPaymentPath.h"

#include "src/Utility/VTAlertPresets.h"

using namespace rg;

// Takes the host weakly, so an answer that arrives after the screen is gone does nothing.
void VTCashPaymentPath::phoneNoPayMethod(const std::weak_ptr<VTCheckoutHost>& weak) {
  auto host = weak.lock();
  if (!host) return;
  host->checkoutBusy(true);
  host->order()->checkoutWithHandler(
      [weak](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, OptError error) {
        auto h = weak.lock();
        if (!h) return;
        h->checkoutBusy(false);
        if (error && h->order()->checkoutOutcomeUnknown())
          return h->tellCheckoutOutcomeUnknown(&*error);
        if (error) {
          VTAlertView::showVTAlertViewWithError(*error, nullptr, [weak] {
            if (auto again = weak.lock()) again->onPaying();
          });
          return;
        }
        h->checkoutPaid();
      });
}
