#include "Log.h"

#include <gtest/gtest.h>

#include <thread>

namespace rg {
namespace {

TEST(LogTest, CaptureSeesLinesWhileItLives) {
  log("INFO", "before");
  std::vector<std::string> seen;
  {
    LogCapture capture;
    log("ERROR", "下单失败 %s %n");  // a format directive is plain text here
    std::thread([] { log("DEBUG", "from a worker"); }).join();
    seen = capture.lines();
    EXPECT_TRUE(capture.contains("下单失败"));
    EXPECT_FALSE(capture.contains("before"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"[ERROR]下单失败 %s %n", "[DEBUG]from a worker"}));
  LogCapture later;
  EXPECT_TRUE(later.lines().empty());
}

}  // namespace
}  // namespace rg
