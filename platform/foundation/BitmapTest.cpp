/*
 * Tests Bitmap::decode on in-memory pictures: a hand-made PNG and JPEG, PNGs written by libpng in
 * many colour types and chunk mixes, and damaged or oversized variants made by patching bytes.
 * Small helpers build the inputs: big-endian writers, the CRC-32 every PNG chunk carries, a PNG
 * that is only a header, and a JPEG whose first Huffman table is swapped. generalReading gives the
 * expected premultiplied pixels, so the comparison test checks that decode's quick reading of
 * plain 8-bit RGB and RGBA agrees exactly with its general reading. The refusal test expects null
 * plus an error in the bitmap domain with non-empty texts.
 */
#include "Bitmap.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace rg {
namespace {

// 2 x 1 RGBA PNG: opaque red, then blue at alpha 128.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0xf4,
    0x22, 0x7f, 0x8a, 0x00, 0x00, 0x00, 0x0e, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0x00, 0x42, 0x0d, 0x00, 0x0f, 0x7a, 0x03, 0x7e, 0x77, 0xe9, 0x7f, 0x97, 0x00,
    0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// 16 x 8 baseline JPEG (4:4:4, quality 95): left half red, right half blue.
// Segments: SOF0 at 158 (height at 163, width at 165), the first DHT at 177 (22 bytes).
const unsigned char kJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x02,
    0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x04, 0x03, 0x02, 0x02, 0x02, 0x02, 0x05, 0x04,
    0x04, 0x03, 0x04, 0x06, 0x05, 0x06, 0x06, 0x06, 0x05, 0x06, 0x06, 0x06, 0x07, 0x09, 0x08, 0x06,
    0x07, 0x09, 0x07, 0x06, 0x06, 0x08, 0x0b, 0x08, 0x09, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x06, 0x08,
    0x0b, 0x0c, 0x0b, 0x0a, 0x0c, 0x09, 0x0a, 0x0a, 0x0a, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x05, 0x03, 0x03, 0x05, 0x0a, 0x07, 0x06, 0x07, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a,
    0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0x0a, 0xff, 0xc0,
    0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
    0x01, 0xff, 0xc4, 0x00, 0x14, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00,
    0x16, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x0a, 0x08, 0x09, 0xff, 0xc4, 0x00, 0x14, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xda, 0x00, 0x0c, 0x03,
    0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x17, 0xa5, 0x36, 0xfe, 0x08, 0x65, 0x50,
    0x35, 0xef, 0xff, 0xd9};

// png() views the static bytes without copying; jpeg() returns its own string, so callers may
// patch it.
std::string_view png() { return {reinterpret_cast<const char*>(kPng), sizeof kPng}; }
std::string jpeg() { return {reinterpret_cast<const char*>(kJpeg), sizeof kJpeg}; }

// Big-endian, as JPEG stores segment lengths and picture sizes; e.g. 60000 (0xEA60) gives the
// bytes 0xEA, 0x60. The string must already hold at + 2 bytes.
void put16(std::string& s, size_t at, unsigned v) {
  s[at] = char(v >> 8);
  s[at + 1] = char(v & 255);
}
// Big-endian, as PNG stores chunk lengths and the IHDR width and height.
void append32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += char((v >> shift) & 255);
}
// Reflected CRC-32 with inversion before and after. `0u - (c & 1)` is all ones when the low bit is
// set and zero otherwise, so the polynomial is XORed in only then.
uint32_t crc32(const std::string& bytes) {
  uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return c ^ 0xffffffffu;
}
// The length counts only the data, while the checksum covers type and data; an empty IEND is thus
// 12 bytes with length 0.
std::string chunk(const std::string& type, const std::string& data) {
  std::string out;
  append32(out, uint32_t(data.size()));
  out += type + data;
  append32(out, crc32(type + data));
  return out;
}
// A PNG whose header declares w x h (8-bit RGBA) followed by a few bytes of pixel data.
std::string pngDeclaring(uint32_t w, uint32_t h) {
  std::string ihdr;
  append32(ihdr, w);
  append32(ihdr, h);
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  // The IDAT holds far fewer bytes than any large declared size needs, so such a picture can only
  // be refused by a check on the header's size, never by decoding a real picture.
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) +
         chunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9)) + chunk("IEND", "");
}
// The JPEG with its first Huffman table replaced: `counts` codes of each length 1..16, then as
// many symbol bytes as the counts add up to.
std::string jpegWithTable(const std::vector<int>& counts) {
  // Marker 0xFFC4, two length bytes left at zero until put16 below, then the class and id byte.
  std::string table("\xff\xc4\x00\x00\x00", 5);  // length filled in below; class 0, id 0
  int total = 0;
  for (int c : counts) {
    table += char(c);
    total += c;
  }
  // Symbol values wrap at 256, so a table with more than 256 codes repeats symbols.
  for (int i = 0; i < total; ++i) table += char(i & 255);
  // The length counts itself but not the marker: 16 counts of 17 give 5 + 16 + 272 = 293 bytes and
  // a length of 291.
  put16(table, 2, unsigned(table.size() - 2));
  std::string j = jpeg();
  // Replaces the 22-byte table at 177 and keeps every byte around it.
  return j.substr(0, 177) + table + j.substr(177 + 22);
}

TEST(BitmapTest, DecodesToPremultipliedArgb) {
  Error e;
  auto bmp = Bitmap::decode(png(), &e);
  ASSERT_TRUE(bmp) << e.failureReason;
  EXPECT_EQ(bmp->width, 2);
  EXPECT_EQ(bmp->height, 1);
  ASSERT_EQ(bmp->pixels.size(), 2u);
  EXPECT_EQ(bmp->pixels[0], 0xFFFF0000u);
  EXPECT_EQ(bmp->pixels[1], 0x80000080u);  // 255 * 128 / 255 = 128
}

// A w x h PNG written with libpng: `bitDepth` and `colorType` as PNG names them, samples from a
// pattern that runs through every value, and the chunks asked for.
struct PngShape {
  // The cases below fill these fields by position in brace initialisation, so their order is part
  // of the case list.
  int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  int bitDepth = 8;
  bool interlaced = false;
  double gamma = 0;  // a gAMA chunk when not 0
  bool srgb = false;
  // In a grey or RGB picture the transparent entry is the value set in `grey` below, not an alpha
  // table.
  bool transparentEntry = false;  // a tRNS chunk (palette and grey pictures)
};
std::string encodePng(int w, int h, const PngShape& shape) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A lambda without captures converts to libpng's function pointer; every written block is
  // appended to `out`, and no flush function is needed.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), shape.bitDepth, shape.colorType,
               shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (shape.colorType == PNG_COLOR_TYPE_PALETTE) {
    // Only 16 entries, so palette samples must stay in 0..15 (samplesMax below).
    png_color palette[16];
    for (int i = 0; i < 16; ++i)
      palette[i] = {png_byte(i * 17), png_byte(255 - i * 13), png_byte(i * 7)};
    png_set_PLTE(png, info, palette, 16);
  }
  if (shape.transparentEntry) {
    png_byte alphas[16];
    for (int i = 0; i < 16; ++i) alphas[i] = png_byte(i * 16);
    // The fields are index, red, green, blue and gray: an RGB picture gets black as its
    // transparent colour, a grey one the value 3.
    png_color_16 grey{0, 0, 0, 0, 3};
    if (shape.colorType == PNG_COLOR_TYPE_PALETTE)
      png_set_tRNS(png, info, alphas, 16, nullptr);
    else
      png_set_tRNS(png, info, nullptr, 0, &grey);
  }
  if (shape.gamma > 0) png_set_gAMA(png, info, shape.gamma);
  if (shape.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  // Taken from the IHDR just written: 4 for RGBA, 3 for RGB, 2 for grey and alpha, 1 for grey or
  // palette.
  const int channels = png_get_channels(png, info);
  const int bytesPerSample = shape.bitDepth == 16 ? 2 : 1;
  // E.g. 2-bit grey gives 3, 8-bit gives 255, 16-bit gives 65535.
  const int samplesMax = shape.colorType == PNG_COLOR_TYPE_PALETTE ? 15 : (1 << shape.bitDepth) - 1;
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    auto& row = rows[size_t(y)];
    // Eight spare bytes past the widest layout; packed rows use fewer bytes and fit as well.
    row.assign(size_t(w * channels * bytesPerSample + 8), 0);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        // At x = 1, y = 0, c = 2 this is 37 + 202 = 239; a palette picture takes 239 % 16 = 15.
        // Moving x, y and c runs the samples through every value.
        const int v = (x * 37 + y * 11 + c * 101) % (samplesMax + 1);
        if (shape.bitDepth == 16) {
          row[size_t((x * channels + c) * 2)] = png_byte(v >> 8);
          row[size_t((x * channels + c) * 2 + 1)] = png_byte(v);
        } else if (shape.bitDepth == 8) {
          row[size_t(x * channels + c)] = png_byte(v);
        } else {  // packed: several pixels a byte, the first in the high bits
          const int perByte = 8 / shape.bitDepth, i = x * channels + c;
          // 2-bit samples: four a byte, so sample i = 5 goes to byte 1, shifted by 8 - 2 * 2 = 4;
          // sample 0 takes the top two bits.
          row[size_t(i / perByte)] |= png_byte(v << (8 - shape.bitDepth * (i % perByte + 1)));
        }
      }
  }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  // png_write_image runs the interlace passes itself, so whole rows are handed over even for Adam7
  // pictures.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// What libpng's general reading makes of a picture, premultiplied as the application keeps it.
std::vector<uint32_t> generalReading(const std::string& bytes) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // An empty result makes the test's ASSERT_FALSE(want.empty()) fail, never a pass by accident.
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  // Every colour type and depth is turned into 8-bit RGBA rows packed with no padding (stride 0).
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  std::vector<uint32_t> out;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const uint32_t a = rgba[i + 3];
    auto times = [a](uint32_t c) { return (c * a + 127) / 255; };
    // Same rounding as the decoder's premultiplied(); alpha 0 gives 0 and alpha 255 leaves the
    // colour as it is, as decode's special cases do.
    out.push_back(a << 24 | times(rgba[i]) << 16 | times(rgba[i + 1]) << 8 | times(rgba[i + 2]));
  }
  return out;
}

// Pictures of every kind, and every picture the application ships, give the pixels libpng's
// general reading gives them (the common ones are read by a quicker way).
TEST(BitmapTest, PngPixelsAreThoseOfLibpngsGeneralReading) {
  struct Case {
    std::string name, bytes;
  };
  // The 8-bit RGB and RGBA cases without extra chunks, interlaced or not, take decode's quick
  // reading; 16-bit, gamma, sRGB, transparency, grey and palette pictures fall through to the
  // general reading.
  std::vector<Case> cases = {
      {"RGBA", encodePng(37, 23, {})},
      {"RGB", encodePng(37, 23, {PNG_COLOR_TYPE_RGB})},
      {"RGBA interlaced", encodePng(37, 23, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true})},
      {"RGB interlaced", encodePng(9, 5, {PNG_COLOR_TYPE_RGB, 8, true})},
      {"RGBA 16-bit", encodePng(19, 7, {PNG_COLOR_TYPE_RGB_ALPHA, 16})},
      {"RGB 16-bit", encodePng(19, 7, {PNG_COLOR_TYPE_RGB, 16})},
      {"RGBA with gamma 1.0", encodePng(19, 7, {PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 1.0})},
      {"RGB with gamma 1/2.2", encodePng(19, 7, {PNG_COLOR_TYPE_RGB, 8, false, 1 / 2.2})},
      {"RGB with sRGB", encodePng(19, 7, {PNG_COLOR_TYPE_RGB, 8, false, 0, true})},
      {"RGB with a transparent colour",
       encodePng(19, 7, {PNG_COLOR_TYPE_RGB, 8, false, 0, false, true})},
      {"grey", encodePng(19, 7, {PNG_COLOR_TYPE_GRAY})},
      {"grey 2-bit", encodePng(19, 7, {PNG_COLOR_TYPE_GRAY, 2})},
      {"grey and alpha", encodePng(19, 7, {PNG_COLOR_TYPE_GRAY_ALPHA})},
      {"grey with a transparent value",
       encodePng(19, 7, {PNG_COLOR_TYPE_GRAY, 8, false, 0, false, true})},
      {"palette", encodePng(19, 7, {PNG_COLOR_TYPE_PALETTE, 4})},
      {"palette with alphas", encodePng(19, 7, {PNG_COLOR_TYPE_PALETTE, 8, false, 0, false, true})},
  };
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(REELGATE_RESOURCE_DIR) + "/pictures")) {
    if (entry.path().extension() != ".png") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    cases.push_back({entry.path().filename().string(), bytes.str()});
  }
  // 16 made cases come before, so at least 25 PNG files must be found; this fails if the pictures
  // directory is missing or emptied.
  ASSERT_GT(cases.size(), 40u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> want = generalReading(c.bytes);
    ASSERT_FALSE(want.empty());
    Error e;
    auto bmp = Bitmap::decode(c.bytes, &e);
    ASSERT_TRUE(bmp) << e.failureReason;
    // Exact equality: the quick reading must match the general one bit for bit, rounding included.
    EXPECT_EQ(bmp->pixels, want);
  }
}

TEST(BitmapTest, DecodesJpegToOpaqueArgb) {
  Error e;
  auto bmp = Bitmap::decode(jpeg(), &e);
  ASSERT_TRUE(bmp) << e.failureReason;
  EXPECT_EQ(bmp->width, 16);
  EXPECT_EQ(bmp->height, 8);
  ASSERT_EQ(bmp->pixels.size(), 128u);
  // JPEG is lossy, so each colour may differ by up to 4, but alpha must be exactly 255.
  auto near = [](uint32_t p, uint32_t want) {
    for (int shift : {0, 8, 16})
      if (std::abs(int((p >> shift) & 255) - int((want >> shift) & 255)) > 4) return false;
    return (p >> 24) == 255;
  };
  EXPECT_TRUE(near(bmp->pixels[0], 0xFFFF0000u)) << std::hex << bmp->pixels[0];
  // Row 7, column 15: the last pixel of the 16-wide picture, in the blue half.
  EXPECT_TRUE(near(bmp->pixels[7 * 16 + 15], 0xFF0000FFu)) << std::hex << bmp->pixels[7 * 16 + 15];
}

// Hostile and broken pictures are refused with an error; under AddressSanitizer none of them
// writes out of bounds or asks for the memory its header claims.
TEST(BitmapTest, RefusesHostileAndBrokenPictures) {
  std::string hugeJpeg = jpeg(), wideJpeg = jpeg(), zeroJpeg = jpeg();
  // Both sides above kMaxSide (16384), refused after jpeg_read_header and before any pixel memory
  // is sized.
  put16(hugeJpeg, 163, 60000);
  put16(hugeJpeg, 165, 60000);
  put16(wideJpeg, 163, 1);
  put16(wideJpeg, 165, 65000);
  // Height 0 can never pass sizeAllowed, whatever libjpeg itself makes of it.
  put16(zeroJpeg, 163, 0);
  std::string badCrc = pngDeclaring(2, 1);
  // 8 signature bytes + 4 length + 4 type + 13 IHDR data = 29: this flips the low bit of the first
  // checksum byte.
  badCrc[29] ^= 1;
  // The last table of all, claiming 255 codes of every length, in a file that ends inside it.
  std::string hugeTable = jpeg().substr(0, 177) + std::string("\xff\xc4\x10\x03\x13", 5) +
                          std::string(16, '\xff') + std::string(8, '\x01');
  // 64 x 64 8-bit RGB takes decode's quick reading, so the cut and damaged copies test how it
  // handles pixel data that ends early or is broken.
  const std::string plainRgb = encodePng(64, 64, {PNG_COLOR_TYPE_RGB});
  std::string damagedRgb = plainRgb;
  damagedRgb[damagedRgb.size() / 2] ^= 0x55;
  // 16 lengths x 17 codes = 272 codes, more than a table may hold.
  std::vector<int> overfull(16, 17);       // 272 codes: more than a table may hold
  std::vector<int> oversubscribed(16, 0);  // three codes of one bit cannot exist
  oversubscribed[0] = 3;
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // part of the failure reason, when it is ours
  };
  // An empty reason is found at position 0 in any text, so those cases check only that the picture
  // is refused, not the wording.
  const Case cases[] = {
      {"empty", "", "no data"},
      {"GIF", "GIF89a\x01\x00\x01\x00\x00\x00\x00;", "not a PNG or JPEG"},
      {"BMP", "BM\x1e\x00\x00\x00", "not a PNG or JPEG"},
      {"PNG signature only", std::string(png().substr(0, 8)), ""},
      {"PNG header cut short", std::string(png().substr(0, 20)), ""},
      {"PNG header with a bad checksum", badCrc, ""},
      {"PNG pixel data cut short", std::string(png().substr(0, 40)), ""},
      {"RGB PNG cut inside its pixels", plainRgb.substr(0, plainRgb.size() / 2), ""},
      {"RGB PNG with a damaged pixel chunk", damagedRgb, ""},
      {"PNG of 100000 x 100000", pngDeclaring(100000, 100000), ""},
      {"PNG of 30000 x 30000", pngDeclaring(30000, 30000), "too large"},
      {"PNG of 5000 x 5000", pngDeclaring(5000, 5000), "too large"},
      {"PNG of 1 x 20000", pngDeclaring(1, 20000), "too large"},
      {"PNG of 0 x 1", pngDeclaring(0, 1), ""},
      {"JPEG start only", jpeg().substr(0, 3), ""},
      {"JPEG header cut short", jpeg().substr(0, 170), ""},
      {"JPEG scan cut short", jpeg().substr(0, 283), ""},
      {"JPEG of 60000 x 60000", hugeJpeg, "too large"},
      {"JPEG of 65000 x 1", wideJpeg, "too large"},
      {"JPEG of height 0", zeroJpeg, ""},
      {"JPEG Huffman table with 272 codes", jpegWithTable(overfull), ""},
      {"JPEG Huffman table oversubscribed", jpegWithTable(oversubscribed), ""},
      {"JPEG Huffman table of 4080 codes, cut short", hugeTable, ""},
  };
  // A 5000 x 5000 PNG has sides under 16384 but 25,000,000 pixels, above the 16,777,216 allowed:
  // the quick reading returns NotPlain and the general reading gives "too large".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error e;
    EXPECT_EQ(Bitmap::decode(c.bytes, &e), nullptr);
    EXPECT_EQ(e.domain, kBitmapErrorDomain);
    EXPECT_FALSE(e.description.empty());
    EXPECT_FALSE(e.failureReason.empty());
    EXPECT_NE(e.failureReason.find(c.reason), std::string::npos) << e.failureReason;
  }
}

}  // namespace
}  // namespace rg
