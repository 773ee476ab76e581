#include "platform/render/Canvas.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <pixman.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ui/TextContext.h"

namespace rg::render {
namespace {

constexpr const char* kFontFamily = "Noto Sans CJK SC";
constexpr double kPi = 3.14159265358979323846;

using text::kMeasuringScale;

// Measures texts as the canvas lays them out, one per thread.
struct ContextHolder {
  PangoContext* context = text::newTextContext();
  ~ContextHolder() { g_object_unref(context); }
};

PangoContext* measuringContext() {
  thread_local ContextHolder holder;
  return holder.context;
}

bool wraps(const TextStyle& style) { return style.numberOfLines != 1; }

// Sets font, width, wrapping and truncation of `layout` for a box `width` points wide
// (<= 0: unbounded). Answers whether the layout does its own horizontal alignment.
bool configure(PangoLayout* layout, const std::string& text, const TextStyle& style, double width,
               double fontSize) {
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, kFontFamily);
  pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_absolute_size(font, std::max(1.0, fontSize) * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));

  PangoEllipsizeMode ellipsis = PANGO_ELLIPSIZE_NONE;
  switch (style.lineBreak) {
    case LineBreak::TruncateHead:
      ellipsis = PANGO_ELLIPSIZE_START;
      break;
    case LineBreak::TruncateMiddle:
      ellipsis = PANGO_ELLIPSIZE_MIDDLE;
      break;
    case LineBreak::TruncateTail:
      ellipsis = PANGO_ELLIPSIZE_END;
      break;
    default:
      break;
  }
  PangoAlignment align = style.align == TextAlign::Right    ? PANGO_ALIGN_RIGHT
                         : style.align == TextAlign::Center ? PANGO_ALIGN_CENTER
                                                            : PANGO_ALIGN_LEFT;
  pango_layout_set_alignment(layout, align);
  pango_layout_set_justify(layout, style.align == TextAlign::Justified);

  if (width <= 0) return false;
  if (!wraps(style)) {
    // One line: cut with an ellipsis, or run past the box and get clipped.
    if (ellipsis == PANGO_ELLIPSIZE_NONE) return false;
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, ellipsis);
    return true;
  }
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  pango_layout_set_wrap(
      layout, style.lineBreak == LineBreak::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
  if (style.numberOfLines > 0 && ellipsis != PANGO_ELLIPSIZE_NONE) {
    // Pango ellipsizes only the end of the last line of a paragraph.
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_height(layout, -style.numberOfLines);
  }
  return true;
}

// Height of the first `lines` lines of the layout, in points (all when lines <= 0).
double visibleHeight(PangoLayout* layout, int lines) {
  int total = pango_layout_get_line_count(layout);
  if (lines <= 0 || lines >= total) {
    int w = 0, h = 0;
    pango_layout_get_size(layout, &w, &h);
    return double(h) / PANGO_SCALE;
  }
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  int index = 0, bottom = 0;
  do {
    int y0 = 0, y1 = 0;
    pango_layout_iter_get_line_yrange(iter, &y0, &y1);
    bottom = y1;
  } while (++index < lines && pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return double(bottom) / PANGO_SCALE;
}

// Size in points of the text laid out `scale` device pixels to the point.
TextSize measureWith(PangoContext* context, const std::string& text, const TextStyle& style,
                     double maxWidth, double fontSize, double scale) {
  PangoLayout* layout = pango_layout_new(context);
  configure(layout, text, style, maxWidth * scale, std::max(1.0, fontSize) * scale);
  PangoRectangle logical{};
  pango_layout_get_extents(layout, nullptr, &logical);
  TextSize size{double(logical.width) / PANGO_SCALE / scale,
                visibleHeight(layout, wraps(style) ? style.numberOfLines : 1) / scale};
  g_object_unref(layout);
  return size;
}

void roundedPath(cairo_t* cr, const Box& b, double r) {
  r = std::clamp(r, 0.0, std::min(b.w, b.h) / 2);
  if (r <= 0) {
    cairo_rectangle(cr, b.x, b.y, b.w, b.h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, b.x + b.w - r, b.y + r, r, -kPi / 2, 0);
  cairo_arc(cr, b.x + b.w - r, b.y + b.h - r, r, 0, kPi / 2);
  cairo_arc(cr, b.x + r, b.y + b.h - r, r, kPi / 2, kPi);
  cairo_arc(cr, b.x + r, b.y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

void source(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// What a one-line text's width may exceed its box by and still count as fitting (a fitted font
// size is found to this allowance).
constexpr double kFitAllowance = 0.01;

// Whether a one-line text fits `width` as it is measured for views, at the measuring scale. Its
// glyphs' widths are rounded to pango's units at each scale, so laid out at another one it may be
// a hair wider than its measured width times that scale: whether it is cut is decided here, at
// every scale alike, so a label sized to its text reads whole at any scale.
bool fitsAsMeasured(const std::string& text, const TextStyle& style, double fontSize,
                    double width) {
  TextStyle natural = style;
  natural.lineBreak = LineBreak::Clip;
  return measureWith(measuringContext(), text, natural, 0, fontSize, kMeasuringScale).width <=
         width + kFitAllowance;
}

}  // namespace

TextSize measureText(const std::string& text, const TextStyle& style, double maxWidth) {
  double size = style.fontSize;
  if (style.adjustsFontSizeToFitWidth && maxWidth > 0) size = fittedFontSize(text, style, maxWidth);
  return measureWith(measuringContext(), text, style, maxWidth, size, kMeasuringScale);
}

double fittedFontSize(const std::string& text, const TextStyle& style, double width) {
  if (!style.adjustsFontSizeToFitWidth || wraps(style) || width <= 0 || text.empty())
    return style.fontSize;
  TextStyle natural = style;
  natural.lineBreak = LineBreak::Clip;
  double floor = style.fontSize * std::clamp(style.minimumScaleFactor, 0.0, 1.0);
  floor = std::max(floor, 1.0);
  double size = style.fontSize;
  // Widths grow almost linearly with the size: scale, then step down until it fits.
  for (int i = 0; i < 8; ++i) {
    double w = measureWith(measuringContext(), text, natural, 0, size, kMeasuringScale).width;
    if (w <= width + kFitAllowance) break;
    size = std::max(floor, std::min(size - 0.25, size * width / w));
    if (size <= floor) {
      size = floor;
      break;
    }
  }
  return size;
}

namespace {

// A text laid out for one style and width, with what placing it needs.
struct TextKey {
  std::string text;
  double fontSize, minimumScaleFactor, width;
  double xx, yx, xy, yy;  // the linear part of the matrix the layout was made under
  bool bold, adjusts;
  TextAlign align;
  LineBreak lineBreak;
  int numberOfLines;
  bool operator==(const TextKey&) const = default;
};

struct TextKeyHash {
  size_t operator()(const TextKey& k) const {
    size_t h = std::hash<std::string>()(k.text);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    for (double d : {k.fontSize, k.minimumScaleFactor, k.width, k.xx, k.yx, k.xy, k.yy})
      mix(std::hash<double>()(d));
    mix(size_t(k.bold) | size_t(k.adjusts) << 1 | size_t(k.align) << 2 | size_t(k.lineBreak) << 5 |
        size_t(k.numberOfLines) << 9);
    return h;
  }
};

struct LaidOut {
  PangoLayout* layout = nullptr;
  bool aligned = false;  // the layout aligns horizontally itself
  double width = 0, height = 0;
  std::optional<std::string> shown;  // made when texts are recorded
};

// What a person reads of the first `lines` lines of the layout (all when lines <= 0): each run's
// own text, "…" for a run that stands for a cut.
std::string shownText(PangoLayout* layout, int lines) {
  const char* all = pango_layout_get_text(layout);
  std::string shown;
  int index = 0;
  for (GSList* line = pango_layout_get_lines_readonly(layout); line; line = line->next) {
    if (lines > 0 && index == lines) break;
    if (index++ > 0) shown += '\n';
    for (GSList* r = static_cast<PangoLayoutLine*>(line->data)->runs; r; r = r->next) {
      const PangoItem* item = static_cast<PangoLayoutRun*>(r->data)->item;
      if (item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS)
        shown += "…";
      else
        shown.append(all + item->offset, static_cast<size_t>(item->length));
    }
  }
  return shown;
}

constexpr size_t kMaxLaidOut = 512;

}  // namespace

namespace {

// A frame's pixels. A whole screen (3 MB) is laid on huge pages where the system offers them:
// first touching the frame then costs two page faults rather than seven hundred, which on a
// virtual machine is most of what drawing the first frame's background costs. Zeroed, as cairo's
// own are; smaller surfaces are cairo's.
constexpr size_t kHugePage = 2u << 20;
constexpr size_t kHugeFrom = 1u << 20;
cairo_user_data_key_t kMappedPixels;

struct MappedPixels {
  void* base = nullptr;
  size_t size = 0;
};

void unmapPixels(void* data) {
  auto* mapped = static_cast<MappedPixels*>(data);
  munmap(mapped->base, mapped->size);
  delete mapped;
}

cairo_surface_t* createFrameSurface(int w, int h) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  const size_t bytes = size_t(stride) * size_t(h);
  if (stride <= 0 || bytes < kHugeFrom)
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  auto aligned = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  auto* data = reinterpret_cast<unsigned char*>(aligned);
  madvise(data, bytes, MADV_HUGEPAGE);  // a hint: without huge pages the frame is as before
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, w, h, stride);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kMappedPixels, new MappedPixels{base, size},
                                  unmapPixels) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    munmap(base, size);
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  }
  return surface;
}

}  // namespace

struct Canvas::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  PangoContext* pango = nullptr;
  // The clip, one entry per saved state: whether it is a rectangle on whole device pixels, and
  // then that rectangle (device pixels).
  struct Clip {
    bool whole = true;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  std::vector<Clip> clips;
  // The surface's pixels for pictures copied without cairo (see image).
  pixman_image_t* target = nullptr;
  // The matrix the pango context was last set for (pango renews every layout of a context
  // whose matrix is set again, even to the same value).
  bool pangoSet = false;
  double pangoMatrix[4] = {0, 0, 0, 0};
  std::unordered_map<TextKey, LaidOut, TextKeyHash> laidOut;
  bool recording = false;
  std::vector<ShownText> shown;

  void clearLaidOut() {
    for (auto& [key, entry] : laidOut) g_object_unref(entry.layout);
    laidOut.clear();
  }
};

Canvas::Canvas(double widthPoints, double heightPoints, double scale)
    : impl_(std::make_unique<Impl>()), scale_(scale) {
  int w = std::max(1, static_cast<int>(std::lround(widthPoints * scale)));
  int h = std::max(1, static_cast<int>(std::lround(heightPoints * scale)));
  impl_->surface = createFrameSurface(w, h);
  impl_->clips.push_back({true, 0, 0, double(w), double(h)});
  impl_->target = pixman_image_create_bits(
      PIXMAN_a8r8g8b8, w, h,
      reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(impl_->surface)),
      cairo_image_surface_get_stride(impl_->surface));
  impl_->cr = cairo_create(impl_->surface);
  cairo_scale(impl_->cr, scale, scale);
  impl_->pango = text::newTextContext(impl_->cr);
}

Canvas::~Canvas() {
  impl_->clearLaidOut();
  if (impl_->target) pixman_image_unref(impl_->target);
  g_object_unref(impl_->pango);
  cairo_destroy(impl_->cr);
  cairo_surface_destroy(impl_->surface);
}

int Canvas::pixelWidth() const { return cairo_image_surface_get_width(impl_->surface); }
int Canvas::pixelHeight() const { return cairo_image_surface_get_height(impl_->surface); }
void Canvas::save() {
  cairo_save(impl_->cr);
  impl_->clips.push_back(impl_->clips.back());
}
void Canvas::restore() {
  cairo_restore(impl_->cr);
  if (impl_->clips.size() > 1) impl_->clips.pop_back();
}
void Canvas::translate(double x, double y) { cairo_translate(impl_->cr, x, y); }
void Canvas::rotate(double radians) { cairo_rotate(impl_->cr, radians); }
void Canvas::scaleBy(double sx, double sy) {
  // A zero scale would make the matrix singular, which puts cairo in an error state for good.
  const double tiny = 1e-6;
  cairo_scale(impl_->cr, std::abs(sx) < tiny ? tiny : sx, std::abs(sy) < tiny ? tiny : sy);
}
void Canvas::concat(double a, double b, double c, double d, double tx, double ty) {
  if (std::abs(a * d - b * c) < 1e-12) {
    scaleBy(0, 0);
    return;
  }
  cairo_matrix_t m;
  cairo_matrix_init(&m, a, b, c, d, tx, ty);
  cairo_transform(impl_->cr, &m);
}

Canvas::Matrix Canvas::matrix() const {
  cairo_matrix_t m;
  cairo_get_matrix(impl_->cr, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void Canvas::setMatrix(const Matrix& m) {
  cairo_matrix_t cm{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
  cairo_set_matrix(impl_->cr, &cm);
}

void Canvas::clip(const Box& box, double cornerRadius) {
  cairo_new_path(impl_->cr);
  roundedPath(impl_->cr, box, cornerRadius);
  cairo_clip(impl_->cr);
  Impl::Clip& clip = impl_->clips.back();
  if (!clip.whole) return;
  // Still whole pixels when this box lands on whole device pixels without rounding or rotation.
  cairo_matrix_t m;
  cairo_get_matrix(impl_->cr, &m);
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  double x0 = m.xx * box.x + m.x0, y0 = m.yy * box.y + m.y0;
  double x1 = m.xx * (box.x + box.w) + m.x0, y1 = m.yy * (box.y + box.h) + m.y0;
  bool square = std::min(box.w, box.h) / 2 <= 0 || cornerRadius <= 0;
  clip.whole = square && m.xy == 0 && m.yx == 0 && whole(x0) && whole(y0) && whole(x1) && whole(y1);
  if (!clip.whole) return;
  clip.x0 = std::max(clip.x0, std::round(std::min(x0, x1)));
  clip.y0 = std::max(clip.y0, std::round(std::min(y0, y1)));
  clip.x1 = std::max(clip.x0, std::min(clip.x1, std::round(std::max(x0, x1))));
  clip.y1 = std::max(clip.y0, std::min(clip.y1, std::round(std::max(y0, y1))));
}

bool Canvas::wholePixelClip(Box* area) const {
  const Impl::Clip& clip = impl_->clips.back();
  if (!clip.whole) return false;
  cairo_matrix_t m;
  cairo_get_matrix(impl_->cr, &m);
  if (m.xy != 0 || m.yx != 0 || m.xx == 0 || m.yy == 0) return false;
  if (area) {
    double x0 = (clip.x0 - m.x0) / m.xx, x1 = (clip.x1 - m.x0) / m.xx;
    double y0 = (clip.y0 - m.y0) / m.yy, y1 = (clip.y1 - m.y0) / m.yy;
    *area = {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
  }
  return true;
}

void Canvas::beginGroup() {
  cairo_push_group(impl_->cr);  // saves the state, clip included
  impl_->clips.push_back(impl_->clips.back());
}
void Canvas::endGroup(double alpha) {
  cairo_pop_group_to_source(impl_->cr);
  if (impl_->clips.size() > 1) impl_->clips.pop_back();
  cairo_paint_with_alpha(impl_->cr, std::clamp(alpha, 0.0, 1.0));
}

bool Canvas::mayShow(const Box& box) const {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(impl_->cr, &x1, &y1, &x2, &y2);  // bounding box of the clip, in user space
  return box.x < x2 && box.x + box.w > x1 && box.y < y2 && box.y + box.h > y1;
}

void Canvas::clear(const Color& color) {
  cairo_save(impl_->cr);
  cairo_set_operator(impl_->cr, CAIRO_OPERATOR_SOURCE);
  source(impl_->cr, color);
  cairo_paint(impl_->cr);
  cairo_restore(impl_->cr);
}

void Canvas::fill(const Box& box, const Color& color, double cornerRadius) {
  if (color.a <= 0) return;
  cairo_new_path(impl_->cr);
  roundedPath(impl_->cr, box, cornerRadius);
  source(impl_->cr, color);
  cairo_fill(impl_->cr);
}

void Canvas::stroke(const Box& box, const Color& color, double width, double cornerRadius) {
  if (color.a <= 0 || width <= 0) return;
  Box inner{box.x + width / 2, box.y + width / 2, box.w - width, box.h - width};
  if (inner.w < 0 || inner.h < 0) return fill(box, color, cornerRadius);
  cairo_new_path(impl_->cr);
  roundedPath(impl_->cr, inner, std::max(0.0, cornerRadius - width / 2));
  source(impl_->cr, color);
  cairo_set_line_width(impl_->cr, width);
  cairo_stroke(impl_->cr);
}

void Canvas::line(double x0, double y0, double x1, double y1, const Color& color, double width) {
  cairo_new_path(impl_->cr);
  cairo_move_to(impl_->cr, x0, y0);
  cairo_line_to(impl_->cr, x1, y1);
  source(impl_->cr, color);
  cairo_set_line_width(impl_->cr, width);
  cairo_stroke(impl_->cr);
}

void Canvas::fillCircle(double cx, double cy, double radius, const Color& color) {
  cairo_new_path(impl_->cr);
  cairo_arc(impl_->cr, cx, cy, radius, 0, 2 * kPi);
  source(impl_->cr, color);
  cairo_fill(impl_->cr);
}

namespace {

// Where a picture of iw x ih points lands in `box`: its origin and scale factors.
struct Placement {
  double x = 0, y = 0, sx = 1, sy = 1;
};

Placement place(double iw, double ih, const Box& box, ContentMode mode) {
  Placement p{box.x, box.y, 1, 1};
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
      p.sx = box.w / iw;
      p.sy = box.h / ih;
      break;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
      double s = mode == ContentMode::ScaleAspectFit ? std::min(box.w / iw, box.h / ih)
                                                     : std::max(box.w / iw, box.h / ih);
      p.sx = p.sy = s;
      p.x = box.x + (box.w - iw * s) / 2;
      p.y = box.y + (box.h - ih * s) / 2;
      break;
    }
    default: {
      bool left = mode == ContentMode::Left || mode == ContentMode::TopLeft ||
                  mode == ContentMode::BottomLeft;
      bool right = mode == ContentMode::Right || mode == ContentMode::TopRight ||
                   mode == ContentMode::BottomRight;
      bool top =
          mode == ContentMode::Top || mode == ContentMode::TopLeft || mode == ContentMode::TopRight;
      bool bottom = mode == ContentMode::Bottom || mode == ContentMode::BottomLeft ||
                    mode == ContentMode::BottomRight;
      p.x = left ? box.x : right ? box.x + box.w - iw : box.x + (box.w - iw) / 2;
      p.y = top ? box.y : bottom ? box.y + box.h - ih : box.y + (box.h - ih) / 2;
      break;
    }
  }
  return p;
}

bool usable(const Bitmap& bitmap) {
  return bitmap.width > 0 && bitmap.height > 0 &&
         bitmap.pixels.size() >= size_t(bitmap.width) * bitmap.height;
}

// cairo only reads the pixels; the surface must not outlive the bitmap.
cairo_surface_t* wrap(const Bitmap& bitmap) {
  return cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap.pixels.data())),
      CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height, bitmap.width * 4);
}

// Pictures already filtered to a device size at a sub-pixel position (in 1/kPhases of a pixel,
// a shift nobody can see). Bounded: when full it starts over.
constexpr int kPhases = 16;
constexpr size_t kMaxEntries = 1024;
constexpr size_t kMaxBytes = 32u << 20;
constexpr double kMaxSide = 512;  // device pixels; larger pictures are drawn directly

struct ScaledKey {
  const Bitmap* bitmap;
  double sx, sy;
  int phaseX, phaseY;
  bool operator==(const ScaledKey&) const = default;
};

struct ScaledKeyHash {
  size_t operator()(const ScaledKey& k) const {
    size_t h = std::hash<const void*>()(k.bitmap);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<double>()(k.sx));
    mix(std::hash<double>()(k.sy));
    mix(size_t(k.phaseX) * kPhases + size_t(k.phaseY));
    return h;
  }
};

struct Scaled {
  std::weak_ptr<const Bitmap> owner;  // a freed picture's address may be reused
  cairo_surface_t* surface = nullptr;
  cairo_pattern_t* pattern = nullptr;  // the surface pixel for pixel, placed per draw
  pixman_image_t* pixels = nullptr;    // the same pixels, for copies without cairo
  // The smallest rectangle of the surface holding every pixel that is not fully transparent
  // (empty when none is): only it changes what lies under the picture.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  size_t bytes = 0;  // of its own pixels (none when it shows the picture's)
};

// Sets the entry's rectangle of pixels that are not fully transparent.
void findPaintedPixels(Scaled& entry) {
  const int w = cairo_image_surface_get_width(entry.surface),
            h = cairo_image_surface_get_height(entry.surface);
  const int stride = cairo_image_surface_get_stride(entry.surface);
  const unsigned char* data = cairo_image_surface_get_data(entry.surface);
  int x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < w; ++x)
      if (row[x] >> 24) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x + 1);
        y0 = std::min(y0, y);
        y1 = y + 1;
      }
  }
  if (x1 <= x0 || y1 <= y0) x0 = y0 = x1 = y1 = 0;
  entry.x0 = x0;
  entry.y0 = y0;
  entry.x1 = x1;
  entry.y1 = y1;
}

void destroy(Scaled& entry) {
  if (entry.pixels) pixman_image_unref(entry.pixels);
  cairo_pattern_destroy(entry.pattern);
  cairo_surface_destroy(entry.surface);
}

struct ScaledCache {
  std::unordered_map<ScaledKey, Scaled, ScaledKeyHash> entries;
  size_t bytes = 0;
  void clear() {
    for (auto& [key, entry] : entries) destroy(entry);
    entries.clear();
    bytes = 0;
  }
  ~ScaledCache() { clear(); }
};

ScaledCache& scaledCache() {
  thread_local ScaledCache cache;
  return cache;
}

}  // namespace

bool Canvas::mayShowPicture(int pixelWidth, int pixelHeight, double bitmapScale, const Box& box,
                            ContentMode mode) const {
  if (pixelWidth <= 0 || pixelHeight <= 0) return mayShow(box);
  if (bitmapScale <= 0) bitmapScale = 1;
  const double w = pixelWidth / bitmapScale, h = pixelHeight / bitmapScale;
  const Placement p = place(w, h, box, mode);
  if (!std::isfinite(p.sx) || !std::isfinite(p.sy) || p.sx <= 0 || p.sy <= 0) return mayShow(box);
  Box reach{p.x, p.y, w * p.sx, h * p.sy};
  cairo_matrix_t m;
  cairo_get_matrix(impl_->cr, &m);
  const double dx = m.xx * p.x + m.x0, dy = m.yy * p.y + m.y0;
  const bool copied = m.xy == 0 && m.yx == 0 && m.xx * p.sx / bitmapScale == 1 &&
                      m.yy * p.sy / bitmapScale == 1 && dx == std::floor(dx) &&
                      dy == std::floor(dy);
  if (!copied) {
    const double spillX = p.sx / bitmapScale / 2, spillY = p.sy / bitmapScale / 2;
    reach = {reach.x - spillX, reach.y - spillY, reach.w + 2 * spillX, reach.h + 2 * spillY};
  }
  if (mode == ContentMode::ScaleAspectFill) {  // clipped to its box
    const double x0 = std::max(reach.x, box.x), y0 = std::max(reach.y, box.y);
    const double x1 = std::min(reach.x + reach.w, box.x + box.w),
                 y1 = std::min(reach.y + reach.h, box.y + box.h);
    if (x1 <= x0 || y1 <= y0) return false;
    reach = {x0, y0, x1 - x0, y1 - y0};
  }
  return mayShow(reach);
}

void Canvas::image(const Bitmap& bitmap, double bitmapScale, const Box& box, ContentMode mode,
                   double alpha) {
  if (!usable(bitmap)) return;
  if (bitmapScale <= 0) bitmapScale = 1;
  cairo_surface_t* img = wrap(bitmap);
  Placement p = place(bitmap.width / bitmapScale, bitmap.height / bitmapScale, box, mode);
  cairo_t* cr = impl_->cr;
  cairo_save(cr);
  if (mode == ContentMode::ScaleAspectFill) {
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_clip(cr);
  }
  if (std::isfinite(p.sx) && std::isfinite(p.sy) && p.sx > 0 && p.sy > 0) {
    cairo_translate(cr, p.x, p.y);
    cairo_scale(cr, p.sx / bitmapScale, p.sy / bitmapScale);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, std::clamp(alpha, 0.0, 1.0));
  }
  cairo_restore(cr);
  cairo_surface_destroy(img);
}

void Canvas::image(const std::shared_ptr<const Bitmap>& bitmap, double bitmapScale, const Box& box,
                   ContentMode mode, double alpha) {
  if (!bitmap || !usable(*bitmap)) return;
  if (bitmapScale <= 0) bitmapScale = 1;
  Placement p = place(bitmap->width / bitmapScale, bitmap->height / bitmapScale, box, mode);
  cairo_matrix_t m;
  cairo_get_matrix(impl_->cr, &m);
  // Only an axis-aligned scale without a clip of its own can take a filtered copy.
  bool plain = mode != ContentMode::ScaleAspectFill && m.xy == 0 && m.yx == 0 && m.xx > 0 &&
               m.yy > 0 && std::isfinite(p.sx) && std::isfinite(p.sy) && p.sx > 0 && p.sy > 0;
  double dsx = m.xx * p.sx / bitmapScale,
         dsy = m.yy * p.sy / bitmapScale;  // device pixels per bitmap pixel
  double dx = m.xx * p.x + m.x0, dy = m.yy * p.y + m.y0;
  double dw = bitmap->width * dsx, dh = bitmap->height * dsy;
  if (!plain || !std::isfinite(dx) || !std::isfinite(dy) || dw > kMaxSide || dh > kMaxSide)
    return image(*bitmap, bitmapScale, box, mode, alpha);

  double ox = std::floor(dx), oy = std::floor(dy);
  int phaseX = std::min(kPhases - 1, int(std::lround((dx - ox) * kPhases)));
  int phaseY = std::min(kPhases - 1, int(std::lround((dy - oy) * kPhases)));
  // At device size on (all but) whole pixels, a copy would be the picture's own pixels: they
  // serve as they are. Otherwise room on every side for the filter's spill past the edges (half
  // a source pixel).
  const bool asIs = dsx == 1 && dsy == 1 && phaseX == 0 && phaseY == 0;
  const int margin = asIs ? 0 : int(std::ceil(std::max(dsx, dsy) / 2)) + 1;
  ScaledCache& cache = scaledCache();
  ScaledKey key{bitmap.get(), dsx, dsy, phaseX, phaseY};
  auto found = cache.entries.find(key);
  if (found != cache.entries.end() && found->second.owner.expired()) {
    cache.bytes -= found->second.bytes;
    destroy(found->second);
    cache.entries.erase(found);
    found = cache.entries.end();
  }
  if (found == cache.entries.end()) {
    int w = bitmap->width, h = bitmap->height;
    cairo_surface_t* scaled = nullptr;
    size_t bytes = 0;
    if (asIs) {
      scaled = wrap(*bitmap);  // the entry goes when the picture does (see `owner`)
    } else {
      double fx = double(phaseX) / kPhases, fy = double(phaseY) / kPhases;
      w = int(std::ceil(fx + dw)) + 2 * margin;
      h = int(std::ceil(fy + dh)) + 2 * margin;
      scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_surface_t* img = wrap(*bitmap);
      cairo_t* sc = cairo_create(scaled);
      cairo_translate(sc, fx + margin, fy + margin);
      cairo_scale(sc, dsx, dsy);
      cairo_set_source_surface(sc, img, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(sc), CAIRO_FILTER_GOOD);
      cairo_paint(sc);
      cairo_destroy(sc);
      cairo_surface_destroy(img);
      cairo_surface_flush(scaled);
      bytes = size_t(cairo_image_surface_get_stride(scaled)) * h;
    }
    if (cache.entries.size() >= kMaxEntries || cache.bytes + bytes > kMaxBytes) cache.clear();
    cache.bytes += bytes;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(scaled);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    pixman_image_t* pixels = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, w, h, reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(scaled)),
        cairo_image_surface_get_stride(scaled));
    found = cache.entries.emplace(key, Scaled{bitmap, scaled, pattern, pixels}).first;
    found->second.bytes = bytes;
    findPaintedPixels(found->second);
  }
  // Already at device size and on whole pixels: within a rectangular clip on whole pixels, what
  // cairo would do comes down to one pixman copy over the rectangle the picture and the clip
  // share. Done directly, it skips cairo's set-up for each of a hall's thousand seats.
  const Impl::Clip& clip = impl_->clips.back();
  if (alpha >= 1 && clip.whole && found->second.pixels &&
      cairo_get_group_target(impl_->cr) == impl_->surface) {
    const Scaled& entry = found->second;
    const double left = ox - margin, top = oy - margin;
    const double x0 = std::max(left + entry.x0, clip.x0), y0 = std::max(top + entry.y0, clip.y0);
    const double x1 = std::min(left + entry.x1, clip.x1), y1 = std::min(top + entry.y1, clip.y1);
    if (x1 <= x0 || y1 <= y0) return;
    const int px = int(x0), py = int(y0), cw = int(x1 - x0), ch = int(y1 - y0);
    cairo_surface_flush(impl_->surface);
    pixman_image_composite32(PIXMAN_OP_OVER, found->second.pixels, nullptr, impl_->target,
                             px - int(left), py - int(top), 0, 0, px, py, cw, ch);
    cairo_surface_mark_dirty_rectangle(impl_->surface, px, py, cw, ch);
    return;
  }
  // Already at device size: copied pixel for pixel. Only the matrix changes, so no save/restore;
  // every drawing call sets its own source before use.
  cairo_t* cr = impl_->cr;
  cairo_matrix_t place;
  cairo_matrix_init_translate(&place, margin - ox, margin - oy);
  cairo_pattern_set_matrix(found->second.pattern, &place);
  cairo_identity_matrix(cr);
  cairo_set_source(cr, found->second.pattern);
  if (alpha >= 1)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, std::max(0.0, alpha));
  cairo_set_matrix(cr, &m);
}

void Canvas::placeholder(const Box& box) {
  Color grey{0.80, 0.80, 0.82, 1}, dark{0.45, 0.45, 0.48, 1};
  fill(box, grey);
  stroke(box, dark, 1);
  save();
  clip(box);
  line(box.x, box.y, box.x + box.w, box.y + box.h, dark, 1);
  line(box.x + box.w, box.y, box.x, box.y + box.h, dark, 1);
  restore();
}

void Canvas::text(const std::string& text, const Box& box, const TextStyle& style) {
  if (text.empty() || style.color.a <= 0) return;
  cairo_t* cr = impl_->cr;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Upright and scaled alike in both directions (the usual case): laid out in device pixels.
  // Otherwise (a turn, a squeeze) the layout is made under the matrix.
  const bool upright = m.xy == 0 && m.yx == 0 && m.xx > 0 && m.xx == m.yy;
  const double scale = upright ? m.xx : 1;
  const double linear[4] = {upright ? 1 : m.xx, m.yx, m.xy, upright ? 1 : m.yy};
  if (!impl_->pangoSet || !std::equal(linear, linear + 4, impl_->pangoMatrix)) {
    if (upright) {
      pango_context_set_matrix(impl_->pango, nullptr);
    } else {
      pango_cairo_update_context(cr, impl_->pango);
    }
    std::copy(linear, linear + 4, impl_->pangoMatrix);
    impl_->pangoSet = true;
  }
  TextKey key{text,
              style.fontSize,
              style.minimumScaleFactor,
              box.w,
              m.xx,
              m.yx,
              m.xy,
              m.yy,
              style.bold,
              style.adjustsFontSizeToFitWidth,
              style.align,
              style.lineBreak,
              style.numberOfLines};
  auto found = impl_->laidOut.find(key);
  if (found == impl_->laidOut.end()) {
    if (impl_->laidOut.size() >= kMaxLaidOut) impl_->clearLaidOut();
    LaidOut entry;
    double size = fittedFontSize(text, style, box.w);
    entry.layout = pango_layout_new(impl_->pango);
    entry.aligned =
        configure(entry.layout, text, style, box.w * scale, std::max(1.0, size) * scale);
    // Cut only when wider than measured: drawn whole at every scale, as it fits at the usual one.
    if (!wraps(style) && pango_layout_is_ellipsized(entry.layout) &&
        fitsAsMeasured(text, style, size, box.w)) {
      pango_layout_set_ellipsize(entry.layout, PANGO_ELLIPSIZE_NONE);
      pango_layout_set_width(entry.layout, -1);
      entry.aligned = false;
    }
    PangoRectangle logical{};
    pango_layout_get_extents(entry.layout, nullptr, &logical);
    entry.width = double(logical.width) / PANGO_SCALE / scale;
    entry.height = visibleHeight(entry.layout, wraps(style) ? style.numberOfLines : 1) / scale;
    found = impl_->laidOut.emplace(std::move(key), entry).first;
  }
  PangoLayout* layout = found->second.layout;
  if (impl_->recording) {
    auto& shown = found->second.shown;
    if (!shown) shown = shownText(layout, wraps(style) ? style.numberOfLines : 1);
    impl_->shown.push_back({text, *shown});
  }
  const bool aligned = found->second.aligned;
  const double lw = found->second.width, lh = found->second.height;
  double x = box.x;
  if (!aligned) {
    double room = box.w - lw;
    if (style.align == TextAlign::Center)
      x += room / 2;
    else if (style.align == TextAlign::Right)
      x += room;
  }
  double y = style.vertical == VerticalAlign::Top      ? box.y
             : style.vertical == VerticalAlign::Bottom ? box.y + box.h - lh
                                                       : box.y + (box.h - lh) / 2;
  cairo_save(cr);
  // Lines past numberOfLines (or past a one-line box) are not drawn.
  cairo_rectangle(cr, box.x, y, box.w, std::max(0.0, lh));
  cairo_clip(cr);
  source(cr, style.color);
  if (upright) {
    // The layout is in device pixels: drawn from the text's corner in device coordinates.
    cairo_identity_matrix(cr);
    cairo_move_to(cr, m.xx * x + m.x0, m.yy * y + m.y0);
  } else {
    cairo_move_to(cr, x, y);
  }
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
}

void Canvas::recordShownTexts() { impl_->recording = true; }

const std::vector<ShownText>& Canvas::shownTexts() const { return impl_->shown; }

uint32_t Canvas::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return 0;
  cairo_surface_flush(impl_->surface);
  const unsigned char* data = cairo_image_surface_get_data(impl_->surface);
  uint32_t value = 0;
  std::memcpy(&value, data + size_t(y) * strideBytes() + size_t(x) * 4, 4);
  return value;
}

const uint32_t* Canvas::pixels() const {
  cairo_surface_flush(impl_->surface);
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(impl_->surface));
}

int Canvas::strideBytes() const { return cairo_image_surface_get_stride(impl_->surface); }

std::shared_ptr<Bitmap> Canvas::toBitmap() const {
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = pixelWidth();
  bitmap->height = pixelHeight();
  bitmap->pixels.resize(size_t(bitmap->width) * bitmap->height);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(pixels());
  for (int row = 0; row < bitmap->height; ++row)
    std::memcpy(&bitmap->pixels[size_t(row) * bitmap->width], data + size_t(row) * strideBytes(),
                size_t(bitmap->width) * 4);
  return bitmap;
}

namespace {
bool writeSurface(cairo_surface_t* surface, const std::string& path, Error* error) {
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  if (status == CAIRO_STATUS_SUCCESS) return true;
  if (error)
    *error = Error("rg.render", status, "Cannot write the picture " + path,
                   cairo_status_to_string(status));
  return false;
}
}  // namespace

bool Canvas::writePng(const std::string& path, Error* error) const {
  cairo_surface_flush(impl_->surface);
  return writeSurface(impl_->surface, path, error);
}

void* Canvas::native() const { return impl_->cr; }

bool writePng(const Bitmap& bitmap, const std::string& path, Error* error) {
  if (bitmap.width <= 0 || bitmap.height <= 0 ||
      bitmap.pixels.size() < size_t(bitmap.width) * bitmap.height) {
    if (error) *error = Error("rg.render", 1, "Cannot write an empty picture " + path);
    return false;
  }
  cairo_surface_t* s = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(bitmap.pixels.data())),
      CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height, bitmap.width * 4);
  bool ok = writeSurface(s, path, error);
  cairo_surface_destroy(s);
  return ok;
}

Rgba unpack(uint32_t p) {
  int a = (p >> 24) & 0xff, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
  if (a == 0) return {0, 0, 0, 0};
  auto un = [a](int c) { return std::min(255, (c * 255 + a / 2) / a); };
  return {un(r), un(g), un(b), a};
}

}  // namespace rg::render
