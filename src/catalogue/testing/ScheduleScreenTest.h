#pragma once
// The schedule screens' fixture: the catalogue screen test with an order store, the ticketing
// storyboards, the seed account signed in and a navigation stack on the driver, and helpers that
// name the sandbox's days, read shows and find the screens a hand-off pushes.
#include <ctime>
#include <regex>
#include <thread>

#include "platform/kits/DrawerController.h"
#include "platform/store/ObjectStore.h"
#include "src/account/VTUser.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTCinemaScheduleViewController.h"
#include "src/catalogue/VTCinemaService.h"
#include "src/catalogue/VTFilmSchedule.h"
#include "src/catalogue/VTJoinShowViewController.h"
#include "src/catalogue/VTScheduleSildeViewController.h"
#include "src/catalogue/VTScheduleViewController.h"
#include "src/catalogue/VTShowHandOff.h"
#include "src/catalogue/testing/CatalogueTestSupport.h"
#include "src/ticketing/VTSeatDataManager.h"
#include "src/ticketing/VTSeatingViewController.h"
#include "src/ticketing/VTTicketingStoryboards.h"

namespace scheduletest {

using namespace rg;
using rg::testing::UIDriver;

// The sandbox's days (it seeds relative to the machine's today).
inline std::string day(int offset) {
  time_t t = time(nullptr) + static_cast<time_t>(offset) * 86400;
  struct tm tmv {};
  localtime_r(&t, &tmv);
  char buf[16];
  strftime(buf, sizeof buf, "%Y-%m-%d", &tmv);
  return buf;
}

inline VTXMLElementPtr element(const std::string& xml) {
  auto doc = VTXMLDocument::documentWithXMLString(xml);
  return doc ? doc->rootElement() : nullptr;
}

inline std::string imageName(const std::shared_ptr<Image>& image) {
  return image ? image->name() : "";
}

class ScheduleTest : public cataloguetest::CatalogueScreenTest {
 protected:
  void SetUp() override {
    CatalogueScreenTest::SetUp();
    Error error;
    orders = store::ObjectStore::open({"Orders", {VTTicketOrder::ticketOrderEntityDescription()}},
                                      root + "/Orders.sqlite", &error);
    ASSERT_TRUE(orders) << error.description;
    store::ObjectStore::setShared(orders);
    VTRegisterTicketingStoryboards();
    VTGlobal::setCurrentCity("广州");
    setOperator({{"SelectSeatNotice", ""}});
    unfold("Y", 3);
    // Seat selection sends a signed-out user back; the seed account is signed in.
    VTUser::sharedUser()->setUserName(std::string("testuser"));
    VTUser::sharedUser()->setLogined(true);
  }
  void TearDown() override {
    driver.reset();
    VTUser::sharedUser()->setLogined(false);
    // A seat plan can still be being written on a worker: try again until that write is done.
    const std::string plans = VTSeatDataManager::sharedManager()->rootDirectory() + "/1001";
    std::error_code error;
    for (int i = 0; i < 100000; ++i) {
      if (std::filesystem::remove_all(plans, error) != static_cast<std::uintmax_t>(-1)) break;
      std::this_thread::yield();
    }
    EXPECT_FALSE(error) << error.message();
    store::ObjectStore::setShared(nullptr);
    orders.reset();
    CatalogueScreenTest::TearDown();
  }

  // The operator's fold switch for the film schedule.
  void unfold(const std::string& flag, int exNum) {
    auto& config = VTEnterpriseConfigHelper::sharedInstance();
    if (!originalOperator) originalOperator = config.configDocument();
    std::string xml = config.configDocument()->XMLData();
    xml = std::regex_replace(
        xml, std::regex("<UnfoldShowFlag[^>]*>[^<]*</UnfoldShowFlag>"),
        "<UnfoldShowFlag exNum=\"" + std::to_string(exNum) + "\">" + flag + "</UnfoldShowFlag>");
    config.setConfigDocument(VTXMLDocument::documentWithXMLString(xml));
  }

  // The clock at a time of the sandbox's day.
  static void at(int dayOffset, const std::string& time) {
    auto when = dates::parse(day(dayOffset) + " " + time, "yyyy-MM-dd HH:mm");
    ASSERT_TRUE(when);
    UIDriver::clock().setWallTime(*when);
  }

  // The film schedule of that film, as its openers hand it over.
  static std::shared_ptr<VTScheduleViewController> filmSchedule(const std::string& uid,
                                                                const std::string& name) {
    auto schedule = std::dynamic_pointer_cast<VTScheduleViewController>(
        Storyboard::storyboardWithName("VTFilmStoryboard")
            ->instantiateViewControllerWithIdentifier("VTScheduleViewController"));
    schedule->setValueForKey(
        "film",
        VTCinemaConfig::elementValue(element("<filmU id=\"" + uid + "\" name=\"" + name + "\"/>")));
    return schedule;
  }
  std::shared_ptr<VTScheduleViewController> openFilm(const std::string& uid,
                                                     const std::string& name) {
    driver = std::make_unique<UIDriver>();
    auto schedule = filmSchedule(uid, name);
    nav = driver->startInNavigation(schedule);
    VTBaseViewController::configureNavigationController(nav.get());
    EXPECT_TRUE(
        driver->runUntil([&] { return schedule->filmConfig() && schedule->huds().empty(); }));
    driver->advance(0.5);
    return schedule;
  }

  // The film schedule pushed above a first screen, so that going back leaves it; nothing waited
  // for.
  std::shared_ptr<VTScheduleViewController> pushFilm(const std::string& uid,
                                                     const std::string& name) {
    driver = std::make_unique<UIDriver>();
    nav = driver->startInNavigation(std::make_shared<VTBaseViewController>());
    VTBaseViewController::configureNavigationController(nav.get());
    auto schedule = filmSchedule(uid, name);
    nav->pushViewController(schedule, false);
    driver->settle();
    return schedule;
  }

  std::shared_ptr<VTXMLDocument> configOf(const std::string& id, const std::string& link) {
    std::shared_ptr<VTXMLDocument> config;
    VTCinemaService::qryCinemaConfigWithCinemaId(
        id, link, [&config](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, OptError) {
          config = doc;
        });
    EXPECT_TRUE(driver->runUntil([&] { return config != nullptr; }));
    return config;
  }

  std::shared_ptr<VTCinemaScheduleViewController> openCinema() {
    auto schedule = pushCinema("101", "1001", "银幕港天河影城");
    settleCinema(schedule);
    return schedule;
  }
  // The cinema schedule of that cinema, pushed as the cinema list opens it.
  std::shared_ptr<VTCinemaScheduleViewController> pushCinema(const std::string& id,
                                                             const std::string& link,
                                                             const std::string& name) {
    driver = std::make_unique<UIDriver>();
    nav = driver->startInNavigation(std::make_shared<VTBaseViewController>());
    VTBaseViewController::configureNavigationController(nav.get());
    auto schedule = std::dynamic_pointer_cast<VTCinemaScheduleViewController>(
        Storyboard::storyboardWithName("VTCinemaStoryboard")
            ->instantiateViewControllerWithIdentifier("VTCinemaScheduleViewController"));
    schedule->setValueForKey(
        "cinema", VTCinemaConfig::elementValue(element("<cinema id=\"" + id + "\" linkId=\"" +
                                                       link + "\" name=\"" + name + "\"/>")));
    schedule->setValueForKey("cinemaConfig", VTCinemaConfig::value(configOf(id, link)));
    nav->pushViewController(schedule, false);
    return schedule;
  }
  // Away from the cinema schedule to the cinema's details for `seconds`, and back: the screen
  // loads a new film list and then the shows of the list it shows.
  void awayAndBack(const std::shared_ptr<VTCinemaScheduleViewController>& s, double seconds) {
    ASSERT_TRUE(driver->tap(s->cinemaDetailButton()));
    driver->advance(0.6);
    ASSERT_NE(nav->topViewController(), s);
    const size_t lists = requests("qrySearchUniqueFilm"), searches = requests("qrySearchShow");
    driver->advance(seconds);
    nav->popViewControllerAnimated(false);
    ASSERT_TRUE(driver->runUntil([&] {
      return requests("qrySearchUniqueFilm") == lists + 1 &&
             requests("qrySearchShow") == searches + 1 && s->huds().empty();
    })) << driver->describe();
    driver->advance(0.5);
  }
  void settleCinema(const std::shared_ptr<VTCinemaScheduleViewController>& s) {
    EXPECT_TRUE(driver->runUntil([&] { return s->huds().empty() && !s->films().empty(); }));
    driver->advance(0.5);
  }

  // The visible show slots of the film schedule, as "HH:mm" per section and row.
  std::vector<std::string> slotTimes(const std::shared_ptr<VTScheduleViewController>& s,
                                     int section) {
    std::vector<std::string> out;
    auto table = s->scheduleTableView();
    for (int r = 0; r < table->numberOfRowsInSection(section); ++r) {
      table->scrollToRowAtIndexPath({section, r}, TableViewScrollPosition::None, false);
      driver->settle();
      auto cell = table->cellForRowAtIndexPath({section, r});
      for (int tag : {240, 241}) {
        auto slot = cell ? cell->contentView()->viewWithTag(tag) : nullptr;
        if (!slot || slot->isHidden()) continue;
        auto label = std::dynamic_pointer_cast<Label>(slot->viewWithTag(246));
        out.push_back(label ? label->text() : "?");
      }
    }
    return out;
  }

  // The slot showing that start time in the film schedule's visible cells.
  std::shared_ptr<Button> slotButton(const std::shared_ptr<VTScheduleViewController>& s,
                                     int section, const std::string& time) {
    auto table = s->scheduleTableView();
    for (int r = 0; r < table->numberOfRowsInSection(section); ++r) {
      table->scrollToRowAtIndexPath({section, r}, TableViewScrollPosition::Middle, false);
      driver->settle();
      auto cell = table->cellForRowAtIndexPath({section, r});
      for (int tag : {240, 241}) {
        auto slot = cell ? cell->contentView()->viewWithTag(tag) : nullptr;
        auto label = slot ? std::dynamic_pointer_cast<Label>(slot->viewWithTag(246)) : nullptr;
        if (label && label->text() == time && !slot->isHidden())
          return std::dynamic_pointer_cast<Button>(slot->viewWithTag(245));
      }
    }
    return nullptr;
  }

  // Until a cinema's shows of that date have come (or failed).
  void waitShows(const std::shared_ptr<VTScheduleViewController>& s, int dayOffset,
                 const std::string& link) {
    ASSERT_TRUE(driver->runUntil([&] {
      auto e = s->entryOf(day(dayOffset), link);
      return e && e->kind != VTScheduleViewController::ShowEntry::Loading && s->huds().empty();
    })) << driver->describe();
    driver->advance(0.5);
  }

  std::shared_ptr<DrawerController> pushedContainer() {
    EXPECT_TRUE(driver->runUntil([&] {
      return std::dynamic_pointer_cast<DrawerController>(nav->topViewController()) != nullptr;
    })) << driver->describe();
    driver->advance(0.6);
    return std::dynamic_pointer_cast<DrawerController>(nav->topViewController());
  }
  static std::shared_ptr<VTSeatingViewController> seatingOf(
      const std::shared_ptr<DrawerController>& c) {
    return c ? std::dynamic_pointer_cast<VTSeatingViewController>(c->centerViewController())
             : nullptr;
  }
  static std::shared_ptr<VTScheduleSildeViewController> drawerOf(
      const std::shared_ptr<DrawerController>& c) {
    return c ? std::dynamic_pointer_cast<VTScheduleSildeViewController>(
                   c->rightDrawerViewController())
             : nullptr;
  }

  // The cinema schedule's rows: start time, and whether the row takes touches.
  std::vector<std::pair<std::string, bool>> cinemaRows(
      const std::shared_ptr<VTCinemaScheduleViewController>& s) {
    std::vector<std::pair<std::string, bool>> out;
    auto table = s->filmScheduleTableView();
    const int tag = s->isShow() ? 240 : 203;
    for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
      table->scrollToRowAtIndexPath({0, r}, TableViewScrollPosition::Middle, false);
      driver->settle();
      auto cell = table->cellForRowAtIndexPath({0, r});
      auto label = cell ? std::dynamic_pointer_cast<Label>(cell->viewWithTag(tag)) : nullptr;
      out.emplace_back(label ? label->text() : "?", cell && cell->isUserInteractionEnabled());
    }
    return out;
  }

  std::unique_ptr<UIDriver> driver;
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<store::ObjectStore> orders;
};

}  // namespace scheduletest
