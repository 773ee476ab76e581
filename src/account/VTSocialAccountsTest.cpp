// Outside accounts on the manual clock against the sandbox: QQ, Sina Weibo and wallet sign-in,
// a credential no account holds yet ("214") completed with an existing or a new account,
// linking and unlinking on the linked-credentials screen (with "301" forcing), and the
// favourite cinemas with their city switch.
#include <condition_variable>
#include <mutex>

#include "platform/store/CredentialStore.h"
#include "src/account/VTCredentialManagerViewController.h"
#include "src/account/VTUserConsummateInfoViewController.h"
#include "src/account/VTUserFavoriteCinemaViewController.h"
#include "src/account/VTUserManagementViewController.h"
#include "src/account/VTUserViewController.h"
#include "src/account/testing/AccountTestSupport.h"

using namespace rg;

namespace {

// Drives the account screens end to end through a UI driver on a manual clock against the sandbox
// service. Each test optionally signs in through the fixture, opens the sign-in screen with open,
// taps controls or calls handlers, and waits with waitForTop for the expected screen to reach the
// top of the navigation stack before checking what the shared user holds. Failures and holds are
// made by swapping the shared HTTP client's transport or by setting a sandbox fault on a named
// request, and the fixture's own transport is put back to let calls succeed again.
class SocialTest : public accounttest::AccountTest {
 protected:
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<VTUserViewController> signIn;

  void open(rg::testing::UIDriver& driver) {
    signIn = screen<VTUserViewController>("VTUserViewController");
    nav = show(driver, signIn);
  }
  template <class T>
  std::shared_ptr<T> waitForTop(rg::testing::UIDriver& driver) {
    // Stays null if the screen never arrives; the EXPECT records the failure with the driver's
    // description, and callers then ASSERT on the returned pointer.
    std::shared_ptr<T> top;
    EXPECT_TRUE(waitFor(driver, [&] {
      return (top = std::dynamic_pointer_cast<T>(nav->topViewController())) != nullptr;
    })) << driver.describe();
    // Lets the push animation run out so the next tap lands on settled views.
    driver.advance(0.5);
    return top;
  }
};

// Each case starts logged out with its own driver, so the wallet case never begins from the QQ
// session.
TEST_F(SocialTest, QQAndWalletSignInStoreTheirKindAndTokens) {
  struct Case {
    const char* way;
    int32_t kind;
    // The token key that must hold a non-empty value: "uid" for QQ, "auth_code" for the wallet.
    const char* idKey;
  } cases[] = {{"QQ", VTAuthenticateTypeQQ, "uid"},
               {"支付宝", VTAuthenticateTypeAlipay, "auth_code"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    VTUser::sharedUser()->logout();
    rg::testing::UIDriver driver;
    open(driver);
    if (std::string(c.way) == "QQ") {
      ASSERT_TRUE(driver.tapText("QQ"));
    } else {
      signIn->onLoginByAlipayClick();  // its way button is never shown
    }
    ASSERT_TRUE(waitForTop<VTUserManagementViewController>(driver));
    auto user = VTUser::sharedUser();
    EXPECT_EQ(user->userName(), "testuser");
    EXPECT_EQ(user->currentLoginAuthenticateType(), c.kind);
    auto tokens = user->currentAuthenticateUserInfoByType(c.kind);
    ASSERT_TRUE(tokens);
    EXPECT_FALSE((*tokens)[c.idKey].asString().empty());
    EXPECT_FALSE((*tokens)["access_token"].asString().empty());
    // A sign-in through an outside account leaves no password in the credential store.
    EXPECT_FALSE(user->userPassword());
    // Tokens live in the credential store only.
    for (const auto& [key, value] : Preferences::standard().dictionaryRepresentation())
      EXPECT_EQ(value.asString().find((*tokens)["access_token"].asString()), std::string::npos)
          << key;
  }
}

// The wallet's code is exchanged for a token: the first exchange drops, the next waits until the
// test lets it go, so the screen can be seen while it is out.
class ExchangeTransport final : public net::HttpTransport {
 public:
  explicit ExchangeTransport(std::shared_ptr<net::HttpTransport> inner)
      : inner_(std::move(inner)) {}
  std::optional<net::HttpResponse> send(const net::HttpRequest& request, Error* error,
                                        const std::atomic<bool>* cancelled) override {
    // Only token exchanges are intercepted; every other request goes straight to the wrapped
    // transport.
    if (rg::testing::soapActionOf(request) == "OAuthTokenExchange") {
      std::unique_lock lock(mutex_);
      RunLoop::main().wake();  // a test waiting for this exchange looks again
      // Counts every exchange, the dropped one included, so a retry makes the count 2.
      if (exchanges_++ == 0) {
        if (error) *error = Error{"RGHttpErrorDomain", 7, "Could not connect to server"};
        return std::nullopt;
      }
      // Blocks the worker thread until release sets free_; the wait gives up the mutex, so
      // exchanges() and release() can still run meanwhile.
      released_.wait(lock, [this] { return free_; });
    }
    return inner_->send(request, error, cancelled);
  }
  // free_ is never reset, so once released every later exchange passes without waiting.
  void release() {
    std::lock_guard lock(mutex_);
    free_ = true;
    released_.notify_all();
  }
  int exchanges() {
    std::lock_guard lock(mutex_);
    return exchanges_;
  }

 private:
  std::shared_ptr<net::HttpTransport> inner_;
  std::mutex mutex_;
  std::condition_variable released_;
  int exchanges_ = 0;
  bool free_ = false;
};

TEST_F(SocialTest, AWalletCodeExchangeTriedAgainRunsWithoutTheOverlay) {
  rg::testing::UIDriver driver;
  open(driver);
  // Wraps the fixture's transport, so the held exchange finally reaches the sandbox.
  auto held = std::make_shared<ExchangeTransport>(transport);
  struct Release {
    std::shared_ptr<ExchangeTransport> transport;
    ~Release() { transport->release(); }  // however the test ends, no worker stays held
  } release{held};
  net::HttpClient::shared().setTransport(held);
  signIn->onLoginByAlipayClick();
  // The dropped first exchange surfaces as an error alert offering return or retry, with no
  // progress overlay left behind.
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "错误");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_TRUE(signIn->huds().empty());
  ASSERT_TRUE(driver.answerAlert("重试"));
  driver.advance(0.5);
  // Waits until the retried exchange has reached the transport and is blocked in it, so the screen
  // can be checked while it is out.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return held->exchanges() == 2; }, 10));
  // The exchange is out again with the same code; the overlay went with the first answer.
  EXPECT_TRUE(signIn->huds().empty());
  EXPECT_FALSE(driver.findFirst<ProgressOverlay>());
  held->release();
  // Once released, the exchange completes and the sign-in ends on the user centre with the wallet
  // kind.
  ASSERT_TRUE(waitForTop<VTUserManagementViewController>(driver));
  EXPECT_EQ(VTUser::sharedUser()->currentLoginAuthenticateType(), VTAuthenticateTypeAlipay);
}

TEST_F(SocialTest, CancellingInTheWalletOrRefusingTheKitEndsQuietlyOrWithItsMessage) {
  rg::testing::UIDriver driver;
  open(driver);
  // With the wallet declining, the sign-in must end with no overlay, no alert and no session.
  walletConfirms = false;
  signIn->onLoginByAlipayClick();
  ASSERT_TRUE(waitFor(driver, [&] { return signIn->huds().empty(); }));
  driver.advance(1);
  EXPECT_FALSE(alertShown(driver));
  EXPECT_FALSE(VTUser::sharedUser()->isLogin());

  // The kit's authorisation service and all HTTP traffic are made unreachable, so the Weibo
  // attempt fails and shows a one-button prompt.
  kits::ShareKit::shared().setAuthorizationServiceURL("http://127.0.0.1:8765/no-such-service");
  net::HttpClient::shared().setTransport(std::make_shared<accounttest::DownTransport>());
  ASSERT_TRUE(driver.tapText("微博"));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "提示");
  EXPECT_EQ(a.buttons, std::vector<std::string>{"知道了"});
}

TEST_F(SocialTest, UnlinkedWeiboCompletesWithAnExistingAccount) {
  rg::testing::UIDriver driver;
  open(driver);
  ASSERT_TRUE(driver.tapText("微博"));
  // A Weibo credential no account holds leads to the complete-profile screen instead of a session.
  auto complete = waitForTop<VTUserConsummateInfoViewController>(driver);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->title(), "完善用户资料");
  EXPECT_EQ(complete->credentialType, CredentialType_OAUTH_SINA);
  std::string uid = Value(complete->authenticateData)["Identifier"].asString();
  // rfind at position 0 is a prefix test: the identifier must start with "sina-".
  EXPECT_EQ(uid.rfind("sina-", 0), 0u);
  EXPECT_FALSE(Value(complete->authenticateData)["AuthenticateAccountName"].asString().empty());
  EXPECT_FALSE(VTUser::sharedUser()->isLogin());
  snapshot(*driver.window(), "account-complete-profile");

  // Each wrong submission is answered by an alert before any account is linked: empty account
  // first, then a wrong password.
  ASSERT_TRUE(driver.tapText("确定"));
  expectAlert(driver, "用户账号不能为空", "返回");
  complete->userAccountTextField()->setText("zhangsan");
  complete->userPasswordTextField()->setText("wrong999");
  ASSERT_TRUE(driver.tapText("确定"));
  expectAlert(driver, "用户名或密码错误", "确认");
  complete->userPasswordTextField()->setText("zs123456");
  ASSERT_TRUE(driver.tapText("确定"));
  ASSERT_TRUE(waitForTop<VTUserManagementViewController>(driver));
  auto user = VTUser::sharedUser();
  EXPECT_EQ(user->userName(), "zhangsan");
  EXPECT_EQ(user->currentLoginAuthenticateType(), VTAuthenticateTypeSinaWeibo);
  // The stored Weibo token carries the same uid the complete-profile screen was handed.
  EXPECT_EQ(Value(*user->currentAuthenticateUserInfoByType(VTAuthenticateTypeSinaWeibo))["uid"]
                .asString(),
            uid);

  // The next Weibo sign-in goes straight through.
  user->logout();
  // Back to the sign-in screen, with a second of animation, so the Weibo button can be tapped
  // again.
  nav->popToRootViewControllerAnimated(false);
  driver.advance(1);
  ASSERT_TRUE(driver.tapText("微博"));
  ASSERT_TRUE(waitForTop<VTUserManagementViewController>(driver));
  EXPECT_EQ(user->userName(), "zhangsan");
}

TEST_F(SocialTest, UnlinkedWeiboCompletesWithANewAccount) {
  rg::testing::UIDriver driver;
  open(driver);
  ASSERT_TRUE(driver.tapText("微博"));
  auto complete = waitForTop<VTUserConsummateInfoViewController>(driver);
  ASSERT_TRUE(complete);
  // Taken before any submission so the refused and accepted attempts can be counted against it.
  auto accounts = sandbox->accountCount();
  // A name no account holds, in a form registration refuses: nothing is registered.
  complete->userAccountTextField()->setText("+8613700005555");
  complete->userPasswordTextField()->setText("pass1234");
  ASSERT_TRUE(driver.tapText("确定"));
  expectAlert(driver, "用户账号格式不正确", "返回");
  EXPECT_EQ(sandbox->accountCount(), accounts);
  complete->userAccountTextField()->setText("weibofan1");
  // The leading space is part of the password and is kept as typed.
  complete->userPasswordTextField()->setText(" pass1234");
  ASSERT_TRUE(driver.tapText("确定"));
  ASSERT_TRUE(waitForTop<VTUserManagementViewController>(driver));
  // Exactly one account registered, by the accepted submission only.
  EXPECT_EQ(sandbox->accountCount(), accounts + 1);
  // The password as typed, as the sign-in screen will send it.
  EXPECT_EQ(signInResult("weibofan1", " pass1234"), "0");
  auto user = VTUser::sharedUser();
  EXPECT_EQ(user->userName(), "weibofan1");
  EXPECT_EQ(user->currentLoginAuthenticateType(), VTAuthenticateTypeSinaWeibo);
  EXPECT_TRUE(user->currentAuthenticateUserInfoByType(VTAuthenticateTypeSinaWeibo));
}

TEST_F(SocialTest, LinkingQQHeldByAnotherAccountAsksBeforeForcing) {
  signedIn("zhangsan", "zs123456");
  rg::testing::UIDriver driver;
  open(driver);
  auto centre = waitForTop<VTUserManagementViewController>(driver);
  ASSERT_TRUE(centre);
  // The credential screen shows the linked-credential record but never fetches it, so the test
  // waits for it to arrive first.
  ASSERT_TRUE(waitFor(
      driver, [&] { return VTUser::sharedUser()->credentialAuthenticateUserType().has_value(); }));
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("user.menu.VTUserMenuAuth")));
  auto credentials = waitForTop<VTCredentialManagerViewController>(driver);
  ASSERT_TRUE(credentials);
  EXPECT_TRUE(credentials->isLinked(VTAuthenticateTypeMobile));
  EXPECT_FALSE(credentials->isLinked(VTAuthenticateTypeQQ));

  // Sina Weibo: nobody holds it, linked at once under the nickname.
  ASSERT_TRUE(driver.tapRow(credentials->credentialListTableView(), {0, 2}));
  ASSERT_TRUE(waitFor(driver, [&] { return credentials->isLinked(VTAuthenticateTypeSinaWeibo); }));
  // The record is keyed by display name, the same names getAuthenticateTypeString returns.
  EXPECT_FALSE(Value(credentials->credentialTypeListDic())["新浪微博"].asString().empty());
  EXPECT_TRUE(VTUser::sharedUser()->credentialAuthenticateUserType()->count("新浪微博"));

  // QQ is held by the seed user: "301", "否" leaves everything, "是" forces the link.
  ASSERT_TRUE(driver.tapRow(credentials->credentialListTableView(), {0, 1}));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "提示");
  EXPECT_NE(a.message.find("是否继续绑定？"), std::string::npos);
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"否", "是"}));
  // Declining the forced link leaves QQ unlinked; tapping the row again asks anew.
  driver.answerAlert("否");
  driver.advance(0.5);
  EXPECT_FALSE(credentials->isLinked(VTAuthenticateTypeQQ));
  ASSERT_TRUE(driver.tapRow(credentials->credentialListTableView(), {0, 1}));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  driver.answerAlert("是");
  ASSERT_TRUE(waitFor(driver, [&] { return credentials->isLinked(VTAuthenticateTypeQQ); }));
  EXPECT_TRUE(VTUser::sharedUser()->currentAuthenticateUserInfoByType(VTAuthenticateTypeQQ));

  // Unlinking asks, then removes the row's link, the token and the kit's authorisation.
  ASSERT_TRUE(driver.tapRow(credentials->credentialListTableView(), {0, 1}));
  a = frontAlert(driver);
  EXPECT_EQ(a.message, "是否解除腾讯账号绑定？");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"取消", "确认"}));
  driver.answerAlert("确认");
  ASSERT_TRUE(waitFor(driver, [&] { return !credentials->isLinked(VTAuthenticateTypeQQ); }));
  EXPECT_FALSE(VTUser::sharedUser()->currentAuthenticateUserInfoByType(VTAuthenticateTypeQQ));
  EXPECT_FALSE(kits::ShareKit::shared().hasAuthorized(kits::kShareTypeQQSpace));
  EXPECT_FALSE(VTUser::sharedUser()->credentialAuthenticateUserType()->count("腾讯账号"));

  // Unlinking the number tells the user centre.
  ASSERT_TRUE(driver.tapRow(credentials->credentialListTableView(), {0, 0}));
  driver.answerAlert("确认");
  ASSERT_TRUE(waitFor(driver, [&] { return !credentials->isLinked(VTAuthenticateTypeMobile); }));
  EXPECT_EQ(centre->userPhoneNumLabel()->text(), "暂无");
  EXPECT_EQ(centre->bindMobileNumButton()->currentTitle(), "绑定手机");
}

TEST_F(SocialTest, FavouriteCinemasOpenTheScheduleSwitchingTheCityWhenAsked) {
  signedIn();
  VTGlobal::setCurrentCity("广州");
  rg::testing::UIDriver driver;
  open(driver);
  ASSERT_TRUE(waitForTop<VTUserManagementViewController>(driver));
  // The list is held until the screen is up, so its loading overlay is still fading out when the
  // list comes: the picture waits for it to go.
  sandbox->setFault("phoneUserFavoriteCinema", {.kind = rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("user.menu.VTUserMenuFavorite")));
  auto favourites = waitForTop<VTUserFavoriteCinemaViewController>(driver);
  ASSERT_TRUE(favourites);
  EXPECT_FALSE(favourites->huds().empty());
  sandbox->clearFault("phoneUserFavoriteCinema");
  // The sandbox's favourites are two cinemas, in this order.
  ASSERT_TRUE(waitFor(driver, [&] { return favourites->cinemas()->size() == 2; }));
  EXPECT_TRUE(favourites->huds().empty());
  EXPECT_TRUE(driver.findByText("银幕港天河影城"));
  EXPECT_TRUE(driver.findByText("银幕港王府井影城"));
  snapshot(*driver.window(), "account-favourite-cinemas");
  // Fading, the overlay is transparent to the driver (its alpha already 0) but still drawn.
  std::function<bool(const View&)> holdsOverlay = [&](const View& v) {
    if (dynamic_cast<const ProgressOverlay*>(&v)) return true;
    for (const auto& sub : v.subviews())
      if (holdsOverlay(*sub)) return true;
    return false;
  };
  EXPECT_FALSE(holdsOverlay(*driver.window())) << "the picture caught the overlay fading";

  // Same city: straight to the schedule, handed the cinema and its configuration.
  ASSERT_TRUE(driver.tapRow(favourites->cinemaTableView(), {0, 0}));
  ASSERT_TRUE(waitFor(driver, [&] { return nav->topViewController() != favourites; }));
  driver.advance(1);
  EXPECT_FALSE(alertShown(driver));
  auto schedule = nav->topViewController();
  // The schedule screen is read through key-value access, and the cinema it was handed is the
  // first favourite.
  EXPECT_EQ(schedule->valueForKey("cinema").asObject<VTXMLElement>()->attributeForName("linkId"),
            "1001");
  EXPECT_TRUE(schedule->valueForKey("cinemaConfig").asObject<VTXMLDocument>());
  nav->popViewControllerAnimated(false);
  driver.advance(1);

  // Another city: asked first; "取消" leaves everything, "确认" switches and opens.
  ASSERT_TRUE(driver.tapRow(favourites->cinemaTableView(), {0, 1}));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.message, "是否切换城市至“北京”");
  driver.answerAlert("取消");
  // Cancelling keeps both the city and the favourites screen.
  EXPECT_EQ(VTGlobal::currentCity(), "广州");
  EXPECT_EQ(nav->topViewController(), favourites);
  ASSERT_TRUE(driver.tapRow(favourites->cinemaTableView(), {0, 1}));
  driver.answerAlert("确认");
  EXPECT_EQ(VTGlobal::currentCity(), "北京");
  ASSERT_TRUE(waitFor(driver, [&] { return nav->topViewController() != favourites; }));
}

TEST_F(SocialTest, FavouriteCinemasOfferReloadAfterAFailedLoad) {
  signedIn();
  rg::testing::UIDriver driver;
  open(driver);
  ASSERT_TRUE(waitForTop<VTUserManagementViewController>(driver));
  // With all HTTP down, the load failure shows a reload view rather than an alert.
  net::HttpClient::shared().setTransport(std::make_shared<accounttest::DownTransport>());
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("user.menu.VTUserMenuFavorite")));
  auto favourites = waitForTop<VTUserFavoriteCinemaViewController>(driver);
  ASSERT_TRUE(waitFor(driver, [&] {
    return favourites->reloadView() && driver.isVisible(favourites->reloadView().get());
  }));
  EXPECT_FALSE(alertShown(driver)) << frontAlert(driver).message;
  EXPECT_TRUE(favourites->huds().empty());
  // The fixture's transport is back before the reload, so the second load succeeds.
  net::HttpClient::shared().setTransport(transport);
  ViewPtr reload = favourites->reloadView();  // the tap removes it from the screen
  ASSERT_TRUE(driver.tap(reload));
  ASSERT_TRUE(waitFor(driver, [&] { return favourites->cinemas()->size() == 2; }));
  EXPECT_TRUE(favourites->huds().empty());
}

}  // namespace
