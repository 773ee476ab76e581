#pragma once
// What the picture generators share: colours, rounded shapes, and writing each picture as a PNG
// at scale 2 into the folder named on the command line.

#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace picturedrawing {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

inline void rgb(cairo_t* cr, Rgb c, double a = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

inline void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min(r, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

inline void circle(cairo_t* cr, double cx, double cy, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
}

struct Picture {
  std::string name;
  int w, h;  // points; the file is twice as large
  std::function<void(cairo_t*, double w, double h)> draw;
};

// The generator's main: writes "<name>@2x.png" for each picture into argv[1]; 2 on a wrong call,
// 1 when a file could not be written.
inline int writePictures(int argc, char** argv, const std::vector<Picture>& pictures) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  int failures = 0;
  for (const Picture& pic : pictures) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pic.w * 2, pic.h * 2);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    pic.draw(cr, pic.w, pic.h);
    cairo_destroy(cr);
    const std::string path = dir + "/" + pic.name + "@2x.png";
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      ++failures;
    }
    cairo_surface_destroy(surface);
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace picturedrawing
