// reelgate-prime-seed: seeds the day's shared sandbox database of a test run into the folder
// named by REELGATE_SEED_CACHE, and draws the magazines there, before the run's programs start.
// They then copy them; otherwise the first of them seeds and draws while its first test's clock
// runs, and the others wait for it or draw their own.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>

#include "sandbox/StaticFiles.h"
#include "sandbox/Store.h"

int main() {
  const char* folder = std::getenv("REELGATE_SEED_CACHE");
  if (!folder || !*folder) {
    std::fprintf(stderr, "reelgate-prime-seed: REELGATE_SEED_CACHE names no folder\n");
    return 2;
  }
  // The magazines are drawn on a thread of their own, one after another (cairo draws them one at
  // a time), while the seed is made.
  std::thread drawing([] {
    for (int issue = 1; issue <= rg::sandbox::kMagazineCount; ++issue)
      rg::sandbox::staticFile(rg::sandbox::magazineFile(issue));
  });
  int status = 0;
  try {
    // Any new store seeds from the day's template, which is what writes the shared file.
    rg::sandbox::Store store(":memory:");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reelgate-prime-seed: %s\n", e.what());
    status = 1;
  }
  drawing.join();
  return status;
}
