/*
 * Defines the ticketing storyboard's payment screens under their class names so they can be built
 * by identifier, and links them by named push segues. `push_voucher` leads from the ticketing
 * screen to voucher payment, and `push_paid` leads from voucher payment, whose successful checkout
 * performs it, to the paid-ticket screen. This must run before any of these screens is looked up.
 */
#include "src/payment/VTPaymentStoryboards.h"

#include "platform/ui/Storyboard.h"
#include "src/payment/VTMemberCardSubTableViewTableViewController.h"
#include "src/payment/VTMemberConfirmViewController.h"
#include "src/payment/VTMemberVerifyViewController.h"
#include "src/payment/VTPaymentMethodViewController.h"
#include "src/payment/VTVoucherPaymentViewController.h"

void VTRegisterPaymentStoryboards() {
  // Screens and segues are defined under this storyboard name, which is also where the ticketing
  // screen is looked for by the segue below.
  rg::Storyboard& sb = rg::Storyboard::define("VTTicketingStoryboard");
  sb.addScreen<VTMemberVerifyViewController>("VTMemberVerifyViewController");
  sb.addScreen<VTMemberConfirmViewController>("VTMemberConfirmViewController");
  sb.addScreen<VTPaymentMethodViewController>("VTPaymentMethodViewController");
  sb.addScreen<VTMemberCardSubTableViewTableViewController>(
      "VTMemberCardSubTableViewTableViewController");
  sb.addScreen<VTVoucherPaymentViewController>("VTVoucherPaymentViewController");
  // The confirmation screen opens voucher payment; the paid-ticket screen belongs to checkout
  // (until it is registered the segue is logged and nothing happens).
  sb.addSegue("VTTicketingViewController", "push_voucher", "VTVoucherPaymentViewController",
              rg::SegueKind::Push);
  // Voucher payment performs this segue after a successful checkout, passing the order and cinema
  // configuration.
  sb.addSegue("VTVoucherPaymentViewController", "push_paid", "VTTicketPaidViewController",
              rg::SegueKind::Push);
}
