#pragma once
// The seat selection screen's fixture: a hall plan and sold seats written as the phone service
// answers them, the phone service answered per action, and the screen opened in its drawer and
// navigation through the UI driver on the manual clock.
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
#include "platform/render/testing/GallerySnapshot.h"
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

namespace seatingtest {

using namespace rg;
using tickettest::PhoneScript;
using tickettest::requestParameter;

struct Seat {
  int row, col;
  std::string type = "N", damaged = "N";
  int love = 0;
};
struct Section {
  std::string id, name;
  std::vector<Seat> seats;
};

inline std::string planXml(const std::vector<Section>& sections,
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
inline Section mainSection() {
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

inline std::string soldXml(const std::vector<std::pair<int, int>>& seats,
                           const std::string& updateTime = "2026-12-01",
                           const std::string& result = "0") {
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

  // Seat selection as the schedule opens it: in a side-drawer container pushed on a stack. The
  // answers of `held` (an action) wait from the opening on, until released.
  std::shared_ptr<VTSeatingViewController> open(VTTicketOrderPtr o = nullptr,
                                                std::shared_ptr<VTXMLDocument> c = nullptr,
                                                const std::string& held = {}) {
    finish();
    if (!held.empty()) phone->hold(held);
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
  // Writes the window into the build folder, or with REELGATE_UPDATE_SCREENS=1 into docs/screens.
  void snapshot(const std::string& name) {
    render::testing::writeGallerySnapshot(*driver->window(), RG_SCREENS_DIR, RG_SCREENS_DOCS_DIR,
                                          name);
  }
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

}  // namespace seatingtest
