#include "platform/kits/standins/MessageComposeViewController.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/PlantedFiles.h"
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

// A log that cannot be written at all (the data folder is a file: nothing can be made in it)
// makes the sending fail.
TEST_F(MessageComposeTest, AnUnwritableLogMakesTheSendingFail) {
  ASSERT_TRUE(paths::writeFileAtomically(root + "/file", "not a folder"));
  paths::setDataRootForTesting(root + "/file");
  auto composer = present("body");
  ASSERT_TRUE(driver->tapText("发送"));
  driver->advance(0.5);
  paths::setDataRootForTesting(root);
  EXPECT_EQ(results->results, std::vector<MessageComposeResult>{MessageComposeResult::Failed});
}

// Whatever lies where the log is kept, "发送" goes on: nothing holds the append (opening a FIFO
// to append waits for a reader for good), and what cannot take the line (no regular file, a log
// it would take past its bound) is set aside, logged, and a new log begun, which takes it. An
// empty log is a log.
TEST_F(MessageComposeTest, WhatCannotTakeTheLineIsSetAsideAndTheMessageSent) {
  const std::string path = MessageComposeViewController::logFilePath();
  for (const auto& row :
       rg::testing::appendedLogRows(path, MessageComposeViewController::kMaxLogBytes)) {
    SCOPED_TRACE(row.what);
    results->results.clear();
    auto composer = present("取票号码：123");
    const auto text = rg::testing::appendThroughRow(path, row, [&] {
      ASSERT_TRUE(driver->tapText("发送"));
      driver->advance(0.5);
    });
    EXPECT_EQ(results->results, std::vector<MessageComposeResult>{MessageComposeResult::Sent});
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text.size();
    EXPECT_NE(text.find("\t\t取票号码：123\n"), std::string::npos);
  }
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
