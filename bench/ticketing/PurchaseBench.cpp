// A purchase from a show to the paid screen, headless against the sandbox running in-process:
// the seat map of the first show of cinema 1001, two seats tapped, "下一步" (the lock), the
// confirmation with its price, paid with the wallet, the paid screen. Each step is timed in real
// time (the screens' animations and timers run on the manual clock, so what is timed is the
// application's own work and its round trips); every run starts from a copy of one seeded
// sandbox database. Prints each step's median and names the slowest.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/Dates.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/standins/AlipayKit.h"
#include "platform/net/HttpClient.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/ObjectStore.h"
#include "platform/testing/UIDriver.h"
#include "platform/ui/Storyboard.h"
#include "sandbox/testing/SandboxTestSupport.h"
#include "src/account/VTUser.h"
#include "src/payment/VTAlipay.h"
#include "src/payment/VTPaymentStoryboards.h"
#include "src/service/VTServiceCache.h"
#include "src/service/VTWebService.h"
#include "src/service/VTWebServiceRequest.h"
#include "src/ticketing/VTSeatingViewController.h"
#include "src/ticketing/VTTicketOrder.h"
#include "src/ticketing/VTTicketPaidViewController.h"
#include "src/ticketing/VTTicketingStoryboards.h"
#include "src/ticketing/VTTicketingViewController.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::vector<std::string> kSteps = {"open show", "seat map loaded",    "seats chosen",
                                         "lock",      "confirmation ready", "price",
                                         "pay",       "paid screen"};

// Today in the local time zone on the real clock, as the sandbox dates its shows.
std::string today() { return rg::dates::format(std::chrono::system_clock::now(), "yyyy-MM-dd"); }

// Counts the requests under way, whichever service they go to.
class InFlight final : public rg::net::HttpTransport {
 public:
  explicit InFlight(std::shared_ptr<rg::net::HttpTransport> inner) : inner_(std::move(inner)) {}
  std::optional<rg::net::HttpResponse> send(const rg::net::HttpRequest& request, rg::Error* error,
                                            const std::atomic<bool>* cancelled) override {
    ++count_;
    auto response = inner_->send(request, error, cancelled);
    --count_;
    return response;
  }
  bool busy() const { return count_.load() > 0; }

 private:
  std::shared_ptr<rg::net::HttpTransport> inner_;
  std::atomic<int> count_{0};
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One journey; answers the milliseconds of each step, or an empty list (with the reason) when a
// step never completed.
std::vector<double> journey(const std::string& folder, const std::string& seededDb,
                            std::string* failure) {
  fs::create_directories(folder);
  fs::copy_file(seededDb, folder + "/sandbox.db", fs::copy_options::overwrite_existing);
  rg::paths::setDataRootForTesting(folder);
  rg::Preferences::resetStandard(folder + "/preferences.json");
  rg::Error error;
  auto store = rg::store::ObjectStore::open({"Reelgate",
                                             {VTServiceCache::serviceCacheEntityDescription(),
                                              VTTicketOrder::ticketOrderEntityDescription()}},
                                            folder + "/Reelgate.sqlite", &error);
  if (!store) {
    *failure = "the local store did not open: " + error.description;
    return {};
  }
  rg::store::ObjectStore::setShared(store);
  VTServiceCache::sharedCache().setStore(store);
  VTServiceCache::sharedCache().initDiskCachePath();
  auto sandbox = rg::sandbox::testing::startSandbox(folder);
  if (!sandbox) {
    *failure = "the sandbox did not start";
    return {};
  }
  auto transport = std::make_shared<InFlight>(rg::sandbox::testing::redirectTo(*sandbox));
  rg::net::HttpClient::shared().setTransport(transport);
  VTUser::sharedUser()->setUserName(std::string("testuser"));
  VTUser::sharedUser()->setUserMobileNum(std::string("13800138000"));
  VTUser::sharedUser()->setLogined(true);
  auto& kit = rg::kits::AlipayKit::shared();
  kit.reset();
  kit.setServiceBaseURL(std::string(rg::sandbox::testing::kConfiguredAddress) + "/wallet");
  kit.setConfirmer([](auto&&, auto&&, auto&&, std::function<void(bool)> answer) { answer(true); });
  VTAlipay::sharedAlipay().reset();

  std::vector<double> ms;
  {
    rg::testing::UIDriver driver;
    auto mark = Clock::now();
    auto step = [&](const std::string& name, bool ok) {
      auto now = Clock::now();
      ms.push_back(std::chrono::duration<double, std::milli>(now - mark).count());
      mark = now;
      if (!ok && failure->empty()) *failure = "step \"" + name + "\" did not complete";
      return ok;
    };
    // Until the condition holds, within 20 s of real time. While a request is out the manual
    // clock stands still and its answer is awaited in real time, as a
    // person's phone would wait; otherwise the clock moves a frame at a time, so animations and
    // timers take no real time. A timer (a payment's polling, a time-out) never overtakes an
    // answer that real time would have brought first.
    auto until = [&](const std::function<bool()>& condition) {
      auto& loop = rg::RunLoop::main();
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      driver.settle();
      while (Clock::now() < deadline) {
        if (condition()) return true;
        if (transport->busy())
          loop.runUntil([&] { return condition() || !transport->busy(); }, 0.05);
        else
          driver.advance(1.0 / 60);
      }
      return condition();
    };

    // Open the show: the cinema's settings, then the seat map screen pushed.
    std::shared_ptr<VTXMLDocument> config;
    bool answered = false;
    VTWebService::asyncWebServiceCallWithRequest(
        VTWebServiceRequest::phoneRequestWithAction(
            "qryCinemaConfig", {{"cinemaId", "101"}, {"cinemaLinkId", "1001"}}),
        [&](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> d, rg::OptError) {
          config = d;
          answered = true;
        });
    auto order = std::make_shared<VTTicketOrder>();
    order->filmId = "F001";
    order->filmName = "星际归途";
    order->cinemaId = "101";
    order->cinemaLinkId = "1001";
    order->cinemaName = "银幕港天河影城";
    order->setHallId(std::string("1"));
    order->hallName = "1号厅";
    order->seqNo = order->showSeqNo = "1";
    order->showDate = today();
    order->showTime = "1030";
    order->sectionId = "01";
    order->throughFlag = "N";
    bool ok = until([&] { return answered; }) && config;
    auto nav = driver.startInNavigation(std::make_shared<rg::ViewController>());
    auto seats = std::static_pointer_cast<VTSeatingViewController>(
        rg::Storyboard::storyboardWithName("VTTicketingStoryboard")
            ->instantiateViewControllerWithIdentifier("VTSeatingViewController"));
    seats->setValueForKey("order", rg::Value::object(order));
    seats->setValueForKey("cinemaConfig", rg::Value::object(config));
    nav->pushViewController(seats, false);
    driver.settle();
    if (!step("open show", ok && nav->topViewController() == seats)) return {};

    if (!step("seat map loaded",
              until([&] { return seats->hasPlan() && seats->soldSeats().has_value(); })))
      return {};
    // The operator's notices greet the user first; answering them is not the application's time.
    driver.advance(1);
    while (!driver.visibleAlerts().empty())
      driver.answerAlert(driver.visibleAlerts()[0].buttons.back());
    mark = Clock::now();

    bool tapped = true;
    for (int c : {1, 2}) {
      tapped = driver.tap(seats->seatChartView()->buttonAtPoint({2, c})) && tapped;
      driver.settle();
      if (!driver.visibleOverlays().empty()) driver.advance(2);
    }
    if (!step("seats chosen", tapped && seats->selectedSeats()->size() == 2)) return {};

    if (!driver.tap(seats->nextButton())) return step("lock", false), std::vector<double>{};
    auto confirm = std::dynamic_pointer_cast<VTTicketingViewController>(nav->topViewController());
    if (!step("lock", confirm &&
                          until([&] { return order->lockSeatStatus != VTLockSeatStatusLocking; }) &&
                          order->lockSeatStatus == VTLockSeatStatusLocked))
      return {};

    // Slid in, as a person waits for it: a tap while it slides reaches nothing.
    if (!step("confirmation ready",
              until([&] { return confirm->huds().empty() && !nav->isTransitioning(); })))
      return {};

    confirm->setPaymentMethod(rg::Value(VTPaymentMethodAlipayApp));
    confirm->loadTicketPriceWithCardNum(std::nullopt);
    if (!step("price",
              until([&] { return confirm->huds().empty(); }) && order->ticketTypes.size() == 2))
      return {};

    bool payTapped = driver.tap(confirm->payButton());
    if (!step("pay", payTapped && until([&] { return order->status == VTTicketOrderStatusPaid; })))
      return {};

    if (!step("paid screen", until([&] {
                return std::dynamic_pointer_cast<VTTicketPaidViewController>(
                           nav->topViewController()) != nullptr;
              })))
      return {};
    driver.settle();
  }
  rg::RunLoop::main().drain();
  rg::net::HttpClient::shared().setTransport(nullptr);
  transport.reset();
  sandbox.reset();
  kit.reset();
  VTAlipay::sharedAlipay().reset();
  VTServiceCache::sharedCache().setStore(nullptr);
  VTTicketOrder::setStore(nullptr);
  rg::store::ObjectStore::setShared(nullptr);
  store.reset();
  rg::RunLoop::main().resetForTesting();
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 15;
  if (runs < 1) {
    std::fprintf(stderr, "usage: %s [RUNS]\n", argv[0]);
    return 2;
  }
  rg::RunLoop::main();  // this thread is the main thread
  rg::store::CredentialStore::setShared(rg::store::CredentialStore::makeInMemory());
  VTRegisterTicketingStoryboards();
  VTRegisterPaymentStoryboards();
  rg::Storyboard::define("VTMoreStoryboard");

  const fs::path base = fs::temp_directory_path() / ("purchase-bench-" + std::to_string(getpid()));
  fs::remove_all(base);
  // One seeding, copied for every run, so that each journey meets the same seats.
  std::string seeded = (base / "seed").string();
  fs::create_directories(seeded);
  if (!rg::sandbox::testing::startSandbox(seeded)) {
    std::fprintf(stderr, "the sandbox did not start\n");
    return 1;
  }
  std::map<std::string, std::vector<double>> byStep;
  std::vector<double> totals;
  // The first journey warms the caches (seat plan, fonts) and is not counted.
  for (int i = 0; i <= runs; ++i) {
    std::string failure;
    auto ms =
        journey((base / ("run" + std::to_string(i))).string(), seeded + "/sandbox.db", &failure);
    fs::remove_all(base / ("run" + std::to_string(i)));
    if (ms.size() != kSteps.size()) {
      std::fprintf(stderr, "journey %d: %s\n", i, failure.c_str());
      fs::remove_all(base);
      return 1;
    }
    if (i == 0) continue;
    double total = 0;
    for (size_t s = 0; s < ms.size(); ++s) {
      byStep[kSteps[s]].push_back(ms[s]);
      total += ms[s];
    }
    totals.push_back(total);
  }
  fs::remove_all(base);

  std::printf("purchase from a show to the paid screen, medians of %d journeys:\n", runs);
  std::string slowest;
  double slowestMs = -1;
  for (const auto& name : kSteps) {
    double m = median(byStep[name]);
    std::vector<double> v = byStep[name];
    std::sort(v.begin(), v.end());
    std::printf("  %-20s %8.2f ms  (min %.2f, max %.2f)\n", name.c_str(), m, v.front(), v.back());
    if (m > slowestMs) slowestMs = m, slowest = name;
  }
  std::printf("  %-20s %8.2f ms\n", "whole journey", median(totals));
  std::printf("slowest step: %s (%.2f ms)\n", slowest.c_str(), slowestMs);
  return 0;
}
