#include "sandbox/StaticFiles.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

#include "sandbox/Png.h"
#include "sandbox/actions/CatalogueData.h"

namespace rg::sandbox {

std::string makePng(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  // Rows are written in place (a filter byte, then three bytes a pixel): appending byte by byte
  // cost a sanitizer build most of a sandbox's first start.
  const size_t stride = 1 + 3 * static_cast<size_t>(width);
  std::string raw(stride * static_cast<size_t>(height), '\0');
  for (int y = 0; y < height; ++y) {
    bool band = y > height / 3 && y < height * 2 / 3;
    char* row = raw.data() + stride * static_cast<size_t>(y) + 1;
    for (int x = 0; x < width; ++x) {
      row[3 * x] = char(band ? std::min(255, r + 60) : r);
      row[3 * x + 1] = char(band ? std::min(255, g + 60) : g);
      row[3 * x + 2] = char(band ? std::min(255, b + 60) : b);
    }
  }
  return encodePng(width, height, raw, true);
}

std::string makePdf(const std::string& title, size_t padding) {
  std::string stream = "BT /F1 18 Tf 30 420 Td (" + title + ") Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 320 480] "
      "/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  // The padding (megabytes for the large magazines) is written once, in place: the files are
  // made when a sandbox starts, and copies of it cost a sanitizer build seconds.
  std::string out = "%PDF-1.4\n";
  out.reserve(padding + 2048);
  std::vector<size_t> offsets;
  auto object = [&](size_t number, const std::function<void()>& body) {
    offsets.push_back(out.size());
    out += std::to_string(number) + " 0 obj\n";
    body();
    out += "\nendobj\n";
  };
  for (size_t i = 0; i < objects.size(); ++i) object(i + 1, [&] { out += objects[i]; });
  if (padding > 0)
    object(objects.size() + 1, [&] {
      out += "<< /Length " + std::to_string(padding) + " >>\nstream\n";
      const size_t at = out.size();
      out.append(padding, ' ');
      for (size_t i = 0; i < padding; i += 64) out[at + i] = '\n';
      out += "\nendstream";
    });
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char buf[32];
    snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    out += buf;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

namespace {

// Every file is made when it is first asked for: drawn together at every sandbox's start, the
// pictures were a large part of each test program's first test, and a client waiting on one file
// waits for no other.
struct LazyFile {
  std::string type;
  std::function<std::string()> make;
  std::once_flag made;
  StaticFile file;
};

std::map<std::string, LazyFile>& lazyFiles() {
  static std::map<std::string, LazyFile> all;
  static std::once_flag listed;
  std::call_once(listed, [] {
    auto add = [](const std::string& name, const std::string& type,
                  std::function<std::string()> make) {
      auto& entry = all[name];
      entry.type = type;
      entry.make = std::move(make);
    };
    auto png = [&](const std::string& name, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
      add(name, "image/png", [=] { return makePng(w, h, r, g, b); });
    };
    png("start_640x1136.png", 64, 114, 200, 40, 40);
    png("start_640x960.png", 64, 96, 200, 40, 40);
    png("event1.png", 64, 26, 240, 140, 20);
    png("event2.png", 64, 26, 40, 120, 200);
    // Banner strips of the same events, for the list headers.
    png("event1_banner.png", 64, 9, 240, 140, 20);
    png("event2_banner.png", 64, 9, 40, 120, 200);
    png("news1.png", 40, 30, 60, 160, 90);
    png("news2.png", 40, 30, 160, 60, 160);
    for (auto& [name, make] : cataloguePictures()) add(name, "image/png", std::move(make));
    png("magazine1.png", 30, 40, 90, 90, 180);
    auto pdf = [&](const std::string& name, const std::string& title, size_t padding) {
      add(name, "application/pdf", [=] { return makePdf(title, padding); });
    };
    for (int i = 1; i <= 13; ++i)
      pdf("magazine" + std::to_string(i) + ".pdf", "Reelgate Monthly " + std::to_string(i),
          i <= 2 ? (3u << 20) : 0);
    pdf("magazine_norange.pdf", "Reelgate Monthly 14", 1u << 20);
    pdf("magazine_cut.pdf", "Reelgate Monthly 15", 1u << 20);
  });
  return all;
}

}  // namespace

const StaticFile* staticFile(const std::string& name) {
  auto it = lazyFiles().find(name);
  if (it == lazyFiles().end()) return nullptr;
  LazyFile& f = it->second;
  std::call_once(f.made, [&f] { f.file = {f.type, f.make()}; });
  return &f.file;
}

const std::map<std::string, StaticFile>& staticFiles() {
  static const std::map<std::string, StaticFile> files = [] {
    std::map<std::string, StaticFile> all;
    for (const auto& entry : lazyFiles()) all[entry.first] = *staticFile(entry.first);
    return all;
  }();
  return files;
}

}  // namespace rg::sandbox
