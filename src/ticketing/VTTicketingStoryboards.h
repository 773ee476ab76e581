#pragma once
// "VTTicketingStoryboard": seat selection, the order confirmation ("VTTicketingViewController")
// and the paid ticket ("VTTicketPaidViewController") with their segues "push_paid" and
// "push_voucher"; and in "VTMoreStoryboard" the offline orders ("push_local") and the ticket help
// ("push_support"). Lives in vt_checkout, which sees every screen of the purchase.
void VTRegisterTicketingStoryboards();
