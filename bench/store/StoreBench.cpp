// The object store against plain SQLite doing the same work on the same table, with the same
// pragmas and values: 10,000 inserts and their save, every record's attribute changed and saved,
// 10,000 records fetched newest first, and the records of one key. Paired runs (bench/Paired.h).
// The plain side does what a competent program does: each statement prepared once, rows read into
// a vector reserved for them.
//   store_bench [pairs]
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/ObjectStore.h"

namespace {

using namespace rg::store;
namespace fs = std::filesystem;

constexpr const char* kEntity = "ServiceCacheEntity";

ModelDescription model() {
  return {"Reelgate",
          {{kEntity,
            {{"storeKey", AttributeType::Text},
             {"storePath", AttributeType::Text},
             {"type", AttributeType::Integer},
             {"createAt", AttributeType::Date},
             {"expiredAt", AttributeType::Date}}}}};
}

// The values of record i, as both sides make them.
std::string keyOf(int i) { return "key" + std::to_string(i % 100); }
std::string pathOf(int i) { return "/caches/" + std::to_string(i); }
Date dateOf(Date start, int i) { return start + std::chrono::seconds(i); }
int64_t nanos(Date d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d.time_since_epoch()).count();
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "store bench: %s failed\n", what);
  std::exit(1);
}

// A plain SQLite program: its own connection, the store's pragmas and table.
struct Plain {
  sqlite3* db = nullptr;
  explicit Plain(const std::string& path) {
    check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "opening the plain database");
    exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    exec(
        "CREATE TABLE IF NOT EXISTS ServiceCacheEntity (_pk INTEGER PRIMARY KEY AUTOINCREMENT, "
        "storeKey TEXT, storePath TEXT, type INTEGER, createAt INTEGER, expiredAt INTEGER)");
  }
  ~Plain() {
    for (auto& [sql, kept] : kept_) sqlite3_finalize(kept.stmt);
    sqlite3_close(db);
  }
  void exec(const char* sql) {
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK, sql);
    return stmt;
  }
  void insert(int n, Date start) {
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt* stmt = prepare(
        "INSERT INTO ServiceCacheEntity (storeKey, storePath, type, createAt) VALUES (?, ?, ?, ?)");
    for (int i = 0; i < n; ++i) {
      const std::string key = keyOf(i), path = pathOf(i);
      sqlite3_bind_text(stmt, 1, key.c_str(), int(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(stmt, 2, path.c_str(), int(path.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(stmt, 3, 0);
      sqlite3_bind_int64(stmt, 4, nanos(dateOf(start, i)));
      check(sqlite3_step(stmt) == SQLITE_DONE, "a plain insert");
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    exec("COMMIT");
  }
  struct Row {
    int64_t pk = 0;
    std::string storeKey, storePath;
    std::optional<int64_t> type, createAt, expiredAt;
  };
  static std::optional<int64_t> integer(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(stmt, column);
  }
  static std::string text(sqlite3_stmt* stmt, int column) {
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return std::string(p ? p : "", size_t(sqlite3_column_bytes(stmt, column)));
  }
  // A query as a plain program repeats it: the statement prepared on first use and kept, the
  // rows read into a vector reserved for as many as the last time.
  std::vector<Row> select(const char* sql, const std::string* key = nullptr) {
    Kept& kept = kept_[sql];
    if (!kept.stmt) kept.stmt = prepare(sql);
    sqlite3_stmt* stmt = kept.stmt;
    if (key) sqlite3_bind_text(stmt, 1, key->c_str(), int(key->size()), SQLITE_TRANSIENT);
    std::vector<Row> rows;
    rows.reserve(kept.rows);
    while (sqlite3_step(stmt) == SQLITE_ROW)
      rows.push_back({sqlite3_column_int64(stmt, 0), text(stmt, 1), text(stmt, 2), integer(stmt, 3),
                      integer(stmt, 4), integer(stmt, 5)});
    sqlite3_reset(stmt);
    kept.rows = rows.size();
    return rows;
  }
  // Every record's type changed, one statement per record, in one transaction.
  void updateAll(const std::vector<Row>& rows, int64_t type) {
    exec("BEGIN IMMEDIATE");
    sqlite3_stmt* stmt = prepare("UPDATE ServiceCacheEntity SET type = ? WHERE _pk = ?");
    for (const Row& row : rows) {
      sqlite3_bind_int64(stmt, 1, type);
      sqlite3_bind_int64(stmt, 2, row.pk);
      check(sqlite3_step(stmt) == SQLITE_DONE, "a plain update");
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    exec("COMMIT");
  }

 private:
  struct Kept {
    sqlite3_stmt* stmt = nullptr;
    size_t rows = 0;
  };
  std::map<std::string, Kept> kept_;  // by SQL text
};

const char* const kSelectSorted =
    "SELECT _pk, storeKey, storePath, type, createAt, expiredAt FROM ServiceCacheEntity ORDER BY "
    "createAt DESC, _pk ASC";
const char* const kSelectKey =
    "SELECT _pk, storeKey, storePath, type, createAt, expiredAt FROM ServiceCacheEntity WHERE "
    "storeKey = ? ORDER BY _pk ASC";

// A folder with an open store and a plain connection to a file of its own.
struct Files {
  fs::path dir;
  std::shared_ptr<ObjectStore> store;
  std::unique_ptr<Plain> plain;
  Files() {
    char tmpl[] = "/tmp/rg_store_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    reopen();
  }
  void reopen() {
    store.reset();
    plain.reset();
    for (auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    store = ObjectStore::open(model(), (dir / "Reelgate.sqlite").string());
    check(store != nullptr, "opening the store");
    plain = std::make_unique<Plain>((dir / "plain.sqlite").string());
  }
  ~Files() {
    store.reset();
    plain.reset();
    fs::remove_all(dir);
  }
};

void insertIntoStore(ObjectStore& store, int n, Date start) {
  for (int i = 0; i < n; ++i)
    check(store.insert(kEntity, {{"storeKey", keyOf(i)},
                                 {"storePath", pathOf(i)},
                                 {"type", 0},
                                 {"createAt", dateOf(start, i)}}) != nullptr,
          "an insert");
  check(store.save(), "saving the store");
}

}  // namespace

int main(int argc, char** argv) {
  rg::RunLoop::main();  // this thread is the main thread
  const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  const Date start = std::chrono::system_clock::now();
  Files files;

  // 10,000 inserts into an open, empty store and one save, against the same rows in one
  // transaction of one prepared statement.
  auto insert = rg::bench::runPaired(
      pairs, [&] { insertIntoStore(*files.store, 10000, start); },
      [&] { files.plain->insert(10000, start); }, [&] { files.reopen(); });
  rg::bench::printPaired("store: insert 10,000 into an open store and save",
                         "plain SQLite, one prepared INSERT in a transaction", insert, 1.5);

  // Both files hold the same 10,000 records from here on.
  files.reopen();
  insertIntoStore(*files.store, 10000, start);
  files.plain->insert(10000, start);

  size_t fetched = 0, selected = 0;
  auto sorted = rg::bench::runPaired(
      pairs,
      [&] {
        fetched = files.store->fetchAll(kEntity, {{"createAt", false}}).size();
      },
      [&] { selected = files.plain->select(kSelectSorted).size(); });
  check(fetched == 10000 && selected == 10000, "fetching 10,000 records");
  rg::bench::printPaired("store: fetch 10,000 sorted by date",
                         "the same SELECT prepared once, into reserved plain structs", sorted, 1.5);

  int round = 0;
  auto byKey = rg::bench::runPaired(
      pairs * 10,
      [&] {
        fetched = files.store->fetch({kEntity, {{"storeKey", keyOf(round)}}, {}}).size();
      },
      [&] {
        const std::string key = keyOf(round++);
        selected = files.plain->select(kSelectKey, &key).size();
      });
  check(fetched == 100 && selected == 100, "fetching the records of one key");
  rg::bench::printPaired("store: fetch the 100 records of one key among 10,000",
                         "the same SELECT prepared once, into reserved plain structs", byKey);

  // 1,000 records held, each one's type changed, then one save.
  files.reopen();
  insertIntoStore(*files.store, 1000, start);
  files.plain->insert(1000, start);
  auto held = files.store->fetchAll(kEntity);
  auto rows = files.plain->select(kSelectSorted);
  int64_t value = 0;
  auto update = rg::bench::runPaired(
      pairs,
      [&] {
        ++value;
        for (auto& o : held) o->setValue("type", value);
        check(files.store->save(), "saving the changes");
      },
      [&] { files.plain->updateAll(rows, value); });
  rg::bench::printPaired("store: change one attribute of 1,000 held records and save",
                         "one prepared UPDATE of that column per row in a transaction", update);
  held.clear();
  return 0;
}
