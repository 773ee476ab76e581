/*
 * Builds the cinema schedule screen's views into a given root and hands back the pieces; small
 * accessors find some of them again by tag. build splits the root into a poster strip of fixed
 * height on top and a lower area that fills the rest. The poster strip holds the swipeable
 * posters, the film name and a detail button. The lower area holds a date strip that scrolls
 * sideways and, under it, the show table. The today and tomorrow buttons each sit inside a holder
 * view, so todayButton and tomorrowButton search those holders by tag. listHeight picks the table
 * height from the screen height and whether the poster strip is shown.
 */
#include "src/catalogue/VTCinemaScheduleViews.h"

#include "platform/ui/Window.h"
#include "src/Utility/VTSectionMenuHost.h"
#include "src/catalogue/VTCinemaScheduleRows.h"

using namespace rg;

VTCinemaScheduleViews VTCinemaScheduleViews::build(const std::shared_ptr<View>& root) {
  VTCinemaScheduleViews v;
  // Both sizes are read once from the root's bounds, and every frame below is a fixed number
  // derived from them.
  const double w = root->bounds().size.width, h = root->bounds().size.height;

  v.posterArea = View::make(Rect{0, 0, w, kStripHeight});
  v.posterArea->setTag(101);
  v.posterArea->setClipsToBounds(true);
  v.posterArea->setBackgroundColor(Color::rgb(18, 19, 25));
  root->addSubview(v.posterArea);
  // The posters span y 6 to 122, just above the info button at 120 and the name label at 124.
  v.swipeView = std::make_shared<SwipeView>(Rect{0, 6, w, 116});
  v.swipeView->setAccessibilityIdentifier("cinemaSchedule.posters");
  v.posterArea->addSubview(v.swipeView);
  v.filmNameLabel = std::make_shared<Label>(Rect{40, 124, w - 80, 22});
  v.filmNameLabel->setTag(0);
  v.filmNameLabel->setFont(Font::boldSystemFont(15));
  v.filmNameLabel->setTextColor(Color::white());
  v.filmNameLabel->setTextAlignment(TextAlignment::Center);
  v.filmNameLabel->setAccessibilityIdentifier("cinemaSchedule.filmName");
  v.posterArea->addSubview(v.filmNameLabel);
  // The button is pinned to the right edge: with w = 320 it spans x 276 to 310. The label runs
  // from 40 to w - 40, so the centred name stays clear of it.
  v.filmInfoButton = std::make_shared<Button>(Rect{w - 44, 120, 34, 30});
  v.filmInfoButton->setTitle("详情");
  v.filmInfoButton->titleLabel()->setFont(Font::systemFont(12));
  v.filmInfoButton->setTitleColor(Color::rgb(255, 196, 64));
  v.filmInfoButton->setAccessibilityIdentifier("cinemaSchedule.filmInfo");
  v.posterArea->addSubview(v.filmInfoButton);

  // The lower area starts where the 150-high poster strip ends. Clipping keeps its content from
  // drawing over the strip.
  v.lowerArea = View::make(Rect{0, kStripHeight, w, h - kStripHeight});
  v.lowerArea->setTag(102);
  v.lowerArea->setClipsToBounds(true);
  root->addSubview(v.lowerArea);
  auto strip = std::make_shared<ScrollView>(Rect{0, 0, w, kDateStripHeight});
  strip->setBackgroundColor(Color::rgb(36, 38, 48));
  strip->setShowsHorizontalScrollIndicator(false);
  strip->setAccessibilityIdentifier("cinemaSchedule.dates");
  v.lowerArea->addSubview(strip);
  v.dateTimeAreaScrollView = strip;
  // A 3-point bar near the strip's bottom, starting under today's holder at x 3 and one holder
  // wide (75).
  auto markerView = View::make(Rect{3, kDateStripHeight - 4, 75, 3});
  markerView->setTag(kMarkerTag);
  markerView->setBackgroundColor(Color::rgb(217, 51, 56));
  strip->addSubview(markerView);
  // Each holder is a 75-wide column of the date strip, and the button gets the tag that
  // todayButton and tomorrowButton look up, so the two must stay in step. The disabled state shows
  // the highlight colour, so the chosen date can be shown by disabling its button.
  auto holder = [&](double x, int tag, const std::string& title) {
    auto hv = View::make(Rect{x, 0, 75, kDateStripHeight - 4});
    auto b = std::make_shared<Button>(Rect{0, 0, 75, 24});
    b->setTag(tag);
    b->setAccessibilityIdentifier(tag == kTodayTag ? "cinemaSchedule.today"
                                                   : "cinemaSchedule.tomorrow");
    b->setTitle(title);
    b->setTitleColor(Color::white());
    b->setTitleColor(Color::rgb(255, 196, 64), ControlStateDisabled);
    b->titleLabel()->setFont(Font::boldSystemFont(14));
    hv->addSubview(b);
    strip->addSubview(hv);
    return hv;
  };
  // Holders sit at x 3 and 83: 75 wide each, with a 5-point gap.
  v.todayHolder = holder(3, kTodayTag, "今天");
  v.tomorrowHolder = holder(83, kTomorrowTag, "明天");
  // Captions: today and tomorrow under their buttons; the next two kept for the strip's set.
  const double captionX[] = {3, 83, 0, 0};
  // Captions are tagged kCaptionTag to kCaptionTag + 3 in this order. The last two start hidden at
  // x 0, to be placed later. Turning off interaction lets taps pass through to the buttons under
  // them.
  for (int i = 0; i < 4; ++i) {
    auto l = std::make_shared<Label>(Rect{captionX[i], 22, 75, 16});
    l->setTag(kCaptionTag + i);
    l->setFont(Font::systemFont(11));
    l->setTextColor(Color::rgb(180, 180, 188));
    l->setTextAlignment(TextAlignment::Center);
    strip->addSubview(l);
    l->setUserInteractionEnabled(false);
    if (i >= 2) l->setHidden(true);
  }
  // Starts at 163, after the second holder (83 + 75 + 5), with zero width, so later date buttons
  // can be added into it.
  v.dateButtonsView = View::make(Rect{163, 0, 0, kDateStripHeight - 4});
  strip->addSubview(v.dateButtonsView);

  // Sized for the case with the poster strip shown, starting under the date strip.
  v.table = std::make_shared<TableView>(Rect{0, kDateStripHeight, w, listHeight(true)});
  v.table->setBackgroundColor(Color::clear());
  v.table->setSeparatorColor(Color::rgb(50, 52, 62));
  v.table->registerCell(VTCinemaScheduleRows::kFilmCell, VTCinemaScheduleRows::makeFilmCell);
  v.table->registerCell(VTCinemaScheduleRows::kAllCell, VTCinemaScheduleRows::makeAllCell);
  v.table->setAccessibilityIdentifier("cinemaSchedule.table");
  v.lowerArea->addSubview(v.table);
  VTSectionMenuHost::makeRoomForButton(*v.table);
  return v;
}

std::shared_ptr<Button> VTCinemaScheduleViews::todayButton() const {
  // Gives null when the holder has no view with that tag or that view is not a Button.
  return std::dynamic_pointer_cast<Button>(todayHolder->viewWithTag(kTodayTag));
}

std::shared_ptr<Button> VTCinemaScheduleViews::tomorrowButton() const {
  return std::dynamic_pointer_cast<Button>(tomorrowHolder->viewWithTag(kTomorrowTag));
}

std::shared_ptr<View> VTCinemaScheduleViews::marker() const {
  return dateTimeAreaScrollView->viewWithTag(kMarkerTag);
}

double VTCinemaScheduleViews::listHeight(bool stripShown) {
  // An application frame taller than 460 points counts as tall. With the strip shown that gives
  // 280 rather than 200; folded away it gives 450 rather than 360.
  const bool tall = Screen::main().applicationFrame().size.height > 460;
  if (stripShown) return tall ? 280 : 200;
  return tall ? 450 : 360;
}
