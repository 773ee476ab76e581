#include "Bitmap.h"

#include <stb_image.h>

#include <climits>

namespace rg {

namespace {
// Refuses pictures whose pixels would not fit in memory before decoding them.
constexpr long long kMaxPixels = 8192LL * 8192LL;
}  // namespace

std::shared_ptr<Bitmap> Bitmap::decode(std::string_view bytes, Error* error) {
  auto fail = [&](const std::string& reason) -> std::shared_ptr<Bitmap> {
    if (error) *error = Error(kBitmapErrorDomain, 1, "The picture could not be decoded.", reason);
    return nullptr;
  };
  if (bytes.empty()) return fail("no data");
  if (bytes.size() > static_cast<size_t>(INT_MAX)) return fail("the data is too large");
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &channels)) {
    const char* why = stbi_failure_reason();
    return fail(why ? why : "unknown format");
  }
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxPixels)
    return fail("the picture is too large");
  stbi_uc* rgba = stbi_load_from_memory(data, len, &w, &h, &channels, 4);
  if (!rgba) {
    const char* why = stbi_failure_reason();
    return fail(why ? why : "corrupt data");
  }
  auto bmp = std::make_shared<Bitmap>();
  bmp->width = w;
  bmp->height = h;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  bmp->pixels.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const stbi_uc* p = rgba + i * 4;
    uint32_t a = p[3];
    // Premultiplied, rounded: (c * a + 127) / 255.
    uint32_t r = (p[0] * a + 127) / 255;
    uint32_t g = (p[1] * a + 127) / 255;
    uint32_t b = (p[2] * a + 127) / 255;
    bmp->pixels[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  stbi_image_free(rgba);
  return bmp;
}

}  // namespace rg
