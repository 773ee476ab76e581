#pragma once
// Decoded pixels shared by the image loader, pictures and the renderer.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Error.h"

namespace rg {

inline constexpr const char* kBitmapErrorDomain = "rg.bitmap";

struct Bitmap {
  int width = 0;
  int height = 0;
  // Premultiplied ARGB32 in native byte order, row after row (cairo's CAIRO_FORMAT_ARGB32).
  std::vector<uint32_t> pixels;

  // PNG (libpng) and JPEG (libjpeg-turbo) bytes, the formats the application shows. The size in
  // the header is checked before pixel memory is asked for: oversized, truncated, undecodable or
  // other pictures give an error and null, never a crash.
  static std::shared_ptr<Bitmap> decode(std::string_view bytes, Error* error = nullptr);
};

}  // namespace rg
