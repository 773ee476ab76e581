#include "platform/ui/TableView.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/UIDriver.h"

namespace rg {
namespace {

struct Source : TableViewDataSource, TableViewDelegate {
  std::vector<std::vector<std::string>> sections{{"北京", "上海", "广州"}, {}, {"深圳"}};
  std::vector<std::string> index{"B", "S"};
  int made = 0;
  std::vector<IndexPath> selected;
  int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections.size()); }
  int numberOfRowsInSection(TableView&, int s) override {
    return static_cast<int>(sections[s].size());
  }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier("cell_city");
    if (!cell) {
      ++made;
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "cell_city");
    }
    cell->textLabel()->setText(sections[ip.section][ip.row]);
    return cell;
  }
  double heightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
    return ip.section == 2 ? 60 : 44;
  }
  double heightForHeaderInSection(TableView&, int s) override { return s == 1 ? 0 : 22; }
  ViewPtr viewForHeaderInSection(TableView&, int s) override {
    auto l = std::make_shared<Label>();
    l->setText("header" + std::to_string(s));
    return l;
  }
  std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return index; }
  int sectionForSectionIndexTitle(TableView&, const std::string& title, int) override {
    return title == "S" ? 2 : 0;
  }
  void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override { selected.push_back(ip); }
  bool commits = true;
  std::vector<IndexPath> committed;
  bool canEditRowAtIndexPath(TableView&, const IndexPath& ip) override { return ip.section == 0; }
  void commitEditingStyle(TableView& t, TableViewCellEditingStyle, const IndexPath& ip) override {
    committed.push_back(ip);
    sections[ip.section].erase(sections[ip.section].begin() + ip.row);
    t.deleteRowsAtIndexPaths({ip});
  }
  bool commitsEditingStyle(TableView&) override { return commits; }
};

class TableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table->setDataSource(source);
    table->setTableDelegate(source);
    driver.window()->addSubview(table);
    driver.settle();
  }
  testing::UIDriver driver;
  std::shared_ptr<TableView> table = std::make_shared<TableView>(Rect{0, 0, 320, 150});
  std::shared_ptr<Source> source = std::make_shared<Source>();
};

TEST_F(TableViewTest, SectionsHeadersAndHeightsMakeTheContent) {
  EXPECT_EQ(table->numberOfSections(), 3);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 1}), (Rect{0, 22 + 44, 320, 44}));
  EXPECT_EQ(table->rectForRowAtIndexPath({2, 0}), (Rect{0, 22 + 3 * 44 + 22, 320, 60}));
  EXPECT_EQ(table->contentSize().height, 22 + 3 * 44 + 22 + 60);
  EXPECT_TRUE(driver.findByText("header0"));
  EXPECT_EQ(table->headerViewForSection(1), nullptr);  // height 0: no header
  EXPECT_TRUE(driver.findByText("广州"));
  EXPECT_FALSE(driver.findByText("深圳"));  // below the visible part: no cell yet
}

TEST_F(TableViewTest, ScrollingReusesCellsAndReloadShowsNewData) {
  for (int i = 0; i < 40; ++i) source->sections[0].push_back("城市" + std::to_string(i));
  table->reloadData();
  int madeAfterReload = source->made;
  EXPECT_LE(madeAfterReload, 6);  // only the visible rows (and one partly visible)
  driver.scroll(table, {0, -1000});
  driver.advance(0.3);
  EXPECT_LE(source->made, madeAfterReload + 2);  // the rest came from the pool
  EXPECT_TRUE(driver.findByText("城市22") || driver.findByText("城市21"));
  for (auto& cell : table->visibleCells()) EXPECT_EQ(cell->superview(), table.get());

  source->sections[0][0] = "重庆";
  table->setContentOffset({0, 0});
  table->reloadData();
  EXPECT_TRUE(driver.findByText("重庆"));
  EXPECT_FALSE(driver.findByText("北京"));
}

TEST_F(TableViewTest, TapSelectsARowThroughTheDelegate) {
  EXPECT_TRUE(driver.tapRow(table, {0, 1}));
  ASSERT_EQ(source->selected.size(), 1u);
  EXPECT_EQ(source->selected[0], (IndexPath{0, 1}));
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isSelected());
  table->deselectRowAtIndexPath({0, 1}, true);
  EXPECT_FALSE(table->cellForRowAtIndexPath({0, 1})->isSelected());
  EXPECT_TRUE(driver.tapRow(table, {2, 0}));  // scrolled into view first
  EXPECT_EQ(source->selected.back(), (IndexPath{2, 0}));
}

// A list with a more row, whose tap asks for the next page; the page's answer reloads the table.
struct Pager : TableViewDataSource, TableViewDelegate {
  int held = 3;
  int numberOfRowsInSection(TableView&, int) override { return held + 1; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    const std::string id = ip.row == held ? "more" : "item";
    auto cell = t.dequeueReusableCellWithIdentifier(id);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, id);
    cell->textLabel()->setText(ip.row == held ? "查看更多" : "第" + std::to_string(ip.row) + "条");
    return cell;
  }
  void didSelectRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    if (ip.row != held) return;
    std::weak_ptr<View> weak = t.shared_from_this();
    // The page's answer is in before the tap returns, the widest the window can be: it comes
    // during the driver's settle after the tap.
    RunLoop::main().post([this, weak] {
      held += 10;
      if (auto table = std::dynamic_pointer_cast<TableView>(weak.lock())) table->reloadData();
    });
  }
};

TEST_F(TableViewTest, ATapReachesItsRowThoughTheAnswerItAsksForTakesTheRowAway) {
  auto pager = std::make_shared<Pager>();
  table->setDataSource(pager);
  table->setTableDelegate(pager);
  driver.settle();
  table->scrollToRowAtIndexPath({0, 3}, TableViewScrollPosition::Bottom, false);
  driver.settle();
  auto more = table->cellForRowAtIndexPath({0, 3});
  ASSERT_TRUE(more);
  EXPECT_TRUE(driver.tap(more));
  EXPECT_EQ(pager->held, 13);
  EXPECT_EQ(more->superview(), nullptr);  // back in the pool: the row now holds an item
}

// Deleting as a person does it: the delete control shows after a tap on the row's mark while
// editing, or after a swipe to the left outside editing, on rows the data source lets edit only;
// a tap on the control deletes through the data source.
TEST_F(TableViewTest, APersonDeletesARowByItsMarkOrASwipe) {
  table->setFrame({0, 0, 320, 400});  // every row in sight
  struct Case {
    const char* name;
    bool editing, commits;
    IndexPath row;
    const char* text;
    std::function<void(TableViewCell&)> act;
    bool shows;
  };
  auto tapMark = [this](TableViewCell& c) {
    // Where the mark is on a row that has one: the left indent.
    const Rect r = c.convertRectToView(c.bounds(), nullptr);
    driver.tapAt({r.minX() + TableViewCell::kEditingIndent / 2, r.midY()});
  };
  auto swipe = [this](double by) {
    return [this, by](TableViewCell& c) { driver.drag(c.shared_from_this(), {by, 2}); };
  };
  const Case cases[] = {
      {"a tap on the mark while editing", true, true, {0, 1}, "上海", tapMark, true},
      {"a swipe to the left", false, true, {0, 1}, "上海", swipe(-120), true},
      {"a swipe to the left of half the control", false, true, {0, 1}, "上海", swipe(-40), true},
      {"a swipe too short", false, true, {0, 1}, "上海", swipe(-30), false},
      {"a swipe to the right", false, true, {0, 1}, "上海", swipe(120), false},
      {"a swipe while editing", true, true, {0, 1}, "上海", swipe(-120), false},
      {"a swipe where the data source commits no edits",
       false,
       false,
       {0, 1},
       "上海",
       swipe(-120),
       false},
      {"a tap where the mark would be on a row that cannot be edited",
       true,
       true,
       {2, 0},
       "深圳",
       tapMark,
       false},
      {"a swipe on a row that cannot be edited", false, true, {2, 0}, "深圳", swipe(-120), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    source->sections = {{"北京", "上海", "广州"}, {}, {"深圳"}};
    source->committed.clear();
    source->selected.clear();
    source->commits = c.commits;
    table->setEditing(c.editing);
    table->reloadData();
    driver.settle();
    auto cell = table->cellForRowAtIndexPath(c.row);
    ASSERT_TRUE(cell);
    // The mark shows on rows that can be edited, and only while editing.
    const bool editable = c.row.section == 0;
    EXPECT_EQ(cell->deleteMark() && driver.isVisible(cell->deleteMark().get()),
              c.editing && editable);
    EXPECT_EQ(cell->contentView()->frame().minX(),
              c.editing && editable ? TableViewCell::kEditingIndent : 0);

    c.act(*cell);
    auto control = driver.findByText("删除");
    ASSERT_EQ(control != nullptr, c.shows);
    EXPECT_TRUE(source->selected.empty());
    if (c.shows) {
      auto button = cell->deleteControl();
      ASSERT_TRUE(button);
      EXPECT_TRUE(control->isDescendantOfView(button.get()));
      EXPECT_EQ(table->indexPathForDeleteConfirmation(), c.row);
      // At the row's right end, the content slid aside.
      EXPECT_EQ(button->convertRectToView(button->bounds(), nullptr).maxX(), 320);
      EXPECT_EQ(cell->contentView()->frame().maxX(), 320 - TableViewCell::kDeleteControlWidth);
      ASSERT_TRUE(driver.tap(control));
      EXPECT_EQ(source->committed, std::vector<IndexPath>{c.row});
      EXPECT_FALSE(driver.findByText(c.text));
      EXPECT_FALSE(driver.findByText("删除"));
    } else {
      EXPECT_FALSE(table->indexPathForDeleteConfirmation());
      EXPECT_TRUE(source->committed.empty());
      EXPECT_TRUE(driver.findByText(c.text));
    }
  }
}

// A shown delete control goes at a tap anywhere else on the table (which reaches nothing under it),
// a swipe back to the right, and the end of editing; nothing is deleted.
TEST_F(TableViewTest, ADeleteControlGoesAtATapElsewhereASwipeBackOrTheEndOfEditing) {
  struct Case {
    const char* name;
    bool editing;
    std::function<void()> hide;
  };
  auto row = [this](int r) { return table->cellForRowAtIndexPath({0, r}); };
  const Case cases[] = {
      {"a tap on another row", false, [&] { EXPECT_TRUE(driver.tap(row(2))); }},
      {"a tap on the row's own content", false, [&] { EXPECT_TRUE(driver.tap(row(0))); }},
      {"a swipe back to the right", false,
       [&] {
         driver.drag(row(0), {120, 0});
       }},
      {"a tap at the row's left end, where the mark was", true,
       [&] {
         const Rect r = row(0)->convertRectToView(row(0)->bounds(), nullptr);
         EXPECT_TRUE(driver.tapAt({r.minX() + TableViewCell::kEditingIndent / 2, r.midY()}));
       }},
      {"the end of editing", true, [&] { table->setEditing(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    table->setEditing(c.editing);
    driver.settle();
    if (c.editing)
      ASSERT_TRUE(driver.tap(row(0)->deleteMark()));
    else
      ASSERT_TRUE(driver.drag(row(0), {-120, 0}));
    ASSERT_TRUE(driver.findByText("删除"));
    c.hide();
    EXPECT_FALSE(driver.findByText("删除"));
    EXPECT_FALSE(table->indexPathForDeleteConfirmation());
    EXPECT_TRUE(source->selected.empty());
    EXPECT_TRUE(source->committed.empty());
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(row(0)->contentView()->frame().minX(),
              table->isEditing() ? TableViewCell::kEditingIndent : 0);
    table->setEditing(false);
  }
  // Once gone, a tap selects again.
  EXPECT_TRUE(driver.tapRow(table, {0, 1}));
  EXPECT_EQ(source->selected, std::vector<IndexPath>{(IndexPath{0, 1})});
}

TEST_F(TableViewTest, MismatchedDeleteIsLoggedAndReloadsInsteadOfCrashing) {
  LogCapture log;
  table->deleteRowsAtIndexPaths({{0, 0}});  // the data source still has the row
  EXPECT_TRUE(log.contains("WARN"));
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
}

TEST_F(TableViewTest, SectionIndexScrollsToTheNamedSection) {
  EXPECT_EQ(table->sectionIndexTitles(), (std::vector<std::string>{"B", "S"}));
  EXPECT_TRUE(table->touchSectionIndexTitle(1));
  driver.settle();
  EXPECT_EQ(table->contentOffset().y, table->maximumContentOffset().y);  // as far as it goes
  EXPECT_TRUE(driver.findByText("深圳"));
  EXPECT_FALSE(table->touchSectionIndexTitle(5));
}

// A lettered list as the city list is: a first row with no header over the lettered sections,
// one of which has no header (its first row is its top) and one no rows.
struct Lettered : TableViewDataSource, TableViewDelegate {
  struct Section {
    std::string title;
    int rows;
    bool header;
  };
  std::vector<Section> sections{{"", 1, false}, {"A", 3, true}, {"B", 5, true}, {"C", 2, false},
                                {"D", 0, true}, {"E", 1, true}, {"F", 2, true}};
  int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections.size()); }
  int numberOfRowsInSection(TableView&, int s) override { return sections[s].rows; }
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    auto cell = t.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "row");
    cell->textLabel()->setText(sections[ip.section].title + std::to_string(ip.row));
    return cell;
  }
  double heightForHeaderInSection(TableView&, int s) override {
    return sections[s].header ? 22 : 0;
  }
  ViewPtr viewForHeaderInSection(TableView&, int s) override {
    if (!sections[s].header) return nullptr;
    auto l = std::make_shared<Label>();
    l->setText(sections[s].title);
    return l;
  }
  std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override {
    std::vector<std::string> titles;
    for (size_t s = 1; s < sections.size(); ++s) titles.push_back(sections[s].title);
    return titles;
  }
  int sectionForSectionIndexTitle(TableView&, const std::string&, int index) override {
    return index + 1;
  }
};

// A tap on a letter of the index brings its section's top to the top of the list: its header
// whole in sight with the first row under it, as far as the content lets the list scroll.
TEST(TableViewSectionIndex, ATappedLetterBringsItsSectionsHeaderToTheTop) {
  testing::UIDriver driver;
  auto table = std::make_shared<TableView>(Rect{0, 0, 320, 160});
  auto source = std::make_shared<Lettered>();
  table->setDataSource(source);
  table->setTableDelegate(source);
  driver.window()->addSubview(table);
  driver.settle();
  // Sections start at 0, 44 (A), 198 (B), 440 (C), 528 (D), 550 (E) and 616 (F); 726 in all.
  ASSERT_EQ(table->maximumContentOffset().y, 726 - 160);
  struct Case {
    const char* name;
    const char* letter;
    double offset;
    double top;  // where the section's top shows, from the list's top
  };
  const Case cases[] = {
      {"a middle section", "B", 198, 0},
      {"the first lettered section", "A", 44, 0},
      {"a section without a header: its first row", "C", 440, 0},
      {"a section without rows: its header", "D", 528, 0},
      {"near the end, short of where the list stops", "E", 550, 0},
      {"the last section: the list stops, its header lower", "F", 566, 50},
  };
  const Rect list = table->convertRectToView(table->bounds(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& titles = table->sectionIndexTitles();
    const auto at = std::find(titles.begin(), titles.end(), c.letter);
    ASSERT_NE(at, titles.end());
    const double i = static_cast<double>(at - titles.begin());
    const Rect column = table->sectionIndexFrame();
    const double entry = column.height() / static_cast<double>(titles.size());
    ASSERT_TRUE(driver.tapAt(
        table->convertPointToView({column.midX(), column.minY() + entry * (i + 0.5)}, nullptr)));
    driver.settle();
    EXPECT_EQ(table->contentOffset().y, c.offset);
    const int section = static_cast<int>(i) + 1;
    const ViewPtr header = table->headerViewForSection(section);
    const auto first = table->numberOfRowsInSection(section) > 0
                           ? table->cellForRowAtIndexPath({section, 0})
                           : nullptr;
    const ViewPtr top = header ? header : first;
    ASSERT_TRUE(top);
    const Rect shown = top->convertRectToView(top->bounds(), nullptr);
    EXPECT_EQ(shown.minY(), list.minY() + c.top);
    EXPECT_EQ(driver.whatHides(*top), "");
    if (header && first) {
      EXPECT_EQ(first->convertRectToView(first->bounds(), nullptr).minY(), shown.maxY());
      EXPECT_EQ(driver.whatHides(*first), "");
    }
  }
}

TEST_F(TableViewTest, RegisteredPrototypeMakesCellsWhenThePoolIsEmpty) {
  TableView t(Rect{0, 0, 320, 100});
  int made = 0;
  t.registerCell("cinema_info_cell", [&](const std::string& id) {
    ++made;
    return std::make_shared<TableViewCell>(TableViewCellStyle::Value1, id);
  });
  auto a = t.dequeueReusableCellWithIdentifier("cinema_info_cell");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->reuseIdentifier(), "cinema_info_cell");
  EXPECT_EQ(made, 1);
  EXPECT_EQ(t.dequeueReusableCellWithIdentifier("unknown"), nullptr);
}

TEST_F(TableViewTest, TableHeaderViewSitsAboveTheFirstSection) {
  auto banner = View::make(Rect{0, 0, 320, 100});
  table->setTableHeaderView(banner);
  driver.settle();
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).y(), 100 + 22);
  EXPECT_EQ(banner->frame(), (Rect{0, 0, 320, 100}));
}

}  // namespace
}  // namespace rg
