#pragma once
// What the drawing floors share: texts and pictures the way a plain cairo and pango program draws
// them when it means to set the same pixels as the application (texts laid out once in device
// pixels, unhinted, greyscale; a picture scaled once to its device size and sub-pixel place),
// and the comparison of two frames pixel by pixel.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/TextContext.h"

namespace rg::bench {

// A pango context for `cr`'s surface with the application's text options (no hinting, greyscale
// antialiasing, glyphs at their exact positions), laying texts out in device pixels.
inline PangoContext* plainTextContext(cairo_t* cr) {
  PangoContext* context = rg::text::newTextContext(cr);
  pango_context_set_matrix(context, nullptr);
  return context;
}

// A rectangle with round corners of radius `r` (at most half its shorter side) as the path.
inline void roundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::clamp(r, 0.0, std::min(w, h) / 2);
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// A text laid out once for its box (points) and drawn there, centred vertically as a label
// centres it. One line is cut with "…" at its end, or clipped; `lines` other than 1 wraps
// (0: as many lines as it takes; more cut with "…" at the end of the last).
class PlainText {
 public:
  struct Style {
    double size = 17;  // points
    bool bold = false;
    PangoAlignment align = PANGO_ALIGN_LEFT;
    bool ellipsize = true;
    int lines = 1;
    double r = 0, g = 0, b = 0, a = 1;
  };
  PlainText(PangoContext* context, const std::string& text, const Style& style, double x, double y,
            double w, double h, double scale = 2)
      : style_(style), x_(x), y_(y), w_(w), scale_(scale) {
    layout_ = pango_layout_new(context);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, "Noto Sans CJK SC");
    pango_font_description_set_weight(font, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, std::max(1.0, style.size) * scale * PANGO_SCALE);
    pango_layout_set_font_description(layout_, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout_, text.c_str(), int(text.size()));
    pango_layout_set_alignment(layout_, style.align);
    const int width = int(w * scale * PANGO_SCALE);
    if (style.lines != 1) {
      pango_layout_set_width(layout_, width);
      pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
      if (style.lines > 0 && style.ellipsize) {
        pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
        pango_layout_set_height(layout_, -style.lines);
      }
      aligned_ = true;
    } else if (style.ellipsize) {
      pango_layout_set_width(layout_, width);
      pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
      aligned_ = true;
    }
    PangoRectangle logical{};
    pango_layout_get_extents(layout_, nullptr, &logical);
    const double textWidth = double(logical.width) / PANGO_SCALE / scale;
    if (!aligned_ && style.align != PANGO_ALIGN_LEFT)
      x_ += style.align == PANGO_ALIGN_CENTER ? (w - textWidth) / 2 : w - textWidth;
    int layoutWidth = 0, layoutHeight = 0;
    pango_layout_get_size(layout_, &layoutWidth, &layoutHeight);
    height_ = double(layoutHeight) / PANGO_SCALE / scale;
    y_ = y + (h - height_) / 2;
    boxX_ = x;
  }
  ~PlainText() {
    if (layout_) g_object_unref(layout_);
  }
  PlainText(PlainText&& o) noexcept { *this = std::move(o); }
  PlainText& operator=(PlainText&& o) noexcept {
    std::swap(layout_, o.layout_);
    style_ = o.style_;
    aligned_ = o.aligned_;
    x_ = o.x_, y_ = o.y_, w_ = o.w_, height_ = o.height_, boxX_ = o.boxX_, scale_ = o.scale_;
    return *this;
  }
  PlainText(const PlainText&) = delete;
  PlainText& operator=(const PlainText&) = delete;

  // Drawn on `cr`, whose matrix is the scale of points to device pixels.
  void draw(cairo_t* cr) const {
    cairo_save(cr);
    cairo_rectangle(cr, boxX_, y_, w_, std::max(0.0, height_));
    cairo_clip(cr);
    cairo_set_source_rgba(cr, style_.r, style_.g, style_.b, style_.a);
    cairo_identity_matrix(cr);
    cairo_move_to(cr, x_ * scale_, y_ * scale_);
    pango_cairo_show_layout(cr, layout_);
    cairo_restore(cr);
  }

 private:
  PangoLayout* layout_ = nullptr;
  Style style_;
  bool aligned_ = false;
  double x_ = 0, y_ = 0, w_ = 0, height_ = 0, boxX_ = 0, scale_ = 2;
};

// Where a picture lands on the device: the whole pixel left of (above) the point and the
// fraction past it, kept to 1/16 of a pixel.
struct DevicePlace {
  static constexpr int kPhases = 16;
  int whole = 0, phase = 0;
  explicit DevicePlace(double d) {
    const double w = std::floor(d);
    whole = int(w);
    phase = std::min(kPhases - 1, int(std::lround((d - w) * kPhases)));
  }
};

// A picture of `width` x `height` pixels scaled once by (sx, sy) device pixels a picture pixel,
// shifted by the fractions (phaseX, phaseY) of a device pixel; drawn by copying it to whole
// pixels. The copy has room on every side for the filter's spill past the picture's edges.
class ScaledPicture {
 public:
  ScaledPicture(cairo_surface_t* picture, int width, int height, double sx, double sy, int phaseX,
                int phaseY) {
    const bool asIs = sx == 1 && sy == 1 && phaseX == 0 && phaseY == 0;
    margin_ = asIs ? 0 : int(std::ceil(std::max(sx, sy) / 2)) + 1;
    const double fx = double(phaseX) / DevicePlace::kPhases,
                 fy = double(phaseY) / DevicePlace::kPhases;
    width_ = asIs ? width : int(std::ceil(fx + width * sx)) + 2 * margin_;
    height_ = asIs ? height : int(std::ceil(fy + height * sy)) + 2 * margin_;
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    cairo_t* cr = cairo_create(surface_);
    cairo_translate(cr, fx + margin_, fy + margin_);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), asIs ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  ~ScaledPicture() { cairo_surface_destroy(surface_); }
  ScaledPicture(const ScaledPicture&) = delete;
  ScaledPicture& operator=(const ScaledPicture&) = delete;

  // Drawn with its top left corner (before the margin) at the device pixel (x, y); `cr` has the
  // identity matrix.
  void draw(cairo_t* cr, int x, int y) const {
    cairo_set_source_surface(cr, surface_, x - margin_, y - margin_);
    cairo_rectangle(cr, x - margin_, y - margin_, width_, height_);
    cairo_fill(cr);
  }

 private:
  cairo_surface_t* surface_ = nullptr;
  int margin_ = 0, width_ = 0, height_ = 0;
};

// Two frames of the same size compared pixel by pixel (premultiplied ARGB32).
struct FrameDifference {
  long total = 0, differing = 0, visibly = 0;  // visibly: a channel off by more than 16 of 255
  bool sameSize = false;
  double share() const { return total ? double(differing) / double(total) : 1; }
  double visibleShare() const { return total ? double(visibly) / double(total) : 1; }
};

inline FrameDifference compareFrames(cairo_surface_t* a, cairo_surface_t* b) {
  FrameDifference d;
  cairo_surface_flush(a);
  cairo_surface_flush(b);
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  d.sameSize = w > 0 && h > 0 && w == cairo_image_surface_get_width(b) &&
               h == cairo_image_surface_get_height(b);
  if (!d.sameSize) return d;
  const unsigned char* pa = cairo_image_surface_get_data(a);
  const unsigned char* pb = cairo_image_surface_get_data(b);
  const int sa = cairo_image_surface_get_stride(a), sb = cairo_image_surface_get_stride(b);
  for (int y = 0; y < h; ++y) {
    const auto* ra = reinterpret_cast<const uint32_t*>(pa + size_t(y) * size_t(sa));
    const auto* rb = reinterpret_cast<const uint32_t*>(pb + size_t(y) * size_t(sb));
    for (int x = 0; x < w; ++x) {
      ++d.total;
      if (ra[x] == rb[x]) continue;
      ++d.differing;
      int most = 0;
      for (int shift = 0; shift < 32; shift += 8)
        most =
            std::max(most, std::abs(int((ra[x] >> shift) & 0xff) - int((rb[x] >> shift) & 0xff)));
      if (most > 16) ++d.visibly;
    }
  }
  return d;
}

// "frame compared with its floor's: N of M pixels differ (P%), V by more than 16 of 255"
inline void printDifference(const char* what, const FrameDifference& d) {
  if (!d.sameSize) {
    std::printf("  %s: the two frames are not of one size\n", what);
    return;
  }
  std::printf(
      "  %s: %ld of %ld pixels differ (%.3f%%), %ld of them by more than 16 of 255 (%.3f%%)\n",
      what, d.differing, d.total, d.share() * 100, d.visibly, d.visibleShare() * 100);
}

}  // namespace rg::bench
