/*
 * Tests the answer cache in a fresh folder per test, with a manual clock on the main run loop and
 * a private store that declares only the cache entity. The tests cover key building, replacement
 * by the newest write, expiry at its exact boundary, removal of entries whose files are gone,
 * clearing, files planted where an answer belongs, and the size bound.
 */
#include "src/service/VTServiceCache.h"

#include <gtest/gtest.h>

#include <set>

#include <filesystem>

#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/PlantedFiles.h"

namespace {

class ServiceCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the test so tests never share files, and anything left from an
    // earlier run is removed first.
    root_ = std::filesystem::temp_directory_path() /
            ("vt_cache_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    rg::paths::setDataRootForTesting(root_.string());
    // The manual clock lets `later` move time forward without waiting; `TearDown` puts the real
    // clock back for the tests that follow.
    clock_ = std::make_shared<rg::ManualClock>();
    rg::RunLoop::main().setClock(clock_);
    rg::Error error;
    store_ = rg::store::ObjectStore::open(
        {"Reelgate", {VTServiceCache::serviceCacheEntityDescription()}},
        (root_ / "Reelgate.sqlite").string(), &error);
    ASSERT_TRUE(store_) << error.description;
    // A fresh cache per test, tied to the private store, keeps the shared instance and shared
    // store out of these tests.
    cache_ = std::make_unique<VTServiceCache>();
    cache_->setStore(store_);
  }
  void TearDown() override {
    cache_.reset();
    store_.reset();
    rg::RunLoop::main().setClock(std::make_shared<rg::RealClock>());
    std::filesystem::remove_all(root_);
  }
  // Counts index records, so a test can see when a read removes stale or duplicate ones.
  size_t records() { return store_->fetchAll("ServiceCacheEntity").size(); }
  void later(double seconds) {
    // Fractions of a second are kept down to milliseconds: later(0.5) moves the clock by 500 ms.
    clock_->setWallTime(clock_->wallNow() +
                        std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
  }

  std::filesystem::path root_;
  std::shared_ptr<rg::ManualClock> clock_;
  std::shared_ptr<rg::store::ObjectStore> store_;
  std::unique_ptr<VTServiceCache> cache_;
};

TEST_F(ServiceCache, Keys) {
  EXPECT_EQ(VTServiceCache::keyWithAction(std::string("qryLocation")),
            std::optional<std::string>("qryLocation"));
  EXPECT_EQ(VTServiceCache::keyWithAction(std::string("qryFilm"), {{"filmId", "7"}}),
            std::optional<std::string>("qryFilm?filmId=7"));
  // The parameters were given as z, then b, and the key lists them in name order.
  EXPECT_EQ(VTServiceCache::keyWithAction(std::string("a"), {{"z", "1"}, {"b", "2"}}),
            std::optional<std::string>("a?b=2&z=1"));
  // A missing action with parameters becomes "(null)"; with neither, no key exists at all.
  EXPECT_EQ(VTServiceCache::keyWithAction(std::nullopt, {{"k", "v"}}),
            std::optional<std::string>("(null)?k=v"));
  EXPECT_FALSE(VTServiceCache::keyWithAction(std::nullopt));
  // Parameter sets that differ never share a key, whatever their values hold.
  const VTParameters distinct[] = {
      {{"a", "1&b=2"}},     {{"a", "1"}, {"b", "2"}},     {{"a=1&b", "2"}},
      {{"a", "1%26b%3D2"}}, {{"a", "1"}, {"b", "2&c=3"}}, {{"a", "1"}, {"b", "2"}, {"c", "3"}}};
  std::set<std::string> keys;
  // Six different sets must give six different keys; any collision shrinks the set below six.
  for (const auto& p : distinct) keys.insert(*VTServiceCache::keyWithAction(std::string("a"), p));
  EXPECT_EQ(keys.size(), std::size(distinct));
  EXPECT_EQ(VTServiceCache::keyWithAction(std::string("a"), {{"a", "1&b=2%"}}),
            std::optional<std::string>("a?a=1%26b%3D2%25"));
  // The expected file name for a key is pinned: changing it would leave files already on disk
  // unfound.
  EXPECT_EQ(VTServiceCache::cachedFileNameForKey("qryLocation"),
            "82927c84e9975bfa85c888bf560bac72");
  EXPECT_EQ(cache_->diskCachePath(), rg::paths::join(rg::paths::cachesDir(), "ReelgateCaches"));
}

TEST_F(ServiceCache, ReplacementKeepsTheNewest) {
  cache_->storeServiceCache("first", "k");
  cache_->storeServiceCache("second", "k");
  // Both writes leave a record; only the read removes the older one.
  EXPECT_EQ(records(), 2u);
  EXPECT_EQ(cache_->serviceCacheDataForKey("k"), std::optional<std::string>("second"));
  EXPECT_EQ(records(), 1u);
  EXPECT_FALSE(cache_->serviceCacheDataForKey("other"));
}

TEST_F(ServiceCache, Expiry) {
  cache_->storeServiceCache("day", "day");
  cache_->storeServiceCache("forever", "forever", std::nullopt);
  cache_->storeServiceCache("exact", "exact", rg::dates::now() + std::chrono::seconds(100));
  // Trace: "exact" expires at 100 and the clock is now at 100, so the strict check still returns
  // it.
  later(100);
  EXPECT_EQ(cache_->serviceCacheDataForKey("exact"),
            std::optional<std::string>("exact"));  // equal still valid
  // The clock is now at 86399, one second before the default one-day expiry of "day".
  later(86400 - 100 - 1);
  EXPECT_EQ(cache_->serviceCacheDataForKey("day"), std::optional<std::string>("day"));
  // At 86401 "day" has expired, and the read must also delete its file.
  later(2);
  std::string dayFile = cache_->defaultCachePathForKey("day");
  ASSERT_TRUE(rg::paths::exists(dayFile));
  EXPECT_FALSE(cache_->serviceCacheDataForKey("day"));
  EXPECT_FALSE(rg::paths::exists(dayFile));
  // Ten years on, the entry stored without an expiry still answers, and "exact" is gone. Only the
  // record for "forever" remains.
  later(86400.0 * 3650);
  EXPECT_EQ(cache_->serviceCacheDataForKey("forever"), std::optional<std::string>("forever"));
  EXPECT_FALSE(cache_->serviceCacheDataForKey("exact"));
  EXPECT_EQ(records(), 1u);
}

TEST_F(ServiceCache, MissingFileAndClear) {
  cache_->storeServiceCache("x", "gone");
  // With the file deleted behind the index, the read misses and the orphaned record is removed.
  std::filesystem::remove(cache_->defaultCachePathForKey("gone"));
  EXPECT_FALSE(cache_->serviceCacheDataForKey("gone"));
  EXPECT_EQ(records(), 0u);

  cache_->storeServiceCache("a", "a");
  cache_->storeServiceCache("b", "b", std::nullopt);
  cache_->clearCache();
  EXPECT_EQ(records(), 0u);
  EXPECT_TRUE(rg::paths::isDirectory(cache_->diskCachePath()));
  EXPECT_TRUE(rg::paths::listDirectory(cache_->diskCachePath()).empty());
  EXPECT_FALSE(cache_->serviceCacheDataForKey("b"));
  // `clearCache` saves its removals, so the store holds no pending changes afterwards.
  EXPECT_FALSE(store_->hasChanges());
}

// Whatever lies where an answer is cached, the start goes on: nothing holds the read (a FIFO
// would hold the city list, and the start with it, for good), nothing is read past an answer's
// bound, and what cannot be an answer is set aside, logged, and is a miss; the answer fetched
// then is kept and read again.
TEST_F(ServiceCache, WhatCannotBeACachedAnswerIsSetAsideAndAMiss) {
  const std::string key = "qryLocation";
  // Each planted kind (FIFO, oversized, empty and so on, as `kPlantedRows` lists them) replaces a
  // real cached file whose index record still exists.
  for (const auto& row : rg::testing::kPlantedRows) {
    SCOPED_TRACE(row.what);
    cache_->clearCache();
    cache_->storeServiceCache("<old/>", key);
    const std::string file = cache_->defaultCachePathForKey(key);
    ASSERT_TRUE(std::filesystem::remove(file));
    const auto planted = rg::testing::plant(row.kind, file);
    rg::LogCapture log;
    std::optional<std::string> data;
    // A FIFO would block an ordinary read forever, so the read has to finish within the helper's
    // time limit.
    EXPECT_TRUE(rg::testing::endsWithin(planted.fifo, [&] {
      data = cache_->serviceCacheDataForKey(key);
    })) << "the read was held";
    EXPECT_FALSE(data);
    rg::testing::expectSetAside(file, planted, log);
    EXPECT_EQ(records(), 0u);
    // After the set-aside, a fresh answer for the same key must be stored and read back normally.
    cache_->storeServiceCache("<fresh/>", key);
    EXPECT_EQ(cache_->serviceCacheDataForKey(key), std::optional<std::string>("<fresh/>"));
  }
}

// An answer is kept within the bound it is read back with.
TEST_F(ServiceCache, AnAnswerPastTheBoundIsNotKept) {
  const auto bound = static_cast<size_t>(VTServiceCache::kMaxCachedBytes);
  // One byte past the bound leaves neither a record nor a file.
  cache_->storeServiceCache(std::string(bound + 1, 'x'), "big");
  EXPECT_EQ(records(), 0u);
  EXPECT_FALSE(rg::paths::exists(cache_->defaultCachePathForKey("big")));
  EXPECT_FALSE(cache_->serviceCacheDataForKey("big"));
  // Exactly the bound is kept and comes back whole.
  cache_->storeServiceCache(std::string(bound, 'x'), "fits");
  EXPECT_EQ(cache_->serviceCacheDataForKey("fits").value_or("").size(), bound);
}

}  // namespace
