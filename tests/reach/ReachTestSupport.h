#pragma once
// The whole application against the in-process sandbox on the manual clock: started through its
// delegate into the driver's window (a later run, so the main screen shows), then walked by taps,
// typing and alert answers. Steps are small closures; a case is a list of them ending on a screen.
// The device's day is the sandbox's, at 10:00: every show of the day is still ahead.
#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/kits/standins/Location.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/net/HttpClient.h"
#include "platform/net/ImageLoader.h"
#include "platform/render/testing/GallerySnapshot.h"
#include "platform/store/ObjectStore.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/account/VTUser.h"
#include "src/app/VTAppDelegate.h"
#include "src/app/VTMainViewController.h"
#include "src/app/testing/AppTestSupport.h"
#include "src/payment/VTAlipay.h"
#include "src/ticketing/testing/TicketOrderTestSupport.h"

namespace reach {

// The class name of a screen, as its storyboard identifier reads.
inline std::string className(const rg::ViewController& screen) {
  int status = 0;
  const char* mangled = typeid(screen).name();
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return name;
}

class ReachTest : public apptest::AppTest {
 public:
  void SetUp() override {
    AppTest::SetUp();
    rg::kits::LocationSimulator::reset();
    rg::net::ImageLoader::shared().clear();
    sandbox = rg::sandbox::testing::startSandbox(root);
    ASSERT_TRUE(sandbox) << "the sandbox did not start";
    rg::sandbox::testing::redirectTo(*sandbox);
    // The sandbox dates its seed by the machine's today.
    auto morning = rg::dates::parse(tickettest::sandboxToday() + " 10:00", "yyyy-MM-dd HH:mm");
    ASSERT_TRUE(morning);
    rg::testing::UIDriver::clock().setWallTime(*morning);
    VTUser::sharedUser()->logout();
    VTAlipay::sharedAlipay().reset();
    // The wallet's own confirmation screen is answered "pay" by the person at once.
    auto& wallet = rg::kits::AlipayKit::shared();
    wallet.reset();
    wallet.setConfirmer([](const std::string&, const std::string&, const std::string&,
                           std::function<void(bool)> answer) { answer(true); });
    rg::kits::ShareKit::shared().reset();
    // A later run of this version: the main screen comes first, not the guide.
    VTGlobal::isFirstLoad();
  }
  void TearDown() override {
    driver.reset();
    rg::RunLoop::main().drain();
    rg::net::HttpClient::shared().setTransport(nullptr);
    if (sandbox) sandbox->stop();
    sandbox.reset();
    VTUser::sharedUser()->logout();
    VTAlipay::sharedAlipay().reset();
    rg::kits::AlipayKit::shared().reset();
    rg::kits::ShareKit::shared().reset();
    rg::store::ObjectStore::setShared(nullptr);
    rg::net::ImageLoader::shared().clear();
    AppTest::TearDown();
  }

  // Starts the application into the driver's window and waits for its main screen.
  void launch() {
    driver = std::make_unique<rg::testing::UIDriver>();
    delegate = std::make_shared<VTAppDelegate>();
    delegate->window = driver->window();
    rg::Application::shared().launch(delegate);
    ASSERT_TRUE(driver->runUntil([&] { return mainScreen() != nullptr; }, 10))
        << driver->describe();
    driver->advance(1);
  }

  VTMainViewController* mainScreen() const {
    for (const auto& v : driver->visibleViews())
      if (auto main = dynamic_cast<VTMainViewController*>(v->viewController())) return main;
    return nullptr;
  }

  // The front-most screen of the application on the window: the owner of the front-most
  // visible view that belongs to a screen other than a navigation controller or the main screen.
  rg::ViewController* frontScreen() const {
    for (const auto& v : driver->visibleViews()) {
      for (auto* view = v.get(); view; view = view->superview()) {
        auto* vc = view->viewController();
        // The main screen's own views (its menu) float over every section.
        if (vc && !dynamic_cast<rg::NavigationController*>(vc) &&
            !dynamic_cast<VTMainViewController*>(vc))
          return vc;
      }
    }
    return nullptr;
  }

  // Whether a screen of that class shows: the front-most screen, a container holding it, or a
  // child screen shown inside it.
  bool isShowing(const std::string& identifier) const {
    auto* front = frontScreen();
    auto holds = [](rg::ViewController* outer, rg::ViewController* inner) {
      for (auto* vc = inner; vc; vc = vc->parentViewController().get())
        if (vc == outer) return true;
      return false;
    };
    for (const auto& v : driver->visibleViews())
      if (auto* vc = v->viewController(); vc && className(*vc) == identifier)
        if (holds(vc, front) || holds(front, vc)) return true;
    return false;
  }

  // Writes the window into docs/screens/reach (REELGATE_UPDATE_SCREENS=1) or the build folder.
  void snapshotScreen(const std::string& name) {
    rg::render::testing::writeGallerySnapshot(*driver->window(), RG_SCREENS_DIR "/reach",
                                              RG_SCREENS_DOCS_DIR "/reach", name);
  }

  std::unique_ptr<rg::sandbox::Sandbox> sandbox;
  std::unique_ptr<rg::testing::UIDriver> driver;
  std::shared_ptr<VTAppDelegate> delegate;
};

}  // namespace reach
