#include "platform/store/ObjectStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "platform/foundation/Paths.h"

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

TEST_F(ObjectStoreTest, AFileThatIsNotADatabaseIsAnError) {
  {
    FILE* f = fopen(path_.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("this is not a database, just text that is long enough to fill a header.......", f);
    fclose(f);
  }
  Error e;
  EXPECT_FALSE(ObjectStore::open(model(), path_, &e));
  EXPECT_EQ(e.domain, kStoreErrorDomain);
}

}  // namespace
}  // namespace rg::store
