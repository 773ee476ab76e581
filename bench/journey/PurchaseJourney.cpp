// One application process buys a ticket 50 times against the sandbox, headless on the real clock:
// from the film list through the film's schedule, tomorrow's 19:30 show and its seat map (one
// free seat) to the confirmation screen, paid in cash at the cinema, to the paid screen and back.
// Like a person, it taps once the screen is at rest: a `settle` step (render::isAtRest: nothing
// moves, loads or covers it) ends as soon as it is, at the latest after its seconds.
// The process's memory (resident set and live heap) after the fifth and the last purchase is
// printed; the last may be at most 10% above the fifth. Built with the sanitizers, the leak check
// runs when the program ends, the verdict reads the live heap only (the resident set holds the
// sanitizer's quarantine), and REELGATE_JOURNEY_HEAP_SITES=1 prints the live heap by allocation
// site after the fifth and the last purchase.
//   journey_bench [--runs N] [--snapshots DIR]
#include <malloc.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

// GCC names an address-sanitizer build with __SANITIZE_ADDRESS__, clang through __has_feature;
// there the plain allocator's counts read zero.
#if defined(__SANITIZE_ADDRESS__)
#define RG_JOURNEY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RG_JOURNEY_ASAN 1
#endif
#endif

#if defined(RG_JOURNEY_ASAN)
// The sanitizer's allocator interface (its header ships with clang only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" void __sanitizer_print_memory_profile(size_t top_percent, size_t max_number_of_contexts);
#endif

#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/render/Renderer.h"
#include "platform/render/Script.h"
#include "platform/render/Settle.h"
#include "platform/render/WindowHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "src/app/VTAppDelegate.h"
#include "src/ticketing/VTSeatChartView.h"
#include "src/ticketing/VTSeatingViewController.h"
#include "src/ticketing/VTTicketPaidViewController.h"
#include "src/ticketing/VTTicketingViewController.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace rg;

namespace {

// First run: the guide, then the user section to sign in with the seed account, then the films.
const char* kStart = R"(
settle 0.6
tap 300,558
settle 0.6
tap 300,558
settle 0.6
tap 300,558
settle 0.6
tap 300,558
settle 0.6
tap @guide.start
waitfor 正在热映 20
settle 0.6
tap @menu.centre
settle 0.6
tap @menu.用户
settle 0.6
tap @login.account
type testuser
tap @login.password
type abc123
tap 登录
waitfor 注销 20
settle 0.6
tap @menu.centre
settle 0.6
tap @menu.影片
waitfor 正在热映 20
settle 0.6
)";

// From the film list to the seat map of tomorrow's 19:30 show.
const char* kToSeatMap = R"(
tap @film.posters
waitfor 选座购票 20
settle 0.6
tap @film.detail.buy
waitfor 明天 20
settle 0.6
tap @schedule.tomorrow
waitfor 19:30 20
settle 0.6
tap @schedule.show.3001.1930
waitfor 确认 20
tap 确认
settle 0.6
)";

// The payment-method picker of the confirmation screen, to pay in cash at the cinema.
const char* kChooseCash = R"(
tap @paymentMethod
waitfor 确定 20
settle 2.5
tap 订票
settle 0.6
tap 现金
settle 0.6
tap 确定
settle 1
)";

struct Memory {
  long rssKb = 0;
  long long heapBytes = 0;    // live heap: the sanitizer's count, else mallinfo's
  long long sqliteBytes = 0;  // of which SQLite holds (page caches, statements)
};

Memory memoryNow() {
  Memory m;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) m.rssKb = std::atol(line.c_str() + 6);
#if defined(RG_JOURNEY_ASAN)
  m.heapBytes = static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  m.heapBytes = static_cast<long long>(mallinfo2().uordblks);
#endif
  m.sqliteBytes = sqlite3_memory_used();
  return m;
}

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// The configuration names the sandbox at 127.0.0.1:8765: a copy of the resources names the port
// of this run's sandbox instead (as scripts/run-app does for another port).
std::string resourcesFor(int port, const fs::path& folder) {
  const fs::path copy = folder / "resources";
  fs::copy(REELGATE_JOURNEY_RESOURCES, copy, fs::copy_options::recursive);
  const fs::path config = copy / "AppConfig.plist";
  std::ifstream in(config);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::ofstream(config) << std::regex_replace(text.str(), std::regex("127\\.0\\.0\\.1:8765"),
                                              "127.0.0.1:" + std::to_string(port));
  return copy.string();
}

class Journey {
 public:
  Journey(std::shared_ptr<Window> window, std::string snapshots)
      : window_(std::move(window)), host_(window_), snapshots_(std::move(snapshots)) {
    env_.window = window_;
    env_.snapshotDir = snapshots_;
    env_.tap = [this](Point p) { return host_.tap(p); };
    env_.wait = [](double seconds) { until([] { return false; }, seconds); };
    env_.atRest = [this] { return render::isAtRest(*window_); };
    env_.waitUntil = [](const std::function<bool()>& condition, double seconds) {
      return until(condition, seconds);
    };
    env_.stopped = [] { return false; };
  }

  bool script(const char* text) {
    Error error;
    auto steps = render::parseScript(text, &error);
    if (!steps) return fail("script: " + error.description);
    if (auto failed = render::runScript(*steps, env_)) return fail(failed->description);
    return true;
  }

  // One purchase from the film list and back to it.
  bool purchase(int run) {
    if (!script(kToSeatMap)) return false;
    auto seating = screen<VTSeatingViewController>();
    if (!seating ||
        !until([&] { return seating->hasPlan() && seating->soldSeats().has_value(); }, 20))
      return fail("no seat map");
    if (!chooseSeat(*seating)) return fail("no free seat on the map");
    if (!tap(seating->nextButton())) return fail("下一步 not tappable");
    std::shared_ptr<VTTicketingViewController> confirm;
    if (!until(
            [&] {
              confirm = screen<VTTicketingViewController>();
              return confirm && confirm->huds().empty() && !confirm->payButton()->isHidden();
            },
            20))
      return fail("no confirmation screen");
    settle(1);
    // The cinema takes cash for reservations: the picker's "订票" tab, "现金", "确定".
    if (confirm->paymentMethodLabel()->text().rfind("现金", 0) != 0) {
      if (!script(kChooseCash)) return false;
      if (!until([&] { return confirm->huds().empty(); }, 20)) return fail("no price");
      settle(0.6);
    }
    const std::string method = confirm->paymentMethodLabel()->text();
    if (method.rfind("现金", 0) != 0) return fail("the checkout offers " + method + ", not cash");
    if (!tap(confirm->payButton())) return fail("pay button not tappable");
    if (!until([&] { return screen<VTTicketPaidViewController>() != nullptr; }, 30))
      return fail("not paid");
    screens_ = {seating, confirm, screen<VTTicketPaidViewController>()};
    settle(1);
    if (run == 1 && !snapshots_.empty()) {
      Error error;
      render::writeSnapshot(*window_, snapshots_ + "/journey-paid.png", &error);
    }
    return script("tap @base.back\nwaitfor 正在热映 20\nsettle 1\n");
  }

  // Screens of the last purchase still alive once the film list shows again (none should be).
  int lingeringScreens() {
    RunLoop::main().drain();
    int alive = 0;
    for (const auto& s : screens_) alive += s.expired() ? 0 : 1;
    return alive;
  }

  bool fail(const std::string& why) {
    std::fprintf(stderr, "journey: %s\n", why.c_str());
    if (!snapshots_.empty()) {
      Error error;
      render::writeSnapshot(*window_, snapshots_ + "/journey-failed.png", &error);
      std::fprintf(stderr, "journey: the window is in %s/journey-failed.png\n", snapshots_.c_str());
    }
    return false;
  }

 private:
  // The screen of that class on the window now (inside containers and navigation stacks too).
  template <class T>
  std::shared_ptr<T> screen() const {
    std::shared_ptr<T> found;
    std::function<void(const ViewControllerPtr&)> visit = [&](const ViewControllerPtr& vc) {
      if (!vc) return;
      if (auto t = std::dynamic_pointer_cast<T>(vc);
          t && vc->isViewLoaded() && vc->view()->window() && !vc->view()->isHidden())
        found = t;
      if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc))
        for (const auto& child : nav->viewControllers()) visit(child);
      for (const auto& child : vc->childViewControllers()) visit(child);
      visit(vc->presentedViewController());
    };
    visit(window_->rootViewController());
    return found;
  }

  // Runs until the window is at rest, at most `seconds`.
  void settle(double seconds) {
    until([this] { return render::isAtRest(*window_); }, seconds);
  }

  static bool until(const std::function<bool()>& condition, double seconds) {
    return RunLoop::main().runUntil(condition, seconds);
  }

  // Taps the visible middle of a view through the window, as a click would.
  bool tap(const std::shared_ptr<View>& view) {
    if (!view || !view->window()) return false;
    Rect r = view->convertRectToView(view->bounds(), nullptr);
    for (const View* v = view->superview(); v; v = v->superview())
      if (v->clipsToBounds()) r = r.intersection(v->convertRectToView(v->bounds(), nullptr));
    r = r.intersection(window_->bounds());
    if (r.size.width <= 0 || r.size.height <= 0) return false;
    host_.tap(r.center());
    RunLoop::main().drain();
    return true;
  }

  // The first seat of the map that becomes selected when tapped (seats drawn as sold are passed
  // over, as a person would).
  bool chooseSeat(VTSeatingViewController& seating) {
    auto chart = seating.seatChartView();
    auto chosen = [&] { return seating.selectedSeats() ? seating.selectedSeats()->size() : 0; };
    for (int64_t row = 0; row < chart->matrixRow(); ++row)
      for (int64_t col = 0; col < chart->matrixColumn(); ++col) {
        auto button = chart->buttonAtPoint({row, col});
        if (!button || !button->isEnabled() || button->isSelected() || button->isHidden() ||
            seating.seatImageAtPoint({row, col}) == "SeatSoldL")
          continue;
        const size_t before = chosen();
        tap(button);
        if (until([&] { return chosen() > before; }, 0.2)) return true;
        settle(2);  // a notice about that seat goes away
      }
    return false;
  }

  std::shared_ptr<Window> window_;
  render::WindowHost host_;
  std::string snapshots_;
  render::ScriptEnvironment env_;
  std::vector<std::weak_ptr<ViewController>> screens_;
};

pid_t startSandbox(int port, const std::string& dataFile) {
  const std::string portText = std::to_string(port);
  std::vector<char*> argv = {
      const_cast<char*>(REELGATE_JOURNEY_SANDBOX), const_cast<char*>("--port"),
      const_cast<char*>(portText.c_str()),         const_cast<char*>("--data"),
      const_cast<char*>(dataFile.c_str()),         nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 0;
  // Ready once it answers.
  for (int i = 0; i < 200; ++i) {
    net::HttpRequest probe;
    probe.url = "http://127.0.0.1:" + portText + "/upgrade/check";
    probe.timeoutSeconds = 2;
    Error error;
    if (net::HttpClient::shared().sendSync(probe, &error, false)) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 50;
  std::string snapshots;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--runs")
      runs = std::max(6, std::atoi(argv[i + 1]));
    else if (a == "--snapshots")
      snapshots = argv[i + 1];
  }
  if (!snapshots.empty()) fs::create_directories(snapshots);

  const fs::path folder =
      fs::temp_directory_path() / ("reelgate-journey-" + std::to_string(getpid()));
  fs::create_directories(folder / "data");
  const int port = freePort();
  setenv("REELGATE_RESOURCES", resourcesFor(port, folder).c_str(), 1);
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
  setenv("TZ", "Asia/Shanghai", 0);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);

  int status = 1;
  const pid_t sandbox = startSandbox(port, (folder / "sandbox.db").string());
  if (!sandbox) {
    std::fprintf(stderr, "journey: the sandbox did not start\n");
  } else {
    RunLoop& loop = RunLoop::main();
    {
      std::shared_ptr<Window> window = VTAppDelegate::launchApplication();
      loop.drain();
      if (!window) window = Window::keyWindow();
      Journey journey(window, snapshots);
      Memory fifth, last;
      bool ok = journey.script(kStart);
      const auto start = std::chrono::steady_clock::now();
      for (int run = 1; ok && run <= runs; ++run) {
        const auto began = std::chrono::steady_clock::now();
        ok = journey.purchase(run);
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (!ok) {
          std::fprintf(stderr, "journey: purchase %d failed\n", run);
          break;
        }
        if (const int alive = journey.lingeringScreens())
          std::printf("purchase %2d: %d of its screens still alive on the film list\n", run, alive);
        const Memory m = memoryNow();
#if defined(RG_JOURNEY_ASAN)
        // The live heap by allocation site, to compare the fifth purchase with the last.
        if (std::getenv("REELGATE_JOURNEY_HEAP_SITES") && (run == 5 || run == runs)) {
          std::fprintf(stderr, "heap sites after purchase %d\n", run);
          __sanitizer_print_memory_profile(100, 100000);
        }
#endif
        if (run == 5) fifth = m;
        if (run == runs) last = m;
        std::printf(
            "purchase %2d: %5.1f s, resident %6ld KB, live heap %8lld KB (SQLite %lld KB)\n", run,
            took, m.rssKb, m.heapBytes / 1024, m.sqliteBytes / 1024);
        std::fflush(stdout);
      }
      if (ok) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double rssGrowth = 100.0 * double(last.rssKb - fifth.rssKb) / double(fifth.rssKb);
        const double heapGrowth =
            100.0 * double(last.heapBytes - fifth.heapBytes) / double(fifth.heapBytes);
        std::printf(
            "%d purchases in %.1f s (%.2f s each)\n"
            "after the 5th: resident %ld KB, live heap %lld KB\n"
            "after the %dth: resident %ld KB (%+.1f%%), live heap %lld KB (%+.1f%%)\n",
            runs, seconds, seconds / runs, fifth.rssKb, fifth.heapBytes / 1024, runs, last.rssKb,
            rssGrowth, last.heapBytes / 1024, heapGrowth);
#if defined(RG_JOURNEY_ASAN)
        const bool met = heapGrowth <= 10.0;
#else
        const bool met = rssGrowth <= 10.0 && heapGrowth <= 10.0;
#endif
        std::printf("memory after the last purchase within 10%% of the fifth: %s\n",
                    met ? "met" : "MISSED");
        status = met ? 0 : 1;
      }
      Application::shared().endRun();
      window->setRootViewController(nullptr);
    }
    loop.drain();
    kill(sandbox, SIGTERM);
    waitpid(sandbox, nullptr, 0);
  }
  // Preferences left unwritten would be written at exit, into the folder removed here.
  Preferences::standard().synchronize();
  fs::remove_all(folder);
  return status;
}
