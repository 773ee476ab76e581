// A whole phone call against a bare libcurl POST of the same bytes to the same sandbox
// (in-process, on loopback) on one kept-alive connection, as a plain client sends it, timed in
// interleaved pairs. Then the same over a slow line (a relay holding each byte 20 ms each way):
// ten phone calls in a row against ten bare kept-alive POSTs, and what a new connection per call
// would cost there. Prints the ratios. The key-path query against XPath is keypath_bench.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "DelayingRelay.h"
#include "bench/Paired.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "sandbox/Sandbox.h"
#include "src/Utility/VTBinding.h"
#include "src/Utility/VTConfigHelper.h"
#include "src/Utility/VTLog.h"
#include "src/service/VTWebService.h"
#include "src/service/VTWebServiceRequest.h"

namespace {

// The sandbox in-process, on a loopback port, with its data in a folder of its own.
struct SandboxServer {
  std::string folder;
  std::unique_ptr<rg::sandbox::Sandbox> sandbox;
  SandboxServer() {
    folder =
        (std::filesystem::temp_directory_path() / ("service-bench-" + std::to_string(getpid())))
            .string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    rg::sandbox::SandboxOptions options;
    options.dataFile = folder + "/sandbox.db";
    options.userId = VTConfigHelper::stringForKey("WSConfigure.USER_ID");
    options.userPass = VTConfigHelper::stringForKey("WSConfigure.USER_PASS");
    sandbox = std::make_unique<rg::sandbox::Sandbox>(options);
    if (sandbox->start(0) <= 0) sandbox.reset();
  }
  ~SandboxServer() {
    sandbox.reset();
    std::filesystem::remove_all(folder);
  }
};

std::unique_ptr<SandboxServer>& serverSlot() {
  static std::unique_ptr<SandboxServer> s;
  return s;
}
rg::sandbox::Sandbox& server() {
  if (!serverSlot()) serverSlot() = std::make_unique<SandboxServer>();
  return *serverSlot()->sandbox;
}

// The phone action the application asks first (the cities), as the application writes it:
// the shared parameters, the configured namespace, the sandbox's phone service.
std::shared_ptr<VTWebServiceRequest> phoneRequest(const std::string& base = server().baseUrl()) {
  return std::make_shared<VTWebServiceRequest>(
      base + "/phone/Service.asmx", VTConfigHelper::stringForKey("WSConfigure.NAMESPACE_PHONE"),
      "qryLocation", VTWebServiceRequest::shareParameters(), 10);
}

bool isCityList(const std::shared_ptr<VTXMLDocument>& doc) {
  auto list = doc ? doc->valueForKeyPath("locations.location[]").asList() : std::nullopt;
  return list && !list->empty();
}

// What a call handed its handler, judged by the caller once the clock has stopped.
struct CallAnswer {
  bool handled = false;
  std::shared_ptr<VTXMLDocument> doc;
  rg::OptError error;
  bool good() const { return handled && !error && isCityList(doc); }
};

// The whole call as a screen makes it: the request built on the main thread, the transfer driven
// by the main loop on its sockets, the answer read there. It ends when the handler has run.
CallAnswer phoneCallAsync(const std::string& base = server().baseUrl()) {
  CallAnswer answer;
  VTWebService::asyncWebServiceCallWithRequest(
      phoneRequest(base),
      [&](VTHttpOperationPtr, std::shared_ptr<VTXMLDocument> doc, rg::OptError error) {
        answer.doc = std::move(doc);
        answer.error = std::move(error);
        answer.handled = true;
      });
  rg::RunLoop::main().runUntil([&] { return answer.handled; }, 10);
  return answer;
}

void BM_PhoneCall(benchmark::State& state) {
  for (auto _ : state) {
    if (!phoneCallAsync().good()) state.SkipWithError("call failed");
  }
}

// The same call made on this thread: no hand-over to a worker and back.
void BM_PhoneCallSync(benchmark::State& state) {
  for (auto _ : state) {
    VTHttpOperationPtr op;
    rg::OptError error;
    auto doc = VTWebService::syncWebServiceCallWithRequest(phoneRequest(), &op, &error);
    if (error || !isCityList(doc)) state.SkipWithError("call failed");
  }
}

// The platform client alone, to tell transport cost from envelope and answer cost.
void BM_HttpClientPost(benchmark::State& state) {
  auto request = phoneRequest();
  for (auto _ : state) {
    rg::Error error;
    auto response = rg::net::HttpClient::shared().sendSync(request->urlRequest(), &error, true);
    if (!response) state.SkipWithError("post failed");
    benchmark::DoNotOptimize(response);
  }
}

// The client's own parts of a call, without the network.
void BM_EnvelopeOnly(benchmark::State& state) {
  for (auto _ : state) {
    VTWebServiceRequest request("http://127.0.0.1:9/phone", "http://ns/", "qryLocation",
                                VTWebServiceRequest::shareParameters(), 10);
    benchmark::DoNotOptimize(request.urlRequest().body);
  }
}
void BM_AnswerReadingOnly(benchmark::State& state) {
  auto request = phoneRequest();
  rg::Error error;
  auto response = rg::net::HttpClient::shared().sendSync(request->urlRequest(), &error, true);
  for (auto _ : state) {
    std::string log;
    rg::OptError err;
    auto doc = VTWebService::parseResultWithData(response->body, request, nullptr, &err, log);
    if (!doc) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(VTMaskSecrets(log));
  }
}

// The client's own work with the network taken out: the transport hands back the sandbox's
// recorded answer at once, so what remains is the envelope, the client and the reading of the
// answer (on the calling thread), and with the hop to a worker and back (async).
class CannedTransport : public rg::net::HttpTransport {
 public:
  explicit CannedTransport(rg::net::HttpResponse r) : response_(std::move(r)) {}
  std::optional<rg::net::HttpResponse> send(const rg::net::HttpRequest&, rg::Error*,
                                            const std::atomic<bool>*) override {
    return response_;
  }

 private:
  rg::net::HttpResponse response_;
};
struct Canned {
  std::shared_ptr<rg::net::HttpTransport> previous = rg::net::HttpClient::shared().transport();
  explicit Canned(rg::net::HttpResponse r) {
    rg::net::HttpClient::shared().setTransport(std::make_shared<CannedTransport>(std::move(r)));
  }
  ~Canned() { rg::net::HttpClient::shared().setTransport(previous); }
};
rg::net::HttpResponse recordedAnswer() {
  rg::Error error;
  auto response =
      rg::net::HttpClient::shared().sendSync(phoneRequest()->urlRequest(), &error, true);
  return response ? *response : rg::net::HttpResponse{};
}
void BM_ClientWorkSync(benchmark::State& state) {
  Canned canned(recordedAnswer());
  state.counters["answer_bytes"] = static_cast<double>(recordedAnswer().body.size());
  for (auto _ : state) {
    VTHttpOperationPtr op;
    rg::OptError error;
    auto doc = VTWebService::syncWebServiceCallWithRequest(phoneRequest(), &op, &error);
    if (error || !isCityList(doc)) state.SkipWithError("call failed");
  }
}
void BM_ClientWorkAsync(benchmark::State& state) {
  Canned canned(recordedAnswer());
  for (auto _ : state)
    if (!phoneCallAsync().good()) state.SkipWithError("call failed");
}

void BM_LogLineOnly(benchmark::State& state) {
  std::string line(600, 'x');
  for (auto _ : state) VTLog("DEBUG", line);
}

size_t sink(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

// A bare libcurl POST of the bytes the application sends (address, headers, body) on one reused
// handle with curl's defaults, as a plain client sends it: its connection is kept alive between
// POSTs. (`newConnectionEachTime` is the cost of the opposite policy.) What was received is
// judged after the clock stops.
class BareCurl {
 public:
  explicit BareCurl(const rg::net::HttpRequest& http, bool newConnectionEachTime = false)
      : http_(http) {
    curl_ = curl_easy_init();
    for (const auto& [k, v] : http_.headers)
      headers_ = curl_slist_append(headers_, (k + ": " + v).c_str());
    headers_ = curl_slist_append(headers_, "Expect:");
    curl_easy_setopt(curl_, CURLOPT_URL, http_.url.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, http_.body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(http_.body.size()));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &out_);
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    if (newConnectionEachTime) {
      curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
    }
  }
  ~BareCurl() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  BareCurl(const BareCurl&) = delete;
  BareCurl& operator=(const BareCurl&) = delete;
  // The POST alone: it ends when the answer's bytes are in hand.
  bool post() {
    out_.clear();
    return curl_easy_perform(curl_) == CURLE_OK;
  }
  bool answered() const { return out_.find("locations") != std::string::npos; }

 private:
  rg::net::HttpRequest http_;
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string out_;
};

void BM_BareCurlPost(benchmark::State& state) {
  BareCurl bare(phoneRequest()->urlRequest());
  for (auto _ : state)
    if (!bare.post() || !bare.answered()) state.SkipWithError("curl failed");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The phone call and the bare POST in turns (which goes first alternates), so that a change in
// the machine's load falls on both; medians of each.
struct Interleaved {
  rg::bench::PairedFigures figures;  // the call against the bare POST, microseconds
  double sync = 0, client = 0;
  bool ok = true;
};
CallAnswer phoneCallSync() {
  VTHttpOperationPtr op;
  CallAnswer answer;
  answer.doc = VTWebService::syncWebServiceCallWithRequest(phoneRequest(), &op, &answer.error);
  answer.handled = true;
  return answer;
}
Interleaved interleavedCallVsPost(int pairs) {
  Interleaved r;
  const rg::net::HttpRequest bytes = phoneRequest()->urlRequest();
  BareCurl bareCurl(bytes);
  std::optional<rg::net::HttpResponse> clientAnswer;
  std::vector<double> call, bare, sync, client;
  // Each side runs to its end (the handler has run; the answer's bytes are in hand) under the
  // clock; whether it received the right thing is judged after the clock stops, so the bench's
  // own checking falls on neither side.
  auto timed = [&](const std::function<std::function<bool()>()>& run, std::vector<double>& into) {
    auto start = std::chrono::steady_clock::now();
    auto check = run();
    into.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    r.ok = check() && r.ok;
  };
  auto asyncCall = [] {
    auto answer = std::make_shared<CallAnswer>(phoneCallAsync());
    return std::function<bool()>([answer] { return answer->good(); });
  };
  auto syncCall = [] {
    auto answer = std::make_shared<CallAnswer>(phoneCallSync());
    return std::function<bool()>([answer] { return answer->good(); });
  };
  auto barePost = [&] {
    bool ok = bareCurl.post();
    return std::function<bool()>([&, ok] { return ok && bareCurl.answered(); });
  };
  auto platformPost = [&] {
    rg::Error error;
    clientAnswer = rg::net::HttpClient::shared().sendSync(bytes, &error, true);
    return std::function<bool()>([&] { return clientAnswer && clientAnswer->status == 200; });
  };
  for (int i = 0; i < 20; ++i) asyncCall()(), barePost()();  // warm-up
  for (int i = 0; i < pairs; ++i) {
    if (i % 2) {
      timed(asyncCall, call);
      timed(barePost, bare);
    } else {
      timed(barePost, bare);
      timed(asyncCall, call);
    }
    // Where the difference goes: the call made on this thread alone, and the platform client's
    // POST alone.
    timed(syncCall, sync);
    timed(platformPost, client);
  }
  r.figures = rg::bench::figuresOf(call, bare);
  r.sync = median(sync);
  r.client = median(client);
  return r;
}

// Over the slow line: ten phone calls in a row against ten bare kept-alive POSTs (which goes
// first alternates), and ten bare POSTs each on a new connection; medians of the batches.
struct SlowLine {
  rg::bench::PairedFigures figures;  // ten calls against ten bare POSTs, milliseconds
  double fresh = 0;
  int keptConnections = 0;  // connections the kept sides opened while timed
  bool ok = true;
};
SlowLine slowLine(int batches, double oneWaySeconds) {
  SlowLine r;
  DelayingRelay relay(server().port(), oneWaySeconds);
  if (!relay.listening()) {
    r.ok = false;
    return r;
  }
  const std::string base = relay.baseUrl();
  const rg::net::HttpRequest bytes = phoneRequest(base)->urlRequest();
  BareCurl kept(bytes), fresh(bytes, true);
  auto timeTen = [&](const std::function<bool()>& one) {
    auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (int i = 0; i < 10; ++i) ok = one() && ok;
    r.ok = ok && r.ok;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  auto calls = [&] { return phoneCallAsync(base).good(); };
  auto bare = [&] { return kept.post() && kept.answered(); };
  auto anew = [&] { return fresh.post() && fresh.answered(); };
  r.ok = calls() && bare();  // each side's connection is open before the clock runs
  std::vector<double> c, b, f;
  int opened = 0;
  for (int i = 0; i < batches; ++i) {
    const int before = relay.connections();
    if (i % 2) {
      c.push_back(timeTen(calls));
      b.push_back(timeTen(bare));
    } else {
      b.push_back(timeTen(bare));
      c.push_back(timeTen(calls));
    }
    opened += relay.connections() - before;
    f.push_back(timeTen(anew));
  }
  r.keptConnections = opened;
  r.figures = rg::bench::figuresOf(c, b);
  r.fresh = median(f);
  return r;
}

BENCHMARK(BM_PhoneCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhoneCallSync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCurlPost)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HttpClientPost)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogLineOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientWorkSync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClientWorkAsync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvelopeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerReadingOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  rg::RunLoop::main();  // this thread is the main thread
  curl_global_init(CURL_GLOBAL_DEFAULT);
  server();
  if (!serverSlot()->sandbox) {
    std::fprintf(stderr, "the sandbox did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const char* pairsText = std::getenv("SERVICE_BENCH_PAIRS");
  int pairs = pairsText ? std::max(1, std::atoi(pairsText)) : 401;
  Interleaved call = interleavedCallVsPost(pairs);
  if (!call.ok) {
    std::fprintf(stderr, "a phone call or a bare POST failed\n");
    serverSlot().reset();
    return 1;
  }
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf(
      "phone call against a bare POST, %d interleaved pairs, wall time (load average %.1f)\n",
      pairs, load[0]);
  rg::bench::printPaired("phone call to the sandbox",
                         "bare libcurl POST of the same bytes, kept-alive connection", call.figures,
                         1.10, "us");
  std::printf(
      "  of which: the same call on the calling thread %.1f us, the platform client's POST %.1f "
      "us\n",
      call.sync, call.client);

  const char* batchesText = std::getenv("SERVICE_BENCH_SLOW_BATCHES");
  int batches = batchesText ? std::max(1, std::atoi(batchesText)) : 15;
  SlowLine slow = slowLine(batches, 0.020);
  if (!slow.ok) {
    std::fprintf(stderr, "a call or a bare POST over the slow line failed\n");
    serverSlot().reset();
    return 1;
  }
  rg::bench::printPaired("slow line (20 ms each way), ten phone calls", "ten bare kept-alive POSTs",
                         slow.figures, 1.10);
  std::printf(
      "  ten bare POSTs each on a new connection: %.1f ms (%.2fx the kept connection, %.1f ms "
      "more a call)\n",
      slow.fresh, slow.fresh / slow.figures.floor, (slow.fresh - slow.figures.floor) / 10);
  std::printf("  connections opened by the kept sides while timed: %d\n", slow.keptConnections);
  serverSlot().reset();
  return 0;
}
