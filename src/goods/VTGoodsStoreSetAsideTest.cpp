// A device whose store file was garbled before the application started, on the manual clock
// against the sandbox: start-up sets the file aside and makes a new store, and the goods bought
// by card after it have their order stored.
#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>
#include <random>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "src/goods/testing/GoodsCheckoutTest.h"

using namespace rg;
using goodstest::GoodsScreens;

namespace {

class GarbledStoreAtStart : public GoodsScreens {
 protected:
  // 4096 bytes of noise, the same at every run.
  static std::string garble() {
    std::mt19937 random(20);
    std::string bytes(4096, '\0');
    for (auto& c : bytes) c = static_cast<char>(random() & 0xff);
    return bytes;
  }
  // One start of the application into the driver's window, as the process entry makes it.
  static std::shared_ptr<VTAppDelegate> launch(rg::testing::UIDriver& driver) {
    auto delegate = std::make_shared<VTAppDelegate>();
    delegate->window = driver.window();
    Application::shared().launch(delegate);
    driver.settle();
    return delegate;
  }
  // The files in the store's folder set aside beside it.
  static std::vector<std::string> setAside() {
    std::vector<std::string> out;
    for (auto& name : paths::listDirectory(paths::documentsDir()))
      if (name.rfind("Reelgate.sqlite.unreadable-", 0) == 0)
        out.push_back(paths::join(paths::documentsDir(), name));
    return out;
  }
};

// The store file holds noise when the application starts: it is set aside, its bytes kept, and
// the log says so; the new store in its place keeps the order of the popcorn set then paid with
// card 8800000001, in the file, and the card is charged once.
TEST_F(GarbledStoreAtStart, ItIsSetAsideAndAGoodsOrderPaidByCardIsStored) {
  // Only the application's own store this time, at its own place.
  store::ObjectStore::setShared(nullptr);
  db.reset();
  const std::string file = store::ObjectStore::pathFor("Reelgate.sqlite");
  ASSERT_TRUE(paths::createDirectories(paths::documentsDir()));
  const std::string noise = garble();
  {
    std::ofstream out(file, std::ios::binary);
    out << noise;
    ASSERT_TRUE(out.good());
  }
  const int64_t balance = sandbox->cardBalanceCents("8800000001");

  auto driver = std::make_unique<rg::testing::UIDriver>();
  LogCapture log;
  launch(*driver);
  db = store::ObjectStore::sharedIfOpen();
  EXPECT_TRUE(db) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(VTGoodsOrder::store(), db);
  const auto aside = setAside();
  EXPECT_EQ(aside.size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("[WARN]the local store " + file))
      << ::testing::PrintToString(log.lines());
  if (!aside.empty()) {
    EXPECT_TRUE(paths::readFile(aside[0]) == noise) << "not the bytes set aside";
    EXPECT_TRUE(log.contains("set aside as " + aside[0])) << ::testing::PrintToString(log.lines());
  }
  // Start-up signs the remembered account in again in the background.
  ASSERT_TRUE(waitFor(*driver, [] { return VTUser::sharedUser()->isLogin(); }))
      << driver->describe();

  std::shared_ptr<VTGoodsViewController> catalogue;
  auto checkout = popcornCheckout(*driver, catalogue);
  ASSERT_TRUE(checkout);
  ASSERT_TRUE(driver->tap(checkout->confirmButton()));
  std::vector<std::string> alerts;
  auto paid = payByCard(*driver, checkout, [&](const rg::testing::AlertInfo& alert) {
    alerts.push_back(alert.title + ": " + alert.message);
    return false;
  });
  ASSERT_TRUE(paid) << ::testing::PrintToString(alerts);
  driver->advance(1);
  EXPECT_TRUE(alerts.empty()) << ::testing::PrintToString(alerts);
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);

  auto order = checkout->goodsOrder();
  ASSERT_TRUE(order && order->identifier);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->save());
  SQLite::Database stored(file, SQLite::OPEN_READONLY);
  SQLite::Statement q(stored,
                      "SELECT identifier, status, memberCardFacadeCd, totalPrice FROM "
                      "GoodsOrderEntity");
  ASSERT_TRUE(q.executeStep()) << "no goods order in " << file;
  EXPECT_EQ(q.getColumn(0).getString(), *order->identifier);
  EXPECT_EQ(q.getColumn(1).getInt(), VTGoodsOrderStatusPaid);
  EXPECT_EQ(q.getColumn(2).getString(), "8800000001");
  EXPECT_EQ(q.getColumn(3).getInt64(), 3200);
  EXPECT_FALSE(q.executeStep());
  EXPECT_EQ(setAside(), aside);
}

}  // namespace
