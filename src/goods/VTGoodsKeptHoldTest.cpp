// Goods card holds kept past their checkout, through the screens on the manual clock against the
// sandbox: a hold whose answer was lost, or still awaited when the application ended, is settled
// by the account's next checkout, charging the card once; one that cannot be sent again (its
// secret unread, its repeat refused, its order gone or another's) is told of, and the customer
// alone decides to buy anew. The text message and the paid screen name the hold's own cinema.
#include <SQLiteCpp/SQLiteCpp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <set>

#include "platform/foundation/Paths.h"
#include "platform/kits/PopupPresenter.h"
#include "platform/store/CredentialStore.h"
#include "platform/testing/AnswerRewritingTransport.h"
#include "platform/testing/FailingCredentialStore.h"
#include "platform/testing/FullFolder.h"
#include "platform/testing/PlantedFiles.h"
#include "platform/ui/Storyboard.h"
#include "src/goods/VTGoodsKeptHolds.h"
#include "src/goods/testing/GoodsCheckoutTest.h"
#include "src/membercard/VTMemberCardPasswordModifyViewController.h"
#include "src/payment/VTMemberCardService.h"

using namespace rg;
using goodstest::GoodsScreens;
using goodstest::kCannotRetry;
using goodstest::kDrop;
using goodstest::kRetriedAsSent;
using goodstest::testNameOf;

namespace {

// A card hold whose answer was lost, left with "返回" and the back button: its alert has said
// that the card may have been charged, and the hold is kept on the device for the account (its
// card password and token in the credential store only, never in the preferences). Or a hold
// whose answer is still awaited when the application ends: it was kept, its order stored, before
// it left. The account's next checkout, a new screen or one of the screens made anew over the
// same device data, takes it up on confirm: it tells the customer the hold is sent again as it
// was, sends it so (again after a further lost answer) and shows the paid screen of that hold.
// The card is charged once for the popcorn set first asked for, the device keeps one order, that
// hold, and nothing is left kept.
struct KeptHoldCase {
  const char* name;
  bool anew;              // the screens made anew over the device data before the next checkout
  int sets;               // popcorn sets chosen at the next checkout
  int drops;              // answers of the hold sent again that are lost as well
  bool underWay = false;  // the first answer held: the screens are made anew while it is awaited
};

const KeptHoldCase kKeptHoldCases[] = {
    {"left", false, 1, 0},
    {"made anew", true, 1, 0},
    {"made anew more chosen", true, 2, 0},
    {"made anew retry dropped", true, 1, 1},
    {"made anew while under way", true, 1, 0, true},
};

class KeptCardHold : public GoodsScreens, public ::testing::WithParamInterface<size_t> {
 protected:
  const KeptHoldCase& row() const { return kKeptHoldCases[GetParam()]; }
  std::string preferencesText() {
    return rg::paths::readFile(root + "/preferences.json").value_or("");
  }
  static std::optional<rg::store::CredentialDict> keptSecrets() {
    return rg::store::CredentialStore::shared()->readDictionary("VTGoodsOpenCardHold.testuser");
  }
};

INSTANTIATE_TEST_SUITE_P(Faults, KeptCardHold,
                         ::testing::Range<size_t>(0, std::size(kKeptHoldCases)),
                         [](const auto& info) {
                           return testNameOf(kKeptHoldCases[info.param].name);
                         });

TEST_P(KeptCardHold, TheNextCheckoutSettlesItOnceAndShowsThatHold) {
  const KeptHoldCase& c = row();
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  const std::set<std::string> holds = holdIds();
  auto driver = std::make_unique<rg::testing::UIDriver>();
  std::shared_ptr<VTGoodsViewController> catalogue;
  auto checkout = popcornCheckout(*driver, catalogue);
  ASSERT_TRUE(checkout);
  sandbox->setFault("fixPosMemberCardHold",
                    c.underWay ? rg::sandbox::Fault{rg::sandbox::Fault::Kind::Hold} : kDrop);
  ASSERT_TRUE(driver->tap(checkout->confirmButton()));
  std::vector<rg::testing::AlertInfo> first;
  EXPECT_FALSE(payByCard(
      *driver, checkout,
      [&](const rg::testing::AlertInfo& alert) {
        first.push_back(alert);
        EXPECT_TRUE(driver->answerAlert("返回"));
        return false;
      },
      // Under way: the sandbox has made the hold and charged the card; its answer waits.
      [&] { return c.underWay && sandbox->cardBalanceCents("8800000001") == balance - 3200; }));
  if (c.underWay) {
    EXPECT_TRUE(first.empty());
    EXPECT_FALSE(checkout->huds().empty());  // the overlay of the hold awaited
    // Its order is in the device's store file already, before any answer.
    SQLite::Database file(root + "/Reelgate.sqlite", SQLite::OPEN_READONLY);
    file.setBusyTimeout(5000);
    SQLite::Statement q(file,
                        "SELECT status, memberCardFacadeCd, totalPrice FROM GoodsOrderEntity");
    const bool stored = q.executeStep();
    EXPECT_TRUE(stored) << "no order stored while its hold is awaited";
    if (stored) {
      EXPECT_EQ(q.getColumn(0).getInt(), VTGoodsOrderStatusHoldUnknown);
      EXPECT_EQ(q.getColumn(1).getString(), "8800000001");
      EXPECT_EQ(q.getColumn(2).getInt64(), 3200);
      EXPECT_FALSE(q.executeStep());
    }
  } else {
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].title, "错误");
    EXPECT_NE(first[0].message.find("支付结果未知，会员卡可能已扣款。"), std::string::npos)
        << first[0].message;
  }
  ASSERT_TRUE(checkout->goodsOrder() && checkout->goodsOrder()->token);
  const std::string token = *checkout->goodsOrder()->token;
  // Kept for the account; its secrets in the credential store only.
  EXPECT_EQ(preferencesText().find("258369"), std::string::npos);
  EXPECT_EQ(preferencesText().find(token), std::string::npos);
  auto secrets = keptSecrets();
  EXPECT_TRUE(secrets && secrets->size() == 1u);
  if (secrets && !secrets->empty()) {
    EXPECT_NE(secrets->begin()->second.find("258369"), std::string::npos);
    EXPECT_NE(secrets->begin()->second.find(token), std::string::npos);
  }
  if (c.underWay) {
    // The application ends while the hold is awaited: its screens go; the device data stays.
    // The local store, whose file was read above, stays open: the held answer, let go below,
    // still reaches the ended run's order in this one process, and finds its record there.
    checkout.reset();
    catalogue.reset();
    nav.reset();
    ASSERT_NO_FATAL_FAILURE(AccountTest::restartApplication(driver));
  } else {
    if (c.drops == 0) sandbox->clearFault("fixPosMemberCardHold");
    // Back to the catalogue: the checkout goes.
    driver->advance(0.5);
    ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("base.back")));
    ASSERT_TRUE(waitWork(*driver, [&] { return nav->topViewController() == catalogue; }));
    driver->advance(1);
    checkout.reset();
    if (c.anew) {
      catalogue.reset();
      ASSERT_NO_FATAL_FAILURE(restartApplication(driver));
    }
  }
  checkout = popcornCheckout(*driver, catalogue, c.sets);
  ASSERT_TRUE(checkout);
  ASSERT_TRUE(driver->tap(checkout->confirmButton()));
  // The held answer goes only once this checkout has looked for what the account left: the
  // ended run never hears it before.
  if (c.underWay) sandbox->clearFault("fixPosMemberCardHold");
  int notices = 0, lost = 0;
  auto paid = payByCard(*driver, checkout, [&](const rg::testing::AlertInfo& alert) {
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"返回", "重试"}));
    if (alert.title == "提示") {
      ++notices;
      EXPECT_EQ(alert.message, kRetriedAsSent);
    } else {
      EXPECT_NE(alert.message.find("支付结果未知，会员卡可能已扣款。"), std::string::npos);
      if (++lost == c.drops) sandbox->clearFault("fixPosMemberCardHold");
    }
    return driver->answerAlert("重试");
  });
  ASSERT_TRUE(paid) << driver->describe();
  driver->advance(1);

  EXPECT_EQ(notices, 1);
  EXPECT_EQ(lost, c.drops);
  std::set<std::string> made;
  for (const auto& id : holdIds())
    if (!holds.count(id)) made.insert(id);
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
  auto order = checkout->goodsOrder();
  ASSERT_TRUE(order && order->identifier && order->pass);
  EXPECT_EQ(made, std::set<std::string>{*order->identifier});
  EXPECT_EQ(order->totalPrice, 3200);
  EXPECT_EQ(paid->orderNoLabel()->text(), *order->identifier);
  EXPECT_EQ(paid->orderPassLabel()->text(), *order->pass);
  auto stored = db->fetchAll("GoodsOrderEntity");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->text("identifier"), *order->identifier);
  EXPECT_EQ(stored[0]->integer("status"), VTGoodsOrderStatusPaid);
  EXPECT_EQ(stored[0]->integer("totalPrice"), 3200);
  EXPECT_EQ(preferencesText().find("VTGoodsOpenCardHolds"), std::string::npos);
  EXPECT_FALSE(keptSecrets());
}

// What the kept hold of the popcorn set lost at cinema 1001 is told as when it may have charged
// card 8800000001 and cannot be sent again; what comes before the reason, and after it.
constexpr const char* kMayHaveCharged =
    "上次的会员卡支付结果未知，可能已扣款（银幕港天河影城，会员卡尾号001，共￥32.00）";
constexpr const char* kBuyAnew = "继续购买将重新下单扣款，可先到用户订单中查看。";
// What a checkout says of a hold the device cannot keep: it is not sent.
constexpr const char* kCannotKeep =
    "这笔卖品现在无法在本机用会员卡支付：支付记录无法保存，未扣款。请稍后重试或选择其他支付方式。";

class KeptHoldTold : public GoodsScreens {
 protected:
  void TearDown() override {
    net::HttpClient::shared().setTransport(transport);
    GoodsScreens::TearDown();
  }
  // The popcorn set bought with card 8800000001 at the checkout of `catalogue` (opened when there
  // is none), its hold made and the card charged, its answer lost: the customer leaves the alert
  // with "返回" and goes back to the catalogue. The account's holds then.
  std::set<std::string> loseAHold(rg::testing::UIDriver& driver,
                                  std::shared_ptr<VTGoodsViewController>& catalogue) {
    const int64_t balance = sandbox->cardBalanceCents("8800000001");
    const size_t before = holdIds().size();
    auto checkout = popcornCheckout(driver, catalogue);
    EXPECT_TRUE(checkout);
    if (!checkout) return {};
    sandbox->setFault("fixPosMemberCardHold", kDrop);
    EXPECT_TRUE(driver.tap(checkout->confirmButton()));
    EXPECT_FALSE(payByCard(driver, checkout, [&](const rg::testing::AlertInfo&) {
      EXPECT_TRUE(driver.answerAlert("返回"));
      return false;
    }));
    sandbox->clearFault("fixPosMemberCardHold");
    driver.advance(0.5);
    EXPECT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.back")));
    EXPECT_TRUE(waitWork(driver, [&] { return nav->topViewController() == catalogue; }));
    driver.advance(1);
    const auto holds = holdIds();
    EXPECT_EQ(holds.size(), before + 1);  // made, its answer lost
    EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
    return holds;
  }
  // Every request from here on goes through a recorder, which counts them by action.
  std::shared_ptr<rg::testing::AnswerRewritingTransport> recordRequests() {
    // An action no request names: nothing is rewritten.
    auto recorder =
        std::make_shared<rg::testing::AnswerRewritingTransport>(transport, "-", "-", "-", "-");
    net::HttpClient::shared().setTransport(recorder);
    return recorder;
  }
  bool keptInPreferences() {
    return rg::paths::readFile(root + "/preferences.json")
               .value_or("")
               .find("VTGoodsOpenCardHolds") != std::string::npos;
  }
  // Confirms the checkout and answers the notice that the kept hold cannot be sent again with
  // "返回": it must say `message`, and nothing is sent, made or charged meanwhile.
  void confirmAndGoBack(rg::testing::UIDriver& driver,
                        const std::shared_ptr<VTGoodsPurchaseViewController>& checkout,
                        const std::string& message) {
    auto recorder = recordRequests();
    const auto holds = holdIds();
    const int64_t balance = sandbox->cardBalanceCents("8800000001");
    ASSERT_TRUE(driver.tap(checkout->confirmButton()));
    ASSERT_TRUE(waitWork(driver, [&] {
      return alertShown(driver) || PopupPresenter::popupViewController(*checkout);
    })) << driver.describe();
    const auto alert = frontAlert(driver);
    EXPECT_EQ(alert.title, "提示");
    EXPECT_EQ(alert.message, message) << alert.message;
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"返回", "继续购买"}));
    ASSERT_TRUE(driver.answerAlert("返回"));
    driver.advance(1);
    for (const char* action : {"fixPosMemberCardHold", "getToken", "qryMemberCardInfo"})
      EXPECT_EQ(recorder->sent(action), 0) << action;
    EXPECT_FALSE(PopupPresenter::popupViewController(*checkout));
    EXPECT_TRUE(checkout->huds().empty());
    EXPECT_EQ(holdIds(), holds);
    EXPECT_EQ(sandbox->cardBalanceCents("8800000001"), balance);
    EXPECT_FALSE(VTGoodsKeptHolds::kept("testuser").empty());
    net::HttpClient::shared().setTransport(transport);
  }
  // Confirms again, goes on at the notice `message` and pays anew with `password`: a new hold,
  // shown on the paid screen, and nothing kept.
  void goOnAndBuyAnew(rg::testing::UIDriver& driver,
                      const std::shared_ptr<VTGoodsPurchaseViewController>& checkout,
                      const std::string& message, const std::set<std::string>& lost,
                      const std::string& password = "258369") {
    ASSERT_TRUE(driver.tap(checkout->confirmButton()));
    int notices = 0;
    auto paid = payByCard(
        driver, checkout,
        [&](const rg::testing::AlertInfo& alert) {
          EXPECT_EQ(alert.message, message) << alert.message;
          EXPECT_EQ(++notices, 1);
          return notices == 1 && driver.answerAlert("继续购买");
        },
        {}, password);
    ASSERT_TRUE(paid) << driver.describe();
    driver.advance(1);
    auto order = checkout->goodsOrder();
    ASSERT_TRUE(order && order->identifier);
    EXPECT_EQ(lost.count(*order->identifier), 0u);  // a new hold, the customer's choice
    std::set<std::string> now = lost;
    now.insert(*order->identifier);
    EXPECT_EQ(holdIds(), now);
    EXPECT_EQ(paid->orderNoLabel()->text(), *order->identifier);
    EXPECT_FALSE(keptInPreferences());
    // Let go: nothing of it is left to tell of it again.
    EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
    EXPECT_TRUE(db->fetch({"GoodsOrderEntity",
                           {{"status", static_cast<long long>(VTGoodsOrderStatusHoldUnknown)}},
                           {}})
                    .empty());
  }
  // Confirms the checkout and answers its alerts with `answers` in turn, expecting `told`.
  std::shared_ptr<VTGoodsPaidViewController> confirmAnswering(
      rg::testing::UIDriver& driver, const std::shared_ptr<VTGoodsPurchaseViewController>& checkout,
      const std::vector<std::string>& told, const std::vector<std::string>& answers,
      const std::function<void()>& beforeAnswering = {}) {
    EXPECT_TRUE(driver.tap(checkout->confirmButton()));
    std::vector<std::string> messages;
    auto paid = payByCard(driver, checkout, [&](const rg::testing::AlertInfo& alert) {
      messages.push_back(alert.message);
      if (messages.size() > answers.size()) return false;
      if (beforeAnswering) beforeAnswering();
      const std::string& answer = answers[messages.size() - 1];
      return driver.answerAlert(answer) && answer != "返回";
    });
    EXPECT_EQ(messages, told);
    driver.advance(1);
    return paid;
  }
  // A new checkout's confirm goes straight to the card's password: nothing is told of the hold
  // and nothing of it is sent.
  void expectNothingToldOrSent(rg::testing::UIDriver& driver) {
    std::shared_ptr<VTGoodsViewController> catalogue;
    auto checkout = popcornCheckout(driver, catalogue);
    ASSERT_TRUE(checkout);
    auto recorder = recordRequests();
    ASSERT_TRUE(driver.tap(checkout->confirmButton()));
    ASSERT_TRUE(waitWork(driver, [&] {
      return alertShown(driver) || PopupPresenter::popupViewController(*checkout);
    })) << driver.describe();
    EXPECT_FALSE(alertShown(driver)) << frontAlert(driver).message;
    EXPECT_TRUE(std::dynamic_pointer_cast<VTMemberVerifyViewController>(
        PopupPresenter::popupViewController(*checkout)));
    EXPECT_EQ(recorder->sent("fixPosMemberCardHold"), 0);
    net::HttpClient::shared().setTransport(transport);
  }
  // The card's password changed on the card screens, as its holder does there.
  void changeCardPassword(rg::testing::UIDriver& driver, const std::string& from,
                          const std::string& to) {
    std::shared_ptr<VTXMLDocument> relations, info;
    VTMemberCardService::memberCardRelationListWithUserName(
        "testuser", [&](auto, auto doc, auto) { relations = doc; });
    VTMemberCardService::qryMemberCardInfoWithCinemaLinkId(
        "1001", "8800000001", from, [&](auto, auto doc, auto) { info = doc; });
    ASSERT_TRUE(waitWork(driver, [&] { return relations && info; }));
    VTXMLElementPtr relation;
    for (const auto& e :
         relations->valueForKeyPath("cardRelation[]").asList().value_or(VTXMLElementList{}))
      if (e->valueForKeyPath("cardFacadeCd.text.#content").text() == "8800000001") relation = e;
    ASSERT_TRUE(relation);
    auto screen = std::dynamic_pointer_cast<VTMemberCardPasswordModifyViewController>(
        Storyboard::storyboardWithName("VTMemberCardStoryboard")
            ->instantiateViewControllerWithIdentifier("VTMemberCardPasswordModifyViewController"));
    ASSERT_TRUE(screen);
    screen->setValueForKey("selectedCardRelationDic", Value::object(relation));
    screen->setValueForKey("cardPass", Value(from));
    screen->setValueForKey("memberCardDetail",
                           Value::object(info->valueForKeyPath("card").element()));
    const auto below = nav->topViewController();
    nav->pushViewController(screen, false);
    driver.settle();
    ASSERT_TRUE(driver.typeInto(screen->originalPasswordTextField(), from));
    ASSERT_TRUE(driver.typeInto(screen->freshPasswordTextField(), to));
    ASSERT_TRUE(driver.typeInto(screen->repeatFreshPasswordTextField(), to));
    ASSERT_TRUE(driver.tapText("确认修改"));
    ASSERT_TRUE(waitWork(driver, [&] { return alertShown(driver); })) << driver.describe();
    EXPECT_EQ(frontAlert(driver).message, "会员卡密码修改成功!");
    ASSERT_TRUE(driver.answerAlert("确认"));
    ASSERT_TRUE(waitWork(driver, [&] { return nav->topViewController() == below; }));
    driver.advance(1);
  }
};

// A kept hold whose card password and token the credential store cannot give (a store other
// than the one that kept them, a keyring out of reach) cannot be sent again as it was. The next
// checkout says so on confirm, with its cinema, card, amount and that it may have been charged,
// and makes no hold while the customer goes back (the hold stays kept); going on lets it go and
// buys anew.
TEST_F(KeptHoldTold, AHoldWhoseSecretIsUnreadIsToldOfAndBoughtAnewOnlyIfTheCustomerGoesOn) {
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  auto driver = std::make_unique<rg::testing::UIDriver>();
  std::shared_ptr<VTGoodsViewController> catalogue;
  const auto lost = loseAHold(*driver, catalogue);
  ASSERT_TRUE(rg::store::CredentialStore::shared()->remove("VTGoodsOpenCardHold.testuser"));
  catalogue.reset();
  ASSERT_NO_FATAL_FAILURE(restartApplication(driver));
  auto checkout = popcornCheckout(*driver, catalogue);
  ASSERT_TRUE(checkout);
  ASSERT_NO_FATAL_FAILURE(confirmAndGoBack(*driver, checkout, kCannotRetry));
  ASSERT_NO_FATAL_FAILURE(goOnAndBuyAnew(*driver, checkout, kCannotRetry, lost));
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 6400);
}

// The hold's answer lost, the card's password changed since: the hold sent again with the old
// password is refused. That says nothing of the first send, which charged the card: the hold
// stays kept, the customer is told, and a second hold is made only when they go on, with the
// card's password as it is now. Confirming after going back tells it again without sending.
TEST_F(KeptHoldTold, ARefusedRepeatKeepsItAndBuysAnewOnlyIfTheCustomerGoesOn) {
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  rg::testing::UIDriver driver;
  std::shared_ptr<VTGoodsViewController> catalogue;
  const auto lost = loseAHold(driver, catalogue);
  ASSERT_NO_FATAL_FAILURE(changeCardPassword(driver, "258369", "951753"));

  auto checkout = popcornCheckout(driver, catalogue);
  ASSERT_TRUE(checkout);
  const std::string refused =
      std::string(kMayHaveCharged) + "，按上次的订单重试确认被拒绝（会员卡密码错误）。" + kBuyAnew;
  ASSERT_TRUE(driver.tap(checkout->confirmButton()));
  std::vector<std::string> told;
  EXPECT_FALSE(payByCard(driver, checkout, [&](const rg::testing::AlertInfo& alert) {
    told.push_back(alert.message);
    if (alert.message == kRetriedAsSent) return driver.answerAlert("重试");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"返回", "继续购买"}));
    EXPECT_TRUE(driver.answerAlert("返回"));
    return false;
  }));
  EXPECT_EQ(told, (std::vector<std::string>{kRetriedAsSent, refused}));
  driver.advance(1);
  EXPECT_TRUE(checkout->huds().empty());
  EXPECT_EQ(holdIds(), lost);
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
  EXPECT_TRUE(keptInPreferences());

  ASSERT_NO_FATAL_FAILURE(confirmAndGoBack(driver, checkout, refused));
  ASSERT_NO_FATAL_FAILURE(goOnAndBuyAnew(driver, checkout, refused, lost, "951753"));
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 6400);
}

// The device's store of orders lost between the lost answer and the next checkout: its file
// removed, or replaced by a store whose record of the same id is another account's order. The
// kept hold is not sent: the customer is told of it as the device kept it (the cinema, card and
// amount of testuser's hold), and buys anew only by going on. Another's order is left as it was.
struct LostStoreCase {
  const char* name;
  bool anothersOrder;  // the new store holds lisi's order under the kept hold's record id
};

const LostStoreCase kLostStoreCases[] = {{"removed", false}, {"anothers order in its place", true}};

class KeptHoldStoreLost : public KeptHoldTold, public ::testing::WithParamInterface<size_t> {};

INSTANTIATE_TEST_SUITE_P(Faults, KeptHoldStoreLost,
                         ::testing::Range<size_t>(0, std::size(kLostStoreCases)),
                         [](const auto& info) {
                           return testNameOf(kLostStoreCases[info.param].name);
                         });

TEST_P(KeptHoldStoreLost, NothingIsSentAndTheCustomerIsToldOfTheKeptHold) {
  const LostStoreCase& c = kLostStoreCases[GetParam()];
  auto driver = std::make_unique<rg::testing::UIDriver>();
  std::shared_ptr<VTGoodsViewController> catalogue;
  const auto lost = loseAHold(*driver, catalogue);
  ASSERT_EQ(db->fetchAll("GoodsOrderEntity").size(), 1u);
  const int64_t record = db->fetchAll("GoodsOrderEntity")[0]->objectID();

  // The application ends; the store's file goes, and a store made anew may take its place.
  catalogue.reset();
  nav.reset();
  driver.reset();
  store::ObjectStore::setShared(nullptr);
  db.reset();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    std::remove((root + "/Reelgate.sqlite" + suffix).c_str());
  if (c.anothersOrder) {
    db = store::ObjectStore::open(VTAppDelegate::storeModel(), root + "/Reelgate.sqlite");
    ASSERT_TRUE(db);
    store::ObjectStore::setShared(db);
    auto cola = std::make_shared<VTGoods>();
    cola->identifier = "G02";
    cola->name = "可乐（大）";
    cola->sellPrice = 1200;
    VTGoodsOrder lisis;
    lisis.phoneUserName = "lisi";
    lisis.cinemaId = "301";
    lisis.cinemaLinkId = "3001";
    lisis.cinemaName = "银幕港徐家汇影城";
    lisis.memberCardFacadeCd = "8800000006";
    lisis.paymentMethod = 3;
    lisis.purchases = {cola};
    lisis.purchaseNums = {1};
    lisis.totalPrice = 1200;
    lisis.status = VTGoodsOrderStatusFailed;
    lisis.persistence();
    ASSERT_EQ(lisis.recordID(), record);
  }
  ASSERT_NO_FATAL_FAILURE(restartApplication(driver));

  auto checkout = popcornCheckout(*driver, catalogue);
  ASSERT_TRUE(checkout);
  const std::string told = kCannotRetry;
  ASSERT_NO_FATAL_FAILURE(confirmAndGoBack(*driver, checkout, told));
  ASSERT_NO_FATAL_FAILURE(goOnAndBuyAnew(*driver, checkout, told, lost));
  auto stored = db->fetchAll("GoodsOrderEntity");
  ASSERT_EQ(stored.size(), c.anothersOrder ? 2u : 1u);
  if (c.anothersOrder) {
    const auto& lisis = stored[0]->objectID() == record ? stored[0] : stored[1];
    EXPECT_EQ(lisis->text("phoneUserName"), "lisi");
    EXPECT_EQ(lisis->text("memberCardFacadeCd"), "8800000006");
    EXPECT_EQ(lisis->integer("totalPrice"), 1200);
    EXPECT_EQ(lisis->integer("status"), VTGoodsOrderStatusFailed);
  }
}

// What survives of a kept hold when the device loses the rest of it: its preferences removed (the
// account signs in again), the credential store's item lost with them, or the data folder wiped
// while the keyring kept its items, as a reinstall does. With its order and its secret it is sent
// again as it was: one hold, one charge. Otherwise the customer is told of it, from the credential
// entry or from the stored order of unknown outcome, and once they go on it does not come back.
struct SurvivorCase {
  const char* name;
  bool secretsLost, storeLost;  // besides the preferences
  bool sentAgain;
};

const SurvivorCase kSurvivorCases[] = {
    {"preferences removed", false, false, true},
    {"keyring item lost too", true, false, false},
    {"data folder wiped keyring kept", false, true, false},
};

class KeptHoldSurvivor : public KeptHoldTold, public ::testing::WithParamInterface<size_t> {
 protected:
  // The application ends, the device loses its preferences and what `c` says, and the
  // application starts again: signed out, the account signs in.
  void loseTheDevicesFiles(std::unique_ptr<rg::testing::UIDriver>& driver, const SurvivorCase& c) {
    nav.reset();
    driver.reset();
    store::ObjectStore::setShared(nullptr);
    db.reset();
    std::remove((root + "/preferences.json").c_str());
    if (c.storeLost)
      for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::remove((root + "/Reelgate.sqlite" + suffix).c_str());
    if (c.secretsLost)
      ASSERT_TRUE(rg::store::CredentialStore::shared()->remove("VTGoodsOpenCardHold.testuser"));
    rg::Preferences::resetStandard(root + "/preferences.json");
    db = store::ObjectStore::open(VTAppDelegate::storeModel(), root + "/Reelgate.sqlite");
    ASSERT_TRUE(db);
    store::ObjectStore::setShared(db);
    driver = std::make_unique<rg::testing::UIDriver>();
    EXPECT_FALSE(VTUser::sharedUser()->isLogin());
    ASSERT_NO_FATAL_FAILURE(signedIn());
  }
};

INSTANTIATE_TEST_SUITE_P(Faults, KeptHoldSurvivor,
                         ::testing::Range<size_t>(0, std::size(kSurvivorCases)),
                         [](const auto& info) {
                           return testNameOf(kSurvivorCases[info.param].name);
                         });

TEST_P(KeptHoldSurvivor, WhatSurvivesSettlesItOrTellsOfIt) {
  const SurvivorCase& c = kSurvivorCases[GetParam()];
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  auto driver = std::make_unique<rg::testing::UIDriver>();
  std::shared_ptr<VTGoodsViewController> catalogue;
  const auto lost = loseAHold(*driver, catalogue);
  catalogue.reset();
  ASSERT_NO_FATAL_FAILURE(loseTheDevicesFiles(driver, c));

  auto checkout = popcornCheckout(*driver, catalogue);
  ASSERT_TRUE(checkout);
  if (!c.sentAgain) {
    ASSERT_NO_FATAL_FAILURE(confirmAndGoBack(*driver, checkout, kCannotRetry));
    ASSERT_NO_FATAL_FAILURE(goOnAndBuyAnew(*driver, checkout, kCannotRetry, lost));
    EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 6400);
    // Let go, it does not come back when the preferences are lost again.
    checkout.reset();
    catalogue.reset();
    ASSERT_NO_FATAL_FAILURE(loseTheDevicesFiles(driver, {"again", false, false, false}));
    EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
    return;
  }
  ASSERT_TRUE(driver->tap(checkout->confirmButton()));
  int notices = 0;
  auto paid = payByCard(*driver, checkout, [&](const rg::testing::AlertInfo& alert) {
    EXPECT_EQ(alert.message, kRetriedAsSent) << alert.message;
    return ++notices == 1 && driver->answerAlert("重试");
  });
  ASSERT_TRUE(paid) << driver->describe();
  driver->advance(1);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(holdIds(), lost);  // that hold, no second one
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  EXPECT_FALSE(keptInPreferences());
  EXPECT_FALSE(rg::store::CredentialStore::shared()->read("VTGoodsOpenCardHold.testuser"));
  auto stored = db->fetchAll("GoodsOrderEntity");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->integer("status"), VTGoodsOrderStatusPaid);
}

// A hold the device cannot keep (its order not stored, no room taken for its end, its preferences
// or its secret not written) is never sent: it could not be settled if its answer were lost. The
// customer is told that nothing was charged, the checkout is left as it was, and once the device
// keeps again the same confirm pays.
TEST_F(KeptHoldTold, AHoldTheDeviceCannotKeepIsNeverSent) {
  const char* const rows[] = {"order not stored", "no room for its end", "preferences not written",
                              "secret not written"};
  const std::string ends = rg::paths::documentsDir() + "/GoodsCardHoldEnds";
  rg::testing::UIDriver driver;
  std::shared_ptr<VTGoodsViewController> catalogue;
  auto checkout = popcornCheckout(driver, catalogue);
  ASSERT_TRUE(checkout);
  const auto secrets = rg::store::CredentialStore::shared();
  std::optional<rg::testing::FullFolder> full;
  for (const std::string row : rows) {
    SCOPED_TRACE(row);
    const int64_t balance = sandbox->cardBalanceCents("8800000001");
    const auto holds = holdIds();
    if (row == "order not stored")  // a store that refuses the order, as a full disk does
      VTGoodsOrder::setStore(store::ObjectStore::open({"Reelgate", {}}, root + "/refusing.sqlite"));
    else if (row == "no room for its end" && full.emplace(ends, 64 << 10).mounted())
      ASSERT_TRUE(full->fill());  // its folder full: nothing is made in it
    else if (row == "no room for its end")
      continue;                                 // no folder of fixed room here (full.why() tells)
    else if (row == "preferences not written")  // its folder is a file: no write can succeed
      rg::Preferences::resetStandard(root + "/Reelgate.sqlite/preferences.json");
    else
      rg::store::CredentialStore::setShared(std::make_shared<rg::testing::FailingCredentialStore>(
          secrets, rg::testing::FailingCredentialStore::Fails::Writes));
    if (row == "preferences not written") ASSERT_NO_FATAL_FAILURE(signedIn());
    auto recorder = recordRequests();
    ASSERT_TRUE(driver.tap(checkout->confirmButton()));
    std::vector<rg::testing::AlertInfo> told;
    EXPECT_FALSE(payByCard(driver, checkout, [&](const rg::testing::AlertInfo& alert) {
      told.push_back(alert);
      EXPECT_TRUE(driver.answerAlert("返回"));
      return false;
    }));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].title, "提示");
    EXPECT_EQ(told[0].message, kCannotKeep);
    EXPECT_EQ(told[0].buttons, std::vector<std::string>{"返回"});
    driver.advance(1);
    EXPECT_EQ(recorder->sent("fixPosMemberCardHold"), 0);
    EXPECT_EQ(holdIds(), holds);
    EXPECT_EQ(sandbox->cardBalanceCents("8800000001"), balance);
    EXPECT_TRUE(checkout->huds().empty());
    // The device keeps again: nothing of the hold not sent is left, and confirming pays.
    VTGoodsOrder::setStore(nullptr);
    full.reset();
    rg::Preferences::resetStandard(root + "/preferences.json");
    rg::store::CredentialStore::setShared(secrets);
    ASSERT_NO_FATAL_FAILURE(signedIn());
    EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
    EXPECT_TRUE(db->fetch({"GoodsOrderEntity",
                           {{"status", static_cast<long long>(VTGoodsOrderStatusHoldUnknown)}},
                           {}})
                    .empty());
    net::HttpClient::shared().setTransport(transport);
  }
  // A purchase of its own: a new token and one hold, no notice of the holds never sent.
  auto recorder = recordRequests();
  const auto holds = holdIds();
  ASSERT_TRUE(driver.tap(checkout->confirmButton()));
  auto paid = payByCard(driver, checkout, [&](const rg::testing::AlertInfo& alert) {
    ADD_FAILURE() << alert.message;
    return false;
  });
  ASSERT_TRUE(paid) << driver.describe();
  EXPECT_EQ(recorder->sent("getToken"), 1);
  EXPECT_EQ(recorder->sent("fixPosMemberCardHold"), 1);
  EXPECT_EQ(holdIds().size(), holds.size() + 1);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
}

// A hold kept at cinema 1001 (银幕港天河影城) is settled at the checkout of cinema 1002: the notice
// names where it was bought, and the paid screen and the text message name that cinema too, the
// message going out under its link id.
TEST_F(KeptHoldTold, AHoldSettledAtAnotherCinemasCheckoutNamesItsOwnCinema) {
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  rg::testing::UIDriver driver;
  std::shared_ptr<VTGoodsViewController> catalogue;
  const auto lost = loseAHold(driver, catalogue);

  catalogue = openCatalogue(driver, config({}, goodstest::kZhujiang), goodstest::kZhujiang);
  choose(driver, catalogue, {0, 0}, 1);
  auto checkout = toCheckout(driver, catalogue);
  ASSERT_TRUE(checkout);
  checkout->phoneNumTextField()->setText("13912345678");
  ASSERT_TRUE(driver.tap(checkout->confirmButton()));
  int notices = 0;
  auto paid = payByCard(driver, checkout, [&](const rg::testing::AlertInfo& alert) {
    EXPECT_EQ(alert.message, kRetriedAsSent) << alert.message;
    return ++notices == 1 && driver.answerAlert("重试");
  });
  ASSERT_TRUE(paid) << driver.describe();
  driver.advance(1);
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(holdIds(), lost);  // that hold, no other
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
  EXPECT_EQ(paid->cinemaNameLabel()->text(), "银幕港天河影城");
  auto order = checkout->goodsOrder();
  ASSERT_TRUE(order && order->identifier && order->pass);
  // The message goes out as the paid screen opens; its answer is not waited for.
  ASSERT_TRUE(waitWork(driver, [&] { return !sandbox->lastMessageTo("13912345678").empty(); }));
  SQLite::Database data(root + "/sandbox.db", SQLite::OPEN_READONLY);
  SQLite::Statement q(data,
                      "SELECT cinema_link_id, content FROM messages WHERE phone_no='13912345678' "
                      "ORDER BY id DESC LIMIT 1");
  ASSERT_TRUE(q.executeStep());
  EXPECT_EQ(q.getColumn(0).getString(), "1001");
  EXPECT_EQ(q.getColumn(1).getString(), "您已成功购买银幕港天河影城的卖品，您的订单号为：" +
                                            *order->identifier + "， 取货密码为：" + *order->pass +
                                            "，请您准时到场取货!");
}

// What may lie where a kept hold's end is kept ("GoodsCardHoldEnds/<its order's fingerprint>",
// written when it was kept) in its place: the planted files' rows, and a link to a file outside
// the data folder that says "paid". None of it is the end of that hold, nor holds the checkout:
// it is set aside, logged, and the hold is sent again as it was and paid once.
TEST_F(KeptHoldTold, WhatLiesWhereItsEndIsKeptSaysNothingOfAKeptHold) {
  const std::string ends = rg::paths::documentsDir() + "/GoodsCardHoldEnds";
  const std::string elsewhere = root + "-elsewhere";
  struct Row {
    const char* what;
    std::function<rg::testing::Plant(const std::string& end)> plant;
  };
  std::vector<Row> rows;
  for (const auto& row : rg::testing::kPlantedRows)
    rows.push_back({row.what, [kind = row.kind](const std::string& end) {
                      return rg::testing::plant(kind, end);
                    }});
  rows.push_back({"a link to a file outside the data folder saying paid",
                  [&elsewhere](const std::string& end) {
                    EXPECT_TRUE(
                        rg::paths::writeFileAtomically(elsewhere, "VTGoodsCardHoldEnd 0002\n"));
                    EXPECT_EQ(::symlink(elsewhere.c_str(), end.c_str()), 0);
                    struct stat st {};
                    EXPECT_EQ(::lstat(end.c_str(), &st), 0);
                    return rg::testing::Plant{st.st_ino, {}};
                  }});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const int64_t balance = sandbox->cardBalanceCents("8800000001");
    auto driver = std::make_unique<rg::testing::UIDriver>();
    std::shared_ptr<VTGoodsViewController> catalogue;
    const auto lost = loseAHold(*driver, catalogue);
    std::string end;
    for (const auto& name : rg::paths::listDirectory(ends))
      if (name.size() == 32) end = ends + "/" + name;
    ASSERT_FALSE(end.empty()) << "no room taken for its end";
    ASSERT_TRUE(rg::paths::removePath(end));
    const auto planted = row.plant(end);
    catalogue.reset();
    ASSERT_NO_FATAL_FAILURE(restartApplication(driver));

    LogCapture log;
    std::shared_ptr<VTGoodsPaidViewController> paid;
    EXPECT_TRUE(rg::testing::endsWithin(planted.fifo, [&] {
      auto checkout = popcornCheckout(*driver, catalogue);
      ASSERT_TRUE(checkout);
      paid = confirmAnswering(*driver, checkout, {kRetriedAsSent}, {"重试"});
    })) << "the checkout was held";
    EXPECT_TRUE(paid) << driver->describe();
    EXPECT_EQ(holdIds(), lost);
    EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
    EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
    rg::testing::expectSetAside(end, planted, log);
    paid.reset();
    catalogue.reset();
    nav.reset();
    rg::paths::removePath(elsewhere);
  }
}

// What may lie where the rooms of the holds' ends are kept ("GoodsCardHoldEnds") and is no folder
// of its own (a FIFO, a link to a FIFO or to a folder elsewhere, a file) would refuse every goods
// purchase by card for good as one whose end has no room, or take the ends elsewhere: it is set
// aside, logged, the folder made, and the popcorn set is paid by card, charged once.
TEST_F(KeptHoldTold, WhatLiesWhereTheEndsAreKeptIsSetAsideAndTheFolderMade) {
  const std::string ends = rg::paths::documentsDir() + "/GoodsCardHoldEnds";
  for (const auto& row : rg::testing::kPlantedRows) {
    if (row.kind == rg::testing::Planted::Folder) continue;  // what it is to be
    SCOPED_TRACE(row.what);
    for (const auto& name : {ends, ends + ".unreadable", ends + ".target"})
      rg::paths::removePath(name);
    const auto planted = rg::testing::plant(row.kind, ends);
    const int64_t balance = sandbox->cardBalanceCents("8800000001");
    const auto holds = holdIds();
    rg::testing::UIDriver driver;
    std::shared_ptr<VTGoodsViewController> catalogue;
    LogCapture log;
    std::shared_ptr<VTGoodsPaidViewController> paid;
    EXPECT_TRUE(rg::testing::endsWithin(planted.fifo, [&] {
      auto checkout = popcornCheckout(driver, catalogue);
      ASSERT_TRUE(checkout);
      paid = confirmAnswering(driver, checkout, {}, {});
    })) << "the checkout was held";
    EXPECT_TRUE(paid) << driver.describe();
    EXPECT_EQ(holdIds().size(), holds.size() + 1);
    EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
    rg::testing::expectSetAside(ends, planted, log);
    struct stat made {};
    EXPECT_TRUE(::lstat(ends.c_str(), &made) == 0 && S_ISDIR(made.st_mode));
    paid.reset();
    catalogue.reset();
    nav.reset();
  }
}

// The device's keyring as one run of the application reaches it: as it is, refusing to delete
// anything it holds, refusing every change (locked), or out of reach with another store in its
// place (the file store, when the Secret Service does not answer at that start).
class Keyring final : public rg::store::CredentialStore {
 public:
  enum class Reach { AsItIs, RefusingDeletes, Refusing, Away };
  explicit Keyring(std::shared_ptr<CredentialStore> own)
      : own_(std::move(own)), other_(makeInMemory()) {}
  Reach reach = Reach::AsItIs;

  std::optional<rg::store::CredentialItem> read(const std::string& name, Error* error) override {
    return (reach == Reach::Away ? other_ : own_)->read(name, error);
  }
  bool write(const std::string& name, const rg::store::CredentialItem& item,
             Error* error) override {
    if (reach == Reach::Away) return other_->write(name, item, error);
    if (reach == Reach::Refusing) return refuse(error);
    if (reach == Reach::RefusingDeletes && dropsAnEntry(name, item)) return refuse(error);
    return own_->write(name, item, error);
  }
  bool remove(const std::string& name, Error* error) override {
    if (reach == Reach::Away) return other_->remove(name, error);
    if (reach != Reach::AsItIs && own_->read(name)) return refuse(error);
    return own_->remove(name, error);
  }
  std::string backendName() const override { return "keyring"; }

 private:
  bool dropsAnEntry(const std::string& name, const rg::store::CredentialItem& item) {
    const auto now = own_->readDictionary(name);
    const auto* next = std::get_if<rg::store::CredentialDict>(&item);
    if (!now || !next) return now.has_value();
    for (const auto& entry : *now)
      if (!next->count(entry.first)) return true;
    return false;
  }
  static bool refuse(Error* error) {
    if (error) *error = Error(rg::store::kCredentialErrorDomain, rg::store::kCredentialErrorIO, "");
    return false;
  }
  std::shared_ptr<CredentialStore> own_, other_;
};

// How a kept hold ends: paid (sent again after its answer was lost), let go by the customer at
// the notice that it may have been charged, refused on its first send, or never sent because the
// device could not keep all of it.
enum class HoldEnd { Paid, LetGo, RefusedFirstSend, Abandoned };
// The copy of it that cannot take that end, and how it is found at the next start.
enum class Unwritten {
  // The store refuses to change an order of unknown outcome (a disk full once the hold is kept);
  // it takes writes again at the next start.
  Store,
  // The store takes the end, but the next start finds a copy of its file from before it.
  OlderStore,
  // The preferences are not written at the end; their file is found as it was.
  Preferences,
  // The keyring refuses to delete (or to change anything, or is out of reach) at the end; it is
  // as it was at the next start.
  Keyring,
  // Both of the last two, as when a store copied before a let-go comes back with the keyring.
  KeyringAndOlderStore,
  // The store refuses as above; the next start finds the data folder wiped, the keyring item
  // alone left (a reinstall).
  StoreThenDataWiped,
};

struct HoldEndCase {
  const char* name;
  HoldEnd end;
  Unwritten unwritten;
};

const HoldEndCase kHoldEndCases[] = {
    {"paid store", HoldEnd::Paid, Unwritten::Store},
    {"paid older store", HoldEnd::Paid, Unwritten::OlderStore},
    {"paid preferences", HoldEnd::Paid, Unwritten::Preferences},
    {"paid keyring", HoldEnd::Paid, Unwritten::Keyring},
    {"paid store then data wiped", HoldEnd::Paid, Unwritten::StoreThenDataWiped},
    {"let go older store", HoldEnd::LetGo, Unwritten::OlderStore},
    {"let go preferences", HoldEnd::LetGo, Unwritten::Preferences},
    {"let go keyring", HoldEnd::LetGo, Unwritten::Keyring},
    {"let go keyring and older store", HoldEnd::LetGo, Unwritten::KeyringAndOlderStore},
    {"refused first send store", HoldEnd::RefusedFirstSend, Unwritten::Store},
    {"refused first send preferences", HoldEnd::RefusedFirstSend, Unwritten::Preferences},
    {"refused first send keyring", HoldEnd::RefusedFirstSend, Unwritten::Keyring},
    {"refused first send store then data wiped", HoldEnd::RefusedFirstSend,
     Unwritten::StoreThenDataWiped},
    {"abandoned store", HoldEnd::Abandoned, Unwritten::Store},
    {"abandoned preferences", HoldEnd::Abandoned, Unwritten::Preferences},
};

class KeptHoldEnded : public KeptHoldTold, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    KeptHoldTold::SetUp();
    own = rg::store::CredentialStore::shared();
    keyring = std::make_shared<Keyring>(own);
    rg::store::CredentialStore::setShared(keyring);
  }
  void TearDown() override {
    rg::store::CredentialStore::setShared(own);
    KeptHoldTold::TearDown();
  }
  const HoldEndCase& row() const { return kHoldEndCases[GetParam()]; }
  bool storeRefuses() const {
    return row().unwritten == Unwritten::Store || row().unwritten == Unwritten::StoreThenDataWiped;
  }
  bool olderStore() const {
    return row().unwritten == Unwritten::OlderStore ||
           row().unwritten == Unwritten::KeyringAndOlderStore;
  }
  std::string file() const { return root + "/Reelgate.sqlite"; }
  // Changes of a goods order of unknown outcome fail, as once the disk is full.
  void refuseEnds(bool refuse) {
    SQLite::Database store(file(), SQLite::OPEN_READWRITE);
    store.setBusyTimeout(5000);
    store.exec(refuse ? "CREATE TRIGGER disk_full BEFORE UPDATE ON GoodsOrderEntity WHEN "
                        "OLD.status = 7 BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"
                      : "DROP TRIGGER disk_full");
  }
  // A copy of the store's file as it is now, which the next start finds in its place.
  void copyTheStore() {
    SQLite::Database store(file(), SQLite::OPEN_READONLY);
    store.setBusyTimeout(5000);
    store.exec("VACUUM INTO '" + root + "/older.sqlite'");
  }
  void preferencesUnwritable() {
    rg::Preferences::resetStandard(root + "/Reelgate.sqlite/preferences.json");
    ASSERT_NO_FATAL_FAILURE(signedIn());
  }
  // The application ends, and starts again over what the row's copy became meanwhile.
  void restartWithTheCopyBack(std::unique_ptr<rg::testing::UIDriver>& driver) {
    nav.reset();
    VTAlipay::sharedAlipay().reset();
    driver.reset();
    store::ObjectStore::setShared(nullptr);
    db.reset();
    if (storeRefuses()) ASSERT_NO_FATAL_FAILURE(refuseEnds(false));
    if (olderStore() || row().unwritten == Unwritten::StoreThenDataWiped)
      for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::remove((file() + suffix).c_str());
    if (olderStore()) ASSERT_EQ(std::rename((root + "/older.sqlite").c_str(), file().c_str()), 0);
    if (row().unwritten == Unwritten::StoreThenDataWiped)
      std::remove((root + "/preferences.json").c_str());
    keyring->reach = Keyring::Reach::AsItIs;
    rg::Preferences::resetStandard(root + "/preferences.json");
    db = store::ObjectStore::open(VTAppDelegate::storeModel(), file());
    ASSERT_TRUE(db);
    store::ObjectStore::setShared(db);
    driver = std::make_unique<rg::testing::UIDriver>();
    ASSERT_NO_FATAL_FAILURE(signedIn());
  }

  std::shared_ptr<rg::store::CredentialStore> own;
  std::shared_ptr<Keyring> keyring;
};

INSTANTIATE_TEST_SUITE_P(Faults, KeptHoldEnded,
                         ::testing::Range<size_t>(0, std::size(kHoldEndCases)),
                         [](const auto& info) {
                           return testNameOf(kHoldEndCases[info.param].name);
                         });

// A kept hold ends while one copy of it cannot take that end. Its end reaches every copy that
// can take it, and whichever copy is found afterwards, in this run or at the next start, as the
// row has it come back, takes that end without a word: no notice, nothing sent, nothing charged;
// a paid hold is never told as of unknown outcome, and one refused or never sent is never sent.
// Nothing of it is left kept, and its order, where the store has it, is in its final state.
TEST_P(KeptHoldEnded, NoCopyFoundAfterItsEndIsToldOrSent) {
  const HoldEndCase& c = row();
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  const auto holdsBefore = holdIds();
  auto driver = std::make_unique<rg::testing::UIDriver>();
  std::shared_ptr<VTGoodsViewController> catalogue;
  std::shared_ptr<VTGoodsPurchaseViewController> checkout;
  int64_t charged = 0;
  switch (c.end) {
    case HoldEnd::Paid: {
      loseAHold(*driver, catalogue);
      if (olderStore()) ASSERT_NO_FATAL_FAILURE(copyTheStore());
      if (storeRefuses()) ASSERT_NO_FATAL_FAILURE(refuseEnds(true));
      if (c.unwritten == Unwritten::Preferences) ASSERT_NO_FATAL_FAILURE(preferencesUnwritable());
      checkout = popcornCheckout(*driver, catalogue);
      ASSERT_TRUE(checkout);
      // Taken up, the keyring is locked before it is sent again.
      EXPECT_TRUE(confirmAnswering(*driver, checkout, {kRetriedAsSent}, {"重试"}, [&] {
        if (c.unwritten == Unwritten::Keyring) keyring->reach = Keyring::Reach::Refusing;
      }));
      charged = 3200;
      break;
    }
    case HoldEnd::LetGo: {
      loseAHold(*driver, catalogue);
      if (olderStore()) ASSERT_NO_FATAL_FAILURE(copyTheStore());
      // Its secret cannot be read: the customer is told and lets it go.
      if (c.unwritten == Unwritten::Keyring || c.unwritten == Unwritten::KeyringAndOlderStore) {
        keyring->reach = Keyring::Reach::Away;
      } else {
        ASSERT_TRUE(own->remove("VTGoodsOpenCardHold.testuser"));
        if (c.unwritten == Unwritten::Preferences) ASSERT_NO_FATAL_FAILURE(preferencesUnwritable());
      }
      checkout = popcornCheckout(*driver, catalogue);
      ASSERT_TRUE(checkout);
      if (c.unwritten == Unwritten::Preferences) {
        // Bought anew, that hold cannot be kept: not sent.
        EXPECT_FALSE(
            confirmAnswering(*driver, checkout, {kCannotRetry, kCannotKeep}, {"继续购买", "返回"}));
        charged = 3200;
      } else {
        EXPECT_TRUE(confirmAnswering(*driver, checkout, {kCannotRetry}, {"继续购买"}));
        charged = 6400;
      }
      break;
    }
    case HoldEnd::RefusedFirstSend: {
      checkout = popcornCheckout(*driver, catalogue);
      ASSERT_TRUE(checkout);
      const int64_t stock = stockOf("套餐", "G01");
      setStock(0);
      if (storeRefuses()) ASSERT_NO_FATAL_FAILURE(refuseEnds(true));
      if (c.unwritten == Unwritten::Keyring) keyring->reach = Keyring::Reach::RefusingDeletes;
      // Kept and sent with the preferences as they are; written no more by the time its refusal
      // comes.
      auto recorder = recordRequests();
      if (c.unwritten == Unwritten::Preferences)
        sandbox->setFault("fixPosMemberCardHold", {rg::sandbox::Fault::Kind::Hold});
      ASSERT_TRUE(driver->tap(checkout->confirmButton()));
      std::vector<std::string> told;
      bool switched = false;
      EXPECT_FALSE(payByCard(
          *driver, checkout,
          [&](const rg::testing::AlertInfo& alert) {
            told.push_back(alert.message);
            EXPECT_TRUE(driver->answerAlert("返回"));
            return false;
          },
          [&] {
            if (c.unwritten == Unwritten::Preferences && !switched &&
                recorder->sent("fixPosMemberCardHold")) {
              switched = true;
              rg::Preferences::resetStandard(root + "/Reelgate.sqlite/preferences.json");
              sandbox->clearFault("fixPosMemberCardHold");
            }
            return false;
          }));
      EXPECT_EQ(told, std::vector<std::string>{"提示信息：库存量不足：爆米花可乐套餐"});
      EXPECT_EQ(switched, c.unwritten == Unwritten::Preferences);
      driver->advance(1);
      net::HttpClient::shared().setTransport(transport);
      setStock(stock);
      if (switched) ASSERT_NO_FATAL_FAILURE(signedIn());
      break;
    }
    case HoldEnd::Abandoned: {
      checkout = popcornCheckout(*driver, catalogue);
      ASSERT_TRUE(checkout);
      if (storeRefuses()) ASSERT_NO_FATAL_FAILURE(refuseEnds(true));
      if (c.unwritten == Unwritten::Preferences) keyring->reach = Keyring::Reach::RefusingDeletes;
      // Its order stored and its keyring entry written, its preferences entry is not: not sent.
      ASSERT_NO_FATAL_FAILURE(preferencesUnwritable());
      EXPECT_FALSE(confirmAnswering(*driver, checkout, {kCannotKeep}, {"返回"}));
      break;
    }
  }
  const auto holds = holdIds();
  EXPECT_EQ(holds.size(), holdsBefore.size() + size_t(charged / 3200));
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), charged);

  // In this run, and after the next start.
  checkout.reset();
  catalogue.reset();
  ASSERT_NO_FATAL_FAILURE(expectNothingToldOrSent(*driver));
  ASSERT_NO_FATAL_FAILURE(restartWithTheCopyBack(driver));
  ASSERT_NO_FATAL_FAILURE(expectNothingToldOrSent(*driver));
  EXPECT_EQ(holdIds(), holds);
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), charged);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  EXPECT_FALSE(own->read("VTGoodsOpenCardHold.testuser"));
  EXPECT_FALSE(keptInPreferences());
  for (const int32_t status : {VTGoodsOrderStatusHoldUnknown, VTGoodsOrderStatusFailed})
    EXPECT_TRUE(
        db->fetch({"GoodsOrderEntity", {{"status", static_cast<long long>(status)}}, {}}).empty())
        << status;
  if (c.end == HoldEnd::Paid && c.unwritten != Unwritten::StoreThenDataWiped)
    EXPECT_EQ(db->fetch({"GoodsOrderEntity",
                         {{"status", static_cast<long long>(VTGoodsOrderStatusPaid)}},
                         {}})
                  .size(),
              1u);
}

// Every copy of a kept hold in one folder, the application's: its store, its preferences and its
// credentials file (the keyring on the same disk). The folder fills up once the hold is kept, the
// one fault there is, and the hold ends meanwhile: paid when sent again, let go by the customer,
// or refused on its first send. Nothing but the room its end took when it was kept can take the
// end. Neither in this run nor at the next start, still full or with room again, is it told of or
// sent: no notice, no hold made, nothing charged; and once there is room, nothing of it is kept.
struct FullFolderCase {
  const char* name;
  HoldEnd end;
};

const FullFolderCase kFullFolderCases[] = {
    {"paid", HoldEnd::Paid},
    {"let go", HoldEnd::LetGo},
    {"refused first send", HoldEnd::RefusedFirstSend},
};

class KeptHoldFullFolder : public KeptHoldTold, public ::testing::WithParamInterface<size_t> {
 protected:
  KeptHoldFullFolder() : folder(root + "/application") {}
  void SetUp() override {
    KeptHoldTold::SetUp();
    if (!folder.mounted()) GTEST_SKIP() << folder.why();
    rg::paths::setDataRootForTesting(folder.path());
    store::ObjectStore::setShared(nullptr);
    db.reset();
    driver = std::make_unique<rg::testing::UIDriver>();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(signedIn());
  }
  void TearDown() override {
    folder.makeRoom();
    KeptHoldTold::TearDown();
  }
  const FullFolderCase& row() const { return kFullFolderCases[GetParam()]; }
  std::string file(const std::string& name) const { return folder.path() + "/" + name; }
  // The application starts over what its folder holds, its credentials file read anew.
  void start() {
    rg::store::CredentialStore::setShared(rg::store::CredentialStore::makeEncryptedFile(
        file("credentials.sealed"), file("credentials.key")));
    rg::Preferences::resetStandard(file("preferences.json"));
    db = store::ObjectStore::open(VTAppDelegate::storeModel(), file("Reelgate.sqlite"));
    ASSERT_TRUE(db);
    store::ObjectStore::setShared(db);
  }
  void restart() {
    nav.reset();
    VTAlipay::sharedAlipay().reset();
    driver.reset();
    store::ObjectStore::setShared(nullptr);
    db.reset();
    ASSERT_NO_FATAL_FAILURE(start());
    driver = std::make_unique<rg::testing::UIDriver>();
  }
  bool keptInTheFolder() {
    return rg::paths::readFile(file("preferences.json"))
               .value_or("")
               .find("VTGoodsOpenCardHolds") != std::string::npos;
  }

  rg::testing::FullFolder folder;
  std::unique_ptr<rg::testing::UIDriver> driver;
};

INSTANTIATE_TEST_SUITE_P(Faults, KeptHoldFullFolder,
                         ::testing::Range<size_t>(0, std::size(kFullFolderCases)),
                         [](const auto& info) {
                           return testNameOf(kFullFolderCases[info.param].name);
                         });

TEST_P(KeptHoldFullFolder, ItsEndIsTakenAndItIsNeverToldOrSentAgain) {
  const FullFolderCase& c = row();
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  const auto holdsBefore = holdIds();
  std::shared_ptr<VTGoodsViewController> catalogue;
  std::shared_ptr<VTGoodsPurchaseViewController> checkout;
  int64_t charged = 0;
  switch (c.end) {
    case HoldEnd::Paid: {
      loseAHold(*driver, catalogue);
      checkout = popcornCheckout(*driver, catalogue);
      ASSERT_TRUE(checkout);
      // Taken up; the folder fills before it is sent again.
      EXPECT_TRUE(confirmAnswering(*driver, checkout, {kRetriedAsSent}, {"重试"},
                                   [&] { ASSERT_TRUE(folder.fill()); }));
      charged = 3200;
      break;
    }
    case HoldEnd::LetGo: {
      loseAHold(*driver, catalogue);
      // Its secret lost: the customer is told and lets it go; what they buy anew cannot be kept.
      ASSERT_TRUE(rg::store::CredentialStore::shared()->remove("VTGoodsOpenCardHold.testuser"));
      ASSERT_TRUE(folder.fill());
      checkout = popcornCheckout(*driver, catalogue);
      ASSERT_TRUE(checkout);
      EXPECT_FALSE(
          confirmAnswering(*driver, checkout, {kCannotRetry, kCannotKeep}, {"继续购买", "返回"}));
      charged = 3200;
      break;
    }
    case HoldEnd::RefusedFirstSend: {
      checkout = popcornCheckout(*driver, catalogue);
      ASSERT_TRUE(checkout);
      const int64_t stock = stockOf("套餐", "G01");
      setStock(0);
      // Kept and sent; the folder fills while its refusal is on its way.
      auto recorder = recordRequests();
      sandbox->setFault("fixPosMemberCardHold", {rg::sandbox::Fault::Kind::Hold});
      ASSERT_TRUE(driver->tap(checkout->confirmButton()));
      std::vector<std::string> told;
      bool filled = false;
      EXPECT_FALSE(payByCard(
          *driver, checkout,
          [&](const rg::testing::AlertInfo& alert) {
            told.push_back(alert.message);
            EXPECT_TRUE(driver->answerAlert("返回"));
            return false;
          },
          [&] {
            if (!filled && recorder->sent("fixPosMemberCardHold")) {
              filled = true;
              EXPECT_TRUE(folder.fill());
              sandbox->clearFault("fixPosMemberCardHold");
            }
            return false;
          }));
      EXPECT_TRUE(filled);
      EXPECT_EQ(told, std::vector<std::string>{"提示信息：库存量不足：爆米花可乐套餐"});
      driver->advance(1);
      net::HttpClient::shared().setTransport(transport);
      setStock(stock);
      break;
    }
    case HoldEnd::Abandoned:
      FAIL() << "not a row here";
  }
  const auto holds = holdIds();
  EXPECT_EQ(holds.size(), holdsBefore.size() + size_t(charged / 3200));
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), charged);
  // No other copy took the end: on disk its order is of unknown outcome and its preferences entry
  // is there, as when it was kept.
  {
    SQLite::Database store(file("Reelgate.sqlite"), SQLite::OPEN_READONLY);
    store.setBusyTimeout(5000);
    SQLite::Statement q(store, "SELECT status FROM GoodsOrderEntity");
    std::vector<int> statuses;
    while (q.executeStep()) statuses.push_back(q.getColumn(0).getInt());
    EXPECT_EQ(statuses, std::vector<int>{VTGoodsOrderStatusHoldUnknown});
  }
  EXPECT_TRUE(keptInTheFolder());

  // In this run and at the next start, the folder still full; then with room again.
  checkout.reset();
  catalogue.reset();
  ASSERT_NO_FATAL_FAILURE(expectNothingToldOrSent(*driver));
  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_NO_FATAL_FAILURE(expectNothingToldOrSent(*driver));
  folder.makeRoom();
  ASSERT_NO_FATAL_FAILURE(restart());
  ASSERT_NO_FATAL_FAILURE(expectNothingToldOrSent(*driver));
  EXPECT_EQ(holdIds(), holds);
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), charged);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  EXPECT_FALSE(rg::store::CredentialStore::shared()->read("VTGoodsOpenCardHold.testuser"));
  EXPECT_FALSE(keptInTheFolder());
  EXPECT_TRUE(rg::paths::listDirectory(rg::paths::documentsDir() + "/GoodsCardHoldEnds").empty());
  for (const int32_t status : {VTGoodsOrderStatusHoldUnknown, VTGoodsOrderStatusFailed})
    EXPECT_TRUE(
        db->fetch({"GoodsOrderEntity", {{"status", static_cast<long long>(status)}}, {}}).empty())
        << status;
  EXPECT_EQ(
      db->fetch(
            {"GoodsOrderEntity", {{"status", static_cast<long long>(VTGoodsOrderStatusPaid)}}, {}})
          .size(),
      c.end == HoldEnd::Paid ? 1u : 0u);
}

// Writes of goods orders to the device's store fail, as on a full disk; reads still answer. The
// store made anew at the next start takes them again.
class KeptHoldEndNotStored : public KeptHoldTold {
 protected:
  void refuseStoreWrites(bool refuse) {
    SQLite::Database file(root + "/Reelgate.sqlite", SQLite::OPEN_READWRITE);
    file.setBusyTimeout(5000);
    if (refuse)
      for (const char* what : {"UPDATE", "INSERT"})
        file.exec(std::string("CREATE TRIGGER disk_full_") + what + " BEFORE " + what +
                  " ON GoodsOrderEntity BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
                  "END");
    else
      file.exec("DROP TRIGGER disk_full_UPDATE; DROP TRIGGER disk_full_INSERT");
  }
  // The application ends while the store still refuses (what it never wrote is gone), and starts
  // again with a store that takes writes.
  void restartWithWritableStore(std::unique_ptr<rg::testing::UIDriver>& driver) {
    nav.reset();
    driver.reset();
    store::ObjectStore::setShared(nullptr);
    db.reset();
    ASSERT_NO_FATAL_FAILURE(refuseStoreWrites(false));
    ASSERT_NO_FATAL_FAILURE(restartApplication(driver));
  }
  int64_t storedStatus() {
    auto stored = db->fetchAll("GoodsOrderEntity");
    EXPECT_EQ(stored.size(), 1u);
    return stored.empty() ? -1 : stored[0]->integer("status");
  }
};

// A kept hold sent again and paid while the store takes nothing: the paid screen shows, and its
// end goes where it can, the preferences and the keyring. Neither in this run nor at the next
// start is it told of again or sent: its order, of unknown outcome in the store, takes the end
// and is stored as paid. The card is charged once.
TEST_F(KeptHoldEndNotStored, APaidHoldIsNeverToldOfAsMaybeCharged) {
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  auto driver = std::make_unique<rg::testing::UIDriver>();
  std::shared_ptr<VTGoodsViewController> catalogue;
  const auto lost = loseAHold(*driver, catalogue);
  ASSERT_NO_FATAL_FAILURE(refuseStoreWrites(true));
  auto checkout = popcornCheckout(*driver, catalogue);
  ASSERT_TRUE(checkout);
  ASSERT_TRUE(driver->tap(checkout->confirmButton()));
  auto paid = payByCard(*driver, checkout, [&](const rg::testing::AlertInfo& alert) {
    EXPECT_EQ(alert.message, kRetriedAsSent);
    return alert.message == kRetriedAsSent && driver->answerAlert("重试");
  });
  ASSERT_TRUE(paid) << driver->describe();
  driver->advance(1);
  EXPECT_EQ(holdIds(), lost);
  paid.reset();
  checkout.reset();
  catalogue.reset();
  ASSERT_NO_FATAL_FAILURE(expectNothingToldOrSent(*driver));
  ASSERT_NO_FATAL_FAILURE(restartWithWritableStore(driver));
  EXPECT_EQ(storedStatus(), VTGoodsOrderStatusHoldUnknown);  // its paid state was never written

  ASSERT_NO_FATAL_FAILURE(expectNothingToldOrSent(*driver));
  EXPECT_EQ(holdIds(), lost);  // the same hold
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
  EXPECT_EQ(storedStatus(), VTGoodsOrderStatusPaid);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  EXPECT_FALSE(keptInPreferences());
}

// A kept hold the customer lets go while the store takes nothing: the room its end took when it
// was kept takes the let-go. The purchase anew cannot be kept, so it is not sent (they are told
// it cannot be paid by card now), and the hold let go is told of no more, in this run or the
// next, where its order takes the end.
TEST_F(KeptHoldEndNotStored, AHoldLetGoIsLetGoThoughTheStoreTakesNothing) {
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  auto driver = std::make_unique<rg::testing::UIDriver>();
  std::shared_ptr<VTGoodsViewController> catalogue;
  const auto lost = loseAHold(*driver, catalogue);
  ASSERT_TRUE(rg::store::CredentialStore::shared()->remove("VTGoodsOpenCardHold.testuser"));
  ASSERT_NO_FATAL_FAILURE(refuseStoreWrites(true));
  auto checkout = popcornCheckout(*driver, catalogue);
  ASSERT_TRUE(checkout);
  auto recorder = recordRequests();
  ASSERT_TRUE(driver->tap(checkout->confirmButton()));
  std::vector<std::string> told;
  EXPECT_FALSE(payByCard(*driver, checkout, [&](const rg::testing::AlertInfo& alert) {
    told.push_back(alert.message);
    return driver->answerAlert(told.size() == 1 ? "继续购买" : "返回") && told.size() == 1;
  }));
  EXPECT_EQ(told, (std::vector<std::string>{kCannotRetry, kCannotKeep}));
  driver->advance(1);
  EXPECT_EQ(recorder->sent("getToken"), 1);
  EXPECT_EQ(recorder->sent("fixPosMemberCardHold"), 0);
  net::HttpClient::shared().setTransport(transport);
  checkout.reset();
  catalogue.reset();
  ASSERT_NO_FATAL_FAILURE(expectNothingToldOrSent(*driver));

  ASSERT_NO_FATAL_FAILURE(restartWithWritableStore(driver));
  EXPECT_EQ(storedStatus(), VTGoodsOrderStatusHoldUnknown);  // its let-go was never written
  ASSERT_NO_FATAL_FAILURE(expectNothingToldOrSent(*driver));
  EXPECT_EQ(storedStatus(), VTGoodsOrderStatusHoldLetGo);
  EXPECT_EQ(holdIds(), lost);
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  EXPECT_FALSE(keptInPreferences());
}

}  // namespace
