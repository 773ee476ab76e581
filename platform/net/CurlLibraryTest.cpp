#include "platform/net/CurlLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/net/HttpLibrary.h"
#include "platform/testing/LoopbackHttpServer.h"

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
       {Case{"started ahead of any caller", true}, Case{"opened by the first caller", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(expectEveryCallerGetsTheReadyLibrary(c.startEarly), ::testing::ExitedWithCode(0),
                "");
  }
}

// The first transfer of a process, asked for on the main thread: the main thread does not wait
// for the library, nothing opens it until the loop is idle, and the transfer then completes.
void expectAMainLoopTransferWaitsForTheLibraryWithoutBlocking() {
  rg::RunLoop::main();  // this thread is the main thread
  rg::testing::LoopbackHttpServer server;
  server.route("GET", "/hello", [](const auto&) {
    rg::testing::LoopbackHttpServer::Response out;
    out.body = "hello";
    return out;
  });
  rg::net::HttpRequest request;
  request.url = server.url("/hello");
  std::string body;
  bool answered = false;
  rg::net::HttpClient::shared().sendAsync(request, [&](auto response, auto error) {
    answered = true;
    if (response && !error) body = response->body;
  });
  rg::RunLoop::main().drain();
  if (answered || rg::net::curlLibraryIsOpen()) std::exit(1);
  if (rg::globalWorkUnderWay() == 0) std::exit(2);  // the waiting transfer counts as under way
  if (!rg::RunLoop::main().runUntil([&] { return answered; }, 30)) std::exit(3);
  if (body != "hello") std::exit(4);
  bool atOnce = false;
  rg::net::whenCurlLibraryOpen([&] { atOnce = true; });
  std::exit(atOnce ? 0 : 5);
}

TEST(CurlLibraryTest, AMainLoopTransferWaitsForTheLibraryWithoutBlocking) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(expectAMainLoopTransferWaitsForTheLibraryWithoutBlocking(),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
