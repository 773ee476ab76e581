#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/foundation/Log.h"

namespace rg {

// ---- Cell

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  setBackgroundColor(Color::white());
  setClipsToBounds(true);
  contentView_ = std::make_shared<View>();
  contentView_->setOpaque(false);
  addSubview(contentView_);
}

std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(style_ == TableViewCellStyle::Subtitle ? Font::systemFont(16) : Font::systemFont(17));
    contentView_->addSubview(textLabel_);
    setNeedsLayout();
  }
  return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<Label>();
    detailTextLabel_->setFont(style_ == TableViewCellStyle::Subtitle ? Font::systemFont(12) : Font::systemFont(17));
    detailTextLabel_->setTextColor(style_ == TableViewCellStyle::Value1 ? Color::rgb(142, 142, 147) : Color::black());
    if (style_ == TableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(TextAlignment::Right);
    contentView_->addSubview(detailTextLabel_);
    setNeedsLayout();
  }
  return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
    setNeedsLayout();
  }
  return imageView_;
}

void TableViewCell::setBackgroundView(ViewPtr v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(ViewPtr v) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = std::move(v);
  if (selectedBackgroundView_) insertSubviewBelow(selectedBackgroundView_, contentView_.get());
  updateSelectionLook();
  setNeedsLayout();
}

void TableViewCell::setAccessoryView(ViewPtr v) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(v);
  if (accessoryView_) addSubview(accessoryView_);
  setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
  updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  highlighted_ = highlighted;
  updateSelectionLook();
}

void TableViewCell::setEditing(bool editing, bool) {
  editing_ = editing;
  setNeedsLayout();
  layoutIfNeeded();
}

void TableViewCell::updateSelectionLook() {
  bool on = (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
  if (on && !selectedBackgroundView_) {
    auto v = std::make_shared<View>();
    v->setBackgroundColor(Color::rgb(217, 217, 217));
    selectedBackgroundView_ = v;
    insertSubviewBelow(v, contentView_.get());
    setNeedsLayout();
  }
  if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!on);
}

void TableViewCell::layoutSubviews() {
  Rect b = bounds();
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  double right = 0;
  if (accessoryView_) {
    Rect f = accessoryView_->frame();
    accessoryView_->setFrame({b.maxX() - f.width() - 15, (b.height() - f.height()) / 2, f.width(), f.height()});
    right = f.width() + 15;
  } else if (accessoryType_ != TableViewCellAccessoryType::None) {
    if (!accessoryMark_) {
      auto mark = std::make_shared<Label>();
      mark->setTextColor(Color::rgb(199, 199, 204));
      mark->setTextAlignment(TextAlignment::Center);
      accessoryMark_ = mark;
      addSubview(mark);
    }
    auto mark = std::static_pointer_cast<Label>(accessoryMark_);
    mark->setText(accessoryType_ == TableViewCellAccessoryType::Checkmark ? "✓" : "›");
    mark->setFrame({b.maxX() - 33, 0, 33, b.height()});
    right = 33;
  }
  if (accessoryMark_) accessoryMark_->setHidden(accessoryView_ || accessoryType_ == TableViewCellAccessoryType::None);
  double left = 0;
  if (editing_) {
    if (!deleteButton_) {
      deleteButton_ = std::make_shared<View>();
      deleteButton_->setBackgroundColor(Color::red());
      deleteButton_->layer().cornerRadius = 11;
      addSubview(deleteButton_);
    }
    deleteButton_->setFrame({8, (b.height() - 22) / 2, 22, 22});
    left = 38;
  }
  if (deleteButton_) deleteButton_->setHidden(!editing_);
  contentView_->setFrame({left, 0, b.width() - left - right, b.height()});

  Rect c = contentView_->bounds();
  double x = 15;
  if (imageView_ && imageView_->image()) {
    Size is = imageView_->image()->size();
    imageView_->setFrame({15, (c.height() - is.height) / 2, is.width, is.height});
    x = 15 + is.width + 15;
  }
  double w = std::max(0.0, c.width() - x - 15);
  switch (style_) {
    case TableViewCellStyle::Default:
      if (textLabel_) textLabel_->setFrame({x, 0, w, c.height()});
      break;
    case TableViewCellStyle::Value1:
    case TableViewCellStyle::Value2:
      if (textLabel_) textLabel_->setFrame({x, 0, w / 2, c.height()});
      if (detailTextLabel_) detailTextLabel_->setFrame({x + w / 2, 0, w / 2, c.height()});
      break;
    case TableViewCellStyle::Subtitle:
      if (textLabel_) textLabel_->setFrame({x, 4, w, c.height() / 2 - 2});
      if (detailTextLabel_) detailTextLabel_->setFrame({x, c.height() / 2, w, c.height() / 2 - 4});
      break;
  }
}

// ---- Table

TableView::TableView(TableViewStyle style) : style_(style) {
  setBackgroundColor(Color::white());
  setAlwaysBounceVertical(true);
}
TableView::TableView(const Rect& frame, TableViewStyle style) : TableView(style) { setFrame(frame); }

void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> d) {
  tableDelegate_ = d;
  setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
  setNeedsReload();
}

void TableView::setTableHeaderView(ViewPtr v) {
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

void TableView::registerCell(const std::string& id, CellFactory factory) { factories_[id] = std::move(factory); }

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& id) {
  auto& pool = pools_[id];
  if (!pool.empty()) {
    auto cell = pool.back();
    pool.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  auto it = factories_.find(id);
  if (it != factories_.end() && it->second) return it->second(id);
  return nullptr;
}

size_t TableView::reusePoolSize(const std::string& id) const {
  auto it = pools_.find(id);
  return it == pools_.end() ? 0 : it->second.size();
}

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
  cell->removeFromSuperview();
  cell->setSelected(false);
  cell->setHighlighted(false);
  if (!cell->reuseIdentifier().empty()) pools_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::computeGeometry() {
  needsReload_ = false;
  for (auto& [s, v] : headers_) v->removeFromSuperview();
  for (auto& [s, v] : footers_) v->removeFromSuperview();
  headers_.clear();
  footers_.clear();
  sections_.clear();
  auto ds = dataSource();
  auto del = tableDelegate();
  double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
  if (tableHeaderView_) tableHeaderView_->setFrame({0, 0, bounds().width(), tableHeaderView_->frame().height()});
  int count = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
  for (int s = 0; s < count; ++s) {
    SectionGeometry g;
    g.top = y;
    ViewPtr header = del ? del->viewForHeaderInSection(*this, s) : nullptr;
    if (!header) {
      if (auto title = ds->titleForHeaderInSection(*this, s)) {
        auto label = std::make_shared<Label>();
        label->setText("  " + *title);
        label->setFont(Font::boldSystemFont(14));
        label->setBackgroundColor(Color::rgb(247, 247, 247));
        header = label;
      }
    }
    double hh = del ? del->heightForHeaderInSection(*this, s) : -1;
    g.headerHeight = hh >= 0 ? hh : (header ? sectionHeaderHeight_ : 0);
    if (header && g.headerHeight > 0) headers_[s] = header;
    y += g.headerHeight;
    int rows = std::max(0, ds->numberOfRowsInSection(*this, s));
    for (int r = 0; r < rows; ++r) {
      double h = del ? del->heightForRowAtIndexPath(*this, {s, r}) : -1;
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
  if (selected_ && (selected_->section >= count || selected_->row >= static_cast<int>(sections_[selected_->section].rowTops.size())))
    selected_.reset();
}

void TableView::tile() {
  if (tiling_) return;
  tiling_ = true;
  auto ds = dataSource();
  auto del = tableDelegate();
  const double top = bounds().minY(), bottom = bounds().maxY();
  // Cells that left the visible area go back to their pools.
  for (auto it = visible_.begin(); it != visible_.end();) {
    const IndexPath& ip = it->first;
    bool keep = ip.section < static_cast<int>(sections_.size()) &&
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
    if (g.bottom <= top || g.top >= bottom) continue;
    for (int r = 0; r < static_cast<int>(g.rowTops.size()); ++r) {
      double y = g.rowTops[r], h = g.rowHeights[r];
      if (y >= bottom || y + h <= top || h <= 0) continue;
      IndexPath ip{s, r};
      auto found = visible_.find(ip);
      std::shared_ptr<TableViewCell> cell;
      if (found != visible_.end()) {
        cell = found->second;
      } else {
        cell = ds ? ds->cellForRowAtIndexPath(*this, ip) : nullptr;
        if (!cell) {
          log("WARN", "table data source gave no cell for section " + std::to_string(s) + " row " + std::to_string(r));
          cell = std::make_shared<TableViewCell>();
        }
        visible_[ip] = cell;
        insertSubview(cell, 0);
        cell->setSelected(selected_ && *selected_ == ip);
        if (cell->isEditing() != editing_) cell->setEditing(editing_);
        cell->setFrame({0, y, bounds().width(), h});
        if (del) del->willDisplayCell(*this, *cell, ip);
      }
      cell->setFrame({0, y, bounds().width(), h});
    }
  }
  for (auto& [s, v] : headers_) {
    v->setFrame({0, sections_[s].top, bounds().width(), sections_[s].headerHeight});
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
  if (needsReload_) reloadData();
  else tile();
}

void TableView::offsetChanged() { tile(); }

void TableView::reloadData() {
  if (tiling_) {
    setNeedsReload();
    return;
  }
  for (auto& [ip, cell] : visible_) enqueue(cell);
  visible_.clear();
  computeGeometry();
  tile();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation) {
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
  for (auto& g : sections_) before.push_back(static_cast<int>(g.rowTops.size()));
  auto ds = dataSource();
  bool consistent = ds && ds->numberOfSectionsInTableView(*this) == static_cast<int>(before.size());
  for (int s = 0; consistent && s < static_cast<int>(before.size()); ++s) {
    int removed = static_cast<int>(std::count_if(rows.begin(), rows.end(), [&](auto& ip) { return ip.section == s; }));
    if (ds->numberOfRowsInSection(*this, s) != before[s] - removed) consistent = false;
  }
  if (!consistent) log("WARN", "table rows deleted but the data source's counts do not match; reloading");
  if (selected_ && std::find(rows.begin(), rows.end(), *selected_) != rows.end()) selected_.reset();
  reloadData();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>&, TableViewRowAnimation) { reloadData(); }

int TableView::numberOfSections() {
  if (needsReload_) reloadData();
  return static_cast<int>(sections_.size());
}

int TableView::numberOfRowsInSection(int section) {
  if (needsReload_) reloadData();
  if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
  return static_cast<int>(sections_[section].rowTops.size());
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) {
  if (ip.row >= numberOfRowsInSection(ip.section) || ip.row < 0) return {};
  auto& g = sections_[ip.section];
  return {0, g.rowTops[ip.row], bounds().width(), g.rowHeights[ip.row]};
}

Rect TableView::rectForSection(int section) {
  if (section < 0 || section >= numberOfSections()) return {};
  return {0, sections_[section].top, bounds().width(), sections_[section].bottom - sections_[section].top};
}

Rect TableView::rectForHeaderInSection(int section) {
  if (section < 0 || section >= numberOfSections()) return {};
  return {0, sections_[section].top, bounds().width(), sections_[section].headerHeight};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) {
  int n = numberOfSections();
  for (int s = 0; s < n; ++s) {
    auto& g = sections_[s];
    if (p.y < g.top || p.y >= g.bottom) continue;
    for (int r = 0; r < static_cast<int>(g.rowTops.size()); ++r)
      if (p.y >= g.rowTops[r] && p.y < g.rowTops[r] + g.rowHeights[r]) return IndexPath{s, r};
  }
  return std::nullopt;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) {
  if (needsReload_) reloadData();
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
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

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition pos, bool animated) {
  Rect r = ip.row < numberOfRowsInSection(ip.section) ? rectForRowAtIndexPath(ip) : rectForSection(ip.section);
  double h = bounds().height(), y = contentOffset().y;
  switch (pos) {
    case TableViewScrollPosition::Top: y = r.minY(); break;
    case TableViewScrollPosition::Middle: y = r.midY() - h / 2; break;
    case TableViewScrollPosition::Bottom: y = r.maxY() - h; break;
    case TableViewScrollPosition::None:
      if (r.minY() < y) y = r.minY();
      else if (r.maxY() > y + h) y = r.maxY() - h;
      break;
  }
  y = std::clamp(y, -contentInset().top, maximumContentOffset().y);
  setContentOffset({contentOffset().x, y}, animated);
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated, TableViewScrollPosition pos) {
  if (selected_) {
    if (auto c = cellForRowAtIndexPath(*selected_)) c->setSelected(false, animated);
  }
  selected_.reset();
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
  auto keep = shared_from_this();
  auto del = tableDelegate();
  std::optional<IndexPath> ip = requested;
  if (del) ip = del->willSelectRowAtIndexPath(*this, requested);
  if (!ip) return;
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
  editing_ = editing;
  for (auto& [ip, c] : visible_) c->setEditing(editing, animated);
}

bool TableView::userDeleteRow(const IndexPath& ip) {
  auto ds = dataSource();
  if (!ds || ip.row >= numberOfRowsInSection(ip.section) || !ds->canEditRowAtIndexPath(*this, ip)) return false;
  auto del = tableDelegate();
  if (del && del->editingStyleForRowAtIndexPath(*this, ip) != TableViewCellEditingStyle::Delete) return false;
  auto keep = shared_from_this();
  ds->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, ip);
  return true;
}

bool TableView::touchSectionIndexTitle(size_t index) {
  auto ds = dataSource();
  if (!ds || index >= indexTitles_.size()) return false;
  int section = ds->sectionForSectionIndexTitle(*this, indexTitles_[index], static_cast<int>(index));
  if (section < 0 || section >= numberOfSections()) return false;
  scrollToRowAtIndexPath({section, 0}, TableViewScrollPosition::Top, false);
  return true;
}

bool TableView::handleTap(Point p) {
  if (!indexTitles_.empty() && p.x >= bounds().maxX() - 16) {
    double slot = bounds().height() / static_cast<double>(indexTitles_.size());
    return touchSectionIndexTitle(static_cast<size_t>(std::max(0.0, (p.y - bounds().minY()) / slot)));
  }
  auto ip = indexPathForRowAtPoint(p);
  if (!ip) return false;
  if (editing_) return true;
  userSelectRow(*ip);
  return true;
}

}  // namespace rg
