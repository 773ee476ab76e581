#include "platform/kits/standins/Analytics.h"

#include <sys/stat.h>

#include <functional>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Text.h"
#include "platform/kits/standins/testing/TestSupport.h"
#include "platform/testing/PlantedFiles.h"

namespace rg::kits {
namespace {

class AnalyticsTest : public testsupport::KitTest {};

TEST_F(AnalyticsTest, AppendsOneLinePerRecordInTheDataFolder) {
  auto& a = Analytics::shared();
  a.reset();
  EXPECT_EQ(a.logFilePath(), root + "/analytics.log");
  a.setAppVersion("1.0.0");
  auto clockText = [] { return dates::format(dates::now(), "yyyy-MM-dd HH:mm:ss"); };
  const std::string before = clockText();
  a.startWithAppkey("analytics-key", 6);
  EXPECT_TRUE(a.isStarted());
  EXPECT_EQ(a.reportPolicy(), 6);
  a.beginLogPageView("VTMainViewController");
  a.event("lockSeatForward");
  a.event("paymentMethod", "支付宝\n手机");
  a.endLogPageView("VTMainViewController");

  auto lines = text::split(paths::readFile(a.logFilePath()).value_or(""), "\n");
  ASSERT_EQ(lines.size(), 6u);  // five records and the empty text after the last newline
  auto fields = [&](size_t i) {
    auto f = text::split(lines[i], "\t");
    f.erase(f.begin());  // the time
    return f;
  };
  EXPECT_EQ(fields(0), (std::vector<std::string>{"start", "1.0.0"}));
  EXPECT_EQ(fields(1), (std::vector<std::string>{"page_begin", "VTMainViewController"}));
  EXPECT_EQ(fields(2), (std::vector<std::string>{"event", "lockSeatForward"}));
  EXPECT_EQ(fields(3), (std::vector<std::string>{"event", "paymentMethod", "支付宝 手机"}));
  EXPECT_EQ(fields(4), (std::vector<std::string>{"page_end", "VTMainViewController"}));
  EXPECT_TRUE(text::Regex::compile("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\t")
                  ->search(lines[0]));
  // The local time, as the date formatter writes it (a second may have turned meanwhile).
  const std::string after = clockText(), written = lines[0].substr(0, 19);
  EXPECT_TRUE(written == before || written == after) << written << " " << before;
  // The key is not written.
  EXPECT_EQ(paths::readFile(a.logFilePath())->find("analytics-key"), std::string::npos);
  a.reset();
}

// Whatever lies where the log is kept, the start goes on: nothing holds the append (opening a
// FIFO to append waits for a reader for good), and what cannot take the records (no regular
// file, a log they would take past its bound) is set aside, logged, and a new log begun. An empty
// log is a log: it takes them.
TEST_F(AnalyticsTest, WhatCannotTakeARecordIsSetAsideAndANewLogBegun) {
  auto& a = Analytics::shared();
  a.reset();
  const std::string path = a.logFilePath();
  // A row that fails stops there, not the table.
  const auto check = [&](const rg::testing::AppendedLogRow& row) {
    const auto lines =
        text::split(rg::testing::appendThroughRow(path, row,
                                                  [&] {
                                                    a.startWithAppkey("analytics-key", 1);
                                                    a.event("lockSeatForward");
                                                  }),
                    "\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find("\tevent\tlockSeatForward"), std::string::npos) << lines[1];
  };
  for (const auto& row : rg::testing::appendedLogRows(path, Analytics::kMaxLogBytes)) {
    SCOPED_TRACE(row.what);
    check(row);
  }
  a.reset();
}

}  // namespace
}  // namespace rg::kits
