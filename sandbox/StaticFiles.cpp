#include "sandbox/StaticFiles.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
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

std::string magazineTitle(int issue) {
  if (issue == 1) return "银幕港月刊 第一期";
  if (issue == 3) return "银幕港月刊 特别策划：年度十佳影片回顾与展望合辑";
  return "银幕港月刊 第" + std::to_string(issue) + "期";
}

std::string magazineFile(int issue) {
  if (issue == 14) return "magazine_norange.pdf";
  if (issue == 15) return "magazine_cut.pdf";
  return "magazine" + std::to_string(issue) + ".pdf";
}

namespace {

cairo_user_data_key_t kOutlinesKey;

// The text of a PDF page in the CJK font, as a font of the page's own whose glyphs are the CJK
// font's outlines (a PDF Type 3 font, its characters kept for text tools): cairo 1.16 leaks memory
// each time it embeds the CJK font itself (a CID-keyed CFF font) in a PDF.
class PdfPageFont {
 public:
  explicit PdfPageFont(bool bold) {
    PangoFontMap* map = pango_cairo_font_map_get_default();  // this thread's
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, "Noto Sans CJK SC");
    pango_font_description_set_weight(description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(description, PANGO_SCALE);
    PangoFont* font = pango_font_map_load_font(map, context, description);
    cairo_font_face_t* outlines =
        font ? cairo_scaled_font_get_font_face(
                   pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)))
             : nullptr;
    // Glyphs are drawn one unit (an em) high, unhinted: the page scales them.
    cairo_matrix_t unit, identity;
    cairo_matrix_init_identity(&unit);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    if (outlines) outlines_ = cairo_scaled_font_create(outlines, &unit, &identity, options);
    cairo_font_options_destroy(options);
    if (font) g_object_unref(font);
    pango_font_description_free(description);
    g_object_unref(context);
    face_ = cairo_user_font_face_create();
    if (outlines_)
      cairo_font_face_set_user_data(face_, &kOutlinesKey, cairo_scaled_font_reference(outlines_),
                                    release);
    cairo_user_font_face_set_init_func(face_, init);
    cairo_user_font_face_set_render_glyph_func(face_, render);
  }
  ~PdfPageFont() {
    cairo_font_face_destroy(face_);
    if (outlines_) cairo_scaled_font_destroy(outlines_);
  }
  PdfPageFont(const PdfPageFont&) = delete;
  PdfPageFont& operator=(const PdfPageFont&) = delete;

  // Draws the text from (x, y), its top left, at `size` points, wrapped within `width` between
  // characters; answers the height drawn.
  double draw(cairo_t* cr, const std::string& text, double x, double y, double width,
              double size) const {
    if (!outlines_) return 0;
    cairo_matrix_t matrix, identity;
    cairo_matrix_init_scale(&matrix, size, size);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_t* sized = cairo_scaled_font_create(
        cairo_scaled_font_get_font_face(outlines_), &matrix, &identity, options);
    cairo_font_options_destroy(options);
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(sized, &extents);
    cairo_glyph_t* glyphs = nullptr;
    cairo_text_cluster_t* clusters = nullptr;
    int glyphCount = 0, clusterCount = 0;
    cairo_text_cluster_flags_t flags{};
    int lines = 0;
    if (cairo_scaled_font_text_to_glyphs(
            sized, x, y + extents.ascent, text.c_str(), static_cast<int>(text.size()), &glyphs,
            &glyphCount, &clusters, &clusterCount, &flags) == CAIRO_STATUS_SUCCESS) {
      // The glyphs come on one line: a character that would end past the width starts the next.
      lines = 1;
      double lineStart = x;
      for (int c = 0, first = 0; c < clusterCount; first += clusters[c++].num_glyphs) {
        const int count = clusters[c].num_glyphs;
        if (count == 0) continue;
        cairo_text_extents_t run;
        cairo_scaled_font_glyph_extents(sized, glyphs + first, count, &run);
        const double start = glyphs[first].x;
        if (start + run.x_advance - lineStart > width && start > lineStart) {
          lineStart = start;
          ++lines;
        }
        for (int g = first; g < first + count; ++g) {
          glyphs[g].x -= lineStart - x;
          glyphs[g].y += (lines - 1) * extents.height;
        }
      }
      cairo_set_font_face(cr, face_);
      cairo_set_font_size(cr, size);
      cairo_show_text_glyphs(cr, text.c_str(), static_cast<int>(text.size()), glyphs, glyphCount,
                             clusters, clusterCount, flags);
      cairo_glyph_free(glyphs);
      cairo_text_cluster_free(clusters);
    }
    cairo_scaled_font_destroy(sized);
    return lines * extents.height;
  }

 private:
  static void release(void* outlines) {
    cairo_scaled_font_destroy(static_cast<cairo_scaled_font_t*>(outlines));
  }
  static cairo_scaled_font_t* outlinesOf(cairo_scaled_font_t* font) {
    return static_cast<cairo_scaled_font_t*>(
        cairo_font_face_get_user_data(cairo_scaled_font_get_font_face(font), &kOutlinesKey));
  }
  static cairo_status_t init(cairo_scaled_font_t* font, cairo_t*, cairo_font_extents_t* extents) {
    cairo_scaled_font_extents(outlinesOf(font), extents);
    return CAIRO_STATUS_SUCCESS;
  }
  static cairo_status_t render(cairo_scaled_font_t* font, unsigned long index, cairo_t* cr,
                               cairo_text_extents_t* extents) {
    cairo_scaled_font_t* outlines = outlinesOf(font);
    cairo_glyph_t glyph{index, 0, 0};
    cairo_set_scaled_font(cr, outlines);
    cairo_glyph_path(cr, &glyph, 1);
    cairo_fill(cr);
    cairo_scaled_font_glyph_extents(outlines, &glyph, 1, extents);
    return CAIRO_STATUS_SUCCESS;
  }

  cairo_scaled_font_t* outlines_ = nullptr;
  cairo_font_face_t* face_ = nullptr;
};

}  // namespace

std::string makePdf(const std::string& title, size_t padding) {
  // A magazine's cover page, 320 x 480 points, light as paper: the operator's name and the title
  // in red on a golden band, then the issue's contents.
  constexpr double kWidth = 320, kHeight = 480, kMargin = 24, kText = kWidth - 2 * kMargin;
  // One page at a time, in one pair of fonts kept for the process (cairo caches a font's glyphs
  // for the next file): cairo 1.16's font caches hung a thread for good, waiting on a font's lock
  // in cairo_scaled_font_create, while other threads drew pages and dropped fonts of their own.
  static std::mutex drawing;
  std::lock_guard lock(drawing);
  static const PdfPageFont regular(false), bold(true);
  std::string out;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(appendBytes, &out, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.98, 0.96, 0.92);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.96, 0.84, 0.56);
  cairo_rectangle(cr, 0, 0, kWidth, 150);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.72, 0.1, 0.12);
  double y = 20;
  y += regular.draw(cr, "银幕港影院", kMargin, y, kText, 14) + 6;
  bold.draw(cr, title, kMargin, y, kText, 22);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  y = 170;
  y += bold.draw(cr, "本期导读", kMargin, y, kText, 16) + 10;
  for (const char* line : {"新片速递：《星际归途》幕后故事", "影城动态：银幕港新影城开业",
                           "会员专享：会员日积分双倍", "观影指南：巨幕厅与情侣座怎么选"})
    y += regular.draw(cr, line, kMargin, y, kText, 13) + 8;
  cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
  regular.draw(cr, "银幕港影院会员杂志　免费赠阅", kMargin, kHeight - 40, kText, 11);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  // The padding (megabytes for the large magazines) is a block of comment lines put in before the
  // closing "startxref": the offsets the file's cross-reference table names stay true.
  const size_t at = out.rfind("startxref");
  if (padding > 0 && at != std::string::npos) {
    // Lines of 64 bytes, a '%' and a line break each, copied in ever longer runs: written a byte
    // at a time, megabytes of them took longer than drawing the page.
    std::string block = "%" + std::string(62, ' ') + "\n";
    block.reserve(padding);
    while (block.size() < padding)
      block.append(block, 0, std::min(block.size(), padding - block.size()));
    block.resize(padding);
    block.back() = '\n';
    out.insert(at, block);
  }
  return out;
}

namespace {

// Every file is made when it is first asked for: drawn together at every sandbox's start, the
// pictures were a large part of each test program's first test, and a client waiting on one file
// waits for no other.
struct LazyFile {
  std::string type;
  std::function<std::string()> make;
  bool shared = false;  // kept in the test run's seed folder once made (see below)
  std::once_flag made;
  StaticFile file;
};

// The magazines cost most to draw (each of their characters is an outline in the file): the
// programs of a test run share them through the run's seed folder (REELGATE_SEED_CACHE), the
// first to draw one leaving it there for the others. Where no folder is named, nothing is kept.
std::string sharedFilePath(const std::string& name) {
  const char* folder = std::getenv("REELGATE_SEED_CACHE");
  if (!folder || !*folder) return "";
  return (std::filesystem::path(folder) / "sandbox-static" / name).string();
}

std::optional<std::string> readSharedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

// Under a temporary name renamed into place: a program reading it meanwhile sees all or nothing.
void writeSharedFile(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string temporary = path + ".tmp-" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      out.close();
      std::filesystem::remove(temporary, ec);
      return;
    }
  }
  std::filesystem::rename(temporary, path, ec);
  if (ec) std::filesystem::remove(temporary, ec);
}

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
      all[name].shared = true;
    };
    // Magazines 1 and 2 are a few megabytes; 14 (served without ranges) and 15 (cut off) one.
    for (int i = 1; i <= kMagazineCount; ++i)
      pdf(magazineFile(i), magazineTitle(i), i <= 2 ? (3u << 20) : i >= 14 ? (1u << 20) : 0);
  });
  return all;
}

}  // namespace

const StaticFile* staticFile(const std::string& name) {
  auto it = lazyFiles().find(name);
  if (it == lazyFiles().end()) return nullptr;
  LazyFile& f = it->second;
  std::call_once(f.made, [&f, &name] {
    const std::string path = f.shared ? sharedFilePath(name) : "";
    if (auto kept = path.empty() ? std::nullopt : readSharedFile(path)) {
      f.file = {f.type, std::move(*kept)};
      return;
    }
    f.file = {f.type, f.make()};
    if (!path.empty()) writeSharedFile(path, f.file.bytes);
  });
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
