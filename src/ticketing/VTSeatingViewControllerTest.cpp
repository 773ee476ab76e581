// Seat selection through the UI driver on the manual clock, with the phone service answered per
// action: set-up and looks, the tap rule, the gap rule, chips, sections, sold seats, notices,
// the next button with the lock and the release. Sign-in on demand runs against the sandbox in
// VTSeatingSignInTest.cpp.
#include "src/ticketing/VTSeatingViewController.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/kits/DrawerController.h"
#include "platform/render/Renderer.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Image.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/ticketing/VTSeatDataManager.h"
#include "src/ticketing/VTTicketingService.h"
#include "src/ticketing/VTTicketingStoryboards.h"
#include "src/ticketing/VTTicketingViewController.h"
#include "src/ticketing/testing/TicketingTestSupport.h"

using namespace rg;
using tickettest::PhoneScript;
using tickettest::requestParameter;

namespace {

struct Seat {
  int row, col;
  std::string type = "N", damaged = "N";
  int love = 0;
};
struct Section {
  std::string id, name;
  std::vector<Seat> seats;
};

std::string planXml(const std::vector<Section>& sections,
                    const std::string& updateTime = "2026-12-01") {
  std::string x = "<seatPlan seatUpdateTime=\"" + updateTime + "\"><effective>";
  for (auto& s : sections) {
    x += "<section id=\"" + s.id + "\" name=\"" + s.name + "\">";
    for (auto& seat : s.seats)
      x += "<seat rowId=\"" + std::to_string(seat.row) + "\" rowNum=\"" + std::to_string(seat.row) +
           "\" columnId=\"" + std::to_string(seat.col) + "\" columnNum=\"" +
           std::to_string(seat.col) + "\" typeInd=\"" + seat.type + "\" damagedFlg=\"" +
           seat.damaged + "\" loveInd=\"" + std::to_string(seat.love) + "\"/>";
    x += "</section>";
  }
  return x + "</effective></seatPlan>";
}

// Rows 1–5, columns 1–9 with an aisle at column 5; a wheelchair place, a damaged and an "H" seat,
// and two couple seats in row 5, one pointing right (1–2) and one pointing left (7–8).
Section mainSection() {
  Section s{"01", "普通区", {}};
  for (int r = 1; r <= 5; ++r)
    for (int c = 1; c <= 9; ++c) {
      if (c == 5) continue;
      Seat seat{r, c};
      if (r == 1 && c == 1) seat.type = "W";
      if (r == 1 && c == 9) seat.damaged = "Y";
      if (r == 2 && c == 9) seat.type = "H";
      if (r == 5 && c == 1) seat = {r, c, "L", "N", 1};
      if (r == 5 && c == 2) seat = {r, c, "R", "N", 0};
      if (r == 5 && c == 7) seat = {r, c, "R", "N", 1};
      if (r == 5 && c == 8) seat = {r, c, "L", "N", 0};
      s.seats.push_back(seat);
    }
  return s;
}

std::string soldXml(const std::vector<std::pair<int, int>>& seats,
                    const std::string& updateTime = "2026-12-01", const std::string& result = "0") {
  std::string x = "<showSeats result=\"" + result + "\" message=\"\" seatUpdateTime=\"" +
                  updateTime + "\"><section>";
  for (auto& [r, c] : seats)
    x += "<seat rowId=\"" + std::to_string(r) + "\" columnId=\"" + std::to_string(c) + "\"/>";
  return x + "</section></showSeats>";
}

class SeatingScreen : public tickettest::TicketingTest {
 protected:
  void SetUp() override {
    TicketingTest::SetUp();
    phone = std::make_shared<PhoneScript>();
    net::HttpClient::shared().setTransport(phone);
    Storyboard::resetRegistry();
    VTRegisterTicketingStoryboards();
    auto& config = VTEnterpriseConfigHelper::sharedInstance();
    if (!original) original = config.configDocument();
    setOperator({{"SelectSeatNotice", ""}});  // no notice in the way of taps unless a test asks
    setPlan(planXml({mainSection(), {"02", "贵宾区", {{1, 1}, {1, 2}, {2, 1}, {2, 2}}}}));
    setSold({{3, 3}, {5, 7}});
    phone->on("phoneUnlockSeatV1",
              [](const net::HttpRequest&) { return PhoneScript::Reply{"<seatUnlock/>"}; });
    setLock(0);
  }
  void TearDown() override {
    finish();
    // The seat-plan store outlives the test's folder: take out the plans a test stored.
    std::filesystem::remove_all(VTSeatDataManager::sharedManager()->rootDirectory() + "/9001");
    VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(original);
    TicketingTest::TearDown();
  }

  // Lets every request under way answer before the screen and its data folder go, so that no
  // answer reaches the next opening or the next test.
  void finish() {
    phone->release();
    if (driver) {
      EXPECT_TRUE(driver->runUntil([this] { return phone->inFlight() == 0; }));
      driver->settle();
    }
    driver.reset();
  }
  void setOperator(std::map<std::string, std::string> values) {
    values.try_emplace("SelectSeatNotice", "");
    auto path = Bundle::main().pathForResource("EnterpriseConfig", "xml");
    ASSERT_TRUE(path);
    std::ifstream in(*path);
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    for (const auto& [name, value] : values) {
      std::regex element("<" + name + ">[^<]*</" + name + ">");
      ASSERT_TRUE(std::regex_search(xml, element)) << name;
      xml = std::regex_replace(xml, element, "<" + name + ">" + value + "</" + name + ">",
                               std::regex_constants::format_first_only);
    }
    VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(
        VTXMLDocument::documentWithXMLString(xml));
  }
  void setPlan(std::string content, bool fail = false) {
    phone->on("qrySeatWithDate", [content, fail](const net::HttpRequest&) {
      return fail ? PhoneScript::Reply{"", 0, "", true} : PhoneScript::Reply{content};
    });
  }
  void setSold(std::vector<std::pair<int, int>> seats, std::string updateTime = "2026-12-01") {
    phone->on("qryTicket", [seats, updateTime](const net::HttpRequest&) {
      return PhoneScript::Reply{soldXml(seats, updateTime)};
    });
  }
  void setLock(int serviceResult) {
    phone->on("phoneLockSeatV1", [serviceResult](const net::HttpRequest&) {
      if (serviceResult != 0) return PhoneScript::Reply{"", serviceResult, "座位已被他人选择！"};
      return PhoneScript::Reply{
          "<seatLock><result>0</result><messages><message>锁座成功</message></messages></"
          "seatLock>"};
    });
  }

  VTTicketOrderPtr makeOrder() {
    auto o = sampleOrder();
    o->cinemaLinkId = "9001";  // not in the shipped archive: the plan comes from the service
    o->cinemaId = "901";
    o->filmDimensional = "2D";
    return o;
  }
  static std::shared_ptr<VTXMLDocument> config(const std::string& max = "4") {
    std::string x = "<data><resBeforeShowTime>30</resBeforeShowTime>";
    if (!max.empty()) x += "<maxTicketsPerBooking>" + max + "</maxTicketsPerBooking>";
    return VTXMLDocument::documentWithXMLString(x + "</data>");
  }

  // Seat selection as the schedule opens it: in a side-drawer container pushed on a stack.
  std::shared_ptr<VTSeatingViewController> open(VTTicketOrderPtr o = nullptr,
                                                std::shared_ptr<VTXMLDocument> c = nullptr) {
    finish();
    order = o ? o : makeOrder();
    toasts.clear();
    store->removeAll("ServiceCacheEntity");  // each opening asks the service for its plan
    store->save();
    driver = std::make_unique<rg::testing::UIDriver>();
    auto root = std::make_shared<ViewController>();
    nav = driver->startInNavigation(root);
    auto screen = std::static_pointer_cast<VTSeatingViewController>(
        Storyboard::storyboardWithName("VTTicketingStoryboard")
            ->instantiateViewControllerWithIdentifier("VTSeatingViewController"));
    screen->setValueForKey("order", Value::object(order));
    screen->setValueForKey("cinemaConfig", Value::object(c ? c : config()));
    container = std::make_shared<DrawerController>(screen, std::make_shared<ViewController>());
    nav->pushViewController(container, false);
    driver->settle();
    EXPECT_TRUE(driver->runUntil([screen] {
      if (screen->reloadView() && screen->reloadView()->superview())
        return true;  // the plan failed
      return screen->hasPlan() && (screen->seatDatas().empty() || screen->soldSeats().has_value());
    })) << driver->describe();
    driver->advance(0.1);
    return screen;
  }
  std::string look(const std::shared_ptr<VTSeatingViewController>& s, int r, int c) {
    auto b = s->seatChartView()->buttonAtPoint({r, c});
    if (!b) return "(none)";
    auto image = b->backgroundImageForState(ControlStateNormal);
    return image ? image->name() : "(no image)";
  }
  bool tapSeat(const std::shared_ptr<VTSeatingViewController>& s, int r, int c) {
    auto b = s->seatChartView()->buttonAtPoint({r, c});
    if (!b) {
      ADD_FAILURE() << "no seat " << r << "," << c << " grid "
                    << (s->seatMat() ? s->seatMat()->seatSize().row : -1) << "x"
                    << (s->seatMat() ? s->seatMat()->seatSize().col : -1) << " matrix "
                    << s->seatChartView()->matrixRow() << "x" << s->seatChartView()->matrixColumn()
                    << " chart " << s->seatChartView()->bounds().size.width << "x"
                    << s->seatChartView()->bounds().size.height;
      return false;
    }
    bool tapped = driver->tap(b);
    if (!tapped)
      ADD_FAILURE() << "seat " << r << "," << c << " frame " << b->frame().origin.x << ","
                    << b->frame().origin.y << " texts "
                    << ::testing::PrintToString(driver->visibleTexts()) << " overlays "
                    << driver->visibleOverlays().size();
    driver->settle();
    noteToasts();
    return tapped;
  }
  // A toast keeps the screen from taps while it shows: note its texts and let it go.
  void noteToasts() {
    if (driver->visibleOverlays().empty() || !driver->visibleAlerts().empty()) return;
    for (auto& t : driver->visibleTexts()) toasts.push_back(t);
    driver->advance(2);
  }
  bool shows(const std::string& text) {
    for (auto& t : driver->visibleTexts())
      if (t == text) return true;
    for (auto& t : toasts)
      if (t == text) return true;
    return false;
  }
  // Lets toasts go, so that they cover nothing.
  void later() { driver->advance(2); }
  static std::vector<std::string> chosen(const std::shared_ptr<VTSeatingViewController>& s) {
    std::vector<std::string> out;
    for (auto& seat : *s->selectedSeats()) out.push_back(seat->seatIdText());
    return out;
  }

  static inline std::shared_ptr<VTXMLDocument> original;
  std::shared_ptr<PhoneScript> phone;
  std::vector<std::string> toasts;
  std::unique_ptr<rg::testing::UIDriver> driver;
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<DrawerController> container;
  VTTicketOrderPtr order;
};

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

TEST_F(SeatingScreen, OrdersWithTheWalletKeepTheirSeats) {
  auto s = open();
  order->status = VTTicketOrderStatusPaymentCreated;
  const size_t unlocks = phone->count("phoneUnlockSeatV1");
  NotificationCenter::defaultCenter().post("NSNotificationUnlockSeat");
  driver->settle();
  container.reset();
  nav->popViewControllerAnimated(false);
  s.reset();
  driver->advance(1);
  EXPECT_EQ(phone->count("phoneUnlockSeatV1"), unlocks);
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

TEST_F(SeatingScreen, SeatNotice) {
  struct Case {
    const char* name;
    std::string flag, dimension, hall, notice;
    std::string ending;  // of the message; empty: no alert
  };
  const std::string deposit = "3.该影厅观看3D电影需交纳3D眼镜押金100元/副。";
  const std::string glasses = "3.该影厅观看3D电影需自备或5元/副购买3D眼镜。";
  const Case cases[] = {
      {"3D in hall 6", "Y", "3D", "6号厅", "选座须知\\n1.请准时", deposit},
      {"3D in hall 2", "Y", "3D", "2号厅", "选座须知", glasses},
      {"2D", "Y", "2D", "6号厅", "选座须知", "选座须知"},
      {"no schedule notice flag", "N", "3D", "6号厅", "选座须知", "选座须知"},
      {"an empty notice", "Y", "3D", "6号厅", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setOperator({{"ShowCinemaScheduleNotice", c.flag}, {"SelectSeatNotice", c.notice}});
    auto o = makeOrder();
    o->filmDimensional = c.dimension;
    o->hallName = c.hall;
    open(o);
    auto alerts = driver->visibleAlerts();
    if (c.ending.empty()) {
      EXPECT_TRUE(alerts.empty());
      continue;
    }
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "提示");
    EXPECT_TRUE(alerts[0].message.ends_with(c.ending)) << alerts[0].message;
    EXPECT_EQ(alerts[0].message.find("\\n"), std::string::npos);
    EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"不再提示", "确认"}));
    driver->answerAlert("确认");
  }
  // "不再提示" for halls 6 and 7 silences them, while a 2D show still gets the notice.
  setOperator({{"ShowCinemaScheduleNotice", "Y"}, {"SelectSeatNotice", "选座须知"}});
  auto o = makeOrder();
  o->filmDimensional = "3D";
  o->hallName = "7号厅";
  open(o);
  ASSERT_TRUE(driver->answerAlert("不再提示"));
  EXPECT_TRUE(VTGlobal::nolongerQCSeatTips2());
  open(o);
  EXPECT_TRUE(driver->visibleAlerts().empty());
  auto flat = makeOrder();
  open(flat);
  EXPECT_EQ(driver->visibleAlerts().size(), 1u);
}

TEST_F(SeatingScreen, StoredPlanIsUsedUntilTheServerNamesANewerOne) {
  auto o = makeOrder();
  auto path = VTSeatDataManager::sharedManager()->pathWithCinemaLinkId("9001", "1");
  ASSERT_TRUE(path);
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path());
  std::ofstream(*path) << "<?xml version=\"1.0\"?><doc>" << planXml({mainSection()}, "2026-11-01")
                       << "</doc>";
  setSold({{3, 3}}, "2026-11-01");
  auto s = open(o);
  EXPECT_EQ(phone->count("qrySeatWithDate"), 0u);
  EXPECT_EQ(s->seatUpdateTime(), "2026-11-01");
  // A sold answer naming another day fetches the plan once, with the server's time.
  setSold({{3, 3}}, "2026-12-01");
  s->changeSectionWithIndex(0);
  ASSERT_TRUE(driver->runUntil([&] { return s->seatUpdateTime() == "2026-12-01"; }));
  EXPECT_EQ(phone->count("qrySeatWithDate"), 1u);
  EXPECT_TRUE(s->isLatestSeatData());
  setSold({{3, 3}}, "2026-12-09");
  s->changeSectionWithIndex(0);
  ASSERT_TRUE(driver->runUntil([&] { return s->soldSeats().has_value(); }));
  driver->advance(1);
  EXPECT_EQ(phone->count("qrySeatWithDate"), 1u);  // never again in this screen's life
}

TEST_F(SeatingScreen, FailedPlanShowsTheReloadViewThatAsksAgain) {
  setPlan("", true);
  auto s = open();
  driver->advance(0.5);
  auto reload = s->reloadView();
  ASSERT_TRUE(reload && reload->superview()) << driver->describe();
  EXPECT_TRUE(driver->visibleOverlays().empty());
  EXPECT_EQ(phone->count("qrySeatWithDate"), 1u);
  setPlan(planXml({mainSection()}));
  ASSERT_TRUE(driver->tap(reload));
  ASSERT_TRUE(driver->runUntil([&] { return s->hasPlan() && s->soldSeats().has_value(); }));
  EXPECT_EQ(phone->count("qrySeatWithDate"), 2u);
  EXPECT_EQ(look(s, 1, 2), "SeatSingleL");
}

TEST_F(SeatingScreen, BadPlansDrawWhatTheyCan) {
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"no section", "<seatPlan seatUpdateTime=\"2026-12-01\"><effective/></seatPlan>"},
      {"an empty section", planXml({{"01", "空区", {}}})},
      {"negative, huge and duplicate numbers",
       planXml({{"01", "乱区", {{-3, 2}, {2, -1}, {900000000, 1}, {1, 2}, {1, 2}, {2, 3}}}})},
      {"no plan at all", "<other/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setPlan(c.content);
    auto s = open();
    driver->advance(0.5);
    ASSERT_TRUE(driver->tap(s->nextButton())) << driver->describe();
    EXPECT_TRUE(shows("请选择座位！"));
    if (s->seatMat()) {
      EXPECT_LE(s->seatMat()->seatsData().size(), 200u * 200u);
    }
  }
}

}  // namespace

namespace {

// Snapshots of the seat map for the eye: fitted, zoomed, and with the section pop-over open.
TEST_F(SeatingScreen, Snapshots) {
  setPlan(planXml({mainSection(), {"02", "贵宾区", {{1, 1}, {1, 2}}}, {"03", "包厢", {{1, 1}}}}));
  setSold({{3, 3}, {3, 4}, {5, 6}, {2, 6}});  // the couple of row 5 (columns 7 and 8) stays free
  auto o = makeOrder();
  o->filmName = "星际归途";
  auto s = open(o);
  for (auto [r, c] : std::vector<std::pair<int, int>>{{4, 1}, {4, 2}, {5, 1}})
    ASSERT_TRUE(tapSeat(s, r, c));
  driver->advance(2);
  const char* update = std::getenv("REELGATE_UPDATE_SCREENS");
  const std::string dir =
      update && std::string(update) == "1" ? RG_SCREENS_DOCS_DIR : RG_SCREENS_DIR;
  std::filesystem::create_directories(dir);
  auto shot = [&](const std::string& name) {
    Error error;
    EXPECT_TRUE(render::writeSnapshot(*driver->window(), dir + "/" + name + ".png", &error))
        << error.description;
  };
  shot("seating-fitted");
  ASSERT_TRUE(driver->tap(s->seatSizeButton()));
  driver->advance(1);
  EXPECT_GT(s->seatChartView()->scrollView()->zoomScale(), 1);
  shot("seating-zoomed");
  ASSERT_TRUE(driver->tap(s->seatSizeButton()));
  driver->advance(1);
  ASSERT_TRUE(driver->tap(s->sectionButton()));
  driver->advance(1);
  shot("seating-sections");
}

}  // namespace

namespace {

// Ids from answers never reach a path: the store answers nothing and the service is asked.
TEST_F(SeatingScreen, IdsThatCannotBeFileNamesAskTheService) {
  for (const char* hall : {"../1", "/etc/passwd", "a\\b"}) {
    SCOPED_TRACE(hall);
    phone->clear();
    auto o = makeOrder();
    o->setHallId(std::string(hall));
    auto s = open(o);
    EXPECT_TRUE(s->hasPlan());
    ASSERT_EQ(phone->count("qrySeatWithDate"), 1u);
    EXPECT_EQ(requestParameter(phone->requests("qrySeatWithDate")[0], "hallId"),
              rg::testing::xmlEscaped(hall));
  }
  EXPECT_FALSE(
      std::filesystem::exists(VTSeatDataManager::sharedManager()->rootDirectory() + "/1.xml"));
}

}  // namespace
