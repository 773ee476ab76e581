#pragma once
// The goods checkout's fixture: the concession screens' fixture with the customer's steps of the
// card path (password, confirmation, alerts), a ticket paid first, and the account's holds as the
// sandbox lists them.
#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>
#include <regex>
#include <set>
#include <string>

#include "platform/kits/PopupPresenter.h"
#include "platform/testing/CaseNames.h"
#include "src/goods/VTGoodsPaidViewController.h"
#include "src/goods/testing/GoodsTestSupport.h"
#include "src/payment/VTMemberConfirmViewController.h"
#include "src/payment/VTMemberVerifyViewController.h"
#include "src/payment/VTPaymentMethodViewController.h"
#include "src/ticketing/VTTicketPaidViewController.h"
#include "src/ticketing/testing/TicketOrderTestSupport.h"

namespace goodstest {

using namespace rg;

class GoodsScreens : public GoodsTest {
 protected:
  // The popcorn set's stock (G01) at cinema 1001, written straight into the sandbox's data.
  void setStock(int64_t stock) {
    SQLite::Database data(root + "/sandbox.db", SQLite::OPEN_READWRITE);
    SQLite::Statement q(
        data, "UPDATE goods_details SET stock=? WHERE cinema_link_id='1001' AND goods_id='G01'");
    q.bind(1, stock);
    q.exec();
  }
  // The pop-up the checkout shows now, once it has come in.
  template <class T>
  std::shared_ptr<T> popup(rg::testing::UIDriver& driver,
                           const std::shared_ptr<VTGoodsPurchaseViewController>& checkout) {
    std::shared_ptr<T> p;
    EXPECT_TRUE(waitWork(driver, [&] {
      p = std::dynamic_pointer_cast<T>(PopupPresenter::popupViewController(*checkout));
      return p && checkout->huds().empty();
    })) << driver.describe();
    driver.advance(PopupPresenter::kDuration + 0.1);
    return p;
  }
  // A ticket of the first show of cinema 1001 bought at the checkout as a cash reservation: two
  // seats locked as seat selection leaves them, the confirmation screen opened by its storyboard
  // identifier above the section's root, schedule and seat selection; its paid-ticket screen.
  std::shared_ptr<VTTicketPaidViewController> paidTicket(rg::testing::UIDriver& driver) {
    auto o = tickettest::lockedOrder(driver, 2, 30);

    nav = show(driver, std::make_shared<VTBaseViewController>());
    nav->pushViewController(std::make_shared<VTBaseViewController>(), false);  // schedule
    nav->pushViewController(std::make_shared<VTBaseViewController>(), false);  // seat selection
    auto s = tickettest::confirmationScreen(o, config());
    EXPECT_TRUE(s);
    if (!s) return nullptr;
    nav->pushViewController(s, false);
    EXPECT_TRUE(waitFor(driver, [&] { return s->huds().empty() && !o->ticketTypes.empty(); }))
        << driver.describe();
    driver.advance(1);
    // The payment-method picker hands back a cash reservation.
    s->transitionPaymentMethodController();
    driver.advance(1);
    auto picker =
        std::dynamic_pointer_cast<VTPaymentMethodViewController>(nav->topViewController());
    EXPECT_TRUE(picker && picker->didSelectMethod);
    if (!picker || !picker->didSelectMethod) return nullptr;
    picker->didSelectMethod(Value(VTPaymentMethodCash), s->memberCards(), VTBookingMethodBook);
    nav->popViewControllerAnimated(false);
    EXPECT_TRUE(waitFor(driver, [&] { return s->huds().empty(); }));
    driver.advance(1);
    EXPECT_EQ(s->paymentMethodLabel()->text(), "现金订票");
    s->phoneNumTextField()->setText("13912345678");
    EXPECT_TRUE(driver.tap(s->payButton()));
    std::shared_ptr<VTTicketPaidViewController> paid;
    EXPECT_TRUE(waitWork(driver, [&] {
      paid = std::dynamic_pointer_cast<VTTicketPaidViewController>(nav->topViewController());
      return paid != nullptr;
    })) << driver.describe();
    driver.advance(1);
    EXPECT_EQ(o->status, VTTicketOrderStatusPaid);
    EXPECT_EQ(sandbox->bookingCount(), 1);
    return paid;
  }
  // Types the card password into the pop-up and confirms it.
  void enterPassword(rg::testing::UIDriver& driver,
                     const std::shared_ptr<VTGoodsPurchaseViewController>& checkout,
                     const std::string& password) {
    auto verify = popup<VTMemberVerifyViewController>(driver, checkout);
    ASSERT_TRUE(verify);
    if (!password.empty()) ASSERT_TRUE(driver.typeInto(verify->cardPassTextField(), password));
    ASSERT_TRUE(driver.tap(verify->confirmButton()));
  }
  // The checkout of `sets` popcorn sets (32.00 each with the card) at cinema 1001, paid by card
  // 8800000001 with its card prices loaded, confirmed from `catalogue`, which is opened first
  // when there is none.
  std::shared_ptr<VTGoodsPurchaseViewController> popcornCheckout(
      rg::testing::UIDriver& driver, std::shared_ptr<VTGoodsViewController>& catalogue,
      int sets = 1) {
    VTGlobal::setLastMemberCard("8800000001");
    if (!catalogue) {
      catalogue = openCatalogue(driver, config());
      choose(driver, catalogue, {0, 0}, sets);
    }
    auto checkout = toCheckout(driver, catalogue);
    EXPECT_TRUE(checkout);
    if (!checkout) return nullptr;
    EXPECT_TRUE(waitWork(driver, [&] { return checkout->posHoldPrice().has_value(); }));
    driver.advance(0.5);
    return checkout;
  }
  // Goes the card path of the checkout as the customer does: types the password of card
  // 8800000001 (`password`) into the password pop-up and confirms the confirmation pop-up
  // whenever one comes in, and hands every alert to `onAlert`, which answers it and says whether
  // to go on. The paid screen once it is on top; none when `onAlert` stopped, or once `until`
  // holds.
  std::shared_ptr<VTGoodsPaidViewController> payByCard(
      rg::testing::UIDriver& driver, const std::shared_ptr<VTGoodsPurchaseViewController>& checkout,
      const std::function<bool(const rg::testing::AlertInfo&)>& onAlert,
      const std::function<bool()>& until = {}, const std::string& password = "258369") {
    for (int step = 0; step < 12; ++step) {
      std::shared_ptr<VTGoodsPaidViewController> paid;
      std::shared_ptr<ViewController> shown;
      bool stop = false;
      const bool came = waitWork(driver, [&] {
        paid = std::dynamic_pointer_cast<VTGoodsPaidViewController>(nav->topViewController());
        shown = PopupPresenter::popupViewController(*checkout);
        stop = until && until();
        return stop || paid || alertShown(driver) || (shown && checkout->huds().empty());
      });
      EXPECT_TRUE(came) << driver.describe();
      if (!came || stop) return nullptr;
      if (paid) return paid;
      if (alertShown(driver)) {
        if (!onAlert(frontAlert(driver))) return nullptr;
        continue;
      }
      driver.advance(PopupPresenter::kDuration + 0.1);
      if (std::dynamic_pointer_cast<VTMemberVerifyViewController>(shown)) {
        enterPassword(driver, checkout, password);
      } else if (auto confirm = std::dynamic_pointer_cast<VTMemberConfirmViewController>(shown)) {
        EXPECT_TRUE(driver.tap(confirm->confirmButton()));
      }
    }
    ADD_FAILURE() << "no paid screen: " << driver.describe();
    return nullptr;
  }
  // The numbers of the account's holds, as the sandbox lists them.
  std::set<std::string> holdIds() {
    auto doc = phone("qryUserPosHoldOrder", {{"phoneUserName", "testuser"}});
    const std::string xml = doc ? doc->XMLData() : "";
    static const std::regex id("<holdDetail [^>]*\\bid=\"([^\"]*)\"");
    std::set<std::string> ids;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), id); it != std::sregex_iterator();
         ++it)
      ids.insert((*it)[1]);
    return ids;
  }
};

// The notice that a hold of unknown outcome is sent again as it was, for the popcorn set of card
// 8800000001 at cinema 1001.
inline constexpr const char* kRetriedAsSent =
    "上次的会员卡支付结果未知。为免重复扣款，将按上次的订单（银幕港天河影城，会员卡尾号001，共￥32."
    "00）重试，之后所做的修改不计入。";
// The notice that such a hold cannot be sent again, for the same set and card.
inline constexpr const char* kCannotRetry =
    "上次的会员卡支付结果未知，可能已扣款（银幕港天河影城，会员卡尾号001，共￥32.00），但无法按上次"
    "的订单重试确认。继续购买将重新下单扣款，可先到用户订单中查看。";

// The notice that such a hold waits until the device can keep records again (its store cannot be
// opened, or the credential store is busy): nothing is sent, nothing bought anew.
inline constexpr const char* kWaitsForRecords =
    "上次的会员卡支付（银幕港天河影城，会员卡尾号001，共￥32."
    "00）尚待确认。本机现在无法保存支付记录，"
    "待本机可以保存记录后将先确认这笔支付，不会重复扣款；在此之前暂不能购买卖品。";

inline const rg::sandbox::Fault kDrop{rg::sandbox::Fault::Kind::DropAnswer, 0, {}};
inline const rg::sandbox::Fault k500{rg::sandbox::Fault::Kind::Http500, 0, {}};

using rg::testing::testNameOf;  // "hold HTTP 500" → "HoldHTTP500"

}  // namespace goodstest
