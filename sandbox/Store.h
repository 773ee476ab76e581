#pragma once
// SQLite state of the sandbox: one connection, serialised by one mutex. The mutex is recursive so
// that a payment's settlement can hold it across the operations it runs, each of which locks it
// again: nothing else reaches the connection while the settlement's transaction is open.
#include <SQLiteCpp/SQLiteCpp.h>
#include <SQLiteCpp/VariadicBind.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace rg::sandbox {

// A statement with its parameters bound in order (?1, ?2, … or plain ?).
template <class... Args>
SQLite::Statement query(SQLite::Database& db, const std::string& sql, const Args&... args) {
  SQLite::Statement statement(db, sql);
  if constexpr (sizeof...(Args) > 0) SQLite::bind(statement, args...);
  return statement;
}

using StoreMutex = std::recursive_mutex;
using StoreLock = std::lock_guard<StoreMutex>;

class Store {
 public:
  explicit Store(const std::string& path);
  SQLite::Database& db() { return db_; }
  StoreMutex& mutex() { return mutex_; }
  // A statement over this store with its parameters bound in order; step it or exec() it.
  template <class... Args>
  SQLite::Statement query(const std::string& sql, const Args&... args) {
    return sandbox::query(db_, sql, args...);
  }

  // Seconds since the epoch as the sandbox sees them (tests move this forward).
  int64_t now() const;
  void advance(int seconds) { offset_ += seconds; }

  // Copies the write-ahead log into the file and empties it: what was overwritten or deleted
  // (zeroed in its page as it goes) is then in neither. Does nothing inside a transaction.
  void checkpoint();

  static std::string hashSecret(const std::string& salt, const std::string& secret);
  static std::string newSalt();
  static std::string randomDigits(int n);
  static std::string randomToken();
  // `prefix` and `n` random digits that no row of `table` holds in `column` yet, or "" after
  // 32 draws; the caller holds the mutex. Numbers a customer quotes (a booking, its pickup
  // number, a card) must name one thing. `table` and `column` are the sandbox's own names.
  std::string unusedDigits(const char* table, const char* column, int n,
                           const std::string& prefix = "");
  // The user id the social authorisation grants for a platform ("1" Sina Weibo, "2"/"6" QQ) and an
  // application key: one identity per platform and key.
  static std::string socialUid(const std::string& platform, const std::string& appKey);
  bool checkSecret(const std::string& salt, const std::string& hash,
                   const std::string& secret) const;

 private:
  void createSchema();
  void addRecordBalances();
  void seedFromTemplate();
  void seed(SQLite::Database& db);
  SQLite::Database db_;
  StoreMutex mutex_;
  std::atomic<int64_t> offset_{0};
};

// A transaction over the store that nests: inside another it is a savepoint, so a refusal undoes
// its own writes while the outer one decides about the rest. Rolled back unless committed; the
// caller holds the store's lock for its whole life.
class StoreTransaction {
 public:
  explicit StoreTransaction(Store& store);
  ~StoreTransaction();
  StoreTransaction(const StoreTransaction&) = delete;
  StoreTransaction& operator=(const StoreTransaction&) = delete;
  void commit();

 private:
  SQLite::Database& db_;
  bool done_ = false;
};

// Bytes as hexadecimal digits (lower case unless asked).
std::string hexDigits(const unsigned char* bytes, size_t count, bool upperCase = false);

// "yyyy-MM-dd" of today + days, local time.
std::string localDate(int64_t epoch, int days = 0);

// The day's seed shared by the programs of one test run: a file in the folder named by the
// environment variable REELGATE_SEED_CACHE (unset: none), made by whichever program seeds first.
std::string sharedSeedPath(const std::string& folder, const std::string& day);
// Copies the seed file at `path` into `db` when it holds the seed of `day`; false when it is
// missing, unreadable or of another day (the caller then seeds itself).
bool loadSharedSeed(SQLite::Database& db, const std::string& path, const std::string& day);
// Writes `db` to `path` under a temporary name renamed into place, so that a program reading it
// at the same moment sees the whole file or none; false when it could not be written.
bool saveSharedSeed(SQLite::Database& db, const std::string& path);

}  // namespace rg::sandbox
