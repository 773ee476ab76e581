// Picker wheels and the date picker turned as a person turns them: the driver's drags, wheel turns
// and taps go where the window shell sends a mouse's.
#include "platform/ui/PickerView.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/render/WindowHost.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/DatePicker.h"

namespace rg {
namespace {

using testing::UIDriver;

struct Rows : PickerViewDataSource, PickerViewDelegate {
  std::vector<int> counts{10000};
  std::vector<std::pair<int, int>> picked;  // component, row
  int numberOfComponentsInPickerView(PickerView&) override {
    return static_cast<int>(counts.size());
  }
  int numberOfRowsInComponent(PickerView&, int c) override {
    return counts[static_cast<size_t>(c)];
  }
  std::optional<std::string> titleForRow(PickerView&, int row, int c) override {
    return (c == 0 ? "" : "第") + std::to_string(row) + (c == 0 ? "" : "行");
  }
  void didSelectRow(PickerView&, int row, int c) override { picked.push_back({c, row}); }
};

class PickerTest : public ::testing::Test {
 protected:
  // A picker in the middle of the window, so that long drags stay in it.
  std::shared_ptr<PickerView> addPicker(const std::shared_ptr<Rows>& rows) {
    auto picker = std::make_shared<PickerView>(Rect{0, 176, 320, 216});
    picker->setDataSource(rows);
    picker->setDelegate(rows);
    driver.window()->addSubview(picker);
    driver.settle();
    return picker;
  }
  std::shared_ptr<DatePicker> addDatePicker(DatePickerMode mode) {
    auto picker = std::make_shared<DatePicker>(Rect{0, 176, 320, 216});
    picker->setDatePickerMode(mode);
    driver.window()->addSubview(picker);
    driver.settle();
    return picker;
  }
  // What a let-go wheel needs to come to rest.
  void rest() { driver.advance(0.5); }
  UIDriver driver;
};

TEST_F(PickerTest, RowsChosenByCodeAreClampedAndNotTold) {
  auto rows = std::make_shared<Rows>();
  auto picker = addPicker(rows);
  picker->selectRow(5000, 0, false);
  EXPECT_EQ(picker->selectedRowInComponent(0), 5000);
  EXPECT_TRUE(driver.findByText("5000"));
  EXPECT_TRUE(driver.findByText("5003"));
  EXPECT_FALSE(driver.findByText("5004"));  // only the rows in sight have views
  picker->selectRow(20000, 0, true);
  rest();
  EXPECT_EQ(picker->selectedRowInComponent(0), 9999);
  EXPECT_TRUE(driver.findByText("9999"));
  EXPECT_TRUE(rows->picked.empty());
  rows->counts = {0};
  picker->reloadAllComponents();
  EXPECT_EQ(picker->selectedRowInComponent(0), -1);
}

// Two wheels, the left of 8 rows on row 5, the right of 30 on row 10; each case turns one wheel.
TEST_F(PickerTest, AWheelTurnsByADragTheMouseWheelAndATapAndTellsWhereItRests) {
  using Act = std::function<void(UIDriver&, PickerView&)>;
  auto dragBy = [](int c, double dy) -> Act {
    return [=](UIDriver& d, PickerView& p) {
      ASSERT_TRUE(d.drag(p.wheelForComponent(c), {0, dy}));
    };
  };
  auto turn = [](int c, const std::vector<double>& notches) -> Act {
    return [=](UIDriver& d, PickerView& p) {
      for (double n : notches) ASSERT_TRUE(d.wheel(p.wheelForComponent(c), n));
    };
  };
  auto tapRow = [](int c, int row) -> Act {
    return [=](UIDriver& d, PickerView& p) { ASSERT_TRUE(d.tap(p.viewForRow(row, c))); };
  };
  struct Case {
    const char* name;
    int component;
    Act act;
    int row;  // where the wheel rests; told when it is not where it was
  } cases[] = {
      {"a drag up by two rows", 1, dragBy(1, -64), 12},
      {"a drag down by three rows", 1, dragBy(1, 96), 7},
      {"a drag up by a row and a third", 1, dragBy(1, -43), 11},
      {"a drag of less than half a row", 1, dragBy(1, -14), 10},
      {"a drag up past the last row", 0, dragBy(0, -160), 7},
      {"a drag down past the first row", 0, dragBy(0, 224), 0},
      {"two notches of the wheel down in a row", 1, turn(1, {1, 1}), 12},
      {"a notch up", 1, turn(1, {-1}), 9},
      {"two half notches", 1, turn(1, {0.5, 0.5}), 11},
      {"a notch down on the last row", 0, turn(0, {1, 1, 1}), 7},
      {"a tap on the row two below", 1, tapRow(1, 12), 12},
      {"a tap on the row above", 0, tapRow(0, 4), 4},
      {"a tap on the chosen row", 1, tapRow(1, 10), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = std::make_shared<Rows>();
    rows->counts = {8, 30};
    auto picker = addPicker(rows);
    picker->selectRow(5, 0, false);
    picker->selectRow(10, 1, false);
    c.act(driver, *picker);
    rest();
    const int other = 1 - c.component;
    EXPECT_EQ(picker->selectedRowInComponent(c.component), c.row);
    EXPECT_EQ(picker->selectedRowInComponent(other), other == 0 ? 5 : 10);
    const int before = c.component == 0 ? 5 : 10;
    std::vector<std::pair<int, int>> expected;
    if (c.row != before) expected.push_back({c.component, c.row});
    EXPECT_EQ(rows->picked, expected);
    // The wheel rests with its row in the middle band.
    auto chosen = picker->viewForRow(c.row, c.component);
    ASSERT_TRUE(chosen);
    EXPECT_DOUBLE_EQ(chosen->convertRectToView(chosen->bounds(), picker.get()).center().y,
                     picker->bounds().center().y);
    picker->removeFromSuperview();
  }
}

// The rows follow the finger while it is down and the wheel rests only once it is let go, also
// when it is caught again before it came to rest.
TEST_F(PickerTest, RowsFollowTheFingerAndTheWheelRestsWhenLetGo) {
  auto rows = std::make_shared<Rows>();
  auto picker = addPicker(rows);
  picker->selectRow(5000, 0, false);
  render::WindowHost host(driver.window());
  auto wheel = picker->wheelForComponent(0);
  const Point mid = wheel->convertRectToView(wheel->bounds(), nullptr).center();
  const double start = wheel->contentOffset().y;
  host.touchBegan(mid.x, mid.y);
  host.touchMoved(mid.x, mid.y - 20);
  host.touchMoved(mid.x, mid.y - 40);
  EXPECT_DOUBLE_EQ(wheel->contentOffset().y, start + 40);
  EXPECT_TRUE(driver.findByText("5004"));  // came into sight from below
  driver.advance(1);
  EXPECT_EQ(picker->selectedRowInComponent(0), 5000);
  EXPECT_TRUE(rows->picked.empty());
  host.touchEnded(mid.x, mid.y - 40);
  // Caught again while it settles: nothing is told until the finger lets go.
  host.touchBegan(mid.x, mid.y);
  host.touchMoved(mid.x, mid.y - 24);
  host.touchMoved(mid.x, mid.y - 48);
  driver.advance(1);
  EXPECT_TRUE(rows->picked.empty());
  host.touchEnded(mid.x, mid.y - 48);
  rest();
  EXPECT_EQ(picker->selectedRowInComponent(0), 5003);  // 40 points, a row; then a row and a half
  EXPECT_EQ(rows->picked, (std::vector<std::pair<int, int>>{{0, 5003}}));
}

TEST_F(PickerTest, PickTurnsAWheelToTheRowShowingATextAsAPersonFindsIt) {
  auto rows = std::make_shared<Rows>();
  rows->counts = {8, 40};
  auto picker = addPicker(rows);
  picker->selectRow(2, 1, false);
  ASSERT_TRUE(driver.pickRow("第30行"));  // out of sight: the wheel is dragged along first
  EXPECT_EQ(picker->selectedRowInComponent(1), 30);
  ASSERT_FALSE(rows->picked.empty());
  EXPECT_EQ(rows->picked.back(), (std::pair<int, int>{1, 30}));
  ASSERT_TRUE(driver.pickRow("第1行"));
  EXPECT_EQ(picker->selectedRowInComponent(1), 1);
  ASSERT_TRUE(driver.pickRow("6"));  // the left wheel's row
  EXPECT_EQ(picker->selectedRowInComponent(0), 6);
  EXPECT_EQ(rows->picked.back(), (std::pair<int, int>{0, 6}));
  const size_t told = rows->picked.size();
  ASSERT_TRUE(driver.pickRow("6"));  // already there
  EXPECT_EQ(rows->picked.size(), told);
  EXPECT_FALSE(driver.pickRow("第99行"));
  picker->removeFromSuperview();
  EXPECT_FALSE(driver.pickRow("6"));
}

std::string day(DatePicker::TimePoint t) { return dates::format(t, "yyyy-MM-dd"); }
DatePicker::TimePoint at(const std::string& text) {
  return *dates::parse(text, "yyyy-MM-dd HH:mm");
}

// A date picker's wheels turn as a picker's do; the date follows, kept within its limits, and
// value-changed fires once for each change.
TEST_F(PickerTest, DatePickerWheelsTurnTheDateWithinItsLimits) {
  using Act = std::function<void(UIDriver&, DatePicker&)>;
  auto dragBy = [](int c, double dy) -> Act {
    return [=](UIDriver& d, DatePicker& p) {
      ASSERT_TRUE(d.drag(p.pickerView()->wheelForComponent(c), {0, dy}));
    };
  };
  auto turn = [](int c, double notches) -> Act {
    return [=](UIDriver& d, DatePicker& p) {
      ASSERT_TRUE(d.wheel(p.pickerView()->wheelForComponent(c), notches));
    };
  };
  auto tapRow = [](int c, int row) -> Act {
    return
        [=](UIDriver& d, DatePicker& p) { ASSERT_TRUE(d.tap(p.pickerView()->viewForRow(row, c))); };
  };
  struct Case {
    const char* name;
    DatePickerMode mode;
    std::string from;
    Act act;
    std::string to;  // yyyy-MM-dd HH:mm
  } cases[] = {
      {"the year dragged up a row", DatePickerMode::Date, "2024-05-31 10:00", dragBy(0, -32),
       "2025-05-31 10:00"},
      {"a month without the day tapped: its last day", DatePickerMode::Date, "2024-05-31 10:00",
       tapRow(1, 5), "2024-06-30 10:00"},
      {"the day a notch on", DatePickerMode::Date, "2024-05-30 10:00", turn(2, 1),
       "2024-05-31 10:00"},
      {"a month past the latest date", DatePickerMode::Date, "2026-11-30 10:00", tapRow(1, 11),
       "2026-12-20 12:00"},
      {"a month before the earliest date", DatePickerMode::Date, "2020-04-10 10:00", dragBy(1, 32),
       "2020-03-15 00:00"},
      {"the last year dragged on", DatePickerMode::Date, "2026-05-01 10:00", dragBy(0, -64),
       "2026-05-01 10:00"},
      {"a drag of less than half a row", DatePickerMode::Date, "2024-05-31 10:00", dragBy(2, 12),
       "2024-05-31 10:00"},
      {"the minutes two notches on", DatePickerMode::Time, "2024-05-31 10:30", turn(1, 2),
       "2024-05-31 10:32"},
      {"the hours dragged up a row", DatePickerMode::Time, "2024-05-31 10:30", dragBy(0, -32),
       "2024-05-31 11:30"},
      {"the minutes of both", DatePickerMode::DateAndTime, "2024-05-31 10:30", turn(4, -1),
       "2024-05-31 10:29"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto picker = addDatePicker(c.mode);
    picker->setMinimumDate(at("2020-03-15 00:00"));
    picker->setMaximumDate(at("2026-12-20 12:00"));
    picker->setDate(at(c.from));
    std::vector<std::string> told;
    picker->addTarget(
        this,
        [&](const std::shared_ptr<Control>&) {
          told.push_back(dates::format(picker->date(), "yyyy-MM-dd HH:mm"));
        },
        ControlEventValueChanged);
    driver.settle();
    c.act(driver, *picker);
    rest();
    EXPECT_EQ(dates::format(picker->date(), "yyyy-MM-dd HH:mm"), c.to);
    EXPECT_EQ(told, c.to == c.from ? std::vector<std::string>{} : std::vector<std::string>{c.to});
    // The wheels show the date: each rests on its part, whose row says it.
    auto wheels = picker->pickerView();
    const std::vector<int> rows = picker->rowsForDate(picker->date());
    const auto parts = dates::components(picker->date());
    std::vector<std::string> titles;
    char text[16];
    if (c.mode != DatePickerMode::Time) {
      std::snprintf(text, sizeof text, "%d年", parts.year);
      titles.push_back(text);
      std::snprintf(text, sizeof text, "%d月", parts.month);
      titles.push_back(text);
      std::snprintf(text, sizeof text, "%d日", parts.day);
      titles.push_back(text);
    }
    if (c.mode != DatePickerMode::Date) {
      std::snprintf(text, sizeof text, "%02d", parts.hour);
      titles.push_back(text);
      std::snprintf(text, sizeof text, "%02d", parts.minute);
      titles.push_back(text);
    }
    ASSERT_EQ(rows.size(), titles.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const int component = static_cast<int>(i);
      EXPECT_EQ(wheels->selectedRowInComponent(component), rows[i]);
      auto label = std::dynamic_pointer_cast<Label>(wheels->viewForRow(rows[i], component));
      ASSERT_TRUE(label);
      EXPECT_EQ(label->text(), titles[i]);
    }
    picker->removeFromSuperview();
  }
}

// By code the date is clamped to the limits and nothing is told; a disabled picker does not turn.
TEST_F(PickerTest, DatePickerByCodeIsClampedAndSilentAndADisabledOneStaysStill) {
  auto picker = addDatePicker(DatePickerMode::Date);
  const auto latest = at("2026-12-20 12:00");
  picker->setMinimumDate(at("1926-12-20 12:00"));
  picker->setMaximumDate(latest);
  int changes = 0;
  picker->addTarget(
      this, [&](auto&) { ++changes; }, ControlEventValueChanged);
  picker->setDate(latest + std::chrono::hours(48));
  EXPECT_EQ(picker->date(), latest);
  picker->setDate(at("1826-01-01 00:00"));
  EXPECT_EQ(day(picker->date()), "1926-12-20");
  EXPECT_EQ(picker->pickerView()->numberOfRowsInComponent(0), 101);  // 1926 to 2026
  rest();
  EXPECT_EQ(changes, 0);
  picker->setEnabled(false);
  ASSERT_TRUE(driver.wheel(picker, 1));
  EXPECT_FALSE(driver.tap(picker->pickerView()->viewForRow(1, 0)));
  rest();
  EXPECT_EQ(day(picker->date()), "1926-12-20");
  EXPECT_EQ(changes, 0);
  picker->setEnabled(true);
  ASSERT_TRUE(driver.tap(picker->pickerView()->viewForRow(1, 0)));
  rest();
  EXPECT_EQ(day(picker->date()), "1927-12-20");
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace rg
