/*
 * Builds the seat selection screen's views in code, every frame derived from the main screen's
 * size: a 64-point bar, the show details and section button, the screen's label, the seat chart
 * with its zoom button, the chips strip and the next button. The cover and the section pop-over
 * are added last, so they sit above the rest. No actions are attached here; build only creates,
 * styles and places the views.
 */
#include "src/ticketing/VTSeatingViews.h"

#include "platform/ui/Window.h"

using namespace rg;

namespace {

// A clear background lets each label show what lies under it; the screen's label replaces it
// afterwards with its own.
std::shared_ptr<Label> makeLabel(const Rect& frame, double size, Color color,
                                 TextAlignment alignment) {
  auto l = std::make_shared<Label>(frame);
  l->setFont(Font::systemFont(size));
  l->setTextColor(color);
  l->setTextAlignment(alignment);
  l->setBackgroundColor(Color::clear());
  return l;
}

}  // namespace

VTSeatingViews VTSeatingViews::build(const std::shared_ptr<Button>& back) {
  VTSeatingViews v;
  // Frames below come from the screen's width w and height h at build time; on a 320 by 568 screen
  // the chart spans y 136 to 444 and the next button ends 20 points above the bottom.
  const Rect screen = Screen::main().bounds();
  const double w = screen.size.width, h = screen.size.height;
  auto root = std::make_shared<View>(screen);
  root->setBackgroundColor(Color::rgb(34, 34, 40));
  v.root = root;

  v.navImageView = std::make_shared<ImageView>(Rect{0, 0, w, 64});
  v.navImageView->setAutoresizingMask(AutoresizingFlexibleWidth);
  root->addSubview(v.navImageView);
  // The back button fills the bar's lower 44 points, the band the film title shares, which leaves
  // 50 points either side of the title for the back and schedule buttons.
  back->setFrame({4, 20, 44, 44});
  back->setImageEdgeInsets({0, 0, 0, 0});  // no navigation bar here to make room in
  root->addSubview(back);
  v.filmTitleLabel = makeLabel({50, 20, w - 100, 44}, 17, Color::white(), TextAlignment::Center);
  v.filmTitleLabel->setAdjustsFontSizeToFitWidth(true);
  root->addSubview(v.filmTitleLabel);
  v.scheduleButton = std::make_shared<Button>(Rect{w - 54, 27, 48, 30});
  v.scheduleButton->setTitle(std::string("场次"));
  v.scheduleButton->titleLabel()->setFont(Font::systemFont(14));
  v.scheduleButton->setTitleColor(Color::white());
  v.scheduleButton->setAccessibilityIdentifier("seating.schedule");
  root->addSubview(v.scheduleButton);

  v.cinemaNameLabel = makeLabel({10, 68, w - 120, 20}, 14, Color::white(), TextAlignment::Left);
  v.dateTimeLabel = makeLabel({10, 88, w - 120, 18}, 12, Color::white(0.8), TextAlignment::Left);
  root->addSubview(v.cinemaNameLabel);
  root->addSubview(v.dateTimeLabel);
  v.sectionButton = std::make_shared<Button>(Rect{w - 104, 70, 96, 30});
  v.sectionButton->setTitleColor(Color::white());
  v.sectionButton->titleLabel()->setFont(Font::systemFont(13));
  v.sectionButton->titleLabel()->setAdjustsFontSizeToFitWidth(true);
  v.sectionButton->setBackgroundColor(Color::white(1, 0.12));
  v.sectionButton->layer().cornerRadius = 4;
  v.sectionButton->setAccessibilityIdentifier("seating.section");
  root->addSubview(v.sectionButton);

  v.screenLabel =
      makeLabel({40, 112, w - 80, 18}, 11, Color::rgb(60, 60, 66), TextAlignment::Center);
  v.screenLabel->setBackgroundColor(Color::white(0.85));
  v.screenLabel->layer().cornerRadius = 9;
  v.screenLabel->setAdjustsFontSizeToFitWidth(true);
  root->addSubview(v.screenLabel);

  // The chart takes what is left between the 136 points above it and the 124 points of chips and
  // next button below, and grows with the view through its autoresizing mask.
  v.seatChartView = VTSeatChartView::create({0, 136, w, h - 136 - 124});
  v.seatChartView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->addSubview(v.seatChartView);
  // At h - 156 and 30 high, the zoom button ends 2 points above the chart's bottom at h - 124, in
  // its lower right corner; flexible top and left margins keep it there on resizing.
  v.seatSizeButton = std::make_shared<Button>(Rect{w - 52, h - 120 - 36, 44, 30});
  v.seatSizeButton->setTitle(std::string("放大"));
  v.seatSizeButton->setTitle(std::string("缩小"), ControlStateSelected);
  v.seatSizeButton->titleLabel()->setFont(Font::systemFont(12));
  v.seatSizeButton->setTitleColor(Color::white());
  v.seatSizeButton->setBackgroundColor(Color::white(0, 0.45));
  v.seatSizeButton->layer().cornerRadius = 4;
  v.seatSizeButton->setAutoresizingMask(AutoresizingFlexibleTopMargin |
                                        AutoresizingFlexibleLeftMargin);
  v.seatSizeButton->setAccessibilityIdentifier("seating.zoom");
  root->addSubview(v.seatSizeButton);

  v.selectedSeatsView = std::make_shared<ScrollView>(Rect{0, h - 116, w, 38});
  v.selectedSeatsView->setAutoresizingMask(AutoresizingFlexibleTopMargin |
                                           AutoresizingFlexibleWidth);
  v.selectedSeatsView->setShowsHorizontalScrollIndicator(false);
  v.selectedSeatsView->setBackgroundColor(Color::white(0, 0.25));
  root->addSubview(v.selectedSeatsView);
  v.nextButton = std::make_shared<Button>(Rect{10, h - 64, w - 20, 44});
  v.nextButton->setTitle(std::string("下一步"));
  v.nextButton->titleLabel()->setFont(Font::boldSystemFont(17));
  v.nextButton->setTitleColor(Color::white());
  v.nextButton->setBackgroundColor(Color::rgb(217, 51, 56));
  v.nextButton->layer().cornerRadius = 6;
  v.nextButton->setAutoresizingMask(AutoresizingFlexibleTopMargin | AutoresizingFlexibleWidth);
  root->addSubview(v.nextButton);

  v.coverView = std::make_shared<View>(screen);
  v.coverView->setBackgroundColor(Color::white(0, 0.35));
  v.coverView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
  root->addSubview(v.coverView);
  // The pop-over starts 48 high: a 40-point section list inset 4 points top and bottom. The list's
  // flexible height makes it follow when the pop-over's height changes, and clipping hides what
  // does not fit.
  v.popoverView = std::make_shared<View>(Rect{w - 112, 102, 112, 48});
  v.popoverView->setBackgroundColor(Color::rgb(48, 48, 56));
  v.popoverView->layer().cornerRadius = 4;
  v.popoverView->setClipsToBounds(true);
  auto container = std::make_shared<View>(Rect{0, 4, 112, 40});
  container->setTag(kSectionContainerTag);
  container->setAutoresizingMask(AutoresizingFlexibleHeight);
  v.popoverView->addSubview(container);
  root->addSubview(v.popoverView);
  return v;
}
