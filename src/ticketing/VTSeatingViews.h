#pragma once
// The views of seat selection: the bar with the back button, the film and the schedule button;
// the cinema, show time and section button; the screen's label; the seat chart with its zoom
// button; the chosen seats' chips and the next button; and the section pop-over over a cover.
// The screen builds them once as its view and keeps them.
#include <memory>

#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "src/ticketing/VTSeatChartView.h"

struct VTSeatingViews {
  static constexpr int kSectionContainerTag = 240;  // the pop-over's list of sections

  std::shared_ptr<rg::View> root;
  std::shared_ptr<rg::ImageView> navImageView;
  std::shared_ptr<rg::Label> filmTitleLabel, cinemaNameLabel, dateTimeLabel, screenLabel;
  std::shared_ptr<VTSeatChartView> seatChartView;
  std::shared_ptr<rg::ScrollView> selectedSeatsView;
  std::shared_ptr<rg::Button> sectionButton, seatSizeButton, nextButton, scheduleButton;
  std::shared_ptr<rg::View> popoverView, coverView;

  // Builds the views, screen-sized, with `back` (the screen's back button) in the bar.
  static VTSeatingViews build(const std::shared_ptr<rg::Button>& back);
};
