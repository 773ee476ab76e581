// The card list and the card centre on the manual clock against the sandbox: the row-count rule,
// the empty view, several cards and a reload, opening a card through the password pop-up, the
// centre's menu by permission, the top-up gate, the codes and unbinding.
#include "platform/kits/PopupPresenter.h"
#include "src/membercard/VTMemberCardListViewController.h"
#include "src/membercard/VTMemberCardManagementViewController.h"
#include "src/membercard/testing/MemberCardTestSupport.h"
#include "src/payment/VTMemberVerifyViewController.h"

using namespace rg;

namespace {

// Fixture that opens the list screen with a card-relation answer fetched for a given user and
// reads the cells' slots by the tags the list controller assigns.
class CardListTest : public cardtest::CardTest {
 protected:
  // Navigation stack returned by `show`; tests check its top controller after segues.
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<VTMemberCardListViewController> list;

  // The answer is injected through the `memberCardListResult` property before the screen is shown,
  // the same way the list receives it in the app; the half-second advance lets `viewDidAppear`
  // compute the row count and reload the table.
  void open(rg::testing::UIDriver& driver, const std::string& user) {
    auto doc = cardList(driver, user);
    ASSERT_TRUE(doc);
    list = cardScreen<VTMemberCardListViewController>("VTMemberCardListViewController");
    ASSERT_TRUE(list);
    list->setValueForKey("memberCardListResult", Value::object(doc));
    nav = show(driver, list);
    driver.advance(0.5);
  }
  std::string slotText(int row, int slot, int tag) {
    auto cell = list->memberCardListTableView()->cellForRowAtIndexPath({0, row});
    auto label = cell ? labelIn(cell->contentView()->viewWithTag(160 + slot), tag) : nullptr;
    return label ? label->text() : "<none>";
  }
  // Tag 243 is the full-size button laid over each slot, which is what opens the card.
  std::shared_ptr<Button> slotButton(int row, int slot) {
    auto cell = list->memberCardListTableView()->cellForRowAtIndexPath({0, row});
    auto s = cell ? cell->contentView()->viewWithTag(160 + slot) : nullptr;
    return s ? std::dynamic_pointer_cast<Button>(s->viewWithTag(243)) : nullptr;
  }
};

// Rows are one per two cards, at least enough rows to fill the table's height in 100-point rows;
// scrolling is on when the cards need more rows than fit, and in the equal case unless the height
// leaves a remainder of 99.
TEST(CardListRows, RowCountFollowsCardsAndTableHeight) {
  struct Case {
    size_t cards;
    double height;
    int rows;
    bool scrolls;
  };
  // For example, 7 cards need 4 rows but 250 points fill only 3, so 4 rows and scrolling; 4 cards
  // at 199 points need 2 and fill 2 with remainder 99, so no scrolling.
  for (const Case& c : std::vector<Case>{{7, 250, 4, true},
                                         {2, 300, 3, false},
                                         {2, 199, 2, false},
                                         {4, 199, 2, false},
                                         {2, 100, 1, true},
                                         {0, 250, 3, false},
                                         {6, 300, 3, true}}) {
    auto [rows, scrolls] = VTMemberCardListViewController::rowCountFor(c.cards, c.height);
    EXPECT_EQ(rows, c.rows) << c.cards << " cards, " << c.height;
    EXPECT_EQ(scrolls, c.scrolls) << c.cards << " cards, " << c.height;
  }
}

TEST_F(CardListTest, NoCardShowsTheEmptyViewAndOnlyTheBindEntryWhenOpeningIsOff) {
  // With the opening flag off, the apply half of the entry bar is hidden and the bind button is
  // recentred across the whole bar.
  setOperator({{"CreateMemberCardFlg", "N"}});
  rg::testing::UIDriver driver;
  open(driver, "zhangsan");
  EXPECT_EQ(list->title(), "会员卡中心");
  EXPECT_TRUE(list->cards().empty());
  EXPECT_FALSE(list->noCardView()->isHidden());
  EXPECT_TRUE(list->cardListView()->isHidden());
  EXPECT_TRUE(list->applyCardView()->isHidden());
  EXPECT_TRUE(list->applyCardButton()->isHidden());
  EXPECT_TRUE(list->lineView()->isHidden());
  auto container = list->bindCardButton()->superview();
  EXPECT_EQ(list->bindCardButton()->center().x, container->bounds().size.width / 2);
  ASSERT_TRUE(driver.tap(list->bindCardButton()));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController()->storyboardIdentifier(), "VTMemberCardBindViewController");
}

TEST_F(CardListTest, SeveralCardsTwoToARowAndAReloadOnACardChange) {
  signedIn("lisi", "ls123456");
  rg::testing::UIDriver driver;
  open(driver, "lisi");
  ASSERT_EQ(list->cards().size(), 3u);
  EXPECT_FALSE(list->cardListView()->isHidden());
  EXPECT_FALSE(list->applyCardView()->isHidden());
  const double h = list->memberCardListTableView()->frame().size.height;
  // The table's real height after layout is used, so the expectation holds whatever screen size
  // the driver uses.
  EXPECT_EQ(list->rowCount(), VTMemberCardListViewController::rowCountFor(3, h).first);
  EXPECT_EQ(slotText(0, 0, 240), "银幕港王府井影城");
  EXPECT_EQ(slotText(0, 0, 241), "8800000004");
  EXPECT_EQ(slotText(0, 0, 242), "类型:北京会员卡中心");  // the card centre
  EXPECT_EQ(slotText(0, 1, 242), "类型:深圳会员卡中心");
  EXPECT_EQ(slotText(1, 0, 240), "银幕港徐家汇影城");
  // Three cards leave the second slot of the second row (index 3) blank, with its open button
  // disabled.
  EXPECT_EQ(slotText(1, 1, 241), "");
  ASSERT_TRUE(slotButton(1, 1));
  EXPECT_FALSE(slotButton(1, 1)->isEnabled());
  snapshot(*driver.window(), "membercard-list");

  // A card bound elsewhere: the list reloads on the notification.
  auto bound = answer(driver, [](auto h) {
    // Binds a fourth card on the server directly, so only the notification can make the list learn
    // of it.
    VTMemberCardService::phoneUserCardRelationConditionalWithParameters(
        {{"phoneUserName", "lisi"},
         {"cinemaLinkId", "1001"},
         {"cardFacadeCd", "8800000007"},
         {"cardPass", "111111"},
         {"bindKey", "N;M"},
         {"bindValue", "王五;13600136000"}},
        std::move(h));
  });
  ASSERT_EQ(VTMemberCard::resultOf(bound), "0");
  // Posting the notification starts a reload without a loading indicator; the refresh button is
  // disabled at once and is enabled again when the answer comes.
  NotificationCenter::defaultCenter().post("kVTNotificationMemberCardChange");
  EXPECT_FALSE(list->refreshButton()->isEnabled());
  ASSERT_TRUE(waitFor(driver, [&] { return list->cards().size() == 4; }));
  EXPECT_TRUE(list->refreshButton()->isEnabled());
  // The fourth card fills the slot that was blank before.
  EXPECT_EQ(slotText(1, 1, 241), "8800000007");

  // The refresh button with the sandbox down: the alert, the last good answer stays.
  rg::net::HttpClient::shared().setTransport(std::make_shared<accounttest::DownTransport>());
  ASSERT_TRUE(driver.tap(list->refreshButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).title, "提示");
  // The working transport is restored before the alert is answered so the retry it triggers
  // succeeds and removes its loading indicator.
  rg::net::HttpClient::shared().setTransport(transport);
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(waitFor(driver, [&] { return list->huds().empty(); }));
  EXPECT_EQ(list->cards().size(), 4u);
}

// Coming on screen, even without a slide (a section switched back to it), the list fades the
// section menu out as the phone does rather than dropping it at once.
TEST_F(CardListTest, TheSectionMenuFadesOutAsTheListComesOnScreen) {
  // The list is pushed without animation into the user section, and its `viewWillAppear` starts
  // hiding the section menu.
  signedIn("lisi", "ls123456");
  rg::testing::UIDriver driver;
  auto section = userSection(driver);
  ASSERT_TRUE(section);
  auto menu = main->menuView();
  ASSERT_FALSE(menu->isHidden());
  ASSERT_EQ(menu->alpha(), 1);
  auto doc = cardList(driver, "lisi");
  list = cardScreen<VTMemberCardListViewController>("VTMemberCardListViewController");
  list->setValueForKey("memberCardListResult", Value::object(doc));
  section->pushViewController(list, false);
  driver.settle();
  // After settling, the alpha is already 0 but the menu is only hidden once the fade time has
  // passed.
  EXPECT_FALSE(menu->isHidden());  // still fading
  EXPECT_EQ(menu->alpha(), 0);
  driver.advance(0.5);
  EXPECT_TRUE(menu->isHidden());
}

// Walks the whole verification path: an empty password, a wrong one with a retry, then the right
// one leading to the card centre.
TEST_F(CardListTest, ACardOpensThroughThePasswordPopupIntoItsCentre) {
  signedIn("lisi", "ls123456");
  rg::testing::UIDriver driver;
  open(driver, "lisi");
  ASSERT_TRUE(driver.tap(slotButton(0, 0)));
  driver.advance(0.5);
  auto popup = list->memberVerifyController();
  ASSERT_TRUE(popup);
  EXPECT_EQ(PopupPresenter::popupViewController(*list), popup);
  EXPECT_EQ(popup->cardNumLabel()->text(), "8800000004");
  EXPECT_EQ(popup->cinemaNameLabel()->text(), "银幕港王府井影城");
  snapshot(*driver.window(), "membercard-list-password");
  // An empty password keeps the pop-up and sends nothing.
  ASSERT_TRUE(driver.tap(popup->confirmButton()));
  driver.advance(0.1);
  EXPECT_TRUE(driver.findByText("请输入会员卡密码！"));
  EXPECT_EQ(PopupPresenter::popupViewController(*list), popup);
  driver.advance(2);  // the toast goes
  // A wrong password: 51699, and "重试" opens the pop-up again for the same card.
  ASSERT_TRUE(driver.typeInto(popup->cardPassTextField(), "000000"));
  ASSERT_TRUE(driver.tap(popup->confirmButton()));
  driver.advance(0.2);
  EXPECT_TRUE(driver.findByText("正在校验..."));
  EXPECT_FALSE(list->refreshButton()->isEnabled());
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).title, "错误");
  EXPECT_TRUE(list->huds().empty());
  EXPECT_TRUE(list->refreshButton()->isEnabled());
  // On this failure "重试" does not resend the same password; it reopens the pop-up for the card
  // with the same number.
  ASSERT_TRUE(driver.answerAlert("重试"));
  driver.advance(0.5);
  popup = list->memberVerifyController();
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->cardNumLabel()->text(), "8800000004");
  ASSERT_TRUE(driver.typeInto(popup->cardPassTextField(), "520520"));
  ASSERT_TRUE(driver.tap(popup->confirmButton()));
  ASSERT_TRUE(waitFor(driver, [&] {
    return nav->topViewController()->storyboardIdentifier() ==
           "VTMemberCardManagementViewController";
  }));
  auto centre =
      std::dynamic_pointer_cast<VTMemberCardManagementViewController>(nav->topViewController());
  // These values arrive through `prepareForSegue`, which copies the password, the card info, the
  // chosen relation and the cinema config into the centre.
  EXPECT_EQ(centre->cardPass(), "520520");
  EXPECT_EQ(VTMemberCard::childText(centre->memberCardDetail(), "cardFacadeCd"), "8800000004");
  EXPECT_EQ(VTMemberCard::childText(centre->selectedCardRelationDic(), "cinemaLinkId"), "2001");
  ASSERT_TRUE(centre->cinemaConfig());
  EXPECT_TRUE(list->huds().empty());
}

// Fixture for the management screen, opened for one card of the card-section user by a shared
// helper.
class CardCentreTest : public cardtest::CardTest {
 protected:
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<VTMemberCardManagementViewController> centre;

  // The centre of a card of the card-section user, as the list hands it over.
  void open(rg::testing::UIDriver& driver, size_t index) {
    centre = openCardCentre(driver, nav, index);
  }
};

// The first card's cinema grants every permission, so six module names are listed and shown two
// per row.
TEST_F(CardCentreTest, MenuByPermissionCodesAndTheTopUpGate) {
  rg::testing::UIDriver driver;
  open(driver, 0);  // 王府井: every permission, wallet top-up
  EXPECT_EQ(centre->title(), "会员卡中心");
  EXPECT_EQ(centre->cinemaNameLabel()->text(), "银幕港王府井影城");
  EXPECT_EQ(centre->cardNumLabel()->text(), "8800000004");
  EXPECT_EQ(centre->moduleNames(),
            (std::vector<std::string>{"会员卡详情", "会员卡充值", "会员卡信息修改",
                                      "会员卡密码修改", "会员卡订单查询", "会员卡积分充值查询"}));
  // Six names at two per row make three rows.
  EXPECT_EQ(centre->memberCardModuleListTableView()->numberOfRowsInSection(0), 3);
  EXPECT_EQ(centre->menuPanel()->frame().size.height, 64 + 300 + 10);
  // The QR code first, the bar code on its tab; the tapped tab is disabled.
  ASSERT_TRUE(centre->qrEncodeImageView()->image());
  ASSERT_TRUE(centre->barCodeImageView()->image());
  EXPECT_EQ(centre->qrEncodeImageView()->alpha(), 1);
  EXPECT_EQ(centre->barCodePanel()->alpha(), 0);
  // The tab that is showing is disabled so it cannot be tapped again.
  EXPECT_FALSE(centre->qrEncodeButton()->isEnabled());
  snapshot(*driver.window(), "membercard-centre");
  ASSERT_TRUE(driver.tap(centre->barCodeButton()));
  driver.advance(0.5);
  EXPECT_EQ(centre->barCodePanel()->alpha(), 1);
  EXPECT_EQ(centre->qrEncodeImageView()->alpha(), 0);
  // The selection marker moves under the tapped tab.
  EXPECT_EQ(centre->codeSelectedImageView()->frame().origin.x,
            centre->barCodeButton()->frame().origin.x);
  EXPECT_FALSE(centre->barCodeButton()->isEnabled());
  EXPECT_TRUE(centre->qrEncodeButton()->isEnabled());
  snapshot(*driver.window(), "membercard-centre-barcode");
}

// Each menu title shows whole under its icon once its row is scrolled into view, and the unbind
// button's picture keeps its round ends.
TEST_F(CardCentreTest, MenuTitlesShowWholeAndTheUnbindButtonKeepsItsRoundEnds) {
  rg::testing::UIDriver driver;
  open(driver, 0);
  // An empty result from `howStretched` and `whatCuts` means nothing was found stretched or cut.
  ASSERT_TRUE(driver.isVisible(centre->unbindButton().get()));
  EXPECT_EQ(rg::testing::howStretched(*centre->unbindButton()->backgroundImageView()), "");
  EXPECT_EQ(driver.whatCuts(*centre->unbindButton()->titleLabel()), "");
  auto scroll = centre->scrollView();
  auto table = centre->memberCardModuleListTableView();
  std::vector<std::string> whole;
  for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
    for (int tag : {240, 241}) {
      auto button = std::dynamic_pointer_cast<Button>(
          table->cellForRowAtIndexPath({0, row})->contentView()->viewWithTag(tag));
      ASSERT_TRUE(button);
      const Rect r = button->convertRectToView(button->bounds(), scroll.get());
      // Scrolls just far enough to bring the button's bottom edge to the bottom of the visible
      // area, never below zero; for example, a bottom edge at 700 in a 600-point view gives offset
      // 100, and one at 400 gives 0.
      scroll->setContentOffset({0, std::max(0.0, r.maxY() - scroll->bounds().size.height)});
      driver.settle();
      EXPECT_EQ(driver.whatCuts(*button->titleLabel()), "") << button->currentTitle();
      whole.push_back(button->currentTitle());
    }
  }
  // Collecting titles row by row, left then right, must reproduce the module order exactly.
  EXPECT_EQ(whole, centre->moduleNames());
  snapshot(*driver.window(), "membercard-centre-menu");
}

// Without permissions only three modules remain, so the second row has a left button and a
// disabled, untitled right one.
TEST_F(CardCentreTest, ACinemaWithoutPermissionsOrWalletTopUp) {
  rg::testing::UIDriver driver;
  open(driver, 1);  // 福田: no permissions
  EXPECT_EQ(centre->moduleNames(),
            (std::vector<std::string>{"会员卡详情", "会员卡订单查询", "会员卡积分充值查询"}));
  EXPECT_EQ(centre->memberCardModuleListTableView()->numberOfRowsInSection(0), 2);
  auto cell = centre->memberCardModuleListTableView()->cellForRowAtIndexPath({0, 1});
  auto right = std::dynamic_pointer_cast<Button>(cell->contentView()->viewWithTag(241));
  ASSERT_TRUE(right);
  EXPECT_FALSE(right->isEnabled());
  EXPECT_EQ(right->currentTitle(), "");
}

// Requesting the top-up module directly must raise the refusal alert and push nothing.
TEST_F(CardCentreTest, TopUpRefusedWhereTheCinemaHasNoWalletTopUp) {
  rg::testing::UIDriver driver;
  open(driver, 2);  // 徐家汇: top-up allowed but paid at the counter only
  centre->transitionToViewControllerWithModuleName("会员卡充值");
  expectAlert(driver, "抱歉，该卡不能充值", "确定");
  EXPECT_EQ(nav->topViewController(), centre);
}

// Cancelling the first confirmation leaves the server's list unchanged; the second time,
// confirming and answering the success alert returns to the list, which then shows one card fewer.
TEST_F(CardCentreTest, UnbindingAsksThenLeavesAndTheListReloads) {
  rg::testing::UIDriver driver;
  open(driver, 0);
  auto list = std::dynamic_pointer_cast<VTMemberCardListViewController>(nav->viewControllers()[0]);
  ASSERT_TRUE(driver.tap(centre->unbindButton()));
  expectAlert(driver, "是否确定解绑此会员卡?", "取消");
  // The fresh fetch confirms that cancelling sent no unbinding.
  EXPECT_EQ(VTMemberCard::elements(cardList(driver, "lisi"), "cardRelation[]").size(), 3u);
  ASSERT_TRUE(driver.tap(centre->unbindButton()));
  expectAlert(driver, "是否确定解绑此会员卡?", "确认");
  expectAlert(driver, "解绑成功", "返回");
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), list);
  ASSERT_TRUE(waitFor(driver, [&] { return list->cards().size() == 2; }));
}

}  // namespace
