/*
 * Opens the sandbox's SQLite store and makes sure it holds seed data. A new or unseeded file gets
 * a copy of an in-memory template that seed() builds once per process per local day. When
 * REELGATE_SEED_CACHE names a folder, processes share that template through a file named for the
 * day, guarded by a file lock. A file that is already seeded keeps its rows, gains any tables it
 * lacks, and has its card record balances filled in once. Helpers hash salted secrets with
 * SHA-256, draw salts, tokens and digit strings from OpenSSL, and format local dates from the
 * store's own clock. StoreTransaction nests through one savepoint name and rolls back unless
 * commit() is called.
 */
#include "sandbox/Store.h"

#include <SQLiteCpp/Backup.h>
#include <sqlite3.h>
#include "sandbox/StaticFiles.h"
#include "sandbox/actions/CatalogueData.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>

namespace rg::sandbox {

namespace {

// The whole schema as one script. Each table is created only if it is absent, so running the
// script on an existing file adds the missing tables but never changes the columns of tables
// already there; that is why record balances are added by a separate step. Money is held in whole
// cents in the _cents columns, and password columns pair a salt with a hash.
const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE IF NOT EXISTS accounts(name TEXT PRIMARY KEY, salt TEXT NOT NULL, pass_hash TEXT NOT NULL,
  auth_id TEXT UNIQUE NOT NULL, email TEXT, birth TEXT, idcard TEXT, gender TEXT, question TEXT, answer TEXT);
CREATE TABLE IF NOT EXISTS credentials(account TEXT NOT NULL, type INTEGER NOT NULL, identifier TEXT NOT NULL,
  salt TEXT, secret_hash TEXT, display_name TEXT, UNIQUE(type, identifier));
CREATE TABLE IF NOT EXISTS cities(name TEXT PRIMARY KEY, pinyin TEXT, sort INTEGER);
CREATE TABLE IF NOT EXISTS cinemas(id TEXT NOT NULL, link_id TEXT PRIMARY KEY, name TEXT, city TEXT, address TEXT,
  phone TEXT, latitude TEXT, longitude TEXT, res_before_show_time INTEGER, sms_types TEXT, payment_method TEXT);
CREATE TABLE IF NOT EXISTS halls(cinema_link_id TEXT, hall_id TEXT, name TEXT, PRIMARY KEY(cinema_link_id, hall_id));
CREATE TABLE IF NOT EXISTS hall_plans(cinema_link_id TEXT, hall_id TEXT, seat_update_time TEXT,
  PRIMARY KEY(cinema_link_id, hall_id));
CREATE TABLE IF NOT EXISTS sections(cinema_link_id TEXT, hall_id TEXT, section_id TEXT, name TEXT);
CREATE TABLE IF NOT EXISTS seats(cinema_link_id TEXT, hall_id TEXT, section_id TEXT, seat_id TEXT, row_label TEXT,
  col_label TEXT, x INTEGER, y INTEGER, kind TEXT, PRIMARY KEY(cinema_link_id, hall_id, seat_id));
CREATE TABLE IF NOT EXISTS films(id TEXT PRIMARY KEY, uid TEXT, name TEXT, duration INTEGER, dimensional TEXT,
  language TEXT, director TEXT, actors TEXT, intro TEXT);
CREATE TABLE IF NOT EXISTS shows(cinema_link_id TEXT, seq_no TEXT, hall_id TEXT, section_id TEXT, film_id TEXT,
  show_date TEXT, show_time TEXT, price_cents INTEGER, PRIMARY KEY(cinema_link_id, seq_no));
CREATE TABLE IF NOT EXISTS ticket_types(cinema_link_id TEXT, code TEXT, name TEXT, price_cents INTEGER,
  favorable_flg TEXT);
CREATE TABLE IF NOT EXISTS goods(cinema_link_id TEXT, goods_id TEXT, goods_class TEXT, name TEXT, price_cents INTEGER);
CREATE TABLE IF NOT EXISTS goods_details(cinema_link_id TEXT, goods_id TEXT, stock INTEGER NOT NULL, compound TEXT,
  card_price_cents INTEGER, PRIMARY KEY(cinema_link_id, goods_id));
CREATE TABLE IF NOT EXISTS pos_hold_discounts(hold_id TEXT NOT NULL, goods_id TEXT, discount_cents INTEGER);
CREATE TABLE IF NOT EXISTS member_cards(card_no TEXT PRIMARY KEY, cinema_link_id TEXT, salt TEXT, pass_hash TEXT,
  grade TEXT, grade_discount TEXT, balance_cents INTEGER NOT NULL, points INTEGER, holder TEXT, mobile TEXT);
CREATE TABLE IF NOT EXISTS card_records(card_no TEXT, kind TEXT, amount_cents INTEGER, at TEXT, note TEXT,
  balance_after_cents INTEGER);
CREATE TABLE IF NOT EXISTS card_relations(account TEXT, card_no TEXT, UNIQUE(account, card_no));
CREATE TABLE IF NOT EXISTS card_details(card_no TEXT PRIMARY KEY, id_card TEXT, address TEXT, birthdate TEXT,
  mail TEXT, phone TEXT, sex TEXT, count_card TEXT, consume_tm TEXT, use_policy_id TEXT, upgrade_policy_cd TEXT);
CREATE TABLE IF NOT EXISTS card_policies(policy_id TEXT PRIMARY KEY, first_min TEXT, amt_money TEXT, fee TEXT,
  validity TEXT, min_in TEXT);
CREATE TABLE IF NOT EXISTS card_orders(card_no TEXT, film TEXT, show_date TEXT, show_time TEXT, cinema_name TEXT,
  tickets INTEGER, amt_cents INTEGER, before_cents INTEGER, after_cents INTEGER, refund_cents INTEGER, marking TEXT,
  marking_refund TEXT, refund_flg TEXT);
CREATE TABLE IF NOT EXISTS card_tokens(token TEXT PRIMARY KEY, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS card_token_holds(token TEXT PRIMARY KEY, hold_id TEXT NOT NULL, request TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS favourites(account TEXT, cinema_link_id TEXT, UNIQUE(account, cinema_link_id));
CREATE TABLE IF NOT EXISTS vouchers(code TEXT PRIMARY KEY, cinema_link_id TEXT, value_cents INTEGER, used INTEGER);
CREATE TABLE IF NOT EXISTS voucher_balances(order_no TEXT, account TEXT, codes TEXT, PRIMARY KEY(order_no, account));
CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, city TEXT, cinema_link_id TEXT, title TEXT, summary TEXT,
  content TEXT, begin_date TEXT, end_date TEXT, picture TEXT);
CREATE TABLE IF NOT EXISTS news(id INTEGER PRIMARY KEY, title TEXT, content TEXT, published TEXT, picture TEXT);
CREATE TABLE IF NOT EXISTS magazines(id INTEGER PRIMARY KEY, title TEXT, file TEXT, cover TEXT, published TEXT);
CREATE TABLE IF NOT EXISTS film_ranks(rank TEXT, title TEXT, cover TEXT, box_office TEXT);
CREATE TABLE IF NOT EXISTS operator_profile(name TEXT, introduction TEXT, logo TEXT);
CREATE TABLE IF NOT EXISTS start_pictures(id INTEGER PRIMARY KEY, kind TEXT, file TEXT, begin_date TEXT, end_date TEXT);
CREATE TABLE IF NOT EXISTS seat_locks(cinema_link_id TEXT NOT NULL, seq_no TEXT NOT NULL, seat_id TEXT NOT NULL,
  account TEXT NOT NULL, order_no TEXT NOT NULL, expires INTEGER NOT NULL, PRIMARY KEY(cinema_link_id, seq_no, seat_id));
CREATE TABLE IF NOT EXISTS sold_seats(cinema_link_id TEXT, seq_no TEXT, seat_id TEXT, booking_id TEXT,
  PRIMARY KEY(cinema_link_id, seq_no, seat_id));
CREATE TABLE IF NOT EXISTS bookings(order_no TEXT PRIMARY KEY, booking_id TEXT UNIQUE, confirmation_id TEXT,
  account TEXT, cinema_link_id TEXT, seq_no TEXT, seats TEXT, payment TEXT, created INTEGER);
CREATE TABLE IF NOT EXISTS captchas(token TEXT PRIMARY KEY, identity TEXT, code TEXT, created INTEGER, used INTEGER);
CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY, cinema_link_id TEXT, phone_no TEXT, content TEXT,
  invoke_type TEXT, special_identity TEXT, at INTEGER);
CREATE TABLE IF NOT EXISTS alipay_grants(code TEXT PRIMARY KEY, uid TEXT, salt TEXT, token_hash TEXT);
CREATE TABLE IF NOT EXISTS pos_holds(hold_id TEXT PRIMARY KEY, account TEXT, cinema_id TEXT, cinema_link_id TEXT,
  goods TEXT, amount_cents INTEGER, status TEXT, created INTEGER);
CREATE TABLE IF NOT EXISTS booking_amounts(order_no TEXT PRIMARY KEY, price_cents INTEGER, fee_cents INTEGER);
CREATE TABLE IF NOT EXISTS pos_hold_lines(hold_id TEXT NOT NULL, goods_id TEXT, name TEXT, count INTEGER,
  price_cents INTEGER);
CREATE TABLE IF NOT EXISTS pos_hold_passes(hold_id TEXT PRIMARY KEY, pass TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS social_grants(type INTEGER NOT NULL, uid TEXT NOT NULL, salt TEXT NOT NULL,
  token_hash TEXT NOT NULL, created INTEGER);
CREATE TABLE IF NOT EXISTS pay_tokens(token TEXT PRIMARY KEY, operations_type TEXT, created INTEGER);
CREATE TABLE IF NOT EXISTS pay_operations(id INTEGER PRIMARY KEY, token TEXT, name TEXT, params TEXT, result TEXT,
  status INTEGER);
CREATE TABLE IF NOT EXISTS wallet_orders(ali_order_no TEXT PRIMARY KEY, card_no TEXT, at INTEGER);
CREATE TABLE IF NOT EXISTS payments(id INTEGER PRIMARY KEY, token TEXT UNIQUE, subject TEXT, description TEXT,
  total TEXT, cinema TEXT, user TEXT, trade_status INTEGER, operations_status INTEGER, refund_status INTEGER);
)SQL";

}  // namespace

// Writes each byte as two hex digits, high half first, in the chosen case: the byte 0xA5 gives
// "a5" or "A5". The result is always twice count long, so a count of zero gives an empty string.
std::string hexDigits(const unsigned char* bytes, size_t count, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Moves the epoch seconds by whole days of 86400 seconds and formats the result in the process's
// local time zone as year-month-day; days = -1 gives the local date 24 hours earlier. The 16-byte
// buffer holds the ten characters of a four-digit year plus the terminator.
std::string localDate(int64_t epoch, int days) {
  time_t t = static_cast<time_t>(epoch + int64_t(days) * 86400);
  struct tm tmv {};
  localtime_r(&t, &tmv);
  char buf[16];
  strftime(buf, sizeof buf, "%Y-%m-%d", &tmv);
  return buf;
}

// Opens or creates the file in serialized threading mode, so one connection can be shared by
// threads. Both branches below end with a seeded file. A brand-new file is copied whole from the
// template. An older file gets any missing tables, a template copy if it has no seeded marker, and
// record balances if it predates them.
Store::Store(const std::string& path)
    : db_(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX) {
  // Write-ahead logging lets readers go on while another connection writes.
  db_.exec("PRAGMA journal_mode=WAL");
  // With write-ahead logging, NORMAL syncs the log at checkpoints rather than at every commit.
  db_.exec("PRAGMA synchronous=NORMAL");
  // Deleted content is overwritten, not left in free space: secrets dropped from a record (a
  // pay-done operation's card password) stay nowhere in the file.
  db_.exec("PRAGMA secure_delete=ON");
  bool empty = false;
  {
    // A file with no rows in sqlite_master has no tables, indexes or views at all, which is how a
    // just-created file is told apart from an existing one.
    SQLite::Statement q(db_, "SELECT count(*) FROM sqlite_master");
    empty = q.executeStep() && q.getColumn(0).getInt() == 0;
  }
  // A new file takes the seeded template whole, schema included: creating each table first
  // (one commit apiece) cost more than the copy.
  if (empty) {
    seedFromTemplate();
    return;
  }
  // Runs only for a file that already had tables; because every statement is IF NOT EXISTS, only
  // tables added since the file was made are created.
  createSchema();
  bool seeded = false;
  {
    SQLite::Statement q(db_, "SELECT value FROM meta WHERE key='seeded'");
    // Any row under the key counts here; its value, the seed day, is compared only when the shared
    // file is loaded.
    seeded = q.executeStep();
  }
  // A file that has tables but no marker is overwritten whole, because the backup replaces every
  // page of the destination.
  if (!seeded) seedFromTemplate();
  // The template is built from the current schema, which already has the column, so the empty-file
  // branch can return before this step.
  addRecordBalances();
}

// Adds and fills balance_after_cents at most once per file: once the column exists, every later
// open returns right after the check.
void Store::addRecordBalances() {
  {
    // table_info returns one row per column, with the column's name in column 1.
    SQLite::Statement columns(db_, "PRAGMA table_info(card_records)");
    while (columns.executeStep())
      if (columns.getColumn(1).getString() == "balance_after_cents") return;
  }
  // A file written before records kept their balances: each card's are counted back once from
  // its balance today, newest first, top-ups taken off and spending added back.
  SQLite::Transaction tx(db_);
  // Adding the column inside the transaction means a failure part-way leaves neither the column
  // nor a partial set of balances, so the next open tries again from the start.
  db_.exec("ALTER TABLE card_records ADD COLUMN balance_after_cents INTEGER");
  // Each card starts from its current balance, which is the balance after its newest record.
  SQLite::Statement cards(db_, "SELECT card_no, balance_cents FROM member_cards");
  while (cards.executeStep()) {
    int64_t after = cards.getColumn(1).getInt64();
    // Newest first by the day part of at, with rowid breaking ties within a day, so a later insert
    // on the same day counts as newer. Points records are skipped and keep no balance.
    SQLite::Statement rows = query(
        "SELECT rowid, kind, amount_cents FROM card_records WHERE card_no=? AND kind IN "
        "('recharge','consume') ORDER BY substr(at, 1, 10) DESC, rowid DESC",
        cards.getColumn(0).getString());
    while (rows.executeStep()) {
      query("UPDATE card_records SET balance_after_cents=? WHERE rowid=?", after,
            rows.getColumn(0).getInt64())
          .exec();
      const int64_t amount = rows.getColumn(2).getInt64();
      // Steps back past this record to the balance before it. From 50000 after a top-up of 5000 it
      // becomes 45000. A spending record of 3500 (its sign ignored through llabs) then takes 45000
      // to 48500 for the record before it.
      after -= rows.getColumn(1).getString() == "recharge" ? amount : -std::llabs(amount);
    }
  }
  tx.commit();
}

namespace {
// An exclusive lock on a file, held until destroyed.
class SeedLock {
 public:
  // Holds one descriptor, opened by take() and closed by the destructor.
  SeedLock() = default;
  // Copying is deleted so the descriptor, and the lock with it, has a single owner that closes it
  // once.
  SeedLock(const SeedLock&) = delete;
  SeedLock& operator=(const SeedLock&) = delete;
  // Only the descriptor is closed; the lock file stays on disk, and the next taker reuses it.
  ~SeedLock() {
    if (fd_ >= 0) close(fd_);  // closing releases the lock
  }
  // Blocks until no other process holds the lock, creating the file's folder and the file itself
  // if needed. Returns false if the file cannot be opened, or if flock fails for any reason other
  // than an interrupted wait, which is retried.
  bool take(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // O_CLOEXEC keeps the descriptor, and so the lock, out of programs started through exec.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

 private:
  // -1 means no file is open, so the destructor closes nothing.
  int fd_ = -1;
};
}  // namespace

// Replaces this store's whole contents with the process's seeded template, building or loading the
// template first when needed.
void Store::seedFromTemplate() {
  // Seeding writes thousands of rows; a process seeds once a day into memory and copies those
  // pages into every new store (each test's sandbox starts from its own file).
  static std::mutex mutex;
  // These statics are shared by every Store in the process and guarded by the mutex, so stores
  // opened at the same time wait for a single template build.
  static std::unique_ptr<SQLite::Database> seeded;
  static std::string seededDay;
  std::lock_guard<std::mutex> lock(mutex);
  // The store's clock, offset included, decides the day, so a shifted clock can force a rebuild.
  const std::string day = localDate(now());
  // The template is kept until the local day changes, because every date it holds was computed
  // from the day it was built.
  if (!seeded || seededDay != day) {
    auto memory = [] {
      return std::make_unique<SQLite::Database>(":memory:",
                                                SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    };
    // The programs of a test run seed once between them: the first writes the day's file, the
    // others copy it.
    const char* folder = std::getenv("REELGATE_SEED_CACHE");
    // With no folder, or an empty folder name, shared stays empty and every shared-file step below
    // is skipped.
    const std::string shared = folder && *folder ? sharedSeedPath(folder, day) : "";
    std::unique_ptr<SQLite::Database> fresh;
    // Leaves fresh null unless the shared file exists and was seeded for this same day.
    auto loadShared = [&] {
      fresh = memory();
      if (!loadSharedSeed(*fresh, shared, day)) fresh.reset();
    };
    // Programs started together would each seed: one seeds under the lock while the others wait
    // for its file. Without the lock (a folder that cannot hold it), each seeds itself.
    SeedLock seedLock;
    // First tries without the lock, so a file that is already there is taken at once. On failure
    // it waits for the lock and looks again, because the process that held the lock may have
    // written the file meanwhile. If the lock cannot be taken, the second look is skipped and this
    // process seeds.
    if (!shared.empty()) {
      loadShared();
      if (!fresh && seedLock.take(shared + ".lock")) loadShared();
    }
    // When seeding is needed the lock is still held here, so other processes wait until the file
    // below is in place. seedLock releases it when this block ends.
    if (!fresh) {
      fresh = memory();
      fresh->exec(kSchema);
      seed(*fresh);
      // The save's result is ignored: this process still has its template, and any other process
      // simply seeds for itself.
      if (!shared.empty()) saveSharedSeed(*fresh, shared);
    }
    // The old template is replaced only after the new one is complete, so if seeding throws, the
    // cache keeps its previous template.
    seeded = std::move(fresh);
    seededDay = day;
  }
  // One step with the backup's default page count copies every page, schema included, over
  // whatever db_ held.
  SQLite::Backup backup(db_, *seeded);
  backup.executeStep();
}

// The day in the name, as in sandbox-seed-<day>.db, gives each day its own file in the folder.
std::string sharedSeedPath(const std::string& folder, const std::string& day) {
  return (std::filesystem::path(folder) / ("sandbox-seed-" + day + ".db")).string();
}

// Loads only a regular file whose meta marker matches the day. A missing file, another day's
// marker or any SQLite error returns false and leaves the caller to seed.
bool loadSharedSeed(SQLite::Database& db, const std::string& path, const std::string& day) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  try {
    SQLite::Database file(path, SQLite::OPEN_READONLY);
    {
      SQLite::Statement q(file, "SELECT value FROM meta WHERE key='seeded'");
      if (!q.executeStep() || q.getColumn(0).getString() != day) return false;
    }
    // Copies the file into the in-memory database, so later template copies read from memory and
    // not from the shared file.
    SQLite::Backup backup(db, file);
    backup.executeStep();
    return true;
  } catch (const SQLite::Exception&) {
    return false;  // damaged or half a file: seeding again costs only time
  }
}

// Writes the template under a temporary name unique to this process and renames it over the final
// path. A reader of the path therefore finds no file, an older file or a complete one. On any
// failure the temporary file is removed and false is returned.
bool saveSharedSeed(SQLite::Database& db, const std::string& path) {
  const std::string temporary = path + ".tmp-" + std::to_string(getpid());
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Clears a leftover from an earlier process with the same id, which would otherwise be backed up
  // into.
  std::filesystem::remove(temporary, ec);
  try {
    {
      // The inner block closes the file before the rename, so every page is written by the time
      // the file takes its final name.
      SQLite::Database file(temporary, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      SQLite::Backup backup(file, db);
      backup.executeStep();
    }
    // An error from rename lands in ec instead of being thrown, and falls through to the cleanup
    // below.
    std::filesystem::rename(temporary, path, ec);
    if (!ec) return true;
  } catch (const SQLite::Exception&) {
  }
  std::filesystem::remove(temporary, ec);
  return false;
}

// Wall-clock seconds shifted by offset_, read atomically; every seeded date and timestamp is
// computed from this value.
int64_t Store::now() const { return static_cast<int64_t>(time(nullptr)) + offset_.load(); }

// SHA-256 over the salt, a colon and the secret, written out by hexDigits: the 32 digest bytes
// give 64 hex digits.
std::string Store::hashSecret(const std::string& salt, const std::string& secret) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  std::string input = salt + ":" + secret;
  EVP_Digest(input.data(), input.size(), md, &len, EVP_sha256(), nullptr);
  return hexDigits(md, len);
}

// 12 random bytes give 24 hex digits. Throws when OpenSSL cannot supply random bytes, instead of
// returning a value.
std::string Store::newSalt() {
  unsigned char b[12];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random source");
  return hexDigits(b, sizeof b);
}

// Draws one byte per try and keeps only values below 250, so each of the ten digits comes from
// exactly 25 byte values; bytes 250 to 255 are discarded and drawn again. A leading 0 is turned
// into 1, so the string has no leading zero.
std::string Store::randomDigits(int n) {
  std::string out;
  while (static_cast<int>(out.size()) < n) {
    unsigned char b;
    if (RAND_bytes(&b, 1) != 1) throw std::runtime_error("no random source");
    if (b < 250) out += char('0' + b % 10);
  }
  if (out[0] == '0') out[0] = '1';
  return out;
}

// Tries up to 32 random candidates, each the prefix followed by n digits, and returns the first
// that is not already in table.column. Returns an empty string when all 32 are taken. The table
// and column names go into the SQL text; only the candidate is bound.
std::string Store::unusedDigits(const char* table, const char* column, int n,
                                const std::string& prefix) {
  SQLite::Statement taken(db_, std::string("SELECT 1 FROM ") + table + " WHERE " + column + "=?");
  for (int tries = 0; tries < 32; ++tries) {
    const std::string candidate = prefix + randomDigits(n);
    // Resetting before rebinding lets the one compiled statement run again for each candidate.
    taken.reset();
    taken.bind(1, candidate);
    if (!taken.executeStep()) return candidate;
  }
  return "";
}

// 16 random bytes give 32 hex digits.
std::string Store::randomToken() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random source");
  return hexDigits(b, sizeof b);
}

// Derives a stable five-digit id from the hash of appKey salted with the platform. The first six
// hex digits (0 to 16777215), taken modulo 90000 and added to 10000, give 10000 to 99999; digits
// 000000 give 10000. Platform "1" gets one prefix and every other platform the other.
std::string Store::socialUid(const std::string& platform, const std::string& appKey) {
  const std::string digest = hashSecret(platform, appKey);
  return std::string(platform == "1" ? "sina-" : "qq-") +
         std::to_string(10000 + std::stoul(digest.substr(0, 6), nullptr, 16) % 90000);
}

// Hashes the offered secret again and compares it with the stored hash. Every character is
// compared and the differences are OR-ed together, so the loop's length does not depend on where
// the first difference lies. A length mismatch returns false at once.
bool Store::checkSecret(const std::string& salt, const std::string& hash,
                        const std::string& secret) const {
  std::string h = hashSecret(salt, secret);
  if (h.size() != hash.size()) return false;
  unsigned diff = 0;
  for (size_t i = 0; i < h.size(); ++i) diff |= unsigned(h[i] ^ hash[i]);
  return diff == 0;
}

// As every statement is IF NOT EXISTS, running the script again on the same file changes nothing.
void Store::createSchema() { db_.exec(kSchema); }

// Skipped while a transaction is open on this connection. Otherwise it copies the log back into
// the database file and truncates the log to zero bytes. The result is ignored, so a checkpoint
// held back by readers simply does less.
void Store::checkpoint() {
  if (!sqlite3_get_autocommit(db_.getHandle())) return;
  sqlite3_wal_checkpoint_v2(db_.getHandle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

// One savepoint name serves every level: ROLLBACK TO and RELEASE act on the innermost of that name,
// which is always this object's, as transactions end in the order opposite to their start.
StoreTransaction::StoreTransaction(Store& store) : db_(store.db()) { db_.exec("SAVEPOINT tx"); }

// An uncommitted transaction is undone here. ROLLBACK TO reverts the changes but leaves the
// savepoint open, so RELEASE is still needed to remove it.
StoreTransaction::~StoreTransaction() {
  if (done_) return;
  try {
    db_.exec("ROLLBACK TO tx");
    db_.exec("RELEASE tx");
  } catch (const SQLite::Exception&) {  // a destructor must not throw; the connection stays usable
  }
}

// Releasing the savepoint keeps its changes. If an enclosing transaction is open, they still
// depend on that transaction committing.
void StoreTransaction::commit() {
  db_.exec("RELEASE tx");
  done_ = true;
}

// Fills a database that already has the schema with every seed row, in one transaction, dating
// shows, records, events and news from now(). Apart from dates, the rows are fixed except salts,
// hashes and auth ids, which are random each time.
void Store::seed(SQLite::Database& db) {
  SQLite::Transaction tx(db);
  // Each text is compiled once: thousands of seat rows share a few statements, and compiling one
  // per row was most of the seeding time.
  std::map<std::string, std::unique_ptr<SQLite::Statement>> compiled;
  // Looks up or compiles the statement for this SQL text, clears its earlier bindings and binds
  // every value as text. Numbers are bound as text too; SQLite's column affinity stores them as
  // integers in INTEGER columns.
  auto exec = [&db, &compiled](const std::string& sql, std::initializer_list<std::string> values) {
    auto& s = compiled[sql];
    if (!s) s = std::make_unique<SQLite::Statement>(db, sql);
    s->reset();
    s->clearBindings();
    int i = 1;
    for (const auto& v : values) s->bind(i++, v);
    s->exec();
  };
  const int64_t today = now();

  const char* cities[][2] = {{"广州", "guangzhou"},
                             {"北京", "beijing"},
                             {"上海", "shanghai"},
                             {"深圳", "shenzhen"},
                             {"西安", "xian"}};
  // sort gives the cities their list order, 0 to 4, in the order written.
  int sort = 0;
  for (auto& c : cities)
    exec("INSERT INTO cities(name, pinyin, sort) VALUES(?,?,?)",
         {c[0], c[1], std::to_string(sort++)});

  struct CinemaSeed {
    const char *id, *link, *name, *city, *address, *phone, *lat, *lng, *sms, *pay;
  };
  const CinemaSeed cinemas[] = {
      {"101", "1001", "银幕港天河影城", "广州", "天河路 208 号 6 楼", "020-38880001", "23.1322",
       "113.3270", "fixTicket,resTicket,fixPos,modifyMemberCardBalance,createMemberCard", "ALI"},
      {"102", "1002", "银幕港珠江新城影城", "广州", "花城大道 85 号", "020-38880002", "23.1200",
       "113.3240", "fixTicket,fixPos", "ALI"},
      {"201", "2001", "银幕港王府井影城", "北京", "王府井大街 138 号", "010-65550001", "39.9139",
       "116.4107", "fixTicket,resTicket", "ALI"},
      {"301", "3001", "银幕港徐家汇影城", "上海", "漕溪北路 88 号", "021-64440001", "31.1955",
       "121.4366", "fixTicket", "CASH"},
      {"401", "4001", "银幕港福田影城", "深圳", "福华三路 268 号", "0755-83330001", "22.5367",
       "114.0546", "fixTicket,modifyMemberCardBalance", "ALI"},
  };
  for (auto& c : cinemas) {
    // The literal 30 fills res_before_show_time for every cinema.
    exec("INSERT INTO cinemas VALUES(?,?,?,?,?,?,?,?,30,?,?)",
         {c.id, c.link, c.name, c.city, c.address, c.phone, c.lat, c.lng, c.sms, c.pay});
    // Two halls per cinema: hall 1 with two sections, aisles, couple seats and a wheelchair place.
    exec("INSERT INTO halls VALUES(?,?,?)", {c.link, "1", "1号厅"});
    exec("INSERT INTO halls VALUES(?,?,?)", {c.link, "2", "2号厅（IMAX）"});
    exec("INSERT INTO sections VALUES(?,?,?,?)", {c.link, "1", "01", "普通区"});
    exec("INSERT INTO sections VALUES(?,?,?,?)", {c.link, "1", "02", "贵宾区"});
    exec("INSERT INTO sections VALUES(?,?,?,?)", {c.link, "2", "01", "普通区"});
    // Both halls share one plan of 8 rows by 12 columns. The aisles at columns 4 and 9 leave 10
    // seats a row, 80 a hall. In hall 1, rows 7 and 8 form section 02.
    for (const char* hall : {"1", "2"}) {
      const int rows = 8, cols = 12;
      for (int r = 1; r <= rows; ++r) {
        for (int col = 1; col <= cols; ++col) {
          if (col == 4 || col == 9) continue;  // aisles: no seat at these columns
          std::string section = (std::string(hall) == "1" && r >= 7) ? "02" : "01";
          std::string kind = "normal";
          // The back row's two outer pairs are couple seats, left member then right.
          if (r == rows && (col == 1 || col == 2)) kind = col == 1 ? "coupleLeft" : "coupleRight";
          if (r == rows && (col == 11 || col == 12))
            kind = col == 11 ? "coupleLeft" : "coupleRight";
          if (r == 1 && col == 1) kind = "wheelchair";
          if (r == 3 && col == 12) kind = "damaged";
          if (r == 3 && col == 11) kind = "hidden";  // drawn as sold, never sold
          // The seat's number skips the aisles: column 10 is the eighth seat and column 12 the
          // tenth. The id is row:column, and x and y are the column and the row themselves.
          int label = col - (col > 4) - (col > 9);
          exec("INSERT INTO seats VALUES(?,?,?,?,?,?,?,?,?)",
               {c.link, hall, section, std::to_string(r) + ":" + std::to_string(col),
                std::to_string(r), std::to_string(label), std::to_string(col), std::to_string(r),
                kind});
        }
      }
    }
    if (std::string(c.link) == "1001") {
      // Hall 3: couples pointing both ways, and a plan changed after the shipped archive (a row
      // added at the back). Hall 9: the large hall, 30 rows of 40 seats.
      exec("INSERT INTO halls VALUES(?,?,?)", {c.link, "3", "3号厅"});
      exec("INSERT INTO hall_plans VALUES(?,?,?)", {c.link, "3", "2026-12-10"});
      exec("INSERT INTO sections VALUES(?,?,?,?)", {c.link, "3", "01", "普通区"});
      // 11 rows of 14 columns with aisles at 5 and 10 give 12 seats a row, 132 in all. Every seat
      // of row 11 is of kind new. Here the label is the column itself, aisles not skipped.
      for (int r = 1; r <= 11; ++r)
        for (int col = 1; col <= 14; ++col) {
          if (col == 5 || col == 10) continue;
          std::string kind = r == 11 ? "new" : "normal";
          if (r == 10 && col == 1) kind = "coupleLeft";
          if (r == 10 && col == 2) kind = "coupleRight";
          if (r == 10 && col == 13) kind = "coupleRightFwd";
          if (r == 10 && col == 14) kind = "coupleLeftBack";
          if (r == 1 && col == 14) kind = "wheelchair";
          if (r == 4 && col == 7) kind = "damaged";
          if (r == 2 && col == 1) kind = "hidden";
          const std::string id = std::to_string(r) + ":" + std::to_string(col);
          exec("INSERT INTO seats VALUES(?,?,?,?,?,?,?,?,?)",
               {c.link, "3", "01", id, std::to_string(r), std::to_string(col), std::to_string(col),
                std::to_string(r), kind});
        }
      exec("INSERT INTO halls VALUES(?,?,?)", {c.link, "9", "巨幕厅"});
      exec("INSERT INTO sections VALUES(?,?,?,?)", {c.link, "9", "01", "巨幕区"});
      // 42 columns less the aisles at 11 and 32 give 40 seats a row, 1200 in all, each labelled by
      // its column.
      for (int r = 1; r <= 30; ++r)
        for (int col = 1; col <= 42; ++col) {
          if (col == 11 || col == 32) continue;
          const std::string id = std::to_string(r) + ":" + std::to_string(col);
          exec("INSERT INTO seats VALUES(?,?,?,?,?,?,?,?,?)",
               {c.link, "9", "01", id, std::to_string(r), std::to_string(col), std::to_string(col),
                std::to_string(r), "normal"});
        }
    }
    // Prices are in cents: 4500 is 45.00.
    exec("INSERT INTO ticket_types VALUES(?,?,?,?,?)", {c.link, "01", "普通票", "4500", "N"});
    exec("INSERT INTO ticket_types VALUES(?,?,?,?,?)", {c.link, "02", "学生票", "3000", "Y"});
    exec("INSERT INTO ticket_types VALUES(?,?,?,?,?)", {c.link, "03", "儿童票", "2500", "Y"});
    exec("INSERT INTO goods VALUES(?,?,?,?,?)", {c.link, "G01", "套餐", "爆米花可乐套餐", "3800"});
    exec("INSERT INTO goods VALUES(?,?,?,?,?)", {c.link, "G02", "饮品", "可乐（大）", "1200"});
    exec("INSERT INTO goods VALUES(?,?,?,?,?)", {c.link, "G03", "小食", "爆米花（中）", "1800"});
    // Stock, what each item is made of and the member-card price: one item sold out, one with
    // little stock, one cheaper with a card of the cinema.
    exec("INSERT INTO goods VALUES(?,?,?,?,?)", {c.link, "G04", "饮品", "鲜榨橙汁", "1500"});
    exec("INSERT INTO goods VALUES(?,?,?,?,?)", {c.link, "G05", "小食", "芝士热狗", "1600"});
    exec("INSERT INTO goods VALUES(?,?,?,?,?)", {c.link, "G06", "套餐", "双人观影套餐", "5800"});
    const char* details[][4] = {{"G01", "500", "爆米花（中）+可乐（中）", "3200"},
                                {"G02", "500", "可乐（大）", ""},
                                {"G03", "500", "爆米花（中）", ""},
                                {"G04", "0", "鲜榨橙汁", ""},
                                {"G05", "2", "芝士热狗", ""},
                                {"G06", "20", "爆米花（大）+可乐（中）×2", ""}};
    // NULLIF turns an empty card price into NULL, so only G01 has a card price (3200). G04's stock
    // of 0 makes it sold out.
    for (auto& d : details)
      exec("INSERT INTO goods_details VALUES(?,?,?,?,NULLIF(?,''))",
           {c.link, d[0], d[1], d[2], d[3]});
  }

  struct FilmSeed {
    const char *id, *uid, *name, *duration, *dim, *lang, *director, *actors, *intro;
  };
  const FilmSeed films[] = {
      {"F001", "U001", "星际归途", "128", "3D", "国语", "陈导", "李明,王芳",
       "一支探险队穿越星门寻找归家的路。"},
      {"F002", "U002", "长街旧事", "104", "2D", "国语", "周导", "赵强,孙丽",
       "老城长街上三代人的悲欢。"},
      {"F003", "U003", "海底迷城", "96", "IMAX", "英语", "Lee", "A. Stone",
       "深海考察队发现失落的城市。"},
  };
  for (auto& f : films)
    exec("INSERT INTO films VALUES(?,?,?,?,?,?,?,?,?)",
         {f.id, f.uid, f.name, f.duration, f.dim, f.lang, f.director, f.actors, f.intro});

  // Shows for today and the next four days in every cinema.
  const char* times[] = {"1030", "1400", "1930", "2145"};
  for (auto& c : cinemas) {
    int seq = 1;
    for (int day = 0; day < 5; ++day) {
      for (int t = 0; t < 4; ++t) {
        // Films rotate by day and time. Day 0 at 1930 (t = 2) gives films[2], the IMAX film, which
        // goes to hall 2 at 6000 cents, since the two later times cost more.
        const FilmSeed& f = films[(day + t) % 3];
        std::string hall = (std::string(f.dim) == "IMAX") ? "2" : "1";
        // Show numbers run from 1 to 20 in each cinema; cinema 1001's extra shows continue from
        // 21.
        const std::string number = std::to_string(seq++);
        exec("INSERT INTO shows VALUES(?,?,?,?,?,?,?,?)",
             {c.link, number, hall, "01", f.id, localDate(today, day), times[t],
              t >= 2 ? "6000" : "4500"});
        // Other buyers' seats, in every show but the first.
        if (number != "1")
          for (const char* seat : {"5:5", "5:6", "6:7"})
            exec("INSERT INTO sold_seats VALUES(?,?,?,?)", {c.link, number, seat, "SEED" + number});
      }
    }
    // Each day adds a 1600 show in hall 3 and a 2030 show in hall 9, so numbers 21 to 30 alternate
    // between the two halls.
    if (std::string(c.link) == "1001")
      for (int day = 0; day < 5; ++day) {
        exec("INSERT INTO shows VALUES(?,?,?,?,?,?,?,?)",
             {c.link, std::to_string(seq++), "3", "01", "F001", localDate(today, day), "1600",
              "5500"});
        exec("INSERT INTO shows VALUES(?,?,?,?,?,?,?,?)",
             {c.link, std::to_string(seq++), "9", "01", "F003", localDate(today, day), "2030",
              "7000"});
      }
  }

  // Accounts: passwords kept as salted hashes only.
  struct AccountSeed {
    const char *name, *pass, *mobile, *email;
  };
  const AccountSeed accounts[] = {{"testuser", "abc123", "13800138000", "testuser@example.com"},
                                  {"zhangsan", "zs123456", "13912345678", "zhangsan@example.com"},
                                  {"lisi", "ls123456", "13700137000", "lisi@example.com"}};
  for (auto& a : accounts) {
    // Each account gets its own salt and a random auth id, and only the hash of its password is
    // stored.
    std::string salt = newSalt();
    std::string authId = randomToken();
    exec("INSERT INTO accounts VALUES(?,?,?,?,?,?,?,?,?,?)",
         {a.name, salt, hashSecret(salt, a.pass), authId, a.email, "1990-01-01", "", "M", "", ""});
    // Type 2 credentials hold the account name, type 3 the mobile number, each as both identifier
    // and display name.
    exec("INSERT INTO credentials(account, type, identifier, display_name) VALUES(?,?,?,?)",
         {a.name, "2", a.name, a.name});
    exec("INSERT INTO credentials(account, type, identifier, display_name) VALUES(?,?,?,?)",
         {a.name, "3", a.mobile, a.mobile});
  }
  // A linked Sina Weibo account for the first user; its access token is a secret, hashed.
  {
    std::string salt = newSalt();
    // A type 5 credential whose token is stored only as a salted hash.
    exec("INSERT INTO credentials VALUES(?,?,?,?,?,?)",
         {"testuser", "5", "sina-10001", salt, hashSecret(salt, "sina-token-1"), "微博小影迷"});
  }
  // The QQ identity the application's own QQ key (resources/AppConfig) is granted belongs to the
  // first user, and so does the wallet user; the Sina Weibo identity of the application's key is
  // held by nobody, so its first sign-in is completed with an account ("214").
  exec("INSERT INTO credentials(account, type, identifier, display_name) VALUES(?,?,?,?)",
       {"testuser", "6", socialUid("6", "sandbox-qq-key"), "QQ小影迷"});
  // A type 7 credential that ties the first user to a fixed identifier, with no salt or hash.
  exec("INSERT INTO credentials(account, type, identifier, display_name) VALUES(?,?,?,?)",
       {"testuser", "7", "2088000000000001", "支付宝用户"});

  struct CardSeed {
    const char *no, *link, *pass, *grade, *discount, *balance, *points, *holder, *mobile;
  };
  const CardSeed cards[] = {
      {"8800000001", "1001", "258369", "金卡", "0.8", "50000", "1200", "测试用户", "13800138000"},
      {"8800000002", "1001", "147258", "银卡", "0.9", "1250", "300", "测试用户", "13800138000"},
      {"8800000003", "2001", "369147", "普通卡", "1", "0", "0", "张三", "13912345678"},
      // Cards of the card-section user: several cinemas, a count card (uses as hundreds of
      // cents), a cinema without wallet top-up, and an unbound card with a weak password.
      {"8800000004", "2001", "520520", "金卡", "0.85", "88800", "500", "李四", "13700137000"},
      {"8800000005", "4001", "520520", "十次卡", "1", "800", "0", "李四", "13700137000"},
      {"8800000006", "3001", "520520", "银卡", "0.9", "3000", "60", "李四", "13700137000"},
      {"8800000007", "1001", "111111", "银卡", "0.9", "2000", "0", "王五", "13600136000"}};
  // A top-up or spending keeps the balance it left; points records keep none.
  const std::string topUp =
      "INSERT INTO card_records(card_no, kind, amount_cents, at, note, balance_after_cents) "
      "VALUES(?,'recharge',?,?,?,?)";
  const std::string points =
      "INSERT INTO card_records(card_no, kind, amount_cents, at, note) VALUES(?,'points',?,?,?)";
  // Each card gets its own salt. Every card but 8800000001 gets a top-up of its whole balance
  // thirty days ago, recorded with that balance as the balance after, so its records agree with
  // its balance.
  for (auto& k : cards) {
    std::string salt = newSalt();
    exec("INSERT INTO member_cards VALUES(?,?,?,?,?,?,?,?,?,?)",
         {k.no, k.link, salt, hashSecret(salt, k.pass), k.grade, k.discount, k.balance, k.points,
          k.holder, k.mobile});
    // The first card's deposits and spending are its history below.
    if (std::string(k.no) != "8800000001")
      exec(topUp, {k.no, k.balance, localDate(today, -30), "开卡充值", k.balance});
    // Every card, the first one included, gets one points record of its point count, dated ten
    // days ago.
    exec(points, {k.no, k.points, localDate(today, -10), "消费积分"});
  }
  // Card holder data, top-up policies, a count card and card-paid orders and records over several
  // months (the details, holder form, top-up, records and orders screens branch on them).
  {
    std::string salt = newSalt();
    // A count card of cinema 1001 that is kept out of the list above, so it has no top-up or
    // points records.
    exec("INSERT INTO member_cards VALUES(?,?,?,?,?,?,?,?,?,?)",
         {"8800000021", "1001", salt, hashSecret(salt, "135246"), "次卡", "1", "1000", "0", "李四",
          "13700137000"});
    const char* details = "INSERT INTO card_details VALUES(?,?,?,?,?,?,?,?,?,?,?)";
    // Holder data for four cards. The policy ids match the card_policies rows below, and
    // 8800000021's count_card is Y.
    exec(details, {"8800000001", "440101199001011234", "广州市天河路208号", "1990-01-01",
                   "test@example.com", "020-38880001", "男", "N", "", "P1", "1"});
    exec(details, {"8800000002", "", "", "", "", "", "", "N", "", "P2", "5"});
    exec(details, {"8800000003", "", "", "", "", "", "女", "N", "", "P2", "1"});
    exec(details,
         {"8800000021", "44010119850505567X", "", "1985-05-05", "", "", "男", "Y", "5", "PC", "1"});
    // Top-up policies P1, P2 and PC, which the card_details rows above refer to.
    exec("INSERT INTO card_policies VALUES(?,?,?,?,?,?)", {"P1", "100", "10", "5", "12", "100"});
    exec("INSERT INTO card_policies VALUES(?,?,?,?,?,?)", {"P2", "50", "0", "0", "12", ""});
    exec("INSERT INTO card_policies VALUES(?,?,?,?,?,?)", {"PC", "30", "0", "0", "6", "30"});
    // The first card's history, oldest first, ending at its balance of 500.00: an opening deposit
    // and top-ups, and tickets paid between them (the refunded one paid back in full).
    for (const auto& [cents, day, note, after] :
         {std::tuple{"20000", -95, "开卡充值", "20000"}, std::tuple{"10000", -60, "充值", "30000"},
          std::tuple{"34000", -30, "充值", "64000"}, std::tuple{"5000", 0, "充值", "50000"}})
      exec(topUp, {"8800000001", cents, localDate(today, day), note, after});
    // Three points records, the newest of them dated today.
    for (const auto& [cents, day] :
         {std::pair{"80", -80}, std::pair{"35", -40}, std::pair{"12", 0}})
      exec(points, {"8800000001", cents, localDate(today, day), "消费积分"});
    struct Ord {
      const char* film;
      int day;
      const char* time;
      const char* tickets;
      const char* amt;
      const char* before;
      const char* refund;
      const char* flg;
    };
    for (const Ord& o : {Ord{"侏罗纪世界", -20, "1015", "1", "3500", "64000", "3500", "Y"},
                         Ord{"大圣归来", -1, "1400", "2", "7000", "64000", "0", "N"},
                         Ord{"星际穿越", 1, "1930", "2", "8000", "57000", "0", "N"},
                         Ord{"速度与激情", 3, "2000", "1", "4000", "49000", "0", "N"}}) {
      // Each order's after balance is before minus amt, and both marking columns get amt in whole
      // units (3500 gives 35), the refund column only for a refunded order. The chain matches the
      // top-ups: 64000 falls to 57000, 49000 and 45000 over the last three orders, and today's
      // top-up of 5000 ends at 50000.
      const int64_t amt = std::stoll(o.amt);
      exec("INSERT INTO card_orders VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)",
           {"8800000001", o.film, localDate(today, o.day), o.time, "银幕港天河影城", o.tickets,
            o.amt, o.before, std::to_string(std::stoll(o.before) - amt), o.refund,
            std::to_string(amt / 100), o.flg[0] == 'Y' ? std::to_string(amt / 100) : "0", o.flg});
    }
  }
  // The first account holds the first two cards and the third account holds three; 8800000003,
  // 8800000007 and 8800000021 are bound to no account here.
  exec("INSERT INTO card_relations VALUES(?,?)", {"testuser", "8800000001"});
  exec("INSERT INTO card_relations VALUES(?,?)", {"testuser", "8800000002"});
  for (const char* card : {"8800000004", "8800000005", "8800000006"})
    exec("INSERT INTO card_relations VALUES(?,?)", {"lisi", card});
  // The first user's favourite cinemas are 1001 and 2001.
  exec("INSERT INTO favourites VALUES(?,?)", {"testuser", "1001"});
  exec("INSERT INTO favourites VALUES(?,?)", {"testuser", "2001"});

  // A paid goods order of the first user, not yet picked up.
  exec("INSERT INTO pos_holds VALUES(?,?,?,?,?,?,?,?)",
       {"880000000001", "testuser", "101", "1001", "G01:1|G02:2", "6200", "N",
        std::to_string(today - 86400)});
  // Each hold's pass has its own row in pos_hold_passes.
  exec("INSERT INTO pos_hold_passes VALUES(?,?)", {"880000000001", "624913"});
  // The lines match the hold's goods text G01:1|G02:2 and its total: 3800 + 2 × 1200 = 6200.
  exec("INSERT INTO pos_hold_lines VALUES(?,?,?,?,?)",
       {"880000000001", "G01", "爆米花可乐套餐", "1", "3800"});
  exec("INSERT INTO pos_hold_lines VALUES(?,?,?,?,?)",
       {"880000000001", "G02", "可乐（大）", "2", "1200"});
  // Another user's goods orders, one picked up and one refunded, so every state an order's
  // detail names can be seen.
  for (const auto& [hold, status, pass, daysAgo] : {std::tuple{"880000000003", "Y", "351842", 3},
                                                    std::tuple{"880000000004", "C", "907316", 2}}) {
    // created is in epoch seconds, daysAgo days back. Status Y marks the picked-up order and C the
    // refunded one, against N for the order above.
    exec("INSERT INTO pos_holds VALUES(?,?,?,?,?,?,?,?)",
         {hold, "lisi", "201", "2001", "G03:1", "1800", status,
          std::to_string(today - daysAgo * 86400)});
    exec("INSERT INTO pos_hold_passes VALUES(?,?)", {hold, pass});
    exec("INSERT INTO pos_hold_lines VALUES(?,?,?,?,?)",
         {hold, "G03", "爆米花（中）", "1", "1800"});
  }

  // Two unused vouchers for cinema 1001, worth 4500 and 3000 cents.
  exec("INSERT INTO vouchers VALUES(?,?,?,?)", {"1234567890", "1001", "4500", "0"});
  exec("INSERT INTO vouchers VALUES(?,?,?,?)", {"1234567891", "1001", "3000", "0"});

  exec(
      "INSERT INTO events(city, cinema_link_id, title, summary, content, begin_date, end_date, "
      "picture) "
      "VALUES(?,?,?,?,?,?,?,?)",
      {"广州", "1001", "周二半价日", "每周二全天半价", "每周二凭会员卡购票享半价优惠。",
       localDate(today, -3), localDate(today, 30), "event1.png"});
  // The second dated event belongs to cinema 2001 and runs from yesterday to ten days on.
  exec(
      "INSERT INTO events(city, cinema_link_id, title, summary, content, begin_date, end_date, "
      "picture) "
      "VALUES(?,?,?,?,?,?,?,?)",
      {"北京", "2001", "新片首映礼", "星际归途首映", "首映当天购票赠送海报一张。",
       localDate(today, -1), localDate(today, 10), "event2.png"});
  // Events without dates, with only one of them, and ended ones (that one with its banner
  // picture only); HTML with a picture, a script and an iframe (the application shows only the
  // text and the picture).
  const std::string eventHtml =
      "<p style=\"color:#ffcc00\">会员专享</p><p>活动期间凭会员卡购票立减十元。</p>"
      "<img src=\"" +
      std::string("{base}") +
      "/static/event1.png\" width=\"300\" height=\"122\"/>"
      "<script>alert('x')</script><iframe "
      "src=\"http://example.invalid/\"></iframe><p>详情请咨询影院前台。</p>";
  // begin and end are strings so that an empty string can stand for a missing date.
  struct EventSeed {
    const char *city, *link, *title, *summary;
    std::string begin, end;
    const char* picture;
  };
  // Relative to today: one running, one with no dates, one starting in five days with no end, one
  // ending in three days with no start, and one that ended twenty days ago with no picture.
  const EventSeed events[] = {
      {"广州", "1001", "会员观影季", "全月立减", localDate(today, -10), localDate(today, 20),
       "event1.png"},
      {"广州", "1001", "长期优惠", "无限期", "", "", "event2.png"},
      {"广州", "1001", "暑期预告", "即将开始", localDate(today, 5), "", "event1.png"},
      {"广州", "1001", "年末清仓", "即将结束", "", localDate(today, 3), "event2.png"},
      {"广州", "1001", "春节特映", "已结束", localDate(today, -40), localDate(today, -20), ""},
  };
  // When the table starts empty, as it does during seeding, the seven events get ids 1 to 7 in
  // insertion order, since id is an INTEGER PRIMARY KEY.
  for (const auto& e : events)
    exec(
        "INSERT INTO events(city, cinema_link_id, title, summary, content, begin_date, end_date, "
        "picture) VALUES(?,?,?,?,?,?,?,?)",
        {e.city, e.link, e.title, e.summary, eventHtml, e.begin, e.end, e.picture});

  // 25 news items (more than two pages) and 15 magazines (two pages), the newest first.
  for (int i = 1; i <= 25; ++i) {
    const std::string n = std::to_string(i);
    // Item i is published i days ago, so item 1 is the newest. Odd items use news2.png and even
    // ones news1.png, and every fifth item has no picture. The first two titles are fixed and the
    // rest are numbered.
    exec("INSERT INTO news(title, content, published, picture) VALUES(?,?,?,?)",
         {i == 1   ? "银幕港新影城开业"
          : i == 2 ? "会员日活动公告"
                   : "院线资讯第" + n + "期",
          "<p>第" + n +
              "期院线资讯：本周新片与影城动态。</p>"
              "<p><span style=\"color:#ffcc00\">会员日积分双倍。</span></p>"
              "<img src=\"{base}/static/news" +
              std::to_string(i % 2 + 1) +
              ".png\" width=\"200\" height=\"150\"/>"
              "<script>document.write('x')</script><iframe "
              "src=\"http://example.invalid/\"></iframe>",
          localDate(today, -i), i % 5 == 0 ? "" : "news" + std::to_string(i % 2 + 1) + ".png"});
  }
  // The magazines' files are drawn in sandbox/StaticFiles.cpp, with these titles on their pages.
  for (int i = 1; i <= kMagazineCount; ++i)
    exec("INSERT INTO magazines(title, file, cover, published) VALUES(?,?,?,?)",
         {magazineTitle(i), magazineFile(i), i % 4 == 0 ? "" : "magazine1.png",
          localDate(today, -20 - i)});

  // Ten titles that the 32 ranks below reuse in turn.
  const char* rankTitles[] = {"星际归途", "深海迷踪", "长安十二时辰", "疾速追击", "冰雪奇遇",
                              "少年的你", "无名之辈", "流浪之心",     "银河守望", "风起时"};
  // Titles repeat every ten ranks, with the rank number appended from rank 11 on. Every seventh
  // rank has no cover. Box office is 98000000 divided by the rank, truncated: rank 3 gives
  // 32666666.00.
  for (int i = 1; i <= 32; ++i) {
    const std::string n = std::to_string(i);
    exec("INSERT INTO film_ranks VALUES(?,?,?,?)",
         {n, std::string(rankTitles[(i - 1) % 10]) + (i > 10 ? " " + n : ""),
          i % 7 == 0 ? "" : "news" + std::to_string(i % 2 + 1) + ".png",
          std::to_string(98000000 / i) + ".00"});
  }
  // A single operator row, with magazine1.png as its logo.
  exec("INSERT INTO operator_profile VALUES(?,?,?)",
       {"银幕港影院",
        "银幕港影院是一家连锁影院，在多个城市经营影城，提供数字放映、巨幕与会员服务。\n"
        "我们致力于为观众带来舒适的观影体验。",
        "magazine1.png"});
  // Start pictures in two screen sizes, valid from midnight yesterday to the last second of the
  // day thirty days from now.
  exec("INSERT INTO start_pictures(kind, file, begin_date, end_date) VALUES(?,?,?,?)",
       {"mobile_ST_640x1136", "start_640x1136.png", localDate(today, -1) + " 00:00:00",
        localDate(today, 30) + " 23:59:59"});
  exec("INSERT INTO start_pictures(kind, file, begin_date, end_date) VALUES(?,?,?,?)",
       {"mobile_ST_640x960", "start_640x960.png", localDate(today, -1) + " 00:00:00",
        localDate(today, 30) + " 23:59:59"});
  // The catalogue rows are added inside the same transaction, before the marker is written.
  seedCatalogue(db, today);
  // The marker holds the seed day. Its presence tells the constructor a file is seeded, and its
  // value is what loadSharedSeed checks.
  exec("INSERT INTO meta VALUES('seeded', ?)", {localDate(today)});
  // Every seed row becomes visible at once, or none does if anything above throws.
  tx.commit();
}

}  // namespace rg::sandbox
