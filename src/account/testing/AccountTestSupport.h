#pragma once
// Screen tests of the account screens: the start-up fixture (fresh data folder, operator
// settings, storyboards) with the sandbox started in-process and the kits pointed at it, plus
// helpers to show a screen in the user section, wait for answers on the manual clock, read
// alerts and write snapshots.
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/foundation/GlobalWork.h"
#include "platform/foundation/Preferences.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ObjectStore.h"
#include "platform/testing/SoapAction.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/TextField.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTBaseViewController.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/account/VTUser.h"
#include "src/account/VTUserService.h"
#include "src/app/VTAppDelegate.h"
#include "src/app/VTMainViewController.h"
#include "src/app/testing/AppTestSupport.h"
#include "src/payment/VTAlipay.h"

namespace accounttest {

// A network that is down: every request fails at once.
class DownTransport final : public rg::net::HttpTransport {
 public:
  std::optional<rg::net::HttpResponse> send(const rg::net::HttpRequest&, rg::Error* error,
                                            const std::atomic<bool>*) override {
    if (error) *error = rg::Error{"RGHttpErrorDomain", 7, "Could not connect to server"};
    return std::nullopt;
  }
};

class AccountTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    sandbox = rg::sandbox::testing::startSandbox(root);
    ASSERT_TRUE(sandbox);
    transport = rg::sandbox::testing::redirectTo(*sandbox);
    auto& share = rg::kits::ShareKit::shared();
    share.reset();
    share.setAuthorizationServiceURL(VTConfigHelper::stringForKey("SocialAuthURL"));
    share.connectSinaWeibo(VTConfigHelper::stringForKey("SinaAppKey"),
                           VTConfigHelper::stringForKey("SinaAppSecret"),
                           VTConfigHelper::stringForKey("SinaAppRedirectURI"));
    share.connectQZone(VTConfigHelper::stringForKey("QQZoneAppKey"),
                       VTConfigHelper::stringForKey("QQZoneAppSecret"));
    auto& wallet = rg::kits::AlipayKit::shared();
    wallet.reset();
    wallet.setServiceBaseURL(VTConfigHelper::stringForKey("AlipayWalletURL"));
    wallet.setConfirmer([this](const std::string&, const std::string&, const std::string&,
                               std::function<void(bool)> answer) { answer(walletConfirms); });
    VTGlobal::setCurrentCity("广州");
  }
  void TearDown() override {
    // The screens a test leaves (held by the fixture beyond its window) finish what they asked
    // the sandbox while it still answers: a request cut off by its stop would end in an error
    // alert raised after the window has gone, left over for the next test.
    EXPECT_TRUE(rg::RunLoop::main().runUntil(
        [] { return rg::globalWorkUnderWay() == 0 && rg::RunLoop::main().pendingTaskCount() == 0; },
        30))
        << "work of the test still under way";
    rg::RunLoop::main().drain();
    rg::net::HttpClient::shared().setTransport(nullptr);
    if (sandbox) sandbox->stop();
    sandbox.reset();
    rg::kits::ShareKit::shared().reset();
    rg::kits::AlipayKit::shared().reset();
    AppTest::TearDown();
  }

  // A screen of "VTUserStoryboard".
  template <class T>
  std::shared_ptr<T> screen(const std::string& identifier) {
    return std::dynamic_pointer_cast<T>(rg::Storyboard::storyboardWithName("VTUserStoryboard")
                                            ->instantiateViewControllerWithIdentifier(identifier));
  }
  // The main screen in the window, showing the user section.
  std::shared_ptr<VTMainViewController> startMain(rg::testing::UIDriver& driver) {
    auto main = std::static_pointer_cast<VTMainViewController>(
        rg::Storyboard::storyboardWithName("Main")->instantiateViewControllerWithIdentifier(
            "VTMainViewController"));
    driver.startInNavigation(main);
    driver.settle();
    return main;
  }
  // The main screen in the window showing the user section; its navigation controller.
  std::shared_ptr<rg::NavigationController> userSection(rg::testing::UIDriver& driver) {
    main = startMain(driver);
    for (const auto& s : main->viewControllers()) {
      auto nav = std::dynamic_pointer_cast<rg::NavigationController>(s);
      if (nav && !nav->viewControllers().empty() &&
          nav->viewControllers().front()->storyboardIdentifier() == "VTUserViewController") {
        main->setCurrentViewController(nav);
        driver.advance(1);
        return nav;
      }
    }
    ADD_FAILURE() << "no user section";
    return nullptr;
  }
  // Signs the seed user in through the service, as a finished sign-in leaves it.
  void signedIn(const std::string& name = "testuser", const std::string& password = "abc123") {
    auto done = std::make_shared<bool>(false);
    VTUserService::authenticateWithType(
        2, name, password, std::nullopt, [done](auto, auto data, rg::OptError error) {
          *done = true;
          ASSERT_FALSE(error);
          ASSERT_EQ(data->Result(), "0");
          auto user = VTUser::sharedUser();
          user->setUserName(data->Detail()->Identifier());
          user->setUserAuthId(data->Detail()->AuthId());
          user->setLogined(true);
          user->setCurrentLoginAuthenticateType(VTAuthenticateTypeAccount);
        });
    rg::testing::UIDriver::clock();
    ASSERT_TRUE(rg::RunLoop::main().runUntil([done] { return *done; }, 20));
  }
  // A screen of "VTUserStoryboard" pushed onto a navigation stack.
  template <class T>
  std::shared_ptr<T> push(rg::testing::UIDriver& driver,
                          const std::shared_ptr<rg::NavigationController>& nav,
                          const std::string& identifier) {
    auto s = screen<T>(identifier);
    nav->pushViewController(s, false);
    driver.advance(0.5);
    return s;
  }
  // The screen as the root of a navigation controller in the window.
  std::shared_ptr<rg::NavigationController> show(rg::testing::UIDriver& driver,
                                                 const rg::ViewControllerPtr& s) {
    auto nav = driver.startInNavigation(s);
    VTBaseViewController::configureNavigationController(nav.get());  // the sections' bar
    driver.settle();
    return nav;
  }
  // The application ends and starts again over the same device data, as when a person quits it
  // in the middle of a payment: its window goes with every screen and alert (no button answered;
  // `driver` is made anew), the payment poller forgets its poll (and asks the payment service
  // itself again), and the preferences are read again from their file, so what was never written
  // there is gone; with `store`, the local store is closed and opened again from its file too.
  // The credential store, the back-end and the signed-in account stay. Screens the test holds
  // must be let go first.
  void restartApplication(std::unique_ptr<rg::testing::UIDriver>& driver,
                          std::shared_ptr<rg::store::ObjectStore>* store = nullptr) {
    VTAlipay::sharedAlipay().reset();
    driver.reset();
    if (store) {
      rg::store::ObjectStore::setShared(nullptr);
      store->reset();
    }
    rg::Preferences::resetStandard(root + "/preferences.json");
    if (store) {
      *store = rg::store::ObjectStore::open(VTAppDelegate::storeModel(), root + "/Reelgate.sqlite");
      ASSERT_TRUE(*store);
      rg::store::ObjectStore::setShared(*store);
    }
    driver = std::make_unique<rg::testing::UIDriver>();
  }
  // Advances the clock until the condition holds (answers from the sandbox arrive meanwhile).
  static bool waitFor(rg::testing::UIDriver& driver, const std::function<bool()>& condition) {
    return driver.runUntil(condition, 30, 0.05);
  }
  static bool alertShown(rg::testing::UIDriver& driver) { return !driver.visibleAlerts().empty(); }
  static rg::testing::AlertInfo frontAlert(rg::testing::UIDriver& driver) {
    auto alerts = driver.visibleAlerts();
    return alerts.empty() ? rg::testing::AlertInfo{} : alerts.front();
  }
  // Waits for an alert and answers it with `button` after checking its message.
  static void expectAlert(rg::testing::UIDriver& driver, const std::string& message,
                          const std::string& button) {
    ASSERT_TRUE(waitFor(driver, [&] { return alertShown(driver); })) << driver.describe();
    auto a = frontAlert(driver);
    EXPECT_EQ(a.message, message);
    EXPECT_TRUE(driver.answerAlert(button)) << button;
    driver.advance(0.5);
  }
  static void typeIn(rg::testing::UIDriver& driver, const std::shared_ptr<rg::TextField>& field,
                     const std::string& text) {
    ASSERT_TRUE(driver.typeInto(field, text));
  }
  // The codes in the sandbox's text-message outbox for a number, newest last.
  // The code of the newest text message the sandbox sent to a number.
  std::string lastCodeSentTo(const std::string& number) {
    std::string m = sandbox->lastMessageTo(number);
    auto colon = m.rfind("：");
    return colon == std::string::npos ? "" : m.substr(colon + std::string("：").size());
  }

  // The authentication service's verdict on an account name and a password exactly as given: its
  // `Result`, or "error" when the call failed.
  std::string signInResult(const std::string& name, const std::string& password) {
    std::optional<std::string> result;
    VTUserService::authenticateWithType(CredentialType_GWACCOUNT, name, password, std::nullopt,
                                        [&](auto, auto data, rg::OptError error) {
                                          result = error || !data ? std::string("error")
                                                                  : data->Result().value_or("");
                                        });
    EXPECT_TRUE(rg::RunLoop::main().runUntil([&] { return result.has_value(); }, 20));
    rg::RunLoop::main().drain();
    return result.value_or("no answer");
  }

  std::shared_ptr<VTMainViewController> main;
  std::unique_ptr<rg::sandbox::Sandbox> sandbox;
  std::shared_ptr<rg::sandbox::testing::RedirectingTransport> transport;
  bool walletConfirms = true;
};

// The picker rows of a form, laid over the control that closes an open list: each row's list as a
// person finds it, the row tapped to open it, the list shown while open, and its status (0 open).
struct PickerList {
  std::function<rg::ViewPtr()> row, list;
  std::function<int()> expansionStatus;
};
struct PickerTap {
  const char* name;
  int open;  // the list open before the tap, from 1
  std::function<bool()> tap;
  int openAfter;  // 0: none
};

// Each case starts with every list closed, opens one by its row, taps, and finds only `openAfter`
// open (its status and its list) and the closing control shown while one is; a tap at `outside`
// then closes what is open.
inline void expectPickerTaps(rg::testing::UIDriver& driver, const std::vector<PickerList>& lists,
                             const rg::View& dismiss, rg::Point outside,
                             const std::vector<PickerTap>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PickerList& opened = lists[static_cast<size_t>(c.open - 1)];
    ASSERT_TRUE(driver.tap(opened.row()));
    driver.advance(0.5);
    ASSERT_FALSE(opened.list()->isHidden());
    EXPECT_TRUE(c.tap());
    driver.advance(0.5);
    for (size_t i = 0; i < lists.size(); ++i) {
      const bool open = c.openAfter == static_cast<int>(i) + 1;
      EXPECT_EQ(lists[i].expansionStatus() == 0, open) << "list " << i + 1;
      EXPECT_EQ(!lists[i].list()->isHidden(), open) << "list " << i + 1;
    }
    EXPECT_EQ(!dismiss.isHidden(), c.openAfter != 0);
    if (!dismiss.isHidden()) ASSERT_TRUE(driver.tapAt(outside));
    driver.advance(0.5);
  }
}

// Sends through `inner`, except that the next `count` requests to an address containing `part`,
// or naming `part` as their SOAP action, fail as a dropped connection.
class FlakyTransport final : public rg::net::HttpTransport {
 public:
  FlakyTransport(std::shared_ptr<rg::net::HttpTransport> inner, std::string part, int count)
      : inner_(std::move(inner)), part_(std::move(part)), left_(count) {}
  std::optional<rg::net::HttpResponse> send(const rg::net::HttpRequest& request, rg::Error* error,
                                            const std::atomic<bool>* cancelled) override {
    const bool matches =
        request.url.find(part_) != std::string::npos || rg::testing::soapActionOf(request) == part_;
    if (matches && left_.fetch_sub(1) > 0) {
      if (error) *error = rg::Error{"RGHttpErrorDomain", 7, "Could not connect to server"};
      return std::nullopt;
    }
    return inner_->send(request, error, cancelled);
  }

 private:
  std::shared_ptr<rg::net::HttpTransport> inner_;
  std::string part_;
  std::atomic<int> left_;
};

// Sends through `inner`, and leaves the named attributes out of the root of the answers to one
// phone action, as a peer that writes no `result` (or no `message`) does.
class WithoutAttributesTransport final : public rg::net::HttpTransport {
 public:
  WithoutAttributesTransport(std::shared_ptr<rg::net::HttpTransport> inner, std::string action,
                             std::vector<std::string> attributes)
      : inner_(std::move(inner)), action_(std::move(action)), attributes_(std::move(attributes)) {}
  std::optional<rg::net::HttpResponse> send(const rg::net::HttpRequest& request, rg::Error* error,
                                            const std::atomic<bool>* cancelled) override {
    auto response = inner_->send(request, error, cancelled);
    if (response && rg::testing::soapActionOf(request) == action_)
      for (const auto& name : attributes_)  // the answer's document is escaped inside the envelope
        response->body = std::regex_replace(
            response->body, std::regex(" " + name + "=&quot;[^&]*&quot;"), std::string());
    return response;
  }

 private:
  std::shared_ptr<rg::net::HttpTransport> inner_;
  std::string action_;
  std::vector<std::string> attributes_;
};

}  // namespace accounttest
