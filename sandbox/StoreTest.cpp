// The day's seed shared between the programs of a test run: written whole or not at all, and read
// only when it is the whole seed of the same day; an older data file brought up to date.
#include "sandbox/Store.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using rg::sandbox::loadSharedSeed;
using rg::sandbox::saveSharedSeed;
using rg::sandbox::sharedSeedPath;
using rg::sandbox::Store;

int rows(SQLite::Database& db, const std::string& table) {
  SQLite::Statement q(db, "SELECT count(*) FROM " + table);
  return q.executeStep() ? q.getColumn(0).getInt() : -1;
}

int tables(SQLite::Database& db) { return rows(db, "sqlite_master"); }

std::string seededDay(SQLite::Database& db) {
  SQLite::Statement q(db, "SELECT value FROM meta WHERE key='seeded'");
  return q.executeStep() ? q.getColumn(0).getString() : "";
}

class SharedSeedTest : public ::testing::Test {
 protected:
  SharedSeedTest() : store(folder.path() + "/store.db"), day(seededDay(store.db())) {}

  SQLite::Database emptyDatabase() {
    return SQLite::Database(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  }
  std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  rg::testing::TempFolder folder;
  Store store;  // seeded on opening
  std::string day;
};

TEST_F(SharedSeedTest, ASavedSeedReadsBackWholeAndLeavesNoTemporaryFile) {
  ASSERT_FALSE(day.empty());
  const std::string path = sharedSeedPath(folder.path() + "/cache", day);
  ASSERT_TRUE(saveSharedSeed(store.db(), path));

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder.path() + "/cache"))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"sandbox-seed-" + day + ".db"});

  SQLite::Database copy = emptyDatabase();
  ASSERT_TRUE(loadSharedSeed(copy, path, day));
  EXPECT_EQ(seededDay(copy), day);
  for (const char* table : {"accounts", "cinemas", "seats", "shows", "member_cards", "vouchers"}) {
    EXPECT_GT(rows(store.db(), table), 0) << table;
    EXPECT_EQ(rows(copy, table), rows(store.db(), table)) << table;
  }
}

TEST_F(SharedSeedTest, AFileThatIsNotTheWholeSeedOfTheDayIsNotRead) {
  const std::string path = folder.path() + "/seed.db";
  ASSERT_TRUE(saveSharedSeed(store.db(), folder.path() + "/whole.db"));
  const std::string whole = bytesOf(folder.path() + "/whole.db");
  ASSERT_GT(whole.size(), 8192u);
  auto write = [&](const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"missing", [&] { fs::remove(path); }},
      {"another day's seed",
       [&] {
         fs::copy_file(folder.path() + "/whole.db", path, fs::copy_options::overwrite_existing);
         SQLite::Database db(path, SQLite::OPEN_READWRITE);
         db.exec("UPDATE meta SET value='2001-01-01' WHERE key='seeded'");
       }},
      {"not a database", [&] { write(std::string(4096, 'x')); }},
      {"the first half of a seed", [&] { write(whole.substr(0, whole.size() / 2)); }},
      {"a database without the seed", [&] {
         fs::remove(path);
         SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
         db.exec("CREATE TABLE other(x)");
       }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    SQLite::Database target = emptyDatabase();
    EXPECT_FALSE(loadSharedSeed(target, path, day));
    // Nothing half-copied is left for the seeding that follows.
    EXPECT_EQ(tables(target), 0);
  }
}

TEST_F(SharedSeedTest, AFolderThatCannotBeWrittenIsReportedAndLeavesNothing) {
  const std::string blocker = folder.path() + "/file";
  std::ofstream(blocker) << "x";
  EXPECT_FALSE(saveSharedSeed(store.db(), sharedSeedPath(blocker, day)));
  EXPECT_FALSE(fs::exists(blocker + "/sandbox-seed-" + day + ".db"));
}

// A pickup or booking number drawn for a new booking never names an earlier one, and a draw that
// finds none free says so.
TEST_F(SharedSeedTest, ADrawnNumberIsOneNoBookingHoldsYet) {
  auto book = [&](int number) {
    store
        .query("INSERT INTO bookings(order_no, confirmation_id) VALUES(?,?)",
               "o" + std::to_string(number), std::to_string(number))
        .exec();
  };
  // Two digits give 10 to 99: half of them taken.
  for (int n = 10; n < 55; ++n) book(n);
  for (int i = 0; i < 100; ++i) {
    const std::string drawn = store.unusedDigits("bookings", "confirmation_id", 2);
    ASSERT_EQ(drawn.size(), 2u) << "draw " << i;
    ASSERT_GE(std::stoi(drawn), 55) << "draw " << i;
  }
  const std::string prefixed = store.unusedDigits("bookings", "confirmation_id", 1, "7");
  EXPECT_TRUE(prefixed.size() == 2 && prefixed[0] == '7') << prefixed;
  for (int n = 55; n < 100; ++n) book(n);
  EXPECT_EQ(store.unusedDigits("bookings", "confirmation_id", 2), "");
}

// A data file written before records kept their balances: the first opening adds them, counted
// back from each card's balance today, the spending between top-ups added back.
TEST(StoreRecordBalances, AnOlderFileGetsEachRecordsBalanceCountedBackOnce) {
  rg::testing::TempFolder folder;
  const std::string path = folder.path() + "/old.db";
  { Store seeded(path); }
  const std::string today = rg::sandbox::localDate(time(nullptr));
  {
    SQLite::Database db(path, SQLite::OPEN_READWRITE);
    db.exec(
        "CREATE TABLE old_records AS SELECT card_no, kind, amount_cents, at, note FROM "
        "card_records; DROP TABLE card_records; ALTER TABLE old_records RENAME TO card_records");
    // The seed card of 12.50 paid 2.50 for a ticket, then was topped up by 5.00.
    SQLite::Statement spent(db, "INSERT INTO card_records VALUES('8800000002', ?, ?, ?, ?)");
    SQLite::bind(spent, "consume", -250, today + " 10:00:00", "购票");
    spent.exec();
    SQLite::Statement topUp(db, "INSERT INTO card_records VALUES('8800000002', ?, ?, ?, ?)");
    SQLite::bind(topUp, "recharge", 500, today, "充值");
    topUp.exec();
    db.exec("UPDATE member_cards SET balance_cents=1500 WHERE card_no='8800000002'");
  }
  Store store(path);
  std::vector<std::pair<std::string, int64_t>> balances;
  SQLite::Statement q(store.db(),
                      "SELECT kind, balance_after_cents FROM card_records WHERE "
                      "card_no='8800000002' AND kind<>'points' ORDER BY rowid");
  while (q.executeStep())
    balances.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getInt64());
  EXPECT_EQ(balances, (std::vector<std::pair<std::string, int64_t>>{
                          {"recharge", 1250}, {"consume", 1000}, {"recharge", 1500}}));
}

}  // namespace
