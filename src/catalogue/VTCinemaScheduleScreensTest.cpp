// One cinema's schedule through the driver on the manual clock against the sandbox: both views
// and their rows, a cinema without films, the day-part marks, shut rows, retries and the hand-off
// to seat selection with the show drawer beside it.
#include "platform/render/Script.h"
#include "platform/render/WindowHost.h"
#include "platform/testing/AnswerRewritingTransport.h"
#include "src/catalogue/testing/ScheduleScreenTest.h"

using namespace rg;
using rg::testing::UIDriver;
using namespace scheduletest;

namespace {

// ---- cinema schedule ---------------------------------------------------------------------------

TEST_F(ScheduleTest, CinemaScheduleOfACinemaWithoutFilmsSaysSoInWords) {
  at(0, "10:00");
  auto s = pushCinema("103", "1003", "银幕港番禺影城");
  ASSERT_TRUE(driver->runUntil([&] { return s->huds().empty() && s->rightButton()->isEnabled(); }));
  EXPECT_TRUE(driver->findByText("该影院暂无上映影片")) << driver->describe();
  EXPECT_FALSE(driver->findByText("成功"));
  EXPECT_TRUE(s->films().empty());
  EXPECT_EQ(s->filmScheduleTableView()->numberOfRowsInSection(0), 0);
}

TEST_F(ScheduleTest, CinemaScheduleViewsAndTheirRows) {
  at(0, "10:00");
  auto s = openCinema();
  EXPECT_EQ(s->title(), "银幕港天河影城");
  EXPECT_EQ(s->cinemaTitle()->text(), "银幕港天河影城");
  ASSERT_EQ(s->films().size(), 4u);
  EXPECT_TRUE(s->rightButton()->isEnabled());
  EXPECT_EQ(s->filmNameLabel()->text(), "星际归途");
  EXPECT_FALSE(s->todayButton()->isEnabled());
  EXPECT_EQ(s->laterButtons().size(), 3u);
  EXPECT_EQ(s->dateTimeAreaScrollView()->contentSize().width,
            s->dateButtonsView()->frame().origin.x + 240 + 10);
  auto rows = cinemaRows(s);
  EXPECT_EQ(rows.size(), 5u);  // 09:30 has started
  EXPECT_EQ(rows.front().first, "10:30");
  auto table = s->filmScheduleTableView();
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).size.height, 70);
  EXPECT_EQ(table->frame().size.height, 280);
  // The stored list was shortened to what is shown.
  ASSERT_TRUE(s->filmRows());
  EXPECT_EQ(s->filmRows()->size(), 5u);
  table->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::Top, false);
  driver->settle();
  auto cell = table->cellForRowAtIndexPath({0, 0});
  auto text = [&](int tag) {
    return std::dynamic_pointer_cast<Label>(cell->viewWithTag(tag))->text();
  };
  EXPECT_EQ(text(242), "3D IMAX");
  EXPECT_EQ(text(243), "￥45.00");
  EXPECT_EQ(text(246), "-12:38");
  EXPECT_EQ(text(244), "1号厅");
  snapshot(*driver->window(), "schedule-cinema");

  // All films by time: the strip folds away and every film's shows come.
  ASSERT_TRUE(driver->tap(s->rightButton()));
  ASSERT_TRUE(driver->runUntil([&] { return s->huds().empty() && !s->allFilmShows().empty(); }));
  driver->advance(0.5);
  EXPECT_FALSE(s->isShow());
  EXPECT_EQ(s->swipeView()->superview()->frame(), (Rect{0, 0, 0, 0}));
  EXPECT_EQ(table->frame().size.height, 450);
  EXPECT_EQ(s->allFilmShows().size(), 8u);
  EXPECT_EQ(table->numberOfRowsInSection(0), 8);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).size.height, 108);
  table->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::Top, false);
  driver->settle();
  cell = table->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(text(202), "星际归途");
  EXPECT_EQ(text(207), "3D");
  EXPECT_EQ(imageName(s->rightButton()->imageForState(ControlStateNormal)), "filmSortWitchName");
  snapshot(*driver->window(), "schedule-cinema-all-films");
  // A date of the all-films view is fetched once, then read.
  ASSERT_TRUE(driver->tap(s->tomorrowButton()));
  ASSERT_TRUE(driver->runUntil([&] { return s->allFilmShowsDic().count(day(1)) == 1; }));
  driver->advance(0.5);
  EXPECT_EQ(table->numberOfRowsInSection(0), 12);
  const size_t searches = requests("qrySearchShow");
  ASSERT_TRUE(driver->tap(s->todayButton()));
  driver->advance(0.5);
  EXPECT_EQ(requests("qrySearchShow"), searches);
  EXPECT_EQ(table->numberOfRowsInSection(0), 8);
  // Back to film by film: asked again.
  ASSERT_TRUE(driver->tap(s->rightButton()));
  ASSERT_TRUE(driver->runUntil(
      [&] { return requests("qrySearchShow") == searches + 1 && s->huds().empty(); }));
  driver->advance(0.5);
  EXPECT_TRUE(s->isShow());
  EXPECT_EQ(table->frame().size.height, 280);
  EXPECT_EQ(table->numberOfRowsInSection(0), 5);
}

// The poster strip moves for a drag that starts anywhere on it: on the posters beside the current
// one, by the finger and by the script's swipe. Each film it comes to is the chosen one, its
// shows listed.
TEST_F(ScheduleTest, CinemaSchedulePosterStripMovesForADragAnywhereOnIt) {
  at(0, "10:00");
  auto s = openCinema();
  ASSERT_EQ(s->films().size(), 4u);
  auto strip = s->swipeView();
  auto showsOf = [&](int index) {
    SCOPED_TRACE(index);
    const auto& film = s->films()[static_cast<size_t>(index)];
    ASSERT_TRUE(driver->runUntil([&] {
      return s->huds().empty() && s->filmRows() && !s->filmRows()->empty();
    })) << driver->describe();
    driver->advance(0.5);
    EXPECT_EQ(strip->currentItemIndex(), index);
    EXPECT_EQ(s->filmNameLabel()->text(), vtschedule::attr(film, "^name"));
    for (const auto& show : *s->filmRows())
      EXPECT_EQ(vtschedule::attr(show, "film.^filmUId"), vtschedule::attr(film, "^id"));
    EXPECT_EQ(s->filmScheduleTableView()->numberOfRowsInSection(0),
              static_cast<int>(s->filmRows()->size()));
  };
  // The poster on the right, one poster's width to the left; the one on the left, back.
  ASSERT_TRUE(driver->drag(strip->itemViewAtIndex(1), {-92, 0}));
  showsOf(1);
  ASSERT_TRUE(driver->drag(strip->itemViewAtIndex(0), {92, 0}));
  showsOf(0);

  // The script's swipe across the strip (a quarter of its width each side of the middle, on the
  // posters beside the current one): two posters on.
  render::WindowHost host(driver->window());
  render::ScriptEnvironment env;
  env.window = driver->window();
  env.tap = [&](Point p) { return host.tap(p); };
  env.swipe = [&](Point from, Point to, double seconds) {
    host.touchBegan(from.x, from.y);
    for (int i = 1; i <= 6; ++i) {
      driver->advance(seconds / 6);
      host.touchMoved(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6);
    }
    host.touchEnded(to.x, to.y);
  };
  env.wait = [&](double seconds) { driver->advance(seconds); };
  env.waitUntil = [&](const std::function<bool()>& condition, double seconds) {
    return driver->runUntil(condition, seconds);
  };
  auto steps = render::parseScript("swipe left @cinemaSchedule.posters\n");
  ASSERT_TRUE(steps);
  auto error = render::runScript(*steps, env);
  ASSERT_FALSE(error) << error->description;
  showsOf(2);
}

TEST_F(ScheduleTest, CinemaScheduleMarksTheDayParts) {
  at(0, "10:00");
  auto s = openCinema();
  // A film with no show today: the no-data reload view.
  s->swipeView()->setCurrentItemIndex(3);
  ASSERT_TRUE(driver->runUntil(
      [&] { return s->huds().empty() && s->filmShowDatesDic().count("疾速追踪"); }));
  driver->advance(0.5);
  EXPECT_EQ(s->filmNameLabel()->text(), "疾速追踪");
  ASSERT_TRUE(s->reloadView());
  EXPECT_FALSE(s->reloadView()->isHidden());
  EXPECT_EQ(s->laterButtons().size(), 1u);
  EXPECT_EQ(s->dateTimeAreaScrollView()->contentSize(), s->dateTimeAreaScrollView()->bounds().size);
  ASSERT_TRUE(driver->tap(s->tomorrowButton()));
  ASSERT_TRUE(driver->runUntil([&] { return s->filmRows() && s->huds().empty(); }));
  driver->advance(0.5);
  EXPECT_FALSE(s->tomorrowButton()->isEnabled());
  EXPECT_TRUE(s->todayButton()->isEnabled());
  auto rows = cinemaRows(s);
  ASSERT_EQ(rows.size(), 5u);
  struct Mark {
    std::string time;
    bool icon;
    std::string iconImage, line;
  };
  const std::vector<Mark> marks = {
      {"12:59", true, "FilmScheduleMorning", "FilmScheduleYellowLine"},
      {"13:00", true, "FilmScheduleAfternoon", "FilmScheduleYellowLine"},
      {"17:59", false, "", "FilmScheduleYellowLine"},
      {"18:00", true, "FilmScheduleNight", "FilmScheduleBlueLine"},
      {"00:30", false, "", "FilmScheduleBlueLine"},
  };
  auto table = s->filmScheduleTableView();
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(marks[r].time);
    table->scrollToRowAtIndexPath({0, r}, TableViewScrollPosition::Middle, false);
    driver->settle();
    auto cell = table->cellForRowAtIndexPath({0, r});
    ASSERT_TRUE(cell);
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(cell->viewWithTag(240))->text(), marks[r].time);
    auto icon = std::dynamic_pointer_cast<ImageView>(cell->contentView()->viewWithTag(247));
    auto line = std::dynamic_pointer_cast<ImageView>(cell->contentView()->viewWithTag(248));
    EXPECT_EQ(!icon->isHidden(), marks[r].icon);
    if (marks[r].icon) {
      EXPECT_EQ(imageName(icon->image()), marks[r].iconImage);
      EXPECT_EQ(line->frame().origin.y, 3 + icon->frame().size.height + 3);
    } else {
      EXPECT_EQ(line->frame(), (Rect{9, 0, 1, 70}));
    }
    EXPECT_EQ(imageName(line->image()), marks[r].line);
  }
  EXPECT_EQ(std::dynamic_pointer_cast<ImageView>(
                table->cellForRowAtIndexPath({0, 4})->contentView()->viewWithTag(247))
                ->isHidden(),
            true);
  // Another film takes the date back to today.
  s->swipeView()->setCurrentItemIndex(0);
  driver->advance(0.5);
  EXPECT_FALSE(s->todayButton()->isEnabled());
  EXPECT_TRUE(s->tomorrowButton()->isEnabled());
  EXPECT_EQ(s->filmNameLabel()->text(), "星际归途");
}

// A film list loaded again (more than 12 hours after the last) starts at its first film, and the
// poster strip goes there with it: the name, the strip and the list are of one film.
TEST_F(ScheduleTest, CinemaScheduleReloadedListTakesTheStripToTheChosenFilm) {
  at(0, "07:00");
  auto s = openCinema();
  ASSERT_GE(s->films().size(), 2u);
  const std::string first = vtschedule::attr(s->films()[0], "^name");
  const std::string second = vtschedule::attr(s->films()[1], "^name");
  s->swipeView()->setCurrentItemIndex(1);
  ASSERT_TRUE(
      driver->runUntil([&] { return s->huds().empty() && s->filmShowDatesDic().count(second); }));
  driver->advance(0.5);
  ASSERT_EQ(s->filmNameLabel()->text(), second);

  // Away to the cinema's details, and back after 12 hours and a minute: the new list, its first
  // film's dates, then that film's shows.
  awayAndBack(s, 12 * 3600 + 60);
  EXPECT_EQ(s->swipeView()->currentItemIndex(), 0);
  EXPECT_EQ(s->filmNameLabel()->text(), first);
  EXPECT_TRUE(!s->reloadView() || s->reloadView()->isHidden());
  EXPECT_EQ(cinemaRows(s), (std::vector<std::pair<std::string, bool>>{
                               {"20:00", true}, {"20:10", true}, {"21:45", true}}));
}

// A film list loaded again (more than 12 hours after the last) is a new current film: the date
// goes back to today as it is now, today's button disabled and the captions written anew, and
// the list shown is that of today, in either view.
TEST_F(ScheduleTest, CinemaScheduleListLoadedAgainStartsAtTodayAsOfNow) {
  struct Case {
    const char* name;
    int openDay;
    std::string openAt;
    bool chooseTomorrow, allFilms;
    double awaySeconds;
    int backDay;
    std::vector<std::pair<std::string, bool>> rows;  // film by film
  } cases[] = {
      {"tomorrow chosen at 07:00, back 12 h 1 min later",
       0,
       "07:00",
       true,
       false,
       12 * 3600 + 60,
       0,
       {{"20:00", true}, {"20:10", true}, {"21:45", true}}},
      {"opened at 22:00, back at 10:30 the next day",
       0,
       "22:00",
       false,
       false,
       12.5 * 3600,
       1,
       {{"15:00", true}, {"16:00", true}, {"19:30", true}}},
      {"all films, opened at 22:00, back at 10:30 the next day",
       0,
       "22:00",
       false,
       true,
       12.5 * 3600,
       1,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    at(c.openDay, c.openAt);
    auto s = openCinema();
    if (c.chooseTomorrow) {
      ASSERT_TRUE(driver->tap(s->tomorrowButton()));
      ASSERT_TRUE(driver->runUntil([&] { return s->huds().empty() && s->filmRows(); }));
      driver->advance(0.5);
      ASSERT_FALSE(s->tomorrowButton()->isEnabled());
      ASSERT_EQ(VTCinemaScheduleViewController::convertDateToStringWithDate(s->selectedDate()),
                day(c.openDay + 1));
    }
    if (c.allFilms) {
      ASSERT_TRUE(driver->tap(s->rightButton()));
      ASSERT_TRUE(driver->runUntil([&] { return s->huds().empty() && !s->isShow(); }));
      driver->advance(0.5);
    }

    awayAndBack(s, c.awaySeconds);
    if (HasFatalFailure()) return;

    EXPECT_EQ(VTCinemaScheduleViewController::convertDateToStringWithDate(s->selectedDate()),
              day(c.backDay));
    EXPECT_FALSE(s->todayButton()->isEnabled());
    EXPECT_TRUE(s->tomorrowButton()->isEnabled());
    EXPECT_EQ(s->marker()->frame().origin.x, 3);
    for (int i = 0; i < 4; ++i) {
      auto caption = std::dynamic_pointer_cast<Label>(
          s->dateTimeAreaScrollView()->viewWithTag(VTCinemaScheduleViews::kCaptionTag + i));
      ASSERT_TRUE(caption);
      EXPECT_EQ(caption->text(),
                day(c.backDay + i).substr(5, 2) + "月" + day(c.backDay + i).substr(8, 2) + "日")
          << i;
    }
    EXPECT_TRUE(!s->reloadView() || s->reloadView()->isHidden());
    if (c.allFilms) {
      EXPECT_FALSE(s->isShow());
      // The day's shows (and the night's after midnight), none of the day the screen opened on.
      ASSERT_FALSE(s->allFilmShows().empty());
      EXPECT_EQ(vtschedule::attr(s->allFilmShows().front(), "^date"), day(c.backDay));
      for (const auto& show : s->allFilmShows())
        EXPECT_NE(vtschedule::attr(show, "^date"), day(c.openDay));
      EXPECT_EQ(s->filmScheduleTableView()->numberOfRowsInSection(0),
                static_cast<int>(s->allFilmShows().size()));
    } else {
      EXPECT_EQ(cinemaRows(s), c.rows);
    }
  }
}

TEST_F(ScheduleTest, CinemaScheduleShutsShowsPastTheCutOffAndHandsOver) {
  at(0, "19:40");
  auto s = openCinema();
  auto rows = cinemaRows(s);
  EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{
                      {"20:00", false}, {"20:10", true}, {"21:45", true}}));
  auto table = s->filmScheduleTableView();
  table->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::Top, false);
  driver->settle();
  auto shut = table->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(
      imageName(
          std::dynamic_pointer_cast<ImageView>(shut->contentView()->viewWithTag(245))->image()),
      "CinemaScheduleHallIcon_gray");
  EXPECT_FALSE(std::dynamic_pointer_cast<Label>(shut->viewWithTag(240))->isEnabled());
  driver->tapRow(table, {0, 0});
  driver->advance(0.6);
  EXPECT_EQ(nav->topViewController(), s);

  ASSERT_TRUE(driver->tapRow(table, {0, 1}));
  auto container = pushedContainer();
  auto seating = seatingOf(container);
  auto drawer = drawerOf(container);
  ASSERT_TRUE(seating && drawer);
  auto order = seating->order();
  EXPECT_EQ(order->filmUId, "U001");
  EXPECT_EQ(order->cinemaId, "101");
  EXPECT_EQ(order->cinemaLinkId, "1001");
  EXPECT_EQ(order->showTime, "2010");
  EXPECT_EQ(order->ticketFeeType, "T");
  EXPECT_EQ(order->ticketFee, 200);
  EXPECT_EQ(order->sectionId, "01");
  EXPECT_EQ(seating->cinemaConfig(), s->cinemaConfig());
  EXPECT_EQ(drawer->shows().size(), 3u);
  EXPECT_EQ(drawer->selectedIndex(), 1);
  ASSERT_TRUE(driver->runUntil([&] { return seating->hasPlan(); }));
}

// The hand-off reads the cinema's fee as the confirmation does, by the reader of prices: the order
// carries its amount, or no amount and the text that names none (refused when it comes to paying).
TEST_F(ScheduleTest, CinemaScheduleHandsOverTheFeeReadAsPricesAre) {
  at(0, "19:40");
  struct Case {
    const char* fee;  // cinema 1001's fee of 2.00 per ticket, written so
    int64_t cents;
    std::optional<std::string> unreadable;
  } cases[] = {
      {"3.5E0", 350, std::nullopt},
      {".5", 50, std::nullopt},
      {"3.505", 0, "3.505"},
      {"-2", 0, "-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fee);
    rg::net::HttpClient::shared().setTransport(rg::testing::AnswerRewritingTransport::elementText(
        counting, "qryCinemaConfig", "ticketFee", "2.00", c.fee));
    auto s = openCinema();
    ASSERT_TRUE(driver->tapRow(s->filmScheduleTableView(), {0, 2}));  // 21:45, far from its cut-off
    auto seating = seatingOf(pushedContainer());
    ASSERT_TRUE(seating);
    EXPECT_EQ(seating->order()->ticketFee, c.cents);
    EXPECT_EQ(seating->order()->unreadableTicketFee, c.unreadable);
    EXPECT_EQ(seating->order()->ticketFeeType, "T");
    ASSERT_TRUE(driver->runUntil([&] { return seating->hasPlan(); }));
  }
  rg::net::HttpClient::shared().setTransport(counting);
}

TEST_F(ScheduleTest, CinemaScheduleAllFilmsHandsOverTheFilmsShowsOnly) {
  at(0, "10:00");
  auto s = openCinema();
  ASSERT_TRUE(driver->tap(s->rightButton()));
  ASSERT_TRUE(driver->runUntil([&] { return s->huds().empty() && !s->allFilmShows().empty(); }));
  driver->advance(0.5);
  // Today's rows by time: 10:30 F001, 14:00 F002, 16:00 F001, 19:30 F003, 20:00 F001, ...
  int row = -1;
  for (size_t i = 0; i < s->allFilmShows().size(); ++i)
    if (vtschedule::attr(s->allFilmShows()[i], "^time") == "1600") row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  ASSERT_TRUE(driver->tapRow(s->filmScheduleTableView(), {0, row}));
  auto drawer = drawerOf(pushedContainer());
  ASSERT_TRUE(drawer);
  std::vector<std::string> times;
  for (const auto& show : drawer->shows()) times.push_back(vtschedule::attr(show, "^time"));
  EXPECT_EQ(times, (std::vector<std::string>{"1030", "1600", "2000", "2010", "2145"}));
  EXPECT_EQ(drawer->selectedIndex(), 1);
}

TEST_F(ScheduleTest, CinemaScheduleFailuresOfferRetries) {
  at(0, "10:00");
  sandbox->setFault("qrySearchShow", {rg::sandbox::Fault::Kind::Http500});
  auto s = openCinema();
  ASSERT_TRUE(driver->runUntil(
      [&] { return s->reloadView() && !s->reloadView()->isHidden() && s->huds().empty(); }));
  const Rect tableFrame = s->filmScheduleTableView()->convertRectToView(
      s->filmScheduleTableView()->bounds(), s->view().get());
  EXPECT_EQ(s->reloadView()->frame(), tableFrame);
  sandbox->clearFault("qrySearchShow");
  ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("base.reload.button")));
  ASSERT_TRUE(driver->runUntil([&] { return s->filmRows() && s->huds().empty(); }));
  EXPECT_EQ(s->filmScheduleTableView()->numberOfRowsInSection(0), 5);

  // The cinema details open from the title bar with what the screen was given.
  ASSERT_TRUE(driver->tap(s->cinemaDetailButton()));
  driver->advance(0.6);
  EXPECT_EQ(nav->topViewController()->storyboardIdentifier(), "VTCinemaInfoViewController");
  EXPECT_EQ(nav->topViewController()->valueForKey("cinemaConfig").asObject<VTXMLDocument>(),
            s->cinemaConfig());
}

}  // namespace
