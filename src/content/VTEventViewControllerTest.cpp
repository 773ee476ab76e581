// The event list against the sandbox: rows, periods, state and list pictures, the empty city's
// hint, a city change, and a failed load's reload view.
#include "src/content/VTEventViewController.h"

#include "src/content/VTEventDetailViewController.h"

#include "platform/ui/Image.h"
#include "src/content/VTContentImages.h"
#include "src/content/testing/ContentScreenTest.h"

using namespace rg;

namespace {

// Returns the fragment's root element, or null when the text does not parse.
VTXMLElementPtr element(const std::string& xml) {
  auto doc = VTXMLDocument::documentWithXMLString(xml);
  return doc ? doc->rootElement() : nullptr;
}

// Each case wraps its fields in a single element, so a field left out is absent and an empty field
// reads as empty text.
TEST(EventTexts, PeriodAndPictureByTheFieldsPresent) {
  struct Case {
    std::string name, fields, period;
  };
  // In the unreadable case the begin is in another order and the end has month 13 and day 40.
  // Neither parses, so the period matches the case with no dates.
  for (const auto& c : std::vector<Case>{
           {"both", "<beginDate>2015-06-01</beginDate><endDate>2015-06-30</endDate>",
            "时间：06月01日-06月30日"},
           {"begin only", "<beginDate>2015-06-01</beginDate><endDate></endDate>",
            "时间：06月01日 开始"},
           {"end only", "<endDate>2015-06-30</endDate>", "时间：06月30日 结束"},
           {"none", "", "时间：无限制"},
           {"unreadable", "<beginDate>6/1/2015</beginDate><endDate>2015-13-40</endDate>",
            "时间：无限制"}}) {
    EXPECT_EQ(VTEventViewController::periodText(element("<single>" + c.fields + "</single>")),
              c.period)
        << c.name;
  }
  // Of two matching links the later wins; the link of another type between them is skipped.
  EXPECT_EQ(VTEventViewController::listPictureAddress(
                element("<single><pictureLinks><link type=\"ATVT_240x320\">a</link><link "
                        "type=\"ATVT_640x88\">b</link>"
                        "<link type=\"ATVT_240x320\">c</link></pictureLinks></single>")),
            std::optional<std::string>("c"));
  // Links of another type alone give no address at all.
  EXPECT_EQ(
      VTEventViewController::listPictureAddress(element(
          "<single><pictureLinks><link type=\"ATVT_640x88\">b</link></pictureLinks></single>")),
      std::nullopt);
}

class EventListTest : public contenttest::ContentScreenTest {
 protected:
  // Makes the list from its storyboard, puts it in a navigation controller kept in nav, and
  // settles once so viewDidLoad has started the first load.
  std::shared_ptr<VTEventViewController> open(rg::testing::UIDriver& driver) {
    auto list = make<VTEventViewController>("VTMoreStoryboard", "VTEventViewController");
    nav = driver.startInNavigation(list);
    driver.settle();
    return list;
  }
  static std::string labelText(const std::shared_ptr<TableViewCell>& cell, int tag) {
    auto label = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag));
    return label ? label->text() : "<none>";
  }
  std::shared_ptr<NavigationController> nav;
};

// Uses the sandbox's default city, for which the list fills with six events.
TEST_F(EventListTest, ListsTheCitysEventsWithPeriodsStatesAndPictures) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto list = make<VTEventViewController>("VTMoreStoryboard", "VTEventViewController");
  // The overlay shows from the request on; a fast answer may take it away within the first
  // settle, so it is read once the view has loaded and before the loop runs.
  list->view();
  EXPECT_FALSE(list->huds().empty());
  nav = driver.startInNavigation(list);
  EXPECT_EQ(list->title(), "活动");
  ASSERT_TRUE(until(driver, [&] { return !list->events().empty(); }));
  EXPECT_TRUE(list->huds().empty());
  auto table = list->table();
  ASSERT_EQ(table->numberOfRowsInSection(0), 6);
  // With events present, the empty-city hint stays hidden.
  EXPECT_FALSE(driver.isVisible(list->hint().get()));
  // Every row's picture arrives in place of the placeholder; the ended event has none.
  EXPECT_TRUE(until(driver, [&] {
    for (auto& cell : table->visibleCells())
      if (std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(240))->text() !=
              "春节特映" &&
          std::dynamic_pointer_cast<ImageView>(cell->contentView()->viewWithTag(243))
                  ->image()
                  ->name() == "DefaultImage")
        return false;
    return true;
  }));
  driver.advance(1);  // the overlay's fade-out
  snapshot(*driver.window(), "event-list");
  std::map<std::string, std::string> periods;
  std::map<std::string, std::string> states;
  std::map<std::string, std::string> pictures;
  // Each row is scrolled to the top and settled before it is read, because a row off screen has no
  // cell. Titles key the maps, so the checks do not depend on row order.
  for (int r = 0; r < 6; ++r) {
    table->scrollToRowAtIndexPath({0, r}, TableViewScrollPosition::Top, false);
    driver.settle();
    auto cell = table->cellForRowAtIndexPath({0, r});
    ASSERT_TRUE(cell);
    const std::string title = labelText(cell, 240);
    periods[title] = labelText(cell, 241);
    states[title] = std::dynamic_pointer_cast<ImageView>(cell->contentView()->viewWithTag(242))
                        ->image()
                        ->name();
    auto picture = std::dynamic_pointer_cast<ImageView>(cell->contentView()->viewWithTag(243));
    if (title == "春节特映") {
      pictures[title] = picture->image()->name();
      // The ended event's picture has no URL recorded; it shows the placeholder by name.
      EXPECT_EQ(VTImageURLOf(*picture), "");
    } else {
      EXPECT_NE(VTImageURLOf(*picture).find("/static/event"), std::string::npos) << title;
    }
  }
  // Its links carry only the banner: the placeholder stays.
  EXPECT_EQ(pictures["春节特映"], "DefaultImage");
  EXPECT_EQ(periods["长期优惠"], "时间：无限制");
  // Seven bytes is the UTF-8 length of " 开始" and " 结束": a space plus two three-byte characters.
  EXPECT_EQ(periods["暑期预告"].substr(periods["暑期预告"].size() - 7), " 开始");
  EXPECT_EQ(periods["年末清仓"].substr(periods["年末清仓"].size() - 7), " 结束");
  // This event has both dates, so its period holds formatted month text.
  EXPECT_NE(periods["会员观影季"].find("月"), std::string::npos);
  EXPECT_EQ(states["春节特映"], "EventUnavailable");
  EXPECT_EQ(states["会员观影季"], "EventAvailable");
}

// On a 480-point screen the last row is made from the first row's cell: an event without a list
// picture shows the placeholder, with nothing of the other event's picture left to arrive.
TEST_F(EventListTest, ARowWithoutAListPictureKeepsNoneOfAReusedRows) {
  startSandbox();
  // At 320×480 the table below the bar is 416 points tall, room for about four 100-point rows, so
  // row 5 has no cell until the list scrolls.
  rg::testing::UIDriver driver({320, 480});
  auto list = make<VTEventViewController>("VTMoreStoryboard", "VTEventViewController");
  nav = driver.startInNavigation(list);
  ASSERT_TRUE(until(driver, [&] { return list->events().size() == 6 && list->huds().empty(); }));
  auto table = list->table();
  auto first = table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(first);
  ASSERT_FALSE(table->cellForRowAtIndexPath({0, 5}));  // not on screen yet
  table->scrollToRowAtIndexPath({0, 5}, TableViewScrollPosition::Bottom, false);
  driver.settle();
  auto last = table->cellForRowAtIndexPath({0, 5});
  ASSERT_TRUE(last);
  // Scrolling to the bottom moves row 0 off screen, and its cell is the one handed back for row 5.
  EXPECT_EQ(last, first);  // the first row's cell, reused
  EXPECT_EQ(std::dynamic_pointer_cast<Label>(last->contentView()->viewWithTag(240))->text(),
            "春节特映");
  auto picture = std::dynamic_pointer_cast<ImageView>(last->contentView()->viewWithTag(243));
  EXPECT_EQ(VTImageURLOf(*picture), "");
  // Idles a second so a picture request left over from the reused cell would have landed; the
  // placeholder still stands.
  driver.idle(1);
  EXPECT_EQ(picture->image()->name(), "DefaultImage");
}

TEST_F(EventListTest, EmptyCityShowsTheHintAndACityChangeReloads) {
  startSandbox();
  // A city for which the list comes back empty.
  VTGlobal::setCurrentCity("上海");
  rg::testing::UIDriver driver;
  auto list = open(driver);
  ASSERT_TRUE(until(driver, [&] { return list->huds().empty(); }));
  EXPECT_EQ(list->table()->numberOfRowsInSection(0), 0);
  EXPECT_TRUE(driver.isVisible(list->hint().get()));

  VTGlobal::setCurrentCity("广州");
  // The observer reloads at once, so the overlay is already up before the driver runs again.
  EXPECT_FALSE(list->huds().empty());
  ASSERT_TRUE(until(driver, [&] { return list->events().size() == 6; }));
  EXPECT_TRUE(list->huds().empty());
  EXPECT_FALSE(driver.isVisible(list->hint().get()));
  // Two requests in all: the first load and the one the city change started.
  EXPECT_EQ(transport->countContaining("/phone/"), 2u);
}

// With the search failing, the first load ends with the reload view and no overlay, and the list
// stays empty.
TEST_F(EventListTest, FailedLoadShowsTheReloadViewWhichLoadsAgain) {
  startSandbox();
  sandbox->setFault("qryCinemaAtivity", rg::sandbox::Fault{rg::sandbox::Fault::Kind::Http500});
  rg::testing::UIDriver driver;
  auto list = open(driver);
  ASSERT_TRUE(until(driver, [&] { return list->reloadView() != nullptr; }));
  EXPECT_TRUE(list->huds().empty());
  EXPECT_TRUE(list->events().empty());

  // The load the tap starts is held while its overlay is read.
  sandbox->setFault("qryCinemaAtivity", rg::sandbox::Fault{rg::sandbox::Fault::Kind::Hold});
  ViewPtr reload = list->reloadView();
  ASSERT_TRUE(driver.tap(reload));
  EXPECT_FALSE(list->huds().empty());
  // With the fault cleared the list fills with six events, the overlay goes, and the reload view
  // is out of the view tree.
  sandbox->clearFault("qryCinemaAtivity");
  ASSERT_TRUE(until(driver, [&] { return list->events().size() == 6; }));
  EXPECT_TRUE(list->huds().empty());
  EXPECT_FALSE(list->reloadView() && list->reloadView()->superview());
}

// Runs the same sequence for two cases: a failed first load, then a successful load started some
// way other than the reload view. Each time the reload view must leave.
TEST_F(EventListTest, ALaterLoadThatSucceedsTakesAFailedLoadsReloadViewAway) {
  startSandbox();
  struct Case {
    std::string name, city;
    std::function<void(rg::testing::UIDriver&, VTEventViewController&)> load;
  };
  for (const auto& c : std::vector<Case>{
           {"a pull on the list", "广州",
            [](rg::testing::UIDriver&driver, VTEventViewController&list) {
              // A 120-point drag down the table starts its pull-to-refresh.
              driver.scroll(list.table(), {0, 120});
            }},
           {"a city change", "上海", [](rg::testing::UIDriver&, VTEventViewController&) {
              VTGlobal::setCurrentCity("广州");
            }}}) {
    SCOPED_TRACE(c.name);
    VTGlobal::setCurrentCity(c.city);
    sandbox->setFault("qryCinemaAtivity", rg::sandbox::Fault{rg::sandbox::Fault::Kind::Http500});
    rg::testing::UIDriver driver;
    auto list = open(driver);
    // Waits for the reload view and for the overlay to end, so the later load starts from a
    // settled failure.
    ASSERT_TRUE(until(driver, [&] { return list->reloadView() && list->huds().empty(); }));
    sandbox->clearFault("qryCinemaAtivity");
    c.load(driver, *list);
    ASSERT_TRUE(until(driver, [&] { return list->events().size() == 6 && list->huds().empty(); }));
    EXPECT_FALSE(list->reloadView() && list->reloadView()->superview());
    // A tap on an event reaches its row and opens it, rather than loading the list again.
    driver.advance(1);
    // A detail on top, with no overlay, shows the tap reached the table and not a leftover reload
    // view over it.
    ASSERT_TRUE(driver.tapRow(list->table(), {0, 0}));
    EXPECT_TRUE(list->huds().empty());
    driver.advance(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<VTEventDetailViewController>(nav->topViewController()));
  }
}

// Checks that the detail's HTML shows only as text, that the page grows to fit it, and that a city
// change then pops the detail.
TEST_F(EventListTest, ARowOpensTheDetailWhoseHtmlShowsAsTextAndSizesThePage) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto list = open(driver);
  ASSERT_TRUE(until(driver, [&] { return list->events().size() == 6; }));
  driver.advance(1);
  // The second event ("会员观影季") carries HTML with a picture, a script and an iframe.
  ASSERT_TRUE(driver.tapRow(list->table(), {0, 1}));
  driver.advance(1);
  auto detail = std::dynamic_pointer_cast<VTEventDetailViewController>(nav->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->title(), "活动详情");
  EXPECT_EQ(detail->titleLabel()->text(), "会员观影季");
  EXPECT_NE(detail->timeLabel()->text().find("时间："), std::string::npos);
  // The description starts 100 points tall, so a height above 100 shows webViewDidFinishLoad has
  // resized it.
  ASSERT_TRUE(until(driver, [&] {
    return detail->eventDetail() && !detail->detailWebView()->isLoading() &&
           detail->detailWebView()->frame().size.height > 100;
  }));
  auto web = detail->detailWebView();
  const std::string text = web->plainText();
  EXPECT_NE(text.find("会员专享"), std::string::npos);
  EXPECT_NE(text.find("详情请咨询影院前台。"), std::string::npos);
  // The script's text must not appear in the shown text.
  EXPECT_EQ(text.find("alert"), std::string::npos);
  EXPECT_DOUBLE_EQ(web->frame().size.height, web->contentHeight() + 10);
  EXPECT_FALSE(web->isScrollEnabled());
  auto page = std::dynamic_pointer_cast<ScrollView>(web->superview()->shared_from_this());
  ASSERT_TRUE(page);
  // Same rule as webViewDidFinishLoad: 10 points past the lower of the description's bottom and
  // the page's height.
  EXPECT_DOUBLE_EQ(
      page->contentSize().height,
      std::max(web->frame().origin.y + web->frame().size.height, page->bounds().size.height) + 10);
  driver.advance(1);
  snapshot(*driver.window(), "event-detail");

  // A city change takes the detail off the stack; the list reloads for the new city.
  VTGlobal::setCurrentCity("上海");
  driver.settle();
  EXPECT_EQ(nav->topViewController(), list);
  // After the pop the list's own observer reloads for the new city, which has no events.
  ASSERT_TRUE(until(driver, [&] { return list->events().empty() && list->huds().empty(); }));
}

// Opens the detail on its own, its event set through the "event" property instead of a segue,
// while the detail service fails.
TEST_F(EventListTest, DetailOpenedWithoutParametersAndAFailedLoadOffersRetry) {
  startSandbox();
  sandbox->setFault("qryCinemaActivityDetail",
                    rg::sandbox::Fault{rg::sandbox::Fault::Kind::Http500});
  rg::testing::UIDriver driver;
  auto detail =
      make<VTEventDetailViewController>("VTMoreStoryboard", "VTEventDetailViewController");
  auto doc = VTXMLDocument::documentWithXMLString(
      "<single><index>1</index><title>周二半价日</title></single>");
  // The event has only an index and a title, with no dates and no picture links.
  ASSERT_TRUE(detail->setValueForKey("event", Value::object(doc->rootElement())));
  nav = driver.startInNavigation(detail);
  ASSERT_TRUE(until(driver, [&] { return !driver.visibleAlerts().empty(); }));
  EXPECT_EQ(driver.visibleAlerts()[0].title, "错误");
  EXPECT_EQ(driver.visibleAlerts()[0].buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_EQ(detail->titleLabel()->text(), "周二半价日");
  // Without dates the period stays blank, while the title shows before any detail arrives.
  EXPECT_EQ(detail->timeLabel()->text(), "");
  // Without picture links the placeholder shows.
  EXPECT_EQ(detail->imageView()->image()->name(), "DefaultImage");
  sandbox->clearFault("qryCinemaActivityDetail");
  // Retrying once the fault is cleared loads the detail, whose text holds "周二".
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(
      until(driver, [&] { return detail->eventDetail() != nullptr && detail->huds().empty(); }));
  EXPECT_NE(detail->detailWebView()->plainText().find("周二"), std::string::npos);
}

}  // namespace
