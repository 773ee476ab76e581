// The floor for the first frame: a bare cairo and pango program that draws one 640 x 1136 phone
// frame (bars, boxes and a few lines of text in the same font), written as PNG when asked.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [OUT.png]\n", argv[0]);
    return 2;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 1136);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 2, 2);
  cairo_set_source_rgb(cr, 0.96, 0.96, 0.96);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.85, 0.2, 0.22);
  cairo_rectangle(cr, 0, 0, 320, 64);
  cairo_fill(cr);
  for (int i = 0; i < 6; ++i) {
    cairo_set_source_rgb(cr, 0.2 + i * 0.1, 0.4, 0.6);
    cairo_rectangle(cr, 15, 80 + i * 70, 290, 60);
    cairo_fill(cr);
  }
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK SC 17px");
  pango_layout_set_font_description(layout, font);
  for (int i = 0; i < 8; ++i) {
    std::string line = "演示 Demo 选座购票 ￥45.00 第" + std::to_string(i + 1) + "行";
    pango_layout_set_text(layout, line.c_str(), -1);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, 15, 90 + i * 50);
    pango_cairo_show_layout(cr, layout);
  }
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  int rc = argc == 2 && cairo_surface_write_to_png(surface, argv[1]) != CAIRO_STATUS_SUCCESS ? 1 : 0;
  cairo_surface_destroy(surface);
  return rc;
}
