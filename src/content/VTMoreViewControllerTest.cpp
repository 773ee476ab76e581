// The more menu (items by the operator's film-page switch, film-mode icons, segues, clearing the
// caches) and the about screen (texts, icon fallbacks, copyright switch).
#include "src/content/VTMoreViewController.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/ui/Image.h"
#include "src/content/VTVersionViewController.h"
#include "src/content/testing/ContentScreenTest.h"

using namespace rg;

namespace {

// Fixture for the more menu; nav keeps the navigation controller of the latest open call so tests
// can check the bar and the pushed screens.
class MoreMenuTest : public contenttest::ContentScreenTest {
 protected:
  // Settling before returning lets the grid and header be laid out before the caller reads them.
  std::shared_ptr<VTMoreViewController> open(rg::testing::UIDriver& driver) {
    auto more = make<VTMoreViewController>("VTMoreStoryboard", "VTMoreViewController");
    nav = driver.startInNavigation(more);
    driver.settle();
    return more;
  }
  // The grid's titles row by row ("" for an empty slot).
  static std::vector<std::vector<std::string>> grid(VTMoreViewController& more,
                                                    rg::TableView& table) {
    // Reads every row of section 0 through the labels tagged 244 and 245, the two slots of a row;
    // a missing or hidden label counts as "", so seven items show a last row of ["关于", ""].
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
      auto cell = table.cellForRowAtIndexPath({0, r});
      std::vector<std::string> row;
      for (int i = 0; i < 2; ++i) {
        auto label = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(244 + i));
        row.push_back(label && !label->isHidden() ? label->text() : "");
      }
      rows.push_back(row);
    }
    (void)more;
    return rows;
  }
  std::shared_ptr<NavigationController> nav;
};

// Reads a whole file as text; a file that cannot be opened yields an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// With ShowFilmPage "N" six items fill three rows; "Y" inserts the film-mode item second, making
// seven items over four rows.
TEST_F(MoreMenuTest, ItemsFollowTheFilmPageSwitch) {
  struct Case {
    std::string showFilmPage;
    std::vector<std::vector<std::string>> rows;
  };
  for (const auto& c : std::vector<Case>{
           {"N", {{"最新活动", "离线订单"}, {"清除缓存", "购票帮助"}, {"用户引导", "关于"}}},
           {"Y",
            {{"最新活动", "影片浏览模式"},
             {"离线订单", "清除缓存"},
             {"购票帮助", "用户引导"},
             {"关于", ""}}}}) {
    SCOPED_TRACE(c.showFilmPage);
    // Set before the screen is built, so the screen made by open sees the switch.
    setOperator({{"ShowFilmPage", c.showFilmPage}});
    rg::testing::UIDriver driver;
    auto more = open(driver);
    auto table = driver.findFirst<TableView>();
    ASSERT_TRUE(table);
    EXPECT_EQ(grid(*more, *table), c.rows);
    // The more screen hides the navigation bar and draws its own header picture.
    EXPECT_TRUE(nav->isNavigationBarHidden());
    EXPECT_EQ(more->naviImageView()->image()->name(), "DefaultNarBackground128");
    // The header's title reads light on the dark bar picture, as every section's title does.
    auto title = std::dynamic_pointer_cast<Label>(driver.findByText("更多"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->textColor(), Color::white());
    EXPECT_FALSE(title->isHidden());
    // The intersection equals the title's frame only when the title lies wholly inside the header
    // picture.
    EXPECT_EQ(more->naviImageView()->frame().intersection(title->frame()), title->frame());
    auto clean = std::dynamic_pointer_cast<Button>(
        driver.findByAccessibilityIdentifier("more.VTMoreMenuClean"));
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->imageForState(ControlStateNormal)->name(), "MoreCleanIcon");
    // Only the seven-item layout is captured as a picture.
    if (c.showFilmPage == "Y") snapshot(*driver.window(), "more-menu");
  }
  // The analytics log under the test root must name the screen, so its page view was logged.
  EXPECT_NE(readFile(root + "/analytics.log").find("VTMoreViewController"), std::string::npos);
}

TEST_F(MoreMenuTest, FilmModeIconFollowsTheModeEachTimeTheMenuAppears) {
  setOperator({{"ShowFilmPage", "Y"}});
  rg::testing::UIDriver driver;
  auto more = open(driver);
  auto icon = [&] {
    auto b = std::dynamic_pointer_cast<Button>(
        driver.findByAccessibilityIdentifier("more.VTMoreMenuFilmMode"));
    auto image = b ? b->imageForState(ControlStateNormal) : nullptr;
    return image ? image->name() : std::string("(none)");
  };
  // The lambda reports "(none)" for a missing button or a missing image; before any mode is set
  // there is no image.
  EXPECT_EQ(icon(), "(none)");  // never set
  // Mode 7 gives no image after mode 3 gave one, so an unknown mode clears the icon rather than
  // keeping the last.
  for (const auto& [mode, name] : std::vector<std::pair<int, std::string>>{
           {1, "FilmModeSmart"}, {2, "MoreFilmModeIcon"}, {3, "FilmModePoster"}, {7, "(none)"}}) {
    VTGlobal::setFilmDisplayMode(mode);
    // Called directly to stand for the menu coming back on screen, since the icon is read on each
    // appearance.
    more->viewWillAppear(false);
    driver.settle();
    EXPECT_EQ(icon(), name) << mode;
  }
}

TEST_F(MoreMenuTest, ItemsOpenTheirScreensAndTheGuideIsNotTheFirstRun) {
  rg::testing::UIDriver driver;
  open(driver);
  // The about item pushes the version screen, which shows the bar; after popping back the bar is
  // hidden again.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("more.VTMoreMenuVersion")));
  driver.advance(1);
  auto about = std::dynamic_pointer_cast<VTVersionViewController>(nav->topViewController());
  ASSERT_TRUE(about);
  EXPECT_FALSE(nav->isNavigationBarHidden());
  nav->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_TRUE(nav->isNavigationBarHidden());

  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("more.VTMoreMenuGuide")));
  driver.advance(1);
  auto guide = nav->topViewController();
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  // The guide is the second controller on the stack; asBool(true) makes a missing isFirstLoad fail
  // the check.
  EXPECT_FALSE(guide->valueForKey("isFirstLoad").asBool(true));
}

TEST_F(MoreMenuTest, ClearCacheAsksThenEmptiesPicturesAndAnswersButKeepsStartPictures) {
  rg::testing::UIDriver driver;
  open(driver);
  auto& images = net::ImageLoader::shared();
  // A real picture from the bundle under the key "pic", held both in memory and on disk.
  ASSERT_TRUE(images.storeData(
      readFile(Bundle::main().resourcePath() + "/pictures/MoreCleanIcon@2x.png"), "pic"));
  ASSERT_TRUE(images.diskExists("pic"));
  auto& cache = VTServiceCache::sharedCache();
  cache.storeServiceCache("<film/>", "qryFilmDetail?filmId=1");
  ASSERT_TRUE(cache.serviceCacheDataForKey("qryFilmDetail?filmId=1"));
  // A start-picture record in the store, which clearing the cache must keep.
  ASSERT_TRUE(
      store->insert("LaunchImageEntity", {{"imageUrl", std::string("http://x/start.png")}}));
  ASSERT_TRUE(store->save());

  // Cancelling clears nothing.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("more.VTMoreMenuClean")));
  // Tapping clean asks first; cancelling leaves both the picture and the answer caches as they
  // were.
  ASSERT_EQ(driver.visibleAlerts().size(), 1u);
  EXPECT_EQ(driver.visibleAlerts()[0].title, "提示");
  EXPECT_EQ(driver.visibleAlerts()[0].message, "确认清除缓存！");
  EXPECT_EQ(driver.visibleAlerts()[0].buttons, (std::vector<std::string>{"取消", "确认"}));
  ASSERT_TRUE(driver.answerAlert("取消"));
  EXPECT_TRUE(images.imageFromMemory("pic"));
  EXPECT_TRUE(cache.serviceCacheDataForKey("qryFilmDetail?filmId=1"));

  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("more.VTMoreMenuClean")));
  ASSERT_TRUE(driver.answerAlert("确认"));
  // Runs pending work so the clearing has finished before the checks.
  driver.settle();
  EXPECT_FALSE(images.imageFromMemory("pic"));
  EXPECT_FALSE(images.diskExists("pic"));
  EXPECT_FALSE(cache.serviceCacheDataForKey("qryFilmDetail?filmId=1"));
  // One LaunchImageEntity row remains, the record stored above.
  EXPECT_EQ(store->fetchAll("LaunchImageEntity").size(), 1u);
  EXPECT_TRUE(driver.visibleAlerts().empty());
}

class AboutTest : public contenttest::ContentScreenTest {};

TEST_F(AboutTest, ShowsNameVersionDateAndTheCopyrightOnlyWhenWanted) {
  for (const std::string copyright : {"Y", "N"}) {
    setOperator({{"CopyrightShow", copyright}});
    rg::testing::UIDriver driver;
    auto about = make<VTVersionViewController>("VTMoreStoryboard", "VTVersionViewController");
    driver.startInNavigation(about);
    driver.settle();
    const auto& bundle = Bundle::main();
    EXPECT_EQ(about->title(), "关于");
    EXPECT_EQ(about->appNameLabel()->text(), bundle.infoValue("CFBundleDisplayName").asString());
    EXPECT_EQ(about->appVersionLabel()->text(),
              "版本：V " + bundle.infoValue("CFBundleShortVersionString").asString());
    EXPECT_EQ(about->appDateLabel()->text(),
              "更新日期：" + bundle.infoValue("Version release time").asString());
    EXPECT_EQ(about->iconView()->layer().cornerRadius, 12);
    EXPECT_EQ(about->iconImage()->image()->name(), "AppIcon60x60");
    EXPECT_EQ(driver.isVisible(about->copyrightLabel().get()), copyright == "Y");
    if (copyright == "Y") snapshot(*driver.window(), "more-about");
  }
}

TEST_F(AboutTest, IconFallsBackToTheSmallerOnes) {
  // A resource folder with only some of the icons.
  const Bundle original = Bundle::main();
  for (const auto& [present, expected] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"AppIcon40x40", "AppIcon29x29"}, "AppIcon40x40"},
           {{"AppIcon29x29"}, "AppIcon29x29"},
           {{}, ""}}) {
    // Each case gets its own folder, named by its icon count, so cases do not see each other's
    // files.
    const std::string dir = root + "/bundle-" + std::to_string(present.size());
    std::filesystem::create_directories(dir + "/pictures");
    // Copies only the top-level files of the real resource folder, then just the icons listed for
    // the case into pictures.
    for (const auto& entry : std::filesystem::directory_iterator(original.resourcePath()))
      if (entry.is_regular_file())
        std::filesystem::copy(entry.path(), dir + "/" + entry.path().filename().string());
    for (const auto& name : present)
      std::filesystem::copy(original.resourcePath() + "/pictures/" + name + "@2x.png",
                            dir + "/pictures/" + name + "@2x.png");
    SCOPED_TRACE(expected);
    // The main bundle is swapped so the about screen looks up its icons in the trimmed folder, and
    // restored after the loop.
    Bundle::main() = Bundle(dir);
    rg::testing::UIDriver driver;
    auto about = std::make_shared<VTVersionViewController>();
    driver.startInNavigation(about);
    driver.settle();
    auto image = about->iconImage()->image();
    // The largest icon present wins: 40 when both exist, 29 when only it exists, and no image,
    // read as "", when none do.
    EXPECT_EQ(image ? image->name() : std::string(), expected);
  }
  Bundle::main() = original;
}

}  // namespace
