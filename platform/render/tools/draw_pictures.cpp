// Draws the application's pictures (PNG at scale 2) into the folder given as the only argument.
// Every picture is drawn here from paths and text, so the set can be regenerated at any time:
//   rg_draw_pictures resources/pictures
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/render/tools/PictureDrawing.h"

namespace {

using namespace picturedrawing;

// Each colour is an RGB triple in the 0 to 1 range that cairo takes. Every picture below draws
// from these few constants, so rerunning the tool after changing one recolours every picture that
// uses it.
constexpr Rgb kRed{0.85, 0.20, 0.22};
constexpr Rgb kDarkRed{0.60, 0.10, 0.12};
constexpr Rgb kGold{0.96, 0.74, 0.26};
constexpr Rgb kInk{0.17, 0.17, 0.19};
constexpr Rgb kGrey{0.62, 0.62, 0.64};
constexpr Rgb kLight{0.93, 0.93, 0.94};
constexpr Rgb kWhite{1, 1, 1};

// Centred text in the box, Noto Sans CJK SC at `size` points.
void text(cairo_t* cr, const std::string& s, double x, double y, double w, double h, double size,
          Rgb c, bool bold = false) {
  // The layout is made on `cr`, so the text follows cr's current transform: the scale of 2 set by
  // writePictures and any translate a caller has applied.
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Noto Sans CJK SC");
  // Each call builds its own font description and layout and frees both at the end, so nothing
  // carries over from one text to the next.
  pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  // The size is absolute, in Pango units of user space, so `size` is in the picture's points and
  // is doubled with everything else by the scale of 2.
  pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, s.c_str(), -1);
  // Horizontal centring comes from giving the layout the box's width together with centre
  // alignment. A text wider than `w` wraps, and the measured height then covers every line.
  pango_layout_set_width(layout, static_cast<int>(w * PANGO_SCALE));
  pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
  int lw = 0, lh = 0;
  // Vertical centring uses the measured height. In a 30-point box, a layout 20 units tall starts 5
  // below `y`. A layout taller than `h` starts above `y`.
  pango_layout_get_pixel_size(layout, &lw, &lh);
  rgb(cr, c);
  // The pen goes to the box's left edge, not its centre, because the layout already centres each
  // line within width `w`.
  cairo_move_to(cr, x, y + (h - lh) / 2);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

// --- seats, drawn as a small armchair seen from the front ---

void seatShape(cairo_t* cr, double w, double h, Rgb fill, Rgb edge) {
  // backrest
  roundRect(cr, w * 0.16, h * 0.10, w * 0.68, h * 0.52, w * 0.14);
  // Fill and stroke run on the same path, because fill_preserve keeps the path for the outline.
  // The line width of 6% (1.8 points on a 30-point seat) stays set for the cushion's stroke below.
  rgb(cr, fill);
  cairo_fill_preserve(cr);
  rgb(cr, edge);
  cairo_set_line_width(cr, w * 0.06);
  cairo_stroke(cr);
  // seat cushion and arms
  roundRect(cr, w * 0.08, h * 0.56, w * 0.84, h * 0.30, w * 0.10);
  rgb(cr, fill);
  cairo_fill_preserve(cr);
  rgb(cr, edge);
  cairo_stroke(cr);
}

// Two mirrored cubic curves run from the bottom tip (cx, cy + r) up to the notch at cy − 0.4r and
// back down. For SeatLoversL, r is 0.14 × 30 = 4.2, so the tip sits 4.2 points below the centre.
void heart(cairo_t* cr, double cx, double cy, double r, Rgb c) {
  rgb(cr, c);
  cairo_move_to(cr, cx, cy + r);
  cairo_curve_to(cr, cx - r * 1.6, cy - r * 0.2, cx - r * 0.6, cy - r * 1.4, cx, cy - r * 0.4);
  cairo_curve_to(cr, cx + r * 0.6, cy - r * 1.4, cx + r * 1.6, cy - r * 0.2, cx, cy + r);
  cairo_fill(cr);
}

// The head is a filled disc. The body is a stroked polyline from neck to seat to footrest.
void wheelchairGlyph(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  cairo_set_line_width(cr, w * 0.07);
  circle(cr, w * 0.46, h * 0.20, w * 0.07);
  cairo_fill(cr);
  cairo_move_to(cr, w * 0.46, h * 0.30);
  cairo_line_to(cr, w * 0.46, h * 0.50);
  cairo_line_to(cr, w * 0.66, h * 0.50);
  cairo_line_to(cr, w * 0.72, h * 0.66);
  cairo_stroke(cr);
  // A new sub-path stops the wheel's arc from being joined to the body line's end. The arc runs
  // from 0.2 rad to 2π − 1.2 rad, leaving a gap of 1.4 rad.
  cairo_new_sub_path(cr);
  cairo_arc(cr, w * 0.44, h * 0.58, w * 0.16, 0.2, 2 * kPi - 1.2);
  cairo_stroke(cr);
}

// --- icons, drawn in a box of w x h points ---

void filmReel(cairo_t* cr, double w, double h, Rgb c) {
  // The disc takes 40% of the smaller side, so a 56 by 56 box gives a radius of 22.4.
  double cx = w / 2, cy = h / 2, r = std::min(w, h) * 0.40;
  rgb(cr, c);
  circle(cr, cx, cy, r);
  cairo_fill(cr);
  // With the CLEAR operator the holes become fully transparent. This also erases whatever was
  // already drawn under them, such as a tile or disc painted earlier.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  for (int i = 0; i < 5; ++i) {
    // The first hole sits at the top (−π/2), and the five holes are 72° apart. Each is centred at
    // 0.55r with radius 0.2r, so holes never reach the rim (0.75r < r).
    double a = i * 2 * kPi / 5 - kPi / 2;
    circle(cr, cx + std::cos(a) * r * 0.55, cy + std::sin(a) * r * 0.55, r * 0.2);
    cairo_fill(cr);
  }
  circle(cr, cx, cy, r * 0.1);
  cairo_fill(cr);
  // The operator goes back to OVER so that later drawing on this context composites normally
  // again. Callers rely on this.
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// This draws a pediment triangle, then four columns and a base.
void building(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  // pediment and columns of a theatre front
  cairo_move_to(cr, w * 0.12, h * 0.36);
  cairo_line_to(cr, w * 0.5, h * 0.12);
  cairo_line_to(cr, w * 0.88, h * 0.36);
  cairo_close_path(cr);
  cairo_fill(cr);
  // The columns start at 0.20, 0.38, 0.56 and 0.74 of the width, each 0.08 wide. The last one ends
  // at 0.82, mirroring the first column's left margin of 0.18.
  for (int i = 0; i < 4; ++i)
    cairo_rectangle(cr, w * (0.2 + i * 0.18), h * 0.42, w * 0.08, h * 0.36);
  cairo_fill(cr);
  cairo_rectangle(cr, w * 0.1, h * 0.80, w * 0.8, h * 0.08);
  cairo_fill(cr);
}

// The screen is a stroked curve whose width scales with h. The six seats are then added as
// sub-paths and filled together by one fill.
void screenAndSeats(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  cairo_set_line_width(cr, h * 0.07);
  cairo_move_to(cr, w * 0.14, h * 0.30);
  cairo_curve_to(cr, w * 0.4, h * 0.20, w * 0.6, h * 0.20, w * 0.86, h * 0.30);
  cairo_stroke(cr);
  // The seats form two rows of three, 0.24w apart, starting at 0.18. The right-hand seat ends at
  // 0.18 + 0.48 + 0.16 = 0.82, so the margins are even.
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 3; ++i)
      roundRect(cr, w * (0.18 + i * 0.24), h * (0.45 + row * 0.22), w * 0.16, h * 0.15, w * 0.03);
  cairo_fill(cr);
}

// The head is a disc of radius 0.18 of the smaller side. The shoulders are one Bézier from (0.16,
// 0.88) to (0.84, 0.88), closed along the bottom.
void person(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  circle(cr, w / 2, h * 0.34, std::min(w, h) * 0.18);
  cairo_fill(cr);
  cairo_move_to(cr, w * 0.16, h * 0.88);
  cairo_curve_to(cr, w * 0.16, h * 0.55, w * 0.84, h * 0.55, w * 0.84, h * 0.88);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The three dots sit at a quarter, half and three quarters of the width. All three are filled
// together.
void dots(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  for (int i = 0; i < 3; ++i) circle(cr, w * (0.25 + i * 0.25), h / 2, std::min(w, h) * 0.09);
  cairo_fill(cr);
}

// The line cap, join and width set here stay on `cr` after the call returns. LocalOrderArrow
// rotates the context first to reuse this shape pointing right.
void chevronLeft(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  cairo_set_line_width(cr, std::min(w, h) * 0.1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, w * 0.6, h * 0.22);
  cairo_line_to(cr, w * 0.32, h * 0.5);
  cairo_line_to(cr, w * 0.6, h * 0.78);
  cairo_stroke(cr);
}

// new_path drops any current point so the arc is not joined to earlier drawing. The arc sweeps
// from −0.35π to 1.45π, which is 1.8π, leaving a gap of 0.2π (36°).
void circularArrow(cairo_t* cr, double cx, double cy, double r, double lw, Rgb c) {
  rgb(cr, c);
  cairo_set_line_width(cr, lw);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, -kPi * 0.35, kPi * 1.45);
  cairo_stroke(cr);
  // The arrow head is a triangle at the arc's start point, with offsets scaled by the line width.
  // For reload_data, with r = 26 and lw = 7, it reaches about 11 points out from the end.
  double a = -kPi * 0.35;
  double ex = cx + std::cos(a) * r, ey = cy + std::sin(a) * r;
  cairo_move_to(cr, ex + lw * 1.6, ey - lw * 0.2);
  cairo_line_to(cr, ex - lw * 0.4, ey - lw * 1.7);
  cairo_line_to(cr, ex - lw * 0.6, ey + lw * 1.2);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The screen and the home button are both painted in `screen`. Callers pass the tile's colour so
// that both look cut out of the white body.
void phoneIcon(cairo_t* cr, double w, double h, Rgb c, Rgb screen) {
  rgb(cr, c);
  roundRect(cr, w * 0.3, h * 0.1, w * 0.4, h * 0.8, w * 0.07);
  cairo_fill(cr);
  rgb(cr, screen);
  cairo_rectangle(cr, w * 0.35, h * 0.2, w * 0.3, h * 0.55);
  cairo_fill(cr);
  circle(cr, w * 0.5, h * 0.82, w * 0.04);
  cairo_fill(cr);
}

// The body and tail are filled in `c`. The three dots are always white, whatever `c` is.
void chatBubble(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  roundRect(cr, w * 0.1, h * 0.15, w * 0.8, h * 0.55, h * 0.2);
  cairo_fill(cr);
  cairo_move_to(cr, w * 0.3, h * 0.65);
  cairo_line_to(cr, w * 0.22, h * 0.88);
  cairo_line_to(cr, w * 0.48, h * 0.68);
  cairo_close_path(cr);
  cairo_fill(cr);
  rgb(cr, kWhite);
  for (int i = 0; i < 3; ++i) circle(cr, w * (0.32 + i * 0.18), h * 0.42, w * 0.05);
  cairo_fill(cr);
}

// Each wave is a quarter arc from straight up (−π/2) to the right (0), with radii 0.25w and 0.40w.
// Each starts a new path so that no line joins it to the dot or the previous wave.
void broadcast(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  circle(cr, w * 0.42, h * 0.58, w * 0.1);
  cairo_fill(cr);
  cairo_set_line_width(cr, w * 0.07);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 1; i <= 2; ++i) {
    cairo_new_path(cr);
    cairo_arc(cr, w * 0.42, h * 0.58, w * (0.1 + i * 0.15), -kPi / 2, 0);
    cairo_stroke(cr);
  }
}

// The tile's corner radius is 22% of its width. The glyph gets the inner 70% box, moved in by 15%,
// and save/restore removes that translate afterwards. Several callers pass an empty glyph and put
// text over the whole tile instead.
void iconTile(cairo_t* cr, double w, double h, Rgb bg,
              const std::function<void(cairo_t*, double, double)>& glyph) {
  rgb(cr, bg);
  roundRect(cr, 0, 0, w, h, w * 0.22);
  cairo_fill(cr);
  cairo_save(cr);
  cairo_translate(cr, w * 0.15, h * 0.15);
  glyph(cr, w * 0.7, h * 0.7);
  cairo_restore(cr);
}

// The pill is inset half a point, and its corner radius h/2 is clamped by roundRect to (h − 1)/2,
// which makes fully round ends. The label is 42% of the height, so 16.8 points on a 40-point
// button. An empty title draws no label.
void button(cairo_t* cr, double w, double h, Rgb fill, Rgb label, const std::string& title) {
  rgb(cr, fill);
  roundRect(cr, 0.5, 0.5, w - 1, h - 1, h / 2);
  cairo_fill(cr);
  if (!title.empty()) text(cr, title, 0, 0, w, h, h * 0.42, label, true);
}

// `index` selects from both five-entry tables below, so it must be between 0 and 4.
void guidePage(cairo_t* cr, double w, double h, int index) {
  static const Rgb tops[] = {{0.86, 0.22, 0.24},
                             {0.95, 0.55, 0.20},
                             {0.25, 0.55, 0.80},
                             {0.35, 0.65, 0.40},
                             {0.50, 0.30, 0.65}};
  static const char* titles[] = {"选座购票", "影片与排期", "影院就在身边", "会员卡与优惠",
                                 "开始观影"};
  Rgb top = tops[index];
  // The vertical gradient runs from the page's colour at the top to 45% of it at the bottom.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1, top.r * 0.45, top.g * 0.45, top.b * 0.45);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  // a big white disc with the page's own drawing
  rgb(cr, kWhite, 0.95);
  circle(cr, w / 2, h * 0.38, w * 0.32);
  cairo_fill(cr);
  cairo_save(cr);
  // The glyph box is 40% of the width and is centred on the disc's centre. On a 320-point page
  // this means s = 128 inside a disc of radius 102.4.
  double s = w * 0.4;
  cairo_translate(cr, w / 2 - s / 2, h * 0.38 - s / 2);
  switch (index) {
    case 0:
      screenAndSeats(cr, s, s, top);
      break;
    case 1:
      filmReel(cr, s, s, top);
      break;
    case 2:
      building(cr, s, s, top);
      break;
    // Page 3 has no shared glyph function, so it draws its card inline: a body 62% as tall as wide
    // and a gold chip at its upper left.
    case 3:
      rgb(cr, top);
      roundRect(cr, 0, s * 0.2, s, s * 0.62, s * 0.08);
      cairo_fill(cr);
      rgb(cr, kGold);
      cairo_rectangle(cr, s * 0.1, s * 0.32, s * 0.22, s * 0.16);
      cairo_fill(cr);
      break;
    default:
      person(cr, s, s, top);
      break;
  }
  cairo_restore(cr);
  // The title sits in a box 40 points tall starting at 66% of the height (about y = 375 on 568)
  // and spans the full width at 26 points.
  text(cr, titles[index], 0, h * 0.66, w, 40, 26, kWhite, true);
  // no page dots: the guide screen shows its own page control
}

// The gradient runs top to bottom. A half-point line at the very bottom, at 25% ink, becomes one
// device pixel at scale 2.
void navBar(cairo_t* cr, double w, double h, Rgb top, Rgb bottom) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, g);
  cairo_paint(cr);
  cairo_pattern_destroy(g);
  rgb(cr, kInk, 0.25);
  cairo_rectangle(cr, 0, h - 0.5, w, 0.5);
  cairo_fill(cr);
}

// The disc is centred on the bottom-right corner. Its arc runs from π (left) to 1.5π (up) in
// cairo's y-down space, and its radius of 0.98w keeps it just inside the top and left edges.
void quarterMenuBackground(cairo_t* cr, double w, double h, int sectors) {
  // a quarter disc around the bottom-right corner, split in sectors
  double cx = w, cy = h, r = w * 0.98;
  rgb(cr, kInk, 0.88);
  cairo_move_to(cr, cx, cy);
  cairo_arc(cr, cx, cy, r, kPi, 1.5 * kPi);
  cairo_close_path(cr);
  cairo_fill(cr);
  rgb(cr, kWhite, 0.18);
  cairo_set_line_width(cr, 1);
  // The loop draws sectors − 1 dividers at equal angles. They start at 0.3r, so the corner itself
  // stays unlined.
  for (int i = 1; i < sectors; ++i) {
    // With 4 sectors the dividers sit at π + π/8, 2π/8 and 3π/8. With 3 sectors they sit at π +
    // π/6 and π + π/3.
    double a = kPi + i * (kPi / 2) / sectors;
    cairo_move_to(cr, cx + std::cos(a) * r * 0.3, cy + std::sin(a) * r * 0.3);
    cairo_line_to(cr, cx + std::cos(a) * r, cy + std::sin(a) * r);
  }
  cairo_stroke(cr);
  // The red rim is stroked 1 point inside the disc's edge with a width of 2, so it stays on the
  // disc.
  rgb(cr, kRed);
  cairo_set_line_width(cr, 2);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r - 1, kPi, 1.5 * kPi);
  cairo_stroke(cr);
}

// --- catalogue: films, cinemas, city selection ---

void filmStrip(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  // The film body has 2-point corners. The sprocket holes down both sides are punched to
  // transparency with CLEAR.
  rgb(cr, c);
  roundRect(cr, x, y, w, h, 2);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  // A hole is 2 tall every 4 points, starting 2 below the top, while yy + 2 < y + h. A strip 25.2
  // tall therefore gets holes at offsets 2, 6, 10, 14, 18 and 22, which is six per side.
  for (double yy = y + 2; yy + 2 < y + h; yy += 4) {
    cairo_rectangle(cr, x + 1, yy, 1.5, 2);
    cairo_rectangle(cr, x + w - 2.5, yy, 1.5, 2);
  }
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

// One large poster: what the toggle switches to from the grid.
void singlePoster(cairo_t* cr, double w, double h, Rgb c) {
  // This draws one strip, 40% wide and 70% tall, centred in the box.
  filmStrip(cr, w * 0.30, h * 0.15, w * 0.40, h * 0.70, c);
}

// A grid of six small posters: what the toggle switches to from the carousel.
void posterGrid(cairo_t* cr, double w, double h, Rgb c) {
  // The three columns span 3 × 0.18 + 2 × 0.04 = 0.62 of the width from 0.20, ending at 0.82. The
  // two rows span 2 × 0.28 + 0.08 = 0.64 of the height from 0.18, ending at 0.82.
  const double cw = w * 0.18, ch = h * 0.28;
  for (int r = 0; r < 2; ++r)
    for (int k = 0; k < 3; ++k)
      filmStrip(cr, w * 0.20 + k * (cw + w * 0.04), h * 0.18 + r * (ch + h * 0.08), cw, ch, c);
}

void posterPlaceholder(cairo_t* cr, double w, double h) {
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(g, 0, 0.30, 0.30, 0.33);
  cairo_pattern_add_color_stop_rgb(g, 1, 0.18, 0.18, 0.20);
  cairo_set_source(cr, g);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // The grey reel is half the smaller side and is raised 5% of the height above centre. For 90 by
  // 132 that gives s = 45 at (22.5, 36.9).
  const double s = std::min(w, h) * 0.5;
  cairo_save(cr);
  cairo_translate(cr, (w - s) / 2, (h - s) / 2 - h * 0.05);
  filmReel(cr, s, s, kGrey);
  cairo_restore(cr);
}

void mapPin(cairo_t* cr, double w, double h, Rgb c) {
  const double cx = w / 2, r = w * 0.30, cy = h * 0.38;
  rgb(cr, c);
  // Starting at the tip and then arcing from 0.8π to 2.2π (252°) makes cairo add the line to the
  // arc's start. close_path adds the line back from the arc's end, which gives a teardrop.
  cairo_move_to(cr, cx, h * 0.92);
  cairo_arc(cr, cx, cy, r, kPi * 0.80, kPi * 2.20);
  cairo_close_path(cr);
  cairo_fill(cr);
  // The round hole of radius 0.42r is cleared to transparency, not painted in a colour.
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  circle(cr, cx, cy, r * 0.42);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void handset(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  // The handle is a thick arc with round caps. The two small rounded pads filled next form the ear
  // and mouth pieces at its ends.
  cairo_set_line_width(cr, w * 0.16);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_arc(cr, w * 0.55, h * 0.45, w * 0.32, kPi * 0.55, kPi * 1.25);
  cairo_stroke(cr);
  roundRect(cr, w * 0.08, h * 0.08, w * 0.30, h * 0.22, 2);
  roundRect(cr, w * 0.55, h * 0.70, w * 0.30, h * 0.22, 2);
  cairo_fill(cr);
}

// The body, cabin and wheels are filled in `c`. The hubs are then filled in ink on top, so they
// read as holes on a light car.
void car(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  roundRect(cr, w * 0.08, h * 0.42, w * 0.84, h * 0.30, 3);
  cairo_fill(cr);
  cairo_move_to(cr, w * 0.22, h * 0.44);
  cairo_line_to(cr, w * 0.32, h * 0.22);
  cairo_line_to(cr, w * 0.68, h * 0.22);
  cairo_line_to(cr, w * 0.78, h * 0.44);
  cairo_close_path(cr);
  cairo_fill(cr);
  circle(cr, w * 0.28, h * 0.76, w * 0.11);
  circle(cr, w * 0.72, h * 0.76, w * 0.11);
  cairo_fill(cr);
  rgb(cr, kInk);
  circle(cr, w * 0.28, h * 0.76, w * 0.05);
  circle(cr, w * 0.72, h * 0.76, w * 0.05);
  cairo_fill(cr);
}

void shareGlyph(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  cairo_set_line_width(cr, 2);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // The tray is an open box whose top edge stops at 0.35 and 0.65, leaving room for the stem. All
  // strokes are 2 points with round joins.
  cairo_move_to(cr, w * 0.35, h * 0.42);
  cairo_line_to(cr, w * 0.22, h * 0.42);
  cairo_line_to(cr, w * 0.22, h * 0.85);
  cairo_line_to(cr, w * 0.78, h * 0.85);
  cairo_line_to(cr, w * 0.78, h * 0.42);
  cairo_line_to(cr, w * 0.65, h * 0.42);
  cairo_stroke(cr);
  cairo_move_to(cr, w / 2, h * 0.62);
  cairo_line_to(cr, w / 2, h * 0.12);
  cairo_stroke(cr);
  cairo_move_to(cr, w * 0.36, h * 0.26);
  cairo_line_to(cr, w / 2, h * 0.12);
  cairo_line_to(cr, w * 0.64, h * 0.26);
  cairo_stroke(cr);
}

// The ring has radius 0.28w. The four ticks run from 0.20 to 0.44 at 0, π/2, π and 3π/2, so each
// one crosses the ring.
void crosshair(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  cairo_set_line_width(cr, 2);
  circle(cr, w / 2, h / 2, w * 0.28);
  cairo_stroke(cr);
  circle(cr, w / 2, h / 2, w * 0.09);
  cairo_fill(cr);
  for (int i = 0; i < 4; ++i) {
    const double a = i * kPi / 2;
    cairo_move_to(cr, w / 2 + std::cos(a) * w * 0.20, h / 2 + std::sin(a) * h * 0.20);
    cairo_line_to(cr, w / 2 + std::cos(a) * w * 0.44, h / 2 + std::sin(a) * h * 0.44);
  }
  cairo_stroke(cr);
}

// A cinema front: a building with a lit marquee and the cinema's own name on it.
void cinemaFront(cairo_t* cr, double w, double h, Rgb sky, Rgb wall, const std::string& marquee) {
  // The sky gradient darkens to 40% toward the bottom. The wall rises from 18% of the height to
  // the bottom edge, and the door is centred at 0.40 to 0.60.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(g, 0, sky.r, sky.g, sky.b);
  cairo_pattern_add_color_stop_rgb(g, 1, sky.r * 0.4, sky.g * 0.4, sky.b * 0.4);
  cairo_set_source(cr, g);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  rgb(cr, wall);
  cairo_rectangle(cr, w * 0.12, h * 0.18, w * 0.76, h * 0.82);
  cairo_fill(cr);
  rgb(cr, kInk);
  cairo_rectangle(cr, w * 0.40, h * 0.62, w * 0.20, h * 0.38);
  cairo_fill(cr);
  // The left windows start at 0.16, 0.23, 0.30 and 0.37 and end before the door at 0.40. The right
  // windows start at 0.63, 0.69, 0.75 and 0.81. All eight are filled together in translucent gold.
  for (int k = 0; k < 4; ++k) {
    rgb(cr, kGold, 0.85);
    cairo_rectangle(cr, w * 0.16 + k * w * 0.07, h * 0.66, w * 0.04, h * 0.14);
    cairo_rectangle(cr, w * 0.63 + k * w * 0.06, h * 0.66, w * 0.04, h * 0.14);
  }
  cairo_fill(cr);
  rgb(cr, kDarkRed);
  roundRect(cr, w * 0.20, h * 0.26, w * 0.60, h * 0.24, 4);
  cairo_fill(cr);
  rgb(cr, kGold);
  // Bulbs are spaced 8 points apart along the marquee's top and bottom edges. For w = 320, x runs
  // from 70.4 while below 252.8, which gives 23 bulbs per row.
  for (double x = w * 0.22; x < w * 0.79; x += 8)
    circle(cr, x, h * 0.28, 1.2), circle(cr, x, h * 0.48, 1.2);
  cairo_fill(cr);
  // The name is centred in the marquee's own box at 16 points bold. A name wider than 60% of the
  // width wraps inside it.
  text(cr, marquee, w * 0.20, h * 0.26, w * 0.60, h * 0.24, 16, kWhite, true);
}

// Ticket checkout: the user-centre button, the fold chevrons of the ticket types and the arrow of
// an offline order's row.
void checkoutPictures(std::vector<Picture>& p) {
  // Each lit/unlit pair shares one drawing. Only the colour changes: white normally, gold when
  // highlighted.
  for (bool lit : {false, true})
    p.push_back(
        {lit ? "UserButtonHighlighted" : "UserButton", 30, 30,
         [lit](cairo_t* cr, double w, double h) { person(cr, w, h, lit ? kGold : kWhite); }});
  // Passing `up` swaps the two ends' heights, so the same three points draw either ∨ or ∧.
  auto chevron = [](cairo_t* cr, double w, double h, Rgb c, bool up) {
    rgb(cr, c);
    cairo_set_line_width(cr, 2.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    const double top = h * 0.3, bottom = h * 0.7;
    cairo_move_to(cr, w * 0.36, up ? bottom : top);
    cairo_line_to(cr, w * 0.5, up ? top : bottom);
    cairo_line_to(cr, w * 0.64, up ? bottom : top);
    cairo_stroke(cr);
  };
  // The two loops give four pictures of 44 by 20: ticketDown, ticketDown_h, ticketUp and
  // ticketUp_h.
  for (bool up : {false, true})
    for (bool lit : {false, true})
      p.push_back({std::string(up ? "ticketUp" : "ticketDown") + (lit ? "_h" : ""), 44, 20,
                   [chevron, up, lit](cairo_t* cr, double w, double h) {
                     chevron(cr, w, h, lit ? kGold : kWhite, up);
                   }});
  p.push_back({"LocalOrderArrow", 16, 16, [](cairo_t* cr, double w, double h) {
                 // Translating by (w, h) and then rotating by π maps (x, y) to (w − x, h − y). The
                 // left chevron therefore points right inside the same box.
                 cairo_translate(cr, w, h);
                 cairo_rotate(cr, kPi);
                 chevronLeft(cr, w, h, kWhite);
               }});
}

void cataloguePictures(std::vector<Picture>& p) {
  // The fill pictures show one large poster and the tiling pictures show the grid. Each comes in
  // white and in gold for the highlighted state.
  p.push_back({"FilmShowStyleFill", 38, 36,
               [](cairo_t* cr, double w, double h) { singlePoster(cr, w, h, kWhite); }});
  p.push_back({"FilmShowStyleFillHighlighted", 38, 36,
               [](cairo_t* cr, double w, double h) { singlePoster(cr, w, h, kGold); }});
  p.push_back({"FilmShowStyleTiling", 38, 36,
               [](cairo_t* cr, double w, double h) { posterGrid(cr, w, h, kWhite); }});
  p.push_back({"FilmShowStyleTilingHighlighted", 38, 36,
               [](cairo_t* cr, double w, double h) { posterGrid(cr, w, h, kGold); }});
  for (bool lit : {false, true})
    p.push_back({lit ? "HomeArrowHighlighted" : "HomeArrow", 65, 18,
                 [lit](cairo_t* cr, double w, double h) {
                   // The tab is a dark trapezoid whose bottom edge is 8 points shorter on each
                   // side. The chevron under it spans ±7 points around the centre.
                   rgb(cr, {0.08, 0.08, 0.10}, 0.92);
                   cairo_move_to(cr, 0, 0);
                   cairo_line_to(cr, w, 0);
                   cairo_line_to(cr, w - 8, h);
                   cairo_line_to(cr, 8, h);
                   cairo_close_path(cr);
                   cairo_fill(cr);
                   rgb(cr, lit ? kGold : kWhite);
                   cairo_set_line_width(cr, 2);
                   cairo_move_to(cr, w / 2 - 7, h * 0.35);
                   cairo_line_to(cr, w / 2, h * 0.70);
                   cairo_line_to(cr, w / 2 + 7, h * 0.35);
                   cairo_stroke(cr);
                 }});
  p.push_back({"DefaultImage", 90, 132,
               [](cairo_t* cr, double w, double h) { posterPlaceholder(cr, w, h); }});
  p.push_back({"DefaultImageSmall", 63, 84,
               [](cairo_t* cr, double w, double h) { posterPlaceholder(cr, w, h); }});
  p.push_back({"FilmInfoShareButton", 30, 30,
               [](cairo_t* cr, double w, double h) { shareGlyph(cr, w, h, kWhite); }});
  p.push_back({"FilmInfoShareButtonHighlighted", 30, 30,
               [](cairo_t* cr, double w, double h) { shareGlyph(cr, w, h, kGold); }});
  p.push_back({"CinemaLocationIcon", 22, 22,
               [](cairo_t* cr, double w, double h) { mapPin(cr, w, h, kRed); }});
  p.push_back(
      {"PhoneIcon", 22, 22, [](cairo_t* cr, double w, double h) { handset(cr, w, h, kGold); }});
  p.push_back({"CarIcon", 22, 22, [](cairo_t* cr, double w, double h) { car(cr, w, h, kLight); }});
  // All three cinema pictures share one drawing and differ only in sky colour, wall colour and
  // marquee text.
  p.push_back({"CinemaImageDefault", 320, 150, [](cairo_t* cr, double w, double h) {
                 cinemaFront(cr, w, h, {0.20, 0.25, 0.40}, {0.35, 0.33, 0.38}, "CINEMA");
               }});
  p.push_back({"CinemaImageOfShenzhen", 320, 150, [](cairo_t* cr, double w, double h) {
                 cinemaFront(cr, w, h, {0.15, 0.35, 0.55}, {0.30, 0.38, 0.45}, "LUMORA");
               }});
  p.push_back({"CinemaImageOfOther", 320, 150, [](cairo_t* cr, double w, double h) {
                 cinemaFront(cr, w, h, {0.45, 0.25, 0.35}, {0.40, 0.32, 0.34}, "LUMORA 南线");
               }});
  p.push_back({"GoodsButton", 62, 32,
               [](cairo_t* cr, double w, double h) { button(cr, w, h, kRed, kWhite, ""); }});
  p.push_back({"GoodsButtonHighlighted", 62, 32,
               [](cairo_t* cr, double w, double h) { button(cr, w, h, kDarkRed, kWhite, ""); }});
  // The picture names carry the device height at scale 2: 64 points gives 128 and 44 gives 88.
  for (int height : {64, 44})
    p.push_back(
        {height == 64 ? "CinemaModuleMapModeNavigationBg128" : "CinemaModuleMapModeNavigationBg88",
         320, height, [](cairo_t* cr, double w, double h) {
           // A faint white grid, 22 points apart from x = 10 and y = 6, lies over the bar.
           navBar(cr, w, h, {0.16, 0.36, 0.46}, {0.08, 0.20, 0.28});
           rgb(cr, kWhite, 0.10);
           cairo_set_line_width(cr, 1);
           // The comma operator keeps each grid line's move_to and line_to in one loop statement.
           // All the lines are then stroked at once.
           for (double x = 10; x < w; x += 22) cairo_move_to(cr, x, 0), cairo_line_to(cr, x, h);
           for (double y = 6; y < h; y += 22) cairo_move_to(cr, 0, y), cairo_line_to(cr, w, y);
           cairo_stroke(cr);
         }});
  p.push_back({"LocationButton", 30, 30,
               [](cairo_t* cr, double w, double h) { crosshair(cr, w, h, kWhite); }});
  p.push_back({"LocationButtonHighlighted", 30, 30,
               [](cairo_t* cr, double w, double h) { crosshair(cr, w, h, kGold); }});
  p.push_back({"user_table_view_section_background", 320, 22, [](cairo_t* cr, double w, double h) {
                 // This draws a translucent dark-red band with a solid 4-point red stripe at its
                 // left edge.
                 rgb(cr, {0.30, 0.10, 0.12}, 0.85);
                 cairo_rectangle(cr, 0, 0, w, h);
                 cairo_fill(cr);
                 rgb(cr, kRed);
                 cairo_rectangle(cr, 0, 0, 4, h);
                 cairo_fill(cr);
               }});
}

// Card screens: the query/modify bar button, the section arrow and the pressed order row.
void memberCardScreenPictures(std::vector<Picture>& p) {
  // The normal picture is red and the highlighted one is dark red. Neither has a label, so the
  // screen draws its own title over the picture.
  for (bool lit : {false, true})
    p.push_back({lit ? "member_card_info_modify_button_highlighted"
                     : "member_card_info_modify_button_normal",
                 60, 30, [lit](cairo_t* cr, double w, double h) {
                   button(cr, w, h, lit ? kDarkRed : kRed, kWhite, "");
                 }});
  p.push_back({"ArrowRight", 10, 15, [](cairo_t* cr, double w, double h) {
                 // The arrow is a 2-point stroke inset 2 points from the top, bottom and left,
                 // with its point at the right edge.
                 rgb(cr, kWhite);
                 cairo_set_line_width(cr, 2);
                 cairo_move_to(cr, 2, 2);
                 cairo_line_to(cr, w - 2, h / 2);
                 cairo_line_to(cr, 2, h - 2);
                 cairo_stroke(cr);
               }});
  p.push_back({"user_square_button_highlighted", 320, 60, [](cairo_t* cr, double w, double h) {
                 // The pressed row is only a wash of red at 18% opacity over the whole row.
                 rgb(cr, kRed, 0.18);
                 cairo_rectangle(cr, 0, 0, w, h);
                 cairo_fill(cr);
               }});
}

// Operator content and the more section: menu icons, the application icon, event states,
// placeholders, ranking medals and the magazine download buttons.
void contentPictures(std::vector<Picture>& p) {
  // Each tile pairs a name with a background and a one-character label. The label is drawn over
  // the full tile, not inside the glyph box.
  struct Tile {
    const char* name;
    Rgb bg;
    const char* glyph;
  };
  const Tile tiles[] = {{"MoreEventIcon", {0.90, 0.35, 0.25}, "活"},
                        {"MoreLocalOrderIcon", {0.25, 0.55, 0.80}, "票"},
                        {"MoreCleanIcon", {0.35, 0.65, 0.40}, "清"},
                        {"MoreHelpIcon", {0.95, 0.55, 0.20}, "?"},
                        {"MoreGuideIcon", {0.50, 0.30, 0.65}, "导"},
                        {"MoreVersionIcon", {0.40, 0.45, 0.55}, "i"},
                        {"MoreFilmModeIcon", {0.85, 0.20, 0.45}, "列"},
                        {"FilmModeSmart", {0.85, 0.20, 0.45}, "智"},
                        {"FilmModePoster", {0.85, 0.20, 0.45}, "海"}};
  for (const Tile& t : tiles)
    p.push_back({t.name, 56, 56, [t](cairo_t* cr, double w, double h) {
                   iconTile(cr, w, h, t.bg, [](cairo_t*, double, double) {});
                   // The label is 46% of the tile's height, so about 25.8 points on a 56-point
                   // tile.
                   text(cr, t.glyph, 0, 0, w, h, h * 0.46, kWhite, true);
                 }});
  // This makes three square icons named from their size: AppIcon60x60, AppIcon40x40 and
  // AppIcon29x29.
  for (int size : {60, 40, 29})
    p.push_back({"AppIcon" + std::to_string(size) + "x" + std::to_string(size), size, size,
                 [](cairo_t* cr, double w, double h) {
                   iconTile(cr, w, h, kRed,
                            [](cairo_t* c, double gw, double gh) { filmReel(c, gw, gh, kWhite); });
                 }});
  p.push_back({"EventAvailable", 48, 20,
               [](cairo_t* cr, double w, double h) { button(cr, w, h, kRed, kWhite, "进行中"); }});
  p.push_back({"EventUnavailable", 48, 20,
               [](cairo_t* cr, double w, double h) { button(cr, w, h, kGrey, kWhite, "已结束"); }});
  for (const char* name : {"Theater_small_default_image"})
    p.push_back({name, 90, 120, [](cairo_t* cr, double w, double h) {
                   rgb(cr, kLight);
                   roundRect(cr, 0, 0, w, h, 4);
                   cairo_fill(cr);
                   cairo_save(cr);
                   // The translate centres a reel with sides of 0.5w. For 90 by 120 the reel is 45
                   // points, placed at (22.5, 37.5).
                   cairo_translate(cr, w * 0.25, h / 2 - w * 0.25);
                   filmReel(cr, w * 0.5, w * 0.5, kGrey);
                   cairo_restore(cr);
                 }});
  struct Medal {
    const char* name;
    Rgb fill;
  };
  // Each medal is a dark-red ribbon notch from the top edge, with a disc of the rank's colour over
  // its lower end.
  for (const Medal& m :
       {Medal{"Theater_rank_first", kGold}, Medal{"Theater_rank_second", {0.75, 0.76, 0.80}},
        Medal{"Theater_rank_third", {0.80, 0.50, 0.25}},
        Medal{"Theater_rank_other", {0.45, 0.45, 0.50}}})
    p.push_back({m.name, 30, 30, [m](cairo_t* cr, double w, double h) {
                   rgb(cr, kDarkRed);
                   cairo_move_to(cr, w * 0.3, 0);
                   cairo_line_to(cr, w * 0.5, h * 0.4);
                   cairo_line_to(cr, w * 0.7, 0);
                   cairo_close_path(cr);
                   cairo_fill(cr);
                   rgb(cr, m.fill);
                   circle(cr, w / 2, h * 0.6, w * 0.38);
                   cairo_fill(cr);
                 }});
  struct Round {
    const char* name;
    Rgb fill;
    bool pause;
  };
  // The list gives five pictures. The pause pair has two bars, and the other three have a download
  // arrow.
  for (const Round& r : {Round{"Theater_download_pause_button_normal", kRed, true},
                         Round{"Theater_download_pause_button_highlighted", kDarkRed, true},
                         Round{"Theater_download_start_button_normal", kRed, false},
                         Round{"Theater_download_start_button_highlighted", kDarkRed, false},
                         Round{"Theater_download_button_normal", kRed, false}})
    p.push_back({r.name, 36, 36, [r](cairo_t* cr, double w, double h) {
                   rgb(cr, r.fill, 0.9);
                   circle(cr, w / 2, h / 2, w / 2 - 1);
                   cairo_fill(cr);
                   rgb(cr, kWhite);
                   if (r.pause) {
                     // The bars span 0.34–0.44 and 0.56–0.66, symmetric about the centre with a
                     // gap of 0.12w.
                     cairo_rectangle(cr, w * 0.34, h * 0.3, w * 0.1, h * 0.4);
                     cairo_rectangle(cr, w * 0.56, h * 0.3, w * 0.1, h * 0.4);
                   } else {
                     // An arrow down onto a line: fetch.
                     cairo_rectangle(cr, w * 0.45, h * 0.24, w * 0.1, h * 0.28);
                     cairo_move_to(cr, w * 0.32, h * 0.5);
                     cairo_line_to(cr, w * 0.68, h * 0.5);
                     cairo_line_to(cr, w * 0.5, h * 0.68);
                     cairo_close_path(cr);
                     cairo_rectangle(cr, w * 0.3, h * 0.72, w * 0.4, h * 0.06);
                   }
                   cairo_fill(cr);
                 }});
  // The right indicator and the left arrow are mirror-image triangles in 10 by 40 boxes.
  p.push_back({"Theater_scroll_right_indicator", 10, 40, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kWhite, 0.9);
                 cairo_move_to(cr, w * 0.2, h * 0.3);
                 cairo_line_to(cr, w * 0.8, h * 0.5);
                 cairo_line_to(cr, w * 0.2, h * 0.7);
                 cairo_close_path(cr);
                 cairo_fill(cr);
               }});
  p.push_back({"Theater_scroll_left_arrow", 10, 40, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kWhite, 0.9);
                 cairo_move_to(cr, w * 0.8, h * 0.3);
                 cairo_line_to(cr, w * 0.2, h * 0.5);
                 cairo_line_to(cr, w * 0.8, h * 0.7);
                 cairo_close_path(cr);
                 cairo_fill(cr);
               }});
}

// --- payment: method icons, check marks, the pop-ups' bar and close button, the scanner ---

void closeCross(cairo_t* cr, double w, double h, Rgb c, double alpha) {
  // The alpha is set once and applies to both the ring and the cross. The highlighted button
  // passes 0.5 to dim both.
  rgb(cr, c, alpha);
  cairo_set_line_width(cr, 1.6);
  circle(cr, w / 2, h / 2, w / 2 - 1.5);
  cairo_stroke(cr);
  // The cross arms reach d = 0.18w from the centre, so 4.32 points on a 24-point button.
  const double d = w * 0.18;
  cairo_move_to(cr, w / 2 - d, h / 2 - d);
  cairo_line_to(cr, w / 2 + d, h / 2 + d);
  cairo_move_to(cr, w / 2 + d, h / 2 - d);
  cairo_line_to(cr, w / 2 - d, h / 2 + d);
  cairo_stroke(cr);
}

void cameraGlyph(cairo_t* cr, double w, double h, Rgb c, bool crossed) {
  rgb(cr, c);
  cairo_set_line_width(cr, 1.5);
  roundRect(cr, 2, h * 0.3, w - 4, h * 0.55, 2.5);
  cairo_stroke(cr);
  cairo_rectangle(cr, w * 0.35, h * 0.18, w * 0.3, h * 0.12);
  cairo_fill(cr);
  circle(cr, w / 2, h * 0.57, h * 0.15);
  cairo_stroke(cr);
  // The crossed variant adds a 2-point slash from the lower-left to the upper-right corner.
  if (crossed) {
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, 2, h - 2);
    cairo_line_to(cr, w - 2, 2);
    cairo_stroke(cr);
  }
}

void paymentPictures(std::vector<Picture>& p) {
  struct Tile {
    const char* name;
    Rgb bg;
    const char* glyph;
  };
  const Tile tiles[] = {{"PaymentAliapp", {0.00, 0.63, 0.91}, "支"},
                        {"PaymentAliwap", {0.20, 0.50, 0.80}, "网"},
                        {"PaymentMemeberCard", {0.93, 0.62, 0.16}, "卡"},
                        {"PaymentCash", {0.30, 0.66, 0.36}, "现"},
                        {"PaymentVoucher", {0.90, 0.36, 0.25}, "券"}};
  // The payment tiles are 30 points, with labels at half the height (15 points) centred over the
  // whole tile.
  for (const Tile& t : tiles)
    p.push_back({t.name, 30, 30, [t](cairo_t* cr, double w, double h) {
                   iconTile(cr, w, h, t.bg, [](cairo_t*, double, double) {});
                   text(cr, t.glyph, 0, 0, w, h, h * 0.5, kWhite, true);
                 }});
  // The unchecked box is only a grey ring. The selected box is a filled orange disc with a white
  // tick.
  p.push_back({"PaymentCheckbox", 22, 22, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kGrey);
                 cairo_set_line_width(cr, 1.5);
                 circle(cr, w / 2, h / 2, w / 2 - 1.5);
                 cairo_stroke(cr);
               }});
  p.push_back({"PaymentCheckboxSelected", 22, 22, [](cairo_t* cr, double w, double h) {
                 rgb(cr, {0.92, 0.38, 0.0});
                 circle(cr, w / 2, h / 2, w / 2 - 0.5);
                 cairo_fill(cr);
                 rgb(cr, kWhite);
                 cairo_set_line_width(cr, 2);
                 cairo_move_to(cr, w * 0.27, h * 0.52);
                 cairo_line_to(cr, w * 0.44, h * 0.68);
                 cairo_line_to(cr, w * 0.74, h * 0.34);
                 cairo_stroke(cr);
               }});
  p.push_back({"PaymentArrow", 16, 16, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kGrey);
                 cairo_set_line_width(cr, 2);
                 cairo_move_to(cr, w * 0.2, h * 0.35);
                 cairo_line_to(cr, w * 0.5, h * 0.65);
                 cairo_line_to(cr, w * 0.8, h * 0.35);
                 cairo_stroke(cr);
               }});
  // The payment bar is 280 points wide, with a red top shading to a darker red.
  p.push_back({"PaymentNav", 280, 44, [](cairo_t* cr, double w, double h) {
                 navBar(cr, w, h, {0.86, 0.24, 0.20}, {0.66, 0.12, 0.12});
               }});
  p.push_back({"ModelViewCloseButton", 24, 24,
               [](cairo_t* cr, double w, double h) { closeCross(cr, w, h, kWhite, 1); }});
  p.push_back({"ModelViewCloseButtonHighlighted", 24, 24,
               [](cairo_t* cr, double w, double h) { closeCross(cr, w, h, kWhite, 0.5); }});
  p.push_back({"ScanOpenButton", 23, 23,
               [](cairo_t* cr, double w, double h) { cameraGlyph(cr, w, h, kWhite, false); }});
  p.push_back({"ScanCloseButton", 23, 23,
               [](cairo_t* cr, double w, double h) { cameraGlyph(cr, w, h, kWhite, true); }});
  // The schedule header is a dark grey bar using the same gradient and hairline as the navigation
  // bars.
  p.push_back({"ScheduleCinema", 320, 30, [](cairo_t* cr, double w, double h) {
                 navBar(cr, w, h, {0.30, 0.31, 0.36}, {0.20, 0.21, 0.25});
               }});
}

// --- member cards: the refresh button, the card centre's menu icons and the opening result ---

void memberCardPictures(std::vector<Picture>& p) {
  // These components are about 254, 132 and 16 out of 255.
  const Rgb orange{0.996, 0.518, 0.063};
  // This returns a drawing that captures the colour, so the normal and highlighted buttons differ
  // only in colour. It uses the same 36° gap as circularArrow, with head offsets fixed in points.
  auto refresh = [](Rgb c) {
    return [c](cairo_t* cr, double w, double h) {
      rgb(cr, c);
      cairo_set_line_width(cr, 2.2);
      cairo_new_sub_path(cr);
      cairo_arc(cr, w / 2, h / 2, w * 0.30, -kPi * 0.35, kPi * 1.45);
      cairo_stroke(cr);
      // the arrow head at the open end
      const double ax = w / 2 + w * 0.30 * std::cos(-kPi * 0.35);
      const double ay = h / 2 + w * 0.30 * std::sin(-kPi * 0.35);
      cairo_move_to(cr, ax + 4, ay + 1);
      cairo_line_to(cr, ax - 1.5, ay - 4.5);
      cairo_line_to(cr, ax - 3, ay + 3);
      cairo_close_path(cr);
      cairo_fill(cr);
    };
  };
  p.push_back({"RefreshButton", 24, 24, refresh(kWhite)});
  p.push_back({"RefreshButtonHighlighted", 24, 24, refresh(orange)});

  // The wrapper sizes everything from `w` and ignores `h`, so it expects square pictures. It
  // leaves the source white and the width at 2 before calling the glyph, and glyphs draw in white
  // unless they change that.
  auto icon = [orange](std::function<void(cairo_t*, double)> glyph) {
    return [orange, glyph](cairo_t* cr, double w, double) {
      circle(cr, w / 2, w / 2, w / 2 - 1);
      rgb(cr, orange);
      cairo_fill(cr);
      rgb(cr, kWhite);
      cairo_set_line_width(cr, 2);
      glyph(cr, w);
    };
  };
  // details: a card with lines of text
  p.push_back({"member_card_module_info", 40, 40, icon([](cairo_t* cr, double w) {
                 roundRect(cr, w * 0.22, w * 0.30, w * 0.56, w * 0.40, 3);
                 cairo_stroke(cr);
                 for (double y : {0.42, 0.52, 0.62}) {
                   cairo_move_to(cr, w * 0.30, w * y);
                   // Lines at 0.42 and 0.52 end at 0.70. The line at 0.62 ends at 0.52, which
                   // makes the last line of text shorter.
                   cairo_line_to(cr, w * (y < 0.6 ? 0.70 : 0.52), w * y);
                 }
                 cairo_stroke(cr);
               })});
  // top-up: a coin with the yuan sign
  p.push_back({"member_card_module_balance_replenish", 40, 40, icon([](cairo_t* cr, double w) {
                 circle(cr, w / 2, w / 2, w * 0.26);
                 cairo_stroke(cr);
                 // The sign is centred over the whole w by w box at 0.32w, so 12.8 points for 40.
                 text(cr, "¥", 0, 0, w, w, w * 0.32, kWhite, true);
               })});
  // holder data: a pencil
  p.push_back({"member_card_module_info_modify", 40, 40, icon([](cairo_t* cr, double w) {
                 // The pencil's body is a 4-point stroke. The filled triangle below forms its tip.
                 cairo_set_line_width(cr, 4);
                 cairo_move_to(cr, w * 0.32, w * 0.68);
                 cairo_line_to(cr, w * 0.68, w * 0.32);
                 cairo_stroke(cr);
                 cairo_move_to(cr, w * 0.26, w * 0.74);
                 cairo_line_to(cr, w * 0.30, w * 0.62);
                 cairo_line_to(cr, w * 0.38, w * 0.70);
                 cairo_close_path(cr);
                 cairo_fill(cr);
               })});
  // password: a padlock
  p.push_back({"member_card_module_password_modify", 40, 40, icon([](cairo_t* cr, double w) {
                 roundRect(cr, w * 0.30, w * 0.46, w * 0.40, w * 0.28, 2);
                 cairo_fill(cr);
                 cairo_new_sub_path(cr);
                 // The arc from π to 2π is the upper half in cairo's y-down space, so the shackle
                 // stands on top of the body at 0.46w.
                 cairo_arc(cr, w / 2, w * 0.46, w * 0.13, kPi, 2 * kPi);
                 cairo_stroke(cr);
               })});
  // card-paid orders: a ticket with a notch
  p.push_back({"member_card_module_order_query", 40, 40, icon([](cairo_t* cr, double w) {
                 roundRect(cr, w * 0.22, w * 0.34, w * 0.56, w * 0.32, 2);
                 cairo_stroke(cr);
                 // The dash pattern is 2 on and 2 off for the tear line. It is cleared right
                 // after, because the dash stays on the context.
                 cairo_set_dash(cr, (const double[]){2, 2}, 2, 0);
                 cairo_move_to(cr, w * 0.58, w * 0.36);
                 cairo_line_to(cr, w * 0.58, w * 0.64);
                 cairo_stroke(cr);
                 cairo_set_dash(cr, nullptr, 0, 0);
               })});
  // points and top-up records: a list under a magnifier
  p.push_back(
      {"member_card_module_integration_replenish_query", 40, 40, icon([](cairo_t* cr, double w) {
         for (double y : {0.32, 0.44, 0.56}) {
           cairo_move_to(cr, w * 0.24, w * y);
           cairo_line_to(cr, w * 0.50, w * y);
         }
         cairo_stroke(cr);
         circle(cr, w * 0.60, w * 0.56, w * 0.11);
         cairo_stroke(cr);
         cairo_move_to(cr, w * 0.68, w * 0.64);
         cairo_line_to(cr, w * 0.76, w * 0.72);
         cairo_stroke(cr);
       })});

  // `ok` picks a tick, otherwise a cross. The stroke is 9% of the width, so 4.5 points on the
  // 50-point pictures.
  auto result = [](Rgb c, bool ok) {
    return [c, ok](cairo_t* cr, double w, double h) {
      circle(cr, w / 2, h / 2, w / 2 - 1);
      rgb(cr, c);
      cairo_fill(cr);
      rgb(cr, kWhite);
      cairo_set_line_width(cr, w * 0.09);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      if (ok) {
        cairo_move_to(cr, w * 0.28, h * 0.52);
        cairo_line_to(cr, w * 0.44, h * 0.68);
        cairo_line_to(cr, w * 0.74, h * 0.36);
      } else {
        cairo_move_to(cr, w * 0.33, h * 0.33);
        cairo_line_to(cr, w * 0.67, h * 0.67);
        cairo_move_to(cr, w * 0.67, h * 0.33);
        cairo_line_to(cr, w * 0.33, h * 0.67);
      }
      cairo_stroke(cr);
    };
  };
  p.push_back({"member_card_apply_result_success", 50, 50, result({0.20, 0.68, 0.36}, true)});
  p.push_back({"member_card_apply_result_failure", 50, 50, result(kRed, false)});
}

// Concessions: the goods class icon.
void goodsPictures(std::vector<Picture>& p) {
  p.push_back({"GoodsClassIcon", 20, 20, [](cairo_t* cr, double w, double h) {
                 // The cup is a trapezoid narrowing from 0.2–0.8 at the top to 0.32–0.68 at the
                 // bottom. Three overlapping white kernels sit on its rim.
                 rgb(cr, kGold);  // a popcorn cup
                 cairo_move_to(cr, w * 0.2, h * 0.35);
                 cairo_line_to(cr, w * 0.8, h * 0.35);
                 cairo_line_to(cr, w * 0.68, h * 0.95);
                 cairo_line_to(cr, w * 0.32, h * 0.95);
                 cairo_close_path(cr);
                 cairo_fill(cr);
                 rgb(cr, kWhite);
                 for (double x : {0.3, 0.5, 0.7}) circle(cr, w * x, h * 0.28, w * 0.14);
                 cairo_fill(cr);
               }});
  // The section arrows and the query button are drawn with the schedule and card pictures.
}

std::vector<Picture> pictures() {
  // writePictures writes the pictures in the order they are pushed here. A name pushed twice would
  // have its file overwritten by the later picture.
  std::vector<Picture> p;
  contentPictures(p);
  for (int i = 0; i < 5; ++i) {
    char name[32];
    // With %03d and i + 1, the guide pages are named GuideUser001 to GuideUser005. Each lambda
    // captures its own `i`.
    std::snprintf(name, sizeof name, "GuideUser%03d", i + 1);
    p.push_back({name, 320, 568, [i](cairo_t* cr, double w, double h) { guidePage(cr, w, h, i); }});
  }
  p.push_back({"startButton", 190, 40, [](cairo_t* cr, double w, double h) {
                 button(cr, w, h, kWhite, kRed, "立即体验");
               }});
  p.push_back({"startButtonHighlight", 190, 40, [](cairo_t* cr, double w, double h) {
                 button(cr, w, h, kLight, kDarkRed, "立即体验");
               }});

  // the quarter-circle menu
  p.push_back({"MenuShowBackground", 326, 326,
               [](cairo_t* cr, double w, double h) { quarterMenuBackground(cr, w, h, 4); }});
  // The third-page variant differs only in having 3 sectors, so it draws 2 dividers instead of 3.
  p.push_back({"MenuShowBackgroundForThird", 326, 326,
               [](cairo_t* cr, double w, double h) { quarterMenuBackground(cr, w, h, 3); }});
  // All five glyph functions share the signature (cairo_t*, double, double, Rgb). That lets a
  // plain function pointer select the drawing.
  struct Icon {
    const char* normal;
    const char* highlighted;
    void (*glyph)(cairo_t*, double, double, Rgb);
  };
  const Icon icons[] = {
      {"MenuFilmIcon", "MenuFilmIconHighlighted", filmReel},
      {"Theater_menu_button_image_normal", "Theater_menu_button_image_highlighted", building},
      {"MenuCinemaIcon", "MenuCinemaIconHighlighted", screenAndSeats},
      {"MenuUserIcon", "MenuUserIconHighlighted", person},
      {"MenuMoreIcon", "MenuMoreIconHighlighted", dots}};
  for (const Icon& icon : icons) {
    // Only the function pointer is captured, so each lambda stays valid after `icons` goes out of
    // scope.
    auto glyph = icon.glyph;
    p.push_back({icon.normal, 32, 32,
                 [glyph](cairo_t* cr, double w, double h) { glyph(cr, w, h, kWhite); }});
    // The highlighted icon puts a red disc as large as the box behind the same white glyph.
    p.push_back({icon.highlighted, 32, 32, [glyph](cairo_t* cr, double w, double h) {
                   rgb(cr, kRed);
                   circle(cr, w / 2, h / 2, w / 2);
                   cairo_fill(cr);
                   glyph(cr, w, h, kWhite);
                 }});
  }
  p.push_back({"MenuBackground", 58, 58, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kInk, 0.9);
                 circle(cr, w / 2, h / 2, w / 2 - 0.5);
                 cairo_fill(cr);
               }});
  p.push_back({"MenuIconBg", 41, 41, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kDarkRed);
                 circle(cr, w / 2, h / 2, w / 2 - 0.5);
                 cairo_fill(cr);
               }});
  p.push_back({"MenuIconCenter", 41, 41, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kRed);
                 circle(cr, w / 2, h / 2, w / 2 - 2);
                 cairo_fill(cr);
                 rgb(cr, kWhite);
                 for (int i = 0; i < 4; ++i) {  // a four-square grid: "sections"
                   // i % 2 picks the column and i / 2 the row. The squares start at 0.32 and 0.52
                   // on each axis and are 0.16 wide, leaving a 0.04 gap.
                   double x = w * (0.32 + (i % 2) * 0.2), y = h * (0.32 + (i / 2) * 0.2);
                   roundRect(cr, x, y, w * 0.16, h * 0.16, 1.5);
                 }
                 cairo_fill(cr);
               }});

  // screen base
  p.push_back({"BackButton", 30, 30,
               [](cairo_t* cr, double w, double h) { chevronLeft(cr, w, h, kWhite); }});
  p.push_back({"BackButtonHighlighted", 30, 30, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kWhite, 0.25);
                 circle(cr, w / 2, h / 2, w / 2);
                 cairo_fill(cr);
                 chevronLeft(cr, w, h, kLight);
               }});
  p.push_back(
      {"loading", 37, 37, [](cairo_t* cr, double w, double h) {
         cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
         cairo_set_line_width(cr, 3);
         // Twelve spokes are drawn 30° apart. The alpha rises linearly from 0.2 for i = 0 to 1.0
         // for i = 11. Each spoke is stroked on its own because its alpha differs.
         for (int i = 0; i < 12; ++i) {
           double a = i * kPi / 6;
           rgb(cr, kGrey, 0.2 + 0.8 * i / 11.0);
           cairo_move_to(cr, w / 2 + std::cos(a) * w * 0.22, h / 2 + std::sin(a) * h * 0.22);
           cairo_line_to(cr, w / 2 + std::cos(a) * w * 0.42, h / 2 + std::sin(a) * h * 0.42);
           cairo_stroke(cr);
         }
       }});
  p.push_back({"ADCloseButton", 24, 24, [](cairo_t* cr, double w, double h) {
                 // The badge is a translucent ink disc with a white round-capped cross spanning
                 // 0.33–0.67 of the box.
                 rgb(cr, kInk, 0.6);
                 circle(cr, w / 2, h / 2, w / 2 - 0.5);
                 cairo_fill(cr);
                 rgb(cr, kWhite);
                 cairo_set_line_width(cr, 2);
                 cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                 cairo_move_to(cr, w * 0.33, h * 0.33);
                 cairo_line_to(cr, w * 0.67, h * 0.67);
                 cairo_move_to(cr, w * 0.67, h * 0.33);
                 cairo_line_to(cr, w * 0.33, h * 0.67);
                 cairo_stroke(cr);
               }});
  p.push_back({"DefaultBanner", 320, 120, [](cairo_t* cr, double w, double h) {
                 // The gradient runs horizontally from (0, 0) to (w, 0), from dark red on the left
                 // to red on the right.
                 cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, w, 0);
                 cairo_pattern_add_color_stop_rgb(g, 0, kDarkRed.r, kDarkRed.g, kDarkRed.b);
                 cairo_pattern_add_color_stop_rgb(g, 1, kRed.r, kRed.g, kRed.b);
                 cairo_set_source(cr, g);
                 cairo_paint(cr);
                 cairo_pattern_destroy(g);
                 // a film strip across the banner
                 rgb(cr, kInk, 0.8);
                 cairo_rectangle(cr, 0, h * 0.62, w, h * 0.26);
                 cairo_fill(cr);
                 rgb(cr, kWhite, 0.8);
                 // Holes are spaced 16 points apart from x = 6, so a 320-point banner gets 20
                 // holes on each edge of the strip.
                 for (double x = 6; x < w; x += 16) {
                   cairo_rectangle(cr, x, h * 0.64, 8, 5);
                   cairo_rectangle(cr, x, h * 0.83, 8, 5);
                 }
                 cairo_fill(cr);
                 cairo_save(cr);
                 cairo_translate(cr, 20, 12);
                 filmReel(cr, 56, 56, kGold);
                 cairo_restore(cr);
                 // The caption box starts at x = 80, right of the reel drawn at x = 20 to 76, and
                 // is w − 100 = 220 wide.
                 text(cr, "精彩影片 即将上映", 80, 18, w - 100, 40, 18, kWhite, true);
               }});
  p.push_back({"reload_data", 100, 100, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kLight);
                 circle(cr, w / 2, h / 2, w / 2 - 1);
                 cairo_fill(cr);
                 // A 100-point picture gives an arrow radius of 26 with a 7-point stroke on a
                 // light disc.
                 circularArrow(cr, w / 2, h / 2, w * 0.26, w * 0.07, kGrey);
               }});
  p.push_back({"Refresh_without_data", 160, 120, [](cairo_t* cr, double w, double h) {
                 // an empty tray with a small refresh arrow: nothing here, pull again
                 rgb(cr, kGrey);
                 cairo_set_line_width(cr, 3);
                 cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                 // The tray's outline and its inner lip are two sub-paths of one path, stroked
                 // together with round joins.
                 cairo_move_to(cr, w * 0.15, h * 0.55);
                 cairo_line_to(cr, w * 0.3, h * 0.3);
                 cairo_line_to(cr, w * 0.7, h * 0.3);
                 cairo_line_to(cr, w * 0.85, h * 0.55);
                 cairo_line_to(cr, w * 0.85, h * 0.85);
                 cairo_line_to(cr, w * 0.15, h * 0.85);
                 cairo_close_path(cr);
                 cairo_move_to(cr, w * 0.15, h * 0.55);
                 cairo_line_to(cr, w * 0.38, h * 0.55);
                 cairo_line_to(cr, w * 0.42, h * 0.65);
                 cairo_line_to(cr, w * 0.58, h * 0.65);
                 cairo_line_to(cr, w * 0.62, h * 0.55);
                 cairo_line_to(cr, w * 0.85, h * 0.55);
                 cairo_stroke(cr);
                 // The small refresh arrow above the tray has radius 0.09h (10.8 points) and a
                 // 2-point stroke.
                 circularArrow(cr, w * 0.5, h * 0.16, h * 0.09, 2, kRed);
               }});

  // shared views
  p.push_back({"RoundProgressBack", 37, 37, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kInk, 0.35);
                 circle(cr, w / 2, h / 2, w / 2 - 0.5);
                 cairo_fill(cr);
               }});
  // The front disc is 1.5 points smaller in radius than the back disc, so a thin ring of the back
  // shows around it.
  p.push_back({"RoundProgressFront", 37, 37, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kWhite, 0.85);
                 circle(cr, w / 2, h / 2, w / 2 - 2);
                 cairo_fill(cr);
               }});
  // As with the other bars, 128 and 88 in these names are the heights of 64 and 44 at scale 2.
  p.push_back({"DefaultNarBackground128", 320, 64, [](cairo_t* cr, double w, double h) {
                 navBar(cr, w, h, {0.22, 0.22, 0.24}, {0.14, 0.14, 0.16});
               }});
  p.push_back({"DefaultNarBackground88", 320, 44, [](cairo_t* cr, double w, double h) {
                 navBar(cr, w, h, {0.22, 0.22, 0.24}, {0.14, 0.14, 0.16});
               }});
  p.push_back({"HomeNarBackground128", 320, 64,
               [](cairo_t* cr, double w, double h) { navBar(cr, w, h, kRed, kDarkRed); }});
  p.push_back({"HomeNarBackground88", 320, 44,
               [](cairo_t* cr, double w, double h) { navBar(cr, w, h, kRed, kDarkRed); }});

  // account screens
  p.push_back(
      {"user_login_member_card_selected_background", 300, 44, [](cairo_t* cr, double w, double h) {
         rgb(cr, kRed, 0.12);
         roundRect(cr, 1, 1, w - 2, h - 2, 6);
         cairo_fill_preserve(cr);
         rgb(cr, kRed);
         cairo_set_line_width(cr, 1.5);
         cairo_stroke(cr);
         rgb(cr, kRed);
         cairo_set_line_width(cr, 2.5);
         cairo_move_to(cr, w - 30, h / 2);
         cairo_line_to(cr, w - 24, h / 2 + 6);
         cairo_line_to(cr, w - 13, h / 2 - 7);
         cairo_stroke(cr);
       }});
  // The sign-out and unbind buttons' own size (60 x 30): drawn at other proportions, the picture
  // would be squashed into them and lose its round ends.
  p.push_back({"user_logou_button_normal", 60, 30,
               [](cairo_t* cr, double w, double h) { button(cr, w, h, kRed, kWhite, ""); }});
  p.push_back({"user_logout_button_highlighted", 60, 30,
               [](cairo_t* cr, double w, double h) { button(cr, w, h, kDarkRed, kWhite, ""); }});
  // Colours and glyphs are paired by index, which gives user_module_0 to user_module_3.
  const Rgb moduleColours[] = {
      {0.95, 0.55, 0.20}, {0.25, 0.55, 0.80}, {0.35, 0.65, 0.40}, {0.50, 0.30, 0.65}};
  // The four glyphs draw seats, a reel, a person and dots in that order.
  void (*moduleGlyphs[])(cairo_t*, double, double, Rgb) = {screenAndSeats, filmReel, person, dots};
  for (int i = 0; i < 4; ++i) {
    auto glyph = moduleGlyphs[i];
    Rgb bg = moduleColours[i];
    p.push_back(
        {"user_module_" + std::to_string(i), 40, 40, [glyph, bg](cairo_t* cr, double w, double h) {
           iconTile(cr, w, h, bg,
                    [glyph](cairo_t* c, double gw, double gh) { glyph(c, gw, gh, kWhite); });
         }});
  }
  // The user centre's bind button after a card sign-in is its own size (130 x 36).
  p.push_back({"user_management_bind_mobile_button_normal", 130, 36,
               [](cairo_t* cr, double w, double h) { button(cr, w, h, kRed, kWhite, ""); }});
  p.push_back({"user_management_bind_mobile_button_highlighted", 130, 36,
               [](cairo_t* cr, double w, double h) { button(cr, w, h, kDarkRed, kWhite, ""); }});
  p.push_back({"user_credential_mobile_icon", 30, 30, [](cairo_t* cr, double w, double h) {
                 // The phone's screen is painted in the tile's colour, so it looks cut out of the
                 // white handset.
                 const Rgb tile{0.35, 0.65, 0.40};
                 iconTile(cr, w, h, tile, [tile](cairo_t* c, double gw, double gh) {
                   phoneIcon(c, gw, gh, kWhite, tile);
                 });
               }});
  p.push_back({"user_credential_qq_icon", 30, 30, [](cairo_t* cr, double w, double h) {
                 iconTile(cr, w, h, {0.20, 0.55, 0.90},
                          [](cairo_t* c, double gw, double gh) { chatBubble(c, gw, gh, kWhite); });
               }});
  p.push_back({"user_credential_sina_weibo_icon", 30, 30, [](cairo_t* cr, double w, double h) {
                 iconTile(cr, w, h, {0.90, 0.35, 0.20},
                          [](cairo_t* c, double gw, double gh) { broadcast(c, gw, gh, kWhite); });
               }});
  // seat selection
  const Rgb seatFree{0.93, 0.93, 0.94}, seatEdge{0.55, 0.55, 0.58}, seatGreen{0.30, 0.72, 0.36};
  // Both pictures use the same free-seat drawing under two names. `[=]` copies the seat colours
  // into each lambda.
  p.push_back({"SeatSingleL", 30, 30,
               [=](cairo_t* cr, double w, double h) { seatShape(cr, w, h, seatFree, seatEdge); }});
  p.push_back({"seatSingleType", 30, 30,
               [=](cairo_t* cr, double w, double h) { seatShape(cr, w, h, seatFree, seatEdge); }});
  p.push_back({"SeatChooseL", 30, 30, [=](cairo_t* cr, double w, double h) {
                 seatShape(cr, w, h, seatGreen, {0.18, 0.50, 0.24});
                 // A white tick is stroked across the green backrest to mark the chosen seat.
                 rgb(cr, kWhite);
                 cairo_set_line_width(cr, w * 0.08);
                 cairo_move_to(cr, w * 0.34, h * 0.36);
                 cairo_line_to(cr, w * 0.46, h * 0.48);
                 cairo_line_to(cr, w * 0.68, h * 0.24);
                 cairo_stroke(cr);
               }});
  // A sold seat is red with a dark-red edge. It has no glyph, unlike the chosen and special seats.
  p.push_back({"SeatSoldL", 30, 30,
               [](cairo_t* cr, double w, double h) { seatShape(cr, w, h, kRed, kDarkRed); }});
  p.push_back({"SeatHandicappedL", 30, 30, [=](cairo_t* cr, double w, double h) {
                 seatShape(cr, w, h, {0.30, 0.55, 0.85}, {0.16, 0.36, 0.62});
                 wheelchairGlyph(cr, w, h, kWhite);
               }});
  p.push_back({"SeatLoversL", 30, 30, [](cairo_t* cr, double w, double h) {
                 seatShape(cr, w, h, {0.98, 0.80, 0.86}, {0.85, 0.40, 0.55});
                 heart(cr, w * 0.5, h * 0.34, w * 0.14, {0.88, 0.30, 0.45});
               }});
  // The cross sits 12 points from the right end, with arms of 4 points.
  p.push_back({"SeatChooseButton", 74, 32, [=](cairo_t* cr, double w, double h) {
                 roundRect(cr, 1, 1, w - 2, h - 2, 6);
                 rgb(cr, seatGreen);
                 cairo_fill(cr);
                 rgb(cr, kWhite);
                 cairo_set_line_width(cr, 1.6);
                 // The cross's centre follows the button's height, so it stays at mid-height on
                 // the 32-point button.
                 const double cx = w - 12, cy = h / 2, r = 4;
                 cairo_move_to(cr, cx - r, cy - r);
                 cairo_line_to(cr, cx + r, cy + r);
                 cairo_move_to(cr, cx + r, cy - r);
                 cairo_line_to(cr, cx - r, cy + r);
                 cairo_stroke(cr);
               }});
  p.push_back({"SeatPopoverLine", 112, 3, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kWhite, 0.25);
                 // The 1-point line is centred in the 3-point picture and inset 8 points from each
                 // end.
                 cairo_rectangle(cr, 8, h / 2 - 0.5, w - 16, 1);
                 cairo_fill(cr);
               }});
  // The remaining groups come after the main list. Their position changes only the order in which
  // files are written.
  cataloguePictures(p);
  paymentPictures(p);
  memberCardPictures(p);
  checkoutPictures(p);
  memberCardScreenPictures(p);
  goodsPictures(p);
  return p;
}

}  // namespace

// The exit code comes from writePictures: 0 when every file was written, 1 when any failed, and 2
// when the folder argument is missing or there are extra arguments.
int main(int argc, char** argv) { return writePictures(argc, argv, pictures()); }
