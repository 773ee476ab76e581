// Registration, binding a number and the two password screens on the manual clock against the
// sandbox: the code from the sandbox's outbox, the 30-second count-down, the link that fails
// after registering, and the validation messages.
#include "platform/kits/standins/testing/AnalyticsLog.h"
#include "platform/testing/JsonAnswerBound.h"
#include "platform/testing/RawAnswerServer.h"
#include "platform/ui/Keyboard.h"
#include "src/Utility/VTHttpRequest.h"
#include "src/account/VTUserBindMobileNumViewController.h"
#include "src/account/VTUserManagementViewController.h"
#include "src/account/VTUserRegisterViewController.h"
#include "src/account/VTUserResetPasswordViewController.h"
#include "src/account/VTUserRetrievePasswordViewController.h"
#include "src/account/VTUserViewController.h"
#include "src/account/testing/AccountTestSupport.h"

using namespace rg;

namespace {

class FormsTest : public accounttest::AccountTest {
 protected:
  std::shared_ptr<NavigationController> nav;

  std::shared_ptr<VTUserRegisterViewController> openRegistration(rg::testing::UIDriver& driver) {
    nav = show(driver, screen<VTUserViewController>("VTUserViewController"));
    EXPECT_TRUE(driver.tapText("注册新用户"));
    driver.advance(1);
    return std::dynamic_pointer_cast<VTUserRegisterViewController>(nav->topViewController());
  }
  // Types the name and leaves the field, as a person moving on to the next one.
  void enterName(rg::testing::UIDriver& driver,
                 const std::shared_ptr<VTUserRegisterViewController>& s, const std::string& name) {
    s->userNameTextField()->setText("");
    typeIn(driver, s->userNameTextField(), name);
    ASSERT_TRUE(driver.tap(s->passwordTextField()));
    driver.advance(0.3);
  }
  // zhangsan signed in, the bind-mobile form pushed from the user centre.
  std::shared_ptr<VTUserBindMobileNumViewController> openBindMobile(rg::testing::UIDriver& driver) {
    signedIn("zhangsan", "zs123456");
    nav = show(driver, screen<VTUserViewController>("VTUserViewController"));
    EXPECT_TRUE(waitFor(driver, [&] { return userCentreShown(); }));
    return push<VTUserBindMobileNumViewController>(driver, nav,
                                                   "VTUserBindMobileNumViewController");
  }
  bool userCentreShown() const {
    return std::dynamic_pointer_cast<VTUserManagementViewController>(nav->topViewController()) !=
           nullptr;
  }
};

TEST_F(FormsTest, RegisterAnAccountNameThenSignInFromTheAlert) {
  rg::testing::UIDriver driver;
  auto reg = openRegistration(driver);
  ASSERT_TRUE(reg);
  EXPECT_EQ(reg->title(), "用户注册");
  // The validation messages, joined, before anything is sent.
  enterName(driver, reg, "ab");
  typeIn(driver, reg->passwordTextField(), "12");
  typeIn(driver, reg->rePasswordTextField(), "13");
  ASSERT_TRUE(driver.tapText("注册"));
  EXPECT_EQ(frontAlert(driver).message, "请正确输入账号\n请正确输入密码\n两次输入密码不相同\n");
  driver.answerAlert("确认");
  const int accounts = sandbox->accountCount();

  enterName(driver, reg, "newfan01");
  EXPECT_TRUE(reg->verificationCodeTextField()->superview()->superview()->isHidden());
  EXPECT_TRUE(driver.findByText("3到20个字符，字母、数字、下划线。"));
  // Surrounding spaces: validated trimmed, sent as typed, so the repetition is that very text.
  reg->passwordTextField()->setText(" pass1234 ");
  reg->rePasswordTextField()->setText("pass1234");
  ASSERT_TRUE(driver.tapText("注册"));
  EXPECT_EQ(frontAlert(driver).message, "两次输入密码不相同\n");
  driver.answerAlert("确认");
  EXPECT_EQ(sandbox->accountCount(), accounts);
  reg->rePasswordTextField()->setText(" pass1234 ");
  // Held while the bar is read: an answer within the tap would give the way back again.
  sandbox->setFault("phoneUserRegister", {.kind = rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver.tapText("注册"));
  EXPECT_FALSE(reg->navigationItem().leftBarButtonItem());  // no way back while it runs
  sandbox->clearFault("phoneUserRegister");
  expectAlert(driver, "注册成功!", "登录");
  EXPECT_EQ(sandbox->accountCount(), accounts + 1);
  ASSERT_TRUE(waitFor(driver, [&] { return userCentreShown(); })) << driver.describe();
  EXPECT_EQ(VTUser::sharedUser()->userName(), "newfan01");
  EXPECT_EQ(VTUser::sharedUser()->currentLoginAuthenticateType(), VTAuthenticateTypeAccount);
  // Registered as typed: it signs in again as typed, as the sign-in screen sends it.
  EXPECT_EQ(signInResult("newfan01", " pass1234 "), "0");
  EXPECT_NE(signInResult("newfan01", "pass1234"), "0");
}

// The registration screen reports its page while it is on screen: begun as it comes, ended as it
// goes back.
TEST_F(FormsTest, RegistrationReportsItsPageWhileOnScreen) {
  auto marks = [] {
    std::string out;
    for (const auto& [kind, name] : kits::testsupport::analyticsRecords())
      if (name == "VTUserRegisterViewController") out += kind == "page_begin" ? "b" : "e";
    return out;
  };
  rg::testing::UIDriver driver;
  ASSERT_TRUE(openRegistration(driver));
  EXPECT_EQ(marks(), "b");
  ASSERT_TRUE(driver.tap(driver.findByAccessibilityIdentifier("base.back")));
  driver.advance(1);
  EXPECT_FALSE(std::dynamic_pointer_cast<VTUserRegisterViewController>(nav->topViewController()));
  EXPECT_EQ(marks(), "be");
}

// A mobile number shows the code row and takes the rows below it lower: the repetition, the
// lowest field, is whole above the keyboard and its toolbar, tapped straight from the number (the
// keyboard staying up while the rows move) or afresh.
TEST_F(FormsTest, WithTheCodeRowTheRepetitionIsTypedAboveTheKeyboard) {
  for (bool keyboardDownFirst : {false, true}) {
    SCOPED_TRACE(keyboardDownFirst ? "tapped afresh" : "tapped straight from the number");
    rg::testing::UIDriver driver;
    auto reg = openRegistration(driver);
    ASSERT_TRUE(reg);
    typeIn(driver, reg->userNameTextField(), "13700001111");
    if (keyboardDownFirst) {
      ASSERT_TRUE(driver.tapKeyboardToolbar("done"));
      driver.advance(0.5);
      ASSERT_FALSE(Keyboard::shared().isVisible());
    }
    auto field = reg->rePasswordTextField();
    ASSERT_TRUE(driver.tap(field));
    driver.advance(0.5);
    EXPECT_FALSE(reg->verificationCodeTextField()->superview()->superview()->isHidden());
    ASSERT_TRUE(field->isFirstResponder());
    ASSERT_TRUE(Keyboard::shared().isVisible());
    EXPECT_EQ(driver.whatHides(*field), "");
    ASSERT_TRUE(driver.type("pass1234"));
    EXPECT_EQ(driver.whatHides(*field), "");
    // The keyboard down, the form is back where it was: the name in sight again below the bar.
    ASSERT_TRUE(driver.tapKeyboardToolbar("done"));
    driver.advance(0.5);
    EXPECT_EQ(driver.whatHides(*reg->userNameTextField()), "");
  }
}

// Counts what reaches the network.
class CountingTransport final : public net::HttpTransport {
 public:
  explicit CountingTransport(std::shared_ptr<net::HttpTransport> inner)
      : inner_(std::move(inner)) {}
  std::optional<net::HttpResponse> send(const net::HttpRequest& request, Error* error,
                                        const std::atomic<bool>* cancelled) override {
    ++sent;
    return inner_->send(request, error, cancelled);
  }
  std::atomic<int> sent = 0;

 private:
  std::shared_ptr<net::HttpTransport> inner_;
};

TEST_F(FormsTest, TheRegistrationActionRefusesMissingAndForeignParametersSendingNothing) {
  struct Case {
    const char* name;
    VTParameters parameters;
    const char* message;
  } cases[] = {
      {"an empty password",
       {{"phoneUserName", "newfan03"}, {"phoneUserPass", ""}},
       "用户注册[phoneUserPass]参数不能为空！"},
      {"no name (the name is tested first)",
       {{"email", "a@b.cn"}},
       "用户注册[phoneUserName]参数不能为空！"},
      {"a key of the caller's own",
       {{"phoneUserName", "newfan03"}, {"phoneUserPass", "pass1234"}, {"nickname", "fan"}},
       "用户注册参数不符！"},
  };
  rg::testing::UIDriver driver;
  show(driver, screen<VTUserViewController>("VTUserViewController"));
  auto counting = std::make_shared<CountingTransport>(transport);
  net::HttpClient::shared().setTransport(counting);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool answered = false;
    VTUserService::phoneUserRegisterWithParamters(c.parameters,
                                                  [&](auto, auto, auto) { answered = true; });
    driver.advance(0.5);
    auto a = frontAlert(driver);
    EXPECT_EQ(a.title, "警告");
    EXPECT_EQ(a.message, c.message);
    EXPECT_EQ(a.buttons, std::vector<std::string>{"确定"});
    EXPECT_TRUE(driver.answerAlert("确定"));
    driver.idle(1);
    EXPECT_FALSE(answered);
    EXPECT_EQ(counting->sent, 0);
  }
}

TEST_F(FormsTest, ARegistrationAnswerWithoutResultIsToldWithItsOwnMessage) {
  rg::testing::UIDriver driver;
  auto reg = openRegistration(driver);
  ASSERT_TRUE(reg);
  enterName(driver, reg, "newfan02");
  reg->passwordTextField()->setText("pass1234");
  reg->rePasswordTextField()->setText("pass1234");
  // An answer with neither `result` nor `message`: a failure told with the message it lacks.
  net::HttpClient::shared().setTransport(std::make_shared<accounttest::WithoutAttributesTransport>(
      transport, "phoneUserRegister", std::vector<std::string>{"result", "message"}));
  ASSERT_TRUE(driver.tapText("注册"));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "提示");
  EXPECT_EQ(a.message, "");
  EXPECT_EQ(a.buttons, std::vector<std::string>{"确认"});
  EXPECT_FALSE(reg->doc());
  EXPECT_TRUE(reg->huds().empty());
  EXPECT_TRUE(reg->navigationItem().leftBarButtonItem());
  EXPECT_FALSE(VTUser::sharedUser()->isLogin());
}

TEST_F(FormsTest, RegisterAMobileNumberWithTheCodeFromTheOutbox) {
  rg::testing::UIDriver driver;
  auto reg = openRegistration(driver);
  enterName(driver, reg, "13700001111");
  auto codeRow = reg->verificationCodeTextField()->superview()->superview();
  EXPECT_FALSE(codeRow->isHidden());
  EXPECT_EQ(reg->passwordTextField()->superview()->frame().origin.y, codeRow->frame().maxY() + 10);
  ASSERT_TRUE(
      waitFor(driver, [&] { return driver.findByText("此手机号码可以直接绑定！") != nullptr; }));

  // The code button counts down 29 … 0 and is usable again at the 31st second.
  auto button = reg->sendVerificationCodeBtn();
  ASSERT_TRUE(driver.tap(button));
  EXPECT_FALSE(button->isEnabled());
  // The answer arrives in real time; the clock stands still meanwhile.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return reg->verifyToken().has_value(); }, 20));
  EXPECT_FALSE(lastCodeSentTo("13700001111").empty());
  driver.advance(1);
  EXPECT_EQ(button->currentTitle(), "29");
  driver.advance(29);
  EXPECT_EQ(button->currentTitle(), "0");
  EXPECT_FALSE(button->isEnabled());
  driver.advance(1);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->currentTitle(), "获取验证码");
  reg->view()->endEditing(true);
  driver.advance(0.5);
  snapshot(*driver.window(), "account-register");
  // Typing the code: the keyboard comes up with the form's toolbar on it.
  ASSERT_TRUE(driver.tap(reg->verificationCodeTextField()));
  driver.advance(0.5);
  ASSERT_TRUE(Keyboard::shared().isVisible());
  EXPECT_EQ(reg->verificationCodeTextField()->inputAccessoryView(), reg->keyboardControls());
  snapshot(*driver.window(), "account-register-typing");
  ASSERT_TRUE(driver.tapKeyboardToolbar("done"));
  driver.advance(0.5);

  // Without a code: its own message.
  reg->passwordTextField()->setText("pass1234");
  reg->rePasswordTextField()->setText("pass1234");
  ASSERT_TRUE(driver.tapText("注册"));
  EXPECT_EQ(frontAlert(driver).message, "请输入验证码");
  driver.answerAlert("确认");
  typeIn(driver, reg->verificationCodeTextField(), lastCodeSentTo("13700001111"));
  ASSERT_TRUE(driver.tapText("注册"));
  expectAlert(driver, "注册成功", "登录");
  ASSERT_TRUE(waitFor(driver, [&] { return userCentreShown(); })) << driver.describe();
  auto centre = std::dynamic_pointer_cast<VTUserManagementViewController>(nav->topViewController());
  ASSERT_TRUE(
      waitFor(driver, [&] { return centre->userPhoneNumLabel()->text() == "13700001111"; }));
}

// A code request whose answer is past its bound tells the customer what any unusable answer
// does, and the code button is free again at once; an answer of exactly the bound gives the token.
TEST_F(FormsTest, ACodeAnswerPastItsBoundIsToldAsAnyUnusableAnswer) {
  rg::testing::UIDriver driver;
  auto reg = openRegistration(driver);
  enterName(driver, reg, "13700001111");
  ASSERT_TRUE(
      waitFor(driver, [&] { return driver.findByText("此手机号码可以直接绑定！") != nullptr; }));
  rg::testing::RawAnswerServer server;
  const std::string base = VTConfigHelper::stringForKey("AppNewMobileApi");
  VTConfigHelper::setValueForKey("AppNewMobileApi", Value(server.url("/mobileapi")));
  auto button = reg->sendVerificationCodeBtn();
  for (const auto& c : rg::testing::answersAroundBound(
           R"({"Token":"t1"})", static_cast<size_t>(VTHttpRequest::kMaxAnswerBytes))) {
    SCOPED_TRACE(c.name);
    server.setAnswer(c.bytes);
    ASSERT_TRUE(driver.tap(button));
    ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver) || reg->verifyToken(); }));
    if (c.arrives) {
      EXPECT_EQ(reg->verifyToken(), "t1");
      EXPECT_FALSE(alertShown(driver));
      EXPECT_TRUE(reg->countdown().isRunning());
      continue;
    }
    EXPECT_EQ(frontAlert(driver).message, "服务器的应答无效。");
    EXPECT_TRUE(driver.answerAlert("确认"));
    EXPECT_FALSE(reg->countdown().isRunning());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(reg->verifyToken());
  }
  EXPECT_EQ(server.requests(), 4);
  VTConfigHelper::setValueForKey("AppNewMobileApi", Value(base));
}

// A number written with "+86" is a mobile number all the way: the code, the registration and the
// link accept it. While the number is linked after registering, no overlay and no way back.
TEST_F(FormsTest, RegisterANumberWithItsPrefixAndLinkItWithoutAnOverlay) {
  rg::testing::UIDriver driver;
  auto reg = openRegistration(driver);
  enterName(driver, reg, "+8613700003333");
  ASSERT_TRUE(
      waitFor(driver, [&] { return driver.findByText("此手机号码可以直接绑定！") != nullptr; }));
  ASSERT_TRUE(driver.tap(reg->sendVerificationCodeBtn()));
  ASSERT_TRUE(waitFor(driver, [&] { return reg->verifyToken().has_value(); }));
  EXPECT_FALSE(alertShown(driver));
  reg->passwordTextField()->setText("pass1234");
  reg->rePasswordTextField()->setText("pass1234");
  reg->verificationCodeTextField()->setText(lastCodeSentTo("+8613700003333"));
  sandbox->setFault("Associate", {rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver.tapText("注册"));
  ASSERT_TRUE(waitFor(driver, [&] { return reg->afterRegister() || alertShown(driver); }));
  EXPECT_FALSE(alertShown(driver)) << frontAlert(driver).message;
  driver.advance(0.5);
  EXPECT_TRUE(reg->huds().empty());
  EXPECT_FALSE(reg->navigationItem().leftBarButtonItem());
  sandbox->clearFault("Associate");
  expectAlert(driver, "注册成功", "登录");
  ASSERT_TRUE(waitFor(driver, [&] { return userCentreShown(); })) << driver.describe();
  EXPECT_EQ(VTUser::sharedUser()->userName(), "+8613700003333");
  // The linked number is the number, however it was written.
  auto centre = std::dynamic_pointer_cast<VTUserManagementViewController>(nav->topViewController());
  ASSERT_TRUE(
      waitFor(driver, [&] { return centre->userPhoneNumLabel()->text() == "13700003333"; }));
}

TEST_F(FormsTest, AFailedLinkAfterRegisteringTurnsConfirmIntoBind) {
  rg::testing::UIDriver driver;
  auto reg = openRegistration(driver);
  enterName(driver, reg, "13700002222");
  ASSERT_TRUE(
      waitFor(driver, [&] { return driver.findByText("此手机号码可以直接绑定！") != nullptr; }));
  ASSERT_TRUE(driver.tap(reg->sendVerificationCodeBtn()));
  ASSERT_TRUE(waitFor(driver, [&] { return reg->verifyToken().has_value(); }));
  driver.advance(1);
  reg->passwordTextField()->setText("pass1234");
  reg->rePasswordTextField()->setText("pass1234");
  reg->verificationCodeTextField()->setText(lastCodeSentTo("13700002222"));
  auto registered = sandbox->accountCount();
  // Registered, then the link's connection drops: the long message, and confirm turns to "绑定".
  net::HttpClient::shared().setTransport(
      std::make_shared<accounttest::FlakyTransport>(transport, "/soap/auth", 1));
  ASSERT_TRUE(driver.tapText("注册"));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.message.rfind("注册成功，但手机号码绑定失败：", 0), 0u) << a.message;
  EXPECT_NE(a.message.find("请您按'绑定'按钮重试绑定，或者使用用户名登录后手动绑定！"),
            std::string::npos);
  driver.answerAlert("确认");
  EXPECT_EQ(sandbox->accountCount(), registered + 1);
  EXPECT_EQ(reg->confirmButton()->currentTitle(), "绑定");
  EXPECT_TRUE(reg->afterRegister());
  EXPECT_FALSE(VTUser::sharedUser()->isLogin());
  // "绑定" checks the code through the verification service and links to the registered account.
  ASSERT_TRUE(driver.tapText("绑定"));
  expectAlert(driver, "绑定成功", "登录");
  ASSERT_TRUE(waitFor(driver, [&] { return userCentreShown(); })) << driver.describe();
  EXPECT_EQ(VTUser::sharedUser()->userName(), "13700002222");
}

TEST_F(FormsTest, BindMobileCountsDownAndAnnouncesTheNumber) {
  rg::testing::UIDriver driver;
  auto bind = openBindMobile(driver);
  ASSERT_TRUE(bind);
  std::optional<std::string> announced, handed;
  NotificationCenter::defaultCenter().addObserver(
      this, "associate_info",
      [&](const Notification& n) { announced = Value(n.userInfo)["MobileNum"].asString(); });
  bind->onBindMobileSuccess = [&](const std::string& n) { handed = n; };

  ASSERT_TRUE(driver.tapText("获取验证码"));
  EXPECT_EQ(frontAlert(driver).message, "请输入手机号码！");
  driver.answerAlert("确认");
  typeIn(driver, bind->mobileNumTextField(), "12345");
  ASSERT_TRUE(driver.tapText("获取验证码"));
  EXPECT_EQ(frontAlert(driver).message, "请正确输入手机号码！");
  driver.answerAlert("确认");
  ASSERT_TRUE(driver.tapText("绑定"));
  EXPECT_EQ(frontAlert(driver).message, "请先获取验证码");
  driver.answerAlert("确认");

  bind->mobileNumTextField()->setText("+8613700003333");
  ASSERT_TRUE(driver.tap(bind->getVerifyCodeButton()));
  EXPECT_FALSE(bind->getVerifyCodeButton()->isEnabled());
  EXPECT_EQ(bind->mobileNumStr(), "13700003333");
  ASSERT_TRUE(waitFor(driver, [&] { return bind->verifyToken().has_value(); }));
  typeIn(driver, bind->verifyCodeTextField(), "000000");
  ASSERT_TRUE(driver.tapText("绑定"));
  expectAlert(driver, "手机号码与验证码不匹配", "确认");
  bind->verifyCodeTextField()->setText(lastCodeSentTo("13700003333"));
  snapshot(*driver.window(), "account-bind-mobile");
  ASSERT_TRUE(driver.tapText("绑定"));
  ASSERT_TRUE(waitFor(driver, [&] { return announced.has_value(); }));
  NotificationCenter::defaultCenter().removeObserver(this);
  EXPECT_EQ(announced, "13700003333");
  EXPECT_EQ(handed, "13700003333");
  driver.advance(1);
  auto centre = std::dynamic_pointer_cast<VTUserManagementViewController>(nav->topViewController());
  ASSERT_TRUE(centre);
  EXPECT_EQ(centre->userPhoneNumLabel()->text(), "13700003333");
  EXPECT_EQ(centre->bindMobileNumButton()->currentTitle(), "解绑手机");
}

// The number is trimmed of every blank and line break the platform counts as such, full-width
// and no-break blanks included; a blank inside the number is still refused.
TEST_F(FormsTest, BindMobileTrimsEveryBlankAroundTheNumber) {
  rg::testing::UIDriver driver;
  auto bind = openBindMobile(driver);
  ASSERT_TRUE(bind);
  struct Case {
    const char* name;
    std::string typed;
    std::string requested;  // the number the code goes to; empty when refused
    std::string alert;
  } cases[] = {
      {"full-width blanks", "\u300013700004441\u3000", "13700004441", ""},
      {"no-break blanks", "\u00A013700004442\u00A0", "13700004442", ""},
      {"a line separator and a newline", "13700004443\u2028\n", "13700004443", ""},
      {"tabs and a line break", "\t13700004444\r\n", "13700004444", ""},
      {"the prefix and a full-width blank", "+8613700004445\u3000", "13700004445", ""},
      {"only full-width blanks", "\u3000\u3000", "", "请输入手机号码！"},
      {"a full-width blank inside", "137\u30000004446", "", "请正确输入手机号码！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bind->mobileNumTextField()->setText(c.typed);
    ASSERT_TRUE(driver.tap(bind->getVerifyCodeButton()));
    if (!c.alert.empty()) {
      expectAlert(driver, c.alert, "确认");
      continue;
    }
    if (alertShown(driver)) {
      ADD_FAILURE() << "refused with " << frontAlert(driver).message;
      driver.answerAlert("确认");
      continue;
    }
    EXPECT_EQ(bind->mobileNumStr(), c.requested);
    EXPECT_TRUE(waitFor(driver, [&] { return !lastCodeSentTo(c.requested).empty(); }));
    driver.advance(31);  // the count-down ends: the button takes taps again
  }
}

TEST_F(FormsTest, RetrievePasswordSendsTheNumberWithoutItsPrefix) {
  rg::testing::UIDriver driver;
  nav = show(driver, screen<VTUserViewController>("VTUserViewController"));
  ASSERT_TRUE(driver.tapText("忘记密码？"));
  driver.advance(1);
  auto retrieve =
      std::dynamic_pointer_cast<VTUserRetrievePasswordViewController>(nav->topViewController());
  ASSERT_TRUE(retrieve);
  struct Case {
    std::string typed, message;
  } cases[] = {{"", "请输入手机号码！"},
               {"   ", "请正确输入手机号码！"},
               {"13900000000", "该手机号未注册"},
               {"+8613800138000", "重置成功，请查看手机！"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    retrieve->phoneNumTextField()->setText(c.typed);
    ASSERT_TRUE(driver.tapText("重置密码"));
    expectAlert(driver, c.message, "确认");
  }
  EXPECT_EQ(nav->topViewController(), retrieve);
  EXPECT_NE(sandbox->lastMessageTo("13800138000").find("您的新密码是："), std::string::npos)
      << sandbox->lastMessageTo("13800138000");
  snapshot(*driver.window(), "account-retrieve-password");
}

TEST_F(FormsTest, ChangePasswordValidatesInOrderAndWorksForAFreshAccount) {
  rg::testing::UIDriver driver;
  auto reg = openRegistration(driver);
  enterName(driver, reg, "freshfan");
  reg->passwordTextField()->setText("pass1234");
  reg->rePasswordTextField()->setText("pass1234");
  ASSERT_TRUE(driver.tapText("注册"));
  expectAlert(driver, "注册成功!", "登录");
  ASSERT_TRUE(waitFor(driver, [&] { return userCentreShown(); }));
  driver.advance(1);

  struct Case {
    std::string old, fresh, again, message;
  } cases[] = {{"", "", "", "请输入原密码！"},
               {"pass1234", "", "", "请输入新密码！"},
               {"pass1234", "abc", "", "请输入确认密码！"},
               {"pass1234", "abc12", "abc12", "请输入正确的新密码！"},
               {"pass1234", "abc123", "abc124", "新密码与确认密码不相同！"},
               {"pass1234", " abc123 ", "abc123", "新密码与确认密码不相同！"},
               {"wrong999", "new12345", "new12345", "提示信息：原密码错误"}};
  ASSERT_TRUE(driver.tapText("修改密码"));
  driver.advance(1);
  auto change =
      std::dynamic_pointer_cast<VTUserResetPasswordViewController>(nav->topViewController());
  ASSERT_TRUE(change);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    change->oldPasswordTextField()->setText(c.old);
    change->freshPasswordTextField()->setText(c.fresh);
    change->reNewPasswordTextField()->setText(c.again);
    ASSERT_TRUE(driver.tapText("确认修改"));
    ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
    EXPECT_EQ(frontAlert(driver).message, c.message);
    driver.answerAlert(frontAlert(driver).buttons.front());
    driver.advance(0.5);
  }
  snapshot(*driver.window(), "account-change-password");
  // The right old password of the account just made is accepted, every time; a new one with
  // surrounding spaces, repeated as typed, is validated without them and kept as typed.
  std::string current = "pass1234";
  for (int i = 0; i < 6; ++i) {
    std::string next = " next" + std::to_string(1000 + i) + " ";
    change->oldPasswordTextField()->setText(current);
    change->freshPasswordTextField()->setText(next);
    change->reNewPasswordTextField()->setText(next);
    ASSERT_TRUE(driver.tapText("确认修改"));
    ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
    ASSERT_EQ(frontAlert(driver).message, "修改用户密码成功") << "attempt " << i;
    driver.answerAlert("确认");
    driver.advance(0.5);
    EXPECT_NE(nav->topViewController(), change);  // back at once
    current = next;
    ASSERT_TRUE(driver.tapText("修改密码"));
    driver.advance(1);
    change = std::dynamic_pointer_cast<VTUserResetPasswordViewController>(nav->topViewController());
    ASSERT_TRUE(change);
  }
  EXPECT_EQ(signInResult("freshfan", current), "0");
  EXPECT_NE(signInResult("freshfan", current.substr(1, current.size() - 2)), "0");
}

}  // namespace
