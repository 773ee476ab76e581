// The concession screens through the driver on the manual clock against the sandbox: the
// catalogue (classes folding, goods loaded per class, stock), the checkout (lines, totals,
// delete, codes it cannot serve), the wallet path to the paid screen and its back rule, and the
// card path under faults. The card holds kept past their checkout: VTGoodsKeptHoldTest.cpp.
#include <cctype>
#include <iostream>
#include <regex>
#include <set>

#include "platform/foundation/Paths.h"
#include "platform/kits/PopupPresenter.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/store/CredentialStore.h"
#include "platform/testing/AnswerRewritingTransport.h"
#include "src/Utility/VTGlobal.h"
#include "src/Utility/VTMoney.h"
#include "src/goods/VTGoodsPaidViewController.h"
#include "src/goods/VTUserOrdersGoodsInfoDetailViewController.h"
#include "src/goods/VTUserOrdersViewController.h"
#include "src/goods/testing/GoodsCheckoutTest.h"
#include "src/payment/VTMemberConfirmViewController.h"
#include "src/payment/VTMemberVerifyViewController.h"
#include "src/payment/VTPaymentMethodViewController.h"
#include "src/ticketing/VTTicketOrder.h"
#include "src/ticketing/VTTicketPaidViewController.h"
#include "src/ticketing/VTTicketingViewController.h"
#include "src/ticketing/testing/TicketOrderTestSupport.h"

using namespace rg;
using goodstest::GoodsScreens;
using goodstest::k500;
using goodstest::kDrop;
using goodstest::kRetriedAsSent;
using goodstest::testNameOf;

namespace {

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
  driver.advance(1);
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

// A price is read as the decimal number it is; one that names no amount is refused, never
// counted as nothing.
TEST_F(GoodsScreens, CheckoutReadsPricesAsDecimalNumbersAndRefusesOthersClearly) {
  struct Case {
    const char* price;
    const char* total;
    const char* refusal;  // nothing: the checkout goes on to the token
  } cases[] = {
      {"3.8E1", "￥134.00", nullptr},
      {"38.005", "价格有误", "商品“爆米花可乐套餐”的价格“38.005”无法识别，暂不能结算！"},
      {"三十八", "价格有误", "商品“爆米花可乐套餐”的价格“三十八”无法识别，暂不能结算！"},
      {"-38", "价格有误", "商品“爆米花可乐套餐”的价格“-38”无法识别，暂不能结算！"},
      // The largest price the reader takes, twice: more than a total can hold.
      {"92233720368547757", "价格有误", kVTTotalTooLargeRefusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.price);
    // The first goods item's sell price written as the case's price.
    auto rewriting = std::make_shared<rg::testing::AnswerRewritingTransport>(
        transport, "qryPosGoods", "sellPrice", "38.00", c.price);
    net::HttpClient::shared().setTransport(rewriting);
    rg::testing::UIDriver driver;
    auto catalogue = openCatalogue(driver, config({{"ALI"}}));
    choose(driver, catalogue, {0, 0}, 2);
    choose(driver, catalogue, {0, 1}, 1);  // 1 × 58.00
    auto checkout = toCheckout(driver, catalogue);
    ASSERT_TRUE(checkout);
    EXPECT_EQ(cellText(checkout->purchasesTableView(), {0, 0}, 241), std::string("￥") + c.price);
    EXPECT_EQ(checkout->totalLabel()->text(), c.total);
    if (!c.refusal) continue;
    ASSERT_TRUE(driver.tap(checkout->confirmButton()));
    auto alerts = driver.visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "提示");
    EXPECT_EQ(alerts[0].message, c.refusal);
    ASSERT_TRUE(driver.answerAlert("确定"));
    driver.advance(1);
    EXPECT_EQ(rewriting->sent("getToken"), 0);  // nothing asked, nothing ordered
    EXPECT_TRUE(checkout->huds().empty());
  }
  net::HttpClient::shared().setTransport(transport);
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
    EXPECT_EQ(db->fetchAll("GoodsOrderEntity").size(), 0u);       // a created order is not stored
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
  ASSERT_TRUE(waitWork(driver,
                       [&] {
                         paid = std::dynamic_pointer_cast<VTGoodsPaidViewController>(
                             nav->topViewController());
                         return paid != nullptr;
                       }))
      << (checkout->goodsOrder() ? checkout->goodsOrder()->status : -1) << " "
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
  EXPECT_EQ(paid->numberView()->frame().origin.y, paid->infoView()->frame().origin.y + 40 + 75 + 5);
  EXPECT_EQ(cellText(paid->linesTableView(), {0, 0}, 240), "爆米花可乐套餐");
  EXPECT_EQ(cellText(paid->linesTableView(), {0, 0}, 241), "￥38.00");
  EXPECT_EQ(cellText(paid->linesTableView(), {0, 0}, 242), "2");
  // The text message goes out on its own request after the paid screen shows.
  std::string message;
  EXPECT_TRUE(waitWork(driver, [&] {
    message = sandbox->lastMessageTo("13912345678");
    return !message.empty();
  }));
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

// Opened without an order, the paid screen shows no number, password or lines, and the total of
// nothing; back from a stack of three screens goes to the root.
TEST_F(GoodsScreens, PaidScreenWithoutAnOrderShowsAZeroTotalAndGoesBackToTheRoot) {
  rg::testing::UIDriver driver;
  nav = show(driver, std::make_shared<VTBaseViewController>());
  auto root = nav->topViewController();
  nav->pushViewController(std::make_shared<VTBaseViewController>(), false);
  auto paid = std::dynamic_pointer_cast<VTGoodsPaidViewController>(
      Storyboard::storyboardWithName("VTGoodsStoryboard")
          ->instantiateViewControllerWithIdentifier("VTGoodsPaidViewController"));
  ASSERT_TRUE(paid);
  nav->pushViewController(paid, false);
  driver.advance(1);
  EXPECT_EQ(paid->title(), "卖品订单详情");
  EXPECT_FALSE(paid->holdDetail());
  EXPECT_EQ(paid->orderNoLabel()->text(), "");
  EXPECT_EQ(paid->orderPassLabel()->text(), "");
  EXPECT_EQ(paid->linesTableView()->numberOfRowsInSection(0), 0);
  EXPECT_EQ(paid->infoView()->frame().size.height, 75);
  EXPECT_EQ(paid->totalLabel()->text(), "总额：￥0.00");
  ASSERT_EQ(nav->viewControllers().size(), 3u);
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.back")));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), root);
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
    auto stored = db->fetch(
        {"GoodsOrderEntity", {{"paymentId", static_cast<long long>(*checkout->paymentId())}}, {}});
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->integer("status"), VTGoodsOrderStatusWalletFailed);
    if (k.alert) driver.answerAlert("返回");
    db->removeAll("GoodsOrderEntity");
  }
}

// Cards at the cinema: the last used card is chosen and its prices load; the picker hands back
// another choice; the password pop-up refuses an empty password and reopens after a wrong one; a
// card short of the total keeps the confirmation's confirm disabled.
TEST_F(GoodsScreens, CardChoiceLoadsCardPricesAndThePopUpsCheckPasswordAndBalance) {
  VTGlobal::setLastMemberCard("8800000002");
  rg::testing::UIDriver driver;
  auto c = openCatalogue(driver, config());  // "ALI" and "MBC"
  choose(driver, c, {0, 0}, 1);              // the set: 38.00, 32.00 with a card
  choose(driver, c, {0, 1}, 1);              // the couple set: no card price
  auto checkout = toCheckout(driver, c);
  ASSERT_TRUE(checkout);
  ASSERT_TRUE(waitWork(driver, [&] { return checkout->posHoldPrice().has_value(); }));
  driver.advance(0.5);
  EXPECT_EQ(checkout->paymentMethodLabel()->text(), "会员卡支付-尾号002");
  EXPECT_EQ(checkout->memberCards().size(), 2u);
  auto lines = checkout->purchasesTableView();
  EXPECT_FALSE(cellView(lines, {0, 0}, 245)->isHidden());
  EXPECT_EQ(cellText(lines, {0, 0}, 245), "￥32.00");
  EXPECT_TRUE(cellView(lines, {0, 1}, 245)->isHidden());
  EXPECT_EQ(checkout->totalLabel()->text(), "￥90.00");

  // The picker: choosing the wallet drops the card prices.
  ASSERT_TRUE(driver.tap(checkout->paymentMethodButton()));
  ASSERT_TRUE(waitWork(driver, [&] { return nav->topViewController() != checkout; }));
  driver.advance(1);
  auto picker = std::dynamic_pointer_cast<VTPaymentMethodViewController>(nav->topViewController());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->buyPaymentTypes, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(picker->bookingMethod(), 0);
  EXPECT_FALSE(picker->showBookMethodTab);
  EXPECT_EQ(picker->cinemaLinkId, "1001");
  EXPECT_EQ(picker->cinemaName, "");  // the goods checkout hands over no cinema name
  ASSERT_TRUE(picker->didSelectMethod);
  picker->didSelectMethod(Value(1), picker->memberCards(), 0);
  nav->popViewControllerAnimated(false);
  driver.advance(1);
  EXPECT_EQ(checkout->paymentMethodLabel()->text(), "支付宝安全支付");
  EXPECT_FALSE(checkout->posHoldPrice());
  EXPECT_EQ(checkout->totalLabel()->text(), "￥96.00");
  // And back to the short card.
  checkout->setPaymentMethodCard(checkout->memberCards()[1]);
  checkout->loadPosGoodsDiscountPrice();
  ASSERT_TRUE(waitWork(driver, [&] { return checkout->posHoldPrice().has_value(); }));
  checkout->setUpPaymentMethod();
  EXPECT_EQ(checkout->totalLabel()->text(), "￥90.00");

  ASSERT_TRUE(driver.tap(checkout->confirmButton()));
  auto verify = popup<VTMemberVerifyViewController>(driver, checkout);
  ASSERT_TRUE(verify);
  EXPECT_EQ(verify->cardNumLabel()->text(), "8800000002");
  EXPECT_EQ(verify->cinemaNameLabel()->text(), "银幕港天河影城");
  // Nothing typed: the card is checked with the empty password, which the card refuses as a
  // wrong one; the retry opens the password pop-up again. A wrong password goes the same way.
  for (const std::string typed : {"", "000000"}) {
    SCOPED_TRACE("password \"" + typed + "\"");
    enterPassword(driver, checkout, typed);
    EXPECT_FALSE(toastShown(driver, "请输入会员卡密码！"));
    ASSERT_TRUE(waitWork(driver, [&] { return alertShown(driver); })) << driver.describe();
    EXPECT_EQ(frontAlert(driver).title, "错误");
    EXPECT_NE(frontAlert(driver).message.find("会员卡密码错误"), std::string::npos)
        << frontAlert(driver).message;
    ASSERT_TRUE(driver.answerAlert("重试"));
  }
  enterPassword(driver, checkout, "147258");
  // 12.50 on the card against 90.00; the card shows amounts in points at a discount of 0.9.
  auto confirm = popup<VTMemberConfirmViewController>(driver, checkout);
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->cardNumLabel()->text(), "8800000002");
  EXPECT_EQ(confirm->cardBalanceLabel()->text(), "1388.89点（余额不足）");
  EXPECT_EQ(confirm->totalLabel()->text(), "￥90.00 (10000.00点)");
  EXPECT_EQ(driver.whatCuts(*confirm->cardBalanceLabel()), "");
  EXPECT_EQ(driver.whatCuts(*confirm->totalLabel()), "");
  EXPECT_FALSE(confirm->confirmButton()->isEnabled());
  EXPECT_EQ(db->fetchAll("GoodsOrderEntity").size(), 0u);
}

// A ticket bought at the checkout (cash reservation) ends on the paid-ticket screen; its "卖品"
// button opens the catalogue of that cinema, where concessions are paid with a member card: the
// card pays its prices, the order is stored paid, the paid screen shows the discounted total, back
// leads to the paid-ticket screen, the order is found in "卖品订单" with its pickup password, and
// the sandbox's stock and balance agree.
TEST_F(GoodsScreens, JourneyFromAPaidTicketBuysConcessionsWithACardAndFindsTheOrder) {
  VTGlobal::setLastMemberCard("8800000001");
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  const int64_t setStock = stockOf("套餐", "G01"), dogStock = stockOf("小食", "G05");
  rg::testing::UIDriver driver;
  auto ticket = paidTicket(driver);
  ASSERT_TRUE(ticket);
  EXPECT_EQ(sandbox->cardBalanceCents("8800000001"), balance);  // the ticket was not card-paid
  ASSERT_EQ(ticket->goodsButton()->currentTitle(), "卖品");
  ASSERT_TRUE(driver.tap(ticket->goodsButton()));
  driver.advance(0.5);
  auto c = std::dynamic_pointer_cast<VTGoodsViewController>(nav->topViewController());
  ASSERT_TRUE(c);
  ASSERT_TRUE(waitFor(driver, [&] {
    return c->goods()->size() == 3 && (*c->goods())[0] && c->huds().empty();
  })) << driver.describe();
  choose(driver, c, {0, 0}, 1);
  ASSERT_TRUE(driver.tap(c->goodsTableView()->headerViewForSection(2)));
  ASSERT_TRUE(waitFor(driver, [&] { return (*c->goods())[2] && c->huds().empty(); }));
  choose(driver, c, {2, 1}, 2);
  auto checkout = toCheckout(driver, c);
  ASSERT_TRUE(checkout);
  ASSERT_TRUE(waitWork(driver, [&] { return checkout->posHoldPrice().has_value(); }));
  EXPECT_EQ(checkout->paymentMethodLabel()->text(), "会员卡支付-尾号001");
  EXPECT_EQ(checkout->totalLabel()->text(), "￥64.00");
  ASSERT_TRUE(driver.tap(checkout->confirmButton()));
  enterPassword(driver, checkout, "258369");
  auto confirm = popup<VTMemberConfirmViewController>(driver, checkout);
  ASSERT_TRUE(confirm);
  EXPECT_EQ(confirm->cardBalanceLabel()->text(), "￥500.00");
  EXPECT_EQ(confirm->totalLabel()->text(), "￥64.00");
  ASSERT_TRUE(driver.tap(confirm->confirmButton()));
  std::shared_ptr<VTGoodsPaidViewController> paid;
  ASSERT_TRUE(waitWork(driver, [&] {
    paid = std::dynamic_pointer_cast<VTGoodsPaidViewController>(nav->topViewController());
    return paid != nullptr;
  })) << driver.describe();
  driver.advance(1);
  auto order = checkout->goodsOrder();
  ASSERT_TRUE(order && order->identifier && order->pass);
  EXPECT_EQ(order->status, VTGoodsOrderStatusPaid);
  EXPECT_EQ(order->memberCardFacadeCd, "8800000001");
  EXPECT_EQ(VTGlobal::lastMemberCard(), "8800000001");
  auto stored = db->fetch({"GoodsOrderEntity", {{"identifier", *order->identifier}}, {}});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->integer("status"), VTGoodsOrderStatusPaid);
  EXPECT_EQ(stored[0]->integer("totalPrice"), 6400);
  EXPECT_EQ(paid->totalLabel()->text(), "总额：￥64.00");
  EXPECT_TRUE(paid->memberCardInfo());
  EXPECT_EQ(cellText(paid->linesTableView(), {0, 0}, 241), "￥32.00");  // the card price
  EXPECT_EQ(paid->orderPassLabel()->text(), *order->pass);
  // The sandbox agrees: the card paid the card prices, the stock went down.
  EXPECT_EQ(sandbox->cardBalanceCents("8800000001"), balance - 6400);
  EXPECT_EQ(stockOf("套餐", "G01"), setStock - 1);
  EXPECT_EQ(stockOf("小食", "G05"), dogStock - 2);

  // Back to the paid-ticket screen, then "卖品订单" lists the order with its password.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.back")));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), ticket);
  auto lists = std::dynamic_pointer_cast<VTUserOrdersViewController>(
      Storyboard::storyboardWithName("VTUserStoryboard")
          ->instantiateViewControllerWithIdentifier("VTUserOrdersViewController"));
  nav->pushViewController(lists, false);
  ASSERT_TRUE(waitFor(driver, [&] { return lists->ticketsOrders() && lists->huds().empty(); }));
  driver.advance(2);
  ASSERT_TRUE(driver.tap(lists->showGoodsButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return lists->goodsOrders() && lists->huds().empty(); }));
  driver.advance(2);
  const auto& rows = *lists->classifyGoodssOrdersData();
  int row = -1;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i]->attributeForName("id") == order->identifier) row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  ASSERT_TRUE(driver.tapRow(lists->goodsOrderListTableView(), {0, row}));
  std::shared_ptr<VTUserOrdersGoodsInfoDetailViewController> detail;
  ASSERT_TRUE(waitFor(driver, [&] {
    detail = std::dynamic_pointer_cast<VTUserOrdersGoodsInfoDetailViewController>(
        nav->topViewController());
    return detail != nullptr;
  }));
  driver.advance(1);
  auto label = [&](int tag) {
    return std::dynamic_pointer_cast<Label>(detail->view()->viewWithTag(tag))->text();
  };
  EXPECT_EQ(label(240), *order->identifier);
  EXPECT_EQ(label(243), "未取");
  EXPECT_EQ(label(244), *order->pass);
  EXPECT_EQ(detail->goodsOrderDetailInfoTableView()->numberOfRowsInSection(0), 2);
}

// The card hold's road under faults, beside the wallet's road in the payment fault table (its
// "fixPosHold" rows): each answer of the road lost or refused in turn, the customer taps "重试" on
// every alert (or leaves it with "返回" and taps the checkout's confirm again), types the password
// and confirms whenever asked, until the paid screen shows. Every run ends with one hold, the card
// charged once for it, the paid screen and the stored order showing that hold. A lost hold answer
// is retried with the same order and token, by "重试" or by confirming again (the order stays one
// record); a checkout changed since is told first that the hold is retried as it was sent. A
// refused hold starts again with a new token and a new order (the refused one stays stored, let
// go).
struct CardHoldCase {
  enum class Then {
    Retry,          // "重试" on the fault's alert
    Confirm,        // "返回", then the checkout's confirm
    AddThenConfirm  // "返回", one more popcorn set on the checkout, then its confirm
  };
  const char* name;
  const char* on;  // the action whose answers the fault plays on; none: the goods sold out instead
  rg::sandbox::Fault fault;
  int faulted;  // answers played so before it is cleared (the alerts the customer meets)
  int records;  // stored goods orders at the end
  Then then = Then::Retry;
  int notices = 0;  // alerts ("提示") saying the hold is retried as it was sent
};

using Then = CardHoldCase::Then;

const CardHoldCase kCardHoldCases[] = {
    {"no fault", "fixPosMemberCardHold", kDrop, 0, 1},
    {"hold dropped", "fixPosMemberCardHold", kDrop, 1, 1},
    {"hold dropped twice", "fixPosMemberCardHold", kDrop, 2, 1},
    {"hold HTTP 500", "fixPosMemberCardHold", k500, 1, 1},
    {"token dropped", "getToken", kDrop, 1, 1},
    {"card check dropped", "qryMemberCardInfo", kDrop, 1, 1},
    {"hold refused", nullptr, {}, 1, 2},
    {"hold dropped confirmed again", "fixPosMemberCardHold", kDrop, 1, 1, Then::Confirm},
    {"hold dropped twice confirmed again", "fixPosMemberCardHold", kDrop, 2, 1, Then::Confirm},
    {"hold HTTP 500 confirmed again", "fixPosMemberCardHold", k500, 1, 1, Then::Confirm},
    {"hold dropped more bought confirmed again", "fixPosMemberCardHold", kDrop, 1, 1,
     Then::AddThenConfirm, 1},
    {"hold refused confirmed again", nullptr, {}, 1, 2, Then::Confirm},
};

class CardHoldFaults : public GoodsScreens, public ::testing::WithParamInterface<size_t> {
 protected:
  const CardHoldCase& row() const { return kCardHoldCases[GetParam()]; }
};

INSTANTIATE_TEST_SUITE_P(Faults, CardHoldFaults,
                         ::testing::Range<size_t>(0, std::size(kCardHoldCases)),
                         [](const auto& info) {
                           return testNameOf(kCardHoldCases[info.param].name);
                         });

TEST_P(CardHoldFaults, TheCardIsChargedOnceForOneHoldThatThePaidScreenShows) {
  const CardHoldCase& c = row();
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  const int64_t stock = stockOf("套餐", "G01");
  const std::set<std::string> holds = holdIds();
  rg::testing::UIDriver driver;
  std::shared_ptr<VTGoodsViewController> catalogue;
  auto checkout = popcornCheckout(driver, catalogue);
  ASSERT_TRUE(checkout);
  auto play = [&](bool on) {
    if (!c.on)
      setStock(on ? 0 : stock);
    else if (on && c.faulted > 0)
      sandbox->setFault(c.on, c.fault);
    else
      sandbox->clearFault(c.on);
  };
  play(true);
  ASSERT_TRUE(driver.tap(checkout->confirmButton()));

  int alerts = 0, notices = 0;
  auto paid = payByCard(driver, checkout, [&](const rg::testing::AlertInfo& alert) {
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"返回", "重试"}));
    if (alert.title == "提示") {
      ++notices;
      EXPECT_EQ(alert.message, kRetriedAsSent);
      return driver.answerAlert("重试");
    }
    if (++alerts == c.faulted) play(false);
    if (c.then == Then::Retry) return driver.answerAlert("重试");
    if (!driver.answerAlert("返回")) return false;
    driver.advance(0.5);
    if (c.then == Then::AddThenConfirm &&
        !driver.tap(cellView(checkout->purchasesTableView(), {0, 0}, 244)))
      return false;
    return driver.tap(checkout->confirmButton());
  });
  ASSERT_TRUE(paid) << driver.describe();
  driver.advance(1);

  const int64_t charged = balance - sandbox->cardBalanceCents("8800000001");
  std::set<std::string> made;
  for (const auto& id : holdIds())
    if (!holds.count(id)) made.insert(id);
  std::cout << "| fixPosMemberCardHold | " << c.name << " | alerts " << alerts << " | notices "
            << notices << " | holds +" << made.size() << " | charged " << charged << " |\n";
  EXPECT_EQ(alerts, c.faulted);
  EXPECT_EQ(notices, c.notices);
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(charged, 3200);
  auto order = checkout->goodsOrder();
  ASSERT_TRUE(order && order->identifier && order->pass);
  EXPECT_EQ(order->status, VTGoodsOrderStatusPaid);
  EXPECT_EQ(made, std::set<std::string>{*order->identifier});
  EXPECT_EQ(paid->orderNoLabel()->text(), *order->identifier);
  EXPECT_EQ(paid->orderPassLabel()->text(), *order->pass);
  auto stored = db->fetchAll("GoodsOrderEntity");
  EXPECT_EQ(stored.size(), static_cast<size_t>(c.records));
  for (const auto& record : stored) {
    const bool mine = record->text("identifier") == *order->identifier;
    EXPECT_EQ(record->integer("status"),
              mine ? VTGoodsOrderStatusPaid : VTGoodsOrderStatusHoldLetGo);
  }
  EXPECT_EQ(db->fetch({"GoodsOrderEntity", {{"identifier", *order->identifier}}, {}}).size(), 1u);
}

}  // namespace
