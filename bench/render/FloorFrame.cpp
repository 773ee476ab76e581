// The floor for the first frame: a bare cairo and pango program that draws what the application
// shows first after the guide (the main screen on the films section while its list is asked for:
// the films bar, the drawer's tab, the reload picture, the loading box, the page count, the round
// menu and the status bar), the same pictures, texts, fonts and places in a 640 x 1136 frame, with
// no view tree and no application behind it, and ends; written as PNG when asked. Pictures come
// from $REELGATE_RESOURCES/pictures.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::string pictures() {
  const char* dir = std::getenv("REELGATE_RESOURCES");
  return std::string(dir ? dir : "resources") + "/pictures/";
}

// A picture stretched over the box, as a scale-to-fill picture view draws it.
void picture(cairo_t* cr, const char* name, double x, double y, double w, double h) {
  cairo_surface_t* img =
      cairo_image_surface_create_from_png((pictures() + name + "@2x.png").c_str());
  if (cairo_surface_status(img) == CAIRO_STATUS_SUCCESS) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / cairo_image_surface_get_width(img),
                h / cairo_image_surface_get_height(img));
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_surface_destroy(img);
}

void fill(cairo_t* cr, double x, double y, double w, double h, double r, double g, double b,
          double a = 1) {
  cairo_set_source_rgba(cr, r, g, b, a);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// One line of text in a box, centred vertically and placed as a label places it.
void text(cairo_t* cr, PangoLayout* layout, const char* font, const char* s, double x, double y,
          double w, double h, PangoAlignment align, double r, double g, double b) {
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
  pango_layout_set_alignment(layout, align);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_text(layout, s, -1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  double lh = double(logical.height) / PANGO_SCALE;
  cairo_set_source_rgb(cr, r, g, b);
  cairo_move_to(cr, x, y + (h - lh) / 2);
  pango_cairo_show_layout(cr, layout);
}

// What `draw` paints, composited with `alpha` through a group clipped to the box.
template <typename Draw>
void faded(cairo_t* cr, double x, double y, double w, double h, double alpha, Draw draw) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  cairo_push_group(cr);
  draw();
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [OUT.png]\n", argv[0]);
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 1136);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 2, 2);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
  cairo_font_options_destroy(options);
  pango_layout_context_changed(layout);

  // The films section's background, the page count and the drawer's tab, fading in as the first
  // frame is drawn: each composited through a group no larger than what it paints, as the
  // application's renderer does, rather than one of the whole frame.
  cairo_set_source_rgb(cr, 24 / 255.0, 26 / 255.0, 33 / 255.0);
  cairo_paint(cr);
  faded(cr, 14, 502, 64, 40, 0.2, [&] {
    text(cr, layout, "Noto Sans CJK SC Bold 14px", "0/0", 16, 512, 60, 20, PANGO_ALIGN_LEFT, 0.961,
         0.745, 0.259);
  });
  faded(cr, 125.5, 62, 69, 22, 0.9, [&] { picture(cr, "HomeArrow", 127.5, 64, 65, 18); });

  // The films bar: city, the two lists, the underline of the current one, the display mode.
  picture(cr, "HomeNarBackground128", 0, 0, 320, 64);
  text(cr, layout, "Noto Sans CJK SC 14px", "上海", 10, 27, 62, 30, PANGO_ALIGN_LEFT, 1, 1, 1);
  text(cr, layout, "Noto Sans CJK SC 15px", "正在热映", 92, 30.14, 60, 21.72, PANGO_ALIGN_CENTER, 1,
       1, 1);
  text(cr, layout, "Noto Sans CJK SC 15px", "即将上映", 168, 30.14, 60, 21.72, PANGO_ALIGN_CENTER,
       0.784, 0.784, 0.804);
  fill(cr, 92, 60, 60, 3, 0.961, 0.745, 0.259);
  picture(cr, "FilmShowStyleTiling", 274, 24, 38, 36);

  // The loading box starting to fade in, and the reload picture: the list could not be had yet.
  faded(cr, 114.5, 238.5, 91, 91, 0.05, [&] {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 193.5, 250.5, 10, -M_PI / 2, 0);
    cairo_arc(cr, 193.5, 317.5, 10, 0, M_PI / 2);
    cairo_arc(cr, 126.5, 317.5, 10, M_PI / 2, M_PI);
    cairo_arc(cr, 126.5, 250.5, 10, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
    cairo_fill(cr);
    picture(cr, "loading", 136.5, 260.5, 47, 47);
  });
  picture(cr, "reload_data", 105, 261, 111, 73);

  // The round menu, folded.
  picture(cr, "MenuBackground", 262, 510, 58, 58);
  picture(cr, "MenuIconBg", 273, 529, 41, 41);
  picture(cr, "MenuIconCenter", 273, 529, 41, 41);

  // The status bar, light on the dark bar: signal, time, battery.
  for (int i = 0; i < 5; ++i) {
    cairo_set_source_rgba(cr, 1, 1, 1, i < 4 ? 1 : 0.3);
    cairo_arc(cr, 8 + i * 7, 10, 2.5, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M", &local);
  text(cr, layout, "Noto Sans CJK SC Bold 12px", clock, 0, 0, 320, 20, PANGO_ALIGN_CENTER, 1, 1, 1);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, 288.5, 6.5, 23, 9);
  cairo_stroke(cr);
  fill(cr, 290, 8, 20, 6, 1, 1, 1);
  fill(cr, 312.5, 9, 2, 4, 1, 1, 1);
  g_object_unref(layout);

  cairo_destroy(cr);
  cairo_surface_flush(surface);
  int rc =
      argc == 2 && cairo_surface_write_to_png(surface, argv[1]) != CAIRO_STATUS_SUCCESS ? 1 : 0;
  cairo_surface_destroy(surface);
  return rc;
}
