// The five payers of a wallet payment (ticket, goods, make-up, card opening, top-up), each on its
// own screen through the driver on the manual clock against the sandbox, when the payment service
// creates a payment but answers without an id (none, or 0): the payer shows the error with its
// retry, the wallet is handed nothing and no payment query starts; the retry, once the service
// answers whole again, hands the payment to the wallet.
#include "platform/testing/AnswerRewritingTransport.h"
#include "src/goods/testing/GoodsTestSupport.h"
#include "src/membercard/VTMemberCardApplyViewController.h"
#include "src/membercard/testing/CardScreensTest.h"
#include "src/payment/VTMakeUpBalanceViewController.h"
#include "src/payment/VTPaymentMethodViewController.h"
#include "src/ticketing/testing/TicketOrderTestSupport.h"

using namespace rg;

namespace {

// A payer on screen, one tap (or two) from paying.
struct Payer {
  std::shared_ptr<VTBaseViewController> screen;
  std::function<bool()> pay;
};

class Payers : public goodstest::GoodsTest {
 protected:
  // A service answer, waited for on the manual clock.
  template <class Call>
  std::shared_ptr<VTXMLDocument> answerOf(rg::testing::UIDriver& driver, Call call) {
    auto answer = std::make_shared<std::optional<std::shared_ptr<VTXMLDocument>>>();
    call([answer](auto, std::shared_ptr<VTXMLDocument> d, OptError) { *answer = d; });
    EXPECT_TRUE(waitFor(driver, [answer] { return answer->has_value(); }));
    EXPECT_TRUE(answer->value_or(nullptr));
    keep.push_back(answer->value_or(nullptr));
    return answer->value_or(nullptr);
  }
  template <class T>
  std::shared_ptr<T> pushed(rg::testing::UIDriver& driver, std::shared_ptr<T> screen) {
    nav = show(driver, std::make_shared<VTBaseViewController>());
    nav->pushViewController(screen, false);
    driver.advance(1);
    return screen;
  }
  template <class T>
  static std::shared_ptr<T> cardScreen(const std::string& identifier) {
    return std::dynamic_pointer_cast<T>(Storyboard::storyboardWithName("VTMemberCardStoryboard")
                                            ->instantiateViewControllerWithIdentifier(identifier));
  }

 public:
  // The confirmation of a locked seat at a cinema that offers the wallet, chosen in the picker.
  Payer ticket(rg::testing::UIDriver& driver) {
    auto o = tickettest::lockedOrder(driver, 1, 30);
    auto s = pushed(
        driver, tickettest::confirmationScreen(
                    o, phone("qryCinemaConfig", {{"cinemaId", "102"}, {"cinemaLinkId", "1002"}})));
    EXPECT_TRUE(driver.tap(s->paymentMethodButton()));
    std::shared_ptr<VTPaymentMethodViewController> picker;
    EXPECT_TRUE(waitFor(driver, [&] {
      picker = std::dynamic_pointer_cast<VTPaymentMethodViewController>(nav->topViewController());
      // its card list loaded, and slid in: a tap while it slides reaches nothing
      return picker && picker->huds().empty() && !nav->isTransitioning();
    }));
    EXPECT_TRUE(picker && driver.tapRow(picker->paymentTableView(), {0, 0}));  // the wallet's
    EXPECT_TRUE(picker && driver.tap(picker->confirmButton())) << driver.describe();
    EXPECT_TRUE(waitFor(driver, [&] {
      return nav->topViewController() == s && s->huds().empty() && !o->ticketTypes.empty();
    })) << driver.describe();
    driver.advance(1);
    return {s, [&driver, s] { return driver.tap(s->payButton()); }};
  }
  // The goods checkout of one item, paid with the wallet.
  Payer goods(rg::testing::UIDriver& driver) {
    auto catalogue = openCatalogue(driver, config({{"ALI"}}));
    choose(driver, catalogue, {0, 0}, 1);
    auto checkout = toCheckout(driver, catalogue);
    return {checkout, [&driver, checkout] { return driver.tap(checkout->confirmButton()); }};
  }
  // What the vouchers of a ticket leave to pay, paid with the wallet.
  Payer makeUp(rg::testing::UIDriver& driver) {
    auto o = tickettest::firstShowOrder(1);
    auto type = std::make_shared<VTTicketType>();
    type->name = "普通票";
    type->price = 4500;
    o->ticketTypes = {type};
    auto s = std::make_shared<VTMakeUpBalanceViewController>();
    s->setValueForKey("order", Value::object(o));
    s->setValueForKey("balanceObj",
                      Value::object(VTXMLDocument::documentWithXMLString(
                          "<data><voucherTicketBalances><voucherTicketBalances "
                          "ticketBalance=\"12.5\"/></voucherTicketBalances></data>")));
    pushed(driver, s);
    EXPECT_TRUE(waitFor(driver, [&] { return s->huds().empty(); }));
    return {s, [&driver] { return driver.tapText("确认支付"); }};
  }
  // A card opened at the first cinema of the city in its first grade, the holder form filled;
  // the cinema's text-message notice is confirmed.
  Payer cardOpening(rg::testing::UIDriver& driver) {
    auto s = pushed(driver,
                    cardScreen<VTMemberCardApplyViewController>("VTMemberCardApplyViewController"));
    auto first = [&](const VTMemberCardDropDown& list, const std::function<bool()>& chosen) {
      EXPECT_TRUE(driver.tap(list.button()));
      EXPECT_TRUE(waitFor(driver, [&] { return list.loadStatus == 2; }));
      driver.advance(0.5);
      EXPECT_TRUE(driver.tapRow(list.table, {0, 0}));
      EXPECT_TRUE(waitFor(driver, [&] { return chosen() && s->huds().empty(); }));
      driver.advance(0.5);
    };
    first(s->cinema(), [&] { return s->cinemaConfig() != nullptr; });
    first(s->cardType(), [&] { return s->usePolicyDetail() != nullptr; });
    for (auto& field : {s->memberCardPasswordTextField(), s->memberCardRepeatPasswordTextField()})
      field->setText("135790");
    s->idCardTextField()->setText("44010119900101123X");
    s->cardUserNameTextField()->setText("王五");
    s->mobileTextField()->setText("13600136000");
    s->scrollView()->setContentOffset({0, 132});
    return {s, [&driver, s] {
              return driver.tap(s->confirmButton()) &&
                     waitFor(driver, [&] { return alertShown(driver); }) &&
                     driver.answerAlert("确认");
            }};
  }
  // A top-up of 100.00 on a card bound to the customer, opened as the card centre opens it.
  Payer topUp(rg::testing::UIDriver& driver) {
    auto s = cardScreen<VTMemberCardBalanceReplenishViewController>(
        "VTMemberCardBalanceReplenishViewController");
    auto cards = answerOf(driver, [](auto h) {
      VTMemberCardService::memberCardRelationListWithUserName("testuser", h);
    });
    if (!cards) return {};
    for (auto& e : cards->valueForKeyPath("cardRelation[]").asList().value_or(VTXMLElementList{}))
      if (VTCardText::child(e, "cardFacadeCd") == cardtest::kCard)
        s->setValueForKey("selectedCardRelationDic", Value::object(e));
    auto info = answerOf(driver, [](auto h) {
      VTMemberCardService::qryMemberCardInfoWithCinemaLinkId("1001", cardtest::kCard,
                                                             cardtest::kPass, h);
    });
    if (!info) return {};
    s->setValueForKey("cardPass", Value(cardtest::kPass));
    s->setValueForKey("memberCardDetail", Value::object(info->valueForKeyPath("card").element()));
    s->setValueForKey("cinemaConfig", Value::object(config()));
    pushed(driver, s);
    EXPECT_TRUE(waitFor(driver, [&] { return s->minInAmtStatus() == 1; }));
    s->replenishSumTextField()->setText("100");
    return {s, [&driver] { return driver.tapText("确认充值"); }};
  }

  // Each payer pays while `spoil` has the payment service answer its created payment without an
  // id the payer can hold: the error "支付单号无效" with its retry, the wallet handed nothing, no
  // payment query (on the manual clock, and in real time as well when `watchInRealTime`); then
  // `mend` has the service answer whole again, and the retry hands the payment to the wallet.
  void everyPayerRefusesTheCreatedPayment(const std::function<void()>& spoil,
                                          const std::function<void()>& mend, bool watchInRealTime) {
    setOperator({{"RechargeTimes", "-1"}});
    using Start = Payer (Payers::*)(rg::testing::UIDriver&);
    const struct {
      const char* name;
      Start start;
    } payers[] = {{"ticket", &Payers::ticket},
                  {"goods", &Payers::goods},
                  {"make-up", &Payers::makeUp},
                  {"card opening", &Payers::cardOpening},
                  {"top-up", &Payers::topUp}};
    auto& wallet = rg::kits::AlipayKit::shared();
    for (const auto& p : payers) {
      SCOPED_TRACE(p.name);
      rg::testing::UIDriver driver;
      const Payer payer = (this->*p.start)(driver);
      ASSERT_TRUE(payer.screen);
      const int handedOver = wallet.handOverCount();
      const size_t asked = transport->countContaining("/soap/payment");
      spoil();
      ASSERT_TRUE(payer.pay()) << driver.describe();
      ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); })) << driver.describe();
      if (watchInRealTime)
        driver.idle(4);  // a poll would have asked by now
      else
        driver.advance(4);
      mend();
      const auto alert = frontAlert(driver);
      EXPECT_EQ(alert.title, "错误");
      EXPECT_EQ(alert.message, "支付单号无效");
      EXPECT_EQ(alert.buttons, (std::vector<std::string>{"返回", "重试"}));
      EXPECT_EQ(wallet.handOverCount(), handedOver);
      EXPECT_EQ(transport->countContaining("/soap/payment") - asked, 2u);  // token and creation
      EXPECT_FALSE(VTAlipay::sharedAlipay().pamentStatusTimer());
      EXPECT_EQ(VTAlipay::sharedAlipay().paymentId(), 0);
      EXPECT_TRUE(payer.screen->huds().empty());
      if (alert.message != "支付单号无效") continue;
      // The retry, the id back in the answer: the wallet is handed the payment (and cancels it).
      walletConfirms = false;
      ASSERT_TRUE(driver.answerAlert("重试"));
      EXPECT_TRUE(waitFor(driver, [&] {
        return wallet.handOverCount() == handedOver + 1 && payer.screen->huds().empty();
      })) << driver.describe();
      walletConfirms = true;
    }
  }

  std::vector<std::shared_ptr<VTXMLDocument>> keep;  // the answers the screens are handed
};

TEST_F(Payers, ACreatedPaymentWithoutAnIdReachesNoWalletAndStartsNoQuery) {
  everyPayerRefusesTheCreatedPayment(
      [this] {
        sandbox->setFault("CreatePayment", {.kind = sandbox::Fault::Kind::DropElement,
                                            .element = "ExternalOrderInfo"});
      },
      [this] { sandbox->clearFault("CreatePayment"); }, true);
}

// The payment service writes an id, but 0: no payment is that one, so it is refused as a missing
// id is.
TEST_F(Payers, ACreatedPaymentOfIdZeroIsRefusedAsOneWithoutAnId) {
  everyPayerRefusesTheCreatedPayment(
      [this] {
        net::HttpClient::shared().setTransport(rg::testing::AnswerRewritingTransport::elementText(
            transport, "CreatePayment", "Id", "", "0"));
      },
      [this] { net::HttpClient::shared().setTransport(transport); }, false);
}

}  // namespace
