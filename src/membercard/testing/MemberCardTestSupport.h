#pragma once
// Screen tests of the card section: the account fixture (sandbox in-process, wallet stand-in,
// operator settings) plus helpers to fetch answers the screens are handed and to read tables.
#include <SQLiteCpp/SQLiteCpp.h>

#include <chrono>
#include <ctime>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/TableViewCell.h"
#include "src/Utility/VTAlertPresets.h"
#include "src/account/testing/AccountTestSupport.h"
#include "src/catalogue/VTCinemaService.h"
#include "src/membercard/VTMemberCardBalanceReplenishViewController.h"
#include "src/membercard/VTMemberCardListViewController.h"
#include "src/membercard/VTMemberCardManagementViewController.h"
#include "src/membercard/VTMemberCardSupport.h"
#include "src/payment/AlipayTools.h"
#include "src/payment/VTMemberCardService.h"

namespace cardtest {

// The card screens' calendar set to noon of the real day: the sandbox dates its records by that
// day, and the minutes a test moves the clock never take the screens into the next day (with
// the real time of day they did, in the last minutes before midnight).
inline void calendarOnTheSandboxesDay() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = 12;
  local.tm_min = local.tm_sec = 0;
  local.tm_isdst = -1;
  rg::testing::UIDriver::clock().setWallTime(
      std::chrono::system_clock::from_time_t(std::mktime(&local)));
}

// The wallet's answer "paid", as it reaches the screen that handed the payment over.
inline void walletReportsPaid() {
  rg::NotificationCenter::defaultCenter().post(
      AlipayTools::kPaymentResultNotification,
      rg::Value(rg::ValueDict{
          {"alipayResult", rg::Value(rg::ValueDict{{"resultStatus", rg::Value("9000")},
                                                   {"memo", rg::Value("")},
                                                   {"result", rg::Value("success=\"true\"")}})}}));
}

// Sets a payment's state in the sandbox's own data file, as the payment service would record it.
inline void setPaymentState(const std::string& sandboxFile, int64_t id, int trade, int refund) {
  SQLite::Database db(sandboxFile, SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  SQLite::Statement u(db, "UPDATE payments SET trade_status=?, refund_status=? WHERE id=?");
  u.bind(1, trade);
  u.bind(2, refund);
  u.bind(3, id);
  ASSERT_EQ(u.exec(), 1);
}

// Goes back from `screen`, the top of `nav`, while the answer to `action` is held at the sandbox
// (the caller's reference to the screen let go), then lets that answer come refused. The screen
// as a weak reference: it is kept until the answer has been handled.
inline std::weak_ptr<rg::ViewController> backThenRefused(rg::testing::UIDriver& driver,
                                                         rg::sandbox::Sandbox& sandbox,
                                                         rg::NavigationController& nav,
                                                         rg::ViewControllerPtr screen,
                                                         const std::string& action) {
  std::weak_ptr<rg::ViewController> gone = screen;
  EXPECT_EQ(nav.topViewController(), screen);
  screen.reset();
  nav.popViewControllerAnimated(false);
  driver.settle();
  EXPECT_FALSE(gone.expired()) << "let go before its answer";
  sandbox.setFault(action, {rg::sandbox::Fault::Kind::Http500});
  return gone;
}

// The alert of a refusal shows after going back, titled `title`, with "返回" and "重试". With
// `retried`, its "重试" still asks (refused again, the alert comes back); "返回" closes it.
inline void refusalTold(rg::testing::UIDriver& driver, const std::string& title, bool retried) {
  for (int round = retried ? 0 : 1; round < 2; ++round) {
    ASSERT_TRUE(driver.runUntil([&] { return !driver.visibleAlerts().empty(); }, 30, 0.05))
        << driver.describe();
    const auto alert = driver.visibleAlerts().front();
    EXPECT_EQ(alert.title, title);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"返回", "重试"}));
    ASSERT_TRUE(driver.answerAlert(round == 0 ? "重试" : "返回"));
    driver.advance(0.5);
  }
}

// Whether nothing holds the screen any more once its answer and alerts are done (an answered
// alert keeps none of its closures), with no alert left showing.
inline bool letGo(rg::testing::UIDriver& driver, const std::weak_ptr<rg::ViewController>& gone) {
  const bool released = driver.runUntil(
      "the screen to be let go", [&] { return gone.expired(); }, 30, 0.05);
  EXPECT_TRUE(driver.visibleAlerts().empty()) << driver.visibleAlerts().front().message;
  return released;
}

class CardTest : public accounttest::AccountTest {
 protected:
  // A screen of "VTMemberCardStoryboard".
  template <class T>
  std::shared_ptr<T> cardScreen(const std::string& identifier) {
    return std::dynamic_pointer_cast<T>(rg::Storyboard::storyboardWithName("VTMemberCardStoryboard")
                                            ->instantiateViewControllerWithIdentifier(identifier));
  }
  // Runs a service call to its answer on the manual clock.
  std::shared_ptr<VTXMLDocument> answer(
      rg::testing::UIDriver& driver,
      const std::function<void(VTWebService::CompletionHandler)>& call) {
    auto done = std::make_shared<bool>(false);
    auto doc = std::make_shared<std::shared_ptr<VTXMLDocument>>();
    call([done, doc](auto, std::shared_ptr<VTXMLDocument> d, rg::OptError) {
      *doc = d;
      *done = true;
    });
    EXPECT_TRUE(waitFor(driver, [done] { return *done; }));
    return *doc;
  }
  std::shared_ptr<VTXMLDocument> cardList(rg::testing::UIDriver& driver, const std::string& user) {
    return answer(driver, [&](auto h) {
      VTMemberCardService::memberCardRelationListWithUserName(user, std::move(h));
    });
  }
  // lisi signed in, and the centre of their card at `index` pushed over the card list on `nav`
  // as the list hands it over: the card's information and its cinema's configuration fetched.
  std::shared_ptr<VTMemberCardManagementViewController> openCardCentre(
      rg::testing::UIDriver& driver, std::shared_ptr<rg::NavigationController>& nav, size_t index) {
    signedIn("lisi", "ls123456");
    auto cards = cardList(driver, "lisi");
    auto relation = VTMemberCard::elements(cards, "cardRelation[]").at(index);
    auto info = answer(driver, [&](auto h) {
      VTMemberCardService::qryMemberCardInfoWithCinemaLinkId(
          VTMemberCard::childText(relation, "cinemaLinkId"),
          VTMemberCard::childText(relation, "cardFacadeCd"), "520520", std::move(h));
    });
    auto config = answer(driver, [&](auto h) {
      VTCinemaService::qryCinemaConfigWithCinemaId(
          VTMemberCard::childText(relation, "cinemaId"),
          VTMemberCard::childText(relation, "cinemaLinkId"), std::move(h));
    });
    auto list = cardScreen<VTMemberCardListViewController>("VTMemberCardListViewController");
    list->setValueForKey("memberCardListResult", rg::Value::object(cards));
    nav = show(driver, list);
    auto centre =
        cardScreen<VTMemberCardManagementViewController>("VTMemberCardManagementViewController");
    centre->setValueForKey("selectedCardRelationDic", rg::Value::object(relation));
    centre->setValueForKey("memberCardDetail",
                           rg::Value::object(info->valueForKeyPath("card").element()));
    centre->setValueForKey("cardPass", rg::Value("520520"));
    centre->setValueForKey("cinemaConfig", rg::Value::object(config));
    nav->pushViewController(centre, false);
    driver.advance(1);
    return centre;
  }
  // Waits where manual timers and real answers take turns (the wallet, the poller, the sandbox):
  // the manual clock moves half a second at a time, once the answers under way are in.
  static bool alternate(rg::testing::UIDriver& driver, const std::function<bool()>& condition) {
    return driver.runUntil("the card screens' work", condition, 60, 0.5);
  }
  // The texts of labels tagged `tag` in the visible cells of a table, row by row.
  static std::shared_ptr<rg::Label> labelIn(const std::shared_ptr<rg::View>& v, int tag) {
    return v ? std::dynamic_pointer_cast<rg::Label>(v->viewWithTag(tag)) : nullptr;
  }
};

// A count card topped up on its top-up screen with the picker's first row, paid in the wallet
// stand-in: the message of the alert that ends it ("充值成功！" once the card was topped up).
inline std::string topUpByFirstRow(
    rg::testing::UIDriver& driver,
    const std::shared_ptr<VTMemberCardBalanceReplenishViewController>& s) {
  if (!driver.runUntil([&] { return s->minInAmtStatus() != 0; }, 30, 0.05)) return "<no policy>";
  if (!driver.tap(s->countCardReplenishPriceButton())) return "<no price button>";
  driver.advance(1);
  if (!driver.tapText("确定")) return "<no picker>";
  driver.advance(1);
  if (!driver.tapText("确认充值")) return "<no confirm button>";
  if (!driver.runUntil(
          "the top-up", [&] { return !driver.visibleAlerts().empty(); }, 60, 0.5))
    return "<no alert>";
  return driver.visibleAlerts().front().message;
}

}  // namespace cardtest
