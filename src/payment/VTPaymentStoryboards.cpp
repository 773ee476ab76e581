#include "src/payment/VTPaymentStoryboards.h"

#include "platform/ui/Storyboard.h"
#include "src/payment/VTMemberCardSubTableViewTableViewController.h"
#include "src/payment/VTMemberConfirmViewController.h"
#include "src/payment/VTMemberVerifyViewController.h"
#include "src/payment/VTPaymentMethodViewController.h"

void VTRegisterPaymentStoryboards() {
  rg::Storyboard& sb = rg::Storyboard::define("VTTicketingStoryboard");
  sb.addScreen<VTMemberVerifyViewController>("VTMemberVerifyViewController");
  sb.addScreen<VTMemberConfirmViewController>("VTMemberConfirmViewController");
  sb.addScreen<VTPaymentMethodViewController>("VTPaymentMethodViewController");
  sb.addScreen<VTMemberCardSubTableViewTableViewController>(
      "VTMemberCardSubTableViewTableViewController");
}
