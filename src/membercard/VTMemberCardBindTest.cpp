// Card binding on the manual clock against the sandbox: the checks, the region and cinema lists,
// the tips, a weak-password card asking for identity data (51709), errors, the all-in-one layout.
#include "src/membercard/VTMemberCardBindViewController.h"
#include "src/membercard/testing/MemberCardTestSupport.h"

using namespace rg;

namespace {

class CardBindTest : public cardtest::CardTest {
 protected:
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<VTMemberCardBindViewController> bind;

  void open(rg::testing::UIDriver& driver, const std::string& linkId = "",
            const std::string& name = "") {
    signedIn("zhangsan", "zs123456");
    auto root = std::make_shared<VTBaseViewController>();
    nav = show(driver, root);
    bind = cardScreen<VTMemberCardBindViewController>("VTMemberCardBindViewController");
    if (!linkId.empty()) {
      bind->setValueForKey("currentCinemaId", Value(linkId));
      bind->setValueForKey("currentCinemaName", Value(name));
    }
    nav->pushViewController(bind, false);
    driver.advance(1);
  }
  void confirm(rg::testing::UIDriver& driver) {
    ASSERT_TRUE(driver.tap(bind->confirmButton()));
    driver.advance(0.1);
  }
};

TEST_F(CardBindTest, ChecksThenRegionAndCinemaListsThenAWrongPassword) {
  setOperator({{"ShowHintForFirstBindCard", "N"}});
  rg::testing::UIDriver driver;
  open(driver);
  EXPECT_EQ(bind->title(), "会员卡绑定");
  EXPECT_EQ(bind->location().label()->text(), "广州");
  EXPECT_TRUE(bind->multiInfoInputView()->isHidden());
  EXPECT_TRUE(bind->bindCardTipsView()->isHidden());

  confirm(driver);
  expectAlert(driver, "会员卡号不能为空！", "返回");
  bind->memberCardNumTextField()->setText("8800000004");
  confirm(driver);
  expectAlert(driver, "会员卡密码不能为空！", "返回");
  bind->memberCardPasswordTextField()->setText("000000");
  confirm(driver);
  expectAlert(driver, "请先选择影院！", "返回");

  // Regions load on the first tap and open; the search matches pinyin in any case. The list is
  // held while its loading state is read: an answer let through may be in when the tap returns.
  sandbox->setFault("qryLocation", {.kind = rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver.tap(bind->location().button()));
  EXPECT_EQ(bind->location().loadStatus, 1);
  sandbox->clearFault("qryLocation");
  ASSERT_TRUE(waitFor(driver, [&] { return bind->location().loadStatus == 2; }));
  driver.advance(0.5);
  EXPECT_EQ(bind->location().expansionStatus, 0);
  EXPECT_FALSE(bind->dismissViewControl()->isHidden());
  EXPECT_EQ(bind->screenArray("BEI").size(), bind->screenArray("bei").size());
  ASSERT_FALSE(bind->screenArray("bei").empty());
  EXPECT_EQ(VTMemberCard::attribute(bind->screenArray("bei")[0], "name"), "北京");
  EXPECT_TRUE(bind->screenArray("BJ").empty());
  bind->textDidChange(*bind->searchBar(), "bei");
  ASSERT_TRUE(driver.tapRow(bind->location().table, {0, 0}));
  driver.advance(0.5);
  EXPECT_EQ(bind->currentSelectedLocation(), "北京");
  EXPECT_EQ(bind->location().expansionStatus, 1);

  ASSERT_TRUE(driver.tap(bind->cinema().button()));
  ASSERT_TRUE(waitFor(driver, [&] { return bind->cinema().loadStatus == 2; }));
  driver.advance(0.5);
  EXPECT_EQ(bind->cinema().container->frame().size.height, 44);
  ASSERT_TRUE(driver.tapRow(bind->cinema().table, {0, 0}));
  driver.advance(0.5);
  EXPECT_EQ(bind->currentCinemaId(), "2001");
  EXPECT_EQ(bind->cinema().label()->text(), "银幕港王府井影城");
  // Tips follow the cinema choice, with the hint as the number's placeholder.
  EXPECT_FALSE(bind->bindCardTipsView()->isHidden());
  EXPECT_GE(bind->bindCardTipsView()->frame().size.height, 300);
  EXPECT_EQ(bind->memberCardNumTextField()->placeholder(), "每个账号最多绑定5张会员卡");
  snapshot(*driver.window(), "membercard-bind");

  confirm(driver);
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).title, "错误");
  ASSERT_TRUE(driver.answerAlert("返回"));
  EXPECT_EQ(nav->topViewController(), bind);
  EXPECT_TRUE(bind->huds().empty());

  // Another region forgets the cinema.
  ASSERT_TRUE(driver.tap(bind->location().button()));
  driver.advance(0.5);
  bind->textDidChange(*bind->searchBar(), "");
  ASSERT_TRUE(driver.tapRow(bind->location().table, {0, 0}));  // 广州
  driver.advance(0.5);
  EXPECT_FALSE(bind->currentCinemaId());
  EXPECT_EQ(bind->cinema().label()->text(), "");
}

// While a list is open the other picker's row takes its tap (the control that closes an open
// list lies under the rows): one tap on the region row opens the regions over an open cinema
// list; a tap anywhere else closes what is open.
TEST_F(CardBindTest, PickerRowsTakeTheirTapsWhileAListIsOpen) {
  setOperator({{"ShowHintForFirstBindCard", "N"}});
  rg::testing::UIDriver driver;
  open(driver);
  const Point outside =
      bind->view()->convertPointToView({8, bind->view()->bounds().height() - 8}, nullptr);
  // Both lists loaded once (the regions, then the current city's cinemas), each closed again.
  ASSERT_TRUE(driver.tap(bind->location().button()));
  ASSERT_TRUE(waitFor(driver, [&] { return bind->location().loadStatus == 2; }));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tapAt(outside));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tap(bind->cinema().button()));
  ASSERT_TRUE(waitFor(driver, [&] { return bind->cinema().loadStatus == 2; }));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tapAt(outside));
  driver.advance(0.5);
  ASSERT_EQ(bind->location().expansionStatus + bind->cinema().expansionStatus, 2);

  auto list = [](const VTMemberCardDropDown& d) {
    return accounttest::PickerList{[&d] { return d.button(); }, [&d] { return d.container; },
                                   [&d] { return d.expansionStatus; }};
  };
  // The lists: 1 region, 2 cinema.
  accounttest::expectPickerTaps(
      driver, {list(bind->location()), list(bind->cinema())}, *bind->dismissViewControl(), outside,
      {
          {"the region row over the cinema list", 2,
           [&] { return driver.tap(bind->location().button()); }, 1},
          {"the cinema row over the cinema list", 2,
           [&] { return driver.tap(bind->cinema().button()); }, 0},
          {"the region row over the region list", 1,
           [&] { return driver.tap(bind->location().button()); }, 0},
          {"outside the cinema list", 2, [&] { return driver.tapAt(outside); }, 0},
          {"outside the region list", 1, [&] { return driver.tapAt(outside); }, 0},
      });
}

// Each list's adapter is built by its own operation: no row while its answer is absent, then a
// row per entry showing the entry's name; a tap chooses it.
TEST_F(CardBindTest, EachListIsBuiltByItsOwnOperation) {
  setOperator({{"ShowHintForFirstBindCard", "N"}});
  rg::testing::UIDriver driver;
  open(driver);
  bind->configureLocationListTableView();
  bind->configureCinemaListTableView();
  EXPECT_EQ(bind->location().table->numberOfRowsInSection(0), 0);
  EXPECT_EQ(bind->cinema().table->numberOfRowsInSection(0), 0);
  ASSERT_TRUE(driver.tap(bind->location().button()));
  ASSERT_TRUE(waitFor(driver, [&] { return bind->location().loadStatus == 2; }));
  driver.advance(0.5);
  const auto regions = bind->screenArray("");
  ASSERT_FALSE(regions.empty());
  EXPECT_EQ(bind->location().table->numberOfRowsInSection(0), static_cast<int>(regions.size()));
  auto cell = bind->location().table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(cell);
  EXPECT_EQ(labelIn(cell->contentView(), 240)->text(), VTMemberCard::attribute(regions[0], "name"));
  ASSERT_TRUE(driver.tapRow(bind->location().table, {0, 0}));
  driver.advance(0.5);
  EXPECT_EQ(bind->currentSelectedLocation(), VTMemberCard::attribute(regions[0], "name"));
  ASSERT_TRUE(driver.tap(bind->cinema().button()));
  ASSERT_TRUE(waitFor(driver, [&] { return bind->cinema().loadStatus == 2; }));
  driver.advance(0.5);
  ASSERT_GT(bind->cinema().table->numberOfRowsInSection(0), 0);
  auto first = bind->cinema().table->cellForRowAtIndexPath({0, 0});
  ASSERT_TRUE(first);
  const std::string name = labelIn(first->contentView(), 240)->text();
  EXPECT_FALSE(name.empty());
  ASSERT_TRUE(driver.tapRow(bind->cinema().table, {0, 0}));
  driver.advance(0.5);
  EXPECT_EQ(bind->currentCinemaName(), name);
}

TEST_F(CardBindTest, AWeakPasswordCardAsksForTwoIdentityValuesThenBinds) {
  rg::testing::UIDriver driver;
  open(driver, "1001", "银幕港天河影城");
  EXPECT_EQ(bind->cinema().label()->text(), "银幕港天河影城");
  EXPECT_FALSE(bind->bindCardTipsView()->isHidden());  // the hint shows at load
  // The operator's hint, in place of the number's placeholder, is drawn whole.
  driver.settle();
  EXPECT_EQ(bind->memberCardNumTextField()->displayLabel()->text(), "每个账号最多绑定5张会员卡");
  EXPECT_EQ(driver.whatCuts(*bind->memberCardNumTextField()->displayLabel()), "");
  auto changes = std::make_shared<int>(0);
  NotificationCenter::defaultCenter().addObserver(this, "kVTNotificationMemberCardChange",
                                                  [changes](const Notification&) { ++*changes; });
  bind->memberCardNumTextField()->setText("8800000007");
  bind->memberCardPasswordTextField()->setText("111111");
  confirm(driver);
  expectAlert(driver, "密码过于简单，为保障账户安全，需要通过填写更多信息进行绑定！", "确认");
  EXPECT_TRUE(bind->isBindMemberCardWithMoreInfo());
  EXPECT_FALSE(bind->multiInfoInputView()->isHidden());
  EXPECT_EQ(bind->bindCardTipsView()->frame().origin.y,
            bind->multiInfoContainer()->frame().maxY() + 10);
  bind->cardMobileNumTextField()->setText("13600136000");
  confirm(driver);
  expectAlert(driver, "选填项至少填写两项！", "返回");
  bind->cardIdCardTextField()->setText("440101199001011234");
  confirm(driver);
  expectAlert(driver, "会员卡绑定成功!", "返回");
  EXPECT_EQ(*changes, 1);
  driver.advance(1);
  EXPECT_NE(nav->topViewController(), bind);
  auto cards = cardList(driver, "zhangsan");
  EXPECT_EQ(VTMemberCard::elements(cards, "cardRelation[]").size(), 1u);
  NotificationCenter::defaultCenter().removeObserver(this);
}

TEST_F(CardBindTest, AllInOneCardsBindWithoutACinema) {
  setOperator({{"MBCAllInOne", "Y"}, {"MemberCardBindingOption", "Y"}});
  rg::testing::UIDriver driver;
  open(driver);
  EXPECT_TRUE(bind->location().row->isHidden());
  EXPECT_TRUE(bind->cinema().row->isHidden());
  EXPECT_EQ(bind->numberRow()->frame().origin.y, bind->location().row->frame().origin.y);
  EXPECT_EQ(bind->passwordRow()->frame().origin.y, bind->cinema().row->frame().origin.y - 1);
  EXPECT_FALSE(bind->multiInfoInputView()->isHidden());
  bind->memberCardNumTextField()->setText("8800000007");
  bind->memberCardPasswordTextField()->setText("111111");
  bind->cardUserIdTextField()->setText("王五");
  bind->cardMobileNumTextField()->setText("13600136000");
  bind->cardIdCardTextField()->setText("440101199001011234");
  snapshot(*driver.window(), "membercard-bind-all-in-one");
  confirm(driver);  // "N;M" with name and mobile, link id "113"
  expectAlert(driver, "会员卡绑定成功!", "返回");
}

}  // namespace
