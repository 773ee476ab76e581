// The card screens opened from the card centre, on the manual clock against the in-process
// sandbox: password change, details with in-place editing, the holder-data form under the
// operator settings, the top-up form's rules and its wallet payment, the records with their date
// pickers and the card-paid orders grouped by their show.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>

#include "platform/render/WindowHost.h"
#include "platform/ui/Storyboard.h"
#include "src/account/testing/AccountTestSupport.h"
#include "src/membercard/VTMemberCardBalanceReplenishViewController.h"
#include "src/membercard/VTMemberCardInfoModifyViewController.h"
#include "src/membercard/VTMemberCardInfoViewController.h"
#include "src/membercard/VTMemberCardIntegrationReplenishQueryViewController.h"
#include "src/membercard/VTMemberCardOrderQueryViewController.h"
#include "src/membercard/VTMemberCardPasswordModifyViewController.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTMemberCardService.h"
#include "src/service/VTWebServiceRequest.h"

using namespace rg;

namespace {

const std::string kCard = "8800000001", kPass = "258369";

class CardScreensTest : public accounttest::AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    VTAlipay::sharedAlipay().reset();
    // The sandbox's seed dates are relative to the real day: the screens' calendar follows it.
    rg::testing::UIDriver::clock().setWallTime(std::chrono::system_clock::now());
  }
  void TearDown() override {
    VTAlipay::sharedAlipay().reset();
    AccountTest::TearDown();
  }

  // Waits for one service answer on the manual clock.
  template <class Call>
  std::shared_ptr<VTXMLDocument> answer(Call call) {
    auto doc = std::make_shared<std::shared_ptr<VTXMLDocument>>();
    auto done = std::make_shared<bool>(false);
    call([doc, done](auto, std::shared_ptr<VTXMLDocument> d, OptError) {
      *doc = d;
      *done = true;
    });
    rg::testing::UIDriver::clock();
    EXPECT_TRUE(RunLoop::main().runUntil([done] { return *done; }, 20));
    return *doc;
  }
  // The card relation element of a card bound to the seed user.
  VTXMLElementPtr relation(const std::string& card = kCard) {
    auto doc = answer(
        [](auto h) { VTMemberCardService::memberCardRelationListWithUserName("testuser", h); });
    for (auto& e : doc->valueForKeyPath("cardRelation[]").asList().value_or(VTXMLElementList{}))
      if (VTCardText::child(e, "cardFacadeCd") == card) return e;
    // A card bound to nobody: a relation element of the same form.
    auto made = VTXMLDocument::documentWithXMLString(
        "<r><cardRelation><cardFacadeCd>" + card +
        "</cardFacadeCd><cinemaLinkId>1001</cinemaLinkId><cinemaName>银幕港天河影城</cinemaName>"
        "<cinemaId>101</cinemaId></cardRelation></r>");
    keep.push_back(made);
    return made->valueForKeyPath("cardRelation").element();
  }
  VTXMLElementPtr cardInfo(const std::string& card = kCard, const std::string& pass = kPass) {
    auto doc = answer([&](auto h) {
      VTMemberCardService::qryMemberCardInfoWithCinemaLinkId("1001", card, pass, h);
    });
    keep.push_back(doc);
    return doc ? doc->valueForKeyPath("card").element() : nullptr;
  }
  std::shared_ptr<VTXMLDocument> cinemaConfig() {
    auto doc = answer([](auto h) {
      VTWebService::asyncWebServiceCallWithRequest(
          VTWebServiceRequest::phoneRequestWithAction(
              "qryCinemaConfig", {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}),
          h);
    });
    return doc;
  }
  // A card screen with the card centre's inputs, as the root of a navigation controller under
  // a first screen (so that popping lands somewhere).
  template <class T>
  std::shared_ptr<T> open(rg::testing::UIDriver& driver, const std::string& identifier,
                          const std::string& card = kCard, const std::string& pass = kPass,
                          std::shared_ptr<VTXMLDocument> config = nullptr) {
    auto sb = Storyboard::storyboardWithName("VTMemberCardStoryboard");
    auto s = std::dynamic_pointer_cast<T>(sb->instantiateViewControllerWithIdentifier(identifier));
    EXPECT_TRUE(s) << identifier;
    s->setValueForKey("selectedCardRelationDic", Value::object(relation(card)));
    s->setValueForKey("cardPass", Value(pass));
    s->setValueForKey("memberCardDetail", Value::object(cardInfo(card, pass)));
    s->setValueForKey("cinemaConfig", Value::object(config ? config : cinemaConfig()));
    root = std::make_shared<VTBaseViewController>();
    nav = show(driver, root);
    nav->pushViewController(s, false);
    driver.settle();
    return s;
  }
  static std::string labelText(const std::shared_ptr<TableViewCell>& cell, int tag) {
    auto l =
        cell ? std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(tag)) : nullptr;
    return l ? l->text() : "<none>";
  }
  // Waits for work on worker threads and for the poller's timers together: the answers under
  // way, then half a second of the manual clock, until the condition holds.
  static bool waitFlow(rg::testing::UIDriver& driver, const std::function<bool()>& condition) {
    return driver.runUntil("the card flow's work", condition, 200, 0.5);
  }
  static bool toastShown(rg::testing::UIDriver& driver, const std::string& text) {
    for (auto& t : driver.visibleTexts())
      if (t == text) return true;
    return false;
  }

  std::vector<std::shared_ptr<VTXMLDocument>> keep;
  std::shared_ptr<VTBaseViewController> root;
  std::shared_ptr<NavigationController> nav;
};

// ---- password change ------------------------------------------------------------------------

TEST_F(CardScreensTest, PasswordChangeChecksTheFormThenRefusesAWrongOldPasswordThenChanges) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardPasswordModifyViewController>(
      driver, "VTMemberCardPasswordModifyViewController");
  EXPECT_EQ(s->title(), "会员卡密码修改");
  snapshot(*driver.window(), "member-card-password");
  struct Case {
    std::string old, fresh, repeat, message;
  } cases[] = {{"", "", "", "原密码不能为空"},
               {" ", "951753", "951753", "原密码不能为空"},
               {"x", "", "", "新密码不能为空"},
               {"x", "111111", "111111", "密码不能为空，且必须为6位不相同和不连续的数字！"},
               {"x", "654321", "654321", "密码不能为空，且必须为6位不相同和不连续的数字！"},
               {"x", "12345a", "12345a", "密码不能为空，且必须为6位不相同和不连续的数字！"},
               {"x", "951753", "", "确认密码不能为空"},
               {"x", "951753", "951753 ", "新密码与确认密码不相同"},
               {"x", "951753", "951754", "新密码与确认密码不相同"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.old + "/" + c.fresh + "/" + c.repeat);
    s->originalPasswordTextField()->setText(c.old);
    s->freshPasswordTextField()->setText(c.fresh);
    s->repeatFreshPasswordTextField()->setText(c.repeat);
    ASSERT_TRUE(driver.tapText("确认修改"));
    EXPECT_TRUE(s->huds().empty());  // nothing is sent
    expectAlert(driver, c.message, "返回");
  }

  // A wrong current password: the service refuses; "重试" starts again from a new token.
  s->originalPasswordTextField()->setText("000000");
  s->freshPasswordTextField()->setText("951753");
  s->repeatFreshPasswordTextField()->setText("951753");
  ASSERT_TRUE(driver.tapText("确认修改"));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "错误");
  EXPECT_NE(a.message.find("原密码错误"), std::string::npos) << a.message;
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_TRUE(s->huds().empty());
  s->originalPasswordTextField()->setText(kPass);
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).message, "会员卡密码修改成功!");
  ASSERT_TRUE(driver.answerAlert("确认"));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), root);
  // The card now opens with the new password only.
  EXPECT_TRUE(cardInfo(kCard, "951753"));
  EXPECT_FALSE(cardInfo(kCard, kPass));
}

// ---- details ----------------------------------------------------------------------------------

TEST_F(CardScreensTest, DetailsShowEveryRowAndSaveOnlyWhatChanged) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardInfoViewController>(driver, "VTMemberCardInfoViewController");
  EXPECT_EQ(s->title(), "会员卡详情");
  auto table = s->memberCardInfoTableView();
  ASSERT_EQ(table->numberOfRowsInSection(0), 26);
  auto rowText = [&](int row, int tag) {
    table->scrollToRowAtIndexPath({0, row}, TableViewScrollPosition::None, false);
    driver.settle();
    auto cell = table->cellForRowAtIndexPath({0, row});
    if (!cell) return std::string("<no cell>");
    if (s->modifyStatus() == 0) {
      auto area = cell->contentView()->viewWithTag(241);
      auto l = area ? std::dynamic_pointer_cast<Label>(area->viewWithTag(240)) : nullptr;
      return tag == 240 && l ? l->text() : labelText(cell, 240);
    }
    return labelText(cell, tag);
  };
  EXPECT_EQ(rowText(0, 240), kCard);
  EXPECT_EQ(rowText(1, 240), "测试用户");
  EXPECT_EQ(rowText(12, 240), "￥500.00");  // balance
  EXPECT_EQ(rowText(11, 240), "有效");      // avaiFlg
  EXPECT_EQ(rowText(13, 240), "充值型");    // type
  EXPECT_EQ(rowText(22, 240), "正常");      // state
  EXPECT_EQ(rowText(24, 240), "否");        // isCountPayCard
  EXPECT_EQ(s->showValue("sex"), "男");
  table->scrollToRowAtIndexPath({0, 0}, TableViewScrollPosition::Top, false);
  driver.settle();

  // "修改" then "保存" without a change sends nothing and returns to display.
  ASSERT_TRUE(driver.tap(s->modifyButton()));
  EXPECT_EQ(s->modifyStatus(), 1);
  EXPECT_EQ(s->modifyButton()->currentTitle(), "保存");
  EXPECT_EQ(s->memberCardInfoModifyDic()["sex"], "M");
  table->scrollToRowAtIndexPath({0, 8}, TableViewScrollPosition::None, false);
  driver.settle();
  auto sexCell = table->cellForRowAtIndexPath({0, 8});
  ASSERT_TRUE(sexCell);
  auto male = std::dynamic_pointer_cast<Button>(sexCell->contentView()->viewWithTag(241));
  ASSERT_TRUE(male);
  EXPECT_TRUE(male->isSelected());
  ASSERT_TRUE(driver.tap(s->modifyButton()));
  EXPECT_EQ(s->modifyStatus(), 0);
  EXPECT_TRUE(s->huds().empty());
  EXPECT_FALSE(alertShown(driver));

  // Typing a new birth date and saving without leaving the field: the change is sent, the card
  // information reloaded.
  ASSERT_TRUE(driver.tap(s->modifyButton()));
  table->scrollToRowAtIndexPath({0, 5}, TableViewScrollPosition::None, false);
  driver.settle();
  auto birth = std::dynamic_pointer_cast<TextField>(
      table->cellForRowAtIndexPath({0, 5})->contentView()->viewWithTag(241));
  ASSERT_TRUE(birth);
  ASSERT_TRUE(driver.tap(birth));
  birth->setText("1991-02-03");
  ASSERT_TRUE(driver.tap(s->modifyButton()));
  EXPECT_FALSE(s->huds().empty());
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).title, "成功");
  expectAlert(driver, "会员卡信息修改成功", "确定");
  ASSERT_TRUE(waitFor(driver, [&] { return s->huds().empty(); }));
  EXPECT_EQ(s->modifyStatus(), 0);
  EXPECT_EQ(s->cardText("birthdate"), "1991-02-03");
  EXPECT_EQ(s->memberCardOriginalInfoDic().at("birthdate"), "1991-02-03");
  EXPECT_EQ(cardInfo() ? VTCardText::child(cardInfo(), "sex") : "", "男");  // sent as "M"
}

// Twenty-six rows run past the bottom: the list shows its indicator as it opens, and a quick drag
// or the wheel anywhere on a row (on a value's sideways strip too) moves it.
TEST_F(CardScreensTest, DetailsShowThatTheyGoOnAndMoveUnderAQuickDragOrTheWheel) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardInfoViewController>(driver, "VTMemberCardInfoViewController");
  auto table = s->memberCardInfoTableView();
  EXPECT_GT(table->contentSize().height, table->bounds().height());
  EXPECT_TRUE(table->showsScrollIndicatorsNow());
  snapshot(*driver.window(), "member-card-details");
  driver.advance(1.5);
  EXPECT_FALSE(table->showsScrollIndicatorsNow());

  rg::render::WindowHost host(driver.window());
  host.touchBegan(250, 450);  // on the value strip of a row
  for (int i = 1; i <= 5; ++i) {
    driver.advance(0.06);
    host.touchMoved(250, 450 - 40 * i);
  }
  host.touchEnded(250, 250);
  driver.advance(0.5);
  EXPECT_NEAR(table->contentOffset().y, 200, 0.5);
  host.scroll(250, 300, 0, 120);
  driver.advance(0.5);
  EXPECT_NEAR(table->contentOffset().y, 320, 0.5);
}

TEST_F(CardScreensTest, DetailsRetryALostChangeWithTheSameToken) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardInfoViewController>(driver, "VTMemberCardInfoViewController");
  ASSERT_TRUE(driver.tap(s->modifyButton()));
  s->memberCardInfoModifyDic()["address"] = "广州市海珠区";
  // The change is made but its answer is lost.
  sandbox->setFault("modifyMemberCardInfo", {rg::sandbox::Fault::Kind::Http500});
  ASSERT_TRUE(driver.tap(s->modifyButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "提示");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_EQ(s->modifyStatus(), 1);  // still editing, the typed values kept
  EXPECT_TRUE(s->modifyButton()->isEnabled());
  const std::string token = s->memberCardInfoModifyDic()["token"];
  ASSERT_FALSE(token.empty());
  sandbox->clearFault("modifyMemberCardInfo");
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).message, "会员卡信息修改成功");
  EXPECT_EQ(s->memberCardInfoModifyDic()["token"], token);  // no new token was asked for
  ASSERT_TRUE(driver.answerAlert("确定"));
  ASSERT_TRUE(waitFor(driver, [&] { return s->huds().empty(); }));
  EXPECT_EQ(s->cardText("address"), "广州市海珠区");
}

TEST_F(CardScreensTest, DetailsOfAPointsCardWithoutSexOrMail) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardInfoViewController>(driver, "VTMemberCardInfoViewController",
                                                "8800000002", "147258");
  // upgradePolicyCd 5: the balance in points (12.50 / 0.9 × 100).
  EXPECT_EQ(s->showValue("balance"), "1388.89点");
  EXPECT_EQ(s->showValue("mailAddress"), "");
  EXPECT_EQ(s->memberCardInfoModifyDic()["sex"], "");
}

// A card without holder data of its own: its kind and state still read as the tables' texts.
TEST_F(CardScreensTest, DetailsOfACardWithoutHolderDataShowItsKindAndState) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardInfoViewController>(driver, "VTMemberCardInfoViewController",
                                                "8800000007", "111111");
  EXPECT_EQ(s->showValue("type"), "充值型");
  EXPECT_EQ(s->showValue("state"), "正常");
  EXPECT_EQ(s->showValue("balance"), "￥20.00");
}

// ---- holder data -------------------------------------------------------------------------------

TEST_F(CardScreensTest, HolderFormFollowsTheOperatorSettings) {
  struct Case {
    std::string onlyPhone, byIdCard, card, pass;
    size_t fields;
    bool idRowShown, coversShown;
  } cases[] = {{"N", "N", kCard, kPass, 6, false, false},
               {"Y", "N", kCard, kPass, 1, false, false},
               {"Y", "Y", kCard, kPass, 1, false, true},
               {"Y", "Y", "8800000002", "147258", 6, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.onlyPhone + c.byIdCard + c.card);
    setOperator({{"MBCInfoOnlyAllowModifyPhoneNum", c.onlyPhone},
                 {"ModifyMBCInfosAccordingToIDCard", c.byIdCard}});
    rg::testing::UIDriver driver;
    auto s = open<VTMemberCardInfoModifyViewController>(
        driver, "VTMemberCardInfoModifyViewController", c.card, c.pass);
    EXPECT_EQ(s->title(), "会员卡信息修改");
    EXPECT_EQ(s->textFields().size(), c.fields);
    EXPECT_EQ(!s->rowFor("idCard")->isHidden(), c.idRowShown);
    EXPECT_EQ(!s->rowFor("userId")->viewWithTag(160)->isHidden(), c.coversShown);
    EXPECT_TRUE(s->rowFor("mobilePhone")->viewWithTag(160)->isHidden());
    EXPECT_EQ(s->rowFor("mobilePhone")->frame().origin.y, c.idRowShown ? 108 : 54);
    EXPECT_EQ(s->rowsContainer()->frame().size.height,
              c.idRowShown ? 7 * 54 - 10 + 54 : 7 * 54 - 10);
  }
}

TEST_F(CardScreensTest, HolderFormChecksInOrderAndSavesWithTheSexAsALetter) {
  setOperator({{"MBCInfoOnlyAllowModifyPhoneNum", "Y"}, {"ModifyMBCInfosAccordingToIDCard", "Y"}});
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardInfoModifyViewController>(
      driver, "VTMemberCardInfoModifyViewController", "8800000002", "147258");
  auto& form = s->infoModifyDic();
  snapshot(*driver.window(), "member-card-holder-form");
  struct Case {
    std::string idCard, mobile, message;
  } cases[] = {{"", "13800138000", "身份证不能为空，且必须为15位或18位!"},
               {"4401011990010112", "13800138000", "身份证不能为空，且必须为15位或18位!"},
               {"44010119900101123x", "", "手机号码不能为空!"},
               {"440101900101123", "17012345678", ""},
               {"440101199001011234", "1380013800", "手机号码格式不正确!"},
               {"44010119900101123X", "+8613800138000", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idCard + "/" + c.mobile);
    form["idCard"] = c.idCard;
    form["mobilePhone"] = c.mobile;
    form["userId"] = "";
    form["mailAddress"] = "bad@mail";  // only the mobile number counts under this setting
    const bool ok = s->checkData();
    EXPECT_EQ(ok, c.message.empty());
    if (!c.message.empty()) expectAlert(driver, c.message, "返回");
  }
  EXPECT_FALSE(alertShown(driver));

  // Without the setting: the name and the e-mail are checked too.
  setOperator({{"MBCInfoOnlyAllowModifyPhoneNum", "N"}});
  form["mobilePhone"] = "13800138000";
  form["userId"] = " ";
  EXPECT_FALSE(s->checkData());
  expectAlert(driver, "持卡人不能为空!", "返回");
  form["userId"] = "王五";
  form["mailAddress"] = "a@nodot";
  EXPECT_FALSE(s->checkData());
  expectAlert(driver, "邮箱格式不正确!", "返回");
  form["mailAddress"] = "";
  EXPECT_TRUE(s->checkData());

  // The birth-date picker offers nothing after today and opens on today for an unreadable date.
  form["birthdate"] = "bad";
  ASSERT_TRUE(driver.tap(s->birthdateSelectButton()));
  driver.advance(1);
  EXPECT_FALSE(s->datePanel().container->isHidden());
  EXPECT_FALSE(s->saveButton()->isEnabled());
  ASSERT_TRUE(s->datePanel().datePicker->maximumDate());
  EXPECT_LE(*s->datePanel().datePicker->maximumDate(), dates::now());
  EXPECT_EQ(VTCardText::day(s->datePanel().datePicker->date()), VTCardText::day(dates::now()));
  ASSERT_TRUE(driver.chooseDate(*VTCardText::parseDay("1988-08-08")));
  ASSERT_TRUE(driver.tap(s->datePanel().confirmButton));
  driver.advance(1);
  EXPECT_EQ(s->birthdateLabel()->text(), "1988-08-08");
  EXPECT_TRUE(s->saveButton()->isEnabled());

  // A card without a sex, saved without the picker: sent as "F"; the card centre is told.
  int changes = 0;
  NotificationCenter::defaultCenter().addObserver(this, "kVTNotificationMemberCardInfoChange",
                                                  [&changes](const Notification&) { ++changes; });
  form["idCard"] = "44010119900101123X";
  s->fieldFor("mobilePhone")->setText("13900139000");
  ASSERT_TRUE(driver.tap(s->fieldFor("mobilePhone")));  // typed, save tapped while editing
  ASSERT_TRUE(driver.tap(s->saveButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).message, "会员卡信息修改成功");
  EXPECT_EQ(changes, 1);
  ASSERT_TRUE(driver.answerAlert("确定"));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), root);
  NotificationCenter::defaultCenter().removeObserver(this);
  auto info = cardInfo("8800000002", "147258");
  EXPECT_EQ(VTCardText::child(info, "sex"), "女");
  EXPECT_EQ(VTCardText::child(info, "mobilePhone"), "13900139000");
  EXPECT_EQ(VTCardText::child(info, "birthdate"), "1988-08-08");
}

// ---- top-up form ------------------------------------------------------------------------------

TEST_F(CardScreensTest, TopUpFormMinimumAndMultipleRules) {
  struct Case {
    std::string rechargeTimes, amount, message;
  } cases[] = {// No multiple rule: the policy's minimum of 100.
               {"-1", "0", "请正确输入充值金额!"},
               {"-1", "abc", "请正确输入充值金额!"},
               {"-1", "50", "充值金额不能小于\"最小充值金额\"！"},
               {"-1", "100.5", ""},
               // Multiples of 100, shown as the minimum; no minimum check.
               {"100", "250", "输入金额只能是最低限额的倍数!"},
               {"100", "300", ""},
               // Zero or absent: no multiple rule, the policy's minimum holds.
               {"", "300", ""},
               {"0", "300", ""},
               {"0", "50", "充值金额不能小于\"最小充值金额\"！"},
               // Exact cents: 0.3 is a whole multiple of 0.1.
               {"0.1", "0.3", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rechargeTimes + "/" + c.amount);
    setOperator({{"RechargeTimes", c.rechargeTimes}});
    rg::testing::UIDriver driver;
    auto s = open<VTMemberCardBalanceReplenishViewController>(
        driver, "VTMemberCardBalanceReplenishViewController");
    EXPECT_EQ(s->title(), "会员卡充值");
    ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() != 0; }));
    const double times = std::atof(c.rechargeTimes.c_str());
    EXPECT_EQ(s->minInAmtLabel()->text(),
              times > 0 ? (c.rechargeTimes == "100" ? "100.00元" : "0.10元") : "100元");
    EXPECT_EQ(s->minInAmtStatus(), times > 0 ? 2 : 1);
    EXPECT_TRUE(s->countCardReplenishPriceButton()->isHidden());
    EXPECT_FALSE(s->mobileRow()->isHidden());  // the cinema allows the top-up message
    EXPECT_EQ(s->mobileTextField()->text(), "13800138000");
    s->replenishSumTextField()->setText(c.amount);
    EXPECT_EQ(s->checkData(), c.message.empty());
    if (!c.message.empty()) expectAlert(driver, c.message, "确认");
  }
}

TEST_F(CardScreensTest, TopUpFormWithoutMessagePermissionAndAFailedPolicy) {
  setOperator({{"RechargeTimes", "-1"}});
  auto config = VTXMLDocument::documentWithXMLString(
      "<data result=\"0\"><smsIdentities><smsIdentity typeKey=\"modifyMemberCardBalance\" "
      "isAvailable=\"N\"/></smsIdentities></data>");
  rg::testing::UIDriver driver;
  // The policy query fails once: "点击重试!" and the retry button; confirming is refused.
  sandbox->setFault("qryUsePolicyDetail", {rg::sandbox::Fault::Kind::Http500});
  auto s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController", kCard, kPass, config);
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 3; }));
  EXPECT_EQ(s->minInAmtLabel()->text(), "点击重试!");
  EXPECT_FALSE(s->regetMinInAmtButton()->isHidden());
  EXPECT_TRUE(s->mobileRow()->isHidden());
  EXPECT_EQ(s->mobileTextField()->text(), "");
  s->replenishSumTextField()->setText("200");
  EXPECT_FALSE(s->checkData());
  expectAlert(driver, "请先获取最小充值金额!", "确认");
  // The retry's answer is held until its loading state has been read after the tap.
  sandbox->setFault("qryUsePolicyDetail", {.kind = rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver.tap(s->regetMinInAmtButton()));
  EXPECT_EQ(s->minInAmtStatus(), 0);
  sandbox->clearFault("qryUsePolicyDetail");
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
  EXPECT_TRUE(s->checkData());
}

TEST_F(CardScreensTest, CountCardPickerOffersUsesAndPrices) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController", "8800000021", "135246");
  EXPECT_FALSE(s->countCardReplenishPriceButton()->isHidden());
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
  EXPECT_EQ(s->minInAmtLabel()->text(), "30元  (5次)");
  ASSERT_EQ(s->countCardReplenishPriceArray().size(), 10000u);
  EXPECT_EQ(s->countCardReplenishPriceArray()[0], "30.00");
  EXPECT_EQ(s->countCardReplenishCountArray()[0], "5");
  EXPECT_EQ(s->countCardReplenishPriceArray()[2], "90.00");
  EXPECT_EQ(s->countCardReplenishCountArray()[2], "15");

  ASSERT_TRUE(driver.tap(s->countCardReplenishPriceButton()));
  driver.advance(1);
  EXPECT_FALSE(s->pickerPanel()->isHidden());
  EXPECT_FALSE(s->dismissViewControl()->isHidden());
  snapshot(*driver.window(), "member-card-top-up-count-picker");
  s->countCardReplenishPricePicker()->userSelectRow(2, 0);
  ASSERT_TRUE(driver.tapText("确定"));
  driver.advance(1);
  EXPECT_TRUE(s->pickerPanel()->isHidden());
  EXPECT_EQ(s->replenishPriceStr(), "90.00");
  EXPECT_EQ(s->replenishSumTextField()->text(), "90.00\t(15次)");
  // Turning to another row and cancelling keeps the confirmed row.
  ASSERT_TRUE(driver.tap(s->countCardReplenishPriceButton()));
  driver.advance(1);
  s->countCardReplenishPricePicker()->userSelectRow(6, 0);
  ASSERT_TRUE(driver.tap(s->dismissViewControl()));
  driver.advance(1);
  EXPECT_EQ(s->replenishPriceStr(), "90.00");
  EXPECT_TRUE(s->checkData());
}

// ---- top-up payment ---------------------------------------------------------------------------

TEST_F(CardScreensTest, TopUpPaidByTheWalletChangesTheBalanceOnceAndTellsTheCardCentre) {
  setOperator({{"RechargeTimes", "-1"}});
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController");
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
  const int64_t before = sandbox->cardBalanceCents(kCard);
  int changes = 0;
  NotificationCenter::defaultCenter().addObserver(this, "kVTNotificationMemberCardInfoChange",
                                                  [&changes](const Notification&) { ++changes; });

  // The user cancels in the wallet: back to the form, no alert, nothing charged.
  walletConfirms = false;
  s->replenishSumTextField()->setText("100");
  ASSERT_TRUE(driver.tapText("确认充值"));
  EXPECT_EQ(s->huds().size(), 1u);
  ASSERT_TRUE(waitFor(driver, [&] { return s->huds().empty() && s->paymentId() != 0; }));
  driver.advance(1);
  EXPECT_FALSE(alertShown(driver));
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before);

  // Paid: the poller confirms, the balance grows by 100.00 once, the centre is told, the text
  // message goes to the mobile number.
  walletConfirms = true;
  ASSERT_TRUE(driver.tapText("确认充值"));
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); })) << driver.describe();
  auto a = frontAlert(driver);
  EXPECT_EQ(a.message, "充值成功！");
  EXPECT_EQ(a.buttons, std::vector<std::string>{"返回"});
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before + 10000);
  EXPECT_EQ(changes, 1);
  waitFlow(driver, [&] { return !sandbox->lastMessageTo("13800138000").empty(); });
  EXPECT_NE(
      sandbox->lastMessageTo("13800138000").find("充值金额为：100 元，充值后余额为：￥600.00"),
      std::string::npos)
      << sandbox->lastMessageTo("13800138000");
  ASSERT_TRUE(driver.answerAlert("返回"));
  driver.advance(10);
  EXPECT_EQ(nav->topViewController(), s);  // the screen stays
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before + 10000);
  snapshot(*driver.window(), "member-card-top-up");
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Each wallet answer ends as its kind says. Paid, or a result the wallet cannot tell ("9000"
// without success, "8000", "6004"), goes to the payment query, which finds the top-up made once;
// a cancellation ends quietly; a failure shows the wallet's message and charges nothing.
TEST_F(CardScreensTest, TopUpWalletAnswersEachEndAsTheirKindSays) {
  setOperator({{"RechargeTimes", "-1"}});
  using Outcome = rg::kits::AlipayKit::Outcome;
  struct Case {
    const char* name;
    Outcome outcome;
    const char* message;  // nothing: no alert
    int64_t added;
  };
  const Case cases[] = {{"paid", Outcome::Service, "充值成功！", 10000},
                        {"paid without success", Outcome::PaidWithoutSuccess, "充值成功！", 10000},
                        {"processing", Outcome::Processing, "充值成功！", 10000},
                        {"unknown", Outcome::Unknown, "充值成功！", 10000},
                        {"cancelled", Outcome::Cancelled, nullptr, 0},
                        {"failed", Outcome::Failed, "订单支付失败", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rg::kits::AlipayKit::shared().setOutcome(c.outcome);
    rg::testing::UIDriver driver;
    auto s = open<VTMemberCardBalanceReplenishViewController>(
        driver, "VTMemberCardBalanceReplenishViewController");
    ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
    const int64_t before = sandbox->cardBalanceCents(kCard);
    s->replenishSumTextField()->setText("100");
    ASSERT_TRUE(driver.tapText("确认充值"));
    ASSERT_TRUE(waitFlow(driver, [&] {
      return s->paymentId() != 0 && s->huds().empty() && (!c.message || alertShown(driver));
    })) << driver.describe();
    driver.advance(10);  // nothing further comes
    if (c.message) {
      ASSERT_TRUE(alertShown(driver));
      EXPECT_EQ(frontAlert(driver).message, c.message);
      ASSERT_TRUE(driver.answerAlert("返回"));
    }
    EXPECT_FALSE(alertShown(driver));
    EXPECT_EQ(sandbox->cardBalanceCents(kCard), before + c.added);
  }
  rg::kits::AlipayKit::shared().setOutcome(Outcome::Service);
}

TEST_F(CardScreensTest, TopUpWhosePaymentCreationFailsOffersARetry) {
  setOperator({{"RechargeTimes", "-1"}});
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController");
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
  const int64_t before = sandbox->cardBalanceCents(kCard);
  sandbox->setFault("CreatePayment", {rg::sandbox::Fault::Kind::Http500});
  s->replenishSumTextField()->setText("120");
  ASSERT_TRUE(driver.tapText("确认充值"));
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); }));
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "错误");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"返回", "重试"}));
  EXPECT_TRUE(s->huds().empty());
  sandbox->clearFault("CreatePayment");
  ASSERT_TRUE(driver.answerAlert("重试"));
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).message, "充值成功！");
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before + 12000);
}

// The poller's outcomes the payment service decides. The wallet's own answer is played by the
// test (it reports paid while the payment service has not learnt of it yet); its settlement is
// held back until the test lets it through.
class TopUpPollTest : public CardScreensTest {
 protected:
  void SetUp() override {
    CardScreensTest::SetUp();
    setOperator({{"RechargeTimes", "-1"}});
    rg::kits::AlipayKit::shared().setConfirmer(
        [this](auto&&, auto&&, auto&&, std::function<void(bool)> answer) {
          settle = std::move(answer);
        });
  }
  // The top-up form with 100 handed to the wallet; the wallet then reports paid.
  std::shared_ptr<VTMemberCardBalanceReplenishViewController> topUpReportedPaid(
      rg::testing::UIDriver& driver) {
    auto s = open<VTMemberCardBalanceReplenishViewController>(
        driver, "VTMemberCardBalanceReplenishViewController");
    EXPECT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
    s->replenishSumTextField()->setText("100");
    EXPECT_TRUE(driver.tapText("确认充值"));
    EXPECT_TRUE(waitFlow(driver, [&] { return settle != nullptr; }));
    NotificationCenter::defaultCenter().post(
        AlipayTools::kPaymentResultNotification,
        Value(
            ValueDict{{"alipayResult", Value(ValueDict{{"resultStatus", Value("9000")},
                                                       {"memo", Value("")},
                                                       {"result", Value("success=\"true\"")}})}}));
    EXPECT_TRUE(driver.findByText("正在查询订单..."));
    return s;
  }
  // Sets a payment's state in the sandbox's own data, as the payment service would record it.
  void paymentState(int64_t id, int trade, int refund) {
    SQLite::Database db(this->AccountTest::root + "/sandbox.db", SQLite::OPEN_READWRITE);
    db.setBusyTimeout(5000);
    SQLite::Statement u(db, "UPDATE payments SET trade_status=?, refund_status=? WHERE id=?");
    u.bind(1, trade);
    u.bind(2, refund);
    u.bind(3, static_cast<int64_t>(id));
    ASSERT_EQ(u.exec(), 1);
  }
  std::function<void(bool)> settle;
};

// Three queries find the payment still pending: the user may ask on; the late settlement is then
// found and the card topped up once.
TEST_F(TopUpPollTest, PendingAfterThreeQueriesOffersToGoOnAndThenFindsItPaid) {
  rg::testing::UIDriver driver;
  const int64_t before = sandbox->cardBalanceCents(kCard);
  auto s = topUpReportedPaid(driver);
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); })) << driver.describe();
  auto a = frontAlert(driver);
  EXPECT_EQ(a.title, "提示");
  EXPECT_EQ(a.message, "充值状态正在查询，请继续查询或稍后到会员卡充值记录中查询！");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"稍后查询", "继续查询"}));
  EXPECT_TRUE(s->huds().empty());
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before);
  // The wallet's settlement reaches the payment service meanwhile.
  settle(true);
  ASSERT_TRUE(driver.answerAlert("继续查询"));
  EXPECT_TRUE(driver.findByText("正在查询订单..."));
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); })) << driver.describe();
  EXPECT_EQ(frontAlert(driver).message, "充值成功！");
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before + 10000);
  ASSERT_TRUE(driver.answerAlert("返回"));
  EXPECT_EQ(nav->topViewController(), s);
}

// The trade closed with its refund still under way: the refund alert; "稍后查询" leaves the screen.
// The operation refused after payment (the card's password changed meanwhile): the poller's own
// alert tells of the refund, the screen adds nothing and stays; the card keeps its balance.
TEST_F(TopUpPollTest, RefundPendingAndRefundedOutcomes) {
  rg::testing::UIDriver driver;
  const int64_t before = sandbox->cardBalanceCents(kCard);
  auto s = topUpReportedPaid(driver);
  paymentState(s->paymentId(), 1, 2);
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); })) << driver.describe();
  auto a = frontAlert(driver);
  EXPECT_EQ(a.message,
            "充值失败，退款状态正在查询中，请继续查询或稍后再检查付款账号是否收到退款！");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"稍后查询", "继续查询"}));
  ASSERT_TRUE(driver.answerAlert("稍后查询"));
  driver.advance(1);
  EXPECT_EQ(nav->topViewController(), root);
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before);

  settle = nullptr;
  rg::kits::AlipayKit::shared().setConfirmer(
      [](auto&&, auto&&, auto&&, std::function<void(bool)> answer) { answer(true); });
  s = open<VTMemberCardBalanceReplenishViewController>(
      driver, "VTMemberCardBalanceReplenishViewController");
  ASSERT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
  s->setValueForKey("cardPass", Value("000000"));
  s->replenishSumTextField()->setText("100");
  ASSERT_TRUE(driver.tapText("确认充值"));
  ASSERT_TRUE(waitFlow(driver, [&] { return alertShown(driver); })) << driver.describe();
  a = frontAlert(driver);
  EXPECT_EQ(a.title, "出错");
  EXPECT_NE(a.message.find("提示信息:"), std::string::npos) << a.message;
  EXPECT_EQ(a.buttons, std::vector<std::string>{"确认"});
  ASSERT_TRUE(driver.answerAlert("确认"));
  driver.advance(10);  // nothing further comes
  EXPECT_FALSE(alertShown(driver));
  EXPECT_TRUE(s->huds().empty());
  EXPECT_EQ(nav->topViewController(), s);
  EXPECT_EQ(sandbox->cardBalanceCents(kCard), before);
}

// ---- records ----------------------------------------------------------------------------------

TEST_F(CardScreensTest, RecordsLoadPerTabWithDatePickersBoundingEachOther) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardIntegrationReplenishQueryViewController>(
      driver, "VTMemberCardIntegrationReplenishQueryViewController");
  EXPECT_EQ(s->title(), "会员卡积分查询");
  const std::string today = VTCardText::day(dates::now());
  EXPECT_EQ(s->integrationRecordStartDateLabel()->text(), today);
  EXPECT_EQ(s->integrationRecordEndDateLabel()->text(),
            VTCardText::day(dates::now() + std::chrono::seconds(30 * 86400)));
  ASSERT_TRUE(waitFor(driver, [&] { return s->markingRecords().has_value(); }));
  EXPECT_FALSE(s->rechargeRecords());          // only the points tab loads at first
  ASSERT_EQ(s->markingRecords()->size(), 1u);  // today's points only
  auto cell = s->integrationRecordDataListTableView()->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(labelText(cell, 240), "消费积分");
  EXPECT_EQ(labelText(cell, 241), "12.00");
  EXPECT_EQ(labelText(cell, 244), today);

  // The start picker's latest date is the end date; confirming writes the label; 查询 is off
  // while the picker is open.
  ASSERT_TRUE(driver.tap(s->dateButton(false, 1)));
  driver.advance(1);
  EXPECT_FALSE(s->queryButton()->isEnabled());
  EXPECT_EQ(s->integrationRecordQueryTime(), 1);
  auto picker = s->datePanel().datePicker;
  EXPECT_EQ(VTCardText::day(*picker->maximumDate()), s->integrationRecordEndDateLabel()->text());
  EXPECT_EQ(VTCardText::day(*picker->minimumDate()).substr(4),
            today.substr(4));  // a hundred years before
  const std::string from = VTCardText::day(dates::addDays(dates::now(), -100));
  ASSERT_TRUE(driver.chooseDate(*VTCardText::parseDay(from)));
  ASSERT_TRUE(driver.tap(s->datePanel().confirmButton));
  driver.advance(1);
  EXPECT_TRUE(s->queryButton()->isEnabled());
  EXPECT_EQ(s->integrationRecordStartDateLabel()->text(), from);
  EXPECT_EQ(s->markingRecords()->size(), 1u);  // a date change reloads nothing
  ASSERT_TRUE(driver.tap(s->queryButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return s->markingRecords()->size() == 4u; }));
  driver.advance(1);  // the overlay fades
  snapshot(*driver.window(), "member-card-points-records");

  // The end picker starts no earlier than the start date.
  ASSERT_TRUE(driver.tap(s->dateButton(false, 2)));
  driver.advance(1);
  EXPECT_EQ(VTCardText::day(*picker->minimumDate()), from);
  ASSERT_TRUE(driver.tap(s->datePanel().dismissControl));
  driver.advance(1);
  EXPECT_TRUE(s->datePanel().container->isHidden());

  // The top-up tab: its own range; an empty answer toasts.
  ASSERT_TRUE(driver.tap(s->replenishRecordButton()));
  EXPECT_EQ(s->title(), "会员卡充值记录查询");
  EXPECT_TRUE(s->replenishTabActive());
  EXPECT_FALSE(s->replenishRecordButton()->isEnabled());
  ASSERT_TRUE(waitFor(driver, [&] { return s->rechargeRecords().has_value(); }));
  ASSERT_EQ(s->rechargeRecords()->size(), 1u);
  cell = s->replenishRecordDataListTableView()->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(labelText(cell, 240), "￥50.00");
  EXPECT_EQ(labelText(cell, 241), "￥450.00");
  EXPECT_EQ(labelText(cell, 242), "￥500.00");
  EXPECT_EQ(labelText(cell, 243), "5.00");
  ASSERT_TRUE(driver.tap(s->dateButton(true, 1)));
  driver.advance(1);
  ASSERT_TRUE(driver.chooseDate(dates::addDays(dates::now(), 5)));
  ASSERT_TRUE(driver.tap(s->datePanel().confirmButton));
  driver.advance(1);
  ASSERT_TRUE(driver.tap(s->queryButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return toastShown(driver, "没有充值记录信息!"); }));
  EXPECT_TRUE(s->rechargeRecords()->empty());
  driver.advance(2);  // the toast goes
  // Back to points: its list stays.
  ASSERT_TRUE(driver.tap(s->integrationButton()));
  EXPECT_EQ(s->markingRecords()->size(), 4u);
}

TEST_F(CardScreensTest, RecordsOfAPointsCardShowPoints) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardIntegrationReplenishQueryViewController>(
      driver, "VTMemberCardIntegrationReplenishQueryViewController", "8800000002", "147258");
  ASSERT_TRUE(waitFor(driver, [&] { return s->markingRecords().has_value(); }));
  ASSERT_TRUE(waitFor(driver, [&] { return toastShown(driver, "没有积分信息!"); }));
  driver.advance(2);  // the toast goes
  ASSERT_TRUE(driver.tap(s->replenishRecordButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return s->rechargeRecords().has_value(); }));
  driver.advance(2);  // the toast goes
  // The seed opening deposit is 30 days back: pick the start date before it.
  ASSERT_TRUE(driver.tap(s->dateButton(true, 1)));
  driver.advance(1);
  ASSERT_TRUE(driver.chooseDate(dates::addDays(dates::now(), -40)));
  ASSERT_TRUE(driver.tap(s->datePanel().confirmButton));
  driver.advance(1);
  ASSERT_TRUE(driver.tap(s->queryButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return s->rechargeRecords()->size() == 1u; }));
  auto cell = s->replenishRecordDataListTableView()->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(labelText(cell, 240), "12.50点");
}

// ---- card-paid orders -------------------------------------------------------------------------

TEST(CardOrderGroups, SplitByShowDayAndMinute) {
  auto doc = VTXMLDocument::documentWithXMLString(
      "<r><order filmName=\"a\" showDate=\"2026-12-14\" showTime=\"1432\"/>"
      "<order filmName=\"b\" showDate=\"2026-12-14\" showTime=\"1430\"/>"
      "<order filmName=\"c\" showDate=\"2026-12-13\" showTime=\"2359\"/>"
      "<order filmName=\"d\" showDate=\"2026-12-15\" showTime=\"0000\"/>"
      "<order filmName=\"e\" showDate=\"2026-12-14\" showTime=\"930\"/></r>");
  auto orders = doc->valueForKeyPath("order[]").asList().value();
  auto now = *dates::parse("2026-12-14 14:30:20", "yyyy-MM-dd HH:mm:ss");
  auto g = VTMemberCardOrderQueryViewController::classify(orders, now);
  auto names = [](const VTXMLElementList& l) {
    std::string s;
    for (auto& e : l) s += VTCardText::attr(e, "filmName");
    return s;
  };
  EXPECT_EQ(names(g.notOverdue), "ad");  // two minutes from now; tomorrow
  EXPECT_EQ(names(g.overdue), "bce");    // this minute; yesterday; this morning
  // Two minutes later the first one has passed too.
  g = VTMemberCardOrderQueryViewController::classify(orders, now + std::chrono::minutes(2));
  EXPECT_EQ(names(g.notOverdue), "d");
}

TEST_F(CardScreensTest, OrdersGroupedAndFoldableWithTheirDetail) {
  rg::testing::UIDriver driver;
  auto s =
      open<VTMemberCardOrderQueryViewController>(driver, "VTMemberCardOrderQueryViewController");
  EXPECT_EQ(s->title(), "会员订单查询");
  ASSERT_TRUE(waitFor(driver, [&] { return s->memberCardOrderListArray().has_value(); }));
  auto table = s->memberCardOrderListTableView();
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);  // tomorrow and in three days
  EXPECT_EQ(table->numberOfRowsInSection(1), 0);
  EXPECT_TRUE(driver.findByText("共2条"));
  EXPECT_TRUE(driver.findByText("共0条"));

  // From 30 days back: the expired ones join, the refunded one among them.
  ASSERT_TRUE(driver.tap(s->dateButton(1)));
  driver.advance(1);
  ASSERT_TRUE(driver.chooseDate(dates::addDays(dates::now(), -30)));
  ASSERT_TRUE(driver.tap(s->datePanel().confirmButton));
  driver.advance(1);
  ASSERT_TRUE(driver.tap(s->queryButton()));
  ASSERT_TRUE(waitFor(driver, [&] { return table->numberOfRowsInSection(1) == 2; }));
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);
  EXPECT_TRUE(driver.findByText("未过期"));
  EXPECT_TRUE(driver.findByText("已过期"));
  auto cell = table->cellForRowAtIndexPath({0, 0});
  EXPECT_EQ(labelText(cell, 240), "星际穿越");
  EXPECT_EQ(labelText(cell, 241), VTCardText::day(dates::addDays(dates::now(), 1)) + "   19:30");
  EXPECT_EQ(labelText(cell, 242), "￥80.00");
  driver.advance(1);  // the overlay fades
  snapshot(*driver.window(), "member-card-orders");

  // Folding 未过期 hides its rows only.
  auto header = driver.findByText("未过期");
  ASSERT_TRUE(header);
  // The section's name lies over its full-width button.
  ASSERT_TRUE(driver.tapAt(header->convertPointToView(
      {header->bounds().size.width / 2, header->bounds().size.height / 2}, nullptr)));
  driver.advance(1);
  EXPECT_EQ(s->ticketsOrdersData_notOverdue(), 1);
  auto arrow = table->headerViewForSection(0)->viewWithTag(250);
  ASSERT_TRUE(arrow);
  EXPECT_NEAR(arrow->transform().rotationAngle(), 0, 1e-9);  // back at rest
  EXPECT_NEAR(table->headerViewForSection(1)->viewWithTag(250)->transform().rotationAngle(),
              M_PI / 2, 1e-9);
  EXPECT_EQ(table->numberOfRowsInSection(0), 0);
  EXPECT_EQ(table->numberOfRowsInSection(1), 2);
  // The refunded order's detail.
  ASSERT_TRUE(driver.tapRow(table, {1, 0}));
  driver.advance(1);
  auto detail = std::dynamic_pointer_cast<VTMemberCardOrderDetailInfoViewController>(
      nav->topViewController());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->title(), "会员卡影票订单");
  auto text = [&](int tag) {
    auto l = std::dynamic_pointer_cast<Label>(detail->view()->viewWithTag(tag));
    return l ? l->text() : "<none>";
  };
  EXPECT_EQ(text(240), "侏罗纪世界");
  EXPECT_EQ(text(244), "￥35.00");
  EXPECT_EQ(text(247), "￥35.00");
  EXPECT_EQ(text(250), "已退票");
  snapshot(*driver.window(), "member-card-order-detail");
}

TEST_F(CardScreensTest, OrdersOfACardWithoutAnyShowTheEmptyGroups) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardOrderQueryViewController>(
      driver, "VTMemberCardOrderQueryViewController", "8800000002", "147258");
  ASSERT_TRUE(waitFor(driver, [&] { return toastShown(driver, "没有订单信息!"); }));
  EXPECT_FALSE(s->classifyTicketsOrdersData());
  EXPECT_EQ(driver.findAllByText("共0条").size(), 2u);
}

TEST(CardOrderAmounts, PointsCardShowsTheAmountInPoints) {
  auto doc = VTXMLDocument::documentWithXMLString(
      "<r><card><upgradePolicyCd>5</upgradePolicyCd><gradeDiscount>50</gradeDiscount></card>"
      "<card><upgradePolicyCd>1</upgradePolicyCd></card></r>");
  auto cards = doc->valueForKeyPath("card[]").asList().value();
  EXPECT_EQ(VTCardOrderAmountText("20", cards[0]), "￥20.00(40.00点)");
  EXPECT_EQ(VTCardOrderAmountText("20", cards[1]), "￥20.00");
  EXPECT_EQ(VTCardText::twoDecimals("3"), "3.00");
  EXPECT_EQ(VTCardText::twoDecimals("2.675"), "2.68");
}

}  // namespace
