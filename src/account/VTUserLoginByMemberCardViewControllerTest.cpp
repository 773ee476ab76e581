// Member-card sign-in and sign-in on demand on the manual clock against the sandbox: the two
// drop-down pickers with the pinyin search, the checks, the remembered card, the all-in-one
// layout; `login` from another screen answering YES and NO.
#include "src/account/VTUserLoginByMemberCardViewController.h"
#include "src/account/VTUserManagementViewController.h"
#include "src/account/VTUserRegisterViewController.h"
#include "src/account/VTUserViewController.h"
#include "src/account/testing/AccountTestSupport.h"
#include "src/service/VTServiceCache.h"

using namespace rg;

namespace {

class MemberCardTest : public accounttest::AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    cacheStore = store::ObjectStore::open(
        {"Reelgate", {VTServiceCache::serviceCacheEntityDescription()}}, root + "/Reelgate.sqlite");
    ASSERT_TRUE(cacheStore);
    VTServiceCache::sharedCache().initDiskCachePath();
    VTServiceCache::sharedCache().setStore(cacheStore);
  }
  void TearDown() override {
    VTServiceCache::sharedCache().setStore(nullptr);
    cacheStore.reset();
    AccountTest::TearDown();
  }

  std::shared_ptr<store::ObjectStore> cacheStore;
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<VTUserLoginByMemberCardViewController> card;

  // A card of 银幕港天河影城 in 广州 remembered from an earlier sign-in.
  static void rememberTianheCard(const std::string& number) {
    VTUser::sharedUser()->setLastLoginMBCData(
        ValueDict{{"Login_MBC_Data_Location", "广州"},
                  {"Login_MBC_Data_Cinema_Name", "银幕港天河影城"},
                  {"Login_MBC_Data_Cinema_LinkId", "1001"},
                  {"Login_MBC_Data_MBC_Num", number}});
  }
  void open(rg::testing::UIDriver& driver) {
    nav = show(driver, screen<VTUserViewController>("VTUserViewController"));
    ASSERT_TRUE(driver.tapText("会员卡"));
    driver.advance(1);
    card =
        std::dynamic_pointer_cast<VTUserLoginByMemberCardViewController>(nav->topViewController());
    ASSERT_TRUE(card);
  }
  std::vector<std::string> rows(rg::testing::UIDriver& driver,
                                const std::shared_ptr<TableView>& table) {
    driver.settle();
    std::vector<std::string> out;
    // Only visible rows have cells: scroll each into view before reading it.
    for (int r = 0; r < table->numberOfRowsInSection(0); ++r) {
      table->scrollToRowAtIndexPath({0, r}, TableViewScrollPosition::None, false);
      driver.settle();
      auto cell = table->cellForRowAtIndexPath({0, r});
      EXPECT_TRUE(cell) << "row " << r;
      auto label =
          cell ? std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(240)) : nullptr;
      out.push_back(label ? label->text() : "<no cell>");
    }
    return out;
  }
};

TEST_F(MemberCardTest, PickersSearchByPinyinAndSignInWithTheChosenCinema) {
  rg::testing::UIDriver driver;
  open(driver);
  EXPECT_EQ(card->title(), "会员卡登录");
  EXPECT_EQ(card->locationLabel()->text(), "广州");  // the current city
  EXPECT_TRUE(card->locationListView()->isHidden());
  EXPECT_EQ(card->locationListView()->frame().size.height, 0);

  // Nothing chosen: the checks in order.
  ASSERT_TRUE(driver.tapText("登录"));
  expectAlert(driver, "请填写会员卡号", "确认");
  card->memberCardNumTextField()->setText("8800000001");
  ASSERT_TRUE(driver.tapText("登录"));
  expectAlert(driver, "请填写会员卡密码", "确认");
  card->memberCardPasswordTextField()->setText("258369");
  ASSERT_TRUE(driver.tapText("登录"));
  expectAlert(driver, "请先选择影院", "确认");

  // The location list loads on the first tap and opens: 38 cities plus the search bar, 44 each,
  // capped at the panel's seven rows.
  // Held at the sandbox while the loading state is read: an answer may otherwise be in already
  // when the tap returns.
  sandbox->setFault("qryLocation", {rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver.tap(card->locationSelectedButton()));
  EXPECT_EQ(card->locationLoadStatus(), 1);
  sandbox->clearFault("qryLocation");
  ASSERT_TRUE(waitFor(driver, [&] { return card->locationLoadStatus() == 2; }));
  // Asked past the answer cache, but kept there like every successful query.
  auto cached = VTServiceCache::sharedCache().serviceCacheDataForKey("qryLocation");
  ASSERT_TRUE(cached);
  EXPECT_NE(cached->find("拉萨"), std::string::npos);
  driver.advance(0.5);
  EXPECT_EQ(card->locationExpansionStatus(), 0);
  EXPECT_FALSE(card->locationListView()->isHidden());
  EXPECT_EQ(card->locationListView()->frame().size.height, 7 * 44);
  EXPECT_FALSE(card->dismissViewControl()->isHidden());
  const auto all = rows(driver, card->locationListTableView());
  ASSERT_EQ(all.size(), 38u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5),
            (std::vector<std::string>{"广州", "北京", "上海", "深圳", "西安"}));
  EXPECT_EQ(all.back(), "拉萨");
  snapshot(*driver.window(), "account-member-card-locations");

  struct Search {
    std::string text;
    std::vector<std::string> found;
  } searches[] = {{"bei", {"北京"}},
                  {"BEI", {"北京"}},
                  {"京", {"北京", "南京"}},
                  {"haer", {"哈尔滨"}},
                  {"sh", {"上海", "深圳", "长沙", "沈阳", "石家庄", "佛山"}},
                  {"qx", {}},
                  {"", all}};
  for (const auto& s : searches) {
    SCOPED_TRACE(s.text);
    card->searchBar()->setText(s.text);
    EXPECT_EQ(rows(driver, card->locationListTableView()), s.found);
  }
  // The open height follows the whole list, not the filtered one.
  EXPECT_EQ(card->locationListView()->frame().size.height, 7 * 44);

  // Choosing 北京 closes the panel; the cinema picker then lists Beijing's cinemas.
  card->searchBar()->setText("bei");
  ASSERT_TRUE(driver.tapRow(card->locationListTableView(), {0, 0}));
  driver.advance(0.5);
  EXPECT_TRUE(card->locationListView()->isHidden());
  EXPECT_EQ(card->selectedLocation(), "北京");
  EXPECT_EQ(card->locationLabel()->text(), "北京");
  ASSERT_TRUE(driver.tap(card->cinemaSelectedButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return card->cinemaLoadStatus() == 2; }));
  driver.advance(0.5);
  EXPECT_EQ(rows(driver, card->cinemaListTableView()),
            std::vector<std::string>{"银幕港王府井影城"});
  EXPECT_EQ(card->cinemaListView()->frame().size.height, 44);
  ASSERT_TRUE(driver.tapRow(card->cinemaListTableView(), {0, 0}));
  driver.advance(0.5);
  EXPECT_EQ(card->selectedCinemaLinkId(), "2001");

  // Another location forgets the chosen cinema, so no stale cinema is sent.
  ASSERT_TRUE(driver.tap(card->locationSelectedButton()));
  driver.advance(0.5);
  card->searchBar()->setText("");
  ASSERT_TRUE(driver.tapRow(card->locationListTableView(), {0, 0}));
  driver.advance(0.5);
  EXPECT_EQ(card->cinemaLabel()->text(), "");
  EXPECT_FALSE(card->selectedCinemaLinkId());
  ASSERT_TRUE(driver.tap(card->cinemaSelectedButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return card->cinemaLoadStatus() == 2; }));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tapRow(card->cinemaListTableView(), {0, 0}));
  driver.advance(0.5);
  EXPECT_EQ(card->selectedCinemaLinkId(), "1001");

  // A wrong password, then the right one.
  card->memberCardPasswordTextField()->setText("000000");
  ASSERT_TRUE(driver.tapText("登录"));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).title, "错误");
  driver.answerAlert("确认");
  EXPECT_FALSE(VTUser::sharedUser()->isLogin());
  card->memberCardPasswordTextField()->setText("258369");
  ASSERT_TRUE(driver.tapText("登录"));
  ASSERT_TRUE(waitFor(driver, [&] {
    return std::dynamic_pointer_cast<VTUserManagementViewController>(nav->topViewController()) !=
           nullptr;
  }));
  auto user = VTUser::sharedUser();
  EXPECT_EQ(user->userName(), "testuser");
  EXPECT_EQ(user->currentLoginAuthenticateType(), VTAuthenticateTypeMemberCard);
  auto remembered = user->lastLoginMBCData();
  ASSERT_TRUE(remembered);
  EXPECT_EQ(Value(*remembered)["Login_MBC_Data_Location"].asString(), "广州");
  EXPECT_EQ(Value(*remembered)["Login_MBC_Data_Cinema_Name"].asString(), "银幕港天河影城");
  EXPECT_EQ(Value(*remembered)["Login_MBC_Data_Cinema_LinkId"].asString(), "1001");
  EXPECT_EQ(Value(*remembered)["Login_MBC_Data_MBC_Num"].asString(), "8800000001");
  EXPECT_EQ(remembered->count("258369"), 0u);
}

// While a list is open the picker rows still take their taps: the region row opens the region
// list over an open cinema list (closing that first) and closes its own list; a tap anywhere
// else reaches the dismiss control, which closes what is open.
TEST_F(MemberCardTest, PickerRowsTakeTheirTapsWhileAListIsOpen) {
  rg::testing::UIDriver driver;
  open(driver);
  const Point outsideTheLists =
      card->view()->convertPointToView({8, card->view()->bounds().height() - 8}, nullptr);
  // Both lists loaded once (the regions, then the current city's cinemas), each closed again.
  ASSERT_TRUE(driver.tap(card->locationSelectedButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return card->locationLoadStatus() == 2; }));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tapAt(outsideTheLists));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tap(card->cinemaSelectedButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return card->cinemaLoadStatus() == 2; }));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tapAt(outsideTheLists));
  driver.advance(0.5);
  ASSERT_EQ(card->locationExpansionStatus() + card->cinemaExpansionStatus(), 2);

  // The lists: 1 region, 2 cinema.
  accounttest::expectPickerTaps(
      driver,
      {{[&] { return card->locationSelectedButton(); }, [&] { return card->locationListView(); },
        [&] { return card->locationExpansionStatus(); }},
       {[&] { return card->cinemaSelectedButton(); }, [&] { return card->cinemaListView(); },
        [&] { return card->cinemaExpansionStatus(); }}},
      *card->dismissViewControl(), outsideTheLists,
      {
          {"the region row over the cinema list", 2,
           [&] { return driver.tap(card->locationSelectedButton()); }, 1},
          {"the cinema row over the cinema list", 2,
           [&] { return driver.tap(card->cinemaSelectedButton()); }, 0},
          {"the region row over the region list", 1,
           [&] { return driver.tap(card->locationSelectedButton()); }, 0},
          {"outside the cinema list", 2, [&] { return driver.tapAt(outsideTheLists); }, 0},
          {"outside the region list", 1, [&] { return driver.tapAt(outsideTheLists); }, 0},
      });
}

TEST_F(MemberCardTest, RememberedCardFillsTheFormButNeverThePassword) {
  rememberTianheCard("8800000002");
  rg::testing::UIDriver driver;
  open(driver);
  EXPECT_EQ(card->locationLabel()->text(), "广州");
  EXPECT_EQ(card->cinemaLabel()->text(), "银幕港天河影城");
  EXPECT_EQ(card->memberCardNumTextField()->text(), "8800000002");
  EXPECT_EQ(card->memberCardPasswordTextField()->text(), "");
  snapshot(*driver.window(), "account-member-card");
  typeIn(driver, card->memberCardPasswordTextField(), "147258");
  ASSERT_TRUE(driver.tapText("登录"));
  ASSERT_TRUE(waitFor(driver, [&] { return VTUser::sharedUser()->isLogin(); }));
  EXPECT_EQ(VTUser::sharedUser()->userName(), "testuser");
}

// Signed in with a card, the user centre's bind button is its picture alone, in the change-password
// button's place (which a card account does not have): no box or outline around it, the picture
// at its own proportions in both states, under a whole title.
TEST_F(MemberCardTest, AfterACardSignInTheBindButtonIsItsPictureAlone) {
  rememberTianheCard("8800000001");
  rg::testing::UIDriver driver;
  open(driver);
  typeIn(driver, card->memberCardPasswordTextField(), "258369");
  ASSERT_TRUE(driver.tapText("登录"));
  std::shared_ptr<VTUserManagementViewController> centre;
  ASSERT_TRUE(waitFor(driver, [&] {
    centre = std::dynamic_pointer_cast<VTUserManagementViewController>(nav->topViewController());
    return centre && centre->userPhoneNumLabel()->text() == "13800138000";
  })) << driver.describe();
  driver.advance(1);
  auto bindButton = centre->bindMobileNumButton();
  ASSERT_TRUE(driver.isVisible(bindButton.get()));
  EXPECT_TRUE(centre->passwordModifyButton()->isHidden());
  EXPECT_EQ(bindButton->frame().origin.x, centre->passwordModifyButton()->frame().origin.x);
  EXPECT_EQ(bindButton->backgroundImageForState(ControlStateNormal)->name(),
            "user_management_bind_mobile_button_normal");
  EXPECT_EQ(bindButton->backgroundImageForState(ControlStateHighlighted)->name(),
            "user_management_bind_mobile_button_highlighted");
  EXPECT_TRUE(bindButton->backgroundColor().isClear());
  EXPECT_EQ(bindButton->layer().borderWidth, 0);
  for (bool pressed : {false, true}) {
    bindButton->setHighlighted(pressed);
    driver.settle();
    EXPECT_EQ(rg::testing::howStretched(*bindButton->backgroundImageView()), "") << pressed;
    EXPECT_EQ(driver.whatCuts(*bindButton->titleLabel()), "") << pressed;
  }
  bindButton->setHighlighted(false);
  driver.settle();
  snapshot(*driver.window(), "account-user-centre-member-card");
}

TEST_F(MemberCardTest, AllInOneCardsNeedNoCinemaAndSendTheFixedLinkId) {
  setOperator({{"MBCAllInOne", "Y"}});
  VTUser::sharedUser()->setLastLoginMBCData(ValueDict{{"Login_MBC_Data_Location", "北京"},
                                                      {"Login_MBC_Data_Cinema_LinkId", "2001"},
                                                      {"Login_MBC_Data_MBC_Num", "8800000001"}});
  rg::testing::UIDriver driver;
  open(driver);
  EXPECT_TRUE(card->locationSelectionView()->isHidden());
  EXPECT_TRUE(card->cinemaSelectionView()->isHidden());
  EXPECT_EQ(card->memberCardNumTextField()->superview()->frame().origin.y,
            card->locationSelectionView()->frame().origin.y);
  EXPECT_EQ(card->memberCardPasswordTextField()->superview()->frame().origin.y,
            card->cinemaSelectionView()->frame().origin.y - 1);
  EXPECT_EQ(card->confirmContainer()->frame().size.height, 60);
  snapshot(*driver.window(), "account-member-card-all-in-one");
  typeIn(driver, card->memberCardPasswordTextField(), "258369");
  ASSERT_TRUE(driver.tapText("登录"));
  ASSERT_TRUE(waitFor(driver, [&] { return VTUser::sharedUser()->isLogin(); }))
      << driver.describe();
  EXPECT_EQ(
      Value(*VTUser::sharedUser()->lastLoginMBCData())["Login_MBC_Data_Cinema_LinkId"].asString(),
      "113");
}

TEST_F(MemberCardTest, FixedCityLocksTheLocationPicker) {
  setOperator({{"AppCity", "北京"}});
  rg::testing::UIDriver driver;
  open(driver);
  EXPECT_FALSE(card->locationSelectedButton()->isEnabled());
  EXPECT_TRUE(card->locationSelectionView()->viewWithTag(160)->isHidden());
  ASSERT_TRUE(driver.tap(card->cinemaSelectedButton()));  // still searches the current city
  ASSERT_TRUE(waitFor(driver, [&] { return card->cinemaLoadStatus() == 2; }));
  // 广州's four cinemas, not 北京's one.
  EXPECT_EQ(card->cinemaListTableView()->numberOfRowsInSection(0), 4);
}

// ---- sign-in on demand ------------------------------------------------------------------------

class LoginOnDemandTest : public accounttest::AccountTest {};

TEST_F(LoginOnDemandTest, BackingOutAnswersNoAndSigningInAnswersYesWithTheStackRestored) {
  rg::testing::UIDriver driver;
  main = startMain(driver);
  // Another section asks for an account (as seat selection does).
  auto section = std::dynamic_pointer_cast<NavigationController>(main->viewControllers().front());
  ASSERT_TRUE(section);
  main->setCurrentViewController(section);
  driver.advance(1);
  auto before = section->viewControllers();
  std::vector<bool> answers;
  VTUser::sharedUser()->login([&](bool ok) { answers.push_back(ok); });
  driver.advance(1);
  ASSERT_EQ(section->viewControllers().size(), before.size() + 1);
  auto signIn = std::dynamic_pointer_cast<VTUserViewController>(section->topViewController());
  ASSERT_TRUE(signIn && signIn->loginHandler());
  EXPECT_EQ(signIn->isShowMenuView(), "NO");
  EXPECT_TRUE(main->menuView()->isHidden());
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.back")));
  driver.advance(1);
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_EQ(section->viewControllers(), before);

  // Opened again, the user registers from it: the section drops both screens and answers YES.
  VTUser::sharedUser()->login([&](bool ok) { answers.push_back(ok); });
  driver.advance(1);
  ASSERT_TRUE(driver.tapText("注册新用户"));
  driver.advance(1);
  auto reg = std::dynamic_pointer_cast<VTUserRegisterViewController>(section->topViewController());
  ASSERT_TRUE(reg && reg->onIsLogin);
  reg->userNameTextField()->setText("ondemand1");
  reg->passwordTextField()->setText("pass1234");
  reg->rePasswordTextField()->setText("pass1234");
  ASSERT_TRUE(driver.tapText("注册"));
  expectAlert(driver, "注册成功!", "登录");
  ASSERT_TRUE(waitFor(driver, [&] { return answers.size() == 2; })) << driver.describe();
  driver.advance(1);
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_EQ(section->viewControllers(), before);
  EXPECT_EQ(VTUser::sharedUser()->userName(), "ondemand1");
  // The linked-credential refresh was started and fills the number once it answers.
  EXPECT_TRUE(VTUser::sharedUser()->isLogin());
}

}  // namespace
