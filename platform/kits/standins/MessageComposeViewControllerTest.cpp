#include "platform/kits/standins/MessageComposeViewController.h"

#include <gtest/gtest.h>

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

TEST_F(MessageComposeTest, EachChoiceIsReportedOnceAndOnlySentMessagesAreLogged) {
  struct Case {
    const char* button;
    MessageComposeResult result;
  } cases[] = {{"取消", MessageComposeResult::Cancelled},
               {"发送", MessageComposeResult::Sent},
               {"发送失败", MessageComposeResult::Failed}};
  for (auto& c : cases) {
    auto composer = present("已购买＃银幕港影城＃电影\n取票号码：123");
    EXPECT_EQ(driver->visibleScreen(), composer);
    EXPECT_TRUE(composer->recipients().empty());
    ASSERT_TRUE(driver->tapText(c.button)) << c.button;
    composer->finish(MessageComposeResult::Sent);  // a second ending does not count
    driver->advance(0.5);
    EXPECT_EQ(results->results.back(), c.result) << c.button;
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
