// Side by side: an 800-seat hall of buttons vs 800 cairo rectangles; then reelgate's first frame
// (an ordinary start and a first one) and its peak memory vs a bare cairo and pango program
// drawing the same frame (bench/render/FloorFrame.cpp), in paired runs.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Window.h"

extern char** environ;

namespace {

// One run of a program to its end: its peak resident memory, whether it succeeded.
struct ProgramRun {
  double peakKiB = 0;
  bool ok = false;
};

// Runs a program to its end with extra environment entries, its output thrown away.
ProgramRun runProgram(std::vector<std::string> args,
                      const std::vector<std::string>& extraEnv = {}) {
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
  ProgramRun run;
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.peakKiB = double(usage.ru_maxrss);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

std::string temporaryFolder(const char* name) {
  std::string folder = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
  return mkdtemp(folder.data()) ? folder : std::string();
}

// From the process's start to its first frame drawn in memory (then it ends), against a bare
// cairo and pango program drawing the same frame (FloorFrame.cpp), in paired rounds. Neither side
// encodes a PNG; both frames are 640 x 1136.
//  - An ordinary start: the main screen on the films section while its list is asked for. The
//    application keeps its data in a folder of its own, started once beforehand, so that the
//    timed runs are past the guide and the user's own data is left alone. Its peak resident
//    memory is set against the floor's too.
//  - A first start: an empty data folder for every run, so the guide shows (and the seat plans
//    are unpacked, which the process finishes before it ends).
// FIRSTFRAME_PNG=DIR writes the frames there to compare them: start/screen.png and floor.png,
// first/screen.png and floor-guide.png.
bool firstFrames(int rounds) {
  const std::string data = temporaryFolder("reelgate-bench");
  if (data.empty()) return false;
  const std::vector<std::string> appEnv{"XDG_DATA_HOME=" + data};
  bool ok = runProgram({REELGATE_EXE, "--headless"}, appEnv).ok && runProgram({FLOOR_EXE}).ok;
  if (const char* png = std::getenv("FIRSTFRAME_PNG")) {
    const std::string first = temporaryFolder("reelgate-bench-first");
    ok =
        runProgram({REELGATE_EXE, "--headless", "--snapshots", std::string(png) + "/start"}, appEnv)
            .ok &&
        runProgram({FLOOR_EXE, std::string(png) + "/floor.png"}).ok &&
        runProgram({REELGATE_EXE, "--headless", "--snapshots", std::string(png) + "/first"},
                   {"XDG_DATA_HOME=" + first})
            .ok &&
        runProgram({FLOOR_EXE, "--guide", std::string(png) + "/floor-guide.png"}).ok && ok;
    std::filesystem::remove_all(first);
  }
  std::vector<double> appPeak, floorPeak;  // MiB
  auto start = rg::bench::runPaired(
      rounds,
      [&] {
        ProgramRun r = runProgram({REELGATE_EXE, "--headless"}, appEnv);
        ok = ok && r.ok;
        appPeak.push_back(r.peakKiB / 1024);
      },
      [&] {
        ProgramRun r = runProgram({FLOOR_EXE});
        ok = ok && r.ok;
        floorPeak.push_back(r.peakKiB / 1024);
      });
  // An empty data folder for each run, made and removed outside the timed runs.
  std::string empty;
  auto first = rg::bench::runPaired(
      rounds,
      [&] {
        ProgramRun r = runProgram({REELGATE_EXE, "--headless"}, {"XDG_DATA_HOME=" + empty});
        ok = ok && r.ok && !empty.empty();
      },
      [&] {
        ok = runProgram({FLOOR_EXE, "--guide"}).ok && ok;
      },
      [&] {
        if (!empty.empty()) std::filesystem::remove_all(empty);
        empty = temporaryFolder("reelgate-bench-first");
      });
  if (!empty.empty()) std::filesystem::remove_all(empty);
  std::filesystem::remove_all(data);
  if (!ok) {
    std::fprintf(stderr, "render bench: a program failed\n");
    return false;
  }
  rg::bench::printPaired("first frame, ordinary start", "cairo and pango drawing the same frame",
                         start, 1.15);
  rg::bench::printPaired("first start (empty data folder, the guide)",
                         "cairo and pango drawing the guide", first, 1.3);
  rg::bench::printPaired("peak resident memory after start", "the first-frame floor's",
                         rg::bench::figuresOf(appPeak, floorPeak), 1.25, "MiB");
  return true;
}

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
  double hall = find(collector.ms, "Hall_800Buttons"),
         rects = find(collector.ms, "Hall_800CairoRectangles");
  if (hall > 0 && rects > 0)
    std::printf(
        "800 seats: buttons %.2f ms, rectangles %.2f ms, ratio %.2f (target <= 2 and < 16.7 ms) "
        "%s\n",
        hall, rects, hall / rects, hall / rects <= 2 && hall < 1000.0 / 60 ? "OK" : "MISSED");
  const char* roundsText = std::getenv("FIRSTFRAME_ROUNDS");
  return firstFrames(roundsText ? std::max(1, std::atoi(roundsText)) : 41) ? 0 : 1;
}
