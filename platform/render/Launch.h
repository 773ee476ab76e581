#pragma once
// The process around the application: command line, window shell or headless run, scripts and
// snapshots.
//
//   reelgate [--headless] [--script FILE] [--snapshots DIR] [--duration SECONDS]
//
// --headless   no window; runs until the script ends, else for --duration seconds (default 0)
//              and draws the frame a window would show, written as "screen.png" into the
//              snapshot folder when one is given
// --script     steps to run (see Script.h); the window closes after a "quit" step
// --snapshots  folder for the script's snapshots (made when missing)
// --check-display  starts nothing: exits 0 when a display answers for a window, else 1 with the
//              reason (a display variable may name a server that is not there)
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace rg {
class Window;
}

namespace rg::render {

struct LaunchOptions {
  bool headless = false;
  std::string script;
  std::string snapshotDir;
  double duration = 0;
  // A descriptor the headless run writes one byte to once its frame is drawn, so that a program
  // timing the start sees the frame rather than the saves at the end; -1 for none.
  int frameMark = -1;
  bool help = false;
  bool checkDisplay = false;
};

std::optional<LaunchOptions> parseLaunchOptions(int argc, char** argv, std::string* error);
std::string launchUsage();

// With `checkDisplay`, only answers whether a display answers (0, else 1 with the reason on
// standard error). Otherwise calls `start`, which makes the window and answers it (the caller's
// delegate may also keep it), then runs headless or in the window. Answers the process's exit
// status: 0, or 1 when the script failed or no window could be opened. `busy` says whether work a
// snapshot should wait for is under way (see ScriptEnvironment).
int runLaunch(const LaunchOptions& options, const std::function<std::shared_ptr<Window>()>& start,
              std::function<bool()> busy = {});

}  // namespace rg::render
