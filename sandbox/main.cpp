// reelgate-sandbox --port N --data FILE [--settings FILE]
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "sandbox/Sandbox.h"

namespace {
// The sandbox that a signal stops. It is set only while run() is in progress and cleared as soon
// as run() returns, so a SIGINT or SIGTERM outside that window does nothing.
rg::sandbox::Sandbox* running = nullptr;
void onSignal(int) {
  if (running) running->stop();
}
}  // namespace

int main(int argc, char** argv) {
  rg::sandbox::SandboxOptions options;
  int port = 8765;
  std::string settings;
  // Each flag takes the next argument as its value. Any unknown argument, or a flag given as the
  // last argument with no value, prints usage and exits with 2. A repeated flag keeps its last
  // value.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      // atoi gives 0 for text that is not a number, and the range check below rejects 0. For
      // example, "--port abc" becomes 0, which prints usage and exits with 2.
      port = std::atoi(argv[++i]);
    } else if (arg == "--data" && hasValue) {
      options.dataFile = argv[++i];
    } else if (arg == "--settings" && hasValue) {
      settings = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s --port N --data FILE [--settings FILE]\n", argv[0]);
      return 2;
    }
  }
  if (options.dataFile.empty() || port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: %s --port N --data FILE [--settings FILE]\n", argv[0]);
    return 2;
  }
  std::string error;
  // Settings are loaded only when --settings was given, into the same options. A failed load
  // prints the error it filled in and exits with 2.
  if (!settings.empty() && !rg::sandbox::loadSettingsFile(settings, options, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  try {
    rg::sandbox::Sandbox sandbox(options);
    running = &sandbox;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::fprintf(stderr, "reelgate-sandbox on http://127.0.0.1:%d (data %s)\n", port,
                 options.dataFile.c_str());
    // A false result means the sandbox could not listen on the port, which is reported as a busy
    // port with exit code 1. An exception from constructing or running the sandbox also exits with
    // 1.
    bool ok = sandbox.run(port);
    running = nullptr;
    if (!ok) {
      std::fprintf(
          stderr,
          "reelgate-sandbox: cannot listen on 127.0.0.1:%d: the port is in use (another sandbox "
          "still running?). Stop it, or choose another port with --port (make run: "
          "REELGATE_SANDBOX_PORT=N).\n",
          port);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sandbox failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
