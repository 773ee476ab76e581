#pragma once
// Screen tests of the content section: the application's storyboards and operator settings
// (apptest::AppTest), a sandbox started in the test's folder that the shared HTTP client reaches,
// and a local store with the answer cache and the start-picture records.
#include <memory>
#include <string>

#include "platform/net/ImageLoader.h"
#include "platform/store/ObjectStore.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTGlobal.h"
#include "src/app/testing/AppTestSupport.h"
#include "src/content/VTMoreService.h"
#include "src/service/VTServiceCache.h"

namespace contenttest {

class ContentScreenTest : public apptest::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    rg::net::ImageLoader::shared().clear();
    rg::Error error;
    store = rg::store::ObjectStore::open({"Reelgate",
                                          {VTServiceCache::serviceCacheEntityDescription(),
                                           VTMoreService::launchImageEntityDescription()}},
                                         root + "/Reelgate.sqlite", &error);
    ASSERT_TRUE(store) << error.description;
    VTServiceCache::sharedCache().setStore(store);
    VTMoreService::setStore(store);
    VTGlobal::setCurrentCity("广州");
  }
  void TearDown() override {
    rg::RunLoop::main().drain();
    if (sandbox) {
      rg::net::HttpClient::shared().setTransport(nullptr);
      sandbox->stop();
      sandbox.reset();
    }
    VTServiceCache::sharedCache().setStore(nullptr);
    VTMoreService::setStore(nullptr);
    store.reset();
    rg::net::ImageLoader::shared().clear();
    AppTest::TearDown();
  }
  void startSandbox() {
    sandbox = rg::sandbox::testing::startSandbox(root);
    ASSERT_TRUE(sandbox);
    transport = rg::sandbox::testing::redirectTo(*sandbox);
  }
  // A screen of a storyboard, by identifier.
  template <class T>
  std::shared_ptr<T> make(const std::string& storyboard, const std::string& identifier) {
    auto screen = rg::Storyboard::storyboardWithName(storyboard)
                      ->instantiateViewControllerWithIdentifier(identifier);
    auto typed = std::dynamic_pointer_cast<T>(screen);
    EXPECT_TRUE(typed) << identifier;
    return typed;
  }
  // Advances the manual clock until the condition holds (answers come from the sandbox's thread).
  static bool until(rg::testing::UIDriver& driver, const std::function<bool()>& condition) {
    return driver.runUntil(condition, 20);
  }

  std::shared_ptr<rg::store::ObjectStore> store;
  std::unique_ptr<rg::sandbox::Sandbox> sandbox;
  std::shared_ptr<rg::sandbox::testing::RedirectingTransport> transport;
};

}  // namespace contenttest
