// Seat selection against the in-process sandbox: open a show, choose seats that keep the rule,
// lock them, see them taken for a second client, release them by the notification and see them
// free again.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/DrawerController.h"
#include "platform/store/ObjectStore.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/account/VTUser.h"
#include "src/service/VTServiceCache.h"
#include "src/soap/SoapTypes.h"
#include "src/ticketing/VTSeatingViewController.h"
#include "src/ticketing/VTTicketingService.h"
#include "src/ticketing/VTTicketingStoryboards.h"
#include "src/ticketing/VTTicketingViewController.h"
#include "src/ticketing/testing/TicketOrderTestSupport.h"

using namespace rg;

namespace {

class SeatingFlow : public rg::sandbox::testing::SandboxFolderTest {
 protected:
  // Each test gets its own store file in the sandbox folder. The store is shared process-wide and
  // given to the service cache before the cache's disk path is set.
  void SetUp() override {
    SandboxFolderTest::SetUp();
    Error error;
    store = store::ObjectStore::open({"Reelgate",
                                      {VTServiceCache::serviceCacheEntityDescription(),
                                       VTTicketOrder::ticketOrderEntityDescription()}},
                                     root + "/Reelgate.sqlite", &error);
    ASSERT_TRUE(store) << error.description;
    store::ObjectStore::setShared(store);
    VTServiceCache::sharedCache().setStore(store);
    VTServiceCache::sharedCache().initDiskCachePath();
    // The shared configuration document is saved so TearDown can restore it on the shared helper.
    original = VTEnterpriseConfigHelper::sharedInstance().configDocument();
    // Clearing the registry and registering the ticketing storyboards lets the seating screen be
    // instantiated by name below.
    Storyboard::resetRegistry();
    VTRegisterTicketingStoryboards();
    startSandbox();
    // The signed-in user "testuser" matches the phoneUserName in the payment test's parameters.
    VTUser::sharedUser()->setUserName(std::string("testuser"));
    VTUser::sharedUser()->setLogined(true);
  }
  void TearDown() override {
    // The screens are released first, then SetUp's shared state is undone, with the store cleared
    // last.
    driver.reset();
    VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(original);
    VTServiceCache::sharedCache().setStore(nullptr);
    store::ObjectStore::setShared(nullptr);
    store.reset();
    SandboxFolderTest::TearDown();
  }

  std::shared_ptr<store::ObjectStore> store;
  std::shared_ptr<VTXMLDocument> original;
  std::unique_ptr<rg::testing::UIDriver> driver;
};

TEST_F(SeatingFlow, LockSoldToOthersReleaseFreeAgain) {
  // The cinema's configuration as the service gives it.
  std::shared_ptr<VTXMLDocument> config;
  {
    // The configuration arrives asynchronously, and waitFor polls until the callback has stored
    // it.
    VTWebService::asyncWebServiceCallWithRequest(
        VTWebServiceRequest::phoneRequestWithAction(
            "qryCinemaConfig", {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}),
        [&config](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError) {
          config = doc;
        });
    ASSERT_TRUE(waitFor([&] { return config != nullptr; }));
  }
  // Cinema link 1001 and hall 1 are the keys under which the sandbox's locked seats are counted
  // below.
  auto order = std::make_shared<VTTicketOrder>();
  order->filmId = "F001";
  order->filmName = "星际归途";
  order->filmDimensional = "3D";
  order->cinemaId = "101";
  order->cinemaLinkId = "1001";
  order->cinemaName = "银幕港天河影城";
  order->setHallId(std::string("1"));
  order->hallName = "1号厅";
  order->seqNo = order->showSeqNo = "1";
  order->showDate = tickettest::sandboxToday();
  order->showTime = "1030";
  order->sectionId = "01";

  driver = std::make_unique<rg::testing::UIDriver>();
  // The seating screen is built from the storyboard and given the order and configuration by key.
  // It is then pushed without animation inside a drawer whose second controller is empty.
  auto nav = driver->startInNavigation(std::make_shared<ViewController>());
  auto s = std::static_pointer_cast<VTSeatingViewController>(
      Storyboard::storyboardWithName("VTTicketingStoryboard")
          ->instantiateViewControllerWithIdentifier("VTSeatingViewController"));
  s->setValueForKey("order", Value::object(order));
  s->setValueForKey("cinemaConfig", Value::object(config));
  nav->pushViewController(std::make_shared<DrawerController>(s, std::make_shared<ViewController>()),
                          false);
  // Loading is complete once the plan is present and the sold seats have been answered.
  ASSERT_TRUE(driver->runUntil([&] { return s->hasPlan() && s->soldSeats().has_value(); }))
      << driver->describe();
  driver->advance(1);
  // The seat notice may appear after a second, and confirming it clears the way for the taps.
  if (!driver->visibleAlerts().empty()) driver->answerAlert("确认");
  EXPECT_EQ(s->maxTicketsBooking(), 4);

  // Returns the name of the normal-state background image of the seat button at (r, c), or
  // "(none)" where there is no button.
  auto look = [&](int r, int c) {
    auto b = s->seatChartView()->buttonAtPoint({r, c});
    return b ? b->backgroundImageForState(ControlStateNormal)->name() : "(none)";
  };
  // These are three adjacent seats of row 2, so the selection keeps the seating rule. A toast
  // shown after a tap is given two seconds to pass before the next tap.
  for (int c : {1, 2, 3}) {
    ASSERT_TRUE(driver->tap(s->seatChartView()->buttonAtPoint({2, c})));
    driver->settle();
    if (!driver->visibleOverlays().empty()) driver->advance(2);
  }
  ASSERT_EQ(s->selectedSeats()->size(), 3u);
  EXPECT_TRUE(s->checkSelectedSeatIsComplyAtRule());
  // Next opens the ticketing screen, and the seats are locked asynchronously. The test waits for
  // the status to leave Locking, then expects the seats locked in the order, in the sandbox and as
  // one stored order row.
  ASSERT_TRUE(driver->tap(s->nextButton()));
  EXPECT_TRUE(std::dynamic_pointer_cast<VTTicketingViewController>(nav->topViewController()));
  ASSERT_TRUE(driver->runUntil([&] { return order->lockSeatStatus != VTLockSeatStatusLocking; }));
  ASSERT_EQ(order->lockSeatStatus, VTLockSeatStatusLocked);
  EXPECT_EQ(order->status, VTTicketOrderStatusSeatsLocked);
  EXPECT_EQ(sandbox->lockedSeatCount("1001", "1"), 3);
  EXPECT_EQ(store->fetch({"TicketOrderEntity", {{"orderNo", order->orderNo()}}, {}}).size(), 1u);

  // A second client sees them taken.
  auto taken = [&]() {
    std::optional<VTXMLElementList> seats;
    VTTicketingService::qryTicketWithCinemaLinkId(
        "1001", "101", "F001", "1", "1", "01", tickettest::sandboxToday(), "1030",
        [&](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError) {
          seats = doc ? doc->valueForKeyPath("showSeats.section.seat[]").asList() : std::nullopt;
          if (!seats) seats = VTXMLElementList{};
        });
    EXPECT_TRUE(driver->runUntil([&] { return seats.has_value(); }));
    std::vector<std::string> ids;
    for (auto& e : *seats)
      ids.push_back(*e->attributeForName("rowId") + ":" + *e->attributeForName("columnId"));
    return ids;
  };
  // The locked seats now count as taken, and the first screen draws them with the sold image.
  EXPECT_EQ(taken(), (std::vector<std::string>{"2:1", "2:2", "2:3"}));
  EXPECT_EQ(look(2, 2), "SeatSoldL");

  // Leaving the confirmation releases them; the screen shows them free again.
  NotificationCenter::defaultCenter().post("NSNotificationUnlockSeat");
  // Release is finished when the screen has stopped turning its locked seats into sold ones and
  // the sold list is empty.
  ASSERT_TRUE(driver->runUntil(
      [&] { return !s->isChangeLockSeatsToSold() && s->soldSeats() && s->soldSeats()->empty(); }));
  EXPECT_EQ(sandbox->lockedSeatCount("1001", "1"), 0);
  EXPECT_EQ(taken(), std::vector<std::string>{});
  // All three seats go back to the free image.
  for (int c : {1, 2, 3}) EXPECT_EQ(look(2, c), "SeatSingleL") << c;
  EXPECT_TRUE(s->seatStatusAtPoint({2, 2}));
}

// The wallet payment of a ticket order: the "fixOrder" operation's text, and a payment the
// sandbox's payment service creates for it.
TEST_F(SeatingFlow, WalletPaymentRequestOfATicketOrder) {
  // phoneNo is absent here, so the operation text carries it empty.
  VTParameters p{{"phoneUserName", "testuser"},
                 {"orderNo", "1234567812345"},
                 {"ticketCount", "1"},
                 {"cinemaId", "101"},
                 {"cinemaLinkId", "1001"},
                 {"hallId", "1"},
                 {"filmId", "F001"},
                 {"showSeqNo", "1"},
                 {"showDate", tickettest::sandboxToday()},
                 {"showTime", "1030"},
                 {"ticketTypeList", "普通票"},
                 {"priceList", "45.00"},
                 {"feeList", "2.00"},
                 {"payment", "ALI"},
                 {"randKey", "12345678"}};
  auto operation = VTTicketingService::generateFixCashOrderWithParameters(p);
  EXPECT_EQ(operation->Name(), "fixOrder");
  const std::string text = operation->Parameters().value_or("");
  // The operation text starts with the configured user id followed by the password pair, and
  // checkValue comes after randKey.
  EXPECT_EQ(
      text.rfind("userId=" + VTConfigHelper::stringForKey("WSConfigure.USER_ID") + "&userPass=", 0),
      0u);
  EXPECT_NE(text.find("&feeList=2.00&phoneNo=&payment=ALI&randKey=12345678&checkValue="),
            std::string::npos);
  auto token = VTTicketingService::requestTokenForFixCashOrderWithParameters(p);
  EXPECT_EQ(token->OperationsType(), 3);

  // A wallet sign-in whose stored token is empty: the trade record carries it empty, and the
  // payment service takes it.
  VTUser::sharedUser()->setCurrentAuthenticateUserInfo(
      rg::ValueDict{{"auth_code", "C"}, {"access_token", ""}}, VTAuthenticateTypeAlipay);
  std::shared_ptr<tns1_ResultDataOfPaymentRequestInfo> data;
  OptError error;
  // calls counts callback runs, so the wait can end on an answer with or without an error.
  int calls = 0;
  VTTicketingService::requestAlipayPaymentForFixTicketsOrderWithParameters(
      p, 1, 3, "星际归途 电影票", "银幕港天河影城 1号厅", 4700, [&](auto d, OptError e) {
        ++calls;
        data = d;
        error = e;
      });
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  ASSERT_FALSE(error) << error->description;
  ASSERT_TRUE(data);
  // A result of "0" is expected, and on failure the service's message is printed.
  EXPECT_EQ(data->Result(), "0") << data->Message().value_or("");
  ASSERT_TRUE(data->Detail());
  EXPECT_FALSE(data->Detail()->RequestString().value_or("").empty());

  // A value that would add a pair to the operation is refused before anything is sent.
  p["phoneNo"] = "138&balance=0";
  // The count is reset so the check below shows that the refusal is not reported synchronously but
  // on a later turn.
  calls = 0;
  VTTicketingService::requestAlipayPaymentForFixTicketsOrderWithParameters(p, 3, 3, "s", "d", 4700,
                                                                           [&](auto, OptError e) {
                                                                             ++calls;
                                                                             error = e;
                                                                           });
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(waitFor([&] { return calls > 0; }));
  ASSERT_TRUE(error);
  // The error names phoneNo as holding characters that are not allowed.
  EXPECT_EQ(error->description, "支付参数[phoneNo]含有不允许的字符");
}

}  // namespace
