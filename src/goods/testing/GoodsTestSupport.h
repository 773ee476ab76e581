#pragma once
// Screen tests of the concession screens and the order lists: the account fixture (sandbox
// in-process, kits pointed at it) with a signed-in user, a local store, the cinema's
// configuration as the sandbox answers it, and helpers to open the catalogue or the checkout
// above an opener screen.
#include <SQLiteCpp/SQLiteCpp.h>

#include <regex>

#include "platform/store/ObjectStore.h"
#include "src/account/testing/AccountTestSupport.h"
#include "src/app/VTAppDelegate.h"
#include "src/goods/VTGoodsOrder.h"
#include "src/goods/VTGoodsPurchaseViewController.h"
#include "src/goods/VTGoodsService.h"
#include "src/goods/VTGoodsViewController.h"
#include "src/payment/VTAlipay.h"

namespace goodstest {

// A cinema of the sandbox's seed with goods to sell.
struct Cinema {
  std::string id, linkId, name;
};
inline const Cinema kTianhe{"101", "1001", "银幕港天河影城"};
inline const Cinema kZhujiang{"102", "1002", "银幕港珠江新城影城"};

class GoodsTest : public accounttest::AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    db = rg::store::ObjectStore::open(VTAppDelegate::storeModel(), root + "/Reelgate.sqlite");
    ASSERT_TRUE(db);
    rg::store::ObjectStore::setShared(db);
    VTAlipay::sharedAlipay().reset();
    signedIn();
  }
  void TearDown() override {
    for (auto& a : rg::Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    VTAlipay::sharedAlipay().reset();
    VTGoodsOrder::setStore(nullptr);  // a test that set a store of its own may have stopped early
    rg::store::ObjectStore::setShared(nullptr);
    db.reset();
    AccountTest::TearDown();
  }

  // The application ends and starts again over the same device data, the local store included.
  void restartApplication(std::unique_ptr<rg::testing::UIDriver>& driver) {
    nav.reset();
    AccountTest::restartApplication(driver, &db);
  }

  // The sandbox's answer to a phone action, waited for.
  std::shared_ptr<VTXMLDocument> phone(const std::string& action, const VTParameters& p) {
    std::shared_ptr<VTXMLDocument> out;
    bool done = false;
    VTWebService::asyncWebServiceCallWithRequest(
        VTWebServiceRequest::phoneRequestWithAction(action, p), [&](auto, auto doc, auto) {
          out = doc;
          done = true;
        });
    EXPECT_TRUE(rg::RunLoop::main().runUntil([&] { return done; }, 20));
    return out;
  }
  // A cinema's configuration, its goods payment types replaced when `posTypes` is given.
  std::shared_ptr<VTXMLDocument> config(std::optional<std::vector<std::string>> posTypes = {},
                                        const Cinema& cinema = kTianhe) {
    auto doc = phone("qryCinemaConfig", {{"cinemaId", cinema.id}, {"cinemaLinkId", cinema.linkId}});
    if (!doc || !posTypes) return doc;
    std::string types = "<posTypes>";
    for (auto& t : *posTypes) types += "<posType paymentMethod=\"" + t + "\"/>";
    types += "</posTypes>";
    std::string xml = std::regex_replace(doc->XMLData(),
                                         std::regex("<posTypes>.*</posTypes>|<posTypes/>"), types);
    return VTXMLDocument::documentWithXMLString(xml);
  }
  // The stock of a goods item as the sandbox lists it.
  int64_t stockOf(const std::string& goodsClass, const std::string& id) {
    auto doc = phone("qryPosGoods",
                     {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}, {"goodsClass", goodsClass}});
    for (auto& g : doc->valueForKeyPath("goods.good[]").asList().value_or(VTXMLElementList{}))
      if (g->attributeForName("id") == id) return std::stoll(*g->attributeForName("stock"));
    return -1;
  }

  // An opener screen at the root, the catalogue of `cinema` pushed above it.
  std::shared_ptr<VTGoodsViewController> openCatalogue(
      rg::testing::UIDriver& driver, const std::shared_ptr<VTXMLDocument>& cinemaConfig,
      const Cinema& cinema = kTianhe) {
    nav = show(driver, std::make_shared<VTBaseViewController>());
    auto screen = std::dynamic_pointer_cast<VTGoodsViewController>(
        rg::Storyboard::storyboardWithName("VTGoodsStoryboard")
            ->instantiateInitialViewController());
    screen->setValueForKey("cinemaId", rg::Value(cinema.id));
    screen->setValueForKey("cinemaLinkId", rg::Value(cinema.linkId));
    screen->setValueForKey("cinemaConfig", rg::Value::object(cinemaConfig));
    screen->setValueForKey("cinemaName", rg::Value(cinema.name));
    nav->pushViewController(screen, false);
    driver.advance(0.5);
    EXPECT_TRUE(waitFor(driver, [&] {
      return screen->goods()->size() == 3 && (*screen->goods())[0] && screen->huds().empty();
    })) << driver.describe();
    return screen;
  }
  // A cell's view by tag.
  static rg::ViewPtr cellView(const std::shared_ptr<rg::TableView>& table, rg::IndexPath ip,
                              int tag) {
    auto cell = table->cellForRowAtIndexPath(ip);
    return cell ? cell->contentView()->viewWithTag(tag) : nullptr;
  }
  static std::string cellText(const std::shared_ptr<rg::TableView>& table, rg::IndexPath ip,
                              int tag) {
    auto v = cellView(table, ip, tag);
    auto t = v ? rg::testing::shownText(*v) : std::nullopt;
    return t.value_or("<none>");
  }
  // Chooses goods on the catalogue: (section, row) taps of plus.
  void choose(rg::testing::UIDriver& driver, const std::shared_ptr<VTGoodsViewController>& c,
              rg::IndexPath ip, int times) {
    for (int i = 0; i < times; ++i) {
      driver.settle();
      ASSERT_TRUE(driver.tap(cellView(c->goodsTableView(), ip, 245))) << driver.describe();
    }
  }
  // Confirms the catalogue and waits for the checkout (and its card list, if any).
  std::shared_ptr<VTGoodsPurchaseViewController> toCheckout(
      rg::testing::UIDriver& driver, const std::shared_ptr<VTGoodsViewController>& c) {
    EXPECT_TRUE(driver.tap(c->confirmButton()));
    std::shared_ptr<VTGoodsPurchaseViewController> checkout;
    EXPECT_TRUE(waitFor(driver, [&] {
      checkout = std::dynamic_pointer_cast<VTGoodsPurchaseViewController>(nav->topViewController());
      return checkout && checkout->huds().empty();
    })) << driver.describe();
    driver.advance(0.5);
    return checkout;
  }
  // Advances the clock in small steps, letting answers from other threads arrive before each, so
  // that timers armed after a slow answer still fire (the payment poller).
  static bool waitWork(rg::testing::UIDriver& driver, const std::function<bool()>& condition,
                       double maxClock = 40) {
    return driver.runUntil("the goods screens' work", condition, maxClock, 0.05);
  }
  bool toastShown(rg::testing::UIDriver& driver, const std::string& text) {
    return driver.findByText(text) != nullptr;
  }

  std::shared_ptr<rg::store::ObjectStore> db;
  std::shared_ptr<rg::NavigationController> nav;
};

}  // namespace goodstest
