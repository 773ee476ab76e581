// The sign-in screen on the manual clock against the sandbox: every sign-in kind and what it
// stores, the refusals, a dropped connection and answers it cannot use, the ways row, and sign-in
// on demand.
#include "platform/store/CredentialStore.h"
#include "platform/testing/DetourTransport.h"
#include "platform/testing/RawAnswerServer.h"
#include "src/account/VTUserManagementViewController.h"
#include "src/account/VTUserRegisterViewController.h"
#include "src/account/VTUserViewController.h"
#include "src/account/testing/AccountTestSupport.h"
#include "src/soap/testing/UnusableAnswers.h"

using namespace rg;

namespace {

class SignInTest : public accounttest::AccountTest {
 protected:
  std::shared_ptr<VTUserViewController> signIn;
  std::shared_ptr<NavigationController> nav;

  void open(rg::testing::UIDriver& driver) {
    signIn = screen<VTUserViewController>("VTUserViewController");
    nav = show(driver, signIn);
  }
  bool userCentreShown() const {
    return std::dynamic_pointer_cast<VTUserManagementViewController>(nav->topViewController()) !=
           nullptr;
  }
  void signInWith(rg::testing::UIDriver& driver, const std::string& account,
                  const std::string& password) {
    signIn->userNameTextField()->setText("");  // the last account fills it in
    typeIn(driver, signIn->userNameTextField(), account);
    typeIn(driver, signIn->userPasswordTextField(), password);
    ASSERT_TRUE(driver.tapText("登录"));
  }
  // From the user centre, on its way in: signs out there and is back on the form, which shows no
  // password.
  void signOutBackToTheForm(rg::testing::UIDriver& driver) {
    ASSERT_TRUE(waitFor(driver, [&] { return userCentreShown(); })) << driver.describe();
    driver.advance(1);
    ASSERT_TRUE(driver.tapText("注销"));
    ASSERT_TRUE(driver.answerAlert("注销"));
    driver.advance(1);
    ASSERT_EQ(nav->topViewController(), signIn);
    EXPECT_FALSE(VTUser::sharedUser()->isLogin());
    EXPECT_EQ(signIn->userPasswordTextField()->text(), "");
    EXPECT_FALSE(driver.findByText("••••••")) << driver.describe();
  }
};

TEST_F(SignInTest, PasswordSignInStoresTheKindAndOpensTheUserCentre) {
  struct Case {
    const char* name;
    std::string account, password;
    int32_t kind;
    bool storesPassword;
  } cases[] = {{"account name", "testuser", "abc123", VTAuthenticateTypeAccount, true},
               {"mobile number", "13800138000", "abc123", VTAuthenticateTypeMobile, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto user = VTUser::sharedUser();
    user->logout();
    user->setUserPassword(std::nullopt);
    // A wallet token of an earlier sign-in must not outlive a sign-in of another kind.
    user->setCurrentAuthenticateUserInfo(ValueDict{{"auth_code", "C"}, {"access_token", "T"}},
                                         VTAuthenticateTypeAlipay);
    rg::testing::UIDriver driver;
    open(driver);
    EXPECT_EQ(signIn->title(), "用户中心");
    // The answer is held until the waiting state has been read.
    sandbox->setFault("Authenticate", {.kind = rg::sandbox::Fault::Kind::Hold});
    signInWith(driver, c.account, c.password);
    EXPECT_EQ(signIn->huds().size(), 1u);  // "正在登录..." while the answer is awaited
    sandbox->clearFault("Authenticate");
    ASSERT_TRUE(waitFor(driver, [&] { return userCentreShown(); })) << driver.describe();
    EXPECT_TRUE(signIn->huds().empty());
    EXPECT_TRUE(user->isLogin());
    EXPECT_EQ(user->userName(), "testuser");
    EXPECT_TRUE(user->userAuthId() && !user->userAuthId()->empty());
    EXPECT_EQ(user->currentLoginAuthenticateType(), c.kind);
    EXPECT_EQ(user->lastLoginAccount(), "testuser");
    EXPECT_EQ(user->userPassword().has_value(), c.storesPassword);
    EXPECT_FALSE(user->currentAuthenticateUserInfoByType(VTAuthenticateTypeAlipay));
    // Nothing secret in the preferences.
    for (const auto& [key, value] : Preferences::standard().dictionaryRepresentation())
      EXPECT_EQ(value.asString().find(c.password), std::string::npos) << key;
    auto centre =
        std::dynamic_pointer_cast<VTUserManagementViewController>(nav->topViewController());
    driver.advance(1);
    EXPECT_FALSE(centre->isAllowGoBack());
    EXPECT_TRUE(centre->isAllowLogout());
    EXPECT_FALSE(centre->navigationItem().leftBarButtonItem());
  }
}

// Signed out from the user centre, the form shows the last account and no password of the
// session that ended.
TEST_F(SignInTest, AfterASignOutTheFormShowsNoPassword) {
  VTUser::sharedUser()->logout();
  rg::testing::UIDriver driver;
  open(driver);
  signInWith(driver, "testuser", "abc123");
  signOutBackToTheForm(driver);
  EXPECT_EQ(signIn->userNameTextField()->text(), "testuser");
}

// A typed password stays while the form opens registration or password retrieval and comes back,
// and signs in as it stands; a sign-in takes it, and so does a session that began and ended
// while the form was away.
TEST_F(SignInTest, TheFormKeepsItsPasswordUntilASessionBeginsOrEnds) {
  const struct {
    const char* name;
    const char* way;
    bool signsInAndOutThere;
  } cases[] = {{"registration and back", "注册新用户", false},
               {"password retrieval and back", "忘记密码？", false},
               {"registered and signed in there, then signed out", "注册新用户", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VTUser::sharedUser()->logout();
    rg::testing::UIDriver driver;
    open(driver);
    signIn->userNameTextField()->setText("");
    typeIn(driver, signIn->userNameTextField(), "testuser");
    typeIn(driver, signIn->userPasswordTextField(), "abc123");
    ASSERT_TRUE(driver.tapText(c.way));
    driver.advance(1);
    auto opened = std::dynamic_pointer_cast<VTBaseViewController>(nav->topViewController());
    ASSERT_TRUE(opened && opened != signIn);
    if (!c.signsInAndOutThere) {
      ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.back")));
      driver.advance(1);
      ASSERT_EQ(nav->topViewController(), signIn);
      EXPECT_EQ(signIn->userPasswordTextField()->text(), "abc123");
      ASSERT_TRUE(driver.tapText("登录"));
      ASSERT_TRUE(waitFor(driver, [&] { return userCentreShown(); })) << driver.describe();
      EXPECT_EQ(VTUser::sharedUser()->userName(), "testuser");
      EXPECT_EQ(signIn->userPasswordTextField()->text(), "");
      continue;
    }
    auto reg = std::dynamic_pointer_cast<VTUserRegisterViewController>(opened);
    ASSERT_TRUE(reg);
    typeIn(driver, reg->userNameTextField(), "keepfan01");
    ASSERT_TRUE(driver.tap(reg->passwordTextField()));
    driver.advance(0.3);
    reg->passwordTextField()->setText("pass1234");
    reg->rePasswordTextField()->setText("pass1234");
    ASSERT_TRUE(driver.tapText("注册"));
    expectAlert(driver, "注册成功!", "登录");
    signOutBackToTheForm(driver);
  }
}

TEST_F(SignInTest, RefusalsAndEmptyFieldsShowTheirMessagesAndStoreNothing) {
  rg::testing::UIDriver driver;
  open(driver);
  ASSERT_TRUE(driver.tapText("登录"));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "提示");
  EXPECT_EQ(a.message, "请输入账号\n请输入密码\n");
  EXPECT_EQ(a.buttons, std::vector<std::string>{"确认"});
  driver.answerAlert("确认");

  // A wrong password and an unknown account get the same message; "重试" sends again.
  for (auto [account, password] :
       {std::pair{"testuser", "wrong1"}, std::pair{"nobody", "abc123"}}) {
    signIn->userNameTextField()->setText(account);
    signIn->userPasswordTextField()->setText(password);
    ASSERT_TRUE(driver.tapText("登录"));
    ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
    a = frontAlert(driver);
    EXPECT_EQ(a.title, "错误");
    EXPECT_EQ(a.message, "用户名或密码错误");
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "重试"}));
    EXPECT_TRUE(signIn->huds().empty());
    driver.answerAlert("返回");
  }
  EXPECT_FALSE(VTUser::sharedUser()->isLogin());
  EXPECT_FALSE(VTUser::sharedUser()->userAuthId());

  // A dropped connection: the error preset, nothing half stored; "重试" with the service back signs
  // in.
  signIn->userNameTextField()->setText("testuser");
  signIn->userPasswordTextField()->setText("abc123");
  net::HttpClient::shared().setTransport(std::make_shared<accounttest::DownTransport>());
  ASSERT_TRUE(driver.tapText("登录"));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).title, "错误");
  EXPECT_TRUE(signIn->huds().empty());
  EXPECT_FALSE(VTUser::sharedUser()->isLogin());
  EXPECT_FALSE(VTUser::sharedUser()->userAuthId());
  net::HttpClient::shared().setTransport(transport);
  driver.answerAlert("重试");
  ASSERT_TRUE(waitFor(driver, [&] { return userCentreShown(); })) << driver.describe();
  EXPECT_TRUE(VTUser::sharedUser()->isLogin());
}

// An answer the client cannot use, whatever its shape, is told in the customer's language as one
// ("重试" sends again); an address of a scheme the client does not speak is told as such. Once the
// service answers, "重试" signs in.
TEST_F(SignInTest, AnUnusableAnswerIsToldInChinese) {
  rg::testing::RawAnswerServer server;
  auto detour =
      std::make_shared<rg::testing::DetourTransport>(transport, "Authenticate", server.url());
  net::HttpClient::shared().setTransport(detour);
  rg::testing::UIDriver driver;
  open(driver);
  signIn->userNameTextField()->setText("testuser");
  signIn->userPasswordTextField()->setText("abc123");
  std::string send = "登录";
  auto attempt = [&](const std::string& message) {
    if (send == "登录")
      ASSERT_TRUE(driver.tapText(send));
    else
      ASSERT_TRUE(driver.answerAlert(send));
    send = "重试";
    ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); })) << driver.describe();
    const auto a = frontAlert(driver);
    EXPECT_EQ(a.title, "错误");
    EXPECT_EQ(a.message, message);
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "重试"}));
    EXPECT_TRUE(signIn->huds().empty());
    EXPECT_FALSE(VTUser::sharedUser()->isLogin());
  };
  soaptest::eachUnusableAnswer(server, *detour, "Authenticate", attempt);
  // The address of another scheme reaches no server.
  EXPECT_EQ(server.requests(), static_cast<int>(soaptest::unusableAnswers("Authenticate").size()));
  net::HttpClient::shared().setTransport(transport);
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(waitFor(driver, [&] { return userCentreShown(); })) << driver.describe();
  EXPECT_TRUE(VTUser::sharedUser()->isLogin());
}

TEST_F(SignInTest, WaysRowFollowsTheOperatorSetting) {
  for (std::string forbidden : {"N", "Y"}) {
    SCOPED_TRACE(forbidden);
    setOperator({{"MBCLoginForbidden", forbidden}});
    rg::testing::UIDriver driver;
    open(driver);
    auto ways = signIn->loginWayView();
    EXPECT_EQ(ways->frame().size.width, 169);
    EXPECT_FLOAT_EQ(ways->frame().origin.x, 160 - 84.5);
    EXPECT_TRUE(ways->viewWithTag(1003)->isHidden());
    EXPECT_EQ(ways->viewWithTag(1000)->isHidden(), forbidden == "Y");
    EXPECT_EQ(ways->viewWithTag(1001)->frame().origin.x, forbidden == "Y" ? 32 : 59);
    EXPECT_TRUE(driver.isVisible(ways->viewWithTag(1002).get()));
    if (forbidden == "N") snapshot(*driver.window(), "account-sign-in");
  }
}

// Nothing on the form is cut short at any scale the window may take (a 1280 x 1024 display opens
// it at 1.75): the round buttons of the ways row read whole, "QQ" among them.
TEST_F(SignInTest, TheFormAndItsWaysReadWholeAtEveryWindowScale) {
  rg::testing::UIDriver driver;
  open(driver);
  for (double scale : {1.25, 1.5, 1.75, 2.0}) {
    SCOPED_TRACE(scale);
    std::vector<std::string> ways;
    for (auto& drawn : rg::render::shownTexts(*driver.window(), scale)) {
      EXPECT_EQ(drawn.shown, drawn.text);
      if (drawn.text == "会员卡" || drawn.text == "QQ" || drawn.text == "微博")
        ways.push_back(drawn.shown);
    }
    EXPECT_EQ(ways, (std::vector<std::string>{"会员卡", "QQ", "微博"}));
  }
}

TEST_F(SignInTest, ReturningWhileSignedInOpensTheUserCentreAtOnce) {
  auto user = VTUser::sharedUser();
  user->setLogined(true);
  user->setUserName("testuser");
  user->setLastLoginAccount("testuser");
  rg::testing::UIDriver driver;
  open(driver);
  driver.advance(1);
  EXPECT_TRUE(userCentreShown());
  EXPECT_EQ(signIn->userNameTextField()->text(), "");  // filled only once it has appeared itself
}

}  // namespace
