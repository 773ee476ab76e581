/*
 * Tests the shared application's address filtering, its flags and status-bar style, and
 * termination. Each test starts from a reset singleton with an opener hook that records addresses
 * instead of opening them. The hook is removed again on teardown because it captures the fixture.
 */
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include "platform/testing/UIDriver.h"

namespace rg {
namespace {

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Application::shared().reset();
    // Captures `this`, so it must not outlive the fixture; `TearDown` resets the singleton to drop
    // it.
    Application::shared().setOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }
  void TearDown() override { Application::shared().reset(); }
  testing::UIDriver driver;
  std::vector<std::string> opened;
};

TEST_F(ApplicationTest, OnlyHttpHttpsAndTelReachTheOpener) {
  auto& app = Application::shared();
  struct Case {
    const char* url;
    bool handed;
  } cases[] = {{"https://example.invalid/app.apk", true},
               {"HTTP://example.invalid", true},
               {"tel://4008123123", true},
               {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},
               {"weixin://pay", false},
               {"; rm -rf /", false},
               {"", false}};
  // `opened` is cleared per case, so its size shows whether that one address reached the hook
  // exactly once.
  for (auto& c : cases) {
    opened.clear();
    EXPECT_EQ(app.openURL(c.url), c.handed) << c.url;
    EXPECT_EQ(opened.size(), c.handed ? 1u : 0u) << c.url;
  }
  EXPECT_FALSE(app.canOpenURL("weixin://"));
  app.registerURLScheme("weixin");
  EXPECT_TRUE(app.canOpenURL("weixin://"));
  EXPECT_TRUE(app.canOpenURL("https://x.invalid"));
  // Registering a scheme makes `canOpenURL` answer true but still does not let `openURL` pass the
  // address on.
  EXPECT_FALSE(app.openURL("weixin://pay"));  // registered for asking only, never opened
}

TEST_F(ApplicationTest, FlagsStatusBarAndTerminateHook) {
  auto& app = Application::shared();
  app.setApplicationIconBadgeNumber(0);
  app.setIdleTimerDisabled(true);
  app.setNetworkActivityIndicatorVisible(true);
  EXPECT_TRUE(app.isIdleTimerDisabled());
  EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());

  struct Light : ViewController {
    StatusBarStyle preferredStatusBarStyle() const override { return StatusBarStyle::LightContent; }
  };
  // No style has been set on the application, so the answer comes from the started root screen's
  // preference.
  driver.start(std::make_shared<Light>());
  EXPECT_EQ(app.statusBarStyle(), StatusBarStyle::LightContent);
  EXPECT_EQ(kSystemVersion, 8.0);

  struct Delegate : ApplicationDelegate {
    bool terminated = false;
    void applicationWillTerminate() override { terminated = true; }
  };
  auto d = std::make_shared<Delegate>();
  app.launch(d);
  int status = -1;
  // With the hook set, `terminate` records the status instead of ending the test process.
  app.setTerminateHook([&](int s) { status = s; });
  app.terminate(0);
  EXPECT_EQ(status, 0);
  // The delegate must have been launched for `endRun` to reach `applicationWillTerminate`.
  EXPECT_TRUE(d->terminated);
}

}  // namespace
}  // namespace rg
