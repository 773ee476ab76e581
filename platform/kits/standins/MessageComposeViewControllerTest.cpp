#include "platform/kits/standins/MessageComposeViewController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/UIDriver.h"

namespace rg::kits {
namespace {

class Results : public MessageComposeViewControllerDelegate {
 public:
  void didFinishWithResult(MessageComposeViewController& composer,
                           MessageComposeResult result) override {
    results.push_back(result);
    composer.dismissViewControllerAnimated(true);
  }
  std::vector<MessageComposeResult> results;
};

class MessageComposeTest : public rg::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    driver = std::make_unique<rg::testing::UIDriver>();
    driver->start(host);
  }
  void TearDown() override {
    MessageComposeViewController::setAvailableOverride(std::nullopt);
    MessageComposeViewController::setCanSendTextOverride(std::nullopt);
    driver.reset();
    DataFolderTest::TearDown();
  }
  std::shared_ptr<MessageComposeViewController> present(const std::string& body) {
    auto composer = std::make_shared<MessageComposeViewController>();
    composer->setMessageComposeDelegate(results);
    composer->setBody(body);
    host->presentViewController(composer, true);
    driver->advance(0.5);
    return composer;
  }
  std::unique_ptr<rg::testing::UIDriver> driver;
  ViewControllerPtr host = std::make_shared<ViewController>();
  std::shared_ptr<Results> results = std::make_shared<Results>();
};

// The composer looks as the phone's does before anything is sent: "取消" and "发送", no failure.
// A failure is played only when asked for, by "发送" failing.
TEST_F(MessageComposeTest, EachChoiceIsReportedOnceAndOnlySentMessagesAreLogged) {
  struct Case {
    const char* name;
    const char* button;
    bool failsSending;
    MessageComposeResult result;
  } cases[] = {{"cancelled", "取消", false, MessageComposeResult::Cancelled},
               {"sent", "发送", false, MessageComposeResult::Sent},
               {"sending fails when asked to", "发送", true, MessageComposeResult::Failed}};
  for (auto& c : cases) {
    auto composer = present("已购买＃银幕港影城＃电影\n取票号码：123");
    EXPECT_EQ(driver->visibleScreen(), composer);
    EXPECT_TRUE(composer->recipients().empty());
    const auto texts = driver->visibleTexts();
    auto shows = [&](const std::string& text) {
      return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    for (const char* text : {"取消", "新信息", "发送"}) EXPECT_TRUE(shows(text)) << c.name << text;
    EXPECT_FALSE(shows("发送失败")) << c.name << ": a failure shows before anything is sent";
    composer->setFailsSending(c.failsSending);
    ASSERT_TRUE(driver->tapText(c.button)) << c.name;
    composer->finish(MessageComposeResult::Sent);  // a second ending does not count
    driver->advance(0.5);
    EXPECT_EQ(results->results.back(), c.result) << c.name;
    EXPECT_EQ(driver->visibleScreen(), host);
  }
  EXPECT_EQ(results->results.size(), 3u);
  auto log = paths::readFile(MessageComposeViewController::logFilePath());
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("\t\t已购买＃银幕港影城＃电影 取票号码：123\n"), std::string::npos) << *log;
  EXPECT_EQ(std::count(log->begin(), log->end(), '\n'), 1);
}

TEST_F(MessageComposeTest, AnUnwritableLogMakesTheSendingFail) {
  ASSERT_TRUE(paths::createDirectories(
      MessageComposeViewController::logFilePath()));  // a folder in its place
  auto composer = present("body");
  composer->finish(MessageComposeResult::Sent);
  EXPECT_EQ(results->results, std::vector<MessageComposeResult>{MessageComposeResult::Failed});
}

TEST_F(MessageComposeTest, TheDevicesAbilitiesComeFromSettingsOrTheTest) {
  EXPECT_TRUE(MessageComposeViewController::isAvailable());
  EXPECT_TRUE(MessageComposeViewController::canSendText());
  Preferences::standard().setObject("RGCanSendText", Value(false));
  EXPECT_FALSE(MessageComposeViewController::canSendText());
  MessageComposeViewController::setCanSendTextOverride(true);
  EXPECT_TRUE(MessageComposeViewController::canSendText());
  MessageComposeViewController::setAvailableOverride(false);
  EXPECT_FALSE(MessageComposeViewController::isAvailable());
}

}  // namespace
}  // namespace rg::kits
