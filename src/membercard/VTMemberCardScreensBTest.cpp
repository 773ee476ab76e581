// The card screens opened from the card centre, on the manual clock against the in-process
// sandbox: password change, details with in-place editing, the holder-data form under the
// operator settings, the records with their date pickers and the card-paid orders grouped by
// their show. The top-up: VTMemberCardTopUpTest.cpp.
#include "platform/kits/standins/testing/AnalyticsLog.h"
#include "src/membercard/testing/CardScreensTest.h"

using namespace cardtest;

namespace {

// ---- analytics --------------------------------------------------------------------------------

// The kinds of the analytics lines about `page` from line `from` of the log on.
std::vector<std::string> pageLines(const std::string& page, size_t from) {
  const auto records = kits::testsupport::analyticsRecords();
  std::vector<std::string> kinds;
  for (size_t n = from; n < records.size(); ++n)
    if (records[n].name == page) kinds.push_back(records[n].kind);
  return kinds;
}

size_t analyticsLineCount() { return kits::testsupport::analyticsRecords().size(); }

// Whether `page` has come up as a person waits for it before going back: what it loads has
// arrived (no loading overlay on it, no spinner turning) and what that answer told (a toast over
// the window, which takes every touch while shown) has gone.
bool cameUp(rg::testing::UIDriver& driver, const ViewControllerPtr& page) {
  if (auto base = std::dynamic_pointer_cast<VTBaseViewController>(page);
      base && !base->huds().empty())
    return false;
  if (driver.findFirst<ActivityIndicator>([](ActivityIndicator& a) { return a.isAnimating(); }))
    return false;
  return driver.visibleOverlays().empty();
}

// Every screen the card centre opens (and the order detail its order list opens) reports its page
// under its class name when it comes on screen, and ends it when the customer goes back.
TEST_F(CardScreensTest, ScreensOfTheCardCentreReportTheirPagesUnderTheirClassNames) {
  const std::string pages[] = {"VTMemberCardPasswordModifyViewController",
                               "VTMemberCardInfoViewController",
                               "VTMemberCardInfoModifyViewController",
                               "VTMemberCardBalanceReplenishViewController",
                               "VTMemberCardIntegrationReplenishQueryViewController",
                               "VTMemberCardOrderQueryViewController",
                               "VTMemberCardOrderDetailInfoViewController"};
  for (const auto& page : pages) {
    SCOPED_TRACE(page);
    rg::testing::UIDriver driver;
    const size_t from = analyticsLineCount();
    ViewControllerPtr shown;
    if (page == "VTMemberCardOrderDetailInfoViewController") {
      // Reached from the order list's first order.
      auto list = open<VTMemberCardOrderQueryViewController>(
          driver, "VTMemberCardOrderQueryViewController");
      ASSERT_TRUE(waitFor(driver, [&] { return list->memberCardOrderListArray().has_value(); }));
      driver.advance(1);
      ASSERT_TRUE(driver.tapRow(list->memberCardOrderListTableView(), {0, 0}));
      driver.advance(1);
      shown = nav->topViewController();
      ASSERT_EQ(shown->storyboardIdentifier(), page);
    } else {
      shown = open<ViewController>(driver, page);
      ASSERT_EQ(nav->topViewController(), shown);
      driver.advance(1);
    }
    EXPECT_EQ(pageLines(page, from), std::vector<std::string>{"page_begin"});
    ASSERT_TRUE(driver.runUntil("the page to come up", [&] { return cameUp(driver, shown); }));
    auto back =
        std::dynamic_pointer_cast<Button>(driver.findByAccessibilityIdentifier("base.back"));
    ASSERT_TRUE(back);
    ASSERT_TRUE(driver.tap(back));
    driver.advance(1);
    EXPECT_NE(nav->topViewController(), shown);
    EXPECT_EQ(pageLines(page, from), (std::vector<std::string>{"page_begin", "page_end"}));
  }
}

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
               {"x", "1１1１1１", "1１1１1１", "密码不能为空，且必须为6位不相同和不连续的数字！"},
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
  auto value = [&](int row) { return detailsRowValue(driver, *s, row); };
  EXPECT_EQ(value(0), kCard);
  EXPECT_EQ(value(1), "测试用户");
  EXPECT_EQ(value(12), "￥500.00");  // balance
  EXPECT_EQ(value(11), "有效");      // avaiFlg
  EXPECT_EQ(value(13), "充值型");    // type
  EXPECT_EQ(value(22), "正常");      // state
  EXPECT_EQ(value(24), "否");        // isCountPayCard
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
  // Held while the overlay is read: an answer within the tap would take it away.
  sandbox->setFault("modifyMemberCardInfo", {.kind = rg::sandbox::Fault::Kind::Hold});
  ASSERT_TRUE(driver.tap(s->modifyButton()));
  EXPECT_FALSE(s->huds().empty());
  sandbox->clearFault("modifyMemberCardInfo");
  ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); }));
  EXPECT_EQ(frontAlert(driver).title, "成功");
  expectAlert(driver, "会员卡信息修改成功", "确定");
  ASSERT_TRUE(waitFor(driver, [&] { return s->huds().empty(); }));
  EXPECT_EQ(s->modifyStatus(), 0);
  EXPECT_EQ(s->cardText("birthdate"), "1991-02-03");
  EXPECT_EQ(s->memberCardOriginalInfoDic().at("birthdate"), "1991-02-03");
  EXPECT_EQ(cardInfo() ? VTCardText::child(cardInfo(), "sex") : "", "男");  // sent as "M"
}

// The details count the card's top-ups: its opening deposit and the top-ups after it.
// The two sex actions mark their sender selected, whatever the other button shows.
TEST_F(CardScreensTest, DetailsSexActionsMarkTheirSenderSelected) {
  rg::testing::UIDriver driver;
  auto s = open<VTMemberCardInfoViewController>(driver, "VTMemberCardInfoViewController");
  auto male = std::make_shared<Button>(Rect{0, 0, 50, 30});
  auto female = std::make_shared<Button>(Rect{60, 0, 50, 30});
  s->selectSexForMale(male);
  EXPECT_TRUE(male->isSelected());
  EXPECT_FALSE(female->isSelected());
  s->selectSexForFemale(female);
  EXPECT_TRUE(female->isSelected());
}

TEST_F(CardScreensTest, DetailsCountTheCardsTopUps) {
  struct Case {
    const char *name, *card, *pass, *topUps;
  };
  const Case cases[] = {{"an opening deposit and three top-ups", kCard.c_str(), kPass.c_str(), "4"},
                        {"an opening deposit only", "8800000007", "111111", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rg::testing::UIDriver driver;
    auto s = open<VTMemberCardInfoViewController>(driver, "VTMemberCardInfoViewController", c.card,
                                                  c.pass);
    EXPECT_EQ(detailsRowLabel(driver, *s, 16), "充值次数");
    EXPECT_EQ(detailsRowValue(driver, *s, 16), c.topUps);
    if (std::string(c.card) == kCard) snapshot(*driver.window(), "member-card-details-top-ups");
  }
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

// Each picker panel slides in from the top over 0.6 seconds by its own operation; cancelling
// closes it without a change and gives the save button back.
TEST_F(CardScreensTest, HolderFormPickersOpenAndCancelByTheirOwnOperations) {
  rg::testing::UIDriver driver;
  auto s =
      open<VTMemberCardInfoModifyViewController>(driver, "VTMemberCardInfoModifyViewController");
  const std::string birthdate = s->infoModifyDic()["birthdate"], sex = s->infoModifyDic()["sex"];
  struct Case {
    const char* name;
    std::function<void()> show, cancel;
    std::function<std::shared_ptr<View>()> panel;
  } cases[] = {
      {"date", [&] { s->showDatePicker(); }, [&] { s->onCancelDatePickClick(); },
       [&] { return s->datePanel().container; }},
      {"sex", [&] { s->showSexPicker(); }, [&] { s->onCancelSexPickClick(); },
       [&] { return s->sexPickerView(); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto panel = c.panel();
    ASSERT_TRUE(panel->isHidden());
    c.show();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_FALSE(s->datePanel().dismissControl->isHidden());
    auto slide = panel->layer().activeTransition();
    ASSERT_TRUE(slide);
    EXPECT_EQ(slide->type, TransitionType::Push);
    EXPECT_EQ(slide->subtype, TransitionSubtype::FromTop);
    EXPECT_EQ(slide->duration, 0.6);
    driver.advance(1);
    s->saveButton()->setEnabled(false);  // as the picker's button leaves it
    c.cancel();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(s->datePanel().dismissControl->isHidden());
    EXPECT_TRUE(s->saveButton()->isEnabled());
    driver.advance(1);
  }
  EXPECT_EQ(s->infoModifyDic()["birthdate"], birthdate);
  EXPECT_EQ(s->infoModifyDic()["sex"], sex);
}

// A person turns the birth date and the sex in their pickers: the birth-date wheels by the mouse
// wheel, a drag and a tap on a row, never past today; the sex by a tap on its other row.
// Confirming writes what was turned into the form.
TEST_F(CardScreensTest, HolderFormBirthDateAndSexAreTurnedByAPersonsHand) {
  rg::testing::UIDriver driver;
  auto s =
      open<VTMemberCardInfoModifyViewController>(driver, "VTMemberCardInfoModifyViewController");
  auto& form = s->infoModifyDic();
  form["birthdate"] = "1990-05-20";
  ASSERT_TRUE(driver.tap(s->birthdateSelectButton()));
  driver.advance(1);
  auto wheels = s->datePanel().datePicker->pickerView();
  ASSERT_TRUE(driver.wheel(wheels->wheelForComponent(0), -2));  // two years back
  driver.advance(0.5);
  ASSERT_TRUE(driver.drag(wheels->wheelForComponent(1), {0, 64}));  // two months back
  driver.advance(0.5);
  ASSERT_TRUE(driver.tap(wheels->viewForRow(20, 2)));  // the 21st, below the 20th
  driver.advance(0.5);
  snapshot(*driver.window(), "member-card-holder-birth-date");
  ASSERT_TRUE(driver.tap(s->datePanel().confirmButton));
  driver.advance(1);
  EXPECT_EQ(s->birthdateLabel()->text(), "1988-03-21");
  EXPECT_EQ(form["birthdate"], "1988-03-21");

  // Opened on today: a later day rolls back to it.
  form["birthdate"] = "";
  ASSERT_TRUE(driver.tap(s->birthdateSelectButton()));
  driver.advance(1);
  const std::string today = VTCardText::day(dates::now());
  ASSERT_TRUE(driver.wheel(wheels->wheelForComponent(2), 1));
  ASSERT_TRUE(driver.wheel(wheels->wheelForComponent(1), 1));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tap(s->datePanel().confirmButton));
  driver.advance(1);
  EXPECT_EQ(s->birthdateLabel()->text(), today);

  // The sex: the picker opens on the form's, a tap on the other row, confirmed.
  const std::string sex = form["sex"] == "女" ? "女" : "男", other = sex == "女" ? "男" : "女";
  ASSERT_TRUE(driver.tap(s->sexSelectButton()));
  driver.advance(1);
  EXPECT_EQ(s->sexPicker()->selectedRowInComponent(0), sex == "女" ? 1 : 0);
  ASSERT_TRUE(driver.tap(s->sexPicker()->viewForRow(other == "女" ? 1 : 0, 0)));
  driver.advance(0.5);
  ASSERT_TRUE(driver.tapText("确定"));
  driver.advance(1);
  EXPECT_TRUE(s->sexPickerView()->isHidden());
  EXPECT_EQ(s->sexLabel()->text(), other);
  EXPECT_EQ(form["sex"], other);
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

// ---- going back before an answer ----------------------------------------------------------------

// A screen of the card centre left while the answer to one of its fetches is under way is kept
// until that answer has been handled: the refusal is still told (or set on its views), and then
// the screen goes. Details and the holder-data form keep it for their alerts' "重试" too.
struct GoneBeforeTheAnswerCase {
  const char* name;
  const char* identifier;  // the screen
  const char* action;      // held, then refused
  // Starts the fetch on the open screen (a fetch of its loading needs nothing).
  std::function<void(rg::testing::UIDriver&, ViewController&)> ask;
  const char* alertTitle;  // the refusal's alert; none: told on the screen's policy label
  bool retried;            // the alert's "重试" still asks after going back
};

void typeNewPassword(rg::testing::UIDriver& driver, ViewController& screen) {
  auto& s = dynamic_cast<VTMemberCardPasswordModifyViewController&>(screen);
  s.originalPasswordTextField()->setText(kPass);
  s.freshPasswordTextField()->setText("951753");
  s.repeatFreshPasswordTextField()->setText("951753");
  ASSERT_TRUE(driver.tapText("确认修改"));
}
void saveChangedAddress(rg::testing::UIDriver& driver, ViewController& screen) {
  auto& s = dynamic_cast<VTMemberCardInfoViewController&>(screen);
  ASSERT_TRUE(driver.tap(s.modifyButton()));
  s.memberCardInfoModifyDic()["address"] = "广州市海珠区";
  ASSERT_TRUE(driver.tap(s.modifyButton()));
}
// Saved: the details load the card's information again.
void saveThenReload(rg::testing::UIDriver& driver, ViewController& screen) {
  ASSERT_NO_FATAL_FAILURE(saveChangedAddress(driver, screen));
  ASSERT_TRUE(driver.runUntil([&] { return !driver.visibleAlerts().empty(); }, 30, 0.05));
  EXPECT_EQ(driver.visibleAlerts().front().message, "会员卡信息修改成功");
  ASSERT_TRUE(driver.answerAlert("确定"));
}
void saveHolderData(rg::testing::UIDriver& driver, ViewController& screen) {
  auto& s = dynamic_cast<VTMemberCardInfoModifyViewController&>(screen);
  auto& form = s.infoModifyDic();
  form["idCard"] = "44010119900101123X";
  form["mobilePhone"] = "13800138000";
  form["userId"] = "王五";
  form["mailAddress"] = "";
  ASSERT_TRUE(driver.tap(s.saveButton()));
}
void confirmTopUp(rg::testing::UIDriver& driver, ViewController& screen) {
  auto& s = dynamic_cast<VTMemberCardBalanceReplenishViewController&>(screen);
  ASSERT_TRUE(driver.runUntil([&] { return s.minInAmtStatus() == 1; }, 30, 0.05));
  s.replenishSumTextField()->setText("120");
  ASSERT_TRUE(driver.tapText("确认充值"));
}

const GoneBeforeTheAnswerCase kGoneBeforeTheAnswerCases[] = {
    {"PasswordChangeToken", "VTMemberCardPasswordModifyViewController", "getToken", typeNewPassword,
     "错误", false},
    {"DetailsToken", "VTMemberCardInfoViewController", "getToken", saveChangedAddress, "错误",
     true},
    {"DetailsChange", "VTMemberCardInfoViewController", "modifyMemberCardInfo", saveChangedAddress,
     "提示", true},
    {"DetailsReload", "VTMemberCardInfoViewController", "qryMemberCardInfo", saveThenReload, "错误",
     true},
    {"HolderDataToken", "VTMemberCardInfoModifyViewController", "getToken", saveHolderData, "错误",
     true},
    {"HolderDataChange", "VTMemberCardInfoModifyViewController", "modifyMemberCardInfo",
     saveHolderData, "提示", true},
    {"TopUpPolicy", "VTMemberCardBalanceReplenishViewController", "qryUsePolicyDetail", nullptr,
     nullptr, false},
    {"TopUpPayment", "VTMemberCardBalanceReplenishViewController", "CreatePayment", confirmTopUp,
     "错误", false},
};

class CardScreenGoneBeforeTheAnswer : public CardScreensTest,
                                      public ::testing::WithParamInterface<size_t> {};

TEST_P(CardScreenGoneBeforeTheAnswer, TheRefusalIsStillHandled) {
  const GoneBeforeTheAnswerCase& c = kGoneBeforeTheAnswerCases[GetParam()];
  setOperator({{"RechargeTimes", "-1"}});
  rg::testing::UIDriver driver;
  const rg::sandbox::Fault hold{rg::sandbox::Fault::Kind::Hold};
  if (!c.ask) sandbox->setFault(c.action, hold);  // asked as the screen loads
  auto s = open<ViewController>(driver, c.identifier);
  ASSERT_TRUE(s);
  if (c.ask) {
    sandbox->setFault(c.action, hold);
    ASSERT_NO_FATAL_FAILURE(c.ask(driver, *s));
  }
  driver.advance(0.1);
  ASSERT_FALSE(alertShown(driver)) << frontAlert(driver).message;
  std::shared_ptr<Label> policy;
  if (auto topUp = std::dynamic_pointer_cast<VTMemberCardBalanceReplenishViewController>(s))
    policy = topUp->minInAmtLabel();
  auto gone = backThenRefused(driver, *sandbox, *nav, std::move(s), c.action);
  if (c.alertTitle)
    ASSERT_NO_FATAL_FAILURE(refusalTold(driver, c.alertTitle, c.retried));
  else
    EXPECT_TRUE(waitFor(driver, [&] { return policy->text() == "点击重试!"; }));
  EXPECT_TRUE(letGo(driver, gone)) << "kept after its answer";
  EXPECT_EQ(nav->topViewController(), root);
  sandbox->clearFault(c.action);
}

INSTANTIATE_TEST_SUITE_P(Fetches, CardScreenGoneBeforeTheAnswer,
                         ::testing::Range<size_t>(0, std::size(kGoneBeforeTheAnswerCases)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return std::string(kGoneBeforeTheAnswerCases[info.param].name);
                         });

}  // namespace
