// The kits' overhead over the libraries they wrap, measured in one run: each pair is timed
// alternately (kit, bare, kit, bare, …) so that any change in the machine's load falls on both,
// and the ratio of the medians is reported against its target after the table.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <poppler.h>
#include <zint.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/BarcodeWriter.h"
#include "platform/kits/PdfDocument.h"
#include "platform/kits/Pinyin.h"
#include "platform/kits/PinyinIndex.h"
#include "platform/net/HttpClient.h"
#include "sandbox/Sandbox.h"

namespace {

const std::string kCode = "20261214093015123456";  // a 20-digit order number
std::string magazinePath;

double ms(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

// Runs of both in pairs, which one goes first alternating, so that a change in the machine's load
// falls on both of a pair: the medians, and the median of the pairs' ratios with its quartiles.
struct Paired {
  double kitMs, bareMs, ratio, low, high;
};
Paired paired(const std::function<void()>& kit, const std::function<void()>& bare, int rounds) {
  std::vector<double> a, b, r;
  for (int i = 0; i < rounds; ++i) {
    double k = 0, f = 0;
    if (i % 2) {
      k = ms(kit);
      f = ms(bare);
    } else {
      f = ms(bare);
      k = ms(kit);
    }
    a.push_back(k);
    b.push_back(f);
    r.push_back(k / f);
  }
  return {median(a), median(b), median(r), quantile(r, 0.25), quantile(r, 0.75)};
}

void qrKit() { benchmark::DoNotOptimize(rg::kits::BarcodeWriter::qrCode(kCode, 150)); }

// One zint call at the same pixel size: 300 px for 29 modules (quiet zone included) is 10 px a
// module.
void qrBare() {
  zint_symbol* s = ZBarcode_Create();
  s->symbology = BARCODE_QRCODE;
  s->output_options |= BARCODE_QUIET_ZONES;
  s->scale = 5;
  ZBarcode_Encode_and_Buffer(s, reinterpret_cast<const unsigned char*>(kCode.data()),
                             static_cast<int>(kCode.size()), 0);
  benchmark::DoNotOptimize(s->bitmap);
  ZBarcode_Delete(s);
}

// What the viewer does for the first page: the file opened, the page drawn at its size on screen
// (320 points wide at scale 2: the magazine's own width, so scale 2).
void pdfKit() {
  auto doc = rg::kits::PdfDocument::open(magazinePath);
  benchmark::DoNotOptimize(doc->renderPage(0, 2));
}

void pdfBare() {
  gchar* uri = g_filename_to_uri(magazinePath.c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  PopplerPage* page = poppler_document_get_page(doc, 0);
  double w = 0, h = 0;
  poppler_page_get_size(page, &w, &h);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(w * 2 + 0.999), int(h * 2 + 0.999));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, 2, 2);
  poppler_page_render(page, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  g_object_unref(page);
  g_object_unref(doc);
}

// 2,000 names: cinemas of many cities, as the lists the screens index.
std::vector<std::string> names() {
  const char* cities[] = {"北京", "上海", "广州", "深圳", "重庆",   "长沙",    "厦门",
                          "成都", "武汉", "西安", "南京", "杭州",   "天津",    "苏州",
                          "郑州", "青岛", "吕梁", "绿地", "哈尔滨", "乌鲁木齐"};
  const char* kinds[] = {"银幕港影城", "星光影院", "万达广场店", "国际影城", "IMAX 影厅"};
  std::vector<std::string> out;
  for (int i = 0; out.size() < 2000; ++i)
    out.push_back(std::string(cities[i % 20]) + kinds[(i / 20) % 5] + std::to_string(i / 100) +
                  "号");
  return out;
}
const rg::kits::PinyinIndex& index() {
  static rg::kits::PinyinIndex i(names());
  return i;
}
const char* kTyped[] = {"c", "ch", "cha", "chan", "chang", "changs", "changsh", "changsha"};

void BM_QR_Kit(benchmark::State& state) {
  for (auto _ : state) qrKit();
}
void BM_QR_BareZint(benchmark::State& state) {
  for (auto _ : state) qrBare();
}
void BM_MagazinePage_Kit(benchmark::State& state) {
  for (auto _ : state) pdfKit();
}
void BM_MagazinePage_BarePoppler(benchmark::State& state) {
  for (auto _ : state) pdfBare();
}
void BM_PinyinIndex_Build2000(benchmark::State& state) {
  auto list = names();
  for (auto _ : state) benchmark::DoNotOptimize(rg::kits::PinyinIndex(list));
}
void BM_PinyinFilter_Keystroke2000(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(index().filter(kTyped[i++ % 8]));
}
BENCHMARK(BM_QR_Kit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QR_BareZint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MagazinePage_Kit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagazinePage_BarePoppler)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PinyinIndex_Build2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PinyinFilter_Keystroke2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  rg::RunLoop::main();  // this thread is the main thread
  // The first index of the process, which also reads ICU's rules.
  const double firstIndexMs =
      rg::bench::timedMs([] { benchmark::DoNotOptimize(rg::kits::PinyinIndex(names())); });
  // The sandbox's magazine, fetched as the application fetches it.
  auto dir =
      std::filesystem::temp_directory_path() / ("rg_kits_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  int status = 0;
  {
    rg::sandbox::SandboxOptions options;
    options.dataFile = (dir / "sandbox.db").string();
    rg::sandbox::Sandbox sandbox(options);
    if (sandbox.start(0) < 0) {
      std::fprintf(stderr, "kits bench: the sandbox cannot listen\n");
      return 1;
    }
    rg::net::HttpRequest request;
    request.url = sandbox.baseUrl() + "/static/magazine1.pdf";
    request.maxAnswerBytes = int64_t{256} << 20;  // a magazine's bound, as the application's
    rg::Error error;
    auto response = rg::net::HttpClient::shared().sendSync(request, &error);
    sandbox.stop();
    if (!response) {
      std::fprintf(stderr, "kits bench: no magazine: %s\n", error.description.c_str());
      return 1;
    }
    magazinePath = (dir / "magazine1.pdf").string();
    rg::paths::writeFileAtomically(magazinePath, response->body);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Paired p = paired(qrKit, qrBare, 401);
    std::printf(
        "QR of a 20-digit code (medians of 401 pairs): kit %.1f us, floor (bare zint) %.1f us, "
        "ratio %.2f (quartiles %.2f-%.2f; target <= 1.2) %s\n",
        p.kitMs * 1000, p.bareMs * 1000, p.ratio, p.low, p.high, p.ratio <= 1.2 ? "ok" : "OVER");
    p = paired(pdfKit, pdfBare, 61);
    std::printf(
        "first magazine page at scale 2 (medians of 61 pairs): kit %.2f ms, floor (bare poppler + "
        "cairo) %.2f ms, ratio %.2f (quartiles %.2f-%.2f; target <= 1.2) %s\n",
        p.kitMs, p.bareMs, p.ratio, p.low, p.high, p.ratio <= 1.2 ? "ok" : "OVER");
    std::vector<double> keys;
    for (int i = 0; i < 400; ++i)
      keys.push_back(ms([&] { benchmark::DoNotOptimize(index().filter(kTyped[i % 8])); }));
    double key = median(keys);
    std::printf(
        "pinyin filter over %zu names, per keystroke (median): %.3f ms (target < 1 ms) %s\n",
        index().size(), key, key < 1 ? "ok" : "OVER");
    // The index against ICU reading each name whole, the plain way to the same keys.
    const auto list = names();
    auto figures = rg::bench::runPaired(
        21, [&] { benchmark::DoNotOptimize(rg::kits::PinyinIndex(list)); },
        [&] {
          for (const auto& name : list)
            benchmark::DoNotOptimize(rg::kits::Pinyin::convertThroughIcu(name));
        });
    const std::string what = "pinyin index of " + std::to_string(list.size()) + " names";
    rg::bench::printPaired(what.c_str(), "ICU reading each name whole", figures);
    std::printf(
        "pinyin index of %zu names (median): %.2f ms (target <= 20 ms) %s; the process's "
        "first index %.1f ms\n",
        list.size(), figures.ours, figures.ours <= 20 ? "ok" : "OVER", firstIndexMs);
  }
  std::filesystem::remove_all(dir);
  return status;
}
