// reelgate-prime-seed: seeds the day's shared sandbox database of a test run into the folder
// named by REELGATE_SEED_CACHE, before the run's programs start. They then copy it; otherwise the
// first of them seeds while its first test's clock runs and the others wait for it.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "sandbox/Store.h"

int main() {
  const char* folder = std::getenv("REELGATE_SEED_CACHE");
  if (!folder || !*folder) {
    std::fprintf(stderr, "reelgate-prime-seed: REELGATE_SEED_CACHE names no folder\n");
    return 2;
  }
  try {
    // Any new store seeds from the day's template, which is what writes the shared file.
    rg::sandbox::Store store(":memory:");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "reelgate-prime-seed: %s\n", e.what());
    return 1;
  }
  return 0;
}
