// The concession screens through the driver on the manual clock against the sandbox: the
// catalogue (classes folding, goods loaded per class, stock), the checkout (lines, totals,
// delete, codes it cannot serve), the wallet path to the paid screen and its back rule.
#include "platform/kits/standins/AlipayKit.h"
#include "src/goods/GoodsTestSupport.h"
#include "src/goods/VTGoodsPaidViewController.h"

using namespace rg;
using goodstest::GoodsTest;

namespace {

class GoodsScreens : public GoodsTest {};

TEST_F(GoodsScreens, CatalogueFoldsClassesLoadsGoodsPerClassAndKeepsCountsWithinStock) {
  rg::testing::UIDriver driver;
  auto c = openCatalogue(driver, config());
  ASSERT_TRUE(c->goodsClasses());
  auto table = c->goodsTableView();
  EXPECT_EQ(c->title(), "卖品");
  ASSERT_EQ(c->goodsClasses()->size(), 3u);
  EXPECT_EQ((*c->goodsClasses())[0]->stringValue(), "套餐");
  EXPECT_EQ(c->classesStatus(), (std::vector<bool>{true, false, false}));
  // Only the open class asked for its goods.
  EXPECT_EQ(transport->countContaining("qryPosGoods"), 0u) << "counted by address, not action";
  EXPECT_TRUE((*c->goods())[0]);
  EXPECT_FALSE((*c->goods())[1]);
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);
  EXPECT_EQ(table->numberOfRowsInSection(1), 0);
  EXPECT_EQ(cellText(table, {0, 0}, 241), "爆米花可乐套餐");
  EXPECT_EQ(cellText(table, {0, 0}, 242), "38.00");
  EXPECT_EQ(cellText(table, {0, 0}, 244), "0");

  // Nothing chosen.
  ASSERT_TRUE(driver.tap(c->confirmButton()));
  EXPECT_TRUE(toastShown(driver, "请选择卖品！"));
  driver.advance(2);

  // Opening "饮品" loads its goods; closing the first class hides its rows.
  ASSERT_TRUE(driver.tap(table->headerViewForSection(1)));
  ASSERT_TRUE(waitFor(driver, [&] { return (*c->goods())[1] && c->huds().empty(); }));
  EXPECT_EQ(table->numberOfRowsInSection(1), 2);
  ASSERT_TRUE(driver.tap(table->headerViewForSection(0)));
  driver.settle();
  EXPECT_EQ(c->classesStatus(), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(table->numberOfRowsInSection(0), 0);
  auto arrow = table->headerViewForSection(0)->viewWithTag(246);
  EXPECT_NEAR(arrow->transform().rotationAngle(), -M_PI / 2, 1e-9);

  // The orange juice is sold out: plus shows the toast and changes nothing.
  ASSERT_EQ(cellText(table, {1, 1}, 241), "鲜榨橙汁");
  choose(driver, c, {1, 1}, 1);
  EXPECT_TRUE(toastShown(driver, "库存量不足！"));
  EXPECT_EQ((*(*c->goodsNums())[1])[1], 0);
  driver.advance(2);
  // The hot dog stops at its stock of 2.
  ASSERT_TRUE(driver.tap(table->headerViewForSection(2)));
  ASSERT_TRUE(waitFor(driver, [&] { return (*c->goods())[2] && c->huds().empty(); }));
  ASSERT_EQ(cellText(table, {2, 1}, 241), "芝士热狗");
  choose(driver, c, {2, 1}, 2);
  EXPECT_FALSE(toastShown(driver, "库存量不足！"));
  choose(driver, c, {2, 1}, 1);
  EXPECT_TRUE(toastShown(driver, "库存量不足！"));
  EXPECT_EQ(cellText(table, {2, 1}, 244), "2");
  driver.advance(2);
  ASSERT_TRUE(driver.tap(cellView(table, {2, 1}, 243)));
  EXPECT_EQ(cellText(table, {2, 1}, 244), "1");
  choose(driver, c, {1, 0}, 2);
  driver.advance(2);
  snapshot(*driver.window(), "goods-catalogue");
}

TEST_F(GoodsScreens, CheckoutListsTheChoiceTotalsItDeletesLinesAndWritesCountsBack) {
  rg::testing::UIDriver driver;
  auto c = openCatalogue(driver, config({{"ALI"}}));
  choose(driver, c, {0, 0}, 2);  // 2 × 38.00
  choose(driver, c, {0, 1}, 1);  // 1 × 58.00
  auto checkout = toCheckout(driver, c);
  ASSERT_TRUE(checkout);
  EXPECT_EQ(checkout->title(), "卖品清单");
  EXPECT_EQ(checkout->paymentMethodLabel()->text(), "支付宝安全支付");
  ASSERT_EQ(checkout->purchases().size(), 2u);
  EXPECT_EQ(checkout->totalPriceTitleLabel()->text(), "应付总额：");
  EXPECT_EQ(checkout->totalLabel()->text(), "￥134.00");
  auto lines = checkout->purchasesTableView();
  EXPECT_EQ(cellText(lines, {0, 0}, 240), "爆米花可乐套餐");
  EXPECT_EQ(cellText(lines, {0, 0}, 241), "￥38.00");
  EXPECT_EQ(cellText(lines, {0, 0}, 242), "2");
  EXPECT_TRUE(cellView(lines, {0, 0}, 245)->isHidden());  // no card: no discount
  EXPECT_EQ(checkout->purchasesView()->frame().size.height, 2 * 45 + 33);
  const double phoneY = checkout->phoneNumInputView()->frame().origin.y;
  EXPECT_EQ(phoneY, checkout->purchasesView()->frame().origin.y + 2 * 45 + 33 + 5);
  snapshot(*driver.window(), "goods-checkout");

  // Plus beyond stock (the couple set has 20) is fine; minus lowers and writes back.
  ASSERT_TRUE(driver.tap(cellView(lines, {0, 0}, 243)));
  EXPECT_EQ(checkout->totalLabel()->text(), "￥96.00");
  EXPECT_EQ((*(*c->goodsNums())[0])[0], 1);
  // Minus at 1 asks; cancel keeps the line, confirm removes it.
  ASSERT_TRUE(driver.tap(cellView(lines, {0, 0}, 243)));
  auto alerts = driver.visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "提示");
  EXPECT_EQ(alerts[0].message, "确认删除该商品！");
  ASSERT_TRUE(driver.answerAlert("取消"));
  EXPECT_EQ(checkout->purchases().size(), 2u);
  ASSERT_TRUE(driver.tap(cellView(lines, {0, 0}, 243)));
  ASSERT_TRUE(driver.answerAlert("确认"));
  driver.advance(0.5);
  EXPECT_EQ(checkout->purchases().size(), 1u);
  EXPECT_EQ(checkout->purchasesView()->frame().size.height, 45 + 33);
  EXPECT_EQ(checkout->phoneNumInputView()->frame().origin.y, phoneY - 45);
  EXPECT_EQ(checkout->totalLabel()->text(), "￥58.00");
  EXPECT_EQ((*(*c->goodsNums())[0])[0], 0);
  EXPECT_EQ((*(*c->goodsNums())[0])[1], 1);

  // Back on the catalogue nothing reloads and the counts are the checkout's.
  const size_t classQueries = transport->countContaining("qryPosGoodsClass");
  checkout->goBack();
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), c);
  EXPECT_EQ(cellText(c->goodsTableView(), {0, 0}, 244), "0");
  EXPECT_EQ(cellText(c->goodsTableView(), {0, 1}, 244), "1");
  EXPECT_EQ(transport->countContaining("qryPosGoodsClass"), classQueries);

  // Removing the last line leaves nothing to confirm.
  checkout = toCheckout(driver, c);
  ASSERT_TRUE(driver.tap(cellView(checkout->purchasesTableView(), {0, 0}, 243)));
  ASSERT_TRUE(driver.answerAlert("确认"));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tap(checkout->confirmButton()));
  EXPECT_TRUE(toastShown(driver, "请选择商品！"));
}

// Codes the screens cannot serve: cash and vouchers take a token and an order, then the toast;
// a cinema without goods payment types has no method.
TEST_F(GoodsScreens, CheckoutRefusesMethodsItCannotServe) {
  struct Case {
    std::vector<std::string> types;
    std::string row, toast;
    bool token;
  };
  const Case cases[] = {
      {{"CASH"}, "现金支付", "暂不支持该购票方式！", true},
      {{"VOU", "ALI"}, "券支付", "暂不支持该购票方式！", true},
      {{}, "", "请选择购票方式！", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.row);
    rg::testing::UIDriver driver;
    auto c = openCatalogue(driver, config(k.types));
    choose(driver, c, {0, 0}, 1);
    auto checkout = toCheckout(driver, c);
    ASSERT_TRUE(checkout);
    EXPECT_EQ(checkout->paymentMethodLabel()->text(), k.row);
    ASSERT_TRUE(driver.tap(checkout->confirmButton()));
    ASSERT_TRUE(waitFor(driver, [&] { return toastShown(driver, k.toast); })) << driver.describe();
    EXPECT_EQ(checkout->token().has_value(), k.token);
    EXPECT_EQ(checkout->goodsOrder() != nullptr, k.token);
    if (k.token) EXPECT_EQ(checkout->goodsOrder()->status, VTGoodsOrderStatusCreated);
    EXPECT_TRUE(checkout->navigationItem().leftBarButtonItem());  // back button restored
    EXPECT_EQ(db->fetchAll("GoodsOrderEntity").size(), 0u);      // a created order is not stored
    driver.advance(2);
  }
}

// The wallet path: payment created (stored at 4), the wallet pays, the poller reads fixPosHold,
// the order is stored at 2 with its number and password, the text message goes out without
// "+86", and the paid screen shows the order; back returns to the catalogue's opener.
TEST_F(GoodsScreens, WalletPathEndsOnThePaidScreenWithTheHoldStoredAndStockLowered) {
  rg::testing::UIDriver driver;
  const int64_t stockBefore = stockOf("套餐", "G01");
  auto c = openCatalogue(driver, config({{"ALI"}}));
  choose(driver, c, {0, 0}, 2);
  auto checkout = toCheckout(driver, c);
  ASSERT_TRUE(checkout);
  ASSERT_FALSE(checkout->phoneNumInputView()->isHidden());
  checkout->phoneNumTextField()->setText("+8613912345678");
  ASSERT_TRUE(driver.tap(checkout->confirmButton()));
  std::shared_ptr<VTGoodsPaidViewController> paid;
  ASSERT_TRUE(waitWork(driver, [&] {
    paid = std::dynamic_pointer_cast<VTGoodsPaidViewController>(nav->topViewController());
    return paid != nullptr;
  })) << (checkout->goodsOrder() ? checkout->goodsOrder()->status : -1) << " "
      << (alertShown(driver) ? frontAlert(driver).message : "no alert");
  driver.advance(1);
  auto order = checkout->goodsOrder();
  ASSERT_TRUE(order);
  EXPECT_EQ(order->status, VTGoodsOrderStatusPaid);
  EXPECT_EQ(order->paymentMethod, 1);
  ASSERT_TRUE(order->identifier);
  ASSERT_TRUE(order->pass);
  auto stored = db->fetchAll("GoodsOrderEntity");
  ASSERT_EQ(stored.size(), 1u);  // found again by payment id, then by number
  EXPECT_EQ(stored[0]->integer("status"), VTGoodsOrderStatusPaid);
  EXPECT_EQ(stored[0]->text("identifier"), *order->identifier);
  EXPECT_EQ(stored[0]->integer("paymentId"), *checkout->paymentId());
  EXPECT_EQ(stockOf("套餐", "G01"), stockBefore - 2);

  EXPECT_EQ(paid->title(), "卖品订单详情");
  EXPECT_EQ(paid->orderNoLabel()->text(), *order->identifier);
  EXPECT_EQ(paid->orderPassLabel()->text(), *order->pass);
  EXPECT_EQ(paid->totalLabel()->text(), "总额：￥76.00");
  EXPECT_FALSE(paid->memberCardInfo());
  EXPECT_EQ(paid->infoView()->frame().size.height, 1 * 40 + 75);
  EXPECT_EQ(paid->numberView()->frame().origin.y,
            paid->infoView()->frame().origin.y + 40 + 75 + 5);
  EXPECT_EQ(cellText(paid->linesTableView(), {0, 0}, 240), "爆米花可乐套餐");
  EXPECT_EQ(cellText(paid->linesTableView(), {0, 0}, 241), "￥38.00");
  EXPECT_EQ(cellText(paid->linesTableView(), {0, 0}, 242), "2");
  const std::string message = sandbox->lastMessageTo("13912345678");
  EXPECT_NE(message.find(*order->identifier), std::string::npos) << message;
  EXPECT_NE(message.find(*order->pass), std::string::npos) << message;
  snapshot(*driver.window(), "goods-paid");

  // Back: four places from the top is the opener.
  auto opener = nav->viewControllers().front();
  ASSERT_EQ(nav->viewControllers().size(), 4u);
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.back")));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), opener);
}

TEST_F(GoodsScreens, WalletCancelledOrFailedIsStoredAtSixWithTheWalletsMessage) {
  struct Case {
    kits::AlipayKit::Outcome outcome;
    bool alert;
  };
  for (const Case& k : {Case{kits::AlipayKit::Outcome::Cancelled, false},
                        Case{kits::AlipayKit::Outcome::Failed, true}}) {
    SCOPED_TRACE(k.alert);
    kits::AlipayKit::shared().setOutcome(k.outcome);
    rg::testing::UIDriver driver;
    auto c = openCatalogue(driver, config({{"ALI"}}));
    choose(driver, c, {0, 1}, 1);
    auto checkout = toCheckout(driver, c);
    ASSERT_TRUE(checkout);
    ASSERT_TRUE(driver.tap(checkout->confirmButton()));
    ASSERT_TRUE(waitWork(driver, [&] {
      return checkout->goodsOrder() &&
             checkout->goodsOrder()->status == VTGoodsOrderStatusWalletFailed;
    })) << driver.describe();
    driver.advance(0.5);
    EXPECT_EQ(alertShown(driver), k.alert);
    EXPECT_TRUE(checkout->huds().empty());
    EXPECT_TRUE(checkout->navigationItem().leftBarButtonItem());
    auto stored = db->fetch({"GoodsOrderEntity", {{"paymentId", static_cast<long long>(*checkout->paymentId())}}, {}});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->integer("status"), VTGoodsOrderStatusWalletFailed);
    if (k.alert) driver.answerAlert("返回");
    db->removeAll("GoodsOrderEntity");
  }
}

}  // namespace
