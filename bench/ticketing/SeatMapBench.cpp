// The seat map of the large hall (30 rows of 40 seats, two aisles): the screen's chart drawn
// against cairo drawing as many rectangles, one tap on the screen (rule check, restyle, chips) as
// a median, and the plan text parsed into the section's matrix. Each is repeated (shuffled) and
// the summary after the table gives medians.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/DrawerController.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Application.h"
#include "src/account/VTUser.h"
#include "src/ticketing/VTSeatDataManager.h"
#include "src/ticketing/VTSeatMatrix.h"
#include "src/ticketing/VTSeatingViewController.h"

namespace {

constexpr int kRows = 30, kColumns = 42;  // aisles at columns 11 and 32: 1,200 seats

std::string largeHallPlan() {
  std::string x =
      "<?xml version=\"1.0\"?><doc><seatPlan seatUpdateTime=\"2026-12-01\"><effective>"
      "<section id=\"01\" name=\"巨幕区\">";
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) {
      if (c == 11 || c == 32) continue;
      const std::string row = std::to_string(r), col = std::to_string(c);
      x += "<seat rowId=\"" + row + "\" rowNum=\"" + row + "\" columnId=\"" + col +
           "\" columnNum=\"" + col + "\" typeInd=\"N\" damagedFlg=\"N\" loveInd=\"0\"/>";
    }
  return x + "</section></effective></seatPlan></doc>";
}

// Seat selection of the large hall, its plan from the seat-plan store, on the manual clock.
struct Screen {
  std::unique_ptr<rg::testing::UIDriver> driver;
  std::shared_ptr<VTSeatingViewController> seating;
  std::string folder;

  Screen() {
    folder =
        (std::filesystem::temp_directory_path() / ("seatmap-bench-" + std::to_string(getpid())))
            .string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    rg::paths::setDataRootForTesting(folder);
    auto path = VTSeatDataManager::sharedManager()->pathWithCinemaLinkId("B001", "9");
    std::ofstream(*path) << largeHallPlan();
    driver = std::make_unique<rg::testing::UIDriver>();
    auto nav = driver->startInNavigation(std::make_shared<rg::ViewController>());
    seating = std::make_shared<VTSeatingViewController>();
    auto order = std::make_shared<VTTicketOrder>();
    order->cinemaLinkId = "B001";
    order->cinemaId = "B01";
    order->setHallId(std::string("9"));
    order->hallName = "巨幕厅";
    order->filmName = "海底迷城";
    order->showDate = "2026-12-14";
    order->showTime = "2030";
    // A signed-in user: a signed-out one is asked to sign in on arrival and the screen leaves.
    VTUser::sharedUser()->setUserName(std::string("bench"));
    VTUser::sharedUser()->setLogined(true);
    seating->setOrder(order);
    seating->setCinemaConfig(VTXMLDocument::documentWithXMLString(
        "<data><maxTicketsPerBooking>4</maxTicketsPerBooking></data>"));
    nav->pushViewController(
        std::make_shared<rg::DrawerController>(seating, std::make_shared<rg::ViewController>()),
        false);
    driver->runUntil([this] { return seating->hasPlan(); }, 30);
    driver->advance(1);
    // The operator's seat notice greets the user; measured is the map once it is closed.
    if (!driver->visibleAlerts().empty()) driver->answerAlert("确认");
    driver->advance(1);
  }
  // Whether the whole seat map is on screen, still and uncovered: otherwise the figures would
  // measure something else (a screen sliding away, an alert over it).
  bool onScreen() const {
    auto chart = seating->seatChartView();
    rg::Rect inWindow = chart->convertRectToView(chart->bounds(), driver->window().get());
    for (rg::View* v = chart.get(); v; v = v->superview())
      if (v->hasRunningAnimations() || v->isHidden()) return false;
    return driver->visibleOverlays().empty() && inWindow.x() == 0 && seatCount() == 1200;
  }
  size_t seatCount() const {
    size_t n = 0;
    if (auto mat = seating->seatMat())
      for (auto& seat : mat->seatsData()) n += seat ? 1 : 0;
    return n;
  }
  ~Screen() {
    seating.reset();
    driver.reset();
    std::filesystem::remove_all(folder);
  }
};

// Made on first use and closed at the end of main, while the libraries it calls are still up.
std::unique_ptr<Screen>& screenSlot() {
  static std::unique_ptr<Screen> s;
  return s;
}
Screen& screen() {
  if (!screenSlot()) screenSlot() = std::make_unique<Screen>();
  return *screenSlot();
}

void SeatMap_1200Seats(benchmark::State& state) {
  auto& s = screen();
  auto window = s.driver->window();
  window->layoutIfNeeded();
  rg::render::Canvas canvas(320, 568, 2);
  for (auto _ : state) {
    rg::render::drawWindow(canvas, *window);
    benchmark::DoNotOptimize(canvas.pixel(160, 300));
  }
  state.counters["seats"] = static_cast<double>(s.seatCount());
}
BENCHMARK(SeatMap_1200Seats)->Unit(benchmark::kMillisecond);

void SeatMap_1200CairoRectangles(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 1136);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 2, 2);
  const double w = 288.0 / 42 * 0.75, h = w, pitch = w * 4 / 3;
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 0.13, 0.13, 0.16);
    cairo_paint(cr);
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kColumns; ++c) {
        if (c == 11 || c == 32) continue;
        cairo_set_source_rgb(cr, 0.62, 0.62, 0.64);
        cairo_rectangle(cr, 16 + (c - 1) * pitch, 136 + (r - 1) * pitch, w, h);
        cairo_fill(cr);
      }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[1000]);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(SeatMap_1200CairoRectangles)->Unit(benchmark::kMillisecond);

void SeatMap_ParsePlanIntoMatrix(benchmark::State& state) {
  const std::string text = largeHallPlan();
  for (auto _ : state) {
    auto doc = VTXMLDocument::documentWithData(text);
    auto sections = doc->valueForKeyPath("seatPlan.effective.section[]").asList();
    VTSeatMatrix matrix(
        (*sections)[0]->valueForKeyPath("seat[]").asList().value_or(VTXMLElementList{}));
    benchmark::DoNotOptimize(matrix.seatsData().size());
  }
}
BENCHMARK(SeatMap_ParsePlanIntoMatrix)->Unit(benchmark::kMillisecond);

// One tap: choose a seat in the middle of a row (rule check, restyle, chips), then release it.
double tapMedianMs() {
  auto& s = screen();
  auto chart = s.seating->seatChartView();
  std::vector<double> ms;
  for (int i = 0; i < 201; ++i) {
    VTSeatPoint p{15, 20};
    auto button = chart->buttonAtPoint(p);
    if (!button) return -1;
    auto start = std::chrono::steady_clock::now();
    s.seating->didSelectSeat(*chart, *button, p);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  // 201 taps on one seat leave it chosen: every tap went through the rule and the restyle.
  if (s.seating->selectedSeats()->size() != 1) return -1;
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Milliseconds per iteration of every repetition; the summary takes their medians, as the
// machine may be shared and a single repetition can be slowed down by others.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::vector<double>> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration)
        ms[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                 double(run.iterations) * 1000);
  }
  double median(const std::string& name) const {
    auto it = ms.find(name);
    if (it == ms.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
};

}  // namespace

int main(int argc, char** argv) {
  rg::RunLoop::main();  // this thread is the main thread
  rg::Application::shared().setStatusBarHidden(true);
  if (!screen().onScreen()) {
    std::fprintf(stderr, "the seat map of the large hall is not on screen:\n%s\n",
                 screen().driver->describe().c_str());
    screenSlot().reset();
    return 1;
  }
  // SEATMAP_PNG=file writes the frame that is measured, to look at.
  if (const char* png = std::getenv("SEATMAP_PNG"))
    rg::render::writeSnapshot(*screen().driver->window(), png);
  // Unless asked otherwise: 9 repetitions of each, in shuffled order, so that the seat map and
  // the rectangles meet the same load.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=9",
              interleave = "--benchmark_enable_random_interleaving=true";
  auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]).rfind(flag, 0) == 0) return true;
    return false;
  };
  if (!given("--benchmark_repetitions")) args.push_back(repetitions.data());
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  const double map = collector.median("SeatMap_1200Seats"),
               rects = collector.median("SeatMap_1200CairoRectangles");
  const double parse = collector.median("SeatMap_ParsePlanIntoMatrix");
  const double tap = tapMedianMs();
  if (map > 0 && rects > 0)
    std::printf(
        "1,200 seats (medians): seat map %.2f ms, cairo rectangles %.2f ms, ratio %.2f (target <= "
        "2 and < 16.7 ms) %s\n",
        map, rects, map / rects, map / rects <= 2 && map < 1000.0 / 60 ? "OK" : "MISSED");
  std::printf("one tap (rule check and restyle), median of 201: %.3f ms (target < 1 ms) %s\n", tap,
              tap >= 0 && tap < 1 ? "OK" : "MISSED");
  std::printf("plan of 1,200 seats parsed into a matrix (median): %.2f ms\n", parse);
  screenSlot().reset();
  return 0;
}
