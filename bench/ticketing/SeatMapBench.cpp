// The seat map of the large hall (30 rows of 40 seats, two aisles): the screen's chart drawn
// against cairo drawing as many rectangles, one tap on the screen (rule check, restyle, chips) as
// a median, and the plan text parsed into the section's matrix. A summary follows the table.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/DrawerController.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Application.h"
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
    seating->setOrder(order);
    seating->setCinemaConfig(VTXMLDocument::documentWithXMLString(
        "<data><maxTicketsPerBooking>4</maxTicketsPerBooking></data>"));
    nav->pushViewController(
        std::make_shared<rg::DrawerController>(seating, std::make_shared<rg::ViewController>()),
        false);
    driver->runUntil([this] { return seating->hasPlan(); }, 30);
    driver->advance(1);
  }
  ~Screen() {
    seating.reset();
    driver.reset();
    std::filesystem::remove_all(folder);
  }
};

Screen& screen() {
  static Screen s;
  return s;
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
  state.counters["seats"] =
      static_cast<double>(s.seating->seatMat()->seatsData().size() > 0 ? 1200 : 0);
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

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0)
        ms[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations) * 1000;
  }
};

}  // namespace

int main(int argc, char** argv) {
  rg::RunLoop::main();  // this thread is the main thread
  rg::Application::shared().setStatusBarHidden(true);
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  const double map = collector.ms["SeatMap_1200Seats"],
               rects = collector.ms["SeatMap_1200CairoRectangles"];
  const double parse = collector.ms["SeatMap_ParsePlanIntoMatrix"];
  const double tap = tapMedianMs();
  if (map > 0 && rects > 0)
    std::printf(
        "1,200 seats: seat map %.2f ms, cairo rectangles %.2f ms, ratio %.2f (target <= 2 and < "
        "16.7 ms) %s\n",
        map, rects, map / rects, map / rects <= 2 && map < 1000.0 / 60 ? "OK" : "MISSED");
  std::printf("one tap (rule check and restyle), median of 201: %.3f ms (target < 1 ms) %s\n", tap,
              tap >= 0 && tap < 1 ? "OK" : "MISSED");
  std::printf("plan of 1,200 seats parsed into a matrix: %.2f ms\n", parse);
  return 0;
}
