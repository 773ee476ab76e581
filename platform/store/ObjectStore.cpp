#include "platform/store/ObjectStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/SharedInstances.h"
#include "platform/store/StoreRecovery.h"

namespace rg::store {

namespace {

bool fail(Error* error, int code, std::string description, std::string reason = {}) {
  if (error) *error = Error(kStoreErrorDomain, code, std::move(description), std::move(reason));
  return false;
}

// Names become quoted identifiers; they come from code, but keep them to a plain alphabet so no
// declaration can change what a statement does.
bool isPlainIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 128) return false;
  if (!((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

const char* columnType(AttributeType type) {
  switch (type) {
    case AttributeType::Text:
      return "TEXT";
    case AttributeType::Integer:
      return "INTEGER";
    case AttributeType::Double:
      return "REAL";
    case AttributeType::Date:
      return "INTEGER";  // nanoseconds since 1970: exact round trip
    case AttributeType::Boolean:
      return "INTEGER";
    case AttributeType::Binary:
      return "BLOB";
  }
  return "BLOB";
}

const char* typeName(AttributeType type) {
  switch (type) {
    case AttributeType::Text:
      return "text";
    case AttributeType::Integer:
      return "integer";
    case AttributeType::Double:
      return "double";
    case AttributeType::Date:
      return "date";
    case AttributeType::Boolean:
      return "boolean";
    case AttributeType::Binary:
      return "binary";
  }
  return "?";
}

std::int64_t dateToNanos(Date d) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d.time_since_epoch()).count();
}
Date nanosToDate(std::int64_t n) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(n)));
}

// The value as the attribute keeps it, or nothing when the types do not fit.
std::optional<StoreValue> coerce(AttributeType type, const StoreValue& value) {
  if (value.isNull()) return value;
  auto held = *value.type();
  if (held == type) return value;
  if (type == AttributeType::Double && held == AttributeType::Integer)
    return StoreValue(double(*value.integer()));
  if (type == AttributeType::Integer && held == AttributeType::Boolean)
    return StoreValue(*value.boolean() ? 1 : 0);
  if (type == AttributeType::Boolean && held == AttributeType::Integer)
    return StoreValue(*value.integer() != 0);
  return std::nullopt;
}

// The attribute's position, with `value` as the attribute keeps it in `out`; -1 (and an error)
// for an unknown attribute or a value of another type.
int coerceInto(const EntityDescription& entity, const std::string& attribute,
               const StoreValue& value, StoreValue& out, Error* error) {
  const int index = entity.indexOf(attribute);
  if (index < 0) {
    fail(error, kStoreErrorUnknownAttribute, "实体" + entity.name + "没有属性" + attribute);
    return -1;
  }
  const AttributeType type = entity.attributes[size_t(index)].type;
  if (value.isNull() || value.type() == type) {
    out = value;
    return index;
  }
  auto c = coerce(type, value);
  if (!c) {
    fail(error, kStoreErrorTypeMismatch,
         "属性" + entity.name + "." + attribute + "的类型是" + typeName(type));
    return -1;
  }
  out = std::move(*c);
  return index;
}

// One statement on the connection, finalised when it goes; its failure is left to the caller.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The columns the table has in the file (`schema` "main", or one attached); nothing when that
// cannot be asked.
std::optional<std::set<std::string>> columnsOf(sqlite3* db, const std::string& schema,
                                               const std::string& table) {
  Statement info(db, "PRAGMA " + schema + ".table_info(" + quoted(table) + ")");
  if (!info) return std::nullopt;
  std::set<std::string> columns;
  while (sqlite3_step(info.get()) == SQLITE_ROW)
    if (auto* name = sqlite3_column_text(info.get(), 1))
      columns.insert(reinterpret_cast<const char*>(name));
  return columns;
}

// A request's equal values as the WHERE clause of its entity's table.
struct Where {
  std::string sql;                                          // empty, or " WHERE ..."
  std::vector<std::pair<AttributeType, StoreValue>> bound;  // its parameters, in order
  std::vector<std::pair<size_t, StoreValue>> equal;         // by attribute position, null included
};

// Nothing (and an error) for an unknown attribute or a value of another type.
std::optional<Where> whereOf(const EntityDescription& entity,
                             const std::vector<std::pair<std::string, StoreValue>>& equals,
                             Error* error) {
  Where where;
  for (const auto& [name, value] : equals) {
    StoreValue v;
    const int index = coerceInto(entity, name, value, v, error);
    if (index < 0) return std::nullopt;
    where.equal.emplace_back(size_t(index), v);
    where.sql += (where.sql.empty() ? " WHERE " : " AND ") + quoted(name) +
                 (v.isNull() ? " IS NULL" : " = ?");
    if (!v.isNull()) where.bound.emplace_back(entity.attributes[size_t(index)].type, std::move(v));
  }
  return where;
}

int bindValue(sqlite3_stmt* stmt, int index, AttributeType type, const StoreValue& value) {
  if (value.isNull()) return sqlite3_bind_null(stmt, index);
  switch (type) {
    case AttributeType::Text: {
      auto* s = value.text();
      return sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case AttributeType::Integer:
      return sqlite3_bind_int64(stmt, index, *value.integer());
    case AttributeType::Double:
      return sqlite3_bind_double(stmt, index, *value.real());
    case AttributeType::Date:
      return sqlite3_bind_int64(stmt, index, dateToNanos(*value.date()));
    case AttributeType::Boolean:
      return sqlite3_bind_int64(stmt, index, *value.boolean() ? 1 : 0);
    case AttributeType::Binary: {
      static const std::uint8_t empty = 0;  // a null pointer would bind NULL, not an empty blob
      auto* b = value.bytes();
      return sqlite3_bind_blob64(stmt, index, b->empty() ? &empty : b->data(), b->size(),
                                 SQLITE_TRANSIENT);
    }
  }
  return SQLITE_MISUSE;
}

StoreValue readColumn(sqlite3_stmt* stmt, int column, AttributeType type) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return {};
  switch (type) {
    case AttributeType::Text: {
      auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      return std::string(p ? p : "", sqlite3_column_bytes(stmt, column));
    }
    case AttributeType::Integer:
      return StoreValue(static_cast<long long>(sqlite3_column_int64(stmt, column)));
    case AttributeType::Double:
      return sqlite3_column_double(stmt, column);
    case AttributeType::Date:
      return nanosToDate(sqlite3_column_int64(stmt, column));
    case AttributeType::Boolean:
      return sqlite3_column_int64(stmt, column) != 0;
    case AttributeType::Binary: {
      auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, column));
      int n = sqlite3_column_bytes(stmt, column);
      return Bytes(p, p + n);
    }
  }
  return {};
}

struct SharedStore {
  std::shared_ptr<ObjectStore> store;
  std::function<std::shared_ptr<ObjectStore>()> opener;  // not yet called
  std::function<std::shared_ptr<ObjectStore>()> failed;  // called, and gave no store
};

SharedStore& sharedStore() {
  static SharedStore shared;
  static const bool registered = (registerSharedReset("ObjectStore", [] { shared = {}; }), true);
  (void)registered;
  return shared;
}

}  // namespace

// ---- StoreValue ---------------------------------------------------------------------------

std::optional<AttributeType> StoreValue::type() const {
  switch (v_.index()) {
    case 1:
      return AttributeType::Text;
    case 2:
      return AttributeType::Integer;
    case 3:
      return AttributeType::Double;
    case 4:
      return AttributeType::Date;
    case 5:
      return AttributeType::Boolean;
    case 6:
      return AttributeType::Binary;
    default:
      return std::nullopt;
  }
}

std::optional<std::int64_t> StoreValue::integer() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  return std::nullopt;
}
std::optional<double> StoreValue::real() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v_)) return double(*i);
  return std::nullopt;
}
std::optional<Date> StoreValue::date() const {
  if (auto* d = std::get_if<Date>(&v_)) return *d;
  return std::nullopt;
}
std::optional<bool> StoreValue::boolean() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

const AttributeDescription* EntityDescription::attribute(const std::string& n) const {
  const int i = indexOf(n);
  return i < 0 ? nullptr : &attributes[size_t(i)];
}

int EntityDescription::indexOf(const std::string& n) const {
  for (size_t i = 0; i < attributes.size(); ++i)
    if (attributes[i].name == n) return int(i);
  return -1;
}

const EntityDescription* ModelDescription::entity(const std::string& n) const {
  for (auto& e : entities)
    if (e.name == n) return &e;
  return nullptr;
}

// ---- ManagedObject ------------------------------------------------------------------------

ManagedObject::ManagedObject(std::shared_ptr<const EntityDescription> entity, std::int64_t id,
                             std::weak_ptr<ObjectStore> store, std::vector<StoreValue> values)
    : entity_(std::move(entity)), id_(id), store_(std::move(store)), values_(std::move(values)) {
  values_.resize(entity_->attributes.size());
}

const StoreValue& ManagedObject::value(const std::string& attribute) const {
  static const StoreValue null;
  const int i = entity_->indexOf(attribute);
  return i < 0 ? null : values_[size_t(i)];
}

bool ManagedObject::setValue(const std::string& attribute, StoreValue value, Error* error) {
  RG_ASSERT_MAIN_THREAD();
  if (deleted_) return fail(error, kStoreErrorDeleted, "该对象已被删除");
  StoreValue v;
  const int index = coerceInto(*entity_, attribute, value, v, error);
  if (index < 0) return false;
  auto& slot = values_[size_t(index)];
  if (slot == v) return true;
  slot = std::move(v);
  if (auto store = store_.lock()) store->markDirty(shared_from_this());
  return true;
}

std::string ManagedObject::text(const std::string& a, const std::string& fallback) const {
  auto* t = value(a).text();
  return t ? *t : fallback;
}
std::int64_t ManagedObject::integer(const std::string& a, std::int64_t fallback) const {
  return value(a).integer().value_or(fallback);
}
double ManagedObject::real(const std::string& a, double fallback) const {
  return value(a).real().value_or(fallback);
}
bool ManagedObject::boolean(const std::string& a, bool fallback) const {
  return value(a).boolean().value_or(fallback);
}
std::optional<Date> ManagedObject::date(const std::string& a) const { return value(a).date(); }
Bytes ManagedObject::bytes(const std::string& a) const {
  auto* b = value(a).bytes();
  return b ? *b : Bytes{};
}

// ---- ObjectStore --------------------------------------------------------------------------

// What the store keeps per entity: its declaration, the objects someone holds (so a fetch
// answers the same object for the same record) and the statements that write a whole record.
struct EntityState {
  std::shared_ptr<const EntityDescription> description;
  std::unordered_map<std::int64_t, std::weak_ptr<ManagedObject>> live;
  // Inserts forget the records nobody holds once `live` has grown to this size: records made and
  // dropped (a cache filled) would otherwise keep their memory until the next fetch.
  size_t sweepAt = 64;
  sqlite3_stmt* insert = nullptr;  // every attribute, in declaration order
  sqlite3_stmt* update = nullptr;  // every attribute, then the row id
};

struct ObjectStore::Impl {
  sqlite3* db = nullptr;
  ModelDescription model;
  std::string path;
  std::map<std::string, EntityState, std::less<>> entities;
  std::map<std::string, sqlite3_stmt*> statements;
  bool inTransaction = false;
  bool opened = false;    // the file opened as a store: a failure from here on is a statement's
  bool unusable = false;  // a statement found the file no store
  // Objects with attribute changes not yet written into the transaction.
  std::vector<ObjectPtr> dirty;
  // What was written since the last COMMIT that succeeded, in the order it was done. A
  // transaction that SQLite rolls back (a COMMIT refused for room, an I/O error) loses all of it
  // in the file; the next transaction does it again first (`redo`), so no save reports a change
  // done before it is on disk.
  struct Written {
    enum class Kind { Insert, Update, Delete, DeleteAll } kind;
    ObjectPtr object;     // Insert, Update
    std::string entity;   // Delete, DeleteAll
    std::int64_t id = 0;  // Delete
  };
  std::vector<Written> unsaved;
  bool redo = false;

  ~Impl() {
    for (auto& [sql, stmt] : statements) sqlite3_finalize(stmt);
    for (auto& [name, state] : entities) {
      sqlite3_finalize(state.insert);
      sqlite3_finalize(state.update);
    }
    if (db) {
      // Only what a failed commit left open is rolled back here.
      if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close_v2(db);
    }
  }

  bool sqlFail(Error* error, const std::string& what) {
    const std::string reason = db ? sqlite3_errmsg(db) : "no database";
    verdict(reason + " (" + what + ")");
    followRollback();
    return fail(error, kStoreErrorSQL, what + "失败", reason);
  }

  bool exec(const std::string& sql, Error* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      std::string reason = message ? message : "";
      sqlite3_free(message);
      verdict(reason + " (" + sql + ")");
      followRollback();
      return fail(error, kStoreErrorSQL, "数据库语句执行失败", reason);
    }
    return true;
  }

  // After a failure: when SQLite has rolled the open transaction back, what it held is to be
  // done again, and the objects it wrote are changed again until then.
  void followRollback() {
    if (!inTransaction || !db || !sqlite3_get_autocommit(db)) return;
    inTransaction = false;
    redo = true;
    for (const auto& w : unsaved)
      if (w.object && !w.object->deleted_ && !w.object->dirty_) {
        w.object->dirty_ = true;
        dirty.push_back(w.object);
      }
  }

  // Does again, in the transaction just begun, what a rolled-back one held: records inserted are
  // inserted again under their ids, with their values as they are now (changes are written by
  // the flush that follows), and deletes are done again.
  bool redoUnsaved(Error* error) {
    for (const auto& w : unsaved) {
      bool ok = true;
      if (w.kind == Written::Kind::Insert && !w.object->deleted_) {
        const auto& e = *w.object->entity_;
        std::string columns = "\"_pk\"", marks = "?";
        for (const auto& a : e.attributes) {
          columns += ", " + quoted(a.name);
          marks += ", ?";
        }
        auto* stmt = prepare(
            "INSERT INTO " + quoted(e.name) + " (" + columns + ") VALUES (" + marks + ")", error);
        ok = stmt && sqlite3_bind_int64(stmt, 1, w.object->id_) == SQLITE_OK;
        for (size_t k = 0; ok && k < e.attributes.size(); ++k)
          ok = bindValue(stmt, int(k) + 2, e.attributes[k].type, w.object->values_[k]) == SQLITE_OK;
        ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
        if (stmt && !ok) sqlFail(error, "插入" + e.name);
      } else if (w.kind == Written::Kind::Delete || w.kind == Written::Kind::DeleteAll) {
        const bool one = w.kind == Written::Kind::Delete;
        auto* stmt =
            prepare("DELETE FROM " + quoted(w.entity) + (one ? " WHERE \"_pk\" = ?" : ""), error);
        ok = stmt && (!one || sqlite3_bind_int64(stmt, 1, w.id) == SQLITE_OK) &&
             sqlite3_step(stmt) == SQLITE_DONE;
        if (stmt && !ok) sqlFail(error, "Deleting from " + w.entity);
      }
      if (!ok) {
        // Nothing of it half done: all of it again in the next transaction.
        if (inTransaction) {
          sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
          inTransaction = false;
        }
        return false;
      }
    }
    redo = false;
    return true;
  }

  // `object` was written into the open transaction.
  void written(Written::Kind kind, const ObjectPtr& object) {
    if (object->unsaved_) return;
    object->unsaved_ = true;
    unsaved.push_back({kind, object, {}, 0});
  }

  // A statement of the open store failed: when SQLite's answer is a verdict on the file, it is
  // set aside at the next start. Until then nothing more is written into the file itself.
  void verdict(const std::string& why) {
    if (!opened || unusable || !isVerdictOnFile(db)) return;
    unusable = true;
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_wal_autocheckpoint(db, 0);
    markStoreFileUnusable(path, why);
  }

  // What the run asks to write once it has a verdict on the file: refused, so that nothing new
  // goes into a file that is to be set aside.
  bool refused(Error* error) const {
    return fail(error, kStoreErrorUnreadable, "数据存储文件无法读取，不再写入：" + path,
                "the file was found unreadable; it is set aside at the next start");
  }

  // A cached statement, reset and with its bindings cleared.
  sqlite3_stmt* prepare(const std::string& sql, Error* error) {
    auto it = statements.find(sql);
    if (it != statements.end()) {
      sqlite3_reset(it->second);
      sqlite3_clear_bindings(it->second);
      return it->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
        SQLITE_OK) {
      sqlFail(error, "准备数据库语句");
      return nullptr;
    }
    statements.emplace(sql, stmt);
    return stmt;
  }

  bool begin(Error* error) {
    if (inTransaction) return true;
    if (!exec("BEGIN IMMEDIATE", error)) return false;
    inTransaction = true;
    return !redo || redoUnsaved(error);
  }

  bool commit(Error* error) {
    if (!flush(error)) return false;
    if (!inTransaction) return true;
    if (unusable) return refused(error);
    // A failed COMMIT may have rolled back already (exec follows what SQLite says); if not, the
    // transaction stays open, and the next save commits it.
    if (!exec("COMMIT", error)) return false;
    inTransaction = false;
    for (const auto& w : unsaved)
      if (w.object) w.object->unsaved_ = false;
    unsaved.clear();
    return true;
  }

  EntityState* entity(const std::string& name, Error* error) {
    auto it = entities.find(name);
    if (it == entities.end()) {
      fail(error, kStoreErrorUnknownEntity, "未知实体" + name);
      return nullptr;
    }
    return &it->second;
  }

  // One of an entity's whole-record statements, prepared on first use, and reset; every one of
  // its parameters is bound at each use.
  sqlite3_stmt* recordStatement(sqlite3_stmt*& slot, const std::string& sql, Error* error) {
    if (slot) {
      sqlite3_reset(slot);
      return slot;
    }
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr) !=
        SQLITE_OK) {
      sqlite3_finalize(slot);
      slot = nullptr;
      sqlFail(error, "准备数据库语句");
    }
    return slot;
  }

  sqlite3_stmt* insertStatement(EntityState& state, Error* error) {
    if (state.insert) return recordStatement(state.insert, {}, error);
    const auto& e = *state.description;
    std::string sql;
    if (e.attributes.empty()) {
      sql = "INSERT INTO " + quoted(e.name) + " DEFAULT VALUES";
    } else {
      std::string columns, marks;
      for (auto& a : e.attributes) {
        columns += (columns.empty() ? "" : ", ") + quoted(a.name);
        marks += marks.empty() ? "?" : ", ?";
      }
      sql = "INSERT INTO " + quoted(e.name) + " (" + columns + ") VALUES (" + marks + ")";
    }
    return recordStatement(state.insert, sql, error);
  }

  sqlite3_stmt* updateStatement(EntityState& state, Error* error) {
    if (state.update) return recordStatement(state.update, {}, error);
    const auto& e = *state.description;
    std::string sql = "UPDATE " + quoted(e.name) + " SET ";
    for (size_t k = 0; k < e.attributes.size(); ++k)
      sql += (k ? ", " : "") + quoted(e.attributes[k].name) + " = ?";
    sql += " WHERE \"_pk\" = ?";
    return recordStatement(state.update, sql, error);
  }

  bool flush(Error* error) {
    if (dirty.empty() && !redo) return true;
    if (unusable) return refused(error);
    if (!begin(error)) return false;
    auto pending = std::move(dirty);
    dirty.clear();
    for (size_t i = 0; i < pending.size(); ++i) {
      auto& o = pending[i];
      o->dirty_ = false;
      if (o->deleted_) continue;
      auto& e = *o->entity_;
      auto* stmt = updateStatement(entities.find(e.name)->second, error);
      bool ok = stmt != nullptr;
      for (size_t k = 0; ok && k < e.attributes.size(); ++k)
        ok = bindValue(stmt, int(k) + 1, e.attributes[k].type, o->values_[k]) == SQLITE_OK;
      ok = ok && sqlite3_bind_int64(stmt, int(e.attributes.size()) + 1, o->id_) == SQLITE_OK;
      ok = ok && sqlite3_step(stmt) == SQLITE_DONE;
      if (ok) written(Written::Kind::Update, o);
      if (!ok) {
        if (stmt) sqlFail(error, "写入" + e.name);
        // Keep what was not written for the next attempt (a rollback may have kept this one).
        if (!o->dirty_) {
          o->dirty_ = true;
          dirty.push_back(o);
        }
        for (size_t j = i + 1; j < pending.size(); ++j) dirty.push_back(pending[j]);
        return false;
      }
    }
    return true;
  }
};

namespace {

// Opens the file and makes the schema: a table per entity, a column per attribute. On failure,
// `unusable` tells whether the file itself is no store (read before the connection goes, whose
// rollback would replace SQLite's answer). Until it has opened, the connection closes without a
// checkpoint: a file that fails keeps its -wal beside it, as it was.
std::unique_ptr<ObjectStore::Impl> openFile(const ModelDescription& model, const std::string& path,
                                            Error* error, bool& unusable) {
  auto impl = std::make_unique<ObjectStore::Impl>();
  impl->path = path;
  const auto failed = [&] {
    unusable = isVerdictOnFile(impl->db);
    return nullptr;
  };
  if (sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    fail(error, kStoreErrorOpen, "未能打开数据存储：" + path,
         impl->db ? sqlite3_errmsg(impl->db) : "");
    return failed();
  }
  sqlite3_extended_result_codes(impl->db, 1);
  sqlite3_db_config(impl->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // WAL with full syncs: a committed save survives a crash or power loss. A garbled file is
  // found out here, at the first statement that reads it, not by sqlite3_open_v2.
  if (!impl->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", error)) return failed();

  if (!impl->exec("BEGIN IMMEDIATE", error)) return failed();
  for (auto& e : model.entities) {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + quoted(e.name) +
                      " (\"_pk\" INTEGER PRIMARY KEY AUTOINCREMENT";
    for (auto& a : e.attributes) sql += ", " + quoted(a.name) + " " + columnType(a.type);
    sql += ")";
    if (!impl->exec(sql, error)) return failed();  // the Impl rolls back

    const auto existing = columnsOf(impl->db, "main", e.name);
    if (!existing) {
      impl->sqlFail(error, "读取数据结构");
      return failed();
    }
    for (auto& a : e.attributes)
      if (!existing->count(a.name) && !impl->exec("ALTER TABLE " + quoted(e.name) + " ADD COLUMN " +
                                                      quoted(a.name) + " " + columnType(a.type),
                                                  error))
        return failed();
  }
  if (!impl->exec("COMMIT", error)) return failed();
  sqlite3_db_config(impl->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  impl->opened = true;
  return impl;
}

// Takes into the new store's file (`db`) the records `carried` asks for from `readable`, a copy
// of the file set aside, under their record ids; `aside` names that file in the log. The records
// are found by a scan in record order and, when a page stops it, by one from the other end; each
// is then read by its id, so a record on a page that cannot be read is left behind alone. All is
// read before anything is written: a damaged page is never met inside the write. A record whose
// id the new file holds already (carried by an earlier start) is taken once. True once done:
// committed, or nothing of the copy can be read; false when the write could not be made.
bool carryInto(sqlite3* db, const ModelDescription& model, const std::string& readable,
               const std::vector<FetchRequest>& carried, const std::string& aside) {
  const std::string from = "the local store set aside as " + aside;
  Statement attach(db, "ATTACH DATABASE ?1 AS carried");
  if (!attach ||
      sqlite3_bind_text(attach.get(), 1, readable.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_step(attach.get()) != SQLITE_DONE) {
    const bool unreadable = isVerdictOnFile(db);
    log("WARN", (unreadable ? "nothing is carried from " : "nothing is carried yet from ") + from +
                    ": " + sqlite3_errmsg(db) + (unreadable ? "" : "; a later start carries it"));
    return unreadable;
  }
  struct Rows {
    std::string entity, insert;
    std::vector<std::vector<sqlite3_value*>> rows;
    bool damaged = false;
  };
  std::vector<Rows> found;
  for (const auto& request : carried) {
    const EntityDescription* entity = model.entity(request.entity);
    if (!entity) continue;
    const std::string table = quoted(entity->name);
    // The columns of the table in the file carried from.
    const std::set<std::string> had =
        columnsOf(db, "carried", entity->name).value_or(std::set<std::string>{});
    std::string columns = "\"_pk\"", marks = "?";
    for (const auto& a : entity->attributes)
      if (had.count(a.name)) {
        columns += ", " + quoted(a.name);
        marks += ", ?";
      }
    const auto where = whereOf(*entity, request.equals, nullptr);
    if (!where || !had.count("_pk") ||
        !std::all_of(where->equal.begin(), where->equal.end(), [&](const auto& e) {
          return had.count(entity->attributes[e.first].name) > 0;
        }))
      continue;
    Rows rows{entity->name,
              "INSERT OR IGNORE INTO main." + table + " (" + columns + ") VALUES (" + marks + ")",
              {}};
    std::set<std::int64_t> ids;
    for (const char* direction : {"ASC", "DESC"}) {
      Statement scan(db, "SELECT \"_pk\" FROM carried." + table + where->sql +
                             " ORDER BY \"_pk\" " + direction);
      for (size_t i = 0; scan && i < where->bound.size(); ++i)
        bindValue(scan.get(), int(i) + 1, where->bound[i].first, where->bound[i].second);
      int rc = SQLITE_ERROR;
      while (scan && (rc = sqlite3_step(scan.get())) == SQLITE_ROW)
        if (!ids.insert(sqlite3_column_int64(scan.get(), 0)).second) break;  // met the first scan
      if (rc == SQLITE_DONE || rc == SQLITE_ROW) break;
      rows.damaged = true;
    }
    Statement read(db, "SELECT " + columns + " FROM carried." + table + " WHERE \"_pk\" = ?");
    for (const std::int64_t id : ids) {
      if (!read) break;
      sqlite3_reset(read.get());
      sqlite3_bind_int64(read.get(), 1, id);
      if (sqlite3_step(read.get()) != SQLITE_ROW) {
        rows.damaged = true;
        continue;
      }
      std::vector<sqlite3_value*> values;
      for (int k = 0; k < sqlite3_column_count(read.get()); ++k)
        values.push_back(sqlite3_value_dup(sqlite3_column_value(read.get(), k)));
      rows.rows.push_back(std::move(values));
    }
    found.push_back(std::move(rows));
  }
  sqlite3_exec(db, "DETACH DATABASE carried", nullptr, nullptr, nullptr);

  const bool began = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  // What is told, one line per entity however many requests asked for it.
  struct Told {
    std::string entity;
    size_t taken = 0;
    bool damaged = false;
  };
  std::vector<Told> told;
  for (auto& rows : found) {
    auto it = std::find_if(told.begin(), told.end(),
                           [&](const Told& t) { return t.entity == rows.entity; });
    if (it == told.end()) it = told.insert(told.end(), Told{rows.entity});
    it->damaged = it->damaged || rows.damaged;
    Statement insert(db, rows.insert);
    for (auto& values : rows.rows) {
      if (began && insert) {
        sqlite3_reset(insert.get());
        for (size_t k = 0; k < values.size(); ++k)
          sqlite3_bind_value(insert.get(), int(k) + 1, values[k]);
        if (sqlite3_step(insert.get()) == SQLITE_DONE && sqlite3_changes(db) == 1) ++it->taken;
      }
      for (auto* v : values) sqlite3_value_free(v);
    }
  }
  if (began) reachedSetAsideStep(SetAsideStep::Committing);
  if (!began || sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    log("WARN", "nothing is carried yet from " + from + ": " + sqlite3_errmsg(db) +
                    "; a later start carries it");
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  reachedSetAsideStep(SetAsideStep::Carried);
  for (const auto& t : told)
    if (t.taken || t.damaged)
      log(t.damaged ? "WARN" : "INFO",
          std::to_string(t.taken) + " " + t.entity + " records carried from " + from +
              (t.damaged ? "; what a damaged page holds is left there" : ""));
  return true;
}

}  // namespace

ObjectStore::ObjectStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ObjectStore::~ObjectStore() {
  // Letting go of the store is an orderly end: what was changed is kept. Only a process that
  // dies loses the changes since the last save.
  if (impl_ && impl_->db) impl_->commit(nullptr);
}

std::shared_ptr<ObjectStore> ObjectStore::shared() {
  SharedStore& shared = sharedStore();
  if (shared.opener) {
    RG_ASSERT_MAIN_THREAD();
    // Taken first: a caller reached again while it opens finds no store rather than looping.
    auto open = std::move(shared.opener);
    shared.opener = nullptr;
    shared.store = open();
    if (!shared.store) shared.failed = std::move(open);
  }
  return shared.store;
}
std::shared_ptr<ObjectStore> ObjectStore::openSharedAgain() {
  SharedStore& shared = sharedStore();
  if (!shared.store && shared.failed) {
    RG_ASSERT_MAIN_THREAD();
    shared.opener = std::move(shared.failed);
    shared.failed = nullptr;
  }
  return ObjectStore::shared();
}
std::shared_ptr<ObjectStore> ObjectStore::sharedIfOpen() { return sharedStore().store; }
void ObjectStore::setShared(std::shared_ptr<ObjectStore> store) {
  sharedStore() = {std::move(store), nullptr, nullptr};
}
void ObjectStore::setSharedOpener(std::function<std::shared_ptr<ObjectStore>()> open) {
  sharedStore() = {nullptr, std::move(open), nullptr};
}

std::string ObjectStore::pathFor(const std::string& fileName) {
  if (!fileName.empty() && fileName[0] == '/') return fileName;
  return paths::join(paths::documentsDir(), fileName);
}

const ModelDescription& ObjectStore::model() const { return impl_->model; }
const std::string& ObjectStore::path() const { return impl_->path; }

std::shared_ptr<ObjectStore> ObjectStore::open(ModelDescription model, const std::string& fileName,
                                               Error* error,
                                               const std::vector<FetchRequest>& carried) {
  RG_ASSERT_MAIN_THREAD();
  // Declarations first: a bad one is a programming error worth a clear message.
  std::set<std::string> entityNames;
  for (auto& e : model.entities) {
    if (!isPlainIdentifier(e.name) || !entityNames.insert(e.name).second) {
      fail(error, kStoreErrorBadDeclaration, "实体名称无效或重复：" + e.name);
      return nullptr;
    }
    std::set<std::string> names;
    for (auto& a : e.attributes)
      if (!isPlainIdentifier(a.name) || !names.insert(a.name).second) {
        fail(error, kStoreErrorBadDeclaration, "属性名称无效或重复：" + e.name + "." + a.name);
        return nullptr;
      }
  }
  if (fileName.empty()) {
    fail(error, kStoreErrorOpen, "缺少数据存储文件名");
    return nullptr;
  }

  const std::string path = pathFor(fileName);
  if (fileName[0] != '/' && !paths::createDirectories(paths::documentsDir(), error)) return nullptr;
  std::unique_ptr<Impl> impl;
  Error failure;
  if (!openStoreFile(
          path,
          [&](Error& e, bool& unusable) {
            impl = openFile(model, path, &e, unusable);
            return impl != nullptr;
          },
          failure,
          carried.empty()
              ? StoreFileCarrier{}
              : [&](const std::string& readable,
                    const std::string&
                        aside) { return carryInto(impl->db, model, readable, carried, aside); })) {
    if (error) *error = failure;
    return nullptr;
  }
  removeCopiesOfEndedOpens(path);
  for (auto& e : model.entities)
    impl->entities[e.name].description = std::make_shared<const EntityDescription>(e);
  impl->model = std::move(model);
  return std::make_shared<ObjectStore>(std::move(impl));
}

ObjectPtr ObjectStore::insert(const std::string& entityName,
                              const std::vector<std::pair<std::string, StoreValue>>& values,
                              Error* error) {
  RG_ASSERT_MAIN_THREAD();
  auto& d = *impl_;
  EntityState* state = d.entity(entityName, error);
  if (!state) return nullptr;
  const auto& entity = state->description;
  std::vector<StoreValue> initial(entity->attributes.size());
  for (auto& [name, value] : values) {
    StoreValue v;
    const int index = coerceInto(*entity, name, value, v, error);
    if (index < 0) return nullptr;
    initial[size_t(index)] = std::move(v);
  }
  if (d.unusable) {
    d.refused(error);
    return nullptr;
  }
  if (!d.begin(error)) return nullptr;

  // Every attribute is written, the ones not given as null: one statement per entity.
  auto* stmt = d.insertStatement(*state, error);
  if (!stmt) return nullptr;
  for (size_t k = 0; k < initial.size(); ++k)
    if (bindValue(stmt, int(k) + 1, entity->attributes[k].type, initial[k]) != SQLITE_OK) {
      d.sqlFail(error, "绑定数值");
      return nullptr;
    }
  if (sqlite3_step(stmt) != SQLITE_DONE) {
    d.sqlFail(error, "插入" + entity->name);
    return nullptr;
  }
  auto object = std::make_shared<ManagedObject>(entity, sqlite3_last_insert_rowid(d.db),
                                                weak_from_this(), std::move(initial));
  d.written(Impl::Written::Kind::Insert, object);
  auto& live = state->live;
  live[object->id_] = object;
  if (live.size() >= state->sweepAt) {
    std::erase_if(live, [](auto& entry) { return entry.second.expired(); });
    state->sweepAt = std::max<size_t>(64, live.size() * 2);
  }
  return object;
}

std::vector<ObjectPtr> ObjectStore::fetch(const FetchRequest& request, Error* error) {
  RG_ASSERT_MAIN_THREAD();
  auto& d = *impl_;
  EntityState* state = d.entity(request.entity, error);
  if (!state) return {};
  const auto& entity = state->description;
  const auto where = whereOf(*entity, request.equals, error);
  if (!where) return {};
  std::vector<std::pair<size_t, bool>> sortedBy;  // attribute position, ascending
  std::string order = " ORDER BY ";
  for (auto& s : request.sortBy) {
    const int index = entity->indexOf(s.attribute);
    if (index < 0) {
      fail(error, kStoreErrorUnknownAttribute,
           "实体" + entity->name + "没有排序属性" + s.attribute);
      return {};
    }
    sortedBy.emplace_back(size_t(index), s.ascending);
    order += quoted(s.attribute) + (s.ascending ? " ASC, " : " DESC, ");
  }
  order += "\"_pk\" ASC";

  // What cannot be written now stays with its objects, and is answered from them below.
  d.flush(nullptr);
  std::string sql = "SELECT \"_pk\"";
  for (auto& a : entity->attributes) sql += ", " + quoted(a.name);
  sql += " FROM " + quoted(entity->name) + where->sql + order;
  auto* stmt = d.prepare(sql, error);
  if (!stmt) return {};
  for (size_t i = 0; i < where->bound.size(); ++i)
    if (bindValue(stmt, int(i) + 1, where->bound[i].first, where->bound[i].second) != SQLITE_OK) {
      d.sqlFail(error, "绑定数值");
      return {};
    }

  std::vector<ObjectPtr> result;
  auto& live = state->live;
  const size_t columns = entity->attributes.size();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::int64_t id = sqlite3_column_int64(stmt, 0);
    auto [slot, added] = live.try_emplace(id);
    if (!added) {
      if (auto held = slot->second.lock()) {
        result.push_back(std::move(held));
        continue;
      }
    }
    auto object = std::make_shared<ManagedObject>(entity, id, weak_from_this());
    for (size_t k = 0; k < columns; ++k)
      object->values_[k] = readColumn(stmt, int(k) + 1, entity->attributes[k].type);
    slot->second = object;
    result.push_back(std::move(object));
  }
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) {
    d.sqlFail(error, "读取" + entity->name);
    return {};
  }
  // Forget records nobody holds any more.
  std::erase_if(live, [](auto& entry) { return entry.second.expired(); });
  answerUnwritten(entity->name, where->equal, sortedBy, result);
  return result;
}

void ObjectStore::answerUnwritten(const std::string& entity,
                                  const std::vector<std::pair<size_t, StoreValue>>& equal,
                                  const std::vector<std::pair<size_t, bool>>& sortedBy,
                                  std::vector<ObjectPtr>& found) const {
  std::vector<ObjectPtr> changed;
  for (const auto& o : impl_->dirty)
    if (!o->deleted_ && o->entityName() == entity) changed.push_back(o);
  if (changed.empty()) return;
  const auto matches = [&](const ManagedObject& o) {
    return std::all_of(equal.begin(), equal.end(),
                       [&](const auto& e) { return o.values_[e.first] == e.second; });
  };
  std::erase_if(found, [&](const ObjectPtr& o) { return o->dirty_ && !matches(*o); });
  for (const auto& o : changed)
    if (matches(*o) && std::find(found.begin(), found.end(), o) == found.end()) found.push_back(o);
  // In the order the file answers in: the sort's attributes (null first), then the record id.
  std::stable_sort(found.begin(), found.end(), [&](const ObjectPtr& a, const ObjectPtr& b) {
    for (const auto& [k, ascending] : sortedBy) {
      const StoreValue &x = a->values_[k], &y = b->values_[k];
      if (x == y) continue;
      return ascending ? x < y : y < x;
    }
    return a->id_ < b->id_;
  });
}

std::vector<ObjectPtr> ObjectStore::fetchAll(const std::string& entity,
                                             std::vector<SortDescriptor> sortBy, Error* error) {
  return fetch(FetchRequest{entity, {}, std::move(sortBy)}, error);
}

std::optional<std::int64_t> ObjectStore::count(const FetchRequest& request, Error* error) {
  RG_ASSERT_MAIN_THREAD();
  auto& d = *impl_;
  EntityState* state = d.entity(request.entity, error);
  if (!state) return std::nullopt;
  const auto& entity = state->description;
  const auto where = whereOf(*entity, request.equals, error);
  if (!where) return std::nullopt;
  d.flush(nullptr);
  // Changes not written are counted as they are now, from the records themselves.
  if (std::any_of(d.dirty.begin(), d.dirty.end(),
                  [&](const ObjectPtr& o) { return o->entityName() == entity->name; })) {
    Error failed;
    const auto found = fetch(FetchRequest{request.entity, request.equals, {}}, &failed);
    if (!failed.domain.empty()) {
      if (error) *error = failed;
      return std::nullopt;
    }
    return std::int64_t(found.size());
  }
  auto* stmt = d.prepare("SELECT count(*) FROM " + quoted(entity->name) + where->sql, error);
  if (!stmt) return std::nullopt;
  for (size_t i = 0; i < where->bound.size(); ++i)
    bindValue(stmt, int(i) + 1, where->bound[i].first, where->bound[i].second);
  if (sqlite3_step(stmt) != SQLITE_ROW) {
    d.sqlFail(error, "统计" + entity->name);
    return std::nullopt;
  }
  std::int64_t n = sqlite3_column_int64(stmt, 0);
  sqlite3_reset(stmt);
  return n;
}

bool ObjectStore::remove(const ObjectPtr& object, Error* error) {
  RG_ASSERT_MAIN_THREAD();
  auto& d = *impl_;
  if (!object) return fail(error, kStoreErrorUnknownEntity, "没有要删除的对象");
  if (object->store_.lock().get() != this)
    return fail(error, kStoreErrorUnknownEntity, "该对象不属于此数据存储");
  if (object->deleted_) return true;
  if (d.unusable) return d.refused(error);
  if (!d.begin(error)) return false;
  auto* stmt =
      d.prepare("DELETE FROM " + quoted(object->entity_->name) + " WHERE \"_pk\" = ?", error);
  if (!stmt) return false;
  sqlite3_bind_int64(stmt, 1, object->id_);
  if (sqlite3_step(stmt) != SQLITE_DONE)
    return d.sqlFail(error, "Deleting from " + object->entity_->name);
  object->deleted_ = true;
  d.unsaved.push_back({Impl::Written::Kind::Delete, nullptr, object->entity_->name, object->id_});
  if (auto it = d.entities.find(object->entity_->name); it != d.entities.end())
    it->second.live.erase(object->id_);
  std::erase(d.dirty, object);
  object->dirty_ = false;
  return true;
}

bool ObjectStore::removeAll(const std::string& entityName, Error* error) {
  RG_ASSERT_MAIN_THREAD();
  auto& d = *impl_;
  EntityState* state = d.entity(entityName, error);
  if (!state) return false;
  const auto& entity = state->description;
  if (d.unusable) return d.refused(error);
  if (!d.begin(error)) return false;
  auto* stmt = d.prepare("DELETE FROM " + quoted(entity->name), error);
  if (!stmt) return false;
  if (sqlite3_step(stmt) != SQLITE_DONE) return d.sqlFail(error, "Deleting from " + entity->name);
  d.unsaved.push_back({Impl::Written::Kind::DeleteAll, nullptr, entity->name, 0});
  for (auto& [id, held] : state->live)
    if (auto o = held.lock()) {
      o->deleted_ = true;
      o->dirty_ = false;
      std::erase(d.dirty, o);
    }
  state->live.clear();
  return true;
}

bool ObjectStore::save(Error* error) {
  RG_ASSERT_MAIN_THREAD();
  return impl_->commit(error);
}

bool ObjectStore::hasChanges() const {
  return impl_->inTransaction || impl_->redo || !impl_->dirty.empty();
}

void ObjectStore::markDirty(const ObjectPtr& object) {
  if (object->dirty_ || object->deleted_) return;
  object->dirty_ = true;
  impl_->dirty.push_back(object);
}

}  // namespace rg::store
