/*
 * Lays out one section's seats as a grid of buttons in a zoomable scroll view, sized to the scroll
 * view's aspect, with a label bar on each side whose labels are moved by hand on every scroll and
 * zoom. reloadData asks the data source for the grid size, lets computeGrid size the cells, then
 * restyles or creates one button per position. It keeps them by grid index in buttons_, which
 * buttonAtPoint and the single-point updates read. A button's tag encodes its index, which
 * selectSeat turns back into a point for the delegate. The user's last zoom and offset are saved
 * and put back after each rebuild and layout.
 */
#include "src/ticketing/VTSeatChartView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMeasure.h"

using namespace rg;

namespace {

// A seat fills 3/4 of its cell, so seatW_ * kPitch equals the cell width mw / matrixColumn_.
constexpr float kPitch = 4.0f / 3.0f;
// This tag lies below kSeatTagBase, so a rebuild never takes a guide line for a kept seat and
// always removes it.
constexpr int kGuideTag = 9000;
constexpr double kRowLabelFontSize = 17;  // a label's own size, kept while a row is tall enough

int64_t roundHalfUp(float v) { return static_cast<int64_t>(std::floor(v + 0.5f)); }

}  // namespace

std::shared_ptr<VTSeatChartView> VTSeatChartView::create(const Rect& frame) {
  // connect runs after construction because shared_from_this needs an owning shared_ptr, which
  // does not exist inside the constructor.
  auto chart = std::make_shared<VTSeatChartView>(frame);
  chart->connect();
  return chart;
}

VTSeatChartView::VTSeatChartView(const Rect& frame) : View(frame) {
  auto scroll = std::make_shared<ScrollView>();
  scroll->setBackgroundColor(Color::clear());
  scroll->setScrollEnabled(true);
  scroll->setBounces(true);
  scroll->setDelaysContentTouches(true);
  scroll->setCanCancelContentTouches(true);
  scroll->setMinimumZoomScale(1);
  scroll->setMaximumZoomScale(4);
  scroll->setShowsHorizontalScrollIndicator(false);
  scroll->setShowsVerticalScrollIndicator(false);
  auto matrix = std::make_shared<View>();
  matrix->setBackgroundColor(Color::clear());
  matrix->setAutoresizingMask(AutoresizingFlexibleAll);
  scroll->addSubview(matrix);
  auto left = std::make_shared<View>(), right = std::make_shared<View>();
  for (auto& bar : {left, right}) {
    bar->setBackgroundColor(Color::clear());
    bar->setClipsToBounds(true);
  }
  addSubview(scroll);
  addSubview(left);
  addSubview(right);
  scrollView_ = scroll;
  seatMatrixView_ = matrix;
  // The left-edge bar is stored as rowIndexViewRight_ and the right-edge bar as rowIndexViewLeft_.
  // frameSubviews places them by these names.
  rowIndexViewRight_ = left;
  rowIndexViewLeft_ = right;
  frameSubviews();
  matrix->setFrame(scroll->bounds());
}

void VTSeatChartView::connect() {
  if (auto s = scrollView())
    s->setDelegate(std::static_pointer_cast<VTSeatChartView>(shared_from_this()));
}

void VTSeatChartView::frameSubviews() {
  const double w = bounds().size.width, h = bounds().size.height;
  if (auto s = scrollView()) s->setFrame({w * 0.05, 0, w * 0.9, h});
  if (auto l = rowIndexViewRight()) l->setFrame({0, 0, w * 0.05, h});
  if (auto r = rowIndexViewLeft()) r->setFrame({w * 0.95, 0, w * 0.05, h});
}

void VTSeatChartView::computeGrid() {
  auto ds = dataSource_.lock();
  VTSeatSize size = ds ? ds->seatSizeOfSeatView(*this) : VTSeatSize{0, 0};
  rows_ = std::max<int64_t>(size.row, 0);
  cols_ = std::max<int64_t>(size.col, 0);
  // Resetting first means an early return leaves matrixColumn_ at 0, which reloadData reads as no
  // grid to build.
  matrixRow_ = matrixColumn_ = 0;
  columnOffset_ = seatW_ = seatH_ = 0;
  auto scroll = scrollView();
  auto matrix = seatMatrixView();
  if (!scroll || !matrix || rows_ == 0 || cols_ == 0) return;
  const float sw = static_cast<float>(scroll->bounds().size.width);
  const float sh = static_cast<float>(scroll->bounds().size.height);
  if (!(sw > 0) || !(sh > 0)) return;  // no aspect to fit: nothing is drawn
  const float e = sw / sh;
  // When the grid is wider than the view's aspect, the columns fill the width and the rows are
  // padded. Example: a 300 by 400 view gives e 0.75; with 20 rows and 30 columns, 30 > 15, so
  // matrixColumn_ is 30 and matrixRow_ is 40.
  if (static_cast<float>(cols_) > e * static_cast<float>(rows_)) {
    matrixColumn_ = cols_;
    matrixRow_ = roundHalfUp(static_cast<float>(cols_) / e);
  } else {
    matrixRow_ = rows_;
    matrixColumn_ = roundHalfUp(e * static_cast<float>(rows_));
  }
  // This keeps the division below from being by zero when e * rows_ rounds to 0.
  matrixColumn_ = std::max<int64_t>(matrixColumn_, 1);
  const float mw = static_cast<float>(matrix->bounds().size.width);
  const float mh = static_cast<float>(matrix->bounds().size.height);
  seatW_ = mw / static_cast<float>(matrixColumn_) * 0.75f;
  // The height leaves one extra row: with mh 400 and matrixRow_ 40, seatH_ is 400 / 41 * 0.75,
  // about 7.32.
  seatH_ = mh / static_cast<float>(matrixRow_ + 1) * 0.75f;
  // Centres the span from column 1's left edge to the last column's right edge. With sw 300,
  // seatW_ 7.5 and 30 columns, the span is 7.5 + 7.5 * 28 * 4/3 = 287.5 and the offset is 6.25.
  // Column 0 lies one pitch left of column 1.
  columnOffset_ = (sw - (seatW_ + seatW_ * static_cast<float>(cols_ - 2) * kPitch)) / 2;
}

float VTSeatChartView::fitScale() const {
  auto scroll = scrollView();
  const double sw = scroll ? scroll->bounds().size.width : 0;
  if (!(sw > 0)) return 1;
  // This is the zoom at which seatW_ (0.75 * sw / matrixColumn_ at zoom 1) reaches 25 points: 30
  // columns on a 300-wide view give 3.33.
  return std::max(1.0f, static_cast<float>(matrixColumn_ * 25 / 0.75 / sw));
}

void VTSeatChartView::reloadData() {
  auto scroll = scrollView();
  auto matrix = seatMatrixView();
  if (!scroll || !matrix) return;
  if (scroll->isDecelerating() || scroll->isDragging()) return;
  // Buttons are placed at zoom 1; the saved scrollScale_ and scrollOffset_ are put back at the
  // end.
  scroll->setZoomScale(1, false);
  const int64_t oldRows = rows_, oldCols = cols_;
  computeGrid();
  for (auto& bar : {rowIndexViewRight(), rowIndexViewLeft()})
    if (bar)
      while (!bar->subviews().empty()) bar->subviews().back()->removeFromSuperview();
  // On the same grid the buttons of the last build are styled again where they stand: a hall
  // reloaded (seats sold meanwhile, the other seat size) would otherwise make thousands anew.
  std::vector<std::shared_ptr<Button>> kept;
  // Reuse needs the same rows and columns, a built grid and a live data source. kept is indexed by
  // grid index like buttons_, and holds only buttons still in the matrix.
  if (oldRows == rows_ && oldCols == cols_ && matrixColumn_ > 0 && !dataSource_.expired()) {
    kept.resize(buttons_.size());
    for (size_t i = 0; i < buttons_.size(); ++i)
      if (auto button = buttons_[i].lock(); button && button->superview() == matrix.get())
        kept[i] = std::move(button);
  }
  {
    auto isKept = [&kept](const ViewPtr& v) {
      // A view is kept only if its tag maps to a kept slot that holds this very view; guide lines
      // and other views fail the test.
      const int64_t index = int64_t(v->tag()) - kSeatTagBase;
      return index >= 0 && size_t(index) < kept.size() && kept[size_t(index)] == v;
    };
    // From the back, without a copy of the list (thousands of counted references): a removal
    // moves only the views after it.
    const auto& views = matrix->subviews();
    for (size_t i = views.size(); i-- > 0;)
      if (i < views.size() && !isKept(views[i])) views[i]->removeFromSuperview();
  }
  // Every slot starts empty, and a position with no seat stays empty, so buttonAtPoint gives null
  // there.
  buttons_.assign(matrixColumn_ > 0 ? static_cast<size_t>(rows_ * cols_) : 0, {});

  auto ds = dataSource_.lock();
  if (ds && matrixColumn_ > 0) {
    auto background = Image::named("seatSingleType");
    double minTop = 0, maxBottom = 0;
    bool any = false;
    std::weak_ptr<VTSeatChartView> weakSelf =
        std::static_pointer_cast<VTSeatChartView>(shared_from_this());
    for (int64_t r = 0; r < rows_; ++r) {
      for (int64_t c = 0; c < cols_; ++c) {
        const auto index = static_cast<size_t>(r * cols_ + c);
        std::shared_ptr<Button> button = index < kept.size() ? std::move(kept[index]) : nullptr;
        const bool reused = button != nullptr;
        // A kept button skips the one-time setup, tag, target and addSubview below; frame and
        // background are set on every build.
        if (!reused) {
          button = std::make_shared<Button>(ButtonType::Custom);
          button->setTitleColor(Color::gray());
          button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
          button->titleLabel()->setMinimumFontSize(1);
          button->setContentHorizontalAlignment(ContentHorizontalAlignment::Center);
          button->setContentVerticalAlignment(ContentVerticalAlignment::Center);
        }
        // Column c starts (c - 1) pitches after columnOffset_, and row r starts (r - 1) pitches
        // down. With a pitch of 10 and an offset of 6.25, column 5 starts at 46.25.
        const double x = static_cast<float>(c - 1) * seatW_ * kPitch + columnOffset_;
        const double y = static_cast<float>(r - 1) * seatH_ * kPitch;
        button->setFrame({x, y, seatW_, seatH_});
        button->setBackgroundImage(background);
        // Where there is no seat, a kept button leaves the matrix, a new button is never added,
        // and the slot stays empty.
        if (!ds->configureButton(*this, *button, {r, c})) {
          if (reused) button->removeFromSuperview();
          continue;
        }
        if (!reused) {
          // The tag is kSeatTagBase plus r * cols_ + c, which selectSeat decodes back into the
          // point.
          button->setTag(static_cast<int>(kSeatTagBase + r * cols_ + c));
          button->setAccessibilityIdentifier("seat." + std::to_string(r) + "." + std::to_string(c));
          // The handler holds the chart weakly, so a button's action does not own it; a tap after
          // the chart is gone does nothing.
          button->addTarget(
              this,
              [weakSelf](const std::shared_ptr<Control>& sender) {
                if (auto self = weakSelf.lock()) self->selectSeat(sender);
              },
              ControlEventTouchUpInside);
          matrix->addSubview(button);
        }
        buttons_[index] = button;
        if (!any || y < minTop) minTop = y;
        if (!any || y + seatH_ > maxBottom) maxBottom = y + seatH_;
        any = true;
      }
    }
    if (any && maxBottom != 0) {
      // The guides mark the matrix's horizontal centre and the middle of the placed seats'
      // vertical extent. They sit behind the seats at index 0 and take no touches.
      const Color guide = Color::rgb(47, 182, 229);
      const double mw = matrix->bounds().size.width, mh = matrix->bounds().size.height;
      auto vertical = std::make_shared<View>(Rect{mw / 2, 0, 3, mh});
      vertical->setAutoresizingMask(AutoresizingFlexibleHeight | AutoresizingFlexibleTopMargin |
                                    AutoresizingFlexibleBottomMargin);
      auto horizontal = std::make_shared<View>(Rect{0, (minTop + maxBottom) / 2, mw, 3});
      horizontal->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleLeftMargin |
                                      AutoresizingFlexibleRightMargin);
      for (auto& line : {vertical, horizontal}) {
        line->setBackgroundColor(guide);
        line->setAlpha(0.3);
        line->setTag(kGuideTag);
        line->setUserInteractionEnabled(false);
        matrix->insertSubview(line, 0);
      }
    }
  }
  if (ds) {
    for (int64_t i = 0; i < rows_; ++i) {
      // Each row's word is asked for once, with a 1-based row number, and shown in both bars.
      // Label i later sits at the height of grid row i + 1.
      auto text = ds->indexwordForRow(*this, i + 1);
      for (auto& bar : {rowIndexViewRight(), rowIndexViewLeft()}) {
        if (!bar) continue;
        auto label = std::make_shared<Label>();
        label->setBackgroundColor(Color::clear());
        label->setTextColor(Color::white());
        label->setTextAlignment(TextAlignment::Center);
        label->setAdjustsFontSizeToFitWidth(true);
        label->setMinimumFontSize(1);  // as the seats' titles: a long hall's numbers shrink
        label->setBaselineAdjustment(BaselineAdjustment::AlignCenters);
        if (text) label->setText(*text);
        bar->addSubview(label);
      }
    }
  }
  // The new labels are placed for the current offset at zoom 1 before the saved zoom and offset
  // are restored.
  resizeIndexViewByOffset(scroll->contentOffset(), scroll->zoomScale());
  scroll->setZoomScale(scrollScale_, false);
  scroll->setContentOffset(scrollOffset_);
}

namespace {

// The label font whose line fits a row's height, so the labels of a long hall do not run into
// each other; the width is then fitted by the label's own shrinking.
Font rowLabelFont(double rowHeight) {
  // Measured once: the 17-point font's line height divided by 17, taken to scale with the size.
  static const double lineRatio =
      textmeasure::singleLine("0", Font::systemFont(kRowLabelFontSize)).height / kRowLabelFontSize;
  // Sizes go in half points: with a ratio of 1.2, a 10-point row gives floor(16.67) / 2 = 8
  // points, clamped to 1 through 17.
  const double size = std::floor(rowHeight / lineRatio * 2) / 2;
  return Font::systemFont(std::clamp(size, 1.0, kRowLabelFontSize));
}

}  // namespace

void VTSeatChartView::resizeIndexViewByOffset(Point offset, double z) {
  for (auto& bar : {rowIndexViewRight(), rowIndexViewLeft()}) {
    if (!bar) continue;
    const double bw = bar->bounds().size.width;
    int64_t i = 0;
    const double height = seatH_ * z;
    const Font font = rowLabelFont(height);
    for (auto& view : bar->subviews()) {
      // The bars lie outside the scroll view, so only this moves them. Label i sits at i pitches
      // times the zoom, less the vertical scroll offset; the horizontal offset plays no part.
      view->setFrame(
          {bw * 0.1, static_cast<float>(i) * seatH_ * kPitch * z - offset.y, bw * 0.8, height});
      // The font is set only when it changes, not on every scroll event.
      if (auto label = std::dynamic_pointer_cast<Label>(view); label && label->font() != font)
        label->setFont(font);
      ++i;
    }
  }
}

std::shared_ptr<Button> VTSeatChartView::buttonAtPoint(VTSeatPoint p) const {
  if (p.row < 0 || p.col < 0 || p.row >= rows_ || p.col >= cols_) return nullptr;
  const auto index = static_cast<size_t>(p.row * cols_ + p.col);
  if (index >= buttons_.size()) return nullptr;
  auto button = buttons_[index].lock();
  // A slot whose button is gone, or a button no longer in the matrix, gives null.
  return button && button->superview() == seatMatrixView().get() ? button : nullptr;
}

void VTSeatChartView::reloadDataAtPoint(VTSeatPoint p) {
  auto ds = dataSource_.lock();
  auto button = buttonAtPoint(p);
  // The answer from configureButton is not used here: the button stays in the matrix either way.
  if (ds && button) ds->configureButton(*this, *button, p);
}

void VTSeatChartView::changeLockSeatToSold(VTSeatPoint p) {
  auto ds = dataSource_.lock();
  auto button = buttonAtPoint(p);
  if (ds && button) ds->changeLockSeatToSoldSeatView(*this, *button, p);
}

void VTSeatChartView::adjustsScrollViewScaleToFitDefault() {
  auto scroll = scrollView();
  if (!scroll) return;
  scrollScale_ = fitScale();
  const double sw = scroll->bounds().size.width;
  // The offset centres the zoomed content horizontally: sw 300 at zoom 3.33 gives (1000 - 300) / 2
  // = 350. It is saved for the next rebuild or layout, while the zoom animates now.
  scrollOffset_ = {(sw * scrollScale_ - sw) / 2, 0};
  scroll->setZoomScale(scrollScale_, true);
}

void VTSeatChartView::adjustsScrollViewScaleToMinimize() {
  auto scroll = scrollView();
  if (!scroll) return;
  scrollScale_ = 1;
  scroll->setZoomScale(1, true);
}

void VTSeatChartView::layoutSubviews() {
  View::layoutSubviews();
  // laidOutSize_ starts at -1 by -1, so the first layout always builds.
  if (bounds().size == laidOutSize_) return;  // the rebuild depends on the size only
  laidOutSize_ = bounds().size;
  auto scroll = scrollView();
  auto matrix = seatMatrixView();
  if (!scroll || !matrix) return;
  frameSubviews();
  // Offset and zoom return to the origin and 1 before the matrix takes the scroll view's bounds,
  // so the grid is measured unzoomed; the saved values are applied after reloadData.
  scroll->setContentOffset({0, 0});
  scroll->setZoomScale(1, false);
  matrix->setFrame(scroll->bounds());
  reloadData();
  scroll->setContentOffset(scrollOffset_);
  scroll->setZoomScale(scrollScale_, false);
  resizeIndexViewByOffset(scrollOffset_, scrollScale_);
}

void VTSeatChartView::selectSeat(const std::shared_ptr<Control>& sender) {
  // cols_ of 0 means no grid and would make the division below fail.
  if (!sender || cols_ <= 0) return;
  const int64_t index = sender->tag() - kSeatTagBase;
  // With 30 columns, tag 10065 gives index 65, row 2, column 5.
  VTSeatPoint p{index / cols_, index % cols_};
  auto d = delegate_.lock();
  auto button = std::dynamic_pointer_cast<Button>(sender);
  if (d && button) d->didSelectSeat(*this, *button, p);
}

void VTSeatChartView::scrollViewDidScroll(ScrollView& s) {
  resizeIndexViewByOffset(s.contentOffset(), s.zoomScale());
}
void VTSeatChartView::scrollViewDidZoom(ScrollView& s) {
  resizeIndexViewByOffset(s.contentOffset(), s.zoomScale());
}

void VTSeatChartView::scrollViewDidEndZooming(ScrollView& s, View*, double scale) {
  // The user's zoom and offset are remembered so the next reloadData and layout put them back.
  scrollScale_ = static_cast<float>(scale);
  scrollOffset_ = s.contentOffset();
}
