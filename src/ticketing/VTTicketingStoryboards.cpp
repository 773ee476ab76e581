/*
 * Registers two storyboards by name. "VTTicketingStoryboard" holds seat selection, the order
 * screen and the paid screen, and "VTMoreStoryboard" holds the offline orders and the ticket help.
 * Each screen is registered with its class, and each push segue is registered by source
 * identifier, segue name and destination identifier.
 */
#include "src/ticketing/VTTicketingStoryboards.h"

#include "platform/ui/Storyboard.h"
#include "src/ticketing/VTLocalOrderViewController.h"
#include "src/ticketing/VTSeatingViewController.h"
#include "src/ticketing/VTTicketPaidViewController.h"
#include "src/ticketing/VTTicketSupportViewController.h"
#include "src/ticketing/VTTicketingViewController.h"

using namespace rg;

void VTRegisterTicketingStoryboards() {
  Storyboard& sb = Storyboard::define("VTTicketingStoryboard");
  // The name "push_paid" is defined from two sources, the order screen and the voucher payment
  // screen, and both lead to the same paid screen.
  sb.addScreen<VTSeatingViewController>("VTSeatingViewController")
      .addScreen<VTTicketingViewController>("VTTicketingViewController")
      .addScreen<VTTicketPaidViewController>("VTTicketPaidViewController")
      .addSegue("VTTicketingViewController", "push_paid", "VTTicketPaidViewController",
                SegueKind::Push)
      .addSegue("VTTicketingViewController", "push_voucher", "VTVoucherPaymentViewController",
                SegueKind::Push)
      .addSegue("VTVoucherPaymentViewController", "push_paid", "VTTicketPaidViewController",
                SegueKind::Push);
  // The more menu opens the offline orders and the ticket help.
  Storyboard::define("VTMoreStoryboard")
      .addScreen<VTLocalOrderViewController>("VTLocalOrderViewController")
      .addScreen<VTTicketSupportViewController>("VTTicketSupportViewController")
      .addSegue("VTMoreViewController", "push_local", "VTLocalOrderViewController", SegueKind::Push)
      .addSegue("VTMoreViewController", "push_support", "VTTicketSupportViewController",
                SegueKind::Push);
}
