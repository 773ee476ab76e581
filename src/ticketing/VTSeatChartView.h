#pragma once
// One section of a hall drawn as a zoomable grid of seat buttons (zoom 1 to 4) with a row-label
// bar at each side that follows scrolling and zooming. The chart knows nothing of seats: a data
// source answers the grid size, styles each button (or says there is no seat) and names rows; a
// delegate hears taps. Made with `create`, which connects the chart to its own scroll view.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "src/ticketing/VTSeat.h"

class VTSeatChartView;

class VTSeatChartViewDataSource {
 public:
  virtual ~VTSeatChartViewDataSource() = default;
  // True when a seat exists there, after giving the button its look.
  virtual bool configureButton(VTSeatChartView& chart, rg::Button& button, VTSeatPoint point) = 0;
  virtual VTSeatSize seatSizeOfSeatView(VTSeatChartView& chart) = 0;
  virtual std::optional<std::string> indexwordForRow(VTSeatChartView& chart, int64_t row) = 0;
  // The locked-to-sold look; nothing when the data source has none.
  virtual std::optional<bool> changeLockSeatToSoldSeatView(VTSeatChartView&, rg::Button&,
                                                           VTSeatPoint) {
    return std::nullopt;
  }
};

class VTSeatChartViewDelegate {
 public:
  virtual ~VTSeatChartViewDelegate() = default;
  virtual void didSelectSeat(VTSeatChartView& chart, rg::Button& button, VTSeatPoint point) = 0;
};

class VTSeatChartView : public rg::View, public rg::ScrollViewDelegate {
 public:
  static constexpr int kSeatTagBase = 10000;

  static std::shared_ptr<VTSeatChartView> create(const rg::Rect& frame);
  explicit VTSeatChartView(const rg::Rect& frame);

  void setDataSource(std::weak_ptr<VTSeatChartViewDataSource> d) { dataSource_ = std::move(d); }
  void setDelegate(std::weak_ptr<VTSeatChartViewDelegate> d) { delegate_ = std::move(d); }

  std::shared_ptr<rg::ScrollView> scrollView() const { return scrollView_.lock(); }
  std::shared_ptr<rg::View> seatMatrixView() const { return seatMatrixView_.lock(); }
  // The bar at the left edge and the bar at the right edge (names as the layout knows them).
  std::shared_ptr<rg::View> rowIndexViewRight() const { return rowIndexViewRight_.lock(); }
  std::shared_ptr<rg::View> rowIndexViewLeft() const { return rowIndexViewLeft_.lock(); }
  float scrollScale() const { return scrollScale_; }
  rg::Point scrollOffset() const { return scrollOffset_; }
  int64_t matrixRow() const { return matrixRow_; }
  int64_t matrixColumn() const { return matrixColumn_; }
  float columnOffset() const { return columnOffset_; }
  float seatWidth() const { return seatW_; }
  float seatHeight() const { return seatH_; }
  // The zoom at which a seat is 25 points wide, at least 1.
  float fitScale() const;

  // Rebuilds every button, guide line and label from the data source (dropped while the user
  // drags or the scroll view decelerates).
  void reloadData();
  void reloadDataAtPoint(VTSeatPoint point);
  void changeLockSeatToSold(VTSeatPoint point);
  void adjustsScrollViewScaleToFitDefault();
  void adjustsScrollViewScaleToMinimize();
  // The button of a grid position, or null.
  std::shared_ptr<rg::Button> buttonAtPoint(VTSeatPoint point) const;

  void layoutSubviews() override;

  // Scroll view delegate.
  rg::ViewPtr viewForZoomingInScrollView(rg::ScrollView&) override { return seatMatrixView(); }
  void scrollViewDidScroll(rg::ScrollView& scrollView) override;
  void scrollViewDidZoom(rg::ScrollView& scrollView) override;
  void scrollViewDidEndZooming(rg::ScrollView& scrollView, rg::View* view, double scale) override;

 private:
  void connect();
  void frameSubviews();
  void computeGrid();
  void resizeIndexViewByOffset(rg::Point offset, double zoomScale);
  void selectSeat(const std::shared_ptr<rg::Control>& sender);

  std::weak_ptr<VTSeatChartViewDataSource> dataSource_;
  std::weak_ptr<VTSeatChartViewDelegate> delegate_;
  std::weak_ptr<rg::ScrollView> scrollView_;
  std::weak_ptr<rg::View> seatMatrixView_, rowIndexViewRight_, rowIndexViewLeft_;
  float scrollScale_ = 1;
  rg::Point scrollOffset_{0, 0};
  int64_t matrixRow_ = 0, matrixColumn_ = 0;
  int64_t rows_ = 0, cols_ = 0;
  float columnOffset_ = 0, seatW_ = 0, seatH_ = 0;
  rg::Size laidOutSize_{-1, -1};
  // The buttons by grid index, so a restyle need not search the matrix view's subviews.
  std::vector<std::weak_ptr<rg::Button>> buttons_;
};
