// Journeys from a show to the paid screen and the offline list, one per payment method, with the
// sandbox's state agreeing (seats sold, card balance lowered, wallet settled once).
#include "platform/kits/PopupPresenter.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTGlobal.h"
#include "src/payment/VTPaymentStoryboards.h"
#include "src/payment/VTVoucherPaymentViewController.h"
#include "src/ticketing/CheckoutTestSupport.h"
#include "src/ticketing/VTLocalOrderViewController.h"
#include "src/ticketing/VTSeatingViewController.h"

using namespace rg;
using namespace checkouttest;

namespace {

class Journey : public CheckoutTest {
 protected:
  void SetUp() override {
    CheckoutTest::SetUp();
    VTRegisterPaymentStoryboards();
    // The same cinema lists the offline orders after the purchase.
    Storyboard::define("VTMoreStoryboard");
  }

  // From the first show of cinema 1001: two seats chosen on the seat map, "下一步".
  std::shared_ptr<VTTicketingViewController> fromTheShow(VTTicketOrderPtr& order) {
    auto config = cinemaConfig();
    order = makeOrder(0);
    order->lockSeats.reset();
    nav = driver->startInNavigation(std::make_shared<ViewController>());
    auto seatsScreen = std::static_pointer_cast<VTSeatingViewController>(
        Storyboard::storyboardWithName("VTTicketingStoryboard")
            ->instantiateViewControllerWithIdentifier("VTSeatingViewController"));
    seatsScreen->setValueForKey("order", Value::object(order));
    seatsScreen->setValueForKey("cinemaConfig", Value::object(config));
    nav->pushViewController(seatsScreen, false);
    EXPECT_TRUE(driver->runUntil(
        [&] { return seatsScreen->hasPlan() && seatsScreen->soldSeats().has_value(); }));
    driver->advance(1);
    while (!driver->visibleAlerts().empty())
      driver->answerAlert(driver->visibleAlerts()[0].buttons.back());
    for (int c : {1, 2}) {
      EXPECT_TRUE(driver->tap(seatsScreen->seatChartView()->buttonAtPoint({2, c})));
      driver->settle();
      if (!driver->visibleOverlays().empty()) driver->advance(2);
    }
    EXPECT_TRUE(driver->tap(seatsScreen->nextButton()));
    auto s = std::dynamic_pointer_cast<VTTicketingViewController>(nav->topViewController());
    EXPECT_TRUE(s);
    EXPECT_TRUE(driver->runUntil([&] { return order->lockSeatStatus != VTLockSeatStatusLocking; }));
    EXPECT_TRUE(idle(s));
    return s;
  }

  bool paid() {
    return driver->runUntil(
        [&] {
          return std::dynamic_pointer_cast<VTTicketPaidViewController>(nav->topViewController()) !=
                 nullptr;
        },
        20);
  }

  // The offline list, opened as the more menu does, shows the order's pickup number.
  void inTheOfflineList(const VTTicketOrderPtr& order) {
    openStore();
    auto list = Storyboard::storyboardWithName("VTMoreStoryboard")
                    ->instantiateViewControllerWithIdentifier("VTLocalOrderViewController");
    nav->pushViewController(list, false);
    driver->settle();
    auto l = std::dynamic_pointer_cast<VTLocalOrderViewController>(list);
    ASSERT_EQ(l->orders().size(), 1u);
    EXPECT_EQ(l->orders()[0]->text("confirmationId"), order->confirmationId.value_or("?"));
    EXPECT_TRUE(driver->findByText(*order->confirmationId));
  }
};

TEST_F(Journey, CashReservation) {
  VTTicketOrderPtr order;
  auto s = fromTheShow(order);
  ASSERT_EQ(order->lockSeatStatus, VTLockSeatStatusLocked);
  ASSERT_EQ(sandbox->lockedSeatCount("1001", "1"), 2);
  s->transitionPaymentMethodController();
  driver->advance(1);
  auto picker = std::dynamic_pointer_cast<VTPaymentMethodViewController>(nav->topViewController());
  ASSERT_TRUE(picker);
  ASSERT_TRUE(picker->didSelectMethod);
  picker->didSelectMethod(Value(VTPaymentMethodCash), s->memberCards(), VTBookingMethodBook);
  nav->popViewControllerAnimated(false);
  ASSERT_TRUE(idle(s));
  driver->advance(1);
  EXPECT_EQ(s->paymentMethodLabel()->text(), "现金订票");
  ASSERT_EQ(order->ticketTypes.size(), 2u);
  s->phoneNumTextField()->setText("13912345678");
  ASSERT_TRUE(driver->tap(s->payButton()));
  ASSERT_TRUE(paid());
  EXPECT_EQ(order->status, VTTicketOrderStatusPaid);
  EXPECT_EQ(sandbox->bookingCount(), 1);
  EXPECT_EQ(sandbox->lockedSeatCount("1001", "1"), 0);
  inTheOfflineList(order);
}

TEST_F(Journey, Wallet) {
  VTTicketOrderPtr order;
  auto s = fromTheShow(order);
  s->setPaymentMethod(Value(VTPaymentMethodAlipayApp));
  s->loadTicketPriceWithCardNum(std::nullopt);
  ASSERT_TRUE(idle(s));
  ASSERT_TRUE(driver->tap(s->payButton()));
  ASSERT_TRUE(paid());
  EXPECT_EQ(order->status, VTTicketOrderStatusPaid);
  EXPECT_EQ(sandbox->bookingCount(), 1);
  EXPECT_EQ(kits::AlipayKit::shared().handOverCount(), 1);
  inTheOfflineList(order);
}

TEST_F(Journey, Voucher) {
  VTTicketOrderPtr order;
  auto s = fromTheShow(order);
  s->setPaymentMethod(Value(VTPaymentMethodVoucher));
  s->loadTicketPriceWithCardNum(std::nullopt);
  ASSERT_TRUE(idle(s));
  EXPECT_EQ(s->ticketFeeLabel()->text(), "无手续费");
  ASSERT_TRUE(driver->tap(s->payButton()));
  driver->advance(1);
  auto vouchers =
      std::dynamic_pointer_cast<VTVoucherPaymentViewController>(nav->topViewController());
  ASSERT_TRUE(vouchers);
  EXPECT_EQ(vouchers->order(), order);
  ASSERT_EQ(vouchers->textFields().size(), 2u);
  vouchers->textFields()[0]->setText("1234567890");
  vouchers->textFields()[1]->setText("1234567891");
  EXPECT_TRUE(s->timer());  // the count-down goes on under the voucher screen
  ASSERT_TRUE(driver->tapText("确认支付"));
  ASSERT_TRUE(paid());
  EXPECT_FALSE(s->timer());  // stopped by the voucher screen's notice
  EXPECT_EQ(order->status, VTTicketOrderStatusPaid);
  EXPECT_EQ(sandbox->bookingCount(), 1);
  inTheOfflineList(order);
}

TEST_F(Journey, MemberCard) {
  VTTicketOrderPtr order;
  auto s = fromTheShow(order);
  // The user's first card at the cinema is chosen; its price query carried the card.
  ASSERT_TRUE(s->paymentCard());
  EXPECT_EQ(s->paymentMethodLabel()->text(), "会员卡购票-尾号001");
  ASSERT_EQ(order->ticketTypes.size(), 2u);
  const int64_t total = order->totalPrice();
  const int64_t before = sandbox->cardBalanceCents("8800000001");

  ASSERT_TRUE(driver->tap(s->payButton()));
  driver->advance(1);
  auto verify = s->memberVerifyController();
  ASSERT_TRUE(verify);
  EXPECT_EQ(verify->cardNumLabel()->text(), "8800000001");
  ASSERT_TRUE(driver->tap(verify->confirmButton()));
  EXPECT_TRUE(showsToast("请输入会员卡密码！"));
  driver->advance(2);
  // A wrong password: "重试" asks for it again.
  ASSERT_TRUE(driver->typeInto(verify->cardPassTextField(), "000000"));
  ASSERT_TRUE(driver->tap(verify->confirmButton()));
  ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }));
  EXPECT_EQ(driver->visibleAlerts()[0].title, "错误");
  ASSERT_TRUE(driver->answerAlert("重试"));
  driver->advance(1);
  verify = s->memberVerifyController();
  ASSERT_TRUE(verify);
  ASSERT_TRUE(driver->typeInto(verify->cardPassTextField(), "258369"));
  ASSERT_TRUE(driver->tap(verify->confirmButton()));
  ASSERT_TRUE(driver->runUntil([&] { return s->memberConfirmViewController() != nullptr; }));
  driver->advance(1);
  auto confirm = s->memberConfirmViewController();
  EXPECT_EQ(confirm->cardBalanceLabel()->text(), "￥500.00");
  EXPECT_EQ(confirm->totalLabel()->text(), VTMemberConfirmViewController::totalText(total));
  ASSERT_TRUE(driver->tap(confirm->confirmButton()));
  ASSERT_TRUE(paid());
  EXPECT_EQ(order->status, VTTicketOrderStatusPaid);
  EXPECT_EQ(sandbox->cardBalanceCents("8800000001"), before - total);
  EXPECT_EQ(VTGlobal::lastMemberCard(), "8800000001");
  auto paidScreen = std::dynamic_pointer_cast<VTTicketPaidViewController>(nav->topViewController());
  ASSERT_TRUE(paidScreen->memberCardInfo());
  inTheOfflineList(order);
}

TEST_F(Journey, ShortCardOffersTheTopUp) {
  VTGlobal::setLastMemberCard(std::string("8800000002"));
  VTTicketOrderPtr order;
  auto s = fromTheShow(order);
  EXPECT_EQ(s->paymentMethodLabel()->text(), "会员卡购票-尾号002");
  ASSERT_TRUE(driver->tap(s->payButton()));
  driver->advance(1);
  auto verify = s->memberVerifyController();
  ASSERT_TRUE(verify);
  ASSERT_TRUE(driver->typeInto(verify->cardPassTextField(), "147258"));
  ASSERT_TRUE(driver->tap(verify->confirmButton()));
  ASSERT_TRUE(driver->runUntil([&] { return s->memberConfirmViewController() != nullptr; }));
  driver->advance(1);
  auto confirm = s->memberConfirmViewController();
  // This card shows its balance in points: 12.50 at a discount of 0.9.
  EXPECT_EQ(confirm->cardBalanceLabel()->text(), "1388.89点（余额不足）");
  EXPECT_EQ(confirm->confirmButton()->currentTitle(), "充值");
  ASSERT_TRUE(driver->tap(confirm->confirmButton()));
  driver->advance(1);
  EXPECT_EQ(order->status == VTTicketOrderStatusPaid, false);
  EXPECT_EQ(sandbox->bookingCount(), 0);
}

}  // namespace
