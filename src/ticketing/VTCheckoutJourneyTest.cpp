// Journeys from a show to the paid screen and the offline list, one per payment method, with the
// sandbox's state agreeing (seats sold, card balance lowered, wallet settled once).

#include "platform/foundation/Preferences.h"
#include "platform/kits/PopupPresenter.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/testing/AnswerRewritingTransport.h"
#include "platform/testing/CaseNames.h"
#include "platform/testing/DetourTransport.h"
#include "platform/testing/RawAnswerServer.h"
#include "platform/testing/ShortTimeoutTransport.h"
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
    choose(s, Value(VTPaymentMethodCash), booking);
  }
  // A method as the payment-method picker hands it back.
  void choose(const std::shared_ptr<VTTicketingViewController>& s, const Value& method,
              int32_t booking) {
    s->transitionPaymentMethodController();
    driver->advance(1);
    auto picker =
        std::dynamic_pointer_cast<VTPaymentMethodViewController>(nav->topViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->didSelectMethod);
    picker->didSelectMethod(method, s->memberCards(), booking);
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

// ---- checkouts whose answer was lost after the service carried them out ---------------------

using sandbox::Fault;

enum class Path { CardPurchase, CardReservation, CashReservation, Vouchers };

// A checkout's answer lost after the booking: dropped (the connection closed with no answer),
// HTTP 500, cut off after its head, or later than the client waits for it.
struct LostCase {
  const char* name;
  Path path;
  Fault fault;
  const char* said;  // the transport's account of the failure, which the alert begins with
};

const Fault kDropped{Fault::Kind::CloseUnanswered, 0};
const Fault kServerError{Fault::Kind::Http500, 0};
const Fault kCut{Fault::Kind::DropAnswer, 0};
// The client gives up on the late checkout's answer after kGivesUpAfter seconds (in place of its
// own ten); the service holds that answer back three times as long once it has booked.
constexpr double kGivesUpAfter = 0.5;
const Fault kLate{Fault::Kind::Delay, 1500};

const LostCase kLostCases[] = {
    {"card purchase dropped", Path::CardPurchase, kDropped, "网络连接已中断。"},
    {"card purchase 500 after booking", Path::CardPurchase, kServerError,
     "服务器出错（500 内部服务器错误）。"},
    {"card purchase cut", Path::CardPurchase, kCut, "网络连接已中断。"},
    {"card reservation dropped", Path::CardReservation, kDropped, "网络连接已中断。"},
    {"card reservation 500 after booking", Path::CardReservation, kServerError,
     "服务器出错（500 内部服务器错误）。"},
    {"card reservation cut", Path::CardReservation, kCut, "网络连接已中断。"},
    {"cash reservation dropped", Path::CashReservation, kDropped, "网络连接已中断。"},
    {"cash reservation 500 after booking", Path::CashReservation, kServerError,
     "服务器出错（500 内部服务器错误）。"},
    {"cash reservation cut", Path::CashReservation, kCut, "网络连接已中断。"},
    {"vouchers dropped", Path::Vouchers, kDropped, "网络连接已中断。"},
    {"vouchers 500 after booking", Path::Vouchers, kServerError,
     "服务器出错（500 内部服务器错误）。"},
    {"vouchers cut", Path::Vouchers, kCut, "网络连接已中断。"},
    {"card purchase timed out", Path::CardPurchase, kLate, "请求超时。"},
    {"card reservation timed out", Path::CardReservation, kLate, "请求超时。"},
    {"cash reservation timed out", Path::CashReservation, kLate, "请求超时。"},
    {"vouchers timed out", Path::Vouchers, kLate, "请求超时。"},
};

class LostCheckout : public Journey {
 protected:
  void SetUp() override {
    Journey::SetUp();
    // Every request counted by its action, on its way to the sandbox.
    counting = std::make_shared<rg::testing::AnswerRewritingTransport>(transport, "-", "", "", "");
    timeouts = std::make_shared<rg::testing::ShortTimeoutTransport>(counting);
    net::HttpClient::shared().setTransport(timeouts);
    // Voucher numbers are typed: the reader sees no pictures.
    Preferences::standard().setObject("RGBarcodeReaderFolder", Value(root + "/no-camera"));
  }

  static const char* actionOf(Path path) {
    switch (path) {
      case Path::CardPurchase:
        return "fixMemberCardOrder";
      case Path::CardReservation:
        return "resMemberCardOrder";
      case Path::CashReservation:
        return "resCashOrder";
      case Path::Vouchers:
        return "fixVoucherOrder";
    }
    return "";
  }

  // From the first show to the checkout of `path`, sent; the voucher screen when it pays.
  std::shared_ptr<VTTicketingViewController> checkout(Path path, VTTicketOrderPtr& order) {
    auto s = fromTheShow(order);
    if (path == Path::CardReservation)
      choose(s, Value::object(s->paymentCard()), VTBookingMethodBook);
    else if (path == Path::CashReservation)
      choose(s, Value(VTPaymentMethodCash), VTBookingMethodBook);
    else if (path == Path::Vouchers)
      choose(s, Value(VTPaymentMethodVoucher), VTBookingMethodBuy);
    EXPECT_EQ(order->ticketTypes.size(), 2u);
    EXPECT_TRUE(driver->tap(s->payButton()));
    if (path == Path::Vouchers) {
      driver->advance(1);
      vouchers =
          std::dynamic_pointer_cast<VTVoucherPaymentViewController>(nav->topViewController());
      EXPECT_TRUE(vouchers);
      if (!vouchers) return s;
      vouchers->textFields()[0]->setText("1234567890");
      vouchers->textFields()[1]->setText("1234567891");
      EXPECT_TRUE(driver->tapText("确认支付"));
    } else if (path != Path::CashReservation) {
      driver->advance(1);
      auto verify = s->memberVerifyController();
      EXPECT_TRUE(verify);
      if (!verify) return s;
      EXPECT_TRUE(driver->typeInto(verify->cardPassTextField(), "258369"));
      EXPECT_TRUE(driver->tap(verify->confirmButton()));
      EXPECT_TRUE(driver->runUntil([&] { return s->memberConfirmViewController() != nullptr; }));
      driver->advance(1);
      if (beforeConfirming) beforeConfirming();
      EXPECT_TRUE(driver->tap(s->memberConfirmViewController()->confirmButton()));
    }
    return s;
  }

  // The one alert, once it has come.
  rg::testing::AlertInfo alert() {
    EXPECT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }, 20));
    auto alerts = driver->visibleAlerts();
    EXPECT_EQ(alerts.size(), 1u);
    return alerts.empty() ? rg::testing::AlertInfo{} : alerts[0];
  }

  // What the customer is told may have been paid or reserved: two tickets of seats 1 and 2 of
  // row 2 of the day's first show, 27.00 each by card, 32.00 each with the fee otherwise.
  static std::string notice(Path path) {
    switch (path) {
      case Path::CardPurchase:
        return "支付结果未知，会员卡可能已扣款（会员卡尾号001，共￥54.00）。请点“重试”确认结果，"
               "不会重复扣款；也可到“我的订单”中查看。";
      case Path::CardReservation:
        return "预订结果未知，座位可能已预订（会员卡尾号001，2排1号、2排2号，共￥54.00）。"
               "请点“重试”确认结果，不会重复预订；也可到“我的订单”中查看。";
      case Path::CashReservation:
        return "预订结果未知，座位可能已预订（2排1号、2排2号，共￥64.00）。请点“重试”确认结果，"
               "不会重复预订；也可到“我的订单”中查看。";
      case Path::Vouchers:
        return "支付结果未知，电子券可能已使用（1234567890、1234567891，共2张）。请点“重试”确认"
               "结果，不会重复使用；也可到“我的订单”中查看。";
    }
    return "";
  }

  std::shared_ptr<rg::testing::AnswerRewritingTransport> counting;
  std::shared_ptr<rg::testing::ShortTimeoutTransport> timeouts;
  std::shared_ptr<VTVoucherPaymentViewController> vouchers;
  std::function<void()> beforeConfirming;
};

class LostCheckoutRow : public LostCheckout, public ::testing::WithParamInterface<size_t> {
 protected:
  const LostCase& row() const { return kLostCases[GetParam()]; }
};

INSTANTIATE_TEST_SUITE_P(Faults, LostCheckoutRow,
                         ::testing::Range<size_t>(0, std::size(kLostCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return rg::testing::testNameOf(kLostCases[info.param].name);
                         });

// The service booked and its answer was lost: the customer is told the checkout's outcome is
// unknown, what may have been paid or reserved, that "重试" does not do it twice and where to
// look. "返回" sends nothing more: no expiry undoes the order, and paying again only tells of it
// once more. "重试" then gets the booking made: paid once, the paid screen, one text message.
TEST_P(LostCheckoutRow, IsToldAsOfUnknownOutcomeAndItsRetryPaysOnce) {
  const LostCase& c = row();
  const char* action = actionOf(c.path);
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  sandbox->setFault(action, c.fault);
  if (c.fault.kind == Fault::Kind::Delay) timeouts->shorten(action, kGivesUpAfter);
  VTTicketOrderPtr order;
  auto s = checkout(c.path, order);
  ASSERT_TRUE(order);
  const std::string number = order->orderNo();
  const std::string told = notice(c.path);

  auto lost = alert();
  EXPECT_EQ(lost.title, "错误");
  EXPECT_EQ(lost.message, std::string(c.said) + "\n" + told);
  EXPECT_EQ(lost.buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_EQ(order->status, VTTicketOrderStatusOutcomeUnknown);
  EXPECT_EQ(storedStatus(number), VTTicketOrderStatusOutcomeUnknown);
  // The service did book (a time-out may come before the sandbox has ended its part).
  EXPECT_TRUE(driver->runUntil([&] { return sandbox->bookingCount() == 1; }, 5));
  EXPECT_EQ(sandbox->bookingCount(), 1);
  EXPECT_EQ(counting->sent(action), 1);

  // "返回": nothing more is sent, no expiry undoes the order, and paying again only tells of it.
  ASSERT_TRUE(driver->answerAlert("返回"));
  const int sent = counting->sent();
  driver->advance(14 * 60);
  EXPECT_FALSE(s->timer());
  EXPECT_TRUE(driver->visibleAlerts().empty()) << driver->visibleAlerts()[0].message;
  if (c.path == Path::Vouchers)
    ASSERT_TRUE(driver->tapText("确认支付"));
  else
    ASSERT_TRUE(driver->tap(s->payButton()));
  auto again = alert();
  EXPECT_EQ(again.message, told);
  EXPECT_EQ(again.buttons, (std::vector<std::string>{"返回", "重试"}));
  driver->advance(1);
  EXPECT_EQ(counting->sent(), sent);
  EXPECT_EQ(unlocks, 0);
  EXPECT_EQ(order->status, VTTicketOrderStatusOutcomeUnknown);

  // "重试" sends the same checkout: the booking made, paid once, one text message.
  sandbox->clearFault(action);
  timeouts->lift();
  ASSERT_TRUE(driver->answerAlert("重试"));
  ASSERT_TRUE(paid());
  EXPECT_EQ(order->status, VTTicketOrderStatusPaid);
  EXPECT_EQ(storedStatus(number), VTTicketOrderStatusPaid);
  EXPECT_EQ(order->orderNo(), number);
  EXPECT_EQ(counting->sent(action), 2);
  EXPECT_EQ(sandbox->bookingCount(), 1);
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"),
            c.path == Path::CardPurchase ? 5400 : 0);
  ASSERT_TRUE(order->confirmationId);
  auto listed = serviceOrders();
  EXPECT_EQ(listed[number], *order->confirmationId);
  ASSERT_TRUE(driver->runUntil([&] { return !sandbox->lastMessageTo("13800138000").empty(); }, 20));
  driver->advance(2);
  EXPECT_EQ(counting->sent("messageSender"), 1);
  EXPECT_NE(sandbox->lastMessageTo("13800138000").find(*order->confirmationId), std::string::npos);
}

// Left after "返回": the order whose outcome is unknown keeps its seats (no release from the
// confirmation or from seat selection), and the user's order list shows it with its pickup number.
TEST_F(LostCheckout, LeavingAnOrderOfUnknownOutcomeKeepsItsSeats) {
  sandbox->setFault("fixMemberCardOrder", kCut);
  VTTicketOrderPtr order;
  auto s = checkout(Path::CardPurchase, order);
  ASSERT_EQ(alert().title, "错误");
  ASSERT_TRUE(driver->answerAlert("返回"));
  const std::string number = order->orderNo();
  const int releases = counting->sent("phoneUnlockSeatV1");
  ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("base.back")));
  driver->advance(1);
  EXPECT_EQ(unlocks, 0);
  auto seatsScreen = std::dynamic_pointer_cast<VTSeatingViewController>(nav->topViewController());
  ASSERT_TRUE(seatsScreen);
  s.reset();
  seatsScreen.reset();
  nav->popViewControllerAnimated(false);  // seat selection let go
  driver->advance(1);
  EXPECT_EQ(counting->sent("phoneUnlockSeatV1"), releases);
  EXPECT_EQ(order->status, VTTicketOrderStatusOutcomeUnknown);
  auto listed = serviceOrders();
  ASSERT_TRUE(listed.count(number));
  EXPECT_FALSE(listed[number].empty());
  EXPECT_EQ(sandbox->bookingCount(), 1);
}

// A card purchase the service refused (the seats' lock had run out) whose answer was lost: told as
// of unknown outcome, and once retried, as the refusal it is; the pay button then pays again.
TEST_F(LostCheckout, ARetryRefusedIsToldAsTheRefusalAndThePurchaseCanBePaidAgain) {
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  beforeConfirming = [&] {
    sandbox->advanceClock(901);
    sandbox->setFault("fixMemberCardOrder", kServerError);
  };
  VTTicketOrderPtr order;
  auto s = checkout(Path::CardPurchase, order);
  auto lost = alert();
  EXPECT_EQ(lost.message.rfind("服务器出错（500 内部服务器错误）。\n支付结果未知", 0), 0u)
      << lost.message;
  EXPECT_EQ(sandbox->bookingCount(), 0);
  sandbox->clearFault("fixMemberCardOrder");
  ASSERT_TRUE(driver->answerAlert("重试"));
  driver->advance(0.1);
  auto refused = alert();
  EXPECT_EQ(refused.title, "错误");
  EXPECT_EQ(refused.message, "提示信息：锁座已超时，请重新选座");
  EXPECT_EQ(refused.buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_EQ(order->status, VTTicketOrderStatusFailed);
  EXPECT_FALSE(order->keepsSeatsLocked());
  EXPECT_EQ(sandbox->cardBalanceCents("8800000001"), balance);
  ASSERT_TRUE(driver->answerAlert("返回"));
  ASSERT_TRUE(driver->tap(s->payButton()));
  driver->advance(1);
  EXPECT_TRUE(s->memberVerifyController());  // the card's password is asked again
  EXPECT_TRUE(driver->visibleAlerts().empty());
}

}  // namespace
