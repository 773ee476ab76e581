// A device whose store file or credentials file is damaged, on the manual clock against the
// sandbox: the file is set aside as it was, a new one takes its place, and goods are paid by card
// again, their order and their hold kept on the device.
#include <SQLiteCpp/SQLiteCpp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/StoreRecovery.h"
#include "platform/testing/AnswerRewritingTransport.h"
#include "platform/testing/FailingCredentialStore.h"
#include "platform/testing/FullFolder.h"
#include "platform/testing/StorePages.h"
#include "src/goods/VTGoodsKeptHolds.h"
#include "src/goods/testing/GoodsCheckoutTest.h"

using namespace rg;
using goodstest::GoodsScreens;
using goodstest::kCannotRetry;
using goodstest::kRetriedAsSent;
using goodstest::testNameOf;

namespace {

constexpr const char* kCannotKeep =
    "这笔卖品现在无法在本机用会员卡支付：支付记录无法保存，未扣款。请稍后重试或选择其他支付方式。";

// `n` bytes of noise, the same at every run for a seed.
std::string noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (auto& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

void write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

std::string read(const std::string& path) { return paths::readFile(path).value_or("<none>"); }

// The files of `folder` that `file` was set aside as, with their side files.
std::vector<std::string> setAsideIn(const std::string& folder, const std::string& file) {
  std::vector<std::string> out;
  for (auto& name : paths::listDirectory(folder))
    if (name.rfind(file + ".unreadable-", 0) == 0) out.push_back(paths::join(folder, name));
  return out;
}

// The application's store file, with SQLite's files beside it.
struct Found {
  std::string file;
  std::map<std::string, std::string> sides;
};

enum class Damage { Noise, GoodsPageOverwritten, WalBesideGarbledFile, EmptyFileBesideWal };

struct DamagedStoreCase {
  const char* name;
  Damage damage;
};

const DamagedStoreCase kDamagedStores[] = {
    {"noise", Damage::Noise},
    {"goods order page overwritten", Damage::GoodsPageOverwritten},
    {"wal beside a garbled file", Damage::WalBesideGarbledFile},
    {"empty file beside a wal", Damage::EmptyFileBesideWal},
};

// The application's own store, as its start-up opens it at its own place.
class AppStoreScreens : public GoodsScreens {
 protected:
  // One start of the application into the driver's window, as the process entry makes it.
  static std::shared_ptr<VTAppDelegate> launch(rg::testing::UIDriver& driver) {
    auto delegate = std::make_shared<VTAppDelegate>();
    delegate->window = driver.window();
    Application::shared().launch(delegate);
    driver.settle();
    return delegate;
  }
  static std::string file() { return store::ObjectStore::pathFor("Reelgate.sqlite"); }
  // The files in the store's folder set aside beside it.
  static std::vector<std::string> setAside() {
    return setAsideIn(paths::documentsDir(), "Reelgate.sqlite");
  }
  static std::map<std::string, std::string> sideFiles() {
    std::map<std::string, std::string> out;
    for (const char* side : {"-journal", "-wal", "-shm"})
      if (paths::exists(file() + side)) out[side] = read(file() + side);
    return out;
  }
  static void removeStore() {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) paths::removePath(file() + suffix);
  }
  // The application's store as a device keeps it, holding goods orders another account paid:
  // all in the file, or its last save in its -wal beside it (the application was ended).
  static Found deviceStore(bool lastSaveInTheWal) {
    const auto order = [](const std::string& identifier) {
      return std::vector<std::pair<std::string, store::StoreValue>>{
          {"phoneUserName", "lisi"},
          {"identifier", identifier},
          {"status", static_cast<long long>(VTGoodsOrderStatusPaid)},
          {"totalPrice", 3200LL}};
    };
    {
      auto s = store::ObjectStore::open(VTAppDelegate::storeModel(), file());
      EXPECT_TRUE(s);
      for (int i = 0; i < 20; ++i) s->insert("GoodsOrderEntity", order("P" + std::to_string(i)));
      EXPECT_TRUE(s->save());
    }
    Found found{read(file()), {}};
    if (lastSaveInTheWal) {
      auto s = store::ObjectStore::open(VTAppDelegate::storeModel(), file());
      s->insert("GoodsOrderEntity", order("P-in-the-wal"));
      EXPECT_TRUE(s->save());
      found = {read(file()), sideFiles()};
      EXPECT_GT(found.sides["-wal"].size(), 32u);
    }
    removeStore();
    return found;
  }
  // The popcorn set at cinema 1001 bought with card 8800000001 by the customer; the paid screen
  // when it came, and every alert on the way, answered with `answers` in turn, then with "返回",
  // which stops.
  std::shared_ptr<VTGoodsPaidViewController> buyByCard(
      std::unique_ptr<rg::testing::UIDriver>& driver, std::vector<std::string>& alerts,
      const std::vector<std::string>& answers = {}) {
    return buyByCardAnswering(driver, alerts, [&](const rg::testing::AlertInfo&) {
      return alerts.size() <= answers.size() ? answers[alerts.size() - 1] : "返回";
    });
  }
  // The same, every alert answered with what `answer` gives; `beforeConfirm` runs as the checkout
  // is ready, before its confirm is tapped.
  std::shared_ptr<VTGoodsPaidViewController> buyByCardAnswering(
      std::unique_ptr<rg::testing::UIDriver>& driver, std::vector<std::string>& alerts,
      const std::function<std::string(const rg::testing::AlertInfo&)>& answer,
      const std::function<void()>& beforeConfirm = {}) {
    // Start-up signs the remembered account in again in the background.
    EXPECT_TRUE(waitFor(*driver, [] { return VTUser::sharedUser()->isLogin(); }))
        << driver->describe();
    std::shared_ptr<VTGoodsViewController> catalogue;
    auto checkout = popcornCheckout(*driver, catalogue);
    EXPECT_TRUE(checkout);
    if (!checkout) return nullptr;
    if (beforeConfirm) beforeConfirm();
    EXPECT_TRUE(driver->tap(checkout->confirmButton()));
    auto paid = payByCard(*driver, checkout, [&](const rg::testing::AlertInfo& alert) {
      alerts.push_back(alert.message);
      const std::string given = answer(alert);
      EXPECT_TRUE(driver->answerAlert(given)) << given;
      return given != "返回";
    });
    driver->advance(1);
    bought = checkout->goodsOrder();
    return paid;
  }
  // The kept hold cannot be reached at this start (`beforeConfirm` may make it so as the
  // checkout is ready): the customer confirms and answers every notice as one who wants the goods
  // does, going on whenever offered. They are told it waits until the device can keep records
  // again, and nothing is sent: no token, no hold, nothing charged but the hold before.
  void confirmWhileItWaits(std::unique_ptr<rg::testing::UIDriver>& driver,
                           const std::set<std::string>& lost, int64_t balance,
                           const std::function<void()>& beforeConfirm = {}) {
    auto recorder =
        std::make_shared<rg::testing::AnswerRewritingTransport>(transport, "-", "-", "-", "-");
    net::HttpClient::shared().setTransport(recorder);
    std::vector<std::string> told;
    EXPECT_FALSE(buyByCardAnswering(
        driver, told,
        [&](const rg::testing::AlertInfo& alert) {
          const bool offered = std::find(alert.buttons.begin(), alert.buttons.end(), "继续购买") !=
                               alert.buttons.end();
          if (!offered) EXPECT_EQ(alert.buttons, std::vector<std::string>{"返回"});
          return std::string(offered ? "继续购买" : "返回");
        },
        beforeConfirm));
    net::HttpClient::shared().setTransport(transport);
    EXPECT_EQ(told, std::vector<std::string>{goodstest::kWaitsForRecords});
    EXPECT_EQ(recorder->sent("getToken"), 0);
    EXPECT_EQ(recorder->sent("fixPosMemberCardHold"), 0);
    EXPECT_EQ(holdIds(), lost);
    EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
  }
  // The account's next checkout takes the kept hold up and sends it again as it was: the card is
  // charged once for it, its paid screen shows it, and nothing of it is left kept.
  void settledOnce(std::unique_ptr<rg::testing::UIDriver>& driver, int64_t keptRecord,
                   const std::set<std::string>& lost, int64_t balance) {
    std::vector<std::string> told;
    auto paid = buyByCard(driver, told, {"重试"});
    ASSERT_TRUE(paid) << ::testing::PrintToString(told);
    EXPECT_EQ(told, std::vector<std::string>{kRetriedAsSent});
    ASSERT_TRUE(bought && bought->identifier);
    EXPECT_EQ(bought->recordID(), keptRecord);
    EXPECT_EQ(paid->orderNoLabel()->text(), *bought->identifier);
    EXPECT_EQ(holdIds(), lost);
    EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
    EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  }
  // The application ends; the next start finds its store as this run left it.
  void end(std::unique_ptr<rg::testing::UIDriver>& driver) {
    bought.reset();
    nav.reset();
    ASSERT_NO_FATAL_FAILURE(AccountTest::restartApplication(driver));
    store::ObjectStore::setShared(nullptr);
  }

  // A start that buys by card with the hold's answer lost: ¥32 taken, the hold kept. Its order's
  // record id goes to `keptRecord` and the sandbox's holds after it to `lost`.
  void buyWithTheAnswerLost(std::unique_ptr<rg::testing::UIDriver>& driver, int64_t& keptRecord,
                            std::set<std::string>& lost) {
    const int64_t balance = sandbox->cardBalanceCents("8800000001");
    const auto holdsBefore = holdIds();
    launch(*driver);
    sandbox->setFault("fixPosMemberCardHold", goodstest::kDrop);
    std::vector<std::string> alerts;
    EXPECT_FALSE(buyByCard(driver, alerts));
    sandbox->clearFault("fixPosMemberCardHold");
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts[0].find("支付结果未知，会员卡可能已扣款。"), std::string::npos) << alerts[0];
    EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
    ASSERT_TRUE(bought && bought->recordID());
    keptRecord = *bought->recordID();
    lost = holdIds();
    ASSERT_EQ(lost.size(), holdsBefore.size() + 1);
  }

  VTGoodsOrderPtr bought;
};

class DamagedStore : public AppStoreScreens, public ::testing::WithParamInterface<size_t> {
 protected:
  static Found damaged(Damage damage) {
    switch (damage) {
      case Damage::Noise:
        return {noise(4096, 20), {}};
      case Damage::GoodsPageOverwritten: {
        // The header and the schema intact, the goods orders' table page overwritten.
        Found found = deviceStore(false);
        write(file(), found.file);
        int page = 0;
        {
          SQLite::Database db(file(), SQLite::OPEN_READONLY);
          page = db.execAndGet("SELECT rootpage FROM sqlite_master WHERE name='GoodsOrderEntity'")
                     .getInt();
        }
        removeStore();
        EXPECT_GT(page, 1);
        EXPECT_GE(found.file.size(), size_t(page) * 4096);
        found.file.replace(size_t(page - 1) * 4096, 4096, noise(4096, 21));
        return found;
      }
      case Damage::WalBesideGarbledFile: {
        Found found = deviceStore(true);
        found.file = noise(found.file.size(), 22);
        return found;
      }
      case Damage::EmptyFileBesideWal: {
        Found found = deviceStore(true);
        found.file.clear();
        return found;
      }
    }
    return {};
  }
};

INSTANTIATE_TEST_SUITE_P(Stores, DamagedStore,
                         ::testing::Range<size_t>(0, std::size(kDamagedStores)),
                         [](const auto& info) {
                           return testNameOf(kDamagedStores[info.param].name);
                         });

// The store file is damaged when the application starts: noise, a -wal beside a garbled file or
// an empty one (SQLite would fold the -wal into the garbled file, or empty it). Start-up sets it
// aside with its side files, byte for byte, and the log says so; the new store in its place keeps
// the order of the popcorn set then paid with card 8800000001, in the file, and the card is
// charged once. A store whose goods orders' page alone is overwritten opens: the first goods
// order of a card payment is not stored there, so its hold is never sent ("…未扣款"); the store
// is set aside at the next start as that run left it, and goods are paid by card again.
TEST_P(DamagedStore, ItIsSetAsideAndAGoodsOrderPaidByCardIsStored) {
  const DamagedStoreCase& c = kDamagedStores[GetParam()];
  // Only the application's own store this time, at its own place.
  store::ObjectStore::setShared(nullptr);
  db.reset();
  ASSERT_TRUE(paths::createDirectories(paths::documentsDir()));
  Found found = damaged(c.damage);
  write(file(), found.file);
  for (auto& [side, bytes] : found.sides) write(file() + side, bytes);
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  auto driver = std::make_unique<rg::testing::UIDriver>();

  if (c.damage == Damage::GoodsPageOverwritten) {
    LogCapture log;
    launch(*driver);
    std::weak_ptr<store::ObjectStore> first = store::ObjectStore::sharedIfOpen();
    EXPECT_FALSE(first.expired());
    std::vector<std::string> alerts;
    EXPECT_FALSE(buyByCard(driver, alerts));
    EXPECT_EQ(alerts, std::vector<std::string>{kCannotKeep});
    EXPECT_EQ(sandbox->cardBalanceCents("8800000001"), balance);
    EXPECT_TRUE(log.contains("[WARN]the local store " + file() +
                             " cannot be read as a store (database disk image is malformed"))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(setAside().empty());
    // The application ends; what it left is what the next start finds.
    bought.reset();
    nav.reset();
    ASSERT_NO_FATAL_FAILURE(AccountTest::restartApplication(driver));
    store::ObjectStore::setShared(nullptr);
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(read(file()) == found.file) << "written into after it was found unreadable";
    found.sides = sideFiles();
  }

  LogCapture log;
  launch(*driver);
  db = store::ObjectStore::sharedIfOpen();
  EXPECT_TRUE(db) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(VTGoodsOrder::store(), db);
  const auto aside = setAside();
  ASSERT_EQ(aside.size(), 1 + found.sides.size()) << ::testing::PrintToString(log.lines());
  const std::string name = aside[0];
  EXPECT_TRUE(read(name) == found.file) << "not the bytes set aside";
  for (auto& [side, bytes] : found.sides)
    EXPECT_TRUE(read(name + side) == bytes) << side << " not set aside as it was";
  EXPECT_TRUE(log.contains("[WARN]the local store " + file()))
      << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("set aside as " + name)) << ::testing::PrintToString(log.lines());

  std::vector<std::string> alerts;
  auto paid = buyByCard(driver, alerts);
  ASSERT_TRUE(paid) << ::testing::PrintToString(alerts);
  EXPECT_TRUE(alerts.empty()) << ::testing::PrintToString(alerts);
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);

  ASSERT_TRUE(bought && bought->identifier);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->save());
  SQLite::Database stored(file(), SQLite::OPEN_READONLY);
  SQLite::Statement q(stored,
                      "SELECT identifier, status, memberCardFacadeCd, totalPrice FROM "
                      "GoodsOrderEntity");
  ASSERT_TRUE(q.executeStep()) << "no goods order in " << file();
  EXPECT_EQ(q.getColumn(0).getString(), *bought->identifier);
  EXPECT_EQ(q.getColumn(1).getInt(), VTGoodsOrderStatusPaid);
  EXPECT_EQ(q.getColumn(2).getString(), "8800000001");
  EXPECT_EQ(q.getColumn(3).getInt64(), 3200);
  EXPECT_FALSE(q.executeStep());
  EXPECT_EQ(setAside(), aside);
}

// ---- a page of the store damaged while holds are kept in it -----------------------------------

using rg::testing::leavesOf;

// A page of one table of the store overwritten while the application is not running, its header
// and schema intact: the launch pictures' (read at every start), the answer cache's, the ticket
// orders', or one of the goods orders' own (holding other orders than the kept hold's).
struct DamagedPageCase {
  const char* name;
  const char* table;
};

const DamagedPageCase kDamagedPages[] = {
    {"launch pictures", "LaunchImageEntity"},
    {"answer cache", "ServiceCacheEntity"},
    {"ticket orders", "TicketOrderEntity"},
    {"goods orders", "GoodsOrderEntity"},
};

class DamagedPage : public AppStoreScreens, public ::testing::WithParamInterface<size_t> {
 protected:
  // The device's store before the application starts: lisi's paid goods orders over several
  // pages, and testuser's ticket order handed to the wallet whose outcome is not known and a paid
  // one.
  void deviceStore() {
    auto s = store::ObjectStore::open(VTAppDelegate::storeModel(), file());
    ASSERT_TRUE(s);
    for (int i = 0; i < 60; ++i)
      ASSERT_TRUE(s->insert("GoodsOrderEntity", {{"phoneUserName", "lisi"},
                                                 {"identifier", "P" + std::to_string(i)},
                                                 {"status", 2LL},
                                                 {"totalPrice", 3200LL},
                                                 {"cinemaName", std::string(200, 'x')}}));
    auto ticket = s->insert("TicketOrderEntity", {{"phoneUserName", "testuser"},
                                                  {"orderNo", "1234567890123"},
                                                  {"status", 5LL},
                                                  {"paymentId", 98765LL}});
    ASSERT_TRUE(ticket);
    ticketRecord = ticket->objectID();
    ASSERT_TRUE(s->insert("TicketOrderEntity", {{"phoneUserName", "testuser"},
                                                {"orderNo", "1234567890124"},
                                                {"status", 2LL},
                                                {"confirmationId", std::string("P0042")}}));
    ASSERT_TRUE(s->save());
  }
  // The page of the row's table to overwrite: its root; of the goods orders, the page of their
  // first records, none of them the kept hold's.
  int pageToDamage(const std::string& bytes, int64_t keptRecord) {
    int root = 0;
    {
      SQLite::Database file(this->file(), SQLite::OPEN_READONLY);
      SQLite::Statement q(file, "SELECT rootpage FROM sqlite_master WHERE name=?");
      q.bind(1, row().table);
      if (q.executeStep()) root = q.getColumn(0).getInt();
    }
    EXPECT_GT(root, 1);
    if (std::string(row().table) != "GoodsOrderEntity") return root;
    const auto leaves = leavesOf(bytes, root);
    EXPECT_GE(leaves.size(), 3u);
    EXPECT_LT(leaves[0].last, keptRecord);
    return leaves[0].page;
  }
  const DamagedPageCase& row() const { return kDamagedPages[GetParam()]; }

  int64_t ticketRecord = 0;
};

INSTANTIATE_TEST_SUITE_P(Stores, DamagedPage, ::testing::Range<size_t>(0, std::size(kDamagedPages)),
                         [](const auto& info) {
                           return testNameOf(kDamagedPages[info.param].name);
                         });

// A hold of the popcorn set is kept and its answer lost (the card charged); then a page of the
// store is damaged. The run that reads that page has its verdict on the store and keeps nothing
// new in it: the kept hold is sent again and paid once (where its order still reads), and a hold
// begun after the verdict is never sent ("…未扣款"); where the damaged page holds its order, the
// customer is told it cannot be sent and lets it go. The next start sets the file aside and
// carries into the new store what it still gives of the unfinished payments: the kept hold's
// order under its own record (told of nothing more, paid or let go) and the ticket order of
// unknown outcome. The card is charged once for the kept hold, and once for what is bought
// afterwards.
TEST_P(DamagedPage, AHoldKeptBeforeIsSettledOnceAndNoneBegunAfterTheVerdictIsSent) {
  const DamagedPageCase& c = row();
  const bool ownPage = std::string(c.table) == "GoodsOrderEntity";
  store::ObjectStore::setShared(nullptr);
  db.reset();
  ASSERT_TRUE(paths::createDirectories(paths::documentsDir()));
  ASSERT_NO_FATAL_FAILURE(deviceStore());
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  auto driver = std::make_unique<rg::testing::UIDriver>();

  // The hold kept, its answer lost.
  int64_t keptRecord = 0;
  std::set<std::string> lost;
  ASSERT_NO_FATAL_FAILURE(buyWithTheAnswerLost(driver, keptRecord, lost));
  ASSERT_NO_FATAL_FAILURE(end(driver));

  // The page damaged.
  std::string bytes = read(file());
  EXPECT_FALSE(paths::exists(file() + "-wal") && read(file() + "-wal").size() > 32);
  const int page = pageToDamage(bytes, keptRecord);
  bytes.replace(size_t(page - 1) * 4096, 4096, noise(4096, unsigned(page)));
  removeStore();
  write(file(), bytes);

  {
    // A screen reads the page: the verdict.
    LogCapture log;
    launch(*driver);
    auto s = store::ObjectStore::sharedIfOpen();
    ASSERT_TRUE(s);
    s->fetchAll(c.table);
    EXPECT_TRUE(log.contains("[WARN]the local store " + file() +
                             " cannot be read as a store (database disk image is malformed"))
        << ::testing::PrintToString(log.lines());
    s.reset();
    auto recorder =
        std::make_shared<rg::testing::AnswerRewritingTransport>(transport, "-", "-", "-", "-");
    net::HttpClient::shared().setTransport(recorder);
    std::vector<std::string> told;
    bought.reset();
    if (ownPage) {
      // Its order does not read: told of. The customer lets it go, which the room of its end
      // takes though the store cannot; the purchase anew is not kept, so not sent.
      EXPECT_FALSE(buyByCard(driver, told, {"继续购买", "返回"}));
      EXPECT_EQ(told, (std::vector<std::string>{kCannotRetry, kCannotKeep}));
    } else {
      EXPECT_TRUE(buyByCard(driver, told, {"重试"}));
      EXPECT_EQ(told, std::vector<std::string>{kRetriedAsSent});
      EXPECT_EQ(holdIds(), lost);
      // Begun after the verdict: not kept, so not sent.
      told.clear();
      const int sent = recorder->sent("fixPosMemberCardHold");
      EXPECT_FALSE(buyByCard(driver, told));
      EXPECT_EQ(told, std::vector<std::string>{kCannotKeep});
      EXPECT_EQ(recorder->sent("fixPosMemberCardHold"), sent);
    }
    net::HttpClient::shared().setTransport(transport);
    EXPECT_EQ(holdIds(), lost);
    EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
    EXPECT_TRUE(setAside().empty());
    ASSERT_NO_FATAL_FAILURE(end(driver));
  }

  // The next start: set aside, what it gives carried; nothing told of a hold paid or let go.
  LogCapture log;
  launch(*driver);
  db = store::ObjectStore::sharedIfOpen();
  ASSERT_TRUE(db);
  EXPECT_FALSE(setAside().empty());
  EXPECT_TRUE(log.contains("GoodsOrderEntity records carried from the local store set aside as "))
      << ::testing::PrintToString(log.lines());
  // What the set-aside and the carry say is said once.
  const auto lines = log.lines();
  for (const auto& line : lines)
    if (line.find("local store") != std::string::npos)
      EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  auto ticket = db->fetch({"TicketOrderEntity", {{"orderNo", "1234567890123"}}, {}});
  // The paid ticket too, whose pickup code the offline list shows.
  auto paidTicket = db->fetch({"TicketOrderEntity", {{"orderNo", "1234567890124"}}, {}});
  if (std::string(c.table) == "TicketOrderEntity") {
    EXPECT_TRUE(ticket.empty());
    EXPECT_TRUE(paidTicket.empty());
  } else {
    ASSERT_EQ(ticket.size(), 1u);
    EXPECT_EQ(ticket[0]->objectID(), ticketRecord);
    EXPECT_EQ(ticket[0]->integer("status"), 5);
    EXPECT_EQ(ticket[0]->integer("paymentId"), 98765);
    ASSERT_EQ(paidTicket.size(), 1u);
    EXPECT_EQ(paidTicket[0]->integer("status"), 2);
    EXPECT_EQ(paidTicket[0]->text("confirmationId"), "P0042");
  }
  std::vector<std::string> told;
  auto paid = buyByCard(driver, told, {"重试"});
  ASSERT_TRUE(paid) << ::testing::PrintToString(told);
  EXPECT_EQ(told, std::vector<std::string>{});
  ASSERT_TRUE(bought && bought->identifier);
  EXPECT_EQ(holdIds().size(), lost.size() + 1);  // bought anew
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 6400);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  const auto kept = db->fetch({"GoodsOrderEntity", {{"phoneUserName", "testuser"}}, {}});
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept[0]->objectID(), keptRecord);
  EXPECT_EQ(kept[0]->integer("status"),
            ownPage ? VTGoodsOrderStatusHoldLetGo : VTGoodsOrderStatusPaid);
}

// ---- a start that sets the store aside and does not finish ------------------------------------

// The start that sets the store aside ends at one of its steps (killed, the power gone), or its
// copy of the file set aside is refused for want of room.
struct EndedSetAsideCase {
  const char* name;
  std::optional<store::SetAsideStep> endsAt;  // none: the copy is refused for room
};

const EndedSetAsideCase kEndedSetAsides[] = {
    {"ended after the renames", store::SetAsideStep::SetAside},
    {"ended after the new schema", store::SetAsideStep::NewFileMade},
    {"ended during the copy", store::SetAsideStep::Copying},
    {"ended during the carry commit", store::SetAsideStep::Committing},
    {"ended between the side files and the file", store::SetAsideStep::SideFilesSetAside},
    {"copy refused for room", std::nullopt},
};

class EndedSetAside : public AppStoreScreens, public ::testing::WithParamInterface<size_t> {
 protected:
  // The device's store before the application starts: lisi's paid goods orders over many pages,
  // and testuser's ticket order of unknown outcome.
  void deviceStore() {
    auto s = store::ObjectStore::open(VTAppDelegate::storeModel(), file());
    ASSERT_TRUE(s);
    for (int i = 0; i < 300; ++i)
      ASSERT_TRUE(s->insert("GoodsOrderEntity", {{"phoneUserName", "lisi"},
                                                 {"identifier", "P" + std::to_string(i)},
                                                 {"status", 2LL},
                                                 {"totalPrice", 3200LL},
                                                 {"cinemaName", std::string(200, 'x')}}));
    ASSERT_TRUE(s->insert("TicketOrderEntity", {{"phoneUserName", "testuser"},
                                                {"orderNo", "1234567890123"},
                                                {"status", 5LL},
                                                {"paymentId", 98765LL}}));
    ASSERT_TRUE(s->save());
  }
  // That store with the ticket orders' page overwritten: only a statement that reads it finds
  // it. `bytes` are the file's.
  void damagedDeviceStore(std::string& bytes) {
    ASSERT_NO_FATAL_FAILURE(deviceStore());
    bytes = read(file());
    int page = 0;
    {
      SQLite::Database stored(file(), SQLite::OPEN_READONLY);
      page = stored.execAndGet("SELECT rootpage FROM sqlite_master WHERE name='TicketOrderEntity'")
                 .getInt();
    }
    ASSERT_GT(page, 1);
    bytes.replace(size_t(page - 1) * 4096, 4096, noise(4096, unsigned(page)));
    removeStore();
    write(file(), bytes);
  }
  // The next start's opening of the store, as start-up does it, in a process of its own that
  // ends where the row says. Called while nothing else of the test runs (no request under way).
  void startEndedAtTheRowsStep(size_t fileSize) {
    const EndedSetAsideCase& c = kEndedSetAsides[GetParam()];
    constexpr int kEnded = 42;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(60);  // a start that hangs fails the row
      if (c.endsAt) {
        store::setSetAsideStepHook([step = *c.endsAt](store::SetAsideStep reached) {
          if (reached == step) _exit(kEnded);
        });
      } else {
        // Room for the new file, not for a copy of the one set aside.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(fileSize / 2), rlim_t(fileSize / 2)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      Error e;
      auto s = store::ObjectStore::open(VTAppDelegate::storeModel(), file(), &e,
                                        VTAppDelegate::storeCarried());
      _exit(s ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // Without room to carry, that start has no store.
    EXPECT_EQ(WEXITSTATUS(status), c.endsAt ? kEnded : 1);
  }
};

std::string endedSetAsideName(const ::testing::TestParamInfo<size_t>& info) {
  return testNameOf(kEndedSetAsides[info.param].name);
}

INSTANTIATE_TEST_SUITE_P(Stores, EndedSetAside,
                         ::testing::Range<size_t>(0, std::size(kEndedSetAsides)),
                         endedSetAsideName);

// A hold of the popcorn set is kept and its answer lost (the card charged). In that run a
// statement finds a page of the store damaged: the hold's order is then in the store's -wal
// alone. The start that sets the store aside does not finish; a later start carries the kept
// hold's order from the file and its -wal together, and the account's next checkout sends the
// hold again as it was: the card is charged once, the paid screen shows that hold, and nothing
// tells the customer that the card may have been charged.
TEST_P(EndedSetAside, TheKeptHoldIsCarriedAndSettledOnceByALaterStart) {
  store::ObjectStore::setShared(nullptr);
  db.reset();
  ASSERT_TRUE(paths::createDirectories(paths::documentsDir()));
  std::string bytes;
  ASSERT_NO_FATAL_FAILURE(damagedDeviceStore(bytes));
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  auto driver = std::make_unique<rg::testing::UIDriver>();

  // The hold kept, its answer lost; then the verdict.
  int64_t keptRecord = 0;
  std::set<std::string> lost;
  ASSERT_NO_FATAL_FAILURE(buyWithTheAnswerLost(driver, keptRecord, lost));
  {
    LogCapture log;
    auto s = store::ObjectStore::sharedIfOpen();
    ASSERT_TRUE(s);
    s->fetchAll("TicketOrderEntity");
    EXPECT_TRUE(log.contains("[WARN]the local store " + file() +
                             " cannot be read as a store (database disk image is malformed"))
        << ::testing::PrintToString(log.lines());
  }
  ASSERT_NO_FATAL_FAILURE(end(driver));
  EXPECT_TRUE(read(file()) == bytes) << "written into after the verdict";
  ASSERT_GT(read(file() + "-wal").size(), 32u) << "the kept hold's order is not in the -wal";
  const std::string wal = read(file() + "-wal");

  ASSERT_NO_FATAL_FAILURE(startEndedAtTheRowsStep(bytes.size()));

  // A later start.
  launch(*driver);
  db = store::ObjectStore::shared();
  ASSERT_TRUE(db);
  std::vector<std::string> told;
  auto paid = buyByCard(driver, told, {"重试"});
  ASSERT_TRUE(paid) << ::testing::PrintToString(told);
  EXPECT_EQ(told, std::vector<std::string>{kRetriedAsSent});
  for (const auto& message : told) EXPECT_EQ(message.find("可能已扣款"), std::string::npos);
  ASSERT_TRUE(bought);
  EXPECT_EQ(bought->recordID(), keptRecord);
  ASSERT_TRUE(bought->identifier);
  EXPECT_EQ(paid->orderNoLabel()->text(), *bought->identifier);
  EXPECT_EQ(holdIds(), lost);
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  // The file and its -wal set aside together, as they were.
  std::vector<std::string> files;
  for (const auto& name : setAside()) files.push_back(name.substr(file().size()));
  ASSERT_FALSE(files.empty());
  const std::string stem = files[0];
  EXPECT_EQ(files, (std::vector<std::string>{stem, stem + "-shm", stem + "-wal"}));
  EXPECT_TRUE(read(file() + stem) == bytes) << "not the bytes set aside";
  EXPECT_TRUE(read(file() + stem + "-wal") == wal) << "not the -wal set aside";
}

// The start that sets the store aside does not finish, as above, and the start after it has no
// room: the carry cannot be made, so it has no store. The customer confirms there and is told
// that the kept hold waits until the device can keep records again: nothing is let go or sent.
// The start after that, with room, carries the kept hold's order and sends the hold again as it
// was: the card is charged once.
// The device's documents (its store, the rooms of the holds' ends) on storage that fills; skipped
// where no such storage can be made.
template <class Base>
class WithDocumentsThatFill : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    folder.emplace(paths::documentsDir());
    if (!folder->mounted()) GTEST_SKIP() << folder->why();
  }
  void TearDown() override {
    if (folder) folder->makeRoom();
    Base::TearDown();
  }
  std::optional<rg::testing::FullFolder> folder;
};

class EndedSetAsideThenNoRoom : public WithDocumentsThatFill<EndedSetAside> {};

INSTANTIATE_TEST_SUITE_P(Stores, EndedSetAsideThenNoRoom,
                         ::testing::Range<size_t>(0, std::size(kEndedSetAsides)),
                         endedSetAsideName);

TEST_P(EndedSetAsideThenNoRoom, TheKeptHoldWaitsAndIsSettledOnceWithRoom) {
  store::ObjectStore::setShared(nullptr);
  db.reset();
  std::string bytes;
  ASSERT_NO_FATAL_FAILURE(damagedDeviceStore(bytes));
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  auto driver = std::make_unique<rg::testing::UIDriver>();
  int64_t keptRecord = 0;
  std::set<std::string> lost;
  ASSERT_NO_FATAL_FAILURE(buyWithTheAnswerLost(driver, keptRecord, lost));
  {
    auto s = store::ObjectStore::sharedIfOpen();
    ASSERT_TRUE(s);
    s->fetchAll("TicketOrderEntity");  // the verdict
  }
  ASSERT_NO_FATAL_FAILURE(end(driver));
  ASSERT_NO_FATAL_FAILURE(startEndedAtTheRowsStep(bytes.size()));

  ASSERT_TRUE(folder->fill());
  {
    LogCapture log;
    launch(*driver);
    EXPECT_FALSE(store::ObjectStore::shared()) << ::testing::PrintToString(log.lines());
    ASSERT_NO_FATAL_FAILURE(confirmWhileItWaits(driver, lost, balance));
  }
  ASSERT_NO_FATAL_FAILURE(end(driver));

  folder->makeRoom();
  launch(*driver);
  db = store::ObjectStore::shared();
  ASSERT_TRUE(db);
  ASSERT_NO_FATAL_FAILURE(settledOnce(driver, keptRecord, lost, balance));
}

// ---- a kept hold while the device cannot keep records -------------------------------------------

// A hold of the popcorn set is kept and its answer lost (the card charged). At the next start its
// order or secret cannot be reached: the device's storage is full (the store cannot be opened),
// or another process holds the credential store past its wait. The customer confirms and is
// told that the hold waits until the device can keep records again: it is not told as one that
// cannot be sent again, nor let go, and nothing new is sent. Once the device keeps records again
// (room freed, at the next start or in the same run; the credential store free), the account's
// next checkout sends the hold again as it was: the card is charged once.
enum class OutOfReach { FullThenRoomAtTheNextStart, FullThenRoomInTheSameRun, CredentialsBusy };

struct OutOfReachCase {
  const char* name;
  OutOfReach reach;
};

const OutOfReachCase kOutOfReach[] = {
    {"full then room at the next start", OutOfReach::FullThenRoomAtTheNextStart},
    {"full then room in the same run", OutOfReach::FullThenRoomInTheSameRun},
    {"credential store busy", OutOfReach::CredentialsBusy},
};

class KeptHoldOutOfReach : public WithDocumentsThatFill<AppStoreScreens>,
                           public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    WithDocumentsThatFill::SetUp();
    if (IsSkipped()) return;
    store::ObjectStore::setShared(nullptr);
    db.reset();
  }
};

INSTANTIATE_TEST_SUITE_P(Faults, KeptHoldOutOfReach,
                         ::testing::Range<size_t>(0, std::size(kOutOfReach)),
                         [](const auto& info) { return testNameOf(kOutOfReach[info.param].name); });

TEST_P(KeptHoldOutOfReach, ItWaitsAndIsSettledOnceWhenTheDeviceKeepsRecordsAgain) {
  const OutOfReachCase& c = kOutOfReach[GetParam()];
  const bool busy = c.reach == OutOfReach::CredentialsBusy;
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  auto driver = std::make_unique<rg::testing::UIDriver>();
  int64_t keptRecord = 0;
  std::set<std::string> lost;
  ASSERT_NO_FATAL_FAILURE(buyWithTheAnswerLost(driver, keptRecord, lost));
  ASSERT_NO_FATAL_FAILURE(end(driver));

  const auto own = store::CredentialStore::shared();
  if (!busy) ASSERT_TRUE(folder->fill());
  {
    LogCapture log;
    launch(*driver);
    EXPECT_EQ(bool(store::ObjectStore::sharedIfOpen()), busy)
        << ::testing::PrintToString(log.lines());
    ASSERT_NO_FATAL_FAILURE(confirmWhileItWaits(driver, lost, balance, [&] {
      if (busy)
        store::CredentialStore::setShared(std::make_shared<rg::testing::FailingCredentialStore>(
            own, rg::testing::FailingCredentialStore::Fails::Busy));
    }));
    store::CredentialStore::setShared(own);
  }
  folder->makeRoom();
  if (c.reach != OutOfReach::FullThenRoomInTheSameRun) {
    ASSERT_NO_FATAL_FAILURE(end(driver));
    launch(*driver);
  }
  ASSERT_NO_FATAL_FAILURE(settledOnce(driver, keptRecord, lost, balance));
  EXPECT_TRUE(store::ObjectStore::sharedIfOpen());
}

// A device without the Secret Service: its credentials are the encrypted file in the data folder.
class DamagedCredentials : public GoodsScreens {
 protected:
  void SetUp() override {
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
      if (const char* value = std::getenv(name)) {
        hidden[name] = value;
        unsetenv(name);
      }
    GoodsScreens::SetUp();
    start();
  }
  void TearDown() override {
    GoodsScreens::TearDown();
    store::CredentialStore::setShared(nullptr);
    for (auto& [name, value] : hidden) setenv(name.c_str(), value.c_str(), 1);
  }
  // The credential store as a start of the application makes it, and the account signed in.
  void start() {
    store::CredentialStore::setShared(nullptr);
    ASSERT_EQ(store::CredentialStore::shared()->backendName(), "encrypted-file");
    ASSERT_NO_FATAL_FAILURE(signedIn());
  }
  static std::string credentials() { return paths::join(paths::dataRoot(), "credentials.sealed"); }
  static std::vector<std::string> setAside() {
    return setAsideIn(paths::dataRoot(), "credentials.sealed");
  }
  static std::optional<store::CredentialDict> keptSecrets() {
    return store::CredentialStore::shared()->readDictionary("VTGoodsOpenCardHold.testuser");
  }

  std::map<std::string, std::string> hidden;
};

// The popcorn set's hold is kept, its secret in the credentials file, when its answer is lost
// (the card charged). The file is then damaged. The next start sets it aside beside itself as it
// was, with a log line, and a new one takes its place: the account signs in again into it. The
// kept hold, its secret gone with the old file, is told of as one whose secret is lost; going on
// buys anew by card, that hold kept in the new file and paid, and nothing is left kept.
TEST_F(DamagedCredentials, TheFileIsSetAsideAndGoodsArePaidByCardAgain) {
  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  auto driver = std::make_unique<rg::testing::UIDriver>();
  std::shared_ptr<VTGoodsViewController> catalogue;
  auto checkout = popcornCheckout(*driver, catalogue);
  ASSERT_TRUE(checkout);
  sandbox->setFault("fixPosMemberCardHold", goodstest::kDrop);
  ASSERT_TRUE(driver->tap(checkout->confirmButton()));
  EXPECT_FALSE(payByCard(*driver, checkout, [&](const rg::testing::AlertInfo&) {
    EXPECT_TRUE(driver->answerAlert("返回"));
    return false;
  }));
  sandbox->clearFault("fixPosMemberCardHold");
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
  auto secrets = keptSecrets();
  ASSERT_TRUE(secrets && secrets->size() == 1u);

  std::string bytes = read(credentials());
  bytes[bytes.size() - 1] ^= 1;
  write(credentials(), bytes);
  checkout.reset();
  catalogue.reset();
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(restartApplication(driver));
  ASSERT_NO_FATAL_FAILURE(start());
  const auto aside = setAside();
  ASSERT_EQ(aside.size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(read(aside[0]) == bytes) << "not the bytes set aside";
  EXPECT_TRUE(log.contains("[WARN]the credentials file " + credentials() + " cannot be opened ("))
      << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("set aside as " + aside[0])) << ::testing::PrintToString(log.lines());
  EXPECT_FALSE(keptSecrets());

  checkout = popcornCheckout(*driver, catalogue);
  ASSERT_TRUE(checkout);
  ASSERT_TRUE(driver->tap(checkout->confirmButton()));
  std::vector<std::string> told;
  auto paid = payByCard(*driver, checkout, [&](const rg::testing::AlertInfo& alert) {
    told.push_back(alert.message);
    return told.size() == 1 && driver->answerAlert("继续购买");
  });
  EXPECT_EQ(told, std::vector<std::string>{kCannotRetry});
  ASSERT_TRUE(paid) << driver->describe();
  driver->advance(1);
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 6400);
  auto order = checkout->goodsOrder();
  ASSERT_TRUE(order && order->identifier);
  EXPECT_EQ(paid->orderNoLabel()->text(), *order->identifier);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
  EXPECT_FALSE(keptSecrets());
  // The new file is the account's: it opens with its key, holding what was written since.
  EXPECT_TRUE(store::CredentialStore::makeEncryptedFile(
                  credentials(), paths::join(paths::dataRoot(), "credentials.key"))
                  ->read("kLoginUserAuthId"));
  EXPECT_EQ(setAside(), aside);
}

// The credentials key file and the sealed file are one. A key file a first start left empty, one
// cut short or of another size, or either file missing beside the other, would refuse every write
// for good: every start signed out, every goods purchase by card refused as one whose payment
// cannot be kept. The next start sets both aside, names them in the log, and makes new ones: the
// account's sign-in is kept again, and the popcorn set is paid by card, its hold kept.
struct KeyFileCase {
  const char* name;
  std::function<void(const std::string& file, const std::string& key)> damage;
};

const KeyFileCase kKeyFiles[] = {
    {"key empty", [](const std::string&, const std::string& key) { write(key, ""); }},
    {"key cut short",
     [](const std::string&, const std::string& key) { write(key, read(key).substr(0, 20)); }},
    {"key of 33 bytes",
     [](const std::string&, const std::string& key) { write(key, read(key) + "x"); }},
    {"key missing", [](const std::string&, const std::string& key) { std::remove(key.c_str()); }},
    {"file missing beside its key",
     [](const std::string& file, const std::string&) { std::remove(file.c_str()); }},
};

class DamagedCredentialKey : public DamagedCredentials,
                             public ::testing::WithParamInterface<size_t> {
 protected:
  static std::string key() { return paths::join(paths::dataRoot(), "credentials.key"); }
};

TEST_P(DamagedCredentialKey, BothAreSetAsideAndTheDeviceKeepsCredentialsAgain) {
  const KeyFileCase& c = kKeyFiles[GetParam()];
  ASSERT_TRUE(paths::exists(credentials()) && paths::exists(key()));
  c.damage(credentials(), key());
  std::map<std::string, std::string> there;
  for (const auto& path : {credentials(), key()})
    if (paths::exists(path)) there[path] = read(path);
  auto driver = std::make_unique<rg::testing::UIDriver>();
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(restartApplication(driver));
  ASSERT_NO_FATAL_FAILURE(start());

  for (const auto& [path, bytes] : there) {
    const auto aside = setAsideIn(paths::dataRoot(), path.substr(path.rfind('/') + 1));
    EXPECT_EQ(aside.size(), 1u) << path << ": " << ::testing::PrintToString(log.lines());
    if (aside.size() != 1u) continue;
    EXPECT_TRUE(read(aside[0]) == bytes) << "not the bytes set aside";
    EXPECT_TRUE(log.contains(path + " as " + aside[0]) || log.contains("set aside as " + aside[0]))
        << ::testing::PrintToString(log.lines());
  }
  EXPECT_TRUE(log.contains(credentials()) && log.contains(key()))
      << ::testing::PrintToString(log.lines());
  // Signed in again, and kept: a later start finds the account's authentication id.
  const auto authId =
      store::CredentialStore::makeEncryptedFile(credentials(), key())->readText("kLoginUserAuthId");
  EXPECT_TRUE(authId && !authId->empty()) << "the sign-in is not kept";
  if (authId && !authId->empty())
    for (auto& line : log.lines()) EXPECT_EQ(line.find(*authId), std::string::npos) << line;

  const int64_t balance = sandbox->cardBalanceCents("8800000001");
  std::shared_ptr<VTGoodsViewController> catalogue;
  auto checkout = popcornCheckout(*driver, catalogue);
  ASSERT_TRUE(checkout);
  ASSERT_TRUE(driver->tap(checkout->confirmButton()));
  std::vector<std::string> told;
  auto paid = payByCard(*driver, checkout, [&](const rg::testing::AlertInfo& alert) {
    told.push_back(alert.message);
    return false;
  });
  EXPECT_TRUE(told.empty()) << ::testing::PrintToString(told);
  ASSERT_TRUE(paid) << driver->describe();
  driver->advance(1);
  EXPECT_EQ(balance - sandbox->cardBalanceCents("8800000001"), 3200);
  EXPECT_TRUE(VTGoodsKeptHolds::kept("testuser").empty());
}

INSTANTIATE_TEST_SUITE_P(KeyFiles, DamagedCredentialKey,
                         ::testing::Range<size_t>(0, std::size(kKeyFiles)),
                         [](const auto& info) { return testNameOf(kKeyFiles[info.param].name); });

}  // namespace
