/*
 * Tests the date helpers against one fixed instant in Shanghai time: format and parse round trips
 * for the patterns in use, strict refusal of malformed or out-of-range texts, calendar fields and
 * arithmetic in the local zone, and now() following a manual run-loop clock. The fixture fails
 * each test unless TZ is Asia/Shanghai, since every expected string assumes UTC+8.
 */
#include "Dates.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "RunLoop.h"

namespace rg {
namespace {

using dates::Date;

// The tests run with TZ=Asia/Shanghai (UTC+8, no daylight saving).
class DatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    ASSERT_TRUE(tz && std::string(tz) == "Asia/Shanghai") << "run the tests with TZ=Asia/Shanghai";
  }
};

// 2026-12-01 08:05:09 in Shanghai = 00:05:09 UTC.
const Date kSample = dates::fromUnix(1796083509);

TEST_F(DatesTest, FormatAndParseTheProjectsPatterns) {
  const std::pair<const char*, const char*> cases[] = {
      {"yyyy-MM-dd", "2026-12-01"}, {"yyyy-MM-dd HH:mm:ss", "2026-12-01 08:05:09"},
      {"HH:mm", "08:05"},           {"HHmm", "0805"},
      {"MM月dd日", "12月01日"},     {"yyyy-MM-dd 'at' HHmm", "2026-12-01 at 0805"},
      {"yyyyMMdd", "20261201"},
  };
  for (const auto& [pattern, text] : cases) {
    SCOPED_TRACE(pattern);
    EXPECT_EQ(dates::format(kSample, pattern), text);
    auto parsed = dates::parse(text, pattern);
    ASSERT_TRUE(parsed);
    // Formatting the parsed value again checks the round trip even for patterns lacking fields,
    // whose parsed instants differ from kSample.
    EXPECT_EQ(dates::format(*parsed, pattern), text);
  }
  EXPECT_EQ(dates::parse("2026-12-01 08:05:09", "yyyy-MM-dd HH:mm:ss"), kSample);
  // 1796083509 − 29109 s (8 h 5 min 9 s) = 1796054400: a date alone parses to 00:00 local, 16:00
  // UTC the day before.
  EXPECT_EQ(dates::toUnix(*dates::parse("2026-12-01", "yyyy-MM-dd")),
            1796054400.0);  // local midnight
}

TEST_F(DatesTest, ParseIsStrict) {
  const std::pair<const char*, const char*> bad[] = {
      {"2026-13-01", "yyyy-MM-dd"},
      {"2026-02-30", "yyyy-MM-dd"},
      {"2026-12-01x", "yyyy-MM-dd"},
      {"2026-12-01 08:05", "yyyy-MM-dd HH:mm:ss"},
      {"", "yyyy-MM-dd"},
      {"明天", "yyyy-MM-dd"},
      {"25:00", "HH:mm"},
  };
  for (const auto& [text, pattern] : bad) EXPECT_FALSE(dates::parse(text, pattern)) << text;
}

TEST_F(DatesTest, CalendarInTheDeviceTimeZone) {
  auto c = dates::components(kSample);
  EXPECT_EQ(c.year, 2026);
  EXPECT_EQ(c.month, 12);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.hour, 8);
  EXPECT_EQ(c.minute, 5);
  EXPECT_EQ(c.second, 9);
  EXPECT_EQ(c.weekday, 3);  // Tuesday

  EXPECT_EQ(dates::format(dates::startOfDay(kSample), "yyyy-MM-dd HH:mm:ss"),
            "2026-12-01 00:00:00");
  // 07:59 local is still the previous UTC day but the same local day.
  Date early = *dates::parse("2026-12-01 07:59:00", "yyyy-MM-dd HH:mm:ss");
  EXPECT_TRUE(dates::isSameDay(early, kSample));
  EXPECT_FALSE(dates::isSameDay(dates::addDays(kSample, 1), kSample));
  // Crossing the year end keeps the local time of day.
  EXPECT_EQ(dates::format(dates::addDays(kSample, 31), "yyyy-MM-dd HH:mm"), "2027-01-01 08:05");
  EXPECT_EQ(dates::format(dates::addDays(kSample, -1), "yyyy-MM-dd"), "2026-11-30");
  // 960 minutes from 08:05 lands at 00:05 on the next local day.
  EXPECT_EQ(dates::format(dates::addMinutes(kSample, 60 * 16), "yyyy-MM-dd HH:mm"),
            "2026-12-02 00:05");
  // A quarter second survives the round trip through double seconds.
  EXPECT_DOUBLE_EQ(dates::toUnix(dates::fromUnix(1796083509.25)), 1796083509.25);
}

TEST_F(DatesTest, NowReadsTheRunLoopClock) {
  auto clock = std::make_shared<ManualClock>(kSample);
  RunLoop::main().setClock(clock);
  EXPECT_EQ(dates::now(), kSample);
  // Advancing 90 s moves the calendar time with it: 08:05:09 + 90 s = 08:06:39.
  clock->advance(90);
  EXPECT_EQ(dates::format(dates::now(), "HH:mm:ss"), "08:06:39");
  // After the clock is cleared, the test expects now() within 5 s of the system clock.
  RunLoop::main().setClock(nullptr);
  EXPECT_LT(std::abs(dates::toUnix(dates::now()) - dates::toUnix(std::chrono::system_clock::now())),
            5.0);
}

}  // namespace
}  // namespace rg
