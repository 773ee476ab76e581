#pragma once
// Drawing primitives over cairo and pango, in points on a surface of `scale` pixels per point.
// Every text is set in Noto Sans CJK SC, Chinese and Latin alike.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Bitmap.h"
#include "platform/foundation/Error.h"

namespace rg::render {

struct Color {
  double r = 0, g = 0, b = 0, a = 1;
  static Color rgb(int r, int g, int b, double a = 1) {
    return {r / 255.0, g / 255.0, b / 255.0, a};
  }
};

struct Box {
  double x = 0, y = 0, w = 0, h = 0;
};

enum class TextAlign { Left, Center, Right, Justified };
// How a text that does not fit is cut: wrapped by words or characters, clipped, or ended with "…".
enum class LineBreak { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };
enum class VerticalAlign { Top, Center, Bottom };

struct TextStyle {
  double fontSize = 17;  // points
  bool bold = false;
  Color color{0, 0, 0, 1};
  TextAlign align = TextAlign::Left;
  LineBreak lineBreak = LineBreak::TruncateTail;
  int numberOfLines = 1;  // 0: as many as fit
  VerticalAlign vertical = VerticalAlign::Center;
  // Shrinks the font (down to fontSize * minimumScaleFactor) until a one-line text fits the width.
  bool adjustsFontSizeToFitWidth = false;
  double minimumScaleFactor = 0;
};

struct TextSize {
  double width = 0, height = 0;
};

// The size of `text` set in `style` within `maxWidth` points (<= 0: unbounded), as the canvas
// draws it. Needs no canvas.
TextSize measureText(const std::string& text, const TextStyle& style, double maxWidth);
// The font size a shrink-to-fit text is drawn with in a box of `width` points.
double fittedFontSize(const std::string& text, const TextStyle& style, double width);

// A text as drawn: the text given and what a person reads of it, "…" where it was cut short, its
// lines joined by line breaks.
struct ShownText {
  std::string text, shown;
};

// How a picture fills its box (the phone's content modes, in their order).
enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right,
  TopLeft,
  TopRight,
  BottomLeft,
  BottomRight
};

class Canvas {
 public:
  Canvas(double widthPoints, double heightPoints, double scale = 2);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int pixelWidth() const;
  int pixelHeight() const;
  double scale() const { return scale_; }

  // State: transformations, clips and groups nest with save/restore.
  void save();
  void restore();
  void translate(double x, double y);
  void rotate(double radians);
  void scaleBy(double sx, double sy);
  // An affine transform [a b c d tx ty] (x' = a x + c y + tx, y' = b x + d y + ty).
  void concat(double a, double b, double c, double d, double tx, double ty);
  // The current transformation alone (no clip or group), to put back after a subtree.
  struct Matrix {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
  };
  Matrix matrix() const;
  void setMatrix(const Matrix& m);
  void clip(const Box& box, double cornerRadius = 0);
  // False when nothing drawn inside the box (current coordinates) could reach a pixel: it lies
  // wholly outside the clip and the surface (a box that only touches their edge covers none).
  bool mayShow(const Box& box) const;
  // The same for a picture of `pixelWidth` x `pixelHeight` pixels at `bitmapScale` placed in the
  // box as image() places it: its filtering reaches half a picture pixel past it, unless it lands
  // on whole device pixels at one device pixel per picture pixel (copied, not filtered). Lets the
  // renderer skip off-screen pictures undecoded (the next page of a paged view).
  bool mayShowPicture(int pixelWidth, int pixelHeight, double bitmapScale, const Box& box,
                      ContentMode mode) const;
  // The area the clip leaves, in current coordinates, when it is a rectangle on whole device
  // pixels (no clip at all counts: the surface) and the coordinates are not rotated: then a
  // shape that contains it and paints opaque leaves no trace of what was drawn there before.
  // False otherwise (a rounded or fractional clip keeps partly covered pixels).
  bool wholePixelClip(Box* area) const;
  // Everything drawn between beginGroup and endGroup is composited once with `alpha`.
  void beginGroup();
  void endGroup(double alpha);

  void clear(const Color& color);
  void fill(const Box& box, const Color& color, double cornerRadius = 0);
  // A border drawn inside the box, as a layer border is.
  void stroke(const Box& box, const Color& color, double width, double cornerRadius = 0);
  void line(double x0, double y0, double x1, double y1, const Color& color, double width);
  void fillCircle(double cx, double cy, double radius, const Color& color);
  void image(const Bitmap& bitmap, double bitmapScale, const Box& box, ContentMode mode,
             double alpha = 1);
  // The same for a shared picture: scaled copies are kept per picture, device size and sub-pixel
  // position (bounded), so a picture repeated many times (a hall of seats) is filtered once.
  void image(const std::shared_ptr<const Bitmap>& bitmap, double bitmapScale, const Box& box,
             ContentMode mode, double alpha = 1);
  // What stands in for a missing picture: a grey box with a cross, visible at a glance.
  void placeholder(const Box& box);
  // Laid-out texts are kept per canvas (bounded) by text, style and width, so a frame that
  // shows the same labels again only draws their glyphs. A one-line text is cut only when
  // measureText finds it wider than the box, whatever the scale it is drawn at.
  void text(const std::string& text, const Box& box, const TextStyle& style);
  // From recordShownTexts() on, every text drawn is kept as shown, in drawing order: tests read
  // what a frame shows at the canvas's scale.
  void recordShownTexts();
  const std::vector<ShownText>& shownTexts() const;

  // Premultiplied ARGB32 pixel at device pixel (x, y); 0 outside.
  uint32_t pixel(int x, int y) const;
  const uint32_t* pixels() const;
  int strideBytes() const;
  std::shared_ptr<Bitmap> toBitmap() const;
  bool writePng(const std::string& path, Error* error = nullptr) const;

  // The cairo_t* underneath, for code in this library.
  void* native() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  double scale_;
};

// Writes premultiplied ARGB32 pixels as PNG.
bool writePng(const Bitmap& bitmap, const std::string& path, Error* error = nullptr);

// Channel helpers for tests: unpremultiplied 0-255 components of a pixel.
struct Rgba {
  int r, g, b, a;
};
Rgba unpack(uint32_t pixel);

}  // namespace rg::render
