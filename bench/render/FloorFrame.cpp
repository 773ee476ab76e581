// The floor for the first frame: a bare cairo and pango program that draws what the application
// shows first, the same pictures, texts, fonts and places in a 640 x 1136 frame, with no view tree
// and no application behind it, and ends; written as PNG when asked. Pictures come from
// $REELGATE_RESOURCES/pictures.
//  - At an ordinary start: the main screen as the films section comes on screen (its grey
//    navigation bar titled "影片" sliding away, its page count, drawer tab and loading box fading
//    in, the round menu, the status bar with the network turning).
//  - With --guide, at a first start: the guide's first page over its two layers of round marks,
//    the page dots and the status bar.
// Where the application's frame is caught in the middle of a slide, a fade or a turn (how far
// depends on how long its start took), the floor draws the moment an unloaded processor shows.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "bench/PlainFrame.h"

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

// The status bar, light: signal, the network turning, time, battery.
void statusBar(cairo_t* cr, PangoLayout* layout) {
  for (int i = 0; i < 5; ++i) {
    cairo_set_source_rgba(cr, 1, 1, 1, i < 4 ? 1 : 0.3);
    cairo_arc(cr, 8 + i * 7, 10, 2.5, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  cairo_set_line_width(cr, 1.2);
  for (int i = 0; i < 8; ++i) {
    double a = i * M_PI / 4;
    cairo_move_to(cr, 50 + std::cos(a) * 2.5, 10 + std::sin(a) * 2.5);
    cairo_line_to(cr, 50 + std::cos(a) * 5, 10 + std::sin(a) * 5);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.3 + 0.7 * i / 7);
    cairo_stroke(cr);
  }
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M", &local);
  text(cr, layout, "Noto Sans CJK SC Bold 12px", clock, 0, 0, 320, 20, PANGO_ALIGN_CENTER, 1, 1, 1);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1);
  rg::bench::roundedRectangle(cr, 288.5, 6.5, 23, 9, 1.5);
  cairo_stroke(cr);
  rg::bench::roundedRectangle(cr, 290, 8, 20, 6, 1);
  cairo_fill(cr);
  fill(cr, 312.5, 9, 2, 4, 1, 1, 1);
}

// The application's first frame at an ordinary start: the films section 25.6 ms into its entrance,
// where the frame catches it on an unloaded processor (the application reads the clock for each
// view as it draws it, once its fonts are loaded). Its navigation bar, grey and titled "影片", is
// that far into its 0.2 s slide away and the section's page count and drawer tab into their 0.2 s
// fade-in (the page count, fading in itself as well, fainter), the loading box into its 0.3 s
// fade-in, its picture turning two turns a second; the films bar shows only below the navigation
// bar, where none of its texts reach. Slides and fades ease in and out.
constexpr double kEntrance = 0.0256;
constexpr double eased(double x) { return x < 0.5 ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x); }
constexpr double kSectionAlpha = eased(kEntrance / 0.2), kBarTop = 20 - 64 * kSectionAlpha,
                 kLoadingAlpha = eased(kEntrance / 0.3), kLoadingTurn = kEntrance * 4 * M_PI;
// The page count fades in once more, from when its text is set, 21 ms after the section's fade.
constexpr double kCountFade = kEntrance > 0.021 ? eased((kEntrance - 0.021) / 0.2) : 0;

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

void mainScreen(cairo_t* cr, PangoLayout* layout) {
  const double gold[3] = {245 / 255.0, 190 / 255.0, 66 / 255.0};
  fill(cr, 0, 0, 320, 568, 24 / 255.0, 26 / 255.0, 33 / 255.0);
  faded(cr, 14, 510, 64, 24, kSectionAlpha * kCountFade, [&] {
    text(cr, layout, "Noto Sans CJK SC Bold 14px", "0/0", 16, 512, 60, 20, PANGO_ALIGN_LEFT,
         gold[0], gold[1], gold[2]);
  });
  faded(cr, 125.5, 62, 69, 22, kSectionAlpha, [&] { picture(cr, "HomeArrow", 127.5, 64, 65, 18); });

  // The films bar's strip below the navigation bar, from the whole pixel its edge crosses.
  cairo_save(cr);
  const double strip = std::floor((kBarTop + 44) * 2) / 2;
  cairo_rectangle(cr, 0, strip, 320, 64 - strip);
  cairo_clip(cr);
  picture(cr, "HomeNarBackground128", 0, 0, 320, 64);
  fill(cr, 92, 60, 60, 3, gold[0], gold[1], gold[2]);
  picture(cr, "FilmShowStyleTiling", 274, 24, 38, 36);
  cairo_restore(cr);

  faded(cr, 114.5, 238.5, 91, 91, kLoadingAlpha, [&] {
    rg::bench::roundedRectangle(cr, 116.5, 240.5, 87, 87, 10);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
    cairo_fill(cr);
    cairo_save(cr);
    cairo_translate(cr, 160, 284);
    cairo_rotate(cr, kLoadingTurn);
    picture(cr, "loading", -23.5, -23.5, 47, 47);
    cairo_restore(cr);
  });

  fill(cr, 0, kBarTop - 20, 320, 64, 0.97, 0.97, 0.97);
  picture(cr, "DefaultNarBackground128", 0, kBarTop - 20, 320, 64);
  text(cr, layout, "Noto Sans CJK SC 17px", "影片", 60, kBarTop + 11, 200, 22, PANGO_ALIGN_CENTER,
       1, 1, 1);

  // The round menu, folded.
  picture(cr, "MenuBackground", 262, 510, 58, 58);
  picture(cr, "MenuIconBg", 273, 529, 41, 41);
  picture(cr, "MenuIconCenter", 273, 529, 41, 41);
  statusBar(cr, layout);
}

// Soft round marks spread over a layer `width` wide, as the guide places them, and clipped to the
// screen.
void marks(cairo_t* cr, double width, int count, double size, double alpha, double top, double band,
           unsigned seed) {
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, 320, 568);
  cairo_clip(cr);
  cairo_set_source_rgba(cr, 1, 1, 1, alpha);
  for (int i = 0; i < count; ++i) {
    unsigned h = seed * 2654435761u + static_cast<unsigned>(i) * 40503u;
    double x = width * (i + 0.5) / count + static_cast<double>(h % 37) - 18;
    double y = top + static_cast<double>((h >> 8) % static_cast<unsigned>(band));
    double d = size * (0.6 + static_cast<double>((h >> 16) % 5) / 10.0);
    cairo_arc(cr, x, y, d / 2, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void guide(cairo_t* cr, PangoLayout* layout) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  marks(cr, 320 + 680, 9, 90, 0.06, 60, 300, 7);
  picture(cr, "GuideUser001", 0, 0, 320, 568);
  marks(cr, 320 + 830, 14, 10, 0.35, 40, 130, 3);
  for (int i = 0; i < 5; ++i) {
    cairo_set_source_rgba(cr, 1, 1, 1, i == 0 ? 1 : 0.4);
    cairo_arc(cr, 124.5 + i * 16 + 3.5, 558, 3.5, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  statusBar(cr, layout);
}

}  // namespace

int main(int argc, char** argv) {
  bool showGuide = false;
  int frameMark = -1;  // as the application's --frame-mark: one byte once the frame is drawn
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--guide") == 0) {
      showGuide = true;
    } else if (std::strcmp(argv[i], "--frame-mark") == 0 && i + 1 < argc) {
      frameMark = std::atoi(argv[++i]);
    } else if (!out && argv[i][0] != '-') {
      out = argv[i];
    } else {
      std::fprintf(stderr, "usage: %s [--guide] [--frame-mark FD] [OUT.png]\n", argv[0]);
      return 2;
    }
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
  if (showGuide)
    guide(cr, layout);
  else
    mainScreen(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  if (frameMark > 2) {
    const char mark = 'F';
    ssize_t ignored = write(frameMark, &mark, 1);
    (void)ignored;
    close(frameMark);
  }
  int rc = out && cairo_surface_write_to_png(surface, out) != CAIRO_STATUS_SUCCESS ? 1 : 0;
  cairo_surface_destroy(surface);
  return rc;
}
