#pragma once
// A picture: size in points, scale, and decoded pixels. Pictures loaded by name are decoded on
// first use of their pixels; their size comes from the file's header.
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/Bitmap.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace rg {

// Which way a picture's pixels stand against how it is shown (the camera's EXIF orientations):
// Up as stored, Down turned half round, Left and Right turned a quarter (counter-clockwise and
// clockwise to show), the Mirrored ones flipped as well.
enum class ImageOrientation {
  Up,
  Down,
  Left,
  Right,
  UpMirrored,
  DownMirrored,
  LeftMirrored,
  RightMirrored
};
// Left and Right, mirrored or not: shown, the pixels' width and height swap.
constexpr bool isQuarterTurned(ImageOrientation o) {
  return o == ImageOrientation::Left || o == ImageOrientation::Right ||
         o == ImageOrientation::LeftMirrored || o == ImageOrientation::RightMirrored;
}

class Image {
 public:
  // From the bundle's "pictures" folder: "<name>@2x.png", "<name>.png", "<name>.jpg" or the name
  // as given when it has an extension. A missing or undecodable picture gives a visible
  // placeholder (grey with a red cross) and a "WARN" log line, never null. Cached by name.
  static std::shared_ptr<Image> named(const std::string& name);
  // Whether a picture of that name exists (for fallbacks such as "AppIcon60x60" → "AppIcon40x40").
  static bool exists(const std::string& name);
  // Decoded from bytes (a download); null when the bytes are not a picture.
  static std::shared_ptr<Image> fromData(std::string_view bytes, double scale = 1.0);
  static std::shared_ptr<Image> fromBitmap(std::shared_ptr<const Bitmap> bitmap,
                                           double scale = 1.0);
  // Pixels that stand otherwise than shown; size() is the size as shown. Drawing shows the
  // pixels as stored: an upright copy (fixOrientation) is what screens draw.
  static std::shared_ptr<Image> fromBitmap(std::shared_ptr<const Bitmap> bitmap, double scale,
                                           ImageOrientation orientation);
  // A plain colour picture (backgrounds, tests).
  static std::shared_ptr<Image> filled(Size size, double scale, uint32_t premultipliedArgb);

  Size size() const;  // as shown: width and height swap for the quarter-turned orientations
  double scale() const { return scale_; }
  ImageOrientation imageOrientation() const { return orientation_; }
  const std::shared_ptr<const Bitmap>& bitmap() const;  // decodes a pending picture
  const std::string& name() const { return name_; }     // empty unless loaded by name
  bool isPlaceholder() const;                           // decodes a pending picture

  Image(std::shared_ptr<const Bitmap> bitmap, double scale, std::string name = {},
        bool placeholder = false);

  struct Pending;

 private:
  Image(std::shared_ptr<Pending> pending, double scale, std::string name);

  std::shared_ptr<const Bitmap> bitmap_;
  std::shared_ptr<Pending> pending_;  // encoded bytes not decoded yet (shared by copies)
  double scale_ = 1;
  std::string name_;
  bool placeholder_ = false;
  ImageOrientation orientation_ = ImageOrientation::Up;
};

// Off-screen drawing into a new picture (software, no display needed): a path of lines and
// arcs, clipping to it, filling and stroking it, drawing pictures. Enough for pie slices and
// round progress pictures.
class ImageContext {
 public:
  ImageContext(Size size, double scale = 2.0);
  ~ImageContext();
  void moveTo(Point p);
  void addLineTo(Point p);
  // Angles in radians, 0 along +x, growing clockwise on screen (y down), as on the phone.
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void closePath();
  void setFillColor(const Color& c);
  void setStrokeColor(const Color& c);
  void setLineWidth(double w);
  void fillPath();    // fills and clears the current path
  void strokePath();  // strokes and clears the current path (width 0 draws nothing)
  void clip();        // intersects the clip with the current path and clears it
  void resetClip();
  void drawImage(const Image& image, const Rect& rect);
  std::shared_ptr<Image> image() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace rg
