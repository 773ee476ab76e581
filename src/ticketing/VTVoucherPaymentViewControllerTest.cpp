// Voucher payment through the driver on the manual clock, the phone service answered per action:
// grouping and fields, the count-down, the scan light and reader button, the fill rules of the
// reader (next row, wrap, duplicates, no row), the empty-field refusal, a failed checkout and its
// retry, and the way to the paid-ticket screen with its notification and text message.
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/ui/Storyboard.h"
#include "sandbox/VoucherPictures.h"
#include "src/payment/VTPaymentStoryboards.h"
#include "src/payment/VTVoucherPaymentViewController.h"
#include "src/payment/testing/PaymentTestSupport.h"
#include "src/ticketing/testing/TicketingTestSupport.h"

using namespace rg;
using tickettest::PhoneScript;
using tickettest::requestParameter;

namespace {

VTTicketTypePtr type(const std::string& name, int64_t cents) {
  auto t = std::make_shared<VTTicketType>();
  t->name = name;
  t->price = cents;
  t->favorableFlg = "N";
  t->marketPriceFlg = "N";
  return t;
}

// Paid-ticket stand-in: the checkout subsystem registers the real one.
class PaidStandIn : public VTBaseViewController {
 public:
  PaidStandIn() {
    defineProperty("order", [this](const Value& v) { order = v.asObject<VTTicketOrder>(); });
    defineProperty("cinemaConfig",
                   [this](const Value& v) { config = v.asObject<VTXMLDocument>(); });
  }
  VTTicketOrderPtr order;
  std::shared_ptr<VTXMLDocument> config;
};

class VoucherTest : public paymenttest::PaymentScreenTest {
 protected:
  void SetUp() override {
    PaymentScreenTest::SetUp();
    // The payment screens alone: these tests stand in for the paid-ticket screen or go without.
    Storyboard::resetRegistry();
    VTRegisterPaymentStoryboards();
    script = std::make_shared<PhoneScript>();
    net::HttpClient::shared().setTransport(script);
    VTUser::sharedUser()->setUserName(std::string("testuser"));
    VTUser::sharedUser()->setLogined(true);
    // The reader takes only the pictures a test holds up (not the sandbox's voucher folder).
    Preferences::standard().setObject("RGBarcodeReaderFolder", Value(root + "/no-camera"));
    config = VTXMLDocument::documentWithXMLString(
        "<cinemaConfig><smsIdentities><smsIdentity typeKey=\"fixTicket\" isAvailable=\"Y\"/>"
        "</smsIdentities></cinemaConfig>");
  }
  void TearDown() override {
    NotificationCenter::defaultCenter().removeObserver(this);
    PaymentScreenTest::TearDown();
  }

  // An order of three tickets, two adult and one student, with locked seats.
  VTTicketOrderPtr threeTickets() {
    auto o = std::make_shared<VTTicketOrder>();
    o->filmId = "F001";
    o->filmName = "星际归途";
    o->cinemaId = "101";
    o->cinemaLinkId = "1001";
    o->cinemaName = "银幕港天河影城";
    o->setHallId(std::string("1"));
    o->hallName = "1号厅";
    o->showSeqNo = "3";
    o->showDate = "2026-12-14";
    o->showTime = "1930";
    o->sectionId = "01";
    o->ticketTypes = {type("成人票", 4500), type("学生票", 3000), type("成人票", 4500)};
    o->lockSeats = std::make_shared<std::vector<VTSeatPtr>>();
    for (int i = 0; i < 3; ++i) o->lockSeats->push_back(std::make_shared<VTSeat>());
    o->paymentMethod = VTPaymentMethodVoucher;
    o->bookingMethod = VTBookingMethodBuy;
    o->status = VTTicketOrderStatusSeatsLocked;
    o->confirmationId = "C1";
    return o;
  }

  // An order of six tickets: four adult and two student.
  VTTicketOrderPtr sixTickets() {
    auto o = threeTickets();
    o->ticketTypes = {type("成人票", 4500), type("成人票", 4500), type("学生票", 3000),
                      type("成人票", 4500), type("学生票", 3000), type("成人票", 4500)};
    o->lockSeats->resize(6);
    for (auto& seat : *o->lockSeats) seat = std::make_shared<VTSeat>();
    return o;
  }

  // The screen pushed by "push_voucher" from the confirmation screen's place in the stack.
  std::shared_ptr<VTVoucherPaymentViewController> open(rg::testing::UIDriver& driver,
                                                       const VTTicketOrderPtr& o,
                                                       double secondsLeft = 1805) {
    startHost(driver);
    auto s = ticketingScreen<VTVoucherPaymentViewController>("VTVoucherPaymentViewController");
    EXPECT_TRUE(s);
    s->setExt(ValueDict{
        {"order", Value::object(o)},
        {"cinemaConfig", Value::object(config)},
        {"endTime",
         Value::object(std::make_shared<dates::Date>(
             dates::now() + std::chrono::milliseconds(static_cast<int64_t>(secondsLeft * 1000))))},
        {"mobileNumStr", Value("+8613800138000")}});
    nav->pushViewController(s, true);
    driver.advance(0.5);
    return s;
  }
  bool scan(rg::testing::UIDriver& driver, const std::string& code) {
    const bool shown = driver.showToBarcodeReader(sandbox::voucherPicturePng(code));
    driver.settle();
    return shown;
  }
  std::vector<std::string> fieldTexts(const VTVoucherPaymentViewController& s) {
    std::vector<std::string> out;
    for (auto& f : s.textFields()) out.push_back(f->text());
    return out;
  }

  // The label of a row's field: a tap on it chooses the row.
  ViewPtr rowLabel(const VTVoucherPaymentViewController& s, const IndexPath& ip) {
    auto cell = s.ticketTypesTableView()->cellForRowAtIndexPath(ip);
    return cell ? cell->contentView()->viewWithTag(161)->viewWithTag(160) : nullptr;
  }
  // Drags the list until the field shows (a person scrolls to a field before tapping it).
  void scrollTo(rg::testing::UIDriver& driver, const VTVoucherPaymentViewController& s,
                const std::shared_ptr<TextField>& field) {
    for (int i = 0; i < 10 && !driver.isVisible(field.get()); ++i)
      driver.scroll(s.ticketTypesScrollView(), {0, -100});
  }

  std::shared_ptr<PhoneScript> script;
  std::shared_ptr<VTXMLDocument> config;
};

TEST_F(VoucherTest, GroupsTicketsCountsDownAndScans) {
  rg::testing::UIDriver driver;
  auto s = open(driver, threeTickets(), 1806.5);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->title(), "券购票");
  auto table = s->ticketTypesTableView();
  ASSERT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);
  EXPECT_EQ(table->numberOfRowsInSection(1), 1);
  EXPECT_EQ(s->ticketTypeNums(), (std::vector<int>{2, 1}));
  EXPECT_EQ(s->textFields().size(), 3u);
  EXPECT_EQ(table->frame().size.height, 2 * 30 + 3 * 60);
  EXPECT_EQ(s->ticketTypesScrollView()->contentSize().height, 250);
  EXPECT_TRUE(driver.findByText("成人票"));
  EXPECT_TRUE(driver.findByText("￥45.00"));
  EXPECT_TRUE(driver.findByText("2张"));
  EXPECT_EQ(s->currentIndexPath(), (IndexPath{0, 0}));
  EXPECT_EQ(s->runningIndex({1, 0}), 2);

  // Count-down: its first tick a second after loading; minutes and seconds without leading zeros.
  EXPECT_EQ(s->timeleftLabel()->text(), "");
  driver.advance(1);
  EXPECT_EQ(s->timeleftLabel()->text(), "30:5");

  // Scanning on appearing: close button, reader running, light moving between 10 and 160.
  EXPECT_TRUE(s->isScanning());
  EXPECT_EQ(s->scanButton()->currentImage()->name(), "ScanCloseButton");
  ASSERT_TRUE(s->reader());
  EXPECT_TRUE(s->reader()->isRunning());
  EXPECT_EQ(s->sacnLightView()->frame().origin.y, 160);
  driver.advance(1);
  EXPECT_EQ(s->sacnLightView()->frame().origin.y, 10);

  // A code goes into the selected row; the next row becomes current; the picture shows for a
  // second with the reader button off.
  ASSERT_TRUE(scan(driver, "1234567890"));
  EXPECT_EQ(fieldTexts(*s), (std::vector<std::string>{"1234567890", "", ""}));
  EXPECT_EQ(s->currentIndexPath(), (IndexPath{0, 1}));
  EXPECT_FALSE(s->shotImageView()->isHidden());
  EXPECT_FALSE(s->navigationItem().rightBarButtonItem()->isEnabled());
  snapshot(*driver.window(), "payment-voucher-scanning");
  driver.advance(1.1);
  EXPECT_TRUE(s->shotImageView()->isHidden());
  EXPECT_TRUE(s->navigationItem().rightBarButtonItem()->isEnabled());

  ASSERT_TRUE(scan(driver, "1234567891"));
  EXPECT_EQ(s->currentIndexPath(), (IndexPath{1, 0}));  // first row of the next section
  // Scanning into the last row of the last section wraps to the first row.
  ASSERT_TRUE(scan(driver, "1234567892"));
  EXPECT_EQ(fieldTexts(*s), (std::vector<std::string>{"1234567890", "1234567891", "1234567892"}));
  EXPECT_EQ(s->currentIndexPath(), (IndexPath{0, 0}));
}

TEST_F(VoucherTest, DuplicateCodesChangeNothing) {
  rg::testing::UIDriver driver;
  auto s = open(driver, threeTickets());
  // Another field holds it.
  s->textFields()[2]->setText("5550001");
  ASSERT_TRUE(scan(driver, "5550001"));
  EXPECT_TRUE(driver.findByText("电子券号已在列表中！"));
  EXPECT_EQ(fieldTexts(*s), (std::vector<std::string>{"", "", "5550001"}));
  EXPECT_EQ(s->currentIndexPath(), (IndexPath{0, 0}));
  // The selected field holds it.
  driver.advance(2);
  s->textFields()[0]->setText("5550002");
  ASSERT_TRUE(scan(driver, "5550002"));
  EXPECT_TRUE(driver.findByText("电子券号已在列表中！"));
  EXPECT_EQ(fieldTexts(*s), (std::vector<std::string>{"5550002", "", "5550001"}));
  EXPECT_EQ(s->currentIndexPath(), (IndexPath{0, 0}));
}

TEST_F(VoucherTest, ScanWithoutARowAsksForOne) {
  rg::testing::UIDriver driver;
  auto o = threeTickets();
  o->ticketTypes.clear();
  auto s = open(driver, o);
  EXPECT_FALSE(s->currentIndexPath());
  ASSERT_TRUE(scan(driver, "1234567890"));
  auto alerts = driver.visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "提示");
  EXPECT_EQ(alerts[0].message, "请先选择对应的券号输入框！");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"返回"}));
  EXPECT_TRUE(s->shotImageView()->isHidden());
}

TEST_F(VoucherTest, ReaderButtonAndEditingLooks) {
  rg::testing::UIDriver driver;
  auto s = open(driver, threeTickets());
  ASSERT_TRUE(driver.tap(s->scanButton()));
  EXPECT_FALSE(s->isScanning());
  EXPECT_EQ(s->scanButton()->currentImage()->name(), "ScanOpenButton");
  EXPECT_TRUE(s->scanAreaView()->isHidden());
  EXPECT_TRUE(s->sacnLightView()->isHidden());
  EXPECT_FALSE(s->movingScanLightTimer());
  EXPECT_FALSE(s->reader()->isRunning());
  ASSERT_TRUE(driver.tap(s->scanButton()));
  EXPECT_TRUE(s->isScanning());
  EXPECT_FALSE(s->scanAreaView()->isHidden());
  EXPECT_TRUE(s->movingScanLightTimer()->isValid());
  EXPECT_TRUE(s->reader()->isRunning());

  // Editing: black text and label, orange box; grey again afterwards.
  auto field = s->textFields()[1];
  ASSERT_TRUE(driver.tap(field));
  auto box = field->superview();
  auto label = std::dynamic_pointer_cast<Label>(box->viewWithTag(160));
  EXPECT_EQ(field->textColor(), Color::black());
  EXPECT_EQ(label->textColor(), Color::black());
  EXPECT_EQ(box->layer().borderWidth, 1.5);
  EXPECT_EQ(box->layer().borderColor, Color::rgb(254, 132, 16));
  EXPECT_EQ(s->currentIndexPath(), (IndexPath{0, 0}));  // editing selects no row
  ASSERT_TRUE(driver.tapKeyboardToolbar("done"));
  EXPECT_EQ(field->textColor(), Color::rgb(141, 141, 141));
  EXPECT_EQ(label->textColor(), Color::rgb(141, 141, 141));
  EXPECT_EQ(box->layer().borderWidth, 0);
}

// Every voucher field typed into shows whole above the keyboard and its toolbar on the phone's
// screen, tapped or reached with the toolbar, the reader open or closed; once the keyboard goes,
// the reader, the count-down and the list are back where they were.
TEST_F(VoucherTest, EveryFieldTypedIntoShowsWholeAboveTheKeyboard) {
  struct Case {
    const char* name;
    int tickets;  // three of two types, or six
    bool readerClosed;
  };
  for (const Case& c :
       {Case{"three tickets", 3, false}, Case{"three tickets, the reader closed", 3, true},
        Case{"six tickets", 6, false}}) {
    SCOPED_TRACE(c.name);
    rg::testing::UIDriver driver;
    ASSERT_EQ(driver.window()->bounds().size, (Size{320, 568}));
    auto s = open(driver, c.tickets == 6 ? sixTickets() : threeTickets());
    ASSERT_TRUE(s);
    if (c.readerClosed) ASSERT_TRUE(driver.tap(s->scanButton()));
    auto timeRow = s->timeleftLabel()->superview();
    const Rect reader = s->scanAreaView()->frame(), count = timeRow->frame(),
               list = s->ticketTypesScrollView()->frame();
    const auto& fields = s->textFields();
    auto typed = [](size_t i) { return "88000" + std::to_string(i); };

    // Each field tapped with the keyboard down, then typed into.
    for (size_t i = 0; i < fields.size(); ++i) {
      SCOPED_TRACE("field " + std::to_string(i));
      scrollTo(driver, *s, fields[i]);
      ASSERT_TRUE(driver.typeInto(fields[i], typed(i)));
      driver.advance(0.5);
      EXPECT_EQ(driver.whatHides(*fields[i]), "");
      EXPECT_EQ(fields[i]->text(), typed(i));
      if (i == fields.size() - 1 && !c.readerClosed && c.tickets == 3)
        snapshot(*driver.window(), "payment-voucher-typing");
      ASSERT_TRUE(driver.tapKeyboardToolbar("done"));
      driver.advance(0.5);
      EXPECT_EQ(s->scanAreaView()->frame(), reader);
      EXPECT_EQ(timeRow->frame(), count);
      EXPECT_EQ(s->ticketTypesScrollView()->frame(), list);
      EXPECT_EQ(s->ticketTypesScrollView()->contentOffset(), (Point{0, 0}));
      EXPECT_EQ(s->scanAreaView()->isHidden(), c.readerClosed);
    }

    // Then from the first field to the last with the toolbar's "next".
    scrollTo(driver, *s, fields[0]);
    ASSERT_TRUE(driver.tap(fields[0]));
    driver.advance(0.5);
    EXPECT_EQ(driver.whatHides(*fields[0]), "");
    for (size_t i = 1; i < fields.size(); ++i) {
      SCOPED_TRACE("next to field " + std::to_string(i));
      ASSERT_TRUE(driver.tapKeyboardToolbar("next"));
      driver.advance(0.5);
      ASSERT_TRUE(fields[i]->isFirstResponder());
      ASSERT_TRUE(driver.deleteBackward(static_cast<int>(typed(i).size())));
      ASSERT_TRUE(driver.type(typed(i)));
      EXPECT_EQ(driver.whatHides(*fields[i]), "");
      EXPECT_EQ(fields[i]->text(), typed(i));
    }
    ASSERT_TRUE(driver.tapKeyboardToolbar("done"));
    driver.advance(0.5);
    EXPECT_EQ(s->scanAreaView()->frame(), reader);
    EXPECT_EQ(timeRow->frame(), count);
    EXPECT_EQ(s->ticketTypesScrollView()->frame(), list);
  }
}

// Tapping into a field leaves the row the person chose as the reader's target: a code read then
// fills the chosen row, not the field being edited, and the row after it is chosen next.
TEST_F(VoucherTest, AScanAfterAFieldTapFillsTheChosenRow) {
  rg::testing::UIDriver driver;
  auto s = open(driver, threeTickets());
  ASSERT_TRUE(driver.tap(rowLabel(*s, {0, 1})));
  EXPECT_EQ(s->currentIndexPath(), (IndexPath{0, 1}));
  ASSERT_TRUE(driver.tap(s->textFields()[2]));
  ASSERT_TRUE(s->textFields()[2]->isFirstResponder());
  EXPECT_EQ(s->currentIndexPath(), (IndexPath{0, 1}));
  ASSERT_TRUE(scan(driver, "1234567890"));
  EXPECT_EQ(fieldTexts(*s), (std::vector<std::string>{"", "1234567890", ""}));
  EXPECT_EQ(s->currentIndexPath(), (IndexPath{1, 0}));
  // Typing goes on into the edited field.
  ASSERT_TRUE(driver.type("42"));
  EXPECT_EQ(fieldTexts(*s), (std::vector<std::string>{"", "1234567890", "42"}));
}

TEST_F(VoucherTest, EmptyFieldsAreRefusedAndAFailedCheckoutRetriesTheSameCodes) {
  rg::testing::UIDriver driver;
  auto o = threeTickets();
  auto s = open(driver, o);
  s->textFields()[0]->setText("1234567890");
  s->textFields()[1]->setText("1234567891");
  ASSERT_TRUE(driver.tapText("确认支付"));
  EXPECT_TRUE(driver.findByText("电子券号不能为空！"));
  EXPECT_EQ(script->count("fixVoucherOrder"), 0u);

  driver.advance(2);  // the toast goes
  s->textFields()[2]->setText("1234567892");
  script->on("fixVoucherOrder", [](auto&&) {
    return PhoneScript::Reply{"", 52004, "电子券已使用"};
  });
  script->hold("fixVoucherOrder");  // the checkout under way, as the screen sees it
  ASSERT_TRUE(driver.tapText("确认支付"));
  EXPECT_EQ(s->huds().size(), 1u);
  EXPECT_TRUE(s->navigationItem().hidesBackButton());
  script->release();
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  auto alert = frontAlert(driver);
  EXPECT_EQ(alert.title, "错误");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_TRUE(s->huds().empty());
  EXPECT_TRUE(s->navigationItem().leftBarButtonItem());
  EXPECT_EQ(o->vouchers, (std::vector<std::string>{"1234567890", "1234567891", "1234567892"}));
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  auto sent = script->requests("fixVoucherOrder");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(requestParameter(sent[0], "voucherMarkIdList"), "1234567890|1234567891|1234567892");
  EXPECT_EQ(requestParameter(sent[1], "voucherMarkIdList"),
            requestParameter(sent[0], "voucherMarkIdList"));
  ASSERT_TRUE(driver.answerAlert("返回"));
  EXPECT_EQ(nav->topViewController(), s);  // the fields and the screen stay
  EXPECT_EQ(fieldTexts(*s)[2], "1234567892");
}

TEST_F(VoucherTest, PaidCheckoutOpensThePaidScreenStopsTheCountDownAndTextsOnce) {
  Storyboard::storyboardWithName("VTTicketingStoryboard")
      ->addScreen<PaidStandIn>("VTTicketPaidViewController");
  rg::testing::UIDriver driver;
  auto o = threeTickets();
  auto s = open(driver, o);
  int invalidated = 0;
  NotificationCenter::defaultCenter().addObserver(this, kVTNotificationTicketingInvalidateTimer,
                                                  [&](const Notification&) { ++invalidated; });
  script->on("fixVoucherOrder", [](auto&&) {
    return PhoneScript::Reply{"<bookingId>B77</bookingId><confirmationId>Q123</confirmationId>"};
  });
  script->on("messageSender", [](auto&&) { return PhoneScript::Reply{"", 1, "发送失败"}; });
  for (int i = 0; i < 3; ++i) s->textFields()[i]->setText("12345678" + std::to_string(90 + i));
  ASSERT_TRUE(driver.tapText("确认支付"));
  ASSERT_TRUE(waitFor(driver, [&] { return nav->topViewController() != s; }));
  auto paid = std::dynamic_pointer_cast<PaidStandIn>(nav->topViewController());
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->order, o);
  EXPECT_EQ(paid->config, config);
  EXPECT_EQ(o->status, VTTicketOrderStatusPaid);
  EXPECT_EQ(invalidated, 1);
  EXPECT_FALSE(s->timer()->isValid());
  EXPECT_FALSE(s->movingScanLightTimer() && s->movingScanLightTimer()->isValid());
  // The text message failed: one repeat, then silence.
  ASSERT_TRUE(waitFor(driver, [&] { return script->count("messageSender") == 2; }));
  driver.advance(2);
  ASSERT_EQ(script->count("messageSender"), 2u);
  EXPECT_EQ(s->sendingMsgTimes(), 1);
  auto message = script->requests("messageSender")[0];
  EXPECT_EQ(requestParameter(message, "phoneNo"), "13800138000");
  EXPECT_EQ(requestParameter(message, "invokeType"), "fixTicket");
  EXPECT_EQ(requestParameter(message, "specialIdentity"), "B77");
  EXPECT_EQ(requestParameter(message, "content"),
            "您已成功购买3张银幕港天河影城的影票，开映时间：2026-12-14 19:30，取票号：Q123，"
            "请提前到场取票观看!");
}

TEST_F(VoucherTest, WithoutThePaidScreenThePaymentStaysHereAndGoingBackStopsTheTimers) {
  rg::testing::UIDriver driver;
  auto o = threeTickets();
  auto s = open(driver, o, 4);
  script->on("fixVoucherOrder", [](auto&&) {
    return PhoneScript::Reply{"<bookingId>B1</bookingId><confirmationId>Q1</confirmationId>"};
  });
  for (int i = 0; i < 3; ++i) s->textFields()[i]->setText("777" + std::to_string(i));
  ASSERT_TRUE(driver.tapText("确认支付"));
  ASSERT_TRUE(waitFor(driver, [&] { return s->huds().empty() && o->status == 2; }));
  driver.advance(0.6);
  // The segue is asked for; with no paid screen registered it is logged and nothing happens.
  EXPECT_EQ(nav->topViewController(), s);
  EXPECT_EQ(script->count("messageSender"), 0u);
  // A tick that finds the order paid stops the count-down.
  driver.advance(1);
  EXPECT_FALSE(s->timer()->isValid());

  s->goBack();
  driver.advance(0.6);
  EXPECT_EQ(nav->topViewController(), host);
  EXPECT_FALSE(s->movingScanLightTimer() && s->movingScanLightTimer()->isValid());
}

TEST_F(VoucherTest, CountDownEndsAtZeroAndTheScreenStays) {
  rg::testing::UIDriver driver;
  auto s = open(driver, threeTickets(), 2.5);
  driver.advance(3);
  EXPECT_EQ(s->timeleftLabel()->text(), "0:0");
  EXPECT_FALSE(s->timer()->isValid());
  EXPECT_EQ(nav->topViewController(), s);
}

}  // namespace
