// Key-path query against raw libxml2 XPath on a 1 MB answer, and a whole phone call against a
// bare libcurl POST of the same bytes to the same loopback server. Prints the two ratios.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cstdio>
#include <map>

#include "platform/testing/LoopbackHttpServer.h"
#include "src/Utility/VTBinding.h"
#include "src/service/VTWebService.h"

namespace {

std::string bigAnswer() {
  std::string xml = "<answer result=\"0\">";
  // Filler siblings at every level so that each step has something to skip.
  std::string filler;
  for (int i = 0; i < 40; ++i)
    filler += "<note id=\"" + std::to_string(i) + "\">" + std::string(200, 'x') + "</note>";
  xml += filler + "<level1>" + filler + "<level2>" + filler + "<level3>";
  for (int i = 0; i < 500; ++i)
    xml += "<item id=\"" + std::to_string(i) + "\" name=\"影片" + std::to_string(i) +
           "\"><price>35.00</price><hall>" + std::string(100, 'h') + "</hall></item>";
  xml += "</level3></level2></level1>";
  while (xml.size() < (1u << 20)) xml += filler;
  return xml + "</answer>";
}

std::shared_ptr<VTXMLDocument>& document() {
  static auto doc = VTXMLDocument::documentWithXMLString(bigAnswer());
  return doc;
}

void BM_KeyPathQuery(benchmark::State& state) {
  auto doc = document();
  for (auto _ : state) {
    auto v = doc->valueForKeyPath("level1.level2.level3.item[]");
    if (!v.list() || v.list()->size() != 500) state.SkipWithError("wrong selection");
    benchmark::DoNotOptimize(v);
  }
}

void BM_RawXPath(benchmark::State& state) {
  auto doc = VTXMLDocument::documentWithXMLString(bigAnswer());
  std::string bytes = doc->XMLData();
  xmlDocPtr raw = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  xmlNodePtr root = xmlDocGetRootElement(raw);
  for (auto _ : state) {
    xmlXPathContextPtr ctx = xmlXPathNewContext(raw);
    ctx->node = root;
    xmlXPathObjectPtr res = xmlXPathEvalExpression(BAD_CAST "level1/level2/level3/item", ctx);
    if (!res || !res->nodesetval || res->nodesetval->nodeNr != 500)
      state.SkipWithError("wrong selection");
    benchmark::DoNotOptimize(res);
    xmlXPathFreeObject(res);
    xmlXPathFreeContext(ctx);
  }
  xmlFreeDoc(raw);
}

rg::testing::LoopbackHttpServer& server() {
  static auto* s = [] {
    auto* srv = new rg::testing::LoopbackHttpServer();
    std::string inner =
        "&lt;locations result=\"0\"&gt;&lt;location name=\"上海\"/&gt;&lt;location "
        "name=\"北京\"/&gt;&lt;/locations&gt;";
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
        "<soap:Body><qryLocationResponse xmlns=\"http://ns/\"><qryLocationResult>" +
        inner + "</qryLocationResult></qryLocationResponse></soap:Body></soap:Envelope>";
    srv->route("POST", "/phone", [body](const rg::testing::LoopbackHttpServer::Request&) {
      rg::testing::LoopbackHttpServer::Response r;
      r.headers = {{"Content-Type", "text/xml; charset=utf-8"}};
      r.body = body;
      return r;
    });
    return srv;
  }();
  return *s;
}

VTParameters params() {
  return {{"userId", "bench"}, {"userPass", "bench-pass"}, {"cityName", "上海"}};
}

void BM_PhoneCall(benchmark::State& state) {
  std::string url = server().url("/phone");
  for (auto _ : state) {
    auto request =
        std::make_shared<VTWebServiceRequest>(url, "http://ns/", "qryLocation", params(), 10);
    VTHttpOperationPtr op;
    rg::OptError error;
    auto doc = VTWebService::syncWebServiceCallWithRequest(request, &op, &error);
    if (!doc || error) state.SkipWithError("call failed");
    benchmark::DoNotOptimize(doc);
  }
}

// The platform client alone, to tell transport cost from envelope and answer cost.
void BM_HttpClientPost(benchmark::State& state) {
  std::string url = server().url("/phone");
  VTWebServiceRequest request(url, "http://ns/", "qryLocation", params(), 10);
  for (auto _ : state) {
    rg::Error error;
    auto response = rg::net::HttpClient::shared().sendSync(request.urlRequest(), &error, true);
    if (!response) state.SkipWithError("post failed");
    benchmark::DoNotOptimize(response);
  }
}

// The client's own parts of a call, without the network.
void BM_EnvelopeOnly(benchmark::State& state) {
  for (auto _ : state) {
    VTWebServiceRequest request("http://127.0.0.1:9/phone", "http://ns/", "qryLocation", params(),
                                10);
    benchmark::DoNotOptimize(request.urlRequest().body);
  }
}
void BM_AnswerReadingOnly(benchmark::State& state) {
  auto request = std::make_shared<VTWebServiceRequest>(server().url("/phone"), "http://ns/",
                                                       "qryLocation", params(), 10);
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

void BM_LogLineOnly(benchmark::State& state) {
  std::string line(600, 'x');
  for (auto _ : state) VTLog("DEBUG", line);
}

size_t sink(char* p, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(p, size * n);
  return size * n;
}

void BM_BareCurlPost(benchmark::State& state) {
  std::string url = server().url("/phone");
  VTWebServiceRequest request(url, "http://ns/", "qryLocation", params(), 10);
  const auto& http = request.urlRequest();
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& [k, v] : http.headers)
      headers = curl_slist_append(headers, (k + ": " + v).c_str());
    std::string out;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, http.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(http.body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sink);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_perform(curl) != CURLE_OK || out.empty()) state.SkipWithError("curl failed");
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    benchmark::DoNotOptimize(out);
  }
}

BENCHMARK(BM_KeyPathQuery)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RawXPath)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PhoneCall)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareCurlPost)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HttpClientPost)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogLineOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnvelopeOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnswerReadingOnly)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Medians of the repeated runs (the network pair is noisy), plain times otherwise.
    for (const auto& r : runs) {
      std::string name = r.benchmark_name();
      if (auto slash = name.find('/'); slash != std::string::npos) {
        std::string rest = name.substr(slash);
        name =
            name.substr(0, slash) +
            (rest.size() > 7 && rest.compare(rest.size() - 7, 7, "_median") == 0 ? "_median" : "");
      }
      const std::string suffix = "_median";
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        times[name.substr(0, name.size() - suffix.size())] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration)
        times.emplace(name, r.GetAdjustedRealTime());
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b, double target) {
    if (!reporter.times.count(a) || !reporter.times.count(b)) return;
    double r = reporter.times[a] / reporter.times[b];
    std::printf("%s / %s = %.2f (target <= %.2f) %s\n", a, b, r, target,
                r <= target ? "OK" : "OVER");
  };
  ratio("BM_KeyPathQuery", "BM_RawXPath", 1.5);
  ratio("BM_PhoneCall", "BM_BareCurlPost", 1.2);
  server().stop();
  return 0;
}
