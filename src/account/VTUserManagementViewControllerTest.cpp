// The user centre on the manual clock against the sandbox: its grid for each opener, the linked
// credentials it fetches, unbinding the number, the member cards, and signing out.
#include "src/account/VTCredentialManagerViewController.h"
#include "src/account/VTUserManagementViewController.h"
#include "src/account/testing/AccountTestSupport.h"

using namespace rg;

namespace {

// Drives the user centre through a UI driver on a manual clock against sandbox answers, checking
// labels, bar buttons, the grid titles and the shared `VTUser` after each step. Each test signs in
// with the base fixture's helpers, opens the user section and waits for the centre to be on top,
// either through `openAfterSignIn` or by pushing a freshly made centre with its own flags.
// `centre` and `nav` are shared between the helpers and the test bodies, so `gridTitles` must only
// run once `centre` is set. Some tests replace the HTTP transport to make requests fail or to drop
// fields from answers, then put back `transport` when they need the normal answers again.
class UserCentreTest : public accounttest::AccountTest {
 protected:
  // Set by `openAfterSignIn` or by the test body; `gridTitles` dereferences it without a check.
  std::shared_ptr<VTUserManagementViewController> centre;
  // The user section's navigation controller, used to find whichever screen a tap left on top.
  std::shared_ptr<NavigationController> nav;

  // The centre as a sign-in leaves it: on the user section, no back button, menu shown.
  void openAfterSignIn(rg::testing::UIDriver& driver) {
    signedIn();
    nav = userSection(driver);
    ASSERT_TRUE(nav);
    // The centre may reach the top of the stack only after some driver steps, so this polls rather
    // than reading it once.
    ASSERT_TRUE(waitFor(driver, [&] {
      centre = std::dynamic_pointer_cast<VTUserManagementViewController>(nav->topViewController());
      return centre != nullptr;
    }));
    // The mobile label stays empty until the linked-credentials fetch answers, so passing this
    // wait means the fetch has finished and the user's record is filled.
    ASSERT_TRUE(waitFor(driver, [&] { return centre->userPhoneNumLabel()->text() != ""; }))
        << driver.describe();
  }
  std::vector<std::string> gridTitles(rg::testing::UIDriver& driver) {
    std::vector<std::string> out;
    // Settles first so that the rows reflect the flags and answers applied so far.
    driver.settle();
    auto table = centre->userManagementTableView();
    for (int row = 0; row < table->numberOfRowsInSection(0); ++row) {
      auto cell = table->cellForRowAtIndexPath({0, row});
      // Each row holds two buttons tagged 240 and 241; a disabled one is an empty slot and is
      // recorded as "-", so three items read as three titles followed by "-".
      for (int tag : {240, 241}) {
        auto b = std::dynamic_pointer_cast<Button>(cell->contentView()->viewWithTag(tag));
        out.push_back(b->isEnabled() ? b->currentTitle() : "-");
      }
    }
    return out;
  }
};

TEST_F(UserCentreTest, AfterSignInShowsAccountNumberRecordAndGrid) {
  rg::testing::UIDriver driver;
  openAfterSignIn(driver);
  EXPECT_EQ(centre->title(), "用户中心");
  // The sandbox account's name, number and linked credentials follow.
  EXPECT_EQ(centre->userNameLabel()->text(), "testuser");
  EXPECT_EQ(centre->userPhoneNumLabel()->text(), "13800138000");
  EXPECT_EQ(centre->bindMobileNumButton()->currentTitle(), "解绑手机");
  EXPECT_FALSE(centre->passwordModifyButton()->isHidden());
  EXPECT_EQ(VTUser::sharedUser()->userMobileNum(), "13800138000");
  // The fetched credentials are also stored on the shared user, keyed by the credential's display
  // name.
  auto record = VTUser::sharedUser()->credentialAuthenticateUserType();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["手机"].asString(), "13800138000");
  EXPECT_EQ((*record)["新浪微博"].asString(), "微博小影迷");
  EXPECT_EQ((*record)["腾讯账号"].asString(), "QQ小影迷");
  EXPECT_EQ((*record)["支付宝"].asString(), "支付宝用户");
  EXPECT_EQ(gridTitles(driver),
            (std::vector<std::string>{"常去影院", "我的订单", "会员中心", "第三方管理"}));
  // Opened after a sign-in: no back button, the sign-out button, the menu shown.
  EXPECT_FALSE(centre->navigationItem().leftBarButtonItem());
  // Signing out is offered as the right bar item's custom button.
  auto right = centre->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(right);
  auto logout = std::dynamic_pointer_cast<Button>(right->customView());
  EXPECT_EQ(logout->currentTitle(), "注销");
  EXPECT_EQ(logout->frame().size, (Size{60, 30}));
  EXPECT_EQ(logout->backgroundImageForState(ControlStateNormal)->name(),
            "user_logou_button_normal");
  // `main` is the base fixture's main screen; its menu stays visible because the centre was opened
  // with the menu shown.
  EXPECT_FALSE(main->menuView()->isHidden());
  snapshot(*driver.window(), "account-user-centre");
}

// The sign-out button's picture keeps its round ends in both states, under a whole title.
TEST_F(UserCentreTest, SignOutButtonKeepsItsRoundEnds) {
  rg::testing::UIDriver driver;
  openAfterSignIn(driver);
  auto logout = std::dynamic_pointer_cast<Button>(
      centre->navigationItem().rightBarButtonItem()->customView());
  ASSERT_TRUE(logout);
  ASSERT_TRUE(driver.isVisible(logout.get()));
  // Checks both the normal and the pressed picture, since each state has its own background image.
  for (bool pressed : {false, true}) {
    logout->setHighlighted(pressed);
    driver.settle();
    // An empty answer from `howStretched` and `whatCuts` means the picture keeps its proportions
    // and the title is not clipped.
    EXPECT_EQ(rg::testing::howStretched(*logout->backgroundImageView()), "") << pressed;
    EXPECT_EQ(driver.whatCuts(*logout->titleLabel()), "") << pressed;
  }
  // Puts the button back into its normal state.
  logout->setHighlighted(false);
}

TEST_F(UserCentreTest, OpenedFromThePaidTicketScreenKeepsBackAndHidesFavourites) {
  signedIn();
  rg::testing::UIDriver driver;
  auto section = userSection(driver);
  // Waits until the section holds two screens before pushing another one on top of them.
  ASSERT_TRUE(waitFor(driver, [&] { return section->viewControllers().size() == 2; }));
  centre = screen<VTUserManagementViewController>("VTUserManagementViewController");
  // The flags are set before the push, so the centre's load and appearance already see them.
  centre->setIsAllowLogout(false);
  centre->setIsShowMenu(false);
  centre->setIsAllowGoBack(true);
  centre->setHideFavoriteCinema(true);
  section->pushViewController(centre, false);
  centre->showBackButton();
  // One tick lets the pushed centre load, fetch its credentials and lay out its rows.
  driver.advance(1);
  EXPECT_EQ(gridTitles(driver),
            (std::vector<std::string>{"我的订单", "会员中心", "第三方管理", "-"}));
  EXPECT_FALSE(centre->navigationItem().rightBarButtonItem());
  EXPECT_TRUE(centre->navigationItem().leftBarButtonItem());
  EXPECT_TRUE(main->menuView()->isHidden());
}

TEST_F(UserCentreTest, UnbindingTheNumberAndTheLinkedCredentialsScreenAgree) {
  rg::testing::UIDriver driver;
  openAfterSignIn(driver);
  // The first attempt is declined, and the number must then stay shown as it was.
  ASSERT_TRUE(driver.tapText("解绑手机"));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.message, "是否确定解绑手机号码？");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"否", "是"}));
  driver.answerAlert("否");
  EXPECT_EQ(centre->userPhoneNumLabel()->text(), "13800138000");
  ASSERT_TRUE(driver.tapText("解绑手机"));
  driver.answerAlert("是");
  // After 是, the label reads 暂无, and both the user's number and the record's 手机 entry are gone.
  ASSERT_TRUE(waitFor(driver, [&] { return centre->userPhoneNumLabel()->text() == "暂无"; }));
  EXPECT_EQ(centre->bindMobileNumButton()->currentTitle(), "绑定手机");
  EXPECT_FALSE(VTUser::sharedUser()->userMobileNum());
  EXPECT_FALSE(VTUser::sharedUser()->credentialAuthenticateUserType()->count("手机"));

  // The linked-credentials screen lists the number as not linked, the Sina account as linked.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("user.menu.VTUserMenuAuth")));
  driver.advance(1);
  auto credentials =
      std::dynamic_pointer_cast<VTCredentialManagerViewController>(nav->topViewController());
  ASSERT_TRUE(credentials);
  EXPECT_FALSE(credentials->isLinked(VTAuthenticateTypeMobile));
  EXPECT_TRUE(credentials->isLinked(VTAuthenticateTypeSinaWeibo));
  EXPECT_TRUE(driver.findByText("微博小影迷"));
  EXPECT_TRUE(driver.findByText("QQ小影迷"));
  // Only the number shows the bind action; the other rows show the unbind action.
  EXPECT_EQ(driver.findAllByText("立即绑定").size(), 1u);
  EXPECT_EQ(driver.findAllByText("解除绑定").size(), 2u);
  snapshot(*driver.window(), "account-credentials");

  // Binding the number again from there comes back with the row linked and the centre updated.
  ASSERT_TRUE(driver.tapRow(credentials->credentialListTableView(), {0, 0}));
  driver.advance(1);
  ASSERT_TRUE(std::dynamic_pointer_cast<VTBaseViewController>(nav->topViewController()));
  EXPECT_EQ(nav->topViewController()->title(), "绑定手机");
}

TEST_F(UserCentreTest, MemberCardsOpenTheCardListAndSignOutClearsEveryToken) {
  rg::testing::UIDriver driver;
  openAfterSignIn(driver);
  // The member-cards item carries this accessibility identifier.
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("user.menu.VTUserMenuMBC")));
  // Waits for the push to begin, then one tick lets the card list load its answer.
  ASSERT_TRUE(waitFor(driver, [&] { return nav->topViewController() != centre; }));
  driver.advance(1);
  auto list = nav->topViewController();
  // Reads the card list's parsed answer by key; the sandbox answer holds two card relations.
  auto doc = list->valueForKey("memberCardListResult").asObject<VTXMLDocument>();
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->valueForKeyPath("cardRelation[]").asList()->size(), 2u);
  // Returns to the centre before signing out.
  nav->popViewControllerAnimated(false);
  driver.advance(1);

  auto user = VTUser::sharedUser();
  // Gives the user a QQ token, so that signing out has a third-party token to clear as well.
  user->setCurrentAuthenticateUserInfo(ValueDict{{"uid", "q"}, {"access_token", "t"}},
                                       VTAuthenticateTypeQQ);
  ASSERT_TRUE(driver.tapText("注销"));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.message, "是否确定注销");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"取消", "注销"}));
  driver.answerAlert("注销");
  driver.advance(1);
  EXPECT_FALSE(user->isLogin());
  EXPECT_FALSE(user->userAuthId());
  EXPECT_FALSE(user->currentAuthenticateUserInfoByType(VTAuthenticateTypeQQ));
  EXPECT_FALSE(user->credentialAuthenticateUserType());
  // After signing out, the section is back to its root screen.
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(UserCentreTest, ACardListAnswerWithoutItsResultIsToldWithTheErrorItHasNot) {
  rg::testing::UIDriver driver;
  openAfterSignIn(driver);
  // No error and no `result`: neither opens the list; the alert carries the (absent) error's text.
  net::HttpClient::shared().setTransport(std::make_shared<accounttest::WithoutAttributesTransport>(
      transport, "phoneUserCardRelationList", std::vector<std::string>{"result"}));
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("user.menu.VTUserMenuMBC")));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "提示");
  // Neither an error nor a `result` came back, so the message is empty.
  EXPECT_EQ(a.message, "");
  EXPECT_EQ(a.buttons, std::vector<std::string>{"确定"});
  EXPECT_EQ(nav->topViewController(), centre);
  // No loading overlay is left on the centre.
  EXPECT_TRUE(centre->huds().empty());
}

TEST_F(UserCentreTest, FailedFetchOffersRetryAndMemberCardSignInHidesPasswordChange) {
  signedIn();
  // Signing in with a member card is what hides the password change.
  VTUser::sharedUser()->setCurrentLoginAuthenticateType(VTAuthenticateTypeMemberCard);
  // Every request now fails, so the credentials fetch never fills the centre.
  net::HttpClient::shared().setTransport(std::make_shared<accounttest::DownTransport>());
  rg::testing::UIDriver driver;
  auto section = userSection(driver);
  ASSERT_TRUE(waitFor(driver, [&] {
    centre =
        std::dynamic_pointer_cast<VTUserManagementViewController>(section->topViewController());
    // The retry button appearing shows that the fetch has failed.
    return centre && !centre->regetPhoneNumButton()->isHidden();
  }));
  EXPECT_EQ(centre->userPhoneNumLabel()->text(), "");
  EXPECT_TRUE(centre->passwordModifyButton()->isHidden());
  // With the password button hidden, the bind button moves to the x where the password button
  // stands.
  EXPECT_EQ(centre->bindMobileNumButton()->frame().origin.x,
            centre->passwordModifyButton()->frame().origin.x);
  EXPECT_FALSE(VTUser::sharedUser()->credentialAuthenticateUserType());
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("user.menu.VTUserMenuAuth")));
  auto a = frontAlert(driver);
  // With no record fetched, the linked-credentials item asks the user to fetch first instead of
  // opening the screen.
  EXPECT_EQ(a.message, "暂未获取用户第三方绑定数据，请先获取！");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "获取"}));
  // The normal transport is restored before answering 获取, so the retried fetch succeeds.
  net::HttpClient::shared().setTransport(transport);
  driver.answerAlert("获取");
  ASSERT_TRUE(
      waitFor(driver, [&] { return centre->userPhoneNumLabel()->text() == "13800138000"; }));
  EXPECT_TRUE(centre->regetPhoneNumButton()->isHidden());
  EXPECT_TRUE(VTUser::sharedUser()->credentialAuthenticateUserType());
}

}  // namespace
