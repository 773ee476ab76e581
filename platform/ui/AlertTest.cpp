#include "platform/ui/Alert.h"

#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/TextField.h"

namespace rg {
namespace {

class AlertTest : public ::testing::Test {
 protected:
  testing::UIDriver driver;
};

TEST_F(AlertTest, ShowsOverTheWindowAndRunsTheTappedButtonsClosure) {
  auto underneath = std::make_shared<Button>(driver.window()->bounds());
  int underneathTaps = 0;
  underneath->addTarget(
      this, [&](auto&) { ++underneathTaps; }, ControlEventTouchUpInside);
  driver.window()->addSubview(underneath);

  std::vector<std::string> ran;
  auto alert = Alert::make("提示", "确定要退出登录吗？", "取消", {"确定"});
  alert->setHandler(0, [&] { ran.push_back("cancel"); });
  alert->setHandler(1, [&] { ran.push_back("ok"); });
  alert->show();
  auto shown = driver.visibleAlerts();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "提示");
  EXPECT_EQ(shown[0].message, "确定要退出登录吗？");
  EXPECT_EQ(shown[0].buttons, (std::vector<std::string>{"取消", "确定"}));
  EXPECT_TRUE(driver.findByText("确定要退出登录吗？"));
  EXPECT_EQ(alert->cancelButtonIndex(), 0);

  EXPECT_FALSE(driver.tap(underneath));  // the alert covers everything
  EXPECT_EQ(underneathTaps, 0);
  EXPECT_FALSE(driver.answerAlert("不存在"));
  EXPECT_TRUE(driver.answerAlert("确定"));
  EXPECT_EQ(ran, (std::vector<std::string>{"ok"}));
  EXPECT_TRUE(driver.visibleAlerts().empty());
  driver.advance(0.2);
  EXPECT_TRUE(driver.visibleOverlays().empty());
  EXPECT_TRUE(driver.tap(underneath));
}

// An alert raised while a field is typed into takes the keyboard down: nothing of it lies under
// the keyboard.
TEST_F(AlertTest, AnAlertTakesTheKeyboardDown) {
  auto field = std::make_shared<TextField>(Rect{20, 400, 280, 44});
  driver.window()->addSubview(field);
  ASSERT_TRUE(driver.typeInto(field, "abc"));
  ASSERT_TRUE(Keyboard::shared().isVisible());
  auto alert = Alert::make("提示", "请输入账号\n", "确认");
  alert->show();
  driver.advance(0.3);
  EXPECT_FALSE(Keyboard::shared().isVisible());
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(field->text(), "abc");
  EXPECT_TRUE(driver.answerAlert("确认"));
}

TEST_F(AlertTest, NonScreenCodeCanRaiseAlertsAndTheDelegateHearsTheIndex) {
  struct Poller : AlertDelegate {
    int clicked = -1;
    void clickedButtonAtIndex(Alert&, int index) override { clicked = index; }
  };
  auto poller = std::make_shared<Poller>();
  // A plain object posting from the main queue, as a background answer would.
  dispatchMain([poller] {
    auto a = Alert::make("警告", "支付结果未知", std::nullopt, {"知道了"});
    a->setDelegate(poller);
    a->setTag(3);
    a->show();
  });
  driver.settle();
  ASSERT_EQ(driver.visibleAlerts().size(), 1u);
  EXPECT_EQ(Alert::visibleAlerts()[0]->tag(), 3);
  EXPECT_EQ(driver.visibleOverlays().size(), 1u);
  EXPECT_TRUE(driver.answerAlert("知道了"));
  EXPECT_EQ(poller->clicked, 0);
}

TEST_F(AlertTest, TheNewestAlertIsInFront) {
  Alert::make("一", "", "好")->show();
  Alert::make("二", "", "好")->show();
  EXPECT_TRUE(driver.answerAlert("好"));
  ASSERT_EQ(driver.visibleAlerts().size(), 1u);
  EXPECT_EQ(driver.visibleAlerts()[0].title, "一");
}

// A screen that outlived its test's driver (held by the fixture until the end) meets a late
// answer in the teardown and raises its error alert; the next test's driver starts without it, so
// that a wait there for the content or an alert does not end on it at once.
TEST(AlertLeftOverTest, AnAlertRaisedAfterADriverWentIsNotInTheNextTest) {
  bool retried = false;
  {
    testing::UIDriver ending;
    dispatchMain([&retried] {
      auto late = Alert::make("错误", "Could not connect to the server.", "返回", {"重试"});
      late->setHandler(1, [&retried] { retried = true; });
      late->show();
    });
  }
  RunLoop::main().drain();  // the teardown's turn of the loop
  ASSERT_EQ(Alert::visibleAlerts().size(), 1u);

  testing::UIDriver next;
  EXPECT_TRUE(next.visibleAlerts().empty());
  EXPECT_TRUE(Alert::visibleAlerts().empty());
  EXPECT_FALSE(next.findByText("Could not connect to the server."));
  EXPECT_FALSE(retried);  // dismissed, not answered
}

}  // namespace
}  // namespace rg
