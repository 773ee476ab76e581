#pragma once
// Screen tests of the catalogue against the in-process sandbox on the manual clock: a fresh data
// folder, the answer cache on its own store, the catalogue's storyboards, no picture left from an
// earlier test, and snapshots written beside the build (or into docs/screens on request).
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/kits/standins/Analytics.h"
#include "platform/kits/standins/Location.h"
#include "platform/kits/standins/MapSearch.h"
#include "platform/kits/standins/ShareKit.h"
#include "platform/net/ImageLoader.h"
#include "platform/net/Reachability.h"
#include "platform/render/testing/GallerySnapshot.h"
#include "platform/testing/SoapAction.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Storyboard.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/Utility/VTEnterpriseConfigHelper.h"
#include "src/Utility/VTGlobal.h"
#include "src/catalogue/VTCatalogueStoryboards.h"
#include "src/service/VTServiceCache.h"

namespace cataloguetest {

// Passes requests on and counts the phone actions by their SOAPAction header; a switch drops the
// connection for every request.
class CountingTransport final : public rg::net::HttpTransport {
 public:
  explicit CountingTransport(std::shared_ptr<rg::net::HttpTransport> inner)
      : inner_(std::move(inner)) {}
  std::optional<rg::net::HttpResponse> send(const rg::net::HttpRequest& request, rg::Error* error,
                                            const std::atomic<bool>* cancelled) override {
    const std::string action = rg::testing::soapActionOf(request);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!action.empty()) ++counts_[action];
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const uint64_t seen = releases_;
      if (hold) cv_.wait_for(lock, std::chrono::seconds(20), [&] { return releases_ != seen; });
    }
    if (offline) {
      if (error)
        *error = rg::Error{rg::net::kHttpErrorDomain, rg::net::kHttpErrorUnknown, "网络连接已断开"};
      return std::nullopt;
    }
    return inner_->send(request, error, cancelled);
  }
  size_t count(const std::string& action) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(action);
    return it == counts_.end() ? 0 : it->second;
  }
  // Lets every held request go on; new requests are no longer held.
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    hold = false;
    ++releases_;
    cv_.notify_all();
  }
  std::atomic<bool> offline{false};
  std::atomic<bool> hold{false};  // requests wait until release()

 private:
  std::shared_ptr<rg::net::HttpTransport> inner_;
  mutable std::mutex mutex_;
  std::map<std::string, size_t> counts_;
  std::condition_variable cv_;
  uint64_t releases_ = 0;
};

class CatalogueScreenTest : public rg::sandbox::testing::SandboxFolderTest {
 protected:
  void SetUp() override {
    SandboxFolderTest::SetUp();
    rg::net::ImageLoader::shared().clear();
    rg::kits::Analytics::shared().reset();
    rg::kits::Analytics::shared().setLogFilePath(root + "/analytics.log");
    rg::kits::ShareKit::shared().reset();
    rg::kits::LocationSimulator::reset();
    rg::kits::MapServices::setApiKey("catalogue-test-key");
    // The sandbox is the map provider's place service too, as the configuration says.
    rg::kits::MapServices::setPlaceServiceURL(
        std::string(rg::sandbox::testing::kConfiguredAddress) + "/map");
    rg::Application::shared().reset();
    opened = std::make_shared<std::vector<std::string>>();
    auto sink = opened;
    rg::Application::shared().setOpener([sink](const std::string& url) {
      sink->push_back(url);
      return true;
    });
    rg::net::Reachability::setProbeForTesting([this](const std::string&) { return network; });
    rg::Error error;
    store = rg::store::ObjectStore::open(
        {"Reelgate", {VTServiceCache::serviceCacheEntityDescription()}}, root + "/Reelgate.sqlite",
        &error);
    ASSERT_TRUE(store) << error.description;
    VTServiceCache::sharedCache().initDiskCachePath();
    VTServiceCache::sharedCache().setStore(store);
    rg::Storyboard::resetRegistry();
    VTRegisterCatalogueStoryboards();
    startSandbox();
    counting = std::make_shared<CountingTransport>(transport);
    rg::net::HttpClient::shared().setTransport(counting);
  }
  void TearDown() override {
    rg::RunLoop::main().drain();
    if (originalOperator)
      VTEnterpriseConfigHelper::sharedInstance().setConfigDocument(originalOperator);
    stopSandbox();
    rg::net::ImageLoader::shared().clear();
    VTServiceCache::sharedCache().setStore(nullptr);
    store.reset();
    rg::net::Reachability::setProbeForTesting(nullptr);
    rg::kits::LocationSimulator::reset();
    rg::kits::MapServices::setPlaceServiceURL("");
    rg::Application::shared().reset();
    SandboxFolderTest::TearDown();
  }

  // Whether the analytics log holds a line of that kind ("page_begin", "page_end") for `page`.
  bool pageLogged(const std::string& kind, const std::string& page) const {
    std::ifstream in(root + "/analytics.log");
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return log.find("\t" + kind + "\t" + page + "\n") != std::string::npos;
  }

  // The shipped operator settings with some elements' texts replaced; restored after the test.
  void setOperator(const std::map<std::string, std::string>& values) {
    auto& config = VTEnterpriseConfigHelper::sharedInstance();
    if (!originalOperator) originalOperator = config.configDocument();
    std::string xml = originalOperator->XMLData();
    for (const auto& [name, value] : values) {
      std::regex element("<" + name + ">[^<]*</" + name + ">|<" + name + "/>");
      ASSERT_TRUE(std::regex_search(xml, element)) << name;
      xml = std::regex_replace(xml, element, "<" + name + ">" + value + "</" + name + ">",
                               std::regex_constants::format_first_only);
    }
    auto doc = VTXMLDocument::documentWithXMLString(xml);
    ASSERT_TRUE(doc);
    config.setConfigDocument(doc);
  }

  // Requests of one phone action so far.
  size_t requests(const std::string& action) const {
    return counting ? counting->count(action) : 0;
  }

  static void snapshot(rg::Window& window, const std::string& name) {
    rg::render::testing::writeGallerySnapshot(window, RG_SCREENS_DIR, RG_SCREENS_DOCS_DIR, name);
  }

  int network = 1;  // Wi-Fi
  std::shared_ptr<VTXMLDocument> originalOperator;
  std::shared_ptr<CountingTransport> counting;
  std::shared_ptr<rg::store::ObjectStore> store;
  std::shared_ptr<std::vector<std::string>> opened;
};

// Operator city settings and whether a section's city button stays on with them: only a city the
// operator names binds the section to it, and a setting of blanks names none.
struct OperatorCityCase {
  const char* name;
  const char* appCity;
  bool cityButtonEnabled;
};
inline constexpr OperatorCityCase kOperatorCityCases[] = {
    {"empty", "", true},
    {"blanks", "   ", true},
    {"blank lines", "\n    \n  ", true},
    {"a city", "广州", false},
    {"a city between blank lines", "\n    广州\n  ", false},
};

}  // namespace cataloguetest
