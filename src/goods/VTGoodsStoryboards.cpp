/*
 * Registers two storyboards. In the goods storyboard the catalogue is the initial screen; it
 * pushes to the purchase screen, which pushes to the paid screen. In the user storyboard the order
 * list pushes either to a ticket-order detail or to a goods-order detail. The names given to
 * addScreen are the same names that setInitial and addSegue use, so every segue endpoint must
 * match a registered name exactly.
 */
#include "src/goods/VTGoodsStoryboards.h"

#include "platform/ui/Storyboard.h"
#include "src/goods/VTGoodsPaidViewController.h"
#include "src/goods/VTGoodsPurchaseViewController.h"
#include "src/goods/VTGoodsViewController.h"
#include "src/goods/VTUserOrdersGoodsInfoDetailViewController.h"
#include "src/goods/VTUserOrdersTicketsInfoDetailViewController.h"
#include "src/goods/VTUserOrdersViewController.h"

using namespace rg;

void VTRegisterGoodsStoryboards() {
  Storyboard& sb = Storyboard::define("VTGoodsStoryboard");
  sb.addScreen<VTGoodsViewController>("VTGoodsViewController");
  sb.addScreen<VTGoodsPurchaseViewController>("VTGoodsPurchaseViewController");
  sb.addScreen<VTGoodsPaidViewController>("VTGoodsPaidViewController");
  // The segue identifiers push_purchase and push_paid are the ones passed to performSegue by
  // VTGoodsViewController::onConfirm and by the wallet path once payment succeeds.
  sb.setInitial("VTGoodsViewController");
  sb.addSegue("VTGoodsViewController", "push_purchase", "VTGoodsPurchaseViewController",
              SegueKind::Push);
  sb.addSegue("VTGoodsPurchaseViewController", "push_paid", "VTGoodsPaidViewController",
              SegueKind::Push);

  // The order lists and their details live in the user section's storyboard.
  Storyboard& user = Storyboard::define("VTUserStoryboard");
  user.addScreen<VTUserOrdersViewController>("VTUserOrdersViewController");
  user.addScreen<VTUserOrdersTicketsInfoDetailViewController>(
      "VTUserOrdersTicketsInfoDetailViewController");
  user.addScreen<VTUserOrdersGoodsInfoDetailViewController>(
      "VTUserOrdersGoodsInfoDetailViewController");
  user.addSegue("VTUserOrdersViewController", "push_orders_tickets_info_detail",
                "VTUserOrdersTicketsInfoDetailViewController", SegueKind::Push);
  user.addSegue("VTUserOrdersViewController", "push_orders_goods_info_detail",
                "VTUserOrdersGoodsInfoDetailViewController", SegueKind::Push);
}
