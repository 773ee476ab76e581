#pragma once
// The views of one cinema's schedule: the poster strip with the chosen film's name and its
// detail button over the lower area, which holds the date strip (today and tomorrow with their
// captions, a marker under the chosen date, and room for the later dates) and the show list.
// The screen builds them once into its view and keeps them; folding the strip away gives the
// list the whole view.
#include <memory>

#include "platform/kits/SwipeView.h"
#include "platform/ui/Control.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"

struct VTCinemaScheduleViews {
  static constexpr double kStripHeight = 150;
  static constexpr double kDateStripHeight = 44;
  static constexpr int kTodayTag = 240, kTomorrowTag = 241;
  static constexpr int kCaptionTag = 244;  // four captions, today's first
  static constexpr int kMarkerTag = 248;

  std::shared_ptr<rg::View> posterArea, lowerArea, dateButtonsView, todayHolder, tomorrowHolder;
  std::shared_ptr<rg::SwipeView> swipeView;
  std::shared_ptr<rg::Label> filmNameLabel;
  std::shared_ptr<rg::Button> filmInfoButton;
  std::shared_ptr<rg::ScrollView> dateTimeAreaScrollView;
  std::shared_ptr<rg::TableView> table;

  // Builds the views into `root`, sized to it; the list's cells are registered.
  static VTCinemaScheduleViews build(const std::shared_ptr<rg::View>& root);

  std::shared_ptr<rg::Button> todayButton() const;
  std::shared_ptr<rg::Button> tomorrowButton() const;
  std::shared_ptr<rg::View> marker() const;
  // The list's height under the date strip, with the poster strip shown or folded away.
  static double listHeight(bool stripShown);
};
