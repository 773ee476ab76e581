// The order confirmation screen through the driver on the manual clock, against the sandbox:
// count-down and expiry, the lock lost to another buyer, the ticket type choice, the fee rules per
// method, cash and wallet payment to the paid screen, and the text message.
#include "platform/render/WindowHost.h"
#include "platform/testing/AnswerRewritingTransport.h"
#include "src/payment/VTPaymentStoryboards.h"
#include "src/ticketing/testing/CheckoutTestSupport.h"

using namespace rg;
using namespace checkouttest;

namespace {

class Confirmation : public CheckoutTest {
 protected:
  // The first show's order of `n` seats locked, each a seat no earlier call took (rows 4 to 6 of
  // the first section), so every case of a table books seats of its own.
  VTTicketOrderPtr lockedOrderOfOwnSeats(int n) {
    static constexpr int kColumns[] = {1, 2, 3, 5, 6, 7, 8, 10, 11, 12};  // 4 and 9 are aisles
    auto o = makeOrder(n);
    for (auto& seat : *o->lockSeats) {
      seat->rowNum = 4 + nextSeat_ / 10;
      seat->columnNum = kColumns[nextSeat_++ % 10];
      seat->rowId = std::to_string(seat->rowNum);
      seat->columnId = std::to_string(seat->columnNum);
    }
    lock(o);
    return o;
  }

  // The operator's settings offering every type of a price answer, pre-filled or not, with `more`.
  void offerEveryType(bool preFill, std::map<std::string, std::string> more = {}) {
    more.insert({{"MarketPriceFlg", "N"},
                 {"ScreenTicketType", "<ScreenTicketType screen=\"N\"></ScreenTicketType>"},
                 {"TicketTypeAutoSelect", preFill ? "Y" : "N"}});
    setOperator(more);
  }

  // The sandbox answering through `answers` from now on, the first show's order of one seat of
  // its own on the confirmation screen, with the configuration of cinema `id`/`link` as answered.
  std::shared_ptr<VTTicketingViewController> openWithOwnSeat(
      const std::shared_ptr<net::HttpTransport>& answers, VTTicketOrderPtr& o,
      const std::string& id = "101", const std::string& link = "1001") {
    net::HttpClient::shared().setTransport(answers);
    o = lockedOrderOfOwnSeats(1);
    return open(o, cinemaConfig(id, link));
  }

  // One more ticket of the type named `name`, by the plus of its row; the row's cell, or none
  // when no row offers the type.
  std::shared_ptr<TableViewCell> takeOne(const std::shared_ptr<VTTicketingViewController>& s,
                                         const std::string& name) {
    const auto& types = s->ticketTypes();
    auto type = std::find_if(types.begin(), types.end(),
                             [&](const VTTicketTypePtr& t) { return t->name == name; });
    if (type == types.end()) return nullptr;
    auto cell = s->ticketPriceTableView()->cellForRowAtIndexPath(
        {0, static_cast<int>(type - types.begin())});
    auto plus = cell ? cell->contentView()->viewWithTag(244) : nullptr;
    if (!plus) return nullptr;
    // Scrolled to, as a person would, when the row lies below the screen's edge.
    const Rect r = plus->convertRectToView(plus->bounds(), nullptr);
    auto scroll = s->scrollView();
    if (r.maxY() > 480 && scroll)
      scroll->setContentOffset({0, scroll->contentOffset().y + r.maxY() - 400});
    return driver->tap(plus) ? cell : nullptr;
  }

  // The paid-ticket screen on top once the payment is through (none when it never comes).
  std::shared_ptr<VTTicketPaidViewController> paidScreen() {
    std::shared_ptr<VTTicketPaidViewController> paid;
    driver->runUntil(
        "the paid-ticket screen",
        [&] {
          paid = std::dynamic_pointer_cast<VTTicketPaidViewController>(nav->topViewController());
          return paid != nullptr;
        },
        20);
    return paid;
  }

  // The pay action refused with the alert "提示" holding `message` and its one button, answered:
  // nothing more was asked of the services and the order and the screen are as they were.
  void expectRefusedBeforeSending(const std::shared_ptr<VTTicketingViewController>& s,
                                  const VTTicketOrderPtr& o,
                                  const rg::testing::AnswerRewritingTransport& sending, int sent,
                                  const std::string& message, const std::string& button) {
    const int32_t status = o->status;
    auto alerts = driver->visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "提示");
    EXPECT_EQ(alerts[0].message, message);
    EXPECT_EQ(alerts[0].buttons, std::vector<std::string>{button});
    ASSERT_TRUE(driver->answerAlert(button));
    driver->advance(1);
    EXPECT_EQ(sending.sent(), sent);
    EXPECT_EQ(o->status, status);
    EXPECT_EQ(nav->topViewController(), s);
    EXPECT_TRUE(s->huds().empty());
  }

  int nextSeat_ = 0;
};

// The sandbox for everything but the text message, which is refused and counted.
class RefusingMessages final : public net::HttpTransport {
 public:
  explicit RefusingMessages(std::shared_ptr<net::HttpTransport> inner) : inner_(std::move(inner)) {}
  std::optional<net::HttpResponse> send(const net::HttpRequest& request, Error* error,
                                        const std::atomic<bool>* cancelled) override {
    if (request.headers.empty() || request.body.find("<messageSender") == std::string::npos)
      return inner_->send(request, error, cancelled);
    ++messages;
    if (error) *error = Error("RGHttpErrorDomain", -1004, "无法连接服务器");
    return std::nullopt;
  }
  std::atomic<int> messages{0};

 private:
  std::shared_ptr<net::HttpTransport> inner_;
};

std::vector<std::string> typeNames(const VTTicketingViewController& s) {
  std::vector<std::string> names;
  for (const auto& t : s.ticketTypes()) names.push_back(t->name.value_or(""));
  return names;
}

TEST_F(Confirmation, CountDownReadsMinutesAndSecondsAndExpiresToTheSeatSelection) {
  auto o = makeOrder(2);
  lock(o);
  auto s = open(o, cinemaConfig("102", "1002"));  // no card method: no card list
  EXPECT_EQ(s->title(), "购票方式");
  ASSERT_TRUE(s->endTime());
  const double total = std::chrono::duration<double>(*s->endTime() - dates::now()).count();
  EXPECT_GT(total, 779);
  EXPECT_LE(total, 780);
  // Minutes and seconds without leading zeros, read at each tick.
  driver->advance(1);
  const int64_t r = static_cast<int64_t>(total - 1);
  EXPECT_EQ(s->timeLeftLabel()->text(), std::to_string(r / 60) + ":" + std::to_string(r % 60));
  ASSERT_TRUE(driver->runUntil([&] { return s->timeLeftLabel()->text() == "9:5"; }, 300, 0.5));
  const double left = std::chrono::duration<double>(*s->endTime() - dates::now()).count();
  EXPECT_GE(left, 544);
  EXPECT_LT(left, 546);
  // Expiry while another screen is on top: the alert still comes.
  auto picker = std::make_shared<ViewController>();
  nav->pushViewController(picker, false);
  driver->advance(left - 1.5);
  EXPECT_TRUE(driver->visibleAlerts().empty());
  EXPECT_TRUE(s->timer());
  driver->advance(2);
  ASSERT_EQ(driver->visibleAlerts().size(), 1u);
  auto alert = driver->visibleAlerts()[0];
  EXPECT_EQ(alert.title, "警告");
  EXPECT_EQ(alert.message, "该笔交易的有效时间已过，交易撤销并返回！");
  EXPECT_EQ(alert.buttons, std::vector<std::string>{"返回"});
  EXPECT_FALSE(s->timer());
  EXPECT_EQ(unlocks, 0);
  ASSERT_TRUE(driver->answerAlert("返回"));
  driver->advance(1);
  EXPECT_EQ(unlocks, 1);
  EXPECT_EQ(nav->topViewController(), seating);         // position 2
  EXPECT_EQ(sandbox->lockedSeatCount("1001", "1"), 2);  // seat selection releases them
}

TEST_F(Confirmation, CountDownStopsOnceTheOrderIsPaidAndBackUnlocks) {
  auto o = makeOrder(1);
  lock(o);
  auto s = open(o, cinemaConfig("102", "1002"));
  ASSERT_TRUE(s->timer());
  o->status = VTTicketOrderStatusPaid;
  driver->advance(1.1);
  EXPECT_FALSE(s->timer());
  driver->advance(13 * 60);
  EXPECT_TRUE(driver->visibleAlerts().empty());
  o->status = VTTicketOrderStatusSeatsLocked;
  s->goBack();
  driver->advance(1);
  EXPECT_EQ(unlocks, 1);
  EXPECT_EQ(nav->topViewController(), seating);
}

TEST_F(Confirmation, SeatsTakenOrLockLostGoBackToChooseAgain) {
  struct Case {
    const char* name;
    int32_t status;
    bool takenByOther;
    std::string message;
  };
  for (const Case& c :
       {Case{"seat selection saw them taken", VTLockSeatStatusTaken, false, "座位已被他人选择！"},
        Case{"the second lock finds them taken", VTLockSeatStatusFailed, true,
             "提示信息：座位已被他人选择！"}}) {
    SCOPED_TRACE(c.name);
    unlocks = 0;
    auto o = makeOrder(2);
    if (c.takenByOther) {
      auto other = makeOrder(2);
      VTUser::sharedUser()->setUserName(std::string("zhangsan"));
      lock(other);
      VTUser::sharedUser()->setUserName(std::string("testuser"));
    }
    o->lockSeatStatus = c.status;
    auto s = open(o, cinemaConfig("102", "1002"));
    pick(s, Value(VTPaymentMethodAlipayApp));
    ASSERT_EQ(o->ticketTypes.size(), 2u);
    ASSERT_TRUE(driver->tap(s->payButton()));
    ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }));
    auto alert = driver->visibleAlerts()[0];
    EXPECT_EQ(alert.title, "错误");
    // The service's code 3 reads as the result list's text for it.
    if (!c.takenByOther) EXPECT_EQ(alert.message, c.message);
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"返回重选"});
    EXPECT_EQ(o->status == VTTicketOrderStatusPaymentCreated, false);
    ASSERT_TRUE(driver->answerAlert("返回重选"));
    driver->advance(1);
    EXPECT_EQ(nav->topViewController(), seating);
    EXPECT_EQ(unlocks, 0);
    EXPECT_EQ(rg::kits::AlipayKit::shared().handOverCount(), 0);
    sandbox->advanceClock(901);  // the other buyer's lock runs out
  }
}

TEST_F(Confirmation, TicketTypeChoiceAllowanceStepperAndFold) {
  setOperator({{"MarketPriceFlg", "Y"}, {"TicketTypeAutoSelect", "Y"}});
  auto o = makeOrder(3);
  lock(o);
  auto s = open(o, cinemaConfig("102", "1002"));
  EXPECT_EQ(s->paymentMethodLabel()->text(), "请选择购票方式");
  pick(s, Value(VTPaymentMethodAlipayApp));
  EXPECT_EQ(s->paymentMethodLabel()->text(), "支付宝安全购票");
  // Offered without a card: the first and third names of the list (the second is the card's),
  // market-price types only; discount types first, then pre-filled up to the discount allowance.
  EXPECT_EQ(typeNames(*s), (std::vector<std::string>{"普通票", "学生票"}));
  EXPECT_EQ(s->ticketTypeNums(), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(s->maxDisTkts(), 2);
  ASSERT_EQ(o->ticketTypes.size(), 3u);
  driver->advance(1);
  auto table = s->ticketPriceTableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 2);
  auto cell = table->cellForRowAtIndexPath({0, 1});
  ASSERT_TRUE(cell);
  EXPECT_EQ(std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(240))->text(),
            "学生票");
  EXPECT_EQ(std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(241))->text(),
            "￥30.00");
  EXPECT_EQ(std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(242))->text(),
            "2 张");
  // Every seat has a ticket: plus is refused.
  ASSERT_TRUE(driver->tap(cell->contentView()->viewWithTag(244)));
  EXPECT_TRUE(showsToast("超过可选票数"));
  driver->advance(2);  // the toast goes
  // A free seat, but the discount allowance (2) is used up.
  auto normal = table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(driver->tap(normal->contentView()->viewWithTag(243)));
  EXPECT_EQ(s->ticketTypeNums(), (std::vector<int64_t>{0, 2}));
  EXPECT_EQ(o->ticketTypes.size(), 2u);
  driver->advance(2);
  ASSERT_TRUE(driver->tap(table->cellForRowAtIndexPath({0, 1})->contentView()->viewWithTag(244)));
  EXPECT_TRUE(showsToast("超过可选票数"));
  EXPECT_EQ(s->ticketTypeNums(), (std::vector<int64_t>{0, 2}));
  driver->advance(2);
  ASSERT_TRUE(driver->tap(table->cellForRowAtIndexPath({0, 0})->contentView()->viewWithTag(244)));
  EXPECT_EQ(s->ticketTypeNums(), (std::vector<int64_t>{1, 2}));
  // Alipay's fixed fee of 2.50 per ticket is in the total.
  EXPECT_EQ(s->totalFeeLabel()->text(), "￥112.50 （含手续费）");
  // Folding shows the chosen types only, chosen types first.
  s->extendsTicket();
  EXPECT_FALSE(s->extends());
  EXPECT_EQ(s->foldNum(), 2);
  s->extendsTicket();
  EXPECT_TRUE(s->extends());
}

// A ticket price is read as the decimal number it is, as the goods checkout reads its prices; one
// that names no amount payable in fen is shown as such, makes no total, and is refused before
// anything is sent.
TEST_F(Confirmation, TicketPricesAreReadAsDecimalNumbersAndOthersAreRefusedClearly) {
  offerEveryType(false);
  struct Case {
    const char* price;
    const char* shown;
    const char* total;
    const char* refusal;  // nothing: paid through the wallet
  } cases[] = {
      {"45.00", "￥45.00", "￥47.50 （含手续费）", nullptr},
      {"4.5E1", "￥45.00", "￥47.50 （含手续费）", nullptr},
      {"45.005", "价格有误", "价格有误", "票类“普通票”的价格“45.005”无法识别，暂不能结算！"},
      {"四十五", "价格有误", "价格有误", "票类“普通票”的价格“四十五”无法识别，暂不能结算！"},
      {"-45", "价格有误", "价格有误", "票类“普通票”的价格“-45”无法识别，暂不能结算！"},
      // The largest price the reader takes: the fee on top of it is more than a total can hold.
      {"92233720368547757", "￥92233720368547757.00", "价格有误", kVTTotalTooLargeRefusal},
  };
  int bookings = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.price);
    // The price of the 45.00 type written as the case's price in every price answer.
    auto rewriting = std::make_shared<rg::testing::AnswerRewritingTransport>(
        transport, "qryPrice", "price", "45.00", c.price);
    VTTicketOrderPtr o;
    auto s = openWithOwnSeat(rewriting, o, "102", "1002");  // wallet and voucher only
    pick(s, Value(VTPaymentMethodAlipayApp));
    auto cell = takeOne(s, "普通票");
    ASSERT_TRUE(cell);
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(241))->text(),
              c.shown);
    EXPECT_EQ(s->totalFeeLabel()->text(), c.total);
    ASSERT_EQ(o->ticketTypes.size(), 1u);
    const int sent = rewriting->sent();
    ASSERT_TRUE(driver->tap(s->payButton()));
    if (c.refusal) {
      expectRefusedBeforeSending(s, o, *rewriting, sent, c.refusal, "确定");
    } else {
      ASSERT_TRUE(paidScreen());
      EXPECT_EQ(o->status, VTTicketOrderStatusPaid);
      EXPECT_EQ(o->ticketTypes[0]->price, 4500);
      EXPECT_EQ(sandbox->bookingCount(), ++bookings);
    }
  }
  EXPECT_EQ(rg::kits::AlipayKit::shared().handOverCount(), bookings);
  net::HttpClient::shared().setTransport(transport);
}

// The cinema's fee is read as ticket prices are, exactly and an exponent allowed; a fee that names
// no amount payable in fen shows "价格有误", makes no total and is refused before anything is sent.
TEST_F(Confirmation, TheCinemaFeeIsReadAsPricesAreAndOneThatNamesNoAmountIsRefused) {
  offerEveryType(false, {{"Fixedfee", "0"}});
  struct Case {
    const char* fee;      // cinema 1002's fee of 5.00 once per order, written so
    const char* line;     // the fee line
    const char* total;    // one ticket of 45.00 and the fee
    const char* feeList;  // what the payment carries; nothing: refused
  } cases[] = {
      {"5E0", "5.00元  （手续费）", "￥50.00 （含手续费）", "5.00"},
      {".5", "0.50元  （手续费）", "￥45.50 （含手续费）", "0.50"},
      {"3.5E0", "3.50元  （手续费）", "￥48.50 （含手续费）", "3.50"},
      {"3.505", "价格有误", "价格有误", nullptr},
      {"0.995", "价格有误", "价格有误", nullptr},
      {"-5", "价格有误", "价格有误", nullptr},
      {"五元", "价格有误", "价格有误", nullptr},
  };
  int bookings = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fee);
    auto rewriting = rg::testing::AnswerRewritingTransport::elementText(
        transport, "qryCinemaConfig", "ticketFee", "5.00", c.fee);
    VTTicketOrderPtr o;
    auto s = openWithOwnSeat(rewriting, o, "102", "1002");
    pick(s, Value(VTPaymentMethodAlipayApp));
    ASSERT_TRUE(takeOne(s, "普通票"));
    EXPECT_EQ(s->ticketFeeLabel()->text(), c.line);
    EXPECT_EQ(s->totalFeeLabel()->text(), c.total);
    const int sent = rewriting->sent();
    ASSERT_TRUE(driver->tap(s->payButton()));
    if (!c.feeList) {
      expectRefusedBeforeSending(s, o, *rewriting, sent,
                                 std::string("影院手续费“") + c.fee + "”无法识别，暂不能结算！",
                                 "确定");
      continue;
    }
    ASSERT_TRUE(paidScreen());
    EXPECT_EQ(o->status, VTTicketOrderStatusPaid);
    EXPECT_EQ(o->feeList(), c.feeList);
    EXPECT_EQ(sandbox->bookingCount(), ++bookings);
  }
  net::HttpClient::shared().setTransport(transport);
}

// A count card pays in uses: the uses of a ticket are read as prices are, and uses that name no
// number of hundredths are refused once the card shows it counts uses, before it is charged.
TEST_F(Confirmation, CardUsesAreReadAsDecimalNumbersAndOthersAreRefusedClearly) {
  VTRegisterPaymentStoryboards();  // the card's pop-ups
  offerEveryType(false);
  auto countCard = VTXMLDocument::documentWithXMLString(
      "<cardRelation><cardFacadeCd>8800000021</cardFacadeCd></cardRelation>");
  struct Case {
    const char* uses;  // a ticket's uses, "1" in the sandbox's answers, written so
    const char* paid;  // the paid screen's amount; nothing: refused
  } cases[] = {
      {"2E0", "应付总额：￥45.00（次数：2）"},
      {"1.505", nullptr},
      {"-1", nullptr},
      {"一次", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uses);
    auto rewriting = std::make_shared<rg::testing::AnswerRewritingTransport>(
        transport, "qryPrice", "consumeTimes", "1", c.uses);
    VTTicketOrderPtr o;
    auto s = openWithOwnSeat(rewriting, o);
    ASSERT_TRUE(idle(s));  // the customer's cards, the first of them chosen
    pick(s, Value::object(countCard->rootElement()));
    ASSERT_TRUE(takeOne(s, "普通票"));
    ASSERT_TRUE(driver->tap(s->payButton()));
    driver->advance(1);
    auto verify = s->memberVerifyController();
    ASSERT_TRUE(verify);
    ASSERT_TRUE(driver->typeInto(verify->cardPassTextField(), "135246"));
    const int sent = rewriting->sent() + 1;  // and the card's details
    ASSERT_TRUE(driver->tap(verify->confirmButton()));
    ASSERT_TRUE(driver->runUntil(
        [&] { return s->memberConfirmViewController() || !driver->visibleAlerts().empty(); }));
    if (!c.paid) {
      EXPECT_FALSE(s->memberConfirmViewController());
      expectRefusedBeforeSending(
          s, o, *rewriting, sent,
          std::string("票类“普通票”的消耗次数“") + c.uses + "”无法识别，暂不能结算！", "返回");
      EXPECT_EQ(rewriting->sent("fixMemberCardOrder"), 0);
      continue;
    }
    driver->advance(1);
    auto confirm = s->memberConfirmViewController();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->totalLabel()->text(), "2");
    ASSERT_TRUE(driver->tap(confirm->confirmButton()));
    auto paid = paidScreen();
    ASSERT_TRUE(paid);
    EXPECT_EQ(paid->totalPriceLabel()->text(), c.paid);
  }
  net::HttpClient::shared().setTransport(transport);
}

// A type whose price names no amount is offered after every payable type and is never pre-filled:
// the pre-filled tickets are ones the customer can pay.
TEST_F(Confirmation, ATypeWithoutAReadablePriceComesLastAndIsNeverPreFilled) {
  offerEveryType(true);
  struct Case {
    const char* name;
    const char *from, *to;  // a price of the sandbox's answers, written so
    std::vector<std::string> shown;
    std::vector<int64_t> counts;
    const char* total;
  } cases[] = {
      {"a discount type",
       "30.00",
       "三十",
       {"普通票", "儿童票", "贵宾票", "学生票"},
       {1, 2, 0, 0},
       "￥102.50 （含手续费）"},
      {"a normal type",
       "45.00",
       "四十五",
       {"贵宾票", "儿童票", "学生票", "普通票"},
       {1, 2, 0, 0},
       "￥137.50 （含手续费）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net::HttpClient::shared().setTransport(std::make_shared<rg::testing::AnswerRewritingTransport>(
        transport, "qryPrice", "price", c.from, c.to));
    auto o = lockedOrderOfOwnSeats(3);
    auto s = open(o, cinemaConfig("102", "1002"));
    pick(s, Value(VTPaymentMethodAlipayApp));
    EXPECT_EQ(typeNames(*s), c.shown);
    EXPECT_EQ(s->ticketTypeNums(), c.counts);
    ASSERT_EQ(o->ticketTypes.size(), 3u);
    EXPECT_EQ(s->totalFeeLabel()->text(), c.total);
  }
  net::HttpClient::shared().setTransport(transport);
}

TEST_F(Confirmation, ScreeningRulesOfThePriceAnswer) {
  const std::string weekday = VTTicketingViewController::getChinaWeekForSystemWeek(
      dates::components(*VTString::formatDateString(sandboxToday())).weekday);
  struct Case {
    const char* name;
    std::map<std::string, std::string> settings;
    bool card;
    std::vector<std::string> offered;  // display order
  };
  const std::string noScreen = "<ScreenTicketType screen=\"N\"></ScreenTicketType>";
  const Case cases[] = {
      {"every type",
       {{"MarketPriceFlg", "N"}, {"ScreenTicketType", noScreen}},
       false,
       {"儿童票", "学生票", "普通票", "贵宾票"}},
      {"market-price types only",
       {{"MarketPriceFlg", "Y"}, {"ScreenTicketType", noScreen}},
       false,
       {"儿童票", "学生票", "普通票"}},
      {"names for another payment", {{"MarketPriceFlg", "N"}}, false, {"学生票", "普通票"}},
      {"names for a card", {{"MarketPriceFlg", "N"}}, true, {"儿童票", "普通票"}},
      {"discount weekday: the dearest of each kind",
       {{"MarketPriceFlg", "N"},
        {"ScreenMBCTickeTypeForDiscount", "<ScreenMBCTickeTypeForDiscount screen=\"Y\"><Date>" +
                                              weekday + "</Date></ScreenMBCTickeTypeForDiscount>"}},
       false,
       {"学生票", "贵宾票"}},
      {"another weekday",
       {{"MarketPriceFlg", "N"},
        {"ScreenTicketType", noScreen},
        {"ScreenMBCTickeTypeForDiscount", "<ScreenMBCTickeTypeForDiscount screen=\"Y\"><Date>" +
                                              std::to_string(std::stoi(weekday) % 7 + 1) +
                                              "</Date></ScreenMBCTickeTypeForDiscount>"}},
       false,
       {"儿童票", "学生票", "普通票", "贵宾票"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setOperator(c.settings);
    auto o = makeOrder(1);
    auto s = open(o, cinemaConfig("102", "1002"));
    if (c.card) {
      auto card = VTXMLDocument::documentWithXMLString(
          "<cardRelation><cardFacadeCd>8800000001</cardFacadeCd></cardRelation>");
      pick(s, Value::object(card->rootElement()));
      EXPECT_EQ(s->paymentMethodLabel()->text(), "会员卡购票-尾号001");
    } else {
      pick(s, Value(VTPaymentMethodCash));
    }
    EXPECT_EQ(typeNames(*s), c.offered);
  }
}

TEST_F(Confirmation, FeeRulesFollowTheMethod) {
  struct Case {
    const char* name;
    std::string link, id;
    std::string fixedFee;
    int32_t method;
    std::string text;
    bool red;
    int64_t feeCents;  // for two tickets
  };
  const Case cases[] = {
      {"wallet with the fixed fee", "1002", "102", "2.5", VTPaymentMethodAlipayApp,
       "每张影票2.50元  （手续费）", true, 500},
      {"wallet without fixed fee, cinema fee per order", "1002", "102", "0",
       VTPaymentMethodAlipayApp, "5.00元  （手续费）", true, 500},
      {"voucher", "1002", "102", "2.5", VTPaymentMethodVoucher, "无手续费", false, 0},
      {"cash, cinema fee per ticket", "1001", "101", "2.5", VTPaymentMethodCash,
       "每张影票2.00元 （手续费）", true, 400},
      {"cinema without fee", "2001", "201", "0", VTPaymentMethodCash, "无手续费", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setOperator({{"Fixedfee", c.fixedFee}});
    auto o = makeOrder(2);  // the show of cinema 1001 under each cinema's configuration
    auto s = open(o, cinemaConfig(c.id, c.link));
    // Member-card configurations ask for the cards first; their answer comes before the choice.
    ASSERT_TRUE(idle(s));
    for (auto& a : driver->visibleAlerts()) (void)a, driver->answerAlert("返回");
    pick(s, Value(c.method));
    EXPECT_EQ(s->ticketFeeLabel()->text(), c.text);
    EXPECT_EQ(s->ticketFeeLabel()->textColor() == Color::white(), !c.red);
    ASSERT_EQ(o->ticketTypes.size(), 2u);
    EXPECT_EQ(o->totalOfFeePrice(), c.feeCents);
  }
  // A cinema fee per order stays per order after a fixed-fee method was chosen.
  setOperator({{"Fixedfee", "2.5"}});
  auto o = makeOrder(2);
  auto s = open(o, cinemaConfig("102", "1002"));
  pick(s, Value(VTPaymentMethodAlipayApp));
  EXPECT_EQ(o->totalOfFeePrice(), 500);
  pick(s, Value(VTPaymentMethodCash));
  EXPECT_EQ(s->ticketFeeLabel()->text(), "5.00元  （手续费）");
  EXPECT_EQ(o->totalOfFeePrice(), 500);
}

// A refused card list is a failure like any other, whatever its code (51650 too): the error alert
// with "返回" and "重试", nothing chosen and no price asked; "重试" asks for the list again, and
// a list that comes makes the choice.
TEST_F(Confirmation, ARefusedCardListIsAnErrorAndItsRetryAsksAgain) {
  auto refusing = std::make_shared<rg::testing::AnswerRewritingTransport>(
      transport, "phoneUserCardRelationMatchList", "result", "0", "51650");
  net::HttpClient::shared().setTransport(refusing);
  auto o = makeOrder(1);
  lock(o);
  auto s = open(o, cinemaConfig());  // member cards and the wallet offered
  ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }));
  auto alerts = driver->visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "错误");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_TRUE(s->paymentMethod().isNull());
  EXPECT_TRUE(s->memberCards().empty());
  EXPECT_EQ(s->paymentMethodLabel()->text(), "请选择购票方式");
  EXPECT_EQ(refusing->sent("qryPrice"), 0);
  EXPECT_EQ(refusing->sent("phoneUserCardRelationMatchList"), 1);

  net::HttpClient::shared().setTransport(transport);
  ASSERT_TRUE(driver->answerAlert("重试"));
  ASSERT_TRUE(idle(s));
  EXPECT_TRUE(driver->visibleAlerts().empty());
  EXPECT_EQ(s->memberCards().size(), 2u);
  ASSERT_TRUE(s->paymentCard());
  EXPECT_EQ(s->paymentMethodLabel()->text(), "会员卡购票-尾号001");
  net::HttpClient::shared().setTransport(transport);
}

// The payment-method picker is handed the choice, not the screen's cards: it shows the cards it
// loads itself, and hands them back with the choice.
TEST_F(Confirmation, ThePickerLoadsItsOwnCards) {
  VTRegisterPaymentStoryboards();  // the picker
  auto o = makeOrder(1);
  lock(o);
  auto s = open(o, cinemaConfig());
  ASSERT_TRUE(idle(s));
  ASSERT_EQ(s->memberCards().size(), 2u);
  s->transitionPaymentMethodController();
  auto picker = std::dynamic_pointer_cast<VTPaymentMethodViewController>(nav->topViewController());
  ASSERT_TRUE(picker);
  EXPECT_TRUE(picker->memberCards().empty());
  EXPECT_EQ(picker->valueForKey("select").asObject<VTXMLElement>(), s->paymentCard());
  driver->advance(1);
  ASSERT_TRUE(idle(picker));
  EXPECT_EQ(picker->memberCards().size(), 2u);
}

TEST_F(Confirmation, CashChecksTheMobileNumberThenPaysAndSendsTheMessage) {
  setOperator({{"TicketTypeAutoSelect", "Y"}});
  auto o = makeOrder(2);
  lock(o);
  auto s = open(o, cinemaConfig());
  ASSERT_TRUE(idle(s));
  while (!driver->visibleAlerts().empty()) driver->answerAlert("返回");  // no card service yet
  pick(s, Value(VTPaymentMethodCash), VTBookingMethodBook);
  EXPECT_EQ(s->paymentMethodLabel()->text(), "现金订票");
  s->viewDidAppear(false);  // back from the picker: the phone field is laid out
  EXPECT_FALSE(s->phoneNumInputView()->isHidden());
  EXPECT_EQ(s->phoneNumTextField()->text(), "13800138000");
  for (auto [typed, toast] : std::vector<std::pair<std::string, std::string>>{
           {"", "请输入手机号码！"}, {"12345", "请输入正确的手机号码！"}}) {
    s->phoneNumTextField()->setText(typed);
    ASSERT_TRUE(driver->tap(s->payButton()));
    EXPECT_TRUE(showsToast(toast)) << toast;
    EXPECT_TRUE(s->phoneNumTextField()->isFirstResponder());
    driver->advance(2);
  }
  s->phoneNumTextField()->resignFirstResponder();
  s->phoneNumTextField()->setText("+8613912345678");
  ASSERT_TRUE(driver->tap(s->payButton()));
  ASSERT_TRUE(driver->runUntil([&] {
    return std::dynamic_pointer_cast<VTTicketPaidViewController>(nav->topViewController()) !=
           nullptr;
  }));
  EXPECT_EQ(o->status, VTTicketOrderStatusPaid);
  EXPECT_EQ(o->phoneNo, "+8613912345678");
  ASSERT_TRUE(o->confirmationId);
  EXPECT_FALSE(s->timer());
  EXPECT_EQ(sandbox->bookingCount(), 1);
  EXPECT_EQ(sandbox->lockedSeatCount("1001", "1"), 0);
  ASSERT_TRUE(driver->runUntil([&] { return !sandbox->lastMessageTo("13912345678").empty(); }));
  EXPECT_EQ(sandbox->lastMessageTo("13912345678"),
            "您已成功预订2张银幕港天河影城的影票，开映时间：" + sandboxToday() +
                "   10:30，取票号：" + *o->confirmationId + "，请提前到场取票观看!");
  auto stored = store->fetch({"TicketOrderEntity", {{"orderNo", o->orderNo()}}, {}});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->integer("status"), VTTicketOrderStatusPaid);
}

TEST_F(Confirmation, CheckoutRefusedForAnExpiredLockOffersRetry) {
  auto o = makeOrder(1);
  lock(o);
  auto s = open(o, cinemaConfig());
  ASSERT_TRUE(idle(s));
  while (!driver->visibleAlerts().empty()) driver->answerAlert("返回");
  pick(s, Value(VTPaymentMethodCash));
  s->phoneNumTextField()->setText("13912345678");
  sandbox->advanceClock(901);
  ASSERT_TRUE(driver->tap(s->payButton()));
  ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }));
  auto alert = driver->visibleAlerts()[0];
  EXPECT_EQ(alert.title, "错误");
  EXPECT_NE(alert.message.find("锁座已超时"), std::string::npos) << alert.message;
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_EQ(o->status, VTTicketOrderStatusFailed);
  EXPECT_EQ(nav->topViewController(), s);
  EXPECT_EQ(sandbox->bookingCount(), 0);
}

TEST_F(Confirmation, WalletPaysConfirmsAndOpensThePaidScreen) {
  auto o = makeOrder(2);
  lock(o);
  auto s = open(o, cinemaConfig("102", "1002"));  // wallet and voucher only
  pick(s, Value(VTPaymentMethodAlipayApp));
  ASSERT_TRUE(driver->tap(s->payButton()));
  // Handed to the wallet, paid, and confirmed by the poller three seconds later.
  ASSERT_TRUE(driver->runUntil([&] { return o->status == VTTicketOrderStatusAlipayPaid; }, 20));
  EXPECT_FALSE(s->timer());
  EXPECT_GT(s->paymentId(), 0);
  ASSERT_TRUE(driver->runUntil(
      [&] {
        return std::dynamic_pointer_cast<VTTicketPaidViewController>(nav->topViewController()) !=
               nullptr;
      },
      20));
  EXPECT_EQ(o->status, VTTicketOrderStatusPaid);
  ASSERT_TRUE(o->confirmationId);
  EXPECT_EQ(sandbox->bookingCount(), 1);
  EXPECT_EQ(rg::kits::AlipayKit::shared().handOverCount(), 1);
}

TEST_F(Confirmation, WalletCancelledOrFailedLeavesTheOrderPayableAgain) {
  struct Case {
    const char* name;
    rg::kits::AlipayKit::Outcome outcome;
    bool alert;
  };
  for (const Case& c : {Case{"cancelled", rg::kits::AlipayKit::Outcome::Cancelled, false},
                        Case{"failed", rg::kits::AlipayKit::Outcome::Failed, true}}) {
    SCOPED_TRACE(c.name);
    rg::kits::AlipayKit::shared().setOutcome(c.outcome);
    auto o = makeOrder(1);
    lock(o);
    auto s = open(o, cinemaConfig("102", "1002"));
    pick(s, Value(VTPaymentMethodAlipayApp));
    ASSERT_TRUE(driver->tap(s->payButton()));
    ASSERT_TRUE(driver->runUntil([&] { return o->status == VTTicketOrderStatusAlipayFailed; }, 20));
    EXPECT_TRUE(s->huds().empty());
    EXPECT_EQ(driver->visibleAlerts().size(), c.alert ? 1u : 0u);
    if (c.alert) {
      EXPECT_EQ(driver->visibleAlerts()[0].title, "提示");
      driver->answerAlert("返回");
    }
    EXPECT_TRUE(s->timer());  // the count-down goes on
    EXPECT_EQ(sandbox->bookingCount(), 0);
    sandbox->advanceClock(901);
  }
}

TEST_F(Confirmation, TextMessageIsSentOnceMoreSilentlyWhenItFails) {
  auto refusing = std::make_shared<RefusingMessages>(transport);
  net::HttpClient::shared().setTransport(refusing);
  auto o = makeOrder(1);
  lock(o);
  auto s = open(o, cinemaConfig());
  ASSERT_TRUE(idle(s));
  while (!driver->visibleAlerts().empty()) driver->answerAlert("返回");
  pick(s, Value(VTPaymentMethodCash));
  s->phoneNumTextField()->setText("13912345678");
  ASSERT_TRUE(driver->tap(s->payButton()));
  ASSERT_TRUE(driver->runUntil([&] { return refusing->messages.load() == 2; }));
  driver->advance(2);
  EXPECT_EQ(refusing->messages.load(), 2);
  EXPECT_EQ(s->sendingMsgTimes(), 1);
  EXPECT_TRUE(driver->visibleAlerts().empty());
  EXPECT_TRUE(std::dynamic_pointer_cast<VTTicketPaidViewController>(nav->topViewController()));
}

// In the window the base back button's arrow is drawn left of the button's frame (its picture is
// inset past it); a click on the arrow goes back, on a base screen over the confirmation and on
// the confirmation itself, while a click in the bar's empty middle does nothing.
TEST_F(Confirmation, AClickOnTheDrawnBackArrowGoesBackAndOneInTheBarsMiddleDoesNothing) {
  auto o = makeOrder(1);
  lock(o);
  auto s = open(o, cinemaConfig("102", "1002"));
  auto above = std::make_shared<VTBaseViewController>();
  nav->pushViewController(above, false);
  driver->settle();
  rg::render::WindowHost host(driver->window());
  auto click = [&](Point p) {
    host.touchBegan(p.x, p.y);
    host.touchEnded(p.x, p.y);
    driver->advance(1);
  };
  const Rect bar = nav->navigationBar()->convertRectToView(nav->navigationBar()->bounds(), nullptr);
  // Where the arrow is drawn: the middle of the white of its picture on the dark bar, left of the
  // title.
  auto drawnArrow = [&]() -> std::optional<Point> {
    rg::render::Canvas canvas(320, 568, 2);
    rg::render::drawWindow(canvas, *driver->window());
    std::optional<Rect> white;
    for (int y = int(bar.minY() * 2); y < int(bar.maxY() * 2); ++y)
      for (int x = 0; x < 120; ++x) {
        const auto p = rg::render::unpack(canvas.pixel(x, y));
        if (p.r < 220 || p.g < 220 || p.b < 220) continue;
        const Rect dot{x / 2.0, y / 2.0, 0.5, 0.5};
        white = white ? white->unionWith(dot) : dot;
      }
    if (!white) return std::nullopt;
    return white->center();
  };
  for (const ViewControllerPtr& shown : {ViewControllerPtr(above), ViewControllerPtr(s)}) {
    SCOPED_TRACE(shown == s ? "the confirmation" : "a base screen");
    ASSERT_EQ(nav->topViewController().get(), shown.get());
    auto back = driver->findByAccessibilityIdentifier("base.back");
    ASSERT_TRUE(back);
    const auto arrow = drawnArrow();
    ASSERT_TRUE(arrow) << "no arrow drawn";
    EXPECT_LT(arrow->x, back->convertRectToView(back->bounds(), nullptr).minX())
        << "the arrow is drawn inside the button's frame";
    click({bar.midX(), bar.midY()});
    EXPECT_EQ(nav->topViewController().get(), shown.get()) << "the bar's middle went back";
    EXPECT_EQ(unlocks, 0);
    click(*arrow);
    EXPECT_NE(nav->topViewController().get(), shown.get()) << "the click on the arrow stayed";
  }
  EXPECT_EQ(nav->topViewController(), seating);
  EXPECT_EQ(unlocks, 1);
}

// Snapshot of the confirmation with the ticket types unfolded.
TEST_F(Confirmation, Snapshot) {
  setOperator({{"TicketTypeAutoSelect", "Y"}});
  auto o = makeOrder(3);
  lock(o);
  auto s = open(o, cinemaConfig("102", "1002"));
  pick(s, Value(VTPaymentMethodAlipayApp));
  s->viewDidAppear(false);
  driver->advance(1);
  EXPECT_TRUE(s->extends());
  snapshot("ticketing-confirmation");
}

}  // namespace
