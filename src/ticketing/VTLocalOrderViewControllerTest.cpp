// The offline order list through the driver: paid orders only, newest payment first (oldest after
// a pull), one expanded row with both codes decoding back to the pickup number, editing, and
// deleting orders whose show has begun; the list is read from the store of the last run.
#include "platform/kits/BarcodeDecoder.h"
#include "platform/render/WindowHost.h"
#include "platform/store/KeyedArchive.h"
#include "platform/ui/ImageView.h"
#include "src/ticketing/VTLocalOrderViewController.h"
#include "src/ticketing/testing/CheckoutTestSupport.h"

using namespace rg;
using namespace checkouttest;

namespace {

class LocalOrders : public CheckoutTest {
 protected:
  // A stored order; `showIn` minutes from now (negative: begun), paid `paidAgo` minutes ago.
  void storeOrder(const std::string& film, const std::string& code, int32_t status, int showIn,
                  int paidAgo) {
    auto o = makeOrder(2);
    o->orderNo();  // numbered first: a first number starts a new order
    o->filmName = film;
    const auto start = dates::addMinutes(dates::now(), showIn);
    o->showDate = dates::format(start, "yyyy-MM-dd");
    o->showTime = dates::format(start, "HHmm");
    o->status = status;
    o->confirmationId = code;
    o->orderPaidAt = dates::addMinutes(dates::now(), -paidAgo);
    auto t = std::make_shared<VTTicketType>();
    t->name = "普通票";
    t->price = 4500;
    o->ticketTypes = {t, t};
    o->ticketFee = 200;
    o->ticketFeeType = "T";
    o->persistence();
  }

  std::shared_ptr<VTLocalOrderViewController> openList() {
    nav = startInSection(std::make_shared<ViewController>());
    auto s = std::dynamic_pointer_cast<VTLocalOrderViewController>(
        Storyboard::storyboardWithName("VTMoreStoryboard")
            ->instantiateViewControllerWithIdentifier("VTLocalOrderViewController"));
    nav->pushViewController(s, false);
    driver->settle();
    return s;
  }

  std::vector<std::string> films(const VTLocalOrderViewController& s) {
    std::vector<std::string> out;
    for (const auto& o : s.orders()) out.push_back(o->text("filmName"));
    return out;
  }

  std::shared_ptr<TableViewCell> cell(const VTLocalOrderViewController& s, int row) {
    return s.ticketLocalOrderTableView()->cellForRowAtIndexPath({0, row});
  }
};

std::string decoded(const ImageView& view) {
  auto image = view.image();
  if (!image) return "(no picture)";
  kits::BarcodeDecoder decoder;
  auto symbols = decoder.decode(*image->bitmap());
  return symbols.size() == 1 ? symbols[0].data : "(" + std::to_string(symbols.size()) + " codes)";
}

TEST_F(LocalOrders, PaidOrdersAfterARestartExpandWithCodesAndDeleteBegunShows) {
  storeOrder("早场", "11110001", VTTicketOrderStatusPaid, -90, 300);
  storeOrder("晚场", "22220002", VTTicketOrderStatusPaid, 120, 10);
  storeOrder("午场", "33330003", VTTicketOrderStatusPaid, 30, 60);
  storeOrder("未付", "44440004", VTTicketOrderStatusAlipayPaid, 60, 5);
  storeOrder("失败", "55550005", VTTicketOrderStatusFailed, 60, 5);
  openStore();  // the next start of the application reads the same file

  auto s = openList();
  EXPECT_EQ(s->title(), "离线订单");
  EXPECT_EQ(films(*s), (std::vector<std::string>{"晚场", "午场", "早场"}));
  auto first = cell(*s, 0);
  ASSERT_TRUE(first);
  auto label = [](const std::shared_ptr<TableViewCell>& c, int tag) {
    return std::dynamic_pointer_cast<Label>(c->contentView()->viewWithTag(tag))->text();
  };
  EXPECT_EQ(label(first, 245), "22220002");
  EXPECT_EQ(label(first, 246), "￥94.00");
  EXPECT_EQ(label(first, 244), "3排1号  3排2号");
  {
    // The seat label takes its text's measured size, and its scroller that as content size.
    auto seatLabel = first->contentView()->viewWithTag(244);
    auto measured = std::dynamic_pointer_cast<Label>(seatLabel)->sizeThatFits({1e6, 20});
    EXPECT_DOUBLE_EQ(seatLabel->frame().size.width, measured.width);
    auto scroller = dynamic_cast<ScrollView*>(seatLabel->superview());
    ASSERT_TRUE(scroller);
    EXPECT_DOUBLE_EQ(scroller->contentSize().width, measured.width);
  }
  EXPECT_EQ(s->ticketLocalOrderTableView()->rectForRowAtIndexPath({0, 0}).size.height, 100);

  // Expand row 0, then row 2 (row 0 collapses), then row 2 again (collapsed).
  ASSERT_TRUE(driver->tap(first->contentView()->viewWithTag(240)));
  driver->advance(1);
  EXPECT_EQ(s->selectedIndex(), 0);
  EXPECT_EQ(s->ticketLocalOrderTableView()->rectForRowAtIndexPath({0, 0}).size.height, 390);
  first = cell(*s, 0);
  EXPECT_NEAR(first->contentView()->viewWithTag(247)->transform().rotationAngle(), 1.5708, 1e-3);
  auto qr = std::dynamic_pointer_cast<ImageView>(first->contentView()->viewWithTag(251));
  auto holder = first->contentView()->viewWithTag(252);
  auto bars = std::dynamic_pointer_cast<ImageView>(holder->subviews().back());
  EXPECT_EQ(decoded(*qr), "22220002");
  EXPECT_EQ(decoded(*bars), "22220002");
  ASSERT_TRUE(qr->image());
  EXPECT_EQ(qr->image()->size().width, qr->bounds().size.width);
  EXPECT_EQ(qr->image()->size().width, qr->image()->size().height);
  EXPECT_EQ(bars->image()->size().width, 280);
  EXPECT_EQ(bars->image()->size().height, 180);
  EXPECT_EQ(qr->alpha(), 1);
  EXPECT_EQ(holder->alpha(), 0);
  // The bar code button brings the Code 128 forward, the marker under it.
  auto barButton = std::dynamic_pointer_cast<Button>(first->contentView()->viewWithTag(249));
  ASSERT_TRUE(driver->tap(barButton));
  driver->advance(0.5);
  EXPECT_EQ(holder->alpha(), 1);
  EXPECT_EQ(qr->alpha(), 0);
  EXPECT_EQ(first->contentView()->viewWithTag(250)->frame(), barButton->frame());

  ASSERT_TRUE(driver->tap(cell(*s, 2)->contentView()->viewWithTag(240)));
  driver->advance(1);
  EXPECT_EQ(s->selectedIndex(), 2);
  EXPECT_EQ(s->ticketLocalOrderTableView()->rectForRowAtIndexPath({0, 0}).size.height, 100);
  ASSERT_TRUE(driver->tap(cell(*s, 2)->contentView()->viewWithTag(240)));
  driver->advance(1);
  EXPECT_EQ(s->selectedIndex(), kVTLocalOrderNoneSelected);

  // A pull lists the earliest payment first.
  ASSERT_TRUE(driver->drag(cell(*s, 0), {0, 150}));
  driver->advance(1);
  EXPECT_EQ(films(*s), (std::vector<std::string>{"早场", "午场", "晚场"}));
  EXPECT_TRUE(driver->findByText("早场"));

  // Editing: the row button does nothing; only the begun show has a delete mark, and its tap
  // and the delete control's delete that order.
  ASSERT_TRUE(driver->tapText("编辑"));
  EXPECT_TRUE(s->ticketLocalOrderTableView()->isEditing());
  EXPECT_EQ(s->editButton()->currentTitle(), "完成");
  ASSERT_TRUE(driver->tap(cell(*s, 1)->contentView()->viewWithTag(240)));
  EXPECT_EQ(s->selectedIndex(), kVTLocalOrderNoneSelected);
  ASSERT_TRUE(cell(*s, 0)->deleteMark());
  EXPECT_TRUE(driver->isVisible(cell(*s, 0)->deleteMark().get()));
  for (int row : {1, 2})
    EXPECT_FALSE(cell(*s, row)->deleteMark() &&
                 driver->isVisible(cell(*s, row)->deleteMark().get()))
        << "row " << row;
  ASSERT_TRUE(driver->tap(cell(*s, 0)->deleteMark()));
  ASSERT_TRUE(driver->tapText("删除"));
  driver->advance(1);
  EXPECT_EQ(films(*s), (std::vector<std::string>{"午场", "晚场"}));
  EXPECT_FALSE(driver->findByText("早场"));
  EXPECT_FALSE(driver->findByText("删除"));
  ASSERT_TRUE(driver->tapText("完成"));
  EXPECT_EQ(s->editButton()->currentTitle(), "编辑");
  openStore();
  EXPECT_EQ(store->fetch({"TicketOrderEntity", {}, {}}).size(), 4u);
  EXPECT_TRUE(
      store->fetch({"TicketOrderEntity", {{"filmName", store::StoreValue("早场")}}, {}}).empty());
}

// A person deletes an order whose show has begun by the delete mark while editing or by a swipe
// to the left across its row, then the delete control; an order whose show is to come shows no
// mark, takes no swipe and stays in the store.
TEST_F(LocalOrders, OnlyABegunShowIsDeletedByItsMarkOrASwipe) {
  struct Case {
    const char* name;
    int showIn;  // minutes from now; negative: begun
    bool editing;
  };
  const Case cases[] = {
      {"the mark of a begun show", -30, true},
      {"a swipe across a begun show", -30, false},
      {"where the mark would be on a show to come", 30, true},
      {"a swipe across a show to come", 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool begun = c.showIn < 0;
    storeOrder("待删", "77770007", VTTicketOrderStatusPaid, c.showIn, 5);
    storeOrder("另一场", "88880008", VTTicketOrderStatusPaid, 60, 50);
    auto s = openList();
    ASSERT_EQ(films(*s), (std::vector<std::string>{"待删", "另一场"}));
    auto row = cell(*s, 0);
    if (c.editing) {
      ASSERT_TRUE(driver->tapText("编辑"));
      EXPECT_EQ(row->deleteMark() && driver->isVisible(row->deleteMark().get()), begun);
      // The left indent of the row, where a mark is.
      const Rect r = row->convertRectToView(row->bounds(), nullptr);
      driver->tapAt({r.minX() + TableViewCell::kEditingIndent / 2, r.minY() + 50});
    } else {
      ASSERT_TRUE(driver->drag(row->contentView()->viewWithTag(241), {-100, 0}));
    }
    EXPECT_EQ(s->selectedIndex(), kVTLocalOrderNoneSelected);
    auto control = driver->findByText("删除");
    ASSERT_EQ(control != nullptr, begun);
    if (begun) ASSERT_TRUE(driver->tap(control));
    driver->advance(1);
    const std::vector<std::string> left =
        begun ? std::vector<std::string>{"另一场"} : std::vector<std::string>{"待删", "另一场"};
    EXPECT_EQ(films(*s), left);
    EXPECT_EQ(driver->findByText("待删") == nullptr, begun);
    openStore();
    EXPECT_EQ(
        store->fetch({"TicketOrderEntity", {{"filmName", store::StoreValue("待删")}}, {}}).size(),
        begun ? 0u : 1u);
    for (const auto& o : store->fetch({"TicketOrderEntity", {}, {}})) store->remove(o);
    store->save();
  }
}

// The mark comes once the show's minute has passed (editing entered again).
TEST_F(LocalOrders, ShowStartsAtItsMinute) {
  storeOrder("将映", "66660006", VTTicketOrderStatusPaid, 1, 1);
  auto s = openList();
  auto marked = [&] {
    const auto& mark = cell(*s, 0)->deleteMark();
    return mark && driver->isVisible(mark.get());
  };
  ASSERT_TRUE(driver->tapText("编辑"));
  EXPECT_FALSE(marked());
  ASSERT_TRUE(driver->tapText("完成"));
  driver->advance(120);
  ASSERT_TRUE(driver->tapText("编辑"));
  EXPECT_TRUE(marked());
}

TEST_F(LocalOrders, Snapshot) {
  storeOrder("星际归途", "73920145", VTTicketOrderStatusPaid, 120, 10);
  storeOrder("深海回声", "51840277", VTTicketOrderStatusPaid, 300, 30);
  auto s = openList();
  ASSERT_TRUE(driver->tap(cell(*s, 0)->contentView()->viewWithTag(240)));
  driver->advance(1);
  snapshot("ticketing-local-orders");
}

// The help page, the other page of the more section kept here: titled "购票帮助", and scrolled to
// its end, its last line stays clear of the section menu's 58-point corner button.
TEST_F(LocalOrders, HelpPageEndsAboveTheSectionMenu) {
  nav = startInSection(std::make_shared<ViewController>());
  auto help = Storyboard::storyboardWithName("VTMoreStoryboard")
                  ->instantiateViewControllerWithIdentifier("VTTicketSupportViewController");
  ASSERT_TRUE(help);
  nav->pushViewController(help, false);
  driver->settle();
  EXPECT_EQ(help->title(), "购票帮助");
  auto scroll = driver->findFirst<ScrollView>();
  ASSERT_TRUE(scroll);
  // At rest too: the text ends above the corner's band. The page only appears: no indicator
  // shows until it is scrolled.
  EXPECT_LE(scroll->convertRectToView(scroll->bounds(), nullptr).maxY(),
            driver->window()->bounds().height() - 58);
  EXPECT_FALSE(scroll->showsScrollIndicatorsNow());
  std::shared_ptr<Label> last;
  for (const auto& v : scroll->subviews())
    if (auto l = std::dynamic_pointer_cast<Label>(v)) last = l;
  ASSERT_TRUE(last);
  // The wheel turned well past the end, as at a desk: the list stops at its last line.
  rg::render::WindowHost host(driver->window());
  const Rect shown = scroll->convertRectToView(scroll->bounds(), nullptr);
  for (int i = 0; i < 10; ++i) host.scroll(shown.midX(), shown.midY(), 0, 120);
  driver->settle();
  EXPECT_NEAR(scroll->contentOffset().y,
              std::max(0.0, scroll->contentSize().height - scroll->bounds().height()), 0.5);
  const Rect line = last->convertRectToView(last->bounds(), nullptr);
  EXPECT_LE(line.maxY(), driver->window()->bounds().height() - 58);
  EXPECT_GT(line.height(), 0);
  snapshot("ticketing-help-end");
}

}  // namespace
