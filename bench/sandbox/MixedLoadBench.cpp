// The sandbox under a mixed load: clients browsing, locking seats, buying at the counter, paying
// tickets and topping up cards through the wallet, for a minute. Prints requests/s and the p50
// and p99 latency per kind, and fails when a seat was sold twice, a payment's operations ran
// twice or the SQLite file does not pass its integrity check.
//   mixed_load_bench [--seconds N] [--clients N]
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/sandbox/MixedLoad.h"
#include "platform/foundation/RunLoop.h"

int main(int argc, char** argv) {
  rg::load::MixedLoadOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--seconds")
      options.seconds = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--clients")
      options.clients = std::max(1, std::atoi(argv[i + 1]));
  }
  // The application's configuration names the service account and namespaces.
  setenv("REELGATE_RESOURCES", REELGATE_BENCH_RESOURCES, 0);
  rg::RunLoop::main();  // this thread is the main thread
  const auto folder =
      std::filesystem::temp_directory_path() / ("reelgate-mixed-load-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::printf("%d clients for %.0f s\n", options.clients, options.seconds);
  options.folder = folder.string();
  const auto report = rg::load::runMixedLoad(options);
  std::filesystem::remove_all(folder);
  std::fputs(report.describe().c_str(), stdout);
  return report.holds() ? 0 : 1;
}
