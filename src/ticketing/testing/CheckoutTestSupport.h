#pragma once
// Screen tests of the checkout against the in-process sandbox: the local store, the operator's
// settings per test, a signed-in user, the wallet kit answering "pay" at once, and helpers that
// lock real seats of a show and open the confirmation screen in a navigation stack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/kits/standins/MessageComposeViewController.h"
#include "platform/render/testing/GallerySnapshot.h"
#include "platform/store/ObjectStore.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Storyboard.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTStringUtility.h"
#include "src/account/VTUser.h"
#include "src/payment/VTAlipay.h"
#include "src/service/VTServiceCache.h"
#include "src/service/VTWebServiceRequest.h"
#include "src/ticketing/VTTicketPaidViewController.h"
#include "src/ticketing/VTTicketingStoryboards.h"
#include "src/ticketing/VTTicketingViewController.h"
#include "src/ticketing/testing/TicketOrderTestSupport.h"

namespace checkouttest {

using tickettest::sandboxToday;

class CheckoutTest : public rg::sandbox::testing::SandboxFolderTest {
 protected:
  void SetUp() override {
    SandboxFolderTest::SetUp();
    openStore();
    original = VTEnterpriseConfigHelper::sharedInstance().configDocument();
    rg::Storyboard::resetRegistry();
    VTRegisterTicketingStoryboards();
    startSandbox();
    VTUser::sharedUser()->setUserName(std::string("testuser"));
    VTUser::sharedUser()->setUserMobileNum(std::string("13800138000"));
    VTUser::sharedUser()->setLogined(true);
    auto& kit = rg::kits::AlipayKit::shared();
    kit.reset();
    kit.setServiceBaseURL(std::string(rg::sandbox::testing::kConfiguredAddress) + "/wallet");
    kit.setConfirmer(
        [](auto&&, auto&&, auto&&, std::function<void(bool)> answer) { answer(true); });
    VTAlipay::sharedAlipay().reset();
    rg::NotificationCenter::defaultCenter().addObserver(
        this, kVTNotificationUnlockSeat, [this](const rg::Notification&) { ++unlocks; });
    driver = std::make_unique<rg::testing::UIDriver>();
  }
  void TearDown() override {
    rg::NotificationCenter::defaultCenter().removeObserver(this);
    driver.reset();
    rg::kits::AlipayKit::shared().reset();
    VTAlipay::sharedAlipay().reset();
    rg::kits::MessageComposeViewController::setAvailableOverride(std::nullopt);
    rg::kits::MessageComposeViewController::setCanSendTextOverride(std::nullopt);
    VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(original);
    VTServiceCache::sharedCache().setStore(nullptr);
    VTTicketOrder::setStore(nullptr);
    rg::store::ObjectStore::setShared(nullptr);
    store.reset();
    SandboxFolderTest::TearDown();
  }

  // (Re)opens the store file, as the next start of the application would.
  void openStore() {
    VTServiceCache::sharedCache().setStore(nullptr);
    rg::store::ObjectStore::setShared(nullptr);
    store.reset();
    rg::Error error;
    store = rg::store::ObjectStore::open({"Reelgate",
                                          {VTServiceCache::serviceCacheEntityDescription(),
                                           VTTicketOrder::ticketOrderEntityDescription()}},
                                         root + "/Reelgate.sqlite", &error);
    ASSERT_TRUE(store) << error.description;
    rg::store::ObjectStore::setShared(store);
    VTServiceCache::sharedCache().setStore(store);
    VTServiceCache::sharedCache().initDiskCachePath();
  }

  // The operator's settings with some elements replaced (name → whole element text, or only the
  // text when the value holds no "<").
  void setOperator(std::map<std::string, std::string> values) {
    auto path = rg::Bundle::main().pathForResource("EnterpriseConfig", "xml");
    ASSERT_TRUE(path);
    std::ifstream in(*path);
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    for (const auto& [name, value] : values) {
      std::regex element("<" + name + "[^>]*>[\\s\\S]*?</" + name + ">");
      ASSERT_TRUE(std::regex_search(xml, element)) << name;
      const std::string replacement = value.find('<') != std::string::npos
                                          ? value
                                          : "<" + name + ">" + value + "</" + name + ">";
      xml = std::regex_replace(xml, element, replacement, std::regex_constants::format_first_only);
    }
    auto doc = VTXMLDocument::documentWithXMLString(xml);
    ASSERT_TRUE(doc);
    VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(doc);
  }

  // A phone action answered by the sandbox (the document, also for a refusal).
  std::shared_ptr<VTXMLDocument> phone(const std::string& action, const VTParameters& p) {
    return tickettest::sandboxAnswer(*driver, action, p);
  }

  std::shared_ptr<VTXMLDocument> cinemaConfig(const std::string& id = "101",
                                              const std::string& link = "1001") {
    return phone("qryCinemaConfig", {{"cinemaId", id}, {"cinemaLinkId", link}});
  }

  // The first show of the day at cinema 1001 (hall 1, 10:30) with `n` seats of row 3.
  VTTicketOrderPtr makeOrder(int n, const std::string& link = "1001",
                             const std::string& id = "101") {
    auto o = tickettest::firstShowOrder(n, link, id);
    seats = o->lockSeats;
    return o;
  }

  // Locks the order's seats as seat selection does, leaving `lockSeatStatus` at 2.
  void lock(const VTTicketOrderPtr& o) { tickettest::lockSeats(*driver, o, 10); }

  // A section's navigation controller in the window, its bar as the main screen gives every
  // section: the dark bar picture under white titles.
  std::shared_ptr<rg::NavigationController> startInSection(rg::ViewControllerPtr root) {
    auto n = driver->startInNavigation(std::move(root));
    VTBaseViewController::configureNavigationController(n.get());
    if (n->navigationBar()) n->navigationBar()->setTitleColor(rg::Color::white());
    return n;
  }

  // The confirmation screen at position 3 of a section stack (root, schedule, seat selection).
  std::shared_ptr<VTTicketingViewController> open(const VTTicketOrderPtr& o,
                                                  std::shared_ptr<VTXMLDocument> config) {
    nav = startInSection(std::make_shared<rg::ViewController>());
    schedule = std::make_shared<rg::ViewController>();
    seating = std::make_shared<rg::ViewController>();
    nav->pushViewController(schedule, false);
    nav->pushViewController(seating, false);
    auto s = tickettest::confirmationScreen(o, std::move(config));
    nav->pushViewController(s, false);
    driver->settle();
    return s;
  }

  // Waits until no request of the screen is under way: no loading overlay left, and no answer on
  // its way (the screen's loads share one overlay, which the first answer in takes away).
  bool idle(const std::shared_ptr<VTBaseViewController>& s) {
    return driver->runUntil("the screen's requests",
                            [&] { return s->huds().empty() && rg::globalWorkUnderWay() == 0; });
  }

  // What the payment-method picker hands back.
  void pick(const std::shared_ptr<VTTicketingViewController>& s, rg::Value choice,
            int32_t booking = VTBookingMethodBuy) {
    s->setPaymentMethod(choice);
    s->setBookingMethod(booking);
    s->loadTicketPriceWithCardNum(
        s->paymentCard()
            ? std::optional<std::string>(
                  *s->paymentCard()->valueForKeyPath("cardFacadeCd.text.#content").text())
            : std::nullopt);
    ASSERT_TRUE(idle(s));
    s->setUpPaymentMethod();
  }

  bool showsToast(const std::string& text) {
    for (const auto& v : driver->visibleViews())
      if (rg::testing::shownText(*v) == text) return true;
    return false;
  }

  void snapshot(const std::string& name) {
    rg::render::testing::writeGallerySnapshot(*driver->window(), RG_SCREENS_DIR,
                                              RG_SCREENS_DOCS_DIR, name);
  }

  std::shared_ptr<rg::store::ObjectStore> store;
  std::shared_ptr<VTXMLDocument> original;
  std::unique_ptr<rg::testing::UIDriver> driver;
  std::shared_ptr<rg::NavigationController> nav;
  rg::ViewControllerPtr schedule, seating;
  std::shared_ptr<std::vector<VTSeatPtr>> seats;
  int unlocks = 0;
};

}  // namespace checkouttest
