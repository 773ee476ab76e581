#include "platform/render/Launch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/render/testing/RenderTestSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace rg::render {
namespace {

namespace fs = std::filesystem;

struct RecordingDelegate : ApplicationDelegate {
  std::vector<std::string> events;
  bool didFinishLaunchingWithOptions(const ValueDict&) override {
    events.push_back("launch");
    return true;
  }
  void applicationWillResignActive() override { events.push_back("resign"); }
  void applicationDidEnterBackground() override { events.push_back("background"); }
  void applicationWillEnterForeground() override { events.push_back("foreground"); }
  void applicationDidBecomeActive() override { events.push_back("active"); }
  void applicationWillTerminate() override { events.push_back("terminate"); }
};

class LaunchRun : public testing::ManualClockWindowTest {
 protected:
  void TearDown() override {
    Application::shared().reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    ManualClockWindowTest::TearDown();
  }
  std::string scriptFile(const std::string& text) {
    folder_ = fs::temp_directory_path() / ("reelgate-launch-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    std::string path = (folder_ / "steps.txt").string();
    std::ofstream(path) << text;
    return path;
  }
  // Runs with a recording delegate; `during` runs once the window is up.
  int run(LaunchOptions options, const std::shared_ptr<RecordingDelegate>& delegate,
          const std::function<void()>& during) {
    return runLaunch(options, [&] {
      Application::shared().launch(delegate);
      window_ = std::make_shared<Window>(Screen::main().bounds());
      window_->makeKeyAndVisible();
      if (during) during();
      return window_;
    });
  }
  fs::path folder_;
};

const std::vector<std::string> kOrderlyEnd = {"launch", "active", "resign", "background",
                                              "terminate"};

// However the run ends, the application hears it go to the background and then end, once, so it
// can save what is pending; a termination signal ends the run instead of the process.
TEST_F(LaunchRun, EveryEndGoesThroughTheBackgroundThenTermination) {
  struct Case {
    const char* name;
    std::string script;
    std::function<void()> during;
  };
  auto raiseLater = [](int signal) {
    return [signal] { RunLoop::main().postAfter(2, [signal] { std::raise(signal); }); };
  };
  const Case cases[] = {
      {"end of a headless run", "", nullptr},
      {"end of a headless script", "wait 1\n", nullptr},
      // The steps after the signal would fail: the run ends before them.
      {"SIGTERM during a script", "wait 10\nexpect 不在屏幕上\n", raiseLater(SIGTERM)},
      {"SIGINT during a script", "wait 10\nexpect 不在屏幕上\n", raiseLater(SIGINT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Application::shared().reset();
    LaunchOptions options;
    options.headless = true;
    if (!c.script.empty()) options.script = scriptFile(c.script);
    auto delegate = std::make_shared<RecordingDelegate>();
    EXPECT_EQ(run(options, delegate, c.during), 0);
    EXPECT_EQ(delegate->events, kOrderlyEnd);
    // Ending again (the process's own exit) tells nothing twice.
    Application::shared().setTerminateHook([](int) {});
    Application::shared().terminate(0);
    EXPECT_EQ(delegate->events, kOrderlyEnd);
    RunLoop::main().drain();
  }
}

TEST_F(LaunchRun, AnApplicationInTheBackgroundIsOnlyToldItEnds) {
  auto delegate = std::make_shared<RecordingDelegate>();
  LaunchOptions options;
  options.headless = true;
  EXPECT_EQ(run(options, delegate, [] { Application::shared().enterBackground(); }), 0);
  EXPECT_EQ(delegate->events, kOrderlyEnd);
}

// A program timing the start is told when the headless frame is drawn: one byte on the
// descriptor it names, written after the frame and before the run ends.
TEST_F(LaunchRun, AHeadlessRunMarksItsFrameOnTheDescriptorNamed) {
  struct Case {
    const char* value;
    bool accepted;
  };
  for (const Case& c : {Case{"7", true}, Case{"3", true}, Case{"2", false}, Case{"-4", false},
                        Case{"4x", false}, Case{"", false}}) {
    SCOPED_TRACE(c.value);
    std::string error;
    const char* argv[] = {"reelgate", "--frame-mark", c.value};
    auto options = parseLaunchOptions(3, const_cast<char**>(argv), &error);
    EXPECT_EQ(options.has_value(), c.accepted);
    if (options) EXPECT_EQ(options->frameMark, std::atoi(c.value));
  }

  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  LaunchOptions options;
  options.headless = true;
  options.frameMark = pipeEnds[1];
  auto delegate = std::make_shared<RecordingDelegate>();
  std::vector<std::string> eventsAtMark;
  EXPECT_EQ(run(options, delegate,
                [&] {
                  // The frame is not drawn yet: nothing to read.
                  EXPECT_EQ(fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK), 0);
                  char byte = 0;
                  EXPECT_EQ(read(pipeEnds[0], &byte, 1), -1);
                }),
            0);
  char byte = 0;
  EXPECT_EQ(read(pipeEnds[0], &byte, 1), 1);
  // The write end was closed with the mark: the reader sees the end of input after it.
  EXPECT_EQ(read(pipeEnds[0], &byte, 1), 0);
  EXPECT_EQ(delegate->events, kOrderlyEnd);
  close(pipeEnds[0]);
}

}  // namespace
}  // namespace rg::render
