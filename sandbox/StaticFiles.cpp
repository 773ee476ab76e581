#include "sandbox/StaticFiles.h"

#include <cairo.h>
#include <pango/pangocairo.h>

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

namespace {
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void showText(cairo_t* cr, const std::string& text, double x, double y, double width, double size,
              bool bold) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Noto Sans CJK SC");
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_text(layout, text.c_str(), -1);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}
}  // namespace

std::string makeBanner(const std::string& title, const std::string& summary, uint8_t r, uint8_t g,
                       uint8_t b) {
  constexpr int kWidth = 640, kHeight = 88;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  // The event's colour, darker to the right, under a light stripe.
  cairo_pattern_t* band = cairo_pattern_create_linear(0, 0, kWidth, 0);
  cairo_pattern_add_color_stop_rgb(band, 0, r / 255.0, g / 255.0, b / 255.0);
  cairo_pattern_add_color_stop_rgb(band, 1, r / 510.0, g / 510.0, b / 510.0);
  cairo_set_source(cr, band);
  cairo_paint(cr);
  cairo_pattern_destroy(band);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  cairo_rectangle(cr, 0, 0, 14, kHeight);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The close button takes the right 62 pixels.
  showText(cr, title, 32, 6, kWidth - 32 - 80, 32, true);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
  showText(cr, summary, 32, 48, kWidth - 32 - 80, 20, false);
  cairo_destroy(cr);
  std::string png;
  cairo_surface_write_to_png_stream(surface, appendBytes, &png);
  cairo_surface_destroy(surface);
  return png;
}

std::string bannerName(int64_t eventId) {
  return "event_banner_" + std::to_string(eventId) + ".png";
}

std::optional<int64_t> bannerEvent(const std::string& name) {
  static const std::string prefix = "event_banner_", suffix = ".png";
  if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
      !name.ends_with(suffix))
    return std::nullopt;
  const std::string digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.size() > 12 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(digits);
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
