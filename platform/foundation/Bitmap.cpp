#include "Bitmap.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <csetjmp>
#include <cstring>

namespace rg {

namespace {

// Pictures come from the network: the size a header declares is checked before any pixel memory
// is asked for. The screen is 640 x 1136 pixels; the largest picture kept is well above that.
constexpr long long kMaxSide = 16384;
constexpr long long kMaxPixels = 4096LL * 4096LL;
// libjpeg's own working memory (a progressive picture keeps every coefficient).
constexpr long kMaxJpegWorkingMemory = 256L << 20;
// A progressive picture may carry any number of scans, each a full pass over the coefficients.
constexpr int kMaxJpegScans = 256;

bool sizeAllowed(long long w, long long h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

uint32_t premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  // Rounded: (c * a + 127) / 255.
  r = (r * a + 127) / 255;
  g = (g * a + 127) / 255;
  b = (b * a + 127) / 255;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The pictures the application ships and most from the network: 8-bit RGB or RGBA with no colour
// management chunks. The general reading below gives them their samples unchanged, at several
// times the cost of reading the rows straight into the pixels, as this does.
enum class PngRead { Done, Failed, NotPlain };

struct PngSource {
  const unsigned char* data;
  size_t size, at;
  char reason[200];
};

void pngReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (count > source->size - source->at) png_error(png, "PNG data cut short");
  std::memcpy(out, source->data + source->at, count);
  source->at += count;
}

void pngFail(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->reason, sizeof source->reason, "%s", message);
  png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// Only plain data lives in this frame: longjmp skips no destructor. The pixels go into `out`,
// sized once the header was checked.
PngRead decodePlainPngInto(PngSource* source, Bitmap* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, pngFail, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return PngRead::NotPlain;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngRead::Failed;
  }
  png_set_read_fn(png, source, pngReadBytes);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info),
                    height = png_get_image_height(png, info);
  const int colorType = png_get_color_type(png, info);
  constexpr png_uint_32 kColourChunks =
      PNG_INFO_tRNS | PNG_INFO_gAMA | PNG_INFO_sRGB | PNG_INFO_iCCP | PNG_INFO_cHRM | PNG_INFO_sBIT;
  if (png_get_bit_depth(png, info) != 8 ||
      (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGB_ALPHA) ||
      png_get_valid(png, info, kColourChunks) || !sizeAllowed(width, height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PngRead::NotPlain;
  }
  // BGRA bytes are native ARGB32 on little-endian machines; the alpha is multiplied in after.
  png_set_bgr(png);
  if (colorType == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pixels.resize(size_t(width) * height);
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < height; ++y)
      png_read_row(png, reinterpret_cast<png_bytep>(out->pixels.data() + size_t(y) * width),
                   nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  if (colorType == PNG_COLOR_TYPE_RGB_ALPHA)
    for (uint32_t& p : out->pixels) {
      const uint32_t a = p >> 24;
      if (a == 0)
        p = 0;
      else if (a != 255)
        p = premultiplied(a, (p >> 16) & 255, (p >> 8) & 255, p & 255);
    }
  return PngRead::Done;
}

std::shared_ptr<Bitmap> decodePng(std::string_view bytes, std::string* reason) {
  {
    auto bmp = std::make_shared<Bitmap>();
    PngSource source{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0, ""};
    switch (decodePlainPngInto(&source, bmp.get())) {
      case PngRead::Done:
        return bmp;
      case PngRead::Failed:
        *reason = source.reason[0] ? source.reason : "corrupt PNG data";
        return nullptr;
      case PngRead::NotPlain:
        break;
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    *reason = image.message[0] ? image.message : "unreadable PNG header";
    return nullptr;
  }
  if (!sizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    *reason = "the picture is too large (" + std::to_string(image.width) + " x " +
              std::to_string(image.height) + ")";
    return nullptr;
  }
  image.format = PNG_FORMAT_RGBA;
  auto bmp = std::make_shared<Bitmap>();
  bmp->width = static_cast<int>(image.width);
  bmp->height = static_cast<int>(image.height);
  // Read straight into the pixels (four bytes each, as many as the RGBA rows) and premultiplied
  // there: no second picture-sized buffer to fill and throw away.
  const size_t count = static_cast<size_t>(bmp->width) * static_cast<size_t>(bmp->height);
  bmp->pixels.resize(count);
  auto* bytesOut = reinterpret_cast<png_byte*>(bmp->pixels.data());
  if (PNG_IMAGE_SIZE(image) != count * 4 ||
      !png_image_finish_read(&image, nullptr, bytesOut, 0, nullptr)) {
    *reason = image.message[0] ? image.message : "corrupt PNG data";
    png_image_free(&image);
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) {
    const png_byte* p = bytesOut + i * 4;
    const uint32_t a = p[3];
    bmp->pixels[i] = a == 255 ? 0xff000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]
                     : a == 0 ? 0
                              : premultiplied(a, p[0], p[1], p[2]);
  }
  return bmp;
}

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpegFail(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  cinfo->err->format_message(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings (data cut short, bad entropy data) mean the picture would be drawn partly grey: refuse.
void jpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) jpegFail(cinfo);
}

void jpegProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxJpegScans) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "too many scans");
    std::longjmp(errors->jump, 1);
  }
}

// Only plain data lives in this frame: longjmp skips no destructor. The pixels go into `out`,
// sized once the header was checked.
bool decodeJpegInto(const unsigned char* data, unsigned long size, Bitmap* out, char* reason,
                    size_t reasonSize) {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = jpegFail;
  errors.mgr.emit_message = jpegMessage;
  errors.message[0] = '\0';
  if (setjmp(errors.jump)) {
    std::snprintf(reason, reasonSize, "%s",
                  errors.message[0] ? errors.message : "corrupt JPEG data");
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxJpegWorkingMemory;
  progress.progress_monitor = jpegProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, data, size);
  jpeg_read_header(&cinfo, TRUE);
  if (!sizeAllowed(cinfo.image_width, cinfo.image_height)) {
    std::snprintf(reason, reasonSize, "the picture is too large (%u x %u)", cinfo.image_width,
                  cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // BGRA bytes are native ARGB32 on little-endian machines (as cairo's); always opaque.
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height), 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row =
        reinterpret_cast<JSAMPROW>(out->pixels.data() + size_t(cinfo.output_scanline) * out->width);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool isPng(std::string_view b) {
  return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}
bool isJpeg(std::string_view b) {
  return b.size() >= 3 && std::memcmp(b.data(), "\xff\xd8\xff", 3) == 0;
}

}  // namespace

std::shared_ptr<Bitmap> Bitmap::decode(std::string_view bytes, Error* error) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
                "JPEG rows are written as little-endian ARGB32");
  auto fail = [&](const std::string& reason) -> std::shared_ptr<Bitmap> {
    if (error) *error = Error(kBitmapErrorDomain, 1, "未能解码图片。", reason);
    return nullptr;
  };
  if (bytes.empty()) return fail("no data");
  if (isPng(bytes)) {
    std::string reason;
    auto bmp = decodePng(bytes, &reason);
    return bmp ? bmp : fail(reason);
  }
  if (isJpeg(bytes)) {
    auto bmp = std::make_shared<Bitmap>();
    char reason[JMSG_LENGTH_MAX + 64];
    if (!decodeJpegInto(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                        bmp.get(), reason, sizeof reason))
      return fail(reason);
    return bmp;
  }
  return fail("not a PNG or JPEG picture");
}

}  // namespace rg
