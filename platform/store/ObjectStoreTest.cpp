#include "platform/store/ObjectStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/store/StoreRecovery.h"
#include "platform/testing/FullFolder.h"
#include "platform/testing/PlantedFiles.h"
#include "platform/testing/StorePages.h"

namespace rg::store {
namespace {

using namespace std::chrono;
using T = AttributeType;

EntityDescription sampleEntity() {
  return {"SampleEntity",
          {{"name", T::Text},
           {"count", T::Integer},
           {"amount", T::Double},
           {"createAt", T::Date},
           {"flag", T::Boolean},
           {"blob", T::Binary}}};
}

// As the application declares it.
EntityDescription serviceCacheEntity() {
  return {"ServiceCacheEntity",
          {{"storeKey", T::Text},
           {"storePath", T::Text},
           {"type", T::Integer},
           {"createAt", T::Date},
           {"expiredAt", T::Date}}};
}

ModelDescription model() { return {"Reelgate", {sampleEntity(), serviceCacheEntity()}}; }

Date at(int64_t unixSeconds, int64_t nanos = 0) {
  return Date(duration_cast<Date::duration>(seconds(unixSeconds) + nanoseconds(nanos)));
}

class ObjectStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/rg_store_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/Reelgate.sqlite";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::shared_ptr<ObjectStore> open(ModelDescription m = model()) {
    Error e;
    auto s = ObjectStore::open(std::move(m), path_, &e);
    EXPECT_TRUE(s) << e.description << ": " << e.failureReason;
    return s;
  }

  std::vector<std::string> names(const std::vector<ObjectPtr>& objects) {
    std::vector<std::string> out;
    for (auto& o : objects) out.push_back(o->text("name"));
    return out;
  }

  std::string dir_, path_;
};

TEST_F(ObjectStoreTest, EveryTypeSurvivesAReopenExactly) {
  const Bytes blob = {0, 1, 2, 0, 255, 'x'};
  const Date when = at(1765000000, 123456789);
  int64_t id = 0;
  {
    auto s = open();
    auto o = s->insert("SampleEntity");
    ASSERT_TRUE(o);
    id = o->objectID();
    EXPECT_TRUE(o->setValue("name", "影院 \"A\" 'B' 100%"));
    EXPECT_TRUE(o->setValue("count", std::numeric_limits<int64_t>::min()));
    EXPECT_TRUE(o->setValue("amount", 0.1 + 0.2));
    EXPECT_TRUE(o->setValue("createAt", when));
    EXPECT_TRUE(o->setValue("flag", true));
    EXPECT_TRUE(o->setValue("blob", blob));
    auto big = s->insert("SampleEntity",
                         {{"count", std::numeric_limits<int64_t>::max()}, {"blob", Bytes{}}});
    ASSERT_TRUE(big);
    ASSERT_TRUE(s->save());
    EXPECT_FALSE(s->hasChanges());
  }
  auto s = open();
  auto all = s->fetchAll("SampleEntity");
  ASSERT_EQ(all.size(), 2u);
  auto& o = all[0];
  EXPECT_EQ(o->objectID(), id);
  EXPECT_EQ(o->text("name"), "影院 \"A\" 'B' 100%");
  EXPECT_EQ(o->integer("count"), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(o->real("amount"), 0.1 + 0.2);  // bit-exact, not merely close
  EXPECT_EQ(o->date("createAt"), when);
  EXPECT_TRUE(o->boolean("flag"));
  EXPECT_EQ(o->bytes("blob"), blob);

  auto& b = all[1];
  EXPECT_EQ(b->integer("count"), std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(b->value("name").isNull());  // never set stays null
  EXPECT_TRUE(b->value("createAt").isNull());
  ASSERT_NE(b->value("blob").bytes(), nullptr);  // an empty blob is not null
  EXPECT_TRUE(b->value("blob").bytes()->empty());
}

// A shared store given as an opener is opened by the first shared() only, once, whether it
// succeeds or not; setting either form replaces the other.
TEST_F(ObjectStoreTest, ASharedOpenerRunsOnceAtTheFirstUse) {
  struct Case {
    std::string name;
    bool opens;
  };
  for (const Case& c : std::vector<Case>{{"opens", true}, {"fails", false}}) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    ObjectStore::setSharedOpener([&] {
      ++calls;
      return c.opens ? open() : nullptr;
    });
    EXPECT_FALSE(ObjectStore::sharedIfOpen());
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(std::filesystem::exists(path_));
    auto first = ObjectStore::shared();
    EXPECT_EQ(bool(first), c.opens);
    EXPECT_EQ(ObjectStore::shared(), first);
    EXPECT_EQ(ObjectStore::sharedIfOpen(), first);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(std::filesystem::exists(path_), c.opens);
    first.reset();
    ObjectStore::setShared(nullptr);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  int calls = 0;
  ObjectStore::setSharedOpener([&] {
    ++calls;
    return open();
  });
  auto mine = open();
  ObjectStore::setShared(mine);
  EXPECT_EQ(ObjectStore::shared(), mine);
  EXPECT_EQ(calls, 0);
  ObjectStore::setShared(nullptr);
}

TEST_F(ObjectStoreTest, EqualityPredicateBindsHostileValuesLiterally) {
  auto s = open();
  const std::vector<std::string> values = {
      "O'Brien", "a\"b", "100%", "%", "_",    "x' OR '1'='1",
      "",        "a%b",  "100",  "O", "a\\b", "'; DROP TABLE \"SampleEntity\"; --"};
  for (auto& v : values) ASSERT_TRUE(s->insert("SampleEntity", {{"name", v}}));
  ASSERT_TRUE(s->insert("SampleEntity", {}));  // a null name
  ASSERT_TRUE(s->save());

  for (auto& v : values) {
    SCOPED_TRACE(v);
    Error e;
    auto found = s->fetch({"SampleEntity", {{"name", v}}, {}}, &e);
    ASSERT_EQ(found.size(), 1u) << e.description;
    EXPECT_EQ(found[0]->text("name"), v);
    EXPECT_EQ(s->count({"SampleEntity", {{"name", v}}, {}}), 1);
  }
  auto nulls = s->fetch({"SampleEntity", {{"name", nullptr}}, {}});
  ASSERT_EQ(nulls.size(), 1u);
  EXPECT_TRUE(nulls[0]->value("name").isNull());
  EXPECT_EQ(s->count({"SampleEntity", {}, {}}), int64_t(values.size() + 1));
}

TEST_F(ObjectStoreTest, SeveralConditionsAndTypedValuesMustAllMatch) {
  auto s = open();
  s->insert("SampleEntity", {{"name", "a"}, {"count", 2}, {"flag", true}, {"createAt", at(100)}});
  s->insert("SampleEntity", {{"name", "b"}, {"count", 2}, {"flag", false}, {"createAt", at(100)}});
  s->insert("SampleEntity",
            {{"name", "c"}, {"count", 3}, {"flag", true}, {"createAt", at(100, 1)}});
  EXPECT_EQ(names(s->fetch({"SampleEntity", {{"count", 2}, {"flag", true}}, {}})),
            std::vector<std::string>{"a"});
  EXPECT_EQ(names(s->fetch({"SampleEntity", {{"createAt", at(100)}}, {}})),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(names(s->fetch({"SampleEntity", {{"flag", 1}}, {}})),
            (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(s->fetch({"SampleEntity", {{"count", 2}, {"name", "c"}}, {}}).empty());
}

TEST_F(ObjectStoreTest, SortsWithTiesAndNoOrderInInsertionOrder) {
  auto s = open();
  struct Row {
    const char* name;
    int64_t t;
    int count;
  };
  for (auto r : {Row{"first", 300, 1}, Row{"second", 100, 2}, Row{"third", 300, 1},
                 Row{"fourth", 200, 2}, Row{"fifth", 100, 1}})
    s->insert("SampleEntity", {{"name", r.name}, {"createAt", at(r.t)}, {"count", r.count}});
  ASSERT_TRUE(s->save());

  EXPECT_EQ(names(s->fetchAll("SampleEntity")),
            (std::vector<std::string>{"first", "second", "third", "fourth", "fifth"}));
  EXPECT_EQ(names(s->fetchAll("SampleEntity", {{"createAt", false}})),
            (std::vector<std::string>{"first", "third", "fourth", "second", "fifth"}));
  EXPECT_EQ(names(s->fetchAll("SampleEntity", {{"createAt", true}})),
            (std::vector<std::string>{"second", "fifth", "fourth", "first", "third"}));
  EXPECT_EQ(names(s->fetchAll("SampleEntity", {{"count", true}, {"createAt", false}})),
            (std::vector<std::string>{"first", "third", "fifth", "fourth", "second"}));
  EXPECT_EQ(names(s->fetch({"SampleEntity", {{"count", 1}}, {{"createAt", true}}})),
            (std::vector<std::string>{"fifth", "first", "third"}));
}

TEST_F(ObjectStoreTest, ACrashBetweenTwoSavesLosesOnlyTheUnsavedChange) {
  {
    auto s = open();
    s->insert("SampleEntity", {{"name", "kept"}, {"count", 1}});
    s->insert("SampleEntity", {{"name", "deleted later"}});
    ASSERT_TRUE(s->save());
  }
  // A process that changes records after the save and then dies without saving.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto s = open();
    auto all = s->fetchAll("SampleEntity");
    bool ok = all.size() == 2u && all[0]->setValue("count", 99) && s->remove(all[1]) &&
              s->insert("SampleEntity", {{"name", "unsaved"}}) &&
              s->fetchAll("SampleEntity").size() == 2u && s->hasChanges();
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto s = open();
  auto all = s->fetchAll("SampleEntity");
  EXPECT_EQ(names(all), (std::vector<std::string>{"kept", "deleted later"}));
  EXPECT_EQ(all[0]->integer("count"), 1);
}

TEST_F(ObjectStoreTest, LettingGoOfTheStoreKeepsItsUnsavedChanges) {
  {
    auto s = open();
    s->insert("SampleEntity", {{"name", "kept"}, {"count", 1}});
    s->insert("SampleEntity", {{"name", "deleted later"}});
    ASSERT_TRUE(s->save());
    auto all = s->fetchAll("SampleEntity");
    all[0]->setValue("count", 2);  // not yet written into the transaction
    s->remove(all[1]);
    s->insert("SampleEntity", {{"name", "added"}});
    EXPECT_TRUE(s->hasChanges());
  }
  auto s = open();
  auto all = s->fetchAll("SampleEntity");
  EXPECT_EQ(names(all), (std::vector<std::string>{"kept", "added"}));
  EXPECT_EQ(all[0]->integer("count"), 2);
  EXPECT_FALSE(s->hasChanges());
}

TEST_F(ObjectStoreTest, FetchSeesUnsavedChangesAndAnswersTheSameObject) {
  auto s = open();
  auto a = s->insert("ServiceCacheEntity", {{"storeKey", "k1"}, {"type", 0}});
  auto b = s->insert("ServiceCacheEntity", {{"storeKey", "k1"}, {"type", 0}});
  auto found = s->fetch({"ServiceCacheEntity", {{"storeKey", "k1"}}, {}});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], a);
  EXPECT_EQ(found[1], b);

  b->setValue("storeKey", "k2");  // an attribute change counts for the next fetch
  EXPECT_EQ(s->fetch({"ServiceCacheEntity", {{"storeKey", "k1"}}, {}}), std::vector<ObjectPtr>{a});
  EXPECT_EQ(s->fetch({"ServiceCacheEntity", {{"storeKey", "k2"}}, {}}), std::vector<ObjectPtr>{b});

  EXPECT_TRUE(s->remove(a));
  EXPECT_TRUE(a->isDeleted());
  EXPECT_TRUE(s->fetch({"ServiceCacheEntity", {{"storeKey", "k1"}}, {}}).empty());
  Error e;
  EXPECT_FALSE(a->setValue("type", 1, &e));
  EXPECT_EQ(e.code, kStoreErrorDeleted);
}

// A save that fails (a full disk refusing the change of a record) leaves the change with its
// object: fetches and counts answer the record as it is now, whichever request found it before,
// and the change is written by the first save that succeeds.
TEST_F(ObjectStoreTest, FetchesFindWhatAFailedSaveLeftInMemory) {
  auto s = open();
  auto a = s->insert("SampleEntity", {{"name", "a"}, {"count", 1}});
  auto b = s->insert("SampleEntity", {{"name", "b"}, {"count", 2}});
  ASSERT_TRUE(a && b && s->save());
  {
    // The disk is full for changes of samples while the cache holds "disk full".
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER disk_full BEFORE UPDATE ON SampleEntity WHEN EXISTS "
                           "(SELECT 1 FROM ServiceCacheEntity WHERE storeKey = 'disk full') BEGIN "
                           "SELECT RAISE(ABORT, 'database or disk is full'); END; "
                           "INSERT INTO ServiceCacheEntity (storeKey) VALUES ('disk full')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  ASSERT_TRUE(a->setValue("count", 3));
  Error failed;
  EXPECT_FALSE(s->save(&failed));
  EXPECT_EQ(failed.failureReason, "database or disk is full");

  const auto counted = [&](int64_t count) {
    return s->fetch({"SampleEntity", {{"count", count}}, {}});
  };
  EXPECT_TRUE(counted(1).empty());
  EXPECT_EQ(counted(3), std::vector<ObjectPtr>{a});
  EXPECT_EQ(s->fetchAll("SampleEntity", {{"count", false}}), (std::vector<ObjectPtr>{a, b}));
  EXPECT_EQ(s->fetchAll("SampleEntity"), (std::vector<ObjectPtr>{a, b}));
  EXPECT_EQ(s->count({"SampleEntity", {{"count", 3}}, {}}), 1);
  EXPECT_EQ(s->count({"SampleEntity", {{"count", 1}}, {}}), 0);
  EXPECT_EQ(s->count({"SampleEntity", {}, {}}), 2);
  // Records of other entities read and change as ever.
  ASSERT_TRUE(s->insert("ServiceCacheEntity", {{"storeKey", "k"}}));
  EXPECT_EQ(s->fetch({"ServiceCacheEntity", {{"storeKey", "k"}}, {}}).size(), 1u);

  // Room again: the change is written by the next save.
  auto full = s->fetch({"ServiceCacheEntity", {{"storeKey", "disk full"}}, {}});
  ASSERT_EQ(full.size(), 1u);
  ASSERT_TRUE(s->remove(full[0]));
  EXPECT_TRUE(s->save());
  full.clear();
  s.reset();
  a.reset();
  b.reset();
  s = open();
  auto all = s->fetchAll("SampleEntity");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->integer("count"), 3);
}

// A save whose COMMIT fails for room (its folder full) leaves what it held changed: saved again,
// with the same change made again or none, it still fails until it is on disk, and fetches
// answer the records as they are now. With room again, the next save writes it.
enum class Unsaved { Changed, Inserted, Deleted, AllDeleted };
struct FailedCommitCase {
  const char* name;
  Unsaved what;
};
const FailedCommitCase kFailedCommitCases[] = {{"changed", Unsaved::Changed},
                                               {"inserted", Unsaved::Inserted},
                                               {"deleted", Unsaved::Deleted},
                                               {"all deleted", Unsaved::AllDeleted}};

class FailedCommit : public ObjectStoreTest, public ::testing::WithParamInterface<size_t> {};

INSTANTIATE_TEST_SUITE_P(Faults, FailedCommit,
                         ::testing::Range<size_t>(0, std::size(kFailedCommitCases)),
                         [](const auto& info) {
                           std::string name = kFailedCommitCases[info.param].name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

TEST_P(FailedCommit, NoLaterSaveReportsItDoneUntilItIsOnDisk) {
  const FailedCommitCase& c = kFailedCommitCases[GetParam()];
  rg::testing::FullFolder folder(dir_ + "/full");
  if (!folder.mounted()) GTEST_SKIP() << folder.why();
  path_ = folder.path() + "/Reelgate.sqlite";
  auto s = open();
  ASSERT_TRUE(s);
  auto a = s->insert("SampleEntity", {{"name", "a"}, {"count", 7}});
  auto b = s->insert("SampleEntity", {{"name", "b"}, {"count", 1}});
  ASSERT_TRUE(a && b && s->save());
  ASSERT_TRUE(folder.fill());

  const auto change = [&] {
    switch (c.what) {
      case Unsaved::Changed:
        return a->setValue("count", 8);
      case Unsaved::Inserted:
        return !a->isDeleted() && s->insert("SampleEntity", {{"name", "c"}}) != nullptr;
      case Unsaved::Deleted:
        return s->remove(b);
      case Unsaved::AllDeleted:
        return s->removeAll("SampleEntity");
    }
    return false;
  };
  ASSERT_TRUE(change());
  Error failed;
  EXPECT_FALSE(s->save(&failed));
  EXPECT_EQ(failed.failureReason, "database or disk is full");
  // Saved again, the same change made again first (none for an insert) and not.
  if (c.what != Unsaved::Inserted) ASSERT_TRUE(change());
  EXPECT_FALSE(s->save());
  EXPECT_FALSE(s->save());
  EXPECT_TRUE(s->hasChanges());
  std::vector<std::string> now;
  for (const auto& o : s->fetchAll("SampleEntity")) now.push_back(o->text("name"));
  const std::vector<std::string> expected =
      c.what == Unsaved::Changed    ? std::vector<std::string>{"a", "b"}
      : c.what == Unsaved::Inserted ? std::vector<std::string>{"a", "b", "c"}
      : c.what == Unsaved::Deleted  ? std::vector<std::string>{"a"}
                                    : std::vector<std::string>{};
  EXPECT_EQ(now, expected);
  if (c.what == Unsaved::Changed) EXPECT_EQ(s->count({"SampleEntity", {{"count", 8}}, {}}), 1);

  folder.makeRoom();
  EXPECT_TRUE(s->save());
  EXPECT_FALSE(s->hasChanges());
  a.reset();
  b.reset();
  s.reset();
  s = open();
  now.clear();
  for (const auto& o : s->fetchAll("SampleEntity"))
    now.push_back(o->text("name") + "=" + std::to_string(o->integer("count")));
  const std::vector<std::string> stored =
      c.what == Unsaved::Changed    ? std::vector<std::string>{"a=8", "b=1"}
      : c.what == Unsaved::Inserted ? std::vector<std::string>{"a=7", "b=1", "c=0"}
      : c.what == Unsaved::Deleted  ? std::vector<std::string>{"a=7"}
                                    : std::vector<std::string>{};
  EXPECT_EQ(now, stored);
}

TEST_F(ObjectStoreTest, DeleteOneAndDeleteAllAreSavedPerEntity) {
  int64_t survivorId;
  {
    auto s = open();
    auto x = s->insert("SampleEntity", {{"name", "x"}});
    auto y = s->insert("SampleEntity", {{"name", "y"}});
    survivorId = y->objectID();
    s->insert("ServiceCacheEntity", {{"storeKey", "a"}});
    auto held = s->insert("ServiceCacheEntity", {{"storeKey", "b"}});
    ASSERT_TRUE(s->save());
    ASSERT_TRUE(s->remove(x));
    ASSERT_TRUE(s->removeAll("ServiceCacheEntity"));
    EXPECT_TRUE(held->isDeleted());
    ASSERT_TRUE(s->save());
  }
  auto s = open();
  auto rest = s->fetchAll("SampleEntity");
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0]->objectID(), survivorId);
  EXPECT_TRUE(s->fetchAll("ServiceCacheEntity").empty());
  // Identities are not reused after a delete.
  auto z = s->insert("ServiceCacheEntity", {});
  EXPECT_GT(z->objectID(), 2);
}

TEST_F(ObjectStoreTest, AnAttributeAddedToTheModelBecomesAColumnOfTheOldFile) {
  ModelDescription v1{"Reelgate",
                      {{"LaunchImageEntity", {{"imageUrl", T::Text}, {"imagePath", T::Text}}}}};
  ModelDescription v2{"Reelgate",
                      {{"LaunchImageEntity",
                        {{"imageUrl", T::Text},
                         {"imagePath", T::Text},
                         {"beginDate", T::Date},
                         {"endDate", T::Date},
                         {"createAt", T::Date}}}}};
  {
    auto s = open(v1);
    s->insert("LaunchImageEntity", {{"imageUrl", "http://127.0.0.1/a.png"}});
    ASSERT_TRUE(s->save());
  }
  {
    auto s = open(v2);
    auto all = s->fetchAll("LaunchImageEntity");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->text("imageUrl"), "http://127.0.0.1/a.png");
    EXPECT_FALSE(all[0]->date("beginDate"));
    ASSERT_TRUE(all[0]->setValue("beginDate", at(5)));
    ASSERT_TRUE(s->save());
  }
  auto s = open(v2);
  EXPECT_EQ(s->fetch({"LaunchImageEntity", {{"beginDate", at(5)}}, {}}).size(), 1u);
}

TEST_F(ObjectStoreTest, RefusesUnknownNamesWrongTypesAndBadDeclarations) {
  auto s = open();
  struct Case {
    const char* what;
    std::function<bool(Error*)> call;
    int code;
  };
  auto o = s->insert("SampleEntity");
  std::vector<Case> cases = {
      {"insert unknown entity", [&](Error* e) { return s->insert("Nope", {}, e) != nullptr; },
       kStoreErrorUnknownEntity},
      {"insert unknown attribute",
       [&](Error* e) {
         return s->insert("SampleEntity", {{"nope", 1}}, e) != nullptr;
       },
       kStoreErrorUnknownAttribute},
      {"text into integer", [&](Error* e) { return o->setValue("count", "1", e); },
       kStoreErrorTypeMismatch},
      {"double into integer", [&](Error* e) { return o->setValue("count", 1.5, e); },
       kStoreErrorTypeMismatch},
      {"integer into date", [&](Error* e) { return o->setValue("createAt", 5, e); },
       kStoreErrorTypeMismatch},
      {"fetch by unknown attribute",
       [&](Error* e) {
         return !s->fetch({"SampleEntity", {{"nope", 1}}, {}}, e).empty() || e->code == 0;
       },
       kStoreErrorUnknownAttribute},
      {"sort by unknown attribute",
       [&](Error* e) {
         return !s->fetchAll("SampleEntity", {{"x\" DESC", true}}, e).empty() || e->code == 0;
       },
       kStoreErrorUnknownAttribute},
      {"fetch with a mistyped value",
       [&](Error* e) {
         return !s->fetch({"SampleEntity", {{"name", 3}}, {}}, e).empty() || e->code == 0;
       },
       kStoreErrorTypeMismatch},
      {"entity name with a quote",
       [&](Error* e) {
         return ObjectStore::open({"M", {{"A\"; DROP", {}}}}, dir_ + "/x.sqlite", e) != nullptr;
       },
       kStoreErrorBadDeclaration},
      {"repeated attribute",
       [&](Error* e) {
         return ObjectStore::open({"M", {{"A", {{"a", T::Text}, {"a", T::Integer}}}}},
                                  dir_ + "/x.sqlite", e) != nullptr;
       },
       kStoreErrorBadDeclaration},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Error e;
    EXPECT_FALSE(c.call(&e));
    EXPECT_EQ(e.domain, kStoreErrorDomain);
    EXPECT_EQ(e.code, c.code);
  }
  // Accepted conversions.
  EXPECT_TRUE(o->setValue("amount", 2));
  EXPECT_EQ(o->value("amount").type(), T::Double);
  EXPECT_TRUE(o->setValue("flag", 0));
  EXPECT_EQ(o->value("flag"), StoreValue(false));
}

TEST_F(ObjectStoreTest, ARelativeFileNameLivesInTheDocumentsFolder) {
  paths::setDataRootForTesting(dir_ + "/data");
  {
    auto s = ObjectStore::open(model(), "Reelgate.sqlite");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->path(), paths::join(paths::documentsDir(), "Reelgate.sqlite"));
    s->insert("SampleEntity", {{"name", "x"}});
    ASSERT_TRUE(s->save());
  }
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/data/Documents/Reelgate.sqlite"));
  paths::setDataRootForTesting("");
}

// Stores found at the path before the first open, on the manual clock (the set-aside name tells
// the time), with the log captured.
class StoreFileTest : public ObjectStoreTest {
 protected:
  void SetUp() override {
    ObjectStoreTest::SetUp();
    RunLoop::main().setClock(std::make_shared<ManualClock>());
  }
  void TearDown() override {
    RunLoop::main().setClock(std::make_shared<RealClock>());
    ObjectStoreTest::TearDown();
  }
  // Where a file found unreadable now is set aside first.
  std::string asideName() const {
    return path_ + ".unreadable-" + dates::format(dates::now(), "yyyyMMdd-HHmmss");
  }
  // The names `aside` is to hold: the file itself when there was one, and each side file.
  static std::vector<std::string> asideNames(const std::string& aside, bool file,
                                             const std::map<std::string, std::string>& sides) {
    std::vector<std::string> out;
    if (file) out.push_back(aside);
    for (auto& [side, bytes] : sides) out.push_back(aside + side);
    std::sort(out.begin(), out.end());
    return out;
  }
  // `count` records saved in a new store, every tenth flagged as asked for: their ids.
  std::vector<int64_t> saveRecordsEveryTenthAskedFor(int count) {
    std::vector<int64_t> asked;
    auto s = open();
    for (int i = 0; i < count; ++i) {
      auto o = s->insert(
          "SampleEntity",
          {{"name", "kept " + std::to_string(i)}, {"blob", Bytes(64, 7)}, {"flag", i % 10 == 0}});
      EXPECT_TRUE(o);
      if (o && i % 10 == 0) asked.push_back(o->objectID());
    }
    EXPECT_TRUE(s->save());
    return asked;
  }
  // Opening over what is at the path gives a store, and an empty one.
  void expectOpensEmpty() {
    Error e;
    auto s = ObjectStore::open(model(), path_, &e);
    ASSERT_TRUE(s) << e.description << ": " << e.failureReason;
    EXPECT_TRUE(s->fetchAll("SampleEntity").empty());
  }
  // The names in the folder of files set aside, sorted.
  std::vector<std::string> setAside() const {
    std::vector<std::string> out;
    for (auto& name : paths::listDirectory(dir_))
      if (name.rfind("Reelgate.sqlite.unreadable-", 0) == 0) out.push_back(dir_ + "/" + name);
    return out;
  }
  static void write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
  }
  static std::string read(const std::string& path) {
    return paths::readFile(path).value_or("<none>");
  }
  // The bytes of a store of several pages, as a device keeps it: records named "kept 0"...
  std::string storeBytes(int records = 200) {
    {
      auto s = open();
      for (int i = 0; i < records; ++i)
        s->insert("SampleEntity", {{"name", "kept " + std::to_string(i)}, {"blob", Bytes(64, 7)}});
      EXPECT_TRUE(s->save());
    }
    EXPECT_FALSE(paths::exists(path_ + "-wal"));  // all of it in the file
    std::string bytes = read(path_);
    std::filesystem::remove(path_);
    return bytes;
  }
  // SQLite's files beside the path now, by suffix.
  std::map<std::string, std::string> sideFiles() const {
    std::map<std::string, std::string> out;
    for (const char* side : {"-journal", "-wal", "-shm"})
      if (paths::exists(path_ + side)) out[side] = read(path_ + side);
    return out;
  }
  void removeStore() const {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      std::filesystem::remove(path_ + suffix);
  }
  static void exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message ? message : "");
    sqlite3_free(message);
  }
  // A store file with the side files beside it.
  struct Found {
    std::optional<std::string> file;  // none: no file
    std::map<std::string, std::string> sides;
  };
  // A store as the application leaves it when it is ended: its last save in its -wal, with the
  // -shm, beside a file that holds the records before it ("kept 0"...).
  Found walStore() {
    write(path_, storeBytes(20));
    auto s = open();
    s->insert("SampleEntity", {{"name", "in the wal"}});
    EXPECT_TRUE(s->save());
    Found found{read(path_), sideFiles()};
    s.reset();
    removeStore();
    EXPECT_GT(found.sides["-wal"].size(), 32u);
    return found;
  }
  // The bytes of a store of the rollback journal, as an earlier SQLite file may be.
  std::string rollbackStoreBytes() {
    write(path_, storeBytes());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    exec(db, "PRAGMA journal_mode=DELETE");
    sqlite3_close(db);
    std::string bytes = read(path_);
    removeStore();
    EXPECT_EQ(bytes.at(18), 1);
    return bytes;
  }
  // A store of the rollback journal left by a process that died in a transaction: pages of the
  // transaction written into the file, their earlier bytes in its hot -journal.
  Found hotJournal() {
    write(path_, rollbackStoreBytes());
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    exec(db, "PRAGMA cache_size=1; BEGIN; UPDATE SampleEntity SET blob = zeroblob(64)");
    Found found{read(path_), sideFiles()};
    exec(db, "ROLLBACK");
    sqlite3_close(db);
    removeStore();
    EXPECT_EQ(found.sides["-journal"].substr(0, 4), "\xd9\xd5\x05\xf9");  // a journal's header
    EXPECT_GT(found.sides["-journal"].size(), 4096u);
    return found;
  }
  // The store at the path works: a record saved there is found after a reopen, beside
  // `names` found in it before.
  void expectWorks(const std::vector<std::string>& names) {
    {
      auto s = open();
      ASSERT_TRUE(s);
      EXPECT_EQ(s->path(), path_);
      EXPECT_EQ(this->names(s->fetchAll("SampleEntity")), names);
      ASSERT_TRUE(s->insert("SampleEntity", {{"name", "after"}}));
      ASSERT_TRUE(s->save());
    }
    auto s = open();
    ASSERT_TRUE(s);
    auto all = this->names(s->fetchAll("SampleEntity"));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "after");
    EXPECT_EQ(all.size(), names.size() + 1);
  }
};

std::string randomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(random() & 0xff);
  return out;
}

// A file that is no store: not a database at all, or a database whose header, pages or schema
// cannot be read. It is set aside beside itself with what SQLite left of its side files (none is
// applied to the new file), byte for byte, and an empty store works in its place; the log names
// both files.
TEST_F(StoreFileTest, AFileThatIsNoStoreIsSetAsideAndANewOneMade) {
  struct Case {
    std::string name;
    std::function<std::string(const std::string& store)> bytes;  // from a good store's
    std::map<std::string, std::string> sides;                    // SQLite's files beside it
  };
  const std::vector<Case> cases = {
      {"random bytes", [](auto&) { return randomBytes(4096, 1); }, {}},
      {"text",
       [](auto&) {
         return std::string(
             "this is not a database, just text that is long enough to fill a "
             "header.......");
       },
       {}},
      {"header only", [](auto& good) { return good.substr(0, 100); }, {}},
      {"first page only", [](auto& good) { return good.substr(0, 4096); }, {}},
      {"garbled header", [](auto& good) { return randomBytes(16, 2) + good.substr(16); }, {}},
      {"garbled schema page",
       [](auto& good) { return good.substr(0, 100) + randomBytes(3996, 3) + good.substr(4096); },
       {}},
      {"random bytes with side files",
       [](auto&) { return randomBytes(4096, 4); },
       {{"-journal", std::string(512, '\0')}, {"-wal", ""}, {"-shm", randomBytes(32768, 5)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = c.bytes(storeBytes());
    ASSERT_GE(bytes.size(), 16u);
    write(path_, bytes);
    for (auto& [side, sideBytes] : c.sides) write(path_ + side, sideBytes);
    const std::string aside = asideName();

    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(expectOpensEmpty());
    const std::vector<std::string> expected = asideNames(aside, true, c.sides);
    EXPECT_EQ(setAside(), expected);
    EXPECT_TRUE(read(aside) == bytes) << "not the bytes set aside";
    for (auto& [side, sideBytes] : c.sides) {
      EXPECT_TRUE(read(aside + side) == sideBytes) << side << " not set aside as it was";
      EXPECT_FALSE(paths::exists(path_ + side)) << side;
    }
    EXPECT_TRUE(log.contains("[WARN]the local store " + path_))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("set aside as " + aside)) << ::testing::PrintToString(log.lines());
    ASSERT_NO_FATAL_FAILURE(expectWorks({}));
    EXPECT_EQ(setAside(), expected);  // a new store opened again stays where it is

    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
}

// A store damaged past what its open reads, or beside side files that SQLite acts on while it
// opens a file (it plays or deletes a -journal, folds a -wal into the file and deletes it, takes
// an empty file beside a -wal for a new store and empties the -wal). What was there is set aside
// beside it, the file and each side file byte for byte, nothing of it left at the path or kept
// elsewhere, and an empty store works in its place; the log names both. A data page that only a
// statement reads is found by it: the run goes on, the file is written no more, and the next open
// sets it aside as it was then.
TEST_F(StoreFileTest, WhatWasThereIsSetAsideWithItsSideFilesAsTheyWere) {
  struct Case {
    std::string name;
    std::function<Found()> found;
    bool byAStatement = false;  // it opens; a statement finds it unreadable
  };
  const std::vector<Case> cases = {
      {"a data page overwritten",
       [&] {
         std::string bytes = storeBytes(400);
         EXPECT_GE(bytes.size(), 7 * 4096u);
         bytes.replace(5 * 4096, 4096, randomBytes(4096, 6));
         return Found{bytes, {}};
       },
       true},
      {"a valid -wal beside a garbled file",
       [&] {
         Found f = walStore();
         f.file = randomBytes(f.file->size(), 7);
         return f;
       }},
      {"an empty file beside a -wal",
       [&] {
         Found f = walStore();
         f.file = "";
         return f;
       }},
      {"no file beside a -wal",
       [&] {
         Found f = walStore();
         f.file.reset();
         return f;
       }},
      {"a hot -journal beside a garbled header",
       [&] {
         Found f = hotJournal();
         f.file->replace(0, 16, randomBytes(16, 8));
         return f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Found found = c.found();
    if (found.file) write(path_, *found.file);
    for (auto& [side, bytes] : found.sides) write(path_ + side, bytes);

    if (c.byAStatement) {
      auto s = open();
      ASSERT_TRUE(s);
      LogCapture log;
      Error e;
      EXPECT_TRUE(s->fetchAll("SampleEntity", {}, &e).empty());
      EXPECT_EQ(e.code, kStoreErrorSQL);
      EXPECT_EQ(e.failureReason, "database disk image is malformed");
      EXPECT_TRUE(log.contains("[WARN]the local store " + path_ +
                               " cannot be read as a store (database disk image is malformed"))
          << ::testing::PrintToString(log.lines());
      EXPECT_TRUE(log.contains("it is set aside at the next start"));
      // The run goes on with what still reads; nothing more is written into the file.
      EXPECT_EQ(s->fetchAll("ServiceCacheEntity", {}, &e).size(), 0u);
      Error refused;
      EXPECT_FALSE(s->insert("ServiceCacheEntity", {{"storeKey", "after the verdict"}}, &refused));
      EXPECT_EQ(refused.code, kStoreErrorUnreadable);
      EXPECT_FALSE(s->removeAll("ServiceCacheEntity", &refused));
      EXPECT_EQ(refused.code, kStoreErrorUnreadable);
      s.reset();
      EXPECT_TRUE(setAside().empty());
      EXPECT_TRUE(read(path_) == *found.file) << "written after the verdict";
      found.sides = sideFiles();
      EXPECT_TRUE(found.sides.count("-wal"));
    }
    const std::string aside = asideName();
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(expectOpensEmpty());
    const std::vector<std::string> expected =
        asideNames(aside, found.file.has_value(), found.sides);
    EXPECT_EQ(setAside(), expected);
    if (found.file) EXPECT_TRUE(read(aside) == *found.file) << "not the bytes that were there";
    for (auto& [side, bytes] : found.sides)
      EXPECT_TRUE(read(aside + side) == bytes) << side << " not set aside as it was";
    for (auto& name : paths::listDirectory(dir_))
      EXPECT_TRUE(name.rfind("Reelgate.sqlite.unreadable-", 0) == 0 || name == "Reelgate.sqlite" ||
                  name == "Reelgate.sqlite-wal" || name == "Reelgate.sqlite-shm")
          << name << " left beside the store";
    EXPECT_TRUE(log.contains("[WARN]the local store " + path_ + " cannot be read as a store ("))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("set aside as " + aside + ", and a new one made in its place"))
        << ::testing::PrintToString(log.lines());
    ASSERT_NO_FATAL_FAILURE(expectWorks({}));
    EXPECT_EQ(setAside(), expected);

    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
}

using rg::testing::leavesOf;

// The page where a table of the store file at `path` has its root.
int rootPageOf(const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  sqlite3_stmt* q = nullptr;
  int page = 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &q,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(q, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q) == SQLITE_ROW) page = sqlite3_column_int(q, 0);
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  EXPECT_GT(page, 1) << table;
  return page;
}

// Once a file is set aside, the records asked for are carried from it into the new store under
// their own ids, as far as it still gives them: a damaged page of another table takes nothing
// from them; one of their own takes only the records on it; what its last run saved before the
// verdict is read from its -wal. Noise gives nothing, and the store works. What was set aside
// stays as it was, nothing of the reading is left beside the store, the log says how many were
// carried, and new records come after the carried ones.
TEST_F(StoreFileTest, RecordsAskedForAreCarriedFromAFileSetAside) {
  enum class Damage { AnotherTablesPage, APageOfTheirOwn, LastSaveInTheWal, Noise };
  struct Case {
    std::string name;
    Damage damage;
  };
  const std::vector<Case> cases = {
      {"another table's page", Damage::AnotherTablesPage},
      {"a page of their own", Damage::APageOfTheirOwn},
      {"their last save in the -wal", Damage::LastSaveInTheWal},
      {"noise", Damage::Noise},
  };
  const std::vector<FetchRequest> carried = {{"SampleEntity", {{"flag", true}}, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 400 records; every tenth is asked for.
    std::vector<int64_t> expected = saveRecordsEveryTenthAskedFor(400);
    ASSERT_EQ(expected.size(), 40u);
    std::string bytes = read(path_);
    const auto overwrite = [&](int page) {
      bytes.replace(size_t(page - 1) * 4096, 4096, randomBytes(4096, unsigned(page)));
    };
    std::string verdictOn = "SampleEntity";
    switch (c.damage) {
      case Damage::AnotherTablesPage:
      case Damage::LastSaveInTheWal:
        overwrite(rootPageOf(path_, "ServiceCacheEntity"));
        verdictOn = "ServiceCacheEntity";
        break;
      case Damage::APageOfTheirOwn: {
        const auto leaves = leavesOf(bytes, rootPageOf(path_, "SampleEntity"));
        ASSERT_GE(leaves.size(), 4u);
        overwrite(leaves[2].page);
        std::erase_if(expected,
                      [&](int64_t id) { return id > leaves[1].last && id <= leaves[2].last; });
        ASSERT_GE(expected.size(), 30u);
        break;
      }
      case Damage::Noise:
        bytes = randomBytes(4096, 9);
        expected.clear();
        break;
    }
    removeStore();
    write(path_, bytes);
    if (c.damage != Damage::Noise) {
      // A run finds the damage at a statement, after what it saved before.
      auto s = open();
      ASSERT_TRUE(s);
      if (c.damage == Damage::LastSaveInTheWal) {
        auto o = s->insert("SampleEntity", {{"name", "in the wal"}, {"flag", true}});
        ASSERT_TRUE(o && s->save());
        expected.push_back(o->objectID());
      }
      Error e;
      EXPECT_TRUE(s->fetchAll(verdictOn, {}, &e).empty());
      EXPECT_EQ(e.failureReason, "database disk image is malformed");
    }
    const Found found{read(path_), sideFiles()};
    EXPECT_EQ(found.sides.count("-wal") && found.sides.at("-wal").size() > 32,
              c.damage == Damage::LastSaveInTheWal);
    const std::string aside = asideName();

    LogCapture log;
    Error e;
    auto s = ObjectStore::open(model(), path_, &e, carried);
    ASSERT_TRUE(s) << e.description << ": " << e.failureReason;
    std::vector<int64_t> ids;
    for (const auto& o : s->fetchAll("SampleEntity")) {
      ids.push_back(o->objectID());
      EXPECT_TRUE(o->boolean("flag")) << o->text("name");
      EXPECT_EQ(o->bytes("blob").size(), o->text("name") == "in the wal" ? 0u : 64u);
    }
    EXPECT_EQ(ids, expected);
    if (!expected.empty())
      EXPECT_TRUE(log.contains(std::to_string(expected.size()) +
                               " SampleEntity records carried from the local store set aside as " +
                               aside))
          << ::testing::PrintToString(log.lines());
    EXPECT_EQ(setAside(), asideNames(aside, true, found.sides));
    EXPECT_TRUE(read(aside) == *found.file) << "not the bytes that were there";
    for (auto& [side, sideBytes] : found.sides)
      EXPECT_TRUE(read(aside + side) == sideBytes) << side << " changed by the reading";
    for (auto& name : paths::listDirectory(dir_))
      EXPECT_TRUE(name.rfind("Reelgate.sqlite.unreadable-", 0) == 0 || name == "Reelgate.sqlite" ||
                  name == "Reelgate.sqlite-wal" || name == "Reelgate.sqlite-shm")
          << name << " left beside the store";
    auto after = s->insert("SampleEntity", {{"name", "after"}});
    ASSERT_TRUE(after && s->save());
    if (!expected.empty()) EXPECT_GT(after->objectID(), expected.back());
    s.reset();

    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
}

// A start that sets the store aside may end at any step (killed, the power gone) or fail to
// finish: the copy to carry from, or the carry's COMMIT, refused for want of room, or no new file
// made. The carry stays owed until it has committed: a later start makes it, from the file and
// its -wal set aside together under one name (what the last run saved only in its -wal too), and
// each record is taken once however often it is carried.
TEST_F(StoreFileTest, ACarryOwedIsMadeByALaterStartWhereverTheSetAsideEnded) {
  enum class End { AtStep, CopyOutOfRoom, CommitOutOfRoom, NoNewFile };
  struct Case {
    std::string name;
    End end;
    SetAsideStep step = SetAsideStep::SetAside;
  };
  const std::vector<Case> cases = {
      {"ended between the side files' and the file's renames", End::AtStep,
       SetAsideStep::SideFilesSetAside},
      {"ended after the renames", End::AtStep, SetAsideStep::SetAside},
      {"ended after the new schema", End::AtStep, SetAsideStep::NewFileMade},
      {"ended during the copy", End::AtStep, SetAsideStep::Copying},
      {"ended during the carry's COMMIT", End::AtStep, SetAsideStep::Committing},
      {"ended after the carry's COMMIT", End::AtStep, SetAsideStep::Carried},
      {"the copy refused for room", End::CopyOutOfRoom},
      {"the carry's COMMIT refused for room", End::CommitOutOfRoom, SetAsideStep::Committing},
      {"no new file made", End::NoNewFile, SetAsideStep::SetAside},
  };
  constexpr int kEnded = 42;
  const std::vector<FetchRequest> carried = {{"SampleEntity", {{"flag", true}}, {}}};
  const auto carriedIds = [&](const std::shared_ptr<ObjectStore>& s) {
    std::vector<int64_t> ids;
    for (const auto& o : s->fetchAll("SampleEntity")) ids.push_back(o->objectID());
    return ids;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 1500 records, every tenth asked for; a page of another table overwritten. The last run
    // saves one more asked for, in the -wal alone, before a statement finds the damage.
    std::vector<int64_t> expected = saveRecordsEveryTenthAskedFor(1500);
    ASSERT_EQ(expected.size(), 150u);
    std::string bytes = read(path_);
    const int page = rootPageOf(path_, "ServiceCacheEntity");
    bytes.replace(size_t(page - 1) * 4096, 4096, randomBytes(4096, unsigned(page)));
    removeStore();
    write(path_, bytes);
    {
      auto s = open();
      ASSERT_TRUE(s);
      auto o = s->insert("SampleEntity", {{"name", "in the wal"}, {"flag", true}});
      ASSERT_TRUE(o && s->save());
      expected.push_back(o->objectID());
      Error e;
      EXPECT_TRUE(s->fetchAll("ServiceCacheEntity", {}, &e).empty());
      EXPECT_EQ(e.failureReason, "database disk image is malformed");
    }
    const Found found{read(path_), sideFiles()};
    ASSERT_GT(found.sides.count("-wal") ? found.sides.at("-wal").size() : 0, 32u);
    const std::string aside = asideName();

    // The start that sets it aside, a process of its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(60);  // a start that hangs fails the row
      const auto limitFileSize = [](off_t size) {
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG
        const rlimit limit{rlim_t(size), rlim_t(size)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      };
      switch (c.end) {
        case End::AtStep:
          setSetAsideStepHook([&c](SetAsideStep step) {
            if (step == c.step) _exit(kEnded);
          });
          break;
        case End::CopyOutOfRoom:
          // Room for the new file, not for a copy of the one set aside.
          limitFileSize(off_t(bytes.size() / 2));
          break;
        case End::CommitOutOfRoom:
          setSetAsideStepHook([&](SetAsideStep step) {
            struct stat st {};
            if (step == c.step && ::stat((path_ + "-wal").c_str(), &st) == 0)
              limitFileSize(st.st_size);
          });
          break;
        case End::NoNewFile:
          setSetAsideStepHook([&](SetAsideStep step) {
            if (step == c.step) ::mkdir(path_.c_str(), 0700);
          });
          break;
      }
      Error e;
      auto s = ObjectStore::open(model(), path_, &e, carried);
      _exit(s ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    // A start that could not carry what it set aside has no store: nothing can take the record
    // ids of what is still to come.
    EXPECT_EQ(WEXITSTATUS(status), c.end == End::AtStep ? kEnded : 1);
    if (c.end == End::NoNewFile) std::filesystem::remove(path_);

    LogCapture log;
    Error e;
    auto s = ObjectStore::open(model(), path_, &e, carried);
    ASSERT_TRUE(s) << e.description << ": " << e.failureReason;
    EXPECT_EQ(carriedIds(s), expected) << ::testing::PrintToString(log.lines());
    EXPECT_EQ(setAside(), asideNames(aside, true, found.sides));
    EXPECT_TRUE(read(aside) == *found.file) << "not the bytes that were there";
    for (auto& [side, sideBytes] : found.sides)
      EXPECT_TRUE(read(aside + side) == sideBytes) << side << " not set aside as it was";
    for (auto& name : paths::listDirectory(dir_))
      EXPECT_TRUE(name.rfind("Reelgate.sqlite.unreadable-", 0) == 0 || name == "Reelgate.sqlite" ||
                  name == "Reelgate.sqlite-wal" || name == "Reelgate.sqlite-shm")
          << name << " left beside the store";
    s.reset();
    // Carried once: a later start finds nothing owed, and the records are there once.
    LogCapture later;
    s = ObjectStore::open(model(), path_, &e, carried);
    ASSERT_TRUE(s);
    EXPECT_EQ(carriedIds(s), expected);
    EXPECT_FALSE(later.contains("carried")) << ::testing::PrintToString(later.lines());
    s.reset();

    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
}

// A file set aside never replaces one set aside before, nor its side files: the next free name
// is taken.
TEST_F(StoreFileTest, ASetAsideFileNeverReplacesAnother) {
  const std::string stem = asideName();
  write(stem, "an earlier one");
  write(stem + "-2-wal", "the side file of another");
  for (int n : {3, 4}) {
    SCOPED_TRACE(n);
    const std::string bytes = randomBytes(4096, unsigned(n));
    write(path_, bytes);
    ASSERT_TRUE(open());
    EXPECT_TRUE(read(stem + "-" + std::to_string(n)) == bytes) << "not the bytes set aside";
  }
  EXPECT_EQ(setAside(),
            (std::vector<std::string>{stem, stem + "-2-wal", stem + "-3", stem + "-4"}));
  EXPECT_EQ(read(stem), "an earlier one");
  EXPECT_EQ(read(stem + "-2-wal"), "the side file of another");
}

// Only the file's own unreadability sets it aside: an empty file is an empty store, kept as the
// store; a good store, or one another connection holds locked (at the open, or at a statement
// after it), or a folder in the file's place, is left where it is, its records untouched (a
// locked one fails to open and opens once free).
TEST_F(StoreFileTest, AGoodStoreOrATransientFailureNeverSetsTheFileAside) {
  enum class Found { EmptyFile, Store, LockedStore, LockedAtAStatement, Folder };
  struct Case {
    std::string name;
    Found found;
    int code;  // of the failed open; 0: it opens
  };
  const std::vector<Case> cases = {
      {"an empty file", Found::EmptyFile, 0},
      {"a store", Found::Store, 0},
      {"a store locked by another writer", Found::LockedStore, kStoreErrorSQL},
      {"a store locked by another writer after its open", Found::LockedAtAStatement, 0},
      {"a folder in its place", Found::Folder, kStoreErrorOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> names;
    if (c.found == Found::EmptyFile) write(path_, "");
    if (c.found == Found::Store || c.found == Found::LockedStore ||
        c.found == Found::LockedAtAStatement) {
      write(path_, storeBytes(3));
      names = {"kept 0", "kept 1", "kept 2"};
    }
    if (c.found == Found::Folder) std::filesystem::create_directory(path_);
    const std::string before = c.found == Found::Folder ? "" : read(path_);
    sqlite3* locker = nullptr;
    if (c.found == Found::LockedStore) {
      ASSERT_EQ(sqlite3_open(path_.c_str(), &locker), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    LogCapture log;
    Error e;
    auto s = ObjectStore::open(model(), path_, &e);
    EXPECT_EQ(bool(s), c.code == 0) << e.description << ": " << e.failureReason;
    if (!s) EXPECT_EQ(e.code, c.code) << e.failureReason;
    if (s && c.found == Found::LockedAtAStatement) {
      ASSERT_EQ(sqlite3_open(path_.c_str(), &locker), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(locker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
      Error refused;
      EXPECT_FALSE(s->insert("SampleEntity", {{"name", "refused"}}, &refused));
      EXPECT_EQ(refused.failureReason, "database is locked");
    }
    s.reset();
    sqlite3_close(locker);
    EXPECT_FALSE(paths::exists(path_ + ".found-unreadable"));
    EXPECT_TRUE(setAside().empty());
    EXPECT_FALSE(log.contains("set aside")) << ::testing::PrintToString(log.lines());
    if (c.found == Found::Folder) {
      EXPECT_TRUE(paths::isDirectory(path_));
    } else {
      if (c.code) EXPECT_TRUE(read(path_) == before) << "the file changed";
      ASSERT_NO_FATAL_FAILURE(expectWorks(names));
      EXPECT_TRUE(setAside().empty());
    }

    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
}

// The mark of a verdict is a file of its own words that this store writes. Anything else of its
// name (a FIFO, which would hold a reader for good, a folder, a link, a file empty, past a mark's
// bound or of other bytes) is no mark: it says nothing of the store, which opens as it is, and it
// is set aside itself, logged, never read nor waited on. Nor does it keep a verdict found later
// from being marked, whenever it came: the next start sets the damaged store aside.
TEST_F(StoreFileTest, WhatIsNoMarkSaysNothingOfTheStoreAndKeepsNoVerdictFromBeingMarked) {
  struct Case {
    std::string name;
    std::function<void(const std::string& mark)> plant;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](auto& mark) { ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0); }},
      {"a folder",
       [](auto& mark) {
         ASSERT_TRUE(std::filesystem::create_directory(mark));
         write(mark + "/inside", "database disk image is malformed");
       }},
      {"a link to a mark's words",
       [this](auto& mark) {
         write(dir_ + "/elsewhere", "database disk image is malformed (planted)");
         ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), mark.c_str()), 0);
       }},
      {"an empty file", [](auto& mark) { write(mark, ""); }},
      {"a huge sparse file",
       [](auto& mark) {
         write(mark, "");
         ASSERT_EQ(::truncate(mark.c_str(), off_t(1) << 33), 0);
       }},
      {"garbage", [](auto& mark) { write(mark, randomBytes(300, 11)); }},
  };
  const std::string mark = path_ + ".found-unreadable";
  const auto markSetAside = [&] {
    std::vector<std::string> out;
    for (auto& name : paths::listDirectory(dir_))
      if (name.rfind("Reelgate.sqlite.found-unreadable.unreadable-", 0) == 0) out.push_back(name);
    return out;
  };
  for (const Case& c : cases) {
    for (const bool damaged : {false, true}) {
      SCOPED_TRACE(c.name + (damaged ? " beside a damaged store" : " beside a good store"));
      ::alarm(60);  // a hang ends the program
      std::string bytes = storeBytes(400);
      if (damaged) {
        // Found by a statement only; the thing of the mark's name comes while the store is open.
        write(path_, bytes);
        const int page = rootPageOf(path_, "ServiceCacheEntity");
        bytes.replace(size_t(page - 1) * 4096, 4096, randomBytes(4096, unsigned(page)));
      }
      write(path_, bytes);
      if (!damaged) ASSERT_NO_FATAL_FAILURE(c.plant(mark));

      LogCapture log;
      auto s = open();
      ASSERT_TRUE(s);
      EXPECT_TRUE(setAside().empty()) << ::testing::PrintToString(log.lines());
      if (damaged) {
        ASSERT_NO_FATAL_FAILURE(c.plant(mark));
        Error e;
        EXPECT_TRUE(s->fetchAll("ServiceCacheEntity", {}, &e).empty());
        EXPECT_EQ(e.failureReason, "database disk image is malformed");
        EXPECT_TRUE(log.contains("it is set aside at the next start"))
            << ::testing::PrintToString(log.lines());
      } else {
        EXPECT_EQ(s->fetchAll("SampleEntity").size(), 400u);
      }
      s.reset();
      EXPECT_TRUE(log.contains("[WARN]the local store " + path_ + ": " + mark +
                               " is no mark of a verdict ("))
          << ::testing::PrintToString(log.lines());
      EXPECT_EQ(markSetAside().size(), 1u) << ::testing::PrintToString(paths::listDirectory(dir_));

      LogCapture next;
      s = open();
      ASSERT_TRUE(s);
      if (damaged) {
        const auto aside = setAside();
        EXPECT_FALSE(aside.empty()) << "the verdict was not kept";
        if (!aside.empty()) {
          EXPECT_TRUE(read(aside[0]) == bytes) << "not the bytes set aside";
          EXPECT_TRUE(next.contains("set aside as " + aside[0]))
              << ::testing::PrintToString(next.lines());
        }
      } else {
        EXPECT_TRUE(setAside().empty()) << ::testing::PrintToString(next.lines());
        EXPECT_EQ(s->fetchAll("SampleEntity").size(), 400u);
      }
      EXPECT_FALSE(paths::exists(mark));
      s.reset();
      ::alarm(0);

      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_);
    }
  }

  // A mark written before marks had a heading, SQLite's words alone, is still a mark.
  write(path_, storeBytes(3));
  write(mark, "database disk image is malformed (读取ServiceCacheEntity)");
  ASSERT_TRUE(open());
  EXPECT_EQ(setAside().size(), 1u);
}

// The record of a carry owed is read as the mark is: anything of its name that is no such record
// (a FIFO, a folder, a link, a file empty, of other bytes, past its bound, or naming files that
// are not the store's) is set aside, logged, never read nor waited on, and nothing it names is
// touched: the store opens as it is.
TEST_F(StoreFileTest, WhatIsNoRecordOfACarryOwedIsSetAsideAndTouchesNothing) {
  const std::string record = path_ + ".carry-owed";
  const std::string heading = "reelgate local store: set aside, carry owed\n";
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); }},
      {"a folder", [&] { ASSERT_TRUE(std::filesystem::create_directory(record)); }},
      {"a link",
       [&] {
         write(dir_ + "/elsewhere", heading + "remove\t\n");
         ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), record.c_str()), 0);
       }},
      {"an empty file", [&] { write(record, ""); }},
      {"garbage", [&] { write(record, randomBytes(300, 12)); }},
      {"past its bound", [&] { write(record, heading + std::string(70000, '\n')); }},
      {"naming another file",
       [&] { write(record, heading + "move\t/../../other\t.unreadable-1\n"); }},
      {"cut short", [&] { write(record, heading + "remove\t"); }},
  };
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    ::alarm(60);  // a hang ends the program
    write(path_, storeBytes(3));
    write(dir_ + "/other", "not the store's");
    ASSERT_NO_FATAL_FAILURE(plant());
    LogCapture log;
    auto s = open();
    ASSERT_TRUE(s);
    EXPECT_EQ(names(s->fetchAll("SampleEntity")),
              (std::vector<std::string>{"kept 0", "kept 1", "kept 2"}));
    s.reset();
    EXPECT_TRUE(setAside().empty());
    EXPECT_FALSE(paths::exists(record));
    EXPECT_TRUE(log.contains("[WARN]the local store " + path_ + ": " + record +
                             " is no record of a carry owed ("))
        << ::testing::PrintToString(log.lines());
    EXPECT_EQ(read(dir_ + "/other"), "not the store's");
    ::alarm(0);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
}

// What may lie where SQLite keeps a side file of the store (a FIFO, which SQLite or the copy kept
// before the open would wait on for good; a folder; a link to either; a huge sparse file; an empty
// one) never holds the start, nor keeps the store from opening: what cannot be such a file is set
// aside beside itself, logged, before anything opens it, and the store opens with its records.
// An empty one is SQLite's to use.
TEST_F(StoreFileTest, WhatCannotBeASideFileIsSetAsideAndTheStoreOpens) {
  for (const char* side : {"-shm", "-journal", "-wal"}) {
    for (const auto& row : rg::testing::kPlantedRows) {
      SCOPED_TRACE(std::string(side) + ": " + row.what);
      write(path_, storeBytes(3));
      const auto planted = rg::testing::plant(row.kind, path_ + side);
      LogCapture log;
      std::shared_ptr<ObjectStore> s;
      EXPECT_TRUE(rg::testing::endsWithin(planted.fifo, [&] { s = open(); }))
          << "the open was held";
      ASSERT_TRUE(s);
      EXPECT_EQ(names(s->fetchAll("SampleEntity")),
                (std::vector<std::string>{"kept 0", "kept 1", "kept 2"}));
      ASSERT_TRUE(s->insert("SampleEntity", {{"name", "after"}}));
      EXPECT_TRUE(s->save());
      s.reset();
      if (row.kind == rg::testing::Planted::Empty)
        EXPECT_FALSE(paths::exists(path_ + side + ".unreadable"));
      else
        rg::testing::expectSetAside(path_ + side, planted, log);
      EXPECT_TRUE(setAside().empty());
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_);
    }
  }
}

// A record of a carry owed whose entry names what cannot be a store's file (a FIFO the copy would
// wait on for good, a folder, a link to either, a file past a store file's bound) can never be
// carried: owed, it would leave every start without a store. It is logged, set aside beside
// itself, and owed no more: the store opens with its records. An empty file is carried: it
// gives nothing.
TEST_F(StoreFileTest, AnEntryThatCannotBeCarriedIsSetAsideAndTheStoreOpens) {
  const std::string record = path_ + ".carry-owed";
  const std::string aside = path_ + ".unreadable-20260101-000000";
  const std::vector<FetchRequest> carried = {{"SampleEntity", {{"flag", true}}, {}}};
  for (const auto& row : rg::testing::kPlantedRows) {
    SCOPED_TRACE(row.what);
    write(path_, storeBytes(3));
    write(record,
          "reelgate local store: set aside, carry owed\naside\t.unreadable-20260101-000000\n");
    const auto planted = rg::testing::plant(row.kind, aside);
    LogCapture log;
    std::shared_ptr<ObjectStore> s;
    Error e;
    EXPECT_TRUE(rg::testing::endsWithin(planted.fifo, [&] {
      s = ObjectStore::open(model(), path_, &e, carried);
    })) << "the open was held";
    ASSERT_TRUE(s) << e.description << ": " << e.failureReason;
    EXPECT_EQ(names(s->fetchAll("SampleEntity")),
              (std::vector<std::string>{"kept 0", "kept 1", "kept 2"}));
    s.reset();
    EXPECT_FALSE(paths::exists(record)) << "still owed";
    if (row.kind == rg::testing::Planted::Empty) {
      EXPECT_FALSE(paths::exists(aside + ".unreadable"));
    } else {
      rg::testing::expectSetAside(aside, planted, log);
      EXPECT_TRUE(log.contains("[WARN]the local store set aside as " + aside +
                               " cannot be carried into the new one ("))
          << ::testing::PrintToString(log.lines());
    }
    // Owed no more: a later start opens it without a word of it.
    LogCapture later;
    ASSERT_TRUE(ObjectStore::open(model(), path_, &e, carried));
    EXPECT_FALSE(later.contains(aside)) << ::testing::PrintToString(later.lines());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
}

// A record of a carry owed removes, beside the store, only what SQLite made of a file whose copy
// that very record set aside. One that names the store or a side file to remove without having
// set aside what it came from (a good store, its last save in its -wal) leaves it where it is,
// logged; the store opens with every record. A start that ended after setting a file aside beside
// its -wal still has its leftovers removed by the next: one set-aside, and a new store in place.
TEST_F(StoreFileTest, ARecordRemovesOnlyWhatItsOwnCopySetAside) {
  const std::string record = path_ + ".carry-owed";
  const std::string heading = "reelgate local store: set aside, carry owed\n";
  for (const char* suffix : {"", "-wal"}) {
    SCOPED_TRACE(std::string("the store") + suffix + " named to remove");
    const Found found = walStore();
    write(path_, *found.file);
    for (auto& [side, bytes] : found.sides) write(path_ + side, bytes);
    write(record, heading + "remove\t" + suffix + "\n");
    LogCapture log;
    auto s = open();
    ASSERT_TRUE(s);
    auto all = names(s->fetchAll("SampleEntity"));
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.size(), 21u);
    EXPECT_EQ(all.back(), "in the wal");
    s.reset();
    EXPECT_TRUE(setAside().empty());
    EXPECT_FALSE(paths::exists(record));
    EXPECT_TRUE(log.contains("did not set aside what it came from"))
        << ::testing::PrintToString(log.lines());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }

  SCOPED_TRACE("a start ended after setting a garbled file aside beside its -wal");
  Found found = walStore();
  found.file = randomBytes(found.file->size(), 31);
  write(path_, *found.file);
  for (auto& [side, bytes] : found.sides) write(path_ + side, bytes);
  const std::string aside = asideName();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(60);
    setSetAsideStepHook([](SetAsideStep step) {
      if (step == SetAsideStep::SetAside) _exit(42);
    });
    Error e;
    _exit(ObjectStore::open(model(), path_, &e) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42);
  ASSERT_TRUE(paths::exists(record));
  expectOpensEmpty();
  EXPECT_EQ(setAside(), asideNames(aside, true, found.sides));
  EXPECT_TRUE(read(aside) == *found.file) << "not the bytes that were there";
  EXPECT_TRUE(read(aside + "-wal") == found.sides["-wal"]) << "not the -wal that was there";
  EXPECT_FALSE(paths::exists(record));
}

// A start killed while it opened the file leaves the copies it kept of what SQLite could change
// ("<file>.before-open-<pid>..."): nothing else would ever remove them. Once a later start has
// the file open they are removed, and the log names them; those of a process still opening the
// file are left until a start after it, and no other name is touched.
TEST_F(StoreFileTest, CopiesKeptByAStartKilledWhileOpeningAreRemovedOnceTheFileIsOpen) {
  const Found found = walStore();
  const auto putBack = [&] {
    removeStore();
    write(path_, *found.file);
    for (auto& [side, bytes] : found.sides) write(path_ + side, bytes);
  };
  // A start that keeps its copies and is then killed; or, given two pipes, one that says so on
  // the first and waits on the second until it is let go. Its process id.
  const auto startKilledWhileOpening = [&](const int* ready = nullptr,
                                           const int* release = nullptr) {
    pid_t child = fork();
    if (child == 0) {
      if (ready) ::close(ready[0]);
      if (release) ::close(release[1]);  // the parent's end alone lets it go
      Error e;
      openStoreFile(
          path_,
          [ready, release](Error&, bool&) -> bool {
            char c = 'k';
            if (ready) (void)!::write(ready[1], &c, 1);
            if (release) (void)!::read(release[0], &c, 1);
            _exit(0);
          },
          e);
      _exit(1);
    }
    return child;
  };
  const auto prefix = path_ + ".before-open-";
  const auto copiesOf = [&](pid_t pid) {
    std::vector<std::string> out;
    const std::string stem = "Reelgate.sqlite.before-open-" + std::to_string(pid);
    for (auto& name : paths::listDirectory(dir_))
      if (name == stem || name.rfind(stem + "-", 0) == 0) out.push_back(name);
    return out;
  };

  putBack();
  write(path_ + "-journal", "a journal: the file is copied too");
  std::vector<pid_t> killed;
  for (int i = 0; i < 2; ++i) {
    pid_t child = startKilledWhileOpening();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(copiesOf(child).size(), 4u) << ::testing::PrintToString(paths::listDirectory(dir_));
    killed.push_back(child);
  }
  // Another start opening the file now.
  int ready[2], gate[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(gate), 0);
  pid_t opening = startKilledWhileOpening(ready, gate);
  ASSERT_GT(opening, 0);
  ::close(ready[1]);
  ::close(gate[0]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);  // its copies are kept
  ::close(ready[0]);
  const auto openingCopies = copiesOf(opening);
  EXPECT_EQ(openingCopies.size(), 4u);
  // An earlier start of this process's number, killed; and names that are no such copies.
  write(prefix + std::to_string(::getpid()) + "-wal", "an earlier start's");
  const std::string dead = std::to_string(killed[0]);
  const std::vector<std::string> others = {
      "Reelgate.sqlite.before-open-x",    "Reelgate.sqlite.before-open-" + dead + "-notes",
      "Reelgate.sqlite.before-open--wal", "Other.sqlite.before-open-" + dead + "-wal",
      "Reelgate.sqlite.unreadable-1-wal",
  };
  for (auto& name : others) write(dir_ + "/" + name, "not a copy");
  ASSERT_TRUE(paths::createDirectories(prefix + dead + "-9"));
  putBack();

  LogCapture log;
  {
    auto s = open();
    ASSERT_TRUE(s);
    EXPECT_EQ(names(s->fetchAll("SampleEntity")).back(), "in the wal");
  }
  const std::string deadStem = "Reelgate.sqlite.before-open-" + dead;
  EXPECT_EQ(copiesOf(killed[0]), (std::vector<std::string>{deadStem + "-9", deadStem + "-notes"}));
  EXPECT_TRUE(copiesOf(killed[1]).empty());
  EXPECT_TRUE(copiesOf(::getpid()) == std::vector<std::string>{}) << "an earlier start's left";
  EXPECT_EQ(copiesOf(opening), openingCopies) << "a start opening the file lost its copies";
  for (auto& name : others) EXPECT_EQ(read(dir_ + "/" + name), "not a copy") << name;
  EXPECT_TRUE(paths::isDirectory(prefix + dead + "-9"));
  std::vector<std::string> lines;
  for (auto& line : log.lines())
    if (line.find("before-open") != std::string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(lines[0].rfind("[INFO]the local store " + path_ + " is open: removed", 0), 0u)
      << lines[0];
  for (pid_t pid : killed)
    EXPECT_NE(lines[0].find("Reelgate.sqlite.before-open-" + std::to_string(pid) + "-wal"),
              std::string::npos)
        << lines[0];
  for (auto& name : openingCopies) EXPECT_EQ(lines[0].find(name), std::string::npos) << name;

  // Once that start has ended, the next open removes its copies.
  ::close(gate[1]);
  int status = 0;
  ASSERT_EQ(waitpid(opening, &status, 0), opening);
  ASSERT_TRUE(open());
  EXPECT_TRUE(copiesOf(opening).empty());
}

}  // namespace
}  // namespace rg::store
