// The seat chart's geometry (the worked figures), tags and taps, labels that follow zoom and
// scroll, guide lines, the fit and minimise zooms, and grids it must not draw.
#include "src/ticketing/VTSeatChartView.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/render/Renderer.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMeasure.h"
#include "platform/ui/ViewController.h"

using namespace rg;

namespace {

// Serves as both data source and delegate, counting configure calls and sold looks and recording
// taps, so that tests can check what the chart asked. By default every position except row 0 and
// column 0 has a seat, so an R × C grid yields (R − 1) × (C − 1) buttons.
struct GridSource : VTSeatChartViewDataSource, VTSeatChartViewDelegate {
  VTSeatSize size{0, 0};
  std::function<bool(VTSeatPoint)> hasSeat = [](VTSeatPoint p) { return p.row > 0 && p.col > 0; };
  std::optional<bool> sold;  // answer of the locked-to-sold look
  int configures = 0, soldLooks = 0;
  std::vector<VTSeatPoint> taps;

  // Answering false leaves the position without a button, as the reload and empty-grid tests show.
  bool configureButton(VTSeatChartView&, Button&, VTSeatPoint p) override {
    ++configures;
    return hasSeat(p);
  }
  VTSeatSize seatSizeOfSeatView(VTSeatChartView&) override { return size; }
  std::optional<std::string> indexwordForRow(VTSeatChartView&, int64_t row) override {
    return "R" + std::to_string(row);
  }
  std::optional<bool> changeLockSeatToSoldSeatView(VTSeatChartView&, Button&,
                                                   VTSeatPoint) override {
    // The count rises only while sold holds a value, so soldLooks stays 0 while the source has no
    // answer.
    if (sold) ++soldLooks;
    return sold;
  }
  void didSelectSeat(VTSeatChartView&, Button&, VTSeatPoint p) override { taps.push_back(p); }
};

class SeatChart : public ::testing::Test {
 protected:
  // A chart of `width` × `height` points in a window, its scroll view 90 % as wide.
  std::shared_ptr<VTSeatChartView> make(double width, double height, VTSeatSize size) {
    // Each call replaces source, so after a second make in one test, source belongs to the newest
    // chart.
    source = std::make_shared<GridSource>();
    source->size = size;
    auto screen = std::make_shared<ViewController>();
    driver.start(screen);
    auto chart = VTSeatChartView::create({0, 20, width, height});
    chart->setDataSource(source);
    chart->setDelegate(source);
    screen->view()->addSubview(chart);
    // reloadData is called only after the driver settles the window, so the grid is built against
    // the chart's settled frame.
    driver.settle();
    chart->reloadData();
    return chart;
  }
  static size_t buttons(VTSeatChartView& chart) {
    size_t n = 0;
    for (auto& v : chart.seatMatrixView()->subviews())
      n += v->tag() >= VTSeatChartView::kSeatTagBase;
    return n;
  }
  static size_t guides(VTSeatChartView& chart) {
    size_t n = 0;
    for (auto& v : chart.seatMatrixView()->subviews())
      n += v->tag() > 0 && v->tag() < VTSeatChartView::kSeatTagBase;
    return n;
  }

  rg::testing::UIDriver driver;
  std::shared_ptr<GridSource> source;
};

TEST_F(SeatChart, WorkedFigures) {
  // 10 columns by 8 rows in a 288 × 240 scroll view: e = 1.2 and 10 > 9.6.
  auto chart = make(320, 240, {8, 10});
  auto scroll = chart->scrollView();
  // The scroll view takes 90 % of 320, which is 288, starting at 16; that leaves a 16-wide bar on
  // each side (16 + 288 + 16 = 320).
  EXPECT_EQ(scroll->frame(), (Rect{16, 0, 288, 240}));
  EXPECT_EQ(chart->rowIndexViewRight()->frame(), (Rect{0, 0, 16, 240}));
  EXPECT_EQ(chart->rowIndexViewLeft()->frame(), (Rect{304, 0, 16, 240}));
  EXPECT_EQ(chart->matrixColumn(), 10);
  EXPECT_EQ(chart->matrixRow(), 8);
  // 288 / (10 × 4/3) = 21.6, so ten columns at a pitch of 28.8 span 288.
  EXPECT_NEAR(chart->seatWidth(), 21.6, 1e-4);
  EXPECT_NEAR(chart->seatHeight(), 20.0, 1e-4);
  EXPECT_NEAR(chart->columnOffset(), 18.0, 1e-3);
  auto first = chart->buttonAtPoint({1, 1});
  ASSERT_TRUE(first);
  // The tag is 10000 + row × column count + column: 10000 + 1 × 10 + 1 = 10011.
  EXPECT_EQ(first->tag(), 10011);
  EXPECT_NEAR(first->frame().origin.x, 18.0, 1e-3);
  EXPECT_NEAR(first->frame().origin.y, 0.0, 1e-3);
  auto last = chart->buttonAtPoint({7, 9});
  ASSERT_TRUE(last);
  // Origins step by seat size × 4/3 per position: x = 8 × 28.8 + 18 = 248.4, y = 6 × 26.67 = 160.
  EXPECT_NEAR(last->frame().origin.x, 8 * 21.6 * 4 / 3 + 18, 1e-3);
  EXPECT_NEAR(last->frame().origin.y, 6 * 20.0 * 4 / 3, 1e-3);
  EXPECT_EQ(buttons(*chart), 7u * 9u);  // row 0 and column 0 have no seat
  EXPECT_FALSE(chart->buttonAtPoint({0, 3}));
  EXPECT_EQ(guides(*chart), 2u);
  // One label per row in each bar, naming row i + 1.
  ASSERT_EQ(chart->rowIndexViewRight()->subviews().size(), 8u);
  ASSERT_EQ(chart->rowIndexViewLeft()->subviews().size(), 8u);
  auto label = std::dynamic_pointer_cast<Label>(chart->rowIndexViewRight()->subviews()[2]);
  EXPECT_EQ(label->text(), "R3");
}

TEST_F(SeatChart, DrawingGridFollowsTheAspect) {
  struct Case {
    double w, h;
    VTSeatSize size;
    int64_t matrixRow, matrixColumn;
    float fit;
  };
  const Case cases[] = {
      {320, 240, {8, 10}, 8, 10, 10 * 25 / 0.75 / 288},
      {320, 240, {20, 6}, 20, 24, 24 * 25 / 0.75 / 288},   // taller than wide: rows rule
      {320, 240, {12, 30}, 25, 30, 30 * 25 / 0.75 / 288},  // the worked fit scale ≈ 3.47
      {320, 240, {3, 6}, 5, 6, 1.0f},                      // 0.69 raised to 1
  };
  for (const auto& c : cases) {
    auto chart = make(c.w, c.h, c.size);
    EXPECT_EQ(chart->matrixRow(), c.matrixRow);
    EXPECT_EQ(chart->matrixColumn(), c.matrixColumn);
    EXPECT_NEAR(chart->fitScale(), c.fit, 1e-4);
  }
  EXPECT_NEAR(30 * 25 / 0.75 / 288, 3.47, 0.01);
}

TEST_F(SeatChart, TapsReportTheirGridPoint) {
  auto chart = make(320, 300, {5, 12});
  auto button = chart->buttonAtPoint({2, 3});
  ASSERT_TRUE(button);
  // 10000 + 2 × 12 + 3 = 10027.
  EXPECT_EQ(button->tag(), 10027);
  ASSERT_TRUE(driver.tap(button));
  ASSERT_EQ(source->taps.size(), 1u);
  EXPECT_EQ(source->taps[0], (VTSeatPoint{2, 3}));
}

// A reload on the same grid styles the standing buttons again: each still answers one tap with
// its point, a seat that went loses its button and one that came back gets a new one; another
// grid is built anew.
TEST_F(SeatChart, AReloadOnTheSameGridKeepsItsButtons) {
  auto chart = make(320, 240, {8, 10});
  auto kept = chart->buttonAtPoint({4, 5});
  auto going = chart->buttonAtPoint({2, 3});
  ASSERT_TRUE(kept && going);
  // The counter is reset so that only this reload's calls count: all 80 positions are configured,
  // row 0 and column 0 included.
  source->configures = 0;
  source->hasSeat = [](VTSeatPoint p) { return p.row > 0 && p.col > 0 && p != VTSeatPoint{2, 3}; };
  chart->reloadData();
  EXPECT_EQ(source->configures, 8 * 10);
  // The same pointer means the standing button was restyled, not rebuilt.
  EXPECT_EQ(chart->buttonAtPoint({4, 5}), kept);
  EXPECT_EQ(kept->superview(), chart->seatMatrixView().get());
  EXPECT_FALSE(chart->buttonAtPoint({2, 3}));
  EXPECT_EQ(going->superview(), nullptr);
  // 63 seats less the removed one gives 62.
  EXPECT_EQ(buttons(*chart), 7u * 9u - 1);
  EXPECT_EQ(guides(*chart), 2u);
  ASSERT_TRUE(driver.tap(kept));
  ASSERT_EQ(source->taps.size(), 1u);
  EXPECT_EQ(source->taps[0], (VTSeatPoint{4, 5}));

  source->hasSeat = [](VTSeatPoint p) { return p.row > 0 && p.col > 0; };
  chart->reloadData();
  auto back = chart->buttonAtPoint({2, 3});
  ASSERT_TRUE(back);
  EXPECT_NE(back, going);
  EXPECT_EQ(back->tag(), 10023);
  EXPECT_EQ(buttons(*chart), 7u * 9u);
  ASSERT_TRUE(driver.tap(back));
  ASSERT_EQ(source->taps.size(), 2u);
  EXPECT_EQ(source->taps[1], (VTSeatPoint{2, 3}));

  // A new size builds a new grid: 6 × 7 gives 5 × 6 = 30 buttons, and (4, 5) is tagged 10000 + 28
  // + 5 = 10033.
  source->size = {6, 7};
  chart->reloadData();
  EXPECT_EQ(kept->superview(), nullptr);
  EXPECT_EQ(buttons(*chart), 5u * 6u);
  ASSERT_TRUE(chart->buttonAtPoint({4, 5}));
  EXPECT_NE(chart->buttonAtPoint({4, 5}), kept);
  EXPECT_EQ(chart->buttonAtPoint({4, 5})->tag(), 10000 + 4 * 7 + 5);
}

TEST_F(SeatChart, LabelsFollowZoomAndScroll) {
  auto chart = make(320, 240, {8, 10});
  // The seat height is read before zooming, so it is the unscaled 20.
  const double h = chart->seatHeight();
  driver.zoom(chart->scrollView(), 2);
  EXPECT_FLOAT_EQ(chart->scrollScale(), 2);
  chart->scrollView()->setContentOffset({40, 30});
  auto label = chart->rowIndexViewLeft()->subviews()[3];
  // The fourth label sits at 3 × 20 × 4/3 × 2 − 30 = 130, is 40 tall, and is inset by 1.6, which
  // is 10 % of the 16-wide bar.
  EXPECT_NEAR(label->frame().origin.y, 3 * h * 4 / 3 * 2 - 30, 1e-3);
  EXPECT_NEAR(label->frame().size.height, h * 2, 1e-3);
  EXPECT_NEAR(label->frame().origin.x, 16 * 0.1, 1e-6);
  // A reload keeps the user's zoom.
  source->configures = 0;
  chart->reloadData();
  // The reload really ran, because configure was called, and the zoom of 2 still held.
  EXPECT_GT(source->configures, 0);
  EXPECT_DOUBLE_EQ(chart->scrollView()->zoomScale(), 2);
}

// A 30-row hall in the seat screen's chart: every row label shrinks until its whole text fits
// its label (no "…", no line running into the next row's), at the first zoom and zoomed in.
TEST_F(SeatChart, ThirtyRowLabelsShrinkToFit) {
  auto chart = make(320, 310, {30, 20});
  // Each label needs a display font of at least 1 point, and its single-line text must fit the
  // label's width and height within 1e-6.
  auto check = [&](const char* when) {
    for (auto& bar : {chart->rowIndexViewRight(), chart->rowIndexViewLeft()}) {
      ASSERT_EQ(bar->subviews().size(), 30u);
      for (auto& v : bar->subviews()) {
        auto label = std::dynamic_pointer_cast<Label>(v);
        ASSERT_TRUE(label);
        const Font font = label->displayFont();
        const Size text = textmeasure::singleLine(label->text(), font);
        EXPECT_GE(font.pointSize, 1) << when;
        EXPECT_LE(text.width, label->bounds().size.width + 1e-6) << when << " " << label->text();
        EXPECT_LE(text.height, label->bounds().size.height + 1e-6) << when << " " << label->text();
      }
    }
  };
  check("at the first zoom");
  chart->superview()->setBackgroundColor(Color::rgb(34, 34, 40));  // the seat screen's, for eyes
  const std::string dir = RG_SCREENS_DIR;
  // The snapshot folder, named by RG_SCREENS_DIR, is created before the window is written there.
  std::filesystem::create_directories(dir);
  Error error;
  EXPECT_TRUE(render::writeSnapshot(*driver.window(), dir + "/seating-30-rows.png", &error))
      << error.description;
  // The same check runs again at zoom 3, since label frames follow the zoom.
  driver.zoom(chart->scrollView(), 3);
  check("zoomed in");
}

TEST_F(SeatChart, FitAndMinimise) {
  // A 12 × 30 grid becomes 25 × 30, so the fit is 1000 / 288 ≈ 3.47.
  auto chart = make(320, 240, {12, 30});
  chart->adjustsScrollViewScaleToFitDefault();
  driver.advance(0.5);
  const float fit = chart->fitScale();
  EXPECT_FLOAT_EQ(chart->scrollScale(), fit);
  // 288 × fit = 1000, so the centred offset is (1000 − 288) / 2 = 356.
  EXPECT_NEAR(chart->scrollOffset().x, (288 * fit - 288) / 2, 1e-3);
  EXPECT_NEAR(chart->scrollView()->zoomScale(), fit, 1e-5);
  chart->adjustsScrollViewScaleToMinimize();
  driver.advance(0.5);
  EXPECT_FLOAT_EQ(chart->scrollScale(), 1);
  EXPECT_DOUBLE_EQ(chart->scrollView()->zoomScale(), 1);
}

TEST_F(SeatChart, GridsWithNothingToDraw) {
  // An empty grid draws no buttons, no guides and no row labels.
  auto empty = make(320, 240, {0, 0});
  EXPECT_EQ(buttons(*empty), 0u);
  EXPECT_EQ(guides(*empty), 0u);
  EXPECT_TRUE(empty->rowIndexViewRight()->subviews().empty());

  auto holes = make(320, 240, {4, 5});
  // The new rule goes to the second chart's source, the one made last.
  source->hasSeat = [](VTSeatPoint) { return false; };
  holes->reloadData();
  EXPECT_EQ(buttons(*holes), 0u);
  EXPECT_EQ(guides(*holes), 0u);
  // Rows keep their labels even though no seat is drawn.
  EXPECT_EQ(holes->rowIndexViewRight()->subviews().size(), 4u);

  // With zero height there is no aspect to fit, so no buttons are drawn.
  auto flat = make(320, 0, {4, 5});  // no height: no aspect to fit
  EXPECT_EQ(buttons(*flat), 0u);
}

TEST_F(SeatChart, ReloadWhileTheUserScrollsIsDropped) {
  auto chart = make(320, 240, {8, 10});
  driver.zoom(chart->scrollView(), 2);
  chart->scrollView()->drag({-30, 0});
  ASSERT_TRUE(chart->scrollView()->isDecelerating());
  source->configures = 0;
  chart->reloadData();
  // The reload during deceleration is dropped, not deferred: only the later explicit call
  // configures.
  EXPECT_EQ(source->configures, 0);
  driver.advance(1);
  chart->reloadData();
  EXPECT_GT(source->configures, 0);
}

TEST_F(SeatChart, RestyleOnePosition) {
  auto chart = make(320, 240, {8, 10});
  source->configures = 0;
  // Restyling one position configures exactly that button once.
  chart->reloadDataAtPoint({2, 2});
  EXPECT_EQ(source->configures, 1);
  // Neither call reaches configure: (0, 0) has no button, and (99, 99) lies outside the grid.
  chart->reloadDataAtPoint({0, 0});  // no button there
  chart->reloadDataAtPoint({99, 99});
  EXPECT_EQ(source->configures, 1);
  chart->changeLockSeatToSold({2, 2});
  EXPECT_EQ(source->soldLooks, 0);  // the data source has no such look
  source->sold = true;
  // Once sold has an answer, the look is asked for and counted.
  chart->changeLockSeatToSold({2, 2});
  EXPECT_EQ(source->soldLooks, 1);
}

}  // namespace
