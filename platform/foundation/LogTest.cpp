/*
 * Checks that a LogCapture sees only lines logged while it lives, from any thread, and that DEBUG
 * lines pass only while debug logging is on.
 */
#include "Log.h"

#include <gtest/gtest.h>

#include <thread>

namespace rg {
namespace {

TEST(LogTest, CaptureSeesLinesWhileItLives) {
  setDebugLoggingEnabled(true);
  log("INFO", "before");
  std::vector<std::string> seen;
  {
    LogCapture capture;
    // The %s and %n reach the capture unchanged, since the message is never used as a format.
    log("ERROR", "下单失败 %s %n");  // a format directive is plain text here
    std::thread([] { log("DEBUG", "from a worker"); }).join();
    seen = capture.lines();
    EXPECT_TRUE(capture.contains("下单失败"));
    EXPECT_FALSE(capture.contains("before"));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"[ERROR]下单失败 %s %n", "[DEBUG]from a worker"}));
  LogCapture later;
  // A new capture starts empty: lines are not kept between captures.
  EXPECT_TRUE(later.lines().empty());
  setDebugLoggingEnabled(false);
}

TEST(LogTest, DebugLinesAreWrittenOnlyWhenSwitchedOn) {
  LogCapture capture;
  setDebugLoggingEnabled(false);
  log("DEBUG", "answer with 13800138000");
  log("WARN", "kept");
  setDebugLoggingEnabled(true);
  log("DEBUG", "now written");
  setDebugLoggingEnabled(false);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[WARN]kept", "[DEBUG]now written"}));
}

}  // namespace
}  // namespace rg
