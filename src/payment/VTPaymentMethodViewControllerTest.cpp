// The payment-method picker and its embedded card picker through the driver on the manual clock,
// against the sandbox: rows by code and booking method, the tabs, the inputs an opener sets, row
// heights, the card list (loaded, empty, failed), choosing a card, and the confirm hand-back with
// the card replaced by the reloaded list's element of the same number.
#include <typeinfo>

#include "platform/foundation/Preferences.h"
#include "src/payment/VTPaymentChoice.h"
#include "src/payment/VTPaymentMethodViewController.h"
#include "src/payment/testing/PaymentTestSupport.h"

using namespace rg;

namespace {

// Card-relation elements as an older answer held them.
VTXMLElementList cardElements(const std::vector<std::string>& numbers) {
  // Builds one `<data>` document holding a `cardRelation` element for each number. Each element
  // carries fixed older cinema and card-centre names, so a test can tell these elements from the
  // reloaded ones both by node identity and by their texts.
  std::string xml = "<data>";
  for (const auto& n : numbers)
    xml += "<cardRelation><cardFacadeCd>" + n +
           "</cardFacadeCd><cinemaName>旧影城</cinemaName>"
           "<memcardCenterName>旧中心</memcardCenterName></cardRelation>";
  auto doc = VTXMLDocument::documentWithXMLString(xml + "</data>");
  return *doc->valueForKeyPath("cardRelation[]").asList();
}

// Records the hand-back of `didSelectMethod`. `calls` lets a test assert exactly one call or none
// at all, and `bookingMethod` starts at -1 so a missing call differs from the goods value 0.
struct Picked {
  int calls = 0;
  Value select;
  VTXMLElementList cards;
  int32_t bookingMethod = -1;
};

// Each test gets one shared `picked` record. The callback captures a copy of its shared pointer,
// so the record stays valid however long the picker lives.
class PickerTest : public paymenttest::PaymentScreenTest {
 protected:
  // Opens the picker as the ticket confirmation does and waits for its card list.
  std::shared_ptr<VTPaymentMethodViewController> open(
      rg::testing::UIDriver& driver, const std::function<void(VTPaymentMethodViewController&)>& set,
      const std::string& cinema = "1001") {
    // Starts the host screen and makes the picker through the same factory the ticketing screens
    // use, so the picker is pushed onto the host's navigation stack.
    startHost(driver);
    auto picker = ticketingScreen<VTPaymentMethodViewController>("VTPaymentMethodViewController");
    EXPECT_TRUE(picker);
    // The defaults open the buy tab (booking method 2) with codes 1, 3, 4 and 5 and the card row
    // expanded; the reserve tab offers only code 4.
    picker->setValueForKey("showBookMethodTab", Value(true));
    picker->setValueForKey("cinemaLinkId", Value(cinema));
    picker->setValueForKey("cinemaName", Value("银幕港天河影城"));
    picker->setValueForKey("buyPaymentTypes", Value(ValueArray{1, 3, 4, 5}));
    picker->setValueForKey("bookPaymentTypes", Value(ValueArray{4}));
    picker->setValueForKey("bookingMethod", Value(2));
    picker->setValueForKey("memberCardFlag", Value(true));
    // Stored through setValueForKey, like every other input, so the key path an opener uses is
    // exercised; the std::function is wrapped as an object value.
    VTPaymentMethodViewController::DidSelectMethod done =
        [p = picked](const Value& s, const VTXMLElementList& cards, int32_t b) {
          ++p->calls;
          p->select = s;
          p->cards = cards;
          p->bookingMethod = b;
        };
    picker->setValueForKey("didSelectMethod",
                           Value::object(std::make_shared<decltype(done)>(done)));
    // Runs after the defaults so a test's values replace them, and before the push so the picker's
    // loading sees them.
    if (set) set(*picker);
    nav->pushViewController(picker, true);
    // Half a second covers the push animation. Waiting until no HUD remains means the card list
    // request has finished.
    driver.advance(0.5);
    EXPECT_TRUE(waitFor(driver, [&] { return picker->huds().empty(); }));
    driver.advance(0.1);
    return picker;
  }
  // Scrolls the row into view and lets layout settle, so the table has built a cell for it before
  // it is asked for one.
  static std::shared_ptr<TableViewCell> row(rg::testing::UIDriver& driver,
                                            const std::shared_ptr<TableView>& table, int r) {
    driver.settle();
    table->scrollToRowAtIndexPath({0, r}, TableViewScrollPosition::None, false);
    driver.settle();
    return table->cellForRowAtIndexPath({0, r});
  }
  static std::string text(const std::shared_ptr<TableViewCell>& cell, int tag) {
    auto l =
        cell ? std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag)) : nullptr;
    return l ? l->text() : "<none>";
  }
  // Tag 243 is the row's selection button; a row counts as marked only when that button is in its
  // selected state.
  static bool marked(const std::shared_ptr<TableViewCell>& cell) {
    auto b =
        cell ? std::dynamic_pointer_cast<Button>(cell->contentView()->viewWithTag(243)) : nullptr;
    return b && b->isSelected();
  }
  std::shared_ptr<Picked> picked = std::make_shared<Picked>();
};

TEST_F(PickerTest, RowsByCodeAndBookingMethodAndTheTabs) {
  signedIn();
  rg::testing::UIDriver driver;
  auto picker = open(driver, [](VTPaymentMethodViewController& p) {
    // Adds the unknown code 0 to check that a code with no design still gets a row, and closes the
    // card row so every row is 45 high.
    p.setValueForKey("buyPaymentTypes", Value(ValueArray{1, 2, 3, 4, 5, 0}));
    p.setValueForKey("memberCardFlag", Value(false));
    // Code 4 sits at index 3 of the list, so exactly row 3 should be marked.
    p.setValueForKey("select", Value(4));
  });
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->title(), "支付方式");
  auto table = picker->paymentTableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 6);
  struct Row {
    std::string title;
    double titleTop;
    bool detail;
    std::string icon;
  };
  // Rows with a detail line (codes 1 and 2) put their title at y 5 with the detail under it; the
  // single-line rows put it at y 11.
  const std::vector<Row> rows = {
      {"支付宝安全购票", 5, true, "PaymentAliapp"},    {"支付宝网页购票", 5, true, "PaymentAliwap"},
      {"会员卡购票", 11, false, "PaymentMemeberCard"}, {"现金购票", 11, false, "PaymentCash"},
      {"券购票", 11, false, "PaymentVoucher"},         {"", 11, false, ""}};
  for (int r = 0; r < 6; ++r) {
    SCOPED_TRACE(r);
    auto cell = row(driver, table, r);
    ASSERT_TRUE(cell);
    EXPECT_EQ(text(cell, 241), rows[r].title);
    EXPECT_EQ(cell->contentView()->viewWithTag(241)->frame().origin.y, rows[r].titleTop);
    auto icon = std::dynamic_pointer_cast<ImageView>(cell->contentView()->viewWithTag(240));
    EXPECT_EQ(icon->image() ? icon->image()->name() : "", rows[r].icon);
    if (r == 2) continue;  // the member-card row has its arrow at 242
    EXPECT_EQ(!cell->contentView()->viewWithTag(242)->isHidden(), rows[r].detail);
    if (rows[r].detail) EXPECT_EQ(text(cell, 242), "支付余额，信用卡，储蓄卡快捷支付");
    EXPECT_EQ(marked(cell), r == 3);  // the opener's choice: cash
  }
  // On the buy tab the notice starts with the buying heading.
  EXPECT_EQ(picker->tipsTextView()->text().rfind("购票须知：", 0), 0u);

  // The other code row and its selection button both choose.
  ASSERT_TRUE(driver.tapRow(table, {0, 0}));
  EXPECT_EQ(picker->select.asInt(), 1);
  auto mark = row(driver, table, 4)->contentView()->viewWithTag(243);
  ASSERT_TRUE(driver.tap(mark));
  EXPECT_EQ(picker->select.asInt(), 5);
  EXPECT_TRUE(marked(row(driver, table, 4)));
  ASSERT_TRUE(driver.tapRow(table, {0, 5}));
  EXPECT_EQ(picker->select.asInt(), 0);  // a code without a design is still a choice

  // The current tab keeps the choice; the other clears it and shows its list and notice.
  picker->select = Value(4);
  ASSERT_TRUE(driver.tap(picker->buyTypeButton()));
  EXPECT_EQ(picker->select.asInt(), 4);
  // The preference is set before the switch so the reserve notice is built after it is set.
  Preferences::standard().setObject("resBeforeShowTime", Value(50));
  ASSERT_TRUE(driver.tap(picker->bookTypeButton()));
  // Half a second covers the 0.4 s highlight animation before its frame is checked.
  driver.advance(0.5);
  EXPECT_TRUE(VTPaymentChoice::isEmpty(picker->select));
  // The reserve tab is booking method 1, and its list here is code 4 alone.
  EXPECT_EQ(picker->bookingMethod(), 1);
  EXPECT_EQ(picker->buttonBackgroundView()->frame().origin.x,
            picker->bookTypeButton()->frame().origin.x);
  ASSERT_EQ(table->numberOfRowsInSection(0), 1);
  EXPECT_EQ(text(row(driver, table, 0), 241), "现金订票");
  EXPECT_NE(picker->tipsTextView()->text().find("开场前60分钟"), std::string::npos);
  // The notice panel grows to the text; the strip and the table follow it.
  const double panel = picker->tipsTextView()->superview()->frame().size.height;
  EXPECT_GE(panel, 45);
  EXPECT_EQ(picker->bookMethodTapView()->frame().origin.y, panel);
  EXPECT_EQ(table->frame().origin.y, panel + 40);
  EXPECT_EQ(table->frame().size.height, picker->view()->bounds().size.height - panel - 40 - 60);

  // Switching with a card chosen clears it too.
  picker->select = Value::object<VTXMLElement>(picker->memberCards().front());
  ASSERT_TRUE(driver.tap(picker->buyTypeButton()));
  EXPECT_TRUE(VTPaymentChoice::isEmpty(picker->select));
}

// An empty code list still gives one row, the "reload_cell" placeholder. Tapping it changes
// neither the choice nor the row count.
TEST_F(PickerTest, EmptyListsShowOnePlaceholderRowThatDoesNothing) {
  signedIn();
  rg::testing::UIDriver driver;
  auto picker = open(driver, [](VTPaymentMethodViewController& p) {
    p.setValueForKey("buyPaymentTypes", Value(ValueArray{}));
    p.setValueForKey("select", Value(4));
  });
  auto table = picker->paymentTableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 1);
  auto cell = row(driver, table, 0);
  EXPECT_EQ(cell->reuseIdentifier(), "reload_cell");
  ASSERT_TRUE(driver.tapRow(table, {0, 0}));
  EXPECT_EQ(picker->select.asInt(), 4);
  EXPECT_EQ(table->numberOfRowsInSection(0), 1);
}

// The open height is 45 for the header plus 45 for each inner row: each card, the toolbar, and a
// reload row when there are no cards. With 3 cards that is 45 + 4×45 = 225. Nine cards would give
// 495 but stop at 360 on a 568-point screen and at 270 on a 480-point one; 4 cards on 480 reach
// 270 exactly.
TEST_F(PickerTest, OpenMemberCardRowHeights) {
  struct Case {
    size_t cards;
    double screen, height;
  };
  for (const auto& c : std::vector<Case>{
           {0, 568, 135}, {3, 568, 225}, {9, 568, 360}, {9, 480, 270}, {4, 480, 270}}) {
    SCOPED_TRACE(std::to_string(c.cards) + " cards, " + std::to_string(c.screen));
    rg::testing::UIDriver driver({320, c.screen});
    auto picker = ticketingScreen<VTPaymentMethodViewController>("VTPaymentMethodViewController");
    // With codes {1, 3} the member-card row is row 1, and row 0 is the plain comparison row.
    picker->buyPaymentTypes = {1, 3};
    // Loading the view without pushing it is enough, because the heights are asked for directly.
    picker->view();
    std::vector<std::string> numbers;
    for (size_t i = 0; i < c.cards; ++i) numbers.push_back("88000000" + std::to_string(10 + i));
    picker->setMemberCards(cardElements(numbers));
    auto& table = *picker->paymentTableView();
    picker->memberCardFlag = true;
    EXPECT_EQ(picker->heightForRowAtIndexPath(table, {0, 1}), c.height);
    EXPECT_EQ(picker->heightForRowAtIndexPath(table, {0, 0}), 45);
    picker->memberCardFlag = false;
    EXPECT_EQ(picker->heightForRowAtIndexPath(table, {0, 1}), 45);
  }
}

// The opener passes an older element with number 8800000002 as both the choice and the list. The
// load then replaces the list with two cards from the sandbox.
TEST_F(PickerTest, OpenersCardIsMarkedAndReplacedOnConfirmByTheReloadedElement) {
  signedIn();
  rg::testing::UIDriver driver;
  const auto older = cardElements({"8800000002"});
  auto picker = open(driver, [&](VTPaymentMethodViewController& p) {
    p.setValueForKey("select", Value::object<VTXMLElement>(older.front()));
    p.setValueForKey("memberCards", VTPaymentChoice::valueFromCards(older));
  });
  ASSERT_TRUE(picker);
  // The loaded list replaced the opener's.
  ASSERT_EQ(picker->memberCards().size(), 2u);
  auto table = picker->paymentTableView();
  auto cardRow = row(driver, table, 1);
  ASSERT_TRUE(cardRow);
  // 180 is the 45-point header plus three inner rows: two cards and the toolbar.
  EXPECT_EQ(cardRow->frame().size.height, 45 * 2 + 90);
  // While the row is open the arrow keeps its identity transform; once the row is closed it is
  // turned a quarter back.
  EXPECT_EQ(cardRow->contentView()->viewWithTag(242)->transform(), AffineTransform::identity());
  auto inner = picker->memberCardTableView();
  ASSERT_TRUE(inner);
  ASSERT_EQ(inner->numberOfRowsInSection(0), 3);
  EXPECT_EQ(text(row(driver, inner, 0), 241), "8800000001");
  EXPECT_EQ(text(row(driver, inner, 1), 241), "8800000002");
  // The cinema and its card centre.
  EXPECT_EQ(text(row(driver, inner, 1), 242), "银幕港天河影城  广州会员卡中心");
  EXPECT_FALSE(marked(row(driver, inner, 0)));
  // The card is matched by its number, not by node identity, because the marked element is the
  // reloaded one.
  EXPECT_TRUE(marked(row(driver, inner, 1)));  // same number as the older element
  EXPECT_EQ(row(driver, inner, 2)->reuseIdentifier(), "toolbar_cell");
  driver.advance(1);
  snapshot(*driver.window(), "payment-method-picker");

  ASSERT_TRUE(driver.tap(picker->confirmButton()));
  driver.advance(0.6);
  ASSERT_EQ(picked->calls, 1);
  auto chosen = VTPaymentChoice::card(picked->select);
  ASSERT_TRUE(chosen);
  // On confirm, the opener's element is swapped for the reloaded list's element with the same
  // number. That is why the handed-back card shows the current cinema name and not "旧影城".
  EXPECT_FALSE(chosen->isSameNode(*older.front()));
  EXPECT_TRUE(chosen->isSameNode(*picker->memberCards()[1]));
  EXPECT_EQ(VTPaymentChoice::childText(chosen, "cinemaName"), "银幕港天河影城");
  EXPECT_EQ(picked->cards.size(), 2u);
  EXPECT_EQ(picked->bookingMethod, 2);
  // Confirming also leaves the picker and returns to the host.
  EXPECT_EQ(nav->topViewController(), host);
}

TEST_F(PickerTest, TappingCardsAndClosingTheRow) {
  signedIn();
  rg::testing::UIDriver driver;
  // The number 8800000009 is not in the loaded list, so no inner row starts marked.
  const auto gone = cardElements({"8800000009"});
  auto picker = open(driver, [&](VTPaymentMethodViewController& p) {
    p.setValueForKey("select", Value::object<VTXMLElement>(gone.front()));
  });
  auto inner = picker->memberCardTableView();
  ASSERT_TRUE(inner);
  EXPECT_FALSE(marked(row(driver, inner, 0)));
  EXPECT_FALSE(marked(row(driver, inner, 1)));
  // The shortcut row outside its buttons chooses nothing.
  ASSERT_TRUE(driver.tapAt(
      inner->convertPointToView({inner->bounds().size.width / 2, 45 * 2 + 42}, nullptr)));
  EXPECT_TRUE(VTPaymentChoice::card(picker->select)->isSameNode(*gone.front()));

  ASSERT_TRUE(driver.tapRow(inner, {0, 0}));
  driver.settle();
  EXPECT_EQ(VTPaymentChoice::cardNumber(picker->select), "8800000001");
  // The inner table is fetched again because the picker holds it only weakly, and a redraw can
  // replace it.
  inner = picker->memberCardTableView();
  EXPECT_TRUE(marked(row(driver, inner, 0)));
  // The picker's choice and the embedded picker's choice must agree after the tap.
  EXPECT_EQ(VTPaymentChoice::cardNumber(picker->memberCardTable()->select()), "8800000001");

  // The header closes the row: 45 points, the arrow turned a quarter back.
  auto table = picker->paymentTableView();
  auto header = row(driver, table, 1);
  // A tap at the middle of the 45-point header closes the row and clears `memberCardFlag`.
  ASSERT_TRUE(driver.tapAt(header->convertPointToView({160, 22}, nullptr)));
  EXPECT_FALSE(picker->memberCardFlag);
  auto cardRow = row(driver, table, 1);
  EXPECT_EQ(cardRow->frame().size.height, 45);
  EXPECT_NEAR(cardRow->contentView()->viewWithTag(242)->transform().rotationAngle(),
              -3.14159265358979 / 2, 1e-9);

  // A card no longer listed is handed back unchanged.
  picker->select = Value::object<VTXMLElement>(gone.front());
  ASSERT_TRUE(driver.tap(picker->confirmButton()));
  driver.advance(0.6);
  ASSERT_EQ(picked->calls, 1);
  EXPECT_TRUE(VTPaymentChoice::card(picked->select)->isSameNode(*gone.front()));
}

TEST_F(PickerTest, NoCardsEmptyChoiceAndBackingOut) {
  signedIn();
  // With the operator's flag set to "N", the toolbar hides its tag-240 view and stretches the
  // tag-241 label over its whole content.
  setOperator({{"CreateMemberCardFlg", "N"}});
  rg::testing::UIDriver driver;
  auto picker = open(driver, nullptr, "2001");  // no card of this user there
  EXPECT_TRUE(driver.findByText("加载不到会员卡！"));
  // 135 is the header plus two inner rows, the toolbar and the reload row.
  EXPECT_EQ(row(driver, picker->paymentTableView(), 1)->frame().size.height, 135);
  auto inner = picker->memberCardTableView();
  ASSERT_EQ(inner->numberOfRowsInSection(0), 2);
  auto toolbar = row(driver, inner, 0);
  EXPECT_EQ(toolbar->reuseIdentifier(), "toolbar_cell");
  EXPECT_EQ(row(driver, inner, 1)->reuseIdentifier(), "reload_cell");
  toolbar = row(driver, inner, 0);
  EXPECT_TRUE(toolbar->contentView()->viewWithTag(240)->isHidden());
  EXPECT_EQ(toolbar->contentView()->viewWithTag(241)->frame(), toolbar->contentView()->bounds());

  // Two seconds let the empty-list toast go, so the next toast can be found.
  driver.advance(2);
  // Confirming with nothing chosen shows the prompt, keeps the picker on screen and does not call
  // the callback.
  ASSERT_TRUE(driver.tap(picker->confirmButton()));
  EXPECT_TRUE(driver.findByText("请选择购票方式！"));
  driver.advance(0.6);
  EXPECT_EQ(nav->topViewController(), picker);
  EXPECT_EQ(picked->calls, 0);

  // The reload row loads again through the picker.
  driver.advance(2);
  inner = picker->memberCardTableView();
  // The reload row's tag-240 control loads the list through the picker again. For this cinema that
  // ends with the no-cards message.
  auto reload = row(driver, inner, 1)->contentView()->viewWithTag(240);
  ASSERT_TRUE(driver.isVisible(reload.get())) << driver.describe();
  ASSERT_TRUE(driver.tap(reload));
  ASSERT_TRUE(waitFor(driver, [&] { return picker->huds().empty(); }));
  EXPECT_TRUE(driver.findByText("暂无会员卡！"));

  // Backing out, even with a choice set, never calls the callback.
  picker->select = Value(4);
  picker->goBack();
  driver.advance(0.6);
  EXPECT_EQ(nav->topViewController(), host);
  EXPECT_EQ(picked->calls, 0);
}

// A tab shown for the first time draws its member-card row anew: what the row holds is in sight
// at once, with no other tap (the card list was loaded when the picker came on screen).
TEST_F(PickerTest, MemberCardRowShowsItsListTheFirstTimeATabShowsIt) {
  struct Case {
    std::string name, cinema;
    int32_t openedOn;  // the tab the picker opens on; the test then switches to the other
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"reserve tab, no card at the cinema",
       "2001",
       2,
       {"会员卡订票", "申请会员卡", "绑定会员卡", "暂无会员卡，点击重新加载"}},
      {"buy tab, no card at the cinema",
       "2001",
       1,
       {"会员卡购票", "申请会员卡", "绑定会员卡", "暂无会员卡，点击重新加载"}},
      {"buy tab, a holder of cards there",
       "1001",
       1,
       {"会员卡购票", "8800000001", "8800000002", "申请会员卡", "绑定会员卡"}},
      {"reserve tab, a holder of cards there",
       "1001",
       2,
       {"会员卡订票", "8800000001", "8800000002", "申请会员卡", "绑定会员卡"}},
  };
  signedIn();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rg::testing::UIDriver driver;
    auto picker = open(
        driver,
        [&](VTPaymentMethodViewController& p) {
          // The tab it opens on offers no card row, so the card row is first drawn on the switch.
          p.setValueForKey("buyPaymentTypes",
                           Value(c.openedOn == 2 ? ValueArray{4} : ValueArray{3, 4}));
          p.setValueForKey("bookPaymentTypes",
                           Value(c.openedOn == 1 ? ValueArray{4} : ValueArray{3, 4}));
          p.setValueForKey("bookingMethod", Value(c.openedOn));
        },
        c.cinema);
    ASSERT_TRUE(picker);
    driver.advance(2);  // the toast of an empty list has gone
    // Booking method 2 is buy, so a picker opened on 2 switches by tapping the reserve button, and
    // one opened on 1 taps the buy button.
    ASSERT_TRUE(driver.tap(c.openedOn == 2 ? picker->bookTypeButton() : picker->buyTypeButton()));
    driver.settle();
    for (const auto& text : c.shown) {
      SCOPED_TRACE(text);
      auto view = driver.findByText(text);
      ASSERT_TRUE(view) << driver.describe();
      auto label = std::dynamic_pointer_cast<Label>(view);
      if (!label)
        if (auto button = std::dynamic_pointer_cast<Button>(view)) label = button->titleLabel();
      ASSERT_TRUE(label);
      // An empty answer from whatCuts means nothing clips the label, so its text is fully visible.
      EXPECT_EQ(driver.whatCuts(*label), "");
    }
    // The buttons take taps where they are drawn.
    auto bind = driver.findByText("绑定会员卡");
    ASSERT_TRUE(bind);
    EXPECT_TRUE(driver.tap(bind));
    driver.advance(0.6);
    auto top = nav->topViewController();
    ASSERT_TRUE(top);
    const rg::ViewController& screen = *top;
    // The bind button must push the bind screen; it is recognised by the dynamic type name of the
    // top controller.
    EXPECT_NE(std::string(typeid(screen).name()).find("VTMemberCardBindViewController"),
              std::string::npos);
  }
}

TEST_F(PickerTest, FailedLoadOffersRetryAndKeepsTheList) {
  signedIn();
  rg::testing::UIDriver driver;
  auto picker = open(driver, nullptr);
  ASSERT_EQ(picker->memberCards().size(), 2u);
  // With the transport down, the change notification triggers a reload that fails. It raises an
  // error alert with back and retry, keeps the previous two cards and leaves no HUD behind.
  net::HttpClient::shared().setTransport(std::make_shared<accounttest::DownTransport>());
  NotificationCenter::defaultCenter().post(kVTNotificationMemberCardChange);
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  auto alert = frontAlert(driver);
  EXPECT_EQ(alert.title, "错误");
  EXPECT_EQ(alert.buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_EQ(picker->memberCards().size(), 2u);
  EXPECT_TRUE(picker->huds().empty());
  // The working transport is restored before retry, so the second load succeeds and no alert
  // follows.
  net::HttpClient::shared().setTransport(transport);
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(waitFor(driver, [&] { return picker->huds().empty(); }));
  EXPECT_EQ(picker->memberCards().size(), 2u);
  EXPECT_FALSE(alertShown(driver));
}

TEST_F(PickerTest, GoodsUseHasNoTabsNoNoticeAndPays) {
  signedIn();
  rg::testing::UIDriver driver;
  auto picker = open(driver, [](VTPaymentMethodViewController& p) {
    // Goods checkout hides the tab strip and the notice panel and uses booking method 0. That 0
    // comes back unchanged in the hand-back, and the titles end in "支付".
    p.setValueForKey("showBookMethodTab", Value(false));
    p.setValueForKey("bookingMethod", Value(0));
    p.setValueForKey("buyPaymentTypes", Value(ValueArray{1, 3}));
    p.setValueForKey("isAllowApplyCard", Value(true));
    p.setValueForKey("select", Value(1));
    p.setValueForKey("memberCardFlag", Value(false));
  });
  EXPECT_TRUE(picker->bookMethodTapView()->isHidden());
  EXPECT_TRUE(picker->tipsTextView()->superview()->isHidden());
  EXPECT_EQ(picker->titleSuffix(), "支付");
  EXPECT_EQ(text(row(driver, picker->paymentTableView(), 0), 241), "支付宝安全支付");
  ASSERT_TRUE(driver.tap(picker->confirmButton()));
  driver.advance(0.6);
  ASSERT_EQ(picked->calls, 1);
  EXPECT_EQ(picked->select.asInt(), 1);
  EXPECT_EQ(picked->bookingMethod, 0);
}

}  // namespace
