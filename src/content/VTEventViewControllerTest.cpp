// The event list against the sandbox: rows, periods, state and list pictures, the empty city's
// hint, a city change, and a failed load's reload view.
#include "src/content/VTEventViewController.h"

#include "platform/ui/Image.h"
#include "src/content/ContentScreenTest.h"
#include "src/content/VTContentImages.h"

using namespace rg;

namespace {

VTXMLElementPtr element(const std::string& xml) {
  auto doc = VTXMLDocument::documentWithXMLString(xml);
  return doc ? doc->rootElement() : nullptr;
}

TEST(EventTexts, PeriodAndPictureByTheFieldsPresent) {
  struct Case {
    std::string name, fields, period;
  };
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
  EXPECT_EQ(VTEventViewController::listPictureAddress(
                element("<single><pictureLinks><link type=\"ATVT_240x320\">a</link><link "
                        "type=\"ATVT_640x88\">b</link>"
                        "<link type=\"ATVT_240x320\">c</link></pictureLinks></single>")),
            std::optional<std::string>("c"));
  EXPECT_EQ(
      VTEventViewController::listPictureAddress(element(
          "<single><pictureLinks><link type=\"ATVT_640x88\">b</link></pictureLinks></single>")),
      std::nullopt);
}

class EventListTest : public contenttest::ContentScreenTest {
 protected:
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

TEST_F(EventListTest, ListsTheCitysEventsWithPeriodsStatesAndPictures) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto list = open(driver);
  EXPECT_EQ(list->title(), "活动");
  EXPECT_FALSE(list->huds().empty());  // the overlay while loading
  ASSERT_TRUE(until(driver, [&] { return !list->events().empty(); }));
  EXPECT_TRUE(list->huds().empty());
  auto table = list->table();
  ASSERT_EQ(table->numberOfRowsInSection(0), 6);
  EXPECT_FALSE(driver.isVisible(list->hint().get()));
  // Every row's picture arrives in place of the placeholder.
  EXPECT_TRUE(until(driver, [&] {
    for (auto& cell : table->visibleCells())
      if (std::dynamic_pointer_cast<ImageView>(cell->contentView()->viewWithTag(243))
              ->image()
              ->name() == "DefaultImage")
        return false;
    return true;
  }));
  driver.advance(1);  // the overlay's fade-out
  snapshot(*driver.window(), "event-list");
  std::map<std::string, std::string> periods;
  std::map<std::string, std::string> states;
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
    EXPECT_NE(VTImageURLOf(*picture).find("/static/event"), std::string::npos) << title;
  }
  EXPECT_EQ(periods["长期优惠"], "时间：无限制");
  EXPECT_EQ(periods["暑期预告"].substr(periods["暑期预告"].size() - 7), " 开始");
  EXPECT_EQ(periods["年末清仓"].substr(periods["年末清仓"].size() - 7), " 结束");
  EXPECT_NE(periods["会员观影季"].find("月"), std::string::npos);
  EXPECT_EQ(states["春节特映"], "EventUnavailable");
  EXPECT_EQ(states["会员观影季"], "EventAvailable");
}

TEST_F(EventListTest, EmptyCityShowsTheHintAndACityChangeReloads) {
  startSandbox();
  VTGlobal::setCurrentCity("上海");
  rg::testing::UIDriver driver;
  auto list = open(driver);
  ASSERT_TRUE(until(driver, [&] { return list->huds().empty(); }));
  EXPECT_EQ(list->table()->numberOfRowsInSection(0), 0);
  EXPECT_TRUE(driver.isVisible(list->hint().get()));

  VTGlobal::setCurrentCity("广州");
  EXPECT_FALSE(list->huds().empty());
  ASSERT_TRUE(until(driver, [&] { return list->events().size() == 6; }));
  EXPECT_TRUE(list->huds().empty());
  EXPECT_FALSE(driver.isVisible(list->hint().get()));
  EXPECT_EQ(transport->countContaining("/phone/"), 2u);
}

TEST_F(EventListTest, FailedLoadShowsTheReloadViewWhichLoadsAgain) {
  startSandbox();
  sandbox->setFault("qryCinemaAtivity", rg::sandbox::Fault{rg::sandbox::Fault::Kind::Http500});
  rg::testing::UIDriver driver;
  auto list = open(driver);
  ASSERT_TRUE(until(driver, [&] { return list->reloadView() != nullptr; }));
  EXPECT_TRUE(list->huds().empty());
  EXPECT_TRUE(list->events().empty());

  sandbox->clearFault("qryCinemaAtivity");
  ViewPtr reload = list->reloadView();
  ASSERT_TRUE(driver.tap(reload));
  EXPECT_FALSE(list->huds().empty());
  ASSERT_TRUE(until(driver, [&] { return list->events().size() == 6; }));
  EXPECT_TRUE(list->huds().empty());
  EXPECT_FALSE(list->reloadView() && list->reloadView()->superview());
}

}  // namespace
