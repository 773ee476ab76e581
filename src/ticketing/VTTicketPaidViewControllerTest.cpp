// The paid-ticket screen through the driver: its rows, the pickup-number rule, the amount forms,
// the text-message share through the composer stand-in, the concessions button and going back.
#include "src/account/VTUserManagementViewController.h"
#include "src/ticketing/testing/CheckoutTestSupport.h"

using namespace rg;
using namespace checkouttest;

namespace {

// Each test builds an order with paidOrder and opens it with openPaid. The fixture keeps centre so
// that the back test can check the screen it returns to.
class PaidScreen : public CheckoutTest {
 protected:
  // A paid order of two tickets of type A and one of type B, seats 5:6 to 5:8.
  VTTicketOrderPtr paidOrder(int32_t payment, int32_t booking) {
    // makeOrder(0) gives the base order. The loop adds three locked seats on row 5, and both the
    // seat label and the shared text list them in this order.
    auto o = makeOrder(0);
    for (int c : {6, 7, 8}) {
      auto s = std::make_shared<VTSeat>();
      s->rowId = "5";
      s->columnId = std::to_string(c);
      o->lockSeats->push_back(s);
    }
    // Prices are in cents. Two A at 3500 and one B at 2500 make the ￥95.00 ticket amount.
    // consumeTimes 100 is one unit in hundredths, so three tickets show as 次数：3 on a count card.
    auto a = std::make_shared<VTTicketType>();
    a->name = "A";
    a->price = 3500;
    a->favorableFlg = "N";
    a->isAllowPayCountCard = "Y";
    a->consumeTimes = 100;
    a->marketPriceFlg = "Y";
    auto b = a->copy();
    b->name = "B";
    b->price = 2500;
    // A is listed as two separate copies, and the label still groups them as A 2张.
    o->ticketTypes = {a, a->copy(), b};
    o->paymentMethod = payment;
    o->bookingMethod = booking;
    // The expected ￥6.00 fee row is three tickets at 200 each, and together with 95.00 it gives
    // the ￥101.00 total.
    o->ticketFee = 200;
    o->ticketFeeType = "T";
    o->status = VTTicketOrderStatusPaid;
    o->confirmationId = "73920145";
    o->bookingId = "100200300400";
    return o;
  }

  // The stack is a root screen, then the user centre if asked for, then a filler screen, then the
  // paid screen. This way goBack always has a screen between it and its target that it must skip.
  std::shared_ptr<VTTicketPaidViewController> openPaid(const VTTicketOrderPtr& o,
                                                       std::shared_ptr<VTXMLDocument> config,
                                                       VTXMLElementPtr card = nullptr,
                                                       bool fromUserCentre = false) {
    nav = startInSection(std::make_shared<ViewController>());
    if (fromUserCentre) {
      centre = std::make_shared<VTUserManagementViewController>();
      nav->pushViewController(centre, false);
    }
    nav->pushViewController(std::make_shared<ViewController>(), false);
    auto s = std::dynamic_pointer_cast<VTTicketPaidViewController>(
        Storyboard::storyboardWithName("VTTicketingStoryboard")
            ->instantiateViewControllerWithIdentifier("VTTicketPaidViewController"));
    // order and cinemaConfig go in through ext. The card info is set by key, and only when one is
    // given.
    s->setExt(ValueDict{{"order", Value::object(o)}, {"cinemaConfig", Value::object(config)}});
    if (card) s->setValueForKey("memberCardInfo", Value::object(card));
    nav->pushViewController(s, false);
    // settle lets loading and layout finish before the caller reads any label.
    driver->settle();
    return s;
  }

  ViewControllerPtr centre;
};

TEST_F(PaidScreen, RowsNoticeAndTheSharedText) {
  auto o = paidOrder(VTPaymentMethodCash, VTBookingMethodBuy);
  auto s = openPaid(o, cinemaConfig());
  EXPECT_EQ(s->title(), "订单详情");
  EXPECT_EQ(s->filmNameLabel()->text(), "星际归途");
  EXPECT_EQ(s->dataTimeLabel()->text(), sandboxToday() + "   10:30");
  EXPECT_EQ(s->seatLabel()->text(), "5排6号  5排7号  5排8号");
  EXPECT_EQ(s->ticketTypeLabel()->text(), "A 2张  B 1张");
  EXPECT_EQ(s->ticketPriceLabel()->text(), "￥95.00");
  EXPECT_EQ(s->feeLabel()->text(), "￥6.00");
  EXPECT_EQ(s->totalPriceLabel()->text(), "应付总额：￥101.00");
  EXPECT_EQ(s->ticketNoLabel()->text(), "73920145");
  EXPECT_TRUE(driver->isVisible(s->ticketNoLabel().get()));
  EXPECT_EQ(s->tipsLabel()->text(), "购票成功！\n请至少提前40分钟到影院取票。");
  // The seat label is as wide as its text; its scroller scrolls that far.
  auto scroller = dynamic_cast<ScrollView*>(s->seatLabel()->superview());
  ASSERT_TRUE(scroller);
  EXPECT_EQ(scroller->contentSize().width, s->seatLabel()->frame().size.width);
  // Cinema 1001 sells concessions: the button opens the catalogue (when it is registered).
  ASSERT_TRUE(s->goodsButton());
  EXPECT_EQ(s->goodsButton()->currentTitle(), "卖品");

  // Share: the composer opens with the order's text; each outcome is told.
  ASSERT_TRUE(driver->tap(s->shareButton()));
  // advance(1) gives the composer time to be presented before it is read back as the visible
  // screen.
  driver->advance(1);
  auto composer =
      std::dynamic_pointer_cast<kits::MessageComposeViewController>(driver->visibleScreen());
  ASSERT_TRUE(composer);
  // No recipient is filled in. The body separates seats with full-width commas, while the seat
  // label uses two spaces.
  EXPECT_TRUE(composer->recipients().empty());
  EXPECT_EQ(composer->body(), "已购买＃银幕港天河影城＃星际归途；放映时间：" + sandboxToday() +
                                  "  10:30；取票号码：73920145；座位号：5排6号，5排7号，5排8号。");
  ASSERT_TRUE(driver->answerMessageComposer(kits::MessageComposeResult::Cancelled));
  driver->advance(1);
  ASSERT_EQ(driver->visibleAlerts().size(), 1u);
  EXPECT_EQ(driver->visibleAlerts()[0].title, "提示");
  EXPECT_EQ(driver->visibleAlerts()[0].message, "信息发送取消！");
  driver->answerAlert("确认");
  // Sending text is forced off here. An unavailable composer gives the settings message, and an
  // available one gives the unsupported message. Neither case opens the composer.
  for (auto [setting, message] : std::vector<std::pair<int, std::string>>{
           {0, "该设备设置不允许发送信息！"}, {1, "该设备不支持信息发送！"}}) {
    kits::MessageComposeViewController::setAvailableOverride(setting != 0);
    kits::MessageComposeViewController::setCanSendTextOverride(false);
    ASSERT_TRUE(driver->tap(s->shareButton()));
    ASSERT_EQ(driver->visibleAlerts().size(), 1u);
    EXPECT_EQ(driver->visibleAlerts()[0].title, "警告");
    EXPECT_EQ(driver->visibleAlerts()[0].message, message);
    driver->answerAlert("确认");
  }
}

TEST_F(PaidScreen, PickupNumberRowRules) {
  struct Case {
    const char* name;
    int32_t payment, booking;
    std::string showSetting;
    bool shown;
    std::string notice;
  };
  const Case cases[] = {
      {"card purchase, shown by the operator", VTPaymentMethodMemberCard, VTBookingMethodBuy, "Y",
       true, "购票成功！\n请凭取票码到影院取票。"},
      {"card purchase, hidden", VTPaymentMethodMemberCard, VTBookingMethodBuy, "N", false,
       "购票成功！\n请凭取票码到影院取票。"},
      {"card reservation", VTPaymentMethodMemberCard, VTBookingMethodBook, "Y", false,
       "预订成功！\n请在开场前40分钟到影院付款取票，逾期座位将释放。"},
      {"cash reservation", VTPaymentMethodCash, VTBookingMethodBook, "N", true,
       "预订成功！\n请在开场前40分钟到影院付款取票。"},
      {"wallet purchase", VTPaymentMethodAlipayApp, VTBookingMethodBuy, "N", true,
       "购票成功！\n请至少提前40分钟到影院取票。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag only changes card purchases. The cash reservation and the wallet purchase show the
    // row even with N, and the card reservation hides it even with Y.
    setOperator({{"MBCBuyTicketsShowConfirmId", c.showSetting}});
    auto o = paidOrder(c.payment, c.booking);
    // Every case uses the same cinema config, so only payment, booking and the flag vary.
    auto s = openPaid(o, cinemaConfig("102", "1002"));
    EXPECT_EQ(s->ticketNoRow()->isHidden(), !c.shown);
    EXPECT_EQ(s->tipsLabel()->text(), c.notice);
    if (!c.shown) {
      // The notice moves up into the row's place, wrapped at its width.
      EXPECT_EQ(s->tipsLabel()->frame().origin.y, s->ticketNoRow()->frame().origin.y - 8);
      EXPECT_EQ(s->tipsLabel()->font().pointSize, 15);
      EXPECT_EQ(s->tipsLabel()->numberOfLines(), 0);
    }
    // The shared text carries the pickup number in every case.
    EXPECT_NE(s->messageBody().find("取票号码：73920145"), std::string::npos);
  }
}

TEST_F(PaidScreen, AmountForms) {
  // A count card: the ticket total and the card units, no fee row.
  auto o = paidOrder(VTPaymentMethodMemberCard, VTBookingMethodBuy);
  // isCountPayCard makes the total the ticket amount plus the card units. It also drops the fee
  // row, which leaves the price block 30 high.
  o->isCountPayCard = true;
  auto s = openPaid(o, cinemaConfig("102", "1002"));
  EXPECT_EQ(s->totalPriceLabel()->text(), "应付总额：￥95.00（次数：3）");
  EXPECT_TRUE(s->feeRow()->isHidden());
  EXPECT_EQ(s->priceBlock()->frame().size.height, 30);
  // A points card: the total and the points.
  auto points = VTXMLDocument::documentWithXMLString(
      "<card><upgradePolicyCd>5</upgradePolicyCd><gradeDiscount>0.8</gradeDiscount></card>");
  auto p = paidOrder(VTPaymentMethodMemberCard, VTBookingMethodBuy);
  // A card element is passed only here. With it, the total keeps the fee and adds the points
  // figure.
  s = openPaid(p, cinemaConfig("102", "1002"), points->rootElement());
  EXPECT_EQ(s->totalPriceLabel()->text(), "应付总额：￥101.00 (12625.00点)");
  EXPECT_FALSE(s->feeRow()->isHidden());
  // Without concessions at the cinema (2001 sells none): no button.
  EXPECT_FALSE(
      openPaid(paidOrder(VTPaymentMethodCash, VTBookingMethodBuy), cinemaConfig("201", "2001"))
          ->goodsButton());
}

TEST_F(PaidScreen, BackGoesToTheLastUserCentreElseTheRoot) {
  auto s =
      openPaid(paidOrder(VTPaymentMethodCash, VTBookingMethodBuy), cinemaConfig(), nullptr, true);
  // Opened from the user centre, back returns to that centre and passes over the filler.
  s->goBack();
  driver->advance(1);
  EXPECT_EQ(nav->topViewController(), centre);
  s = openPaid(paidOrder(VTPaymentMethodCash, VTBookingMethodBuy), cinemaConfig());
  // With no centre on the stack, back pops everything down to the root.
  s->goBack();
  driver->advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(PaidScreen, Snapshot) {
  auto s = openPaid(paidOrder(VTPaymentMethodCash, VTBookingMethodBuy), cinemaConfig());
  driver->advance(1);
  // advance(1) before the snapshot lets any pending animation finish.
  snapshot("ticketing-paid");
}

}  // namespace
