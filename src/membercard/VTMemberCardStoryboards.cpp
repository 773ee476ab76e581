/*
 * Builds the member-card storyboard. It defines the storyboard by name, registers each screen
 * class under an identifier string, marks the card list as the entry screen, and links screens
 * with named push segues. Segues refer to screens only by the identifier strings given to
 * addScreen, so every from/to string in a push call must match one of those exactly. Each
 * identifier here is spelled the same as its class name.
 */
#include "src/membercard/VTMemberCardStoryboards.h"

#include "platform/ui/Storyboard.h"
#include "src/membercard/VTMemberCardApplyResultViewController.h"
#include "src/membercard/VTMemberCardApplyViewController.h"
#include "src/membercard/VTMemberCardBalanceReplenishViewController.h"
#include "src/membercard/VTMemberCardBindViewController.h"
#include "src/membercard/VTMemberCardInfoModifyViewController.h"
#include "src/membercard/VTMemberCardInfoViewController.h"
#include "src/membercard/VTMemberCardIntegrationReplenishQueryViewController.h"
#include "src/membercard/VTMemberCardListViewController.h"
#include "src/membercard/VTMemberCardManagementViewController.h"
#include "src/membercard/VTMemberCardOrderQueryViewController.h"
#include "src/membercard/VTMemberCardPasswordModifyViewController.h"

void VTRegisterMemberCardStoryboards() {
  rg::Storyboard& sb = rg::Storyboard::define("VTMemberCardStoryboard");
  // Every link in this storyboard is a push, so the helper fixes the kind and takes only source,
  // segue name and target. It captures sb by reference, which holds because it is used only inside
  // this function.
  auto push = [&sb](const char* from, const char* segue, const char* to) {
    sb.addSegue(from, segue, to, rg::SegueKind::Push);
  };
  // The card list, centre, binding and opening.
  sb.addScreen<VTMemberCardListViewController>("VTMemberCardListViewController");
  // The list must already be registered under this identifier, which is why setInitial follows its
  // addScreen.
  sb.setInitial("VTMemberCardListViewController");
  sb.addScreen<VTMemberCardManagementViewController>("VTMemberCardManagementViewController");
  sb.addScreen<VTMemberCardBindViewController>("VTMemberCardBindViewController");
  sb.addScreen<VTMemberCardApplyViewController>("VTMemberCardApplyViewController");
  sb.addScreen<VTMemberCardApplyResultViewController>("VTMemberCardApplyResultViewController");
  // The list is the hub for management, applying and binding. Among the segues declared here, the
  // apply result is reached only from the apply screen.
  push("VTMemberCardListViewController", "push_member_card_management",
       "VTMemberCardManagementViewController");
  push("VTMemberCardListViewController", "push_member_card_apply",
       "VTMemberCardApplyViewController");
  push("VTMemberCardListViewController", "push_member_card_bind", "VTMemberCardBindViewController");
  push("VTMemberCardApplyViewController", "push_member_card_apply_result",
       "VTMemberCardApplyResultViewController");
  // The centre's other screens (details, top-up, holder data, password, orders, records).
  sb.addScreen<VTMemberCardPasswordModifyViewController>(
      "VTMemberCardPasswordModifyViewController");
  sb.addScreen<VTMemberCardInfoViewController>("VTMemberCardInfoViewController");
  sb.addScreen<VTMemberCardInfoModifyViewController>("VTMemberCardInfoModifyViewController");
  sb.addScreen<VTMemberCardBalanceReplenishViewController>(
      "VTMemberCardBalanceReplenishViewController");
  sb.addScreen<VTMemberCardIntegrationReplenishQueryViewController>(
      "VTMemberCardIntegrationReplenishQueryViewController");
  sb.addScreen<VTMemberCardOrderQueryViewController>("VTMemberCardOrderQueryViewController");
  sb.addScreen<VTMemberCardOrderDetailInfoViewController>(
      "VTMemberCardOrderDetailInfoViewController");
  // This has the same effect as the push helper, with the kind written out. The order detail
  // screen is reachable only from the order query screen.
  sb.addSegue("VTMemberCardOrderQueryViewController", "push_member_card_order_detail_info",
              "VTMemberCardOrderDetailInfoViewController", rg::SegueKind::Push);
  // The management centre fans out to six screens: details, holder-data edit, password, balance
  // top-up, order query and records query.
  push("VTMemberCardManagementViewController", "push_member_card_info",
       "VTMemberCardInfoViewController");
  push("VTMemberCardManagementViewController", "push_member_card_info_modify",
       "VTMemberCardInfoModifyViewController");
  push("VTMemberCardManagementViewController", "push_member_card_password_modify",
       "VTMemberCardPasswordModifyViewController");
  push("VTMemberCardManagementViewController", "push_member_card_balance_replenish",
       "VTMemberCardBalanceReplenishViewController");
  push("VTMemberCardManagementViewController", "push_member_card_order_query",
       "VTMemberCardOrderQueryViewController");
  push("VTMemberCardManagementViewController", "push_member_card_integration_replenish_query",
       "VTMemberCardIntegrationReplenishQueryViewController");
}
