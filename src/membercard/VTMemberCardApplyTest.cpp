// Opening a card on the manual clock against the sandbox: the three chained lists and the cost
// panel, the form checks, the wallet payment confirmed by the poller, the binding, and the result
// screen with its leave warning; and the card journey from opening to unbinding.

#include <SQLiteCpp/SQLiteCpp.h>

#include <fstream>
#include <sstream>

#include "platform/kits/KeyboardControls.h"
#include "platform/kits/PopupPresenter.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/ObjectStore.h"
#include "platform/testing/AnswerRewritingTransport.h"
#include "platform/testing/FailingCredentialStore.h"
#include "platform/ui/Keyboard.h"
#include "src/Utility/VTMoney.h"
#include "src/app/VTAppDelegate.h"
#include "src/membercard/VTMemberCardApplyResultViewController.h"
#include "src/membercard/VTMemberCardApplyViewController.h"
#include "src/membercard/VTMemberCardBalanceReplenishViewController.h"
#include "src/membercard/VTMemberCardBindViewController.h"
#include "src/membercard/VTMemberCardIntegrationReplenishQueryViewController.h"
#include "src/membercard/VTMemberCardListViewController.h"
#include "src/membercard/VTMemberCardManagementViewController.h"
#include "src/membercard/VTMemberCardOrderQueryViewController.h"
#include "src/membercard/VTMemberCardPasswordModifyViewController.h"
#include "src/membercard/VTMemberCardScreenSupport.h"
#include "src/membercard/testing/MemberCardTestSupport.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTMemberConfirmViewController.h"
#include "src/payment/VTMemberVerifyViewController.h"
#include "src/ticketing/VTTicketOrder.h"
#include "src/ticketing/VTTicketPaidViewController.h"
#include "src/ticketing/VTTicketingViewController.h"
#include "src/ticketing/testing/TicketOrderTestSupport.h"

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
  // The result screen, once the opening has reached it; nothing (and a failure) when it does not.
  std::shared_ptr<VTMemberCardApplyResultViewController> resultScreen(
      rg::testing::UIDriver& driver) {
    EXPECT_TRUE(alternate(driver, [&] {
      return nav->topViewController()->storyboardIdentifier() ==
             "VTMemberCardApplyResultViewController";
    })) << driver.describe();
    return std::dynamic_pointer_cast<VTMemberCardApplyResultViewController>(
        nav->topViewController());
  }
  // The alert in front is the form's notice, "提示" with `message` and one button, "返回", which
  // closes it.
  static void closeNotice(rg::testing::UIDriver& driver, const std::string& message) {
    const auto a = frontAlert(driver);
    EXPECT_EQ(a.title, "提示");
    EXPECT_EQ(a.message, message);
    EXPECT_EQ(a.buttons, std::vector<std::string>{"返回"});
    ASSERT_TRUE(driver.answerAlert("返回"));
  }
};

// The field being typed into rides above the keyboard and the toolbar on it, whose buttons show:
// it is lifted until its bottom is 10 points above both, and so is the next one the toolbar
// moves to.
TEST_F(CardApplyTest, TheFieldBeingTypedIntoIsLiftedAboveTheKeyboardsToolbar) {
  rg::testing::UIDriver driver;
  open(driver);
  choose(driver, 0, 2);
  const double keyboardTop = 568 - Keyboard::kHeight - KeyboardControls::kHeight;
  auto bottomOf = [](const std::shared_ptr<TextField>& f) {
    return f->convertRectToView(f->bounds(), nullptr).maxY();
  };
  ASSERT_TRUE(driver.tap(apply->idCardTextField()));
  driver.advance(0.5);
  ASSERT_TRUE(Keyboard::shared().isVisible());
  EXPECT_NEAR(bottomOf(apply->idCardTextField()), keyboardTop - 10, 0.5);
  snapshot(*driver.window(), "membercard-apply-typing");
  ASSERT_TRUE(driver.tapKeyboardToolbar("next"));
  driver.advance(0.5);
  EXPECT_TRUE(apply->cardUserNameTextField()->isFirstResponder());
  EXPECT_NEAR(bottomOf(apply->cardUserNameTextField()), keyboardTop - 10, 0.5);
  ASSERT_TRUE(driver.tapKeyboardToolbar("done"));
  driver.advance(0.5);
  EXPECT_FALSE(Keyboard::shared().isVisible());
}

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
           {"1１1１1１", "1１1１1１", "", "", "",
            "密码不能为空，且必须为6位不相同和不连续的数字！"},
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

// While a list is open the other pickers' rows take their taps (the control that closes an open
// list lies under the rows): one tap on the region row opens the regions over an open cinema or
// grade list, one on the cinema row the cinemas over the grades; a tap anywhere else closes what
// is open.
TEST_F(CardApplyTest, PickerRowsTakeTheirTapsWhileAListIsOpen) {
  rg::testing::UIDriver driver;
  open(driver);
  choose(driver, 0, -1);  // 天河: the cinemas loaded, the grade row usable
  const Point outside =
      apply->view()->convertPointToView({8, apply->view()->bounds().height() - 8}, nullptr);
  // The regions and the grades loaded once, each closed again.
  for (const VTMemberCardDropDown* list : {&apply->location(), &apply->cardType()}) {
    ASSERT_TRUE(driver.tap(list->button()));
    ASSERT_TRUE(waitFor(driver, [&] { return list->loadStatus == 2; }));
    driver.advance(0.5);
    ASSERT_TRUE(driver.tapAt(outside));
    driver.advance(0.5);
  }
  const VTMemberCardDropDown* lists[] = {&apply->location(), &apply->cinema(), &apply->cardType()};
  for (const auto* list : lists) ASSERT_EQ(list->expansionStatus, 1);

  // The lists: 1 region, 2 cinema, 3 grade.
  std::vector<accounttest::PickerList> pickers;
  for (const auto* list : lists)
    pickers.push_back({[list] { return list->button(); }, [list] { return list->container; },
                       [list] { return list->expansionStatus; }});
  accounttest::expectPickerTaps(
      driver, pickers, *apply->dismissViewControl(), outside,
      {
          {"the region row over the cinema list", 2,
           [&] { return driver.tap(apply->location().button()); }, 1},
          {"the region row over the grade list", 3,
           [&] { return driver.tap(apply->location().button()); }, 1},
          {"the cinema row over the grade list", 3,
           [&] { return driver.tap(apply->cinema().button()); }, 2},
          {"the grade row over the grade list", 3,
           [&] { return driver.tap(apply->cardType().button()); }, 0},
          {"outside the cinema list", 2, [&] { return driver.tapAt(outside); }, 0},
      });
}

// A failed cinema list leaves "点击重试!" in its row; the next tap loads the list.
TEST_F(CardApplyTest, AFailedCinemaListAsksToBeTappedAgain) {
  rg::testing::UIDriver driver;
  open(driver);
  sandbox->setFault("qrySearchSimpleCinema", {rg::sandbox::Fault::Kind::Http500});
  ASSERT_TRUE(driver.tap(apply->cinema().button()));
  ASSERT_TRUE(waitFor(driver, [&] { return apply->cinema().loadStatus == 3; }));
  driver.advance(0.5);
  EXPECT_EQ(apply->cinema().label()->text(), "点击重试!");
  EXPECT_TRUE(driver.findByText("点击重试!"));
  sandbox->clearFault("qrySearchSimpleCinema");
  ASSERT_TRUE(driver.tap(apply->cinema().button()));
  ASSERT_TRUE(waitFor(driver, [&] { return apply->cinema().loadStatus == 2; }));
  EXPECT_EQ(apply->cinema().label()->text(), "");
  EXPECT_FALSE(driver.findByText("点击重试!"));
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
  auto result = resultScreen(driver);
  ASSERT_TRUE(result);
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
  EXPECT_TRUE(VTMemberCardOpening::kept("testuser").empty());  // bound: nothing left to finish
  ASSERT_TRUE(alternate(driver, [&] { return !nav->isTransitioning(); }));  // slid in
  snapshot(*driver.window(), "membercard-apply-result-bound");
  ASSERT_TRUE(driver.tap(result->bindingConfirmButton()));
  driver.advance(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTMemberCardListViewController>(nav->topViewController()));
}

// The wallet's answers other than paid: cancelled in the wallet ("6001") or a failure. The opening
// stays kept while the payment service is asked, once, whether its payment went (the wait shown);
// it did not, so the opening is forgotten: a cancel says nothing, a failure shows the wallet's
// message. No card is opened, no poll starts, and the form confirmed again goes to the wallet
// without a notice of the opening before.
TEST_F(CardApplyTest, WalletCancelledOrFailedLeavesTheFormWithoutACard) {
  rg::testing::UIDriver driver;
  open(driver);
  choose(driver, 0, 0);
  fill("135790", "135790", "44010119900101123X", "王五", "13600136000");
  auto recorder =
      std::make_shared<rg::testing::AnswerRewritingTransport>(transport, "-", "-", "-", "-");
  rg::net::HttpClient::shared().setTransport(recorder);
  struct Case {
    const char* name;
    bool confirms;
    rg::kits::AlipayKit::Outcome outcome;
    const char* message;  // nothing: no alert
  };
  for (const Case& c :
       {Case{"cancelled", false, rg::kits::AlipayKit::Outcome::Service, nullptr},
        Case{"failed", true, rg::kits::AlipayKit::Outcome::Failed, "订单支付失败"},
        Case{"cancelled again", false, rg::kits::AlipayKit::Outcome::Service, nullptr}}) {
    SCOPED_TRACE(c.name);
    walletConfirms = c.confirms;
    rg::kits::AlipayKit::shared().setOutcome(c.outcome);
    const int64_t paymentBefore = apply->paymentId();
    const int queried = recorder->sent("QueryPayment");
    sandbox->setFault("QueryPayment", {.kind = rg::sandbox::Fault::Kind::Hold});
    ASSERT_TRUE(tapConfirm(driver));
    ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
    // No notice of the opening before: the text-message warning.
    EXPECT_TRUE(frontAlert(driver).message.starts_with("在开卡成功后"))
        << frontAlert(driver).message;
    ASSERT_TRUE(driver.answerAlert("确认"));
    // The wallet has answered; the payment service's answer is held.
    ASSERT_TRUE(alternate(driver, [&] {
      return apply->paymentId() != paymentBefore && !driver.findByText("正在支付...");
    })) << driver.describe();
    EXPECT_TRUE(driver.findByText("正在查询订单..."));
    EXPECT_FALSE(driver.findByAccessibilityIdentifier("base.back"));
    ASSERT_EQ(VTMemberCardOpening::kept("testuser").size(), 1u);  // until the service tells
    EXPECT_EQ(VTMemberCardOpening::kept("testuser")[0].paymentId, apply->paymentId());
    sandbox->clearFault("QueryPayment");
    ASSERT_TRUE(alternate(driver, [&] { return apply->huds().empty(); })) << driver.describe();
    driver.advance(1);
    if (c.message) {
      ASSERT_TRUE(alertShown(driver));
      ASSERT_NO_FATAL_FAILURE(closeNotice(driver, c.message));
      driver.advance(0.5);
    }
    EXPECT_FALSE(alertShown(driver));
    EXPECT_EQ(recorder->sent("QueryPayment"), queried + 1);
    EXPECT_FALSE(VTAlipay::sharedAlipay().pamentStatusTimer());
    EXPECT_EQ(nav->topViewController(), apply);
    EXPECT_TRUE(driver.findByAccessibilityIdentifier("base.back"));
    EXPECT_EQ(apply->memberCardPasswordTextField()->text(), "135790");
    EXPECT_EQ(VTMemberCard::elements(cardList(driver, "testuser"), "cardRelation[]").size(), 2u);
    EXPECT_TRUE(VTMemberCardOpening::kept("testuser").empty());
    EXPECT_FALSE(rg::store::CredentialStore::shared()->readDictionary(
        "VTMemberCardPendingOpening.testuser"));
  }
  rg::net::HttpClient::shared().setTransport(transport);
}

// The wallet reports paid but the payment service never learns of it: the screen polls a bounded
// number of rounds, then lets the customer query on or leave; leaving pops the form.
TEST_F(CardApplyTest, AnOpeningThatStaysPendingLeavesTheCustomerAWayOut) {
  std::function<void(bool)> settle;
  rg::kits::AlipayKit::shared().setConfirmer(
      [&settle](auto&&, auto&&, auto&&, std::function<void(bool)> answer) { settle = answer; });
  rg::testing::UIDriver driver;
  open(driver);
  auto list = nav->viewControllers().front();
  choose(driver, 0, 0);
  fill("135790", "135790", "44010119900101123X", "王五", "13600136000");
  ASSERT_TRUE(tapConfirm(driver));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  ASSERT_TRUE(driver.answerAlert("确认"));  // the text-message warning
  ASSERT_TRUE(alternate(driver, [&] { return settle != nullptr; }));
  cardtest::walletReportsPaid();
  for (const char* answer : {"继续查询", "稍后查询"}) {
    SCOPED_TRACE(answer);
    EXPECT_TRUE(driver.findByText("正在查询订单..."));
    EXPECT_FALSE(driver.findByAccessibilityIdentifier("base.back"));
    ASSERT_TRUE(alternate(driver, [&] { return alertShown(driver); })) << driver.describe();
    auto a = frontAlert(driver);
    EXPECT_EQ(a.title, "提示");
    EXPECT_EQ(a.message, "开卡状态正在查询，请继续查询或稍后到会员卡中心查询！");
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"稍后查询", "继续查询"}));
    EXPECT_TRUE(apply->huds().empty());
    EXPECT_TRUE(driver.findByAccessibilityIdentifier("base.back"));
    ASSERT_TRUE(driver.answerAlert(answer));
  }
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), list);
  driver.advance(30);  // nothing further comes
  EXPECT_FALSE(alertShown(driver));
  EXPECT_EQ(VTMemberCard::elements(cardList(driver, "testuser"), "cardRelation[]").size(), 2u);
  EXPECT_EQ(VTMemberCardOpening::kept("testuser").size(), 1u);  // for the card list's next visit
}

// ---- openings left pending ---------------------------------------------------------------------

// An opening whose payment the service learns of only after the customer left it is finished by
// the card list of the account that paid, on its next visit.
class CardPendingOpeningTest : public CardApplyTest {
 protected:
  void SetUp() override {
    CardApplyTest::SetUp();
    rg::kits::AlipayKit::shared().setConfirmer(
        [this](auto&&, auto&&, auto&&, std::function<void(bool)> answer) { settle = answer; });
    countQueries();
  }
  void countQueries() {
    VTAlipay::sharedAlipay().setQuery([this](int64_t id, auto handler) {
      ++queries;
      VTMemberCardService::queryPaymentWithPaymentId(id, std::move(handler));
    });
  }
  void TearDown() override {
    for (auto& a : rg::Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    VTAlipay::sharedAlipay().reset();
    CardApplyTest::TearDown();
  }

  // 天河 金卡 for 赵六, confirmed on the form and handed to the wallet, whose user confirms;
  // `settle` settles the payment with the back-end.
  void toTheWallet(rg::testing::UIDriver& driver) {
    open(driver);
    choose(driver, 0, 0);
    fill(kPass, kPass, "44010119900101123X", kHolder, "+86" + std::string(kMobile));
    ASSERT_TRUE(tapConfirm(driver));
    ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
    ASSERT_TRUE(driver.answerAlert("确认"));  // the text-message warning
    ASSERT_TRUE(alternate(driver, [&] { return settle != nullptr; }));
    paymentId = apply->paymentId();
  }
  // Paid in the wallet; the payment service has not heard of it through the form's polls, and
  // the customer leaves with "稍后查询". `settle` settles it later.
  void leftPending(rg::testing::UIDriver& driver) {
    ASSERT_NO_FATAL_FAILURE(toTheWallet(driver));
    cardtest::walletReportsPaid();
    ASSERT_TRUE(alternate(driver, [&] { return alertShown(driver); })) << driver.describe();
    ASSERT_EQ(frontAlert(driver).buttons, (std::vector<std::string>{"稍后查询", "继续查询"}));
    ASSERT_TRUE(driver.answerAlert("稍后查询"));
    driver.advance(1);
    apply.reset();
  }
  // The application quits and starts again over the same device data.
  void restart(std::unique_ptr<rg::testing::UIDriver>& driver) {
    apply.reset();
    list.reset();
    nav.reset();
    restartApplication(driver);
    countQueries();
  }
  // The card list opened afresh by `user`, as the account centre opens it, left once its work
  // on appearing is done (a query, a binding and the result screen, or nothing); the number of
  // payment queries it made.
  int visit(rg::testing::UIDriver& driver, const std::string& user) {
    queries = 0;
    list = cardScreen<VTMemberCardListViewController>("VTMemberCardListViewController");
    list->setValueForKey("memberCardListResult", Value::object(cardList(driver, user)));
    nav = show(driver, list);
    auto& poller = VTAlipay::sharedAlipay();
    EXPECT_TRUE(alternate(driver, [&] {
      return !poller.pamentStatusTimer() && !poller.isQuerying() && list->huds().empty() &&
             RunLoop::main().pendingTaskCount() == 0;
    })) << driver.describe();
    driver.advance(1);
    return queries;
  }
  // A visit that finishes the opening with `queried` payment queries: the result screen shows
  // the card opened and bound, and its button returns to the list, which shows the card; nothing
  // of the opening is kept any more. The card's number.
  std::string boundOnAVisit(rg::testing::UIDriver& driver, int queried) {
    EXPECT_EQ(visit(driver, "testuser"), queried);
    auto result =
        std::dynamic_pointer_cast<VTMemberCardApplyResultViewController>(nav->topViewController());
    if (!result) {
      ADD_FAILURE() << "no result screen: " << driver.describe();
      return "";
    }
    EXPECT_TRUE(result->isBindingSuccessfully());
    const std::string card = result->memberCardNum();
    EXPECT_EQ(card.size(), 10u);
    EXPECT_TRUE(driver.findByText("开卡成功"));
    EXPECT_TRUE(driver.findByText(kHolder));
    EXPECT_TRUE(driver.tap(result->bindingConfirmButton()));
    driver.advance(1);
    EXPECT_EQ(nav->topViewController(), list);
    // Once the reload the binding asked for has come.
    EXPECT_TRUE(alternate(driver, [&] { return driver.findByText(card) != nullptr; }));
    EXPECT_TRUE(VTMemberCardOpening::kept("testuser").empty());
    EXPECT_FALSE(rg::store::CredentialStore::shared()->readDictionary(
        "VTMemberCardPendingOpening.testuser"));
    return card;
  }
  // What the sandbox holds of the opening: cards of its holder, settled payments, text messages
  // to its number.
  int count(const std::string& sql) {
    SQLite::Database db(root + "/sandbox.db", SQLite::OPEN_READONLY);
    db.setBusyTimeout(5000);
    SQLite::Statement q(db, sql);
    return q.executeStep() ? q.getColumn(0).getInt() : -1;
  }
  int cards() {
    return count("SELECT COUNT(*) FROM member_cards WHERE holder='" + std::string(kHolder) + "'");
  }
  int charges() { return count("SELECT COUNT(*) FROM payments WHERE trade_status=3"); }
  int messages() {
    return count("SELECT COUNT(*) FROM messages WHERE phone_no='" + std::string(kMobile) +
                 "' AND invoke_type='createMemberCard'");
  }
  std::vector<std::string> cardNumbers(rg::testing::UIDriver& driver, const std::string& user) {
    std::vector<std::string> out;
    for (const auto& e : VTMemberCard::elements(cardList(driver, user), "cardRelation[]"))
      out.push_back(VTMemberCard::childText(e, "cardFacadeCd"));
    return out;
  }
  void paymentState(int trade, int refund) {
    cardtest::setPaymentState(root + "/sandbox.db", paymentId, trade, refund);
  }
  static std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static constexpr const char* kPass = "135790";
  static constexpr const char* kMobile = "13900139000";
  static constexpr const char* kHolder = "赵六";
  std::function<void(bool)> settle;
  int64_t paymentId = 0;
  int queries = 0;  // payment queries sent
  std::shared_ptr<VTMemberCardListViewController> list;
};

// Left, then a visit whose query fails on the network and one that finds the payment still
// pending: each queries once and says nothing. Settled, the next visit binds the card, sends the
// text message once and shows the result, and the list the card; the sandbox holds one card and
// one charge. A later visit has nothing left to finish.
TEST_F(CardPendingOpeningTest, SettledAfterLeavingIsBoundOnTheNextVisit) {
  rg::testing::UIDriver driver;
  ASSERT_NO_FATAL_FAILURE(leftPending(driver));
  const auto before = cardNumbers(driver, "testuser");
  // The card password is kept in the credential store only.
  EXPECT_EQ(fileText(root + "/preferences.json").find(kPass), std::string::npos);
  auto secrets =
      rg::store::CredentialStore::shared()->readDictionary("VTMemberCardPendingOpening.testuser");
  ASSERT_TRUE(secrets);
  EXPECT_NE(secrets->at(std::to_string(paymentId)).find(kPass), std::string::npos);
  ASSERT_EQ(VTMemberCardOpening::kept("testuser").size(), 1u);
  EXPECT_EQ(VTMemberCardOpening::kept("testuser")[0].cardPass, kPass);

  sandbox->setFault("QueryPayment", {rg::sandbox::Fault::Kind::Http500});
  EXPECT_EQ(visit(driver, "testuser"), 1);
  EXPECT_FALSE(alertShown(driver));
  EXPECT_EQ(nav->topViewController(), list);
  sandbox->clearFault("QueryPayment");
  EXPECT_EQ(visit(driver, "testuser"), 1);
  EXPECT_FALSE(alertShown(driver));
  EXPECT_EQ(nav->topViewController(), list);
  EXPECT_EQ(cards(), 0);
  EXPECT_EQ(charges(), 0);

  settle(true);
  const std::string card = boundOnAVisit(driver, 1);
  ASSERT_FALSE(card.empty());
  EXPECT_EQ(cards(), 1);
  EXPECT_EQ(charges(), 1);
  EXPECT_TRUE(alternate(driver, [&] { return messages() == 1; }));
  EXPECT_NE(sandbox->lastMessageTo(kMobile).find(card), std::string::npos);
  auto after = cardNumbers(driver, "testuser");
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_NE(std::find(after.begin(), after.end(), card), after.end());

  EXPECT_EQ(visit(driver, "testuser"), 0);
  EXPECT_FALSE(alertShown(driver));
  EXPECT_EQ(cards(), 1);
  EXPECT_EQ(charges(), 1);
  EXPECT_EQ(messages(), 1);
}

// Left, then settled while another process holds the credential store past its wait: the card
// password is kept, only not readable now. The visit then finishes nothing and says so: no query,
// no binding, no text message, no result screen telling the card unbound; the customer is told the
// opening is finished once the device can keep records again. Once the store is free, the next
// visit binds the card with its kept password: one card, one charge, one text message.
TEST_F(CardPendingOpeningTest, ABusyCredentialStoreFinishesNothingUntilItIsFree) {
  rg::testing::UIDriver driver;
  ASSERT_NO_FATAL_FAILURE(leftPending(driver));
  const auto before = cardNumbers(driver, "testuser");
  settle(true);
  const auto own = rg::store::CredentialStore::shared();
  rg::store::CredentialStore::setShared(std::make_shared<rg::testing::FailingCredentialStore>(
      own, rg::testing::FailingCredentialStore::Fails::Busy));
  EXPECT_EQ(visit(driver, "testuser"), 0);
  ASSERT_TRUE(alertShown(driver)) << driver.describe();
  const auto told = frontAlert(driver);
  EXPECT_EQ(told.message,
            "上次开卡（银幕港天河影城，金卡）尚待确认。本机现在无法保存开卡记录，"
            "待本机可以保存记录后将在会员卡中心完成开卡，不会重复扣款。");
  EXPECT_EQ(told.buttons, std::vector<std::string>{"确定"});
  ASSERT_TRUE(driver.answerAlert("确定"));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), list);
  EXPECT_TRUE(alternate(driver, [] { return rg::globalWorkUnderWay() == 0; }));
  EXPECT_EQ(messages(), 0);
  EXPECT_EQ(cardNumbers(driver, "testuser"), before);  // nothing bound

  rg::store::CredentialStore::setShared(own);
  ASSERT_FALSE(boundOnAVisit(driver, 1).empty());
  EXPECT_EQ(cards(), 1);
  EXPECT_EQ(charges(), 1);
  EXPECT_TRUE(alternate(driver, [&] { return messages() == 1; }));
}

// A payment that closed or was refunded: the poller tells the customer once, no card is opened and
// the opening is forgotten; the next visit queries nothing and says nothing. The visit after the
// customer left learns it, or the form's own poll, the opening kept since the wallet's report.
TEST_F(CardPendingOpeningTest, FailedOrRefundedIsToldOnceAndForgotten) {
  struct Case {
    const char* name;
    int trade, refund;
    const char* message;
    bool onTheForm;
  };
  const Case cases[] = {
      {"closed, on a visit", 1, 1, "操作出现异常！", false},
      {"refunded, on a visit", 1, 3, "订单失败，交易金额退还成功！", false},
      {"closed, on the form", 1, 1, "操作出现异常！", true},
      {"refunded, on the form", 1, 3, "订单失败，交易金额退还成功！", true},
  };
  rg::testing::UIDriver driver;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settle = nullptr;
    std::vector<std::string> before;
    if (c.onTheForm) {
      ASSERT_NO_FATAL_FAILURE(toTheWallet(driver));
      before = cardNumbers(driver, "testuser");
      cardtest::walletReportsPaid();
      const auto kept = VTMemberCardOpening::kept("testuser");
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(kept[0].paymentId, paymentId);
    } else {
      ASSERT_NO_FATAL_FAILURE(leftPending(driver));
      before = cardNumbers(driver, "testuser");
    }
    ASSERT_NO_FATAL_FAILURE(paymentState(c.trade, c.refund));
    if (c.onTheForm)
      EXPECT_TRUE(alternate(driver, [&] { return alertShown(driver); })) << driver.describe();
    else
      EXPECT_EQ(visit(driver, "testuser"), 1);
    ASSERT_TRUE(alertShown(driver));
    EXPECT_EQ(frontAlert(driver).title, "出错");
    EXPECT_EQ(frontAlert(driver).message, c.message);
    ASSERT_TRUE(driver.answerAlert("确认"));
    driver.advance(1);
    EXPECT_FALSE(alertShown(driver));
    EXPECT_EQ(nav->topViewController(),
              c.onTheForm ? rg::ViewControllerPtr(apply) : rg::ViewControllerPtr(list));
    EXPECT_EQ(cardNumbers(driver, "testuser"), before);
    EXPECT_EQ(cards(), 0);
    EXPECT_EQ(messages(), 0);
    EXPECT_TRUE(VTMemberCardOpening::kept("testuser").empty());
    EXPECT_FALSE(rg::store::CredentialStore::shared()->readDictionary(
        "VTMemberCardPendingOpening.testuser"));
    apply.reset();

    EXPECT_EQ(visit(driver, "testuser"), 0);
    EXPECT_FALSE(alertShown(driver));
  }
}

// Another account signed in on the device neither sees nor finishes the opening; the account
// that paid still finds its card on its own next visit.
TEST_F(CardPendingOpeningTest, AnotherAccountFinishesNothing) {
  rg::testing::UIDriver driver;
  ASSERT_NO_FATAL_FAILURE(leftPending(driver));
  settle(true);
  const auto mine = cardNumbers(driver, "testuser");
  const auto theirs = cardNumbers(driver, "zhangsan");
  signedIn("zhangsan", "zs123456");
  EXPECT_EQ(visit(driver, "zhangsan"), 0);
  EXPECT_FALSE(alertShown(driver));
  EXPECT_EQ(nav->topViewController(), list);
  EXPECT_EQ(cardNumbers(driver, "zhangsan"), theirs);
  EXPECT_EQ(cardNumbers(driver, "testuser"), mine);
  EXPECT_EQ(messages(), 0);

  signedIn("testuser", "abc123");
  EXPECT_EQ(visit(driver, "testuser"), 1);
  auto result =
      std::dynamic_pointer_cast<VTMemberCardApplyResultViewController>(nav->topViewController());
  ASSERT_TRUE(result) << driver.describe();
  EXPECT_TRUE(result->isBindingSuccessfully());
  EXPECT_EQ(cardNumbers(driver, "testuser").size(), mine.size() + 1);
  EXPECT_EQ(cardNumbers(driver, "zhangsan"), theirs);
  EXPECT_EQ(cards(), 1);
}

// After the wallet reported paid, every query fails: the payment service cannot be reached, or it
// answers each query with a refusal. The alert offers "稍后查询" beside "重试", which only brings
// it back. The opening is kept from the wallet's report, whether the customer leaves with
// "稍后查询" or the application ends at the alert: once the payment settles and the query is
// answered, the next visit binds the card and the list shows it; the back-end holds one card and
// one charge.
struct QueriesFailCase {
  const char* name;
  bool refused;  // else unreachable
  bool ended;    // else left with "稍后查询"
};
const QueriesFailCase kQueriesFailCases[] = {
    {"LeftWithLater", false, false},
    {"ApplicationEndedAtTheAlert", false, true},
    {"RefusedThenLeftWithLater", true, false},
};

class CardOpeningQueriesFail : public CardPendingOpeningTest,
                               public ::testing::WithParamInterface<size_t> {};

TEST_P(CardOpeningQueriesFail, TheCardIsBoundOnTheNextVisitOnceThePaymentSettles) {
  const QueriesFailCase& c = kQueriesFailCases[GetParam()];
  auto driver = std::make_unique<rg::testing::UIDriver>();
  ASSERT_NO_FATAL_FAILURE(toTheWallet(*driver));
  const char* refusal = "支付单查询失败";
  if (c.refused)
    rg::net::HttpClient::shared().setTransport(rg::testing::AnswerRewritingTransport::elementText(
        rg::testing::AnswerRewritingTransport::elementText(transport, "QueryPayment", "Result", "0",
                                                           "1"),
        "QueryPayment", "Message", "", refusal));
  else
    sandbox->setFault("QueryPayment", {rg::sandbox::Fault::Kind::Http500});
  // The error a query of this payment ends in: the alert tells its description, nothing more.
  std::string described;
  if (!c.refused) {
    auto done = std::make_shared<bool>(false);
    VTMemberCardService::queryPaymentWithPaymentId(apply->paymentId(),
                                                   [&described, done](auto, rg::OptError error) {
                                                     described = error ? error->description : "";
                                                     *done = true;
                                                   });
    ASSERT_TRUE(alternate(*driver, [&] { return *done; }));
    ASSERT_FALSE(described.empty());
  }
  cardtest::walletReportsPaid();
  for (const char* answer : {"重试", ""}) {
    SCOPED_TRACE(answer);
    ASSERT_TRUE(alternate(*driver, [&] { return alertShown(*driver); })) << driver->describe();
    auto a = frontAlert(*driver);
    EXPECT_EQ(a.title, "提示");
    if (c.refused)
      EXPECT_EQ(a.message, refusal);
    else
      EXPECT_EQ(a.message, described);
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"稍后查询", "重试"}));
    if (*answer) ASSERT_TRUE(driver->answerAlert(answer));
  }
  if (c.ended) {
    restart(driver);
  } else {
    ASSERT_TRUE(driver->answerAlert("稍后查询"));
    driver->advance(1);
    EXPECT_TRUE(
        std::dynamic_pointer_cast<VTMemberCardListViewController>(nav->topViewController()));
  }
  EXPECT_EQ(cards(), 0);
  EXPECT_EQ(charges(), 0);

  rg::net::HttpClient::shared().setTransport(transport);
  sandbox->clearFault("QueryPayment");
  settle(true);
  ASSERT_FALSE(boundOnAVisit(*driver, 1).empty());
  EXPECT_EQ(cards(), 1);
  EXPECT_EQ(charges(), 1);
  EXPECT_TRUE(alternate(*driver, [&] { return messages() == 1; }));

  EXPECT_EQ(visit(*driver, "testuser"), 0);
  EXPECT_FALSE(alertShown(*driver));
  EXPECT_EQ(cards(), 1);
  EXPECT_EQ(charges(), 1);
}

INSTANTIATE_TEST_SUITE_P(LeftOrEnded, CardOpeningQueriesFail,
                         ::testing::Range<size_t>(0, std::size(kQueriesFailCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kQueriesFailCases[info.param].name);
                         });

// The payment settles but the binding of the new card fails: the result screen shows it unbound,
// and the opening stays kept with the card's number until the card is bound, so no further query
// or text message is needed. Dropped by the network and the application ended at that screen, the
// next visit binds the card. Bound by hand there instead, the opening ends at once, as a binding
// after the payment ends it; bound by a binding whose answer was lost, the card is on the list at
// the next visit, which forgets the opening without a word.
struct UnboundCase {
  const char* name;
  bool refused;  // else the binding was made and its answer lost
  bool byHand;   // bound again on the result screen; else the application ends there
};
const UnboundCase kUnboundCases[] = {
    {"RefusedThenEnded", true, false},
    {"RefusedThenBoundByHand", true, true},
    {"AnswerLostThenEnded", false, false},
};

class CardOpeningBindingFails : public CardPendingOpeningTest,
                                public ::testing::WithParamInterface<size_t> {};

TEST_P(CardOpeningBindingFails, TheOpeningIsKeptUntilTheCardIsBound) {
  const UnboundCase& c = kUnboundCases[GetParam()];
  auto driver = std::make_unique<rg::testing::UIDriver>();
  ASSERT_NO_FATAL_FAILURE(toTheWallet(*driver));
  if (c.refused)  // the binding dropped by the network
    rg::net::HttpClient::shared().setTransport(std::make_shared<accounttest::FlakyTransport>(
        transport, "phoneUserCardRelationConditional", 1));
  else
    sandbox->setFault("phoneUserCardRelationConditional", {rg::sandbox::Fault::Kind::Http500});
  settle(true);  // the wallet reports paid, and the form's poll finds the card opened
  ASSERT_TRUE(alternate(*driver, [&] {
    return nav->topViewController()->storyboardIdentifier() ==
               "VTMemberCardApplyResultViewController" &&
           !nav->isTransitioning();
  })) << driver->describe();
  auto result =
      std::dynamic_pointer_cast<VTMemberCardApplyResultViewController>(nav->topViewController());
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->isBindingSuccessfully());
  const std::string card = result->memberCardNum();
  ASSERT_EQ(card.size(), 10u);
  const auto kept = VTMemberCardOpening::kept("testuser");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].paymentId, paymentId);
  EXPECT_EQ(kept[0].cardNum, card);
  EXPECT_EQ(kept[0].cardPass, kPass);
  EXPECT_TRUE(alternate(*driver, [&] { return messages() == 1; }));
  rg::net::HttpClient::shared().setTransport(transport);
  sandbox->clearFault("phoneUserCardRelationConditional");
  const bool boundBefore = !c.refused || c.byHand;

  if (c.byHand) {
    ASSERT_TRUE(driver->tap(result->bindingConfirmButton()));
    expectAlert(*driver, "绑定会员卡成功，卡号为：" + card, "返回");
    driver->advance(1);
    result.reset();
    // Bound here, the opening is over at once: re-applying is not told of it, no copy is left.
    EXPECT_TRUE(VTMemberCardOpening::kept("testuser").empty());
    EXPECT_FALSE(rg::store::CredentialStore::shared()->readDictionary(
        "VTMemberCardPendingOpening.testuser"));
  } else {
    result.reset();
    restart(driver);
  }
  if (boundBefore) {
    EXPECT_EQ(visit(*driver, "testuser"), 0);
    EXPECT_EQ(nav->topViewController(), list);
    EXPECT_FALSE(alertShown(*driver));
    EXPECT_TRUE(driver->findByText(card));
    EXPECT_TRUE(VTMemberCardOpening::kept("testuser").empty());
  } else {
    EXPECT_EQ(boundOnAVisit(*driver, 0), card);
  }
  EXPECT_EQ(cards(), 1);
  EXPECT_EQ(charges(), 1);
  EXPECT_TRUE(alternate(*driver, [] { return rg::globalWorkUnderWay() == 0; }));
  EXPECT_EQ(messages(), 1);
  EXPECT_EQ(visit(*driver, "testuser"), 0);
  EXPECT_FALSE(alertShown(*driver));
}

INSTANTIATE_TEST_SUITE_P(Unbound, CardOpeningBindingFails,
                         ::testing::Range<size_t>(0, std::size(kUnboundCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kUnboundCases[info.param].name);
                         });

// The application ends while an opening's payment, made and settled, is being queried (its
// answers lost), and the device then loses part of what it kept of the opening: its preferences
// (the account signs in again), or the credential store's item with the card password. What
// survives finishes it on the account's next visit to the card list: with its password the card
// is bound and shown; without it, the result screen gives the card's number, and binding asks for
// the password (a wrong one is refused and asked for again, never sent again). One card, one
// charge, one text message.
struct DeviceLossCase {
  const char* name;
  bool preferencesLost;  // else the credential store's item
};
const DeviceLossCase kDeviceLossCases[] = {{"PreferencesRemoved", true},
                                           {"KeyringItemLost", false}};

class CardOpeningOutlivesItsDevice : public CardPendingOpeningTest,
                                     public ::testing::WithParamInterface<size_t> {};

TEST_P(CardOpeningOutlivesItsDevice, WhatSurvivesFinishesIt) {
  const DeviceLossCase& c = kDeviceLossCases[GetParam()];
  auto driver = std::make_unique<rg::testing::UIDriver>();
  ASSERT_NO_FATAL_FAILURE(toTheWallet(*driver));
  sandbox->setFault("QueryPayment", {rg::sandbox::Fault::Kind::Http500});
  cardtest::walletReportsPaid();
  ASSERT_TRUE(alternate(*driver, [&] { return alertShown(*driver); })) << driver->describe();
  settle(true);
  sandbox->clearFault("QueryPayment");
  if (c.preferencesLost)
    ASSERT_EQ(std::remove((root + "/preferences.json").c_str()), 0);
  else
    ASSERT_TRUE(
        rg::store::CredentialStore::shared()->remove("VTMemberCardPendingOpening.testuser"));
  restart(driver);
  if (c.preferencesLost) {
    EXPECT_FALSE(VTUser::sharedUser()->isLogin());
    ASSERT_NO_FATAL_FAILURE(signedIn());
    ASSERT_FALSE(boundOnAVisit(*driver, 1).empty());
  } else {
    EXPECT_EQ(visit(*driver, "testuser"), 1);
    auto result =
        std::dynamic_pointer_cast<VTMemberCardApplyResultViewController>(nav->topViewController());
    ASSERT_TRUE(result) << driver->describe();
    EXPECT_FALSE(result->isBindingSuccessfully());
    const std::string card = result->memberCardNum();
    ASSERT_EQ(card.size(), 10u);
    EXPECT_TRUE(driver->findByText(card));
    EXPECT_EQ(cardNumbers(*driver, "testuser").size(), 2u);  // not bound with no password
    for (const std::string& pass : {std::string("000000"), std::string(kPass)}) {
      SCOPED_TRACE(pass);
      ASSERT_TRUE(driver->tap(result->bindingConfirmButton()));
      std::shared_ptr<VTMemberVerifyViewController> asked;
      ASSERT_TRUE(alternate(*driver, [&] {
        asked = std::dynamic_pointer_cast<VTMemberVerifyViewController>(
            rg::PopupPresenter::popupViewController(*result));
        return asked != nullptr;
      })) << driver->describe();
      driver->advance(rg::PopupPresenter::kDuration + 0.1);
      EXPECT_EQ(asked->cardNumLabel()->text(), card);
      EXPECT_EQ(asked->cinemaNameLabel()->text(), "银幕港天河影城");
      ASSERT_TRUE(driver->typeInto(asked->cardPassTextField(), pass));
      ASSERT_TRUE(driver->tap(asked->confirmButton()));
      if (pass == kPass) break;
      ASSERT_TRUE(alternate(*driver, [&] { return alertShown(*driver); })) << driver->describe();
      EXPECT_EQ(frontAlert(*driver).message, "提示信息：会员卡密码错误");
      ASSERT_TRUE(driver->answerAlert("返回"));
      driver->advance(1);
    }
    expectAlert(*driver, "绑定会员卡成功，卡号为：" + card, "返回");
    driver->advance(1);
    EXPECT_EQ(nav->topViewController(), list);
    result.reset();
    EXPECT_TRUE(alternate(*driver, [&] { return driver->findByText(card) != nullptr; }));
    // The next visit finds it bound and forgets the opening without a word.
    EXPECT_EQ(visit(*driver, "testuser"), 0);
    EXPECT_FALSE(alertShown(*driver));
    EXPECT_TRUE(VTMemberCardOpening::kept("testuser").empty());
  }
  EXPECT_EQ(cards(), 1);
  EXPECT_EQ(charges(), 1);
  EXPECT_TRUE(alternate(*driver, [] { return rg::globalWorkUnderWay() == 0; }));
  EXPECT_EQ(messages(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lost, CardOpeningOutlivesItsDevice,
                         ::testing::Range<size_t>(0, std::size(kDeviceLossCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kDeviceLossCases[info.param].name);
                         });

// An opening whose payment is still pending is told of before another is paid, also when only
// its credential entry survives: the form names it, and nothing is sent while the customer goes
// back; going on pays anew, as the customer chose.
TEST_F(CardPendingOpeningTest, AnotherOpeningIsPaidOnlyOnceTheCustomerIsToldOfThePendingOne) {
  auto driver = std::make_unique<rg::testing::UIDriver>();
  ASSERT_NO_FATAL_FAILURE(leftPending(*driver));
  rg::Preferences::standard().removeObject("VTMemberCardPendingOpenings");
  ASSERT_TRUE(rg::Preferences::standard().synchronize());
  restart(driver);
  EXPECT_EQ(visit(*driver, "testuser"), 1);  // still pending: kept without a word
  EXPECT_FALSE(alertShown(*driver));
  auto recorder =
      std::make_shared<rg::testing::AnswerRewritingTransport>(transport, "-", "-", "-", "-");
  rg::net::HttpClient::shared().setTransport(recorder);
  ASSERT_TRUE(driver->tap(list->applyCardButton()));
  driver->advance(1);
  apply = std::dynamic_pointer_cast<VTMemberCardApplyViewController>(nav->topViewController());
  ASSERT_TRUE(apply);
  choose(*driver, 0, 0);
  fill(kPass, kPass, "44010119900101123X", kHolder, kMobile);
  const int handOvers = rg::kits::AlipayKit::shared().handOverCount();
  const int sent = recorder->sent();
  settle = nullptr;
  for (const char* answer : {"返回", "继续申请"}) {
    SCOPED_TRACE(answer);
    ASSERT_TRUE(tapConfirm(*driver));
    ASSERT_TRUE(waitFor(*driver, [&] { return alertShown(*driver); }));
    const auto a = frontAlert(*driver);
    EXPECT_EQ(a.title, "提示");
    EXPECT_EQ(a.message,
              "上次开卡（银幕港天河影城，金卡）的支付结果尚未确认，可能已扣款，可到会员卡中心查看。"
              "继续申请将重新支付。");
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "继续申请"}));
    ASSERT_TRUE(driver->answerAlert(answer));
    driver->advance(1);
    EXPECT_EQ(recorder->sent(), sent);
  }
  ASSERT_TRUE(waitFor(*driver, [&] { return alertShown(*driver); }));
  EXPECT_TRUE(frontAlert(*driver).message.starts_with("在开卡成功后"))
      << frontAlert(*driver).message;
  ASSERT_TRUE(driver->answerAlert("确认"));
  ASSERT_TRUE(alternate(*driver, [&] { return settle != nullptr; }));
  EXPECT_EQ(rg::kits::AlipayKit::shared().handOverCount(), handOvers + 1);
  rg::net::HttpClient::shared().setTransport(transport);
}

// ---- kept before the wallet has the order -----------------------------------------------------

class CardOpeningKeptBeforeTheWallet : public CardPendingOpeningTest {
 protected:
  void SetUp() override {
    CardPendingOpeningTest::SetUp();
    secrets = rg::store::CredentialStore::shared();
  }
  void TearDown() override {
    rg::store::CredentialStore::setShared(secrets);
    CardPendingOpeningTest::TearDown();
  }
  // The form on its own, as the payment pickers open it (no card list below to finish openings),
  // chosen and filled as `toTheWallet` does; the recorder sees what it sends from then on.
  void formAlone(rg::testing::UIDriver& driver) {
    signedIn();
    nav = show(driver, std::make_shared<VTBaseViewController>());
    apply = cardScreen<VTMemberCardApplyViewController>("VTMemberCardApplyViewController");
    ASSERT_TRUE(apply);
    nav->pushViewController(apply, false);
    driver.advance(1);
    choose(driver, 0, 0);
    fill(kPass, kPass, "44010119900101123X", kHolder, kMobile);
    recorder =
        std::make_shared<rg::testing::AnswerRewritingTransport>(transport, "-", "-", "-", "-");
    rg::net::HttpClient::shared().setTransport(recorder);
  }
  // The first alert confirming brings: a notice of an earlier opening, or the text-message
  // warning.
  rg::testing::AlertInfo confirmed(rg::testing::UIDriver& driver) {
    EXPECT_TRUE(tapConfirm(driver));
    EXPECT_TRUE(waitFor(driver, [&] { return alertShown(driver); })) << driver.describe();
    return frontAlert(driver);
  }
  // The preferences as they are, no longer written to their file from now on.
  void preferencesUnwritable() {
    const rg::ValueDict now = rg::Preferences::standard().dictionaryRepresentation();
    std::ofstream(root + "/not-a-folder") << "x";
    rg::Preferences::resetStandard(root + "/not-a-folder/preferences.json");
    for (const auto& [key, value] : now) rg::Preferences::standard().setObject(key, value);
  }
  // Nothing of an opening left on the device.
  void nothingKept() {
    EXPECT_TRUE(VTMemberCardOpening::kept("testuser").empty());
    EXPECT_FALSE(rg::store::CredentialStore::shared()->readDictionary(
        "VTMemberCardPendingOpening.testuser"));
    EXPECT_FALSE(rg::Preferences::standard().hasKey("VTMemberCardPendingOpenings"));
  }

  std::shared_ptr<rg::store::CredentialStore> secrets;  // the test's own
  std::shared_ptr<rg::testing::AnswerRewritingTransport> recorder;
};

// The opening is kept once its payment is made, before the wallet is handed the order. The
// application ends while "正在支付..." shows, and the customer pays in the wallet, whose answer
// reaches no application; the device may then lose a copy of what it kept. The account's next
// visit to the card list queries once and binds the card and shows it (or, its password lost,
// shows its number); re-applying first, the customer is told of the earlier opening before any
// wallet page. One card, one charge, one text message.
struct EndedInTheWalletCase {
  const char* name;
  bool reappliesFirst;
  enum class Lost { Nothing, Preferences, KeyringItem } lost;
};
const EndedInTheWalletCase kEndedInTheWalletCases[] = {
    {"Visited", false, EndedInTheWalletCase::Lost::Nothing},
    {"ReappliedFirst", true, EndedInTheWalletCase::Lost::Nothing},
    {"PreferencesLost", false, EndedInTheWalletCase::Lost::Preferences},
    {"KeyringItemLost", false, EndedInTheWalletCase::Lost::KeyringItem},
};

class CardOpeningEndedInTheWallet : public CardOpeningKeptBeforeTheWallet,
                                    public ::testing::WithParamInterface<size_t> {};

TEST_P(CardOpeningEndedInTheWallet, TheNextVisitFinishesItOnce) {
  const EndedInTheWalletCase& c = kEndedInTheWalletCases[GetParam()];
  using Lost = EndedInTheWalletCase::Lost;
  auto driver = std::make_unique<rg::testing::UIDriver>();
  ASSERT_NO_FATAL_FAILURE(toTheWallet(*driver));
  EXPECT_TRUE(driver->findByText("正在支付..."));
  const auto kept = VTMemberCardOpening::kept("testuser");
  EXPECT_EQ(kept.size(), 1u);
  for (const auto& k : kept) {
    EXPECT_EQ(k.paymentId, paymentId);
    EXPECT_EQ(k.cardPass, kPass);
    EXPECT_TRUE(k.awaitsWallet);
  }
  if (c.lost == Lost::Preferences) ASSERT_EQ(std::remove((root + "/preferences.json").c_str()), 0);
  if (c.lost == Lost::KeyringItem)
    ASSERT_TRUE(
        rg::store::CredentialStore::shared()->remove("VTMemberCardPendingOpening.testuser"));
  restart(driver);
  settle(true);
  ASSERT_TRUE(alternate(*driver, [&] { return charges() == 1; }));
  if (c.lost == Lost::Preferences) {
    EXPECT_FALSE(VTUser::sharedUser()->isLogin());
    ASSERT_NO_FATAL_FAILURE(signedIn());
  }
  if (c.reappliesFirst) {
    ASSERT_NO_FATAL_FAILURE(formAlone(*driver));
    const int handOvers = rg::kits::AlipayKit::shared().handOverCount();
    const auto a = confirmed(*driver);
    EXPECT_EQ(a.title, "提示");
    EXPECT_EQ(a.message,
              "上次开卡（银幕港天河影城，金卡）的支付结果尚未确认，可能已扣款，可到会员卡中心查看。"
              "继续申请将重新支付。");
    EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "继续申请"}));
    ASSERT_TRUE(driver->answerAlert("返回"));
    driver->advance(1);
    EXPECT_EQ(recorder->sent(), 0);
    EXPECT_EQ(rg::kits::AlipayKit::shared().handOverCount(), handOvers);
    rg::net::HttpClient::shared().setTransport(transport);
    apply.reset();
  }
  if (c.lost == Lost::KeyringItem) {
    EXPECT_EQ(visit(*driver, "testuser"), 1);
    auto result =
        std::dynamic_pointer_cast<VTMemberCardApplyResultViewController>(nav->topViewController());
    ASSERT_TRUE(result) << driver->describe();
    EXPECT_FALSE(result->isBindingSuccessfully());
    EXPECT_EQ(result->memberCardNum().size(), 10u);
    EXPECT_TRUE(driver->findByText(result->memberCardNum()));
    EXPECT_TRUE(driver->findByText("开卡成功"));
  } else {
    ASSERT_FALSE(boundOnAVisit(*driver, 1).empty());
  }
  EXPECT_EQ(cards(), 1);
  EXPECT_EQ(charges(), 1);
  EXPECT_TRUE(alternate(*driver, [&] { return messages() == 1; }));
}

INSTANTIATE_TEST_SUITE_P(Lost, CardOpeningEndedInTheWallet,
                         ::testing::Range<size_t>(0, std::size(kEndedInTheWalletCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kEndedInTheWalletCases[info.param].name);
                         });

// The application ends in the wallet and the customer leaves it without paying. While the payment
// is open the opening stays kept, the visit says nothing and re-applying tells of it; once the
// payment has closed, the next visit forgets it without a word, and re-applying goes to the wallet
// with no notice. Nothing is charged.
TEST_F(CardOpeningKeptBeforeTheWallet, LeftInTheWalletUnpaidIsForgottenWithoutAWord) {
  auto driver = std::make_unique<rg::testing::UIDriver>();
  ASSERT_NO_FATAL_FAILURE(toTheWallet(*driver));
  restart(driver);
  EXPECT_EQ(visit(*driver, "testuser"), 1);
  EXPECT_FALSE(alertShown(*driver));
  EXPECT_EQ(nav->topViewController(), list);
  EXPECT_EQ(VTMemberCardOpening::kept("testuser").size(), 1u);
  ASSERT_NO_FATAL_FAILURE(formAlone(*driver));
  EXPECT_TRUE(
      confirmed(*driver).message.starts_with("上次开卡（银幕港天河影城，金卡）的支付结果尚未确认"));
  ASSERT_TRUE(driver->answerAlert("返回"));
  driver->advance(1);
  rg::net::HttpClient::shared().setTransport(transport);

  sandbox->advanceClock(rg::sandbox::SandboxOptions{}.paymentSeconds + 1);  // it closes
  EXPECT_EQ(visit(*driver, "testuser"), 1);
  EXPECT_FALSE(alertShown(*driver));
  EXPECT_EQ(nav->topViewController(), list);
  nothingKept();
  ASSERT_NO_FATAL_FAILURE(formAlone(*driver));
  EXPECT_TRUE(confirmed(*driver).message.starts_with("在开卡成功后"));
  EXPECT_EQ(cards(), 0);
  EXPECT_EQ(charges(), 0);
  rg::net::HttpClient::shared().setTransport(transport);
}

// An opening the device cannot keep (its card password or its preferences not written) is never
// handed to the wallet: the customer is told nothing was charged, the form is left without an
// overlay and with its back button, and nothing of it stays. Once the device keeps again the same
// confirmation goes to the wallet.
TEST_F(CardOpeningKeptBeforeTheWallet, AnOpeningTheDeviceCannotKeepIsNeverHandedToTheWallet) {
  const char* const rows[] = {"secret not written", "preferences not written"};
  rg::testing::UIDriver driver;
  ASSERT_NO_FATAL_FAILURE(formAlone(driver));
  for (const std::string row : rows) {
    SCOPED_TRACE(row);
    if (row == "secret not written") {
      rg::store::CredentialStore::setShared(std::make_shared<rg::testing::FailingCredentialStore>(
          secrets, rg::testing::FailingCredentialStore::Fails::Writes));
    } else {
      rg::Preferences::resetStandard(root + "/sandbox.db/preferences.json");
      ASSERT_NO_FATAL_FAILURE(signedIn());
    }
    const int handOvers = rg::kits::AlipayKit::shared().handOverCount();
    const int payments = recorder->sent("CreatePayment");
    ASSERT_TRUE(confirmed(driver).message.starts_with("在开卡成功后"));
    ASSERT_TRUE(driver.answerAlert("确认"));
    ASSERT_TRUE(alternate(driver, [&] { return alertShown(driver) && apply->huds().empty(); }))
        << driver.describe();
    EXPECT_EQ(recorder->sent("CreatePayment"), payments + 1);
    ASSERT_NO_FATAL_FAILURE(
        closeNotice(driver, "现在无法在本机申请会员卡：支付记录无法保存，未扣款。请稍后重试。"));
    driver.advance(1);
    EXPECT_FALSE(alertShown(driver));
    EXPECT_EQ(rg::kits::AlipayKit::shared().handOverCount(), handOvers);
    EXPECT_FALSE(settle);
    EXPECT_TRUE(apply->huds().empty());
    EXPECT_TRUE(driver.findByAccessibilityIdentifier("base.back"));
    rg::store::CredentialStore::setShared(secrets);
    rg::Preferences::resetStandard(root + "/preferences.json");
    ASSERT_NO_FATAL_FAILURE(signedIn());
    nothingKept();
  }
  ASSERT_TRUE(confirmed(driver).message.starts_with("在开卡成功后"));
  ASSERT_TRUE(driver.answerAlert("确认"));
  ASSERT_TRUE(alternate(driver, [&] { return settle != nullptr; }));
  EXPECT_EQ(VTMemberCardOpening::kept("testuser").size(), 1u);
  EXPECT_EQ(charges(), 0);
  rg::net::HttpClient::shared().setTransport(transport);
}

// An opening ends (its card bound, or its payment found not paid after the wallet's cancel) while
// one copy of its record cannot be changed: the keyring cannot be reached, or the preferences are
// not written. After the application starts again with both back, the copy left behind is neither
// told on the form nor finished on a visit, and it is dropped.
struct EndedWithACopyCase {
  const char* name;
  bool paid;     // else cancelled in the wallet
  bool keyring;  // the keyring unreachable; else the preferences unwritable
};
const EndedWithACopyCase kEndedWithACopyCases[] = {
    {"BoundKeyringUnreachable", true, true},
    {"BoundPreferencesUnwritable", true, false},
    {"NotPaidKeyringUnreachable", false, true},
    {"NotPaidPreferencesUnwritable", false, false},
};

class CardOpeningEndedWithACopyUnreachable : public CardOpeningKeptBeforeTheWallet,
                                             public ::testing::WithParamInterface<size_t> {};

TEST_P(CardOpeningEndedWithACopyUnreachable, TheCopyLeftIsNeverToldAgain) {
  const EndedWithACopyCase& c = kEndedWithACopyCases[GetParam()];
  auto driver = std::make_unique<rg::testing::UIDriver>();
  ASSERT_NO_FATAL_FAILURE(toTheWallet(*driver));
  if (c.keyring)
    rg::store::CredentialStore::setShared(std::make_shared<rg::testing::FailingCredentialStore>(
        secrets, rg::testing::FailingCredentialStore::Fails::Everything));
  else
    preferencesUnwritable();
  settle(c.paid);
  if (c.paid) {
    auto result = resultScreen(*driver);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isBindingSuccessfully());
  } else {
    ASSERT_TRUE(alternate(*driver, [&] {
      return apply->huds().empty() && rg::globalWorkUnderWay() == 0;
    })) << driver->describe();
    driver->advance(1);
    EXPECT_FALSE(alertShown(*driver));
  }
  rg::store::CredentialStore::setShared(secrets);
  restart(driver);

  ASSERT_NO_FATAL_FAILURE(formAlone(*driver));
  EXPECT_TRUE(confirmed(*driver).message.starts_with("在开卡成功后"))
      << frontAlert(*driver).message;
  ASSERT_TRUE(driver->answerAlert("取消"));
  driver->advance(1);
  EXPECT_EQ(recorder->sent(), 0);
  rg::net::HttpClient::shared().setTransport(transport);
  nothingKept();
  EXPECT_EQ(visit(*driver, "testuser"), 0);
  EXPECT_FALSE(alertShown(*driver));
  EXPECT_EQ(nav->topViewController(), list);
  EXPECT_EQ(cards(), c.paid ? 1 : 0);
  EXPECT_EQ(charges(), c.paid ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Ended, CardOpeningEndedWithACopyUnreachable,
                         ::testing::Range<size_t>(0, std::size(kEndedWithACopyCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kEndedWithACopyCases[info.param].name);
                         });

// An earlier opening whose card was made but could not be bound is told by its card number on the
// form: opened, not yet bound, to be bound in the card centre; going back sends nothing.
TEST_F(CardOpeningKeptBeforeTheWallet, AnEarlierCardMadeButNotBoundIsToldByItsNumber) {
  rg::testing::UIDriver driver;
  ASSERT_NO_FATAL_FAILURE(toTheWallet(driver));
  rg::net::HttpClient::shared().setTransport(std::make_shared<accounttest::FlakyTransport>(
      transport, "phoneUserCardRelationConditional", 1));
  settle(true);
  auto result = resultScreen(driver);
  ASSERT_TRUE(result);
  ASSERT_TRUE(alternate(driver, [&] { return !nav->isTransitioning(); }));
  EXPECT_FALSE(result->isBindingSuccessfully());
  const std::string card = result->memberCardNum();
  ASSERT_EQ(card.size(), 10u);
  rg::net::HttpClient::shared().setTransport(transport);
  result.reset();
  apply.reset();

  ASSERT_NO_FATAL_FAILURE(formAlone(driver));
  const int handOvers = rg::kits::AlipayKit::shared().handOverCount();
  const auto a = confirmed(driver);
  EXPECT_EQ(a.title, "提示");
  EXPECT_EQ(a.message, "上次开卡（银幕港天河影城，金卡）已开卡成功，卡号：" + card +
                           "，但尚未绑定，可到会员卡中心绑定。继续申请将重新支付。");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "继续申请"}));
  ASSERT_TRUE(driver.answerAlert("返回"));
  driver.advance(1);
  EXPECT_EQ(recorder->sent(), 0);
  EXPECT_EQ(rg::kits::AlipayKit::shared().handOverCount(), handOvers);
  EXPECT_EQ(cards(), 1);
  EXPECT_EQ(charges(), 1);
  rg::net::HttpClient::shared().setTransport(transport);
}

// ---- the opening's total ----------------------------------------------------------------------

// The text in `body` after `from` up to the first of `ends`; "<none>" without `from`.
std::string textAfter(const std::string& body, const std::string& from,
                      std::initializer_list<const char*> ends) {
  const size_t at = body.find(from);
  if (at == std::string::npos) return "<none>";
  size_t end = body.size();
  for (const char* e : ends) end = std::min(end, body.find(e, at + from.size()));
  return body.substr(at + from.size(), end - at - from.size());
}

// The use policy's first deposit, card cost and opening fee (100, 10 and 2.5 for 天河 金卡, one
// of them written otherwise in each case) are read as prices are: the cost panel shows them, the
// payment is created for their exact sum and the card is opened with the first deposit. A first
// deposit the policy does not give (absent or blank), a text that names no amount payable in fen,
// or a sum that cannot be held is refused on the form before anything is sent: the notice closes
// on a form without an overlay, whose back button leaves it.
TEST_F(CardPendingOpeningTest, PolicyAmountsAreReadAsPricesAndAddedExactly) {
  struct Case {
    const char *element, *from, *text;  // no text: the element left out
    std::vector<std::string> shown;     // fee, card cost, validity, first deposit
    int64_t total;                      // the payment's total in cents
    const char* balance;                // the opening's first deposit as sent
    std::string refusal;                // empty: paid and opened
  };
  const std::string first = "首次充值“", cost = "卡费“", fee = "开卡手续费“";
  const std::string unreadable = "”无法识别，暂不能结算！";
  const std::string noDeposit = "会员卡类型“金卡”未设置首次充值金额，暂不能开卡！";
  const std::vector<std::string> plain{"￥2.50", "￥10.00", "12个月", "￥100.00"};
  const std::vector<std::string> unset{"￥2.50", "￥10.00", "12个月", "未设置"};
  const Case cases[] = {
      {"firstMinInAmt", "100", "100", plain, 11250, "100", ""},
      // The first deposit goes as the decimal the top-up sends, for the amount charged for it.
      {"firstMinInAmt", "100", "1E2", plain, 11250, "100.00", ""},
      {"transactFee", "2.5", "25E-1", plain, 11250, "100", ""},
      {"firstMinInAmt",
       "100",
       "-100",
       {"￥2.50", "￥10.00", "12个月", "价格有误"},
       0,
       "",
       first + "-100" + unreadable},
      {"transactAmtMoney",
       "10",
       "10.001",
       {"￥2.50", "价格有误", "12个月", "￥100.00"},
       0,
       "",
       cost + "10.001" + unreadable},
      {"transactFee",
       "2.5",
       "两元五角",
       {"价格有误", "￥10.00", "12个月", "￥100.00"},
       0,
       "",
       fee + "两元五角" + unreadable},
      // The largest amount the reader takes: the fees on top of it are more than can be held.
      {"firstMinInAmt",
       "100",
       "92233720368547757",
       {"￥2.50", "￥10.00", "12个月", "￥92233720368547757.00"},
       0,
       "",
       kVTTotalTooLargeRefusal},
      // No first deposit to open the card with: the back-end would refuse the opening once paid.
      {"firstMinInAmt", "100", nullptr, unset, 0, "", noDeposit},
      {"firstMinInAmt", "100", "", unset, 0, "", noDeposit},
      {"firstMinInAmt", "100", "  ", unset, 0, "", noDeposit},
  };
  rg::testing::UIDriver driver;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " +
                 (c.text ? "\"" + std::string(c.text) + "\"" : "absent"));
    auto keeping = c.text ? rg::testing::AnswerRewritingTransport::elementText(
                                transport, "qryUsePolicyDetail", c.element, c.from, c.text)
                          : rg::testing::AnswerRewritingTransport::withoutElement(
                                transport, "qryUsePolicyDetail", c.element);
    rg::net::HttpClient::shared().setTransport(keeping);
    settle = nullptr;
    const int handOvers = rg::kits::AlipayKit::shared().handOverCount();
    open(driver);
    choose(driver, 0, 0);
    EXPECT_EQ(costs(), c.shown);
    fill(kPass, kPass, "44010119900101123X", kHolder, kMobile);
    const int sent = keeping->sent();
    ASSERT_TRUE(tapConfirm(driver));
    ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
    if (!c.refusal.empty()) {
      ASSERT_NO_FATAL_FAILURE(closeNotice(driver, c.refusal));
      driver.advance(1);
      EXPECT_FALSE(alertShown(driver));
      EXPECT_TRUE(apply->huds().empty());
      EXPECT_EQ(keeping->sent(), sent);
      EXPECT_TRUE(keeping->bodies("RequestToken").empty());
      EXPECT_TRUE(keeping->bodies("CreatePayment").empty());
      EXPECT_EQ(rg::kits::AlipayKit::shared().handOverCount(), handOvers);
      auto back =
          std::dynamic_pointer_cast<Button>(driver.findByAccessibilityIdentifier("base.back"));
      ASSERT_TRUE(back);
      ASSERT_TRUE(driver.tap(back));
      driver.advance(1);
      EXPECT_TRUE(
          std::dynamic_pointer_cast<VTMemberCardListViewController>(nav->topViewController()));
      continue;
    }
    ASSERT_TRUE(driver.answerAlert("确认"));  // the text-message warning
    ASSERT_TRUE(alternate(driver, [&] { return settle != nullptr; })) << driver.describe();
    const auto tokens = keeping->bodies("RequestToken");
    const auto payments = keeping->bodies("CreatePayment");
    ASSERT_EQ(tokens.size(), 1u);
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(textAfter(tokens[0], "&amp;balance=", {"&amp;", "<"}), c.balance);
    auto total = VTMoney::fromDecimalText(textAfter(payments[0], "Total>", {"<"}));
    ASSERT_TRUE(total) << payments[0];
    EXPECT_EQ(total->cents(), c.total);
    settle(true);
    auto result = resultScreen(driver);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->isBindingSuccessfully());
    EXPECT_EQ(sandbox->cardBalanceCents(result->memberCardNum()), 10000);
    ASSERT_TRUE(alternate(driver, [] { return rg::globalWorkUnderWay() == 0; }));
  }
  rg::net::HttpClient::shared().setTransport(transport);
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

// ---- journey ----------------------------------------------------------------------------------

class CardJourneyTest : public CardApplyTest {
 protected:
  void SetUp() override {
    CardApplyTest::SetUp();
    db = rg::store::ObjectStore::open(VTAppDelegate::storeModel(), root + "/Reelgate.sqlite");
    ASSERT_TRUE(db);
    rg::store::ObjectStore::setShared(db);
    VTAlipay::sharedAlipay().reset();
    setOperator({{"RechargeTimes", "-1"}});
    cardtest::calendarOnTheSandboxesDay();
  }
  void TearDown() override {
    for (auto& a : rg::Alert::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    VTAlipay::sharedAlipay().reset();
    rg::store::ObjectStore::setShared(nullptr);
    db.reset();
    CardApplyTest::TearDown();
  }

  // The card list of the user in a fresh stack; the card opened through the password pop-up.
  std::shared_ptr<VTMemberCardManagementViewController> centreOf(rg::testing::UIDriver& driver,
                                                                 const std::string& card,
                                                                 const std::string& pass) {
    auto list = cardScreen<VTMemberCardListViewController>("VTMemberCardListViewController");
    list->setValueForKey("memberCardListResult", Value::object(cardList(driver, "testuser")));
    nav = show(driver, list);
    driver.advance(0.5);
    const auto cards = list->cards();
    int index = -1;
    for (size_t i = 0; i < cards.size(); ++i)
      if (VTMemberCard::childText(cards[i], "cardFacadeCd") == card) index = static_cast<int>(i);
    EXPECT_GE(index, 0) << card;
    if (index < 0) return nullptr;
    auto cell = list->memberCardListTableView()->cellForRowAtIndexPath({0, index / 2});
    auto slot = cell ? cell->contentView()->viewWithTag(160 + index % 2) : nullptr;
    EXPECT_TRUE(slot && driver.tap(std::dynamic_pointer_cast<Button>(slot->viewWithTag(243))));
    driver.advance(0.5);
    auto popup = list->memberVerifyController();
    EXPECT_TRUE(popup);
    if (!popup) return nullptr;
    EXPECT_EQ(popup->cardNumLabel()->text(), card);
    EXPECT_TRUE(driver.typeInto(popup->cardPassTextField(), pass));
    EXPECT_TRUE(driver.tap(popup->confirmButton()));
    EXPECT_TRUE(waitFor(driver, [&] {
      return nav->topViewController()->storyboardIdentifier() ==
             "VTMemberCardManagementViewController";
    }));
    driver.advance(1);
    return std::dynamic_pointer_cast<VTMemberCardManagementViewController>(
        nav->topViewController());
  }

  // A menu item of the centre, tapped as the user does (scrolled to when below the fold).
  bool openModule(rg::testing::UIDriver& driver,
                  const std::shared_ptr<VTMemberCardManagementViewController>& centre,
                  const std::string& title) {
    for (const auto& v : centre->view()->subviews())
      if (auto scroll = std::dynamic_pointer_cast<ScrollView>(v))
        driver.scroll(
            scroll,
            {0, title == "会员卡订单查询" || title == "会员卡积分充值查询" ? -300.0 : 300.0});
    driver.advance(1);
    if (!driver.tapText(title)) return false;
    driver.advance(1);
    return nav->topViewController() != centre;
  }
  // A card of 天河 opened on the application form with grade `grade` and the password "135790",
  // paid in the wallet and bound: its number on the result screen ("" when it did not get there).
  std::string openAndBind(rg::testing::UIDriver& driver, int grade) {
    open(driver);
    choose(driver, 0, grade);
    fill("135790", "135790", "44010119900101123X", "王五", "13600136000");
    if (!tapConfirm(driver) || !waitFor(driver, [&] { return alertShown(driver); }) ||
        !driver.answerAlert("确认"))
      return "";
    auto result = resultScreen(driver);
    if (!result) return "";
    EXPECT_TRUE(result->isBindingSuccessfully());
    return result->memberCardNum();
  }
  // The back button, to `to`.
  bool back(rg::testing::UIDriver& driver, const rg::ViewControllerPtr& to) {
    auto button =
        std::dynamic_pointer_cast<Button>(driver.findByAccessibilityIdentifier("base.back"));
    if (!button || !driver.tap(button)) return false;
    driver.advance(1);
    return nav->topViewController() == to;
  }
  // The binding screen from the card list's entry: 天河, then the card and its password.
  void bindFromTheList(rg::testing::UIDriver& driver, const std::string& card,
                       const std::string& pass) {
    auto list = cardScreen<VTMemberCardListViewController>("VTMemberCardListViewController");
    list->setValueForKey("memberCardListResult", Value::object(cardList(driver, "testuser")));
    nav = show(driver, list);
    driver.advance(0.5);
    ASSERT_TRUE(driver.tap(list->bindCardButton()));
    driver.advance(1);
    auto bind = std::dynamic_pointer_cast<VTMemberCardBindViewController>(nav->topViewController());
    ASSERT_TRUE(bind);
    ASSERT_TRUE(driver.tap(bind->cinema().button()));
    ASSERT_TRUE(waitFor(driver, [&] { return bind->cinema().loadStatus == 2; }));
    driver.advance(0.5);
    ASSERT_TRUE(driver.tapRow(bind->cinema().table, {0, 0}));
    driver.advance(0.5);
    ASSERT_EQ(bind->currentCinemaId(), std::optional<std::string>("1001"));
    bind->memberCardNumTextField()->setText(card);
    bind->memberCardPasswordTextField()->setText(pass);
    ASSERT_TRUE(driver.tap(bind->confirmButton()));
    ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
    expectAlert(driver, "会员卡绑定成功!", "返回");
    driver.advance(1);
  }
  // A ticket of the first show, the seats of row 3 at `columns` locked, paid at the checkout with
  // `card` (chosen as the last one used) and its password; the confirmation shows `balance`.
  void payTicketWith(rg::testing::UIDriver& driver, const std::string& card,
                     const std::string& pass, const std::vector<int>& columns,
                     const std::string& balance, VTTicketOrderPtr& order) {
    VTGlobal::setLastMemberCard(card);
    order = tickettest::firstShowOrder(static_cast<int>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
      (*order->lockSeats)[i]->columnId = std::to_string(columns[i]);
      (*order->lockSeats)[i]->columnNum = columns[i];
    }
    ASSERT_NO_FATAL_FAILURE(tickettest::lockSeats(driver, order, 30));
    auto config = answer(driver, [](auto h) {
      VTCinemaService::qryCinemaConfigWithCinemaId("101", "1001", std::move(h));
    });
    nav = show(driver, std::make_shared<VTBaseViewController>());
    nav->pushViewController(std::make_shared<VTBaseViewController>(), false);  // schedule
    nav->pushViewController(std::make_shared<VTBaseViewController>(), false);  // seat selection
    auto checkout = tickettest::confirmationScreen(order, config);
    ASSERT_TRUE(checkout);
    nav->pushViewController(checkout, false);
    ASSERT_TRUE(waitFor(driver, [&] {
      return checkout->paymentCard() && checkout->huds().empty();
    })) << driver.describe();
    driver.advance(1);
    EXPECT_EQ(checkout->paymentMethodLabel()->text(), "会员卡购票-尾号" + card.substr(7));
    if (card == kCountCard) ASSERT_NO_FATAL_FAILURE(ticketsACountCardPays(driver, checkout));
    ASSERT_EQ(order->ticketTypes.size(), columns.size());
    ASSERT_TRUE(driver.tap(checkout->payButton()));
    driver.advance(1);
    auto verify = checkout->memberVerifyController();
    ASSERT_TRUE(verify);
    EXPECT_EQ(verify->cardNumLabel()->text(), card);
    ASSERT_TRUE(driver.typeInto(verify->cardPassTextField(), pass));
    ASSERT_TRUE(driver.tap(verify->confirmButton()));
    ASSERT_TRUE(
        waitFor(driver, [&] { return checkout->memberConfirmViewController() != nullptr; }));
    driver.advance(1);
    auto confirm = checkout->memberConfirmViewController();
    EXPECT_EQ(confirm->cardBalanceLabel()->text(), balance);
    ASSERT_TRUE(driver.tap(confirm->confirmButton()));
    ASSERT_TRUE(waitFor(driver, [&] {
      return std::dynamic_pointer_cast<VTTicketPaidViewController>(nav->topViewController()) !=
             nullptr;
    })) << driver.describe();
    EXPECT_EQ(order->status, VTTicketOrderStatusPaid);
  }

  // The tickets moved with the steppers from the types a count card may not pay (the discount
  // types chosen first) onto one it may.
  void ticketsACountCardPays(rg::testing::UIDriver& driver,
                             const std::shared_ptr<VTTicketingViewController>& checkout) {
    if (!checkout->extends()) ASSERT_TRUE(driver.tap(checkout->extendButton()));
    driver.advance(1);
    const auto& types = checkout->ticketTypes();
    auto allowed = std::find_if(types.begin(), types.end(),
                                [](const auto& t) { return t->isAllowPayCountCard == "Y"; });
    ASSERT_NE(allowed, types.end());
    const size_t to = static_cast<size_t>(allowed - types.begin());
    auto step = [&](size_t row, int tag) {
      auto cell = checkout->ticketPriceTableView()->cellForRowAtIndexPath({0, int(row)});
      auto button = cell ? cell->contentView()->viewWithTag(tag) : nullptr;
      if (!button) return false;
      // Scrolled up into the window first when the row lies below it.
      const Rect r = button->convertRectToView(button->bounds(), nullptr);
      auto scroll = checkout->scrollView();
      if (r.maxY() > 480) scroll->setContentOffset({0, scroll->contentOffset().y + r.maxY() - 400});
      return driver.tap(button);
    };
    for (size_t i = 0; i < types.size(); ++i)
      while (i != to && types[i]->isAllowPayCountCard != "Y" && checkout->ticketTypeNums()[i] > 0) {
        ASSERT_TRUE(step(i, 243));   // minus
        ASSERT_TRUE(step(to, 244));  // plus
        driver.advance(2);           // any toast goes
      }
    for (const auto& t : checkout->order()->ticketTypes) EXPECT_TRUE(t->isAllowPayCountCard == "Y");
  }

  static constexpr const char* kCountCard = "8800000021";
  static constexpr const char* kCountPass = "135246";
  std::shared_ptr<rg::store::ObjectStore> db;
};

// The card journey against the sandbox: a stored-value card opened with the wallet and bound, a
// count card bound on the binding screen, a ticket paid with each at the checkout (the count card
// in uses), then in the stored-value card's centre the password changed, and with the new password
// a top-up, the records, the orders and the unbinding. The sandbox agrees at each step.
TEST_F(CardJourneyTest, OpenBindPayChangePasswordTopUpRecordsOrdersUnbind) {
  rg::testing::UIDriver driver;
  // Opened: 天河 金卡 with a first deposit of 100.00, bound to the account.
  const std::string card = openAndBind(driver, 0);
  ASSERT_FALSE(card.empty());
  EXPECT_EQ(sandbox->cardBalanceCents(card), 10000);

  // Bound: the count card of the same cinema (ten uses), from the card list's binding entry.
  ASSERT_NO_FATAL_FAILURE(bindFromTheList(driver, kCountCard, kCountPass));
  EXPECT_EQ(VTMemberCard::elements(cardList(driver, "testuser"), "cardRelation[]").size(), 4u);

  // Paid with the count card: two tickets take two of its uses, no money.
  VTTicketOrderPtr byUses;
  ASSERT_NO_FATAL_FAILURE(payTicketWith(driver, kCountCard, kCountPass, {1, 2}, "10", byUses));
  EXPECT_TRUE(byUses->isCountPayCard);
  EXPECT_EQ(sandbox->cardBalanceCents(kCountCard), 8 * 100);
  // Paid with the stored-value card: one ticket.
  VTTicketOrderPtr byMoney;
  ASSERT_NO_FATAL_FAILURE(payTicketWith(driver, card, "135790", {5}, "￥100.00", byMoney));
  ASSERT_TRUE(byMoney->totalPrice());
  const int64_t total = *byMoney->totalPrice();
  ASSERT_GT(total, 0);
  EXPECT_EQ(sandbox->cardBalanceCents(card), 10000 - total);

  // The centre: the password changed, and every later request of the centre carries the new one.
  auto centre = centreOf(driver, card, "135790");
  ASSERT_TRUE(centre);
  ASSERT_TRUE(openModule(driver, centre, "会员卡密码修改"));
  auto change =
      std::dynamic_pointer_cast<VTMemberCardPasswordModifyViewController>(nav->topViewController());
  ASSERT_TRUE(change);
  change->originalPasswordTextField()->setText("135790");
  change->freshPasswordTextField()->setText("951753");
  change->repeatFreshPasswordTextField()->setText("951753");
  ASSERT_TRUE(driver.tapText("确认修改"));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  expectAlert(driver, "会员卡密码修改成功!", "确认");
  driver.advance(1);
  ASSERT_EQ(nav->topViewController(), centre);
  EXPECT_EQ(centre->cardPass(), "951753");

  // Topped up by 100.00: paid by the wallet, confirmed by the poller, added once.
  const int64_t beforeTopUp = sandbox->cardBalanceCents(card);
  ASSERT_TRUE(openModule(driver, centre, "会员卡充值"));
  auto topUp = std::dynamic_pointer_cast<VTMemberCardBalanceReplenishViewController>(
      nav->topViewController());
  ASSERT_TRUE(topUp);
  ASSERT_TRUE(waitFor(driver, [&] { return topUp->minInAmtStatus() != 0; }));
  topUp->replenishSumTextField()->setText("100");
  ASSERT_TRUE(driver.tapText("确认充值"));
  ASSERT_TRUE(alternate(driver, [&] { return alertShown(driver); })) << driver.describe();
  EXPECT_EQ(frontAlert(driver).message, "充值成功！");
  ASSERT_TRUE(driver.answerAlert("返回"));
  driver.advance(10);
  EXPECT_EQ(sandbox->cardBalanceCents(card), beforeTopUp + 10000);
  ASSERT_TRUE(back(driver, centre));

  // The records: the top-up, then the opening's deposit, each with the balances of its moment
  // (the ticket paid between them shows between the deposit's balance after and the top-up's
  // balance before).
  ASSERT_TRUE(openModule(driver, centre, "会员卡积分充值查询"));
  auto records = std::dynamic_pointer_cast<VTMemberCardIntegrationReplenishQueryViewController>(
      nav->topViewController());
  ASSERT_TRUE(records);
  ASSERT_TRUE(waitFor(driver, [&] { return records->markingRecords().has_value(); }));
  driver.advance(2);
  ASSERT_TRUE(driver.tap(records->replenishRecordButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return records->rechargeRecords().has_value(); }));
  driver.advance(2);
  auto yuan = [](int64_t cents) { return VTMoney::fromCents(cents).decimalText(); };
  const struct {
    std::string amount, before, after;
  } expected[] = {{"100.00", yuan(10000 - total), yuan(20000 - total)},
                  {"100.00", "0.00", "100.00"}};
  ASSERT_EQ(records->rechargeRecords()->size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const auto& r = (*records->rechargeRecords())[i];
    EXPECT_EQ(VTCardText::attr(r, "rechargeAmt"), expected[i].amount);
    EXPECT_EQ(VTCardText::attr(r, "balanceBefore"), expected[i].before);
    EXPECT_EQ(VTCardText::attr(r, "balanceAfter"), expected[i].after);
    auto cell = records->replenishRecordDataListTableView()->cellForRowAtIndexPath({0, int(i)});
    auto shown = [&](int tag) {
      auto l = cell ? labelIn(cell->contentView(), tag) : nullptr;
      return l ? l->text() : "<none>";
    };
    EXPECT_EQ(shown(241), "￥" + expected[i].before);
    EXPECT_EQ(shown(242), "￥" + expected[i].after);
  }
  ASSERT_TRUE(back(driver, centre));

  // The orders list the ticket with the balances around it.
  ASSERT_TRUE(openModule(driver, centre, "会员卡订单查询"));
  auto orders =
      std::dynamic_pointer_cast<VTMemberCardOrderQueryViewController>(nav->topViewController());
  ASSERT_TRUE(orders);
  ASSERT_TRUE(waitFor(driver, [&] { return orders->memberCardOrderListArray().has_value(); }));
  driver.advance(1);
  // From yesterday on: the show's day stays in the range even when the screens' clock has passed
  // midnight since the ticket was bought.
  ASSERT_TRUE(driver.tap(orders->dateButton(1)));
  driver.advance(1);
  ASSERT_TRUE(driver.chooseDate(rg::dates::addDays(rg::dates::now(), -1)));
  ASSERT_TRUE(driver.tap(orders->datePanel().confirmButton));
  driver.advance(1);
  ASSERT_TRUE(driver.tap(orders->queryButton()));
  ASSERT_TRUE(waitFor(driver,
                      [&] {
                        return orders->huds().empty() && orders->memberCardOrderListArray() &&
                               !orders->memberCardOrderListArray()->empty();
                      }))
      << orders->startDateLabel()->text() << " " << *byMoney->showDate;
  driver.advance(1);
  ASSERT_EQ(orders->memberCardOrderListArray()->size(), 1u);
  auto o = orders->memberCardOrderListArray()->front();
  EXPECT_EQ(VTCardText::attr(o, "filmName"), "星际归途");
  EXPECT_EQ(VTCardText::attr(o, "showDate"), *byMoney->showDate);
  EXPECT_EQ(VTCardText::attr(o, "ticketCount"), "1");
  EXPECT_EQ(VTMoney::fromDecimalText(VTCardText::attr(o, "amt"))->cents(), total);
  EXPECT_EQ(VTCardText::attr(o, "balanceBefore"), "100.00");
  EXPECT_EQ(VTMoney::fromDecimalText(VTCardText::attr(o, "balanceAfter"))->cents(), 10000 - total);
  EXPECT_TRUE(driver.findByText("星际归途"));
  EXPECT_TRUE(driver.findByText("共1条"));
  snapshot(*driver.window(), "membercard-journey-orders");
  ASSERT_TRUE(back(driver, centre));

  // Unbound: the card leaves this account's list; the count card stays.
  ASSERT_TRUE(driver.tap(centre->unbindButton()));
  expectAlert(driver, "是否确定解绑此会员卡?", "确认");
  expectAlert(driver, "解绑成功", "返回");
  driver.advance(1);
  auto left = VTMemberCard::elements(cardList(driver, "testuser"), "cardRelation[]");
  ASSERT_EQ(left.size(), 3u);
  for (const auto& e : left) EXPECT_NE(VTMemberCard::childText(e, "cardFacadeCd"), card);
  EXPECT_EQ(sandbox->cardBalanceCents(card), beforeTopUp + 10000);
}

// A ten-use card opened here tops up on its top-up screen in steps of its grade (ten uses for
// 60.00), paid in the wallet.
TEST_F(CardJourneyTest, ACountCardOpenedHereIsToppedUpInStepsOfItsGrade) {
  rg::testing::UIDriver driver;
  const std::string card = openAndBind(driver, 2);
  ASSERT_FALSE(card.empty());
  EXPECT_EQ(VTMemberCard::attribute(apply->currentSelectedCardType(), "gradeDesc"), "十次卡");
  EXPECT_EQ(sandbox->cardBalanceCents(card), 10 * 100);  // ten uses

  auto centre = centreOf(driver, card, "135790");
  ASSERT_TRUE(centre);
  ASSERT_TRUE(openModule(driver, centre, "会员卡充值"));
  auto topUp = std::dynamic_pointer_cast<VTMemberCardBalanceReplenishViewController>(
      nav->topViewController());
  ASSERT_TRUE(topUp);
  EXPECT_EQ(cardtest::topUpByFirstRow(driver, topUp), "充值成功！");
  EXPECT_EQ(topUp->replenishPriceStr(), "60.00");
  EXPECT_EQ(sandbox->cardBalanceCents(card), 20 * 100);
}

// ---- going back before an answer ----------------------------------------------------------------

// A card screen left while the answer to one of its fetches is under way is kept until that
// answer has been handled: the refusal is still told, and then the screen goes.
class CardScreenGoneBeforeTheAnswer : public CardApplyTest,
                                      public ::testing::WithParamInterface<size_t> {
 public:
  // Each opens its screen, holds the answers to `action`, and asks.
  using Ask = rg::ViewControllerPtr (CardScreenGoneBeforeTheAnswer::*)(rg::testing::UIDriver&,
                                                                       const char* action);

  rg::ViewControllerPtr reloadCardList(rg::testing::UIDriver& driver, const char* action) {
    auto list = cardListAboveAFirstScreen(driver);
    hold(action);
    EXPECT_TRUE(driver.tap(list->refreshButton()));
    return list;
  }
  // lisi's first card, its password confirmed: its information, then its cinema's configuration.
  rg::ViewControllerPtr openFirstCard(rg::testing::UIDriver& driver, const char* action) {
    auto list = cardListAboveAFirstScreen(driver);
    auto cell = list->memberCardListTableView()->cellForRowAtIndexPath({0, 0});
    auto slot = cell ? cell->contentView()->viewWithTag(160) : nullptr;
    EXPECT_TRUE(slot && driver.tap(slot->viewWithTag(243)));
    driver.advance(0.5);
    auto popup = list->memberVerifyController();
    if (!popup) return list;
    EXPECT_TRUE(driver.typeInto(popup->cardPassTextField(), "520520"));
    hold(action);
    EXPECT_TRUE(driver.tap(popup->confirmButton()));
    driver.advance(0.5);  // the query goes 0.4 seconds after the pop-up closes
    return list;
  }
  rg::ViewControllerPtr unbindFirstCard(rg::testing::UIDriver& driver, const char* action) {
    auto centre = openCardCentre(driver, nav, 0);
    hold(action);
    EXPECT_TRUE(driver.tap(centre->unbindButton()));
    EXPECT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
    EXPECT_TRUE(driver.answerAlert("确认"));
    return centre;
  }
  rg::ViewControllerPtr chooseCinema(rg::testing::UIDriver& driver, const char* action) {
    open(driver);
    EXPECT_TRUE(driver.tap(apply->cinema().button()));
    EXPECT_TRUE(waitFor(driver, [&] { return apply->cinema().loadStatus == 2; }));
    driver.advance(0.5);
    hold(action);
    EXPECT_TRUE(driver.tapRow(apply->cinema().table, {0, 0}));
    return apply;
  }
  rg::ViewControllerPtr listGrades(rg::testing::UIDriver& driver, const char* action) {
    open(driver);
    choose(driver, 0, -1);
    hold(action);
    EXPECT_TRUE(driver.tap(apply->cardType().button()));
    return apply;
  }
  rg::ViewControllerPtr chooseGrade(rg::testing::UIDriver& driver, const char* action) {
    open(driver);
    choose(driver, 0, -1);
    EXPECT_TRUE(driver.tap(apply->cardType().button()));
    EXPECT_TRUE(waitFor(driver, [&] { return apply->cardType().loadStatus == 2; }));
    driver.advance(0.5);
    hold(action);
    EXPECT_TRUE(driver.tapRow(apply->cardType().table, {0, 0}));
    return apply;
  }
  rg::ViewControllerPtr payOpening(rg::testing::UIDriver& driver, const char* action) {
    open(driver);
    choose(driver, 0, 0);
    fill("135790", "135790", "44010119900101123X", "王五", "13600136000");
    hold(action);
    EXPECT_TRUE(tapConfirm(driver));
    EXPECT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
    EXPECT_TRUE(driver.answerAlert("确认"));  // the text-message warning
    return apply;
  }
  // The result of an opening whose binding failed, bound again by hand.
  rg::ViewControllerPtr bindOpenedCard(rg::testing::UIDriver& driver, const char* action) {
    signedIn("zhangsan", "zs123456");
    auto list = cardScreen<VTMemberCardListViewController>("VTMemberCardListViewController");
    list->setValueForKey("memberCardListResult", Value::object(cardList(driver, "zhangsan")));
    nav = show(driver, list);
    auto cinemas = answer(driver, [](auto h) {
      VTCinemaService::qrySearchSimpleCinemaWithSearchKey("L", "广州", std::move(h));
    });
    auto result =
        cardScreen<VTMemberCardApplyResultViewController>("VTMemberCardApplyResultViewController");
    result->setExt(ValueDict{{"memberCardNum", Value("8800000007")},
                             {"isBindingSuccessfully", Value(false)},
                             {"cinemaName", Value("银幕港天河影城")},
                             {"cardUserId", Value("王五")},
                             {"currentSelectedCinema", Value::object(VTMemberCard::elements(
                                                           cinemas, "cinemas.cinema[]")[0])},
                             {"memberCardPassword", Value("111111")}});
    nav->pushViewController(result, false);
    driver.advance(1);
    hold(action);
    EXPECT_TRUE(driver.tap(result->bindingConfirmButton()));
    return result;
  }

 private:
  void hold(const char* action) { sandbox->setFault(action, {rg::sandbox::Fault::Kind::Hold}); }
  std::shared_ptr<VTMemberCardListViewController> cardListAboveAFirstScreen(
      rg::testing::UIDriver& driver) {
    signedIn("lisi", "ls123456");
    auto list = cardScreen<VTMemberCardListViewController>("VTMemberCardListViewController");
    list->setValueForKey("memberCardListResult", Value::object(cardList(driver, "lisi")));
    nav = show(driver, std::make_shared<VTBaseViewController>());
    nav->pushViewController(list, false);
    driver.advance(0.5);
    return list;
  }
};

struct GoneBeforeTheAnswerCase {
  const char* name;
  const char* action;  // held, then refused
  CardScreenGoneBeforeTheAnswer::Ask ask;
  const char* alertTitle;  // the refusal's alert (with "返回" and "重试"), or none
  const char* toast;       // the refusal's toast, or none
};
const GoneBeforeTheAnswerCase kGoneBeforeTheAnswerCases[] = {
    {"CardListReload", "phoneUserCardRelationList", &CardScreenGoneBeforeTheAnswer::reloadCardList,
     "提示", nullptr},
    {"CardInformation", "qryMemberCardInfo", &CardScreenGoneBeforeTheAnswer::openFirstCard, "错误",
     nullptr},
    {"CardCinemaConfiguration", "qryCinemaConfig", &CardScreenGoneBeforeTheAnswer::openFirstCard,
     "错误", nullptr},
    {"Unbinding", "phoneUserCardUnrelation_beta", &CardScreenGoneBeforeTheAnswer::unbindFirstCard,
     "错误", nullptr},
    {"OpeningCinemaConfiguration", "qryCinemaConfig", &CardScreenGoneBeforeTheAnswer::chooseCinema,
     "错误", nullptr},
    {"OpeningGrades", "qryCreateMemberGradeList", &CardScreenGoneBeforeTheAnswer::listGrades,
     nullptr, "会员卡申请"},
    {"OpeningPolicy", "qryUsePolicyDetail", &CardScreenGoneBeforeTheAnswer::chooseGrade, nullptr,
     "会员卡申请"},
    {"OpeningPayment", "RequestToken", &CardScreenGoneBeforeTheAnswer::payOpening, "错误", nullptr},
    {"ResultBinding", "phoneUserCardRelationConditional",
     &CardScreenGoneBeforeTheAnswer::bindOpenedCard, "错误", nullptr},
};

TEST_P(CardScreenGoneBeforeTheAnswer, TheRefusalIsStillTold) {
  const GoneBeforeTheAnswerCase& c = kGoneBeforeTheAnswerCases[GetParam()];
  rg::testing::UIDriver driver;
  auto s = (this->*c.ask)(driver, c.action);
  ASSERT_TRUE(s);
  apply.reset();
  driver.advance(0.1);
  ASSERT_FALSE(alertShown(driver)) << frontAlert(driver).message;
  const auto below = nav->viewControllers().front();
  auto gone = cardtest::backThenRefused(driver, *sandbox, *nav, std::move(s), c.action);
  if (c.alertTitle) ASSERT_NO_FATAL_FAILURE(cardtest::refusalTold(driver, c.alertTitle, false));
  if (c.toast) EXPECT_TRUE(waitFor(driver, [&] { return driver.findByText(c.toast) != nullptr; }));
  EXPECT_TRUE(cardtest::letGo(driver, gone)) << "kept after its answer";
  EXPECT_EQ(nav->topViewController(), below);
  sandbox->clearFault(c.action);
}

INSTANTIATE_TEST_SUITE_P(Fetches, CardScreenGoneBeforeTheAnswer,
                         ::testing::Range<size_t>(0, std::size(kGoneBeforeTheAnswerCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kGoneBeforeTheAnswerCases[info.param].name);
                         });

}  // namespace
