#pragma once
// The local object store: entities declared in code, kept in one SQLite file.
//
// Every change (insert, attribute change, delete) goes into one open transaction at once, so
// fetches see it; save() commits that transaction, and so does destroying the store. A process
// that dies loses exactly the changes made since the last save.
//
// A statement that finds the file unreadable (corrupt, not a database) fails as any other, and
// the file is set aside at the next open (StoreRecovery.h). From then on the run writes nothing
// more into it: inserts, changes, deletes and saves are refused (kStoreErrorUnreadable), while
// what still reads is read.
//
// A change that could not be written (a refused statement, a full disk, the refusal above) stays
// with its object, which fetches still answer as it is now: a record changed so that it no
// longer matches a request is not found by it, and one changed so that it does is. So does every
// change of a save whose COMMIT failed: no later save reports it done until it is on disk.
//
// Main thread only. Objects are shared: a fetch hands back the same object for a record that is
// already held by someone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Error.h"

namespace rg::store {

inline constexpr const char* kStoreErrorDomain = "RGStoreErrorDomain";
enum StoreErrorCode : int {
  kStoreErrorOpen = 1,  // the file could not be opened or its schema not made
  kStoreErrorSQL = 2,   // SQLite refused a statement
  kStoreErrorUnknownEntity = 3,
  kStoreErrorUnknownAttribute = 4,
  kStoreErrorTypeMismatch = 5,    // a value of the wrong type for its attribute
  kStoreErrorBadDeclaration = 6,  // an entity or attribute name that cannot be a column
  kStoreErrorDeleted = 7,         // the object was deleted
  kStoreErrorUnreadable = 8,      // the file was found unreadable: nothing more is written there
};

using Bytes = std::vector<std::uint8_t>;
using Date = std::chrono::system_clock::time_point;

enum class AttributeType { Text, Integer, Double, Date, Boolean, Binary };

// One attribute value: null or a value of one of the attribute types.
class StoreValue {
 public:
  StoreValue() = default;
  StoreValue(std::nullptr_t) {}
  StoreValue(std::string s) : v_(std::move(s)) {}
  StoreValue(const char* s) : v_(std::string(s)) {}
  StoreValue(std::string_view s) : v_(std::string(s)) {}
  StoreValue(int i) : v_(std::int64_t{i}) {}
  StoreValue(long i) : v_(std::int64_t{i}) {}
  StoreValue(long long i) : v_(std::int64_t{i}) {}
  StoreValue(double d) : v_(d) {}
  StoreValue(Date d) : v_(d) {}
  StoreValue(bool b) : v_(b) {}
  StoreValue(Bytes b) : v_(std::move(b)) {}

  bool isNull() const { return v_.index() == 0; }
  // The type of the held value; nothing for null.
  std::optional<AttributeType> type() const;

  // Nothing unless the value holds exactly that type (integer also reads as double).
  const std::string* text() const { return std::get_if<std::string>(&v_); }
  std::optional<std::int64_t> integer() const;
  std::optional<double> real() const;
  std::optional<Date> date() const;
  std::optional<bool> boolean() const;
  const Bytes* bytes() const { return std::get_if<Bytes>(&v_); }

  bool operator==(const StoreValue& o) const { return v_ == o.v_; }
  bool operator!=(const StoreValue& o) const { return !(v_ == o.v_); }
  // The order of two values of one attribute, as the file sorts them: null first.
  bool operator<(const StoreValue& o) const { return v_ < o.v_; }

 private:
  std::variant<std::monostate, std::string, std::int64_t, double, Date, bool, Bytes> v_;
};

struct AttributeDescription {
  std::string name;
  AttributeType type;
};

// Declared in code, e.g.
//   EntityDescription{"LaunchImageEntity", {{"imageUrl", AttributeType::Text},
//                                           {"beginDate", AttributeType::Date}}}
struct EntityDescription {
  std::string name;
  std::vector<AttributeDescription> attributes;
  const AttributeDescription* attribute(const std::string& name) const;
  // The attribute's position in `attributes`, or -1.
  int indexOf(const std::string& name) const;
};

struct ModelDescription {
  std::string name;  // "Reelgate"
  std::vector<EntityDescription> entities;
  const EntityDescription* entity(const std::string& name) const;
};

class ObjectStore;

// One record of an entity. Attribute changes are written into the store's open transaction
// before the next fetch, delete or save.
class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
 public:
  const std::string& entityName() const { return entity_->name; }
  // Stable identity: the record's row id, never reused for another record of the entity.
  std::int64_t objectID() const { return id_; }
  bool isDeleted() const { return deleted_; }

  // Null for an unknown attribute or one never set.
  const StoreValue& value(const std::string& attribute) const;
  // Sets one attribute. Refused (false, with an error) for an unknown attribute, a value of
  // another type (an integer is accepted for a double or a boolean, a boolean for an integer)
  // or a deleted object.
  bool setValue(const std::string& attribute, StoreValue value, Error* error = nullptr);

  // Typed readers: the fallback when the attribute is null or of another type.
  std::string text(const std::string& attribute, const std::string& fallback = "") const;
  std::int64_t integer(const std::string& attribute, std::int64_t fallback = 0) const;
  double real(const std::string& attribute, double fallback = 0) const;
  bool boolean(const std::string& attribute, bool fallback = false) const;
  std::optional<Date> date(const std::string& attribute) const;
  Bytes bytes(const std::string& attribute) const;

  // `values` by attribute position; none: every attribute null.
  ManagedObject(std::shared_ptr<const EntityDescription> entity, std::int64_t id,
                std::weak_ptr<ObjectStore> store, std::vector<StoreValue> values = {});

 private:
  friend class ObjectStore;
  std::shared_ptr<const EntityDescription> entity_;
  std::int64_t id_;
  std::weak_ptr<ObjectStore> store_;
  std::vector<StoreValue> values_;  // by attribute position, one per attribute
  bool dirty_ = false;
  bool unsaved_ = false;  // written into the file's transaction, not yet committed
  bool deleted_ = false;
};

using ObjectPtr = std::shared_ptr<ManagedObject>;

struct SortDescriptor {
  std::string attribute;
  bool ascending = true;
};

// Records of one entity whose attributes equal the given values (all of them), in the given
// order; ties and an empty order fall back to insertion order. Values are bound, never spliced
// into SQL; a null value matches a null attribute.
struct FetchRequest {
  std::string entity;
  std::vector<std::pair<std::string, StoreValue>> equals;
  std::vector<SortDescriptor> sortBy;
};

class ObjectStore : public std::enable_shared_from_this<ObjectStore> {
 public:
  // Opens (or creates) the file and makes the schema: a table per entity, a column per
  // attribute; attributes new to an existing file are added as columns. A relative file name is
  // taken inside the documents folder ("Reelgate.sqlite"), an absolute one as it stands.
  // A file that is no store (not a database, its pages or schema unreadable, or empty beside a
  // side file) is set aside beside itself with SQLite's side files as they were
  // ("Reelgate.sqlite.unreadable-<date>-<time>", never replacing another) and a new store made
  // in its place; the log says so. So is one that a statement found unreadable in an earlier
  // run (StoreRecovery.h). A file that is locked or cannot be written is left as it is, and open
  // fails. What lies where a side file goes and cannot be one (a FIFO, a folder, a link) is set
  // aside first, logged, never opened.
  // The records of a file set aside that `carried` asks for (each request's entity and equal
  // values; its order is not used) are carried into the new store first, under their own record
  // ids, as far as the file still gives them: records past a page that cannot be read are
  // looked for from the other end. What cannot be read is left behind, and the log says how
  // many were carried, once per entity. The carry is owed until it has committed: a start that
  // ends before, or cannot make it (no room for the copy or the COMMIT), leaves it to the next
  // open that asks for records, and fails itself (StoreRecovery.h).
  static std::shared_ptr<ObjectStore> open(ModelDescription model, const std::string& fileName,
                                           Error* error = nullptr,
                                           const std::vector<FetchRequest>& carried = {});
  // Where open() keeps a file of that name.
  static std::string pathFor(const std::string& fileName);
  // The application's store, set once at start-up: either the store itself or how to open it,
  // which the first call of shared() then does (main thread; once, a failure answers nullptr
  // from then on). Setting either replaces the other.
  static std::shared_ptr<ObjectStore> shared();
  static void setShared(std::shared_ptr<ObjectStore> store);
  static void setSharedOpener(std::function<std::shared_ptr<ObjectStore>()> open);
  // The shared store if it is open; never opens it.
  static std::shared_ptr<ObjectStore> sharedIfOpen();
  // The shared store; when its opener ran and gave none (no room, a carry owed that could not
  // be made), that opener once more, whose store, if it gives one, is the shared store from
  // then on. Asked for by what waits on the store (a payment kept in it): room freed since lets
  // it go on in this run. Nothing was ever kept in the file in this run, so opening it later is
  // as opening it at the start. A store set as none stays none.
  static std::shared_ptr<ObjectStore> openSharedAgain();

  ~ObjectStore();  // saves unsaved changes

  const ModelDescription& model() const;
  const std::string& path() const;

  // A new record with every attribute null (plus the given values); nullptr and an error for an
  // unknown entity or a refused value.
  ObjectPtr insert(const std::string& entity,
                   const std::vector<std::pair<std::string, StoreValue>>& values = {},
                   Error* error = nullptr);

  std::vector<ObjectPtr> fetch(const FetchRequest& request, Error* error = nullptr);
  std::vector<ObjectPtr> fetchAll(const std::string& entity,
                                  std::vector<SortDescriptor> sortBy = {}, Error* error = nullptr);
  // Number of records of the request (the order is ignored).
  std::optional<std::int64_t> count(const FetchRequest& request, Error* error = nullptr);

  bool remove(const ObjectPtr& object, Error* error = nullptr);
  bool removeAll(const std::string& entity, Error* error = nullptr);

  // Commits every change since the last save that succeeded in one transaction.
  bool save(Error* error = nullptr);
  bool hasChanges() const;

  struct Impl;
  explicit ObjectStore(std::unique_ptr<Impl> impl);

 private:
  friend class ManagedObject;
  void markDirty(const ObjectPtr& object);
  // Answers a fetch's `found` (by the file) as the entity's objects with changes not written
  // are now: matching `equal` (attribute position, value), in the order of `sortedBy`
  // (attribute position, ascending) and then of record id.
  void answerUnwritten(const std::string& entity,
                       const std::vector<std::pair<size_t, StoreValue>>& equal,
                       const std::vector<std::pair<size_t, bool>>& sortedBy,
                       std::vector<ObjectPtr>& found) const;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rg::store
