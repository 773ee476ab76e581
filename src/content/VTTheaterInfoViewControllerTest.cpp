// The news tab against the sandbox (25 items): paging by ten with the more row, a failed next
// page and its retry, a refresh that drops a late page, and an item's detail.
#include "src/content/VTTheaterInfoViewController.h"

#include <map>

#include "platform/foundation/GlobalWork.h"
#include "src/content/VTContentImages.h"
#include "src/content/VTTheaterInfoDetailViewController.h"
#include "src/content/VTTheaterViewController.h"
#include "src/content/testing/ContentScreenTest.h"

using namespace rg;

namespace {

class NewsTest : public contenttest::ContentScreenTest {
 protected:
  std::shared_ptr<VTTheaterInfoViewController> open(rg::testing::UIDriver& driver) {
    home = make<VTTheaterViewController>("VTTheaterStoryboard", "VTTheaterViewController");
    nav = driver.startInNavigation(home);
    driver.settle();
    EXPECT_TRUE(driver.tap(home->tabButton(242)));
    driver.advance(0.6);
    auto news = std::dynamic_pointer_cast<VTTheaterInfoViewController>(home->viewControllers()[2]);
    EXPECT_TRUE(until(driver, [&] { return !news->infoArray().empty() && news->huds().empty(); }));
    return news;
  }
  static std::string moreText(VTTheaterInfoViewController& news) {
    auto table = news.table();
    const int last = table->numberOfRowsInSection(0) - 1;
    table->scrollToRowAtIndexPath({0, last}, TableViewScrollPosition::Bottom, false);
    auto cell = table->cellForRowAtIndexPath({0, last});
    auto label =
        cell ? std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(240)) : nullptr;
    return label && cell->reuseIdentifier() == "theater_info_more_cell" ? label->text()
                                                                        : "<no more row>";
  }
  bool tapMore(rg::testing::UIDriver& driver, VTTheaterInfoViewController& news) {
    auto table = news.table();
    const int last = table->numberOfRowsInSection(0) - 1;
    table->scrollToRowAtIndexPath({0, last}, TableViewScrollPosition::Bottom, false);
    driver.settle();
    return driver.tapRow(table, {0, last});
  }
  std::shared_ptr<VTTheaterViewController> home;
  std::shared_ptr<NavigationController> nav;
};

TEST_F(NewsTest, PagesByTenWithTheMoreRowUntilAllAreHeld) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto news = open(driver);
  EXPECT_EQ(news->infoArray().size(), 10u);
  EXPECT_EQ(news->table()->numberOfRowsInSection(0), 11);
  EXPECT_EQ(news->table()->rectForRowAtIndexPath({0, 0}).size.height, 100);
  EXPECT_EQ(news->table()->rectForRowAtIndexPath({0, 10}).size.height, 44);
  driver.advance(1);  // the overlay's fade-out and the covers
  snapshot(*driver.window(), "theater-home-news");
  EXPECT_EQ(moreText(*news), "查看更多");

  // The page is held while its loading state is read: an answer let through may already be in
  // when the tap returns.
  sandbox->setFault("qryTheaterNews", {.kind = rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(tapMore(driver, *news));
  EXPECT_EQ(news->loadMoreDataStatus(), 1);
  sandbox->clearFault("qryTheaterNews");
  ASSERT_TRUE(until(driver, [&] { return news->infoArray().size() == 20; }));
  EXPECT_EQ(news->loadMoreDataStatus(), 2);
  EXPECT_EQ(news->table()->numberOfRowsInSection(0), 21);
  ASSERT_TRUE(tapMore(driver, *news));
  ASSERT_TRUE(until(driver, [&] { return news->infoArray().size() == 25; }));
  EXPECT_EQ(news->table()->numberOfRowsInSection(0), 25);
  EXPECT_EQ(moreText(*news), "<no more row>");
  EXPECT_NE(transport->countContaining("/phone/"), 0u);
}

// Every fifth item has no cover. Its row, made from a cell that showed another item's cover,
// shows no picture: neither that cover nor a late answer for it.
TEST_F(NewsTest, AnItemWithoutACoverShowsNoOtherItemsPicture) {
  startSandbox();
  rg::testing::UIDriver driver({320, 480});
  auto news = open(driver);
  ASSERT_EQ(news->infoArray().size(), 10u);
  auto table = news->table();
  // Which item's cover each cell last asked for, row by row as the rows come into view.
  std::map<const TableViewCell*, std::string> lastCover;
  auto coverOf = [](const std::shared_ptr<TableViewCell>& cell) {
    return std::dynamic_pointer_cast<ImageView>(cell->contentView()->viewWithTag(240));
  };
  for (int row = 0; row < 9; ++row) {
    table->scrollToRowAtIndexPath({0, row}, TableViewScrollPosition::Bottom, false);
    driver.settle();
    for (auto& cell : table->visibleCells()) lastCover[cell.get()] = VTImageURLOf(*coverOf(cell));
  }
  table->scrollToRowAtIndexPath({0, 9}, TableViewScrollPosition::Bottom, false);
  driver.settle();
  auto cell = table->cellForRowAtIndexPath({0, 9});
  ASSERT_TRUE(cell);
  EXPECT_EQ(VTTextOf(news->infoArray()[9]->valueForKeyPath("cover")).value_or(""), "");
  ASSERT_NE(lastCover[cell.get()], "");  // the cell showed a covered item before
  auto cover = coverOf(cell);
  EXPECT_EQ(VTImageURLOf(*cover), "");
  driver.idle(1);  // whatever was on its way has arrived
  EXPECT_FALSE(cover->image());
  // An item with a cover next to it still shows its own.
  EXPECT_NE(VTImageURLOf(*coverOf(table->cellForRowAtIndexPath({0, 8}))), "");
}

TEST_F(NewsTest, AFailedNextPageOffersARetryThatFetchesTheSamePage) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto news = open(driver);
  sandbox->setFault("qryTheaterNews", rg::sandbox::Fault{rg::sandbox::Fault::Kind::Http500});
  ASSERT_TRUE(tapMore(driver, *news));
  ASSERT_TRUE(until(driver, [&] { return news->loadMoreDataStatus() == 3; }));
  EXPECT_EQ(news->infoArray().size(), 10u);
  EXPECT_EQ(moreText(*news), "加载失败，点击重试！");

  sandbox->clearFault("qryTheaterNews");
  ASSERT_TRUE(tapMore(driver, *news));
  ASSERT_TRUE(until(driver, [&] { return news->loadMoreDataStatus() == 2; }));
  EXPECT_EQ(news->infoArray().size(), 20u);
  EXPECT_EQ(moreText(*news), "查看更多");
}

TEST_F(NewsTest, ARefreshDropsTheLatePage) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto news = open(driver);
  // The next page is held until the refresh has begun; then both answers come and are handled.
  sandbox->setFault("qryTheaterNews", {.kind = rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(tapMore(driver, *news));
  news->dropViewDidBeginRefreshing(news->refreshControl());
  EXPECT_EQ(news->loadMoreDataStatus(), 0);
  sandbox->clearFault("qryTheaterNews");
  ASSERT_TRUE(driver.runUntil("both answers handled", [] {
    return rg::globalWorkUnderWay() == 0 && rg::RunLoop::main().pendingTaskCount() == 0;
  }));
  EXPECT_EQ(news->infoArray().size(), 10u);
  EXPECT_EQ(news->loadMoreDataStatus(), 0);
}

TEST_F(NewsTest, AnItemOpensItsDetailOverTheHome) {
  startSandbox();
  rg::testing::UIDriver driver;
  auto news = open(driver);
  // The detail is held while the home's overlay is read.
  sandbox->setFault("qryTheaterNewsByID", {.kind = rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver.tapRow(news->table(), {0, 0}));
  EXPECT_FALSE(home->huds().empty());
  sandbox->clearFault("qryTheaterNewsByID");
  ASSERT_TRUE(
      until(driver, [&] { return nav->viewControllers().size() == 2 && home->huds().empty(); }));
  driver.advance(1);
  auto detail =
      std::dynamic_pointer_cast<VTTheaterInfoDetailViewController>(nav->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->title(), "院线资讯");
  EXPECT_EQ(detail->infoDetailTitleLabel()->text(), "银幕港新影城开业");
  EXPECT_FALSE(nav->isNavigationBarHidden());
  ASSERT_TRUE(until(driver, [&] {
    return !detail->infoContentWebView()->isLoading() &&
           detail->infoContentWebView()->frame().size.height > 100;
  }));
  auto web = detail->infoContentWebView();
  EXPECT_NE(web->plainText().find("第1期院线资讯"), std::string::npos);
  EXPECT_EQ(web->plainText().find("document.write"), std::string::npos);
  EXPECT_DOUBLE_EQ(web->frame().size.height, web->contentHeight() + 10);
  driver.advance(1);
  snapshot(*driver.window(), "news-detail");
}

}  // namespace
