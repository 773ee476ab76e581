#pragma once
// The one recipe for the pango contexts that lay texts out: the renderer's, and those that
// measure texts for views and for the renderer. A font's key holds the context's matrix and font
// options, so contexts made alike share their fonts (and the metrics pango finds for each new one
// by laying out a sample text), and a text measured is laid out as it is drawn.
#include <pango/pangocairo.h>

namespace rg::text {

// Texts are laid out in device pixels, at their font size times the scale they are drawn at, by
// a context without a matrix: under a scaling matrix pango finds each font twice. They are
// measured the same way at the usual drawing scale. Without hinted metrics or rounded positions a
// size measured so is the size in points times the scale, up to pango's rounding (a thousandth of
// a point).
constexpr double kMeasuringScale = 2;

// A new context for `cr`'s surface, or for an image surface when `cr` is null. Metrics do not
// depend on the device scale, or a text measured by a view would wrap differently when drawn: no
// hinted metrics, no rounded glyph positions.
inline PangoContext* newTextContext(cairo_t* cr = nullptr) {
  PangoContext* context = nullptr;
  if (cr) {
    context = pango_cairo_create_context(cr);
  } else {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* own = cairo_create(surface);
    context = pango_cairo_create_context(own);
    cairo_destroy(own);
    cairo_surface_destroy(surface);
  }
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  // Rounded positions would measure a text narrower than it is drawn, and a label sized to its
  // text would lose its end to an ellipsis.
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

}  // namespace rg::text
