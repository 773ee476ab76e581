/*
 * Tests PXTableViewArrayBasedAdapter over a vector of strings, PXAlertViewAdapter, PXAlert and the
 * VTAlertView presets. The table adapter is made for a table, a shared row array and a reuse id,
 * takes closures through setVT… messages or the base's bindBlock, and is then applied once. The
 * alert tests check which closure each button index runs, and that the closures, and whatever they
 * capture, live exactly as long as the alert. Most tests call makeAdapter, which binds the cell
 * closure that applying requires.
 */
#include "src/Utility/PXAdapter.h"

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "src/Utility/VTAlertPresets.h"

namespace {

using Adapter = PXTableViewArrayBasedAdapter<std::string>;

// Makes an adapter with reuse id "Cell" and binds the required cell closure; without that closure
// apply raises.
std::shared_ptr<Adapter> makeAdapter(std::shared_ptr<rg::TableView> table,
                                     std::shared_ptr<std::vector<std::string>> rows) {
  auto a = Adapter::make(table, rows, "Cell");
  // The closure reads the captured rows pointer, not the adapter's content(), so it sees the
  // test's vector even after setContent replaces the content.
  a->setVTCellForRowAtIndexPath([rows](Adapter& self, rg::TableView&, const rg::IndexPath& ip) {
    auto cell = self.reusableCell();
    if (!cell) cell = std::make_shared<rg::TableViewCell>(rg::TableViewCellStyle::Default, "Cell");
    size_t row = static_cast<size_t>(ip.row);
    // A null array or a row past its end gives an empty label instead of an out-of-range read.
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
    // Made in an inner scope, so after the block only the table can keep the adapter alive.
    auto a = makeAdapter(table, rows);
    a->setVTHeightForRowAtIndexPath(
        [](Adapter&, rg::TableView&, const rg::IndexPath&) { return 60.0; });
    a->setVTDidSelectRowAtIndexPath(
        [&](Adapter&, rg::TableView&, const rg::IndexPath& ip) { selected.push_back(ip.row); });
    a->apply();
    EXPECT_THROW(a->apply(), PXException);
    // Once applied, even setting the same table again is refused.
    EXPECT_THROW(a->setTarget(table), PXException);
  }
  // The table keeps its adapter alive.
  ASSERT_TRUE(table->dataSource());
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}).height(), 60);
  // Selecting row 2 runs the selection closure with ip.row 2.
  table->userSelectRow({0, 2});
  EXPECT_EQ(selected, std::vector<int>{2});
  // Changes inside the array show after a reload; replacing the content does not change the count.
  rows->push_back("d");
  table->reloadData();
  EXPECT_EQ(table->numberOfRowsInSection(0), 4);
  // The table's data source is the adapter itself, so the cast succeeds.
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
  // No cell closure is bound, so apply fails with the cell selector named in the message.
  auto noCell = Adapter::make(table, rows, "Cell");
  try {
    noCell->apply();
    FAIL() << "applied without a cell closure";
  } catch (const PXException& e) {
    EXPECT_EQ(e.name(), "PXIllegalStateException");
    EXPECT_NE(std::string(e.what()).find("tableView:cellForRowAtIndexPath:"), std::string::npos);
  }
  // With no table, apply has no target and raises.
  auto orphan = makeAdapter(nullptr, rows);
  EXPECT_THROW(orphan->apply(), PXException);

  auto a = makeAdapter(table, rows);
  // The bound row count wins over the content's size: 7 rows against a one-element array.
  a->setVTNumberOfRowsInSection([](Adapter&, rg::TableView&, int) { return 7; });
  a->applyNoReload();
  // reload() reports false here; the count of 7 shows only after the table's own reloadData.
  EXPECT_FALSE(a->reload());
  table->reloadData();
  EXPECT_EQ(table->numberOfRowsInSection(0), 7);

  // isReselect is true only when the path equals the one from the previous call: {0,1} first gives
  // false, then true; {0,2} differs, so false, then true.
  EXPECT_FALSE(a->isReselect({0, 1}));
  EXPECT_TRUE(a->isReselect({0, 1}));
  EXPECT_FALSE(a->isReselect({0, 2}));
  EXPECT_TRUE(a->isReselect({0, 2}));
}

// The table adapter is an adapter of the base kind: any call of the table's data source and
// delegate can be bound to it, through the base's binding or a "setVT…" binding message.
TEST(PXTableViewArrayBasedAdapter, IsABaseAdapterAnsweringAnyTableCallItIsGiven) {
  rg::RunLoop::main();
  auto table = std::make_shared<rg::TableView>(rg::Rect{0, 0, 320, 400});
  auto rows = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"a", "b"});
  auto a = makeAdapter(table, rows);
  // The same object seen as its base, to show that base bindings and setVT… bindings mix.
  std::shared_ptr<PXAdapterBase> base = a;
  // The closure takes PXAdapterBase& and returns an optional title, matching the data source's
  // header-title call.
  base->bindBlock(std::function<std::optional<std::string>(PXAdapterBase&, rg::TableView&, int)>(
                      [](PXAdapterBase&, rg::TableView&, int section) {
                        return std::optional<std::string>("第" + std::to_string(section) + "节");
                      }),
                  "tableView:titleForHeaderInSection:");
  a->setVT("setVTNumberOfSectionsInTableView:",
           std::function<int(Adapter&, rg::TableView&)>([](Adapter& self, rg::TableView&) {
             // The section count comes from the content's size: two rows give 2 sections.
             return static_cast<int>(self.content()->size());
           }));
  a->setVT("setVTHeightForHeaderInSection:",
           std::function<double(Adapter&, rg::TableView&, int)>(
               [](Adapter&, rg::TableView&, int section) { return 20.0 + section; }));
  int scrolled = 0;
  base->bindBlock(std::function<void(PXAdapterBase&, rg::ScrollView&)>(
                      [&](PXAdapterBase&, rg::ScrollView&) { ++scrolled; }),
                  "scrollViewDidScroll:");
  // Besides the four closures bound here, the set holds the cell selector from makeAdapter and the
  // row-count selector that make binds by itself, as the final test also shows.
  EXPECT_EQ(a->blockImpSels(),
            (std::set<std::string>{
                "numberOfSectionsInTableView:", "scrollViewDidScroll:",
                "tableView:cellForRowAtIndexPath:", "tableView:heightForHeaderInSection:",
                "tableView:numberOfRowsInSection:", "tableView:titleForHeaderInSection:"}));
  EXPECT_TRUE(a->isSubclassed());
  a->apply();
  EXPECT_EQ(table->numberOfSections(), 2);
  EXPECT_EQ(table->rectForHeaderInSection(1).height(), 21);
  auto source = table->dataSource();
  ASSERT_TRUE(source);
  // The bound closure answers with "第" + "1" + "节" for section 1.
  EXPECT_EQ(source->titleForHeaderInSection(*table, 1), "第1节");
  // The base binding of scrollViewDidScroll: is reached through the table's delegate.
  table->tableDelegate()->scrollViewDidScroll(*table);
  EXPECT_EQ(scrolled, 1);
  // A call nothing answers goes as without an adapter.
  EXPECT_EQ(table->tableDelegate()->heightForRowAtIndexPath(*table, {0, 0}), -1);
}

TEST(PXTableViewArrayBasedAdapter, BindingMessagesNameTheirTableCallbacks) {
  // Each case pairs a binding message with the selector it should map to.
  struct Case {
    const char* message;
    const char* selector;  // nothing: the message is not recognised
  } cases[] = {
      {"setVTCellForRowAtIndexPath:", "tableView:cellForRowAtIndexPath:"},
      {"setVTNumberOfRowsInSection:", "tableView:numberOfRowsInSection:"},
      {"setVTDidSelectRowAtIndexPath:", "tableView:didSelectRowAtIndexPath:"},
      {"setVTHeightForRowAtIndexPath:", "tableView:heightForRowAtIndexPath:"},
      {"setVTNumberOfSectionsInTableView:", "numberOfSectionsInTableView:"},
      {"setVTSectionIndexTitlesForTableView:", "sectionIndexTitlesForTableView:"},
      {"setVTScrollViewDidScroll:", "tableView:scrollViewDidScroll:"},
      {"setCellForRowAtIndexPath:", nullptr},
      {"setVT:", nullptr},
      {"setVTCellForRowAtIndexPath", nullptr},
      {"setVTSectionForSectionIndexTitle:atIndex:", nullptr},
  };
  // Recognised messages map as the table lists; for example setVTCellForRowAtIndexPath: gives
  // tableView:cellForRowAtIndexPath:, while setVTNumberOfSectionsInTableView: gives
  // numberOfSectionsInTableView: with no table prefix. Anything else raises
  // NSInvalidArgumentException.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    if (c.selector) {
      EXPECT_EQ(PXTableViewSelectorForBindingMessage(c.message), c.selector);
      continue;
    }
    try {
      PXTableViewSelectorForBindingMessage(c.message);
      ADD_FAILURE() << "recognised";
    } catch (const PXException& e) {
      EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    }
  }

  // A message whose call no protocol of the adapter declares, or a closure of other types than
  // the call's, is refused.
  auto a = Adapter::make();
  // Runs the binding and returns the raised exception's name, or "nothing raised".
  auto refused = [](const std::function<void()>& bind) {
    try {
      bind();
    } catch (const PXException& e) {
      return e.name();
    }
    return std::string("nothing raised");
  };
  EXPECT_EQ(refused([&] {
              // This message maps to tableView:scrollViewDidScroll:, which the adapter's protocols
              // do not declare, so it is refused.
              a->setVT("setVTScrollViewDidScroll:",
                       std::function<void(Adapter&, rg::ScrollView&)>([](Adapter&, auto&) {}));
            }),
            "PXIllegalArgumentException");
  EXPECT_EQ(refused([&] {
              // The selector is declared, but the closure returns std::string where the call
              // returns an optional title, so the type check refuses it.
              a->setVT("setVTTitleForHeaderInSection:",
                       std::function<std::string(Adapter&, rg::TableView&, int)>(
                           [](Adapter&, rg::TableView&, int) { return std::string(); }));
            }),
            "PXIllegalArgumentException");
  // After both refusals, only the row-count binding that make adds is left.
  EXPECT_EQ(a->blockImpSels(), std::set<std::string>{"tableView:numberOfRowsInSection:"});
  // Made without a table, array or reuse id: no rows.
  EXPECT_FALSE(a->tableView());
  EXPECT_FALSE(a->content());
  rg::TableView table;
  // With no content, the row-count answer is 0.
  EXPECT_EQ(a->numberOfRowsInSection(table, 0), 0);
}

// The alert adapter is an adapter of the base kind too: the alert's calls go to the closures
// bound to it, and applying makes it the alert's delegate.
TEST(PXAlertViewAdapter, IsABaseAdapterAnsweringTheAlertsCalls) {
  rg::RunLoop::main();
  auto alert = rg::Alert::make("t", "m", std::string("取消"), {"好"});
  auto adapter = std::make_shared<PXAlertViewAdapter>();
  std::shared_ptr<PXAdapterBase> base = adapter;
  std::vector<std::string> calls;
  base->bindBlock(
      std::function<void(PXAdapterBase&, rg::Alert&, int)>([&](PXAdapterBase&, rg::Alert&, int i) {
        calls.push_back("clicked " + std::to_string(i));
      }),
      "alertView:clickedButtonAtIndex:");
  base->bindBlock(
      std::function<void(PXAdapterBase&, rg::Alert&, int)>([&](PXAdapterBase&, rg::Alert&, int i) {
        calls.push_back("dismissed " + std::to_string(i));
      }),
      "alertView:didDismissWithButtonIndex:");
  EXPECT_THROW(base->bindBlock(std::function<void(PXAdapterBase&, rg::Alert&)>(
                                   [](PXAdapterBase&, rg::Alert&) {}),
                               "alertViewCancel:"),
               PXException);
  // Applying makes the adapter the alert's delegate, and alertView() returns the target.
  adapter->applyToTarget(alert);
  EXPECT_EQ(adapter->alertView(), alert);
  alert->show();
  alert->dismissWithClickedButtonIndex(1, false);
  // For one dismissal, the click is reported before the dismissal, both with index 1.
  EXPECT_EQ(calls, (std::vector<std::string>{"clicked 1", "dismissed 1"}));
}

TEST(PXAlert, ButtonIRunsClosureI) {
  rg::RunLoop::main();
  std::vector<std::string> ran;
  auto make = [&] {
    // Button indices run cancel first and then the other titles in order, so index 2 is "二" and
    // runs the second listed closure.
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
  // Index 3 is past the three buttons: no closure runs and a warning is logged.
  other->dismissWithClickedButtonIndex(3, false);
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_TRUE(capture.contains("[WARN]Click on unhandlable button at position 3"));

  // A null closure for an other button raises, while a null cancel closure (next line) is
  // accepted.
  EXPECT_THROW(PXAlert::alertWithTitle("t", "m", "取消", nullptr, {{"x", nullptr}}), PXException);
  auto noCancel = PXAlert::alertWithTitle("t", "m", "取消", nullptr, {});
  noCancel->show();
  noCancel->dismissWithClickedButtonIndex(0, false);  // an empty closure: nothing happens
}

TEST(VTAlertView, Presets) {
  rg::RunLoop::main();
  int back = 0, retry = 0, sure = 0, cancel = 0;
  // The error preset uses a fixed title and the error's text as the message; with no retry closure
  // it shows only the back button.
  auto err = VTAlertView::showVTAlertViewWithError(
      rg::Error("RGWebServiceErrorDomain", 3, "提示信息：失败"), [&] { ++back; }, nullptr);
  EXPECT_TRUE(err->isVisible());
  EXPECT_EQ(err->title(), "错误");
  EXPECT_EQ(err->message(), "提示信息：失败");
  EXPECT_EQ(err->buttonTitles(), std::vector<std::string>{"返回"});
  err->dismissWithClickedButtonIndex(0, false);
  EXPECT_EQ(back, 1);

  // Back at index 0 and retry at 1; the retry closure runs on index 1.
  auto br = VTAlertView::showVTAlertViewWithTitle("t", "m", nullptr, [&] { ++retry; });
  EXPECT_EQ(br->buttonTitles(), (std::vector<std::string>{"返回", "重试"}));
  br->dismissWithClickedButtonIndex(1, false);
  EXPECT_EQ(retry, 1);

  auto cs = VTAlertView::showVTAlertViewWithTitleCancelSure(
      "t", "m", [&] { ++cancel; }, [&] { ++sure; });
  EXPECT_EQ(cs->buttonTitles(), (std::vector<std::string>{"取消", "确认"}));
  // Index 1 runs the sure closure only; cancel stays 0.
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
  // Every preset has been dismissed, so no alert is still visible.
  EXPECT_TRUE(rg::Alert::visibleAlerts().empty());
}

// The alert keeps its closures for as long as it lives, and no longer: a caller that keeps the
// alert can show it again and its button still runs its closure; once the caller lets it go, what
// the closures hold goes at once, with nothing else bound meanwhile.
TEST(PXAlert, AnAlertKeepsItsClosuresForAsLongAsItLives) {
  rg::RunLoop::main();
  // After the reset below, the button closure's capture is the only owner of this int.
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> weak = held;
  auto alert = PXAlert::alertWithTitle("t", "m", "取消", nullptr, {{"好", [held] { ++*held; }}});
  held.reset();
  // Each round shows and dismisses again, and the count goes 1 then 2, so the closure survives a
  // dismissal.
  for (int round = 1; round <= 2; ++round) {
    alert->show();
    alert->dismissWithClickedButtonIndex(1, false);
    ASSERT_FALSE(weak.expired()) << "round " << round;
    EXPECT_EQ(*weak.lock(), round);
  }
  alert.reset();
  EXPECT_TRUE(weak.expired()) << "the closures outlive their alert";
}

// A screen whose alert closure holds it strongly: the alert answered (by the button whose closure
// holds it or by another) and the screen gone back, nothing holds it any more; no other alert
// comes first.
struct AnsweredAlertCase {
  // Used both as the test's name suffix and by PrintTo.
  const char* name;
  // Shows the preset with `holder` as the closure of one of its buttons.
  std::function<std::shared_ptr<rg::Alert>(VTAlertView::Handler holder)> show;
  // The title of the button the test presses.
  std::string answer;
  // Whether pressing that button runs the holder, which is false when the holder sits on another
  // button.
  bool holderRuns;
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const AnsweredAlertCase& c, std::ostream* out) { *out << c.name; }

class AnAnsweredAlert : public ::testing::TestWithParam<AnsweredAlertCase> {};

TEST_P(AnAnsweredAlert, LetsGoOfTheScreenItsClosureHolds) {
  const AnsweredAlertCase& c = GetParam();
  rg::RunLoop::main();
  // The navigation stack starts with a root controller; pushing the screen makes two.
  auto nav = std::make_shared<rg::NavigationController>(std::make_shared<rg::ViewController>());
  auto screen = std::make_shared<rg::ViewController>();
  nav->pushViewController(screen, false);
  std::weak_ptr<rg::ViewController> gone = screen;
  bool ran = false;
  // The holder captures the screen strongly and pops it from its own navigation controller when
  // run.
  auto alert = c.show([screen, &ran] {
    ran = true;
    if (auto n = screen->navigationController()) n->popViewControllerAnimated(false);
  });
  // From here, the screen is held only by the navigation stack and the holder closure.
  screen.reset();
  ASSERT_TRUE(alert->isVisible());
  const auto titles = alert->buttonTitles();
  // Finds the pressed button's index by title; a missing title gives titles.size(), which the
  // assert below catches.
  const auto index = std::find(titles.begin(), titles.end(), c.answer) - titles.begin();
  ASSERT_LT(static_cast<size_t>(index), titles.size()) << c.answer;
  alert->dismissWithClickedButtonIndex(static_cast<int>(index), false);
  alert.reset();
  EXPECT_EQ(ran, c.holderRuns);
  // When the holder did not run, the test pops the screen itself so that the stack ends at the
  // root.
  if (!c.holderRuns) nav->popViewControllerAnimated(false);
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(rg::Alert::visibleAlerts().empty());
  // With the alert dropped and the screen popped, only a leftover closure could still hold the
  // screen.
  EXPECT_TRUE(gone.expired()) << "the answered alert still holds the screen";
}

const rg::Error kRefused("RGWebServiceErrorDomain", 3, "失败");

// Each case names a preset, the button given the holder and the button pressed; for example,
// ErrorBackWhileRetryHolds gives the holder to retry but presses back.
INSTANTIATE_TEST_SUITE_P(
    Presets, AnAnsweredAlert,
    ::testing::Values(
        AnsweredAlertCase{
            "ErrorBack",
            [](auto h) { return VTAlertView::showVTAlertViewWithError(kRefused, h, nullptr); },
            "返回", true},
        AnsweredAlertCase{
            "ErrorBackWhileRetryHolds",
            [](auto h) { return VTAlertView::showVTAlertViewWithError(kRefused, nullptr, h); },
            "返回", false},
        AnsweredAlertCase{
            "BackOrRetryRetry",
            [](auto h) { return VTAlertView::showVTAlertViewWithTitle("提示", "m", nullptr, h); },
            "重试", true},
        AnsweredAlertCase{"CancelWhileSureHolds",
                          [](auto h) {
                            return VTAlertView::showVTAlertViewWithTitleCancelSure("提示", "m",
                                                                                   nullptr, h);
                          },
                          "取消", false},
        AnsweredAlertCase{"OneButton",
                          [](auto h) {
                            return VTAlertView::showVTAlertViewWithTitleButton("提示", "m", "确定",
                                                                               h);
                          },
                          "确定", true},
        AnsweredAlertCase{"BackOrCustomCustom",
                          [](auto h) {
                            return VTAlertView::showVTAlertViewWithTitleBackCustom(
                                "提示", "m", "返回", nullptr, "去看看", h);
                          },
                          "去看看", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
