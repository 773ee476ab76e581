// The card pop-ups through the driver on the manual clock, presented as the checkout screens
// present them: their frame and bar, closing through the presenter, the password pop-up's rise
// over the keyboard, and the confirmation pop-up's fill table.
#include "platform/ui/Keyboard.h"
#include "src/payment/VTMemberConfirmViewController.h"
#include "src/payment/VTMemberVerifyViewController.h"
#include "src/payment/testing/PaymentTestSupport.h"

using namespace rg;

namespace {

// Fixture for the pop-up tests; `startHost`, `host`, `nav`, `root` and `snapshot` come from
// PaymentScreenTest.
class PopupsTest : public paymenttest::PaymentScreenTest {
 protected:
  // Builds the named screen from the ticketing storyboard and shows it over `host` as the checkout
  // screens do. A missing screen fails the test and returns null, so each caller must ASSERT on
  // the result. The clock is run 0.1 past the presenter's animation so the pop-up is fully in
  // place before anything is checked.
  template <class T>
  std::shared_ptr<T> present(rg::testing::UIDriver& driver, const std::string& identifier) {
    auto popup = ticketingScreen<T>(identifier);
    EXPECT_TRUE(popup) << identifier;
    if (!popup) return nullptr;
    popup->setSourceViewController(host);
    PopupPresenter::presentPopupViewController(popup, *host);
    driver.advance(PopupPresenter::kDuration + 0.1);
    return popup;
  }
};

TEST_F(PopupsTest, PasswordPopUpIsFilledByItsPresenterAndClosesThroughIt) {
  rg::testing::UIDriver driver;
  startHost(driver);
  // Held outside the block so that, once the block's strong pointer is gone, the test can see
  // whether anything else still keeps the pop-up alive.
  std::weak_ptr<VTMemberVerifyViewController> weak;
  {
    auto popup = present<VTMemberVerifyViewController>(driver, "VTMemberVerifyViewController");
    ASSERT_TRUE(popup);
    weak = popup;
    // The presenter fills the labels once presented and takes the confirm button.
    popup->cardNumLabel()->setText("8800000001");
    popup->cinemaNameLabel()->setText("银幕港天河影城");
    std::string read;
    // The target captures `weak` rather than `popup`, so the closure itself does not keep the
    // pop-up alive and the `expired()` check at the end stays meaningful.
    popup->confirmButton()->addTarget(
        host.get(), [&read, weak](auto&&) { read = weak.lock()->cardPassTextField()->text(); },
        ControlEventTouchUpInside);
    EXPECT_EQ(popup->title(), "会员卡密码");
    EXPECT_TRUE(driver.findByText("会员卡密码"));
    EXPECT_TRUE(driver.findByText("银幕港天河影城"));
    EXPECT_EQ(popup->navigationBar()->backgroundImage()->name(), "PaymentNav");
    EXPECT_EQ(popup->closeButton()->imageForState(ControlStateNormal)->name(),
              "ModelViewCloseButton");
    EXPECT_EQ(popup->contentView()->layer().cornerRadius, 6);
    EXPECT_EQ(popup->cardPassTextField()->superview()->layer().cornerRadius, 4);
    EXPECT_TRUE(popup->cardPassTextField()->isSecureTextEntry());
    // Typing and then pressing the toolbar's done button drops the keyboard; the half-second
    // advance lets that animation finish before the snapshot is taken.
    ASSERT_TRUE(driver.typeInto(popup->cardPassTextField(), "258369"));
    ASSERT_TRUE(driver.tapKeyboardToolbar("done"));
    driver.advance(0.5);
    snapshot(*driver.window(), "payment-card-password");
    ASSERT_TRUE(driver.tap(popup->confirmButton()));
    EXPECT_EQ(read, "258369");

    // The close button removes the pop-up and nothing else happens on the host.
    ASSERT_TRUE(driver.tap(popup->closeButton()));
    // Closing animates like opening, so the clock must pass `kDuration` before the presenter
    // reports no pop-up.
    driver.advance(PopupPresenter::kDuration + 0.1);
    EXPECT_FALSE(PopupPresenter::popupViewController(*host));
    EXPECT_FALSE(driver.findByText("会员卡密码"));
    EXPECT_EQ(nav->topViewController(), host);
    EXPECT_TRUE(driver.visibleAlerts().empty());
  }
  EXPECT_TRUE(weak.expired());  // the presenter let it go
  // Analytics page from appearing to disappearing.
  std::ifstream log(root + "/analytics.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("VTMemberVerifyViewController"), std::string::npos);
}

TEST_F(PopupsTest, PasswordPopUpRisesOverTheKeyboardAndComesBack) {
  // Each height is a separate run with its own driver and host; 568 and 480 are the two screen
  // heights whose raised positions differ.
  for (double height : {568.0, 480.0}) {
    SCOPED_TRACE(height);
    rg::testing::UIDriver driver({320, height});
    startHost(driver);
    auto popup = present<VTMemberVerifyViewController>(driver, "VTMemberVerifyViewController");
    ASSERT_TRUE(popup);
    const Rect before = popup->view()->frame();
    // Before any typing, the pop-up's own `frame()` reports the same rectangle as its view.
    EXPECT_EQ(popup->frame(), before);
    ASSERT_TRUE(driver.tap(popup->cardPassTextField()));
    driver.advance(0.5);
    EXPECT_TRUE(Keyboard::shared().isVisible());
    const Rect up = popup->view()->frame();
    // On the taller screen the pop-up rises to y 60 and on the 480 screen to 30; only the vertical
    // origin changes.
    EXPECT_EQ(up.origin.y, height > 480 ? 60 : 30);
    EXPECT_EQ(up.origin.x, before.origin.x);
    EXPECT_EQ(up.size, before.size);
    ASSERT_TRUE(driver.tapKeyboardToolbar("done"));
    driver.advance(0.5);
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_EQ(popup->view()->frame(), before);

    // Closing while editing takes the keyboard away first.
    ASSERT_TRUE(driver.tap(popup->cardPassTextField()));
    driver.advance(0.5);
    ASSERT_TRUE(Keyboard::shared().isVisible());
    // `goBack` is called while the field is still first responder, to show that closing ends the
    // editing as well.
    popup->goBack();
    // The extra 0.3 beyond the close animation leaves room for the keyboard to go down too.
    driver.advance(PopupPresenter::kDuration + 0.3);
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_FALSE(popup->cardPassTextField()->isFirstResponder());
    EXPECT_FALSE(PopupPresenter::popupViewController(*host));
  }
}

// The confirmation pop-up closes through its source screen, so with none set, cancel must leave it
// presented.
TEST_F(PopupsTest, WithoutAPresentingScreenClosingDoesNothing) {
  rg::testing::UIDriver driver;
  startHost(driver);
  auto popup = present<VTMemberConfirmViewController>(driver, "VTMemberConfirmViewController");
  ASSERT_TRUE(popup);
  // The source is cleared after presenting, so the presenter has already shown the pop-up and only
  // closing is affected.
  popup->setSourceViewController(nullptr);
  ASSERT_TRUE(driver.tap(popup->cancelButton()));
  driver.advance(1);
  EXPECT_EQ(PopupPresenter::popupViewController(*host), popup);
  // Setting the source through the key-value property reaches the same state as
  // `setSourceViewController`, and cancel then closes the pop-up.
  popup->setValueForKey("sourceViewController", Value::object<ViewController>(host));
  ASSERT_TRUE(driver.tap(popup->cancelButton()));
  driver.advance(1);
  EXPECT_FALSE(PopupPresenter::popupViewController(*host));
}

TEST_F(PopupsTest, ConfirmationFillTable) {
  using Fill = VTMemberConfirmViewController::Fill;
  using Short = VTMemberConfirmViewController::WhenShort;
  // One row of expected results. The balance and caption texts are what the labels must show,
  // `red` picks the short colour over the value colour, and `button` and `enabled` give the
  // confirm button's title and state.
  struct Case {
    std::string name;
    Fill fill;
    std::string balance, balanceCaption, totalCaption, button;
    bool red, enabled;
  };
  // Amounts are whole hundredths, so 9000 becomes ￥90.00; the second form appends its extra text
  // in brackets after a space.
  const std::string amount = VTMemberConfirmViewController::totalText(9000);
  const std::string discounted = VTMemberConfirmViewController::totalText(9000, "7200积分");
  EXPECT_EQ(amount, "￥90.00");
  EXPECT_EQ(discounted, "￥90.00 (7200积分)");
  EXPECT_EQ(VTMemberConfirmViewController::countText(200), "2");
  EXPECT_EQ(VTMemberConfirmViewController::countText(150), "2");  // "%.0f" rounds to even
  // In these cases the first flag of `Fill` is true only where the card covers the total, and the
  // second only for count cards. When short, the balance gains a 余额不足 or 次数不足 suffix. `TopUp`
  // turns the button into 充值, while `Disable` keeps 确认支付 and disables the button.
  const std::vector<Case> cases = {
      {"stored value covers",
       {"8800000001", "500.00", true, false, amount, Short::TopUp},
       "500.00",
       "卡余额：",
       "消费金额：",
       "确认支付",
       false,
       true},
      {"ticket: short offers a top-up",
       {"8800000002", "12.50", false, false, discounted, Short::TopUp},
       "12.50（余额不足）",
       "卡余额：",
       "消费金额：",
       "充值",
       true,
       true},
      {"goods: short refuses",
       {"8800000002", "12.50", false, false, amount, Short::Disable},
       "12.50（余额不足）",
       "卡余额：",
       "消费金额：",
       "确认支付",
       true,
       false},
      {"count card covers",
       {"8800000003", "5", true, true, "2", Short::TopUp},
       "5",
       "卡剩余次数：",
       "总消耗次数：",
       "确认支付",
       false,
       true},
      {"count card short",
       {"8800000003", "1", false, true, "2", Short::TopUp},
       "1（次数不足）",
       "卡剩余次数：",
       "总消耗次数：",
       "充值",
       true,
       true},
      // The longest texts a card shows: its balance in points, short, and the total beside them.
      {"points card short",
       {"8800000002", "1388.89点", false, false, "￥90.00 (10000.00点)", Short::TopUp},
       "1388.89点（余额不足）",
       "卡余额：",
       "消费金额：",
       "充值",
       true,
       true},
      {"count card far short",
       {"8800000003", "1000", false, true, "1200", Short::TopUp},
       "1000（次数不足）",
       "卡剩余次数：",
       "总消耗次数：",
       "充值",
       true,
       true},
  };
  // Every case gets a fresh driver, host and pop-up, so no label state carries over from the case
  // before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rg::testing::UIDriver driver;
    startHost(driver);
    auto popup = present<VTMemberConfirmViewController>(driver, "VTMemberConfirmViewController");
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title(), "信息确认");
    popup->fill(c.fill);
    driver.settle();
    EXPECT_EQ(popup->cardNumLabel()->text(), c.fill.cardNumber);
    EXPECT_EQ(popup->cardBalanceLabel()->text(), c.balance);
    EXPECT_EQ(popup->cardBalanceLabel()->textColor(),
              c.red ? VTPopupShortColor() : VTPopupValueColor());
    EXPECT_EQ(popup->totalLabel()->text(), c.fill.totalText);
    auto container = popup->totalLabel()->superview();
    auto caption = [&](int tag) {
      auto l = std::dynamic_pointer_cast<Label>(container->viewWithTag(tag));
      return l ? l->text() : "<none>";
    };
    EXPECT_EQ(caption(242), c.balanceCaption);
    EXPECT_EQ(caption(244), c.totalCaption);
    EXPECT_EQ(popup->confirmButton()->currentTitle(), c.button);
    EXPECT_EQ(popup->confirmButton()->isEnabled(), c.enabled);
    EXPECT_TRUE(driver.findByText(c.balance));
    // Whole at the phone's width: a long text shrinks into its row rather than being cut short.
    EXPECT_EQ(driver.whatCuts(*popup->cardBalanceLabel()), "");
    EXPECT_EQ(driver.whatCuts(*popup->totalLabel()), "");
    // Only one case is snapshotted, since the others share its layout.
    if (c.name == "ticket: short offers a top-up")
      snapshot(*driver.window(), "payment-card-confirm");
  }
}

}  // namespace
