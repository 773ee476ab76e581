#include "platform/net/CurlLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/net/HttpLibrary.h"

namespace {

// Each case runs in a fresh process (the library opens once per process), which also ends through
// the ordinary exit path, where the leak check runs.
void expectEveryCallerGetsTheReadyLibrary(bool startEarly) {
  if (startEarly) {
    rg::net::startOpeningHttpLibrary();
    rg::net::startOpeningHttpLibrary();  // a second start neither opens again nor waits
  }
  std::vector<const rg::net::CurlLibrary*> seen(8);
  std::vector<std::thread> callers;
  for (auto& s : seen) callers.emplace_back([&s] { s = &rg::net::curlLibrary(); });
  for (auto& t : callers) t.join();
  for (const auto* lib : seen)
    if (lib != seen[0] || !lib->ready() || !lib->easyInit || !lib->urlCleanup) std::exit(1);
  CURL* handle = seen[0]->easyInit();
  if (!handle) std::exit(2);
  seen[0]->easyCleanup(handle);
  std::exit(0);
}

TEST(CurlLibraryTest, CallersOnManyThreadsAllWaitForOneOpening) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool startEarly;
  };
  for (const Case& c :
       {Case{"started by the process entry", true}, Case{"opened by the first caller", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(expectEveryCallerGetsTheReadyLibrary(c.startEarly), ::testing::ExitedWithCode(0),
                "");
  }
}

}  // namespace
