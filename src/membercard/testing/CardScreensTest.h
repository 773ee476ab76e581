#pragma once
// The card screens' fixture: the in-process sandbox with a signed-in customer holding card
// kCard, and the screens opened from the card centre through the UI driver on the manual clock.
#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>

#include "platform/render/WindowHost.h"
#include "platform/testing/AnswerRewritingTransport.h"
#include "platform/ui/Storyboard.h"
#include "src/account/testing/AccountTestSupport.h"
#include "src/membercard/VTMemberCardBalanceReplenishViewController.h"
#include "src/membercard/VTMemberCardInfoModifyViewController.h"
#include "src/membercard/VTMemberCardInfoViewController.h"
#include "src/membercard/VTMemberCardIntegrationReplenishQueryViewController.h"
#include "src/membercard/VTMemberCardOrderQueryViewController.h"
#include "src/membercard/VTMemberCardPasswordModifyViewController.h"
#include "src/membercard/testing/MemberCardTestSupport.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTMemberCardService.h"
#include "src/service/VTWebServiceRequest.h"

namespace cardtest {

using namespace rg;

inline const std::string kCard = "8800000001", kPass = "258369";

class CardScreensTest : public accounttest::AccountTest {
 protected:
  void SetUp() override {
    AccountTest::SetUp();
    VTAlipay::sharedAlipay().reset();
    calendarOnTheSandboxesDay();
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
    // A card bound to another account: a relation element of the same form.
    auto made = VTXMLDocument::documentWithXMLString(
        "<r><cardRelation><cardFacadeCd>" + card + "</cardFacadeCd><cinemaLinkId>" + cinema.linkId +
        "</cinemaLinkId><cinemaName>" + cinema.name + "</cinemaName><cinemaId>" + cinema.id +
        "</cinemaId></cardRelation></r>");
    keep.push_back(made);
    return made->valueForKeyPath("cardRelation").element();
  }
  VTXMLElementPtr cardInfo(const std::string& card = kCard, const std::string& pass = kPass) {
    auto doc = answer([&](auto h) {
      VTMemberCardService::qryMemberCardInfoWithCinemaLinkId(cinema.linkId, card, pass, h);
    });
    keep.push_back(doc);
    return doc ? doc->valueForKeyPath("card").element() : nullptr;
  }
  std::shared_ptr<VTXMLDocument> cinemaConfig() {
    auto doc = answer([this](auto h) {
      VTWebService::asyncWebServiceCallWithRequest(
          VTWebServiceRequest::phoneRequestWithAction(
              "qryCinemaConfig", {{"cinemaId", cinema.id}, {"cinemaLinkId", cinema.linkId}}),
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
  // A row of the card details in display, brought into sight: its value as shown (in the
  // sideways strip), and its label.
  static std::shared_ptr<TableViewCell> detailsRow(rg::testing::UIDriver& driver,
                                                   VTMemberCardInfoViewController& s, int row) {
    auto table = s.memberCardInfoTableView();
    table->scrollToRowAtIndexPath({0, row}, TableViewScrollPosition::None, false);
    driver.settle();
    return table->cellForRowAtIndexPath({0, row});
  }
  static std::string detailsRowValue(rg::testing::UIDriver& driver,
                                     VTMemberCardInfoViewController& s, int row) {
    auto cell = detailsRow(driver, s, row);
    auto area = cell ? cell->contentView()->viewWithTag(241) : nullptr;
    auto l = area ? std::dynamic_pointer_cast<Label>(area->viewWithTag(240)) : nullptr;
    return l ? l->text() : "<none>";
  }
  static std::string detailsRowLabel(rg::testing::UIDriver& driver,
                                     VTMemberCardInfoViewController& s, int row) {
    return labelText(detailsRow(driver, s, row), 240);
  }
  // Confirming the top-up form is refused with `message`: no overlay stays and nothing is sent
  // for a payment.
  static void expectTopUpRefused(rg::testing::UIDriver& driver,
                                 VTMemberCardBalanceReplenishViewController& s,
                                 const rg::testing::AnswerRewritingTransport& sent,
                                 const std::string& message) {
    ASSERT_TRUE(driver.tapText("确认充值"));
    expectAlert(driver, message, "确认");
    driver.advance(1);
    EXPECT_TRUE(s.huds().empty());
    EXPECT_EQ(sent.sent("RequestToken"), 0);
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

  // The cinema of the cards the screens are opened with (the first user's cards by default).
  struct CardCinema {
    std::string id = "101", linkId = "1001", name = "银幕港天河影城";
  } cinema;
  std::vector<std::shared_ptr<VTXMLDocument>> keep;
  std::shared_ptr<VTBaseViewController> root;
  std::shared_ptr<NavigationController> nav;
};

// ---- password change ------------------------------------------------------------------------

}  // namespace cardtest
