// Make-up balance payment on the manual clock against the sandbox: the amount still to pay (and an
// answer that does not tell it), the card rows open, closed and empty, a wallet payment that the
// user cancels, and one paid end to end for what the vouchers leave.
#include "platform/foundation/Preferences.h"
#include "src/payment/VTMakeUpBalanceViewController.h"
#include "src/payment/testing/PaymentTestSupport.h"
#include "src/ticketing/testing/TicketOrderTestSupport.h"

using namespace rg;

namespace {

class MakeUpTest : public paymenttest::PaymentScreenTest {
 protected:
  static VTTicketOrderPtr twoTickets(const std::string& cinema = "1001") {
    auto o = std::make_shared<VTTicketOrder>();
    o->filmId = "F001";
    o->cinemaId = cinema == "1001" ? "101" : "201";
    o->cinemaLinkId = cinema;
    o->cinemaName = "银幕港天河影城";
    o->setHallId(std::string("1"));
    o->showSeqNo = "3";
    o->showDate = "2026-12-14";
    o->showTime = "1930";
    for (int i = 0; i < 2; ++i) {
      auto t = std::make_shared<VTTicketType>();
      t->name = "成人票";
      t->price = 4500;
      o->ticketTypes.push_back(t);
    }
    o->ticketFee = 300;
    o->ticketFeeType = "T";
    o->lockSeats = std::make_shared<std::vector<VTSeatPtr>>();
    for (int i = 0; i < 2; ++i) o->lockSeats->push_back(std::make_shared<VTSeat>());
    o->status = VTTicketOrderStatusSeatsLocked;
    return o;
  }
  static std::shared_ptr<VTXMLDocument> balances(const std::vector<std::string>& due) {
    std::string xml = "<data><voucherTicketBalances>";
    for (const auto& d : due) xml += "<voucherTicketBalances ticketBalance=\"" + d + "\"/>";
    return VTXMLDocument::documentWithXMLString(xml + "</voucherTicketBalances></data>");
  }
  std::shared_ptr<VTMakeUpBalanceViewController> open(rg::testing::UIDriver& driver,
                                                      const VTTicketOrderPtr& o,
                                                      const std::shared_ptr<VTXMLDocument>& b) {
    startHost(driver);
    auto s = std::make_shared<VTMakeUpBalanceViewController>();
    s->setValueForKey("order", Value::object(o));
    s->setValueForKey("balanceObj", Value::object(b));
    nav->pushViewController(s, true);
    driver.advance(0.5);
    EXPECT_TRUE(waitFor(driver, [&] { return s->huds().empty(); }));
    return s;
  }
  static std::vector<std::string> rowKinds(rg::testing::UIDriver& driver,
                                           const std::shared_ptr<TableView>& t) {
    std::vector<std::string> out;
    driver.settle();
    for (int r = 0; r < t->numberOfRowsInSection(0); ++r) {
      t->scrollToRowAtIndexPath({0, r}, TableViewScrollPosition::None, false);
      driver.settle();
      auto cell = t->cellForRowAtIndexPath({0, r});
      out.push_back(cell ? cell->reuseIdentifier() : "<none>");
    }
    return out;
  }
};

TEST_F(MakeUpTest, AmountStillToPay) {
  auto o = twoTickets();
  EXPECT_EQ(o->feeList(), "3.00|3.00");
  // A ticket without a readable entry is not charged whole: the amount is unknown.
  struct Case {
    const char* name;
    std::shared_ptr<VTXMLDocument> answer;
    std::optional<int64_t> cents;
  };
  for (const Case& c : {Case{"an entry per ticket", balances({"12.5", "0"}), 1850},
                        Case{"an entry short", balances({"12.5"}), std::nullopt},
                        Case{"an entry without an amount", balances({"12.5", "x"}), std::nullopt},
                        // read as prices are: exactly, never below zero, never wrapped
                        Case{"an exponent form", balances({"1.25E1", "0"}), 1850},
                        Case{"a part of a fen", balances({"12.505", "0"}), std::nullopt},
                        Case{"a negative entry", balances({"-12.5", "20"}), std::nullopt},
                        Case{"a sum past what is held", balances({"9E16", "9E16"}), std::nullopt},
                        Case{"no answer", nullptr, std::nullopt}})
    EXPECT_EQ(VTMakeUpBalanceViewController::balanceCents(*o, c.answer), c.cents) << c.name;
}

TEST_F(MakeUpTest, AnAnswerShortOfEntriesPaysNothingAndLeaves) {
  signedIn();
  rg::testing::UIDriver driver;
  auto o = twoTickets();
  auto s = open(driver, o, balances({"12.5"}));
  ASSERT_TRUE(alertShown(driver));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "提示");
  EXPECT_EQ(a.message, "无法确定还需支付的金额，请返回后重试！");
  EXPECT_EQ(a.buttons, std::vector<std::string>{"返回"});
  EXPECT_FALSE(s->navigationItem().rightBarButtonItem()->isEnabled());
  s->alipayAction();
  EXPECT_EQ(s->paymentId(), 0);  // nothing asked of the payment service
  ASSERT_TRUE(driver.answerAlert("返回"));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), host);
}

TEST_F(MakeUpTest, CardRowsOpenClosedAndEmpty) {
  signedIn();
  rg::testing::UIDriver driver;
  auto s = open(driver, twoTickets(), balances({"12.5", "0"}));
  EXPECT_EQ(s->balanceLabel()->text(), "还需支付：18.50（元）");
  auto table = s->membercardTableView();
  EXPECT_EQ(rowKinds(driver, table),
            (std::vector<std::string>{"selelct_membercard_cell", "membercard_cell",
                                      "membercard_cell", "add_memberCard", "alipay_cell"}));
  // A card row shows its mark; the payment stays the wallet's.
  ASSERT_TRUE(driver.tapRow(table, {0, 1}));
  auto mark = std::dynamic_pointer_cast<Button>(
      table->cellForRowAtIndexPath({0, 1})->contentView()->viewWithTag(243));
  EXPECT_EQ(mark->currentImage()->name(), "PaymentCheckboxSelected");
  // The header closes the section: two rows, the wallet's last.
  ASSERT_TRUE(driver.tapRow(table, {0, 0}));
  EXPECT_TRUE(s->hideMemberCard());
  EXPECT_EQ(rowKinds(driver, table),
            (std::vector<std::string>{"selelct_membercard_cell", "alipay_cell"}));
  EXPECT_NEAR(table->cellForRowAtIndexPath({0, 0})
                  ->contentView()
                  ->viewWithTag(240)
                  ->transform()
                  .rotationAngle(),
              -3.14159265358979 / 2, 1e-9);

  rg::testing::UIDriver other;
  auto empty = open(other, twoTickets("2001"), balances({"0", "0"}));
  EXPECT_TRUE(other.findByText("加载不到会员卡！"));
  EXPECT_EQ(rowKinds(other, empty->membercardTableView()),
            (std::vector<std::string>{"selelct_membercard_cell", "add_memberCard", "reload_cell",
                                      "alipay_cell"}));
}

TEST_F(MakeUpTest, CancelledWalletPaymentFailsTheOrderQuietly) {
  signedIn();
  walletConfirms = false;
  rg::testing::UIDriver driver;
  auto o = twoTickets();
  auto s = open(driver, o, balances({"12.5", "0"}));
  // Held while the button is read: the whole cancelled payment could end within the tap.
  sandbox->setFault("RequestToken", {.kind = rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver.tapText("确认支付"));
  EXPECT_FALSE(s->navigationItem().rightBarButtonItem()->isEnabled());
  sandbox->clearFault("RequestToken");
  ASSERT_TRUE(waitFor(driver, [&] { return o->status == VTTicketOrderStatusAlipayFailed; }));
  driver.settle();
  EXPECT_GT(s->paymentId(), 0);
  EXPECT_EQ(o->paymentId, s->paymentId());
  EXPECT_TRUE(s->huds().empty());
  EXPECT_TRUE(s->navigationItem().rightBarButtonItem()->isEnabled());
  EXPECT_TRUE(s->navigationItem().leftBarButtonItem());
  EXPECT_FALSE(alertShown(driver));  // a cancellation shows nothing
  EXPECT_EQ(Preferences::standard().objectForKey("alipaystatus").asString(),
            "alipaystatus_payment");
}

// End to end against the sandbox: two tickets of 45.00 locked, the order asks what its vouchers
// (45.00 and 30.00) leave, the screen shows that with the fees (15.00 + 6.00) and the wallet pays
// it; the poller finds the booking made for that amount.
TEST_F(MakeUpTest, PaysWhatTheVouchersLeaveAgainstTheSandbox) {
  signedIn();
  rg::testing::UIDriver driver;
  auto o = tickettest::firstShowOrder(2);
  ASSERT_NO_FATAL_FAILURE(tickettest::lockSeats(driver, o, 30));
  for (int i = 0; i < 2; ++i) {
    auto t = std::make_shared<VTTicketType>();
    t->name = "普通票";
    t->price = 4500;
    o->ticketTypes.push_back(t);
  }
  o->ticketFee = 300;
  o->ticketFeeType = "T";
  o->vouchers = {"1234567890", "1234567891"};
  std::shared_ptr<VTXMLDocument> balance;
  bool answered = false;
  o->queryTicketBalanceWitHandler([&](auto, std::shared_ptr<VTXMLDocument> doc, OptError error) {
    EXPECT_FALSE(error) << error->description;
    balance = doc;
    answered = true;
  });
  ASSERT_TRUE(waitFor(driver, [&] { return answered; }));
  auto s = open(driver, o, balance);
  EXPECT_EQ(s->balanceLabel()->text(), "还需支付：21.00（元）");
  ASSERT_TRUE(driver.tapText("确认支付"));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); })) << driver.describe();
  EXPECT_EQ(frontAlert(driver).message, "支付成功！");
  EXPECT_EQ(o->status, VTTicketOrderStatusPaid);
  EXPECT_TRUE(o->confirmationId && !o->confirmationId->empty());
  EXPECT_EQ(sandbox->bookingCount(), 1);
  EXPECT_EQ(sandbox->lockedSeatCount("1001", "1"), 0);
}

}  // namespace
