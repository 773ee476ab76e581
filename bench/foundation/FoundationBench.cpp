// Costs of the foundation's hot paths: main-queue tasks, timers on the manual clock, values,
// JSON, dates and hashing (answers are signed and parsed on every service call).
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/foundation/Dates.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"

namespace {

// Each iteration posts 100 tasks and runs them with one drain, so the items processed count tasks
// rather than iterations.
void BM_PostAndDrain(benchmark::State& state) {
  auto& loop = rg::RunLoop::main();
  int n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) loop.post([&n] { ++n; });
    loop.drain();
  }
  // Keeps the counter, and with it the posted tasks' work, from being optimised away.
  benchmark::DoNotOptimize(n);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_PostAndDrain);

void BM_TimersOnManualClock(benchmark::State& state) {
  auto& loop = rg::RunLoop::main();
  auto clock = std::make_shared<rg::ManualClock>();
  // The manual clock goes onto the shared main loop, so timers fire only when the clock is
  // advanced.
  loop.setClock(clock);
  int fires = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i)
      loop.scheduleTimer(0.01 * (i % 10 + 1), false, [&fires](rg::Timer&) { ++fires; });
    clock->advance(1);
  }
  // Clears leftover timers and restores the default clock on the shared loop before other
  // benchmarks use it.
  loop.resetForTesting();
  loop.setClock(nullptr);
  benchmark::DoNotOptimize(fires);
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_TimersOnManualClock);

rg::Value sampleAnswer() {
  rg::ValueArray films;
  // Fifty films, each with nested values, give the copy, the JSON and the parse realistic depth.
  for (int i = 0; i < 50; ++i)
    films.push_back(rg::ValueDict{{"filmId", i},
                                  {"filmName", "影片 " + std::to_string(i)},
                                  {"price", 45.5},
                                  {"shows", rg::ValueArray{"10:00", "12:30", "15:00"}}});
  return rg::Value(rg::ValueDict{{"result", "0"}, {"films", std::move(films)}});
}

void BM_ValueCopyAndWrite(benchmark::State& state) {
  rg::Value v = sampleAnswer();
  for (auto _ : state) {
    rg::Value copy = v;
    copy.mutableDict()["result"] = "1";  // copies only the top level
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ValueCopyAndWrite);

void BM_JsonRoundTrip(benchmark::State& state) {
  // The text is written once outside the loop, and each iteration parses it and writes it again;
  // the bytes processed count the input text per round trip.
  std::string text = rg::json::write(sampleAnswer());
  for (auto _ : state) {
    auto v = rg::json::parse(text);
    benchmark::DoNotOptimize(rg::json::write(*v));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonRoundTrip);

void BM_DateFormatAndParse(benchmark::State& state) {
  auto d = rg::dates::fromUnix(1796083509);
  for (auto _ : state) {
    // The same pattern formats and parses the date, so each iteration reads back the text it just
    // made.
    auto text = rg::dates::format(d, "yyyy-MM-dd HH:mm:ss");
    benchmark::DoNotOptimize(rg::dates::parse(text, "yyyy-MM-dd HH:mm:ss"));
  }
}
BENCHMARK(BM_DateFormatAndParse);

void BM_SignCheckValue(benchmark::State& state) {
  std::string params =
      "userId=reelgate_app&userPass=secret&cinemaId=101&filmId=7&showDate=2026-12-01&randKey="
      "12345678";
  for (auto _ : state)
    benchmark::DoNotOptimize(rg::text::md5Hex(*rg::text::toGB18030(params), true));
}
BENCHMARK(BM_SignCheckValue);

}  // namespace

// Supplies main, which runs every registered benchmark without any summary after the table.
BENCHMARK_MAIN();
