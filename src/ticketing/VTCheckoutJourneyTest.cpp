// Journeys from a show to the paid screen and the offline list, one per payment method, with the
// sandbox's state agreeing (seats sold, card balance lowered, wallet settled once).
#include "platform/kits/PopupPresenter.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/testing/DetourTransport.h"
#include "platform/testing/RawAnswerServer.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTGlobal.h"
#include "src/account/VTUserService.h"
#include "src/payment/VTPaymentStoryboards.h"
#include "src/payment/VTVoucherPaymentViewController.h"
#include "src/soap/testing/UnusableAnswers.h"
#include "src/ticketing/VTLocalOrderViewController.h"
#include "src/ticketing/VTSeatingViewController.h"
#include "src/ticketing/testing/CheckoutTestSupport.h"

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
    // Slid in: a tap while it slides reaches nothing.
    EXPECT_TRUE(driver->runUntil([&] { return !nav->isTransitioning(); }));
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

  // The application ends and starts again: its screens and the poller's state go, the local
  // store is read again from its file; the signed-in user stays (preferences).
  // Cash at the cinema, chosen in the payment-method picker as the user does; the screen shows
  // the mobile number again once the picker is gone.
  void chooseCash(const std::shared_ptr<VTTicketingViewController>& s, int32_t booking) {
    s->transitionPaymentMethodController();
    driver->advance(1);
    auto picker =
        std::dynamic_pointer_cast<VTPaymentMethodViewController>(nav->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->didSelectMethod);
    picker->didSelectMethod(Value(VTPaymentMethodCash), s->memberCards(), booking);
    nav->popViewControllerAnimated(false);
    ASSERT_TRUE(idle(s));
    driver->advance(1);
  }

  void restartApplication() {
    nav.reset();
    driver.reset();  // the window lets its screens go
    VTAlipay::sharedAlipay().reset();
    openStore();
    driver = std::make_unique<rg::testing::UIDriver>();
  }

  // The back-end stops: its port refuses every request until it starts again on the same data
  // file (on a port of its own, which the application's client is sent to).
  void stopBackEnd() { sandbox.reset(); }
  void startBackEnd() { startSandbox(); }

  // The stored status of an order (-1 when no record holds the number).
  int storedStatus(const std::string& orderNo) {
    auto records = store->fetch({"TicketOrderEntity", {{"orderNo", orderNo}}, {}});
    EXPECT_LE(records.size(), 1u);
    return records.empty() ? -1 : static_cast<int>(records[0]->integer("status"));
  }

  // The user's ticket orders as the service lists them for the order list: order number to
  // pickup number.
  std::map<std::string, std::string> serviceOrders() {
    std::shared_ptr<VTXMLDocument> doc;
    bool done = false;
    // Today's shows: the range ends before its end date, as the order list asks.
    VTUserService::phoneUserOrdersWithStartDate(
        sandboxToday(), sandboxToday(1),
        [&](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> d, OptError e) {
          EXPECT_FALSE(e) << e->description;
          doc = d;
          done = true;
        });
    EXPECT_TRUE(driver->runUntil([&] { return done; }));
    std::map<std::string, std::string> out;
    if (doc)
      for (auto& o : doc->valueForKeyPath("order[]").asList().value_or(VTXMLElementList{}))
        out[o->attributeForName("orderNo").value_or("")] =
            o->attributeForName("confirmationId").value_or("");
    return out;
  }

  // The offline list as the more menu opens it: its orders' pickup numbers.
  std::vector<std::string> offlineCodes() {
    if (!nav) nav = driver->startInNavigation(std::make_shared<ViewController>());
    auto list = std::dynamic_pointer_cast<VTLocalOrderViewController>(
        Storyboard::storyboardWithName("VTMoreStoryboard")
            ->instantiateViewControllerWithIdentifier("VTLocalOrderViewController"));
    nav->pushViewController(list, false);
    driver->settle();
    std::vector<std::string> out;
    for (const auto& o : list->orders()) out.push_back(o->text("confirmationId"));
    nav->popViewControllerAnimated(false);
    driver->settle();
    return out;
  }

  // Wallet journey up to the hand-over; the wallet's user confirms at once, or only when
  // `later` is given (it then holds the wallet's answer).
  std::shared_ptr<VTTicketingViewController> toTheWallet(VTTicketOrderPtr& order,
                                                         std::function<void(bool)>* later) {
    if (later)
      kits::AlipayKit::shared().setConfirmer(
          [later](auto&&, auto&&, auto&&, std::function<void(bool)> answer) { *later = answer; });
    auto s = fromTheShow(order);
    s->setPaymentMethod(Value(VTPaymentMethodAlipayApp));
    s->loadTicketPriceWithCardNum(std::nullopt);
    EXPECT_TRUE(idle(s));
    EXPECT_TRUE(driver->tap(s->payButton()));
    return s;
  }
  void walletPaymentAcrossARestart(bool answeredBeforeRestart);
};

TEST_F(Journey, CashReservation) {
  VTTicketOrderPtr order;
  auto s = fromTheShow(order);
  ASSERT_EQ(order->lockSeatStatus, VTLockSeatStatusLocked);
  ASSERT_EQ(sandbox->lockedSeatCount("1001", "1"), 2);
  ASSERT_NO_FATAL_FAILURE(chooseCash(s, VTBookingMethodBook));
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
  // The wallet's answer arrives in real time; the query it starts follows the manual clock.
  ASSERT_TRUE(driver->runUntil([&] { return order->status == VTTicketOrderStatusAlipayPaid; }));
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
  ASSERT_TRUE(order->totalPrice());
  const int64_t total = *order->totalPrice();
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
  EXPECT_EQ(driver->whatCuts(*confirm->cardBalanceLabel()), "");
  EXPECT_EQ(confirm->confirmButton()->currentTitle(), "充值");
  ASSERT_TRUE(driver->tap(confirm->confirmButton()));
  driver->advance(1);
  EXPECT_EQ(order->status == VTTicketOrderStatusPaid, false);
  EXPECT_EQ(sandbox->bookingCount(), 0);
}

// The application restarted between the wallet hand-over and the payment query. The wallet's
// user paid (before or after the restart): the service has the booking once, the user's order
// list shows it with its pickup number, and the device keeps the order at the wallet's status
// (never failed) and out of the offline list, which holds confirmed tickets only.
void Journey::walletPaymentAcrossARestart(bool answeredBeforeRestart) {
  VTTicketOrderPtr order;
  std::function<void(bool)> walletAnswer;
  auto s = toTheWallet(order, answeredBeforeRestart ? nullptr : &walletAnswer);
  const int32_t reached =
      answeredBeforeRestart ? VTTicketOrderStatusAlipayPaid : VTTicketOrderStatusPaymentCreated;
  ASSERT_TRUE(driver->runUntil(
      [&] { return order->status == reached && (answeredBeforeRestart || walletAnswer); }));
  const std::string number = order->orderNo();
  ASSERT_EQ(storedStatus(number), reached);

  s.reset();
  order.reset();
  restartApplication();
  if (walletAnswer) walletAnswer(true);  // the wallet settles; nobody in the application waits
  ASSERT_TRUE(driver->runUntil([&] { return sandbox->bookingCount() == 1; }));
  driver->advance(10);  // whatever was due runs now

  EXPECT_EQ(storedStatus(number), reached);
  auto listed = serviceOrders();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_TRUE(listed.count(number));
  EXPECT_FALSE(listed[number].empty());
  EXPECT_TRUE(offlineCodes().empty());
  EXPECT_EQ(sandbox->bookingCount(), 1);
  EXPECT_EQ(sandbox->lockedSeatCount("1001", "1"), 0);
}

TEST_F(Journey, WalletAnsweredThenRestartBeforeTheQuery) { walletPaymentAcrossARestart(true); }
TEST_F(Journey, RestartAfterTheHandOverThenWalletPaid) { walletPaymentAcrossARestart(false); }

// The back-end restarted during a journey. A cash purchase whose checkout found it down fails
// with the retry alert and is kept as failed; once it is back "重试" sends the same order number
// and the purchase completes: paid once, in both lists.
TEST_F(Journey, CashCheckoutAcrossABackEndRestart) {
  VTTicketOrderPtr order;
  auto s = fromTheShow(order);
  ASSERT_EQ(order->lockSeatStatus, VTLockSeatStatusLocked);
  // Cash, as the payment-method picker hands it back: the screen shows the mobile number again.
  ASSERT_NO_FATAL_FAILURE(chooseCash(s, VTBookingMethodBuy));
  ASSERT_EQ(order->ticketTypes.size(), 2u);
  EXPECT_EQ(s->phoneNumTextField()->text(), "13800138000");
  const std::string number = order->orderNo();

  stopBackEnd();
  ASSERT_TRUE(driver->tap(s->payButton()));
  ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }));
  EXPECT_EQ(driver->visibleAlerts()[0].buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_TRUE(s->huds().empty());
  EXPECT_EQ(order->status, VTTicketOrderStatusFailed);
  EXPECT_EQ(storedStatus(number), VTTicketOrderStatusFailed);

  startBackEnd();
  EXPECT_EQ(sandbox->lockedSeatCount("1001", "1"), 2);  // the locks outlived the restart
  EXPECT_TRUE(serviceOrders().empty());
  ASSERT_TRUE(driver->answerAlert("重试"));
  ASSERT_TRUE(paid());
  EXPECT_EQ(order->orderNo(), number);
  EXPECT_EQ(order->status, VTTicketOrderStatusPaid);
  EXPECT_EQ(storedStatus(number), VTTicketOrderStatusPaid);
  EXPECT_EQ(sandbox->bookingCount(), 1);
  auto listed = serviceOrders();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[number], order->confirmationId.value_or("?"));
  EXPECT_EQ(offlineCodes(), std::vector<std::string>{order->confirmationId.value_or("?")});
}

// The back-end restarted after the wallet settled and before the payment query: the query meets
// it down and offers "重试"; once it is back the query confirms the purchase.
TEST_F(Journey, WalletQueryAcrossABackEndRestart) {
  VTTicketOrderPtr order;
  auto s = toTheWallet(order, nullptr);
  ASSERT_TRUE(driver->runUntil([&] { return order->status == VTTicketOrderStatusAlipayPaid; }));
  const std::string number = order->orderNo();
  stopBackEnd();
  ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }, 15));
  const auto alert = driver->visibleAlerts()[0];
  EXPECT_NE(alert.message.find("请重试或稍后到用户订单中查询订单！"), std::string::npos)
      << alert.message;
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"稍后查询", "重试"}));
  EXPECT_EQ(order->status, VTTicketOrderStatusAlipayPaid);
  EXPECT_EQ(storedStatus(number), VTTicketOrderStatusAlipayPaid);

  startBackEnd();
  ASSERT_TRUE(driver->answerAlert("重试"));
  ASSERT_TRUE(paid());
  EXPECT_EQ(order->status, VTTicketOrderStatusPaid);
  EXPECT_EQ(storedStatus(number), VTTicketOrderStatusPaid);
  EXPECT_EQ(sandbox->bookingCount(), 1);
  auto listed = serviceOrders();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[number], order->confirmationId.value_or("?"));
  EXPECT_EQ(offlineCodes(), std::vector<std::string>{order->confirmationId.value_or("?")});
}

// A payment query answered in a way the client cannot use, whatever its shape, says so in the
// customer's language beside "稍后查询" and "重试"; an address of a scheme the client does not
// speak is told as such. Once the service answers, "重试" confirms the purchase, paid once.
TEST_F(Journey, AnUnusableQueryAnswerIsToldInChinese) {
  rg::testing::RawAnswerServer server;
  auto detour =
      std::make_shared<rg::testing::DetourTransport>(transport, "QueryPayment", server.url());
  net::HttpClient::shared().setTransport(detour);
  VTTicketOrderPtr order;
  bool asked = false;
  auto query = [&](const std::string& reason) {
    if (asked) ASSERT_TRUE(driver->answerAlert("重试"));
    asked = true;
    ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }, 15));
    const auto alert = driver->visibleAlerts()[0];
    EXPECT_EQ(alert.message, reason + "\n请重试或稍后到用户订单中查询订单！");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"稍后查询", "重试"}));
    EXPECT_EQ(order->status, VTTicketOrderStatusAlipayPaid);
  };
  server.setAnswer(soaptest::unusableAnswers("QueryPayment").front().bytes);
  auto s = toTheWallet(order, nullptr);
  ASSERT_TRUE(driver->runUntil([&] { return order->status == VTTicketOrderStatusAlipayPaid; }));
  soaptest::eachUnusableAnswer(server, *detour, "QueryPayment", query);
  net::HttpClient::shared().setTransport(transport);
  ASSERT_TRUE(driver->answerAlert("重试"));
  ASSERT_TRUE(paid());
  EXPECT_EQ(order->status, VTTicketOrderStatusPaid);
  EXPECT_EQ(sandbox->bookingCount(), 1);
}

// The back-end restarted while the wallet was settling: the wallet cannot reach it and the
// payment fails (the order kept as wallet-failed, the count-down going on); paying again once it
// is back completes the purchase, paid once.
TEST_F(Journey, WalletSettlementAcrossABackEndRestart) {
  std::function<void(bool)> walletAnswer;
  VTTicketOrderPtr order;
  auto s = toTheWallet(order, &walletAnswer);
  ASSERT_TRUE(driver->runUntil([&] { return walletAnswer != nullptr; }));
  const std::string number = order->orderNo();
  stopBackEnd();
  walletAnswer(true);
  ASSERT_TRUE(driver->runUntil([&] { return order->status != VTTicketOrderStatusPaymentCreated; }));
  EXPECT_EQ(order->status, VTTicketOrderStatusAlipayFailed);
  EXPECT_EQ(storedStatus(number), VTTicketOrderStatusAlipayFailed);
  EXPECT_TRUE(s->timer());
  ASSERT_EQ(driver->visibleAlerts().size(), 1u);
  ASSERT_TRUE(driver->answerAlert("返回"));

  startBackEnd();
  kits::AlipayKit::shared().setConfirmer(
      [](auto&&, auto&&, auto&&, std::function<void(bool)> answer) { answer(true); });
  ASSERT_TRUE(driver->tap(s->payButton()));
  // The wallet's answer arrives in real time; the query it starts follows the manual clock.
  ASSERT_TRUE(driver->runUntil([&] { return order->status == VTTicketOrderStatusAlipayPaid; }));
  ASSERT_TRUE(paid());
  EXPECT_EQ(order->orderNo(), number);
  EXPECT_EQ(storedStatus(number), VTTicketOrderStatusPaid);
  EXPECT_EQ(sandbox->bookingCount(), 1);
  auto listed = serviceOrders();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[number], order->confirmationId.value_or("?"));
  EXPECT_EQ(offlineCodes(), std::vector<std::string>{order->confirmationId.value_or("?")});
}

}  // namespace
