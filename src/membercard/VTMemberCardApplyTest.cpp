// Opening a card on the manual clock against the sandbox: the three chained lists and the cost
// panel, the form checks, the wallet payment confirmed by the poller, the binding, and the result
// screen with its leave warning.
#include "src/membercard/MemberCardTestSupport.h"
#include "src/membercard/VTMemberCardApplyResultViewController.h"
#include "src/membercard/VTMemberCardApplyViewController.h"
#include "src/membercard/VTMemberCardListViewController.h"
#include "src/payment/VTAlipay.h"

using namespace rg;

namespace {

class CardApplyTest : public cardtest::CardTest {
 protected:
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<VTMemberCardApplyViewController> apply;

  void open(rg::testing::UIDriver& driver) {
    signedIn();
    auto list = cardScreen<VTMemberCardListViewController>("VTMemberCardListViewController");
    list->setValueForKey("memberCardListResult", Value::object(cardList(driver, "testuser")));
    nav = show(driver, list);
    ASSERT_TRUE(driver.tap(list->applyCardButton()));
    driver.advance(1);
    apply = std::dynamic_pointer_cast<VTMemberCardApplyViewController>(nav->topViewController());
    ASSERT_TRUE(apply);
  }
  // Region 广州 (the current city), cinema `row` of it, grade `grade`.
  void choose(rg::testing::UIDriver& driver, int cinemaRow, int grade) {
    ASSERT_TRUE(driver.tap(apply->cinema().button()));
    ASSERT_TRUE(waitFor(driver, [&] { return apply->cinema().loadStatus == 2; }));
    driver.advance(0.5);
    ASSERT_TRUE(driver.tapRow(apply->cinema().table, {0, cinemaRow}));
    ASSERT_TRUE(waitFor(driver, [&] { return apply->cinemaConfig() && apply->huds().empty(); }));
    driver.advance(0.5);
    if (grade < 0) return;
    ASSERT_TRUE(driver.tap(apply->cardType().button()));
    ASSERT_TRUE(waitFor(driver, [&] { return apply->cardType().loadStatus == 2; }));
    driver.advance(0.5);
    ASSERT_TRUE(driver.tapRow(apply->cardType().table, {0, grade}));
    ASSERT_TRUE(waitFor(driver, [&] { return apply->usePolicyDetail() != nullptr; }));
    driver.advance(0.5);
  }
  void fill(const std::string& pass, const std::string& repeat, const std::string& id,
            const std::string& name, const std::string& mobile) {
    apply->memberCardPasswordTextField()->setText(pass);
    apply->memberCardRepeatPasswordTextField()->setText(repeat);
    apply->idCardTextField()->setText(id);
    apply->cardUserNameTextField()->setText(name);
    apply->mobileTextField()->setText(mobile);
  }
  // The form scrolled up so that its confirm button shows, then the button tapped.
  bool tapConfirm(rg::testing::UIDriver& driver) {
    apply->scrollView()->setContentOffset({0, 132});
    driver.settle();
    return driver.tap(apply->confirmButton());
  }
  std::vector<std::string> costs() {
    std::vector<std::string> out;
    for (int i = 0; i < 4; ++i) out.push_back(apply->costLabel(i)->text());
    return out;
  }
};

TEST_F(CardApplyTest, ChainedListsCostPanelAndFormChecks) {
  rg::testing::UIDriver driver;
  open(driver);
  EXPECT_EQ(apply->title(), "会员卡申请");
  EXPECT_FALSE(apply->cardType().button()->isEnabled());
  EXPECT_FALSE(apply->confirmButton()->isEnabled());

  // A cinema that does not open cards keeps the grade row closed.
  choose(driver, 1, -1);  // 珠江新城
  EXPECT_EQ(apply->cardType().label()->text(), "暂不支持开卡业务!");
  EXPECT_FALSE(apply->cardType().button()->isEnabled());

  choose(driver, 0, 2);  // 天河, the count card
  EXPECT_EQ(costs(), (std::vector<std::string>{"￥1.00", "￥0.00", "6个月", "￥60.00\t(10次)"}));
  EXPECT_TRUE(apply->confirmButton()->isEnabled());
  ASSERT_TRUE(driver.tap(apply->cardType().button()));
  driver.advance(0.5);
  EXPECT_EQ(apply->cardType().container->frame().size.height, 3 * 44);
  snapshot(*driver.window(), "membercard-apply-grades");
  ASSERT_TRUE(driver.tapRow(apply->cardType().table, {0, 0}));  // 金卡
  ASSERT_TRUE(waitFor(driver, [&] { return apply->costLabel(2)->text() == "12个月"; }));
  EXPECT_EQ(costs(), (std::vector<std::string>{"￥2.50", "￥10.00", "12个月", "￥100.00"}));

  struct Case {
    const char *pass, *repeat, *id, *name, *mobile, *message;
  };
  for (const Case& c : std::vector<Case>{
           {"111111", "111111", "", "", "", "密码不能为空，且必须为6位不相同和不连续的数字！"},
           {"654321", "654321", "", "", "", "密码不能为空，且必须为6位不相同和不连续的数字！"},
           {"135790", "135791", "", "", "", "密码与确认密码不相同！"},
           {"135790", "135790", "44010119900101", "", "", "身份证不能为空，且必须为15位或18位!"},
           {"135790", "135790", "44010119900101123X", " ", "", "持卡人姓名不能为空!"},
           {"135790", "135790", "44010119900101123X", "王五", "", "手机号码不能为空!"},
           {"135790", "135790", "44010119900101123X", "王五", "1360013600",
            "手机号码格式不正确!"}}) {
    fill(c.pass, c.repeat, c.id, c.name, c.mobile);
    ASSERT_TRUE(tapConfirm(driver));
    expectAlert(driver, c.message, "返回");
  }

  // Another region clears the cinema, the grade and the costs.
  apply->scrollView()->setContentOffset({0, 0});
  driver.settle();
  ASSERT_TRUE(driver.tap(apply->location().button()));
  ASSERT_TRUE(waitFor(driver, [&] { return apply->location().loadStatus == 2; }));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tapRow(apply->location().table, {0, 1}));  // 北京
  driver.advance(0.5);
  EXPECT_FALSE(apply->currentSelectedCinema());
  EXPECT_FALSE(apply->cardType().button()->isEnabled());
  EXPECT_FALSE(apply->confirmButton()->isEnabled());
  EXPECT_EQ(apply->costLabel(0)->text(), "");
}

TEST_F(CardApplyTest, OpeningPaidByTheWalletIsPolledThenBound) {
  rg::testing::UIDriver driver;
  open(driver);
  choose(driver, 0, 0);  // 天河 金卡: 100 + 10 + 2.5
  fill("135790", "135790", "44010119900101123X", "王五", "+8613600136000");
  ASSERT_TRUE(tapConfirm(driver));
  // The cinema sends a text message on opening: the warning first.
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).title, "提示");
  ASSERT_TRUE(driver.answerAlert("确认"));
  // The wallet settles on a worker thread; then the poller counts on the manual clock.
  ASSERT_TRUE(
      alternate(driver, [&] { return VTAlipay::sharedAlipay().pamentStatusTimer() != nullptr; }));
  EXPECT_TRUE(driver.findByText("正在查询订单..."));
  EXPECT_EQ(apply->paymentId(), VTAlipay::sharedAlipay().paymentId());
  ASSERT_TRUE(alternate(driver, [&] {
    return nav->topViewController()->storyboardIdentifier() ==
           "VTMemberCardApplyResultViewController";
  })) << driver.describe();
  auto result =
      std::dynamic_pointer_cast<VTMemberCardApplyResultViewController>(nav->topViewController());
  EXPECT_TRUE(result->isBindingSuccessfully());
  EXPECT_EQ(result->cardApplyResultTableView()->numberOfRowsInSection(0), 2);
  EXPECT_EQ(result->bindingConfirmButton()->currentTitle(), "返回");
  const std::string card = result->memberCardNum();
  ASSERT_EQ(card.size(), 10u);
  EXPECT_EQ(sandbox->cardBalanceCents(card), 10000);
  // The text message goes out beside the binding, to the number without "+86".
  EXPECT_TRUE(alternate(driver, [&] {
    return sandbox->lastMessageTo("13600136000").find(card) != std::string::npos;
  }));
  auto cards = cardList(driver, "testuser");
  EXPECT_EQ(VTMemberCard::elements(cards, "cardRelation[]").size(), 3u);
  snapshot(*driver.window(), "membercard-apply-result-bound");
  ASSERT_TRUE(driver.tap(result->bindingConfirmButton()));
  driver.advance(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTMemberCardListViewController>(nav->topViewController()));
}

TEST_F(CardApplyTest, AnUnboundResultWarnsBeforeLeavingAndBindsAgain) {
  signedIn("zhangsan", "zs123456");
  rg::testing::UIDriver driver;
  auto list = cardScreen<VTMemberCardListViewController>("VTMemberCardListViewController");
  list->setValueForKey("memberCardListResult", Value::object(cardList(driver, "zhangsan")));
  nav = show(driver, list);
  auto result =
      cardScreen<VTMemberCardApplyResultViewController>("VTMemberCardApplyResultViewController");
  auto cinemas = answer(driver, [](auto h) {
    VTCinemaService::qrySearchSimpleCinemaWithSearchKey("L", "广州", std::move(h));
  });
  result->setExt(ValueDict{{"memberCardNum", Value("8800000007")},
                           {"isBindingSuccessfully", Value(false)},
                           {"cinemaName", Value("银幕港天河影城")},
                           {"cardUserId", Value("王五")},
                           {"currentSelectedCinema",
                            Value::object(VTMemberCard::elements(cinemas, "cinemas.cinema[]")[0])},
                           {"memberCardPassword", Value("111111")}});
  nav->pushViewController(result, false);
  driver.advance(1);
  EXPECT_EQ(result->title(), "会员卡申请结果");
  EXPECT_EQ(result->cardApplyResultTableView()->numberOfRowsInSection(0), 3);
  EXPECT_TRUE(driver.findByText("绑定会员卡失败"));
  snapshot(*driver.window(), "membercard-apply-result");

  auto back = std::dynamic_pointer_cast<Button>(driver.findByAccessibilityIdentifier("base.back"));
  ASSERT_TRUE(back);
  ASSERT_TRUE(driver.tap(back));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).title, "注意") << frontAlert(driver).message;
  EXPECT_NE(frontAlert(driver).message.find("卡号：8800000007"), std::string::npos);
  ASSERT_TRUE(driver.answerAlert("取消"));
  driver.advance(0.5);
  EXPECT_EQ(nav->topViewController(), result);

  // The weak password of this card is refused without identity data: the error keeps the screen.
  ASSERT_TRUE(driver.tap(result->bindingConfirmButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).title, "错误");
  ASSERT_TRUE(driver.answerAlert("返回"));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.back")));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  ASSERT_TRUE(driver.answerAlert("继续返回"));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), list);
}

}  // namespace
