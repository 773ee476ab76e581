// Make-up balance payment on the manual clock against the sandbox: the amount still to pay, the
// card rows open, closed and empty, and a wallet payment that the user cancels.
#include "platform/foundation/Preferences.h"
#include "src/payment/PaymentTestSupport.h"
#include "src/payment/VTMakeUpBalanceViewController.h"

using namespace rg;

namespace {

class MakeUpTest : public paymenttest::PaymentScreenTest {
 protected:
  // The cinema link "1001" maps to cinema id "101" and any other link to "201". The card tests use
  // "2001" as a cinema where the sandbox user has no card.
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
    // With these two tickets, a fee of 300 and type "T" give feeList "3.00|3.00", so the fees add
    // 600 cents to every amount checked below.
    o->ticketFee = 300;
    o->ticketFeeType = "T";
    o->lockSeats = std::make_shared<std::vector<VTSeatPtr>>();
    // Two locked seats, one for each of the two ticket types.
    for (int i = 0; i < 2; ++i) o->lockSeats->push_back(std::make_shared<VTSeat>());
    o->status = VTTicketOrderStatusSeatsLocked;
    return o;
  }
  // One balance entry per string, each ticketBalance written in yuan. For {"12.5", "0"} the
  // entries stand for 1250 and 0 cents.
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
    // Order and balance answer are set before the push, so both are in place when the view loads.
    s->setValueForKey("order", Value::object(o));
    s->setValueForKey("balanceObj", Value::object(b));
    nav->pushViewController(s, true);
    driver.advance(0.5);
    // The screen is ready once every HUD is gone, that is, once the card list load has ended.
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
  // 1250 for the first ticket, 0 for the second, plus 600 in fees gives 1850.
  EXPECT_EQ(VTMakeUpBalanceViewController::balanceCents(*o, balances({"12.5", "0"})), 1850);
  // An answer short of entries leaves the whole price of the tickets it does not cover.
  EXPECT_EQ(VTMakeUpBalanceViewController::balanceCents(*o, balances({"12.5"})), 1250 + 4500 + 600);
  // With no answer at all, both full prices count: 9000 plus 600 in fees.
  EXPECT_EQ(VTMakeUpBalanceViewController::balanceCents(*o, nullptr), 9000 + 600);
}

TEST_F(MakeUpTest, CardRowsOpenClosedAndEmpty) {
  signedIn();
  rg::testing::UIDriver driver;
  auto s = open(driver, twoTickets(), balances({"12.5", "0"}));
  // 1850 cents shown as 18.50 yuan.
  EXPECT_EQ(s->balanceLabel()->text(), "还需支付：18.50（元）");
  auto table = s->membercardTableView();
  // Header, one row per card the user holds at cinema 1001, the add-card row, then the wallet row.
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
  // When the section closes, the header's arrow (tag 240) turns a quarter turn counterclockwise.
  EXPECT_NEAR(table->cellForRowAtIndexPath({0, 0})
                  ->contentView()
                  ->viewWithTag(240)
                  ->transform()
                  .rotationAngle(),
              -3.14159265358979 / 2, 1e-9);

  rg::testing::UIDriver other;
  // A second screen on its own driver, for a cinema with no card. The empty list shows its message
  // and adds a reload row before the wallet row.
  auto empty = open(other, twoTickets("2001"), balances({"0", "0"}));
  EXPECT_TRUE(other.findByText("加载不到会员卡！"));
  EXPECT_EQ(rowKinds(other, empty->membercardTableView()),
            (std::vector<std::string>{"selelct_membercard_cell", "add_memberCard", "reload_cell",
                                      "alipay_cell"}));
}

TEST_F(MakeUpTest, CancelledWalletPaymentFailsTheOrderQuietly) {
  signedIn();
  // The sandbox wallet cancels instead of confirming.
  walletConfirms = false;
  rg::testing::UIDriver driver;
  auto o = twoTickets();
  auto s = open(driver, o, balances({"12.5", "0"}));
  ASSERT_TRUE(driver.tapText("确认支付"));
  // The confirm button stays disabled while the payment runs.
  EXPECT_FALSE(s->navigationItem().rightBarButtonItem()->isEnabled());
  ASSERT_TRUE(waitFor(driver, [&] { return o->status == VTTicketOrderStatusAlipayFailed; }));
  driver.settle();
  // A payment was created before the cancel, and its id was copied into the order.
  EXPECT_GT(s->paymentId(), 0);
  EXPECT_EQ(o->paymentId, s->paymentId());
  // After the failure the screen has left its waiting state: no HUD, confirm enabled again, and
  // the back button present.
  EXPECT_TRUE(s->huds().empty());
  EXPECT_TRUE(s->navigationItem().rightBarButtonItem()->isEnabled());
  EXPECT_TRUE(s->navigationItem().leftBarButtonItem());
  EXPECT_FALSE(alertShown(driver));  // a cancellation shows nothing
  // The stored wallet status still reads "alipaystatus_payment" after the cancellation.
  EXPECT_EQ(Preferences::standard().objectForKey("alipaystatus").asString(),
            "alipaystatus_payment");
}

}  // namespace
