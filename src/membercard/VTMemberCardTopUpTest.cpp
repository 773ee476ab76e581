// The card top-up opened from the card centre, on the manual clock against the in-process
// sandbox: the form's rules, the count-card picker, and the wallet payment with its poll.
#include "src/membercard/testing/CardScreensTest.h"
#include "src/membercard/testing/MemberCardTestSupport.h"

using namespace cardtest;

namespace {

TEST_F(CardScreensTest, TopUpFormMinimumAndMultipleRules) {
  struct Case {
    std::string rechargeTimes, amount, message;
  } cases[] = {// No multiple rule: the policy's minimum of 100.
               {"-1", "0", "请正确输入充值金额!"},
               {"-1", "abc", "请正确输入充值金额!"},
               {"-1", "50", "充值金额不能小于\"最小充值金额\"！"},
               {"-1", "100.5", ""},
               // Multiples of 100, shown as the minimum; no minimum check.
               {"100", "250", "输入金额只能是最低限额的倍数!"},
               {"100", "300", ""},
               // Zero or absent: no multiple rule, the policy's minimum holds.
               {"", "300", ""},
               {"0", "300", ""},
               {"0", "50", "充值金额不能小于\"最小充值金额\"！"},
               // Exact cents: 0.3 is a whole multiple of 0.1.
               {"0.1", "0.3", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rechargeTimes + "/" + c.amount);
    setOperator({{"RechargeTimes", c.rechargeTimes}});
    rg::testing::UIDriver driver;
    auto s = open<VTMemberCardBalanceReplenishViewController>(
        driver, "VTMemberCardBalanceReplenishViewController");
    EXPECT_EQ(s->title(), "会员卡充值");
    ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() != 0; }));
    const double times = std::atof(c.rechargeTimes.c_str());
    EXPECT_EQ(s->minInAmtLabel()->text(),
              times > 0 ? (c.rechargeTimes == "100" ? "100.00元" : "0.10元") : "100元");
    EXPECT_EQ(s->minInAmtStatus(), times > 0 ? 2 : 1);
    EXPECT_TRUE(s->countCardReplenishPriceButton()->isHidden());
    EXPECT_FALSE(s->mobileRow()->isHidden());  // the cinema allows the top-up message
    EXPECT_EQ(s->mobileTextField()->text(), "13800138000");
    s->replenishSumTextField()->setText(c.amount);
    EXPECT_EQ(s->checkData(), c.message.empty());
    if (!c.message.empty()) expectAlert(driver, c.message, "确认");
  }
}

// A stored-value card's minimum is read as prices are read (an exponent, a bare point, blanks) and
// shown as its policy writes it: an amount below it is refused and one at it goes on to the
// wallet. A minimum that cannot be read refuses every amount for the policy's value, never lets
// one through unchecked, and nothing is sent.
TEST_F(CardScreensTest, StoredValueMinimumIsReadByThePriceReader) {
  setOperator({{"RechargeTimes", "-1"}});
  walletConfirms = false;  // the customer leaves the wallet: nothing is charged
  const std::string below = "充值金额不能小于\"最小充值金额\"！";
  struct Case {
    const char* name;
    std::string minimum;
    std::string refusal;  // empty: held to
  } cases[] = {{"plain", "100", ""},
               {"exponent", "1E2", ""},
               {"bare point", "100.", ""},
               {"leading blank", " 100", ""},
               {"unreadable", "1OO", "最小充值金额“1OO”无法识别，暂不能充值！"},
               {"blank", "  ", "最小充值金额未设置，暂不能充值！"}};
  // One case's failure ends that case only.
  auto check = [&](const Case& c) {
    auto keeping = rg::testing::AnswerRewritingTransport::elementText(
        transport, "qryUsePolicyDetail", "minInAmt", "100", c.minimum);
    net::HttpClient::shared().setTransport(keeping);
    rg::testing::UIDriver driver;
    auto s = open<VTMemberCardBalanceReplenishViewController>(
        driver, "VTMemberCardBalanceReplenishViewController");
    ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() != 0; }));
    EXPECT_EQ(s->minInAmtStatus(), 1);
    EXPECT_EQ(s->minInAmtLabel()->text(), c.minimum + "元");
    s->replenishSumTextField()->setText("50");
    expectTopUpRefused(driver, *s, *keeping, c.refusal.empty() ? below : c.refusal);
    s->replenishSumTextField()->setText("100");
    if (!c.refusal.empty()) {
      expectTopUpRefused(driver, *s, *keeping, c.refusal);
      return;
    }
    ASSERT_TRUE(driver.tapText("确认充值"));
    ASSERT_TRUE(waitFlow(driver, [&] { return s->paymentId() != 0 && s->huds().empty(); }))
        << driver.describe();
    EXPECT_FALSE(alertShown(driver));
    const auto sent = keeping->bodies("RequestToken");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("balance=100.00"), std::string::npos) << sent[0];
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
  net::HttpClient::shared().setTransport(transport);
}

TEST_F(CardScreensTest, TopUpFormWithoutMessagePermissionAndAFailedPolicy) {
  setOperator({{"RechargeTimes", "-1"}});
  auto config = VTXMLDocument::documentWithXMLString(
      "<data result=\"0\"><smsIdentities><smsIdentity typeKey=\"modifyMemberCardBalance\" "
      "isAvailable=\"N\"/></smsIdentities></data>");
  rg::testing::UIDriver driver;
  // The policy query fails once: "点击重试!" and the retry button; confirming is refused.
  sandbox->setFault("qryUsePolicyDetail", {rg::sandbox::Fault::Kind::Http500});
  auto s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController", kCard, kPass, config);
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 3; }));
  EXPECT_EQ(s->minInAmtLabel()->text(), "点击重试!");
  EXPECT_FALSE(s->regetMinInAmtButton()->isHidden());
  EXPECT_TRUE(s->mobileRow()->isHidden());
  EXPECT_EQ(s->mobileTextField()->text(), "");
  s->replenishSumTextField()->setText("200");
  EXPECT_FALSE(s->checkData());
  expectAlert(driver, "请先获取最小充值金额!", "确认");
  // The retry's answer is held until its loading state has been read after the tap.
  sandbox->setFault("qryUsePolicyDetail", {.kind = rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver.tap(s->regetMinInAmtButton()));
  EXPECT_EQ(s->minInAmtStatus(), 0);
  sandbox->clearFault("qryUsePolicyDetail");
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
  EXPECT_TRUE(s->checkData());
}

// While the policy is still loading its minimum is not known: confirming is refused as when the
// policy failed, and nothing is sent; once it has come the same amount meets the minimum.
TEST_F(CardScreensTest, TopUpConfirmedWhileThePolicyLoadsIsRefused) {
  setOperator({{"RechargeTimes", "-1"}});
  auto recorder =
      std::make_shared<rg::testing::AnswerRewritingTransport>(transport, "-", "-", "-", "-");
  net::HttpClient::shared().setTransport(recorder);
  sandbox->setFault("qryUsePolicyDetail", {.kind = rg::sandbox::Fault::Kind::Hold});
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController");
  EXPECT_EQ(s->minInAmtStatus(), 0);
  s->replenishSumTextField()->setText("50");
  expectTopUpRefused(driver, *s, *recorder, "请先获取最小充值金额!");
  EXPECT_EQ(s->minInAmtStatus(), 0);
  sandbox->clearFault("qryUsePolicyDetail");
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
  expectTopUpRefused(driver, *s, *recorder, "充值金额不能小于\"最小充值金额\"！");
  net::HttpClient::shared().setTransport(transport);
}

TEST_F(CardScreensTest, CountCardPickerOffersUsesAndPrices) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController", "8800000021", "135246");
  EXPECT_FALSE(s->countCardReplenishPriceButton()->isHidden());
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
  EXPECT_EQ(s->minInAmtLabel()->text(), "30元  (5次)");
  ASSERT_EQ(s->countCardReplenishPriceArray().size(), 10000u);
  EXPECT_EQ(s->countCardReplenishPriceArray()[0], "30.00");
  EXPECT_EQ(s->countCardReplenishCountArray()[0], "5");
  EXPECT_EQ(s->countCardReplenishPriceArray()[2], "90.00");
  EXPECT_EQ(s->countCardReplenishCountArray()[2], "15");

  ASSERT_TRUE(driver.tap(s->countCardReplenishPriceButton()));
  driver.advance(1);
  EXPECT_FALSE(s->pickerPanel()->isHidden());
  EXPECT_FALSE(s->dismissViewControl()->isHidden());
  snapshot(*driver.window(), "member-card-top-up-count-picker");
  // Two rows of 60 points up with the finger: the third row comes to the band.
  auto picker = s->countCardReplenishPricePicker();
  ASSERT_TRUE(driver.drag(picker->wheelForComponent(0), {0, -120}));
  driver.advance(0.5);
  EXPECT_EQ(picker->selectedRowInComponent(0), 2);
  ASSERT_TRUE(driver.tapText("确定"));
  driver.advance(1);
  EXPECT_TRUE(s->pickerPanel()->isHidden());
  EXPECT_EQ(s->replenishPriceStr(), "90.00");
  EXPECT_EQ(s->replenishSumTextField()->text(), "90.00\t(15次)");
  // Turning to another row and cancelling keeps the confirmed row.
  ASSERT_TRUE(driver.tap(s->countCardReplenishPriceButton()));
  driver.advance(1);
  ASSERT_TRUE(driver.pickRow("210.00元"));
  EXPECT_EQ(picker->selectedRowInComponent(0), 6);
  ASSERT_TRUE(driver.tap(s->dismissViewControl()));
  driver.advance(1);
  EXPECT_EQ(s->replenishPriceStr(), "90.00");
  EXPECT_TRUE(s->checkData());
}

// The rows multiply the policy's price and the card's uses by the row's number exactly, each read
// as prices and counts are read (an exponent, a bare point, a point of zeros); they end where a
// price or a count can no longer be held, and a row past them offers nothing. A price or a count
// that is not given, cannot be read or is zero offers no rows: opening the picker and confirming
// are refused for the policy's value, never for the customer's amount, and nothing is sent.
TEST_F(CardScreensTest, CountCardPickerRowsAreReadByTheSharedReadersAndEndWhereTheyCannotBeHeld) {
  struct Case {
    const char *name, *action, *element, *from, *to;
    std::string label;  // the minimum as shown
    size_t rows;
    const char *lastPrice, *lastCount;
    std::string refusal;  // empty: rows offered
  } cases[] = {
      {"price", "qryUsePolicyDetail", "minInAmt", "30", "922337203685477.58",
       "922337203685477.58元  (5次)", 100, "92233720368547758.00", "500", ""},
      {"uses", "qryMemberCardInfo", "consumeTm", "5", "922337203685477580",
       "30元  (922337203685477580次)", 10, "300.00", "9223372036854775800", ""},
      {"price with an exponent", "qryUsePolicyDetail", "minInAmt", "30", "3E1", "3E1元  (5次)",
       10000, "300000.00", "50000", ""},
      {"price with a bare point", "qryUsePolicyDetail", "minInAmt", "30", "30.", "30.元  (5次)",
       10000, "300000.00", "50000", ""},
      {"uses with a point of zeros", "qryMemberCardInfo", "consumeTm", "5", "5.0", "30元  (5.0次)",
       10000, "300000.00", "50000", ""},
      {"unreadable price", "qryUsePolicyDetail", "minInAmt", "30", "3X", "3X元  (5次)", 0, "", "",
       "最小充值金额“3X”无法识别，暂不能充值！"},
      {"negative price", "qryUsePolicyDetail", "minInAmt", "30", "-30", "-30元  (5次)", 0, "", "",
       "最小充值金额“-30”无法识别，暂不能充值！"},
      {"blank price", "qryUsePolicyDetail", "minInAmt", "30", "  ", "  元  (5次)", 0, "", "",
       "最小充值金额未设置，暂不能充值！"},
      {"zero price", "qryUsePolicyDetail", "minInAmt", "30", "0.00", "0.00元  (5次)", 0, "", "",
       "最小充值金额“0.00”为零，暂不能充值！"},
      {"unreadable uses", "qryMemberCardInfo", "consumeTm", "5", "五次", "30元  (五次次)", 0, "",
       "", "充值次数“五次”无法识别，暂不能充值！"},
      {"a part of a use", "qryMemberCardInfo", "consumeTm", "5", "5.5", "30元  (5.5次)", 0, "", "",
       "充值次数“5.5”无法识别，暂不能充值！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto keeping = rg::testing::AnswerRewritingTransport::elementText(transport, c.action,
                                                                      c.element, c.from, c.to);
    net::HttpClient::shared().setTransport(keeping);
    rg::testing::UIDriver driver;
    auto s = open<VTMemberCardBalanceReplenishViewController>(
        driver, "VTMemberCardBalanceReplenishViewController", "8800000021", "135246");
    ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
    EXPECT_EQ(s->minInAmtLabel()->text(), c.label);
    ASSERT_EQ(s->countCardReplenishPriceArray().size(), c.rows);
    ASSERT_EQ(s->countCardReplenishCountArray().size(), c.rows);
    EXPECT_EQ(s->countCardRefusal(), c.refusal);
    if (!c.refusal.empty()) {
      ASSERT_TRUE(driver.tap(s->countCardReplenishPriceButton()));
      expectAlert(driver, c.refusal, "确认");
      driver.advance(1);
      EXPECT_TRUE(s->pickerPanel()->isHidden());
      expectTopUpRefused(driver, *s, *keeping, c.refusal);
      EXPECT_EQ(s->replenishPriceStr(), "");
      continue;
    }
    EXPECT_EQ(s->countCardReplenishPriceArray().back(), c.lastPrice);
    EXPECT_EQ(s->countCardReplenishCountArray().back(), c.lastCount);
    const std::string taken = c.lastPrice + std::string("\t(") + c.lastCount + "次)";
    for (size_t row : {c.rows - 1, c.rows}) {
      ASSERT_TRUE(driver.tap(s->countCardReplenishPriceButton()));
      driver.advance(1);
      // Near the row by code (the screen hears nothing of it), the last two rows by the finger;
      // past the picker's last row the wheel stops on it.
      auto picker = s->countCardReplenishPricePicker();
      picker->selectRow(static_cast<int>(row) - 2, 0, false);
      ASSERT_TRUE(driver.drag(picker->wheelForComponent(0), {0, -120}));
      driver.advance(0.5);
      EXPECT_EQ(picker->selectedRowInComponent(0), std::min<int>(static_cast<int>(row), 9999));
      ASSERT_TRUE(driver.tapText("确定"));
      driver.advance(1);
      EXPECT_EQ(s->replenishPriceStr(), c.lastPrice) << row;
      EXPECT_EQ(s->replenishSumTextField()->text(), taken) << row;
    }
  }
  net::HttpClient::shared().setTransport(transport);
}

// A count card without holder data of its own (the seed's ten-use card of another cinema) tops up
// under its grade's policy, ten uses for 60.00 a step, paid in the wallet.
TEST_F(CardScreensTest, CountCardWithoutHolderDataIsToppedUpByItsGradesSteps) {
  cinema = {"401", "4001", "银幕港福田影城"};
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController", "8800000005", "520520");
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() != 0; }));
  EXPECT_EQ(s->minInAmtStatus(), 1);
  EXPECT_EQ(s->minInAmtLabel()->text(), "60元  (10次)");
  ASSERT_FALSE(s->countCardReplenishPriceArray().empty());
  EXPECT_EQ(s->countCardReplenishPriceArray()[1], "120.00");
  EXPECT_EQ(s->countCardReplenishCountArray()[1], "20");
  const int64_t before = sandbox->cardBalanceCents("8800000005");
  EXPECT_EQ(topUpByFirstRow(driver, s), "充值成功！");
  EXPECT_EQ(sandbox->cardBalanceCents("8800000005"), before + 10 * 100);  // ten uses
}

// ---- top-up payment ---------------------------------------------------------------------------

TEST_F(CardScreensTest, TopUpPaidByTheWalletChangesTheBalanceOnceAndTellsTheCardCentre) {
  setOperator({{"RechargeTimes", "-1"}});
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController");
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
  const int64_t before = sandbox->cardBalanceCents(kCard);
  int changes = 0;
  NotificationCenter::defaultCenter().addObserver(this, "kVTNotificationMemberCardInfoChange",
                                                  [&changes](const Notification&) { ++changes; });

  // The user cancels in the wallet: back to the form, no alert, nothing charged.
  walletConfirms = false;
  s->replenishSumTextField()->setText("100");
  // The payment request waits until the overlay was seen.
  sandbox->setFault("RequestToken", {.kind = rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver.tapText("确认充值"));
  EXPECT_EQ(s->huds().size(), 1u);
  sandbox->clearFault("RequestToken");
  ASSERT_TRUE(waitFor(driver, [&] { return s->huds().empty() && s->paymentId() != 0; }));
  driver.advance(1);
  EXPECT_FALSE(alertShown(driver));
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before);

  // Paid: the poller confirms, the balance grows by 100.00 once, the centre is told, the text
  // message goes to the mobile number.
  walletConfirms = true;
  ASSERT_TRUE(driver.tapText("确认充值"));
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); })) << driver.describe();
  auto a = frontAlert(driver);
  EXPECT_EQ(a.message, "充值成功！");
  EXPECT_EQ(a.buttons, std::vector<std::string>{"返回"});
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before + 10000);
  EXPECT_EQ(changes, 1);
  waitFlow(driver, [&] { return !sandbox->lastMessageTo("13800138000").empty(); });
  EXPECT_NE(
      sandbox->lastMessageTo("13800138000").find("充值金额为：100 元，充值后余额为：￥600.00"),
      std::string::npos)
      << sandbox->lastMessageTo("13800138000");
  ASSERT_TRUE(driver.answerAlert("返回"));
  driver.advance(10);
  EXPECT_EQ(nav->topViewController(), s);  // the screen stays
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before + 10000);
  snapshot(*driver.window(), "member-card-top-up");
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Each wallet answer ends as its kind says. Paid, or a result the wallet cannot tell ("9000"
// without success, "8000", "6004"), goes to the payment query, which finds the top-up made once;
// a cancellation ends quietly; a failure shows the wallet's message and charges nothing.
TEST_F(CardScreensTest, TopUpWalletAnswersEachEndAsTheirKindSays) {
  setOperator({{"RechargeTimes", "-1"}});
  using Outcome = rg::kits::AlipayKit::Outcome;
  struct Case {
    const char* name;
    Outcome outcome;
    const char* message;  // nothing: no alert
    int64_t added;
  };
  const Case cases[] = {{"paid", Outcome::Service, "充值成功！", 10000},
                        {"paid without success", Outcome::PaidWithoutSuccess, "充值成功！", 10000},
                        {"processing", Outcome::Processing, "充值成功！", 10000},
                        {"unknown", Outcome::Unknown, "充值成功！", 10000},
                        {"cancelled", Outcome::Cancelled, nullptr, 0},
                        {"failed", Outcome::Failed, "订单支付失败", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rg::kits::AlipayKit::shared().setOutcome(c.outcome);
    rg::testing::UIDriver driver;
    auto s = open<VTMemberCardBalanceReplenishViewController>(
        driver, "VTMemberCardBalanceReplenishViewController");
    ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
    const int64_t before = sandbox->cardBalanceCents(kCard);
    s->replenishSumTextField()->setText("100");
    ASSERT_TRUE(driver.tapText("确认充值"));
    ASSERT_TRUE(waitFlow(driver, [&] {
      return s->paymentId() != 0 && s->huds().empty() && (!c.message || alertShown(driver));
    })) << driver.describe();
    driver.advance(10);  // nothing further comes
    if (c.message) {
      ASSERT_TRUE(alertShown(driver));
      EXPECT_EQ(frontAlert(driver).message, c.message);
      ASSERT_TRUE(driver.answerAlert("返回"));
    }
    EXPECT_FALSE(alertShown(driver));
    EXPECT_EQ(sandbox->cardBalanceCents(kCard), before + c.added);
  }
  rg::kits::AlipayKit::shared().setOutcome(Outcome::Service);
}

TEST_F(CardScreensTest, TopUpWhosePaymentCreationFailsOffersARetry) {
  setOperator({{"RechargeTimes", "-1"}});
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController");
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
  const int64_t before = sandbox->cardBalanceCents(kCard);
  sandbox->setFault("CreatePayment", {rg::sandbox::Fault::Kind::Http500});
  s->replenishSumTextField()->setText("120");
  ASSERT_TRUE(driver.tapText("确认充值"));
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); }));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "错误");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_TRUE(s->huds().empty());
  sandbox->clearFault("CreatePayment");
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).message, "充值成功！");
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before + 12000);
}

// The poller's outcomes the payment service decides. The wallet's own answer is played by the
// test (it reports paid while the payment service has not learnt of it yet); its settlement is
// held back until the test lets it through.
class TopUpPollTest : public CardScreensTest {
 protected:
  void SetUp() override {
    CardScreensTest::SetUp();
    setOperator({{"RechargeTimes", "-1"}});
    rg::kits::AlipayKit::shared().setConfirmer(
        [this](auto&&, auto&&, auto&&, std::function<void(bool)> answer) {
          settle = std::move(answer);
        });
  }
  // The top-up form with 100 handed to the wallet; the wallet then reports paid.
  std::shared_ptr<VTMemberCardBalanceReplenishViewController> topUpReportedPaid(
      rg::testing::UIDriver& driver) {
    auto s = open<VTMemberCardBalanceReplenishViewController>(
        driver, "VTMemberCardBalanceReplenishViewController");
    EXPECT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
    s->replenishSumTextField()->setText("100");
    EXPECT_TRUE(driver.tapText("确认充值"));
    EXPECT_TRUE(waitFlow(driver, [&] { return settle != nullptr; }));
    walletReportsPaid();
    EXPECT_TRUE(driver.findByText("正在查询订单..."));
    return s;
  }
  // Sets a payment's state in the sandbox's own data, as the payment service would record it.
  void paymentState(int64_t id, int trade, int refund) {
    setPaymentState(this->AccountTest::root + "/sandbox.db", id, trade, refund);
  }
  std::function<void(bool)> settle;
};

// Three queries find the payment still pending: the user may ask on; the late settlement is then
// found and the card topped up once.
TEST_F(TopUpPollTest, PendingAfterThreeQueriesOffersToGoOnAndThenFindsItPaid) {
  rg::testing::UIDriver driver;
  const int64_t before = sandbox->cardBalanceCents(kCard);
  auto s = topUpReportedPaid(driver);
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); })) << driver.describe();
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "提示");
  EXPECT_EQ(a.message, "充值状态正在查询，请继续查询或稍后到会员卡充值记录中查询！");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"稍后查询", "继续查询"}));
  EXPECT_TRUE(s->huds().empty());
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before);
  // The wallet's settlement reaches the payment service meanwhile.
  settle(true);
  ASSERT_TRUE(driver.answerAlert("继续查询"));
  EXPECT_TRUE(driver.findByText("正在查询订单..."));
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); })) << driver.describe();
  EXPECT_EQ(frontAlert(driver).message, "充值成功！");
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before + 10000);
  ASSERT_TRUE(driver.answerAlert("返回"));
  EXPECT_EQ(nav->topViewController(), s);
}

// The trade closed with its refund still under way: the refund alert; "稍后查询" leaves the screen.
// The operation refused after payment (the card's password changed meanwhile): the poller's own
// alert tells of the refund, the screen adds nothing and stays; the card keeps its balance.
TEST_F(TopUpPollTest, RefundPendingAndRefundedOutcomes) {
  rg::testing::UIDriver driver;
  const int64_t before = sandbox->cardBalanceCents(kCard);
  auto s = topUpReportedPaid(driver);
  paymentState(s->paymentId(), 1, 2);
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); })) << driver.describe();
  auto a = frontAlert(driver);
  EXPECT_EQ(a.message,
            "充值失败，退款状态正在查询中，请继续查询或稍后再检查付款账号是否收到退款！");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"稍后查询", "继续查询"}));
  ASSERT_TRUE(driver.answerAlert("稍后查询"));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), root);
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before);

  settle = nullptr;
  rg::kits::AlipayKit::shared().setConfirmer(
      [](auto&&, auto&&, auto&&, std::function<void(bool)> answer) { answer(true); });
  s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController");
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
  s->setValueForKey("cardPass", Value("000000"));
  s->replenishSumTextField()->setText("100");
  ASSERT_TRUE(driver.tapText("确认充值"));
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); })) << driver.describe();
  a = frontAlert(driver);
  EXPECT_EQ(a.title, "出错");
  EXPECT_NE(a.message.find("提示信息:"), std::string::npos) << a.message;
  EXPECT_EQ(a.buttons, std::vector<std::string>{"确认"});
  ASSERT_TRUE(driver.answerAlert("确认"));
  driver.advance(10);  // nothing further comes
  EXPECT_FALSE(alertShown(driver));
  EXPECT_TRUE(s->huds().empty());
  EXPECT_EQ(nav->topViewController(), s);
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before);
}

// ---- records ----------------------------------------------------------------------------------

}  // namespace
