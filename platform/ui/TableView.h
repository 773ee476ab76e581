#pragma once
// A table of sections and rows laid out from the data source's counts and the delegate's
// heights. Only the cells of visible rows exist as subviews; cells leaving the visible area go
// to a pool per reuse identifier and come back from dequeueReusableCellWithIdentifier.
//
// Deleting a row is a person's doing, as on the phone: a row shows its delete control (a red
// "删除" at its right end) after a tap on its mark while the table is editing, or after a
// leftward swipe across it outside editing; a tap on the control deletes the row through the data
// source's commitEditingStyle. Only rows the data source lets edit with the delete style take
// either; nothing else deletes.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace rg {

enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewStyle { Plain, Grouped };
enum class TableViewCellSeparatorStyle { None, SingleLine };

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSectionsInTableView(TableView&) { return 1; }
  virtual int numberOfRowsInSection(TableView&, int section) = 0;
  virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) = 0;
  virtual std::optional<std::string> titleForHeaderInSection(TableView&, int) {
    return std::nullopt;
  }
  virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
  virtual int sectionForSectionIndexTitle(TableView&, const std::string& /*title*/, int index) {
    return index;
  }
  // Whether a row may be edited: while the table is editing it shows its delete mark, and it can
  // be deleted. Asked when its cell shows and again before a delete is committed.
  virtual bool canEditRowAtIndexPath(TableView&, const IndexPath&) { return true; }
  // A person's delete of a row: the data source removes it and tells the table
  // (deleteRowsAtIndexPaths).
  virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
  // Whether commitEditingStyle acts (on the phone, whether the data source answers it at all):
  // only then does a swipe across a row offer to delete it.
  virtual bool commitsEditingStyle(TableView&) { return false; }
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // A negative answer means "use the table's rowHeight / sectionHeaderHeight".
  virtual double heightForRowAtIndexPath(TableView&, const IndexPath&) { return -1; }
  virtual double heightForHeaderInSection(TableView&, int) { return -1; }
  virtual double heightForFooterInSection(TableView&, int) { return -1; }
  virtual ViewPtr viewForHeaderInSection(TableView&, int) { return nullptr; }
  virtual ViewPtr viewForFooterInSection(TableView&, int) { return nullptr; }
  virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, const IndexPath& ip) {
    return ip;
  }
  virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
  virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
  virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
  virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, const IndexPath&) {
    return TableViewCellEditingStyle::Delete;
  }
};

class TableView : public ScrollView {
 public:
  explicit TableView(TableViewStyle style = TableViewStyle::Plain);
  explicit TableView(const Rect& frame, TableViewStyle style = TableViewStyle::Plain);
  TableViewStyle style() const { return style_; }

  void setDataSource(std::weak_ptr<TableViewDataSource> d) {
    dataSource_ = std::move(d);
    setNeedsReload();
  }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  // The table delegate is also the scroll view delegate.
  void setTableDelegate(std::weak_ptr<TableViewDelegate> d);
  std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h) {
    rowHeight_ = h;
    setNeedsReload();
  }
  double sectionHeaderHeight() const { return sectionHeaderHeight_; }
  void setSectionHeaderHeight(double h) {
    sectionHeaderHeight_ = h;
    setNeedsReload();
  }
  double sectionFooterHeight() const { return sectionFooterHeight_; }
  void setSectionFooterHeight(double h) {
    sectionFooterHeight_ = h;
    setNeedsReload();
  }
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle s) { separatorStyle_ = s; }
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(Color c) { separatorColor_ = c; }
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a) { allowsSelection_ = a; }

  void setTableHeaderView(ViewPtr v);
  const ViewPtr& tableHeaderView() const { return tableHeaderView_; }
  void setTableFooterView(ViewPtr v);
  const ViewPtr& tableFooterView() const { return tableFooterView_; }

  // Cells by reuse identifier: a factory registered for an identifier makes a new cell when the
  // pool is empty (the storyboard's prototype cells). Without one, null when the pool is empty.
  using CellFactory =
      std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;
  void registerCell(const std::string& reuseIdentifier, CellFactory factory);
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(
      const std::string& reuseIdentifier);
  size_t reusePoolSize(const std::string& reuseIdentifier) const;

  // Asks the data source again and rebuilds the visible cells.
  void reloadData();
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows,
                              TableViewRowAnimation a = TableViewRowAnimation::Automatic);
  void reloadSections(const std::vector<int>& sections,
                      TableViewRowAnimation a = TableViewRowAnimation::Automatic);
  // After the data source removed the rows: checks the new counts (a mismatch is logged and the
  // table reloads whole, instead of the phone's crash) and lays out again.
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows,
                              TableViewRowAnimation a = TableViewRowAnimation::Automatic);
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& rows,
                              TableViewRowAnimation a = TableViewRowAnimation::Automatic);

  int numberOfSections();
  int numberOfRowsInSection(int section);
  Rect rectForRowAtIndexPath(const IndexPath& ip);
  Rect rectForSection(int section);
  Rect rectForHeaderInSection(int section);
  std::optional<IndexPath> indexPathForRowAtPoint(Point p);  // p in content coordinates
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& ip);  // visible cells only
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  std::vector<std::shared_ptr<TableViewCell>> visibleCells();
  std::vector<IndexPath> indexPathsForVisibleRows();
  ViewPtr headerViewForSection(int section);  // visible header views only
  void scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition pos, bool animated);

  // Selection by code tells no delegate, as on the phone; a tap does.
  void selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                            TableViewScrollPosition pos);
  void deselectRowAtIndexPath(const IndexPath& ip, bool animated);
  std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }

  // Editing shows the delete mark (TableViewCell) on each row whose data source lets it be edited
  // with the delete style; a row that cannot be edited shows nothing. A tap on a row's mark shows
  // its delete control; a tap on a row elsewhere selects nothing. Entering or leaving editing
  // hides any delete control.
  bool isEditing() const { return editing_; }
  void setEditing(bool editing, bool animated = false);
  // Outside editing a leftward swipe across a row shows its delete control, when the data source
  // commits edits (commitsEditingStyle) and lets the row be edited with the delete style; a swipe
  // that goes less than half the control's width shows nothing. A rightward swipe hides it.
  static constexpr double kSwipeToShowDelete = TableViewCell::kDeleteControlWidth / 2;
  // The row whose delete control shows, if any. While one shows, a tap anywhere on the table but
  // on the control only hides it: it reaches nothing in the rows (no row is selected, no button in
  // a row is pressed). A tap on the control asks canEdit again and commits the delete through the
  // data source. A reload hides it.
  std::optional<IndexPath> indexPathForDeleteConfirmation() const { return confirming_; }

  // The section index along the right edge: titles from the data source, and a touch on one
  // scrolls the section it names to the top: its top (its header, else its first row) at the
  // list's top, as far as the content lets the list scroll. It is a column 16 points wide at the
  // right of what shows, its titles one under another (each up to 16 points high) in the middle;
  // a touch anywhere in the column takes the title level with it, the first above them and the
  // last below.
  static constexpr double kSectionIndexWidth = 16;
  const std::vector<std::string>& sectionIndexTitles() const { return indexTitles_; }
  bool touchSectionIndexTitle(size_t index);
  // Where the titles are drawn, in bounds coordinates; empty without titles.
  Rect sectionIndexFrame() const;
  // The title level with a point (bounds coordinates) of the column, if it is in the column.
  std::optional<size_t> sectionIndexAt(Point p) const;
  Color sectionIndexColor() const { return sectionIndexColor_; }
  void setSectionIndexColor(Color c) { sectionIndexColor_ = c; }

  bool handleTap(Point p) override;
  // The section index lies over the rows: a touch in its column is the table's. So is every touch
  // but one on the delete control while a row shows it.
  ViewPtr hitTest(Point p) override;
  // A row's swipe (see ScrollView): taken outside editing when it goes left across a row that
  // offers deleting, or while a delete control shows.
  bool takesDragAcross(Point start, Point translation) override;
  void dragAcrossEnded(Point translation) override;
  void layoutSubviews() override;
  // A user's tap on a row (highlight, willSelect, select, didSelect).
  void userSelectRow(const IndexPath& ip);

 protected:
  void offsetChanged() override;

 private:
  friend class TableViewCell;
  // The style the row's mark takes while editing: Delete when the data source lets the row be
  // edited and the delegate gives it the delete style, else None.
  TableViewCellEditingStyle editingStyleFor(const IndexPath& ip);
  void showDeleteConfirmation(const std::optional<IndexPath>& ip);
  // The cell's mark and control, through their taps.
  void deleteMarkTapped(TableViewCell& cell);
  void deleteControlTapped(TableViewCell& cell);
  // Asks canEdit and the style again and commits through the data source; answers whether it
  // was committed.
  bool commitDelete(const IndexPath& ip);
  void setNeedsReload() {
    needsReload_ = true;
    setNeedsLayout();
  }
  void computeGeometry();
  void tile();
  void enqueue(const std::shared_ptr<TableViewCell>& cell);
  struct SectionGeometry {
    double top = 0, headerHeight = 0, footerHeight = 0;
    std::vector<double> rowTops, rowHeights;
    double bottom = 0;
  };
  TableViewStyle style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  double rowHeight_ = 44, sectionHeaderHeight_ = 22, sectionFooterHeight_ = 0;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  Color separatorColor_ = Color::rgb(200, 199, 204);
  Color sectionIndexColor_ = Color::systemBlue();
  bool allowsSelection_ = true, editing_ = false, needsReload_ = true, tiling_ = false;
  ViewPtr tableHeaderView_, tableFooterView_;
  std::map<std::string, CellFactory> factories_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pools_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<int, ViewPtr> headers_, footers_;
  std::vector<SectionGeometry> sections_;
  std::optional<IndexPath> selected_, confirming_, swiping_;
  std::vector<std::string> indexTitles_;
};

}  // namespace rg
