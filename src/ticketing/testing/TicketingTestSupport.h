#pragma once
// Unit tests of the ticketing models and service: a fresh data folder with the local store (the
// answer cache and ticket orders), the phone service answered by a scripted transport, and a
// signed-in user.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/store/ObjectStore.h"
#include "platform/testing/DataFolderTest.h"
#include "platform/testing/FakeHttpTransport.h"
#include "platform/testing/SoapAction.h"
#include "platform/testing/XmlText.h"
#include "src/account/VTUser.h"
#include "src/service/VTServiceCache.h"
#include "src/ticketing/VTTicketOrder.h"
#include "src/ticketing/testing/TicketOrderTestSupport.h"

namespace tickettest {

// A phone-service answer envelope around an inner document `<data result=…
// message=…>content</data>`.
inline std::string phoneAnswer(const std::string& content, int result = 0,
                               const std::string& message = "成功") {
  std::string inner = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><data result=\"" +
                      std::to_string(result) + "\" message=\"" + rg::testing::xmlEscaped(message) +
                      "\">" + content + "</data>";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><actResponse "
         "xmlns=\"http://ns/\"><actResult>" +
         rg::testing::xmlEscaped(inner) + "</actResult></actResponse></soap:Body></soap:Envelope>";
}

// A parameter of a phone request, read from its envelope ("" when absent).
inline std::string requestParameter(const rg::net::HttpRequest& request, const std::string& name) {
  const std::string& body = request.body;
  auto open = body.find("<" + name + ">");
  if (open == std::string::npos) return "";
  open += name.size() + 2;
  auto close = body.find("</" + name + ">", open);
  return close == std::string::npos ? "" : body.substr(open, close - open);
}

inline std::string requestAction(const rg::net::HttpRequest& request) {
  return rg::testing::soapActionOf(request);
}

// The phone service answered per action by the test: each answer is the inner content (and
// result) the test's function gives for the request's parameters; every request is recorded.
class PhoneScript final : public rg::net::HttpTransport {
 public:
  struct Reply {
    std::string content;
    int result = 0;
    std::string message = "成功";
    bool fail = false;  // a transport failure instead of an answer
  };
  using Answerer = std::function<Reply(const rg::net::HttpRequest&)>;

  void on(const std::string& action, Answerer answerer) {
    std::lock_guard lock(mutex_);
    answerers_[action] = std::move(answerer);
  }
  std::vector<rg::net::HttpRequest> requests(const std::string& action = "") const {
    std::lock_guard lock(mutex_);
    std::vector<rg::net::HttpRequest> out;
    for (auto& r : requests_)
      if (action.empty() || requestAction(r) == action) out.push_back(r);
    return out;
  }
  size_t count(const std::string& action) const { return requests(action).size(); }
  // Requests still being answered (their answers reach the main queue afterwards).
  int inFlight() const { return inFlight_.load(); }
  // Answers of an action wait until released (a request under way, as the screen sees it).
  void hold(const std::string& action) {
    std::lock_guard lock(mutex_);
    held_.insert(action);
  }
  void release(const std::string& action = "") {
    {
      std::lock_guard lock(mutex_);
      if (action.empty())
        held_.clear();
      else
        held_.erase(action);
    }
    cv_.notify_all();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    requests_.clear();
  }

  std::optional<rg::net::HttpResponse> send(const rg::net::HttpRequest& request, rg::Error* error,
                                            const std::atomic<bool>*) override {
    struct Counting {
      std::atomic<int>& n;
      explicit Counting(std::atomic<int>& c) : n(c) { ++n; }
      ~Counting() { --n; }
    } counting(inFlight_);
    Answerer answerer;
    {
      std::unique_lock lock(mutex_);
      requests_.push_back(request);
      const std::string action = requestAction(request);
      cv_.wait_for(lock, std::chrono::seconds(20), [&] { return held_.count(action) == 0; });
      auto it = answerers_.find(action);
      if (it != answerers_.end()) answerer = it->second;
    }
    Reply reply = answerer ? answerer(request) : Reply{"", 90003, "未知的接口"};
    if (reply.fail) {
      if (error) *error = rg::Error("RGHttpErrorDomain", -1004, "无法连接服务器");
      return std::nullopt;
    }
    rg::net::HttpResponse response;
    response.status = 200;
    response.url = request.url;
    response.mimeType = "text/xml";
    response.textEncoding = "utf-8";
    response.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
    response.body = phoneAnswer(reply.content, reply.result, reply.message);
    return response;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> held_;
  std::atomic<int> inFlight_{0};
  std::map<std::string, Answerer> answerers_;
  std::vector<rg::net::HttpRequest> requests_;
};

class TicketingTest : public rg::testing::DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();
    openStore();
    fake = std::make_shared<rg::testing::FakeHttpTransport>();
    rg::net::HttpClient::shared().setTransport(fake);
    VTUser::sharedUser()->setUserName(std::string("testuser"));
    VTUser::sharedUser()->setLogined(true);
  }
  void TearDown() override {
    rg::net::HttpClient::shared().setTransport(nullptr);
    VTTicketOrder::setStore(nullptr);
    VTServiceCache::sharedCache().setStore(nullptr);
    VTServiceCache::sharedCache().initDiskCachePath();
    rg::store::ObjectStore::setShared(nullptr);
    store.reset();
    DataFolderTest::TearDown();
  }
  // (Re)opens the store file, as the next start of the application would.
  void openStore() {
    VTServiceCache::sharedCache().setStore(nullptr);
    store.reset();
    rg::store::ObjectStore::setShared(nullptr);
    rg::Error error;
    store = rg::store::ObjectStore::open({"Reelgate",
                                          {VTServiceCache::serviceCacheEntityDescription(),
                                           VTTicketOrder::ticketOrderEntityDescription()}},
                                         root + "/Reelgate.sqlite", &error);
    ASSERT_TRUE(store) << error.description;
    rg::store::ObjectStore::setShared(store);
    VTServiceCache::sharedCache().setStore(store);
    VTServiceCache::sharedCache().initDiskCachePath();
  }

  struct Outcome {
    int calls = 0;
    std::shared_ptr<VTXMLDocument> doc;
    rg::OptError error;
  };
  VTWebService::CompletionHandler record(std::shared_ptr<Outcome> o) {
    return [o](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, rg::OptError error) {
      ++o->calls;
      o->doc = doc;
      o->error = error;
    };
  }
  bool answered(const std::shared_ptr<Outcome>& o) {
    return waitFor([o] { return o->calls > 0; });
  }

  // The 19:30 show of 2026-12-14 at cinema 1001, no seats.
  static VTTicketOrderPtr sampleOrder() { return showOrder("3", "2026-12-14", "1930"); }

  std::shared_ptr<rg::store::ObjectStore> store;
  std::shared_ptr<rg::testing::FakeHttpTransport> fake;
};

}  // namespace tickettest
