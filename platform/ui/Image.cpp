/*
 * Loads named pictures from the bundle's pictures folder, preferring the double-resolution file,
 * and caches each result by name. PNG files are only read and their header parsed at load; Pending
 * decodes them once, on the first call that needs pixels, then drops the file bytes. Missing or
 * undecodable pictures become a marked placeholder, so callers still get an image. ImageContext is
 * a software rasteriser: paths built in pixel units are filled, stroked or turned into a clip
 * mask, and pixels are composited with premultiplied source-over.
 */
#include "platform/ui/Image.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace rg {
namespace {

// Converts components in 0..1 to premultiplied ARGB bytes; r 1, g 0, b 0, a 0.5 gives alpha 128
// and red 128 (lround rounds 127.5 up), green and blue 0.
uint32_t premultiplied(const Color& c) {
  double a = std::clamp(c.a, 0.0, 1.0);
  auto ch = [&](double v) {
    return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * a * 255));
  };
  return (static_cast<uint32_t>(std::lround(a * 255)) << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) |
         ch(c.b);
}

// Source-over of premultiplied pixels.
uint32_t over(uint32_t src, uint32_t dst) {
  // Each channel, alpha included, becomes s + d·(255−sa)/255 rounded; red 128 at alpha 128 over
  // opaque blue 255 gives alpha 255, red 128, blue 127. Full and zero source alpha skip the
  // arithmetic.
  uint32_t sa = src >> 24;
  if (sa == 255) return src;
  if (sa == 0) return dst;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t s = (src >> shift) & 0xff, d = (dst >> shift) & 0xff;
    uint32_t v = s + (d * (255 - sa) + 127) / 255;
    out |= std::min<uint32_t>(v, 255) << shift;
  }
  return out;
}

std::shared_ptr<Image> makePlaceholder(const std::string& name) {
  auto bmp = std::make_shared<Bitmap>();
  bmp->width = bmp->height = 80;
  // 80×80 pixels at scale 2, so it measures 40×40 points; one colour fills it and both diagonals
  // are drawn three pixels thick in another.
  bmp->pixels.assign(80 * 80, 0xffc8c8c8u);
  for (int i = 0; i < 80; ++i) {
    for (int w = -1; w <= 1; ++w) {
      int j = i + w;
      if (j < 0 || j >= 80) continue;
      bmp->pixels[i * 80 + j] = 0xffff0000u;
      bmp->pixels[i * 80 + (79 - j)] = 0xffff0000u;
    }
  }
  return std::make_shared<Image>(bmp, 2.0, name, true);
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Found {
  std::string path;
  double scale;
};

std::optional<Found> locate(const std::string& name) {
  // Empty names and names containing ".." are refused outright.
  if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
  const std::string dir = Bundle::main().resourcePath() + "/pictures/";
  std::vector<Found> candidates;
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  // The extension match is case-sensitive.
  if (ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif") {
    std::string stem = name.substr(0, dot);
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) {
      candidates.push_back({dir + name, 2});
    } else {
      candidates.push_back({dir + stem + "@2x." + ext, 2});
      candidates.push_back({dir + name, 1});
    }
  } else {
    for (const char* e : {"png", "jpg"}) {
      candidates.push_back({dir + name + "@2x." + e, 2});
      candidates.push_back({dir + name + "." + e, 1});
    }
  }
  for (auto& c : candidates) {
    std::ifstream probe(c.path, std::ios::binary);
    if (probe) return c;
  }
  return std::nullopt;
}

// Width and height from a PNG header (signature, then IHDR first); false for other formats.
bool pngDimensions(std::string_view bytes, int* width, int* height) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 33 bytes covers the 8-byte signature, the IHDR chunk's length and type, its 13 data bytes and
  // CRC; width and height are the big-endian words at offsets 16 and 20.
  if (bytes.size() < 33) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!std::equal(kSignature, kSignature + 8, b) || bytes.compare(12, 4, "IHDR") != 0) return false;
  auto be32 = [&](size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
           uint32_t(b[at + 3]);
  };
  uint32_t w = be32(16), h = be32(20);
  // Sizes the decoder would refuse are left to it, so that it reports them.
  if (w == 0 || h == 0 || uint64_t(w) * h > 8192ull * 8192ull) return false;
  *width = int(w);
  *height = int(h);
  return true;
}

// Guards the name cache; it is held only for lookup and store, not while the file is read and
// parsed.
std::mutex cacheMutex;
std::map<std::string, std::shared_ptr<Image>>& cache() {
  static std::map<std::string, std::shared_ptr<Image>> c;
  return c;
}

}  // namespace

// A named PNG read but not decoded: most pictures made at start-up (hidden menus, highlighted
// states) are not drawn before the first frame, and decoding them is the bulk of start-up.
struct Image::Pending {
  std::string bytes;
  int width = 0;
  int height = 0;
  std::once_flag once;
  std::shared_ptr<const Bitmap> bitmap;
  bool placeholder = false;

  // Runs at most once however many threads ask; a failed decode is logged and replaced by the
  // placeholder's bitmap, and the bytes are freed afterwards (the swap releases their capacity).
  void decode(const std::string& name) {
    std::call_once(once, [&] {
      Error err;
      if (auto bmp = Bitmap::decode(bytes, &err)) {
        bitmap = std::move(bmp);
      } else {
        log("WARN", "picture \"" + name + "\" cannot be decoded: " + err.description);
        bitmap = makePlaceholder(name)->bitmap();
        placeholder = true;
      }
      std::string().swap(bytes);
    });
  }
};

// A null bitmap becomes an empty one and a non-positive scale becomes 1, so size() does not divide
// by zero.
Image::Image(std::shared_ptr<const Bitmap> bitmap, double scale, std::string name, bool placeholder)
    : bitmap_(bitmap ? std::move(bitmap) : std::make_shared<const Bitmap>()),
      scale_(scale > 0 ? scale : 1),
      name_(std::move(name)),
      placeholder_(placeholder) {}

Image::Image(std::shared_ptr<Pending> pending, double scale, std::string name)
    : pending_(std::move(pending)), scale_(scale > 0 ? scale : 1), name_(std::move(name)) {}

Size Image::size() const {
  // A pending picture answers from its header without decoding: a 200×100 PNG found as @2x is
  // 100×50 points. Quarter-turned orientations swap the two sides.
  if (pending_) return {pending_->width / scale_, pending_->height / scale_};
  const Size stored{bitmap_->width / scale_, bitmap_->height / scale_};
  return isQuarterTurned(orientation_) ? Size{stored.height, stored.width} : stored;
}

const std::shared_ptr<const Bitmap>& Image::bitmap() const {
  // This and isPlaceholder force the deferred decode, since only decoding tells whether the PNG is
  // good.
  if (pending_) {
    pending_->decode(name_);
    return pending_->bitmap;
  }
  return bitmap_;
}

bool Image::isPlaceholder() const {
  if (pending_) {
    pending_->decode(name_);
    return pending_->placeholder;
  }
  return placeholder_;
}

// Probes the same candidate files as named, without reading or caching anything.
bool Image::exists(const std::string& name) { return locate(name).has_value(); }

std::shared_ptr<Image> Image::named(const std::string& name) {
  {
    std::lock_guard lock(cacheMutex);
    auto it = cache().find(name);
    // On a cache hit every caller of a name shares one Image.
    if (it != cache().end()) return it->second;
  }
  std::shared_ptr<Image> image;
  if (auto found = locate(name)) {
    if (auto bytes = readFile(found->path)) {
      Error err;
      int width = 0, height = 0;
      // PNGs with an accepted header are deferred; other formats, and PNG headers this check
      // refuses, are decoded now.
      if (pngDimensions(*bytes, &width, &height)) {
        auto pending = std::make_shared<Pending>();
        pending->bytes = std::move(*bytes);
        pending->width = width;
        pending->height = height;
        image = std::shared_ptr<Image>(new Image(std::move(pending), found->scale, name));
      } else if (auto bmp = Bitmap::decode(*bytes, &err)) {
        image = std::make_shared<Image>(std::move(bmp), found->scale, name);
      } else {
        log("WARN", "picture \"" + name + "\" cannot be decoded: " + err.description);
      }
    }
  } else {
    log("WARN", "picture \"" + name + "\" is missing");
  }
  // Missing files, unopenable files and failed decodes all end here; the placeholder is cached
  // too, so later calls for that name neither retry nor warn again.
  if (!image) image = makePlaceholder(name);
  std::lock_guard lock(cacheMutex);
  cache()[name] = image;
  return image;
}

// Unlike named, a failed decode gives null rather than a placeholder, and nothing is cached.
std::shared_ptr<Image> Image::fromData(std::string_view bytes, double scale) {
  auto bmp = Bitmap::decode(bytes);
  if (!bmp) return nullptr;
  return std::make_shared<Image>(std::move(bmp), scale);
}

std::shared_ptr<Image> Image::fromBitmap(std::shared_ptr<const Bitmap> bitmap, double scale) {
  if (!bitmap) return nullptr;
  return std::make_shared<Image>(std::move(bitmap), scale);
}

std::shared_ptr<Image> Image::fromBitmap(std::shared_ptr<const Bitmap> bitmap, double scale,
                                         ImageOrientation orientation) {
  auto image = fromBitmap(std::move(bitmap), scale);
  if (image) image->orientation_ = orientation;
  return image;
}

std::shared_ptr<Image> Image::filled(Size size, double scale, uint32_t argb) {
  auto bmp = std::make_shared<Bitmap>();
  // Pixel sides are points times scale, rounded and kept non-negative: 10.3×5 points at scale 2
  // gives 21×10 pixels.
  bmp->width = std::max(0, static_cast<int>(std::lround(size.width * scale)));
  bmp->height = std::max(0, static_cast<int>(std::lround(size.height * scale)));
  bmp->pixels.assign(static_cast<size_t>(bmp->width) * bmp->height, argb);
  return std::make_shared<Image>(std::move(bmp), scale);
}

// ---- ImageContext: a small software rasteriser (pixel centres, non-zero winding).

struct ImageContext::Impl {
  int w = 0, h = 0;
  double scale = 2;
  std::vector<uint32_t> pixels;
  std::vector<uint8_t> clip;             // 1 where drawing is allowed
  std::vector<std::vector<Point>> path;  // in pixels
  Color fill = Color::black(), stroke = Color::black();
  double lineWidth = 1;

  // Starts a subpath when none exists, so lines and arcs can be added before any moveTo.
  std::vector<Point>& current() {
    if (path.empty()) path.emplace_back();
    return path.back();
  }
  // Non-zero winding at a pixel-unit point, counting signed crossings of the horizontal line
  // through it. Subpaths under three points are skipped, and each subpath is treated as closed by
  // an edge from its last point back to its first.
  bool inside(double x, double y) const {
    int winding = 0;
    for (auto& poly : path) {
      size_t n = poly.size();
      if (n < 3) continue;
      for (size_t i = 0; i < n; ++i) {
        Point a = poly[i], b = poly[(i + 1) % n];
        if (a.y <= y) {
          if (b.y > y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) > 0) ++winding;
        } else if (b.y <= y && (b.x - a.x) * (y - a.y) - (x - a.x) * (b.y - a.y) < 0) {
          --winding;
        }
      }
    }
    return winding != 0;
  }
  // True within half a line width of any segment, measured to the nearest point of the segment, so
  // ends are round. Only consecutive points are joined, so an open subpath gets no closing edge
  // unless closePath added one.
  bool nearPath(double x, double y, double half) const {
    for (auto& poly : path) {
      for (size_t i = 0; i + 1 < poly.size(); ++i) {
        Point a = poly[i], b = poly[i + 1];
        double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0;
        double px = a.x + t * dx - x, py = a.y + t * dy - y;
        if (px * px + py * py <= half * half) return true;
      }
    }
    return false;
  }
};

ImageContext::ImageContext(Size size, double scale) : impl_(std::make_unique<Impl>()) {
  impl_->scale = scale > 0 ? scale : 1;
  // 100×50 points at scale 2 gives a 200×100 pixel buffer, fully transparent, with every pixel
  // open for drawing.
  impl_->w = std::max(0, static_cast<int>(std::lround(size.width * impl_->scale)));
  impl_->h = std::max(0, static_cast<int>(std::lround(size.height * impl_->scale)));
  impl_->pixels.assign(static_cast<size_t>(impl_->w) * impl_->h, 0);
  impl_->clip.assign(impl_->pixels.size(), 1);
}
ImageContext::~ImageContext() = default;

void ImageContext::moveTo(Point p) {
  impl_->path.push_back({{p.x * impl_->scale, p.y * impl_->scale}});
}
void ImageContext::addLineTo(Point p) {
  impl_->current().push_back({p.x * impl_->scale, p.y * impl_->scale});
}
void ImageContext::addArc(Point c, double r, double start, double end, bool clockwise) {
  // On screen (y down) growing angles turn clockwise; `clockwise` false means growing angles.
  double sweep = end - start;
  const double twoPi = 2 * M_PI;
  // Whole turns bring the sweep to the required direction: start 0, end −π/2, not clockwise,
  // becomes a sweep of 3π/2. Equal start and end give no sweep.
  if (!clockwise) {
    while (sweep < 0) sweep += twoPi;
  } else {
    while (sweep > 0) sweep -= twoPi;
  }
  // About one segment per two pixels of arc, at least eight: radius 10 at scale 2 over π gives 31
  // segments, 32 points, appended to the current subpath.
  int steps = std::max(8, static_cast<int>(std::fabs(sweep) * r * impl_->scale / 2));
  auto& cur = impl_->current();
  for (int i = 0; i <= steps; ++i) {
    double a = start + sweep * i / steps;
    cur.push_back({(c.x + r * std::cos(a)) * impl_->scale, (c.y + r * std::sin(a)) * impl_->scale});
  }
}
void ImageContext::closePath() {
  // Repeats the first point so strokes draw the closing edge; fills close subpaths anyway.
  if (!impl_->path.empty() && !impl_->path.back().empty())
    impl_->path.back().push_back(impl_->path.back().front());
}
void ImageContext::setFillColor(const Color& c) { impl_->fill = c; }
void ImageContext::setStrokeColor(const Color& c) { impl_->stroke = c; }
void ImageContext::setLineWidth(double w) { impl_->lineWidth = w; }

void ImageContext::fillPath() {
  // Every pixel centre of the buffer is tested against the path, skipping clipped pixels; the path
  // is consumed afterwards, so filling and stroking one shape means building it twice.
  uint32_t px = premultiplied(impl_->fill);
  for (int y = 0; y < impl_->h; ++y)
    for (int x = 0; x < impl_->w; ++x) {
      size_t i = static_cast<size_t>(y) * impl_->w + x;
      if (impl_->clip[i] && impl_->inside(x + 0.5, y + 0.5))
        impl_->pixels[i] = over(px, impl_->pixels[i]);
    }
  impl_->path.clear();
}

void ImageContext::strokePath() {
  // Half the width in pixels; a zero or negative width draws nothing but still clears the path.
  double half = impl_->lineWidth * impl_->scale / 2;
  if (half > 0) {
    uint32_t px = premultiplied(impl_->stroke);
    for (int y = 0; y < impl_->h; ++y)
      for (int x = 0; x < impl_->w; ++x) {
        size_t i = static_cast<size_t>(y) * impl_->w + x;
        if (impl_->clip[i] && impl_->nearPath(x + 0.5, y + 0.5, half))
          impl_->pixels[i] = over(px, impl_->pixels[i]);
      }
  }
  impl_->path.clear();
}

// Narrows the mask to the path's interior and never reopens pixels, so successive clips intersect
// until resetClip.
void ImageContext::clip() {
  for (int y = 0; y < impl_->h; ++y)
    for (int x = 0; x < impl_->w; ++x) {
      size_t i = static_cast<size_t>(y) * impl_->w + x;
      if (!impl_->inside(x + 0.5, y + 0.5)) impl_->clip[i] = 0;
    }
  impl_->path.clear();
}

void ImageContext::resetClip() { std::fill(impl_->clip.begin(), impl_->clip.end(), 1); }

void ImageContext::drawImage(const Image& image, const Rect& rect) {
  const Bitmap& src = *image.bitmap();
  if (src.width == 0 || src.height == 0 || rect.isEmpty()) return;
  double s = impl_->scale;
  // Covers the rect in pixels, clamped to the buffer; each pixel centre inside the rect takes the
  // nearest source pixel.
  int x0 = std::max(0, static_cast<int>(std::floor(rect.minX() * s)));
  int y0 = std::max(0, static_cast<int>(std::floor(rect.minY() * s)));
  int x1 = std::min(impl_->w, static_cast<int>(std::ceil(rect.maxX() * s)));
  int y1 = std::min(impl_->h, static_cast<int>(std::ceil(rect.maxY() * s)));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      size_t i = static_cast<size_t>(y) * impl_->w + x;
      if (!impl_->clip[i]) continue;
      double u = ((x + 0.5) / s - rect.minX()) / rect.width();
      double v = ((y + 0.5) / s - rect.minY()) / rect.height();
      if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
      int sx = std::min(src.width - 1, static_cast<int>(u * src.width));
      int sy = std::min(src.height - 1, static_cast<int>(v * src.height));
      impl_->pixels[i] =
          over(src.pixels[static_cast<size_t>(sy) * src.width + sx], impl_->pixels[i]);
    }
}

// Copies the pixels, so further drawing leaves the returned image unchanged; it carries the
// context's scale.
std::shared_ptr<Image> ImageContext::image() const {
  auto bmp = std::make_shared<Bitmap>();
  bmp->width = impl_->w;
  bmp->height = impl_->h;
  bmp->pixels = impl_->pixels;
  return std::make_shared<Image>(std::move(bmp), impl_->scale);
}

}  // namespace rg
