#pragma once
// Screen tests of the start-up screens: a fresh data folder and preferences per test, operator
// settings changed per test, and the location and version services answered by the test.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "platform/kits/standins/Analytics.h"
#include "platform/render/testing/GallerySnapshot.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/app/VTAppServices.h"
#include "src/app/VTAppStoryboards.h"

namespace apptest {

class AppTest : public rg::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    rg::kits::Analytics::shared().reset();
    rg::kits::Analytics::shared().setLogFilePath(root + "/analytics.log");
    rg::Application::shared().reset();
    openedURLs = std::make_shared<std::vector<std::string>>();
    auto opened = openedURLs;
    rg::Application::shared().setOpener([opened](const std::string& url) {
      opened->push_back(url);
      return true;
    });
    terminated = std::make_shared<int>(-1);
    auto term = terminated;
    rg::Application::shared().setTerminateHook([term](int status) { *term = status; });

    auto& config = VTEnterpriseConfigHelper::sharedInstance();
    if (!original) original = config.configDocument();
    setOperator({});

    VTAppServices::restoreDefaults();
    auto& services = VTAppServices::shared();
    services.locate = [this](VTAppServices::LocateHandler h) {
      ++locates;
      pendingLocate = std::move(h);
    };
    services.queryVersion = [this](VTAppServices::VersionHandler h) {
      ++versionQueries;
      if (versionAnswer)
        h(*versionAnswer, std::nullopt);
      else
        h(std::nullopt, rg::Error{"RGWebServiceErrorDomain", -1, "offline"});
    };
    services.queryStartPictures = [this] { ++startPictureQueries; };
    // The copy runs on a worker and may end after a test that never waits for it.
    services.copySeatPlans = [count = seatCopyCount] { count->fetch_add(1); };
    services.startReachability = [] {};
    VTRegisterStoryboards();
  }

  void TearDown() override {
    VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(original);
    VTAppServices::restoreDefaults();
    rg::Application::shared().reset();
    DataFolderTest::TearDown();
  }

  // The shipped operator settings with some elements' texts replaced.
  void setOperator(const std::map<std::string, std::string>& values) {
    auto path = rg::Bundle::main().pathForResource("EnterpriseConfig", "xml");
    ASSERT_TRUE(path);
    std::ifstream in(*path);
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    for (const auto& [name, value] : values) {
      // The first element of that name holding text only.
      const std::string open = "<" + name + ">", close = "</" + name + ">";
      size_t at = 0, end = std::string::npos;
      while ((at = xml.find(open, at)) != std::string::npos) {
        end = xml.find('<', at + open.size());
        if (end != std::string::npos && xml.compare(end, close.size(), close) == 0) break;
        at += open.size();
      }
      ASSERT_NE(at, std::string::npos) << name;
      xml.replace(at, end + close.size() - at, open + value + close);
    }
    auto doc = VTXMLDocument::documentWithXMLString(xml);
    ASSERT_TRUE(doc);
    VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(doc);
  }

  // Writes a snapshot of the window into the build folder, or with REELGATE_UPDATE_SCREENS=1 into
  // docs/screens for the README (so that a plain test run leaves the source tree alone); fails
  // when the README's copy shows something else.
  static void snapshot(rg::Window& window, const std::string& name) {
    rg::render::testing::writeGallerySnapshot(window, RG_SCREENS_DIR, RG_SCREENS_DOCS_DIR, name);
  }

  static inline std::shared_ptr<VTXMLDocument> original;
  int locates = 0, versionQueries = 0, startPictureQueries = 0;
  std::shared_ptr<std::atomic<int>> seatCopyCount = std::make_shared<std::atomic<int>>(0);
  std::atomic<int>& seatCopies = *seatCopyCount;
  VTAppServices::LocateHandler pendingLocate;
  std::optional<rg::ValueDict> versionAnswer;
  std::shared_ptr<std::vector<std::string>> openedURLs;
  std::shared_ptr<int> terminated;
};

}  // namespace apptest
