// Seat selection through the UI driver on the manual clock, with the phone service answered per
// action: set-up and looks, the tap rule, the gap rule, chips, sections, sold seats, the next
// button with the lock and the release. Notices and plans: VTSeatingPlanTest.cpp; sign-in on
// demand against the sandbox: VTSeatingSignInTest.cpp.
#include "src/ticketing/VTSeatingViewController.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/GlobalWork.h"
#include "src/ticketing/testing/SeatingScreenTest.h"

using namespace seatingtest;

namespace {

TEST_F(SeatingScreen, SetUpShowsTheFirstSectionWithItsLooks) {
  auto s = open();
  EXPECT_EQ(s->maxTicketsBooking(), 4);
  EXPECT_EQ(s->filmTitleLabel()->text(), "星际归途");
  EXPECT_EQ(s->title(), "星际归途");
  EXPECT_EQ(s->cinemaNameLabel()->text(), "银幕港天河影城");
  EXPECT_EQ(s->dateTimeLabel()->text(), "2026-12-14   19:30");
  EXPECT_EQ(s->screenLabel()->text(), "银幕港天河影城 1号厅  银幕");
  EXPECT_EQ(s->sectionButton()->titleForState(ControlStateNormal), "普通区");
  EXPECT_EQ(order->sectionName, "普通区");
  EXPECT_EQ(Preferences::standard().objectForKey("resBeforeShowTime").asString(), "30");
  EXPECT_EQ(phone->count("phoneUnlockSeatV1"), 1u);  // seats the user still held are released
  auto plan = phone->requests("qrySeatWithDate");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(requestParameter(plan[0], "cinemaLinkId"), "9001");
  auto sold = phone->requests("qryTicket");
  ASSERT_EQ(sold.size(), 1u);
  EXPECT_EQ(requestParameter(sold[0], "sectionId"), "01");
  EXPECT_TRUE(driver->visibleOverlays().empty());  // the spinner went
  // The screen's view is clear over the base's background picture, which fills it.
  EXPECT_EQ(s->view()->backgroundColor(), Color::clear());
  auto background = std::dynamic_pointer_cast<ImageView>(s->view()->subviews().front());
  ASSERT_TRUE(background);
  EXPECT_EQ(background->frame(), s->view()->bounds());

  struct Look {
    int r, c;
    std::string image;
  };
  for (const auto& l : std::vector<Look>{{1, 1, "SeatHandicappedL"},
                                         {1, 2, "SeatSingleL"},
                                         {1, 9, "SeatSoldL"},  // damaged
                                         {2, 9, "SeatSoldL"},  // "H"
                                         {3, 3, "SeatSoldL"},  // sold
                                         {5, 1, "SeatLoversL"},
                                         {5, 8, "SeatLoversL"},
                                         {1, 5, "(none)"},  // the aisle
                                         {0, 0, "(none)"}})
    EXPECT_EQ(look(s, l.r, l.c), l.image) << l.r << "," << l.c;
  // Row labels name rows by their ids.
  auto label =
      std::dynamic_pointer_cast<Label>(s->seatChartView()->rowIndexViewRight()->subviews()[0]);
  EXPECT_EQ(label->text(), "1");
}

TEST_F(SeatingScreen, TapRule) {
  struct Case {
    const char* name;
    std::string max;
    std::vector<std::pair<int, int>> taps;
    std::vector<std::string> chosen;
    std::string toast;
  };
  const Case cases[] = {
      {"an ordinary seat", "4", {{2, 1}}, {"2:1"}, ""},
      {"the wheelchair place can be chosen", "4", {{1, 1}}, {"1:1"}, ""},
      {"damaged, H and sold seats cannot", "4", {{1, 9}, {2, 9}, {3, 3}}, {}, ""},
      {"a couple pointing right brings its partner", "4", {{5, 1}}, {"5:2", "5:1"}, ""},
      {"a couple whose partner is sold is refused", "4", {{5, 8}}, {}, ""},
      {"tapping either half releases both", "4", {{5, 1}, {5, 2}}, {}, ""},
      {"limit 4 with 3 chosen refuses a couple",
       "4",
       {{4, 1}, {4, 2}, {4, 3}, {5, 1}},
       {"4:1", "4:2", "4:3"},
       "您最多可以选择4个座位"},
      {"and accepts a single seat",
       "4",
       {{4, 1}, {4, 2}, {4, 3}, {4, 4}},
       {"4:1", "4:2", "4:3", "4:4"},
       ""},
      {"no limit in the configuration: nothing can be chosen",
       "",
       {{1, 2}},
       {},
       "您最多可以选择0个座位"},
      {"a choice that strands a seat is kept, with the message",
       "4",
       {{2, 2}},
       {"2:2"},
       "所选座位产生了单座！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = open(nullptr, config(c.max));
    for (auto& [r, col] : c.taps) ASSERT_TRUE(tapSeat(s, r, col)) << r << "," << col;
    EXPECT_EQ(chosen(s), c.chosen);
    if (!c.toast.empty())
      EXPECT_TRUE(shows(c.toast)) << ::testing::PrintToString(driver->visibleTexts());
    else
      EXPECT_TRUE(toasts.empty()) << ::testing::PrintToString(toasts);
    for (auto& id : c.chosen) {
      auto colon = id.find(':');
      EXPECT_EQ(look(s, std::stoi(id.substr(0, colon)), std::stoi(id.substr(colon + 1))),
                "SeatChooseL");
    }
  }
}

// Rows as a person reads them: X taken, | aisle or row end, _ free, C chosen, H an "H" seat.
TEST_F(SeatingScreen, GapRule) {
  struct Case {
    std::string row;
    bool passes;
  };
  const Case cases[] = {
      {"XCC_X", true}, {"X_C_X", false},   {"X_C__X", false},  {"XC__X", true},
      {"C_C", false},  {"|_CC__", false},  {"|_CHX", false},   {"|_CXX", true},
      {"CC__", true},  {"_CC_", false},    {"__CC__", true},   {"XCCCX", true},
      {"_C|C_", true}, {"X__CC_X", false}, {"X__CC__X", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    Section section{"01", "普通区", {}};
    std::vector<std::pair<int, int>> sold;
    std::vector<int> chooseCols;
    for (size_t i = 0; i < c.row.size(); ++i) {
      const int col = static_cast<int>(i) + 1;
      const char k = c.row[i];
      if (k == '|') continue;
      Seat seat{1, col};
      if (k == 'H') seat.type = "H";
      if (k == 'X') sold.push_back({1, col});
      if (k == 'C') chooseCols.push_back(col);
      section.seats.push_back(seat);
    }
    setPlan(planXml({section}));
    setSold(sold);
    auto s = open(nullptr, config("10"));
    for (int col : chooseCols) ASSERT_TRUE(tapSeat(s, 1, col));
    ASSERT_EQ(s->selectedSeats()->size(), chooseCols.size());
    EXPECT_EQ(s->checkSelectedSeatIsComplyAtRule(), c.passes);
    EXPECT_EQ(shows("所选座位产生了单座！"), !c.passes);
  }
}

TEST_F(SeatingScreen, ChipsListTheChoiceAndReleaseSeats) {
  setPlan(planXml({mainSection()}));
  auto s = open(nullptr, config("8"));
  for (int col : {1, 2, 3, 4}) ASSERT_TRUE(tapSeat(s, 4, col));
  ASSERT_TRUE(tapSeat(s, 5, 1));  // the couple adds two: 6 chips
  later();
  auto strip = s->selectedSeatsView();
  EXPECT_EQ(strip->contentSize().width, 77 * 6 + 3);
  EXPECT_EQ(strip->contentSize().height, 38);
  EXPECT_NEAR(strip->contentOffset().x, 77 * 6 + 3 - 320, 1e-6);
  ASSERT_TRUE(driver->findByText("4排3号"));  // the first chips scrolled out of sight
  // Releasing the couple by one chip releases both halves, without the gap message.
  auto chip = driver->findByText("5排1号");
  ASSERT_TRUE(chip);
  ASSERT_TRUE(driver->tap(chip));
  driver->settle();
  EXPECT_EQ(chosen(s), (std::vector<std::string>{"4:1", "4:2", "4:3", "4:4"}));
  EXPECT_EQ(look(s, 5, 1), "SeatLoversL");
  EXPECT_EQ(look(s, 5, 2), "SeatLoversL");
  EXPECT_FALSE(shows("所选座位产生了单座！"));

  // Five chips in a 320-point strip: 388 wide, scrolled to 68.
  ASSERT_TRUE(tapSeat(s, 3, 1));
  EXPECT_EQ(strip->contentSize().width, 388);
  EXPECT_NEAR(strip->contentOffset().x, 68, 1e-6);
}

// Each chip names its seat whole at every scale the window may take (a 1080-pixel-high display
// opens it at 1.75), so that the customer can tell which seat its ✕ releases.
TEST_F(SeatingScreen, ChipsReadWholeAtEveryWindowScale) {
  setPlan(planXml({mainSection()}));
  auto s = open(nullptr, config("8"));
  for (int col : {1, 2, 3}) ASSERT_TRUE(tapSeat(s, 4, col));
  ASSERT_TRUE(tapSeat(s, 2, 6));
  later();
  std::vector<std::string> titles;
  for (auto& v : s->selectedSeatsView()->subviews())
    if (auto chip = std::dynamic_pointer_cast<Button>(v)) titles.push_back(chip->currentTitle());
  ASSERT_EQ(titles.size(), 4u);
  for (double scale : {1.25, 1.5, 1.75, 2.0}) {
    std::vector<std::string> read;
    for (auto& drawn : render::shownTexts(*driver->window(), scale))
      if (std::find(titles.begin(), titles.end(), drawn.text) != titles.end())
        read.push_back(drawn.shown);
    EXPECT_EQ(read, titles) << "at scale " << scale;
  }
}

TEST_F(SeatingScreen, SectionsPopOverAndSwitching) {
  setPlan(planXml({mainSection(), {"02", "贵宾区", {{1, 1}, {1, 2}}}, {"03", "包厢", {{1, 1}}}}));
  auto s = open();
  ASSERT_TRUE(tapSeat(s, 2, 1));
  ASSERT_TRUE(driver->tap(s->sectionButton()));
  driver->advance(0.3);
  EXPECT_FALSE(s->popoverView()->isHidden());
  EXPECT_EQ(s->popoverView()->frame().size.height, 128);
  auto container = s->popoverView()->viewWithTag(240);
  std::vector<double> separators;
  for (auto& v : container->subviews())
    if (std::dynamic_pointer_cast<ImageView>(v)) separators.push_back(v->frame().origin.y);
  EXPECT_EQ(separators, (std::vector<double>{38, 78}));

  // The section on show is skipped.
  const size_t soldQueries = phone->count("qryTicket");
  ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("seating.section.0")));
  driver->advance(0.3);
  EXPECT_TRUE(s->popoverView()->isHidden());
  EXPECT_TRUE(s->coverView()->isHidden());
  EXPECT_EQ(phone->count("qryTicket"), soldQueries);
  EXPECT_EQ(chosen(s), std::vector<std::string>{"2:1"});

  // Another section: the choice and the sold seats go until its own sold seats arrive.
  setSold({{1, 1}});
  phone->hold("qryTicket");
  ASSERT_TRUE(driver->tap(s->sectionButton()));
  driver->advance(0.3);
  ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("seating.section.1")));
  EXPECT_EQ(look(s, 1, 1), "SeatSingleL");
  EXPECT_TRUE(s->selectedSeats()->empty());
  EXPECT_FALSE(s->soldSeats());
  EXPECT_EQ(order->sectionName, "贵宾区");
  EXPECT_EQ(order->sectionId, "02");
  EXPECT_EQ(s->sectionButton()->titleForState(ControlStateNormal), "贵宾区");
  phone->release();
  ASSERT_TRUE(driver->runUntil([&] { return s->soldSeats().has_value(); }));
  EXPECT_EQ(look(s, 1, 1), "SeatSoldL");
  EXPECT_EQ(requestParameter(phone->requests("qryTicket").back(), "sectionId"), "02");
  driver->advance(0.5);
  EXPECT_TRUE(driver->visibleOverlays().empty());
}

// The order names the section on show by its id, so that the sold seats, the lock and the
// prices are those of the seats the user sees.
TEST_F(SeatingScreen, TheSectionOnShowIsNamedByItsIdInTheLockAndPriceQueries) {
  auto s = open();
  ASSERT_EQ(order->sectionId, "01");
  ASSERT_TRUE(driver->tap(s->sectionButton()));
  driver->advance(0.3);
  ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("seating.section.1")));
  ASSERT_TRUE(driver->runUntil([&] { return s->soldSeats().has_value() && s->huds().empty(); }));
  driver->advance(0.5);
  EXPECT_EQ(order->sectionId, "02");
  EXPECT_EQ(requestParameter(phone->requests("qryTicket").back(), "sectionId"), "02");
  ASSERT_TRUE(tapSeat(s, 1, 1));
  ASSERT_TRUE(tapSeat(s, 1, 2));
  ASSERT_TRUE(driver->tap(s->nextButton()));
  ASSERT_TRUE(driver->runUntil([&] { return order->lockSeatStatus == VTLockSeatStatusLocked; }));
  auto lock = phone->requests("phoneLockSeatV1");
  ASSERT_EQ(lock.size(), 1u);
  EXPECT_EQ(requestParameter(lock[0], "sectionId"), "02");
  EXPECT_EQ(requestParameter(lock[0], "seatId"), "1:1|1:2");
  // The confirmation's price query of the order as the screen left it.
  bool priced = false;
  VTTicketingService::qryPriceWithTicketOrder(
      *order, std::nullopt,
      [&priced](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument>, OptError) { priced = true; });
  ASSERT_TRUE(driver->runUntil([&] { return priced; }));
  ASSERT_GE(phone->count("qryPrice"), 1u);
  EXPECT_EQ(requestParameter(phone->requests("qryPrice").back(), "sectionId"), "02");
}

// The show's own price section is not the first one: the list still opens it, and the first one
// again after it. (Were only the name stored, the order would name the show's section while
// another is on show, and the list, which skips the section the order names, could never open
// it.)
TEST_F(SeatingScreen, EverySectionOpensFromTheListWhicheverTheShowNames) {
  auto vip = makeOrder();
  vip->sectionId = "02";
  auto s = open(vip);
  EXPECT_EQ(order->sectionName, "普通区");
  for (const auto& [entry, name, id] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"seating.section.1", "贵宾区", "02"}, {"seating.section.0", "普通区", "01"}}) {
    SCOPED_TRACE(name);
    const size_t soldQueries = phone->count("qryTicket");
    ASSERT_TRUE(driver->tap(s->sectionButton()));
    driver->advance(0.3);
    ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier(entry)));
    ASSERT_TRUE(driver->runUntil([&] { return s->soldSeats().has_value() && s->huds().empty(); }));
    driver->advance(0.5);
    EXPECT_EQ(s->sectionButton()->titleForState(ControlStateNormal), name);
    EXPECT_EQ(order->sectionName, name);
    EXPECT_EQ(order->sectionId, id);
    ASSERT_EQ(phone->count("qryTicket"), soldQueries + 1);
    EXPECT_EQ(requestParameter(phone->requests("qryTicket").back(), "sectionId"), id);
  }
}

TEST_F(SeatingScreen, SoldSeatsAnswerDropsAChosenSeat) {
  auto s = open();
  ASSERT_TRUE(tapSeat(s, 2, 1));
  ASSERT_TRUE(tapSeat(s, 2, 2));
  setSold({{1, 3}});
  s->setSoldSeats(std::nullopt);
  NotificationCenter::defaultCenter().post("NSNotificationUnlockSeat");
  ASSERT_TRUE(driver->runUntil([&] { return s->soldSeats().has_value(); }));
  EXPECT_EQ(chosen(s), std::vector<std::string>{});  // the release also clears the choice
  // A sold answer naming a chosen seat takes it out of the choice and the strip.
  ASSERT_TRUE(tapSeat(s, 4, 1));
  ASSERT_TRUE(tapSeat(s, 4, 2));
  auto doc = VTXMLDocument::documentWithXMLString("<data>" + soldXml({{4, 2}}) + "</data>");
  s->setSoldSeats(doc->valueForKeyPath("showSeats.section.seat[]").asList());
  EXPECT_EQ(chosen(s), std::vector<std::string>{"4:1"});
  EXPECT_FALSE(driver->findByText("4排2号"));
  EXPECT_TRUE(driver->findByText("4排1号"));
}

TEST_F(SeatingScreen, NextButtonRefusesEmptyAndStrandingChoices) {
  auto s = open();
  ASSERT_TRUE(driver->tap(s->nextButton()));
  EXPECT_TRUE(shows("请选择座位！"));
  later();
  ASSERT_TRUE(tapSeat(s, 2, 2));
  toasts.clear();
  ASSERT_TRUE(driver->tap(s->nextButton()));
  EXPECT_TRUE(shows("所选座位产生了单座！"));
  driver->settle();
  EXPECT_EQ(phone->count("phoneLockSeatV1"), 0u);
  EXPECT_EQ(nav->topViewController(), container);
}

TEST_F(SeatingScreen, NextLocksAndHandsOverToTheConfirmation) {
  struct Case {
    int serviceResult;
    int32_t lockStatus;
  };
  for (const auto& c : std::vector<Case>{
           {0, VTLockSeatStatusLocked}, {3, VTLockSeatStatusTaken}, {1, VTLockSeatStatusFailed}}) {
    SCOPED_TRACE(c.serviceResult);
    setLock(c.serviceResult);
    phone->clear();
    auto s = open();
    ASSERT_TRUE(tapSeat(s, 1, 3));
    ASSERT_TRUE(tapSeat(s, 1, 4));
    ASSERT_TRUE(driver->tap(s->nextButton()));
    // Pushed at once, before the lock answers, with the very seat list the order holds.
    auto confirmation =
        std::dynamic_pointer_cast<VTTicketingViewController>(nav->topViewController());
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->order(), order);
    EXPECT_EQ(confirmation->selectedSeats(), order->lockSeats);
    EXPECT_EQ(confirmation->selectedSeats(), s->lockSelectedSeats());
    EXPECT_TRUE(order->lockSeatStatus == VTLockSeatStatusLocking ||
                order->lockSeatStatus == c.lockStatus);
    EXPECT_TRUE(s->isClickLockSeats());
    EXPECT_TRUE(s->selectedSeats()->empty());
    EXPECT_EQ(look(s, 1, 3), "SeatSoldL");
    EXPECT_EQ(s->selectedSeatsView()->contentSize().width, 3);
    EXPECT_FALSE(s->seatStatusAtPoint({1, 3}));
    ASSERT_TRUE(driver->runUntil([&] { return order->lockSeatStatus != VTLockSeatStatusLocking; }));
    EXPECT_EQ(order->lockSeatStatus, c.lockStatus);
    auto lock = phone->requests("phoneLockSeatV1");
    ASSERT_EQ(lock.size(), 1u);
    EXPECT_EQ(requestParameter(lock[0], "seatId"), "1:3|1:4");
    EXPECT_EQ(order->status,
              c.serviceResult == 0 ? VTTicketOrderStatusSeatsLocked : VTTicketOrderStatusNew);
  }
}

TEST_F(SeatingScreen, ReleaseAfterTheConfirmationFreesTheSeats) {
  auto s = open();
  ASSERT_TRUE(tapSeat(s, 1, 3));
  ASSERT_TRUE(tapSeat(s, 1, 4));
  ASSERT_TRUE(driver->tap(s->nextButton()));
  ASSERT_TRUE(driver->runUntil([&] { return order->lockSeatStatus == VTLockSeatStatusLocked; }));
  // Sold-seat answers while the lock stands are ignored.
  setSold({{1, 3}, {1, 4}});
  const size_t unlocks = phone->count("phoneUnlockSeatV1");
  driver->advance(1);
  ASSERT_TRUE(
      driver->tap(driver->findByAccessibilityIdentifier("base.back")));  // leaves the confirmation
  ASSERT_TRUE(
      driver->runUntil([&] { return !s->isClickLockSeats() && !s->isChangeLockSeatsToSold(); }));
  EXPECT_EQ(phone->count("phoneUnlockSeatV1"), unlocks + 1);
  EXPECT_EQ(nav->topViewController(), container);
  EXPECT_EQ(look(s, 1, 3), "SeatSoldL");  // the service now lists them as sold
  setSold({});
  NotificationCenter::defaultCenter().post("NSNotificationUnlockSeat");
  ASSERT_TRUE(driver->runUntil([&] { return s->soldSeats() && s->soldSeats()->empty(); }));
  EXPECT_EQ(look(s, 1, 3), "SeatSingleL");
  EXPECT_TRUE(s->seatStatusAtPoint({1, 3}));
}

// The seat actions in the order the service answered them ("lock", "release"); answers are made on
// the transport's threads.
struct Served {
  std::vector<std::string> actions() const {
    std::lock_guard lock(mutex);
    return list;
  }
  void add(const std::string& action) {
    std::lock_guard lock(mutex);
    list.push_back(action);
  }
  mutable std::mutex mutex;
  std::vector<std::string> list;
};

std::shared_ptr<Served> serveSeatActions(PhoneScript& phone) {
  auto served = std::make_shared<Served>();
  phone.on("phoneUnlockSeatV1", [served](const net::HttpRequest&) {
    served->add("release");
    return PhoneScript::Reply{"<seatUnlock/>"};
  });
  phone.on("phoneLockSeatV1", [served](const net::HttpRequest&) {
    served->add("lock");
    return PhoneScript::Reply{
        "<seatLock><result>0</result><messages><message>锁座成功</message></messages></seatLock>"};
  });
  return served;
}

// Waits until no more work is under way than `before`, counted while the held request was
// already on its way: whatever the step started has ended, the held request aside.
bool backTo(size_t before) {
  return RunLoop::main().runUntil([before] { return rg::globalWorkUnderWay() <= before; }, 15);
}

// A release frees every seat the user holds at the cinema: seats chosen and locked while the
// release of the opening is still on its way keep their lock, as the lock goes out after it.
TEST_F(SeatingScreen, TheLockFollowsTheReleaseOfTheOpening) {
  auto served = serveSeatActions(*phone);
  auto s = open(nullptr, nullptr, "phoneUnlockSeatV1");
  ASSERT_TRUE(tapSeat(s, 1, 3));
  ASSERT_TRUE(tapSeat(s, 1, 4));
  const size_t before = rg::globalWorkUnderWay();
  ASSERT_TRUE(driver->tap(s->nextButton()));
  ASSERT_TRUE(backTo(before));
  EXPECT_EQ(phone->count("phoneLockSeatV1"), 0u);
  EXPECT_EQ(order->lockSeatStatus, VTLockSeatStatusLocking);
  phone->release("phoneUnlockSeatV1");
  ASSERT_TRUE(driver->runUntil([&] { return order->lockSeatStatus != VTLockSeatStatusLocking; }));
  EXPECT_EQ(order->lockSeatStatus, VTLockSeatStatusLocked);
  EXPECT_EQ(served->actions(), (std::vector<std::string>{"release", "lock"}));
}

// Leaving the confirmation while its lock is on its way: the release goes out once the lock is
// answered, so the seats given up end free.
TEST_F(SeatingScreen, TheReleaseOnLeavingFollowsTheLockUnderWay) {
  auto served = serveSeatActions(*phone);
  auto s = open(nullptr, nullptr, "phoneLockSeatV1");
  ASSERT_TRUE(tapSeat(s, 1, 3));
  ASSERT_TRUE(tapSeat(s, 1, 4));
  ASSERT_TRUE(driver->tap(s->nextButton()));
  driver->advance(1);
  const size_t before = rg::globalWorkUnderWay();
  ASSERT_TRUE(
      driver->tap(driver->findByAccessibilityIdentifier("base.back")));  // leaves the confirmation
  ASSERT_TRUE(backTo(before));
  EXPECT_EQ(phone->count("phoneUnlockSeatV1"), 1u);  // the opening's only
  phone->release("phoneLockSeatV1");
  ASSERT_TRUE(driver->runUntil([&] { return served->actions().size() == 3; }));
  EXPECT_EQ(served->actions(), (std::vector<std::string>{"release", "lock", "release"}));
}

// Orders with the wallet (4, 5), or whose checkout's answer never came (7), keep their seats:
// neither the release notice nor leaving seat selection lets them go.
TEST_F(SeatingScreen, OrdersWithTheWalletOrOfUnknownOutcomeKeepTheirSeats) {
  for (int32_t status : {VTTicketOrderStatusPaymentCreated, VTTicketOrderStatusAlipayPaid,
                         VTTicketOrderStatusOutcomeUnknown}) {
    SCOPED_TRACE(status);
    auto s = open();
    order->status = status;
    const size_t unlocks = phone->count("phoneUnlockSeatV1");
    NotificationCenter::defaultCenter().post("NSNotificationUnlockSeat");
    driver->settle();
    std::weak_ptr<VTSeatingViewController> weak = s;
    container.reset();
    nav->popViewControllerAnimated(false);
    s.reset();
    driver->advance(1);
    EXPECT_FALSE(weak.lock());  // let go
    EXPECT_EQ(phone->count("phoneUnlockSeatV1"), unlocks);
  }
}

TEST_F(SeatingScreen, LeavingReleasesTheUsersSeats) {
  auto s = open();
  const size_t unlocks = phone->count("phoneUnlockSeatV1");
  std::weak_ptr<VTSeatingViewController> weak = s;
  s.reset();
  container.reset();
  nav->popViewControllerAnimated(false);
  driver->advance(1);
  ASSERT_TRUE(driver->runUntil([&] { return phone->count("phoneUnlockSeatV1") == unlocks + 1; }));
  EXPECT_FALSE(weak.lock());
}

}  // namespace
