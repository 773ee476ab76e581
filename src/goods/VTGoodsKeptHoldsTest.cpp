// Card holds kept per account: what the account's next checkout finds of each, sent again only
// with its own stored order and its secret; what the customer is told of the rest.
#include "src/goods/VTGoodsKeptHolds.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/store/CredentialStore.h"
#include "platform/testing/DataFolderTest.h"

namespace store = rg::store;

namespace {

class GoodsKeptHoldsTest : public rg::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    db = store::ObjectStore::open({"Reelgate", {VTGoodsOrder::goodsOrderEntityDescription()}},
                                  root + "/Reelgate.sqlite");
    ASSERT_TRUE(db);
    VTGoodsOrder::setStore(db);
  }
  void TearDown() override {
    VTGoodsOrder::setStore(nullptr);
    db.reset();
    DataFolderTest::TearDown();
  }
  static VTGoodsOrder popcorn() {
    auto set = std::make_shared<VTGoods>();
    set->identifier = "G01";
    set->sellPrice = 3800;
    VTGoodsOrder o;
    o.createAt = rg::dates::now();
    o.cinemaId = "101";
    o.cinemaLinkId = "1001";
    o.cinemaName = "银幕港天河影城";
    o.memberCardFacadeCd = "8800000001";
    o.phoneUserName = "testuser";
    o.purchases = {set};
    o.purchaseNums = {1};
    o.paymentMethod = 3;
    o.totalPrice = 3200;
    o.token = "token-1";
    return o;
  }
  std::shared_ptr<store::ObjectStore> db;
};

TEST_F(GoodsKeptHoldsTest, OnlyAHoldWithItsOwnOrderAndSecretIsSentAgain) {
  VTGoodsOrder order = popcorn();
  ASSERT_TRUE(VTGoodsKeptHolds::keep(order, "258369"));
  EXPECT_TRUE(VTGoodsKeptHolds::kept("lisi").empty());
  auto kept = VTGoodsKeptHolds::kept("testuser");
  ASSERT_EQ(kept.size(), 1u);
  ASSERT_TRUE(kept[0].order);
  EXPECT_EQ(kept[0].order->fingerprint(), order.fingerprint());
  EXPECT_EQ(kept[0].order->token, "token-1");
  EXPECT_EQ(kept[0].cardPass, "258369");
  EXPECT_EQ(kept[0].facts.said(), "（银幕港天河影城，会员卡尾号001，共￥32.00）");

  // Its repeat refused: kept, told with the refusal, not sent.
  ASSERT_TRUE(VTGoodsKeptHolds::keep(order, "258369", std::string("会员卡密码错误")));
  kept = VTGoodsKeptHolds::kept("testuser");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].order);
  EXPECT_EQ(kept[0].refusal, "会员卡密码错误");
  EXPECT_EQ(kept[0].facts.said(), "（银幕港天河影城，会员卡尾号001，共￥32.00）");
  // An answer tells what it made: the order stored with it, the hold is kept no more.
  order.status = VTGoodsOrderStatusHoldLetGo;
  ASSERT_TRUE(order.persistence());
  VTGoodsKeptHolds::forget(order);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());

  // Its preferences and credential entry lost: the stored order of unknown outcome alone tells
  // of it, never sent; let go, its order is stored so and nothing tells of it again.
  ASSERT_TRUE(VTGoodsKeptHolds::keep(order, "258369"));
  rg::Preferences::standard().removeObject("VTGoodsOpenCardHolds");
  ASSERT_TRUE(rg::store::CredentialStore::shared()->remove("VTGoodsOpenCardHold.testuser"));
  kept = VTGoodsKeptHolds::kept("testuser");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].order);
  EXPECT_FALSE(kept[0].refusal);
  EXPECT_EQ(kept[0].facts.said(), "（银幕港天河影城，会员卡尾号001，共￥32.00）");
  EXPECT_TRUE(VTGoodsKeptHolds::kept("lisi").empty());
  VTGoodsKeptHolds::forget("testuser", kept[0].id);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  ASSERT_EQ(db->fetchAll("GoodsOrderEntity").size(), 1u);
  EXPECT_EQ(db->fetchAll("GoodsOrderEntity")[0]->integer("status"), VTGoodsOrderStatusHoldLetGo);

  // Kept by an earlier version, by the store's record id alone: told of with nothing known of
  // it, never sent, and let go by its id.
  rg::Preferences::standard().setObject(
      "VTGoodsOpenCardHolds",
      rg::Value(rg::ValueDict{
          {"testuser", rg::Value(rg::ValueArray{rg::Value(rg::ValueDict{{"record", 1}})})}}));
  kept = VTGoodsKeptHolds::kept("testuser");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].order);
  EXPECT_FALSE(kept[0].refusal);
  EXPECT_EQ(kept[0].facts.said(), "");
  VTGoodsKeptHolds::forget("testuser", kept[0].id);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
}

// A hold kept by the version that stored a lost answer's order at 3 is still of unknown outcome:
// sent again. Let go, its order is stored as let go, so that an entry of it that comes back (one
// the keyring could not drop then) is dropped without a word.
TEST_F(GoodsKeptHoldsTest, AnEarlierVersionsHoldAt3IsSentAgainAndOnceLetGoNeverComesBack) {
  VTGoodsOrder order = popcorn();
  ASSERT_TRUE(VTGoodsKeptHolds::keep(order, "258369"));
  order.status = VTGoodsOrderStatusFailed;
  ASSERT_TRUE(order.persistence());
  auto kept = VTGoodsKeptHolds::kept("testuser");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].order);

  const auto secrets = rg::store::CredentialStore::shared();
  const auto entry = secrets->readDictionary("VTGoodsOpenCardHold.testuser");
  ASSERT_TRUE(entry);
  ASSERT_TRUE(VTGoodsKeptHolds::forget("testuser", kept[0].id));
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  ASSERT_EQ(db->fetchAll("GoodsOrderEntity").size(), 1u);
  EXPECT_EQ(db->fetchAll("GoodsOrderEntity")[0]->integer("status"), VTGoodsOrderStatusHoldLetGo);
  ASSERT_TRUE(secrets->write("VTGoodsOpenCardHold.testuser", *entry));
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  EXPECT_FALSE(secrets->read("VTGoodsOpenCardHold.testuser"));
}

// A hold the device could not keep was never sent: whatever was kept of it says so, its secret
// gone, even when its order cannot be stored as let go (a store that fails just then), so that no
// later checkout sends or tells of it, though the customer was told nothing was charged; found
// again, its order takes the end and nothing of it is left.
TEST_F(GoodsKeptHoldsTest, AHoldNeverSentIsNeverSentLaterThoughItsOrderCannotBeLetGo) {
  VTGoodsOrder order = popcorn();
  ASSERT_TRUE(VTGoodsKeptHolds::keep(order, "258369"));
  const auto refuseWrites = [this](bool refuse) {
    SQLite::Database file(root + "/Reelgate.sqlite", SQLite::OPEN_READWRITE);
    if (refuse)
      file.exec(
          "CREATE TRIGGER disk_full BEFORE UPDATE ON GoodsOrderEntity BEGIN "
          "SELECT RAISE(ABORT, 'database or disk is full'); END");
    else
      file.exec("DROP TRIGGER disk_full");
  };
  refuseWrites(true);
  VTGoodsKeptHolds::abandon(order);
  const auto entry = rg::store::CredentialStore::shared()->read("VTGoodsOpenCardHold.testuser");
  ASSERT_TRUE(entry);
  EXPECT_EQ(std::get<rg::store::CredentialDict>(*entry).begin()->second.find("258369"),
            std::string::npos);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  // The application ends with the store still refusing, and starts again.
  VTGoodsOrder::setStore(nullptr);
  db.reset();
  refuseWrites(false);
  db = store::ObjectStore::open({"Reelgate", {VTGoodsOrder::goodsOrderEntityDescription()}},
                                root + "/Reelgate.sqlite");
  ASSERT_TRUE(db);
  VTGoodsOrder::setStore(db);

  for (const auto& k : VTGoodsKeptHolds::kept("testuser"))
    ADD_FAILURE() << "told or sent again: " << k.facts.said();
  EXPECT_FALSE(rg::store::CredentialStore::shared()->read("VTGoodsOpenCardHold.testuser"));
  ASSERT_EQ(db->fetchAll("GoodsOrderEntity").size(), 1u);
  EXPECT_EQ(db->fetchAll("GoodsOrderEntity")[0]->integer("status"), VTGoodsOrderStatusHoldLetGo);
}

// The customer lets a kept hold go while the store cannot take its order's change (a save of
// another order failed before, as on a full disk). The room its end took when it was kept takes
// the let-go: it is let go, nothing of it is sent or told again, and once the store takes writes
// again its order is stored as let go and nothing of it is left. A hold kept with no such room
// (by an earlier version) is not let go: its order stays of unknown outcome, and every part of it
// is still kept and can be sent again, until the store takes the let-go.
struct LetGoCase {
  const char* name;
  bool roomOfItsEnd;
};
const LetGoCase kLetGoCases[] = {{"its end takes it", true}, {"no room for its end", false}};

class LetGoTheStoreCannotTake : public GoodsKeptHoldsTest,
                                public ::testing::WithParamInterface<size_t> {};

INSTANTIATE_TEST_SUITE_P(Faults, LetGoTheStoreCannotTake,
                         ::testing::Range<size_t>(0, std::size(kLetGoCases)), [](const auto& info) {
                           std::string name = kLetGoCases[info.param].name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST_P(LetGoTheStoreCannotTake, OnlyTheRoomOfItsEndLetsItGo) {
  const LetGoCase& c = kLetGoCases[GetParam()];
  VTGoodsOrder order = popcorn();
  ASSERT_TRUE(VTGoodsKeptHolds::keep(order, "258369"));
  const std::string ends = rg::paths::documentsDir() + "/GoodsCardHoldEnds";
  ASSERT_EQ(rg::paths::listDirectory(ends), std::vector<std::string>{order.fingerprint()});
  if (!c.roomOfItsEnd) ASSERT_TRUE(rg::paths::removePath(ends));
  VTGoodsOrder other = popcorn();
  other.phoneUserName = "lisi";
  ASSERT_TRUE(other.persistence());
  const auto refuseWrites = [this](bool refuse) {
    SQLite::Database file(root + "/Reelgate.sqlite", SQLite::OPEN_READWRITE);
    file.exec(refuse ? "CREATE TRIGGER disk_full BEFORE UPDATE ON GoodsOrderEntity BEGIN "
                       "SELECT RAISE(ABORT, 'database or disk is full'); END"
                     : "DROP TRIGGER disk_full");
  };
  refuseWrites(true);
  other.status = VTGoodsOrderStatusPaid;
  EXPECT_FALSE(other.persistence());

  const rg::Value id(order.fingerprint());
  EXPECT_EQ(VTGoodsKeptHolds::forget("testuser", id), c.roomOfItsEnd);
  auto kept = VTGoodsKeptHolds::kept("testuser");
  if (c.roomOfItsEnd) {
    EXPECT_TRUE(kept.empty());
  } else {
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].order);
    EXPECT_EQ(kept[0].order->status, VTGoodsOrderStatusHoldUnknown);
    EXPECT_EQ(kept[0].cardPass, "258369");
    EXPECT_EQ(kept[0].order->token, "token-1");
  }

  // The application ends with the store still refusing, and starts again.
  VTGoodsOrder::setStore(nullptr);
  db.reset();
  refuseWrites(false);
  db = store::ObjectStore::open({"Reelgate", {VTGoodsOrder::goodsOrderEntityDescription()}},
                                root + "/Reelgate.sqlite");
  ASSERT_TRUE(db);
  VTGoodsOrder::setStore(db);
  if (c.roomOfItsEnd) {
    EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  } else {
    EXPECT_EQ(VTGoodsKeptHolds::kept("testuser").size(), 1u);
    EXPECT_TRUE(VTGoodsKeptHolds::forget("testuser", id));
  }
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  EXPECT_FALSE(rg::store::CredentialStore::shared()->read("VTGoodsOpenCardHold.testuser"));
  EXPECT_TRUE(rg::paths::listDirectory(ends).empty());
  const auto stored = VTGoodsOrder::storedOrders("testuser", VTGoodsOrderStatusHoldLetGo);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->fingerprint(), order.fingerprint());
}

}  // namespace
