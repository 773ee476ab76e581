/*
 * Turns the command line into LaunchOptions, then runs the application in one of three ways: a
 * display check, a headless run, or a run in a window shell. Either of the last two may drive a
 * script. runLaunch checks the display or loads the script and makes the snapshot folder first. It
 * then installs the termination handlers, calls `start` for the window and, unless headless, opens
 * a shell whose pump becomes the run loop's idle wait. Script waits go through the main run loop:
 * a ManualClock is advanced by hand, and a real clock runs until time or a signal. The signal
 * handler and the watcher thread share g_terminationRequested and g_wakeFd. Waits and script stops
 * poll the flag, and the watcher stops the loop.
 */
#include "platform/render/Launch.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/render/Chrome.h"
#include "platform/render/Renderer.h"
#include "platform/render/Script.h"
#include "platform/render/Settle.h"
#include "platform/render/WindowHost.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace rg::render {

std::string launchUsage() {
  return "usage: reelgate [--headless] [--script FILE] [--snapshots DIR] [--duration SECONDS]"
         " [--frame-mark FD]\n       reelgate --check-display\n";
}

// Parsing starts at argv[1]. A flag that takes a value consumes the next argument whatever it is,
// so "--script --headless" takes "--headless" as the path. A repeated flag keeps its last value.
// The first bad argument answers nullopt, and its message goes into *error when error is non-null.
std::optional<LaunchOptions> parseLaunchOptions(int argc, char** argv, std::string* error) {
  LaunchOptions options;
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advances i past the value so the loop does not read it as an option; at the last argument it
    // answers null and leaves i alone.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--script" || arg == "--snapshots" || arg == "--duration" ||
               arg == "--frame-mark") {
      const char* v = value();
      if (!v) return fail(arg + " needs a value");
      if (arg == "--frame-mark") {
        char* end = nullptr;
        // The whole text must be digits: "4x" leaves end on 'x', and "" fails the *v test.
        // Accepted values run from 3 through 1048576 (1 << 20).
        long fd = std::strtol(v, &end, 10);
        // Not the standard descriptors: their output is the run's own.
        if (*v == '\0' || *end != '\0' || fd < 3 || fd > 1 << 20)
          return fail("--frame-mark needs a descriptor number from 3");
        options.frameMark = int(fd);
      } else if (arg == "--script")
        options.script = v;
      else if (arg == "--snapshots")
        options.snapshotDir = v;
      else {
        char* end = nullptr;
        double d = std::strtod(v, &end);
        // Written as !(d >= 0) so that NaN fails too, since every comparison with NaN is false. So
        // "nan" and "-1" fail, while "0" and "2.5" pass.
        if (*v == '\0' || *end != '\0' || !(d >= 0) || d > 1e6)
          return fail("--duration needs a number of seconds");
        options.duration = d;
      }
    } else if (arg == "--check-display") {
      options.checkDisplay = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else {
      return fail("unknown option " + arg);
    }
  }
  return options;
}

namespace {

// Reads the file as raw bytes and hands the text to parseScript. Either failure is printed to
// standard error here, so the caller only returns 1.
std::optional<std::vector<ScriptStep>> loadScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "reelgate: cannot read the script %s\n", path.c_str());
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  Error error;
  auto steps = parseScript(text.str(), &error);
  if (!steps) std::fprintf(stderr, "reelgate: %s: %s\n", path.c_str(), error.description.c_str());
  return steps;
}

// SIGTERM, SIGINT and SIGHUP end the run the orderly way (background, then termination), so the
// application saves what is pending. The handler only records the request and wakes a watcher
// thread, which stops the main loop; a second signal ends the process at once.
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
std::atomic<bool> g_terminationRequested{false};
int g_wakeFd = -1;

// Resetting this signal to SIG_DFL is what makes a second one of the same kind end the process.
// The written byte is nonzero, which the watcher reads as a stop request.
extern "C" void onTerminationSignal(int signal) {
  g_terminationRequested.store(true);
  std::signal(signal, SIG_DFL);
  if (g_wakeFd >= 0) {
    char one = 1;
    ssize_t written = write(g_wakeFd, &one, 1);
    (void)written;
  }
}

// Owns the handlers, the wake pipe and the watcher thread for one runLaunch. The handlers that
// were installed before are kept by index in previous_ and put back on destruction.
class TerminationSignals {
 public:
  TerminationSignals() {
    g_terminationRequested.store(false);
    // When the pipe cannot be made, no watcher runs and g_wakeFd stays -1. The handlers are still
    // installed, so a signal only sets the flag, which waits and script stops poll.
    if (pipe2(fds_, O_CLOEXEC) == 0) {
      g_wakeFd = fds_[1];
      // Each nonzero byte stops the main run loop from this thread. A zero byte, written only by
      // the destructor, or a failed read ends the thread.
      watcher_ = std::thread([fd = fds_[0]] {
        char c = 0;
        while (read(fd, &c, 1) == 1 && c != 0) RunLoop::main().stop();
      });
    }
    // No flags are set and no signals are blocked while the handler runs.
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kTerminationSignals); ++i)
      sigaction(kTerminationSignals[i], &action, &previous_[i]);
  }
  // The old handlers are restored and g_wakeFd is cleared before the pipe is touched, so later
  // signals no longer reach this pipe. The zero byte then ends the watcher loop, and the thread is
  // joined before both ends close.
  ~TerminationSignals() {
    for (size_t i = 0; i < std::size(kTerminationSignals); ++i)
      sigaction(kTerminationSignals[i], &previous_[i], nullptr);
    g_wakeFd = -1;
    if (watcher_.joinable()) {
      char zero = 0;
      ssize_t written = write(fds_[1], &zero, 1);
      (void)written;
      watcher_.join();
    }
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;
  static bool requested() { return g_terminationRequested.load(); }

 private:
  int fds_[2] = {-1, -1};
  std::thread watcher_;
  struct sigaction previous_[std::size(kTerminationSignals)] = {};
};

// Under a ManualClock the whole span passes in one jump and the loop is drained. Otherwise the
// loop runs for up to `seconds` of real time and ends early once a termination signal is recorded.
void waitFor(double seconds) {
  RunLoop& loop = RunLoop::main();
  if (auto* manual = dynamic_cast<ManualClock*>(&loop.clock())) {
    manual->advance(seconds);
    loop.drain();
  } else {
    loop.runUntil(TerminationSignals::requested, seconds);
  }
}

// Answers whether the condition held; a recorded signal answers true so that the wait ends. Under
// the manual clock, a wait of 0.5 s checks the condition about 30 times, 1/60 s of clock time
// apart, plus once more after the last drain.
bool waitUntil(const std::function<bool()>& condition, double seconds) {
  RunLoop& loop = RunLoop::main();
  if (auto* manual = dynamic_cast<ManualClock*>(&loop.clock())) {
    // Time passes in frames so that the condition is seen as soon as it holds.
    for (double passed = 0; passed < seconds; passed += 1.0 / 60) {
      loop.drain();
      if (condition() || TerminationSignals::requested()) return true;
      manual->advance(1.0 / 60);
    }
    loop.drain();
    return condition();
  }
  // A termination signal ends the wait; the script then stops before its next step.
  return loop.runUntil([&] { return condition() || TerminationSignals::requested(); }, seconds);
}

// A finger through the window host, as the mouse gives it: pressed, moved a frame at a time,
// lifted.
void swipe(WindowHost& host, Point from, Point to, double seconds) {
  constexpr double kFrame = 1.0 / 60;
  // There are at least two moves whatever the duration. For example, 0.5 s gives lround(30) = 30
  // moves of 1/60 s, while 0.01 s gives lround(0.6) = 1, raised to 2 moves of 0.005 s. The last
  // move, where f is 1, lands on `to`.
  const int steps = std::max(2, static_cast<int>(std::lround(seconds / kFrame)));
  host.touchBegan(from.x, from.y);
  for (int i = 1; i <= steps; ++i) {
    waitFor(seconds / steps);
    const double f = static_cast<double>(i) / steps;
    host.touchMoved(from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f);
  }
  host.touchEnded(to.x, to.y);
}

}  // namespace

int runLaunch(const LaunchOptions& options, const std::function<std::shared_ptr<Window>()>& start,
              std::function<bool()> busy) {
  if (options.help) {
    std::fputs(launchUsage().c_str(), stdout);
    return 0;
  }
  if (options.checkDisplay) {
    std::string why;
    if (Shell::displayAnswers(&why)) return 0;
    std::fprintf(stderr, "reelgate: no display answers: %s\n", why.c_str());
    return 1;
  }
  std::optional<std::vector<ScriptStep>> steps;
  // The assignment in the condition keeps the parsed steps. An empty script path leaves steps
  // empty, and the run goes on without a script.
  if (!options.script.empty() && !(steps = loadScript(options.script))) return 1;
  if (!options.snapshotDir.empty()) {
    Error error;
    if (!paths::createDirectories(options.snapshotDir, &error)) {
      std::fprintf(stderr, "reelgate: cannot make the snapshot folder %s: %s\n",
                   options.snapshotDir.c_str(), error.description.c_str());
      return 1;
    }
  }

  // Declared before every later local, so it is destroyed last and its watcher can stop the loop
  // until runLaunch returns.
  TerminationSignals signals;
  RunLoop& loop = RunLoop::main();
  std::shared_ptr<Window> window = start();
  // Runs the work that start() posted before the key window is looked up. start may answer null
  // and leave the window to be found as the key window.
  loop.drain();
  if (!window) window = Window::keyWindow();
  if (!window) {
    std::fprintf(stderr, "reelgate: nothing made a key window\n");
    return 1;
  }
  WindowHost host(window);
  std::unique_ptr<Shell> shell;
  if (!options.headless) {
    Error error;
    shell = Shell::open(host, "reelgate", &error);
    if (!shell) {
      std::fprintf(stderr, "reelgate: %s (%s); run with --headless where there is no display\n",
                   error.description.c_str(), error.failureReason.c_str());
      return 1;
    }
    // Work posted from a worker ends the wait for events: its result is shown at once.
    loop.setIdleHook(
        [&shell, &loop](double maxWait) {
          // When nothing is due, the loop waits in the shell's pump for at most maxWait seconds; a
          // pump answering false stops the loop. The hook holds shell by reference, so it is
          // cleared before shell is reset.
          if (!shell->pump(maxWait)) loop.stop();
        },
        &Shell::interruptPump);
  }

  int status = 0;
  // A headless run never enters the event loop below. A windowed one does, unless a script failed
  // or holds a quit step.
  bool quit = options.headless;
  if (steps) {
    ScriptEnvironment env;
    env.window = window;
    env.snapshotDir = options.snapshotDir;
    env.tap = [&host](Point p) { return host.tap(p); };
    env.swipe = [&host](Point from, Point to, double seconds) { swipe(host, from, to, seconds); };
    env.wait = waitFor;
    env.waitUntil = waitUntil;
    env.atRest = [&window] { return isAtRest(*window); };
    env.busy = std::move(busy);
    env.stopped = [&shell] {
      return (shell && shell->isClosed()) || TerminationSignals::requested();
    };
    if (auto error = runScript(*steps, env)) {
      std::fprintf(stderr, "reelgate: %s\n", error->description.c_str());
      // What the window showed when the step failed, beside the script's own snapshots.
      Error written;
      // With no snapshot folder this path would be "/failed-step.png", but the check below skips
      // the write then.
      const std::string path = options.snapshotDir + "/failed-step.png";
      if (!options.snapshotDir.empty() && writeSnapshot(*window, path, &written))
        std::fprintf(stderr, "reelgate: the window at that moment: %s\n", path.c_str());
      status = 1;
      quit = true;
    }
    // A quit step anywhere in the script counts, even one after the failing step.
    for (const ScriptStep& step : *steps)
      if (step.kind == ScriptStep::Kind::Quit) quit = true;
  } else if (options.headless) {
    // Without a script, the headless run lets `duration` seconds pass (0 by default) and then
    // draws one frame of the window at scale 2.
    waitFor(options.duration);
    // The frame a window would show now, kept when there is a snapshot folder.
    Size size = windowSize(*window);
    Canvas frame(size.width, size.height, 2);
    drawWindow(frame, *window);
    // The mark is written after the drawing and before the PNG is saved. Closing the descriptor
    // lets the reader see end of input right after the byte.
    if (options.frameMark >= 0) {
      const char mark = 'F';
      ssize_t ignored = ::write(options.frameMark, &mark, 1);
      (void)ignored;
      ::close(options.frameMark);
    }
    Error error;
    if (!options.snapshotDir.empty() &&
        !frame.writePng(options.snapshotDir + "/screen.png", &error)) {
      std::fprintf(stderr, "reelgate: %s\n", error.description.c_str());
      status = 1;
    }
  }

  // Until the window closes or a termination signal arrives.
  if (shell && !quit && !shell->isClosed() && !TerminationSignals::requested()) loop.run();
  // Cleared before shell.reset(), because the hook dereferences shell.
  if (shell) loop.setIdleHook({});
  // Reached by every run that got a window, and a shell when one was asked for: headless or
  // windowed, after a failed script or a signal.
  Application::shared().endRun();
  // The screens go now, while the shared objects they use on release still exist.
  Application::shared().setDelegate(nullptr);
  shell.reset();
  return status;
}

}  // namespace rg::render
