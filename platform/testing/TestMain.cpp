// The main of every test program: the same environment whether a test runs under ctest, from the
// shell or from a debugger.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

extern "C" const char* __lsan_default_suppressions() {
  // fontconfig keeps its caches until exit; nothing else is suppressed.
  return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  setenv("TZ", "Asia/Shanghai", 0);
  tzset();
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("REELGATE_RESOURCES", REELGATE_TEST_RESOURCES, 0);
  // Programs the tests start (tools, the application) inherit the same suppressions.
  setenv("LSAN_OPTIONS", "suppressions=" REELGATE_TEST_LSAN_SUPP, 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
