/*
 * Lays out a scrolling table from a data source and an optional delegate in two steps.
 * computeGeometry asks them for sections, headers, footers and row heights and stores each
 * section's row tops, heights and the content size. tile then creates or reuses cells only for
 * rows overlapping the visible bounds; cells leaving view go to per-identifier reuse pools.
 * dequeueReusableCellWithIdentifier draws from those pools before falling back to a registered
 * factory. needsReload_ marks the stored geometry as stale, and layout and the query methods
 * rebuild it before reading. Selection and the one row showing a delete confirmation are kept as
 * index paths; they and the editing flag are reapplied to each cell as it appears.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/Log.h"
#include "platform/ui/Control.h"

namespace rg {

TableView::TableView(TableViewStyle style) : style_(style) {
  setBackgroundColor(Color::white());
  setAlwaysBounceVertical(true);
}
TableView::TableView(const Rect& frame, TableViewStyle style) : TableView(style) {
  setFrame(frame);
}

void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> d) {
  tableDelegate_ = d;
  // The same object also gets scroll callbacks; the weak pointer is locked and rewrapped, so a
  // delegate already gone leaves the scroll delegate empty.
  setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
  // Only marks the geometry stale; the rebuild waits for the next layout or query.
  setNeedsReload();
}

void TableView::setTableHeaderView(ViewPtr v) {
  // The old header leaves the view tree before being replaced, so at most one table header is a
  // subview.
  if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
  tableHeaderView_ = std::move(v);
  if (tableHeaderView_) addSubview(tableHeaderView_);
  setNeedsReload();
}

void TableView::setTableFooterView(ViewPtr v) {
  if (tableFooterView_) tableFooterView_->removeFromSuperview();
  tableFooterView_ = std::move(v);
  if (tableFooterView_) addSubview(tableFooterView_);
  setNeedsReload();
}

void TableView::registerCell(const std::string& id, CellFactory factory) {
  factories_[id] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& id) {
  // operator[] creates an empty pool for an identifier seen the first time.
  auto& pool = pools_[id];
  if (!pool.empty()) {
    auto cell = pool.back();
    pool.pop_back();
    // Recycled cells are reset before the data source fills them for their new row.
    cell->prepareForReuse();
    return cell;
  }
  auto it = factories_.find(id);
  if (it != factories_.end() && it->second) return it->second(id);
  // Null when the pool is empty and no usable factory is registered for id.
  return nullptr;
}

size_t TableView::reusePoolSize(const std::string& id) const {
  auto it = pools_.find(id);
  return it == pools_.end() ? 0 : it->second.size();
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
  // Detached and cleared of selection, highlight and delete confirmation, so a reused cell carries
  // nothing over from its old row.
  cell->removeFromSuperview();
  cell->setSelected(false);
  cell->setHighlighted(false);
  cell->setShowingDeleteConfirmation(false);
  // Cells with an empty reuse identifier are not pooled.
  if (!cell->reuseIdentifier().empty()) pools_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::computeGeometry() {
  // Cleared before the data source is asked anything, so a source that queries the table back does
  // not start a nested reload.
  needsReload_ = false;
  // Rows may have moved under it: a reload ends a delete control, as on the phone.
  showDeleteConfirmation(std::nullopt);
  for (auto& [s, v] : headers_) v->removeFromSuperview();
  for (auto& [s, v] : footers_) v->removeFromSuperview();
  headers_.clear();
  footers_.clear();
  sections_.clear();
  auto ds = dataSource();
  auto del = tableDelegate();
  // Sections start below the table header, if there is one; the header keeps its own height and is
  // stretched to the table's width.
  double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
  if (tableHeaderView_)
    tableHeaderView_->setFrame({0, 0, bounds().width(), tableHeaderView_->frame().height()});
  // A negative section count from the data source counts as zero.
  int count = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
  for (int s = 0; s < count; ++s) {
    SectionGeometry g;
    g.top = y;
    ViewPtr header = del ? del->viewForHeaderInSection(*this, s) : nullptr;
    if (!header) {
      // With no custom header view, a title from the data source becomes a label indented by two
      // spaces; ds is non-null here because count is 0 without one.
      if (auto title = ds->titleForHeaderInSection(*this, s)) {
        auto label = std::make_shared<Label>();
        label->setText("  " + *title);
        label->setFont(Font::boldSystemFont(14));
        label->setBackgroundColor(Color::rgb(247, 247, 247));
        header = label;
      }
    }
    double hh = del ? del->heightForHeaderInSection(*this, s) : -1;
    // A delegate height of 0 or more wins. A negative one, or no delegate, gives
    // sectionHeaderHeight_ when a header exists and 0 otherwise. Example: a title and no delegate
    // gives sectionHeaderHeight_, while a delegate answering 0 hides the header.
    g.headerHeight = hh >= 0 ? hh : (header ? sectionHeaderHeight_ : 0);
    // A header of height 0 is not kept, so tile never adds it as a subview.
    if (header && g.headerHeight > 0) headers_[s] = header;
    y += g.headerHeight;
    int rows = std::max(0, ds->numberOfRowsInSection(*this, s));
    for (int r = 0; r < rows; ++r) {
      double h = del ? del->heightForRowAtIndexPath(*this, {s, r}) : -1;
      // Negative means the table-wide rowHeight_. Example: rowHeight_ 44 and three rows starting
      // at y = 20 give tops 20, 64, 108 and reach 152 before the footer.
      if (h < 0) h = rowHeight_;
      g.rowTops.push_back(y);
      g.rowHeights.push_back(h);
      y += h;
    }
    ViewPtr footer = del ? del->viewForFooterInSection(*this, s) : nullptr;
    double fh = del ? del->heightForFooterInSection(*this, s) : -1;
    g.footerHeight = fh >= 0 ? fh : (footer ? sectionFooterHeight_ : 0);
    if (footer && g.footerHeight > 0) footers_[s] = footer;
    y += g.footerHeight;
    g.bottom = y;
    sections_.push_back(std::move(g));
  }
  if (tableFooterView_) {
    tableFooterView_->setFrame({0, y, bounds().width(), tableFooterView_->frame().height()});
    y += tableFooterView_->frame().height();
  }
  setContentSize({bounds().width(), y});
  indexTitles_ = ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
  // A selection that no longer fits the new geometry is dropped; the section is checked against
  // count first so sections_ is indexed in range.
  if (selected_ &&
      (selected_->section >= count ||
       selected_->row >= static_cast<int>(sections_[selected_->section].rowTops.size())))
    selected_.reset();
}

void TableView::tile() {
  // Guards against re-entry, since adding cells or calling the data source can trigger layout or
  // scroll callbacks that reach tile again.
  if (tiling_) return;
  tiling_ = true;
  auto ds = dataSource();
  auto del = tableDelegate();
  const double top = bounds().minY(), bottom = bounds().maxY();
  // Cells that left the visible area go back to their pools.
  for (auto it = visible_.begin(); it != visible_.end();) {
    const IndexPath& ip = it->first;
    // Kept only if its index path still exists in the current geometry and the row still overlaps
    // the visible band between top and bottom.
    bool keep =
        ip.section < static_cast<int>(sections_.size()) &&
        ip.row < static_cast<int>(sections_[ip.section].rowTops.size()) &&
        sections_[ip.section].rowTops[ip.row] < bottom &&
        sections_[ip.section].rowTops[ip.row] + sections_[ip.section].rowHeights[ip.row] > top;
    if (keep) {
      ++it;
    } else {
      enqueue(it->second);
      it = visible_.erase(it);
    }
  }
  for (int s = 0; s < static_cast<int>(sections_.size()); ++s) {
    auto& g = sections_[s];
    // Sections wholly outside the visible band are skipped without looking at their rows.
    if (g.bottom <= top || g.top >= bottom) continue;
    for (int r = 0; r < static_cast<int>(g.rowTops.size()); ++r) {
      double y = g.rowTops[r], h = g.rowHeights[r];
      // Rows of zero or negative height never get a cell.
      if (y >= bottom || y + h <= top || h <= 0) continue;
      IndexPath ip{s, r};
      auto found = visible_.find(ip);
      std::shared_ptr<TableViewCell> cell;
      if (found != visible_.end()) {
        cell = found->second;
      } else {
        cell = ds ? ds->cellForRowAtIndexPath(*this, ip) : nullptr;
        if (!cell) {
          log("WARN", "table data source gave no cell for section " + std::to_string(s) + " row " +
                          std::to_string(r));
          // A blank cell stands in for a missing one, so the row still gets a cell.
          cell = std::make_shared<TableViewCell>();
        }
        visible_[ip] = cell;
        // Index 0 puts cells below every other subview, so headers and footers added later stay on
        // top.
        insertSubview(cell, 0);
        // A new cell gets the table's current selection, editing style, delete confirmation and
        // editing flag before the delegate sees it in willDisplayCell.
        cell->setSelected(selected_ && *selected_ == ip);
        cell->setEditingStyle(editing_ ? editingStyleFor(ip) : TableViewCellEditingStyle::None);
        cell->setShowingDeleteConfirmation(confirming_ && *confirming_ == ip);
        if (cell->isEditing() != editing_) cell->setEditing(editing_);
        cell->setFrame({0, y, bounds().width(), h});
        if (del) del->willDisplayCell(*this, *cell, ip);
      }
      // Cells already on screen are re-framed too, so width or offset changes reach them.
      cell->setFrame({0, y, bounds().width(), h});
    }
  }
  for (auto& [s, v] : headers_) {
    v->setFrame({0, sections_[s].top, bounds().width(), sections_[s].headerHeight});
    // Added once; later passes only move it.
    if (v->superview() != this) addSubview(v);
  }
  for (auto& [s, v] : footers_) {
    double y = sections_[s].bottom - sections_[s].footerHeight;
    v->setFrame({0, y, bounds().width(), sections_[s].footerHeight});
    if (v->superview() != this) addSubview(v);
  }
  tiling_ = false;
}

void TableView::layoutSubviews() {
  if (needsReload_)
    reloadData();
  else
    tile();
}

void TableView::offsetChanged() { tile(); }

void TableView::reloadData() {
  // A reload asked for while tiling is deferred: it only marks the geometry stale and runs at the
  // next layout.
  if (tiling_) {
    setNeedsReload();
    return;
  }
  // Every visible cell goes back to its pool first, so the data source's dequeue calls during tile
  // can reuse them.
  for (auto& [ip, cell] : visible_) enqueue(cell);
  visible_.clear();
  computeGeometry();
  tile();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
  // Geometry is rebuilt for every row, but only the listed rows that are on screen lose their
  // cells and are asked for again; the rest keep their cells and are only re-framed.
  computeGeometry();
  for (auto& ip : rows) {
    auto it = visible_.find(ip);
    if (it == visible_.end()) continue;
    enqueue(it->second);
    visible_.erase(it);
  }
  tile();
}

void TableView::reloadSections(const std::vector<int>& sections, TableViewRowAnimation) {
  computeGeometry();
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (std::find(sections.begin(), sections.end(), it->first.section) != sections.end()) {
      enqueue(it->second);
      it = visible_.erase(it);
    } else {
      ++it;
    }
  }
  tile();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
  std::vector<int> before;
  // Per-section row counts as laid out before the delete, taken from the stored geometry.
  for (auto& g : sections_) before.push_back(static_cast<int>(g.rowTops.size()));
  auto ds = dataSource();
  bool consistent = ds && ds->numberOfSectionsInTableView(*this) == static_cast<int>(before.size());
  for (int s = 0; consistent && s < static_cast<int>(before.size()); ++s) {
    int removed = static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [&](auto& ip) { return ip.section == s; }));
    // Each section must now report its old count minus the rows deleted from it. Example: 5 rows
    // with two deleted in section 0 expect 3, and any other count logs a warning. The table
    // reloads in either case.
    if (ds->numberOfRowsInSection(*this, s) != before[s] - removed) consistent = false;
  }
  if (!consistent)
    log("WARN", "table rows deleted but the data source's counts do not match; reloading");
  // Only a selection on a deleted row is dropped; a selection on a later row keeps its old index
  // path and is not shifted.
  if (selected_ && std::find(rows.begin(), rows.end(), *selected_) != rows.end()) selected_.reset();
  reloadData();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>&, TableViewRowAnimation) {
  reloadData();
}

int TableView::numberOfSections() {
  // Query methods rebuild stale geometry first, so they never answer from an old layout.
  if (needsReload_) reloadData();
  return static_cast<int>(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
  if (needsReload_) reloadData();
  if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
  return static_cast<int>(sections_[section].rowTops.size());
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
  // Out-of-range rows give an empty rect; numberOfRowsInSection returns 0 for a bad section, so
  // every row fails then.
  if (ip.row >= numberOfRowsInSection(ip.section) || ip.row < 0) return {};
  auto& g = sections_[ip.section];
  return {0, g.rowTops[ip.row], bounds().width(), g.rowHeights[ip.row]};
}

Rect TableView::rectForSection(int section) {
  if (section < 0 || section >= numberOfSections()) return {};
  return {0, sections_[section].top, bounds().width(),
          sections_[section].bottom - sections_[section].top};
}

Rect TableView::rectForHeaderInSection(int section) {
  if (section < 0 || section >= numberOfSections()) return {};
  return {0, sections_[section].top, bounds().width(), sections_[section].headerHeight};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
  int n = numberOfSections();
  for (int s = 0; s < n; ++s) {
    auto& g = sections_[s];
    // Bounds are half-open, so a point exactly on a section boundary belongs to the following
    // section.
    if (p.y < g.top || p.y >= g.bottom) continue;
    for (int r = 0; r < static_cast<int>(g.rowTops.size()); ++r)
      if (p.y >= g.rowTops[r] && p.y < g.rowTops[r] + g.rowHeights[r]) return IndexPath{s, r};
  }
  return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) {
  if (needsReload_) reloadData();
  auto it = visible_.find(ip);
  // Only rows currently on screen have cells; an off-screen row gives null.
  return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  // A linear search of the visible cells by address.
  for (auto& [ip, c] : visible_)
    if (c.get() == cell) return ip;
  return std::nullopt;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() {
  if (needsReload_) reloadData();
  std::vector<std::shared_ptr<TableViewCell>> out;
  for (auto& [ip, c] : visible_) out.push_back(c);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() {
  if (needsReload_) reloadData();
  std::vector<IndexPath> out;
  for (auto& [ip, c] : visible_) out.push_back(ip);
  return out;
}

ViewPtr TableView::headerViewForSection(int section) {
  if (needsReload_) reloadData();
  auto it = headers_.find(section);
  return it == headers_.end() ? nullptr : it->second;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition pos,
                                       bool animated) {
  // A row past the section's end scrolls to the whole section instead.
  Rect r = ip.row < numberOfRowsInSection(ip.section) ? rectForRowAtIndexPath(ip)
                                                      : rectForSection(ip.section);
  double h = bounds().height(), y = contentOffset().y;
  switch (pos) {
    case TableViewScrollPosition::Top:
      y = r.minY();
      break;
    case TableViewScrollPosition::Middle:
      y = r.midY() - h / 2;
      break;
    case TableViewScrollPosition::Bottom:
      y = r.maxY() - h;
      break;
    case TableViewScrollPosition::None:
      // None scrolls as little as possible: up to the row's top if it is above the view, down to
      // its bottom if below, else not at all. Example: height 400, offset 100 and a row spanning
      // 520–564 give y = 164.
      if (r.minY() < y)
        y = r.minY();
      else if (r.maxY() > y + h)
        y = r.maxY() - h;
      break;
  }
  // Kept within the scrollable range, from minus the top inset up to the largest offset.
  y = std::clamp(y, -contentInset().top, maximumContentOffset().y);
  setContentOffset({contentOffset().x, y}, animated);
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                     TableViewScrollPosition pos) {
  if (selected_) {
    // The old cell is unmarked only if on screen; off-screen rows pick up their state from
    // selected_ when tiled.
    if (auto c = cellForRowAtIndexPath(*selected_)) c->setSelected(false, animated);
  }
  selected_.reset();
  // Null or an out-of-range index path just clears the selection.
  if (!ip || ip->row >= numberOfRowsInSection(ip->section)) return;
  selected_ = ip;
  if (pos != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, pos, animated);
  if (auto c = cellForRowAtIndexPath(*ip)) c->setSelected(true, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
  if (auto c = cellForRowAtIndexPath(ip)) c->setSelected(false, animated);
  if (selected_ && *selected_ == ip) selected_.reset();
}

void TableView::userSelectRow(const IndexPath& requested) {
  if (!allowsSelection_ || requested.row >= numberOfRowsInSection(requested.section)) return;
  // Keeps the table alive while delegate callbacks run, in case they release it.
  auto keep = shared_from_this();
  auto del = tableDelegate();
  std::optional<IndexPath> ip = requested;
  // The delegate may redirect the selection to another row, or cancel it by returning nothing.
  if (del) ip = del->willSelectRowAtIndexPath(*this, requested);
  if (!ip) return;
  // Selecting the row already selected sends no deselect callback.
  if (selected_ && *selected_ != *ip) {
    IndexPath old = *selected_;
    deselectRowAtIndexPath(old, false);
    if (del) del->didDeselectRowAtIndexPath(*this, old);
  }
  selected_ = *ip;
  if (auto c = cellForRowAtIndexPath(*ip)) c->setSelected(true);
  if (del) del->didSelectRowAtIndexPath(*this, *ip);
}

void TableView::setEditing(bool editing, bool animated) {
  if (editing != editing_) showDeleteConfirmation(std::nullopt);
  editing_ = editing;
  // Iterates a copy of visible_, so cell callbacks that change the visible set cannot invalidate
  // the loop.
  for (auto& [ip, c] : std::map(visible_)) {
    c->setEditingStyle(editing ? editingStyleFor(ip) : TableViewCellEditingStyle::None);
    c->setEditing(editing, animated);
  }
}

TableViewCellEditingStyle TableView::editingStyleFor(const IndexPath& ip) {
  auto ds = dataSource();
  // No data source, a row outside the geometry, or a row the source will not edit all give no
  // editing style.
  if (!ds || ip.section < 0 || ip.section >= static_cast<int>(sections_.size()) || ip.row < 0 ||
      ip.row >= static_cast<int>(sections_[ip.section].rowTops.size()) ||
      !ds->canEditRowAtIndexPath(*this, ip))
    return TableViewCellEditingStyle::None;
  auto del = tableDelegate();
  // Only deleting is offered: an insert mark would lead nowhere.
  if (del && del->editingStyleForRowAtIndexPath(*this, ip) != TableViewCellEditingStyle::Delete)
    return TableViewCellEditingStyle::None;
  return TableViewCellEditingStyle::Delete;
}

void TableView::showDeleteConfirmation(const std::optional<IndexPath>& ip) {
  // Equal optionals mean no change, including both being empty.
  if (confirming_ == ip) return;
  if (confirming_)
    if (auto it = visible_.find(*confirming_); it != visible_.end())
      it->second->setShowingDeleteConfirmation(false);
  confirming_ = ip;
  if (confirming_)
    if (auto it = visible_.find(*confirming_); it != visible_.end())
      it->second->setShowingDeleteConfirmation(true);
}

void TableView::deleteMarkTapped(TableViewCell& cell) {
  auto ip = indexPathForCell(&cell);
  // Delete marks do nothing outside editing mode.
  if (!ip || !editing_) return;
  if (editingStyleFor(*ip) == TableViewCellEditingStyle::Delete) showDeleteConfirmation(ip);
}

void TableView::deleteControlTapped(TableViewCell& cell) {
  auto ip = indexPathForCell(&cell);
  // Only the cell now showing the confirmation can commit.
  if (!ip || confirming_ != ip) return;
  showDeleteConfirmation(std::nullopt);
  commitDelete(*ip);
}

bool TableView::commitDelete(const IndexPath& ip) {
  auto ds = dataSource();
  // The style is checked again before the data source is told to delete.
  if (!ds || editingStyleFor(ip) != TableViewCellEditingStyle::Delete) return false;
  auto keep = shared_from_this();
  // Only notifies the data source; nothing here changes the stored rows or geometry.
  ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, ip);
  return true;
}

bool TableView::takesDragAcross(Point start, Point translation) {
  swiping_.reset();
  if (confirming_) return true;  // the swipe only hides it
  auto ds = dataSource();
  // A swipe can lead to a delete only when it goes left, outside editing mode, with a source that
  // commits edits, and not over the section index.
  if (editing_ || translation.x >= 0 || !ds || !ds->commitsEditingStyle(*this) ||
      sectionIndexAt(start))
    return false;
  auto ip = indexPathForRowAtPoint(start);
  if (!ip || editingStyleFor(*ip) != TableViewCellEditingStyle::Delete) return false;
  swiping_ = ip;
  return true;
}

void TableView::dragAcrossEnded(Point translation) {
  const auto row = swiping_;
  swiping_.reset();
  if (confirming_) {
    showDeleteConfirmation(std::nullopt);
    return;
  }
  // The swipe must travel at least kSwipeToShowDelete to the left; a shorter one shows nothing.
  if (!row || editing_ || translation.x > -kSwipeToShowDelete) return;
  // Asked again: the list may have changed while the finger was down.
  if (editingStyleFor(*row) == TableViewCellEditingStyle::Delete) showDeleteConfirmation(row);
}

bool TableView::touchSectionIndexTitle(size_t index) {
  auto ds = dataSource();
  if (!ds || index >= indexTitles_.size()) return false;
  int section =
      ds->sectionForSectionIndexTitle(*this, indexTitles_[index], static_cast<int>(index));
  if (section < 0 || section >= numberOfSections()) return false;
  // The section's top, not its first row: its header shows whole with the row under it.
  const double y =
      std::clamp(rectForSection(section).minY(), -contentInset().top, maximumContentOffset().y);
  setContentOffset({contentOffset().x, y}, false);
  return true;
}

Rect TableView::sectionIndexFrame() const {
  if (indexTitles_.empty()) return {};
  const Rect b = bounds();
  const double n = static_cast<double>(indexTitles_.size());
  // Each title gets at most kSectionIndexWidth of height, and the column is centred vertically.
  // When the titles do not fit, each gets height / n and the column fills the whole height.
  const double entry = std::min(kSectionIndexWidth, b.height() / n);
  return {b.maxX() - kSectionIndexWidth, b.minY() + (b.height() - entry * n) / 2,
          kSectionIndexWidth, entry * n};
}

std::optional<size_t> TableView::sectionIndexAt(Point p) const {
  if (indexTitles_.empty() || p.x < bounds().maxX() - kSectionIndexWidth || p.x > bounds().maxX())
    return std::nullopt;
  const Rect column = sectionIndexFrame();
  const double entry = column.height() / static_cast<double>(indexTitles_.size());
  // Points above or below the column clamp to the first or last title.
  const double at = std::floor((p.y - column.minY()) / entry);
  return static_cast<size_t>(std::clamp(at, 0.0, static_cast<double>(indexTitles_.size() - 1)));
}

ViewPtr TableView::hitTest(Point p) {
  auto hit = ScrollView::hitTest(p);
  if (!hit || hit.get() == this) return hit;
  if (confirming_) {
    auto it = visible_.find(*confirming_);
    const View* control = it != visible_.end() ? it->second->deleteControl().get() : nullptr;
    // While a confirmation shows, any touch except one on its delete control goes to the table,
    // whose handleTap then hides the confirmation.
    if (!control || !hit->isDescendantOfView(control)) return shared_from_this();
  }
  // Touches on the section index go to the table, not to the cells beneath it.
  if (sectionIndexAt(p)) return shared_from_this();
  return hit;
}

bool TableView::handleTap(Point p) {
  // A tap while a confirmation shows only hides it.
  if (confirming_) {
    showDeleteConfirmation(std::nullopt);
    return true;
  }
  if (auto index = sectionIndexAt(p)) return touchSectionIndexTitle(*index);
  auto ip = indexPathForRowAtPoint(p);
  if (!ip) return false;
  // In editing mode a tap on a row is consumed but selects nothing.
  if (editing_) return true;
  userSelectRow(*ip);
  return true;
}

}  // namespace rg
