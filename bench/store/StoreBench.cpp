// Store inserts and fetches. Inserts are batched: one save (one transaction) per batch.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/store/ObjectStore.h"

namespace {

using namespace rg::store;

ModelDescription model() {
  return {"Reelgate",
          {{"ServiceCacheEntity",
            {{"storeKey", AttributeType::Text},
             {"storePath", AttributeType::Text},
             {"type", AttributeType::Integer},
             {"createAt", AttributeType::Date},
             {"expiredAt", AttributeType::Date}}}}};
}

struct TempStore {
  std::string dir;
  std::shared_ptr<ObjectStore> store;
  TempStore() {
    char tmpl[] = "/tmp/rg_store_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    store = ObjectStore::open(model(), dir + "/Reelgate.sqlite");
  }
  ~TempStore() {
    store.reset();
    std::filesystem::remove_all(dir);
  }
  void fill(int n) {
    auto now = std::chrono::system_clock::now();
    for (int i = 0; i < n; ++i)
      store->insert("ServiceCacheEntity", {{"storeKey", "key" + std::to_string(i % 100)},
                                           {"storePath", "/caches/" + std::to_string(i)},
                                           {"type", 0},
                                           {"createAt", now + std::chrono::seconds(i)}});
    store->save();
  }
};

// Inserts `range(0)` records and saves them in one transaction.
void BM_InsertBatchAndSave(benchmark::State& state) {
  TempStore t;
  for (auto _ : state) t.fill(int(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertBatchAndSave)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Updates one attribute of every record, then one save.
void BM_UpdateAllAndSave(benchmark::State& state) {
  TempStore t;
  t.fill(int(state.range(0)));
  auto all = t.store->fetchAll("ServiceCacheEntity");
  int64_t round = 0;
  for (auto _ : state) {
    ++round;
    for (auto& o : all) o->setValue("type", round);
    t.store->save();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UpdateAllAndSave)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Fetches every record sorted by date, newest first.
void BM_FetchAllSorted(benchmark::State& state) {
  TempStore t;
  t.fill(int(state.range(0)));
  for (auto _ : state) {
    auto all = t.store->fetchAll("ServiceCacheEntity", {{"createAt", false}});
    benchmark::DoNotOptimize(all.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FetchAllSorted)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Fetches the records of one key (1 % of the table) by an equality predicate.
void BM_FetchByKey(benchmark::State& state) {
  TempStore t;
  t.fill(int(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    auto found = t.store->fetch(
        {"ServiceCacheEntity", {{"storeKey", "key" + std::to_string(i++ % 100)}}, {}});
    benchmark::DoNotOptimize(found.data());
  }
}
BENCHMARK(BM_FetchByKey)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
