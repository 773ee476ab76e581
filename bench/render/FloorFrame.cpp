// The floor for the first frame: a bare cairo and pango program that draws the demonstration
// screen's frame (640 x 1136: the same pictures, boxes and texts in the same font, no view tree)
// and ends; written as PNG when asked. Pictures come from $REELGATE_RESOURCES/pictures.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string pictures() {
  const char* dir = std::getenv("REELGATE_RESOURCES");
  return std::string(dir ? dir : "resources") + "/pictures/";
}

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

void text(cairo_t* cr, PangoLayout* layout, const char* font, const char* s, double x, double y,
          double gray) {
  PangoFontDescription* desc = pango_font_description_from_string(font);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, s, -1);
  cairo_set_source_rgb(cr, gray, gray, gray);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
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
  cairo_set_source_rgb(cr, 0.96, 0.96, 0.96);
  cairo_paint(cr);
  picture(cr, "HomeNarBackground128", 0, 0, 320, 64);
  picture(cr, "DefaultBanner", 0, 64, 320, 120);
  const char* icons[] = {"user_module_0", "user_module_1", "user_module_2", "user_module_3"};
  for (int i = 0; i < 4; ++i) picture(cr, icons[i], 27.5 + i * 72, 248, 45, 45);

  PangoLayout* layout = pango_cairo_create_layout(cr);
  text(cr, layout, "Noto Sans CJK SC Bold 17px", "演示", 143, 30, 1);
  text(cr, layout, "Noto Sans CJK SC Bold 12px", "14:00", 145, 3, 1);
  text(cr, layout, "Noto Sans CJK SC Bold 18px", "今日热映 Now Showing", 15, 192, 0);
  text(cr, layout, "Noto Sans CJK SC 9px",
       "选座购票、会员卡与优惠，一个应用全部搞定，欢迎使用本演示画面！", 15, 222, 0.5);
  const char* captions[] = {"选座", "影片", "我的", "更多"};
  for (int i = 0; i < 4; ++i)
    text(cr, layout, "Noto Sans CJK SC 12px", captions[i], 38 + i * 72, 296, 0.33);

  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, 15, 324, 290, 36);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.78, 0.78, 0.8);
  cairo_stroke(cr);
  text(cr, layout, "Noto Sans CJK SC 17px", "请输入手机号", 22, 330, 0.7);
  cairo_set_source_rgb(cr, 0.85, 0.2, 0.22);
  cairo_rectangle(cr, 15, 372, 290, 44);
  cairo_fill(cr);
  text(cr, layout, "Noto Sans CJK SC Bold 17px", "选座购票", 126, 381, 1);
  text(cr, layout, "Noto Sans CJK SC 14px", "请点按上面的按钮", 104, 424, 0.33);
  cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
  cairo_rectangle(cr, 130, 460, 60, 60);
  cairo_fill(cr);
  cairo_save(cr);
  cairo_translate(cr, 270, 490);
  cairo_rotate(cr, M_PI / 4);
  cairo_set_source_rgb(cr, 0.85, 0.2, 0.22);
  cairo_rectangle(cr, -30, -30, 60, 60);
  cairo_fill(cr);
  cairo_restore(cr);
  text(cr, layout, "Noto Sans CJK SC 15px", "下一页 ›", 250, 531, 0.85);
  g_object_unref(layout);

  cairo_destroy(cr);
  cairo_surface_flush(surface);
  int rc =
      argc == 2 && cairo_surface_write_to_png(surface, argv[1]) != CAIRO_STATUS_SUCCESS ? 1 : 0;
  cairo_surface_destroy(surface);
  return rc;
}
