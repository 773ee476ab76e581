// Draws the schedule screens' pictures (PNG at scale 2) into the folder given as the only
// argument: the show slots (plain and joint), the day-part marks and
// lines, the hall icon, the view toggle and the detail buttons.
//   vt_draw_schedule_pictures resources/pictures
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/render/tools/PictureDrawing.h"

namespace {

using namespace picturedrawing;

// The palette uses cairo's 0 to 1 channel range. Paired pictures, plain and highlighted, call one
// drawer and pass it different colours.
constexpr Rgb kRed{0.85, 0.20, 0.22};
constexpr Rgb kGold{0.96, 0.74, 0.26};
constexpr Rgb kSun{1.00, 0.80, 0.20};
constexpr Rgb kOrange{1.00, 0.55, 0.15};
constexpr Rgb kMoon{0.35, 0.62, 1.00};
constexpr Rgb kSlate{0.17, 0.18, 0.24};
constexpr Rgb kEdge{0.32, 0.34, 0.42};
constexpr Rgb kPurple{0.36, 0.22, 0.46};
constexpr Rgb kWhite{1, 1, 1};
constexpr Rgb kGrey{0.55, 0.55, 0.58};
constexpr Rgb kLight{0.85, 0.85, 0.88};

// A show slot: a rounded card with a lighter edge; a joint show's card carries a band of two
// overlapping film frames in its corner.
void slot(cairo_t* cr, double w, double h, Rgb fill, Rgb edge, bool joint) {
  // The card is inset one unit on each side so the 1-wide stroke, which is centred on the path, is
  // not half clipped at the canvas edge. On a 150x57 card the path spans x 1..149 and y 1..56.
  roundRect(cr, 1, 1, w - 2, h - 2, 5);
  rgb(cr, fill);
  // fill_preserve keeps the outline, so the edge colour strokes the same path next. A plain fill
  // would clear the path, and the stroke would then draw nothing.
  cairo_fill_preserve(cr);
  rgb(cr, edge);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (!joint) return;
  for (int i = 0; i < 2; ++i) {
    // The two 12x9 frames overlap: the second is shifted 6 right and 4 down. On a 57-high card
    // they sit at (46,36) and (52,40). The x offset is fixed and does not scale with w.
    roundRect(cr, 46 + i * 6, h - 21 + i * 4, 12, 9, 1.5);
    // The frames are drawn in order, so the gold one (i=1) lies over the light one. Alpha 0.9 lets
    // the card tint them a little.
    rgb(cr, i ? kGold : kLight, 0.9);
    cairo_fill(cr);
  }
}

// Draws a filled disc with evenly spaced rays. Each ray starts one unit past the rim, which leaves
// a gap between ray and disc.
void sun(cairo_t* cr, double cx, double cy, double r, Rgb c, int rays, double rayLength) {
  rgb(cr, c);
  circle(cr, cx, cy, r);
  cairo_fill(cr);
  cairo_set_line_width(cr, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < rays; ++i) {
    // With 8 rays, ray i points at i times 45 degrees.
    const double a = i * 2 * kPi / rays;
    cairo_move_to(cr, cx + std::cos(a) * (r + 1), cy + std::sin(a) * (r + 1));
    // Every ray joins one path, and a single stroke after the loop draws them all.
    cairo_line_to(cr, cx + std::cos(a) * (r + 1 + rayLength),
                  cy + std::sin(a) * (r + 1 + rayLength));
  }
  cairo_stroke(cr);
}

// A hall: a curved screen above rows of seats.
void hall(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  cairo_set_line_width(cr, 1.4);
  cairo_move_to(cr, w * 0.1, h * 0.28);
  // The ends sit at 28% of the height and the control points at 12%, so the screen arches towards
  // the top.
  cairo_curve_to(cr, w * 0.35, h * 0.12, w * 0.65, h * 0.12, w * 0.9, h * 0.28);
  cairo_stroke(cr);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 3; ++col) {
      // Three columns start at 14%, 40% and 66% of the width and are each 20% wide, leaving 6%
      // gaps. The two rows sit at 48% and 74% of the height. On the 14x14 icon a seat is 2.8 by
      // 2.24.
      roundRect(cr, w * (0.14 + col * 0.26), h * (0.48 + row * 0.26), w * 0.2, h * 0.16, 1);
      // Each seat is filled on its own, because cairo_fill clears the path before the next one.
      cairo_fill(cr);
    }
}

// The information mark in a ring.
void info(cairo_t* cr, double w, double h, Rgb c) {
  // The radius comes from the shorter side so the ring fits any canvas. A 30x30 canvas gives r =
  // 12.6.
  const double r = std::min(w, h) * 0.42;
  rgb(cr, c);
  // The line width grows with r but has a floor of 1.2. For r = 12.6 it is 2.016; for the 20x20
  // button, r = 8.4 gives 1.344.
  cairo_set_line_width(cr, std::max(1.2, r * 0.16));
  circle(cr, w / 2, h / 2, r);
  cairo_stroke(cr);
  // The dot sits above the centre. The bar below it runs from 0.18 r above the centre to 0.57 r
  // below.
  circle(cr, w / 2, h / 2 - r * 0.45, r * 0.14);
  cairo_fill(cr);
  cairo_rectangle(cr, w / 2 - r * 0.11, h / 2 - r * 0.18, r * 0.22, r * 0.75);
  cairo_fill(cr);
}

// A clock face: the all-films view lists shows by time.
void clockFace(cairo_t* cr, double w, double h, Rgb c) {
  // On 30x30 the ring's radius is 10.8.
  const double r = std::min(w, h) * 0.36;
  rgb(cr, c);
  cairo_set_line_width(cr, 2);
  circle(cr, w / 2, h / 2, r);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Both hands start at the centre as separate sub-paths and are stroked together with round caps.
  // The long hand points up; the short one points right and slightly down.
  cairo_move_to(cr, w / 2, h / 2);
  cairo_line_to(cr, w / 2, h / 2 - r * 0.65);
  cairo_move_to(cr, w / 2, h / 2);
  cairo_line_to(cr, w / 2 + r * 0.5, h / 2 + r * 0.1);
  cairo_stroke(cr);
}

// A film frame beside list lines: the film-by-film view.
void filmList(cairo_t* cr, double w, double h, Rgb c) {
  rgb(cr, c);
  // The frame takes 14% to 40% of the width, and the list lines run from 50% to 86%.
  roundRect(cr, w * 0.14, h * 0.24, w * 0.26, h * 0.52, 2);
  cairo_fill(cr);
  cairo_set_line_width(cr, 2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 3; ++i) {
    // The three lines sit at 32%, 50% and 68% of the height.
    cairo_move_to(cr, w * 0.50, h * (0.32 + i * 0.18));
    cairo_line_to(cr, w * 0.86, h * (0.32 + i * 0.18));
  }
  cairo_stroke(cr);
}

// Each entry pairs a file name and a size with a drawer, which is called with that width and
// height. main passes the whole list to writePictures.
std::vector<Picture> pictures() {
  std::vector<Picture> p;
  // "ScheduleCinema", the cinema header band, is drawn by the application's generator.
  p.push_back({"OrderCinemaIcon", 16, 16, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kGold);
                 cairo_move_to(cr, w * 0.1, h * 0.38);
                 cairo_line_to(cr, w * 0.5, h * 0.1);
                 cairo_line_to(cr, w * 0.9, h * 0.38);
                 cairo_close_path(cr);
                 cairo_fill(cr);
                 for (int i = 0; i < 3; ++i)
                   cairo_rectangle(cr, w * (0.2 + i * 0.25), h * 0.44, w * 0.12, h * 0.34);
                 cairo_rectangle(cr, w * 0.1, h * 0.82, w * 0.8, h * 0.1);
                 cairo_fill(cr);
               }});
  // The chevron is inset 2 units, and its tip reaches h - 2. Round caps and joins soften the ends
  // of the 2-wide stroke.
  p.push_back({"ArrowDown", 15, 9, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kWhite);
                 cairo_set_line_width(cr, 2);
                 cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                 cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
                 cairo_move_to(cr, 2, 2);
                 cairo_line_to(cr, w / 2, h - 2);
                 cairo_line_to(cr, w - 2, 2);
                 cairo_stroke(cr);
               }});
  p.push_back({"ScheduleShow", 150, 57,
               [](cairo_t* cr, double w, double h) { slot(cr, w, h, kSlate, kEdge, false); }});
  p.push_back({"ScheduleShowHighlighted", 150, 57, [](cairo_t* cr, double w, double h) {
                 slot(cr, w, h, Rgb{0.45, 0.14, 0.16}, kRed, false);
               }});
  p.push_back({"joinShowBackground", 150, 57,
               [](cairo_t* cr, double w, double h) { slot(cr, w, h, kPurple, kGold, true); }});
  p.push_back({"joinShowBackground_h", 150, 57, [](cairo_t* cr, double w, double h) {
                 slot(cr, w, h, Rgb{0.52, 0.32, 0.64}, kGold, true);
               }});
  p.push_back({"FilmDetailButton", 30, 30,
               [](cairo_t* cr, double w, double h) { info(cr, w, h, kWhite); }});
  p.push_back({"FilmDetailButtonHighlighted", 30, 30,
               [](cairo_t* cr, double w, double h) { info(cr, w, h, kGold); }});
  p.push_back({"CinemaDetailButton", 20, 20,
               [](cairo_t* cr, double w, double h) { info(cr, w, h, kGold); }});
  // Morning: the sun rising over the horizon.
  p.push_back({"FilmScheduleMorning", 13, 7, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kSun);
                 cairo_new_sub_path(cr);
                 // The arc from pi to 2 pi runs over the top in cairo's downward y. It is centred
                 // at y = 6 with radius 4, so the half disc rises to y = 2. new_sub_path keeps it
                 // from being joined to an earlier point.
                 cairo_arc(cr, w / 2, h - 1, 4, kPi, 2 * kPi);
                 cairo_close_path(cr);
                 cairo_fill(cr);
                 // The horizon is the bottom row, full width.
                 cairo_rectangle(cr, 0, h - 1, w, 1);
                 cairo_fill(cr);
               }});
  p.push_back({"FilmScheduleAfternoon", 13, 13,
               [](cairo_t* cr, double w, double h) { sun(cr, w / 2, h / 2, 3, kOrange, 8, 1.8); }});
  p.push_back({"FilmScheduleNight", 10, 9, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kMoon);
                 circle(cr, w / 2, h / 2, 4.3);
                 cairo_fill(cr);
                 // A smaller offset disc is cleared out of the first one, which leaves a crescent.
                 // The operator then goes back to OVER, cairo's default.
                 cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                 circle(cr, w / 2 + 2.4, h / 2 - 1.6, 3.6);
                 cairo_fill(cr);
                 cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
               }});
  // A solid 1x10 strip.
  p.push_back({"FilmScheduleYellowLine", 1, 10, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kSun);
                 cairo_rectangle(cr, 0, 0, w, h);
                 cairo_fill(cr);
               }});
  p.push_back({"FilmScheduleBlueLine", 1, 10, [](cairo_t* cr, double w, double h) {
                 rgb(cr, kMoon);
                 cairo_rectangle(cr, 0, 0, w, h);
                 cairo_fill(cr);
               }});
  p.push_back({"CinemaScheduleHallIcon", 14, 14,
               [](cairo_t* cr, double w, double h) { hall(cr, w, h, kGold); }});
  p.push_back({"CinemaScheduleHallIcon_gray", 14, 14,
               [](cairo_t* cr, double w, double h) { hall(cr, w, h, kGrey); }});
  p.push_back({"filmSortWitchTime", 30, 30,
               [](cairo_t* cr, double w, double h) { clockFace(cr, w, h, kWhite); }});
  p.push_back({"filmSortWitchTimeHighlight", 30, 30,
               [](cairo_t* cr, double w, double h) { clockFace(cr, w, h, kGold); }});
  p.push_back({"filmSortWitchName", 30, 30,
               [](cairo_t* cr, double w, double h) { filmList(cr, w, h, kWhite); }});
  p.push_back({"filmSortWitchNameHighlight", 30, 30,
               [](cairo_t* cr, double w, double h) { filmList(cr, w, h, kGold); }});
  return p;
}

}  // namespace

// The exit status is whatever writePictures returns.
int main(int argc, char** argv) { return writePictures(argc, argv, pictures()); }
