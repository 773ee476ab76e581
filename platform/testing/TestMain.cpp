// The main of every test program: the same environment whether a test runs under ctest, from the
// shell or from a debugger.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

extern "C" const char* __lsan_default_suppressions() {
  // fontconfig keeps its caches until exit; nothing else is suppressed.
  return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
  setenv("TZ", "Asia/Shanghai", 0);
  tzset();
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("REELGATE_RESOURCES", REELGATE_TEST_RESOURCES, 0);
  // Programs the tests start (tools, the application) inherit the same leak check options.
  setenv("LSAN_OPTIONS", REELGATE_TEST_LSAN_OPTIONS, 0);
  // The shards of a program start together and would each write the same report file of a
  // report folder: each names its own (the flag, since the environment was read before main).
  const char* output = getenv("GTEST_OUTPUT");
  const char* shard = getenv("GTEST_SHARD_INDEX");
  if (output && shard && *output && std::string(output).back() == '/') {
    const std::string folder = output;
    std::string program = argv[0];
    program = program.substr(program.rfind('/') + 1);
    GTEST_FLAG_SET(output,
                   folder + program + "-shard" + shard + "." + folder.substr(0, folder.find(':')));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
