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
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "bench/PlainFrame.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Canvas.h"
#include "platform/render/Renderer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Window.h"

extern char** environ;

namespace {

// One run of a program to its end: when it marked its frame drawn and when it ended
// (milliseconds from its start), its peak resident memory, whether it succeeded.
struct ProgramRun {
  double frameMs = 0, endMs = 0;
  double peakKiB = 0;
  bool ok = false;
};

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Runs a program to its end with extra environment entries, its output thrown away. It is
// given "--frame-mark 3", descriptor 3 being a pipe whose first byte says the frame is drawn.
ProgramRun runProgram(std::vector<std::string> args,
                      const std::vector<std::string>& extraEnv = {}) {
  ProgramRun run;
  int mark[2];
  if (pipe2(mark, O_CLOEXEC) != 0) return run;
  args.insert(args.begin() + 1, {"--frame-mark", "3"});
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
  posix_spawn_file_actions_adddup2(&actions, mark[1], 3);  // dup2 clears close-on-exec
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(mark[1]);
  if (rc != 0) {
    close(mark[0]);
    return run;
  }
  char byte = 0;
  ssize_t marked = 0;
  do marked = read(mark[0], &byte, 1);
  while (marked < 0 && errno == EINTR);
  run.frameMs = msSince(start);
  close(mark[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.endMs = msSince(start);
  run.peakKiB = double(usage.ru_maxrss);
  run.ok = marked == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// Runs of our program and of its floor in pairs, which one goes first alternating.
struct PairedRuns {
  std::vector<ProgramRun> ours, floor;
  bool ok = true;
  std::vector<double> of(const std::vector<ProgramRun>& runs, double ProgramRun::*figure) const {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r.*figure);
    return v;
  }
  rg::bench::PairedFigures figures(double ProgramRun::*figure) const {
    return rg::bench::figuresOf(of(ours, figure), of(floor, figure));
  }
};

PairedRuns runInPairs(int pairs, const std::function<ProgramRun()>& ours,
                      const std::function<ProgramRun()>& floor) {
  PairedRuns runs;
  for (int i = 0; i < pairs; ++i) {
    if (i % 2) runs.floor.push_back(floor());
    runs.ours.push_back(ours());
    if (i % 2 == 0) runs.floor.push_back(floor());
    runs.ok = runs.ok && runs.ours.back().ok && runs.floor.back().ok;
  }
  return runs;
}

// Two PNG files compared pixel by pixel.
rg::bench::FrameDifference compareFiles(const std::string& a, const std::string& b) {
  cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
  cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
  rg::bench::FrameDifference d;
  if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS)
    d = rg::bench::compareFrames(sa, sb);
  cairo_surface_destroy(sa);
  cairo_surface_destroy(sb);
  return d;
}

// Runs of the application whose frame is compared with the floor's.
constexpr int kFrameRuns = 5;

std::string temporaryFolder(const char* name) {
  std::string folder = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
  return mkdtemp(folder.data()) ? folder : std::string();
}

// From the process's start to its first frame drawn in memory, against a bare cairo and pango
// program drawing the same frame (FloorFrame.cpp), in paired rounds: each program marks the
// moment its frame is drawn (--frame-mark), and the time to its end is given beside it (the
// application then saves its store and settings, and finishes what it began in the background).
// Neither side encodes a PNG; both frames are 640 x 1136.
//  - An ordinary start: the main screen on the films section while its list is asked for. The
//    application keeps its data in a folder of its own, started once beforehand for a second
//    (long enough for what a first start leaves for the loop's first idle moment, the store
//    among it), so that the timed runs are past the guide, open the store an ordinary start
//    opens, and leave the user's own data alone. Its peak resident memory is set against the
//    floor's too.
//  - A first start: an empty data folder for every run, so the guide shows. What a first start
//    leaves for the loop's first idle moment (making the store, unpacking the seat plans) a
//    headless run that ends at its frame never does; its settings are written at its end.
// Each frame is compared with its floor's pixel by pixel, from one more run of each (the
// application writing its frame once drawn); FIRSTFRAME_PNG=DIR keeps them there:
// start-1/screen.png to start-5/screen.png and floor.png, first/screen.png and floor-guide.png.
bool firstFrames(int rounds) {
  const std::string data = temporaryFolder("reelgate-bench");
  if (data.empty()) return false;
  const std::vector<std::string> appEnv{"XDG_DATA_HOME=" + data};
  bool ok = runProgram({REELGATE_EXE, "--headless", "--duration", "1"}, appEnv).ok &&
            std::filesystem::exists(data + "/reelgate/Documents/Reelgate.sqlite") &&
            runProgram({FLOOR_EXE}).ok;
  // The frames compared, pixel by pixel: the application's (from a run like the timed ones,
  // written once it is drawn) and its floor's.
  const char* keep = std::getenv("FIRSTFRAME_PNG");
  const std::string png = keep ? std::string(keep) : temporaryFolder("reelgate-bench-frames");
  const std::string emptyData = temporaryFolder("reelgate-bench-first");
  ok = ok && !png.empty() && runProgram({FLOOR_EXE, png + "/floor.png"}).ok &&
       runProgram({REELGATE_EXE, "--headless", "--snapshots", png + "/first"},
                  {"XDG_DATA_HOME=" + emptyData})
           .ok &&
       runProgram({FLOOR_EXE, "--guide", png + "/floor-guide.png"}).ok;
  std::filesystem::remove_all(emptyData);
  // The ordinary start's frame is caught some way into the films section's entrance (its bar
  // sliding away, its list fading in), the further the longer the start took; of a few runs, the
  // one caught earliest is compared.
  rg::bench::FrameDifference startFrames;
  for (int i = 0; i < kFrameRuns && ok; ++i) {
    const std::string dir = png + "/start-" + std::to_string(i + 1);
    ok = runProgram({REELGATE_EXE, "--headless", "--snapshots", dir}, appEnv).ok;
    const rg::bench::FrameDifference d = compareFiles(dir + "/screen.png", png + "/floor.png");
    if (i == 0 || (d.sameSize && (!startFrames.sameSize || d.differing < startFrames.differing)))
      startFrames = d;
  }
  const rg::bench::FrameDifference guideFrames =
      compareFiles(png + "/first/screen.png", png + "/floor-guide.png");
  if (!keep) std::filesystem::remove_all(png);
  const PairedRuns start = runInPairs(
      rounds,
      [&] {
        return runProgram({REELGATE_EXE, "--headless"}, appEnv);
      },
      [&] { return runProgram({FLOOR_EXE}); });
  // An empty data folder for each run, made before it and removed after it.
  const PairedRuns first = runInPairs(
      rounds,
      [&] {
        const std::string empty = temporaryFolder("reelgate-bench-first");
        if (empty.empty()) return ProgramRun{};
        ProgramRun r = runProgram({REELGATE_EXE, "--headless"}, {"XDG_DATA_HOME=" + empty});
        std::filesystem::remove_all(empty);
        return r;
      },
      [&] {
        return runProgram({FLOOR_EXE, "--guide"});
      });
  std::filesystem::remove_all(data);
  if (!ok || !start.ok || !first.ok) {
    std::fprintf(stderr, "render bench: a program failed or marked no frame\n");
    return false;
  }
  using rg::bench::printPaired;
  printPaired("first frame, ordinary start", "cairo and pango drawing the same frame",
              start.figures(&ProgramRun::frameMs), 1.15);
  rg::bench::printDifference("its frame against the floor's (the earliest caught of 5 runs)",
                             startFrames);
  printPaired("  ordinary start to the process's end", "the same, to its end",
              start.figures(&ProgramRun::endMs));
  printPaired("first start (empty data folder, the guide)", "cairo and pango drawing the guide",
              first.figures(&ProgramRun::frameMs), 1.3);
  rg::bench::printDifference("its frame against the floor's", guideFrames);
  printPaired("  first start to the process's end", "the same, to its end",
              first.figures(&ProgramRun::endMs));
  PairedRuns memory = start;
  for (auto* runs : {&memory.ours, &memory.floor})
    for (auto& r : *runs) r.peakKiB /= 1024;
  printPaired("peak resident memory after start", "the first-frame floor's",
              memory.figures(&ProgramRun::peakKiB), 1.25, "MiB");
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
