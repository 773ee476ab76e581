#pragma once
// Screen tests of the payment screens: the account screens' fixture (fresh data folder, operator
// settings, every storyboard, the sandbox in-process with the wallet stand-in pointed at it),
// a plain host screen for pop-ups, screens of "VTTicketingStoryboard", and a restart of the
// application.
#include <memory>
#include <string>

#include "platform/foundation/Preferences.h"
#include "platform/kits/PopupPresenter.h"
#include "src/account/testing/AccountTestSupport.h"
#include "src/payment/VTAlipay.h"

namespace paymenttest {

// The application ends and starts again over the same device data, as when a person quits it
// in the middle of a payment: the window goes with its screens and alerts (no button answered),
// the payment poller forgets its poll (and asks the payment service itself again), and the
// preferences are read again from their file, so what was never written there is gone. The
// credential store, the back-end and the signed-in account stay. The test lets go of the screens
// it holds first.
inline void restartApplication(std::unique_ptr<rg::testing::UIDriver>& driver) {
  VTAlipay::sharedAlipay().reset();
  driver.reset();
  rg::Preferences::resetStandard(rg::Preferences::standard().filePath());
  driver = std::make_unique<rg::testing::UIDriver>();
}

// A screen that presents pop-ups and pushes payment screens, as the checkout screens do.
class HostScreen : public VTBaseViewController {
 public:
  void viewDidLoad() override {
    VTBaseViewController::viewDidLoad();
    setTitle("确认订单");
  }
};

class PaymentScreenTest : public accounttest::AccountTest {
 protected:
  template <class T>
  std::shared_ptr<T> ticketingScreen(const std::string& identifier) {
    auto s = rg::Storyboard::storyboardWithName("VTTicketingStoryboard")
                 ->instantiateViewControllerWithIdentifier(identifier);
    return std::dynamic_pointer_cast<T>(s);
  }
  // The host as the root of a navigation controller in the window.
  std::shared_ptr<HostScreen> startHost(rg::testing::UIDriver& driver) {
    host = std::make_shared<HostScreen>();
    nav = show(driver, host);
    return host;
  }
  std::shared_ptr<HostScreen> host;
  std::shared_ptr<rg::NavigationController> nav;
};

}  // namespace paymenttest
