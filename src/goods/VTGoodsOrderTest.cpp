// Goods and goods orders: reading goods, the list parameters, storing an order at each status and
// reading it back after the store is reopened, and the member-card hold against the sandbox.
#include "src/goods/VTGoodsOrder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/foundation/RunLoop.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/account/VTUser.h"
#include "src/goods/VTGoodsService.h"

namespace store = rg::store;

namespace {

VTXMLElementPtr good(const std::string& attributes) {
  auto doc = VTXMLDocument::documentWithXMLString("<good " + attributes + "/>");
  return doc ? doc->rootElement() : nullptr;
}

VTGoodsPtr goods(const std::string& id, int64_t cents, int32_t stock = 10) {
  auto g = std::make_shared<VTGoods>();
  g->identifier = id;
  g->name = "品" + id;
  g->sellPrice = cents;
  g->discountPrice = cents;
  g->compound = "";
  g->stock = stock;
  return g;
}

class GoodsOrderTest : public rg::sandbox::testing::SandboxFolderTest {
 protected:
  void SetUp() override {
    SandboxFolderTest::SetUp();
    reopen();
  }
  void TearDown() override {
    VTGoodsOrder::setStore(nullptr);
    db.reset();
    SandboxFolderTest::TearDown();
  }
  void reopen() {
    VTGoodsOrder::setStore(nullptr);
    db.reset();
    db = store::ObjectStore::open({"Reelgate", {VTGoodsOrder::goodsOrderEntityDescription()}},
                                  root + "/Reelgate.sqlite");
    ASSERT_TRUE(db);
    VTGoodsOrder::setStore(db);
  }
  std::vector<store::ObjectPtr> records() { return db->fetchAll("GoodsOrderEntity"); }
  std::shared_ptr<store::ObjectStore> db;
};

TEST_F(GoodsOrderTest, GoodsReadFromAnAnswerCompareByAllSixValues) {
  auto a = VTGoods::goodsWithGoodsData(
      good("id=\"101\" name=\"可乐\" sellPrice=\"12\" discountPrice=\"8.5\" compound=\"可乐\" "
           "stock=\"7\""));
  EXPECT_EQ(a->identifier, "101");
  EXPECT_EQ(a->sellPrice, 1200);
  EXPECT_EQ(a->discountPrice, 850);
  EXPECT_EQ(a->stock, 7);
  auto b = VTGoods::goodsWithGoodsData(
      good("id=\"101\" name=\"可乐\" sellPrice=\"12.00\" discountPrice=\"8.50\" compound=\"可乐\" "
           "stock=\"7\""));
  EXPECT_TRUE(a->isEqual(*b));
  auto c = b->copy();
  c->sellPrice = 1300;
  EXPECT_FALSE(a->isEqual(*c));
  auto bare = VTGoods::goodsWithGoodsData(good("id=\"9\" discountPrice=\"abc\""));
  EXPECT_FALSE(bare->name);
  EXPECT_EQ(bare->sellPrice, 0);
  EXPECT_EQ(bare->discountPrice, 0);
  EXPECT_EQ(bare->stock, 0);
}

TEST_F(GoodsOrderTest, LinesRenderAsTheServicesLists) {
  VTGoodsOrder o;
  EXPECT_EQ(o.makeUpGoodsInfoString("identifier"), "");
  o.purchases = {goods("101", 1200), goods("205", 850)};
  o.purchaseNums = {2, 1};
  EXPECT_EQ(o.makeUpGoodsInfoString("identifier"), "101|205");
  EXPECT_EQ(o.makeUpGoodsInfoString("count"), "2|1");
  EXPECT_EQ(o.makeUpGoodsInfoString("sellPrice"), "12|8.5");
  EXPECT_EQ(o.makeUpGoodsInfoString("credit"), "0|0");
  EXPECT_EQ(o.makeUpGoodsInfoString("amount"), "0|0");
  o.purchases.resize(1);
  o.purchaseNums.resize(1);
  EXPECT_EQ(o.makeUpGoodsInfoString("count"), "2");
  EXPECT_EQ(VTShortestYuanText(5), "0.05");
  EXPECT_EQ(VTShortestYuanText(1250), "12.5");
}

// The wallet path stores at 4 (no number), 5, then 2 (number set): one record throughout, found
// by payment id and then by number; read back the same after the store is reopened.
TEST_F(GoodsOrderTest, WalletOrderKeepsOneRecordThroughItsStatusesAndReadsBackAfterRestart) {
  auto o = std::make_shared<VTGoodsOrder>();
  o->createAt = rg::dates::now();
  o->cinemaId = "101";
  o->cinemaLinkId = "1001";
  o->cinemaName = "银幕港天河影城";
  o->phoneNo = "13800138000";
  o->phoneUserName = "testuser";
  o->purchases = {goods("G01", 3800), goods("G03", 1800)};
  o->purchaseNums = {2, 1};
  o->paymentMethod = 1;
  o->totalPrice = 9400;
  o->token = "";
  auto unrelated = std::make_shared<VTGoodsOrder>();  // a failed card order elsewhere
  unrelated->status = VTGoodsOrderStatusFailed;
  unrelated->persistence();
  for (int32_t status : {4, 5, 2}) {
    SCOPED_TRACE(status);
    o->status = status;
    if (status == 4) o->paymentId = 9000000000000000123LL;
    if (status == 2) {
      o->identifier = "880000000777";
      o->pass = "123456";
      o->orderPaidAt = rg::dates::now();
    }
    o->persistence();
    reopen();
    auto mine = db->fetch({"GoodsOrderEntity", {{"paymentId", 9000000000000000123LL}}, {}});
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(records().size(), 2u);
    auto back = VTGoodsOrder::orderWithEntity(*mine.front());
    EXPECT_EQ(back->status, status);
    EXPECT_EQ(back->cinemaName, o->cinemaName);
    EXPECT_EQ(back->totalPrice, 9400);
    EXPECT_EQ(back->paymentMethod, 1);
    EXPECT_FALSE(back->token);
    EXPECT_EQ(back->identifier, o->identifier);
    EXPECT_EQ(back->pass, o->pass);
    ASSERT_EQ(back->purchases.size(), 2u);
    EXPECT_TRUE(back->purchases[0]->isEqual(*o->purchases[0]));
    EXPECT_TRUE(back->purchases[1]->isEqual(*o->purchases[1]));
    EXPECT_EQ(back->purchaseNums, o->purchaseNums);
    EXPECT_EQ(back->createAt, o->createAt);
    EXPECT_EQ(back->orderPaidAt, o->orderPaidAt);
  }
}

TEST_F(GoodsOrderTest, StoringKeepsTheFirstOfDuplicateRecordsAndANewFailedOrderInsertsItsOwn) {
  db->insert("GoodsOrderEntity", {{"identifier", "880000000001"}, {"status", 2}});
  db->insert("GoodsOrderEntity", {{"identifier", "880000000001"}, {"status", 2}});
  auto first = records().front()->objectID();
  VTGoodsOrder o;
  o.identifier = "880000000001";
  o.status = VTGoodsOrderStatusPaid;
  o.pass = "624913";
  o.persistence();
  auto left = records();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front()->objectID(), first);
  EXPECT_EQ(left.front()->text("pass"), "624913");
  // No number, no payment id: a record of its own, kept when the same order is stored again (a
  // hold retried after a lost answer) and when it is paid then.
  VTGoodsOrder failed;
  failed.status = VTGoodsOrderStatusFailed;
  failed.persistence();
  failed.persistence();
  EXPECT_EQ(records().size(), 2u);
  failed.status = VTGoodsOrderStatusPaid;
  failed.identifier = "880000000002";
  failed.persistence();
  EXPECT_EQ(records().size(), 2u);
  EXPECT_EQ(db->fetch({"GoodsOrderEntity", {{"identifier", "880000000002"}}, {}}).size(), 1u);
  VTGoodsOrder another;
  another.status = VTGoodsOrderStatusFailed;
  another.persistence();
  EXPECT_EQ(records().size(), 3u);
  EXPECT_EQ(db->fetch({"GoodsOrderEntity", {{"identifier", "880000000001"}}, {}}).size(), 1u);
}

// A stored order is found again by its record id only under its own fingerprint: paying it
// leaves the fingerprint as it is, so a kept hold still finds it; a store made anew, whose first
// record has the same id but holds another order (another account's, or the same account's made
// otherwise), gives none.
TEST_F(GoodsOrderTest, AStoredOrderIsFoundByItsRecordOnlyUnderItsOwnFingerprint) {
  auto made = [](const std::string& account, int64_t count) {
    auto o = std::make_shared<VTGoodsOrder>();
    o->createAt = rg::dates::now();
    o->cinemaId = "101";
    o->cinemaLinkId = "1001";
    o->cinemaName = "银幕港天河影城";
    o->memberCardFacadeCd = "8800000001";
    o->phoneUserName = account;
    o->purchases = {goods("G01", 3800)};
    o->purchaseNums = {count};
    o->paymentMethod = 3;
    o->totalPrice = 3200 * count;
    return o;
  };
  auto o = made("testuser", 1);
  const std::string name = o->fingerprint();
  o->persistence();
  const int64_t record = *o->recordID();
  o->status = VTGoodsOrderStatusFailed;
  o->token = "t-1";
  o->persistence();
  EXPECT_EQ(o->fingerprint(), name);
  reopen();
  auto back = VTGoodsOrder::storedOrder(record, name);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->fingerprint(), name);
  EXPECT_EQ(back->memberCardFacadeCd, "8800000001");

  struct Case {
    const char* name;
    std::shared_ptr<VTGoodsOrder> other;
  } cases[] = {{"another account's", made("lisi", 1)},
               {"another of the account", made("testuser", 2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(c.other->fingerprint(), name);
    VTGoodsOrder::setStore(nullptr);
    db.reset();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
      std::remove((root + "/Reelgate.sqlite" + suffix).c_str());
    reopen();
    c.other->persistence();
    ASSERT_EQ(c.other->recordID(), record);
    EXPECT_FALSE(VTGoodsOrder::storedOrder(record, name));
    EXPECT_TRUE(VTGoodsOrder::storedOrder(record, c.other->fingerprint()));
  }
}

// The card hold against the sandbox: a wallet order sends nothing; a card order with a wrong
// password is stored let go (8: its token's first send made nothing), but as of unknown outcome
// (7) when it was a repeat, whose refusal says nothing of the first send; the right one at 2 with
// the hold's number and password, and the card pays the card price.
TEST_F(GoodsOrderTest, CardHoldStoresTheOutcomeBeforeTheHandlerRuns) {
  startSandbox();
  auto user = VTUser::sharedUser();
  user->setUserName("testuser");
  user->setLogined(true);
  auto order = [] {
    auto o = std::make_shared<VTGoodsOrder>();
    o->cinemaId = "101";
    o->cinemaLinkId = "1001";
    o->purchases = {goods("G01", 3800), goods("G02", 1200)};
    o->purchaseNums = {2, 1};
    o->memberCardFacadeCd = "8800000001";
    return o;
  };
  auto token = [] {
    std::string t;
    bool done = false;
    VTGoodsService::getTokenWitHandler([&](auto, std::shared_ptr<VTXMLDocument> doc, auto error) {
      done = true;
      ASSERT_FALSE(error);
      t = doc->valueForKeyPath("card.token.text.#content").text().value_or("");
    });
    EXPECT_TRUE(rg::RunLoop::main().runUntil([&] { return done; }, 20));
    return t;
  };

  auto wallet = order();
  wallet->paymentMethod = 1;
  bool called = false;
  wallet->checkoutWithCardPass("258369", false, [&](auto, auto, auto) { called = true; });
  rg::RunLoop::main().drain();
  EXPECT_FALSE(called);
  EXPECT_EQ(transport->urls().size(), 0u);
  EXPECT_EQ(wallet->phoneUserName, "testuser");

  struct Case {
    const char* pass;
    int32_t status;
    int errorCode;
    bool repeat = false;
  };
  for (const Case& c : {Case{"000000", VTGoodsOrderStatusHoldLetGo, 51699},
                        Case{"000000", VTGoodsOrderStatusHoldUnknown, 51699, true},
                        Case{"258369", VTGoodsOrderStatusPaid, 0}}) {
    SCOPED_TRACE(std::string(c.pass) + (c.repeat ? " repeat" : ""));
    auto o = order();
    o->paymentMethod = 3;
    o->token = token();
    ASSERT_FALSE(o->token->empty());
    int calls = 0;
    std::shared_ptr<VTXMLDocument> answer;
    auto answered = [&](auto, std::shared_ptr<VTXMLDocument> doc, rg::OptError error) {
      ++calls;
      answer = doc;
      EXPECT_EQ(error ? error->code : 0, c.errorCode);
      // Stored before the handler runs.
      auto stored = db->fetchAll("GoodsOrderEntity");
      ASSERT_FALSE(stored.empty());
      EXPECT_EQ(stored.back()->integer("status"), c.status);
      // The token is not kept; the pickup password is, for showing.
      EXPECT_TRUE(stored.back()->value("token").isNull());
      EXPECT_EQ(stored.back()->value("pass").text() != nullptr, c.status == VTGoodsOrderStatusPaid);
    };
    o->checkoutWithCardPass(c.pass, c.repeat, answered);
    ASSERT_TRUE(rg::RunLoop::main().runUntil([&] { return calls > 0; }, 20));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(o->status, c.status);
    if (c.status == VTGoodsOrderStatusPaid) {
      EXPECT_EQ(o->identifier, answer->valueForKeyPath("holdDetail.^id").text());
      EXPECT_EQ(o->pass->size(), 6u);
      EXPECT_TRUE(o->orderPaidAt);
      // Sell prices sent; the card price of G01 (32.00) charged.
      EXPECT_EQ(answer->valueForKeyPath("holdDetail.^total").text(), "88.00");
      EXPECT_EQ(answer->valueForKeyPath("holdDetail.^totalDiscount").text(), "76.00");
    } else {
      EXPECT_FALSE(o->identifier);
      EXPECT_FALSE(o->pass);
    }
  }
  EXPECT_EQ(records().size(), 3u);
}

}  // namespace
