// The order lists and the order details through the driver on the manual clock against the
// sandbox: the ticket tab split by show time, folding, the date range sent, the goods tab grouped
// by cinema, a goods order fetched in full, and the pickup codes decoding back.
#include "platform/kits/BarcodeDecoder.h"
#include "platform/render/Renderer.h"
#include "src/goods/VTUserOrdersGoodsInfoDetailViewController.h"
#include "src/goods/VTUserOrdersTicketsInfoDetailViewController.h"
#include "src/goods/VTUserOrdersViewController.h"
#include "src/goods/testing/GoodsTestSupport.h"

using namespace rg;
using goodstest::GoodsTest;

namespace {

class OrderLists : public GoodsTest {
 protected:
  // Ticket orders of the seed user: one show yesterday, one in the current minute, one tomorrow.
  void seedTicketOrders() {
    SQLite::Database sdb(root + "/sandbox.db", SQLite::OPEN_READWRITE);
    const auto now = dates::now();
    struct Row {
      const char* seq;
      dates::Date when;
      const char* confirmation;
    };
    const Row rows[] = {{"T-PAST", dates::addDays(now, -1), "P0000001"},
                        {"T-NOW", now, "N0000002"},
                        {"T-NEXT", dates::addDays(now, 1), "F0000003"}};
    int i = 0;
    for (const auto& r : rows) {
      SQLite::Statement s(sdb, "INSERT INTO shows VALUES('1001',?,'1','01','F001',?,?,4500)");
      s.bind(1, r.seq);
      s.bind(2, dates::format(r.when, "yyyy-MM-dd"));
      s.bind(3, dates::format(r.when, "HHmm"));
      s.exec();
      SQLite::Statement b(
          sdb, "INSERT INTO bookings VALUES(?,?,?,'testuser','1001',?,'1:1|1:2','CASH',0)");
      b.bind(1, "ORD-T" + std::to_string(i));
      b.bind(2, "BK" + std::to_string(i++));
      b.bind(3, r.confirmation);
      b.bind(4, r.seq);
      b.exec();
    }
  }
  // A second cinema's goods order for the seed user (the seed has one at 1001).
  void seedSecondCinemaHold() {
    SQLite::Database sdb(root + "/sandbox.db", SQLite::OPEN_READWRITE);
    SQLite::Statement h(
        sdb,
        "INSERT INTO pos_holds VALUES('880000000002','testuser','201','2001','G03:1',"
        "1800,'C',?)");
    h.bind(1, static_cast<int64_t>(dates::toUnix(dates::now())) - 3600);
    h.exec();
    sdb.exec("INSERT INTO pos_hold_passes VALUES('880000000002','777888')");
    sdb.exec("INSERT INTO pos_hold_lines VALUES('880000000002','G03','爆米花（中）',1,1800)");
    for (int k = 0; k < 4; ++k)  // five lines in all
      sdb.exec("INSERT INTO pos_hold_lines VALUES('880000000002','G0" + std::to_string(k + 4) +
               "','小食" + std::to_string(k) + "',1,100)");
  }
  std::shared_ptr<VTUserOrdersViewController> open(rg::testing::UIDriver& driver) {
    nav = show(driver, std::make_shared<VTBaseViewController>());
    auto s = std::dynamic_pointer_cast<VTUserOrdersViewController>(
        Storyboard::storyboardWithName("VTUserStoryboard")
            ->instantiateViewControllerWithIdentifier("VTUserOrdersViewController"));
    nav->pushViewController(s, false);
    driver.advance(0.5);
    EXPECT_TRUE(waitFor(driver, [&] { return s->ticketsOrders() && s->huds().empty(); }))
        << driver.describe();
    driver.advance(2);  // any toast has gone
    return s;
  }
  // The text a picture of a code reads as.
  static std::string decode(const std::shared_ptr<Image>& image) {
    if (!image || !image->bitmap()) return "<no picture>";
    kits::BarcodeDecoder decoder;
    auto codes = decoder.decode(*image->bitmap());
    return codes.empty() ? "<unreadable>" : codes.front().data;
  }
  static std::string attrOf(const VTXMLElementPtr& e, const char* name) {
    return e ? e->attributeForName(name).value_or("") : "<none>";
  }
};

TEST_F(OrderLists, TicketTabSplitsByShowTimeFoldsAndSendsTheDayAfterTheEnd) {
  seedTicketOrders();
  rg::testing::UIDriver driver;
  auto s = open(driver);
  EXPECT_EQ(s->title(), "影片订单");
  const std::string today = dates::format(dates::now(), "yyyy-MM-dd");
  EXPECT_EQ(s->startDateLabel()->text(), today);
  EXPECT_EQ(s->endDateLabel()->text(),
            dates::format(dates::addDays(dates::now(), 30), "yyyy-MM-dd"));
  auto request = transport->countContaining("");  // every request went to the sandbox
  EXPECT_GT(request, 0u);
  // From today: the show of the current minute counts as over, tomorrow's as still to come.
  auto table = s->ticketsOrderListTableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 1);
  ASSERT_EQ(table->numberOfRowsInSection(1), 1);
  EXPECT_EQ(cellText(table, {0, 0}, 240), "星际归途");
  EXPECT_EQ(cellText(table, {0, 0}, 242), "￥90.00");
  EXPECT_NE(cellText(table, {0, 0}, 241)
                .find(dates::format(dates::addDays(dates::now(), 1), "yyyy-MM-dd")),
            std::string::npos);
  driver.settle();
  EXPECT_TRUE(driver.findByText("未过期"));
  EXPECT_TRUE(driver.findByText("已过期"));
  EXPECT_EQ(driver.findAllByText("共1条").size(), 2u);

  // Folding "已过期" keeps its count; the query keeps it folded.
  ASSERT_TRUE(driver.tap(table->headerViewForSection(1)));
  driver.advance(0.5);
  EXPECT_EQ(s->ticketsOrdersData_overdue(), 1);
  EXPECT_EQ(table->numberOfRowsInSection(1), 0);
  EXPECT_EQ(driver.findAllByText("共1条").size(), 2u);

  // A start before yesterday brings yesterday's show; the end sent is the day after the end shown.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("orders.startDate")));
  driver.advance(0.5);
  EXPECT_FALSE(s->queryButton()->isEnabled());
  EXPECT_EQ(s->datePicker()->maximumDate(), dates::parse(s->endDateLabel()->text(), "yyyy-MM-dd"));
  ASSERT_TRUE(driver.chooseDate(dates::addDays(dates::now(), -2)));
  ASSERT_TRUE(driver.tapText("确定"));
  driver.advance(0.5);
  EXPECT_TRUE(s->queryButton()->isEnabled());
  EXPECT_EQ(s->startDateLabel()->text(),
            dates::format(dates::addDays(dates::now(), -2), "yyyy-MM-dd"));
  ASSERT_TRUE(driver.tap(s->queryButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return s->huds().empty() && s->queryButton()->isEnabled(); }));
  EXPECT_EQ(s->ticketsOrders()->size(), 3u);
  EXPECT_EQ(s->ticketsOrdersData_overdue(), 1);
  ASSERT_TRUE(driver.tap(table->headerViewForSection(1)));
  driver.advance(0.5);
  EXPECT_EQ(table->numberOfRowsInSection(1), 2);
  EXPECT_TRUE(driver.findByText("共2条"));
  // "查询" is its pictures alone: nothing is filled or rounded around them.
  EXPECT_TRUE(s->queryButton()->backgroundColor().isClear());
  EXPECT_EQ(s->queryButton()->layer().cornerRadius, 0);
  snapshot(*driver.window(), "goods-orders-tickets");

  // A ticket order opens its detail with the pickup number, QR first, Code 128 on request.
  ASSERT_TRUE(driver.tapRow(table, {0, 0}));
  std::shared_ptr<VTUserOrdersTicketsInfoDetailViewController> detail;
  ASSERT_TRUE(waitFor(driver, [&] {
    detail = std::dynamic_pointer_cast<VTUserOrdersTicketsInfoDetailViewController>(
        nav->topViewController());
    return detail != nullptr;
  }));
  driver.advance(1);
  EXPECT_EQ(detail->title(), "影票订单");
  auto label = [&](int tag) {
    return std::dynamic_pointer_cast<Label>(detail->view()->viewWithTag(tag))->text();
  };
  EXPECT_EQ(label(240), "F0000003");
  EXPECT_EQ(label(246), "2张");
  EXPECT_EQ(label(247), "￥90.00");
  EXPECT_EQ(label(248), "￥0.00");
  const auto& panel = detail->panel();
  EXPECT_FALSE(panel.qrButton->isEnabled());
  EXPECT_EQ(panel.marker->frame(), panel.qrButton->frame());
  EXPECT_EQ(panel.qrHolder->alpha(), 1);
  EXPECT_EQ(panel.barHolder->alpha(), 0);
  EXPECT_EQ(decode(panel.qrCodeImageView->image()), "F0000003");
  ASSERT_TRUE(driver.tap(panel.code128Button));
  driver.advance(0.5);
  EXPECT_FALSE(panel.code128Button->isEnabled());
  EXPECT_TRUE(panel.qrButton->isEnabled());
  EXPECT_EQ(panel.marker->frame(), panel.code128Button->frame());
  EXPECT_EQ(panel.barCodeImageView->image()->size(), (Size{280, 180}));
  EXPECT_EQ(decode(panel.barCodeImageView->image()), "F0000003");
}

TEST_F(OrderLists, GoodsTabGroupsByCinemaFetchesAnOrderInFullAndShowsItsCodes) {
  seedSecondCinemaHold();
  rg::testing::UIDriver driver;
  auto s = open(driver);
  const size_t listQueries = transport->countContaining("");
  ASSERT_TRUE(driver.tap(s->showGoodsButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return s->goodsOrders() && s->huds().empty(); }));
  driver.advance(2);
  EXPECT_EQ(s->title(), "卖品订单");
  EXPECT_FALSE(s->showGoodsButton()->isEnabled());
  EXPECT_EQ(s->showSelectedView()->frame(), s->showGoodsButton()->frame());
  auto table = s->goodsOrderListTableView();
  ASSERT_EQ(s->classifyGoodssOrdersData()->size(), 2u);
  EXPECT_EQ(cellText(table, {0, 0}, 241), "银幕港天河影城");
  EXPECT_EQ(cellText(table, {0, 0}, 242), "880000000001");
  EXPECT_EQ(cellText(table, {0, 1}, 242), "880000000002");
  EXPECT_EQ(cellText(table, {0, 1}, 241), attrOf(s->cinemaOfGoodsRow(1), "cinemaName"));
  EXPECT_NE(cellText(table, {0, 1}, 241), "银幕港天河影城");
  snapshot(*driver.window(), "goods-orders-goods");

  // Back to tickets reads nothing again.
  const size_t before = transport->countContaining("");
  ASSERT_TRUE(driver.tap(s->showTicketButton()));
  driver.advance(1);
  EXPECT_EQ(transport->countContaining(""), before);
  EXPECT_GT(before, listQueries);
  ASSERT_TRUE(driver.tap(s->showGoodsButton()));
  driver.advance(1);

  // The second cinema's order: five lines, status "C", the list sized to its lines.
  ASSERT_TRUE(driver.tapRow(table, {0, 1}));
  std::shared_ptr<VTUserOrdersGoodsInfoDetailViewController> detail;
  ASSERT_TRUE(waitFor(driver, [&] {
    detail = std::dynamic_pointer_cast<VTUserOrdersGoodsInfoDetailViewController>(
        nav->topViewController());
    return detail != nullptr;
  })) << driver.describe();
  driver.advance(1);
  EXPECT_EQ(detail->title(), "卖品订单");
  auto label = [&](int tag) {
    return std::dynamic_pointer_cast<Label>(detail->view()->viewWithTag(tag))->text();
  };
  EXPECT_EQ(label(240), "880000000002");
  EXPECT_EQ(label(242), attrOf(s->cinemaOfGoodsRow(1), "cinemaName"));
  EXPECT_EQ(label(243), "已退");
  EXPECT_EQ(label(244), "777888");
  auto list = detail->goodsOrderDetailInfoTableView();
  EXPECT_EQ(list->numberOfRowsInSection(0), 5);
  EXPECT_EQ(list->frame().size.height, list->contentSize().height);
  EXPECT_EQ(list->frame().size.height, 5 * 36);
  const auto& panel = detail->panel();
  // The holder grew by what the list grew, keeps a margin under the navigation bar, and the code
  // area's top is the holder's new height plus 10; the page scrolls to the code area's bottom.
  const auto holder = detail->listHolder();
  EXPECT_EQ(holder->frame().size.height - list->frame().size.height, 180 - 30);
  EXPECT_EQ(holder->convertRectToView(holder->bounds(), nullptr).minY(), 64 + 10);
  EXPECT_EQ(panel.area->frame().origin.y, holder->frame().size.height + 10);
  EXPECT_EQ(detail->pageScrollView()->contentSize().height,
            holder->frame().size.height + 10 + panel.area->frame().size.height);
  EXPECT_EQ(detail->pageScrollView()->contentSize().height, panel.area->frame().maxY());
  snapshot(*driver.window(), "goods-order-detail");
  EXPECT_EQ(cellText(list, {0, 0}, 242), "￥18.00");
  EXPECT_EQ(decode(panel.qrCodeImageView->image()), "880000000002");
  ASSERT_TRUE(driver.tap(panel.code128Button));
  driver.advance(0.5);
  EXPECT_EQ(decode(panel.barCodeImageView->image()), "880000000002");
}

TEST_F(OrderLists, AFailedGoodsOrderFetchOffersTheSameFetchAgain) {
  rg::testing::UIDriver driver;
  auto s = open(driver);
  ASSERT_TRUE(driver.tap(s->showGoodsButton())) << driver.describe();
  ASSERT_TRUE(waitFor(driver, [&] { return s->goodsOrders() && s->huds().empty(); }));
  sandbox->setFault("qryPosHoldOrder", {sandbox::Fault::Kind::DropAnswer});
  ASSERT_TRUE(driver.tapRow(s->goodsOrderListTableView(), {0, 0}));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).title, "错误");
  EXPECT_TRUE(s->queryButton()->isEnabled());
  sandbox->clearFault("qryPosHoldOrder");
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(waitFor(driver, [&] {
    return std::dynamic_pointer_cast<VTUserOrdersGoodsInfoDetailViewController>(
               nav->topViewController()) != nullptr;
  }));
}

}  // namespace
