// The film schedule through the driver on the manual clock against the sandbox: dates with stored
// and fetched shows, folding, loading and error rows, the purchase cut-off, joint shows, day parts,
// and the hand-off to seat selection with the show drawer beside it.
#include "src/catalogue/testing/ScheduleScreenTest.h"

using namespace rg;
using rg::testing::UIDriver;
using namespace scheduletest;

namespace {

// ---- film schedule -----------------------------------------------------------------------------

TEST_F(ScheduleTest, FilmScheduleListsCinemasByDateWithStoredAndFetchedShows) {
  at(0, "10:00");
  auto s = openFilm("U001", "星际归途");
  EXPECT_EQ(s->title(), "星际归途");
  const auto* cinemas = s->cinemasOf(day(0));
  ASSERT_TRUE(cinemas);
  ASSERT_EQ(cinemas->size(), 2u);
  EXPECT_EQ(s->foldStatesOf(day(0)), (std::vector<bool>{true, true}));
  ASSERT_TRUE(driver->runUntil([&] {
    auto a = s->entryOf(day(0), "1001"), b = s->entryOf(day(0), "1002");
    return a && b && a->kind != VTScheduleViewController::ShowEntry::Loading &&
           b->kind != VTScheduleViewController::ShowEntry::Loading;
  }));
  // The show of 09:30 has started: five shows, three rows, the last right slot hidden.
  EXPECT_EQ(s->scheduleTableView()->numberOfRowsInSection(0), 3);
  EXPECT_EQ(slotTimes(s, 0),
            (std::vector<std::string>{"10:30", "16:00", "20:00", "20:10", "21:45"}));
  EXPECT_EQ(slotTimes(s, 1), (std::vector<std::string>{"10:30", "21:45"}));
  auto table = s->scheduleTableView();
  table->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::Top, false);
  driver->settle();
  auto first = table->cellForRowAtIndexPath({0, 0})->contentView()->viewWithTag(240);
  auto text = [&](int tag) {
    return std::dynamic_pointer_cast<Label>(first->viewWithTag(tag))->text();
  };
  EXPECT_EQ(text(251), "-12:38");  // 128 minutes
  EXPECT_EQ(text(247), "国语");
  EXPECT_EQ(text(248), "3D IMAX");
  EXPECT_EQ(text(249), "1号厅");
  EXPECT_EQ(text(250), "￥45");
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).size.height, 65);
  // Later dates: the film's shows run five days, so three buttons and a strip that scrolls.
  EXPECT_EQ(s->appearShowDates().size(), 3u);
  EXPECT_EQ(s->dateTimeAreaScrollView()->contentSize().width,
            s->dateButtonsView()->frame().origin.x + 240 + 10);
  snapshot(*driver->window(), "schedule-film");

  // Folding a cinema hides its rows.
  ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("schedule.section.1")));
  driver->advance(0.5);
  EXPECT_EQ(table->numberOfRowsInSection(1), 0);
  EXPECT_EQ(s->foldStatesOf(day(0)), (std::vector<bool>{true, false}));

  // Tomorrow is fetched; coming back to today reads what is stored, less what has started.
  const size_t cinemaSearches = requests("qrySearchShowCinemas");
  ASSERT_TRUE(driver->tap(s->tomorrowButton()));
  ASSERT_TRUE(driver->runUntil([&] { return s->cinemasOf(day(1)) && s->huds().empty(); }));
  // Both cinemas' shows are in before the searches are counted below.
  waitShows(s, 1, "1001");
  waitShows(s, 1, "1002");
  EXPECT_EQ(requests("qrySearchShowCinemas"), cinemaSearches + 1);
  EXPECT_TRUE(s->tomorrowButton()->isSelected());
  EXPECT_FALSE(s->todayButton()->isSelected());
  UIDriver::clock().setWallTime(UIDriver::clock().wallNow() + std::chrono::minutes(40));  // 10:40
  const size_t showSearches = requests("qrySearchShow");
  ASSERT_TRUE(driver->tap(s->todayButton()));
  driver->advance(0.5);
  EXPECT_EQ(requests("qrySearchShowCinemas"), cinemaSearches + 1);
  EXPECT_EQ(requests("qrySearchShow"), showSearches);
  EXPECT_EQ(slotTimes(s, 0), (std::vector<std::string>{"16:00", "20:00", "20:10", "21:45"}));
  EXPECT_EQ(table->numberOfRowsInSection(1), 0);  // still folded
  // A later date's button.
  auto later = s->dateButtonsView()->subviews();
  ASSERT_EQ(later.size(), 3u);
  EXPECT_EQ(std::dynamic_pointer_cast<Button>(later[0])->titleForState(ControlStateNormal),
            dates::format(*dates::parse(day(2), "yyyy-MM-dd"), "MM月dd日"));
  ASSERT_TRUE(driver->tap(later[0]));
  ASSERT_TRUE(driver->runUntil([&] { return s->cinemasOf(day(2)) && s->huds().empty(); }));
  EXPECT_EQ(dates::format(s->showDate(), "yyyy-MM-dd"), day(2));
}

TEST_F(ScheduleTest, FilmScheduleFoldStatesFollowTheOperator) {
  struct Case {
    std::string flag;
    int exNum;
    std::vector<bool> states;
  };
  for (const auto& c : std::vector<Case>{{"Y", 1, {true, false}}, {"N", 3, {false, false}}}) {
    SCOPED_TRACE(c.flag + std::to_string(c.exNum));
    unfold(c.flag, c.exNum);
    at(0, "10:00");
    auto s = openFilm("U001", "星际归途");
    EXPECT_EQ(s->foldStatesOf(day(0)), c.states);
    driver->advance(1);
    // Only unfolded cinemas fetch their shows.
    EXPECT_EQ(s->entryOf(day(0), "1002"), nullptr);
    EXPECT_EQ(s->entryOf(day(0), "1001") != nullptr, c.states[0]);
    driver.reset();
  }
}

TEST_F(ScheduleTest, FilmScheduleLoadingAndErrorRowsRetry) {
  at(0, "10:00");
  sandbox->setFault("qrySearchShow", {rg::sandbox::Fault::Kind::Http500});
  auto s = openFilm("U001", "星际归途");
  auto failed = [&](const std::string& link) {
    auto e = s->entryOf(day(0), link);
    return e && e->kind == VTScheduleViewController::ShowEntry::Failed;
  };
  ASSERT_TRUE(driver->runUntil([&] { return failed("1001") && failed("1002"); }));
  driver->settle();
  auto table = s->scheduleTableView();
  EXPECT_EQ(table->numberOfRowsInSection(0), 1);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).size.height, 93);
  auto cell = table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  auto label = std::dynamic_pointer_cast<Label>(cell->viewWithTag(244));
  EXPECT_EQ(label->text().rfind("加载银幕港天河影城排期错误，", 0), 0u) << label->text();
  EXPECT_TRUE(driver->findByText("排期加载错误") != nullptr);

  // Retry while the answer is held: the row turns and its text clears; then the shows come.
  sandbox->clearFault("qrySearchShow");
  driver->advance(2);  // the toast goes
  counting->hold = true;
  ASSERT_TRUE(driver->tap(cell->viewWithTag(245)));
  driver->settle();
  EXPECT_EQ(s->entryOf(day(0), "1001")->kind, VTScheduleViewController::ShowEntry::Loading);
  EXPECT_EQ(label->text(), "");
  EXPECT_TRUE(cell->viewWithTag(243)->layer().animationForKey("rotation"));
  counting->release();
  ASSERT_TRUE(driver->runUntil([&] { return table->numberOfRowsInSection(0) == 3; }));

  // Folding a failed cinema forgets the failure; unfolding fetches again.
  EXPECT_TRUE(failed("1002"));
  ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("schedule.section.1")));
  driver->advance(0.5);
  EXPECT_EQ(s->entryOf(day(0), "1002"), nullptr);
  ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("schedule.section.1")));
  ASSERT_TRUE(driver->runUntil([&] {
    auto e = s->entryOf(day(0), "1002");
    return e && e->kind == VTScheduleViewController::ShowEntry::Loaded;
  }));
}

// A loading row turns when it starts its cinema's fetch; prepared again while that fetch runs, it
// only stops turning and fetches nothing more.
TEST_F(ScheduleTest, FilmScheduleLoadingRowPreparedAgainWhileItsFetchRuns) {
  at(0, "10:00");
  sandbox->setFault("qrySearchShow", {rg::sandbox::Fault::Kind::Hold});
  auto s = openFilm("U001", "星际归途");
  auto table = s->scheduleTableView();
  ASSERT_TRUE(driver->runUntil([&] { return requests("qrySearchShow") == 2; }));
  ASSERT_TRUE(s->entryOf(day(0), "1001"));
  EXPECT_EQ(s->entryOf(day(0), "1001")->kind, VTScheduleViewController::ShowEntry::Loading);
  auto cell = table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  EXPECT_TRUE(cell->viewWithTag(243)->layer().animationForKey("rotation"));
  table->reloadData();
  driver->settle();
  cell = table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->viewWithTag(243)->layer().animationForKey("rotation"));
  EXPECT_EQ(requests("qrySearchShow"), 2u);
  sandbox->clearFault("qrySearchShow");
  waitShows(s, 0, "1001");
  EXPECT_EQ(table->numberOfRowsInSection(0), 3);
}

TEST_F(ScheduleTest, FilmScheduleWithoutCinemasOffersAReload) {
  at(0, "10:00");
  VTGlobal::setCurrentCity("北京");
  auto s = openFilm("U005", "疾速追踪");
  ASSERT_TRUE(s->reloadView());
  EXPECT_FALSE(s->reloadView()->isHidden());
  EXPECT_EQ(s->scheduleTableView()->numberOfSections(), 0);
  const size_t before = requests("qrySearchShowCinemas");
  ASSERT_TRUE(driver->tap(driver->findByAccessibilityIdentifier("base.reload.button")));
  ASSERT_TRUE(driver->runUntil([&] { return requests("qrySearchShowCinemas") == before + 1; }));
}

TEST_F(ScheduleTest, FilmScheduleAsksAgainForTheShowsOfADateWhoseCinemasFailedToCome) {
  at(0, "10:00");
  auto s = openFilm("U001", "星际归途");
  waitShows(s, 0, "1001");
  waitShows(s, 0, "1002");
  const size_t showSearches = requests("qrySearchShow");
  // A pull whose cinema search fails: the reload view lies over the cinemas still listed, and
  // their shows are fetched again when shown, as after a search that succeeds. The answer waits
  // until the pull was seen under way, then fails.
  sandbox->setFault("qrySearchShowCinemas", {rg::sandbox::Fault::Kind::Hold});
  driver->scroll(s->scheduleTableView(), {0, 120});
  ASSERT_TRUE(s->refreshControl()->isRefreshing());
  sandbox->setFault("qrySearchShowCinemas", {rg::sandbox::Fault::Kind::Http500});
  ASSERT_TRUE(driver->runUntil([&] {
    return s->reloadView() && s->reloadView()->superview() && !s->refreshControl()->isRefreshing();
  }));
  EXPECT_EQ(s->scheduleTableView()->numberOfSections(), 2);
  ASSERT_TRUE(driver->runUntil([&] { return requests("qrySearchShow") == showSearches + 2; }));
  waitShows(s, 0, "1001");
  EXPECT_EQ(s->entryOf(day(0), "1001")->kind, VTScheduleViewController::ShowEntry::Loaded);
}

TEST_F(ScheduleTest, FilmHandOffRefusesShowsPastTheCutOffAndFillsTheOrder) {
  at(0, "19:40");
  auto s = openFilm("U001", "星际归途");
  waitShows(s, 0, "1001");
  // 20:00 starts before 19:40 plus the cinema's 30 minutes.
  ASSERT_TRUE(driver->tap(slotButton(s, 0, "20:00")));
  ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }));
  EXPECT_EQ(driver->visibleAlerts()[0].title, "提示");
  EXPECT_EQ(driver->visibleAlerts()[0].message, "已过购票时间!");
  EXPECT_EQ(driver->visibleAlerts()[0].buttons, (std::vector<std::string>{"确定"}));
  ASSERT_TRUE(driver->answerAlert("确定"));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(s->filmDetailButton()->isEnabled());

  // A failed configuration fetch offers a retry; going back leaves the screen as it was.
  sandbox->setFault("qryCinemaConfig", {rg::sandbox::Fault::Kind::Http500});
  auto slot = slotButton(s, 0, "20:10");
  counting->hold = true;  // the fetch under way: overlay shown, detail button off
  ASSERT_TRUE(driver->tap(slot));
  EXPECT_FALSE(s->filmDetailButton()->isEnabled());
  EXPECT_EQ(s->huds().size(), 1u);
  counting->release();
  ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }));
  EXPECT_EQ(driver->visibleAlerts()[0].title, "错误");
  ASSERT_TRUE(driver->answerAlert("返回"));
  EXPECT_TRUE(s->filmDetailButton()->isEnabled());
  EXPECT_TRUE(s->huds().empty());
  ASSERT_TRUE(driver->tap(slotButton(s, 0, "20:10")));
  ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }));
  sandbox->clearFault("qryCinemaConfig");
  at(0, "19:40");  // waiting for answers moves the clock; the cut-off is to the minute
  ASSERT_TRUE(driver->answerAlert("重试"));

  // 20:10 is exactly at the cut-off: bought.
  auto container = pushedContainer();
  auto seating = seatingOf(container);
  ASSERT_TRUE(seating);
  auto order = seating->order();
  ASSERT_TRUE(order);
  EXPECT_EQ(order->status, 0);
  EXPECT_EQ(order->filmUId, "U001");
  EXPECT_EQ(order->filmId, "F001");
  EXPECT_EQ(order->filmName, "星际归途");
  EXPECT_EQ(order->cinemaId, "101");
  EXPECT_EQ(order->cinemaLinkId, "1001");
  EXPECT_EQ(order->cinemaName, "银幕港天河影城");
  EXPECT_EQ(order->hallId(), "1");
  EXPECT_EQ(order->hallName, "1号厅");
  EXPECT_EQ(order->seqNo, "102");
  EXPECT_EQ(order->showSeqNo, "102");
  EXPECT_EQ(order->showDate, day(0));
  EXPECT_EQ(order->showTime, "2010");
  EXPECT_EQ(order->throughFlag, "N");
  EXPECT_EQ(order->ticketFeeType, "T");
  EXPECT_EQ(order->ticketFee, 200);
  EXPECT_EQ(order->filmDimensional, "3D");
  EXPECT_EQ(order->sectionId, "01");
  EXPECT_TRUE(VTCinemaConfig::isSuccess(seating->cinemaConfig()));
  // The drawer: the shows not yet started, the chosen one marked.
  auto drawer = drawerOf(container);
  ASSERT_TRUE(drawer);
  std::vector<std::string> times;
  for (const auto& show : drawer->shows()) times.push_back(vtschedule::attr(show, "^time"));
  EXPECT_EQ(times, (std::vector<std::string>{"2000", "2010", "2145"}));
  EXPECT_EQ(drawer->selectedIndex(), 1);
  EXPECT_EQ(drawer->order(), order);
  // The seat map of that show's hall.
  ASSERT_TRUE(driver->runUntil([&] { return seating->hasPlan(); })) << driver->describe();
  EXPECT_EQ(seating->screenLabel()->text(), "银幕港天河影城 1号厅  银幕");
}

// Going back while a fetch's answer is under way: the screen stays until that answer is handled,
// so a refusal is still told (a toast or an error alert with "返回" and "重试"), or set on the
// screen's own views; once it is handled the screen goes.
struct GoneBeforeTheAnswerCase {
  const char* name;
  const char* action;      // held, then refused
  bool fromAShow;          // asked when a show is tapped, once the shows are in
  const char* toast;       // the toast of the refusal
  bool alert;              // the error alert
  bool reloadViewOnTable;  // the failed reload view laid over the table
};
const GoneBeforeTheAnswerCase kGoneBeforeTheAnswerCases[] = {
    {"CinemaSearch", "qrySearchShowCinemas", false, nullptr, false, true},
    {"ShowSearch", "qrySearchShow", false, "排期加载错误", false, false},
    {"FilmConfiguration", "qryUniqueFilmConfig", false, nullptr, true, false},
    {"CinemaConfiguration", "qryCinemaConfig", true, nullptr, true, false},
};

class ScheduleGoneBeforeTheAnswer : public ScheduleTest,
                                    public ::testing::WithParamInterface<size_t> {};

TEST_P(ScheduleGoneBeforeTheAnswer, TheRefusalIsStillHandled) {
  const GoneBeforeTheAnswerCase& c = kGoneBeforeTheAnswerCases[GetParam()];
  at(0, "10:00");
  if (!c.fromAShow) sandbox->setFault(c.action, {rg::sandbox::Fault::Kind::Hold});
  const size_t before = requests(c.action);
  auto s = pushFilm("U001", "星际归途");
  if (c.fromAShow) {
    ASSERT_TRUE(driver->runUntil([&] { return s->filmConfig() && s->huds().empty(); }));
    waitShows(s, 0, "1001");
    sandbox->setFault(c.action, {rg::sandbox::Fault::Kind::Hold});
    ASSERT_TRUE(driver->tap(slotButton(s, 0, "20:10")));
  }
  ASSERT_TRUE(driver->runUntil([&] { return requests(c.action) > before; }));
  // Back, the screen held by nothing but what it asked; its view kept to read afterwards.
  const std::shared_ptr<View> view = s->view();
  const std::weak_ptr<VTScheduleViewController> gone = s;
  s.reset();
  nav->popViewControllerAnimated(false);
  driver->settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_FALSE(gone.expired()) << "let go before its answer";

  sandbox->setFault(c.action, {rg::sandbox::Fault::Kind::Http500});
  if (c.toast)
    EXPECT_TRUE(driver->runUntil([&] { return driver->findByText(c.toast) != nullptr; }))
        << driver->describe();
  if (c.alert) {
    ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }))
        << driver->describe();
    EXPECT_EQ(driver->visibleAlerts()[0].title, "错误");
    EXPECT_EQ(driver->visibleAlerts()[0].buttons, (std::vector<std::string>{"返回", "重试"}));
    ASSERT_TRUE(driver->answerAlert("返回"));
  }
  if (c.reloadViewOnTable) {
    EXPECT_TRUE(driver->runUntil([&] {
      const auto& on = view->subviews();
      return std::any_of(on.begin(), on.end(), [](const std::shared_ptr<View>& v) {
        return v->accessibilityIdentifier() == "base.reload";
      });
    }));
  }
  // Handled: nothing holds the screen any more, and nothing was pushed for it.
  EXPECT_TRUE(driver->runUntil([&] { return gone.expired(); })) << "kept after its answer";
  sandbox->clearFault(c.action);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Fetches, ScheduleGoneBeforeTheAnswer,
                         ::testing::Range<size_t>(0, std::size(kGoneBeforeTheAnswerCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kGoneBeforeTheAnswerCases[info.param].name);
                         });

TEST_F(ScheduleTest, JointShowAsksFirst) {
  at(0, "10:00");
  auto s = openFilm("U001", "星际归途");
  ASSERT_TRUE(driver->tap(s->tomorrowButton()));
  // Both cinemas' shows, which the picture below shows behind the panel.
  ASSERT_TRUE(driver->runUntil([&] {
    for (const char* cinema : {"1001", "1002"}) {
      auto e = s->entryOf(day(1), cinema);
      if (!e || e->kind != VTScheduleViewController::ShowEntry::Loaded) return false;
    }
    return s->huds().empty();
  }));
  driver->settle();
  auto joint = slotButton(s, 0, "15:00");
  ASSERT_TRUE(joint);
  EXPECT_EQ(imageName(joint->backgroundImageForState(ControlStateNormal)), "joinShowBackground");
  EXPECT_EQ(imageName(slotButton(s, 0, "19:30")->backgroundImageForState(ControlStateNormal)),
            "ScheduleShow");
  ASSERT_TRUE(driver->tap(joint));
  driver->advance(0.5);
  auto popup =
      s->childViewControllers().empty()
          ? nullptr
          : std::dynamic_pointer_cast<VTJoinShowViewController>(s->childViewControllers().back());
  ASSERT_TRUE(popup);
  EXPECT_TRUE(pageLogged("page_begin", "VTJoinShowViewController"));
  ASSERT_EQ(popup->films().size(), 2u);
  EXPECT_TRUE(driver->findByText("长街旧事"));
  // Name labels at 63 and 63 + 8 + the first one's height; the list is not resized.
  std::vector<std::shared_ptr<Label>> names;
  for (const auto& v : popup->filmsView()->subviews())
    if (auto l = std::dynamic_pointer_cast<Label>(v);
        l && l->frame().origin.x == 7 && l->frame().origin.y >= 63)
      names.push_back(l);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0]->frame().origin.y, 63);
  EXPECT_EQ(names[1]->frame().origin.y, 63 + 8 + names[0]->frame().size.height);
  EXPECT_EQ(popup->filmScrollView()->frame().size.height, 220);
  snapshot(*driver->window(), "schedule-joint-show");

  // Beside the panel: closed, nothing opened.
  ASSERT_TRUE(driver->tapAt(Point{10, 80}));
  driver->advance(0.5);
  EXPECT_TRUE(s->childViewControllers().empty());
  EXPECT_TRUE(pageLogged("page_end", "VTJoinShowViewController"));
  EXPECT_FALSE(driver->findByText("长街旧事"));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // Confirming continues to seat selection with the joint-show flag.
  ASSERT_TRUE(driver->tap(slotButton(s, 0, "15:00")));
  driver->advance(0.5);
  ASSERT_TRUE(driver->tapText("确定"));
  auto seating = seatingOf(pushedContainer());
  ASSERT_TRUE(seating);
  EXPECT_EQ(seating->order()->throughFlag, "Y");
  EXPECT_EQ(seating->order()->seqNo, "110");
}

TEST_F(ScheduleTest, DrawerMovesTheOrderToAnotherShow) {
  at(0, "10:00");
  auto s = openFilm("U001", "星际归途");
  waitShows(s, 0, "1001");
  ASSERT_TRUE(driver->tap(slotButton(s, 0, "20:00")));
  auto container = pushedContainer();
  auto seating = seatingOf(container);
  auto drawer = drawerOf(container);
  ASSERT_TRUE(seating && drawer);
  ASSERT_TRUE(driver->runUntil([&] { return seating->hasPlan(); }));
  const auto order = seating->order();
  EXPECT_EQ(drawer->selectedIndex(), 2);  // 10:30, 16:00, then 20:00
  container->openDrawer(DrawerSide::Right, true);
  driver->advance(0.5);
  EXPECT_EQ(drawer->scheduleCountLabel()->text(), "共5个场次");
  EXPECT_EQ(drawer->filmScheduleTableView()->indexPathForSelectedRow(),
            std::optional<IndexPath>(IndexPath{0, 2}));
  auto row = drawer->filmScheduleTableView()->cellForRowAtIndexPath({0, 1});
  ASSERT_TRUE(row);
  EXPECT_EQ(std::dynamic_pointer_cast<Label>(row->viewWithTag(240))->text(), "16:00");
  EXPECT_EQ(std::dynamic_pointer_cast<Label>(row->viewWithTag(241))->text(), "￥55");
  EXPECT_EQ(std::dynamic_pointer_cast<Label>(row->viewWithTag(242))->text(), "3号厅");
  snapshot(*driver->window(), "schedule-drawer");

  // Another hall: the show fields move, the format and fees stay, the seats reload.
  ASSERT_TRUE(driver->tapRow(drawer->filmScheduleTableView(), {0, 1})) << driver->describe();
  driver->advance(0.5);
  EXPECT_FALSE(container->isOpen());
  EXPECT_EQ(seating->order(), order);
  EXPECT_EQ(order->hallId(), "3");
  EXPECT_EQ(order->hallName, "3号厅");
  EXPECT_EQ(order->showTime, "1600");
  EXPECT_EQ(order->filmDimensional, "3D");
  EXPECT_EQ(order->ticketFee, 200);
  EXPECT_EQ(order->cinemaLinkId, "1001");
  ASSERT_TRUE(driver->runUntil([&] {
    return seating->screenLabel()->text() == "银幕港天河影城 3号厅  银幕" && seating->hasPlan();
  }));
  EXPECT_EQ(seating->dateTimeLabel()->text(), day(0) + "   16:00");
}

TEST_F(ScheduleTest, DrawerGreysShowsPastTheCutOff) {
  at(0, "19:40");
  auto s = openFilm("U001", "星际归途");
  waitShows(s, 0, "1001");
  ASSERT_TRUE(driver->tap(slotButton(s, 0, "21:45"))) << driver->describe();
  auto container = pushedContainer();
  auto drawer = drawerOf(container);
  ASSERT_TRUE(drawer);
  container->openDrawer(DrawerSide::Right, true);
  driver->advance(0.5);
  auto table = drawer->filmScheduleTableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 3);
  auto greyed = table->cellForRowAtIndexPath({0, 0});  // 20:00
  EXPECT_FALSE(greyed->isUserInteractionEnabled());
  EXPECT_FALSE(std::dynamic_pointer_cast<Label>(greyed->viewWithTag(240))->isEnabled());
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isUserInteractionEnabled());  // 20:10
  EXPECT_EQ(table->indexPathForSelectedRow(), std::optional<IndexPath>(IndexPath{0, 2}));
  driver->tapRow(table, {0, 0});
  driver->advance(0.5);
  EXPECT_EQ(seatingOf(container)->order()->showTime, "2145");
}

// A row drawn open whose show passes its purchase cut-off while the screen is open tells the
// customer at the tap, as the film schedule does, and is shut from then on.
TEST_F(ScheduleTest, ARowThatPassesItsCutOffWhileShownSaysSoAtTheTap) {
  struct Opened {
    std::shared_ptr<TableView> table;    // row 1: today's 20:10, open until 19:40
    std::function<bool()> choseNothing;  // the tap handed nothing over
  };
  struct Case {
    std::string name;
    std::function<Opened()> open;
  };
  const std::vector<Case> cases = {
      {"the show drawer",
       [&] {
         at(0, "19:40");
         auto s = openFilm("U001", "星际归途");
         waitShows(s, 0, "1001");
         at(0, "19:40");
         EXPECT_TRUE(driver->tap(slotButton(s, 0, "21:45")));
         auto container = pushedContainer();
         if (!container) return Opened{};
         container->openDrawer(DrawerSide::Right, true);
         driver->advance(0.5);
         auto seating = seatingOf(container);
         return Opened{drawerOf(container)->filmScheduleTableView(), [seating, container] {
                         return seating->order()->showTime == "2145" && container->isOpen();
                       }};
       }},
      {"the cinema schedule",
       [&] {
         at(0, "19:40");
         auto s = openCinema();
         at(0, "19:40");
         return Opened{s->filmScheduleTableView(),
                       [this, s] { return nav->topViewController() == s; }};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Opened opened = c.open();
    auto table = opened.table;
    ASSERT_TRUE(table);
    table->scrollToRowAtIndexPath({0, 1}, TableViewScrollPosition::Middle, false);
    driver->settle();
    auto row = table->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(row);
    auto time = std::dynamic_pointer_cast<Label>(row->viewWithTag(240));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text(), "20:10");
    ASSERT_TRUE(row->isUserInteractionEnabled());

    at(0, "19:41");
    EXPECT_TRUE(driver->tapRow(table, {0, 1}));
    ASSERT_TRUE(driver->runUntil([&] { return !driver->visibleAlerts().empty(); }));
    EXPECT_EQ(driver->visibleAlerts()[0].title, "提示");
    EXPECT_EQ(driver->visibleAlerts()[0].message, "已过购票时间!");
    EXPECT_EQ(driver->visibleAlerts()[0].buttons, (std::vector<std::string>{"确定"}));
    ASSERT_TRUE(driver->answerAlert("确定"));
    driver->advance(0.6);
    EXPECT_TRUE(opened.choseNothing());
    EXPECT_FALSE(row->isUserInteractionEnabled());
    EXPECT_FALSE(time->isEnabled());
    // Shut now: a further tap is taken by nothing and says nothing.
    driver->tapRow(table, {0, 1});
    driver->advance(0.6);
    EXPECT_TRUE(driver->visibleAlerts().empty());
    EXPECT_TRUE(opened.choseNothing());
    driver.reset();
  }
}

// ---- day parts and the shared readings ----------------------------------------------------------

TEST_F(ScheduleTest, DayPartsAndShowReadings) {
  at(0, "10:00");
  auto show = [](const std::string& date, const std::string& time) {
    return element("<show date=\"" + date + "\" time=\"" + time + "\" seqNo=\"" + time + "\"/>");
  };
  const auto today = dates::now();
  VTXMLElementList list = {show(day(0), "1259"), show(day(0), "1300"), show(day(0), "1759"),
                           show(day(0), "1800"), show(day(1), "0030"), show(day(0), "bad")};
  auto& parts = VTFilmSchedule::sharedFilmSchedule();
  auto times = [&](int part) {
    std::vector<std::string> out;
    const auto shows = parts.numberOfFilmScheduleByTime(part, list, today);
    for (const auto& s : *shows) out.push_back(vtschedule::attr(s, "^time"));
    return out;
  };
  EXPECT_EQ(times(1), (std::vector<std::string>{"1259"}));
  EXPECT_EQ(times(2), (std::vector<std::string>{"1300", "1759"}));
  EXPECT_EQ(times(3), (std::vector<std::string>{"1800", "0030"}));
  EXPECT_FALSE(parts.numberOfFilmScheduleByTime(4, list, today));
  EXPECT_TRUE(parts.numberOfFilmScheduleByTime(1, {}, today)->empty());

  // Started test, cut-off and prices.
  EXPECT_TRUE(vtschedule::isEarlierThanDateByTimeData(show(day(0), "0959")));
  EXPECT_FALSE(vtschedule::isEarlierThanDateByTimeData(show(day(0), "1001")));
  EXPECT_FALSE(vtschedule::isEarlierThanDateByTimeData(show(day(0), "xx")));
  auto config = [](const std::string& limit) {
    return VTXMLDocument::documentWithXMLString("<data result=\"0\"><limitBeforeShowTime>" + limit +
                                                "</limitBeforeShowTime></data>");
  };
  at(0, "19:40");
  EXPECT_TRUE(vtschedule::isPastPurchaseCutOff(show(day(0), "2005"), config("30")));
  EXPECT_FALSE(vtschedule::isPastPurchaseCutOff(show(day(0), "2010"), config("30")));
  EXPECT_FALSE(vtschedule::isPastPurchaseCutOff(show(day(1), "0010"), config("30")));
  EXPECT_TRUE(vtschedule::isPastPurchaseCutOff(show(day(0), "1939"), nullptr));
  EXPECT_FALSE(vtschedule::isPastPurchaseCutOff(show(day(0), "1940"), nullptr));
  at(0, "23:50");
  EXPECT_TRUE(vtschedule::isPastPurchaseCutOff(show(day(0), "2359"), config("30")));
  auto priced = element(
      "<show><price><section standard=\"35\"/><section standard=\"45.5\"/>"
      "<section standard=\"40\"/></price></show>");
  EXPECT_EQ(vtschedule::highestStandardText(priced), "45.5");
  EXPECT_EQ(vtschedule::highestStandardCents(priced), 4550);
  EXPECT_EQ(vtschedule::highestStandardText(element("<show/>")), "0");
  EXPECT_EQ(vtschedule::highestStandardCents(element("<show/>")), 0);
}

}  // namespace
