// The city selector through the driver on the manual clock against the sandbox: the located row,
// the letter sections and index, choosing a served, a current and an unserved city, the search by
// name, the one-day city list and its failure; and the flow from the cinema section through the
// selector to a cinema's details.
#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/foundation/NotificationCenter.h"
#include "src/catalogue/VTCinemaConfig.h"
#include "src/catalogue/VTCinemaInfoViewController.h"
#include "src/catalogue/VTCinemaListViewController.h"
#include "src/catalogue/VTCinemaScheduleViewController.h"
#include "src/catalogue/VTCinemaViewController.h"
#include "src/catalogue/VTLocationSelectorViewController.h"
#include "src/catalogue/testing/CatalogueTestSupport.h"

using namespace rg;
using rg::testing::UIDriver;

namespace {

// Each test starts with 深圳 as the current city, so choosing any other city counts as a change. The
// fixture counts every location-change notification into changes.
class LocationSelectorTest : public cataloguetest::CatalogueScreenTest {
 protected:
  void SetUp() override {
    CatalogueScreenTest::SetUp();
    VTGlobal::setCurrentCity("深圳");
    NotificationCenter::defaultCenter().addObserver(this, kVTNotificationLocationChange,
                                                    [this](const Notification&) { ++changes; });
  }
  void TearDown() override {
    // The observer is removed before the base teardown, so a late notification cannot reach a
    // finished fixture.
    NotificationCenter::defaultCenter().removeObserver(this);
    CatalogueScreenTest::TearDown();
  }
  // The selector presented over a screen as its openers do; answers it once its list is in.
  std::shared_ptr<VTLocationSelectorViewController> open(UIDriver& driver) {
    // One opener serves a whole driver. Cases that build a new driver reset it, so a fresh opener
    // is started in the new navigation.
    if (!opener) {
      opener = std::make_shared<VTBaseViewController>();
      driver.startInNavigation(opener);
    }
    auto selector = std::dynamic_pointer_cast<VTLocationSelectorViewController>(
        Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
            "VTLocationSelectorViewController"));
    selector->view()->setBackgroundColor(Color::clear());
    opener->mainViewPresentViewController(selector, true);
    driver.advance(0.5);
    // Waits for either the city list or an alert, so the offline test comes back with its error
    // alert on screen.
    EXPECT_TRUE(driver.runUntil(
        [&] { return !selector->locations().empty() || !driver.visibleAlerts().empty(); }));
    driver.advance(0.5);
    return selector;
  }
  bool closed(const std::shared_ptr<VTLocationSelectorViewController>& selector) {
    // Counts as closed once the selector has no navigation controller, or its navigation
    // controller is no longer presented.
    return !selector->navigationController() ||
           !selector->navigationControllerPtr()->presentingViewController();
  }
  std::string rowText(const std::shared_ptr<VTLocationSelectorViewController>& s, IndexPath ip) {
    // Scrolls to the row first so its cell exists. It reads the label tagged 240 when there is
    // one, else the cell's own text label, and returns "?" when there is no cell.
    s->table()->scrollToRowAtIndexPath(ip, TableViewScrollPosition::None, false);
    auto cell = s->table()->cellForRowAtIndexPath(ip);
    if (!cell) return "?";
    if (auto label = std::dynamic_pointer_cast<Label>(cell->viewWithTag(240))) return label->text();
    return cell->textLabel()->text();
  }
  IndexPath find(const std::shared_ptr<VTLocationSelectorViewController>& s,
                 const std::string& city) {
    const auto& sections = s->filtrateLocations();
    for (size_t k = 0; k < sections.size(); ++k)
      for (size_t r = 0; r < sections[k].size(); ++r)
        if (sections[k][r].firstName == city)
          return IndexPath{static_cast<int>(k) + 1, static_cast<int>(r)};
    // A city that is missing fails the test, and the path returned is the located row's.
    ADD_FAILURE() << city;
    return IndexPath{0, 0};
  }
  std::shared_ptr<VTBaseViewController> opener;
  int changes = 0;
};

TEST_F(LocationSelectorTest, LocatedRowStates) {
  struct Case {
    std::string name;
    std::function<void()> device;
    std::string row;
  };
  std::vector<Case> cases = {
      {"city",
       [] {
         kits::LocationSimulator::setPosition(kits::Coordinate{23.1291, 113.2644});
       },
       "定位城市：广州"},
      {"municipality",
       [] {
         kits::LocationSimulator::setPosition(kits::Coordinate{39.9042, 116.4074});
       },
       "定位城市：北京"},
      {"services off", [] { kits::LocationSimulator::setServicesEnabled(false); }, "定位城市出错"},
      {"nowhere",
       [] {
         kits::LocationSimulator::setPosition(kits::Coordinate{0, 0});
       },
       "定位城市出错"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The simulator is reset for every case, so one case's switched-off services or position never
    // carries into the next.
    kits::LocationSimulator::reset();
    c.device();
    UIDriver driver;
    opener.reset();
    auto selector = open(driver);
    // Waits until the located row no longer shows the placeholder while the lookup is under way.
    ASSERT_TRUE(driver.runUntil(
        [&] { return selector->locatedRowText() != VTLocationSelectorViewController::kLocating; }));
    driver.settle();
    EXPECT_EQ(rowText(selector, IndexPath{0, 0}), c.row);
    auto cell = selector->table()->cellForRowAtIndexPath(IndexPath{0, 0});
    auto spinner =
        cell ? std::dynamic_pointer_cast<ActivityIndicator>(cell->viewWithTag(241)) : nullptr;
    // The located cell's spinner, tagged 241, must exist and be stopped once an answer is shown.
    ASSERT_TRUE(spinner);
    EXPECT_FALSE(spinner->isAnimating());
    if (c.name == "city") {
      // The locate button starts over.
      ASSERT_TRUE(driver.findByAccessibilityIdentifier("city.locate"));
      selector->onLocation();  // what the locate button does; the answer comes on a later turn
      // The row text and the spinner change at once, before the new answer arrives on a later
      // turn.
      EXPECT_EQ(selector->locatedRowText(), VTLocationSelectorViewController::kLocating);
      EXPECT_TRUE(spinner->isAnimating());
      ASSERT_TRUE(driver.runUntil([&] { return selector->userLocation().has_value(); }));
      EXPECT_EQ(*selector->userLocation(), "广州");
    }
  }
}

TEST_F(LocationSelectorTest, LetterSectionsAndIndex) {
  UIDriver driver;
  auto selector = open(driver);
  const auto& letters = selector->filtrateLocationsLetter();
  ASSERT_FALSE(letters.empty());
  EXPECT_TRUE(std::is_sorted(letters.begin(), letters.end()));
  EXPECT_GE(selector->locations().size(), 30u);
  // The table's index is exactly the letter list, and there is one section per letter plus the
  // located row's.
  EXPECT_EQ(selector->table()->sectionIndexTitles(), letters);
  EXPECT_EQ(selector->table()->numberOfSections(), static_cast<int>(letters.size()) + 1);
  auto letterOf = [&](const std::string& city) {
    // Subtracts the located row's section to index into the letter list.
    return letters[find(selector, city).section - 1];
  };
  EXPECT_EQ(letterOf("重庆"), "C");
  EXPECT_EQ(letterOf("长沙"), "C");
  EXPECT_EQ(letterOf("厦门"), "X");
  EXPECT_EQ(letterOf("吕梁"), "L");
  EXPECT_EQ(letterOf("广州"), "G");
  // Within a letter the answer's order: 重庆 came before 长沙, and 长沙 before 成都.
  auto c = find(selector, "重庆"), cs = find(selector, "长沙"), cd = find(selector, "成都");
  EXPECT_LT(c.row, cs.row);
  EXPECT_LT(cs.row, cd.row);
  // Touching the index where it draws a letter shows the section after the located row's.
  const size_t x = std::find(letters.begin(), letters.end(), "X") - letters.begin();
  auto table = selector->table();
  const Rect column = table->sectionIndexFrame();
  ASSERT_FALSE(column.isEmpty());
  EXPECT_EQ(column.maxX(), table->bounds().maxX());
  // Each index letter gets an equal share of the column. With 20 letters in a 400-tall column,
  // each entry is 20, and the X at position 18 is tapped at minY + 370.
  const double entry = column.height() / static_cast<double>(letters.size());
  EXPECT_GE(entry, 10);  // a letter one can read and aim at
  const Point letterX{column.midX(), column.minY() + entry * (static_cast<double>(x) + 0.5)};
  ASSERT_TRUE(driver.tapAt(table->convertPointToView(letterX, nullptr)));
  driver.settle();
  // A section near the end cannot scroll its header to the top, so the expected offset is capped
  // at the largest offset possible, within 1.
  const double most = std::max(0.0, table->contentSize().height - table->bounds().size.height);
  EXPECT_NEAR(table->contentOffset().y,
              std::min(table->rectForHeaderInSection(static_cast<int>(x) + 1).origin.y, most), 1);
  auto header = selector->table()->headerViewForSection(static_cast<int>(x) + 1);
  ASSERT_TRUE(header);
  EXPECT_TRUE(driver.findByText("X"));
  snapshot(*driver.window(), "city-selector");
}

// A tapped letter brings its section to the top of the list: the letter's header label in sight
// at the list's top, and the section's first city under it.
TEST_F(LocationSelectorTest, ATappedLetterShowsItsHeaderAtTheListsTop) {
  UIDriver driver;
  auto selector = open(driver);
  auto table = selector->table();
  const auto& letters = selector->filtrateLocationsLetter();
  const Rect list = table->convertRectToView(table->bounds(), nullptr);
  for (const std::string letter : {"G", "B", "N"}) {
    SCOPED_TRACE(letter);
    const auto at = std::find(letters.begin(), letters.end(), letter);
    ASSERT_NE(at, letters.end());
    const size_t k = static_cast<size_t>(at - letters.begin());
    const Rect column = table->sectionIndexFrame();
    const double entry = column.height() / static_cast<double>(letters.size());
    const Point point{column.midX(), column.minY() + entry * (static_cast<double>(k) + 0.5)};
    ASSERT_TRUE(driver.tapAt(table->convertPointToView(point, nullptr)));
    driver.settle();
    auto header = std::dynamic_pointer_cast<Label>(driver.findByText(letter));
    ASSERT_TRUE(header) << "no header " << letter << " in sight";
    const Rect shown = header->convertRectToView(header->bounds(), nullptr);
    // In window coordinates the header's top sits on the list's top, and the first city's top sits
    // on the header's bottom. An empty result from whatCuts means nothing clips the view.
    EXPECT_EQ(shown.minY(), list.minY());
    EXPECT_EQ(driver.whatCuts(*header), "");
    const std::string city = selector->filtrateLocations()[k].front().firstName;
    auto first = std::dynamic_pointer_cast<Label>(driver.findByText(city));
    ASSERT_TRUE(first) << city;
    EXPECT_EQ(first->convertRectToView(first->bounds(), nullptr).minY(), shown.maxY());
    EXPECT_EQ(driver.whatCuts(*first), "");
  }
}

TEST_F(LocationSelectorTest, ChoosingACity) {
  UIDriver driver;
  auto selector = open(driver);
  // A new city becomes current, is announced exactly once and closes the selector.
  ASSERT_TRUE(driver.tapRow(selector->table(), find(selector, "长沙")));
  driver.advance(1);
  EXPECT_EQ(VTGlobal::currentCity(), std::optional<std::string>("长沙"));
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(closed(selector));

  // The current city again: closed, nothing announced.
  selector = open(driver);
  ASSERT_TRUE(driver.tapRow(selector->table(), find(selector, "长沙")));
  driver.advance(1);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(closed(selector));
}

TEST_F(LocationSelectorTest, ChoosingTheLocatedCity) {
  struct Case {
    std::string name;
    kits::Coordinate position;
    std::string current;
    int changes;
    bool alert;
  };
  // The served located city becomes current. The city that is already current is not announced
  // again. A position with no served city leaves 深圳 in place and shows one alert.
  for (const auto& c : std::vector<Case>{{"served", {23.1291, 113.2644}, "广州", 1, false},
                                         {"already current", {22.5431, 114.0579}, "深圳", 0, false},
                                         {"not served", {30.2741, 120.1551}, "深圳", 0, true}}) {
    SCOPED_TRACE(c.name);
    kits::LocationSimulator::setPosition(c.position);
    VTGlobal::setCurrentCity("深圳");
    changes = 0;
    UIDriver driver;
    opener.reset();
    auto selector = open(driver);
    ASSERT_TRUE(driver.runUntil([&] { return selector->userLocation().has_value(); }));
    driver.settle();
    // Row {0, 0} is the located row.
    ASSERT_TRUE(driver.tapRow(selector->table(), IndexPath{0, 0}));
    driver.advance(1);
    EXPECT_EQ(VTGlobal::currentCity(), std::optional<std::string>(c.current));
    EXPECT_EQ(changes, c.changes);
    EXPECT_TRUE(closed(selector));
    auto alerts = driver.visibleAlerts();
    ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
    if (c.alert) {
      EXPECT_EQ(alerts[0].title, "提  示");
      EXPECT_EQ(alerts[0].message, "找不到当前位置所对应的城市。");
      EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"确  认"}));
    }
  }
}

TEST_F(LocationSelectorTest, SearchFindsNamesOnly) {
  // A served city written in Latin letters, for the case and the diacritics.
  {
    // Adds the row straight to the sandbox database. The scope closes the database before the
    // selector opens and asks for its list.
    SQLite::Database data(root + "/sandbox.db", SQLite::OPEN_READWRITE);
    data.exec("INSERT INTO cities(name, pinyin, sort) VALUES('Zürich', '', 999)");
  }
  UIDriver driver;
  auto selector = open(driver);
  EXPECT_EQ(selector->searchBar()->placeholder(), "输入城市名");
  struct Case {
    std::string text;
    std::vector<std::string> found;
  };
  // Matches are substrings of names, with case and diacritics ignored as the Zürich cases show.
  // Pinyin never matches. Results always form one section with no index.
  for (const auto& c : std::vector<Case>{{"州", {"广州", "苏州", "福州", "郑州", "兰州"}},
                                         {"长", {"长沙", "长春"}},
                                         {"zurich", {"Zürich"}},
                                         {"ZÜR", {"Zürich"}},
                                         {"乌鲁木齐", {"乌鲁木齐"}},
                                         // A city's pinyin is no part of its name.
                                         {"chong", {}},
                                         {"guangzhou", {}},
                                         {"zzz", {}}}) {
    selector->searchBar()->setText(c.text);
    EXPECT_EQ(selector->searchResults(), c.found) << c.text;
    EXPECT_EQ(selector->table()->numberOfSections(), 1);
    EXPECT_TRUE(selector->table()->sectionIndexTitles().empty());
  }
  selector->searchBar()->setText("");
  // Clears the field and types through the driver, so the path from real text-field edits is
  // checked too.
  ASSERT_TRUE(driver.typeInto(selector->searchBar()->textField(), "长"));
  driver.settle();
  EXPECT_EQ(selector->searchResults(), (std::vector<std::string>{"长沙", "长春"}));
  snapshot(*driver.window(), "city-selector-searching");
  // Row {0, 1} is the second result, 长春.
  ASSERT_TRUE(driver.tapRow(selector->table(), IndexPath{0, 1}));
  driver.advance(1);
  EXPECT_EQ(VTGlobal::currentCity(), std::optional<std::string>("长春"));
  EXPECT_TRUE(closed(selector));
}

// The back button, as every choice, closes the selector and changes nothing.
TEST_F(LocationSelectorTest, BackClosesTheSelector) {
  UIDriver driver;
  auto selector = open(driver);
  // Both goBack and the back button close the selector with no notification and no change of city.
  selector->goBack();
  driver.advance(1);
  EXPECT_TRUE(closed(selector));
  EXPECT_EQ(changes, 0);
  selector = open(driver);
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.back")));
  driver.advance(1);
  EXPECT_TRUE(closed(selector));
  EXPECT_EQ(VTGlobal::currentCity(), std::optional<std::string>("深圳"));
}

TEST_F(LocationSelectorTest, CityListIsKeptADayAndAPullAsksAgain) {
  UIDriver driver;
  auto selector = open(driver);
  // The first open fetches the list. Reopening at once uses the kept list and makes no request,
  // and only the refresh handler asks again.
  EXPECT_EQ(requests("qryLocation"), 1u);
  selector->goBack();
  driver.advance(1);
  selector = open(driver);
  EXPECT_EQ(requests("qryLocation"), 1u);
  selector->refreshControl()->beginRefreshing();
  // Calls the handler a pull would trigger, after putting the control into its refreshing state.
  selector->dropViewDidBeginRefreshing(selector->refreshControl());
  ASSERT_TRUE(driver.runUntil([&] { return !selector->refreshControl()->isRefreshing(); }));
  EXPECT_EQ(requests("qryLocation"), 2u);
}

TEST_F(LocationSelectorTest, AFailedListOffersRetryAndTheLocatedRowStillWorks) {
  // With requests failing, the selector offers back and retry, has no cities, and keeps only the
  // located row's section.
  counting->offline = true;
  UIDriver driver;
  auto selector = open(driver);
  auto alerts = driver.visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "错误");
  EXPECT_EQ(alerts[0].buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_TRUE(selector->locations().empty());
  EXPECT_EQ(selector->table()->numberOfSections(), 1);
  counting->offline = false;
  // Retrying once back online loads the list and leaves no hud. Choosing the located row then
  // still works, and here it gives 广州.
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(driver.runUntil([&] { return !selector->locations().empty(); }));
  driver.advance(0.5);
  EXPECT_TRUE(selector->huds().empty());
  ASSERT_TRUE(driver.runUntil([&] { return selector->userLocation().has_value(); }));
  ASSERT_TRUE(driver.tapRow(selector->table(), IndexPath{0, 0}));
  driver.advance(1);
  EXPECT_EQ(VTGlobal::currentCity(), std::optional<std::string>("广州"));
}

// From the cinema section: the city button, a city with one cinema, the cinema, its details.
TEST_F(LocationSelectorTest, FlowFromCityToCinemaDetails) {
  UIDriver driver;
  auto section = std::dynamic_pointer_cast<VTCinemaViewController>(
      Storyboard::storyboardWithName("VTCinemaStoryboard")
          ->instantiateViewControllerWithIdentifier("VTCinemaViewController"));
  // The cinema section runs in its own navigation so that tapping a cinema can push its schedule.
  auto nav = driver.startInNavigation(section);
  ASSERT_TRUE(driver.runUntil([&] { return !section->isLoadingCinemaData(); }));
  driver.advance(0.5);
  EXPECT_EQ(section->locationLabel()->text(), "深圳");
  ASSERT_TRUE(driver.tap(section->locationSelectionButton()));
  driver.advance(0.5);
  auto selector =
      std::dynamic_pointer_cast<VTLocationSelectorViewController>(driver.visibleScreen());
  ASSERT_TRUE(selector);
  ASSERT_TRUE(driver.runUntil([&] { return !selector->locations().empty(); }));
  driver.settle();
  // Searching 长沙 leaves it as the only result, row {0, 0}.
  ASSERT_TRUE(driver.typeInto(selector->searchBar()->textField(), "长沙"));
  driver.settle();
  ASSERT_TRUE(driver.tapRow(selector->table(), IndexPath{0, 0}));
  driver.advance(1);
  // The city change reloads the section, which then holds one cinema for 长沙.
  ASSERT_TRUE(driver.runUntil([&] { return section->cinemas().size() == 1; }));
  driver.advance(0.5);
  EXPECT_EQ(section->locationLabel()->text(), "长沙");
  ASSERT_TRUE(driver.tapText("银幕港长沙五一影城"));
  ASSERT_TRUE(driver.runUntil([&] { return nav->viewControllers().size() == 2; }));
  driver.advance(1);
  // The cinema schedule opens the details with what it was given.
  auto schedule =
      std::dynamic_pointer_cast<VTCinemaScheduleViewController>(nav->topViewController());
  ASSERT_TRUE(schedule && schedule->cinema());
  auto info = std::dynamic_pointer_cast<VTCinemaInfoViewController>(
      Storyboard::storyboardWithName("VTCinemaStoryboard")
          ->instantiateViewControllerWithIdentifier("VTCinemaInfoViewController"));
  // The details screen gets the schedule's cinema and its config through key-value, as the
  // schedule hands them on.
  info->setValueForKey("cinema", schedule->valueForKey("cinema"));
  info->setValueForKey("cinemaConfig", schedule->valueForKey("cinemaConfig"));
  info->setTitle("影院信息");
  nav->pushViewController(info, true);
  ASSERT_TRUE(driver.runUntil([&] { return info->cinemaDetail() != nullptr; }));
  driver.advance(1);
  EXPECT_TRUE(driver.findByText("地址：五一大道 368 号"));
  // Only one config request is made, because the details use the config handed on rather than
  // fetching it again.
  EXPECT_EQ(requests("qryCinemaConfig"), 1u);  // the one handed on, not fetched again
}

}  // namespace
