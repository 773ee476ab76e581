#include "src/Utility/PXAdapter.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "src/Utility/VTAlertPresets.h"

namespace {

using Adapter = PXTableViewArrayBasedAdapter<std::string>;

std::shared_ptr<Adapter> makeAdapter(std::shared_ptr<rg::TableView> table,
                                     std::shared_ptr<std::vector<std::string>> rows) {
  auto a = Adapter::make(table, rows, "Cell");
  a->setVTCellForRowAtIndexPath([rows](Adapter& self, rg::TableView&, const rg::IndexPath& ip) {
    auto cell = self.reusableCell();
    if (!cell) cell = std::make_shared<rg::TableViewCell>(rg::TableViewCellStyle::Default, "Cell");
    size_t row = static_cast<size_t>(ip.row);
    cell->textLabel()->setText(rows && row < rows->size() ? (*rows)[row] : std::string());
    return cell;
  });
  return a;
}

TEST(PXTableViewArrayBasedAdapter, AnswersForItsTableAndAppliesOnce) {
  rg::RunLoop::main();
  auto table = std::make_shared<rg::TableView>(rg::Rect{0, 0, 320, 400});
  auto rows = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b", "c"});
  std::vector<int> selected;
  {
    auto a = makeAdapter(table, rows);
    a->setVTHeightForRowAtIndexPath(
        [](Adapter&, rg::TableView&, const rg::IndexPath&) { return 60.0; });
    a->setVTDidSelectRowAtIndexPath(
        [&](Adapter&, rg::TableView&, const rg::IndexPath& ip) { selected.push_back(ip.row); });
    a->apply();
    EXPECT_THROW(a->apply(), PXException);
    EXPECT_THROW(a->setTarget(table), PXException);
  }
  // The table keeps its adapter alive.
  ASSERT_TRUE(table->dataSource());
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).height(), 60);
  table->userSelectRow({0, 2});
  EXPECT_EQ(selected, std::vector<int>{2});
  // Changes inside the array show after a reload; replacing the content does not change the count.
  rows->push_back("d");
  table->reloadData();
  EXPECT_EQ(table->numberOfRowsInSection(0), 4);
  auto ds = std::dynamic_pointer_cast<Adapter>(table->dataSource());
  ASSERT_TRUE(ds);
  ds->setContent(std::make_shared<std::vector<std::string>>());
  table->reloadData();
  EXPECT_EQ(table->numberOfRowsInSection(0), 4);
}

TEST(PXTableViewArrayBasedAdapter, MisuseAndRowCountAndReselect) {
  rg::RunLoop::main();
  auto table = std::make_shared<rg::TableView>(rg::Rect{0, 0, 320, 400});
  auto rows = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a"});
  auto noCell = Adapter::make(table, rows, "Cell");
  try {
    noCell->apply();
    FAIL() << "applied without a cell closure";
  } catch (const PXException& e) {
    EXPECT_EQ(e.name(), "PXIllegalStateException");
    EXPECT_NE(std::string(e.what()).find("tableView:cellForRowAtIndexPath:"), std::string::npos);
  }
  auto orphan = makeAdapter(nullptr, rows);
  EXPECT_THROW(orphan->apply(), PXException);

  auto a = makeAdapter(table, rows);
  a->setVTNumberOfRowsInSection([](Adapter&, rg::TableView&, int) { return 7; });
  a->applyNoReload();
  EXPECT_FALSE(a->reload());
  table->reloadData();
  EXPECT_EQ(table->numberOfRowsInSection(0), 7);

  EXPECT_FALSE(a->isReselect({0, 1}));
  EXPECT_TRUE(a->isReselect({0, 1}));
  EXPECT_FALSE(a->isReselect({0, 2}));
  EXPECT_TRUE(a->isReselect({0, 2}));
}

TEST(PXAlert, ButtonIRunsClosureI) {
  rg::RunLoop::main();
  std::vector<std::string> ran;
  auto make = [&] {
    return PXAlert::alertWithTitle(
        "t", "m", "取消", [&] { ran.push_back("cancel"); },
        {{"一", [&] { ran.push_back("one"); }}, {"二", [&] { ran.push_back("two"); }}});
  };
  auto alert = make();
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"取消", "一", "二"}));
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  alert->show();
  alert->dismissWithClickedButtonIndex(2, false);
  EXPECT_EQ(ran, std::vector<std::string>{"two"});

  rg::LogCapture capture;
  auto other = make();
  other->show();
  other->dismissWithClickedButtonIndex(3, false);
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_TRUE(capture.contains("[WARN]Click on unhandlable button at position 3"));

  EXPECT_THROW(PXAlert::alertWithTitle("t", "m", "取消", nullptr, {{"x", nullptr}}), PXException);
  auto noCancel = PXAlert::alertWithTitle("t", "m", "取消", nullptr, {});
  noCancel->show();
  noCancel->dismissWithClickedButtonIndex(0, false);  // an empty closure: nothing happens
}

TEST(VTAlertView, Presets) {
  rg::RunLoop::main();
  int back = 0, retry = 0, sure = 0, cancel = 0;
  auto err = VTAlertView::showVTAlertViewWithError(
      rg::Error("RGWebServiceErrorDomain", 3, "提示信息：失败"), [&] { ++back; }, nullptr);
  EXPECT_TRUE(err->isVisible());
  EXPECT_EQ(err->title(), "错误");
  EXPECT_EQ(err->message(), "提示信息：失败");
  EXPECT_EQ(err->buttonTitles(), std::vector<std::string>{"返回"});
  err->dismissWithClickedButtonIndex(0, false);
  EXPECT_EQ(back, 1);

  auto br = VTAlertView::showVTAlertViewWithTitle("t", "m", nullptr, [&] { ++retry; });
  EXPECT_EQ(br->buttonTitles(), (std::vector<std::string>{"返回", "重试"}));
  br->dismissWithClickedButtonIndex(1, false);
  EXPECT_EQ(retry, 1);

  auto cs = VTAlertView::showVTAlertViewWithTitleCancelSure(
      "t", "m", [&] { ++cancel; }, [&] { ++sure; });
  EXPECT_EQ(cs->buttonTitles(), (std::vector<std::string>{"取消", "确认"}));
  cs->dismissWithClickedButtonIndex(1, false);
  EXPECT_EQ(sure, 1);
  EXPECT_EQ(cancel, 0);

  auto one = VTAlertView::showVTAlertViewWithTitleButton("t", "m", "知道了", nullptr);
  EXPECT_EQ(one->buttonTitles(), std::vector<std::string>{"知道了"});
  one->dismissWithClickedButtonIndex(0, false);

  auto custom =
      VTAlertView::showVTAlertViewWithTitleBackCustom("t", "m", "返回", nullptr, "去看看", nullptr);
  EXPECT_EQ(custom->buttonTitles(), std::vector<std::string>{"返回"});
  custom->dismissWithClickedButtonIndex(0, false);
  EXPECT_TRUE(rg::Alert::visibleAlerts().empty());
}

}  // namespace
