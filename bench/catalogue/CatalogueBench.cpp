// The film grid of 100 films scrolled by one frame (layout and drawing), and the city selector's
// search over the sandbox's whole city list for one keystroke. A summary against the targets
// follows the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Storyboard.h"
#include "sandbox/Store.h"
#include "src/Utility/VTGlobal.h"
#include "src/catalogue/VTCatalogueStoryboards.h"
#include "src/catalogue/VTFilmTilingViewController.h"
#include "src/catalogue/VTFilmViewController.h"
#include "src/catalogue/VTLocationSelectorViewController.h"

namespace {

// Written by the two benchmarks and read by main once every benchmark has run; a benchmark left
// out by a filter leaves its figure at 0.
double gridFrameMs = 0, searchKeystrokeUs = 0;

// Builds a SOAP answer whose result element carries the film list as escaped text, not as child
// elements. For example, count 2 gives films U0 and U1, and each '<' of the inner XML becomes
// "&lt;".
std::string filmsAnswer(int count) {
  std::string inner = "<data result=\"0\" message=\"\"><filmUs>";
  for (int i = 0; i < count; ++i)
    inner += "<filmU id=\"U" + std::to_string(i) + "\" name=\"影片" + std::to_string(i) +
             "\" player=\"主演甲,主演乙\"/>";
  inner += "</filmUs></data>";
  std::string escaped;
  // Each character is escaped once, in a single pass, so the "&" of an entity written here is
  // never escaped a second time.
  for (char c : inner)
    escaped += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/"
         "\"><soap:Body><qrySearchUniqueFilmResponse "
         "xmlns=\"http://ns/\"><qrySearchUniqueFilmResult>" +
         escaped +
         "</qrySearchUniqueFilmResult></qrySearchUniqueFilmResponse></soap:Body></soap:Envelope>";
}

// One frame of a scrolling grid: the table moves by a finger's step, lays out its rows and the
// window is drawn.
void FilmGrid_ScrollOneFrame(benchmark::State& state) {
  const std::string root =
      (std::filesystem::temp_directory_path() / "reelgate-catalogue-bench").string();
  // Data from an earlier run is removed first, so the films and preferences come only from this
  // run's setup.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  rg::paths::setDataRootForTesting(root);
  rg::Preferences::resetStandard(root + "/preferences.json");
  auto fake = std::make_shared<rg::testing::FakeHttpTransport>();
  // The fallback answers every request with the same 100 films, whatever the request asks for.
  fake->setFallback(
      rg::testing::FakeHttpTransport::ok(filmsAnswer(100), "text/xml; charset=utf-8"));
  rg::net::HttpClient::shared().setTransport(fake);
  // The city and the display mode are set before the film screen is instantiated below.
  VTGlobal::setCurrentCity("广州");
  VTGlobal::setFilmDisplayMode(2);
  VTRegisterCatalogueStoryboards();
  {
    rg::testing::UIDriver driver;
    auto film = std::dynamic_pointer_cast<VTFilmViewController>(
        rg::Storyboard::storyboardWithName("VTFilmStoryboard")
            ->instantiateViewControllerWithIdentifier("VTFilmViewController"));
    driver.startInNavigation(film);
    // Runs the driver until all 100 films have arrived; without this wait, the frames would scroll
    // an empty or partial grid.
    driver.runUntil([&] { return film->films().size() == 100; });
    driver.advance(1);
    auto table = film->filmTilingViewController()->table();
    rg::render::Canvas canvas(320, 568, 2);
    // This is the largest offset that still fills the view with content. It is 0 when the content
    // is shorter than the view.
    const double bottom = std::max(0.0, table->contentSize().height - table->bounds().size.height);
    double y = 0;
    std::vector<double> frames;
    for (auto _ : state) {
      // The frame is timed on the wall clock by the benchmark itself, and the median is kept
      // rather than the benchmark library's mean.
      auto start = std::chrono::steady_clock::now();
      y += 37;
      // Each frame moves 37 points, and past the bottom the offset wraps to -64, above the top, so
      // all 200 frames keep scrolling. With bottom 1000, the offsets run 37, 74, …, 999, then -64,
      // -27, 10.
      if (y > bottom) y = -64;
      table->setContentOffset(rg::Point{0, y});
      driver.window()->layoutIfNeeded();
      rg::render::drawWindow(canvas, *driver.window());
      frames.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::sort(frames.begin(), frames.end());
    // This is the middle of the sorted times; with 200 frames it is index 100, the upper of the
    // two middle values.
    gridFrameMs = frames.empty() ? 0 : frames[frames.size() / 2];
    state.counters["median_ms"] = gridFrameMs;
  }
  // The shared client's fake transport is removed only after the driver and its screens are gone,
  // so requests they make while closing still get the fake answer.
  rg::net::HttpClient::shared().setTransport(nullptr);
  std::filesystem::remove_all(root);
}
// A fixed 200 iterations gives every run the same number of scrolled frames for the median.
BENCHMARK(FilmGrid_ScrollOneFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

// The sandbox's city list as the selector holds it, then one keystroke's search by name.
void CitySearch_OneKeystroke(benchmark::State& state) {
  const std::string root =
      (std::filesystem::temp_directory_path() / "reelgate-catalogue-bench-cities").string();
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  std::vector<std::string> names;
  {
    // The store is opened on a fresh file, and its scope closes it before the folder is removed
    // below.
    rg::sandbox::Store store(root + "/sandbox.db");
    SQLite::Statement q(store.db(), "SELECT name FROM cities ORDER BY sort");
    while (q.executeStep()) names.push_back(q.getColumn(0).getString());
  }
  std::filesystem::remove_all(root);
  const std::vector<std::string> keystrokes = {"长", "长沙", "州", "广", "广州",
                                               "乌", "乌鲁", "厦", "Z",  "南"};
  // k cycles through the ten keystrokes: the eleventh iteration searches "长" again.
  size_t k = 0, found = 0;
  // One clock covers the whole loop, so the figure is the mean per keystroke, not a median.
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto hits = VTLocationSelectorViewController::namesContaining(
        names, keystrokes[k++ % keystrokes.size()]);
    found += hits.size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["cities"] = static_cast<double>(names.size());
  state.counters["found"] = static_cast<double>(found);
  const double total =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  // The guard keeps the figure at 0 when the loop ran no iterations, instead of dividing by zero.
  searchKeystrokeUs = state.iterations() ? total / static_cast<double>(state.iterations()) : 0;
}
BENCHMARK(CitySearch_OneKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace

// A main of its own prints the summary against the targets after the library's table.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf(
      "\nfilm grid, one scrolled frame of 100 films: %.2f ms median (target under 16.7 ms)\n",
      gridFrameMs);
  std::printf(
      "city search, one keystroke over the sandbox's city list: %.1f us (target under 1000 us)\n",
      searchKeystrokeUs);
  return 0;
}
