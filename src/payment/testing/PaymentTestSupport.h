#pragma once
// Screen tests of the payment screens: the account screens' fixture (fresh data folder, operator
// settings, every storyboard, the sandbox in-process with the wallet stand-in pointed at it),
// a plain host screen for pop-ups, and screens of "VTTicketingStoryboard".
#include <memory>
#include <string>

#include "platform/kits/PopupPresenter.h"
#include "src/account/testing/AccountTestSupport.h"

namespace paymenttest {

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
