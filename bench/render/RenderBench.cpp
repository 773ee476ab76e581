// Side by side: reelgate's first frame vs a bare cairo and pango program drawing the same screen
// (bench/render/FloorFrame.cpp), and an 800-seat hall of buttons vs 800 cairo rectangles. A
// summary with the ratios and the targets follows the table.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Window.h"

extern char** environ;

namespace {

// Runs a program to its end with extra environment entries; answers whether it succeeded.
bool runProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore(extraEnv);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  for (char** e = environ; *e; ++e) envp.push_back(*e);  // the first entry of a name wins
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double timedRunMs(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  bool* ok) {
  auto start = std::chrono::steady_clock::now();
  *ok = runProgram(args, env) && *ok;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

struct FirstFrameResult {
  double app = 0, floor = 0;
} firstFrame;

// From the process's start to its first frame drawn in memory (then it ends); neither side
// encodes a PNG, and both frames are 640 x 1136 of the same screen (the main screen on the films
// section). The two programs run in turns, which one goes first alternating, so that a change in
// the machine's load falls on both; medians keep one stalled run from deciding. reelgate keeps
// its data in a folder of its own, started once beforehand so that the timed runs are ordinary
// (not first) starts past the guide and the user's own data is left alone. FIRSTFRAME_PNG=DIR
// writes both frames there (reelgate/screen.png, floor.png) to compare them.
void FirstFrame_ReelgateVsFloor(benchmark::State& state) {
  std::string folder = (std::filesystem::temp_directory_path() / "reelgate-bench-XXXXXX").string();
  char* dir = mkdtemp(folder.data());
  if (!dir) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::vector<std::string> appEnv{std::string("XDG_DATA_HOME=") + dir};
  bool ok = runProgram({REELGATE_EXE, "--headless"}, appEnv) &&
            runProgram({FLOOR_EXE});  // warm-up, first run
  if (const char* png = std::getenv("FIRSTFRAME_PNG")) {
    ok = runProgram({REELGATE_EXE, "--headless", "--snapshots", std::string(png) + "/reelgate"},
                    appEnv) &&
         runProgram({FLOOR_EXE, std::string(png) + "/floor.png"}) && ok;
  }
  std::vector<double> app, floor;
  for (auto _ : state) {
    double a = 0, f = 0;
    if (app.size() % 2) {
      a = timedRunMs({REELGATE_EXE, "--headless"}, appEnv, &ok);
      f = timedRunMs({FLOOR_EXE}, {}, &ok);
    } else {
      f = timedRunMs({FLOOR_EXE}, {}, &ok);
      a = timedRunMs({REELGATE_EXE, "--headless"}, appEnv, &ok);
    }
    app.push_back(a);
    floor.push_back(f);
    state.SetIterationTime((a + f) / 1000);
  }
  std::filesystem::remove_all(dir);
  if (!ok) {
    state.SkipWithError("a program failed");
    return;
  }
  firstFrame = {median(app), median(floor)};
  state.counters["reelgate_ms"] = firstFrame.app;
  state.counters["floor_ms"] = firstFrame.floor;
  state.counters["ratio"] = firstFrame.app / firstFrame.floor;
}
BENCHMARK(FirstFrame_ReelgateVsFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(41);

constexpr int kColumns = 40, kRows = 20;  // 800 seats of 7 x 7 points with 1-point aisles

void Hall_800Buttons(benchmark::State& state) {
  rg::Application::shared().setStatusBarHidden(true);
  auto window = std::make_shared<rg::Window>(rg::Rect{0, 0, 320, 568});
  window->setBackgroundColor(rg::Color::white());
  auto hall = rg::View::make(rg::Rect{0, 64, 320, 400});
  window->addSubview(hall);
  for (int i = 0; i < kColumns * kRows; ++i) {
    auto seat = std::make_shared<rg::Button>(
        rg::Rect{(i % kColumns) * 8.0, (i / kColumns) * 8.0 + 20, 7, 7});
    seat->setBackgroundColor(i % 7 == 0 ? rg::Color::rgb(217, 51, 56)
                                        : rg::Color::rgb(120, 190, 120));
    hall->addSubview(seat);
  }
  window->layoutIfNeeded();
  rg::render::Canvas canvas(320, 568, 2);
  for (auto _ : state) {
    rg::render::drawWindow(canvas, *window);
    benchmark::DoNotOptimize(canvas.pixel(10, 300));
  }
}
BENCHMARK(Hall_800Buttons)->Unit(benchmark::kMillisecond);

void Hall_800CairoRectangles(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 1136);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 2, 2);
  for (auto _ : state) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (int i = 0; i < kColumns * kRows; ++i) {
      if (i % 7 == 0)
        cairo_set_source_rgb(cr, 0.85, 0.2, 0.22);
      else
        cairo_set_source_rgb(cr, 0.47, 0.75, 0.47);
      cairo_rectangle(cr, (i % kColumns) * 8.0, 64 + (i / kColumns) * 8.0 + 20, 7, 7);
      cairo_fill(cr);
    }
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface)[1000]);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(Hall_800CairoRectangles)->Unit(benchmark::kMillisecond);

// Keeps each run's mean real time per iteration, in milliseconds.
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

double find(const std::map<std::string, double>& ms, const std::string& prefix) {
  for (const auto& [name, value] : ms)
    if (name.rfind(prefix, 0) == 0) return value;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  rg::RunLoop::main();  // this thread is the main thread
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  double app = firstFrame.app, floor = firstFrame.floor;
  double hall = find(collector.ms, "Hall_800Buttons"),
         rects = find(collector.ms, "Hall_800CairoRectangles");
  if (app > 0 && floor > 0)
    std::printf(
        "first frame (medians): reelgate %.1f ms, cairo floor %.1f ms, ratio %.2f (target <= 1.25) "
        "%s\n",
        app, floor, app / floor, app / floor <= 1.25 ? "OK" : "MISSED");
  if (hall > 0 && rects > 0)
    std::printf(
        "800 seats: buttons %.2f ms, rectangles %.2f ms, ratio %.2f (target <= 2 and < 16.7 ms) "
        "%s\n",
        hall, rects, hall / rects, hall / rects <= 2 && hall < 1000.0 / 60 ? "OK" : "MISSED");
  return 0;
}
